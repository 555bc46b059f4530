/*
 * Forwards the plug-in window requests that arrive through the EngineCLAPHost hooks to one shell,
 * held in a file-local pointer. SetCLAPWindowCallbacks sets that pointer and the hooks together. A
 * routine called while there is no shell answers with 0, null or "closed", or does nothing.
 * Releasing the GL context is the exception: it goes to the render device and does not depend on
 * the shell.
 */
#include "Internal/State/MainCoreCLAPWindow.h"

#include "Engine/Plugins/EnginePluginWindow.h"
#include "RHI/KavoRHI.h"

namespace MainCore {

namespace {
// Borrowed, not owned: the shell must stay alive until SetCLAPWindowCallbacks replaces it.
Platform::TShell* WindowShell = nullptr;
}

int32_t MainCoreCLAPWindowKind() {
  // The shell numbers kinds as the key layer does (1 Win32, 2 X11, 3 Wayland, 4 Cocoa); the host
  // knows 1 Win32, 2 X11 and 3 Cocoa, and nothing it could embed into a Wayland surface.
  switch (WindowShell ? WindowShell->PluginWindowKind() : 0) {
    case 1: return 1;
    case 2: return 2;
    // Cocoa's 4 becomes the host's 3. Passing the number through unchanged would make Wayland's 3
    // look like Cocoa, so 3 falls to the default and gives 0, as does a missing shell.
    case 4: return 3;
    default: return 0;
  }
}

void* MainCoreCLAPWindowDisplay() { return WindowShell ? WindowShell->PluginWindowDisplay() : nullptr; }

int32_t MainCoreCLAPWindowOpen(const std::string& Title, int32_t Width, int32_t Height) {
  return WindowShell ? WindowShell->PluginWindowOpen(Title, Width, Height) : 0;
}

void MainCoreCLAPWindowClose(int32_t Id) {
  if (WindowShell) WindowShell->PluginWindowClose(Id);
}

void MainCoreCLAPWindowSetSize(int32_t Id, int32_t Width, int32_t Height) {
  if (WindowShell) WindowShell->PluginWindowSetSize(Id, Width, Height);
}

uint64_t MainCoreCLAPWindowNativeHandle(int32_t Id) {
  return WindowShell ? WindowShell->PluginWindowNativeHandle(Id) : 0;
}

// Without a shell every id counts as closed, so a caller does not go on treating its window as
// open.
bool MainCoreCLAPWindowIsClosed(int32_t Id) { return !WindowShell || WindowShell->PluginWindowIsClosed(Id); }

void MainCoreCLAPWindowReleaseGLContext(int32_t Id) {
  if (KavoRHI::RHI) KavoRHI::RHI->ReleaseWindow(Id);
}

void SetCLAPWindowCallbacks(Platform::TShell* Shell) {
  using namespace EngineCLAPHost;
  WindowShell = Shell;
  const bool on = Shell != nullptr;
  CLAPWindowKind = on ? MainCoreCLAPWindowKind : nullptr;
  CLAPWindowDisplay = on ? MainCoreCLAPWindowDisplay : nullptr;
  CLAPWindowOpen = on ? MainCoreCLAPWindowOpen : nullptr;
  CLAPWindowClose = on ? MainCoreCLAPWindowClose : nullptr;
  CLAPWindowSetSize = on ? MainCoreCLAPWindowSetSize : nullptr;
  CLAPWindowNativeHandle = on ? MainCoreCLAPWindowNativeHandle : nullptr;
  CLAPWindowIsClosed = on ? MainCoreCLAPWindowIsClosed : nullptr;
  CLAPWindowReleaseGLContext = on ? MainCoreCLAPWindowReleaseGLContext : nullptr;
}

}  // namespace MainCore
