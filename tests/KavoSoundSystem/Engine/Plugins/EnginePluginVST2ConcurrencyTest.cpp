// The VST2 wrapper under two threads: the audio side processes blocks of changing rate and size
// while the main thread's idle passes reconfigure the plug-in. The plug-in never sees a block
// longer than the size it was set up with (the test plug-in aborts then), and no field is shared
// without synchronisation (the ThreadSanitizer build runs this file).

#include <gtest/gtest.h>

#include "Engine/Plugins/EnginePluginVST2.h"
#include "PluginBlocks.h"
#include "TestSupport.h"
#include "TestVST2Plugins.h"

// Own scope: the test executables compile their files in batches.
namespace EnginePluginVST2ConcurrencyTestUnit {

TEST(EnginePluginVST2Concurrency, ReconfiguringWhileProcessing) {
  TEnginePluginVST2 gain;
  ASSERT_TRUE(gain.Open(kavotest::TestVST2Plugin("Gain")));
  const int32_t written = kavotest::ProcessWhileIdling(gain);
  EXPECT_GT(written, 0);
  EXPECT_GE(gain.Host().BlockSize, gain.WantedBlockSize());
  EXPECT_FALSE(gain.Failed());
}

}  // namespace EnginePluginVST2ConcurrencyTestUnit
