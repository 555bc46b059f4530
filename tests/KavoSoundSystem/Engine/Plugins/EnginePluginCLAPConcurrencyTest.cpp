// The CLAP wrapper under two threads: the audio side processes blocks of changing rate and size
// while the main thread's idle passes reactivate the plug-in for them. The plug-in is only asked
// to process between its start and stop of processing and never with more frames than it was
// activated for. While nothing plays, the audio side queues parameter values (automation) while
// the main thread's idle passes have the plug-in's flush take them in on its process thread: the
// last value reaches the plug-in. No field is shared without synchronisation (the
// ThreadSanitizer build runs this file).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EnginePluginCLAP.h"
#include "TestCLAPPlugins.h"
#include "PluginBlocks.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace EnginePluginCLAPConcurrencyTestUnit {

TEST(EnginePluginCLAPConcurrency, ReactivatingWhileProcessing) {
  TEnginePluginCLAP gain;
  ASSERT_TRUE(gain.Open(kavotest::TestCLAPPlugin("Kavo")));
  const int32_t written = kavotest::ProcessWhileIdling(gain);
  const TKavoCLAPProbe* probe = kavotest::TestCLAPProbe(gain.Host().Instance());
  EXPECT_GT(written, 0);
  EXPECT_GT(probe->Activations, 1);
  EXPECT_EQ(probe->Violations, 0);
  EXPECT_GE(gain.Host().BlockSize, gain.WantedBlockSize());
  EXPECT_FALSE(gain.Failed());
}

TEST(EnginePluginCLAPConcurrency, ValuesQueuedWhileTheIdleFlushesThemAllArrive) {
  RegisterCLAPPluginHost();
  {
    TEnginePlugin slot;
    ASSERT_TRUE(slot.Init(kavotest::TestCLAPPlugin("Kavo")));
    auto& host = static_cast<TEnginePluginCLAP*>(slot.External.get())->Host();
    const TKavoCLAPProbe* probe = kavotest::TestCLAPProbe(host.Instance());
    // The audio side queues values for as long as the main thread's idle passes go on, so that
    // values arrive while a flush takes the ones before them in.
    constexpr int32_t passes = 200;
    std::atomic<int32_t> passed{0}, sets{0};
    std::atomic<bool> done{false};
    std::thread audio([&] {
      for (int32_t i = 0; passed.load() < passes; ++i) {
        slot.SetParameter(0, static_cast<float>(i % 100) / 100.0f);
        sets.fetch_add(1);
        // As blocks come one after the other, not in one unbroken run that keeps the host's
        // queue to itself.
        std::this_thread::yield();
      }
      slot.SetParameter(0, 0.25f);
      done.store(true);
    });
    while (sets.load() == 0) std::this_thread::yield();
    while (!done.load()) {
      slot.MainThreadIdle();
      passed.fetch_add(1);
    }
    audio.join();
    slot.MainThreadIdle();
    EXPECT_GT(probe->Flushes, 0);
    // The flush took the values in: what arrived after it waits for the next one, not for a block.
    EXPECT_EQ(probe->ProcessCalls, 0) << "nothing played";
    EXPECT_EQ(host.GetParameter(10), 0.5) << "the last value set";
    EXPECT_FLOAT_EQ(slot.GetParameter(0), 0.25f);
  }
  RegisterExternalPluginHost(ExternalFormatCLAP, nullptr);
}

}  // namespace EnginePluginCLAPConcurrencyTestUnit
