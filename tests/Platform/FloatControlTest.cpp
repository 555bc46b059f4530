// The thread floating-point control: rounding modes act on real arithmetic, masks round-trip,
// and the scope restores the caller's settings.

#include <gtest/gtest.h>

#include "Platform/FloatControl.h"

// Own scope: the test executables compile their files in batches.
namespace floatControlTestUnit {

using namespace Platform;

namespace {

// Kept out of reach of constant folding so the division runs under the current mode.
volatile double One = 1.0;
volatile double Three = 3.0;

}  // namespace

TEST(FloatControlTests, RoundingModesChangeArithmetic) {
  const TFloatRoundingMode old = SetRoundingMode(TFloatRoundingMode::Down);
  EXPECT_EQ(GetRoundingMode(), TFloatRoundingMode::Down);
  const double down = One / Three;
  SetRoundingMode(TFloatRoundingMode::Up);
  EXPECT_EQ(GetRoundingMode(), TFloatRoundingMode::Up);
  const double up = One / Three;
  SetRoundingMode(TFloatRoundingMode::Truncate);
  EXPECT_EQ(GetRoundingMode(), TFloatRoundingMode::Truncate);
  const double truncated = One / Three;
  EXPECT_EQ(SetRoundingMode(old), TFloatRoundingMode::Truncate);
  EXPECT_LT(down, up);
  EXPECT_EQ(down, truncated);
  EXPECT_EQ(GetRoundingMode(), TFloatRoundingMode::Nearest);
}

TEST(FloatControlTests, PrecisionIsAlwaysDoubleOnSse) {
  EXPECT_EQ(GetPrecisionMode(), TFloatPrecisionMode::Double);
  EXPECT_EQ(SetPrecisionMode(TFloatPrecisionMode::Single), TFloatPrecisionMode::Double);
  EXPECT_EQ(GetPrecisionMode(), TFloatPrecisionMode::Double);
}

TEST(FloatControlTests, ExceptionMaskRoundTripsAndScopeRestores) {
  EXPECT_EQ(GetExceptionMask(), AllFloatExceptions);
  const TFloatExceptionMask unmasked = AllFloatExceptions & ~feZeroDivide;
  EXPECT_EQ(SetExceptionMask(unmasked), AllFloatExceptions);
  EXPECT_EQ(GetExceptionMask(), unmasked);
  SetRoundingMode(TFloatRoundingMode::Up);
  {
    TFloatControlScope scope;
    EXPECT_EQ(GetExceptionMask(), AllFloatExceptions);
    EXPECT_EQ(GetRoundingMode(), TFloatRoundingMode::Nearest);
  }
  EXPECT_EQ(GetExceptionMask(), unmasked);
  EXPECT_EQ(GetRoundingMode(), TFloatRoundingMode::Up);
  SetRoundingMode(TFloatRoundingMode::Nearest);
  SetExceptionMask(AllFloatExceptions);
}

}  // namespace floatControlTestUnit
