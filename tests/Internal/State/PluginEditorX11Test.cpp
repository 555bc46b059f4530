// A VST2 plug-in's editor in a window of its own: the shell's X11 window carries the host's
// title and the plug-in's size, the plug-in gets the X window id as its parent, an editor opened
// again comes above the program's window, the window's close button ends the editor at the next
// main-thread idle pass, and a new editor opens beside those already open, also when it takes its
// size after opening.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Engine/Plugins/EngineCLAPHost.h"
#include "Engine/Plugins/EnginePluginVST2.h"
#include "Internal/State/MainCorePluginWindow.h"
#include "Platform/ShellX11.h"
#include "TestSupport.h"
#include "X11CloseButton.h"
#include "X11Windows.h"
#include "TestVST2Plugins.h"

// Own scope: the test executables compile their files in batches.
namespace PluginEditorX11TestUnit {

constexpr int32_t QueryEditorParent = 0x4B43;


TEST(PluginEditorX11, TheEditorOpensInAChildWindowWithItsTitle) {
  KAVO_REQUIRE_DISPLAY();
  KAVO_REQUIRE_PROGRAM("xdotool");
  KAVO_REQUIRE_PROGRAM("python3");
  Platform::TShellListenerNone program;
  Platform::TShellX11 shell;
  ASSERT_TRUE(shell.ProgramInit(program, 320, 200)) << shell.LastError;
  MainCore::SetPluginWindowHooks(&shell);
  {
    TEnginePluginVST2 plugin;
    ASSERT_TRUE(plugin.Open(kavotest::TestVST2Plugin("Gain")));
    ASSERT_TRUE(plugin.HasEditor());
    ASSERT_TRUE(plugin.EditOpen());
    const int32_t window = plugin.Host().EditorWindow;
    ASSERT_GT(window, 0);
    const uint64_t native = EnginePluginWindow::NativeHandleHook(window);
    ASSERT_NE(native, 0u);
    // The editor under the program's window (as after a question of the program, which comes
    // above the editors): a second open (o on its operator) keeps the one window and brings it
    // back above the program's.
    const uint64_t main = shell.WindowId();
    ASSERT_EQ(kavotest::RunCommand("xdotool windowraise " + std::to_string(main)), 0);
    ASSERT_TRUE(kavotest::WaitUntil([&] { return kavotest::StackedAbove(main, native); }));
    EXPECT_TRUE(plugin.EditOpen());
    EXPECT_EQ(plugin.Host().EditorWindow, window);
    EXPECT_TRUE(kavotest::WaitUntil([&] { return kavotest::StackedAbove(native, main); }));
    EXPECT_EQ(static_cast<uint64_t>(plugin.Host().VSTDispatch(QueryEditorParent)), native);

    std::string name;
    ASSERT_EQ(kavotest::RunCommand("xdotool getwindowname " + std::to_string(native), &name), 0);
    EXPECT_EQ(name, "VST 2.x - Kavo Test - KavoGain\n");
    std::string geometry;
    ASSERT_EQ(kavotest::RunCommand("xdotool getwindowgeometry " + std::to_string(native), &geometry), 0);
    EXPECT_NE(geometry.find("Geometry: 300x200"), std::string::npos) << geometry;

    // The user clicks the close button: the editor goes at the next idle pass, not before.
    ASSERT_EQ(kavotest::RunCommand(kavotest::X11CloseButtonCommand(native)), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a bound on a hang
    while (!shell.PluginWindowIsClosed(window) && std::chrono::steady_clock::now() < end) {
      shell.ProgramHandleEvents();
      shell.ProgramDelay(5);
    }
    ASSERT_TRUE(shell.PluginWindowIsClosed(window));
    EXPECT_EQ(plugin.Host().EditorWindow, window);
    plugin.MainThreadIdle();
    EXPECT_EQ(plugin.Host().EditorWindow, 0);
    EXPECT_FALSE(shell.PluginWindowValid(window));
    EXPECT_EQ(plugin.Host().VSTDispatch(QueryEditorParent), 0);
  }
  MainCore::SetPluginWindowHooks(nullptr);
  shell.ProgramDone();
}

// Three editors open one after the other: each opens beside those already open, none over another,
// all on the screen.
TEST(PluginEditorX11, ANewEditorOpensBesideThoseAlreadyOpen) {
  KAVO_REQUIRE_DISPLAY();
  KAVO_REQUIRE_PROGRAM("xdotool");
  Platform::TShellListenerNone program;
  Platform::TShellX11 shell;
  ASSERT_TRUE(shell.ProgramInit(program, 320, 200)) << shell.LastError;
  MainCore::SetPluginWindowHooks(&shell);
  {
    TEnginePluginVST2 plugins[3];
    std::vector<kavotest::TWindowPlace> places;
    for (TEnginePluginVST2& plugin : plugins) {
      ASSERT_TRUE(plugin.Open(kavotest::TestVST2Plugin("Gain")));
      ASSERT_TRUE(plugin.EditOpen());
      places.push_back(kavotest::WindowPlace(shell.PluginWindowNativeHandle(plugin.Host().EditorWindow)));
    }
    kavotest::TWindowPlace screen;
    std::string out;
    ASSERT_EQ(kavotest::RunCommand("xdotool getdisplaygeometry", &out), 0);
    ASSERT_EQ(std::sscanf(out.c_str(), "%d %d", &screen.Width, &screen.Height), 2);
    for (size_t i = 0; i < places.size(); ++i) {
      const kavotest::TWindowPlace& a = places[i];
      EXPECT_EQ(a.Width, 300);
      EXPECT_EQ(a.Height, 200);
      EXPECT_TRUE(a.X >= 0 && a.Y >= 0 && a.X + a.Width <= screen.Width && a.Y + a.Height <= screen.Height)
          << "editor " << i << " at " << a.X << "," << a.Y;
      for (size_t j = 0; j < i; ++j) {
        const kavotest::TWindowPlace& b = places[j];
        EXPECT_FALSE(kavotest::Overlap(a, b)) << "editor " << i << " at " << a.X << "," << a.Y << " over editor " << j << " at " << b.X << "," << b.Y;
      }
    }
    for (TEnginePluginVST2& plugin : plugins) plugin.EditClose();
  }
  MainCore::SetPluginWindowHooks(nullptr);
  shell.ProgramDone();
}

// An editor window opens at the size its plug-in gives before it shows, or a stand-in (640 x 480
// for a VST2 plug-in that gives none), and then takes its own: LSP's Latency Meter opened at the
// stand-in size over ZamComp's wide editor, where nothing was free, and stayed there at 480 x 260.
// At its own size it is placed again beside the editor already open.
TEST(PluginEditorX11, AnEditorThatTakesItsSizeAfterOpeningIsPlacedAgainBesideTheOthers) {
  KAVO_REQUIRE_DISPLAY();
  KAVO_REQUIRE_PROGRAM("xdotool");
  Platform::TShellListenerNone program;
  Platform::TShellX11 shell;
  ASSERT_TRUE(shell.ProgramInit(program, 320, 200)) << shell.LastError;
  kavotest::TWindowPlace screen;
  std::string out;
  ASSERT_EQ(kavotest::RunCommand("xdotool getdisplaygeometry", &out), 0);
  ASSERT_EQ(std::sscanf(out.c_str(), "%d %d", &screen.Width, &screen.Height), 2);
  // A wide editor across the middle of the screen, then one too big to stand beside it.
  const int32_t wide = shell.PluginWindowOpen("wide", screen.Width / 2, screen.Height / 9);
  const int32_t late = shell.PluginWindowOpen("late", screen.Width * 2 / 5, screen.Height / 2);
  ASSERT_GT(wide, 0);
  ASSERT_GT(late, 0);
  const uint64_t wideWindow = shell.PluginWindowNativeHandle(wide), lateWindow = shell.PluginWindowNativeHandle(late);
  shell.PluginWindowSetSize(late, screen.Width * 3 / 10, screen.Height / 4);
  kavotest::TWindowPlace a, b;
  EXPECT_TRUE(kavotest::WaitUntil([&] {
    a = kavotest::WindowPlace(wideWindow);
    b = kavotest::WindowPlace(lateWindow);
    return b.Width == screen.Width * 3 / 10 && !kavotest::Overlap(a, b);
  })) << "at " << b.X << "," << b.Y << " " << b.Width << "x" << b.Height << " over " << a.X << "," << a.Y << " "
      << a.Width << "x" << a.Height;
  EXPECT_TRUE(b.X >= 0 && b.Y >= 0 && b.X + b.Width <= screen.Width && b.Y + b.Height <= screen.Height);
  shell.PluginWindowDoneAll();
  shell.ProgramDone();
}

TEST(PluginEditorX11, NoWindowKindNoEditor) {
  TEnginePluginVST2 plugin;
  ASSERT_TRUE(plugin.Open(kavotest::TestVST2Plugin("Gain")));
  EXPECT_FALSE(plugin.EditOpen());  // no hooks set
  EXPECT_EQ(plugin.Host().EditorWindow, 0);
}

}  // namespace PluginEditorX11TestUnit
