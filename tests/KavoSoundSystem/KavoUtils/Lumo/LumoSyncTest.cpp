// Wait-result mapping, timed-wait deadlines, and the single-thread behaviour of events, mutexes,
// condition variables and semaphores.
#include "KavoUtils/Lumo/LumoSync.h"

#include <gtest/gtest.h>

#include <cerrno>

// Own scope: the test executables compile their files in batches.
namespace lumoSyncTestUnit {

namespace {

TEST(LumoWaitResult, PosixCodesMapToWaitResults) {
  // Three codes have a result of their own: 0, EINVAL and ETIMEDOUT. The other rows, negative
  // codes included, fall to wrError.
  const std::pair<int, TWaitResult> rows[] = {
      {0, wrSignaled}, {-1, wrError}, {-100, wrError}, {EINVAL, wrAbandoned},
      {ETIMEDOUT, wrTimeout}, {EINTR, wrError}, {EBUSY, wrError}, {EPERM, wrError},
  };
  for (auto [code, expected] : rows) EXPECT_EQ(LumoWaitResultFromCode(code), expected) << code;
}

TEST(LumoWaitDeadline, CarriesNanosecondsIntoSeconds) {
  struct Row {
    TLumoInt64 seconds, microseconds;
    TLumoUInt32 timeout;
    TLumoInt64 deadlineSeconds, deadlineNanoseconds;
  };
  // The timeout is in milliseconds and the start in seconds and microseconds. First row: 999999 µs
  // + 1500 ms = 2499999 µs, so 2 seconds carry over and 499999000 ns remain. The third row lands
  // on exactly one second and must give 11 and 0, since POSIX timed waits reject a nanosecond
  // field of 1000000000. The last row goes wrong if the scaled timeout is cut to 32 bits.
  const Row rows[] = {
      {10, 999999, 1500, 12, 499999000},
      {10, 0, 0, 10, 0},
      {10, 500000, 500, 11, 0},
      {0, 999999, 999, 1, 998999000},
      {5, 0, 4294967294u, 5 + 4294967, 294000000},  // about 49.7 days
  };
  for (const Row& r : rows) {
    const timespec t = LumoWaitDeadline(r.seconds, r.microseconds, r.timeout);
    EXPECT_EQ(t.tv_sec, r.deadlineSeconds) << r.timeout;
    EXPECT_EQ(t.tv_nsec, r.deadlineNanoseconds) << r.timeout;
  }
}

TEST(LumoEvent, AutoResetLetsOneWaitThroughPerSignal) {
  TLumoSimpleEvent e;
  // A timeout of 0 polls: the call reports the present state without blocking.
  EXPECT_EQ(e.WaitFor(0), wrTimeout);
  e.SetEvent();
  EXPECT_EQ(e.WaitFor(0), wrSignaled);
  EXPECT_EQ(e.WaitFor(0), wrTimeout);  // back to unsignalled
  e.SetEvent();
  e.SetEvent();  // signals do not add up
  // The infinite wait returns because a signal is pending; had both been lost, the test would hang
  // here. The wait after it is bounded, as it is expected to find nothing.
  EXPECT_EQ(e.WaitFor(LumoInfinite), wrSignaled);
  EXPECT_EQ(e.WaitFor(1), wrTimeout);
}

TEST(LumoEvent, ManualResetStaysSignalledUntilReset) {
  // The first argument selects manual reset, the second the initial state.
  TLumoEvent e(true, false);
  e.SetEvent();
  EXPECT_EQ(e.WaitFor(0), wrSignaled);
  EXPECT_EQ(e.WaitFor(0), wrSignaled);
  e.ResetEvent();
  EXPECT_EQ(e.WaitFor(0), wrTimeout);
  TLumoEvent initiallySet(false, true);
  // Being created signalled counts as one signal: with auto reset, the first wait uses it up.
  EXPECT_EQ(initiallySet.WaitFor(0), wrSignaled);
  EXPECT_EQ(initiallySet.WaitFor(0), wrTimeout);
}

TEST(LumoMutex, RecursiveOnlyWithARecursiveAttributeBlock) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // The second Acquire on the same thread depends on this type; a normal POSIX mutex would
  // deadlock there. Each Acquire needs its own Release before the mutex is free.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  TLumoMutex recursive(&attributes);
  pthread_mutexattr_destroy(&attributes);  // the mutex does not keep the block
  recursive.Acquire();
  recursive.Acquire();
  recursive.Release();
  recursive.Release();

  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
  TLumoMutex checking(&attributes);
  pthread_mutexattr_destroy(&attributes);
  checking.Acquire();
  checking.Release();

  TLumoMutex plain;
  plain.Acquire();
  plain.Release();
}

TEST(LumoConditionVariable, TimedWaitWithoutSignalTimesOut) {
  TLumoConditionVariableLock lock;
  TLumoConditionVariable cv;
  // The lock must be held when Wait is called, and a wait that times out returns with it held
  // again. That is why one Acquire covers both waits and the Release after them is due.
  lock.Acquire();
  EXPECT_EQ(cv.Wait(lock, 0), wrTimeout);
  EXPECT_EQ(cv.Wait(lock, 2), wrTimeout);
  lock.Release();
  cv.Signal();  // with nobody waiting: no effect
  cv.Broadcast();
}

TEST(LumoSemaphore, CountsUnits) {
  TLumoSemaphore s(0, 1);
  // A request that is not positive is an error for Acquire, while Release answers it with 0 and
  // adds nothing.
  EXPECT_EQ(s.Acquire(0), wrError);
  EXPECT_EQ(s.Acquire(-2), wrError);
  EXPECT_EQ(s.Release(0), 0);
  EXPECT_EQ(s.Release(-1), 0);
  // The maximum is not enforced: released twice, acquired twice.
  EXPECT_EQ(s.Release(2), 2);
  EXPECT_EQ(s.Acquire(2), wrSignaled);
  // The count is back at 0 here, so these three units cover exactly the three single acquires that
  // follow. The one without arguments would block if a unit were missing.
  EXPECT_EQ(s.Release(3), 3);
  EXPECT_EQ(s.Acquire(1), wrSignaled);
  s.Acquire();
  EXPECT_EQ(s.Acquire(1), wrSignaled);
  EXPECT_EQ(s.InitialCount, 0);
  EXPECT_EQ(s.MaximumCount, 1);
}

TEST(LumoInvertedSemaphore, AcquireAddsUpToTheMaximum) {
  // Acquire returns the change in the count, which may be less than the request: 8 + 5 is cut to
  // 10, so 2 are added. From 12 the cut to 10 makes the change -2.
  struct Row {
    TLumoInt32 initial, maximum, request, added, newCount;
  };
  const Row rows[] = {
      {8, 10, 5, 2, 10}, {8, 10, 2, 2, 10}, {10, 10, 1, 0, 10}, {3, 10, 0, 0, 3},
      {3, 10, -4, 0, 3}, {0, 10, 9, 9, 9},
      {12, 10, 1, -2, 10},  // above the maximum: the first positive request brings it down
      {0x7FFFFFF0, 0x7FFFFFFF, 0x7FFFFFF0, 15, 0x7FFFFFFF},  // summed in 64 bits
  };
  for (const Row& r : rows) {
    TLumoInvertedSemaphore s(r.initial, r.maximum);
    // A value that no row expects, so the check on n fails if Acquire does not write the new
    // count, also when it adds nothing.
    TLumoInt32 n = -99;
    EXPECT_EQ(s.Acquire(r.request, n), r.added) << r.initial << "+" << r.request;
    EXPECT_EQ(n, r.newCount);
    EXPECT_EQ(s.GetCurrentCount(), r.newCount);
  }
}

TEST(LumoInvertedSemaphore, ReleaseRemovesDownToZero) {
  struct Row {
    TLumoInt32 initial, request, removed, newCount;
  };
  // Release removes the smaller of the count and the request: 3 with a request of 5 gives up 3 and
  // ends at 0, never below. Requests of 0 or less remove nothing and still report the count.
  const Row rows[] = {{3, 5, 3, 0}, {5, 3, 3, 2}, {0, 0, 0, 0}, {4, -1, 0, 4}, {4, 0, 0, 4}};
  for (const Row& r : rows) {
    TLumoInvertedSemaphore s(r.initial, 100);
    TLumoInt32 n = -99;
    EXPECT_EQ(s.Release(r.request, n), r.removed) << r.initial << "-" << r.request;
    EXPECT_EQ(n, r.newCount);
  }
}

TEST(LumoInvertedSemaphore, WaitPassesOnlyAtZero) {
  TLumoInvertedSemaphore s(0, 10);
  EXPECT_EQ(s.Wait(0), wrSignaled);
  // Without a timeout this returns only because the count is 0.
  EXPECT_EQ(s.Wait(), wrSignaled);
  // Each call without arguments adds one, so the count is 2 and it takes both releases below
  // before Wait passes again.
  s.Acquire();
  s.Acquire();
  EXPECT_EQ(s.Wait(0), wrTimeout);
  EXPECT_EQ(s.GetCurrentCount(), 2);
  s.Release();
  s.Release();
  EXPECT_EQ(s.Wait(0), wrSignaled);
}

}  // namespace

}  // namespace lumoSyncTestUnit
