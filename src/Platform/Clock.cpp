/*
 * Two clocks share one interface here: one sleeps in real time on a condition variable, the other
 * moves only when Advance adds to it. In both, a mutex guards an interrupt count, and a sleep ends
 * early once that count differs from the value it was given. To miss no wake-up, a thread reads
 * Interrupts, looks for work, then passes the count to SleepUnlessInterrupted. The fake clock also
 * counts its sleeps and lists those in progress, which WaitForSleeps and WaitForIdle watch.
 */
#include "Platform/Clock.h"

#include <time.h>

#include <algorithm>
#include <chrono>

namespace Platform {

uint64_t OtherThreadsProcessorMicroseconds() {
  const auto micro = [](clockid_t Clock) {
    timespec ts{};
    clock_gettime(Clock, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
  };
  // The thread's own time is read last: the process's then never counts less than it.
  const uint64_t process = micro(CLOCK_PROCESS_CPUTIME_ID);
  const uint64_t own = micro(CLOCK_THREAD_CPUTIME_ID);
  // An unsigned difference below zero would wrap to a huge number, hence the floor at 0.
  return process > own ? process - own : 0;
}

uint64_t TClockMonotonic::Milliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void TClockMonotonic::Sleep(uint32_t Milliseconds) { SleepUnlessInterrupted(Milliseconds, Interrupts()); }

void TClockMonotonic::SleepUnlessInterrupted(uint32_t Milliseconds, uint64_t Since) {
  std::unique_lock<std::mutex> guard(Lock);
  // The condition variable waits on the steady (monotonic) clock.
  Changed.wait_for(guard, std::chrono::milliseconds(Milliseconds), [&] { return InterruptCount != Since; });
}

void TClockMonotonic::SleepUntil(uint64_t At) {
  // Counted before the clock is read, so an interrupt that lands between the reading and the sleep
  // still ends it.
  const uint64_t since = Interrupts();
  const uint64_t now = Milliseconds();
  // Clamped before narrowing: a wait of 4294967297 ms would otherwise be cut to 1 ms.
  if (At > now) SleepUnlessInterrupted(static_cast<uint32_t>(std::min<uint64_t>(At - now, UINT32_MAX)), since);
}

void TClockMonotonic::Interrupt() {
  std::lock_guard<std::mutex> guard(Lock);
  ++InterruptCount;
  Changed.notify_all();
}

uint64_t TClockMonotonic::Interrupts() {
  std::lock_guard<std::mutex> guard(Lock);
  return InterruptCount;
}

TClock& SystemClock() {
  static TClockMonotonic clock;
  return clock;
}

uint64_t TClockFake::Milliseconds() {
  std::lock_guard<std::mutex> guard(Lock);
  return Now;
}

void TClockFake::Sleep(uint32_t Milliseconds) { SleepUnlessInterrupted(Milliseconds, Interrupts()); }

uint64_t TClockFake::Interrupts() {
  std::lock_guard<std::mutex> guard(Lock);
  return InterruptCount;
}

void TClockFake::SleepUnlessInterrupted(uint32_t Milliseconds, uint64_t Since) {
  std::unique_lock<std::mutex> guard(Lock);
  SleepLocked(guard, Now + Milliseconds, Since);
}

void TClockFake::SleepUntil(uint64_t At) {
  std::unique_lock<std::mutex> guard(Lock);
  SleepLocked(guard, At, InterruptCount);
}

// Called with Lock held. The wake-up time is kept in Wakes while the sleep lasts, for WaitForIdle.
void TClockFake::SleepLocked(std::unique_lock<std::mutex>& Guard, uint64_t Wake, uint64_t Since) {
  // Counted even when the wake-up time has already passed and the wait below returns at once.
  ++SleepCount;
  Wakes.push_back(Wake);
  Changed.notify_all();
  Changed.wait(Guard, [&] { return Released || Now >= Wake || InterruptCount != Since; });
  for (size_t i = 0; i < Wakes.size(); ++i) {
    // Other sleeps may have shifted the list, so the entry is found by value; equal times are
    // interchangeable, and only one is removed.
    if (Wakes[i] == Wake) {
      Wakes.erase(Wakes.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  Changed.notify_all();
}

void TClockFake::WaitForIdle(size_t Count) {
  std::unique_lock<std::mutex> guard(Lock);
  Changed.wait(guard, [&] {
    size_t idle = 0;
    // A sleeper whose time has come stays listed until it runs again, but is not idle: at Now 100,
    // wake-ups at 100 and 150 count as one.
    for (uint64_t wake : Wakes) idle += wake > Now ? 1 : 0;
    return idle >= Count;
  });
}

void TClockFake::Interrupt() {
  std::lock_guard<std::mutex> guard(Lock);
  ++InterruptCount;
  Changed.notify_all();
}

void TClockFake::Advance(uint64_t Milliseconds) {
  std::lock_guard<std::mutex> guard(Lock);
  Now += Milliseconds;
  Changed.notify_all();
}

void TClockFake::WaitForSleeps(uint64_t Count) {
  std::unique_lock<std::mutex> guard(Lock);
  Changed.wait(guard, [&] { return SleepCount >= Count; });
}

uint64_t TClockFake::Sleeps() {
  std::lock_guard<std::mutex> guard(Lock);
  return SleepCount;
}

void TClockFake::Release() {
  std::lock_guard<std::mutex> guard(Lock);
  // Stays set, so later sleeps pass straight through; Now itself does not move.
  Released = true;
  Changed.notify_all();
}

}  // namespace Platform
