// What the VST2 host adds per block: the slot wrapper's Process (buffer set-up, events, transport,
// the guarded call) against calling the pass-through plug-in's process function directly.

#include <benchmark/benchmark.h>

#include <vector>

#include "Engine/Plugins/EnginePluginVST2.h"

// Built without the tests, the folder is unknown and the benchmarks report that.
#ifndef KAVO_TEST_VST2_DIR
#define KAVO_TEST_VST2_DIR "/nonexistent"
#endif

namespace {

constexpr const char* PassthroughPlugin = KAVO_TEST_VST2_DIR "/KavoPassthrough.so";

// In and Out point into this object's own vectors, so a copy would still point at the source's
// samples, and resizing a vector would leave its entry dangling.
struct TBenchBuffers {
  explicit TBenchBuffers(int32_t Frames)
      : Left(static_cast<size_t>(Frames), 0.25f), Right(static_cast<size_t>(Frames), 0.5f),
        OutLeft(static_cast<size_t>(Frames)), OutRight(static_cast<size_t>(Frames)) {
    // Entries past the first two stay null, as only a stereo pair has storage.
    In.fill(nullptr);
    Out.fill(nullptr);
    In[0] = Left.data();
    In[1] = Right.data();
    Out[0] = OutLeft.data();
    Out[1] = OutRight.data();
  }
  std::vector<float> Left, Right, OutLeft, OutRight;
  TChannelBuffers In, Out;
};

void BM_VST2ThroughTheHost(benchmark::State& State) {
  const auto frames = static_cast<int32_t>(State.range(0));
  TEnginePluginVST2 plugin;
  if (!plugin.Open(PassthroughPlugin)) {
    State.SkipWithError("the pass-through test plug-in did not open");
    return;
  }
  TBenchBuffers buffers(frames);
  const int32_t rate = plugin.Host().SampleRate;
  for (auto _ : State) {
    benchmark::DoNotOptimize(plugin.Process(&buffers.In, &buffers.Out, frames, rate, 1, 125, 0, 2));
    // Makes the compiler treat the output samples as read, so their writes cannot be dropped.
    benchmark::ClobberMemory();
  }
  // An item is one frame: 1000 iterations of 64 frames count as 64000, which makes rates
  // comparable across block sizes.
  State.SetItemsProcessed(State.iterations() * frames);
}

// Opens the plug-in through the same wrapper, outside the timed loop, so that only the call path
// differs from BM_VST2ThroughTheHost.
void BM_VST2Direct(benchmark::State& State) {
  const auto frames = static_cast<int32_t>(State.range(0));
  TEnginePluginVST2 plugin;
  if (!plugin.Open(PassthroughPlugin)) {
    State.SkipWithError("the pass-through test plug-in did not open");
    return;
  }
  TBenchBuffers buffers(frames);
  VST2::TEffect* effect = plugin.Host().Effect;
  for (auto _ : State) {
    effect->ProcessReplacing(effect, buffers.In.data(), buffers.Out.data(), frames);
    benchmark::ClobberMemory();
  }
  State.SetItemsProcessed(State.iterations() * frames);
}

// Keep both lists equal, as results are compared per size. A fixed 640 ns per block is 10 ns a
// frame at 64 but about 0.16 at 4096.
BENCHMARK(BM_VST2ThroughTheHost)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_VST2Direct)->Arg(64)->Arg(512)->Arg(4096);

}  // namespace
