// The clocks' sleeps end early on an interrupt, and one that came between reading the count of
// interrupts and beginning the sleep is not lost.

#include "Platform/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// Own scope: the test executables compile their files in batches.
namespace clockTestUnit {

TEST(Clock, AnInterruptEndsASleepEvenOneSentBeforeItBegan) {
  Platform::TClockMonotonic monotonic;
  Platform::TClockFake fake;
  for (Platform::TClock* clock : {static_cast<Platform::TClock*>(&monotonic), static_cast<Platform::TClock*>(&fake)}) {
    const auto start = std::chrono::steady_clock::now();
    // Sent before the sleep: it returns at once.
    const uint64_t since = clock->Interrupts();
    clock->Interrupt();
    clock->SleepUnlessInterrupted(60000, since);
    // Sent while it sleeps.
    std::thread waker([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      clock->Interrupt();
    });
    clock->SleepUnlessInterrupted(60000, clock->Interrupts());
    waker.join();
    // Either sleep left to its length would have taken a minute.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  }
  // Without an interrupt the monotonic clock sleeps its length.
  const auto start = std::chrono::steady_clock::now();
  monotonic.Sleep(20);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

}  // namespace clockTestUnit
