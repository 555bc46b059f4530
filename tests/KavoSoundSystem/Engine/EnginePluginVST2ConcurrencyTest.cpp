// The VST2 wrapper under two threads: the audio side processes blocks of changing rate and size
// while the main thread's idle passes reconfigure the plug-in. The plug-in never sees a block
// longer than the size it was set up with (the test plug-in aborts then), and no field is shared
// without synchronisation (the ThreadSanitizer build runs this file).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "EnginePluginVST2.h"
#include "TestSupport.h"
#include "TestVST2Plugins.h"

// Own scope: the test executables compile their files in batches.
namespace EnginePluginVST2ConcurrencyTestUnit {

TEST(EnginePluginVST2Concurrency, ReconfiguringWhileProcessing) {
  TEnginePluginVST2 gain;
  ASSERT_TRUE(gain.Open(kavotest::TestVST2Plugin("Gain")));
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
  EXPECT_GT(written.load(), 0);
  EXPECT_GE(gain.Host().BlockSize, gain.WantedBlockSize());
  EXPECT_FALSE(gain.Failed());
}

}  // namespace EnginePluginVST2ConcurrencyTestUnit
