// The CLAP wrapper under two threads: the audio side processes blocks of changing rate and size
// while the main thread's idle passes reactivate the plug-in for them. The plug-in is only asked
// to process between its start and stop of processing and never with more frames than it was
// activated for, and no field is shared without synchronisation (the ThreadSanitizer build runs
// this file).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "EnginePluginCLAP.h"
#include "TestCLAPPlugins.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace EnginePluginCLAPConcurrencyTestUnit {

TEST(EnginePluginCLAPConcurrency, ReactivatingWhileProcessing) {
  TEnginePluginCLAP gain;
  ASSERT_TRUE(gain.Open(kavotest::TestCLAPPlugin("Kavo")));
  constexpr int32_t Longest = 9000;
  std::vector<float> left(Longest, 0.25f), right(Longest, 0.5f), outLeft(Longest), outRight(Longest);
  TChannelBuffers in{}, out{};
  in[0] = left.data();
  in[1] = right.data();
  out[0] = outLeft.data();
  out[1] = outRight.data();
  std::atomic<bool> done{false};
  std::atomic<int32_t> written{0};
  std::thread audio([&] {
    for (int32_t block = 0; block < 400; ++block) {
      const int32_t frames = 256 + (block * 997) % (Longest - 256);
      const int32_t rate = block % 2 ? 44100 : 48000;
      if (gain.Process(&in, &out, frames, rate, 1, 125, 0, 2)) ++written;
    }
    done = true;
  });
  while (!done) {
    gain.MainThreadIdle();
    std::this_thread::yield();
  }
  audio.join();
  gain.MainThreadIdle();
  const TKavoCLAPProbe* probe = kavotest::TestCLAPProbe(gain.Host().Instance());
  EXPECT_GT(written.load(), 0);
  EXPECT_GT(probe->Activations, 1);
  EXPECT_EQ(probe->Violations, 0);
  EXPECT_GE(gain.Host().BlockSize, gain.WantedBlockSize());
  EXPECT_FALSE(gain.Failed());
}

}  // namespace EnginePluginCLAPConcurrencyTestUnit
