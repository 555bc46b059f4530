#pragma once
// A clock in ticks of one microsecond with conversions to and from seconds, milliseconds,
// microseconds and nanoseconds, and a sleep that is more precise than a plain one.

#include "KavoUtils/Lumo/LumoAtomic.h"

#include <sys/time.h>
#include <time.h>

// Signed 64-bit ticks, for points in time and durations.
using TLumoHighResolutionTime = TLumoInt64;
using PLumoHighResolutionTime = TLumoHighResolutionTime*;
using PPLumoHighResolutionTime = PLumoHighResolutionTime*;
using TLumoTimeSpec = timespec;
using PLumoTimeSpec = TLumoTimeSpec*;
using TLumoTimeZone = struct timezone;
using PLumoTimeZone = TLumoTimeZone*;

class TLumoHighResolutionTimer {
public:
  TLumoHighResolutionTimer();

  // The wall-clock time (microseconds since the epoch), as the profiler stamps its records.
  TLumoHighResolutionTime GetTime() const;
  // Returns no earlier than Delay ticks after the call: sleeps in shrinking chunks while more than
  // 4 ms remain, yields while more than 2 ms remain, then spins. It measures on the monotonic
  // clock, so a change of the system time neither stretches nor cuts it short.
  void Sleep(TLumoHighResolutionTime Delay) const;

  double ToFloatSeconds(TLumoHighResolutionTime Time) const;
  TLumoHighResolutionTime FromFloatSeconds(double Seconds) const;
  TLumoInt64 ToMilliseconds(TLumoHighResolutionTime Time) const { return ToUnit(Time, 1000); }
  TLumoInt64 ToMicroseconds(TLumoHighResolutionTime Time) const { return ToUnit(Time, 1000000); }
  TLumoInt64 ToNanoseconds(TLumoHighResolutionTime Time) const { return ToUnit(Time, 1000000000); }
  TLumoHighResolutionTime FromMilliseconds(TLumoInt64 Count) const { return FromUnit(Count, 1000); }
  TLumoHighResolutionTime FromMicroseconds(TLumoInt64 Count) const { return FromUnit(Count, 1000000); }
  TLumoHighResolutionTime FromNanoseconds(TLumoInt64 Count) const { return FromUnit(Count, 1000000000); }

  const TLumoInt64 Frequency;
  const TLumoInt32 FrequencyShift;
  const TLumoInt64 MillisecondInterval;
  const TLumoInt64 TwoMillisecondInterval;
  const TLumoInt64 FourMillisecondInterval;
  const TLumoInt64 QuarterSecondInterval;
  const TLumoInt64 MinuteInterval;
  const TLumoInt64 HourInterval;

private:
  TLumoHighResolutionTime GetMonotonicTime() const;
  // Products and sums wrap at 64 bits; divisions truncate toward zero.
  TLumoInt64 ToUnit(TLumoHighResolutionTime Time, TLumoInt64 Unit) const;
  TLumoHighResolutionTime FromUnit(TLumoInt64 Count, TLumoInt64 Unit) const;
};
