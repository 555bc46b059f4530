#include "Engine/Plugins/EnginePluginProcessThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EnginePluginVST2.h"
#include "KavoUtils/KavoStream.h"
#include "PluginBlocks.h"
#include "TestSupport.h"
#include "TestVST2Plugins.h"

// Own scope: the test executables compile their files in batches.
namespace EnginePluginProcessThreadTestUnit {

using namespace std::chrono_literals;

int64_t MillisecondsSince(std::chrono::steady_clock::time_point Start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start).count();
}

// A plug-in slot whose plug-in stops returning from processing: the block that does not return
// ends after the bound with the plug-in switched off and named; the slot then passes its input
// through (with the block delay it had) without calling the plug-in again, writes the
// configuration it last wrote, and lets go of the plug-in without closing it.
//
// The times measured are bounds a loaded machine cannot break: the given-up block takes at least
// the bound, and the bypassed block less than the bound, which it would take whole if it waited on
// the plug-in again. A wait that never ends (a join of the plug-in's thread, the block waited for
// without its bound) fails after a minute instead of hanging the suite.
TEST(EnginePluginProcessThread, APlugInThatDoesNotReturnIsGivenUpAfterTheBoundAndBypassed) {
  RegisterVST2PluginHost();
  TEnginePlugin slot;
  ASSERT_TRUE(slot.Init(kavotest::TestVST2Plugin("HangInProcess")));
  constexpr int32_t frames = ExternalPluginBlockFrames;
  constexpr int64_t bound = TEnginePluginProcessThread::ProcessBound.count();
  kavotest::TChannelBlock silence(2, frames, 0.0f), out(2, frames, 0.0f);
  EXPECT_TRUE(slot.Process(&silence.Pointers, &out.Pointers, frames, 44100, 1, 125, 0, 2));
  TKavoStream before;
  slot.SaveConfig(&before);
  ASSERT_GT(before.Size(), 0);

  // A block that sounds: the plug-in sleeps from then on.
  kavotest::TChannelBlock tone(2, frames, 0.25f);
  kavotest::ExpectEndsWithin(60s, "the block the plug-in does not return from", [&] {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(slot.Process(&tone.Pointers, &out.Pointers, frames, 44100, 1, 125, 0, 2));
    EXPECT_GE(MillisecondsSince(start), bound);
  });
  ASSERT_TRUE(slot.ExternalFailed());
  EXPECT_EQ(slot.TakeExternalReports(),
            std::vector<std::string>{"Plugin \"KavoHang\" switched off: did not return from processing within 2 s, bypassed"});
  ASSERT_TRUE(slot.ProcessThread->Abandoned());

  // Bypassed at once: the input passes, a block late as before.
  kavotest::TChannelBlock passed(2, frames, 0.0f);
  kavotest::ExpectEndsWithin(60s, "the bypassed block", [&] {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(slot.Process(&tone.Pointers, &passed.Pointers, frames, 44100, 1, 125, 0, 2));
    EXPECT_LT(MillisecondsSince(start), bound) << "the bypassed block waited on the plug-in";
  });
  EXPECT_FLOAT_EQ(passed.Peak(0), 0.25f);
  EXPECT_FLOAT_EQ(passed.Peak(1), 0.5f);
  // Nothing calls it any more.
  EXPECT_FLOAT_EQ(slot.GetParameter(0), 0.0f);
  slot.SetParameter(0, 1.0f);
  slot.MainThreadIdle();
  EXPECT_FALSE(slot.HasExternalEditor());
  TKavoStream after;
  slot.SaveConfig(&after);
  ASSERT_EQ(after.Size(), before.Size());
  EXPECT_EQ(std::memcmp(after.Data(), before.Data(), size_t(after.Size())), 0);
  // Its identity stays, so that a save keeps the plug-in in the song.
  EXPECT_EQ(slot.ExternalIdent(), slot.External->Ident);
  EXPECT_FALSE(slot.ExternalIdent().empty());

  // Let go without a join of the thread that is still inside the plug-in.
  kavotest::ExpectEndsWithin(60s, "clearing the slot", [&] { slot.Clear(); });
  EXPECT_FALSE(slot.Active);
  EXPECT_EQ(slot.External, nullptr);
  EXPECT_EQ(slot.ProcessThread, nullptr);
}

// A plug-in that returns gets each block on its thread and the slot the plug-in's output; the
// thread ends with the slot.
TEST(EnginePluginProcessThread, BlocksThatReturnArePassedThroughTheThread) {
  RegisterVST2PluginHost();
  TEnginePlugin slot;
  ASSERT_TRUE(slot.Init(kavotest::TestVST2Plugin("Gain")));
  slot.SetParameter(0, 1.0f);  // gain 2
  constexpr int32_t frames = ExternalPluginBlockFrames;
  kavotest::TChannelBlock tone(2, frames, 0.25f), out(2, frames, 0.0f);
  for (int block = 0; block < 3; ++block)
    EXPECT_TRUE(slot.Process(&tone.Pointers, &out.Pointers, frames, 44100, 1, 125, 0, 2));
  EXPECT_FLOAT_EQ(out.Peak(0), 0.5f);
  EXPECT_FLOAT_EQ(out.Peak(1), 1.0f);
  EXPECT_FALSE(slot.ExternalFailed());
  EXPECT_FALSE(slot.ProcessThread->Abandoned());
  EXPECT_FALSE(slot.ProcessThread->Stalled());
  slot.Clear();
  EXPECT_EQ(slot.ProcessThread, nullptr);
}

}  // namespace EnginePluginProcessThreadTestUnit
