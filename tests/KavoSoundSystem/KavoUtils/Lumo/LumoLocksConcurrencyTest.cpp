// Every lock kind under contention (run under ThreadSanitizer too): mutual exclusion, reader/writer
// consistency, the hand-over points the locks promise, wake-ups that must not be lost, and waits
// that a signal handler interrupts.
#include "KavoUtils/Lumo/Lumo.h"
#include "KavoUtils/Lumo/LumoReadWriteLock.h"
#include "KavoUtils/Lumo/LumoSpinLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>
#include <vector>

// Own scope: the test executables compile their files in batches.
namespace lumoLocksConcurrencyTestUnit {

namespace {

constexpr int Threads = 4;
constexpr int Rounds = 2000;
// A generous bound that turns a lost wake-up into a failure instead of a hang.
constexpr TLumoUInt32 LostWakeUpLimit = 20000;

void RunThreads(int count, const std::function<void(int)>& body) {
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) threads.emplace_back(body, i);
  for (auto& t : threads) t.join();
}

void SpinUntil(const std::function<bool()>& condition) {
  while (!condition()) TLumo::Yield();
}

// Counts plainly inside the lock; a second thread inside at the same time trips the flag (and
// ThreadSanitizer reports the counter).
struct ExclusionProbe {
  std::atomic<bool> inside{false};
  std::atomic<int> overlaps{0};
  long counter = 0;

  void Enter() {
    if (inside.exchange(true)) ++overlaps;
    ++counter;
  }
  void Leave() { inside.store(false); }
};

void ExpectExclusive(const std::function<void()>& acquire, const std::function<void()>& release) {
  ExclusionProbe probe;
  RunThreads(Threads, [&](int) {
    for (int i = 0; i < Rounds; ++i) {
      acquire();
      probe.Enter();
      probe.Leave();
      release();
    }
  });
  EXPECT_EQ(probe.overlaps.load(), 0);
  EXPECT_EQ(probe.counter, long(Threads) * Rounds);
}

TEST(LumoLocksConcurrency, ExclusiveLocksExcludeEachOther) {
  TLumoCriticalSection cs;
  ExpectExclusive([&] { cs.Acquire(); cs.Enter(); }, [&] { cs.Leave(); cs.Release(); });
  TLumoMutex mutex;
  ExpectExclusive([&] { mutex.Acquire(); }, [&] { mutex.Release(); });
  TLumoConditionVariableLock cvLock;
  ExpectExclusive([&] { cvLock.Acquire(); }, [&] { cvLock.Release(); });
  TLumoSlimReaderWriterLock slim;
  ExpectExclusive([&] { slim.Acquire(); }, [&] { slim.Release(); });
  TLumoSpinLock spin;
  ExpectExclusive([&] { spin.Acquire(); }, [&] { spin.Release(); });
  TLumoBenaphore benaphore;
  ExpectExclusive([&] { benaphore.Acquire(); }, [&] { benaphore.Release(); });
  TLumoRecursiveBenaphore recursive;
  ExpectExclusive([&] { recursive.Acquire(); recursive.Acquire(); }, [&] { recursive.Release(); recursive.Release(); });
  TLumoSemaphore semaphore(1, 1);
  ExpectExclusive([&] { semaphore.Acquire(); }, [&] { semaphore.Release(); });
  TLumoMultipleReaderSingleWriterLock rw;
  ExpectExclusive([&] { rw.AcquireWrite(); }, [&] { rw.ReleaseWrite(); });
  TLumoMultipleReaderSingleWriterSpinLock spinRW;
  ExpectExclusive([&] { spinRW.AcquireWrite(); }, [&] { spinRW.ReleaseWrite(); });
  TLumoInt32 word = 0;
  ExpectExclusive([&] { TLumoMultipleReaderSingleWriterSpinLock::AcquireWrite(word); },
                  [&] { TLumoMultipleReaderSingleWriterSpinLock::ReleaseWrite(word); });
}

TEST(LumoLocksConcurrency, TryAcquireLoopsExcludeEachOther) {
  TLumoSpinLock spin;
  ExpectExclusive([&] { SpinUntil([&] { return spin.TryAcquire() != 0; }); }, [&] { spin.Release(); });
  TLumoBenaphore benaphore;
  ExpectExclusive([&] { SpinUntil([&] { return benaphore.TryAcquire() != 0; }); }, [&] { benaphore.Release(); });
  TLumoRecursiveBenaphore recursive;
  ExpectExclusive([&] { SpinUntil([&] { return recursive.TryAcquire() != 0; }); }, [&] { recursive.Release(); });
  TLumoCriticalSection cs;
  ExpectExclusive([&] { SpinUntil([&] { return cs.TryEnter(); }); }, [&] { cs.Leave(); });
}

// Writers keep two fields equal; readers must never see them differ. Readers that upgrade read
// again under the write side, since the upgrade is not atomic.
template <class Lock> void ExpectReadersSeeWholeWrites(Lock& lock) {
  long a = 0, b = 0;
  std::atomic<int> torn{0};
  RunThreads(Threads, [&](int index) {
    for (int i = 0; i < Rounds; ++i) {
      if ((i + index) % 4 == 0) {
        lock.AcquireWrite();
        ++a;
        ++b;
        lock.WriteToRead();
        if (a != b) ++torn;
        lock.ReleaseRead();
      } else {
        lock.AcquireRead();
        if (a != b) ++torn;
        if (i % 7 == 0) {
          lock.ReadToWrite();
          ++a;
          ++b;
          lock.ReleaseWrite();
        } else {
          lock.ReleaseRead();
        }
      }
    }
  });
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(a, b);
}

TEST(LumoLocksConcurrency, ReaderWriterLocksKeepWritesWhole) {
  TLumoMultipleReaderSingleWriterLock blocking;
  ExpectReadersSeeWholeWrites(blocking);
  TLumoMultipleReaderSingleWriterSpinLock spin;
  ExpectReadersSeeWholeWrites(spin);
  EXPECT_EQ(spin.GetState(), 0);
}

// Two readers inside (word 4): a writer announces itself (5) and waits; new readers wait behind it
// and get in only after the writer has released.
TEST(LumoLocksConcurrency, SpinWriterGoesBeforeLaterReaders) {
  using SpinRW = TLumoMultipleReaderSingleWriterSpinLock;
  TLumoInt32 word = 0;
  SpinRW::AcquireRead(word);
  SpinRW::AcquireRead(word);
  ASSERT_EQ(word, 4);
  std::atomic<bool> writerIn{false}, letWriterGo{false}, readerIn{false};
  std::thread writer([&] {
    SpinRW::AcquireWrite(word);
    writerIn = true;
    SpinUntil([&] { return letWriterGo.load(); });
    SpinRW::ReleaseWrite(word);
  });
  SpinUntil([&] { return __atomic_load_n(&word, __ATOMIC_SEQ_CST) == 5; });
  EXPECT_FALSE(SpinRW::TryAcquireRead(word));
  std::thread reader([&] {
    SpinRW::AcquireRead(word);
    readerIn = true;
    SpinRW::ReleaseRead(word);
  });
  EXPECT_FALSE(writerIn.load());
  SpinRW::ReleaseRead(word);
  SpinRW::ReleaseRead(word);
  SpinUntil([&] { return writerIn.load(); });
  EXPECT_EQ(__atomic_load_n(&word, __ATOMIC_SEQ_CST), 1);
  EXPECT_FALSE(readerIn.load());
  letWriterGo = true;
  writer.join();
  reader.join();
  EXPECT_TRUE(readerIn.load());
  EXPECT_EQ(word, 0);
}

TEST(LumoLocksConcurrency, SlimLockTryAcquireFailsWhileHeldElsewhere) {
  TLumoSlimReaderWriterLock lock;
  lock.Acquire();
  bool got = true;
  std::thread([&] { got = lock.TryAcquire(); }).join();
  EXPECT_FALSE(got);
  lock.Release();
  std::thread([&] {
    got = lock.TryAcquire();
    if (got) lock.Release();
  }).join();
  EXPECT_TRUE(got);
}

TEST(LumoLocksConcurrency, ContendedBenaphoreParksUntilRelease) {
  TLumoBenaphore b;
  b.Acquire();
  std::atomic<bool> entered{false};
  std::thread second([&] {
    b.Acquire();
    entered = true;
    b.Release();
  });
  SpinUntil([&] { return b.GetCount() == 2; });
  EXPECT_FALSE(entered.load());
  EXPECT_EQ(b.TryAcquire(), LumoBool32False);
  b.Release();
  second.join();
  EXPECT_TRUE(entered.load());
  EXPECT_EQ(b.GetCount(), 0);
}

TEST(LumoLocksConcurrency, RecursiveBenaphoreBelongsToItsHolder) {
  TLumoRecursiveBenaphore b;
  b.Acquire();
  TLumoBool32 tried = LumoBool32True;
  bool threw = false;
  std::thread other([&] {
    tried = b.TryAcquire();
    try {
      b.Release();
    } catch (const ELumoRecursiveBenaphore&) {
      threw = true;
    }
  });
  other.join();
  EXPECT_EQ(tried, LumoBool32False);
  EXPECT_TRUE(threw);
  EXPECT_EQ(b.GetCount(), 1);
  b.Release();
  EXPECT_EQ(b.GetCount(), 0);
}

// Two auto-reset events pass a token back and forth; each side may signal before the other
// waits. A lost signal would leave both waiting.
TEST(LumoLocksConcurrency, EventPingPongLosesNoSignal) {
  TLumoSimpleEvent ping, pong;
  constexpr int Exchanges = 5000;
  std::atomic<int> failures{0};
  std::thread partner([&] {
    for (int i = 0; i < Exchanges; ++i) {
      if (ping.WaitFor(LostWakeUpLimit) != wrSignaled) ++failures;
      pong.SetEvent();
    }
  });
  for (int i = 0; i < Exchanges; ++i) {
    ping.SetEvent();
    if (pong.WaitFor(LostWakeUpLimit) != wrSignaled) ++failures;
  }
  partner.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(LumoLocksConcurrency, ManualResetEventReleasesEveryWaiter) {
  TLumoEvent gate(true, false);
  std::atomic<int> passed{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < Threads; ++i)
    waiters.emplace_back([&] {
      if (gate.WaitFor(LostWakeUpLimit) == wrSignaled) ++passed;
    });
  gate.SetEvent();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(passed.load(), Threads);
}

// Each auto-reset signal lets exactly one of several waiters through.
TEST(LumoLocksConcurrency, AutoResetEventPassesOneWaiterPerSignal) {
  TLumoSimpleEvent e;
  std::atomic<int> passed{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < Threads; ++i)
    waiters.emplace_back([&] {
      if (e.WaitFor(LostWakeUpLimit) == wrSignaled) ++passed;
    });
  for (int i = 0; i < Threads; ++i) {
    e.SetEvent();
    SpinUntil([&] { return passed.load() == i + 1; });
  }
  for (auto& t : waiters) t.join();
  EXPECT_EQ(passed.load(), Threads);
  EXPECT_EQ(e.WaitFor(0), wrTimeout);
}

TEST(LumoLocksConcurrency, ConditionVariableHandsOverEveryItem) {
  TLumoConditionVariableLock lock;
  TLumoConditionVariable cv;
  int available = 0, taken = 0;
  constexpr int Items = 4000;
  std::thread consumer([&] {
    lock.Acquire();
    while (taken < Items) {
      while (available == 0) cv.Wait(lock);
      --available;
      ++taken;
    }
    lock.Release();
  });
  for (int i = 0; i < Items; ++i) {
    lock.Acquire();
    ++available;
    if (i % 2) cv.Signal(); else cv.Broadcast();
    lock.Release();
  }
  consumer.join();
  EXPECT_EQ(taken, Items);
  EXPECT_EQ(available, 0);
}

TEST(LumoLocksConcurrency, InvertedSemaphoreWakesAllWaitersAtZero) {
  TLumoInvertedSemaphore s(0, 100);
  TLumoInt32 n;
  s.Acquire(3, n);
  std::atomic<int> signaled{0}, started{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < Threads; ++i)
    waiters.emplace_back([&] {
      ++started;
      if (s.Wait() == wrSignaled) ++signaled;
    });
  SpinUntil([&] { return started.load() == Threads; });
  EXPECT_EQ(s.Release(5, n), 3);
  EXPECT_EQ(n, 0);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(signaled.load(), Threads);
}

// Workers add and remove units; a waiter that returns must find the count at zero.
TEST(LumoLocksConcurrency, InvertedSemaphoreWaitEndsOnlyAtZero) {
  TLumoInvertedSemaphore s(0, 1000);
  for (int round = 0; round < 50; ++round) {
    TLumoInt32 n;
    s.Acquire(Threads, n);
    std::vector<std::thread> workers;
    for (int i = 0; i < Threads; ++i) workers.emplace_back([&] { s.Release(); });
    EXPECT_EQ(s.Wait(), wrSignaled);
    EXPECT_EQ(s.GetCurrentCount(), 0);
    for (auto& t : workers) t.join();
  }
}

// Every thread writes its cycle number before Wait; after Wait, all threads must have written it.
// Exactly one thread per cycle gets true. Cycles follow each other without a pause, so arrivals of
// the next cycle meet threads still leaving the previous one.
TEST(LumoLocksConcurrency, BarrierHoldsEveryCycleTogether) {
  constexpr int Count = 3, Cycles = 300;
  TLumoBarrier barrier(Count);
  std::atomic<int> reached[Count] = {};
  std::atomic<int> winners{0}, early{0};
  RunThreads(Count, [&](int index) {
    for (int cycle = 1; cycle <= Cycles; ++cycle) {
      reached[index] = cycle;
      if (barrier.Wait()) ++winners;
      for (int other = 0; other < Count; ++other)
        if (reached[other].load() < cycle) ++early;
    }
  });
  EXPECT_EQ(winners.load(), Cycles);
  EXPECT_EQ(early.load(), 0);
}

// ---- waits interrupted by a signal handler installed without SA_RESTART ----
// ThreadSanitizer defers asynchronous signals to points of its own choosing, and a signal that
// reaches a thread just as it enters a blocking wait can stay pending for good; these tests run in
// the AddressSanitizer build only.

#if defined(__SANITIZE_THREAD__)
#define SKIP_WHERE_SIGNALS_ARE_DEFERRED() GTEST_SKIP() << "signal delivery is deferred under ThreadSanitizer"
#else
#define SKIP_WHERE_SIGNALS_ARE_DEFERRED() (void)0
#endif

std::atomic<int> signalsHandled{0};

void CountSignal(int) { signalsHandled.fetch_add(1, std::memory_order_relaxed); }

struct InterruptingSignal {
  struct sigaction previous {};
  InterruptingSignal() {
    struct sigaction action {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: blocking calls fail with EINTR
    sigaction(SIGUSR1, &action, &previous);
  }
  ~InterruptingSignal() { sigaction(SIGUSR1, &previous, nullptr); }
};

// Sends signals one at a time (each one handled before the next) while keepGoing holds.
void Interrupt(std::thread& target, int signals, const std::function<bool()>& keepGoing) {
  for (int i = 0; i < signals && keepGoing(); ++i) {
    const int before = signalsHandled.load();
    pthread_kill(target.native_handle(), SIGUSR1);
    SpinUntil([&] { return signalsHandled.load() != before || !keepGoing(); });
  }
}

TEST(LumoLocksConcurrency, SemaphoreWaitSurvivesSignals) {
  SKIP_WHERE_SIGNALS_ARE_DEFERRED();
  InterruptingSignal handler;
  TLumoSemaphore s(0, 1);
  std::atomic<bool> returned{false};
  TWaitResult result = wrError;
  std::thread waiter([&] {
    result = s.Acquire(1);
    returned = true;
  });
  Interrupt(waiter, 200, [&] { return !returned.load(); });
  EXPECT_FALSE(returned.load()) << "a signal ended the wait without a unit";
  s.Release(1);
  waiter.join();
  EXPECT_EQ(result, wrSignaled);
}

// A thread parked on a held benaphore stays parked however many signals it gets, and enters once
// the holder releases.
template <class Benaphore> void ExpectParkedThroughSignals() {
  Benaphore lock;
  lock.Acquire();
  std::atomic<bool> entered{false};
  std::thread contender([&] {
    lock.Acquire();
    entered = true;
    lock.Release();
  });
  SpinUntil([&] { return lock.GetCount() == 2; });
  Interrupt(contender, 200, [&] { return !entered.load(); });
  EXPECT_FALSE(entered.load()) << "a signal let a second thread into the lock";
  lock.Release();
  contender.join();
  EXPECT_TRUE(entered.load());
  EXPECT_EQ(lock.GetCount(), 0);
}

TEST(LumoLocksConcurrency, BenaphoresStayExclusiveUnderSignals) {
  SKIP_WHERE_SIGNALS_ARE_DEFERRED();
  InterruptingSignal handler;
  ExpectParkedThroughSignals<TLumoBenaphore>();
  ExpectParkedThroughSignals<TLumoRecursiveBenaphore>();
}

}  // namespace

}  // namespace lumoLocksConcurrencyTestUnit
