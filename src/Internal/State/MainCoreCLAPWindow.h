#pragma once
// The plug-in window hooks, through which the VST2, VST3 and CLAP hosts open their editors' windows
// (Engine/Plugins/EnginePluginWindow.h), answered by the window shell's plug-in window routines and
// the render device.

#include <cstdint>
#include <string>

#include "Platform/Shell.h"

namespace MainCore {

int32_t MainCoreCLAPWindowKind();
void* MainCoreCLAPWindowDisplay();
int32_t MainCoreCLAPWindowOpen(const std::string& Title, int32_t Width, int32_t Height);
void MainCoreCLAPWindowClose(int32_t Id);
void MainCoreCLAPWindowSetSize(int32_t Id, int32_t Width, int32_t Height);
uint64_t MainCoreCLAPWindowNativeHandle(int32_t Id);
bool MainCoreCLAPWindowIsClosed(int32_t Id);
void MainCoreCLAPWindowReleaseGLContext(int32_t Id);

// Points the host's eight hooks at the routines above, which then use Shell; null empties the
// hooks again (before the shell goes away).
void SetCLAPWindowCallbacks(Platform::TShell* Shell);

}  // namespace MainCore
