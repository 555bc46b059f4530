// Timer fields, unit conversions with their rounding, and the lower bound of Sleep.
#include "KavoUtils/Lumo/LumoHighResolutionTimer.h"

#include <gtest/gtest.h>

#include <time.h>

// Own scope: the test executables compile their files in batches.
namespace lumoHighResolutionTimerTestUnit {

namespace {

// Checks the timer's derived intervals, its unit conversions and its two clock-dependent calls.
// The conversions are compared with exact numbers, including the rounding of negative input and
// the wrapped product. The clock calls can only be bounded, so they are bracketed by direct
// readings of the system clocks.
TEST(LumoHighResolutionTimer, FieldsOfAMicrosecondClock) {
  const TLumoHighResolutionTimer t;
  EXPECT_EQ(t.Frequency, 1000000);
  EXPECT_EQ(t.FrequencyShift, 0);
  EXPECT_EQ(t.MillisecondInterval, 1000);
  EXPECT_EQ(t.TwoMillisecondInterval, 2000);
  EXPECT_EQ(t.FourMillisecondInterval, 4000);
  EXPECT_EQ(t.QuarterSecondInterval, 250000);
  EXPECT_EQ(t.MinuteInterval, 60000000);
  EXPECT_EQ(t.HourInterval, 3600000000);
}

TEST(LumoHighResolutionTimer, Conversions) {
  const TLumoHighResolutionTimer t;
  struct Row {
    TLumoInt64 (TLumoHighResolutionTimer::*op)(TLumoInt64) const;
    const char* name;
    TLumoInt64 in, out;
  };
  // The results match adding half the divisor and then dividing with truncation toward zero, which
  // is lopsided for negative input: (-1499 + 500) / 1000 = 0, (-1500 + 500) / 1000 = -1, and -1 ms
  // gives (-1000000 + 500) / 1000 = -999. Microseconds equal ticks, so even INT64_MIN passes
  // through unchanged.
  const Row rows[] = {
      {&TLumoHighResolutionTimer::ToMilliseconds, "ToMilliseconds", 1499, 1},
      {&TLumoHighResolutionTimer::ToMilliseconds, "ToMilliseconds", 1500, 2},
      {&TLumoHighResolutionTimer::ToMilliseconds, "ToMilliseconds", -1499, 0},
      {&TLumoHighResolutionTimer::ToMilliseconds, "ToMilliseconds", -1500, -1},
      {&TLumoHighResolutionTimer::FromMilliseconds, "FromMilliseconds", 3, 3000},
      {&TLumoHighResolutionTimer::FromMilliseconds, "FromMilliseconds", -1, -999},
      {&TLumoHighResolutionTimer::ToNanoseconds, "ToNanoseconds", 7, 7000},
      {&TLumoHighResolutionTimer::ToNanoseconds, "ToNanoseconds", -1, -999},
      {&TLumoHighResolutionTimer::FromNanoseconds, "FromNanoseconds", 499, 0},
      {&TLumoHighResolutionTimer::FromNanoseconds, "FromNanoseconds", 500, 1},
      {&TLumoHighResolutionTimer::FromNanoseconds, "FromNanoseconds", 1499, 1},
      {&TLumoHighResolutionTimer::FromNanoseconds, "FromNanoseconds", 1500, 2},
      {&TLumoHighResolutionTimer::ToMicroseconds, "ToMicroseconds", -123456789, -123456789},
      {&TLumoHighResolutionTimer::FromMicroseconds, "FromMicroseconds", INT64_MIN, INT64_MIN},
  };
  for (const Row& r : rows) EXPECT_EQ((t.*r.op)(r.in), r.out) << r.name << "(" << r.in << ")";
  EXPECT_DOUBLE_EQ(t.ToFloatSeconds(1500000), 1.5);
  // Conversion from float seconds truncates toward zero instead of rounding: 1999999.9 becomes
  // 1999999 and -1.5 becomes -1.
  EXPECT_EQ(t.FromFloatSeconds(1.9999999), 1999999);
  EXPECT_EQ(t.FromFloatSeconds(-0.0000015), -1);
}

// Past about 2.5 hours the nanosecond product wraps at 64 bits instead of trapping.
TEST(LumoHighResolutionTimer, OutOfRangeConversionsWrap) {
  const TLumoHighResolutionTimer t;
  const TLumoInt64 time = 10000000000;  // about 2.8 hours
  // The product 10^19 exceeds INT64_MAX but fits 64 unsigned bits. Multiplying unsigned avoids
  // signed overflow, which is undefined, and the cast back gives a negative number.
  const TLumoInt64 wrapped = static_cast<TLumoInt64>(static_cast<TLumoUInt64>(time) * 1000000000u);
  EXPECT_EQ(t.ToNanoseconds(time), (wrapped + 500000) / 1000000);
  EXPECT_NE(t.ToNanoseconds(time), time * 1000);
}

TEST(LumoHighResolutionTimer, GetTimeFollowsTheWallClock) {
  const TLumoHighResolutionTimer t;
  timespec before, after;
  clock_gettime(CLOCK_REALTIME, &before);
  const TLumoHighResolutionTime now = t.GetTime();
  clock_gettime(CLOCK_REALTIME, &after);
  // Dividing nanoseconds by 1000 drops the fraction, so both bounds are in the timer's whole
  // microseconds.
  EXPECT_GE(now, before.tv_sec * 1000000 + before.tv_nsec / 1000);
  EXPECT_LE(now, after.tv_sec * 1000000 + after.tv_nsec / 1000);
}

TEST(LumoHighResolutionTimer, SleepLastsAtLeastTheDelay) {
  const TLumoHighResolutionTimer t;
  // Zero and negative delays must return too; for them the bound below holds trivially.
  for (TLumoHighResolutionTime delay : {TLumoHighResolutionTime(0), TLumoHighResolutionTime(-5),
                                        TLumoHighResolutionTime(1000), TLumoHighResolutionTime(3000),
                                        TLumoHighResolutionTime(12000)}) {
    timespec a, b;
    // Measured on the monotonic clock, since the wall clock can be set while the thread sleeps.
    clock_gettime(CLOCK_MONOTONIC, &a);
    t.Sleep(delay);
    clock_gettime(CLOCK_MONOTONIC, &b);
    // Whole microseconds, as the timer counts them.
    const TLumoInt64 elapsed = (b.tv_sec * 1000000 + b.tv_nsec / 1000) - (a.tv_sec * 1000000 + a.tv_nsec / 1000);
    // There is no upper bound, because the scheduler may wake the thread arbitrarily late.
    EXPECT_GE(elapsed, delay) << delay;
  }
}

}  // namespace

}  // namespace lumoHighResolutionTimerTestUnit
