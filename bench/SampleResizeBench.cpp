// Resampling a sample to a new length: output frames per second for each quality level, on one
// second of a mono 16-bit tone taken from 44100 to 48000 frames (the tools convert to float, read
// through the chosen interpolation and convert back, as the page's resize does).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "Engine/Samples/EngineSample.h"
#include "Pages/PageSampleListTools.h"

namespace {

void SampleResizeTone(TEngineSample& S) {
  std::vector<int16_t> tone(44100);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<int16_t>(16000.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 44100.0));
  S.Bits = 16;
  S.Channels = 1;
  S.FloatingPoint = false;
  S.Length = static_cast<uint32_t>(tone.size());
  S.Vergroessern(static_cast<uint32_t>(tone.size() * 2));
  std::memcpy(S.Data(), tone.data(), tone.size() * 2);
  S.Berichtigen(true);
}

void BM_SampleResize(benchmark::State& State) {
  const int32_t quality = static_cast<int32_t>(State.range(0));
  TEngineSample sample(1);
  for (auto _ : State) {
    State.PauseTiming();
    SampleResizeTone(sample);
    State.ResumeTiming();
    const auto result = PageSampleList::PageSampleListResizeSampleData(sample, 48000, true, quality);
    benchmark::DoNotOptimize(result);
  }
  State.SetItemsProcessed(State.iterations() * 48000);
  State.SetLabel(quality == 1 ? "nearest" : quality == 2 ? "linear" : quality == 3 ? "cubic"
                                                                      : std::to_string(PageSampleList::PageSampleListTaps(quality)) + " taps");
}
BENCHMARK(BM_SampleResize)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(5)->Arg(8)->Arg(10)->Arg(12)->Unit(benchmark::kMillisecond);

}  // namespace
