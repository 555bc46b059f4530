#include <gtest/gtest.h>

#include "Engine/Plugins/QXP/QXPDecimator.h"
#include "QXPTestHost.h"

// Own scope: the test executables compile their files in batches.
namespace qXPDecimatorTestUnit {

namespace {

using QXPTestHost::TUnit;

// The text's processing, written out: the phase accumulator passes a sample when it exceeds 1,
// quantised to 2^-s steps; all channels of a block start from the same phase.
std::vector<std::vector<float>> Expected(const std::vector<std::vector<float>>& In, float Bits, float Rate,
                                         float& Phase) {
  const int s = static_cast<int>(std::nearbyint(31.0f * Bits));
  const int32_t q = static_cast<int32_t>(1u << s);
  const float r = static_cast<float>(1.0 / q);
  std::vector<std::vector<float>> out = In;
  float phase = Phase;
  for (size_t c = 0; c < In.size(); ++c) {
    phase = Phase;
    for (size_t i = 0; i < In[c].size(); ++i) {
      phase += Rate;
      float y = 0;
      if (phase > 1.0f) {
        phase -= 1.0f;
        y = static_cast<float>(std::nearbyint(static_cast<double>(In[c][i]) * q) * r);
      }
      out[c][i] = std::clamp(y, -1.0f, 1.0f);
    }
  }
  Phase = phase;
  return out;
}

TEST(QXPDecimatorTest, WorkedExamples) {
  TUnit u(QXPDecimator::QXPCreateInstance);
  EXPECT_EQ(u.Display(0), "32");
  EXPECT_EQ(u.Display(1), "100");
  // The first output of the first block is 0, every later one passes.
  const auto out = u.Run({{0.5f, 0.25f, -0.75f, 1.5f}});
  EXPECT_EQ(out[0], (std::vector<float>{0.0f, 0.25f, -0.75f, 1.0f}));
  // With Bits 0 values round to -1, 0 or 1.
  u.Set(0, 0.0f);
  EXPECT_EQ(u.Display(0), "1");
  const auto coarse = u.Run({{0.4f, 0.6f, -0.6f, -0.4f}});
  EXPECT_EQ(coarse[0], (std::vector<float>{0.0f, 1.0f, -1.0f, -0.0f}));
}

TEST(QXPDecimatorTest, AgainstTheFormula) {
  const struct {
    float Bits, Rate;
    const char* BitsText;
    const char* RateText;
  } rows[] = {{1.0f, 0.5f, "32", "50"}, {0.25f, 0.3f, "9", "30"}, {0.0f, 0.0f, "1", "0"},
              {0.5f, 1.0f, "17", "100"}, {30.0f / 31, 0.7f, "31", "70"}};
  for (const auto& row : rows) {
    TUnit u(QXPDecimator::QXPCreateInstance);
    u.Set(0, row.Bits);
    u.Set(1, row.Rate);
    EXPECT_EQ(u.Display(0), row.BitsText);
    EXPECT_EQ(u.Display(1), row.RateText);
    float phase = 0;
    for (int block = 0; block < 3; ++block) {
      const std::vector<std::vector<float>> in = {QXPTestHost::Noise(100, block, 1.2f),
                                                  QXPTestHost::Noise(100, block + 10, 1.2f)};
      EXPECT_EQ(u.Run(in), Expected(in, row.Bits, row.Rate, phase)) << row.Bits << " " << row.Rate;
    }
    // Reset restarts the phase.
    u.P->ResetInstance(u.P);
    phase = 0;
    const std::vector<std::vector<float>> in = {QXPTestHost::Noise(10, 99)};
    EXPECT_EQ(u.Run(in), Expected(in, row.Bits, row.Rate, phase));
  }
}

TEST(QXPDecimatorTest, StateIsTheTwoParameters) {
  TUnit u(QXPDecimator::QXPCreateInstance);
  u.Set(0, 0.25f);
  u.Set(1, 0.75f);
  const auto state = u.State();
  ASSERT_EQ(state.size(), 8u);
  TUnit v(QXPDecimator::QXPCreateInstance);
  v.SetState(state);
  EXPECT_EQ(v.Get(0), 0.25f);
  EXPECT_EQ(v.Get(1), 0.75f);
  EXPECT_EQ(v.UnitName(0), "bits");
  EXPECT_EQ(v.UnitName(1), "%");
  EXPECT_EQ(v.MinMax(0), std::make_pair(0, 31));
  EXPECT_EQ(v.MinMax(1), std::make_pair(0, 100));
}

}  // namespace

}  // namespace qXPDecimatorTestUnit
