// The scheduler with real worker threads: recursive jobs, parents and children spread over the
// workers, many single jobs from a thread that is not a worker (the sleeping workers must be woken
// for each), scopes, the global instance, and shutting down sleeping workers.
#include "KavoUtils/Lumo/Lumo.h"
#include "KavoUtils/Lumo/LumoJobWorkerThread.h"
#include "KavoUtils/Lumo/LumoScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace lumoSchedulerConcurrencyTestUnit {

namespace {

constexpr TLumoInt32 Workers = 4;

std::unique_ptr<TLumo> Scheduler(bool AllOwnThreads, TLumoInt32 Count = Workers) {
  return std::make_unique<TLumo>(Count, -Count, false, true, AllOwnThreads, false, tpNormal);
}

struct Fibonacci {
  TLumo* lumo;
  TLumoInt32 n;
  TLumoInt64 result = 0;
};

TLumoInt64 SerialFibonacci(TLumoInt32 n) { return n < 2 ? n : SerialFibonacci(n - 1) + SerialFibonacci(n - 2); }

// Two child jobs per call down to a small n: the waiting parent executes jobs meanwhile.
void FibonacciJob(PLumoJob Job, TLumoInt32) {
  auto* f = static_cast<Fibonacci*>(Job->Data);
  if (f->n < 12) {
    f->result = SerialFibonacci(f->n);
    return;
  }
  Fibonacci a{f->lumo, f->n - 1}, b{f->lumo, f->n - 2};
  const PLumoJob jobs[] = {f->lumo->Acquire(FibonacciJob, &a), f->lumo->Acquire(FibonacciJob, &b)};
  f->lumo->Invoke(std::span<const PLumoJob>(jobs));
  f->result = a.result + b.result;
}

TEST(LumoSchedulerConcurrency, RecursiveFibonacci) {
  for (bool allOwnThreads : {false, true}) {
    auto lumo = Scheduler(allOwnThreads);
    ASSERT_EQ(lumo->CountJobWorkerThreads, Workers);
    Fibonacci f{lumo.get(), 30};
    lumo->Invoke(lumo->Acquire(FibonacciJob, &f));
    EXPECT_EQ(f.result, 832040) << allOwnThreads;
  }
}

// A parent whose children are acquired with it as parent completes only after all of them, on
// whichever workers they ran; every child runs exactly once.
TEST(LumoSchedulerConcurrency, ChildrenOnAllWorkers) {
  auto lumo = Scheduler(false);
  constexpr int Children = 2000;
  std::vector<std::atomic<int>> runs(Children);
  std::atomic<int> finished{0};
  PLumoJob parent = lumo->Acquire(TLumoJobReferenceProcedure([&](PLumoJob self, TLumoInt32) {
    for (int i = 0; i < Children; ++i)
      lumo->Run(lumo->Acquire(TLumoJobReferenceProcedure([&, i](PLumoJob, TLumoInt32) {
                                runs[static_cast<size_t>(i)]++;
                                finished++;
                              }),
                              nullptr, self, LumoJobFlagReleaseOnCompletion));
  }));
  lumo->Run(parent);
  lumo->Wait(parent);
  EXPECT_EQ(finished.load(), Children);
  for (int i = 0; i < Children; ++i) ASSERT_EQ(runs[static_cast<size_t>(i)].load(), 1) << i;
  lumo->Release(parent);
}

// Every job of a thread that is not a worker goes through a global queue, and the workers may be
// asleep each time: one missed wake-up would leave the waiting thread yielding for ever.
TEST(LumoSchedulerConcurrency, ManySingleJobsFromForeignThread) {
  auto lumo = Scheduler(true, 2);
  ASSERT_EQ(lumo->GetJobWorkerThread(), nullptr);
  std::atomic<int> ran{0};
  auto count = [](PLumoJob Job, TLumoInt32) { static_cast<std::atomic<int>*>(Job->Data)->fetch_add(1); };
  constexpr int Jobs = 100000;
  for (int i = 0; i < Jobs; ++i) lumo->Invoke(lumo->Acquire(+count, &ran));
  EXPECT_EQ(ran.load(), Jobs);
}

// Destroying a scheduler whose workers are all asleep wakes them and returns: a missed wake-up
// is a hang, which the bound turns into a failure.
TEST(LumoSchedulerConcurrency, DestroyWithSleepingWorkers) {
  kavotest::ExpectEndsWithin(std::chrono::seconds(60), "destroying schedulers with sleeping workers", [] {
    for (bool allOwnThreads : {false, true}) {
      auto lumo = Scheduler(allOwnThreads);
      const TLumoInt32 threads = allOwnThreads ? Workers : Workers - 1;
      while (TLumoInterlocked::Read(lumo->CountSleepingJobWorkerThreads) < threads) TLumo::Yield();
      EXPECT_EQ(TLumoInterlocked::Read(lumo->CountSleepingJobWorkerThreads), threads);
      lumo.reset();
    }
    // Also straight after creation, with workers still on their way to sleep.
    for (int i = 0; i < 20; ++i) Scheduler(true).reset();
  });
}

TEST(LumoSchedulerConcurrency, ScopesFromSeveralThreads) {
  auto lumo = Scheduler(false);
  std::atomic<int> ran{0};
  auto count = [](PLumoJob Job, TLumoInt32) { static_cast<std::atomic<int>*>(Job->Data)->fetch_add(1); };
  auto fill = [&] {
    for (int round = 0; round < 50; ++round) {
      auto scope = lumo->CreateScope();
      for (int i = 0; i < 20; ++i) scope->Run(lumo->Acquire(+count, &ran));
      if (round % 2 == 0) scope->Wait();  // odd rounds: the scope's end waits
    }
  };
  std::thread other(fill);
  fill();
  other.join();
  EXPECT_EQ(ran.load(), 2 * 50 * 20);
}

// Spreading is for a worker that is the only busy one: true inside a job on the system worker
// while worker 0 has nothing queued, false on worker 0 while that job runs.
TEST(LumoSchedulerConcurrency, CanSpreadOnlyForTheOneBusyWorker) {
  auto lumo = Scheduler(false, 2);
  std::atomic<bool> started{false}, release{false}, insideSpread{false};
  std::atomic<TLumoInt32> insideIndex{-2};
  PLumoJob job = lumo->Acquire(TLumoJobReferenceProcedure([&](PLumoJob, TLumoInt32 ThreadIndex) {
    insideIndex = ThreadIndex;
    insideSpread = lumo->CanSpread();
    started = true;
    while (!release) TLumo::Yield();
  }));
  EXPECT_TRUE(lumo->CanSpread());  // worker 0, nobody busy
  lumo->Run(job);
  // Worker 0 executes jobs only while it waits, so the system worker takes this one.
  while (!started) TLumo::Yield();
  EXPECT_FALSE(lumo->CanSpread());
  release = true;
  lumo->WaitRelease(job);
  EXPECT_EQ(insideIndex.load(), 1);
  EXPECT_TRUE(insideSpread.load());
}

TEST(LumoSchedulerConcurrency, GlobalInstanceMadeOnce) {
  const TLumoInt32 savedMaximal = GlobalLumoMaximalThreads;
  GlobalLumoMaximalThreads = 3;
  TLumo::DestroyGlobalInstance();  // nothing to destroy
  EXPECT_EQ(GlobalLumo, nullptr);
  TLumo* seen[2] = {};
  TLumoInt32 indices[2] = {-2, -2};
  std::thread a([&] {
    seen[0] = TLumo::GetGlobalInstance();
    indices[0] = seen[0]->GetJobWorkerThreadIndex();
  });
  std::thread b([&] {
    seen[1] = TLumo::GetGlobalInstance();
    indices[1] = seen[1]->GetJobWorkerThreadIndex();
  });
  a.join();
  b.join();
  ASSERT_NE(seen[0], nullptr);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_LE(seen[0]->CountJobWorkerThreads, 3);
  // The creating thread became worker 0, the other is not a worker.
  EXPECT_EQ(std::min(indices[0], indices[1]), -1);
  EXPECT_EQ(std::max(indices[0], indices[1]), 0);
  TLumo::DestroyGlobalInstance();
  EXPECT_EQ(GlobalLumo, nullptr);
  GlobalLumoMaximalThreads = savedMaximal;
}

}  // namespace

}  // namespace lumoSchedulerConcurrencyTestUnit
