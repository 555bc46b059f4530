#pragma once
// The plug-in editor window: the hooks through which the hosts of every standard (VST2, VST3 and
// CLAP) open, size, poll and close the window a plug-in's editor is embedded into, so that the
// engine knows nothing of the window system. Start-up points the hooks at the shell's plug-in
// window routines (MainCore::SetCLAPWindowCallbacks); until then they are empty and no editor
// window opens.
//
// The hooks are the variables EngineCLAPHost::CLAPWindowKind and its siblings; the hosts call them
// through the routines of EnginePluginWindow, which answer for a hook that is not set.

#include <cstdint>
#include <string>

namespace EngineCLAPHost {

using TCLAPWindowKindProc = int32_t (*)();
using TCLAPWindowDisplayProc = void* (*)();
using TCLAPWindowOpenProc = int32_t (*)(const std::string& Title, int32_t Width, int32_t Height);
using TCLAPWindowProc = void (*)(int32_t Window);
using TCLAPWindowSetSizeProc = void (*)(int32_t Window, int32_t Width, int32_t Height);
using TCLAPWindowHandleProc = uint64_t (*)(int32_t Window);
using TCLAPWindowIsClosedProc = bool (*)(int32_t Window);
using TCLAPWindowReleaseGLContextProc = void (*)(int32_t Value);

// 1 Win32, 2 X11, 3 Cocoa; 0 none.
inline TCLAPWindowKindProc CLAPWindowKind = nullptr;
inline TCLAPWindowDisplayProc CLAPWindowDisplay = nullptr;
inline TCLAPWindowOpenProc CLAPWindowOpen = nullptr;
inline TCLAPWindowProc CLAPWindowClose = nullptr;
inline TCLAPWindowSetSizeProc CLAPWindowSetSize = nullptr;
inline TCLAPWindowHandleProc CLAPWindowNativeHandle = nullptr;
inline TCLAPWindowIsClosedProc CLAPWindowIsClosed = nullptr;
inline TCLAPWindowReleaseGLContextProc CLAPWindowReleaseGLContext = nullptr;

}  // namespace EngineCLAPHost

namespace EnginePluginWindow {

// Whether an editor window can be opened: the hooks that open, embed into and close one are set,
// and the window kind is one an editor embeds into (1 Win32, 2 X11, 3 Cocoa).
inline bool CanOpen() {
  using namespace EngineCLAPHost;
  if (!CLAPWindowKind || !CLAPWindowOpen || !CLAPWindowClose || !CLAPWindowNativeHandle) return false;
  const int32_t kind = CLAPWindowKind();
  return kind >= 1 && kind <= 3;
}

// A new window of the size for an editor; 0 when none opened.
inline int32_t Open(const std::string& Title, int32_t Width, int32_t Height) {
  return EngineCLAPHost::CLAPWindowOpen ? EngineCLAPHost::CLAPWindowOpen(Title, Width, Height) : 0;
}

// What the editor is embedded into: an X11 window id or a native view.
inline uint64_t NativeHandle(int32_t Window) {
  return EngineCLAPHost::CLAPWindowNativeHandle ? EngineCLAPHost::CLAPWindowNativeHandle(Window) : 0;
}

inline void Close(int32_t Window) {
  if (EngineCLAPHost::CLAPWindowClose) EngineCLAPHost::CLAPWindowClose(Window);
}

// False when the window cannot be resized.
inline bool SetSize(int32_t Window, int32_t Width, int32_t Height) {
  if (!EngineCLAPHost::CLAPWindowSetSize) return false;
  EngineCLAPHost::CLAPWindowSetSize(Window, Width, Height);
  return true;
}

// Whether the user closed the window.
inline bool IsClosed(int32_t Window) {
  return EngineCLAPHost::CLAPWindowIsClosed && EngineCLAPHost::CLAPWindowIsClosed(Window);
}

}  // namespace EnginePluginWindow
