// The CLAP host's editor-window hooks: empty until start-up sets them, then forwarding to the
// window shell; the X11 shell makes the host ask plug-ins for the "x11" window API.

#include <gtest/gtest.h>

#include "Engine/Plugins/EngineCLAPHost.h"
#include "Internal/State/MainCoreCLAPWindow.h"
#include "Platform/ShellNull.h"
#include "Platform/ShellX11.h"

// Own scope: the test executables compile their files in batches.
namespace mainCoreCLAPWindowTestUnit {

namespace {

using namespace EngineCLAPHost;

TEST(MainCoreCLAPWindowTest, HooksForwardToTheShellAndAreEmptiedAgain) {
  EXPECT_EQ(CLAPWindowOpen, nullptr);
  EXPECT_EQ(CLAPWindowAPI(), "");

  Platform::TClockFake clock;
  Platform::TShellNull shell(clock);
  MainCore::SetCLAPWindowCallbacks(&shell);
  ASSERT_NE(CLAPWindowOpen, nullptr);
  // The window-less shell has nothing a plug-in could embed into.
  EXPECT_EQ(CLAPWindowKind(), 0);
  EXPECT_EQ(CLAPWindowAPI(), "");
  EXPECT_EQ(CLAPWindowDisplay(), nullptr);
  const int32_t id = CLAPWindowOpen("Synth \xE2\x80\x93 editor", 300, -5);
  ASSERT_EQ(id, 1);
  EXPECT_EQ(shell.PluginWindowTitle(id), "Synth \xE2\x80\x93 editor");
  CLAPWindowSetSize(id, 0, 250);
  EXPECT_EQ(shell.PluginWindowSize(id), (std::pair<int32_t, int32_t>{1, 250}));
  EXPECT_EQ(CLAPWindowNativeHandle(id), shell.PluginWindowNativeHandle(id));
  EXPECT_FALSE(CLAPWindowIsClosed(id));
  shell.RequestPluginWindowClose(id);
  EXPECT_TRUE(CLAPWindowIsClosed(id));
  CLAPWindowClose(id);
  EXPECT_FALSE(shell.PluginWindowValid(id));
  EXPECT_EQ(CLAPWindowNativeHandle(id), 0u);
  EXPECT_TRUE(CLAPWindowIsClosed(99));
  // Without a render device, releasing its context does nothing.
  CLAPWindowReleaseGLContext(id);

  MainCore::SetCLAPWindowCallbacks(nullptr);
  EXPECT_EQ(CLAPWindowKind, nullptr);
  EXPECT_EQ(CLAPWindowReleaseGLContext, nullptr);
}

TEST(MainCoreCLAPWindowTest, TheX11ShellAsksForTheX11WindowAPI) {
  Platform::TShellX11 shell;
  MainCore::SetCLAPWindowCallbacks(&shell);
  EXPECT_EQ(CLAPWindowKind(), 2);
  EXPECT_EQ(CLAPWindowAPI(), "x11");
  MainCore::SetCLAPWindowCallbacks(nullptr);
}

}  // namespace

}  // namespace mainCoreCLAPWindowTestUnit
