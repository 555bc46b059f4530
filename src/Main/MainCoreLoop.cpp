#include <cstdlib>

#include "Engine/Plugins/EngineMIDIEvent.h"
#include "Engine/Devices/EngineMIDIInput.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EnginePluginScanner.h"
#include "Engine/EngineUtils.h"
#include "Internal/State/GlobalFiles.h"
#include "Internal/Toolkit/Dialog.h"
#include "Internal/State/GlobalStrings.h"
#include "Internal/State/Globals.h"
#include "SDL/Logger.h"
#include "Main/MainCore.h"
#include "Internal/State/MainCoreMIDIInput.h"
#include "Pages/PagePatternEditor.h"
#include "Pages/PageVariables.h"

namespace MainCore {

void CheckStates() {}

void CalculateTime() {
  using namespace Globals;
  LastTime = ElapsedTime;
  ElapsedTime = (CPAL::GetTicks() - StartTime + LastTime) >> 1;
  FrameTime = ElapsedTime - LastTime;
  // Unsigned: a clock that went backwards gives a huge difference and restarts the clock too.
  if (FrameTime > 100) {
    StartTime = CPAL::GetTicks();
    FrameTime = 0;
  }
}

namespace {

bool LoopGraphHasPlugins() {
  if (!Globals::Track || !Globals::Track->ModularManager) return false;
  const TEngineModularManager& graph = *Globals::Track->ModularManager;
  for (int32_t i = 0; i < graph.Count(); ++i) {
    const auto* op = dynamic_cast<const TEngineModularPluginOperator*>(graph.GetItem(i));
    if (op != nullptr && op->Plugin) return true;
  }
  return false;
}

}  // namespace

uint32_t QuietFor(uint32_t Now) {
  using namespace Globals;
  // Work that moves on by itself, pass by pass: requests, effects, a flash, the quarter second
  // after a request, plug-ins' main-thread time, a plug-in scan.
  if (DoRedraw || DoRedrawWithDelayRelease || FlashActive || FlashToStart || DoLoadTrack || DoSaveTrack ||
      DoNewSong || DoExportTrack || FallInTime >= 1 || DoTerminateTracker || DoAutomatic3DRotation ||
      DoReset3DRotation || ZoomTimeActive || ZoomFactor != DestZoomFactor || PluginScanIsRunning() ||
      LoopGraphHasPlugins())
    return 0;
  if (ScreenMoves() || TrailingFrames > 0) {
    // Unsigned: a clock that went backwards asks for a frame at once.
    const uint32_t since = Now - LastFrameTicks;
    return since >= MovingFrameInterval ? 0 : MovingFrameInterval - since;
  }
  return IdleWaitLimit;
}

int32_t Wait() {
  if (Globals::ShowFPSCounter) return 0;
  constexpr uint32_t Slot = 10;
  const uint32_t now = CPAL::GetTicks();
  uint32_t delay = 0;
  if (NextTime > now) {
    delay = NextTime - now;
    NextTime += Slot;
  } else {
    // A late frame starts the next slot now instead of catching up.
    NextTime = now + Slot;
  }
  // Nothing to do before the next moving frame, or at all, but what an event brings: wait for
  // one instead of passing every slot. A shell that cannot wait so sleeps the slot.
  const uint32_t quiet = QuietFor(now);
  if (quiet > delay && Globals::ProgramShell != nullptr && Globals::ProgramShell->ProgramWaitEvents(quiet)) {
    const uint32_t after = CPAL::GetTicks();
    NextTime = after + Slot;
    return int32_t(after - now);
  }
  if (delay > 0) CPAL::Delay(delay);
  return int32_t(delay);
}

void GetTrackStateInformations() {
  Globals::TAudioLockGuard lock;
  try {
    if (Globals::Sound) Globals::Sound->GetSubTrackInfo(Globals::SubTrackInfo);
    if (Globals::DoRedrawWithDelayRelease) {
      Globals::DoRedraw = true;
      const int64_t now = Globals::ProgramShell ? Globals::ProgramShell->ProgramGetTicks() : CPAL::GetTicks();
      if (std::llabs(now - Globals::DoRedrawWithDelayReleaseTime) >= 250) Globals::DoRedrawWithDelayRelease = false;
    }
  } catch (...) {
    Globals::SubTrackInfo = Globals::EmptySubTrackInfo;
  }
}

std::optional<CPAL::TKeySym> MIDIKeySym(const TEngineMIDIEvent& Event) {
  CPAL::TKeySym key;
  key.IsMIDI = true;
  key.MIDIStatus = Event.Status & 0xF0;
  key.MIDIChannel = Event.Status & 0x0F;
  switch (key.MIDIStatus) {
    case 0x80:
    case 0x90:
      key.Pressed = key.MIDIStatus == 0x90;
      key.MIDINote = Event.Data1;
      key.MIDIVelocity = Globals::MIDIInRecordVelocity ? Event.Data2 : 127;
      if (key.MIDIStatus == 0x90 && Event.Data2 == 0) {
        key.Pressed = false;
        key.MIDIStatus = 0x80;
      }
      return key;
    case 0xE0:
      if (!Globals::MIDIInRecordPitchBend) return std::nullopt;
      key.SetMIDIValue((Event.Data2 * 128 + (Event.Data1 & 0x7F)) & 0x3FFF);
      return key;
    default:
      return std::nullopt;  // not a channel message, or one the pages take no notice of
  }
}

void MainCoreProcessMIDIEvent(const TEngineMIDIEvent& Event) {
  if (std::optional<CPAL::TKeySym> key = MIDIKeySym(Event)) HandleKeyPress(&*key);
}

void DoMIDIInPoll() {
  TEngineMIDIInput* input = EngineMIDIInput::MIDIInput.get();
  if (input == nullptr || !input->Opened) return;
  // At most one queue's worth a pass, so that a device that never stops sending cannot hold the
  // loop; the rest waits for the next pass.
  for (int32_t i = 0; i < TEngineMIDIInput::QueueCapacity; ++i) {
    const std::unique_ptr<TEngineMIDIEvent> event = input->Dequeue();
    if (!event) break;
    MainCoreProcessMIDIEvent(*event);
  }
}

void ReportPluginTroubles() {
  if (!Globals::Track || !Globals::Track->ModularManager) return;
  // A plug-in switched off (it crashed, hung or broke down), or whose output was silenced, once
  // each: on the screen until a key (the screen may have stood still while the plug-in was
  // waited for), in the engine's log and in the start-up log.
  for (const std::string& report : Globals::Track->ModularManager->TakePluginReports()) {
    Dialog::CreateOKDialog(report);
    EngineUtils::AddLog(report);
    if (Logger::Log) Logger::Log->LogWarning(report, "Plugins");
  }
}

namespace {

// The top dialog the window was last brought forward for.
const TCustomControlList* QuestionInSight = nullptr;

// A question that came up since the last pass is brought into sight: a plug-in editor's window may
// lie over the program's, and the question must be seen and take the keys and clicks.
void BringQuestionIntoSight(Platform::TShell& Shell) {
  const TCustomControlList* top =
      Dialog::DialogCount > 0 ? Dialog::Dialogs[size_t(Dialog::DialogCount - 1)].ControlList.get() : nullptr;
  if (top != nullptr && top != QuestionInSight) Shell.ProgramBringForward();
  QuestionInSight = top;
}

}  // namespace

void MainLoopInit() {
  QuestionInSight = nullptr;
  Globals::InputFocus = true;
  // A loop that starts again (a new program in the same process) starts with no slot and no
  // picture of an earlier device.
  NextTime = 0;
  FrameShownValid = false;
  Globals::StartTime = CPAL::GetTicks();
  Globals::ElapsedTime = Globals::StartTime;
  DoMIDIInOpen();
}

void MainLoopDone() { DoMIDIInClose(); }

int32_t MainLoopPoll() {
  CheckStates();
  CalculateTime();
  GetTrackStateInformations();
  PagePatternEditor::UpdatePagePatternEditor();
  Platform::TShell& shell = *Globals::ProgramShell;
  shell.DoMIDIInPoll();
  // A knob turned in a plug-in's own editor changes the song as the parameter page does.
  if (Globals::Track && Globals::Track->ModularManager && Globals::Track->ModularManager->MainThreadIdle())
    Globals::ChangeSong([](TEngineTrack&) {});
  // A finished background scan replaces the plug-in list, which is kept for the next start.
  ::PageVariables::PageVariablesPollPluginScan();
  if (!shell.ProgramHandleEvents() || QuitRequested) {
    Globals::TerminateTracker = true;
    return 0;
  }
  // A plug-in switched off meanwhile is reported once the keys that waited (typed while the loop
  // waited for that plug-in) went where they were typed: its message takes the keys after them.
  ReportPluginTroubles();
  BringQuestionIntoSight(shell);
  Globals::CheckPriority();
  ProcessLoadSavePrev();
  Draw();
  ProcessLoadSaveAfter();
  KeepRecoveryFile();
  return Wait();
}

void MainLoop() {
  MainLoopInit();
  while (!Globals::TerminateTracker) MainLoopPoll();
  MainLoopDone();
}

}  // namespace MainCore
