// Output frames per second of one voice through each resampler kind, mono and stereo: the
// nearest, linear, cubic, polyphase and per-frame sinc kinds, and the table-driven windowed sinc
// for every tap count in its three table modes (0D, 1D, 2D at a step of 1.5 source frames per
// output frame). Also the time to build each windowed-sinc table.
//
// For 512 and 1024 taps the plain and the vectorised tap sums are measured apart (same bits);
// "voices@48k" is how many such voices one core renders in real time at 48 kHz. Last, the work
// the kernels' width is chosen by, at each width, and the whole choice as a process makes it.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "Engine/EngineKernelWidth.h"
#include "Engine/Playback/EngineChannel.h"
#include "Engine/Mixer/EngineResampling.h"
#include "Engine/Mixer/EngineTrackMixerResamplerCubicSpline.h"
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC1024.h"
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC128.h"
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC16.h"
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC256.h"
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC32.h"
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC512.h"
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC64.h"
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC8.h"
#include "Engine/Mixer/EngineTrackMixerResamplerLinear.h"
#include "Engine/Mixer/EngineTrackMixerResamplerNearest.h"
#include "Engine/Mixer/EngineTrackMixerResamplerPolyphaseFIR.h"
#include "Engine/Mixer/EngineTrackMixerResamplerSINC.h"

namespace {

constexpr int64_t Frame = int64_t{1} << 32;
constexpr uint32_t Block = 512;
constexpr size_t Guard = 2048;
constexpr size_t SourceFrames = 8192;

// One voice over a noise sample, rendered in blocks of 512 output frames; the position wraps back
// before it leaves the sample.
void RunVoice(benchmark::State& state, TEngineTrackMixerResampler& stage, int channels, int64_t step) {
  std::vector<float> storage(Guard + SourceFrames * size_t(channels) + Guard);
  std::mt19937 random(1);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  for (float& v : storage) v = noise(random);
  TEngineChannel voice(0, 0, false);
  voice.MixData = storage.data() + Guard;
  voice.SampleStep = step;
  std::vector<float> left(Block), right(Block);
  TChannelBuffers buffers{};
  buffers[0] = left.data();
  buffers[1] = right.data();
  stage.Base.Channel = &voice;
  stage.Base.Buffers = &buffers;
  const int64_t start = 600 * Frame + 12345;
  voice.SamplePosition = start;
  for (auto _ : state) {
    if (voice.SamplePosition > int64_t(SourceFrames - 1000) * Frame) voice.SamplePosition = start;
    channels == 1 ? stage.ResampleMono(Block) : stage.ResampleStereo(Block);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()) * Block, benchmark::Counter::kIsRate);
  state.counters["voices@48k"] =
      benchmark::Counter(double(state.iterations()) * Block / 48000.0, benchmark::Counter::kIsRate);
}

template <class Stage>
void BM_Simple(benchmark::State& state) {
  Stage stage;
  RunVoice(state, stage, int(state.range(0)), 3 * Frame / 4 + 987);
}
BENCHMARK(BM_Simple<TEngineTrackMixerResamplerNearest>)->Arg(1)->Arg(2);
BENCHMARK(BM_Simple<TEngineTrackMixerResamplerLinear>)->Arg(1)->Arg(2);
BENCHMARK(BM_Simple<TEngineTrackMixerResamplerCubicSpline>)->Arg(1)->Arg(2);
BENCHMARK(BM_Simple<TEngineTrackMixerResamplerPolyphaseFIR>)->Arg(1)->Arg(2);

void BM_SINC(benchmark::State& state) {
  TEngineTrackMixerResamplerSINC stage;
  stage.Points = int32_t(state.range(1));
  RunVoice(state, stage, int(state.range(0)), 3 * Frame / 4 + 987);
}
BENCHMARK(BM_SINC)->ArgsProduct({{1, 2}, {8, 32}});

// Arguments: channels, LUT mode.
template <class Stage>
void BM_FastSINC(benchmark::State& state) {
  EngineResampling::FastSINC().Calculate(Stage::TableIndex);
  Stage stage;
  stage.LUTMode = int32_t(state.range(1));
  RunVoice(state, stage, int(state.range(0)), 3 * Frame / 2 + 987);
}
BENCHMARK(BM_FastSINC<TEngineTrackMixerResamplerFastSINC8>)->ArgsProduct({{1, 2}, {0, 1, 2}});
BENCHMARK(BM_FastSINC<TEngineTrackMixerResamplerFastSINC16>)->ArgsProduct({{1, 2}, {0, 1, 2}});
BENCHMARK(BM_FastSINC<TEngineTrackMixerResamplerFastSINC32>)->ArgsProduct({{1, 2}, {0, 1, 2}});
BENCHMARK(BM_FastSINC<TEngineTrackMixerResamplerFastSINC64>)->ArgsProduct({{1, 2}, {0, 1, 2}});
BENCHMARK(BM_FastSINC<TEngineTrackMixerResamplerFastSINC128>)->ArgsProduct({{1, 2}, {0, 1, 2}});
BENCHMARK(BM_FastSINC<TEngineTrackMixerResamplerFastSINC256>)->ArgsProduct({{1, 2}, {0, 1, 2}});

// Arguments: channels, LUT mode, vectorised (0 plain tap sums, 1 SSE2), step (0: 1.5 source
// frames per output frame, whose phases take few rows; 1: 44.1 kHz played at 48 kHz, whose phases
// wander over every row of the level, so most rows come from memory). The large tables are built
// once per process.
template <class Stage>
void BM_FastSINCLarge(benchmark::State& state) {
  EngineResampling::FastSINC().Calculate(Stage::TableIndex);
  Stage stage;
  stage.LUTMode = int32_t(state.range(1));
  stage.Vectorised = state.range(2) != 0;
  RunVoice(state, stage, int(state.range(0)), state.range(3) == 0 ? 3 * Frame / 2 + 987 : Frame * 441 / 480 + 12345);
}
BENCHMARK(BM_FastSINCLarge<TEngineTrackMixerResamplerFastSINC512>)->ArgsProduct({{1, 2}, {0, 1, 2}, {0, 1}, {0, 1}});
BENCHMARK(BM_FastSINCLarge<TEngineTrackMixerResamplerFastSINC1024>)->ArgsProduct({{1, 2}, {0, 1, 2}, {0, 1}, {0, 1}});

// Building one table on a holder of its own (argument: table index).
void BM_TableBuild(benchmark::State& state) {
  for (auto _ : state) {
    EngineResampling::TEngineFASTSINC holder;
    holder.Calculate(int32_t(state.range(0)));
    benchmark::DoNotOptimize(holder.Table(int32_t(state.range(0))));
  }
}
BENCHMARK(BM_TableBuild)->DenseRange(0, 7)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The workload the kernel chooser times (argument: 0 plain, 1 AVX2, 2 AVX-512; a width the
// processor does not run is skipped), and the choice itself (immediate where the processor has one
// wide form).
void BM_WidthWorkload(benchmark::State& state) {
  const auto width = static_cast<EngineKernels::TKernelWidth>(state.range(0));
  if (width > EngineKernels::ProcessorWidth()) {
    state.SkipWithError("the processor does not run this width");
    return;
  }
  for (auto _ : state) CubicSplineWidthWorkload(width);
}
BENCHMARK(BM_WidthWorkload)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_MeasureFastestWidth(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(EngineKernels::MeasureFastestWidth(EngineKernels::ProcessorWidth(), &CubicSplineWidthWorkload));
}
BENCHMARK(BM_MeasureFastestWidth)->Unit(benchmark::kMicrosecond);

}  // namespace
