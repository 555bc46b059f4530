// Parallel-for on one worker (the test's thread), where the order of the body calls is fixed:
// empty and single ranges, the direct path, chunking, the chain of granularity-sized jobs, the
// depth limit, the three body forms and ranges at the ends of the 64-bit index space.
#include "KavoUtils/Lumo/Lumo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

// Own scope: the test executables compile their files in batches.
namespace lumoParallelForTestUnit {

namespace {

using Calls = std::vector<std::pair<TLumoInt64, TLumoInt64>>;

std::unique_ptr<TLumo> SingleWorker() { return std::make_unique<TLumo>(1, 0, false, true, false, false, tpNormal); }

void RecordCall(PLumoJob, TLumoInt32 ThreadIndex, void* Data, TLumoInt64 FromIndex, TLumoInt64 ToIndex) {
  EXPECT_EQ(ThreadIndex, 0);
  static_cast<Calls*>(Data)->emplace_back(FromIndex, ToIndex);
}

Calls Chain(TLumoInt64 from, TLumoInt64 to, TLumoInt64 step) {
  Calls c;
  for (TLumoInt64 i = from; i <= to; i += step) c.emplace_back(i, std::min(i + step - 1, to));
  return c;
}

Calls Reversed(Calls c) { return Calls(c.rbegin(), c.rend()); }

TEST(LumoParallelFor, BodyCalls) {
  struct Row {
    const char* what;
    TLumoInt64 from, to;
    TLumoInt32 granularity, depth;
    bool fromWorker;  // set up on the worker (CanSpread holds) or on another thread
    Calls expected;
  };
  const Row rows[] = {
      {"empty", 5, 4, 1, 8, true, {}},
      {"single index", 7, 7, 1, 8, true, {{7, 7}}},
      {"within granularity", 0, 9, 10, 8, true, {{0, 9}}},
      {"granularity 0 as 1", 0, 2, 0, 8, false, {{0, 0}, {1, 1}, {2, 2}}},
      {"negative granularity as 1", 0, 2, -5, 8, false, {{0, 0}, {1, 1}, {2, 2}}},
      {"one chunk, a chain of granularity", 0, 99, 10, 100, false, Chain(0, 99, 10)},
      // Chunk jobs go to the worker's own queue, which it empties newest first.
      {"chunks of granularity", 0, 99, 10, 100, true, Reversed(Chain(0, 99, 10))},
      {"depth 0", 0, 99, 1, 0, false, {{0, 99}}},
      {"negative depth", 0, 99, 1, -1, false, {{0, 99}}},
      {"depth 2", 0, 99, 10, 2, false, {{0, 9}, {10, 19}, {20, 99}}},
      {"whole index space", INT64_MIN, INT64_MAX, 7, 0, false, {{INT64_MIN, INT64_MAX}}},
      {"top of the index space", INT64_MAX - 2, INT64_MAX, 1, 8, false,
       {{INT64_MAX - 2, INT64_MAX - 2}, {INT64_MAX - 1, INT64_MAX - 1}, {INT64_MAX, INT64_MAX}}},
  };
  for (const Row& row : rows) {
    auto lumo = SingleWorker();
    Calls calls;
    PLumoJob job = nullptr;
    auto setUp = [&] { job = lumo->ParallelFor(&calls, row.from, row.to, RecordCall, row.granularity, row.depth); };
    if (row.fromWorker)
      setUp();
    else
      std::thread(setUp).join();
    lumo->Invoke(job);
    EXPECT_EQ(calls, row.expected) << row.what;
  }
}

// 100 indices in chunks of at least 3: 32 chunks, the first four of four indices (each keeps 3
// and hands one on), then 16..18, 19..21 up to 97..99. The worker takes the newest chunk first.
TEST(LumoParallelFor, ThirtyTwoChunks) {
  auto lumo = SingleWorker();
  Calls calls;
  lumo->Invoke(lumo->ParallelFor(&calls, 0, 99, RecordCall, 3, 8));
  Calls expected = Reversed(Chain(16, 99, 3));
  for (TLumoInt64 from : {12, 8, 4, 0}) {
    expected.emplace_back(from, from + 2);
    expected.emplace_back(from + 3, from + 3);
  }
  EXPECT_EQ(calls, expected);
}

TEST(LumoParallelFor, DirectPathGetsACopyOfTheStartJob) {
  auto lumo = SingleWorker();
  PLumoJob seen = nullptr;
  TLumoUInt32 seenFlags = 0;
  PLumoJob job = lumo->ParallelFor(
      nullptr, 0, 3,
      TLumoParallelForReferenceProcedure([&](PLumoJob Job, TLumoInt32, void*, TLumoInt64, TLumoInt64) {
        seen = Job;
        seenFlags = Job->Flags;
      }),
      4, 8, nullptr, TLumo::EncodeJobTagToJobFlags(0x55));
  const TLumoUInt32 flags = job->Flags;
  lumo->Invoke(job);
  EXPECT_NE(seen, nullptr);
  EXPECT_NE(seen, job);
  EXPECT_EQ(seenFlags, flags);
}

struct Summer {
  TLumoInt64 sum = 0;
  static void Add(void* Self, PLumoJob, TLumoInt32, void* Data, TLumoInt64 FromIndex, TLumoInt64 ToIndex) {
    for (TLumoInt64 i = FromIndex; i <= ToIndex; ++i) static_cast<Summer*>(Self)->sum += i * *static_cast<int*>(Data);
  }
};

TEST(LumoParallelFor, BodyForms) {
  auto lumo = SingleWorker();
  int factor = 2;
  Summer summer;
  lumo->Invoke(lumo->ParallelFor(&factor, 1, 1000, TLumoParallelForMethod{Summer::Add, &summer}, 7, 16));
  EXPECT_EQ(summer.sum, 1001000);
  // A closure holds its captures until the start job has run.
  auto counter = std::make_shared<TLumoInt64>(0);
  PLumoJob job = lumo->ParallelFor(
      nullptr, 1, 1000,
      TLumoParallelForReferenceProcedure([counter](PLumoJob, TLumoInt32, void*, TLumoInt64 From, TLumoInt64 To) {
        *counter += To - From + 1;
      }),
      7, 16);
  EXPECT_EQ(counter.use_count(), 2);
  lumo->Invoke(job);
  EXPECT_EQ(*counter, 1000);
  EXPECT_EQ(counter.use_count(), 1);
  // A negative depth stops the division in this form too: one call for the whole range rather than
  // a chain of nested waits as long as the range.
  Calls calls;
  std::thread([&] {  // set up off the worker: one chunk
    job = lumo->ParallelFor(
        &calls, 0, 99,
        TLumoParallelForReferenceProcedure([](PLumoJob Job, TLumoInt32 ThreadIndex, void* Data, TLumoInt64 From,
                                              TLumoInt64 To) { RecordCall(Job, ThreadIndex, Data, From, To); }),
        1, -1);
  }).join();
  lumo->Invoke(job);
  EXPECT_EQ(calls, Calls({{0, 99}}));
  // An empty body: the jobs all run and complete.
  job = lumo->ParallelFor(nullptr, 1, 1000, TLumoParallelForReferenceProcedure(), 7, 16);
  lumo->Invoke(job);
  EXPECT_FALSE(TLumo::IsJobValid(job));
}

}  // namespace

}  // namespace lumoParallelForTestUnit
