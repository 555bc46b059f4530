#pragma once
// The window shell on X11: one Xlib window for the text screen, its key, mouse, size and close
// events drained into the listener once per pass of the main loop (a window destroyed from outside
// or a connection the server ended tells the program to end, as a close does), the CLIPBOARD selection, the
// geometry of the window and the screen, full screen through the window manager, the hidden
// pointer, a picture drawn without a GPU put into the window, and top-level windows in which
// plug-in editors draw. No X header leaks out of this file: the handles are kept opaque.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "Platform/Clock.h"
#include "Platform/Shell.h"

namespace Platform {

class TShellX11 final : public TShell {
public:
  explicit TShellX11(TClock& Clock = SystemClock());
  ~TShellX11() override;
  TShellX11(const TShellX11&) = delete;
  TShellX11& operator=(const TShellX11&) = delete;

  bool ProgramInit(TShellListener& Listener, int32_t Width, int32_t Height) override;
  bool ProgramDone() override;
  bool ProgramHandleEvents() override;
  int64_t ProgramGetTicks() override { return int64_t(Clock.Milliseconds()); }
  void ProgramDelay(uint32_t Milliseconds) override { Clock.Sleep(Milliseconds); }
  // Waits on the X connection and the wake-up descriptor; only on the process's own clock (a test's
  // clock moves by hand, and its sleeps stand for the waits).
  bool ProgramWaitEvents(uint32_t Milliseconds) override;
  void WakeUp() override;
  uint32_t ProgramGetModState() override { return ModState; }
  std::string ProgramGetClipboardText() override;
  void ProgramSetClipboardText(const std::string& Text) override;
  bool ProgramGetWindowPosition(int32_t& X, int32_t& Y) override;
  void ProgramSetWindowGeometry(int32_t X, int32_t Y, int32_t Width, int32_t Height) override;
  bool ProgramGetDesktopArea(TShellRect& Area) override;
  void SetFullScreen(bool On) override;
  void ProgramSetSystemCursorVisible(bool Visible) override;
  TShellNativeWindow ProgramNativeWindow() override;
  void ProgramPresentPixels(const uint32_t* Pixels, int32_t Width, int32_t Height) override;
  void ProgramPresentPixelsChanged(const uint32_t* Pixels, int32_t Width, int32_t Height,
                                   const std::vector<TShellRect>& Changed) override;
  int32_t PluginWindowKind() override { return 2; }
  void* PluginWindowDisplay() override { return Display; }
  int32_t PluginWindowOpen(const std::string& Title, int32_t Width, int32_t Height) override;
  bool PluginWindowValid(int32_t Handle) override;
  void PluginWindowClose(int32_t Handle) override;
  bool PluginWindowIsClosed(int32_t Handle) override;
  void PluginWindowSetTitle(int32_t Handle, const std::string& Title) override;
  void PluginWindowSetSize(int32_t Handle, int32_t Width, int32_t Height) override;
  uint64_t PluginWindowNativeHandle(int32_t Handle) override;
  void PluginWindowDoneAll() override;
  void ProgramBringForward() override;
  void PluginWindowRaise(int32_t Handle) override;
  std::string PluginWindowNote() override {
    return "Windows for plugin editors are X11 windows, and what the plugin is handed is the X window id of one";
  }

  // Xlib's handler of a connection the server ended: from then on the shell makes no X call, and
  // ProgramHandleEvents answers that the program is to end.
  void MarkConnectionLost() {
    Lost = true;
    Running = false;
  }

  // The main window's X id (0 without a window, or once it was destroyed from outside) and its
  // current size, for tests and the device.
  uint64_t WindowId() const { return Window; }
  int32_t Width = 0, Height = 0;
  bool FullScreen = false;
  bool CursorVisible = true;

private:
  struct TAtoms;
  struct TPluginWindow {
    bool InUse = false, CloseRequested = false;
    uint64_t Window = 0;
    // Where this shell put the window on the screen, and at what size.
    TShellRect Placed;
  };

  void HandleEvent(void* Event);
  void HandleKey(void* Event, bool Pressed);
  void AnswerSelectionRequest(void* Event);
  bool WaitForEvent(int32_t Type, uint64_t OnWindow, void* Event, uint32_t TimeoutMs);
  void SetTitle(uint64_t OnWindow, const std::string& Title);
  // Puts the rectangles of the picture kept (none: all of it) into the window.
  void PutPresented(const std::vector<TShellRect>& Rects = {});
  bool HaveWindowManager();
  // Raises the window, and asks a window manager to make it the active one.
  void Activate(uint64_t OnWindow);
  // Where a new editor window of W x H goes: centred on the screen, else beside an open editor
  // (right of it, below, left, above) where it overlaps none, else a step down and right of the
  // last one.
  // Except: the handle of an editor left out of the open ones (the one being placed again).
  TShellRect PluginWindowPlacement(int32_t W, int32_t H, int32_t Except = 0);
  // Where the editor window is on the screen now; false when the server cannot say.
  bool PluginWindowRect(const TPluginWindow& P, TShellRect& Rect);
  // A connection to make X calls on.
  bool Usable() const { return Display != nullptr && !Lost; }

  TClock& Clock;
  void* Display = nullptr;  // Display*
  uint64_t Window = 0, Root = 0;
  void* InputMethod = nullptr;  // XIM
  void* InputContext = nullptr;  // XIC
  void* Gc = nullptr;  // GC
  uint64_t EmptyCursor = 0;
  std::unique_ptr<TAtoms> Atoms;
  TShellListener* Listener = nullptr;
  bool Running = false;
  bool Lost = false;  // the server ended the connection
  int WakeFd = -1;  // an eventfd that WakeUp counts up and a wait reads back to zero
  uint32_t ModState = 0;
  std::set<uint32_t> KeysDown;  // X keycodes held, to tell a repeat from a fresh press
  std::string ClipboardData;
  bool OwnsClipboard = false;
  std::vector<TPluginWindow> PluginWindows;
  std::vector<uint8_t> PresentBuffer;  // the last picture, in the window's pixel layout
  int32_t PresentWidth = 0, PresentHeight = 0;
  TShellRect WindowBeforeFullScreen;
};

}  // namespace Platform
