#pragma once
// Plug-in editor windows without a window system: while a TFakePluginWindows lives, the hooks of
// EnginePluginWindow open numbered windows that exist only here, so that a plug-in's editor opens
// (and its host treats it as open) in a test that has no X11 window to embed it into.

#include <cstdint>
#include <string>

#include "Engine/Plugins/EnginePluginWindow.h"

namespace kavotest {

// Empties the hooks a test set (the window hooks, as before start-up).
inline void ClearPluginWindowHooks() {
  using namespace EnginePluginWindow;
  KindHook = nullptr;
  OpenHook = nullptr;
  CloseHook = nullptr;
  NativeHandleHook = nullptr;
  IsClosedHook = nullptr;
  SetSizeHook = nullptr;
  RaiseHook = nullptr;
}

class TFakePluginWindows {
public:
  TFakePluginWindows() {
    using namespace EnginePluginWindow;
    Opened() = 0;
    KindHook = [] { return pwkX11; };
    OpenHook = [](const std::string&, int32_t, int32_t) { return ++Opened(); };
    CloseHook = [](int32_t) {};
    NativeHandleHook = [](int32_t Window) { return uint64_t(0x100000u + uint32_t(Window)); };
    IsClosedHook = [](int32_t) { return false; };
    SetSizeHook = [](int32_t, int32_t, int32_t) {};
  }
  ~TFakePluginWindows() { ClearPluginWindowHooks(); }
  TFakePluginWindows(const TFakePluginWindows&) = delete;
  TFakePluginWindows& operator=(const TFakePluginWindows&) = delete;

  // How many windows opened since the hooks were set.
  static int32_t& Opened() {
    static int32_t count = 0;
    return count;
  }
};

}  // namespace kavotest
