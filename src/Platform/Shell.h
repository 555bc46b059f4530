#pragma once
// The window shell's routine set: start and end, draining input events into the program, ticks
// and sleeping, modifier state, clipboard, window geometry and desktop area, full screen, cursor
// visibility, the native window handed to the render device, plug-in editor windows and the hook
// that polls live MIDI input. The X11 form draws a real window; the window-less form is fed
// scripted events by tests.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Platform {

// A key event as the shell delivers it (the fields of the key-event layer's record).
struct TShellKey {
  uint32_t Sym = 0;  // key symbol; a release has 0x40000000 set
  uint32_t Unicode = 0;
  uint32_t ScanCode = 0;
  uint32_t Modifiers = 0;
  bool Pressed = true;
  bool IsRepeat = false;
};

// An X key event as the X11 shell delivers it, for the key layer's X11 entry (CPAL::ProcessX11Key),
// which turns it into a key record and keeps the modifier state itself.
struct TShellX11Key {
  uint32_t KeySym = 0;  // the key's keysym without Shift (index 0)
  uint32_t KeyCode = 0;  // X keycode, 8..255
  uint32_t State = 0;  // the X modifier state just before the event
  bool Pressed = false;
  bool IsRepeat = false;
  uint32_t Unicode = 0;  // the first character a press types; 0 for none
};

// What the shell calls while it drains events (the program's key and mouse dispatch).
class TShellListener {
public:
  virtual ~TShellListener() = default;
  virtual void KeyPress(const TShellKey& Key) = 0;
  // The X11 shell hands over its key events raw; the program's listener forwards them to the key
  // layer. Other shells never call it.
  virtual void X11Key(const TShellX11Key& Key) {}
  virtual void MousePosition(int32_t X, int32_t Y) = 0;
  // 1, 2, 3 a button held; -1, -2, -3 its release; 5 and 4 a wheel step; 0 after a release.
  virtual void MouseButton(int32_t Button) = 0;
  virtual void Resize(int32_t Width, int32_t Height) = 0;
  // The user asked to close the main window (its close button, the window manager): the program
  // asks whether to quit; the window stays open until the program ends.
  virtual void CloseRequest() {}
  // Some of the window was uncovered or the window was mapped again: its picture must be drawn anew.
  virtual void Exposed() {}
};

// A listener that takes no notice of anything: for tools and tests that only draw into the window.
class TShellListenerNone final : public TShellListener {
public:
  void KeyPress(const TShellKey&) override {}
  void MousePosition(int32_t, int32_t) override {}
  void MouseButton(int32_t) override {}
  void Resize(int32_t, int32_t) override {}
};

struct TShellNativeWindow {
  uint8_t Kind = 0;  // the window system, numbered as the render interface numbers them
  void* Display = nullptr;
  void* Window = nullptr;
};

struct TShellRect {
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
};

// The plug-in window table both shells keep: handles are an entry's index + 1, and an entry no
// longer in use is given out again before the table grows.
template <class TEntry>
int32_t PluginWindowPlace(std::vector<TEntry>& Table, const TEntry& Entry) {
  for (size_t i = 0; i < Table.size(); ++i)
    if (!Table[i].InUse) {
      Table[i] = Entry;
      return int32_t(i) + 1;
    }
  Table.push_back(Entry);
  return int32_t(Table.size());
}
template <class TEntry>
bool PluginWindowInUse(const std::vector<TEntry>& Table, int32_t Handle) {
  return Handle >= 1 && size_t(Handle) <= Table.size() && Table[size_t(Handle) - 1].InUse;
}

class TShell {
public:
  virtual ~TShell() = default;
  // False when no window can be made; the reason is in LastError.
  virtual bool ProgramInit(TShellListener& Listener, int32_t Width, int32_t Height) = 0;
  virtual bool ProgramDone() = 0;
  // Drains pending events into the listener; false once the program is to end.
  virtual bool ProgramHandleEvents() = 0;
  virtual int64_t ProgramGetTicks() = 0;
  int64_t ProgramGetSuperTicks() { return ProgramGetTicks(); }  // the same millisecond count
  virtual void ProgramDelay(uint32_t Milliseconds) = 0;
  // Sleeps up to Milliseconds, ending early once the window system has an event waiting or
  // another thread has called WakeUp (since the last wait). False, at once, when this shell cannot
  // wait so: the caller then sleeps the whole time on its clock.
  virtual bool ProgramWaitEvents(uint32_t Milliseconds) { return false; }
  // Ends the wait in progress, or the next one, at once; callable from any thread.
  virtual void WakeUp() {}
  virtual uint32_t ProgramGetModState() = 0;
  virtual std::string ProgramGetClipboardText() = 0;
  virtual void ProgramSetClipboardText(const std::string& Text) = 0;
  virtual bool ProgramGetWindowPosition(int32_t& X, int32_t& Y) = 0;
  virtual void ProgramSetWindowGeometry(int32_t X, int32_t Y, int32_t Width, int32_t Height) = 0;
  virtual bool ProgramGetDesktopArea(TShellRect& Area) = 0;
  virtual void SetFullScreen(bool On) = 0;
  virtual void ProgramSetSystemCursorVisible(bool Visible) = 0;
  virtual TShellNativeWindow ProgramNativeWindow() = 0;
  // Shows a picture drawn without a GPU (RGBA bytes in memory order, rows top to bottom) in the
  // window, unscaled, from its top-left corner.
  virtual void ProgramPresentPixels(const uint32_t* Pixels, int32_t Width, int32_t Height) = 0;
  // The same where only the rectangles Changed differ from the picture shown last (of the same
  // size): a shell that keeps the picture shown puts only those; by default all of it is shown.
  virtual void ProgramPresentPixelsChanged(const uint32_t* Pixels, int32_t Width, int32_t Height,
                                           const std::vector<TShellRect>& Changed) {
    ProgramPresentPixels(Pixels, Width, Height);
  }
  // The kind of native window a plug-in editor is handed, numbered as the key layer's
  // TCPALPluginWindowKind (0 none, 2 an X11 window), and the display connection it needs.
  virtual int32_t PluginWindowKind() = 0;
  virtual void* PluginWindowDisplay() = 0;
  // Plug-in editor windows: handles are 1-based; 0 is a failure.
  virtual int32_t PluginWindowOpen(const std::string& Title, int32_t Width, int32_t Height) = 0;
  virtual bool PluginWindowValid(int32_t Handle) = 0;
  virtual void PluginWindowClose(int32_t Handle) = 0;
  virtual bool PluginWindowIsClosed(int32_t Handle) = 0;
  virtual void PluginWindowSetTitle(int32_t Handle, const std::string& Title) = 0;
  // Sides below 1 become 1.
  virtual void PluginWindowSetSize(int32_t Handle, int32_t Width, int32_t Height) = 0;
  // The editor window comes above the other windows (the program's among them); a window manager
  // is asked to make it the active one. Nothing for an invalid handle.
  virtual void PluginWindowRaise(int32_t Handle) {}
  // What a plug-in embeds its editor into; 0 for an invalid handle.
  virtual uint64_t PluginWindowNativeHandle(int32_t Handle) = 0;
  virtual void PluginWindowDoneAll() = 0;
  // Shown on the settings page: what a plug-in editor is embedded into.
  virtual std::string PluginWindowNote() = 0;
  // A question of the program came up: its window is raised above the plug-in editors that may
  // lie over it and takes the keys, so that the question is seen and answered. Nothing while no
  // editor window is open.
  virtual void ProgramBringForward() {}
  // Called once per pass of the main loop to feed live MIDI input: runs MIDIPoll, which the
  // program sets to its routine that drains the MIDI input queue.
  void DoMIDIInPoll() {
    if (MIDIPoll) MIDIPoll();
  }

  std::string LastError;
  std::function<void()> MIDIPoll;
};

// Starts Command, found through PATH, with the blank-separated words of Parameters as its
// arguments (a double-quoted stretch is one word with its blanks); no shell reads them, so no
// other character in them has a meaning. False for a blank command or
// when no process could be made; the program is not waited for, and finished children are
// reaped by the next call.
bool RunProgramEx(const std::string& Command, const std::string& Parameters, int32_t ShowMode);
inline bool RunProgram(const std::string& Command, const std::string& Parameters) {
  return RunProgramEx(Command, Parameters, 0);
}

}  // namespace Platform
