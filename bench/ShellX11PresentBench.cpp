// Showing a frame of the CPU renderer in the X11 window: the conversion into the window's pixel
// layout and the XPutImage, at the text screen's size and at twice that, as one frame costs on
// top of drawing it (ScreenFrameBench). Needs an X server (DISPLAY).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "Platform/ShellX11.h"

namespace {

void BM_PresentCPUFrame(benchmark::State& state) {
  const int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
  Platform::TShellX11 shell;
  Platform::TShellListenerNone quiet;
  if (!shell.ProgramInit(quiet, w, h)) {
    state.SkipWithError(shell.LastError.c_str());
    return;
  }
  std::vector<uint32_t> frame(size_t(w) * size_t(h));
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint32_t(i * 2654435761u) | 0xFF000000u;
  for (auto _ : state) {
    shell.ProgramPresentPixels(frame.data(), w, h);
    shell.ProgramHandleEvents();
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  shell.ProgramDone();
}
BENCHMARK(BM_PresentCPUFrame)->Args({640, 400})->Args({1280, 800})->Unit(benchmark::kMillisecond);

}  // namespace
