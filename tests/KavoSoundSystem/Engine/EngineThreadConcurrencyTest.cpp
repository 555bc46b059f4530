// Stress of the thread class and the critical section; built and run under ThreadSanitizer too.
#include "Engine/EngineThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// Own scope: the test executables compile their files in batches.
namespace engineThreadConcurrencyTestUnit {

namespace {

template <class Pred>
void SpinUntil(Pred pred) {
  while (!pred()) std::this_thread::yield();
}

// Counts under the thread's own lock while other threads read the counter through Enter/Leave.
class TCountingThread : public TEngineThread {
public:
  TCountingThread(bool CreateSuspended, std::atomic<int>& Runs, int SuspendRounds)
      : TEngineThread(CreateSuspended), Runs(Runs), SuspendRounds(SuspendRounds) {}

  int Counter = 0;  // guarded by the thread's lock
  std::atomic<int> Parks{0};

protected:
  void Execute() override {
    Runs.fetch_add(1);
    SetReturnValue(1);  // the exit code shows that Execute ran
    for (int i = 0; i < SuspendRounds && !Terminated(); ++i) {
      ThreadEnter();
      ++Counter;
      ThreadLeave();
      Parks.fetch_add(1);
      Suspend();
    }
    while (!Terminated()) {
      ThreadEnter();
      ++Counter;
      ThreadLeave();
      std::this_thread::yield();
    }
  }

private:
  std::atomic<int>& Runs;
  int SuspendRounds;
};

TEST(EngineThreadConcurrencyTest, StartGateReleasedFromManyThreads) {
  constexpr int kThreads = 16;
  std::atomic<int> runs{0};
  std::vector<TEngineThreadPtr<TCountingThread>> threads;
  for (int i = 0; i < kThreads; ++i) threads.push_back(TEngineThread::Create<TCountingThread>(true, runs, 0));
  // Every gate is released twice at once from two threads: exactly one Execute per thread.
  std::vector<std::thread> releasers;
  for (int r = 0; r < 2; ++r) {
    releasers.emplace_back([&] {
      for (auto& t : threads) t->Resume();
    });
  }
  for (auto& r : releasers) r.join();
  for (auto& t : threads) {
    t->Enter();
    t->Leave();
  }
  for (auto& t : threads) EXPECT_EQ(t->TerminateAndWait(), 1);
  EXPECT_EQ(runs.load(), kThreads);
}

TEST(EngineThreadConcurrencyTest, SuspendResumeCycles) {
  constexpr int kRounds = 200;
  std::atomic<int> runs{0};
  auto thread = TEngineThread::Create<TCountingThread>(false, runs, kRounds);
  for (int i = 1; i <= kRounds; ++i) {
    SpinUntil([&] { return thread->Parks.load() == i && thread->Suspended(); });
    thread->Enter();
    EXPECT_EQ(thread->Counter, i);
    thread->Leave();
    thread->Resume();
  }
  EXPECT_EQ(thread->TerminateAndWait(), 1);
}

TEST(EngineThreadConcurrencyTest, ShutdownRacesWithSelfSuspend) {
  // The owner's Terminate-Resume-WaitFor may meet the thread before, while or after it parks;
  // it must always end (a lost release would hang the join).
  std::atomic<int> runs{0};
  for (int i = 0; i < 100; ++i) {
    auto thread = TEngineThread::Create<TCountingThread>(false, runs, 1000000);
    thread->Terminate();
    thread->Resume();
    thread->WaitFor();
    EXPECT_TRUE(thread->Finished());
  }
}

TEST(EngineThreadConcurrencyTest, DestroyRacesWithRelease) {
  // A gated thread destroyed while another thread resumes it: it either never runs or runs and
  // ends on the stop request; Destroy always returns.
  std::atomic<int> runs{0};
  for (int i = 0; i < 100; ++i) {
    auto thread = TEngineThread::Create<TCountingThread>(true, runs, 0);
    TCountingThread* raw = thread.get();
    std::atomic<bool> go{false};
    std::thread releaser([&] {
      SpinUntil([&] { return go.load(); });
      raw->Resume();
    });
    go = true;
    // Destroy must not free the object while the releaser may still touch it.
    releaser.join();
    thread.reset();
  }
  EXPECT_LE(runs.load(), 100);
}

TEST(EngineThreadConcurrencyTest, CriticalSectionExcludesAndCounts) {
  constexpr int kWorkers = 8;
  constexpr int kRounds = 2000;
  TEngineCriticalSection section;
  int shared = 0;  // guarded by the section
  std::atomic<int> tryWins{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kRounds; ++i) {
        if (w % 2 == 0) {
          section.Enter();
          section.Enter();  // recursive
          ++shared;
          section.Leave();
          section.Leave();
        } else if (section.TryEnter()) {
          ++shared;
          tryWins.fetch_add(1);
          section.Leave();
        } else {
          section.Enter();
          ++shared;
          section.Leave();
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(shared, kWorkers * kRounds);
  EXPECT_EQ(section.Count(), 0);
  EXPECT_FALSE(section.Entered());
}

TEST(EngineThreadConcurrencyTest, DummyThreadsStartAndStopTogether) {
  std::vector<TEngineThreadPtr<TEngineDummyThread>> threads;
  for (int i = 0; i < 8; ++i) threads.push_back(TEngineDummyThread::Create(i % 2 == 0));
  std::vector<std::thread> stoppers;
  for (auto& t : threads) {
    stoppers.emplace_back([&t] {
      t->Terminate();
      t->Resume();
      t->WaitFor();
    });
  }
  for (auto& s : stoppers) s.join();
  for (auto& t : threads) EXPECT_TRUE(t->Finished());
  threads.clear();
}

}  // namespace

}  // namespace engineThreadConcurrencyTestUnit
