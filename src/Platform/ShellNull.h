#pragma once
// The window-less shell: events come from a script that tests fill, the clipboard lives in
// memory, the desktop is a fixed rectangle, ticks come from a clock the test may move (a delay
// moves a fake clock forward instead of sleeping).

#include <atomic>
#include <deque>
#include <functional>
#include <variant>
#include <vector>

#include "Platform/Clock.h"
#include "Platform/Shell.h"

namespace Platform {

class TShellNull final : public TShell {
public:
  explicit TShellNull(TClock& Clock, TShellRect Desktop = {0, 0, 1920, 1080});

  // The script, delivered in order by the next ProgramHandleEvents.
  void PushKey(const TShellKey& Key);
  void PushMouseMove(int32_t X, int32_t Y);
  void PushClick(int32_t X, int32_t Y, int32_t Button);  // press and release of button 1..3
  // The pointer at (X, Y) with these button codes after it (a press alone starts a drag).
  void PushMouse(int32_t X, int32_t Y, std::vector<int32_t> Buttons);
  void PushWheel(int32_t X, int32_t Y, int32_t DeltaY);  // no button codes for a delta of 0
  void PushResize(int32_t Width, int32_t Height);
  void PushQuit();
  void PushCloseRequest();  // the user clicks the window's close button
  void PushExposed();       // part of the window is uncovered
  // The user closes a plug-in window with its close button: it stays open, marked closed.
  void RequestPluginWindowClose(int32_t Handle);
  // Called at the start of every ProgramHandleEvents: tests watch the program there, also while a
  // long run (an export) pumps the events in place of the main loop.
  std::function<void()> OnHandleEvents;

  bool ProgramInit(TShellListener& Listener, int32_t Width, int32_t Height) override;
  bool ProgramDone() override;
  bool ProgramHandleEvents() override;
  int64_t ProgramGetTicks() override { return int64_t(Clock.Milliseconds()); }
  void ProgramDelay(uint32_t Milliseconds) override;
  // Without WaitsForEvents the caller sleeps on its clock; with it each wait ends at once, as if an
  // event were there, and its length is kept in WaitsAsked.
  bool ProgramWaitEvents(uint32_t Milliseconds) override;
  void WakeUp() override { WakeUps.fetch_add(1); }
  uint32_t ProgramGetModState() override { return ModState; }
  std::string ProgramGetClipboardText() override { return Clipboard; }
  void ProgramSetClipboardText(const std::string& Text) override { Clipboard = Text; }
  bool ProgramGetWindowPosition(int32_t& X, int32_t& Y) override;
  void ProgramSetWindowGeometry(int32_t X, int32_t Y, int32_t Width, int32_t Height) override;
  bool ProgramGetDesktopArea(TShellRect& Area) override;
  void SetFullScreen(bool On) override;
  void ProgramSetSystemCursorVisible(bool Visible) override { CursorVisible = Visible; }
  TShellNativeWindow ProgramNativeWindow() override { return {}; }
  // Keeps the picture; tests read it from Presented.
  void ProgramPresentPixels(const uint32_t* Pixels, int32_t Width, int32_t Height) override;
  int32_t PluginWindowKind() override { return 0; }
  void* PluginWindowDisplay() override { return nullptr; }
  std::string PluginWindowNote() override { return "Without a window, plugin editors open in no window of their own"; }
  int32_t PluginWindowOpen(const std::string& Title, int32_t Width, int32_t Height) override;
  bool PluginWindowValid(int32_t Handle) override;
  void PluginWindowClose(int32_t Handle) override;
  bool PluginWindowIsClosed(int32_t Handle) override;
  void PluginWindowSetTitle(int32_t Handle, const std::string& Title) override;
  void PluginWindowSetSize(int32_t Handle, int32_t Width, int32_t Height) override;
  // Window-less: a valid handle is its own native handle.
  uint64_t PluginWindowNativeHandle(int32_t Handle) override { return PluginWindowValid(Handle) ? uint64_t(Handle) : 0; }
  void PluginWindowDoneAll() override;
  // Title and size of a plug-in window, for tests.
  std::string PluginWindowTitle(int32_t Handle) const;
  std::pair<int32_t, int32_t> PluginWindowSize(int32_t Handle) const;

  bool Running = false, FullScreen = false, CursorVisible = true;
  bool WaitsForEvents = false;
  std::vector<uint32_t> WaitsAsked;
  std::atomic<int32_t> WakeUps{0};
  TShellRect Window;
  uint32_t ModState = 0;
  std::vector<uint32_t> Presented;
  int32_t PresentedWidth = 0, PresentedHeight = 0;

private:
  struct TResize {
    int32_t Width, Height;
  };
  struct TMouse {
    int32_t X, Y;
    std::vector<int32_t> Buttons;
  };
  struct TQuit {};
  struct TCloseRequest {};
  struct TExposed {};
  using TEvent = std::variant<TShellKey, TMouse, TResize, TQuit, TCloseRequest, TExposed>;
  struct TPluginWindow {
    bool InUse = false, CloseRequested = false;
    std::string Title;
    int32_t Width = 0, Height = 0;
  };

  TClock& Clock;
  TShellRect Desktop;
  TShellListener* Listener = nullptr;
  std::deque<TEvent> Events;
  std::string Clipboard;
  std::vector<TPluginWindow> PluginWindows;
  TShellRect WindowBeforeFullScreen;
};

}  // namespace Platform
