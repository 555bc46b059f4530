#pragma once
// The CLAP host's window hooks: the plug-in hosts open editor windows only through these, so they
// know nothing of the window system. Start-up points them at the shell's plug-in window routines;
// until then they are empty and no editor window is opened.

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

inline int32_t CLAPPluginInitializationSampleRate = 44100;

// The CLAP window API name the host asks a plug-in for: "win32", "x11", "cocoa"; empty when the
// kind hook is unset or says no editor can be embedded.
inline std::string CLAPWindowAPI() {
  switch (CLAPWindowKind ? CLAPWindowKind() : 0) {
    case 1: return "win32";
    case 2: return "x11";
    case 3: return "cocoa";
    default: return "";
  }
}

}  // namespace EngineCLAPHost
