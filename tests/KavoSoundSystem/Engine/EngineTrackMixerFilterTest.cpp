/*
 * Checks the track mixer's filter stages by comparing what they write with the same recurrence
 * worked out sample by sample in the test. A TBlock holds a voice and its two side buffers; the
 * test sets coefficients and starting history on the voice, attaches a filter, and lets it
 * overwrite the buffers in place. Because the input is lost that way, expected values start from a
 * copy taken before the first Process call. The longer tests split a buffer over two calls, so
 * state must survive in the voice between them.
 */
#include "EngineTrackMixerFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "MixerStageTestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackMixerFilterTestUnit {

namespace {

using mixertest::TStageVoice;

// Widened from the float, so it is not quite the double 1e-24. It disappears when added to an
// ordinary sample and rounded, but a sum of 0 comes out as 1e-24f.
constexpr double FilterK = double(1e-24f);

// Both sides need the same length, since the size is taken from left alone. The buffer pointers
// refer to vectors inside v, so a member-wise copy would still point into the source object.
struct TBlock {
  explicit TBlock(const std::vector<float>& left, const std::vector<float>& right) : v({}, left.size()) {
    v.Left = left;
    v.Right = right;
    // Taken after the assignments above, which may reallocate the vectors.
    v.Buffers[0] = v.Left.data();
    v.Buffers[1] = v.Right.data();
  }
  TStageVoice v;
};

// The retro filters over two blocks against the difference equation computed here, history
// carried across the block boundary.
TEST(EngineTrackMixerFilter, RetroFiltersFollowTheirEquation) {
  const std::vector<float> input = mixertest::Noise(24, 3);
  for (bool highPass : {false, true}) {
    TBlock b(std::vector<float>(input.begin(), input.begin() + 12), std::vector<float>(input.begin() + 12, input.end()));
    b.v.Voice.FilterA0 = 0.25f;
    b.v.Voice.FilterA1 = 1.3f;
    b.v.Voice.FilterA2 = -0.6f;
    // One side gets the newer slot and the other the older, so mixing up sides or slots changes
    // the output.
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
        // The first left frame is 0.25x + 0.1 * 1.3 = 0.25x + 0.13, the first right one 0.25x +
        // -0.2 * -0.6 = 0.25x + 0.12.
        const double y = double(x) * 0.25f + double(h[side][0]) * 1.3f + double(h[side][1]) * -0.6f + FilterK;
        // The older slot must take the newer value before that is overwritten.
        h[side][1] = h[side][0];
        // The high-pass feeds back y - x, although its output is still y.
        h[side][0] = highPass ? float(y - x) : float(y);
        expected[side][size_t(i)] = float(y);
      }
    filter->Process(5);
    // Process leaves the pointers where they were, so the caller moves them on to frame 5 for the
    // second block.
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
      // Feedback terms are added with the sign of their coefficient: the first right frame is 0.2x
      // + 0.7 * -0.3 = 0.2x - 0.21.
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
      // For the last sample, 1.0 + FilterK rounds to 1.0, so the high-pass keeps 0 and the
      // low-pass 1.0.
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
    // Frame 0 has no earlier input, leaving FilterK alone. Frame 2 opens the second block and
    // yields -0.25, the last input of the first.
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
      // Only x[0] = 0.5 remains; an infinite or NaN history that took part would make the result
      // infinite or NaN.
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
    // Exact equality also shows that no FilterK is added: the third sample stays 0.
    EXPECT_EQ(b.v.Left, x);
  }
}

}  // namespace

}  // namespace engineTrackMixerFilterTestUnit
