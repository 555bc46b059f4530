#pragma once
// The window shell's routine set: start and end, draining input events into the program, ticks
// and sleeping, modifier state, clipboard, window geometry and desktop area, full screen, cursor
// visibility, the native window handed to the render device, plug-in editor windows and the hook
// that polls live MIDI input. The X11 form draws a real window; the window-less form is fed
// scripted events by tests.

#include <cstdint>
#include <string>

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

// What the shell calls while it drains events (the program's key and mouse dispatch).
class TShellListener {
public:
  virtual ~TShellListener() = default;
  virtual void KeyPress(const TShellKey& Key) = 0;
  virtual void MousePosition(int32_t X, int32_t Y) = 0;
  // 1, 2, 3 a button held; -1, -2, -3 its release; 5 and 4 a wheel step; 0 after a release.
  virtual void MouseButton(int32_t Button) = 0;
  virtual void Resize(int32_t Width, int32_t Height) = 0;
};

struct TShellNativeWindow {
  uint8_t Kind = 0;  // the window system, numbered as the render interface numbers them
  void* Display = nullptr;
  void* Window = nullptr;
};

struct TShellRect {
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
};

class TShell {
public:
  virtual ~TShell() = default;
  virtual bool ProgramInit(TShellListener& Listener, int32_t Width, int32_t Height) = 0;
  virtual bool ProgramDone() = 0;
  // Drains pending events into the listener; false once the program is to end.
  virtual bool ProgramHandleEvents() = 0;
  virtual int64_t ProgramGetTicks() = 0;
  int64_t ProgramGetSuperTicks() { return ProgramGetTicks(); }  // the same millisecond count
  virtual void ProgramDelay(uint32_t Milliseconds) = 0;
  virtual uint32_t ProgramGetModState() = 0;
  virtual std::string ProgramGetClipboardText() = 0;
  virtual void ProgramSetClipboardText(const std::string& Text) = 0;
  virtual bool ProgramGetWindowPosition(int32_t& X, int32_t& Y) = 0;
  virtual void ProgramSetWindowGeometry(int32_t X, int32_t Y, int32_t Width, int32_t Height) = 0;
  virtual bool ProgramGetDesktopArea(TShellRect& Area) = 0;
  virtual void SetFullScreen(bool On) = 0;
  virtual void ProgramSetSystemCursorVisible(bool Visible) = 0;
  virtual TShellNativeWindow ProgramNativeWindow() = 0;
  // Plug-in editor windows: handles are 1-based; 0 is a failure.
  virtual int32_t PluginWindowOpen(const std::string& Title, int32_t Width, int32_t Height) = 0;
  virtual bool PluginWindowValid(int32_t Handle) = 0;
  virtual void PluginWindowClose(int32_t Handle) = 0;
  virtual bool PluginWindowIsClosed(int32_t Handle) = 0;
  virtual void PluginWindowSetTitle(int32_t Handle, const std::string& Title) = 0;
  // Sides below 1 become 1.
  virtual void PluginWindowSetSize(int32_t Handle, int32_t Width, int32_t Height) = 0;
  // What a plug-in embeds its editor into; 0 for an invalid handle.
  virtual uint64_t PluginWindowNativeHandle(int32_t Handle) = 0;
  virtual void PluginWindowDoneAll() = 0;
  // Called once per pass of the main loop to feed live MIDI input.
  virtual void DoMIDIInPoll() = 0;
};

}  // namespace Platform
