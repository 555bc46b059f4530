#include "Main/MainCore.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "System/CPALX11.h"
#include "Internal/Toolkit/CustomMenu.h"
#include "Internal/Toolkit/CustomPopupMenu.h"
#include "Internal/Toolkit/CustomTopMenu.h"
#include "Internal/Toolkit/Dialog.h"
#include "Internal/State/DirCache.h"
#include "Dialogs/DialogMIDIExportOptions.h"
#include "Dialogs/DialogModularOperator.h"
#include "Dialogs/DialogEnvelopeTools.h"
#include "Dialogs/DialogInstrumentListTools.h"
#include "Dialogs/DialogSampleEditorTools.h"
#include "Dialogs/DialogSampleListTools.h"
#include "Dialogs/DialogRenderPatternToSample.h"
#include "Dialogs/DialogSetPatternLength.h"
#include "Dialogs/DialogPatternSettings.h"
#include "Dialogs/DialogSelectAutomation.h"
#include "Dialogs/DialogMultiChannelSelection.h"
#include "Dialogs/DialogAutomationInterpolation.h"
#include "Internal/Controls/CustomSampleListBox.h"
#include "Internal/Controls/CustomSampleWaveEditor.h"
#include "Pages/PageInstrumentList.h"
#include "Pages/PageLoadSaveModule.h"
#include "Pages/PageSampleEditor.h"
#include "Pages/PageSampleList.h"
#include "Pages/PageSampleListTools.h"
#include "Pages/PageVariables.h"
#include "Dialogs/DialogNewSong.h"
#include "Dialogs/DialogPatternEditorFastVolumeAmplification.h"
#include "Dialogs/DialogPatternEditorVary.h"
#include "Dialogs/DialogPatternEditorVolumeAmplification.h"
#include "Dialogs/DialogPluginSettings.h"
#include "Dialogs/DialogRAWExportOptions.h"
#include "Dialogs/DialogWAVExportOptions.h"
#include "Engine/Plugins/EnginePluginScanner.h"
#include "Engine/Devices/EngineMIDIInput.h"
#include "Engine/Devices/EngineMIDIOutput.h"
#include "Engine/Plugins/EngineQXP.h"
#include "Engine/EngineUtils.h"
#include "Engine/Samples/EngineGMBank.h"
#include "Internal/State/GlobalFiles.h"
#include "Internal/State/GlobalStrings.h"
#include "Internal/State/Globals.h"
#include "Internal/State/MainCorePluginWindow.h"
#include "Internal/State/MainCoreMIDIInput.h"
#include "Internal/State/SystemInfo.h"

namespace MainCore {

namespace {

TProgramPlatform ProgramPlatform;

// The shell's events into the program: keys through the key layer (which keeps the modifier state
// and hands the records to HandleKeyPress), mouse and size to the dispatch.
class TProgramListener final : public Platform::TShellListener {
public:
  void KeyPress(const Platform::TShellKey& Key) override { CPAL::ProcessKeySym(CPAL::MakeShellKeySym(Key)); }
  void X11Key(const Platform::TShellX11Key& Key) override {
    CPAL::ProcessX11Key({Key.KeySym, Key.KeyCode, Key.State, Key.Pressed, Key.IsRepeat, Key.Unicode});
  }
  void MousePosition(int32_t X, int32_t Y) override { MainCoreSetMousePosition(X, Y); }
  void MouseButton(int32_t Button) override { MainCoreSetMouseButton(Button); }
  void Resize(int32_t Width, int32_t Height) override { MainCoreResize(Width, Height); }
  void CloseRequest() override { RequestQuit(); }
  // The window's picture is gone there: the next frame is drawn and shown whole, even where it
  // equals the last.
  void Exposed() override {
    Globals::DoRedraw = true;
    FrameShownValid = false;
  }
};

TProgramListener Listener;

}  // namespace

bool WindowPlaceIsOnDesktop(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  Platform::TShellRect desk;
  if (Globals::ProgramShell == nullptr || !Globals::ProgramShell->ProgramGetDesktopArea(desk)) return true;
  const int64_t left = std::max<int64_t>(desk.X, Left), top = std::max<int64_t>(desk.Y, Top);
  const int64_t right = std::min<int64_t>(int64_t(desk.X) + desk.Width, int64_t(Left) + Width);
  const int64_t bottom = std::min<int64_t>(int64_t(desk.Y) + desk.Height, int64_t(Top) + Height);
  return right - left >= 64 && bottom - top >= 64;
}

void InitTextures() { Globals::MouseCursorTexture.reset(); }

void InitPreTracker() {
  Globals::InitGlobals();
  Globals::InitFont(Globals::ApplicationPath);
  Globals::InitScreen();
  Globals::InitValues();
  Globals::ResetParameter();
  Globals::LoadPreGlobalData();
  Globals::ParseParameter(Arguments);
  Globals::LoadGlobalData();
  Globals::InitGlobalData();
}

bool InitTracker() {
  Platform::TShell& shell = *ProgramPlatform.Shell;
  Globals::FallInTime = Globals::DoStartEndEffects ? 1000 : 0;
  Globals::FallOutTime = 0;
  Globals::RotationGradX = Globals::RotationGradY = 0;
  MainOldMouseX = MainOldMouseY = 0;
  Globals::ZoomX = Globals::ZoomY = Globals::ZoomFactor = 0;
  Globals::SubTrackInfo = Globals::EmptySubTrackInfo;
  Globals::DoRedrawWithDelayRelease = true;
  Globals::DoRedrawWithDelayReleaseTime = shell.ProgramGetTicks();
  InitTextures();

  const TScreen size = CPAL::IsFullScreen ? Globals::OldScreen : Globals::Screen;
  if (!shell.ProgramInit(Listener, size.Width, size.Height)) return false;
  shell.ProgramSetSystemCursorVisible(Globals::UseHardwareCursor);
  Globals::Screen = Globals::WorkScreen = size;
  CPAL::RealScreenWidth = size.Width;
  CPAL::RealScreenHeight = size.Height;
  if (Globals::WindowPositionValid &&
      WindowPlaceIsOnDesktop(Globals::WindowLeft, Globals::WindowTop, Globals::Screen.Width, Globals::Screen.Height))
    shell.ProgramSetWindowGeometry(Globals::WindowLeft, Globals::WindowTop, Globals::Screen.Width,
                                   Globals::Screen.Height);
  if (CPAL::IsFullScreen) {
    Globals::OldScreen = Globals::Screen;
    Globals::Screen.Width = Globals::FullScreen.Width;
    Globals::Screen.Height = Globals::FullScreen.Height;
    Globals::WorkScreen = Globals::Screen;
    CPAL::RealScreenWidth = Globals::Screen.Width;
    CPAL::RealScreenHeight = Globals::Screen.Height;
    shell.SetFullScreen(true);
  }

  const Platform::TShellNativeWindow native = shell.ProgramNativeWindow();
  Globals::InitRHI({TKavoRHIWindowSystem(native.Kind), native.Display, native.Window},
                   [&shell](const uint32_t* Pixels, int32_t Width, int32_t Height,
                            const std::vector<TKavoRHIRect>* Changed) {
                     if (Changed == nullptr) return shell.ProgramPresentPixels(Pixels, Width, Height);
                     std::vector<Platform::TShellRect> rects;
                     for (const TKavoRHIRect& r : *Changed) rects.push_back({r.X, r.Y, r.Width, r.Height});
                     shell.ProgramPresentPixelsChanged(Pixels, Width, Height, rects);
                   });
  if (!KavoRHI::RHI) return false;
  KavoRHI::RHI->Resize(Globals::Screen.Width, Globals::Screen.Height);
  Globals::InitGUIEngine(true);
  Globals::InitSpriteAtlasTexture();
  Globals::InitLines();
  Globals::InitPoints();
  Globals::InitFramebuffers();
  Globals::InitFlash();
  Dialog::InitDialog();
  CustomMenu::InitMenu();
  CustomTopMenu::InitTopMenu();
  CustomPopupMenu::InitPopupMenu();
  DirCache::InitDirCache(Globals::ApplicationDataPath);

  // The built-in effects, as the engine's start registers them (a second call does nothing).
  InitQXP();
  // The scan list, and the plug-in files of the user's and the default folders that it lacks, where
  // a song looks for its plug-ins too (found by file name, not listed).
  PluginScanUserFolders = Globals::ConfiguredPluginFolders(Globals::ApplicationDataPath);
  PluginScanLoadList(Globals::ApplicationDataPath);
  SetPluginWindowHooks(&shell);

  Platform::TClock* clock = ProgramPlatform.Clock;
  TSoundPlatform sound = ProgramPlatform.Sound;
  if (sound.Clock == nullptr) sound.Clock = clock;
  // A program started again in the same process (tests) first ends the sound of the last start.
  Globals::SoundSystem.DoneSoundSystem();
  Globals::SoundSystem.SetPlatform(std::move(sound));
  {
    // The device and MIDI tables list what the platform's output and transport offer; the graph's
    // MIDI outputs get their transports from the same place.
    const TSoundPlatform& parts = Globals::SoundSystem.PlatformParts();
    const std::unique_ptr<Platform::TPcmBackend> output = parts.MakePcmBackend();
    const std::unique_ptr<Platform::TMidiTransport> midi = parts.MakeMidiTransport();
    SystemInfo::CheckSystem(*output, *midi);
    InitMIDIOutputDevices(*midi);
    EngineMIDIOutput::SetMIDITransportMaker(parts.MakeMidiTransport);
    // MIDI input listens on a transport of its own; the main loop opens the chosen device.
    EngineMIDIInput::MIDIInput = std::make_unique<TEngineMIDIInput>(parts.MakeMidiTransport());
    EngineMIDIInput::MIDIInput->OnQueued = Globals::WakeMainLoop;
    // The port is there from the start, for a keyboard program that connects itself to it.
    EngineMIDIInput::MIDIInput->OpenPort();
    shell.MIDIPoll = DoMIDIInPoll;
  }
  Globals::SoundSystem.InitSoundSystem();
  // The pages build their controls once the song exists.
  InitPages();
  // MIDI files take their instruments from the General MIDI bank; the settings name the user's.
  EngineUtils::FindBank(EngineUtils::BankCandidates(Globals::GMBankPath, Globals::ApplicationDataPath));
  // The module pages were built before the song variables page read the folders of the settings.
  PageLoadSaveModule::SetPageLoadSaveModuleDirectory(Globals::ModulesPath);
  // A first start finds its plug-ins without a key: the folders just read are scanned now.
  ::PageVariables::PageVariablesScanOnFirstStart();
  // The song named on the command line is loaded by the first pass of the main loop.
  Globals::ToLoad = Globals::Trim(Globals::ForceFileToLoad);
  Globals::DoLoadTrack = !Globals::ToLoad.empty();
  if (Globals::DoLoadTrack) {
    // The module pages show the song's folder, read before the first frame. The modules folder of
    // the settings stays: those change only on the song variables page, whichever way a song is
    // loaded.
    PageLoadSaveModule::SetPageLoadSaveModuleDirectory(
        Globals::CorrectFilePath(Globals::ExtractFilePath(Globals::ToLoad)));
    PageLoadSaveModule::RefillPageLoadSaveModule(true);
  }
  Globals::ToSave.clear();
  Globals::DoSaveTrack = Globals::DoNewSong = false;
  LoadNoticeSaid.clear();
  Globals::ToExport.clear();
  Globals::DoExportTrack = false;
  // The dialogs' choices start from the settings just read.
  DialogNewSong::InitDialogNewSong();
  DialogWAVExportOptions::InitDialogWAVExportOptions();
  DialogMIDIExportOptions::InitDialogMIDIExportOptions();
  DialogRAWExportOptions::InitDialogRAWExportOptions();
  DialogModularOperator::InitDialogModularOperator();
  DialogRenderPatternToSample::InitDialogRenderPatternToSample();
  DialogSetPatternLength::InitDialogSetPatternLength();
  DialogPatternSettings::InitDialogPatternSettings();
  DialogSelectAutomation::InitDialogSelectAutomation();
  DialogMultiChannelSelection::InitDialogMultiChannelSelection();
  DialogAutomationInterpolation::InitDialogAutomationInterpolation();
  DialogEnvelopeTools::InitDialogEnvelopeTools();
  DialogEnvelopeTools::EnvelopeToolsPage = {PageInstrumentList::PageInstrumentListCurrentEnvelope,
                                            PageInstrumentList::PageInstrumentListEnvelopeResize,
                                            PageInstrumentList::PageInstrumentListEnvelopeADSR};
  PageInstrumentList::ShowDialogEnvelopeResize = DialogEnvelopeTools::ShowDialogEnvelopeResize;
  PageInstrumentList::ShowDialogEnvelopeADSR = DialogEnvelopeTools::ShowDialogEnvelopeADSR;
  DialogInstrumentListTools::InitDialogInstrumentListTools();
  DialogInstrumentListTools::InstrumentListToolsPage = {
      PageInstrumentList::PageInstrumentListCurrentInstrumentNr, PageInstrumentList::PageInstrumentListReplaceInstrument,
      PageInstrumentList::PageInstrumentListSwapInstruments, PageInstrumentList::PageInstrumentListCopyInstrument};
  PageInstrumentList::ShowDialogInstrumentListInstrumentNumber =
      DialogInstrumentListTools::ShowDialogInstrumentListInstrumentNumber;
  DialogSampleEditorTools::InitDialogSampleEditorTools();
  DialogSampleEditorTools::SampleEditorToolsPage = {
      []() -> TEngineSample* {
        const TCustomSampleWaveEditor* editor = PageSampleEditor::PageSampleEditorWaveEditor;
        return editor != nullptr ? editor->CurrentSample() : nullptr;
      },
      PageSampleEditor::PageSampleEditorAmplify, PageSampleEditor::PageSampleEditorCrossfade,
      PageSampleEditor::PageSampleEditorConvertFormat, PageSampleEditor::PageSampleEditorApplyEffect};
  PageSampleEditor::PageSampleEditorDialogs = {
      DialogSampleEditorTools::ShowDialogSampleEditorAmplify, DialogSampleEditorTools::ShowDialogSampleEditorCrossfade,
      DialogSampleEditorTools::ShowDialogSampleEditorConvert, DialogSampleEditorTools::ShowDialogSampleEditorEffect};
  DialogSampleListTools::InitDialogSampleListTools();
  {
    using namespace PageSampleList;
    DialogSampleListTools::SampleListToolsPage = {
        PageSampleListCurrentSampleNr,
        [](int32_t Nr) -> TEngineSample* {
          const bool inSong = Globals::Track && Nr >= 1 && size_t(Nr) < Globals::Track->Samples.size();
          return inSong ? Globals::Track->Samples[size_t(Nr)].get() : nullptr;
        },
        [](int32_t Percent) { PageSampleListAmplify(PageSampleListCurrentSampleNr(), Percent); },
        [](int32_t Other) { PageSampleListReplaceSample(PageSampleListCurrentSampleNr(), Other); },
        [](int32_t Other, bool Remap) { PageSampleListSwapSamples(PageSampleListCurrentSampleNr(), Other, Remap); },
        [](int32_t Frames, bool KeepPitch, int32_t Quality) {
          PageSampleListResizeSample(PageSampleListCurrentSampleNr(), Frames, KeepPitch, Quality);
        }};
    ShowDialogSampleListAmplify = DialogSampleListTools::ShowDialogSampleListAmplify;
    ShowDialogSampleListSampleNumber = DialogSampleListTools::ShowDialogSampleListSampleNumber;
    ShowDialogSampleListResize = DialogSampleListTools::ShowDialogSampleListResize;
  }
  DialogRenderPatternToSample::ChosenSample = [] {
    const TCustomSampleListBox* box = PageSampleList::PageSampleListSampleListBox;
    return box != nullptr ? box->ItemIndex + 1 : 0;
  };
  DialogPluginSettings::InitDialogPluginSettings();
  DialogPatternEditorVary::InitDialogPatternEditorVary();
  DialogPatternEditorVolumeAmplification::InitDialogPatternEditorVolumeAmplification();
  DialogPatternEditorFastVolumeAmplification::InitDialogPatternEditorFastVolumeAmplification();
  CustomMenu::EnterPage = EnterPage;
  return true;
}

void ShowGUI() { Globals::DoRedraw = true; }

namespace {

// The shell QuitFromSignal wakes: set while the main loop may wait in it.
std::atomic<Platform::TShell*> QuitShell{nullptr};

void OnQuitSignal(int) {
  const int saved = errno;
  QuitFromSignal();
  errno = saved;
}

}  // namespace

void QuitFromSignal() {
  QuitRequested = true;
  if (Platform::TShell* shell = QuitShell.load()) shell->WakeUp();
}

void InstallQuitSignals() {
  std::signal(SIGINT, OnQuitSignal);
  std::signal(SIGTERM, OnQuitSignal);
  // A terminal closed, a logout. A program started to outlive them (nohup) goes on ignoring it.
  struct sigaction hangUp {};
  if (::sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN) std::signal(SIGHUP, OnQuitSignal);
}

bool Start(const std::vector<std::string>& Args, const TProgramPlatform& Platform) {
  Arguments = Args;
  ProgramPlatform = Platform;
  QuitRequested = false;
  Globals::ProgramShell = Platform.Shell;
  QuitShell = Platform.Shell;
  CPAL::SetClock(Platform.Clock);
  CPAL::SetKeyHandler([](CPAL::PKeySym Key) {
    HandleKeyPress(Key);
    return true;
  });
  InitPreTracker();
  if (!InitTracker()) {
    // Whatever start-up made before the failure goes again; the settings are not written.
    QuitShell = nullptr;
    Globals::DoneFramebuffers();
    Globals::DoneRHI();
    if (Platform.Shell) Platform.Shell->ProgramDone();
    CPAL::SetKeyHandler(nullptr);
    return false;
  }
  {
    // The device's feeder already runs and looks at the song under this lock.
    Globals::TAudioLockGuard audio;
    Globals::Sound->ResetMIDI();
    Globals::Track->Playing = false;
  }
  if (Globals::MIDIOutputThread) Globals::MIDIOutputThread->Resume();
  ShowGUI();
  if (Globals::RunConfiguration) Globals::CurrentPage = pnSettings;
  InitRecovery();
  return true;
}

void DoneTracker() {
  QuitShell = nullptr;
  Platform::TShell& shell = *ProgramPlatform.Shell;
  if (!CPAL::IsFullScreen)
    Globals::WindowPositionValid = shell.ProgramGetWindowPosition(Globals::WindowLeft, Globals::WindowTop);
  Globals::SaveGlobalData();
  DoneRecovery();
  if (KavoRHI::RHI) KavoRHI::RHI->WaitIdle();
  Globals::DoneSpriteAtlasTexture();
  Globals::DoneLines();
  Globals::DonePoints();
  Globals::DoneFramebuffers();
  Globals::DoneMouseCursor();
  DonePages();
  DirCache::DoneDirCache();  // after the pages' check threads have stopped
  CustomPopupMenu::DonePopupMenu();
  CustomTopMenu::DoneTopMenu();
  CustomMenu::DoneMenu();
  DialogWAVExportOptions::DoneDialogWAVExportOptions();
  DialogModularOperator::DoneDialogModularOperator();
  DialogRenderPatternToSample::DoneDialogRenderPatternToSample();
  DialogSetPatternLength::DoneDialogSetPatternLength();
  DialogPatternSettings::DoneDialogPatternSettings();
  DialogSelectAutomation::DoneDialogSelectAutomation();
  DialogMultiChannelSelection::DoneDialogMultiChannelSelection();
  DialogAutomationInterpolation::DoneDialogAutomationInterpolation();
  DialogEnvelopeTools::DoneDialogEnvelopeTools();
  DialogInstrumentListTools::DoneDialogInstrumentListTools();
  DialogSampleEditorTools::DoneDialogSampleEditorTools();
  DialogSampleListTools::DoneDialogSampleListTools();
  DialogPluginSettings::DoneDialogPluginSettings();
  DialogPatternEditorVary::DoneDialogPatternEditorVary();
  DialogPatternEditorVolumeAmplification::DoneDialogPatternEditorVolumeAmplification();
  DialogPatternEditorFastVolumeAmplification::DoneDialogPatternEditorFastVolumeAmplification();
  DialogNewSong::DoneDialogNewSong();
  Dialog::DoneDialog();
  Globals::DoneFlash();
  shell.MIDIPoll = nullptr;
  EngineMIDIInput::MIDIInput.reset();
  Globals::SoundSystem.DoneSoundSystem();
  EngineMIDIOutput::SetMIDITransportMaker(nullptr);
  DoneMIDIOutputDevices();
  DoneQXP();
  shell.PluginWindowDoneAll();
  SetPluginWindowHooks(nullptr);
  DonePluginScanner();
  Globals::DoneRHI();
  shell.ProgramDone();
  CPAL::SetKeyHandler(nullptr);
  Globals::ProgramShell = nullptr;
}

void Finish() {
  DoneTracker();
  CPAL::SetClock(nullptr);
}

bool RunWithDeadline(const std::function<void()>& Work, std::chrono::milliseconds Limit,
                     const std::function<void()>& OnOverdue) {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false, overdue = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> guard(lock);
    if (!done.wait_for(guard, Limit, [&] { return finished; })) {
      overdue = true;
      guard.unlock();
      OnOverdue();
    }
  });
  Work();
  {
    std::lock_guard<std::mutex> guard(lock);
    finished = true;
  }
  done.notify_one();
  watchdog.join();
  return !overdue;
}

int Main(const std::vector<std::string>& Args, const TProgramPlatform& Platform) {
  if (!Start(Args, Platform)) return 0;
  MainLoop();
  Finish();
  return 0;
}

}  // namespace MainCore
