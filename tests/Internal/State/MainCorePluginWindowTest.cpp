// The plug-in editor-window hooks: empty until start-up sets them, then forwarding to the window
// shell; the X11 shell makes the CLAP host ask plug-ins for the "x11" window API.

#include <gtest/gtest.h>

#include "Engine/Plugins/EngineCLAPHost.h"
#include "Internal/State/MainCorePluginWindow.h"
#include "Platform/ShellNull.h"
#include "Platform/ShellX11.h"

// Own scope: the test executables compile their files in batches.
namespace mainCorePluginWindowTestUnit {

namespace {

using namespace EnginePluginWindow;
using EngineCLAPHost::CLAPWindowAPI;

TEST(MainCorePluginWindowTest, HooksForwardToTheShellAndAreEmptiedAgain) {
  EXPECT_EQ(OpenHook, nullptr);
  EXPECT_EQ(CLAPWindowAPI(), "");

  Platform::TClockFake clock;
  Platform::TShellNull shell(clock);
  MainCore::SetPluginWindowHooks(&shell);
  ASSERT_NE(OpenHook, nullptr);
  // The window-less shell has nothing a plug-in could embed into.
  EXPECT_EQ(KindHook(), pwkNone);
  EXPECT_EQ(CLAPWindowAPI(), "");
  EXPECT_EQ(DisplayHook(), nullptr);
  const int32_t id = OpenHook("Synth \xE2\x80\x93 editor", 300, -5);
  ASSERT_EQ(id, 1);
  EXPECT_EQ(shell.PluginWindowTitle(id), "Synth \xE2\x80\x93 editor");
  SetSizeHook(id, 0, 250);
  EXPECT_EQ(shell.PluginWindowSize(id), (std::pair<int32_t, int32_t>{1, 250}));
  EXPECT_EQ(NativeHandleHook(id), shell.PluginWindowNativeHandle(id));
  EXPECT_FALSE(IsClosedHook(id));
  shell.RequestPluginWindowClose(id);
  EXPECT_TRUE(IsClosedHook(id));
  CloseHook(id);
  EXPECT_FALSE(shell.PluginWindowValid(id));
  EXPECT_EQ(NativeHandleHook(id), 0u);
  EXPECT_TRUE(IsClosedHook(99));
  // Without a render device, releasing its context does nothing.
  ReleaseRenderContextHook(500);

  MainCore::SetPluginWindowHooks(nullptr);
  EXPECT_EQ(KindHook, nullptr);
  EXPECT_EQ(ReleaseRenderContextHook, nullptr);
}

TEST(MainCorePluginWindowTest, TheX11ShellAsksForTheX11WindowAPI) {
  Platform::TShellX11 shell;
  MainCore::SetPluginWindowHooks(&shell);
  EXPECT_EQ(KindHook(), pwkX11);
  EXPECT_EQ(CLAPWindowAPI(), "x11");
  MainCore::SetPluginWindowHooks(nullptr);
}

}  // namespace

}  // namespace mainCorePluginWindowTestUnit
