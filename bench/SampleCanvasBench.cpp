// The load sample page's waveform picture of long samples: one pass over the data comparing
// values, a fixed number of lines per column. The time should grow with the frames only, and a
// sample of tens of millions of frames should render in a fraction of a second.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "Engine/Samples/EngineSample.h"
#include "Pages/PageLoadSampleCanvas.h"
#include "OpenGL/Textures.h"

namespace {

std::unique_ptr<TEngineSample> CanvasBenchSample(int64_t Frames, int32_t Bits, int32_t Channels) {
  auto s = std::make_unique<TEngineSample>(257);
  s->Bits = uint8_t(Bits);
  s->Channels = uint8_t(Channels);
  s->Length = uint32_t(Frames);
  const size_t bytes = size_t(Frames) * size_t(Channels) * size_t(Bits / 8);
  s->Vergroessern(uint32_t(bytes));
  uint8_t* d = s->Data();
  uint32_t x = 1;
  for (size_t i = 0; i < bytes; ++i) d[i] = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
  return s;
}

void BM_SampleCanvas(benchmark::State& State) {
  const auto sample = CanvasBenchSample(State.range(0), int32_t(State.range(1)), int32_t(State.range(2)));
  TTexture texture(248, 32, 32);
  for (auto _ : State) {
    PageLoadSample::RenderSampleWaveform(texture, sample.get());
    benchmark::DoNotOptimize(texture.Pixels.data());
  }
  State.SetItemsProcessed(State.iterations() * State.range(0));
}

}  // namespace

BENCHMARK(BM_SampleCanvas)
    ->Args({1 << 20, 16, 1})
    ->Args({1 << 24, 16, 1})
    ->Args({1 << 24, 16, 2})
    ->Args({1 << 24, 8, 1})
    ->Args({1 << 22, 32, 2})
    ->Unit(benchmark::kMillisecond);
