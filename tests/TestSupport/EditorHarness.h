#pragma once
// Headless harness for the editor tests: the program's global state reset around each test with
// a no-sound device whose audio lock watches the song, recorders in place of the message and
// question dialogs, and a small song factory whose cells name their own place.
//
// Header-only: it is included by tests of the Internal library, which brings the units it uses.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Internal/Toolkit/DialogRequests.h"
#include "Engine/Devices/EngineSound.h"
#include "Engine/Playback/EngineTrack.h"
#include "EditorSongs.h"
#include "Internal/State/Globals.h"
#include "Platform/ShellNull.h"

namespace kavotest {

// A fingerprint of everything an editor may change in a song: pattern sizes, cells and
// envelopes, drum cells, drum automations and names, the plug-in and controller automations.
inline uint64_t SongFingerprint(const TEngineTrack& song) {
  uint64_t h = 1469598103934665603ull;
  // Each range through the standard library's hash of bytes, which runs as the library was
  // compiled: the lock watch takes a fingerprint at every lock and release, and a loop here would
  // run unoptimised and checked byte by byte under the sanitizers.
  const auto mix = [&h](const void* data, size_t size) {
    const std::string_view bytes(static_cast<const char*>(data), size);
    h = (h ^ std::hash<std::string_view>{}(bytes)) * 1099511628211ull;
  };
  for (const auto& pattern : song.Patterns) {
    if (!pattern) continue;
    mix(&pattern->Rows, sizeof pattern->Rows);
    mix(&pattern->Channels, sizeof pattern->Channels);
    if (pattern->Cells()) mix(pattern->Cells(), static_cast<size_t>(pattern->CellCount) * sizeof(TEnginePatternNote));
    mix(&pattern->MasterVolumeAutomation, sizeof pattern->MasterVolumeAutomation);
    for (const TEngineAutomation& a : pattern->ChannelAutomations) mix(&a, sizeof a);
  }
  for (const auto& drum : song.DrumPatterns)
    if (drum) mix(drum->data(), sizeof(TEngineDrumPattern));
  for (const auto& automation : song.DrumPatternAutomations)
    if (automation) mix(automation->data(), sizeof(TEngineDrumPatternAutomation));
  for (const std::string& name : song.DrumPatternNames) mix(name.data(), name.size());
  return h;
}

// The no-sound device with a watch on its lock: every change to the watched song must happen
// while the lock is held. On taking the lock it compares the song with the state it had when the
// lock was last released; a difference is a change made without the lock.
class TLockWatchSound : public TEngineSound {
public:
  TLockWatchSound() : TEngineSound(nullptr) {}

  void Watch(const TEngineTrack* song) {
    Song = song;
    Released = song ? SongFingerprint(*song) : 0;
  }
  void Lock() override {
    if (Depth++ == 0) {
      ++Holds;
      CheckUnlockedChanges();
    }
    TEngineSound::Lock();
  }
  void Unlock() override {
    TEngineSound::Unlock();
    if (Depth > 0 && --Depth == 0 && Song) Released = SongFingerprint(*Song);
  }
  // Records a change made since the last release; the harness calls it at the end of a test too.
  void CheckUnlockedChanges() {
    if (Song && Depth <= 1 && SongFingerprint(*Song) != Released) ++UnlockedChanges;
  }

  const TEngineTrack* Song = nullptr;
  uint64_t Released = 0;
  int32_t Depth = 0;
  int32_t Holds = 0;
  int32_t UnlockedChanges = 0;
};

// Records the dialogs that the code under test opens, in order, with their procs.
class TDialogRecorder {
public:
  struct TRequest {
    std::string Text;
    DialogRequests::TDialogProc Proc;
    bool Question = false;
  };

  TDialogRecorder() {
    DialogRequests::OKDialogHook = [this](const std::string& text, DialogRequests::TDialogProc proc) {
      Requests.push_back({text, std::move(proc), false});
    };
    DialogRequests::YesNoDialogHook = [this](const std::string& text, DialogRequests::TDialogProc proc, bool) {
      Requests.push_back({text, std::move(proc), true});
    };
  }
  ~TDialogRecorder() {
    DialogRequests::OKDialogHook = nullptr;
    DialogRequests::YesNoDialogHook = nullptr;
  }
  TDialogRecorder(const TDialogRecorder&) = delete;
  TDialogRecorder& operator=(const TDialogRecorder&) = delete;

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const TRequest& r : Requests) texts.push_back(r.Text);
    return texts;
  }

  std::vector<TRequest> Requests;
};

// The global state an editor test starts from: the no-sound device with the lock watch, the
// window-less shell on a fake clock as the program's shell, the editing position, the view
// switches and the playing snapshot reset, dialogs recorded.
class EditorHarness : public ::testing::Test {
protected:
  void SetUp() override {
    SavedSound = std::move(Globals::Sound);
    auto sound = std::make_unique<TLockWatchSound>();
    Sound = sound.get();
    Globals::Sound = std::move(sound);
    SavedShell = Globals::ProgramShell;
    Globals::ProgramShell = &Shell;
    Globals::EditorPosition = {};
    Globals::SubTrackInfo = TEngineSubTrackInfo{};
    Globals::ContinuonsPatternView = false;
    Globals::CentraliseCursor = false;
    Globals::FlashText.clear();
    Globals::DoRedraw = false;
  }
  void TearDown() override {
    Sound->CheckUnlockedChanges();
    EXPECT_EQ(Sound->UnlockedChanges, 0) << "the song was changed without the audio lock";
    EXPECT_EQ(Sound->Depth, 0) << "the audio lock was left held";
    Globals::Sound = std::move(SavedSound);
    Globals::ProgramShell = SavedShell;
  }

  // Starts watching a song: changes from here on must be made under the lock.
  void Watch(const TEngineTrack* song) { Sound->Watch(song); }

  void ContinuousView(bool on) {
    Globals::ContinuonsPatternView = on;
    Globals::CentraliseCursor = on;
  }

  TLockWatchSound* Sound = nullptr;  // owned by Globals::Sound during the test
  std::unique_ptr<TEngineSound> SavedSound;
  Platform::TClockFake Clock;
  Platform::TShellNull Shell{Clock};
  Platform::TShell* SavedShell = nullptr;
  TDialogRecorder Dialogs;
};

}  // namespace kavotest
