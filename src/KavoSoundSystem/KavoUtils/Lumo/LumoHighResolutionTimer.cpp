/*
 * Reads the wall clock and the monotonic clock as microsecond counts, converts between ticks and
 * other units, and sleeps by measuring again after each pause. The constructor derives the fixed
 * intervals from Frequency, and Sleep compares the time left with two of them. Both integer
 * conversions add half the divisor before dividing, and they multiply through unsigned helpers so
 * that an overflow wraps instead of being undefined.
 */
#include "KavoUtils/Lumo/LumoHighResolutionTimer.h"

#include <sys/select.h>
#include <sys/time.h>

namespace {

TLumoInt64 WrapMul(TLumoInt64 a, TLumoInt64 b) {
  return static_cast<TLumoInt64>(static_cast<TLumoUInt64>(a) * static_cast<TLumoUInt64>(b));
}

TLumoInt64 WrapAdd(TLumoInt64 a, TLumoInt64 b) {
  return static_cast<TLumoInt64>(static_cast<TLumoUInt64>(a) + static_cast<TLumoUInt64>(b));
}

}  // namespace

// The intervals read Frequency, which works because the class declares it before them. Each is
// rounded to the nearest tick: (1000000 + 125) / 250 gives 4000.
TLumoHighResolutionTimer::TLumoHighResolutionTimer()
    : Frequency(1000000),
      FrequencyShift(0),
      MillisecondInterval((Frequency + 500) / 1000),
      TwoMillisecondInterval((Frequency + 250) / 500),
      FourMillisecondInterval((Frequency + 125) / 250),
      QuarterSecondInterval((Frequency + 2) / 4),
      MinuteInterval(Frequency * 60),
      HourInterval(Frequency * 3600) {}

TLumoHighResolutionTime TLumoHighResolutionTimer::GetTime() const {
  timeval tv;
  gettimeofday(&tv, nullptr);
  const TLumoUInt64 us = static_cast<TLumoUInt64>(WrapAdd(WrapMul(tv.tv_sec, 1000000), tv.tv_usec));
  return static_cast<TLumoHighResolutionTime>(us >> (FrequencyShift & 63));
}

TLumoHighResolutionTime TLumoHighResolutionTimer::GetMonotonicTime() const {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const TLumoUInt64 us = static_cast<TLumoUInt64>(WrapAdd(WrapMul(ts.tv_sec, 1000000), ts.tv_nsec / 1000));
  return static_cast<TLumoHighResolutionTime>(us >> (FrequencyShift & 63));
}

void TLumoHighResolutionTimer::Sleep(TLumoHighResolutionTime Delay) const {
  if (Delay <= 0) return;
  TLumoHighResolutionTime now = GetMonotonicTime();
  const TLumoHighResolutionTime end = now + Delay;
  while (now + FourMillisecondInterval < end) {
    // Sleeps for a quarter of the remainder, so a late wake-up eats into the other three quarters:
    // with 10000 ticks left, 10002 >> 2 gives 2500.
    const TLumoInt64 chunk = static_cast<TLumoInt64>(static_cast<TLumoUInt64>(end - now + 2) >> 2);
    if (chunk <= 0) break;
    timespec request{static_cast<time_t>(chunk / 1000000), static_cast<long>((chunk % 1000000) * 1000)};
    nanosleep(&request, nullptr);  // an interrupted sleep just ends early: the loop measures again
    now = GetMonotonicTime();
  }
  while (now + TwoMillisecondInterval < end) {
    timeval zero{0, 0};
    select(0, nullptr, nullptr, nullptr, &zero);
    now = GetMonotonicTime();
  }
  while (now < end) now = GetMonotonicTime();
}

double TLumoHighResolutionTimer::ToFloatSeconds(TLumoHighResolutionTime Time) const {
  return static_cast<double>(Time) / static_cast<double>(Frequency);
}

TLumoHighResolutionTime TLumoHighResolutionTimer::FromFloatSeconds(double Seconds) const {
  return static_cast<TLumoHighResolutionTime>(Seconds * static_cast<double>(Frequency));
}

TLumoInt64 TLumoHighResolutionTimer::ToUnit(TLumoHighResolutionTime Time, TLumoInt64 Unit) const {
  if (Frequency == Unit) return Time;
  // Half of Frequency rounds a non-negative time to the nearest unit: 1500 ticks in milliseconds
  // are (1500000 + 500000) / 1000000 = 2.
  const TLumoInt64 half = static_cast<TLumoInt64>(static_cast<TLumoUInt64>(Frequency + 1) >> 1);
  return WrapAdd(WrapMul(Time, Unit), half) / Frequency;
}

TLumoHighResolutionTime TLumoHighResolutionTimer::FromUnit(TLumoInt64 Count, TLumoInt64 Unit) const {
  if (Frequency == Unit) return Count;
  // Here the unit is the divisor: 1500 nanoseconds become (1500000000 + 500000000) / 1000000000 =
  // 2 ticks.
  return WrapAdd(WrapMul(Count, Frequency), Unit / 2) / Unit;
}
