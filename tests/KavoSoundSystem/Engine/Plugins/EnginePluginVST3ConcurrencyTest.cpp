// The VST3 wrapper under two threads: the audio side processes blocks of changing rate and size
// while the main thread's idle passes set the processor up for them. The plug-in is only asked to
// process while processing is on and never with more frames than it was set up for, and no field
// is shared without synchronisation (the ThreadSanitizer build runs this file).

#include <gtest/gtest.h>

#include "Engine/Plugins/EnginePluginVST3.h"
#include "PluginBlocks.h"
#include "TestSupport.h"
#include "TestVST3Plugins.h"

// Own scope: the test executables compile their files in batches.
namespace EnginePluginVST3ConcurrencyTestUnit {

TEST(EnginePluginVST3Concurrency, ReconfiguringWhileProcessing) {
  kavotest::TVST3ProbeHolder probe;
  ASSERT_NE(probe.Probe, nullptr);
  TEnginePluginVST3 gain;
  ASSERT_TRUE(gain.Open(kavotest::TestVST3Bundle("Kavo")));
  const int32_t setups = probe->Setups;
  EXPECT_GT(kavotest::ProcessWhileIdling(gain), 0);
  EXPECT_GT(probe->Setups, setups);
  EXPECT_EQ(probe->Violations, 0);
  EXPECT_GE(gain.Host().BlockSize, gain.WantedBlockSize());
  EXPECT_FALSE(gain.Failed());
}

}  // namespace EnginePluginVST3ConcurrencyTestUnit
