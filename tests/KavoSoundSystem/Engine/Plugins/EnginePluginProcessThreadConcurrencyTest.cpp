// A plug-in slot whose external plug-in processes on its own thread, used as the program uses it:
// an audio thread hands it blocks under a lock that stands for the audio lock, while the main
// thread runs the plug-in's idle passes and reads its parameters without that lock and saves its
// configuration under it. Every block comes back, and nothing is shared without synchronisation
// (the ThreadSanitizer build runs this file); a plug-in given up after a block that did not return
// leaves both threads going.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EnginePluginVST2.h"
#include "KavoUtils/KavoStream.h"
#include "PluginBlocks.h"
#include "TestSupport.h"
#include "TestVST2Plugins.h"

// Own scope: the test executables compile their files in batches.
namespace EnginePluginProcessThreadConcurrencyTestUnit {

// Blocks on an audio thread against the main thread's idle passes, parameter reads and saves;
// the number of blocks the plug-in wrote.
int32_t ProcessAgainstTheMainThread(TEnginePlugin& Slot, int32_t Blocks, float Level) {
  std::mutex audioLock;
  std::atomic<bool> done{false};
  std::atomic<int32_t> written{0};
  std::thread audio([&] {
    constexpr int32_t frames = ExternalPluginBlockFrames;
    kavotest::TChannelBlock in(2, frames, Level), out(2, frames, 0.0f);
    for (int32_t block = 0; block < Blocks; ++block) {
      std::lock_guard<std::mutex> guard(audioLock);
      if (Slot.Process(&in.Pointers, &out.Pointers, frames, 44100, 1, 125, 0, 2)) ++written;
    }
    done = true;
  });
  while (!done) {
    Slot.MainThreadIdle();
    Slot.GetParameter(0);
    std::lock_guard<std::mutex> guard(audioLock);
    TKavoStream config;
    Slot.SaveConfig(&config);
  }
  audio.join();
  return written.load();
}

TEST(EnginePluginProcessThreadConcurrency, BlocksIdlePassesAndSavesMeetSafely) {
  RegisterVST2PluginHost();
  TEnginePlugin slot;
  ASSERT_TRUE(slot.Init(kavotest::TestVST2Plugin("Gain")));
  EXPECT_EQ(ProcessAgainstTheMainThread(slot, 300, 0.25f), 300);
  EXPECT_FALSE(slot.ExternalFailed());
  slot.Clear();
}

TEST(EnginePluginProcessThreadConcurrency, APlugInGivenUpLeavesBothThreadsGoing) {
  RegisterVST2PluginHost();
  TEnginePlugin slot;
  ASSERT_TRUE(slot.Init(kavotest::TestVST2Plugin("HangInProcess")));
  // The first block sounds: it does not return, and every later one passes by the plug-in.
  EXPECT_EQ(ProcessAgainstTheMainThread(slot, 50, 0.25f), 0);
  EXPECT_TRUE(slot.ExternalFailed());
  slot.Clear();
}

}  // namespace EnginePluginProcessThreadConcurrencyTestUnit
