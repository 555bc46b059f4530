#pragma once
// The whole program started without a window: the window-less shell feeds scripted events, the
// CPU renderer draws and presents into the shell, the sound plays into the null sink, the settings
// live in a fresh data folder. Finish (or the destructor) ends it as the program's end would.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Internal/State/Globals.h"
#include "Main/MainCore.h"
#include "Platform/MidiTransportMemory.h"
#include "Platform/PcmBackendNull.h"
#include "Platform/ShellNull.h"
#include "TestSupport.h"

namespace kavotest {

// Passes of the program's main loop until Done says so; false after a minute of passes, a bound
// that only a hang reaches (a loaded machine under a sanitizer takes seconds where a quiet one takes
// milliseconds).
inline bool PollMainLoopUntil(const std::function<bool()>& Done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    if (Globals::TerminateTracker) return Done();
    MainCore::MainLoopPoll();
    if (Done()) return true;
  }
  return false;
}

class TWindowlessProgram {
public:
  // Clock: the program's ticks and the shell's (a fake clock lets a test step the program's time);
  // Desktop: the screen the window may take.
  explicit TWindowlessProgram(Platform::TClock& Clock = Platform::SystemClock(),
                              Platform::TShellRect Desktop = {0, 0, 1920, 1080})
      : Shell(Clock, Desktop), Clock(&Clock) {
    Sound.MakePcmBackend = [] { return std::make_unique<Platform::TPcmBackendNull>(); };
    Sound.MakeMidiTransport = [] { return std::make_unique<Platform::TMidiTransportMemory>(); };
    Sound.ConsoleWriteln = [](const std::string&) {};
    Sound.Clock = &Platform::SystemClock();  // the sound runs in real time whatever the program's clock
  }
  ~TWindowlessProgram() { Finish(); }
  TWindowlessProgram(const TWindowlessProgram&) = delete;
  TWindowlessProgram& operator=(const TWindowlessProgram&) = delete;

  // The start of the program's entry with these arguments (Arguments[0] is the program).
  bool Start(const std::vector<std::string>& Arguments) {
    Globals::StartUpGlobals(Arguments, Data.Path().string());
    if (!MainCore::Start(Arguments, {&Shell, Clock, Sound})) return false;
    MainCore::MainLoopInit();
    return true;
  }
  // Started with Song and its load finished; false when the song did not load.
  bool StartWithSong(const std::string& Song) {
    return Start({"kavotracker", Song}) && PollUntil([] { return !Globals::DoLoadTrack; }) &&
           !Globals::SongFile.TrackFileName.empty();
  }
  void Finish() {
    if (Globals::ProgramShell != nullptr) MainCore::Finish();
    Globals::TerminateTracker = Globals::DoTerminateTracker = false;
  }
  // Passes of the main loop until Done says so (PollMainLoopUntil).
  bool PollUntil(const std::function<bool()>& Done) { return PollMainLoopUntil(Done); }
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

  // Characters as the keyboard types them (the symbol and the character together), a pass each.
  void Type(const std::string& Text) {
    for (const char c : Text) {
      const uint32_t code = uint8_t(c);
      Shell.PushKey({code, code, 0, 0, true, false});
      Shell.PushKey({code | CPAL::KeyUpFlag, 0, 0, 0, false, false});
      MainCore::MainLoopPoll();
    }
  }

  // The colour of the pixel in the middle of a text cell of the presented frame (8 x 8 cells).
  uint32_t CellMiddle(int32_t Column, int32_t Row) const {
    const int32_t x = Column * 8 + 4, y = Row * 8 + 4;
    return Shell.Presented[size_t(y) * size_t(Shell.PresentedWidth) + size_t(x)];
  }
  // Whether any pixel of the cell has the colour.
  bool CellHas(int32_t Column, int32_t Row, uint32_t Colour) const {
    for (int32_t y = Row * 8; y < Row * 8 + 8; ++y)
      for (int32_t x = Column * 8; x < Column * 8 + 8; ++x)
        if (Shell.Presented[size_t(y) * size_t(Shell.PresentedWidth) + size_t(x)] == Colour) return true;
    return false;
  }

  TempDir Data;
  Platform::TShellNull Shell;
  Platform::TClock* Clock;
  MainCore::TSoundPlatform Sound;
};

// A test whose program runs without a window; it ends with the test.
class TWindowlessProgramTest : public ::testing::Test {
protected:
  bool PollUntil(const std::function<bool()>& Done) { return program.PollUntil(Done); }
  uint32_t CellMiddle(int32_t Column, int32_t Row) const { return program.CellMiddle(Column, Row); }
  bool CellHas(int32_t Column, int32_t Row, uint32_t Colour) const { return program.CellHas(Column, Row, Colour); }

  TWindowlessProgram program;
  Platform::TShellNull& shell = program.Shell;
};

}  // namespace kavotest
