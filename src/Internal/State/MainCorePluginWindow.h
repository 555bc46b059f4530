#pragma once
// The plug-in window hooks, through which the VST2, VST3 and CLAP hosts open their editors' windows
// (Engine/Plugins/EnginePluginWindow.h), answered by the window shell's plug-in window routines and
// the render device.

#include <cstdint>
#include <string>

#include "Engine/Plugins/EnginePluginWindow.h"
#include "Platform/Shell.h"

namespace MainCore {

EnginePluginWindow::TPluginWindowKind MainCorePluginWindowKind();
void* MainCorePluginWindowDisplay();
int32_t MainCorePluginWindowOpen(const std::string& Title, int32_t Width, int32_t Height);
void MainCorePluginWindowClose(int32_t Id);
void MainCorePluginWindowSetSize(int32_t Id, int32_t Width, int32_t Height);
void MainCorePluginWindowRaise(int32_t Id);
uint64_t MainCorePluginWindowNativeHandle(int32_t Id);
bool MainCorePluginWindowIsClosed(int32_t Id);
void MainCorePluginWindowReleaseRenderContext(int32_t Milliseconds);

// Points the nine hooks at the routines above, which then use Shell; null empties the hooks again
// (before the shell goes away).
void SetPluginWindowHooks(Platform::TShell* Shell);

}  // namespace MainCore
