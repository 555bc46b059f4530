#include "Internal/State/Globals.h"

#include <sched.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "Engine/EngineFunctions.h"
#include "Engine/Plugins/EnginePluginScanner.h"
#include "Engine/EngineUtils.h"
#include "Internal/State/GlobalFiles.h"
#include "Internal/State/GlobalStrings.h"
#include "Internal/State/INI.h"
#include "KavoUtils/KavoSaveFile.h"
#include "Platform/Shell.h"

namespace Globals {

void AudioLock() {
  if (Sound) Sound->Lock();
}

void AudioUnlock() {
  if (Sound) Sound->Unlock();
}

void AskFrame() { DoRedraw = true; }

void AudioRelock() {
  AudioUnlock();
  sched_yield();
  AudioLock();
}

// ---------------------------------------------------------------- transport

int32_t FindOrderSlot(const TEngineTrack& Song, int32_t Pattern, int32_t Order) {
  const uint32_t at = uint32_t(Order) & 255u;
  if (Song.PatternOrder.HolePatternOrderWert(uint16_t(at)) == Pattern) return int32_t(at);
  for (int32_t i = 0; i < 256; ++i)
    if (Song.PatternOrder.HolePatternOrderWert(uint16_t(i)) == Pattern) return i;
  return -1;
}

namespace {

// The common start of every play command.
void StartPlayback(int32_t Pattern, int32_t Row, int32_t Order, bool PatternOnly) {
  if (!Track) return;
  TAudioLockGuard lock;
  if (Sound) Sound->ResetMIDI();
  Track->ForceReset();
  Track->PlayInit();
  Track->CurrentPattern = Pattern;
  Track->CurrentOrder = -1;  // the engine takes the next order position when it starts
  Track->NextRow = Row;
  Track->NextOrder = Order;
  Track->PatternPlayMode = PatternOnly;
  Track->Playing = true;
}

// The song through its order list from an order slot and row.
void StartSongAt(int32_t Order, int32_t Row) {
  if (!Track) return;
  TAudioLockGuard lock;
  if (Sound) Sound->ResetMIDI();
  Track->ForceReset();
  Track->PlayInit();
  Track->CurrentOrder = -1;
  Track->NextRow = Row;
  Track->NextOrder = Order;
  Track->PatternPlayMode = false;
  Track->Playing = true;
}

}  // namespace

void DoPlaySong() {
  StartSongAt(0, 0);
  TrackPaused = false;
}

void DoStopPlayback() {
  if (Track) {
    TAudioLockGuard lock;
    if (Sound) Sound->ResetMIDI();
    Track->Playing = false;
    Track->ForceReset();
  }
  TrackPaused = false;
}

void DoPlayPattern() {
  StartPlayback(EditorPosition.Pattern, 0, EditorPosition.Order, true);
  TrackPaused = false;
}

void DoPlayAtOrder() {
  StartPlayback(EditorPosition.Pattern, 0, EditorPosition.Order, false);
  TrackPaused = false;
}

void DoPlayPatternAt() {
  const TEditorPosition& p = EditorPosition;
  // On the order list the cursor stands on an order slot, not on a row.
  if (CurrentPage == pnOrderEditor || !Track) {
    StartPlayback(p.Pattern, 0, p.Order, true);
  } else {
    const int32_t slot = FindOrderSlot(*Track, p.Pattern, p.Order);
    StartPlayback(p.Pattern, p.Row, slot >= 0 ? slot : p.Order, true);
  }
  TrackPaused = false;
}

void DoPlayAt() {
  int32_t pattern = EditorPosition.Pattern, row = EditorPosition.Row, order = EditorPosition.Order;
  if (PlaybackMarkActive && PlaybackMarkPattern >= 0 && PlaybackMarkPattern < FirstMarkerPattern) {
    pattern = PlaybackMarkPattern;
    row = PlaybackMarkRow;
    order = PlaybackMarkOrder;
  }
  if (CurrentPage == pnOrderEditor || !Track) {
    StartPlayback(pattern, 0, order, false);
  } else {
    const int32_t slot = FindOrderSlot(*Track, pattern, order);
    if (slot >= 0)
      StartPlayback(pattern, row, slot, false);
    else
      StartPlayback(pattern, row, order, true);
  }
  TrackPaused = false;
}

void DoPauseToggle() {
  if (Track && Track->Playing) {
    TrackPausedOrder = SubTrackInfo.Order;
    TrackPausedRow = SubTrackInfo.Row;
    TrackPaused = true;
    {
      TAudioLockGuard lock;
      // The heard order reads 255 until the engine has taken its first order (its -1 in a byte):
      // nothing of the song was heard yet, and it continues where the engine is, or starts.
      if (SubTrackInfo.Order == 255) {
        const bool started = Track->CurrentOrder >= 0;
        TrackPausedOrder = started ? Track->CurrentOrder : Track->NextOrder;
        TrackPausedRow = started ? Track->CurrentRow : Track->NextRow;
      }
      if (Sound) Sound->ResetMIDI();
      Track->Playing = false;
      Track->ForceReset();
    }
    ShowFlash("Paused at order " + EngineFunctions::Hex2C(uint8_t(TrackPausedOrder)) + ", row " +
                  EngineFunctions::Hex2C(uint8_t(TrackPausedRow)),
              1000);
  } else if (Track && TrackPaused) {
    StartSongAt(TrackPausedOrder, TrackPausedRow);
    TrackPaused = false;
    ShowFlash("Continued", 1000);
  } else {
    ShowFlash("Nothing is playing", 1000);
  }
  DoRedraw = true;
}

// ---------------------------------------------------------------- mute and solo

int32_t ChannelMuteCount(bool Drum) {
  if (!Track) return 0;
  const TEngineTrack& t = *Track;
  const size_t count = Drum ? std::min({size_t(std::max(t.DrumChannelsCount, 0)), t.DrumChannels.size(),
                                        t.DrumChannelSettings.size()})
                            : std::min({size_t(std::max(t.TrackChannelsCount, 0)), t.TrackChannels.size(),
                                        t.ChannelSettings.size()});
  return int32_t(count);
}

bool GetChannelMute(int32_t Index, bool Drum) {
  if (Index < 0 || Index >= ChannelMuteCount(Drum)) return false;
  if (Drum) return Track->DrumChannelSettings[size_t(Index)].Mute;
  const TEngineChannel* channel = Track->TrackChannels[size_t(Index)].get();
  return channel != nullptr && channel->Muted;
}

void PutChannelMute(int32_t Index, bool Drum, bool Mute) {
  if (Index < 0 || Index >= ChannelMuteCount(Drum)) return;
  TEngineChannel* channel = (Drum ? Track->DrumChannels : Track->TrackChannels)[size_t(Index)].get();
  if (channel != nullptr) channel->Muted = Mute;
  (Drum ? Track->DrumChannelSettings : Track->ChannelSettings)[size_t(Index)].Mute = Mute;
}

void ToggleChannelMute(int32_t Index, bool Drum) {
  if (!Track) return;
  {
    TAudioLockGuard lock;
    PutChannelMute(Index, Drum, !GetChannelMute(Index, Drum));
    Track->Modified = true;
  }
  DoRedraw = true;
}

void UnmuteAllChannels(bool Drum) {
  if (!Track) return;
  {
    TAudioLockGuard lock;
    const int32_t count = ChannelMuteCount(Drum);
    for (int32_t i = 0; i < count; ++i) PutChannelMute(i, Drum, false);
    Track->Modified = true;
  }
  DoRedraw = true;
}

void SoloChannel(int32_t Index, bool Drum) {
  if (!Track) return;
  const int32_t count = ChannelMuteCount(Drum);
  if (Index < 0 || Index >= count) return;
  int32_t heard = 0;
  for (int32_t i = 0; i < count; ++i) heard += !GetChannelMute(i, Drum);
  if (heard == 1 && !GetChannelMute(Index, Drum)) {
    UnmuteAllChannels(Drum);
    return;
  }
  {
    TAudioLockGuard lock;
    for (int32_t i = 0; i < count; ++i) PutChannelMute(i, Drum, i != Index);
    Track->Modified = true;
  }
  DoRedraw = true;
}

// ---------------------------------------------------------------- window

void ToggleFullscreen() {
  if (CPAL::IsFullScreen) {
    CPAL::IsFullScreen = false;
    Screen = OldScreen;
  } else {
    CPAL::IsFullScreen = true;
    OldScreen = Screen;
    Screen.Width = FullScreen.Width;
    Screen.Height = FullScreen.Height;
  }
  WorkScreen = Screen;
  if (ProgramShell != nullptr) ProgramShell->SetFullScreen(CPAL::IsFullScreen);
  if (KavoRHI::RHI) {
    InitGUIEngine(false);
    InitMouseCursor();
  }
  DoRedraw = true;
}

bool CheckPriority() {
  OldInputFocus = InputFocus;
  return InputFocus;
}

// ---------------------------------------------------------------- folders and start-up

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  return home != nullptr && *home != 0 ? CorrectFilePath(home) : std::string("/");
}

std::string StartFolder(const std::string& LastUsed) {
  const auto usable = [](const std::string& Folder) {
    std::error_code error;
    return !Folder.empty() && CorrectFilePath(Folder) != CorrectFilePath(ApplicationPath) &&
           std::filesystem::is_directory(Folder, error);
  };
  const std::string& name = SongFile.TrackFileName;
  const std::string song = name.empty() ? std::string() : ExtractFilePath(name);
  if (usable(song)) return CorrectFilePath(song);
  if (usable(LastUsed)) return CorrectFilePath(LastUsed);
  return HomeFolder();
}

std::string SongFileRefusal(const std::string& Target) {
  if (!Track) return {};
  // The file the song was read from, the one it was loaded from or saved to, and the name it goes by.
  const std::string* const own[] = {&Track->SourceFileName, &SongFile.Path, &SongFile.TrackFileName};
  for (const std::string* name : own)
    if (!name->empty() && IsSameFile(*name, Target)) return "it is the song's own file: choose another name";
  return {};
}

void InitGlobals() {
  // The browsers start in the home folder until the settings or a song name another.
  ModulesPath = SamplesPath = InstrumentsPath = HomeFolder();
  // The plug-in folders the song test mode and kavo-render walk too.
  VST2Path = PluginScanDefaultPaths(PluginScanFormatVST2);
  VST3Path = PluginScanDefaultPaths(PluginScanFormatVST3);
  CLAPPath = PluginScanDefaultPaths(PluginScanFormatCLAP);
}

void StartUpGlobals(const std::vector<std::string>& Arguments, const std::string& DataFolder) {
  // A write past the file-size limit (ulimit -f, a quota on a file's size) then fails with EFBIG,
  // as a full disk fails with ENOSPC: the save or export says why, the old file stays, and the
  // program runs on with the unsaved work. The signal's default action would end the program.
  ::signal(SIGXFSZ, SIG_IGN);
  // The executable's own folder, found from the system rather than from the first word, which may
  // be a bare name found through PATH.
  std::string folder = EngineUtils::ApplicationDirectory();
  if (folder.empty() && !Arguments.empty()) folder = ExtractFilePath(Arguments[0]);
  ApplicationPath = ApplicationPathOutOfBundle(CorrectFilePath(folder));
  ApplicationDataPath = CorrectFilePath(DataFolder);
  SubTrackInfo = EmptySubTrackInfo;
  CalculateScreenRatios();

  MultiChannelPlayback = CentraliseCursor = HighlightCurrentRow = ContinuonsPatternView = false;
  MIDIInEnabled = TrackPaused = MIDIInRecord = MIDIInRecordVelocity = false;
  MIDIInRecordStart = 0;
  RunConfiguration = ResizeMode = AdaptiveMode = false;
  TrackPausedOrder = TrackPausedRow = MIDIInDevice = HeaderMeterMode = 0;
  MIDIInRecordNoteOff = MIDIInRecordPitchBend = MIDIInRecordDelay = true;
  MIDIInPitchBendDepth = 12;
  ScreenScale = 1.0f;
  FBOScale = 0;
  FBOMaximumTextureSize = 0;

  ParseParameterEx(Arguments);
  if (!RunConfiguration) {
    const TINI ini(ConfigFileName());
    RunConfiguration = !ini.ReadBool("global", "configured", false);
  }
}

void ShutDownGlobals() {
  for (std::string* s : {&ApplicationPath, &ApplicationDataPath, &ModulesPath, &SamplesPath, &InstrumentsPath,
                         &VST2Path, &VST3Path, &CLAPPath, &ToLoad, &ToSave, &ToExport, &ForceFileToLoad, &FlashText})
    s->clear();
  SongFile = {};
  ScreenRatios.clear();
}

}  // namespace Globals

namespace GlobalData {

void TerminateApplication(const std::string&) { std::exit(0); }

}  // namespace GlobalData
