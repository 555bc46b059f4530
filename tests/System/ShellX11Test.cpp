// The X11 window shell against a real X server (Xvfb in CI): keys typed by xdotool arrive as the
// key layer's records with Linux input scan codes, clicks and the wheel as mouse codes, a resize
// as the new size, the window manager's close request at the quit path, a window destroyed or cut
// off from outside ends the shell, and the CLIPBOARD selection goes both ways with another X
// client. Without a display the window fails with a message.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "System/CPALX11.h"
#include "Platform/ShellX11.h"
#include "TestSupport.h"

// kavo-test-link: xfixes x11
// The test talks to the server as a second client; Xlib's event-type macros would clash with the
// listener's KeyPress.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

// Own scope: the test executables compile their files in batches.
namespace shellX11TestUnit {
#undef KeyPress
#undef KeyRelease

namespace {

// The program's side: X keys go through the key layer; mouse and size are logged.
struct TProgram : Platform::TShellListener {
  std::vector<CPAL::TKeySym> Keys;
  std::vector<int32_t> Buttons;
  int32_t X = -1, Y = -1, Width = 0, Height = 0, CloseRequests = 0;
  void KeyPress(const Platform::TShellKey&) override { ADD_FAILURE() << "X keys go through X11Key"; }
  void X11Key(const Platform::TShellX11Key& k) override {
    CPAL::ProcessX11Key({k.KeySym, k.KeyCode, k.State, k.Pressed, k.IsRepeat, k.Unicode});
  }
  void MousePosition(int32_t x, int32_t y) override {
    X = x;
    Y = y;
  }
  void MouseButton(int32_t b) override { Buttons.push_back(b); }
  void Resize(int32_t w, int32_t h) override {
    Width = w;
    Height = h;
  }
  void CloseRequest() override { ++CloseRequests; }
};

class ShellX11Test : public ::testing::Test {
protected:
  void SetUp() override {
    KAVO_REQUIRE_DISPLAY();
    KAVO_REQUIRE_PROGRAM("xdotool");
    CPAL::ModState = 0;
    CPAL::SetKeyHandler([this](CPAL::PKeySym k) {
      Program.Keys.push_back(*k);
      return true;
    });
    ASSERT_TRUE(Shell.ProgramInit(Program, 320, 200)) << Shell.LastError;
    Id = std::to_string(Shell.WindowId());
    // Away from the centre and the corner, where other tests' windows open, and on top: the
    // pointer and the keyboard act on whatever window is there.
    Shell.ProgramSetWindowGeometry(900, 760, 320, 200);
    ASSERT_EQ(Run("xdotool windowraise " + Id + " windowfocus --sync " + Id), 0);
  }
  void TearDown() override {
    Shell.ProgramDone();
    CPAL::SetKeyHandler(nullptr);
  }
  static int Run(const std::string& command) { return kavotest::RunCommand(command + " 2>&1"); }
  // Drains the window's events until Done holds or five seconds have passed (a loaded machine
  // is slow to start the X tools).
  bool PumpUntil(const std::function<bool()>& Done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      Shell.ProgramHandleEvents();
      if (Done()) return true;
      Shell.ProgramDelay(5);
    }
    return false;
  }
  bool PumpKeys(size_t Count) {
    return PumpUntil([&] { return Program.Keys.size() >= Count; });
  }

  TProgram Program;
  Platform::TShellX11 Shell;
  std::string Id;
};

struct TExpectedKey {
  uint32_t Sym, Unicode, ScanCode;
  bool Pressed;
  uint32_t Modifiers;
};

void ExpectKeys(const std::vector<CPAL::TKeySym>& Got, const std::vector<TExpectedKey>& Want) {
  std::string seen;
  for (const auto& k : Got)
    seen += std::to_string(k.Sym) + "/" + std::to_string(k.ScanCode) + (k.Pressed ? "+ " : "- ");
  ASSERT_EQ(Got.size(), Want.size()) << seen;
  for (size_t i = 0; i < Want.size(); ++i) {
    SCOPED_TRACE("key " + std::to_string(i));
    EXPECT_EQ(Got[i].Sym, Want[i].Sym);
    EXPECT_EQ(Got[i].Unicode, Want[i].Unicode);
    EXPECT_EQ(Got[i].ScanCode, Want[i].ScanCode);
    EXPECT_EQ(Got[i].Pressed, Want[i].Pressed);
    EXPECT_EQ(Got[i].Modifiers, Want[i].Modifiers);
    EXPECT_FALSE(Got[i].IsRepeat);
  }
}

constexpr uint32_t Up = CPAL::KeyUpFlag;

TEST_F(ShellX11Test, KeysArriveAsKeyRecordsWithLinuxScanCodes) {
  // Scan codes from linux/input-event-codes.h: KEY_A 30, KEY_LEFTSHIFT 42, KEY_F5 63,
  // KEY_KPENTER 96, KEY_UP 103, KEY_LEFTCTRL 29, KEY_Z 44. Shift sets modifier bit 0x0001, Ctrl
  // 0x0040 from the key after it on; xdotool lets go of the modifier before the key.
  ASSERT_EQ(Run("xdotool key a shift+a F5 KP_Enter Up ctrl+z"), 0);
  ASSERT_TRUE(PumpKeys(16));
  ExpectKeys(Program.Keys, {
                               {97, 'a', 30, true, 0},
                               {97 | Up, 0, 30, false, 0},
                               {CPAL::ksLeftShift, 0, 42, true, 0},
                               {97, 'A', 30, true, 0x0001},
                               {CPAL::ksLeftShift | Up, 0, 42, false, 0},
                               {97 | Up, 0, 30, false, 0},
                               {286, 0, 63, true, 0},
                               {286 | Up, 0, 63, false, 0},
                               {CPAL::ksKeypadEnter, '\r', 96, true, 0},
                               {CPAL::ksKeypadEnter | Up, 0, 96, false, 0},
                               {CPAL::ksUp, 0, 103, true, 0},
                               {CPAL::ksUp | Up, 0, 103, false, 0},
                               {CPAL::ksLeftCtrl, 0, 29, true, 0},
                               {122, 26, 44, true, 0x0040},
                               {CPAL::ksLeftCtrl | Up, 0, 29, false, 0},
                               {122 | Up, 0, 44, false, 0},
                           });
}

TEST_F(ShellX11Test, HeldKeyRepeatsAsPressesWithoutReleases) {
  // The server repeats a held key after its auto-repeat delay (660 ms on Xvfb).
  ASSERT_EQ(Run("xdotool keydown x sleep 1.2 keyup x"), 0);
  ASSERT_TRUE(PumpUntil([&] { return !Program.Keys.empty() && !Program.Keys.back().Pressed; }));
  ASSERT_GE(Program.Keys.size(), 3u);
  EXPECT_FALSE(Program.Keys.front().IsRepeat);
  for (size_t i = 0; i + 1 < Program.Keys.size(); ++i) {
    EXPECT_EQ(Program.Keys[i].Sym, 120u);
    EXPECT_EQ(Program.Keys[i].ScanCode, 45u);
    EXPECT_TRUE(Program.Keys[i].Pressed);
    EXPECT_EQ(Program.Keys[i].Unicode, uint32_t('x'));
    if (i > 0) EXPECT_TRUE(Program.Keys[i].IsRepeat);
  }
  EXPECT_EQ(Program.Keys.back().Sym, 120u | Up);
}

TEST_F(ShellX11Test, TypedTextGivesItsCharacters) {
  // Only characters of the keyboard map: xdotool types others through a key it maps for a moment
  // and unmaps before this process reads the event.
  ASSERT_EQ(Run("xdotool type --delay 20 'Hi! <x=1>'"), 0);
  std::u32string typed;
  ASSERT_TRUE(PumpUntil([&] {
    typed.clear();
    for (const auto& k : Program.Keys)
      if (k.Pressed && k.Unicode) typed += char32_t(k.Unicode);
    return typed.size() >= 9;
  })) << [&] {
    std::string codes;
    for (const auto& k : Program.Keys) codes += std::to_string(k.Unicode) + "/" + std::to_string(k.ScanCode) + " ";
    return codes;
  }();
  EXPECT_EQ(typed, U"Hi! <x=1>");
}

TEST_F(ShellX11Test, ClicksAndWheelArriveAsMouseCodes) {
  ASSERT_EQ(Run("xdotool mousemove --window " + Id + " 40 30 click 1 click 3 click 2 click 4 click 5"), 0);
  ASSERT_TRUE(PumpUntil([&] { return Program.Buttons.size() >= 15; }));
  // The wheel turned away from the user (button 4) is a positive step: code 5.
  const std::vector<int32_t> want = {1, -1, 0, 3, -3, 0, 2, -2, 0, 5, -5, 0, 4, -4, 0};
  EXPECT_EQ(Program.Buttons, want);
  EXPECT_EQ(Program.X, 40);
  EXPECT_EQ(Program.Y, 30);
}

TEST_F(ShellX11Test, ResizeReportsTheNewSizeAndGeometryIsKept) {
  EXPECT_EQ(Program.Width, 320);
  EXPECT_EQ(Program.Height, 200);
  ASSERT_EQ(Run("xdotool windowsize " + Id + " 500 300"), 0);
  ASSERT_TRUE(PumpUntil([&] { return Program.Width == 500 && Program.Height == 300; }));
  // A side below 16 pixels is reported as 16.
  Shell.ProgramSetWindowGeometry(100, 80, 4, 200);
  ASSERT_TRUE(PumpUntil([&] { return Program.Width == 16 && Program.Height == 200; }));
  // The window reports where it is; the desktop is the root window, as xdotool sees it.
  int32_t x = 0, y = 0;
  ASSERT_TRUE(Shell.ProgramGetWindowPosition(x, y));
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 80);
  Platform::TShellRect desk;
  ASSERT_TRUE(Shell.ProgramGetDesktopArea(desk));
  std::string size;
  ASSERT_EQ(kavotest::RunCommand("xdotool getdisplaygeometry", &size), 0);
  EXPECT_EQ(size, std::to_string(desk.Width) + " " + std::to_string(desk.Height) + "\n");
}

TEST_F(ShellX11Test, FullScreenTakesTheDesktopAndGivesItBack) {
  Platform::TShellRect desk;
  ASSERT_TRUE(Shell.ProgramGetDesktopArea(desk));
  Shell.SetFullScreen(true);
  EXPECT_TRUE(Shell.FullScreen);
  ASSERT_TRUE(PumpUntil([&] { return Program.Width == desk.Width && Program.Height == desk.Height; }))
      << Program.Width << "x" << Program.Height;
  Shell.SetFullScreen(false);
  ASSERT_TRUE(PumpUntil([&] { return Program.Width == 320 && Program.Height == 200; }))
      << Program.Width << "x" << Program.Height;
  int32_t x = 0, y = 0;
  ASSERT_TRUE(Shell.ProgramGetWindowPosition(x, y));
  EXPECT_EQ(x, 900);
  EXPECT_EQ(y, 760);
}

TEST_F(ShellX11Test, SystemCursorHidesOverTheWindow) {
  // The cursor the server shows where the pointer is, as a second client sees it.
  auto cursorSize = [] {
    Display* other = XOpenDisplay(nullptr);
    XFixesCursorImage* image = other ? XFixesGetCursorImage(other) : nullptr;
    std::pair<int, bool> result{-1, false};
    if (image) {
      bool visible = false;
      for (int i = 0; i < image->width * image->height; ++i) visible |= (image->pixels[i] >> 24) != 0;
      result = {image->width * image->height, visible};
      XFree(image);
    }
    if (other) XCloseDisplay(other);
    return result;
  };
  ASSERT_EQ(Run("xdotool mousemove --window " + Id + " 50 50"), 0);
  Shell.ProgramSetSystemCursorVisible(false);
  EXPECT_FALSE(Shell.CursorVisible);
  const auto hidden = cursorSize();
  EXPECT_EQ(hidden.first, 1);
  EXPECT_FALSE(hidden.second);
  Shell.ProgramSetSystemCursorVisible(true);
  const auto shown = cursorSize();
  EXPECT_GT(shown.first, 1);
  EXPECT_TRUE(shown.second);
}

TEST_F(ShellX11Test, WindowManagerCloseRequestReachesTheQuitPathAndKeepsTheWindow) {
  // What a window manager sends when the close button is clicked.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = Window(Shell.WindowId());
  ev.xclient.message_type = XInternAtom(other, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = long(XInternAtom(other, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(other, Window(Shell.WindowId()), False, NoEventMask, &ev);
  XFlush(other);
  XCloseDisplay(other);
  ASSERT_TRUE(PumpUntil([&] { return Program.CloseRequests == 1; }));
  // The program decides: the window is still there and the shell still runs.
  EXPECT_TRUE(Shell.ProgramHandleEvents());
  EXPECT_EQ(Run("xdotool getwindowname " + Id + " >/dev/null"), 0);
}

TEST_F(ShellX11Test, ClipboardGoesBothWaysWithAnotherClient) {
  KAVO_REQUIRE_PROGRAM("xclip");
  const std::string mine = "Pattern 1F \xC3\xA9t\xC3\xA9";  // UTF-8 "été"
  Shell.ProgramSetClipboardText(mine);
  // xclip waits for our answer, so the shell serves requests while it runs.
  std::string got;
  std::string command = "timeout 5 xclip -selection clipboard -o -target UTF8_STRING > /tmp/kavo-x11-clip-" +
                        std::to_string(getpid()) + " 2>&1 &";
  ASSERT_EQ(Run(command), 0);
  const std::string path = "/tmp/kavo-x11-clip-" + std::to_string(getpid());
  ASSERT_TRUE(PumpUntil([&] {
    got.clear();
    kavotest::RunCommand("cat " + path, &got);
    return got == mine;
  })) << got;
  std::remove(path.c_str());
  EXPECT_EQ(Shell.ProgramGetClipboardText(), mine);

  // A client that asks for Latin-1 text gets it, with "?" for what Latin-1 lacks.
  Shell.ProgramSetClipboardText("\xC3\xA9t\xC3\xA9 \xE2\x99\xAA");
  ASSERT_EQ(Run("timeout 5 xclip -selection clipboard -o -target STRING > " + path + " 2>&1 &"), 0);
  ASSERT_TRUE(PumpUntil([&] {
    got.clear();
    kavotest::RunCommand("cat " + path, &got);
    return !got.empty();
  }));
  EXPECT_EQ(got, "\xE9t\xE9 ?");
  std::remove(path.c_str());

  // Another client takes the clipboard; its text is pasted.
  const std::string theirs = "C-4 01 \xE2\x99\xAA";
  ASSERT_EQ(Run("printf '%s' '" + theirs + "' | xclip -selection clipboard -i -loops 1 >/dev/null 2>&1 &"), 0);
  std::string pasted;
  ASSERT_TRUE(PumpUntil([&] {
    pasted = Shell.ProgramGetClipboardText();
    return pasted == theirs;
  })) << pasted;
  // One that offers Latin-1 text only: it arrives as UTF-8.
  ASSERT_EQ(Run("printf 'caf\\351' | xclip -selection clipboard -i -target STRING -loops 2 >/dev/null 2>&1 &"), 0);
  ASSERT_TRUE(PumpUntil([&] {
    pasted = Shell.ProgramGetClipboardText();
    return pasted == "caf\xC3\xA9";
  })) << pasted;
}

TEST_F(ShellX11Test, PluginWindowsAreTopLevelXWindows) {
  const int32_t h = Shell.PluginWindowOpen("Synth editor", 0, 120);
  ASSERT_EQ(h, 1);
  const uint64_t native = Shell.PluginWindowNativeHandle(h);
  ASSERT_NE(native, 0u);
  std::string out;
  ASSERT_EQ(kavotest::RunCommand("xdotool getwindowname " + std::to_string(native), &out), 0);
  EXPECT_EQ(out, "Synth editor\n");
  Shell.PluginWindowSetTitle(h, "Renamed");
  out.clear();
  ASSERT_EQ(kavotest::RunCommand("xdotool getwindowname " + std::to_string(native), &out), 0);
  EXPECT_EQ(out, "Renamed\n");
  EXPECT_FALSE(Shell.PluginWindowIsClosed(h));
  // The close button marks the window closed; it stays until its owner closes it.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = Window(native);
  ev.xclient.message_type = XInternAtom(other, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = long(XInternAtom(other, "WM_DELETE_WINDOW", False));
  XSendEvent(other, Window(native), False, NoEventMask, &ev);
  XFlush(other);
  XCloseDisplay(other);
  ASSERT_TRUE(PumpUntil([&] { return Shell.PluginWindowIsClosed(h); }));
  EXPECT_TRUE(Shell.PluginWindowValid(h));
  Shell.PluginWindowClose(h);
  EXPECT_FALSE(Shell.PluginWindowValid(h));
  EXPECT_EQ(Shell.PluginWindowNativeHandle(h), 0u);
  const int32_t again = Shell.PluginWindowOpen("Again", 10, 10);
  EXPECT_EQ(again, 1);
  // A window destroyed behind the shell's back (the plug-in, another client) counts as closed.
  ASSERT_EQ(Run("xdotool windowclose " + std::to_string(Shell.PluginWindowNativeHandle(again))), 0);
  ASSERT_TRUE(PumpUntil([&] { return Shell.PluginWindowIsClosed(again); }));
  Shell.PluginWindowClose(again);
  EXPECT_FALSE(Shell.PluginWindowValid(again));
  EXPECT_EQ(Shell.PluginWindowKind(), 2);
  EXPECT_NE(Shell.PluginWindowDisplay(), nullptr);
}

// A window opening under a pointer that does not move gets no motion: the program learns where
// the pointer is when the window opens, not only on the first motion.
TEST(ShellX11PointerTest, TheWindowKnowsWhereThePointerIsWhenItOpens) {
  KAVO_REQUIRE_DISPLAY();
  KAVO_REQUIRE_PROGRAM("xdotool");
  std::string size;
  ASSERT_EQ(kavotest::RunCommand("xdotool getdisplaygeometry", &size), 0);
  int desktopW = 0, desktopH = 0;
  ASSERT_EQ(std::sscanf(size.c_str(), "%d %d", &desktopW, &desktopH), 2);
  // The window opens centred on the desktop; the pointer waits at its point (70, 50).
  ASSERT_EQ(kavotest::RunCommand("xdotool mousemove " + std::to_string((desktopW - 320) / 2 + 70) + " " +
                                 std::to_string((desktopH - 200) / 2 + 50) + " 2>&1"),
            0);
  TProgram program;
  Platform::TShellX11 shell;
  ASSERT_TRUE(shell.ProgramInit(program, 320, 200)) << shell.LastError;
  EXPECT_EQ(program.X, 70);
  EXPECT_EQ(program.Y, 50);
  shell.ProgramDone();
}

// The main window destroyed by another client (a window manager, a tool), or the shell's
// connection cut off by the server (what xkill asks for): the shell says the program is to end,
// makes no X call on what is gone, and the process goes on to end as it chooses.
TEST(ShellX11GoneTest, AWindowDestroyedOrCutOffFromOutsideEndsTheShellNotTheProcess) {
  KAVO_REQUIRE_DISPLAY();
  struct TCase {
    const char* Name;
    void (*Close)(Display* Other, Window Shell);
  };
  const TCase cases[] = {
      {"destroyed", [](Display* Other, Window Shell) { XDestroyWindow(Other, Shell); }},
      {"cut off", [](Display* Other, Window Shell) { XKillClient(Other, Shell); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TProgram program;
    Platform::TShellX11 shell;
    ASSERT_TRUE(shell.ProgramInit(program, 320, 200)) << shell.LastError;
    EXPECT_TRUE(shell.ProgramHandleEvents());
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    c.Close(other, Window(shell.WindowId()));
    XSync(other, False);
    XCloseDisplay(other);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shell.ProgramHandleEvents() && std::chrono::steady_clock::now() < end) shell.ProgramDelay(5);
    EXPECT_FALSE(shell.ProgramHandleEvents());
    // What the program's end asks of the shell is safe now.
    int32_t x = 0, y = 0;
    EXPECT_FALSE(shell.ProgramGetWindowPosition(x, y));
    const uint32_t pixel = 0;
    shell.ProgramPresentPixels(&pixel, 1, 1);
    shell.ProgramSetClipboardText("kept");
    EXPECT_EQ(shell.ProgramGetClipboardText(), "kept");
    EXPECT_TRUE(shell.ProgramDone());
  }
}

TEST(ShellX11NoDisplayTest, OpeningWithoutADisplayFailsWithAMessage) {
  const char* saved = std::getenv("DISPLAY");
  const std::string keep = saved ? saved : "";
  Platform::TShellListenerNone program;
  for (const char* display : {static_cast<const char*>(nullptr), ":4711"}) {
    if (display) setenv("DISPLAY", display, 1);
    else unsetenv("DISPLAY");
    Platform::TShellX11 shell;
    EXPECT_FALSE(shell.ProgramInit(program, 640, 400));
    EXPECT_NE(shell.LastError.find("X"), std::string::npos) << shell.LastError;
    EXPECT_NE(shell.LastError.find(display ? ":4711" : "DISPLAY is not set"), std::string::npos) << shell.LastError;
    // Every routine is safe without the window.
    EXPECT_FALSE(shell.ProgramHandleEvents());
    int32_t x = 0, y = 0;
    EXPECT_FALSE(shell.ProgramGetWindowPosition(x, y));
    EXPECT_EQ(shell.PluginWindowOpen("x", 10, 10), 0);
    shell.ProgramSetClipboardText("kept");
    EXPECT_EQ(shell.ProgramGetClipboardText(), "kept");
    EXPECT_TRUE(shell.ProgramDone());
  }
  if (saved) setenv("DISPLAY", keep.c_str(), 1);
}

}  // namespace

}  // namespace shellX11TestUnit
