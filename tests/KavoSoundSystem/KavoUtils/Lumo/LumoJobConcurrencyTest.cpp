// The work-stealing queue and the job allocator under contention: every pushed job is taken
// exactly once (by its owner or by one stealer), the race for the last job has one winner,
// stealers keep going while the ring grows, and slots freed from other threads are handed out
// again by the owner without ever being in two hands.
#include "KavoUtils/Lumo/Lumo.h"
#include "KavoUtils/Lumo/LumoJobQueue.h"
#include "KavoUtils/Lumo/LumoThreadSafeQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// Own scope: the test executables compile their files in batches.
namespace lumoJobConcurrencyTestUnit {

namespace {

constexpr int Stealers = 3;

TEST(LumoJobConcurrency, EveryJobIsTakenOnce) {
  constexpr int Jobs = 30000;
  std::vector<TLumoJob> jobs(Jobs);
  std::vector<std::atomic<int>> taken(Jobs);
  TLumoJobQueue q(nullptr);
  std::atomic<bool> done{false};
  std::atomic<long> stolen{0};
  auto take = [&](PLumoJob job) { taken[static_cast<size_t>(job - jobs.data())].fetch_add(1); };
  std::vector<std::thread> stealers;
  for (int s = 0; s < Stealers; ++s)
    stealers.emplace_back([&] {
      while (!done.load()) {
        if (PLumoJob job = q.StealJob()) {
          take(job);
          ++stolen;
        }
      }
    });
  // The owner pushes in bursts larger than the ring (so it grows, mostly while stealers run) and
  // pops.
  int next = 0;
  while (next < Jobs) {
    const int burst = next < 20000 ? 10000 : 37;
    for (int i = 0; i < burst && next < Jobs; ++i) q.PushJob(&jobs[static_cast<size_t>(next++)]);
    for (int i = 0; i < burst / 3; ++i)
      if (PLumoJob job = q.PopJob()) take(job);
  }
  while (PLumoJob job = q.PopJob()) take(job);
  done = true;
  for (auto& t : stealers) t.join();
  for (int i = 0; i < Jobs; ++i) ASSERT_EQ(taken[static_cast<size_t>(i)].load(), 1) << i;
  EXPECT_FALSE(q.HasJobs());
}

// One job at a time: the owner's pop and a stealer race for it; exactly one gets it.
TEST(LumoJobConcurrency, LastJobHasOneWinner) {
  constexpr int Rounds = 20000;
  TLumoJobQueue q(nullptr);
  TLumoJob job{};
  std::atomic<int> stealerWins{0};
  std::atomic<bool> done{false}, stealing{false};
  std::thread stealer([&] {
    stealing = true;
    while (!done.load())
      if (q.StealJob() == &job) ++stealerWins;
  });
  while (!stealing.load()) TLumo::Yield();
  int ownerWins = 0;
  std::atomic<int> spin{0};
  for (int r = 0; r < Rounds; ++r) {
    q.PushJob(&job);
    // A varying head start for the stealer, so both sides win some rounds.
    for (int k = 0; k < r % 256; ++k) spin.fetch_add(1, std::memory_order_relaxed);
    if (q.PopJob() == &job) ++ownerWins;
    // Either way the queue is empty again: Bottom and Top meet.
    ASSERT_FALSE(q.HasJobs());
  }
  done = true;
  stealer.join();
  EXPECT_EQ(ownerWins + stealerWins.load(), Rounds);
  EXPECT_EQ(q.GetBottom(), q.GetTop());
  EXPECT_EQ(q.PopJob(), nullptr);
  EXPECT_EQ(q.StealJob(), nullptr);
}

// The owner allocates and hands slots to other threads, which free them; a slot handed out while
// still held elsewhere would show as two owners.
TEST(LumoJobConcurrency, SlotsFreedElsewhereAreReusedSafely) {
  constexpr int Slots = 40000, Freers = 3;
  TLumoJobAllocator allocator(nullptr);
  TLumoThreadSafeQueue handOver(sizeof(PLumoJob), false);
  std::atomic<int> freed{0}, doubleUse{0};
  std::vector<std::thread> freers;
  for (int f = 0; f < Freers; ++f)
    freers.emplace_back([&] {
      while (freed.load() < Slots) {
        PLumoJob job;
        if (!handOver.Dequeue(&job)) continue;
        // The slot's data word is the owner's mark; give it up and free the slot.
        if (__atomic_exchange_n(reinterpret_cast<TLumoInt64*>(&job->Data), TLumoInt64(0), __ATOMIC_SEQ_CST) != 1)
          ++doubleUse;
        allocator.FreeJob(job);
        ++freed;
      }
    });
  for (int i = 0; i < Slots; ++i) {
    PLumoJob job = allocator.AllocateJob();
    if (__atomic_exchange_n(reinterpret_cast<TLumoInt64*>(&job->Data), TLumoInt64(1), __ATOMIC_SEQ_CST) != 0)
      ++doubleUse;
    job->Flags = LumoJobFlagValid;
    handOver.Enqueue(&job);
  }
  for (auto& t : freers) t.join();
  EXPECT_EQ(doubleUse.load(), 0);
  EXPECT_EQ(freed.load(), Slots);
  // Reuse kept the pool far below one slot per allocation.
  EXPECT_LT(allocator.GetCountAllocatedJobs(), static_cast<TLumoUInt32>(Slots));
}

}  // namespace

}  // namespace lumoJobConcurrencyTestUnit
