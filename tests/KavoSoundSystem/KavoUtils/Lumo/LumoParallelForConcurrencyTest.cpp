// Parallel-for over real worker threads: however the ranges are stolen and split, every index is
// processed exactly once, sub-ranges never overlap, and nested loops complete.
#include "KavoUtils/Lumo/Lumo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

// Own scope: the test executables compile their files in batches.
namespace lumoParallelForConcurrencyTestUnit {

namespace {

// Counts visits per index while sub-ranges run on several threads. Invoke runs the parallel-for
// job, whose body Visit gets inclusive sub-ranges and the Visits object as Data; the counters are
// atomic because calls may overlap in time. They are read after Invoke returns, when a count other
// than 1 means an index was skipped or repeated.
struct Visits {
  std::vector<std::atomic<int>> count;
  std::atomic<int> calls{0};
  explicit Visits(size_t n) : count(n) {}
};

void Visit(PLumoJob, TLumoInt32, void* Data, TLumoInt64 FromIndex, TLumoInt64 ToIndex) {
  auto* v = static_cast<Visits*>(Data);
  EXPECT_LE(FromIndex, ToIndex);
  v->calls++;
  for (TLumoInt64 i = FromIndex; i <= ToIndex; ++i) v->count[static_cast<size_t>(i)]++;
}

TEST(LumoParallelForConcurrency, EveryIndexOnce) {
  struct Row {
    TLumoInt64 count;
    TLumoInt32 granularity, depth;
    bool allOwnThreads;
  };
  // The 5000 row allows only a depth of 3, and 2 is the smallest count that can still be divided.
  const Row rows[] = {{100000, 1, 64, false}, {100000, 16, 64, true}, {5000, 1, 3, false}, {2, 1, 64, false}};
  for (const Row& row : rows) {
    TLumo lumo(4, -4, false, true, row.allOwnThreads, false, tpNormal);
    Visits v(static_cast<size_t>(row.count));
    // The upper bound is inclusive, hence count - 1; passing count would make Visit write past the
    // vector.
    lumo.Invoke(lumo.ParallelFor(&v, 0, row.count - 1, Visit, row.granularity, row.depth));
    for (TLumoInt64 i = 0; i < row.count; ++i) ASSERT_EQ(v.count[static_cast<size_t>(i)].load(), 1) << i;
  }
}

TEST(LumoParallelForConcurrency, NestedLoops) {
  TLumo lumo(4, -4, false, true, false, false, tpNormal);
  std::atomic<TLumoInt64> sum{0};
  lumo.Invoke(lumo.ParallelFor(
      nullptr, 0, 63,
      TLumoParallelForReferenceProcedure([&](PLumoJob, TLumoInt32, void*, TLumoInt64 From, TLumoInt64 To) {
        for (TLumoInt64 row = From; row <= To; ++row)
          lumo.Invoke(lumo.ParallelFor(
              nullptr, 0, 99,
              TLumoParallelForReferenceProcedure([&, row](PLumoJob, TLumoInt32, void*, TLumoInt64 F, TLumoInt64 T) {
                for (TLumoInt64 i = F; i <= T; ++i) sum += row * 100 + i;
              }),
              4, 32));
      }),
      1, 32));
  // Over 64 rows of 100, row * 100 + i gives 0 to 6399 once each, so the sum is 20476800.
  EXPECT_EQ(sum.load(), 6400 * 6399 / 2);
}

}  // namespace

}  // namespace lumoParallelForConcurrencyTestUnit
