#pragma once
// The plug-in editor window: the hooks through which the hosts of every standard (VST2, VST3 and
// CLAP) open, size, poll and close the window a plug-in's editor is embedded into, so that the
// engine knows nothing of the window system. Start-up points the hooks at the shell's plug-in
// window routines (MainCore::SetPluginWindowHooks); until then they are empty and no editor
// window opens. The hosts call the hooks through the routines below, which answer for a hook that
// is not set.

#include <cstdint>
#include <string>

namespace EnginePluginWindow {

// The kinds of native window an editor is embedded into: an X11 window, whose id is the handle an
// editor is given, or none (no shell, or one with nothing an editor can embed into).
enum TPluginWindowKind : int32_t { pwkNone = 0, pwkX11 = 1 };

using TKindHook = TPluginWindowKind (*)();
using TDisplayHook = void* (*)();
using TOpenHook = int32_t (*)(const std::string& Title, int32_t Width, int32_t Height);
using TWindowHook = void (*)(int32_t Window);
using TSetSizeHook = void (*)(int32_t Window, int32_t Width, int32_t Height);
using THandleHook = uint64_t (*)(int32_t Window);
using TIsClosedHook = bool (*)(int32_t Window);
using TReleaseRenderContextHook = void (*)(int32_t Milliseconds);

inline TKindHook KindHook = nullptr;
inline TDisplayHook DisplayHook = nullptr;
inline TOpenHook OpenHook = nullptr;
inline TWindowHook CloseHook = nullptr;
inline TSetSizeHook SetSizeHook = nullptr;
inline THandleHook NativeHandleHook = nullptr;
inline TIsClosedHook IsClosedHook = nullptr;
// Brings an open editor's window above the others (the program's among them): the host asks for
// it when the user opens an editor that is open already, which may lie under the program's window.
inline TWindowHook RaiseHook = nullptr;
// Asks the program's render device to let go of what it holds of the screen for a while, for an
// editor known to draw badly beside it (the VST2 host asks for one plug-in). The devices of this
// program (the CPU renderer, Vulkan) hold nothing an editor needs: they do nothing there.
inline TReleaseRenderContextHook ReleaseRenderContextHook = nullptr;

// The kind of window an editor is embedded into; none while the kind hook is not set.
inline TPluginWindowKind Kind() { return KindHook ? KindHook() : pwkNone; }

// Whether an editor window can be opened: the hooks that open, embed into and close one are set,
// and the window kind is one an editor embeds into.
inline bool CanOpen() {
  if (!KindHook || !OpenHook || !CloseHook || !NativeHandleHook) return false;
  return KindHook() == pwkX11;
}

// A new window of the size for an editor; 0 when none opened.
inline int32_t Open(const std::string& Title, int32_t Width, int32_t Height) {
  return OpenHook ? OpenHook(Title, Width, Height) : 0;
}

// What the editor is embedded into: the X11 window id.
inline uint64_t NativeHandle(int32_t Window) {
  return NativeHandleHook ? NativeHandleHook(Window) : 0;
}

inline void Close(int32_t Window) {
  if (CloseHook) CloseHook(Window);
}

// False when the window cannot be resized.
inline bool SetSize(int32_t Window, int32_t Width, int32_t Height) {
  if (!SetSizeHook) return false;
  SetSizeHook(Window, Width, Height);
  return true;
}

inline void Raise(int32_t Window) {
  if (RaiseHook) RaiseHook(Window);
}

// Whether the user closed the window.
inline bool IsClosed(int32_t Window) {
  return IsClosedHook && IsClosedHook(Window);
}

}  // namespace EnginePluginWindow
