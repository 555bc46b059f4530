// The CLAP wrapper's audio side allocates nothing once it runs: parameter changes, MIDI and
// blocks (split ones too) reuse the event slots, the scratch event and the process record.

#include <gtest/gtest.h>

#include "Engine/Plugins/EnginePluginCLAP.h"
#include "PeakAllocation.h"
#include "PluginBlocks.h"
#include "TestCLAPPlugins.h"

// Own scope: the test executables compile their files in batches.
namespace EnginePluginCLAPAllocationTestUnit {

TEST(EnginePluginCLAPAllocation, TheAudioSideAllocatesNothingOnceRunning) {
  const int32_t rate = EngineCLAPHost::CLAPPluginInitializationSampleRate;
  TEnginePluginCLAP effect;
  TEnginePluginCLAP synth;
  ASSERT_TRUE(effect.Open(kavotest::TestCLAPPlugin("Kavo")));
  ASSERT_TRUE(synth.OpenByIdent(kavotest::TestCLAPPlugin("Kavo"), kavotest::TestCLAPSynthID));
  kavotest::TChannelBlock in(2, 5000), out(2, 5000, 0.0f);
  const auto pass = [&](int32_t Frames) {
    for (int32_t i = 0; i < 40; ++i) {
      effect.SetParameter(0, (i % 10) / 10.0f);
      synth.MIDISend(kavotest::TMIDIMessage(0x90, static_cast<uint8_t>(40 + i % 40), 100, i));
      synth.MIDISend(kavotest::TMIDIMessage(0x80, static_cast<uint8_t>(40 + i % 40), 0, i + 1));
    }
    EXPECT_TRUE(effect.Process(&in.Pointers, &out.Pointers, Frames, rate, 1, 125, 0, 2));
    EXPECT_TRUE(synth.Process(nullptr, &out.Pointers, Frames, rate, 0, 125, 0, 2));
  };
  pass(512);  // the first pass may grow the event lists
  const int64_t before = kavocount::Allocations.load();
  for (int32_t block = 0; block < 20; ++block) pass(block % 2 ? 512 : 5000);  // 5000: split into pieces
  EXPECT_EQ(kavocount::Allocations.load() - before, 0);
  EXPECT_EQ(kavotest::TestCLAPProbe(synth.Host().Instance())->Violations, 0);
}

}  // namespace EnginePluginCLAPAllocationTestUnit
