#pragma once
// The timed loop of the text-screen benchmarks: one full 80 x 50 screen of cells per iteration,
// composed, drawn into the screen target and the window and read back, on whichever device the
// screen set-up opened.

#include <benchmark/benchmark.h>

#include "Internal/State/Globals.h"
#include "Internal/Toolkit/ScreenCapture.h"

inline void RunTextFrames(benchmark::State& state) {
  ScreenCapture::TPicture picture;
  for (auto _ : state) {
    ScreenCapture::Frame(
        [&] {
          for (int r = 0; r < 50; ++r)
            for (int c = 0; c < 80; ++c) Globals::DrawChar(uint8_t(r * 80 + c), c, r, 3, 1);
        },
        picture);
    benchmark::DoNotOptimize(picture.Pixels.data());
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
