#pragma once
// The timed loop of the text-screen benchmarks: one full 80 x 50 screen of cells per iteration,
// composed, drawn into the screen target and the window and read back, on whichever device the
// screen set-up opened.

#include <benchmark/benchmark.h>

#include "ScreenCapture.h"

inline void RunTextFrames(benchmark::State& state) {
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
}
