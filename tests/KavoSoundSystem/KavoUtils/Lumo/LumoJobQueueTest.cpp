// The work-stealing queue on one thread: ends, growth, indices.
#include "KavoUtils/Lumo/LumoJobQueue.h"

#include <gtest/gtest.h>

#include <vector>

// Own scope: the test executables compile their files in batches.
namespace lumoJobQueueTestUnit {

namespace {

TEST(LumoJobQueue, OwnerTakesNewestStealerTakesOldest) {
  TLumoJobQueue q(nullptr);
  TLumoJob a{}, b{}, c{};
  EXPECT_FALSE(q.HasJobs());
  q.PushJob(&a);
  EXPECT_TRUE(q.HasJobs());
  q.PushJob(&b);
  q.PushJob(&c);
  EXPECT_EQ(q.PopJob(), &c);
  EXPECT_EQ(q.PopJob(), &b);
  EXPECT_EQ(q.StealJob(), &a);
  EXPECT_FALSE(q.HasJobs());
  EXPECT_EQ(q.PopJob(), nullptr);
  EXPECT_EQ(q.StealJob(), nullptr);
  EXPECT_EQ(q.GetBottom(), q.GetTop());
}

TEST(LumoJobQueue, EmptyPopLeavesBottomAtTop) {
  TLumoJobQueue q(nullptr);
  EXPECT_EQ(q.PopJob(), nullptr);
  EXPECT_EQ(q.GetBottom(), 0);
  EXPECT_EQ(q.GetTop(), 0);
  TLumoJob a{};
  q.PushJob(&a);
  EXPECT_EQ(q.PopJob(), &a);
  EXPECT_EQ(q.PopJob(), nullptr);
  EXPECT_EQ(q.GetBottom(), q.GetTop());
  EXPECT_FALSE(q.HasJobs());
}

TEST(LumoJobQueue, GrowsWhenFullAndKeepsEveryJob) {
  for (bool steal : {false, true}) {
    TLumoJobQueue q(nullptr);
    std::vector<TLumoJob> jobs(4097);
    for (size_t i = 0; i < 4096; ++i) q.PushJob(&jobs[i]);
    EXPECT_EQ(q.GetSize(), 4096);  // exactly full
    q.PushJob(&jobs[4096]);
    EXPECT_EQ(q.GetSize(), 8192);
    for (size_t i = 0; i < jobs.size(); ++i) {
      const size_t expected = steal ? i : jobs.size() - 1 - i;
      ASSERT_EQ(steal ? q.StealJob() : q.PopJob(), &jobs[expected]) << i;
    }
    EXPECT_FALSE(q.HasJobs());
  }
}

// Indices keep increasing past the ring size; masked slots still address the right jobs.
TEST(LumoJobQueue, IndicesRunPastTheRing) {
  TLumoJobQueue q(nullptr);
  std::vector<TLumoJob> jobs(3);
  for (int round = 0; round < 3000; ++round) {
    for (auto& j : jobs) q.PushJob(&j);
    ASSERT_EQ(q.StealJob(), &jobs[0]);
    ASSERT_EQ(q.PopJob(), &jobs[2]);
    ASSERT_EQ(q.StealJob(), &jobs[1]);
  }
  EXPECT_EQ(q.GetTop(), 3000 * 2);
  EXPECT_EQ(q.GetSize(), 4096);  // never grew
  std::vector<TLumoJob> many(5000);
  for (auto& j : many) q.PushJob(&j);
  EXPECT_EQ(q.GetSize(), 8192);
  for (auto& j : many) ASSERT_EQ(q.StealJob(), &j);
  EXPECT_EQ(q.GetSize(), 8192);  // not reduced again
}

}  // namespace

}  // namespace lumoJobQueueTestUnit
