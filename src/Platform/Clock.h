#pragma once
// The tick source of the engine's timed threads: monotonic milliseconds and a sleep. The real
// form reads CLOCK_MONOTONIC; the fake form is a clock that tests move by hand, so that a thread
// that paces itself by the clock can be stepped without waiting for real time.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Platform {

class TClock {
public:
  virtual ~TClock() = default;
  virtual uint64_t Milliseconds() = 0;
  virtual void Sleep(uint32_t Milliseconds) = 0;
  // Makes the sleeps in progress return early (a thread being stopped checks its flag then, a
  // thread waiting for work looks for it).
  virtual void Interrupt() = 0;
  // How many interrupts there have been. A sleep given that count as Since returns at once when
  // an interrupt has come since, so a wake-up sent between the count and the sleep is not lost.
  virtual uint64_t Interrupts() = 0;
  virtual void SleepUnlessInterrupted(uint32_t Milliseconds, uint64_t Since) = 0;
  // Sleeps until the clock reads At (returns at once when it already does) or an interrupt comes.
  // A thread that works its wake-up time out from an earlier reading wakes on time even when it
  // was held up between that reading and the sleep.
  virtual void SleepUntil(uint64_t At) = 0;
};

class TClockMonotonic final : public TClock {
public:
  uint64_t Milliseconds() override;
  void Sleep(uint32_t Milliseconds) override;
  void Interrupt() override;
  uint64_t Interrupts() override;
  void SleepUnlessInterrupted(uint32_t Milliseconds, uint64_t Since) override;
  void SleepUntil(uint64_t At) override;

private:
  std::mutex Lock;
  std::condition_variable Changed;
  uint64_t InterruptCount = 0;
};

// The clock of the process (a TClockMonotonic).
TClock& SystemClock();

// The processor time every thread of the process but the calling one has had, in microseconds:
// with the caller waiting, what it grows by is the work of the others (a plug-in's own threads).
uint64_t OtherThreadsProcessorMicroseconds();

// A clock that stands still until Advance is called. Sleep blocks until the clock has moved past
// the wake-up time (or Release was called), so a sleeping thread moves only when the test says.
class TClockFake final : public TClock {
public:
  explicit TClockFake(uint64_t Start = 0) : Now(Start) {}
  uint64_t Milliseconds() override;
  void Sleep(uint32_t Milliseconds) override;
  void Interrupt() override;
  uint64_t Interrupts() override;
  void SleepUnlessInterrupted(uint32_t Milliseconds, uint64_t Since) override;
  void SleepUntil(uint64_t At) override;

  void Advance(uint64_t Milliseconds);
  // Blocks until at least Count sleeps have begun since the clock was made (each Sleep call
  // counts once). Lets a test wait until a thread has finished its work and gone to sleep.
  void WaitForSleeps(uint64_t Count);
  uint64_t Sleeps();
  // Blocks until at least Count threads sleep with a wake-up time still ahead of the clock: the
  // threads have done all the work the current time allows.
  void WaitForIdle(size_t Count);
  // Wakes every sleeper now and makes every later Sleep return at once (for shutting down).
  void Release();

private:
  std::mutex Lock;
  std::condition_variable Changed;
  uint64_t Now;
  uint64_t SleepCount = 0;
  uint64_t InterruptCount = 0;
  std::vector<uint64_t> Wakes;  // wake-up times of the sleeps in progress
  bool Released = false;

  void SleepLocked(std::unique_lock<std::mutex>& Guard, uint64_t Wake, uint64_t Since);
};

}  // namespace Platform
