// The 80 x 50 text screen through the CPU renderer and through Vulkan side by side: one frame
// composed, drawn, presented and read back (so the time includes the GPU's work). Vulkan needs an
// X server (DISPLAY); on a machine without a GPU, Mesa's lavapipe draws it.
// kavo-test-link: x11

#include <benchmark/benchmark.h>

#include "Internal/State/Globals.h"
#include "RHI/KavoRHIChoice.h"
#include "RHI/KavoRHIVulkan.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TextFrameLoop.h"

// After the program's headers: Xlib defines macros (Status, Bool) that clash with their names.
#include <X11/Xlib.h>

namespace {

void BM_TextFrameByDevice(benchmark::State& state) {
  const bool vulkan = state.range(0) == 1;
  Globals::UseHighResolutionFont = false;
  Globals::DoTextureInterpolation = false;
  Globals::DoFBOTextureInterpolation = false;
  Globals::InitFont("");
  ::Display* display = vulkan ? XOpenDisplay(nullptr) : nullptr;
  if (vulkan && !display) {
    state.SkipWithError("no X server (DISPLAY) to open a window on");
    return;
  }
  ::Window window = 0;
  TKavoRHINativeWindow native;
  if (display) {
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 400, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
    native = {rwsX11, display, reinterpret_cast<void*>(uintptr_t(window))};
  }
  // Vulkan itself is measured, also on Mesa's lavapipe, which the program leaves for the CPU renderer.
  KavoRHIAcceptProcessorDevices = vulkan;
  ScreenCapture::Open(native);
  KavoRHIAcceptProcessorDevices = false;
  if (vulkan && !dynamic_cast<TKavoRHIDeviceVulkan*>(KavoRHI::RHI.get())) {
    state.SkipWithError("Vulkan cannot draw on this machine");
  } else {
    state.SetLabel(KavoRHI::RHI->Capabilities.BackendName);
    RunTextFrames(state);
  }
  ScreenCapture::Close();
  if (display) {
    XDestroyWindow(display, window);
    XCloseDisplay(display);
  }
}
// 0: the CPU renderer, 1: Vulkan.
BENCHMARK(BM_TextFrameByDevice)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
