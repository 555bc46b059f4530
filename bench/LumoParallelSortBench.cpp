// kavo-test-link: tbb
// The parallel sorts and parallel-for beside oneTBB and the standard library, timed in one run on
// the same machine: each benchmark times every contender per iteration and reports their ratios
// (above 1: Lumo is faster), so the comparison does not depend on the load of the moment.
#include "KavoUtils/Lumo/Lumo.h"

#include <benchmark/benchmark.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_sort.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// hardware_concurrency may return 0 when the count is unknown; the result is at least 1.
TLumoInt32 Threads() { return static_cast<TLumoInt32>(std::max(1u, std::thread::hardware_concurrency())); }

// Only Key takes part in the ordering. Payload holds the element's index in the input and travels
// with it.
struct Record {
  TLumoUInt32 Key;
  TLumoUInt32 Payload;
};

// Three-way comparison for the Lumo sorts, which see elements as untyped memory. It compares
// instead of subtracting because an unsigned difference wraps: 1 - 2 would be 4294967295, not a
// negative number.
TLumoInt32 CompareRecords(const void* A, const void* B) {
  const TLumoUInt32 a = static_cast<const Record*>(A)->Key, b = static_cast<const Record*>(B)->Key;
  return a < b ? -1 : a > b ? 1 : 0;
}

// Must order records just as CompareRecords does, or the contenders would be sorting to different
// results.
bool Less(const Record& a, const Record& b) { return a.Key < b.Key; }

std::vector<Record> Input(size_t n, int shape) {
  std::vector<Record> v(n);
  std::mt19937 random(7);
  for (size_t i = 0; i < n; ++i) {
    const auto k = static_cast<TLumoUInt32>(i);
    // The four candidate keys are built for each element and shape picks one, so it must be 0 to
    // 3. For n = 8, shape 2 gives 8, 7, ... 1 and shape 3 gives 0, 1, 2, 3, 4, 3, 2, 1.
    const TLumoUInt32 keys[] = {static_cast<TLumoUInt32>(random()), k, static_cast<TLumoUInt32>(n) - k,
                                std::min(k, static_cast<TLumoUInt32>(n) - k)};
    v[i] = {keys[shape], k};
  }
  return v;
}

// Arguments: element count; input shape (0 random, 1 sorted, 2 reversed, 3 organ pipe); the
// granularity of both Lumo sorts. Ranges up to the granularity are heap-sorted (intro sort) or
// insertion-sorted (merge sort) inside one job, so small granularities suit both.
void BM_Sort(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const int shape = static_cast<int>(state.range(1));
  const std::vector<Record> input = Input(n, shape);
  const TLumoInt32 threads = Threads();
  TLumo lumo(threads, -threads, false, true, false, false, tpNormal);
  // The arena holds TBB to the same number of threads as Lumo is given.
  tbb::task_arena arena(threads);
  const auto granularity = static_cast<TLumoInt32>(state.range(2));
  double stdSort = 0, stdStable = 0, tbbSort = 0, lumoIntro = 0, lumoMerge = 0;
  std::vector<Record> v;
  for (auto _ : state) {
    // Each contender starts from a new copy, since the one before left v sorted. The copy is made
    // before the clock starts.
    v = input;
    auto start = Clock::now();
    std::sort(v.begin(), v.end(), Less);
    stdSort += Seconds(start);

    v = input;
    start = Clock::now();
    std::stable_sort(v.begin(), v.end(), Less);
    stdStable += Seconds(start);

    v = input;
    start = Clock::now();
    arena.execute([&] { tbb::parallel_sort(v.begin(), v.end(), Less); });
    tbbSort += Seconds(start);

    v = input;
    start = Clock::now();
    // The bounds are the first and last index, both inclusive, hence n - 1 where the
    // iterator-based sorts take an end past the last element.
    lumo.Invoke(lumo.ParallelDirectIntroSort(v.data(), 0, static_cast<TLumoInt64>(n) - 1, sizeof(Record),
                                             CompareRecords, granularity, -1));
    lumoIntro += Seconds(start);

    v = input;
    start = Clock::now();
    lumo.Invoke(lumo.ParallelDirectMergeSort(v.data(), 0, static_cast<TLumoInt64>(n) - 1, sizeof(Record),
                                             CompareRecords, granularity, 64));
    lumoMerge += Seconds(start);
    benchmark::DoNotOptimize(v.data());
  }
  const double items = static_cast<double>(n) * static_cast<double>(state.iterations());
  state.counters["intro_items_per_s"] = items / lumoIntro;
  state.counters["merge_items_per_s"] = items / lumoMerge;
  // Both times are summed over the same iterations, so the iteration count cancels out: 3 s for
  // TBB against 2 s for Lumo gives 1.5. The intro sort is set against std::sort, the merge sort
  // against std::stable_sort.
  state.counters["intro_vs_tbb_sort"] = tbbSort / lumoIntro;
  state.counters["intro_vs_std_sort"] = stdSort / lumoIntro;
  state.counters["merge_vs_std_stable_sort"] = stdStable / lumoMerge;
  state.counters["merge_vs_tbb_sort"] = tbbSort / lumoMerge;
  state.counters["threads"] = threads;
}
// Real time is used because the work is spread over several threads, and the calling thread's CPU
// time would miss much of it.
BENCHMARK(BM_Sort)
    ->Args({1 << 20, 0, 16})
    ->Args({1 << 20, 0, 64})
    ->Args({1 << 20, 1, 16})
    ->Args({1 << 20, 2, 16})
    ->Args({1 << 20, 3, 16})
    ->Args({1 << 14, 0, 16})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Parallel-for throughput with a body of a few operations per index: how much of the loop's cost
// is the scheduling itself.
std::vector<TLumoUInt32> cells(1 << 22);

// Handles from to to, both inclusive. Each index changes only its own cell, so separate ranges can
// run at once without locking; the unsigned arithmetic wraps modulo 2^32.
void Touch(TLumoInt64 from, TLumoInt64 to) {
  for (TLumoInt64 i = from; i <= to; ++i) cells[static_cast<size_t>(i)] = cells[static_cast<size_t>(i)] * 2654435761u + 1;
}

// Fits Touch to the callback signature ParallelFor is given; the first three arguments are not
// needed.
void LumoTouch(PLumoJob, TLumoInt32, void*, TLumoInt64 from, TLumoInt64 to) { Touch(from, to); }

void BM_ParallelForThroughput(benchmark::State& state) {
  const auto granularity = static_cast<TLumoInt32>(state.range(0));
  const auto count = static_cast<TLumoInt64>(cells.size());
  const TLumoInt32 threads = Threads();
  TLumo lumo(threads, -threads, false, true, false, false, tpNormal);
  tbb::task_arena arena(threads);
  double serial = 0, lumoSeconds = 0, tbbSeconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    // The serial baseline. All three passes rewrite the same cells without a reset, as the work
    // per index does not depend on the values.
    Touch(0, count - 1);
    serial += Seconds(start);

    start = Clock::now();
    lumo.Invoke(lumo.ParallelFor(nullptr, 0, count - 1, LumoTouch, granularity, 64));
    lumoSeconds += Seconds(start);

    start = Clock::now();
    arena.execute([&] {
      // blocked_range excludes its end, so the body passes r.end() - 1 to the inclusive Touch.
      // simple_partitioner keeps halving until a chunk is no larger than the granularity, where
      // TBB's default could stop at larger chunks: 4194304 indices at 256 make 16384 chunks, at
      // 65536 only 64.
      tbb::parallel_for(tbb::blocked_range<TLumoInt64>(0, count, static_cast<size_t>(granularity)),
                        [](const tbb::blocked_range<TLumoInt64>& r) { Touch(r.begin(), r.end() - 1); },
                        tbb::simple_partitioner());
    });
    tbbSeconds += Seconds(start);
    benchmark::DoNotOptimize(cells.data());
  }
  const double indices = static_cast<double>(count) * static_cast<double>(state.iterations());
  state.counters["lumo_indices_per_s"] = indices / lumoSeconds;
  state.counters["tbb_indices_per_s"] = indices / tbbSeconds;
  state.counters["lumo_vs_tbb"] = tbbSeconds / lumoSeconds;
  state.counters["lumo_vs_serial"] = serial / lumoSeconds;
  state.counters["threads"] = threads;
}
// The argument is the granularity handed to both libraries; small values bring out the scheduling
// cost, large ones the loop body.
BENCHMARK(BM_ParallelForThroughput)->Arg(256)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
