#include "Engine/Mixer/EngineTrackMixerFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <limits>
#include <vector>

#include "MixerStageTestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackMixerFilterTestUnit {

namespace {

using mixertest::TStageVoice;

constexpr double FilterK = double(1e-24f);

struct TBlock {
  explicit TBlock(const std::vector<float>& left, const std::vector<float>& right) : v({}, left.size()) {
    v.Left = left;
    v.Right = right;
    v.Buffers[0] = v.Left.data();
    v.Buffers[1] = v.Right.data();
  }
  TStageVoice v;
};

// The retro filters over two blocks against the difference equation computed here, history
// carried across the block boundary and held within twice full scale (the high-pass history
// y - x passes it here).
TEST(EngineTrackMixerFilter, RetroFiltersFollowTheirEquation) {
  const std::vector<float> input = mixertest::Noise(24, 3);
  for (bool highPass : {false, true}) {
    TBlock b(std::vector<float>(input.begin(), input.begin() + 12), std::vector<float>(input.begin() + 12, input.end()));
    b.v.Voice.FilterA0 = 0.25f;
    b.v.Voice.FilterA1 = 1.3f;
    b.v.Voice.FilterA2 = -0.6f;
    b.v.Voice.RetroHistoryLeft1 = 0.1f;
    b.v.Voice.RetroHistoryRight2 = -0.2f;
    std::unique_ptr<TEngineTrackMixerFilter> filter;
    if (highPass) filter = std::make_unique<TEngineTrackMixerFilterHighPassRetro>();
    else filter = std::make_unique<TEngineTrackMixerFilterLowPassRetro>();
    b.v.Attach(*filter);
    float h[2][2] = {{0.1f, 0.0f}, {0.0f, -0.2f}};
    std::vector<float> expected[2] = {b.v.Left, b.v.Right};
    for (int i = 0; i < 12; ++i)
      for (int side = 0; side < 2; ++side) {
        const float x = expected[side][size_t(i)];
        const double y = double(x) * 0.25f + double(h[side][0]) * 1.3f + double(h[side][1]) * -0.6f + FilterK;
        h[side][1] = h[side][0];
        h[side][0] = std::clamp(highPass ? float(y - x) : float(y), -2.0f, 2.0f);
        expected[side][size_t(i)] = float(y);
      }
    filter->Process(5);
    b.v.Buffers[0] += 5;
    b.v.Buffers[1] += 5;
    filter->Process(7);
    EXPECT_EQ(b.v.Left, expected[0]) << highPass;
    EXPECT_EQ(b.v.Right, expected[1]) << highPass;
    EXPECT_EQ(b.v.Voice.RetroHistoryLeft1, h[0][0]);
    EXPECT_EQ(b.v.Voice.RetroHistoryRight2, h[1][1]);
  }
}

TEST(EngineTrackMixerFilter, BiquadFollowsItsEquation) {
  const std::vector<float> input = mixertest::Noise(20, 5);
  TBlock b(std::vector<float>(input.begin(), input.begin() + 10), std::vector<float>(input.begin() + 10, input.end()));
  TEngineChannel& c = b.v.Voice;
  c.FilterA1 = 0.2f;
  c.FilterA2 = 0.4f;
  c.FilterA3 = 0.2f;
  c.FilterB1 = 0.5f;
  c.FilterB2 = -0.3f;
  c.BiquadInLeft1 = 0.3f;
  c.BiquadOutRight2 = 0.7f;
  TEngineTrackMixerFilterBiquad filter;
  b.v.Attach(filter);
  // Per side: in1, in2, out1, out2.
  float h[2][4] = {{0.3f, 0, 0, 0}, {0, 0, 0, 0.7f}};
  std::vector<float> expected[2] = {b.v.Left, b.v.Right};
  for (int i = 0; i < 10; ++i)
    for (int side = 0; side < 2; ++side) {
      float* s = h[side];
      const float x = expected[side][size_t(i)];
      const double y = double(x) * 0.2f + double(s[0]) * 0.4f + double(s[1]) * 0.2f + double(s[2]) * 0.5f +
                       double(s[3]) * -0.3f + FilterK;
      s[3] = s[2];
      s[2] = float(y);
      s[1] = s[0];
      s[0] = x;
      expected[side][size_t(i)] = float(y);
    }
  filter.Process(4);
  b.v.Buffers[0] += 4;
  b.v.Buffers[1] += 4;
  filter.Process(6);
  EXPECT_EQ(b.v.Left, expected[0]);
  EXPECT_EQ(b.v.Right, expected[1]);
}

TEST(EngineTrackMixerFilter, EdgeCases) {
  const std::vector<float> x = {0.5f, -0.25f, 0.0f, 1.0f};
  {  // Low-pass with A0 = 1 passes the block plus FilterK; high-pass too, keeping y - x.
    for (bool highPass : {false, true}) {
      TBlock b(x, x);
      b.v.Voice.FilterA0 = 1.0f;
      std::unique_ptr<TEngineTrackMixerFilter> f;
      if (highPass) f = std::make_unique<TEngineTrackMixerFilterHighPassRetro>();
      else f = std::make_unique<TEngineTrackMixerFilterLowPassRetro>();
      b.v.Attach(*f);
      f->Process(4);
      for (size_t i = 0; i < 4; ++i) EXPECT_EQ(b.v.Left[i], float(double(x[i]) + FilterK));
      EXPECT_EQ(b.v.Voice.RetroHistoryLeft1, highPass ? float(double(float(1.0 + FilterK)) - 1.0) : 1.0f);
    }
  }
  {  // Biquad: A1 = 1 passes; A2 = 1 delays by one frame across blocks.
    TBlock b(x, x);
    b.v.Voice.FilterA2 = 1.0f;
    TEngineTrackMixerFilterBiquad f;
    b.v.Attach(f);
    f.Process(2);
    b.v.Buffers[0] += 2;
    b.v.Buffers[1] += 2;
    f.Process(2);
    const std::vector<float> delayed = {float(FilterK), float(0.5 + FilterK), float(-0.25 + FilterK), float(0.0 + FilterK)};
    EXPECT_EQ(b.v.Left, delayed);
    EXPECT_EQ(b.v.Right, delayed);
  }
  {  // A denormal, infinite or NaN history is 0 before the block is filtered.
    for (float bad : {std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::quiet_NaN()}) {
      TBlock b(x, x);
      b.v.Voice.FilterA0 = 1.0f;
      b.v.Voice.FilterA1 = 0.5f;
      b.v.Voice.RetroHistoryLeft1 = bad;
      b.v.Voice.RetroHistoryRight1 = bad;
      TEngineTrackMixerFilterLowPassRetro f;
      b.v.Attach(f);
      f.Process(1);
      EXPECT_EQ(b.v.Left[0], float(0.5 + FilterK));
      TBlock q(x, x);
      q.v.Voice.FilterA1 = 1.0f;
      q.v.Voice.FilterB1 = 0.5f;
      q.v.Voice.BiquadOutLeft1 = bad;
      TEngineTrackMixerFilterBiquad g;
      q.v.Attach(g);
      g.Process(1);
      EXPECT_EQ(q.v.Left[0], float(0.5 + FilterK));
    }
  }
  {  // None changes nothing.
    TBlock b(x, x);
    TEngineTrackMixerFilterNone f;
    b.v.Attach(f);
    f.ProcessSSE(4);
    EXPECT_EQ(b.v.Left, x);
  }
}

// A retro filter keeps its history within twice full scale, either sign, while its output goes
// past it: an input of 3 through A0 = 2 comes out as 6, and one frame later the feedback through
// A1 = 1 gives back 2, not 6 (the high-pass keeps y - x = 3, held to 2 as well). Within the bound
// nothing is held.
TEST(EngineTrackMixerFilter, RetroHistoryHeldWithinTwiceFullScale) {
  ASSERT_EQ(TEngineTrackMixerFilter::RetroHistoryLimit, 2.0f);
  for (bool highPass : {false, true}) {
    SCOPED_TRACE(highPass ? "high-pass" : "low-pass");
    TBlock b({3.0f, 0.0f, 0.75f, 0.0f}, {-3.0f, 0.0f, -0.75f, 0.0f});
    b.v.Voice.FilterA0 = 2.0f;
    b.v.Voice.FilterA1 = 1.0f;
    std::unique_ptr<TEngineTrackMixerFilter> f;
    if (highPass) f = std::make_unique<TEngineTrackMixerFilterHighPassRetro>();
    else f = std::make_unique<TEngineTrackMixerFilterLowPassRetro>();
    b.v.Attach(*f);
    f->Process(2);
    EXPECT_NEAR(b.v.Left[0], 6.0f, 1e-6f);
    EXPECT_NEAR(b.v.Right[0], -6.0f, 1e-6f);
    EXPECT_NEAR(b.v.Left[1], 2.0f, 1e-6f);
    EXPECT_NEAR(b.v.Right[1], -2.0f, 1e-6f);
    // The low-pass history after frame 1 is its output 2; the high-pass one is y - x = 2.
    EXPECT_NEAR(b.v.Voice.RetroHistoryLeft1, 2.0f, 1e-6f);
    EXPECT_NEAR(b.v.Voice.RetroHistoryRight1, -2.0f, 1e-6f);
    // Frames 2 and 3 from a clean history: 0.75 through A0 = 2 is 1.5, within the bound, and comes
    // back unchanged (the high-pass keeps y - x = 0.75).
    b.v.Buffers[0] += 2;
    b.v.Buffers[1] += 2;
    b.v.Voice.RetroHistoryLeft1 = b.v.Voice.RetroHistoryLeft2 = 0.0f;
    b.v.Voice.RetroHistoryRight1 = b.v.Voice.RetroHistoryRight2 = 0.0f;
    f->Process(2);
    EXPECT_NEAR(b.v.Left[2], 1.5f, 1e-6f);
    EXPECT_NEAR(b.v.Left[3], highPass ? 0.75f : 1.5f, 1e-6f);
    EXPECT_NEAR(b.v.Right[3], highPass ? -0.75f : -1.5f, 1e-6f);
  }
}

}  // namespace

// Voices filtered side by side get what each gets alone: per lane its own coefficients, history
// and data, and a lane that does not restart keeps even a denormal history as it is.
TEST(EngineTrackMixerFilter, LanesMatchEachVoiceAlone) {
  const std::vector<float> denormal = {std::numeric_limits<float>::denorm_min()};
  for (int kind = 0; kind < 3; ++kind) {
    for (int lanes = 1; lanes <= TEngineTrackMixerFilter::FilterLanes; ++lanes) {
      for (bool restart : {true, false}) {
        std::vector<std::unique_ptr<TBlock>> alone, together;
        auto make = [&](int k) {
          const std::vector<float> input = mixertest::Noise(26, uint32_t(11 + k));
          auto b = std::make_unique<TBlock>(std::vector<float>(input.begin(), input.begin() + 13),
                                            std::vector<float>(input.begin() + 13, input.end()));
          TEngineChannel& c = b->v.Voice;
          c.FilterA0 = 0.2f + 0.05f * float(k);
          c.FilterA1 = 1.1f - 0.1f * float(k);
          c.FilterA2 = -0.4f + 0.03f * float(k);
          c.FilterA3 = 0.15f;
          c.FilterB1 = 0.45f - 0.02f * float(k);
          c.FilterB2 = -0.25f;
          c.RetroHistoryLeft1 = 0.1f * float(k);
          c.RetroHistoryRight2 = k == 1 ? denormal[0] : -0.2f;
          c.BiquadOutRight1 = k == 2 ? denormal[0] : 0.3f;
          c.BiquadInLeft2 = 0.05f * float(k);
          return b;
        };
        std::unique_ptr<TEngineTrackMixerFilter> filter;
        if (kind == 0) filter = std::make_unique<TEngineTrackMixerFilterLowPassRetro>();
        else if (kind == 1) filter = std::make_unique<TEngineTrackMixerFilterHighPassRetro>();
        else filter = std::make_unique<TEngineTrackMixerFilterBiquad>();
        std::vector<TEngineFilterLane> lane(static_cast<size_t>(lanes));
        for (int k = 0; k < lanes; ++k) {
          alone.push_back(make(k));
          together.push_back(make(k));
          lane[size_t(k)].Voice = &together.back()->v.Voice;
          lane[size_t(k)].Data[0] = together.back()->v.Left.data();
          lane[size_t(k)].Data[1] = together.back()->v.Right.data();
          lane[size_t(k)].Restart = restart;
        }
        filter->ProcessLanes(lane.data(), lanes, 13);
        for (int k = 0; k < lanes; ++k) {
          TBlock& a = *alone[size_t(k)];
          if (restart) {
            a.v.Attach(*filter);
            filter->Process(13);
          } else {
            // Alone, without the cleaning: one lane of its own that continues.
            TEngineFilterLane one;
            one.Voice = &a.v.Voice;
            one.Data[0] = a.v.Left.data();
            one.Data[1] = a.v.Right.data();
            one.Restart = false;
            filter->ProcessLanes(&one, 1, 13);
          }
          const TBlock& t = *together[size_t(k)];
          EXPECT_EQ(t.v.Left, a.v.Left) << kind << " " << lanes << " " << k;
          EXPECT_EQ(t.v.Right, a.v.Right) << kind << " " << lanes << " " << k;
          EXPECT_EQ(std::memcmp(&t.v.Voice.RetroHistoryLeft1, &a.v.Voice.RetroHistoryLeft1, 4 * sizeof(float)), 0);
          EXPECT_EQ(std::memcmp(&t.v.Voice.BiquadOutLeft1, &a.v.Voice.BiquadOutLeft1, 8 * sizeof(float)), 0);
        }
        // Only a restarting lane cleans its history: with no frames, that is all a call does.
        if (lanes >= 2 && kind == 0) {
          auto fresh = make(1);
          TEngineFilterLane pair[2];
          pair[0].Voice = &alone[0]->v.Voice;
          pair[1].Voice = &fresh->v.Voice;
          pair[1].Restart = restart;
          filter->ProcessLanes(pair, 2, 0);
          EXPECT_EQ(fresh->v.Voice.RetroHistoryRight2, restart ? 0.0f : denormal[0]);
        }
      }
    }
  }
}

}  // namespace engineTrackMixerFilterTestUnit
