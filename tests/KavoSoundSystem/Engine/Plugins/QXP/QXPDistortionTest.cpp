/*
 * Checks that the plugin clips each sample to plus or minus the threshold and then multiplies by
 * the gain, with the sign flipped on every second channel when the inversor is on. The expected
 * samples are recomputed in the tests and compared exactly.
 */
#include <gtest/gtest.h>

#include "Engine/Plugins/QXP/QXPDistortion.h"
#include "QXPTestHost.h"

// Own scope: the test executables compile their files in batches.
namespace qXPDistortionTestUnit {

namespace {

using QXPTestHost::TUnit;

TEST(QXPDistortionTest, DisplayTexts) {
  const struct {
    int32_t Number;
    float Value;
    const char* Text;
  } rows[] = {
      {0, 1.0f, "100"}, {0, 0.5f, "50"}, {0, 0.125f, "12"},  // 12.5 rounds to the even 12
      {1, 0.125f, "0.0"}, {1, 1.0f, "18.0"}, {1, 0.0f, "-Inf."}, {1, 0.25f, "6.0"},
      {2, 0.0f, "off"}, {2, 0.5f, "on"},
  };
  for (const auto& row : rows) {
    TUnit u(QXPDistortion::QXPCreateInstance);
    u.Set(row.Number, row.Value);
    EXPECT_EQ(u.Display(row.Number), row.Text) << row.Number << " " << row.Value;
  }
  TUnit u(QXPDistortion::QXPCreateInstance);
  EXPECT_EQ(u.Display(0), "100");
  EXPECT_EQ(u.Display(1), "0.0");
  EXPECT_EQ(u.Display(2), "off");
  const char* names[] = {"Threshold", "Gain", "PhaseInversor"};
  const char* units[] = {"%", "dB", ""};
  const int32_t maxima[] = {100, 100, 1};
  for (int32_t n = 0; n < 3; ++n) {
    EXPECT_EQ(u.Name(n), names[n]);
    EXPECT_EQ(u.UnitName(n), units[n]);
    EXPECT_EQ(u.MinMax(n), std::make_pair(0, maxima[n]));
  }
}

TEST(QXPDistortionTest, ClipTimesGainAgainstTheFormula) {
  const struct {
    float Threshold, Gain, Inversor;
  } rows[] = {{1.0f, 0.125f, 0.0f}, {0.5f, 0.125f, 0.0f}, {0.3f, 0.5f, 1.0f}, {0.0f, 1.0f, 0.0f}, {0.8f, 0.0f, 1.0f}};
  for (const auto& row : rows) {
    TUnit u(QXPDistortion::QXPCreateInstance, 48000, 3);
    u.Set(0, row.Threshold);
    u.Set(1, row.Gain);
    u.Set(2, row.Inversor);
    // Noise up to 1.5 goes past every threshold in the table, so clipping really takes place.
    const std::vector<std::vector<float>> in = {QXPTestHost::Noise(64, 1, 1.5f), QXPTestHost::Noise(64, 2, 1.5f),
                                                QXPTestHost::Noise(64, 3, 1.5f)};
    const auto out = u.Run(in);
    float g = 8.0f * row.Gain;
    for (size_t c = 0; c < 3; ++c) {
      for (size_t i = 0; i < 64; ++i) {
        float x = in[c][i];
        if (x > row.Threshold) x = row.Threshold;
        if (x < -row.Threshold) x = -row.Threshold;
        EXPECT_EQ(out[c][i], x * g) << c << " " << i;
      }
      // The sign alternates, so channels 0 and 2 keep it and channel 1 is inverted. In the third
      // row a sample of 1.2 is cut to 0.3 and times 4 gives 1.2, or -1.2 on channel 1.
      if (row.Inversor >= 0.5f) g = -g;
    }
  }
}

TEST(QXPDistortionTest, WorkedExamples) {
  TUnit u(QXPDistortion::QXPCreateInstance);
  const std::vector<float> in = {0.8f, -0.3f, 1.0f};
  EXPECT_EQ(u.Run({in})[0], in);  // new: unity gain, threshold 1
  // Settings pile up on this one instance, so the order of the steps below matters.
  u.Set(0, 0.5f);
  EXPECT_EQ(u.Run({{0.8f}})[0][0], 0.5f);
  u.Set(2, 1.0f);
  const auto stereo = u.Run({{0.25f}, {0.25f}});
  EXPECT_EQ(stereo[0][0], 0.25f);
  EXPECT_EQ(stereo[1][0], -0.25f);
  u.Set(1, 0.0f);
  EXPECT_EQ(u.Run({{0.25f}})[0][0], 0.0f);
}

}  // namespace

}  // namespace qXPDistortionTestUnit
