// One full 80 x 50 text screen through the CPU renderer: composing the cells into the batches and
// rasterising them into the supersampled screen target and the window, as every frame does.

#include <benchmark/benchmark.h>

#include "Globals.h"
#include "ScreenCapture.h"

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
  const TKavoSpriteBatchColor fg{0.9f, 0.9f, 0.8f, 1}, bg{0.5f, 0.35f, 0.27f, 1};
  ScreenCapture::TPicture picture;
  for (auto _ : state) {
    ScreenCapture::Frame(
        [&] {
          for (int r = 0; r < 50; ++r)
            for (int c = 0; c < 80; ++c) ScreenCapture::DrawCell(uint8_t(r * 80 + c), c, r, &fg, &bg);
        },
        picture);
    benchmark::DoNotOptimize(picture.Pixels.data());
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  ScreenCapture::Close();
}
BENCHMARK(BM_FullTextFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
