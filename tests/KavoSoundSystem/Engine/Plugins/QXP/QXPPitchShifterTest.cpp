/*
 * Checks a pitch shifter that reads a 1024-sample ring through two moving taps half a ring apart,
 * each faded by a raised-cosine window. TPitchModel repeats this sample by sample, and noise and
 * sine blocks have to match it exactly, with ring and positions carried from block to block.
 * Separate tests look at the result from outside, as a plain delay without transposition and as a
 * doubled or halved frequency.
 */
#include <gtest/gtest.h>

#include "Engine/Plugins/QXP/QXPPitchShifter.h"
#include "QXPTestHost.h"

// Own scope: the test executables compile their files in batches.
namespace qXPPitchShifterTestUnit {

namespace {

using QXPTestHost::TPlanes;
using QXPTestHost::TUnit;

// The two-tap ring of the text, written out; all channels follow the same positions.
struct TPitchModel {
  std::vector<std::array<float, 1024>> Rings;
  float Window[1024];
  // Tap delays in samples with 12 fraction bits; 0x200000 is 512, half the ring. When one tap
  // jumps at the ring's end its window is near zero and the other's is near its peak.
  uint32_t Phase1 = 0, Phase2 = 0x200000;
  int32_t W = 0;

  explicit TPitchModel(size_t Channels) : Rings(Channels) {
    for (auto& r : Rings) r.fill(0.0f);
    for (int i = 0; i < 1024; ++i) Window[i] = static_cast<float>(0.5 + 0.5 * std::cos((i / 1023.0 - 0.5) * 2 * 3.141592));
  }
  static int32_t Step(float Tune, float FineTune) {
    // Tune covers -24 to +24 semitones in whole steps, 0.5 being none.
    const int32_t semitones = static_cast<int32_t>(std::nearbyint(-((1.0f - Tune) * 48.0f - 24.0f)));
    const float r = static_cast<float>(std::exp(static_cast<float>(semitones / 12.0) * std::log(2.0)));
    // FineTune bends r by up to an eighth either way. With Tune 1 and FineTune 0, r = 4 becomes
    // 3.5, and the step is 3.5 * 4096 - 4096 = 10240.
    return static_cast<int32_t>(std::nearbyint(((0.5 - (1.0 - FineTune)) * (r * 0.25) + r) * 4096)) - 4096;
  }
  TPlanes Block(const TPlanes& In, float Tune, float FineTune) {
    const uint32_t step = static_cast<uint32_t>(Step(Tune, FineTune));
    TPlanes out = In;
    uint32_t p1 = 0, p2 = 0;
    int32_t w = 0;
    for (size_t c = 0; c < In.size(); ++c) {
      // Every channel restarts from the stored positions, which are written back only after the
      // last one. Channels therefore have to be equally long, and there must be at least one.
      p1 = Phase1;
      p2 = Phase2;
      w = W;
      auto& ring = Rings[c];
      for (size_t i = 0; i < In[c].size(); ++i) {
        // Written before the taps read, so a delay of 0 returns the current input.
        ring[w] = static_cast<float>(In[c][i] + 1e-24);
        const uint32_t d1 = p1 >> 12, d2 = p2 >> 12;
        // w - d1 is unsigned and may wrap below 0; as 2^32 is a multiple of 1024, the remainder is
        // still the right slot.
        const float t1 = static_cast<float>(double(ring[(w - d1) % 1024]) * Window[d1 % 1024] + 1e-24);
        const float t2 = static_cast<float>(double(ring[(w - d2) % 1024]) * Window[d2 % 1024] + 1e-24);
        out[c][i] = static_cast<float>(double(t1) + t2 + 1e-24);
        // The delay shrinks by r - 1 samples per step. An octave up has r = 2, so the tap moves
        // two samples for each one written.
        p1 -= step;
        p2 -= step;
        w = (w + 1) % 1024;
      }
    }
    Phase1 = p1;
    Phase2 = p2;
    W = w;
    return out;
  }
};

TEST(QXPPitchShifterTest, Texts) {
  TUnit u(QXPPitchShifter::QXPCreateInstance, 0);
  EXPECT_EQ(u.Name(0), "Tune");
  EXPECT_EQ(u.Name(1), "FineTune");
  EXPECT_EQ(u.UnitName(0), "");
  EXPECT_EQ(u.UnitName(1), "");
  EXPECT_EQ(u.MinMax(0), std::make_pair(0, 48));
  EXPECT_EQ(u.MinMax(1), std::make_pair(-128, 128));
  const struct {
    int32_t Number;
    float Value;
    const char* Text;
  } rows[] = {{0, 0.5f, "C-2"}, {0, 1.0f, "C-4"}, {0, 0.0f, "C-0"}, {0, 25 / 48.0f, "C#2"}, {0, 23 / 48.0f, "B-1"},
              {0, 33 / 48.0f, "A-2"}, {1, 0.5f, "0"}, {1, 0.0f, "-128"}, {1, 1.0f, "128"}, {1, 0.25f, "-64"}};
  for (const auto& row : rows) {
    u.Set(row.Number, row.Value);
    EXPECT_EQ(u.Display(row.Number), row.Text) << row.Number << " " << row.Value;
    // The value reads back exactly as set, although Tune acts in whole semitones.
    EXPECT_EQ(u.Get(row.Number), row.Value);
  }
}

TEST(QXPPitchShifterTest, Steps) {
  EXPECT_EQ(TPitchModel::Step(0.5f, 0.5f), 0);
  EXPECT_EQ(TPitchModel::Step(0.0f, 0.5f), -3072);  // -24 semitones: r = 0.25
  EXPECT_EQ(TPitchModel::Step(1.0f, 0.5f), 4 * 4096 - 4096);  // +24: r = 4
}

// With Step 0 the taps stay at delays 0 and 512: the input delayed by 512 samples times
// Window[512], plus the current input times Window[0].
TEST(QXPPitchShifterTest, NoTranspositionIsA512SampleDelay) {
  TUnit u(QXPPitchShifter::QXPCreateInstance, 48000, 1);
  std::vector<float> in(1500, 0.0f);
  in[0] = 1.0f;
  const auto out = u.RunBlocks({in}, 256)[0];
  const float w512 = static_cast<float>(0.5 + 0.5 * std::cos((512 / 1023.0 - 0.5) * 2 * 3.141592));
  const float w0 = static_cast<float>(0.5 + 0.5 * std::cos((0 / 1023.0 - 0.5) * 2 * 3.141592));
  EXPECT_NEAR(out[0], w0, 1e-7);
  EXPECT_NEAR(out[512], w512, 1e-7);
  EXPECT_NEAR(out[1], 0.0f, 1e-20);
  EXPECT_NEAR(out[700], 0.0f, 1e-20);
}

TEST(QXPPitchShifterTest, AgainstTheModel) {
  const struct {
    float Tune, FineTune;
  } rows[] = {{0.5f, 0.5f}, {0.75f, 0.5f}, {0.25f, 0.8f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {0.61f, 0.37f}};
  for (const auto& row : rows) {
    TUnit u(QXPPitchShifter::QXPCreateInstance, 48000, 2);
    u.Set(0, row.Tune);
    u.Set(1, row.FineTune);
    TPitchModel model(2);
    for (int block = 0; block < 6; ++block) {
      // Six blocks of 700 make the ring wrap several times.
      const TPlanes in = {QXPTestHost::Noise(700, block), QXPTestHost::Sine(700, 330, 48000)};
      ASSERT_EQ(u.Run(in), model.Block(in, row.Tune, row.FineTune)) << row.Tune << " " << row.FineTune;
    }
  }
}

// A sine an octave up comes out at twice the frequency (the taps' crossfades break its phase, so
// the frequency is counted by zero crossings).
TEST(QXPPitchShifterTest, OctaveUpDoublesASine) {
  for (const auto& [tune, factor] : {std::pair{36 / 48.0f, 2.0}, std::pair{12 / 48.0f, 0.5}, std::pair{0.5f, 1.0}}) {
    TUnit u(QXPPitchShifter::QXPCreateInstance, 48000, 1);
    u.Set(0, tune);
    const auto out = u.RunBlocks({QXPTestHost::Sine(48000, 440, 48000)}, 512)[0];
    int crossings = 0;
    // Counts only the second half second, after the start has settled. A cycle has two crossings,
    // so 440 crossings in 0.5 s mean 440 Hz.
    for (size_t i = 24001; i < out.size(); ++i) crossings += (out[i - 1] < 0) != (out[i] < 0);
    EXPECT_NEAR(crossings / 2.0 / 0.5, 440 * factor, 440 * factor * 0.05) << tune;
  }
}

TEST(QXPPitchShifterTest, UnannouncedChannelsPassAndStateRoundTrip) {
  TUnit u(QXPPitchShifter::QXPCreateInstance, 48000, 1);
  const TPlanes in = {QXPTestHost::Noise(100, 1), QXPTestHost::Noise(100, 2)};
  // The instance was set up for one channel, so the second has to come out untouched.
  EXPECT_EQ(u.Run(in)[1], in[1]);
  u.Set(0, 0.3f);
  u.Set(1, 0.9f);
  TUnit v(QXPPitchShifter::QXPCreateInstance, 48000, 1);
  v.SetState(u.State());
  EXPECT_EQ(v.Get(0), 0.3f);
  EXPECT_EQ(v.Get(1), 0.9f);
  // Reset restarts positions and silences the rings.
  u.P->ResetInstance(u.P);
  TUnit fresh(QXPPitchShifter::QXPCreateInstance, 48000, 1);
  fresh.Set(0, 0.3f);
  fresh.Set(1, 0.9f);
  const TPlanes mono = {QXPTestHost::Noise(900, 3)};
  // Only a full reset can match a fresh instance here, since the earlier run left noise in the
  // ring and moved the positions.
  EXPECT_EQ(u.Run(mono), fresh.Run(mono));
}

}  // namespace

}  // namespace qXPPitchShifterTestUnit
