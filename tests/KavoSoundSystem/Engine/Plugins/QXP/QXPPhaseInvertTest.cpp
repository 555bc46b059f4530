/*
 * Checks that the plugin negates every sample once its single parameter reaches 0.5 and otherwise
 * passes the input unchanged, and that its texts and stored state agree with this.
 */
#include <gtest/gtest.h>

#include "Engine/Plugins/QXP/QXPPhaseInvert.h"
#include "QXPTestHost.h"

// Own scope: the test executables compile their files in batches.
namespace qXPPhaseInvertTestUnit {

namespace {

using QXPTestHost::TUnit;

TEST(QXPPhaseInvertTest, PassesOrNegates) {
  const struct {
    float Active;
    const char* Display;
    float Factor;
  } rows[] = {{-1.0f, "off", 1.0f}, {0.0f, "off", 1.0f}, {0.49f, "off", 1.0f}, {0.5f, "on", -1.0f}, {1.0f, "on", -1.0f}};
  for (const auto& row : rows) {
    TUnit u(QXPPhaseInvert::QXPCreateInstance);
    if (row.Active != -1.0f) u.Set(0, row.Active);  // -1: the new instance as it is
    EXPECT_EQ(u.Display(0), row.Display);
    // Values beyond 1 and one as small as 1e-30 show that nothing is clipped or offset on the way.
    const std::vector<float> left = {0.25f, -1.5f, 0.0f, 3.0f}, right = {1e-30f, -0.125f, 0.7f, -2.0f};
    const auto out = u.Run({left, right});
    for (size_t i = 0; i < left.size(); ++i) {
      EXPECT_EQ(out[0][i], row.Factor * left[i]);
      EXPECT_EQ(out[1][i], row.Factor * right[i]);
    }
  }
}

TEST(QXPPhaseInvertTest, Texts) {
  TUnit u(QXPPhaseInvert::QXPCreateInstance);
  EXPECT_EQ(u.Name(0), "Active");
  EXPECT_EQ(u.UnitName(0), "");
  EXPECT_EQ(u.MinMax(0), std::make_pair(0, 1));
  // The length is passed explicitly because the bytes begin with zeros, which would end a C
  // string.
  u.SetState(QXPTestHost::Bytes("\x00\x00\x80\x3F", 4));  // 1.0
  EXPECT_EQ(u.Get(0), 1.0f);
  EXPECT_EQ(u.Display(0), "on");
}

}  // namespace

}  // namespace qXPPhaseInvertTestUnit
