// A VST2 plug-in's editor in a window of its own: the shell's X11 window carries the host's
// title and the plug-in's size, the plug-in gets the X window id as its parent, and the window's
// close button ends the editor at the next main-thread idle pass.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "EngineCLAPHost.h"
#include "EnginePluginVST2.h"
#include "MainCoreCLAPWindow.h"
#include "ShellX11.h"
#include "TestSupport.h"
#include "TestVST2Plugins.h"

// Own scope: the test executables compile their files in batches.
namespace PluginEditorX11TestUnit {

constexpr int32_t QueryEditorParent = 0x4B43;

// What a window manager sends when the close button is clicked (WM_DELETE_WINDOW), from another X
// client: Xlib through Python, since this file shares its unity batch with the program's headers.
constexpr const char* CloseButtonScript =
    "import ctypes, sys\n"
    "x = ctypes.cdll.LoadLibrary('libX11.so.6')\n"
    "x.XOpenDisplay.restype = ctypes.c_void_p\n"
    "x.XInternAtom.restype = ctypes.c_ulong\n"
    "x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]\n"
    "x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]\n"
    "x.XFlush.argtypes = x.XCloseDisplay.argtypes = [ctypes.c_void_p]\n"
    "class E(ctypes.Structure): _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), "
    "('send_event', ctypes.c_int), ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), "
    "('message_type', ctypes.c_ulong), ('format', ctypes.c_int), ('l', ctypes.c_long * 5), "
    "('pad', ctypes.c_long * 12)]\n"
    "d = x.XOpenDisplay(None); w = int(sys.argv[1]); e = E(); e.type = 33; e.window = w; e.format = 32\n"
    "e.message_type = x.XInternAtom(d, b'WM_PROTOCOLS', 0); e.l[0] = x.XInternAtom(d, b'WM_DELETE_WINDOW', 0)\n"
    "x.XSendEvent(d, w, 0, 0, ctypes.byref(e)); x.XFlush(d); x.XCloseDisplay(d)\n";

TEST(PluginEditorX11, TheEditorOpensInAChildWindowWithItsTitle) {
  KAVO_REQUIRE_DISPLAY();
  KAVO_REQUIRE_PROGRAM("xdotool");
  KAVO_REQUIRE_PROGRAM("python3");
  Platform::TShellListenerNone program;
  Platform::TShellX11 shell;
  ASSERT_TRUE(shell.ProgramInit(program, 320, 200)) << shell.LastError;
  MainCore::SetCLAPWindowCallbacks(&shell);
  {
    TEnginePluginVST2 plugin;
    ASSERT_TRUE(plugin.Open(kavotest::TestVST2Plugin("Gain")));
    ASSERT_TRUE(plugin.HasEditor());
    ASSERT_TRUE(plugin.EditOpen());
    const int32_t window = plugin.Host().EditorWindow;
    ASSERT_GT(window, 0);
    EXPECT_TRUE(plugin.EditOpen());  // a second open keeps the one window
    EXPECT_EQ(plugin.Host().EditorWindow, window);
    const uint64_t native = EngineCLAPHost::CLAPWindowNativeHandle(window);
    ASSERT_NE(native, 0u);
    EXPECT_EQ(static_cast<uint64_t>(plugin.Host().VSTDispatch(QueryEditorParent)), native);

    std::string name;
    ASSERT_EQ(kavotest::RunCommand("xdotool getwindowname " + std::to_string(native), &name), 0);
    EXPECT_EQ(name, "VST 2.x - Kavo Test - KavoGain\n");
    std::string geometry;
    ASSERT_EQ(kavotest::RunCommand("xdotool getwindowgeometry " + std::to_string(native), &geometry), 0);
    EXPECT_NE(geometry.find("Geometry: 300x200"), std::string::npos) << geometry;

    // The user clicks the close button: the editor goes at the next idle pass, not before.
    ASSERT_EQ(kavotest::RunCommand("python3 -c \"" + std::string(CloseButtonScript) + "\" " + std::to_string(native)), 0);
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
  MainCore::SetCLAPWindowCallbacks(nullptr);
  shell.ProgramDone();
}

TEST(PluginEditorX11, NoWindowKindNoEditor) {
  TEnginePluginVST2 plugin;
  ASSERT_TRUE(plugin.Open(kavotest::TestVST2Plugin("Gain")));
  EXPECT_FALSE(plugin.EditOpen());  // no hooks set
  EXPECT_EQ(plugin.Host().EditorWindow, 0);
}

}  // namespace PluginEditorX11TestUnit
