// The scheduler and the job life cycle on one worker without system threads, where everything
// runs on the test's thread in a fixed order: worker counts, job flags, requeueing, parents and
// children, release on completion, task splitting, the job search order, and scopes.
#include "KavoUtils/Lumo/Lumo.h"
#include "KavoUtils/Lumo/LumoJobWorkerThread.h"
#include "KavoUtils/Lumo/LumoScope.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

// Own scope: the test executables compile their files in batches.
namespace lumoSchedulerTestUnit {

namespace {

// One worker (the test's thread), no system thread, sleeping on idle, no profiler.
std::unique_ptr<TLumo> SchedulerSingleWorker() { return std::make_unique<TLumo>(1, 0, false, true, false, false, tpNormal); }

TEST(LumoScheduler, WorkerCount) {
  struct Row {
    TLumoInt32 hardware, maximal, headRoom, expected;
  };
  const Row rows[] = {{8, -1, 0, 8}, {8, -1, 2, 6}, {8, -1, 8, 1}, {8, -1, 9, 1}, {8, 4, 0, 4},
                      {8, 0, 0, 8},  {5000, -1, 0, 4095}, {5000, 4096, 0, 4095}, {1, -1, -3, 4}};
  for (const Row& r : rows)
    EXPECT_EQ(TLumo::CountWorkers(r.hardware, r.maximal, r.headRoom), r.expected)
        << r.hardware << " " << r.maximal << " " << r.headRoom;
}

TEST(LumoScheduler, CreatingThreadIsWorkerZero) {
  auto lumo = SchedulerSingleWorker();
  EXPECT_EQ(lumo->CountJobWorkerThreads, 1);
  EXPECT_EQ(lumo->GetJobWorkerThreadIndex(), 0);
  EXPECT_EQ(lumo->JobWorkerThreads[0]->SystemThread, nullptr);
  TLumoInt32 elsewhere = 0;
  bool canSpread = true, stole = true;
  std::thread([&] {
    elsewhere = lumo->GetJobWorkerThreadIndex();
    canSpread = lumo->CanSpread();
    stole = lumo->StealAndExecuteJob();
  }).join();
  EXPECT_EQ(elsewhere, -1);
  EXPECT_FALSE(canSpread);
  EXPECT_FALSE(stole);
}

struct TRunRecord {
  int calls = 0;
  TLumoInt32 threadIndex = -2;
  TLumoUInt32 flags = 0;
};

void CountCall(PLumoJob Job, TLumoInt32 ThreadIndex) {
  auto* r = static_cast<TRunRecord*>(Job->Data);
  ++r->calls;
  r->threadIndex = ThreadIndex;
}

TEST(LumoScheduler, InvokeRunsOnCreatingThread) {
  auto lumo = SchedulerSingleWorker();
  TRunRecord r;
  PLumoJob job = lumo->Acquire(CountCall, &r);
  EXPECT_TRUE(TLumo::IsJobValid(job));
  lumo->Invoke(job);
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(r.threadIndex, 0);
  EXPECT_FALSE(TLumo::IsJobValid(job));
  EXPECT_FALSE(TLumo::IsJobValid(nullptr));
  EXPECT_FALSE(TLumo::IsJobCompleted(nullptr));
}

TEST(LumoScheduler, AllocatedFlags) {
  auto lumo = SchedulerSingleWorker();
  // On a thread that is not a worker: normal priority, global allocator.
  PLumoJob foreign = nullptr;
  std::thread([&] { foreign = lumo->Acquire(CountCall); }).join();
  EXPECT_EQ(foreign->Flags, 0x80002000u);
  lumo->Release(foreign);
  // On worker 0 while it executes a high-priority job: inherited high priority, worker allocator.
  TLumoUInt32 inner = 0;
  PLumoJob outer = lumo->Acquire(TLumoJobReferenceProcedure([&](PLumoJob, TLumoInt32) {
                                   PLumoJob job = lumo->Acquire(CountCall);
                                   inner = job->Flags;
                                   lumo->Release(job);
                                 }),
                                 nullptr, nullptr, TLumo::EncodeJobPriorityToJobFlags(lojpHigh));
  lumo->Invoke(outer);
  EXPECT_EQ(inner, 0xA0003000u);
  // Caller bits pass through: low priority, a tag and release-on-completion.
  PLumoJob tagged = lumo->Acquire(CountCall, nullptr, nullptr, 0x1000u | TLumo::EncodeJobTagToJobFlags(0x123), 7);
  EXPECT_EQ(tagged->Flags, 0xA0001000u | (0x123u << 14));
  EXPECT_EQ(tagged->ContextFlags, 7u);
  lumo->Release(tagged);
}

TEST(LumoScheduler, RequeueRunsTwice) {
  auto lumo = SchedulerSingleWorker();
  TRunRecord r;
  PLumoJob job = lumo->Acquire(CountCall, &r, nullptr, LumoJobFlagRequeue);
  lumo->Run(job);
  EXPECT_TRUE(lumo->StealAndExecuteJob());
  EXPECT_EQ(r.calls, 1);
  EXPECT_TRUE(TLumo::IsJobValid(job));  // queued again, flag cleared
  EXPECT_EQ(job->Flags & LumoJobFlagRequeue, 0u);
  lumo->Wait(job);
  EXPECT_EQ(r.calls, 2);
  EXPECT_TRUE(TLumo::IsJobCompleted(job));
  EXPECT_FALSE(lumo->StealAndExecuteJob());
  lumo->Release(job);
}

TEST(LumoScheduler, ParentCompletesAfterChildren) {
  auto lumo = SchedulerSingleWorker();
  TRunRecord children;
  TLumoUInt32 pendingAfterRouting = 0;
  PLumoJob parent = lumo->Acquire(TLumoJobReferenceProcedure([&](PLumoJob self, TLumoInt32) {
    for (int i = 0; i < 3; ++i) lumo->Run(lumo->Acquire(CountCall, &children, self, LumoJobFlagReleaseOnCompletion));
    pendingAfterRouting = self->PendingChildJobs;
  }));
  lumo->Invoke(parent);
  EXPECT_EQ(pendingAfterRouting, 3u);
  EXPECT_EQ(children.calls, 3);
  EXPECT_EQ(parent->PendingChildJobs, 0u);
}

TEST(LumoScheduler, CompletedParentCountsNoChild) {
  auto lumo = SchedulerSingleWorker();
  PLumoJob parent = lumo->Acquire(CountCall, nullptr);
  PLumoJob completed = lumo->Acquire(static_cast<TLumoJobProcedure>(nullptr));
  lumo->Wait(std::span<const PLumoJob>{});
  lumo->Invoke(lumo->Acquire(static_cast<TLumoJobProcedure>(nullptr)));  // neither routine nor object
  lumo->RunWait(completed);
  PLumoJob child = lumo->Acquire(CountCall, nullptr, completed);
  EXPECT_EQ(completed->PendingChildJobs, 0u);
  const PLumoJob left[] = {child, parent, completed};
  lumo->Release(left);
}

TEST(LumoScheduler, ReleaseOnCompletionFreesTheSlot) {
  auto lumo = SchedulerSingleWorker();
  TRunRecord r;
  PLumoJob job = lumo->Acquire(CountCall, &r, nullptr, LumoJobFlagReleaseOnCompletion);
  lumo->Run(job);
  EXPECT_TRUE(lumo->StealAndExecuteJob());
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(job->Flags, 0u);                     // cleared by the allocator
  EXPECT_EQ(lumo->Acquire(CountCall, &r), job);  // the free list hands it out first
  lumo->Release(job);
}

TEST(LumoScheduler, ResetStartsAtSlotZero) {
  auto lumo = SchedulerSingleWorker();
  TLumoJobAllocator& allocator = lumo->JobWorkerThreads[0]->JobAllocator;
  for (int i = 0; i < 5; ++i) lumo->Acquire(CountCall);
  lumo->Reset();
  EXPECT_EQ(lumo->Acquire(CountCall), allocator.GetSlot(0));
}

TEST(LumoScheduler, ArraysSkipNil) {
  auto lumo = SchedulerSingleWorker();
  TRunRecord r;
  const PLumoJob none[] = {nullptr, nullptr};
  lumo->Invoke(std::span<const PLumoJob>(none));
  lumo->Run(std::span<const PLumoJob>{});
  const PLumoJob jobs[] = {lumo->Acquire(CountCall, &r), nullptr, lumo->Acquire(CountCall, &r)};
  lumo->Invoke(std::span<const PLumoJob>(jobs));
  EXPECT_EQ(r.calls, 2);
  lumo->Run(static_cast<PLumoJob>(nullptr));
  lumo->Release(static_cast<PLumoJob>(nullptr));
}

void MethodCall(void* Self, PLumoJob Job, TLumoInt32 ThreadIndex) {
  auto* r = static_cast<TRunRecord*>(Self);
  r->flags = *static_cast<TLumoUInt32*>(Job->Data);
  ++r->calls;
  r->threadIndex = ThreadIndex;
}

TEST(LumoScheduler, MethodAndReferenceJobs) {
  auto lumo = SchedulerSingleWorker();
  TRunRecord r;
  TLumoUInt32 data = 42;
  lumo->Invoke(lumo->Acquire(MethodCall, &r, &data));
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(r.flags, 42u);
  EXPECT_EQ(r.threadIndex, 0);
  // A closure job keeps its own copy of the closure until it has run; the caller's data pointer
  // sits behind it.
  auto shared = std::make_shared<int>(0);
  PLumoJob ref = lumo->Acquire(TLumoJobReferenceProcedure([shared](PLumoJob, TLumoInt32 i) { *shared += 1 + i; }), &data);
  EXPECT_EQ(shared.use_count(), 2);
  EXPECT_EQ(reinterpret_cast<TLumoJobReferenceProcedureJobData*>(ref->DataArea)->Data, &data);
  lumo->Invoke(ref);
  EXPECT_EQ(*shared, 1);
  EXPECT_EQ(shared.use_count(), 1);
  // Released without running: the closure is dropped all the same.
  PLumoJob unrun = lumo->Acquire(TLumoJobReferenceProcedure([shared](PLumoJob, TLumoInt32) {}));
  EXPECT_EQ(shared.use_count(), 2);
  lumo->Release(unrun);
  EXPECT_EQ(shared.use_count(), 1);
}

// A task that logs which of its operations ran.
struct LoggingTask : TLumoJobTask {
  LoggingTask(std::string& Log, bool GiveSplit, bool GivePartialPop, char Name)
      : log(Log), giveSplit(GiveSplit), givePartialPop(GivePartialPop), name(Name) {}
  void Run() override { log += std::string(1, name) + "R"; }
  TLumoJobTask* Split() override {
    log += std::string(1, name) + "S";
    return giveSplit ? Child() : nullptr;
  }
  TLumoJobTask* PartialPop() override {
    log += std::string(1, name) + "P";
    return givePartialPop ? Child() : nullptr;
  }
  bool Spread() override {
    log += std::string(1, name) + "+";
    return true;
  }
  TLumoJobTask* Child() {
    auto* child = new LoggingTask(log, false, false, static_cast<char>(name + 1));
    child->FreeOnRelease = true;
    return child;
  }
  std::string& log;
  bool giveSplit, givePartialPop;
  char name;
};

TEST(LumoScheduler, TaskSplitting) {
  struct Row {
    bool fromWorker;
    TLumoInt32 executingIndex;  // the acquiring worker is 0
    bool split, partialPop;
    const char* log;
  };
  const Row rows[] = {
      // Stolen: Split first; the new task is queued, then this one runs, then the waiter runs it.
      {true, 5, true, false, "a+aSaRb+bPbR"},
      {true, 5, false, true, "a+aSaPaRb+bPbR"},  // stolen, Split gives nil: PartialPop
      {true, 0, true, true, "a+aPaRb+bPbR"},     // executed where acquired: PartialPop only
      {false, 0, true, false, "a+aPaR"},         // acquired by a thread that is not a worker
  };
  for (const Row& row : rows) {
    auto lumo = SchedulerSingleWorker();
    std::string log;
    LoggingTask task(log, row.split, row.partialPop, 'a');
    task.JobTag = 0x1ABC;
    PLumoJob job = nullptr;
    if (row.fromWorker)
      job = lumo->Acquire(&task);
    else
      std::thread([&] { job = lumo->Acquire(&task); }).join();
    EXPECT_EQ(task.Job, job);
    EXPECT_EQ(task.ThreadIndex, -1);
    EXPECT_EQ(TLumo::DecodeJobTagFromJobFlags(job->Flags), 0xABCu);
    lumo->ExecuteJobTask(job, lumo->JobWorkerThreads[0].get(), row.executingIndex);
    EXPECT_EQ(log, row.log) << row.executingIndex << row.split << row.partialPop;
    EXPECT_EQ(task.ThreadIndex, row.executingIndex);
    lumo->Release(job);
  }
}

TEST(LumoScheduler, InvokeTaskFreesOnRelease) {
  auto lumo = SchedulerSingleWorker();
  std::string log;
  auto* owned = new LoggingTask(log, false, false, 'x');
  owned->FreeOnRelease = true;
  lumo->Invoke(owned);  // freed here (the sanitizer build reports a leak otherwise)
  LoggingTask kept(log, false, false, 'y');
  lumo->Invoke(&kept);
  EXPECT_NE(kept.Job, nullptr);
  EXPECT_FALSE(TLumo::IsJobValid(kept.Job));
  TLumoJobTask* tasks[] = {&kept, &kept};
  lumo->Invoke(std::span<TLumoJobTask* const>(tasks, 1));
  EXPECT_EQ(log, "x+xPxRy+yPyRy+yPyR");
}

TEST(LumoJobWorkerThread, RandomVictims) {
  EXPECT_EQ(TLumoJobWorkerThread::InitialRandomState(0), 83492791u);
  EXPECT_EQ(TLumoJobWorkerThread::InitialRandomState(1), 166985583u);
  auto lumo = SchedulerSingleWorker();
  TLumoJobWorkerThread& w = *lumo->JobWorkerThreads[0];
  EXPECT_EQ(w.RandomState, 83492791u);
  const TLumoUInt32 x = w.NextRandom();
  EXPECT_EQ(x, 1525630000u);
  EXPECT_EQ(TLumoJobWorkerThread::FirstVictim(x, 4), 1);
}

TEST(LumoJobWorkerThread, HighPriorityFirst) {
  auto lumo = SchedulerSingleWorker();
  TLumoJobWorkerThread& w = *lumo->JobWorkerThreads[0];
  PLumoJob low = lumo->Acquire(CountCall, nullptr, nullptr, TLumo::EncodeJobPriorityToJobFlags(lojpLow));
  PLumoJob normal = lumo->Acquire(CountCall, nullptr, nullptr, TLumo::EncodeJobPriorityToJobFlags(lojpNormal));
  PLumoJob high = lumo->Acquire(CountCall, nullptr, nullptr, TLumo::EncodeJobPriorityToJobFlags(lojpHigh));
  PLumoJob global = nullptr;
  std::thread([&] {
    global = lumo->Acquire(CountCall, nullptr, nullptr, TLumo::EncodeJobPriorityToJobFlags(lojpNormal));
    lumo->Run(global);
  }).join();
  lumo->Run(std::span<const PLumoJob>({low, normal, high}));
  EXPECT_EQ(w.GetJobQueueMask(), 7u);
  EXPECT_EQ(lumo->GlobalJobQueueMask, 2u);
  // An entry released while queued is dropped, and the valid job queued below it is still found.
  PLumoJob dropped = lumo->Acquire(CountCall);
  lumo->Run(dropped);
  lumo->Release(dropped);
  const PLumoJob expected[] = {high, normal, global, low};
  for (PLumoJob job : expected) EXPECT_EQ(w.GetJob(), job);
  EXPECT_EQ(w.GetJob(), nullptr);
  EXPECT_EQ(w.GetJobQueueMask(), 0u);
  EXPECT_EQ(lumo->GlobalJobQueueMask, 0u);
  EXPECT_EQ(lumo->AnyJobQueueMask, 0u);
  const PLumoJob left[] = {low, normal, high, global};
  lumo->Release(left);
}

TEST(LumoScope, RecordsAndReleases) {
  auto lumo = SchedulerSingleWorker();
  TRunRecord r;
  {
    auto scope = lumo->CreateScope();
    scope->Wait();
    EXPECT_TRUE(scope->Waited);
    EXPECT_EQ(scope->CountJobs, 0);
  }
  auto scope = lumo->CreateScope();
  std::vector<PLumoJob> jobs;
  for (int i = 0; i < 3; ++i) {
    jobs.push_back(lumo->Acquire(CountCall, &r));
    scope->Run(jobs.back());
  }
  EXPECT_EQ(scope->CountJobs, 3);
  EXPECT_EQ(scope->Jobs.size(), 4u);
  scope->Wait();
  EXPECT_EQ(scope->Jobs.size(), 3u);
  EXPECT_EQ(r.calls, 3);
  scope.reset();
  // Released: the allocator hands the slots out again, newest first.
  EXPECT_EQ(lumo->Acquire(CountCall), jobs[2]);
}

TEST(LumoScope, ArraysAndDestroyWithoutWait) {
  auto lumo = SchedulerSingleWorker();
  TRunRecord r;
  std::string log;
  LoggingTask task(log, false, false, 't');
  task.JobTag = 5;
  {
    TLumoScope scope(lumo.get());
    scope.Run(std::span<const PLumoJob>{});
    EXPECT_EQ(scope.CountJobs, 0);
    EXPECT_TRUE(scope.Jobs.empty());
    std::vector<PLumoJob> five;
    for (int i = 0; i < 5; ++i) five.push_back(lumo->Acquire(CountCall, &r));
    scope.Run(five);
    EXPECT_EQ(scope.CountJobs, 5);
    EXPECT_EQ(scope.Jobs.size(), 10u);
    scope.Run(&task);
    EXPECT_EQ(TLumo::DecodeJobTagFromJobFlags(scope.Jobs[5]->Flags), 5u);
    EXPECT_EQ(r.calls, 0);  // nothing has waited yet: worker 0 works only while it waits
  }
  EXPECT_EQ(r.calls, 5);
  EXPECT_EQ(log, "t+tPtR");
}

}  // namespace

}  // namespace lumoSchedulerTestUnit
