#include "Engine/EngineThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineThreadTestUnit {

namespace {

// What a test thread did, kept outside the thread object so it can be read after Destroy.
struct TProbe {
  std::atomic<int> ExecuteRuns{0};
  std::atomic<int> DoTerminateCalls{0};
  std::atomic<int> Destructions{0};
  std::atomic<bool> Proceed{false};
};

enum class TBody { Return, Throw, WaitForTerminate, SuspendOnce, SuspendUntilTerminated, Block };

class TProbeThread : public TEngineThread {
public:
  TProbeThread(bool CreateSuspended, std::shared_ptr<TProbe> Probe, TBody Body, int32_t Result = 0)
      : TEngineThread(CreateSuspended), Probe(std::move(Probe)), Body(Body), Result(Result),
        Blocker(EngineThread::SemaphoreInit()) {}
  ~TProbeThread() override {
    EngineThread::SemaphoreDestroy(Blocker);
    Probe->Destructions.fetch_add(1);
  }

protected:
  void Execute() override {
    Probe->ExecuteRuns.fetch_add(1);
    SetReturnValue(Result);
    switch (Body) {
      case TBody::Return:
        break;
      case TBody::Throw:
        throw std::runtime_error("dropped by the thread body");
      case TBody::WaitForTerminate:
        while (!Terminated()) std::this_thread::yield();
        break;
      case TBody::SuspendOnce:
        Suspend();
        break;
      case TBody::SuspendUntilTerminated:
        while (!Terminated()) Suspend();
        break;
      case TBody::Block:
        EngineThread::SemaphoreWait(Blocker);  // nobody posts: only a cancel ends it
        break;
    }
  }
  void DoTerminate() override { Probe->DoTerminateCalls.fetch_add(1); }

private:
  std::shared_ptr<TProbe> Probe;
  TBody Body;
  int32_t Result;
  EngineThread::PSemaphore Blocker;
};

template <class Pred>
void SpinUntil(Pred pred) {
  while (!pred()) std::this_thread::yield();
}

TEST(EngineThreadTest, GatedThreadDestroyedWithoutResumeNeverRunsExecute) {
  auto probe = std::make_shared<TProbe>();
  auto thread = TEngineThread::Create<TProbeThread>(true, probe, TBody::Return);
  EXPECT_TRUE(thread->StartGated());
  EXPECT_TRUE(thread->Suspended());
  EXPECT_FALSE(thread->Active());
  thread.reset();  // Destroy
  EXPECT_EQ(probe->ExecuteRuns.load(), 0);
  EXPECT_EQ(probe->DoTerminateCalls.load(), 1);  // the body has ended before Destroy returned
  EXPECT_EQ(probe->Destructions.load(), 1);
}

TEST(EngineThreadTest, ResumeReleasesTheGateAndWaitForGivesTheExitCode) {
  // WaitFor on the main thread polls Finished first; on another thread it joins at once.
  for (const bool fromMainThread : {true, false}) {
    auto probe = std::make_shared<TProbe>();
    auto thread = TEngineThread::Create<TProbeThread>(true, probe, TBody::Return, 42);
    thread->Resume();
    EXPECT_FALSE(thread->Suspended());
    int32_t code = -1;
    if (fromMainThread) {
      code = thread->WaitFor();
    } else {
      std::thread waiter([&] { code = thread->WaitFor(); });
      waiter.join();
    }
    EXPECT_EQ(code, 42) << fromMainThread;
    EXPECT_TRUE(thread->Finished());
    EXPECT_FALSE(thread->StartGated());
    EXPECT_EQ(thread->WaitFor(), 42) << "a second WaitFor joins nothing and answers the same";
    EXPECT_EQ(probe->ExecuteRuns.load(), 1);
  }
}

TEST(EngineThreadTest, ExceptionInExecuteEndsTheThreadQuietly) {
  auto probe = std::make_shared<TProbe>();
  auto thread = TEngineThread::Create<TProbeThread>(false, probe, TBody::Throw, 7);
  EXPECT_EQ(thread->WaitFor(), 7);
  EXPECT_TRUE(thread->Finished());
  EXPECT_EQ(probe->DoTerminateCalls.load(), 1);
}

TEST(EngineThreadTest, SelfSuspendParksUntilResume) {
  auto probe = std::make_shared<TProbe>();
  auto thread = TEngineThread::Create<TProbeThread>(false, probe, TBody::SuspendOnce, 3);
  SpinUntil([&] { return thread->Suspended(); });
  EXPECT_FALSE(thread->Active());
  EXPECT_FALSE(thread->ForeignSuspendRequested());
  thread->Resume();
  EXPECT_EQ(thread->WaitFor(), 3);
}

TEST(EngineThreadTest, ForeignSuspendOnlyRecordsTheRequest) {
  auto probe = std::make_shared<TProbe>();
  auto thread = TEngineThread::Create<TProbeThread>(false, probe, TBody::WaitForTerminate);
  thread->SetSuspended(false);  // running: nothing to do
  EXPECT_FALSE(thread->Suspended());
  EXPECT_FALSE(thread->ForeignSuspendRequested());
  thread->Suspend();
  EXPECT_TRUE(thread->ForeignSuspendRequested());
  EXPECT_FALSE(thread->Suspended());
  EXPECT_TRUE(thread->Active());
  thread->Resume();
  EXPECT_FALSE(thread->ForeignSuspendRequested());
  EXPECT_EQ(thread->TerminateAndWait(), 0);
}

TEST(EngineThreadTest, DestroyReleasesAThreadParkedByItsOwnSuspend) {
  auto probe = std::make_shared<TProbe>();
  auto thread = TEngineThread::Create<TProbeThread>(false, probe, TBody::SuspendUntilTerminated);
  SpinUntil([&] { return thread->Suspended(); });
  thread.reset();
  EXPECT_EQ(probe->DoTerminateCalls.load(), 1);
  EXPECT_EQ(probe->Destructions.load(), 1);
}

TEST(EngineThreadTest, OwnerShutdownSequenceEndsAThreadThatSuspendsItself) {
  auto probe = std::make_shared<TProbe>();
  auto thread = TEngineThread::Create<TProbeThread>(false, probe, TBody::SuspendUntilTerminated);
  thread->Terminate();
  thread->Resume();  // may come before the thread parks: it then must not park at all
  thread->WaitFor();  // a lost release would hang here
  EXPECT_TRUE(thread->Finished());
}

TEST(EngineThreadTest, HardTerminateOfAFinishedThreadDoesNotKill) {
  auto probe = std::make_shared<TProbe>();
  auto thread = TEngineThread::Create<TProbeThread>(false, probe, TBody::Return);
  SpinUntil([&] { return thread->Finished(); });
  thread->HardTerminate();
  EXPECT_FALSE(thread->Killed());
  EXPECT_TRUE(thread->Terminated());
}

TEST(EngineThreadTest, HardTerminateOfAGatedThreadEndsItWithoutExecute) {
  auto probe = std::make_shared<TProbe>();
  auto thread = TEngineThread::Create<TProbeThread>(true, probe, TBody::Return);
  thread->HardTerminate();
  // Normally the released body has ended within the grace time; on a machine too busy to run
  // it that soon it is killed instead. Either way Execute never ran.
  EXPECT_TRUE(thread->Finished() || thread->Killed());
  thread.reset();
  SpinUntil([&] { return probe->Destructions.load() == 1; });
  EXPECT_EQ(probe->ExecuteRuns.load(), 0);
}

TEST(EngineThreadTest, KilledThreadIsNeitherWaitedForNorJoinedByDestroy) {
  auto probe = std::make_shared<TProbe>();
  auto thread = TEngineThread::Create<TProbeThread>(false, probe, TBody::Block);
  SpinUntil([&] { return probe->ExecuteRuns.load() == 1; });
  thread->HardTerminate();  // 250 ms of grace, then the cancel
  EXPECT_TRUE(thread->Killed());
  EXPECT_FALSE(thread->Finished());
  EXPECT_EQ(thread->WaitFor(), 0);  // returns at once
  thread.reset();
  // The object goes when the cancelled thread has unwound, not before.
  SpinUntil([&] { return probe->Destructions.load() == 1; });
  EXPECT_EQ(probe->DoTerminateCalls.load(), 0);
}

TEST(EngineThreadTest, FreeOnTerminateFreesTheObjectOnItsThread) {
  auto probe = std::make_shared<TProbe>();
  auto thread = TEngineThread::Create<TProbeThread>(true, probe, TBody::Return);
  thread->SetFreeOnTerminate(true);
  thread.release()->Resume();
  SpinUntil([&] { return probe->Destructions.load() == 1; });
  EXPECT_EQ(probe->ExecuteRuns.load(), 1);
}

TEST(EngineThreadTest, PriorityIsAlwaysNormal) {
  auto thread = TEngineDummyThread::Create(true);
  for (int p = 0; p < static_cast<int>(EngineThreadPriorityValues.size()); ++p) {
    thread->SetPriority(static_cast<TEngineThreadPriority>(p));
    EXPECT_EQ(thread->GetPriority(), TEngineThreadPriority::tpNormal) << p;
  }
}

TEST(EngineThreadTest, EnterLeaveCountAndExtraLeaveIsIgnored) {
  auto thread = TEngineDummyThread::Create(false);
  thread->Leave();
  EXPECT_EQ(thread->EnterCount(), 0);
  thread->Enter();
  thread->Enter();
  EXPECT_EQ(thread->EnterCount(), 2);
  thread->Leave();
  thread->Leave();
  thread->Leave();
  EXPECT_EQ(thread->EnterCount(), 0);
  // The lock is free again: another thread can take it.
  std::thread other([&] {
    thread->Enter();
    thread->Leave();
  });
  other.join();
  EXPECT_EQ(thread->TerminateAndWait(), 0);
}

TEST(EngineThreadTest, DummyThreadRunsUntilTerminated) {
  auto running = TEngineDummyThread::Create(false);
  EXPECT_TRUE(running->Active());
  EXPECT_EQ(running->TerminateAndWait(), 0);
  EXPECT_TRUE(running->Finished());
  auto gated = TEngineDummyThread::Create(true);
  EXPECT_TRUE(gated->StartGated());
  EXPECT_FALSE(gated->Active());
}

// Three posts made before anyone waits let exactly three waits through: none of them blocks (a
// semaphore that lost a post would hang there, which the bound turns into a failure), and a
// fourth wait blocks until the next post.
TEST(EngineThreadTest, SemaphoreKeepsPostsMadeBeforeTheWait) {
  EngineThread::PSemaphore semaphore = EngineThread::SemaphoreInit();
  ASSERT_NE(semaphore, nullptr);
  for (int i = 0; i < 3; ++i) EngineThread::SemaphorePost(semaphore);
  std::atomic<bool> posted{false}, fourthPassed{false}, passedBeforePost{false};
  kavotest::ExpectEndsWithin(std::chrono::seconds(60), "waits on a semaphore", [&] {
    for (int i = 0; i < 3; ++i) EngineThread::SemaphoreWait(semaphore);
    std::thread fourth([&] {
      EngineThread::SemaphoreWait(semaphore);
      passedBeforePost = !posted.load();
      fourthPassed = true;
    });
    // Long enough for a semaphore without a count to let the wait through before the post.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fourthPassed.load()) << "a fourth wait passed on three posts";
    posted = true;
    EngineThread::SemaphorePost(semaphore);
    fourth.join();
  });
  EXPECT_TRUE(fourthPassed.load());
  EXPECT_FALSE(passedBeforePost.load());
  EngineThread::SemaphoreDestroy(semaphore);
}

TEST(EngineCriticalSectionTest, CountFollowsEnterAndLeave) {
  TEngineCriticalSection section;
  EXPECT_FALSE(section.Entered());
  section.Enter();
  section.Enter();
  EXPECT_EQ(section.Count(), 2);
  EXPECT_TRUE(section.Entered());
  section.Leave();
  section.Leave();
  EXPECT_EQ(section.Count(), 0);
  section.Leave();  // nobody inside: refused, the count stays at 0
  EXPECT_EQ(section.Count(), 0);
  EXPECT_FALSE(section.Entered());
}

TEST(EngineCriticalSectionTest, TryEnterAnswersFalseWhileAnyoneIsInside) {
  // The holder is the caller itself or another thread: the count is shared, not per thread.
  for (const bool callerHolds : {true, false}) {
    TEngineCriticalSection section;
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread holder;
    if (callerHolds) {
      section.Enter();
    } else {
      holder = std::thread([&] {
        section.Enter();
        held = true;
        SpinUntil([&] { return release.load(); });
        section.Leave();
      });
      SpinUntil([&] { return held.load(); });
    }
    EXPECT_FALSE(section.TryEnter()) << callerHolds;
    EXPECT_EQ(section.Count(), 1);
    if (callerHolds) {
      section.Leave();
    } else {
      release = true;
      holder.join();
    }
    EXPECT_TRUE(section.TryEnter()) << callerHolds;
    EXPECT_EQ(section.Count(), 1);
    section.Leave();
  }
}

TEST(EngineCriticalSectionTest, LeaveByAThreadNotInsideIsRefused) {
  TEngineCriticalSection section;
  section.Enter();
  std::thread other([&] { section.Leave(); });
  other.join();
  EXPECT_EQ(section.Count(), 1);
  section.Leave();
  EXPECT_EQ(section.Count(), 0);
}

}  // namespace

}  // namespace engineThreadTestUnit
