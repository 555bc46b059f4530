// The window-less shell: scripted events reach the listener in order with the codes of the real
// shell; clipboard, geometry, full screen, plug-in windows and the fake clock.

#include <gtest/gtest.h>

#include <vector>

#include "Platform/ShellNull.h"

// Own scope: the test executables compile their files in batches.
namespace shellNullTestUnit {

namespace {

// Each callback becomes one line of text in a single log, so a test can compare the order of keys,
// pointer moves, buttons and sizes against each other, not just within one kind.
struct TRecorder : Platform::TShellListener {
  std::vector<std::string> Log;
  void KeyPress(const Platform::TShellKey& k) override {
    Log.push_back("key " + std::to_string(k.Sym) + " " + std::to_string(k.Unicode));
  }
  void MousePosition(int32_t x, int32_t y) override { Log.push_back("at " + std::to_string(x) + "," + std::to_string(y)); }
  void MouseButton(int32_t b) override { Log.push_back("button " + std::to_string(b)); }
  void Resize(int32_t w, int32_t h) override { Log.push_back("size " + std::to_string(w) + "x" + std::to_string(h)); }
  void CloseRequest() override { Log.push_back("close?"); }
};

TEST(ShellNullTest, ScriptedEventsArriveInOrder) {
  Platform::TClockFake clock(1000);
  Platform::TShellNull shell(clock);
  TRecorder r;
  ASSERT_TRUE(shell.ProgramInit(r, 640, 400));
  // The press logs as "key 97 97". The release carries the same symbol with bit 30 set and no
  // character: 97 + 1073741824 = 1073741921, then 0.
  shell.PushKey({97, 'a', 30, 0x0001, true, false});
  shell.PushKey({97, 'a', 30, 0, false, false});
  shell.PushClick(10, 20, 1);
  // A wheel event of delta 0 moves the pointer and presses nothing. Delta -2 gives one press and
  // release of button 4, not two.
  shell.PushWheel(3, 4, 0);
  shell.PushWheel(3, 4, -2);
  // Sizes are brought into 16..16384 before the listener hears of them, so 0 x 100000 arrives as
  // 16 x 16384.
  shell.PushResize(0, 100000);
  EXPECT_TRUE(shell.ProgramHandleEvents());
  const std::vector<std::string> expected = {
      "size 640x400",    "key 97 97",  "key 1073741921 0", "at 10,20",  "button 1", "at 10,20", "button -1",
      "button 0",        "at 3,4",     "at 3,4",           "button 4",  "button -4", "button 0", "size 16x16384"};
  EXPECT_EQ(r.Log, expected);
  // The modifiers are those of the last key event: the press had 0x0001, the release 0.
  EXPECT_EQ(shell.ProgramGetModState(), 0u);
  shell.PushQuit();
  EXPECT_FALSE(shell.ProgramHandleEvents());
}

TEST(ShellNullTest, ClipboardGeometryFullScreenClockAndPluginWindows) {
  Platform::TClockFake clock(0);
  Platform::TShellNull shell(clock, {0, 0, 1920, 1080});
  TRecorder r;
  shell.ProgramInit(r, 640, 400);
  shell.ProgramSetClipboardText("C-5 01");
  EXPECT_EQ(shell.ProgramGetClipboardText(), "C-5 01");
  int32_t x = 0, y = 0;
  ASSERT_TRUE(shell.ProgramGetWindowPosition(x, y));
  // The window is centred on the given screen: (1920 - 640) / 2 = 640 and (1080 - 400) / 2 = 340.
  EXPECT_EQ(x, 640);
  EXPECT_EQ(y, 340);
  shell.SetFullScreen(true);
  EXPECT_EQ(r.Log.back(), "size 1920x1080");
  shell.SetFullScreen(false);
  EXPECT_EQ(r.Log.back(), "size 640x400");
  shell.ProgramDelay(10);
  EXPECT_EQ(shell.ProgramGetTicks(), 10);
  const int32_t a = shell.PluginWindowOpen("Synth", 0, 300);
  EXPECT_EQ(a, 1);
  // A plug-in window is at least 1 x 1: the width 0 here and the height -3 below both become 1.
  EXPECT_EQ(shell.PluginWindowSize(a), (std::pair<int32_t, int32_t>{1, 300}));
  shell.PluginWindowSetSize(a, 400, -3);
  shell.PluginWindowSetTitle(a, "Synth editor");
  EXPECT_EQ(shell.PluginWindowSize(a), (std::pair<int32_t, int32_t>{400, 1}));
  EXPECT_EQ(shell.PluginWindowTitle(a), "Synth editor");
  EXPECT_NE(shell.PluginWindowNativeHandle(a), 0u);
  EXPECT_EQ(shell.PluginWindowNativeHandle(7), 0u);
  // The request only marks the window as closed. Its entry stays valid until PluginWindowClose
  // frees it, so the owner can still take its editor down.
  shell.RequestPluginWindowClose(a);
  EXPECT_TRUE(shell.PluginWindowValid(a));
  EXPECT_TRUE(shell.PluginWindowIsClosed(a));
  shell.PluginWindowClose(a);
  EXPECT_FALSE(shell.PluginWindowValid(a));
  EXPECT_EQ(shell.PluginWindowOpen("Again", 10, 10), 1);  // the freed entry is reused
  int polls = 0;
  shell.MIDIPoll = [&] { ++polls; };
  shell.DoMIDIInPoll();
  EXPECT_EQ(polls, 1);
  shell.ProgramDone();
}

TEST(ShellNullTest, CloseButtonAsksTheProgramAndPicturesAreKept) {
  Platform::TClockFake clock(0);
  Platform::TShellNull shell(clock);
  TRecorder r;
  shell.ProgramInit(r, 640, 400);
  shell.PushCloseRequest();
  // The window stays and the program keeps running until it decides to quit.
  EXPECT_TRUE(shell.ProgramHandleEvents());
  EXPECT_EQ(r.Log.back(), "close?");
  const uint32_t pixels[] = {1, 2, 3, 4, 5, 6};
  shell.ProgramPresentPixels(pixels, 3, 2);
  EXPECT_EQ(shell.Presented, std::vector<uint32_t>(pixels, pixels + 6));
  EXPECT_EQ(shell.PresentedWidth, 3);
  EXPECT_EQ(shell.PresentedHeight, 2);
  shell.ProgramDone();
}

}  // namespace

}  // namespace shellNullTestUnit
