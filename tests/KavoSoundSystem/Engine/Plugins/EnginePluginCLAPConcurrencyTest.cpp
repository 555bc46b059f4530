// The CLAP wrapper under two threads: the audio side processes blocks of changing rate and size
// while the main thread's idle passes reactivate the plug-in for them. The plug-in is only asked
// to process between its start and stop of processing and never with more frames than it was
// activated for, and no field is shared without synchronisation (the ThreadSanitizer build runs
// this file).

#include <gtest/gtest.h>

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

}  // namespace EnginePluginCLAPConcurrencyTestUnit
