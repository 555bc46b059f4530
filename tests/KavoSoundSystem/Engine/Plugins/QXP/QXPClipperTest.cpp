/*
 * Runs one set of samples through the clipper on two channels and checks that it limits them to
 * -1..1 while its only tested parameter is on, and passes them unchanged while it is off.
 */
#include <gtest/gtest.h>

#include "Engine/Plugins/QXP/QXPClipper.h"
#include "QXPTestHost.h"

// Own scope: the test executables compile their files in batches.
namespace qXPClipperTestUnit {

namespace {

using QXPTestHost::TUnit;

TEST(QXPClipperTest, ClipsWhileActive) {
  // The last value is the smallest float above 1, so it must come out as exactly 1.
  const std::vector<float> in = {1.5f, -3.0f, 0.25f, 1.0f, -1.0f, 1.0000001f};
  const struct {
    float Active;  // -1: the new instance
    const char* Display;
    std::vector<float> Out;
  } rows[] = {
      {-1.0f, "on", {1.0f, -1.0f, 0.25f, 1.0f, -1.0f, 1.0f}},
      {0.5f, "on", {1.0f, -1.0f, 0.25f, 1.0f, -1.0f, 1.0f}},
      {0.4f, "off", in},
  };
  for (const auto& row : rows) {
    TUnit u(QXPClipper::QXPCreateInstance);
    // Skipping Set leaves the initial value in place, which the first row checks.
    if (row.Active >= 0) u.Set(0, row.Active);
    EXPECT_EQ(u.Display(0), row.Display);
    const auto out = u.Run({in, in});
    EXPECT_EQ(out[0], row.Out);
    EXPECT_EQ(out[1], row.Out);
  }
}

TEST(QXPClipperTest, Texts) {
  TUnit u(QXPClipper::QXPCreateInstance);
  EXPECT_EQ(u.Name(0), "Active");
  EXPECT_EQ(u.MinMax(0), std::make_pair(0, 100));
  EXPECT_EQ(u.Get(0), 1.0f);
}

}  // namespace

}  // namespace qXPClipperTestUnit
