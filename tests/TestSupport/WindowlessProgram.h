#pragma once
// The whole program started without a window: the window-less shell feeds scripted events, the
// CPU renderer draws and presents into the shell, the sound plays into the null sink, the settings
// live in a fresh data folder. Finish (or the destructor) ends it as the program's end would.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Globals.h"
#include "MainCore.h"
#include "PcmBackendNull.h"
#include "ShellNull.h"
#include "TestSupport.h"

namespace kavotest {

class TWindowlessProgram {
public:
  TWindowlessProgram() {
    Sound.MakePcmBackend = [] { return std::make_unique<Platform::TPcmBackendNull>(); };
    Sound.ConsoleWriteln = [](const std::string&) {};
  }
  ~TWindowlessProgram() { Finish(); }
  TWindowlessProgram(const TWindowlessProgram&) = delete;
  TWindowlessProgram& operator=(const TWindowlessProgram&) = delete;

  // The start of the program's entry with these arguments (Arguments[0] is the program).
  bool Start(const std::vector<std::string>& Arguments) {
    Globals::StartUpGlobals(Arguments, Data.Path().string());
    if (!MainCore::Start(Arguments, {&Shell, nullptr, Sound})) return false;
    MainCore::MainLoopInit();
    return true;
  }
  // Started with Song and its load finished; false when the song did not load.
  bool StartWithSong(const std::string& Song) {
    return Start({"kavotracker", Song}) && PollUntil([] { return !Globals::DoLoadTrack; }) &&
           !Globals::CurrentTrackFileName.empty();
  }
  void Finish() {
    if (Globals::ProgramShell != nullptr) MainCore::Finish();
    Globals::TerminateTracker = Globals::DoTerminateTracker = false;
  }
  // Passes of the main loop until Done says so (false after 10 s of passes).
  bool PollUntil(const std::function<bool()>& Done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      if (Globals::TerminateTracker) return Done();
      MainCore::MainLoopPoll();
      if (Done()) return true;
    }
    return false;
  }
  // A key typed with modifier keys held, through the shell and the key layer (which keeps the
  // modifier state from their presses and releases), then one pass of the loop.
  void Key(uint32_t Sym, uint32_t Modifiers = 0) {
    const std::pair<uint32_t, uint32_t> modifierKeys[] = {{CPAL::kmLeftShift, CPAL::ksLeftShift},
                                                          {CPAL::kmLeftCtrl, CPAL::ksLeftCtrl},
                                                          {CPAL::kmLeftAlt, CPAL::ksLeftAlt}};
    for (const auto& [bit, key] : modifierKeys)
      if (Modifiers & bit) Shell.PushKey({key, 0, 0, 0, true, false});
    Shell.PushKey({Sym, 0, 0, 0, true, false});
    Shell.PushKey({Sym | CPAL::KeyUpFlag, 0, 0, 0, false, false});
    for (const auto& [bit, key] : modifierKeys)
      if (Modifiers & bit) Shell.PushKey({key | CPAL::KeyUpFlag, 0, 0, 0, false, false});
    MainCore::MainLoopPoll();
  }

  TempDir Data;
  Platform::TShellNull Shell{Platform::SystemClock()};
  MainCore::TSoundPlatform Sound;
};

}  // namespace kavotest
