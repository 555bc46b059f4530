// A VST2 plug-in's editor in a window of its own: the shell's X11 window carries the host's
// title and the plug-in's size, the plug-in gets the X window id as its parent, and the window's
// close button ends the editor at the next main-thread idle pass.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "Engine/Plugins/EngineCLAPHost.h"
#include "Engine/Plugins/EnginePluginVST2.h"
#include "Internal/State/MainCorePluginWindow.h"
#include "Platform/ShellX11.h"
#include "TestSupport.h"
#include "X11CloseButton.h"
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
    EXPECT_TRUE(plugin.EditOpen());  // a second open keeps the one window
    EXPECT_EQ(plugin.Host().EditorWindow, window);
    const uint64_t native = EnginePluginWindow::NativeHandleHook(window);
    ASSERT_NE(native, 0u);
    EXPECT_EQ(static_cast<uint64_t>(plugin.Host().VSTDispatch(QueryEditorParent)), native);

    std::string name;
    ASSERT_EQ(kavotest::RunCommand("xdotool getwindowname " + std::to_string(native), &name), 0);
    EXPECT_EQ(name, "VST 2.x - Kavo Test - KavoGain\n");
    std::string geometry;
    ASSERT_EQ(kavotest::RunCommand("xdotool getwindowgeometry " + std::to_string(native), &geometry), 0);
    EXPECT_NE(geometry.find("Geometry: 300x200"), std::string::npos) << geometry;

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
    EXPECT_EQ(plugin.Host().VSTDispatch(QueryEditorParent), 0);
  }
  MainCore::SetPluginWindowHooks(nullptr);
  shell.ProgramDone();
}

TEST(PluginEditorX11, NoWindowKindNoEditor) {
  TEnginePluginVST2 plugin;
  ASSERT_TRUE(plugin.Open(kavotest::TestVST2Plugin("Gain")));
  EXPECT_FALSE(plugin.EditOpen());  // no hooks set
  EXPECT_EQ(plugin.Host().EditorWindow, 0);
}

}  // namespace PluginEditorX11TestUnit
