// Start-up state, the hardware-thread count, the run-once operation and the critical section.
#include "KavoUtils/Lumo/Lumo.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

// Own scope: the test executables compile their files in batches.
namespace lumoTestUnit {

namespace {

// These stand in for the system's count sources. The bool says whether a source answered at all
// and n carries its answer, so Fails (no answer, n untouched) and AnswersZero (an answer that is
// no usable count) are different cases.
bool Fails(TLumoInt32&) { return false; }
bool AnswersZero(TLumoInt32& n) { n = 0; return true; }
bool AnswersTen(TLumoInt32& n) { n = 10; return true; }
bool AnswersFour(TLumoInt32& n) { n = 4; return true; }
bool AnswersNegative(TLumoInt32& n) { n = -3; return true; }

TEST(LumoHardwareThreads, FirstPositiveAnswerWins) {
  struct Row {
    std::vector<TLumo::TCPUCountQuery> queries;
    TLumoInt32 expected;
  };
  const Row rows[] = {
      {{Fails, AnswersTen, AnswersFour}, 10},          // first name undefined, second answers 10
      {{AnswersZero, AnswersNegative, AnswersFour}, 4},  // answers below 1 do not count
      {{AnswersFour, AnswersTen}, 4},                  // later sources are not asked
      {{Fails, Fails, Fails, Fails}, 1},               // no answer: one thread
      {{}, 1},
  };
  for (const Row& row : rows) {
    // The two wrong entries show that the list is replaced and not appended to: an expected count
    // of 1 must leave {0}, a count of 10 must leave 0 to 9.
    TLumoAvailableCPUCores cores{99, 98};
    EXPECT_EQ(TLumo::GetCountOfHardwareThreadsFrom(row.queries, cores), row.expected);
    // The loop below indexes up to row.expected, so a list of another length has to end the test
    // here.
    ASSERT_EQ(cores.size(), static_cast<size_t>(row.expected));
    for (TLumoInt32 i = 0; i < row.expected; ++i) EXPECT_EQ(cores[static_cast<size_t>(i)], i);
  }
}

TEST(LumoHardwareThreads, SystemCountMatchesTheAffinityMask) {
  TLumoAvailableCPUCores cores;
  cpu_set_t set;
  // Pid 0 asks for the calling thread's own mask, so the expected count follows any CPU limit the
  // test is run under.
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(TLumo::GetCountOfHardwareThreads(cores), CPU_COUNT(&set));
  EXPECT_EQ(cores.size(), static_cast<size_t>(CPU_COUNT(&set)));
}

TEST(LumoOnce, RunsTheRoutineOncePerControl) {
  TLumoInt32 control = 0;
  int calls = 0;
  EXPECT_TRUE(TLumo::Once(control, [&] { ++calls; }));
  EXPECT_EQ(control, 1);
  EXPECT_FALSE(TLumo::Once(control, [&] { ++calls; }));
  EXPECT_EQ(calls, 1);

  // A control that is 1 from the start counts as done, though no routine ever ran for it.
  TLumoInt32 done = 1;
  EXPECT_FALSE(TLumo::Once(done, [&] { ++calls; }));
  EXPECT_EQ(calls, 1);
}

TEST(LumoOnce, ThrowingRoutineMarksTheControlDone) {
  TLumoInt32 control = 0;
  // The exception reaches the caller, yet the control ends as 1, so a failed routine is not tried
  // again by a later call.
  EXPECT_THROW(TLumo::Once(control, [] { throw std::runtime_error("init failed"); }), std::runtime_error);
  EXPECT_EQ(control, 1);
  bool ran = false;
  EXPECT_FALSE(TLumo::Once(control, [&] { ran = true; }));
  EXPECT_FALSE(ran);
}

TEST(LumoOnce, ControlOfAnyOtherValueWaitsForDone) {
  // 7 is neither 0 (not started) nor 1 (done), so Once has to wait for the finisher's store. If
  // the finisher is quicker, Once finds 1 at once; the answer is false either way.
  TLumoInt32 control = 7;
  std::thread finisher([&] { TLumoInterlocked::Exchange(control, TLumoInt32(1)); });
  bool ran = false;
  EXPECT_FALSE(TLumo::Once(control, [&] { ran = true; }));
  finisher.join();
  EXPECT_FALSE(ran);
}

// These are process-wide globals, so the expected values hold only while no earlier test in the
// same executable has changed them.
TEST(LumoStartUp, GlobalStateHasItsInitialValues) {
  ASSERT_NE(GlobalLumoCriticalSection, nullptr);
  EXPECT_EQ(GlobalLumoMaximalThreads, -1);
  EXPECT_EQ(GlobalLumoThreadHeadRoomForForeignTasks, 0);
  EXPECT_TRUE(GlobalLumoDoCPUCorePinning);
  EXPECT_TRUE(GlobalLumoSleepingOnIdle);
  EXPECT_FALSE(GlobalLumoAllWorkerThreadsHaveOwnSystemThreads);
  EXPECT_FALSE(GlobalLumoProfiling);
  EXPECT_EQ(GlobalLumoWorkerThreadPriority, tpNormal);
}

// Asks from a second thread because the holder's own TryEnter succeeds and would prove nothing. A
// successful entry is left again on that same thread, and the join comes before entered is read.
bool TryEnterOnOtherThread(TLumoCriticalSection& cs) {
  bool entered = false;
  std::thread t([&] {
    entered = cs.TryEnter();
    if (entered) cs.Leave();
  });
  t.join();
  return entered;
}

TEST(LumoCriticalSection, NestedAcquireNeedsAsManyReleases) {
  TLumoCriticalSection cs;
  cs.Acquire();
  cs.Enter();
  EXPECT_TRUE(cs.TryEnter());  // the holder may always enter again
  cs.Leave();
  cs.Release();
  // Three entries (Acquire, Enter, TryEnter) less two exits leave one hold, so the other thread is
  // still refused. Both pairs of names count on the same depth.
  EXPECT_FALSE(TryEnterOnOtherThread(cs));
  cs.Release();
  EXPECT_TRUE(TryEnterOnOtherThread(cs));
}

TEST(LumoCriticalSection, ServesAsASynchroObject) {
  TLumoCriticalSection cs;
  // Locking goes through the base reference and the probe through cs, which shows that both reach
  // the same lock.
  TSynchroObject& lock = cs;
  lock.Acquire();
  EXPECT_FALSE(TryEnterOnOtherThread(cs));
  lock.Release();
  EXPECT_TRUE(TryEnterOnOtherThread(cs));
}

}  // namespace

}  // namespace lumoTestUnit
