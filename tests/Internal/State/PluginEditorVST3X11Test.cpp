// A VST 3 plug-in's editor in a window of its own: the shell's X11 window carries the host's title
// and the view's size, the view is attached to the X window id as an embedded X11 parent and puts
// its own child window into it, and the window's close button ends the editor at the next
// main-thread idle pass.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Engine/Plugins/EngineCLAPHost.h"
#include "Engine/Plugins/EnginePluginVST3.h"
#include "Internal/State/MainCorePluginWindow.h"
#include "Platform/ShellX11.h"
#include "TestSupport.h"
#include "TestVST3Plugins.h"
#include "X11CloseButton.h"

// Own scope: the test executables compile their files in batches.
namespace PluginEditorVST3X11TestUnit {


TEST(PluginEditorVST3X11, TheViewAttachesToAnX11ChildWindowOfTheEditorWindow) {
  KAVO_REQUIRE_DISPLAY();
  KAVO_REQUIRE_PROGRAM("xdotool");
  KAVO_REQUIRE_PROGRAM("xwininfo");
  KAVO_REQUIRE_PROGRAM("python3");
  Platform::TShellListenerNone program;
  Platform::TShellX11 shell;
  ASSERT_TRUE(shell.ProgramInit(program, 320, 200)) << shell.LastError;
  MainCore::SetPluginWindowHooks(&shell);
  {
    kavotest::TVST3ProbeHolder probe;
    TEnginePluginVST3 plugin;
    ASSERT_TRUE(plugin.Open(kavotest::TestVST3Bundle("Kavo")));
    ASSERT_TRUE(plugin.HasEditor());
    ASSERT_TRUE(plugin.EditOpen());
    const int32_t window = plugin.Host().EditorWindow;
    ASSERT_GT(window, 0);
    EXPECT_TRUE(plugin.EditOpen());  // a second open keeps the one window
    EXPECT_EQ(plugin.Host().EditorWindow, window);
    const uint64_t native = EnginePluginWindow::NativeHandleHook(window);
    ASSERT_NE(native, 0u);
    EXPECT_EQ(probe->EditorParent, native);
    EXPECT_STREQ(probe->EditorPlatform, "X11EmbedWindowID");
    ASSERT_NE(probe->ChildWindow, 0ul);

    std::string name;
    ASSERT_EQ(kavotest::RunCommand("xdotool getwindowname " + std::to_string(native), &name), 0);
    EXPECT_EQ(name, "VST 3.x - Kavo Test Works - Kavo Gain 1.2.3\n");
    std::string geometry;
    ASSERT_EQ(kavotest::RunCommand("xdotool getwindowgeometry " + std::to_string(native), &geometry), 0);
    EXPECT_NE(geometry.find("Geometry: 320x240"), std::string::npos) << geometry;
    // The view's own window sits inside the editor window.
    char child[32];
    std::snprintf(child, sizeof child, "0x%lx", probe->ChildWindow);
    std::string tree;
    ASSERT_EQ(kavotest::RunCommand("xwininfo -children -id " + std::to_string(native), &tree), 0);
    EXPECT_NE(tree.find("1 child:"), std::string::npos) << tree;
    EXPECT_NE(tree.find(child), std::string::npos) << tree;

    // The user clicks the close button: the editor goes at the next idle pass, not before.
    ASSERT_EQ(kavotest::RunCommand(kavotest::X11CloseButtonCommand(native)), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!shell.PluginWindowIsClosed(window) && std::chrono::steady_clock::now() < end) {
      shell.ProgramHandleEvents();
      shell.ProgramDelay(5);
    }
    ASSERT_TRUE(shell.PluginWindowIsClosed(window));
    EXPECT_EQ(plugin.Host().EditorWindow, window);
    plugin.MainThreadIdle();
    EXPECT_EQ(plugin.Host().EditorWindow, 0);
    EXPECT_FALSE(shell.PluginWindowValid(window));
    EXPECT_EQ(probe->ViewsRemoved, 1);
    EXPECT_EQ(probe->ViewsAlive, 0);
  }
  MainCore::SetPluginWindowHooks(nullptr);
  shell.ProgramDone();
}

TEST(PluginEditorVST3X11, NoWindowHooksNoEditor) {
  kavotest::TVST3ProbeHolder probe;
  TEnginePluginVST3 plugin;
  ASSERT_TRUE(plugin.Open(kavotest::TestVST3Bundle("Kavo")));
  EXPECT_FALSE(plugin.EditOpen());  // no hooks set
  EXPECT_EQ(plugin.Host().EditorWindow, 0);
  EXPECT_EQ(probe->ViewsAlive, 0);
}

}  // namespace PluginEditorVST3X11TestUnit
