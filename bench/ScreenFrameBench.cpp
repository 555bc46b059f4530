// One full 80 x 50 text screen through the CPU renderer: composing the cells into the batches and
// rasterising them into the supersampled screen target and the window, as every frame does.

#include <benchmark/benchmark.h>

#include "Internal/State/Globals.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TextFrameLoop.h"

namespace {

void BM_FullTextFrame(benchmark::State& state) {
  // 0: glyphs of the plain atlas sampled pixel-exact; 1: the plain atlas sampled smoothly with its
  // mip levels; 2: the program's defaults (high-resolution font, smooth glyphs, smooth scaling of
  // the screen target into the window).
  Globals::UseHighResolutionFont = state.range(0) == 2;
  Globals::DoTextureInterpolation = state.range(0) != 0;
  Globals::DoFBOTextureInterpolation = state.range(0) == 2;
  Globals::InitFont("");
  ScreenCapture::Open();
  RunTextFrames(state);
  ScreenCapture::Close();
}
BENCHMARK(BM_FullTextFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
