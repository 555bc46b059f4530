// Drawing a ten-million-frame stereo sample in the sample editor's waveform control at its place
// on the 80 x 50 screen, as one frame of the CPU renderer: the first frame after a change (the
// per-column minimum/maximum cache rebuilt from all the sample's values), an unchanged view (the
// cache reused: what every frame of the GUI costs), and a view zoomed in to fewer frames than
// pixels (joined lines instead of bars).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "../tests/TestSupport/EditorSongs.h"
#include "Internal/Controls/CustomSampleWaveEditor.h"
#include "Engine/Samples/EngineSample.h"
#include "Internal/State/Globals.h"
#include "Internal/Toolkit/ScreenCapture.h"

namespace {

constexpr int64_t WaveBenchFrames = 10'000'000;

struct TWavePage {
  TWavePage() {
    Globals::UseHighResolutionFont = false;
    Globals::InitFont("");
    ScreenCapture::Open();
    Song = kavotest::MakeSong(4, {{0, 64}}, {0});
    std::vector<int16_t> values(static_cast<size_t>(WaveBenchFrames) * 2);
    for (size_t f = 0; f < size_t(WaveBenchFrames); ++f) {
      const double t = double(f) / 44100.0;
      values[2 * f] = int16_t(20000.0 * std::sin(6.283185307 * 110.0 * t));
      values[2 * f + 1] = int16_t(int32_t(f * 2654435761u) >> 18);  // noise
    }
    Song->Samples[1] = kavotest::MakeSample16(1, values, 2, "Long");
    Wave = new TCustomSampleWaveEditor(&List);
    Wave->X = 2, Wave->Y = 13, Wave->Width = 76, Wave->Height = 19;
    Wave->Track = Song.get();
    Wave->SampleNumber = 1;
    Wave->ZoomAll();
  }
  ~TWavePage() { ScreenCapture::Close(); }
  void Frame(ScreenCapture::TPicture& Picture) {
    ScreenCapture::Frame([&] { Wave->Draw(); }, Picture);
    benchmark::DoNotOptimize(Picture.Pixels.data());
  }
  std::unique_ptr<TEngineTrack> Song;
  TCustomControlList List;
  TCustomSampleWaveEditor* Wave = nullptr;  // owned by List
};

void BM_WaveEditorFrameAfterChange(benchmark::State& state) {
  TWavePage page;
  ScreenCapture::TPicture picture;
  for (auto _ : state) {
    page.Wave->InvalidatePeaks();
    page.Frame(picture);
  }
  state.counters["sample frames/s"] =
      benchmark::Counter(double(state.iterations()) * double(WaveBenchFrames), benchmark::Counter::kIsRate);
  state.counters["cache builds"] = double(page.Wave->PeakBuilds());
}
BENCHMARK(BM_WaveEditorFrameAfterChange)->Unit(benchmark::kMillisecond);

void BM_WaveEditorFrameUnchanged(benchmark::State& state) {
  TWavePage page;
  ScreenCapture::TPicture picture;
  page.Frame(picture);
  for (auto _ : state) page.Frame(picture);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["cache builds"] = double(page.Wave->PeakBuilds());
}
BENCHMARK(BM_WaveEditorFrameUnchanged)->Unit(benchmark::kMillisecond);

void BM_WaveEditorFrameZoomedIn(benchmark::State& state) {
  TWavePage page;
  page.Wave->CursorFrame = WaveBenchFrames / 2;
  while (page.Wave->ViewLength > 400) page.Wave->ZoomIn();
  ScreenCapture::TPicture picture;
  for (auto _ : state) page.Frame(picture);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WaveEditorFrameZoomedIn)->Unit(benchmark::kMillisecond);

}  // namespace
