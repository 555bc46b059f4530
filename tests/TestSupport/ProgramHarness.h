#pragma once
// The whole program without a window, for tests of what the main loop does: the window-less shell
// (scripted events), the CPU renderer, the sound into the real-time null sink, a data folder of
// the test's own. The messages the program shows stay open on the dialog stack for the test to read.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Dialog.h"
#include "Globals.h"
#include "MainCore.h"
#include "PcmBackendNull.h"
#include "ShellNull.h"
#include "TestSupport.h"

namespace kavotest {

class ProgramHarness : public ::testing::Test {
protected:
  void SetUp() override {
    sound.MakePcmBackend = [] { return std::make_unique<Platform::TPcmBackendNull>(); };
    sound.ConsoleWriteln = [](const std::string&) {};
    CloseDialogs();
  }
  void TearDown() override {
    if (Globals::ProgramShell != nullptr) MainCore::Finish();
    Globals::TerminateTracker = false;
    CloseDialogs();
  }
  // The start of the program's entry with these arguments (the program's name first).
  bool StartProgram(const std::vector<std::string>& Arguments = {"kavotracker"}) {
    Globals::StartUpGlobals(Arguments, data.Path().string());
    if (!MainCore::Start(Arguments, {&shell, nullptr, sound})) return false;
    MainCore::MainLoopInit();
    return true;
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
  // The song loaded as the load page asks for it, performed by the next pass.
  bool LoadSong(const std::string& FileName) {
    Globals::ToLoad = FileName;
    Globals::DoLoadTrack = true;
    return PollUntil([] { return !Globals::DoLoadTrack; });
  }
  bool SaveSong(const std::string& FileName) {
    Globals::ToSave = FileName;
    Globals::DoSaveTrack = true;
    return PollUntil([] { return !Globals::DoSaveTrack; });
  }

  // The texts of the open message dialogs, bottom first.
  static std::vector<std::string> Messages() {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < Dialog::DialogCount; ++i) {
      const Dialog::TDialog& d = Dialog::Dialogs[size_t(i)];
      if (d.Kind == Dialog::dkOK && d.DialogBox != nullptr) texts.push_back(d.DialogBox->Caption);
    }
    return texts;
  }
  static void CloseDialogs() {
    while (Dialog::DialogCount > 0) Dialog::DialogDestroy();
  }

  TempDir data;
  Platform::TShellNull shell{Platform::SystemClock()};
  MainCore::TSoundPlatform sound;
};

}  // namespace kavotest
