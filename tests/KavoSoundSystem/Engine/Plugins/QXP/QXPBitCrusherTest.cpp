#include <gtest/gtest.h>

#include "Engine/Plugins/QXP/QXPBitCrusher.h"
#include "QXPTestHost.h"

// Own scope: the test executables compile their files in batches.
namespace qXPBitCrusherTestUnit {

namespace {

using QXPTestHost::TUnit;

TEST(QXPBitCrusherTest, BoostThenClip) {
  const struct {
    float BitShift;
    const char* Display;
    float In;
    float Out;
  } rows[] = {
      {0.0f, "0", 0.3f, 0.3f},           // a plain clipper
      {0.0f, "0", 1.7f, 1.0f},
      {1.0f / 32, "1", 0.3f, 0.6f},      // factor 2
      {1.0f / 32, "1", 0.7f, 1.0f},
      {1.0f / 32, "1", -0.7f, -1.0f},
      {1.0f, "32", 1e-10f, 0.4294967296f},  // factor 2^32
      {1.0f / 64, "0", 0.25f, 0.25f * 1.4142135f},  // the exponent is continuous; the display rounds 0.5 to 0
      {3.0f / 64, "2", 0.1f, 0.1f * 2.828427f},     // 1.5 rounds to the even 2
  };
  for (const auto& row : rows) {
    TUnit u(QXPBitCrusher::QXPCreateInstance);
    u.Set(0, row.BitShift);
    EXPECT_EQ(u.Display(0), row.Display) << row.BitShift;
    const auto out = u.Run({{row.In}});
    EXPECT_NEAR(out[0][0], row.Out, 1e-6) << row.BitShift << " " << row.In;
    // The text's own arithmetic: 2^(32 v) in double kept as a Single, the product as a Single.
    const float f = static_cast<float>(std::exp(32.0 * static_cast<double>(row.BitShift) * std::log(2.0)));
    EXPECT_EQ(out[0][0], std::clamp(row.In * f, -1.0f, 1.0f));
  }
}

TEST(QXPBitCrusherTest, InitAndTexts) {
  TUnit u(QXPBitCrusher::QXPCreateInstance);
  EXPECT_EQ(u.Get(0), 0.0f);
  EXPECT_EQ(u.Name(0), "Bit Shift");
  EXPECT_EQ(u.UnitName(0), "bits ");
  EXPECT_EQ(u.MinMax(0), std::make_pair(0, 32));
}

}  // namespace

}  // namespace qXPBitCrusherTestUnit
