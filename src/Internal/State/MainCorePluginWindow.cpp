/*
 * Answers the EnginePluginWindow hooks by passing each window request on to one shell, held in a
 * file-local pointer. SetPluginWindowHooks sets the pointer and the hooks together, so both change
 * in one call. A routine called while there is no shell answers with "none", 0, null or "closed",
 * or does nothing. Releasing the render context goes to the render device instead and needs no
 * shell.
 */
#include "Internal/State/MainCorePluginWindow.h"

#include "RHI/KavoRHI.h"
#include "System/CPAL.h"

namespace MainCore {

namespace {
// Borrowed, not owned: the shell must stay alive until SetPluginWindowHooks replaces it.
Platform::TShell* WindowShell = nullptr;
}

EnginePluginWindow::TPluginWindowKind MainCorePluginWindowKind() {
  // The shell numbers kinds as the key layer does (TCPALPluginWindowKind); an editor embeds into an
  // X11 window, and into nothing of a Wayland surface.
  const int32_t kind = WindowShell ? WindowShell->PluginWindowKind() : CPAL::cpwkNone;
  // Every kind but X11 becomes pwkNone, Win32 and Cocoa included, as does a missing shell.
  return kind == CPAL::cpwkX11 ? EnginePluginWindow::pwkX11 : EnginePluginWindow::pwkNone;
}

void* MainCorePluginWindowDisplay() { return WindowShell ? WindowShell->PluginWindowDisplay() : nullptr; }

int32_t MainCorePluginWindowOpen(const std::string& Title, int32_t Width, int32_t Height) {
  return WindowShell ? WindowShell->PluginWindowOpen(Title, Width, Height) : 0;
}

void MainCorePluginWindowClose(int32_t Id) {
  if (WindowShell) WindowShell->PluginWindowClose(Id);
}

void MainCorePluginWindowSetSize(int32_t Id, int32_t Width, int32_t Height) {
  if (WindowShell) WindowShell->PluginWindowSetSize(Id, Width, Height);
}

void MainCorePluginWindowRaise(int32_t Id) {
  if (WindowShell) WindowShell->PluginWindowRaise(Id);
}

uint64_t MainCorePluginWindowNativeHandle(int32_t Id) {
  return WindowShell ? WindowShell->PluginWindowNativeHandle(Id) : 0;
}

// A missing shell means closed, whatever the id, so no caller waits on a window that nothing can
// answer for.
bool MainCorePluginWindowIsClosed(int32_t Id) { return !WindowShell || WindowShell->PluginWindowIsClosed(Id); }

void MainCorePluginWindowReleaseRenderContext(int32_t Milliseconds) {
  if (KavoRHI::RHI) KavoRHI::RHI->ReleaseWindow(Milliseconds);
}

void SetPluginWindowHooks(Platform::TShell* Shell) {
  using namespace EnginePluginWindow;
  WindowShell = Shell;
  const bool on = Shell != nullptr;
  // The hooks are either all filled or all null, so a test of one of them holds for the others.
  KindHook = on ? MainCorePluginWindowKind : nullptr;
  DisplayHook = on ? MainCorePluginWindowDisplay : nullptr;
  OpenHook = on ? MainCorePluginWindowOpen : nullptr;
  CloseHook = on ? MainCorePluginWindowClose : nullptr;
  SetSizeHook = on ? MainCorePluginWindowSetSize : nullptr;
  RaiseHook = on ? MainCorePluginWindowRaise : nullptr;
  NativeHandleHook = on ? MainCorePluginWindowNativeHandle : nullptr;
  IsClosedHook = on ? MainCorePluginWindowIsClosed : nullptr;
  ReleaseRenderContextHook = on ? MainCorePluginWindowReleaseRenderContext : nullptr;
}

}  // namespace MainCore
