// kavo-test-link: tbb
// The job scheduler beside oneTBB and a plain std::thread pool, on the same machine in one run:
// how many small jobs per second each gets through, and the speed-up of a parallel loop over a
// serial one. Each benchmark times all contenders per iteration and reports them as counters
// with their ratios, so the comparison does not depend on the load of the moment.
#include "KavoUtils/Lumo/Lumo.h"

#include <benchmark/benchmark.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A fixed set of threads taking closures from one locked queue.
class ThreadPool {
public:
  explicit ThreadPool(unsigned n) {
    for (unsigned i = 0; i < n; ++i) threads.emplace_back([this] { Loop(); });
  }
  ~ThreadPool() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    wake.notify_all();
    for (auto& t : threads) t.join();
  }
  void Submit(std::function<void()> f) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      tasks.push_back(std::move(f));
      ++pending;
    }
    wake.notify_one();
  }
  void WaitAll() {
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [this] { return pending == 0; });
  }

private:
  void Loop() {
    for (;;) {
      std::function<void()> f;
      {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [this] { return stop || !tasks.empty(); });
        if (tasks.empty()) return;
        f = std::move(tasks.front());
        tasks.pop_front();
      }
      f();
      std::lock_guard<std::mutex> lock(mutex);
      if (--pending == 0) done.notify_all();
    }
  }
  std::mutex mutex;
  std::condition_variable wake, done;
  std::deque<std::function<void()>> tasks;
  std::vector<std::thread> threads;
  size_t pending = 0;
  bool stop = false;
};

unsigned Threads() { return std::max(1u, std::thread::hardware_concurrency()); }

std::atomic<long> sink{0};

void EmptyJob(PLumoJob, TLumoInt32) { sink.fetch_add(1, std::memory_order_relaxed); }

// Jobs per second: batches of small jobs, started and waited for from the scheduler's worker 0
// (the thread that made it), against TBB task groups and the thread pool.
void BM_JobsPerSecond(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  const auto n = static_cast<TLumoInt32>(Threads());
  TLumo lumo(n, -n, false, true, false, false, tpNormal);
  tbb::task_arena arena(static_cast<int>(n));
  ThreadPool pool(Threads());
  std::vector<PLumoJob> jobs(static_cast<size_t>(batch));
  double lumoSeconds = 0, tbbSeconds = 0, poolSeconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (auto& job : jobs) job = lumo.Acquire(EmptyJob);
    lumo.Invoke(std::span<const PLumoJob>(jobs));
    lumoSeconds += Seconds(start);

    start = Clock::now();
    arena.execute([&] {
      tbb::task_group group;
      for (int i = 0; i < batch; ++i) group.run([] { sink.fetch_add(1, std::memory_order_relaxed); });
      group.wait();
    });
    tbbSeconds += Seconds(start);

    start = Clock::now();
    for (int i = 0; i < batch; ++i) pool.Submit([] { sink.fetch_add(1, std::memory_order_relaxed); });
    pool.WaitAll();
    poolSeconds += Seconds(start);
  }
  const double jobs_ = static_cast<double>(batch) * static_cast<double>(state.iterations());
  state.counters["lumo_jobs_per_s"] = jobs_ / lumoSeconds;
  state.counters["tbb_jobs_per_s"] = jobs_ / tbbSeconds;
  state.counters["pool_jobs_per_s"] = jobs_ / poolSeconds;
  state.counters["lumo_vs_tbb"] = tbbSeconds / lumoSeconds;
  state.counters["lumo_vs_pool"] = poolSeconds / lumoSeconds;
}
BENCHMARK(BM_JobsPerSecond)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Jobs per second of a recursive job tree (Fibonacci of 24 with a job per call above n = 8).
struct Fib {
  TLumo* lumo;
  int n;
  long result;
};

long SerialFib(int n) { return n < 2 ? n : SerialFib(n - 1) + SerialFib(n - 2); }

void FibJob(PLumoJob Job, TLumoInt32) {
  auto* f = static_cast<Fib*>(Job->Data);
  if (f->n < 8) {
    f->result = SerialFib(f->n);
    return;
  }
  Fib a{f->lumo, f->n - 1, 0}, b{f->lumo, f->n - 2, 0};
  const PLumoJob pair[] = {f->lumo->Acquire(FibJob, &a), f->lumo->Acquire(FibJob, &b)};
  f->lumo->Invoke(std::span<const PLumoJob>(pair));
  f->result = a.result + b.result;
}

long TbbFib(int n) {
  if (n < 8) return SerialFib(n);
  long a = 0, b = 0;
  tbb::task_group group;
  group.run([&] { a = TbbFib(n - 1); });
  group.run([&] { b = TbbFib(n - 2); });
  group.wait();
  return a + b;
}

void BM_RecursiveJobs(benchmark::State& state) {
  const auto n = static_cast<TLumoInt32>(Threads());
  TLumo lumo(n, -n, false, true, false, false, tpNormal);
  tbb::task_arena arena(static_cast<int>(n));
  double lumoSeconds = 0, tbbSeconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    Fib f{&lumo, 24, 0};
    lumo.Invoke(lumo.Acquire(FibJob, &f));
    lumoSeconds += Seconds(start);
    benchmark::DoNotOptimize(f.result);

    start = Clock::now();
    long r = 0;
    arena.execute([&] { r = TbbFib(24); });
    tbbSeconds += Seconds(start);
    benchmark::DoNotOptimize(r);
  }
  state.counters["lumo_vs_tbb"] = tbbSeconds / lumoSeconds;
}
BENCHMARK(BM_RecursiveJobs)->Unit(benchmark::kMillisecond)->UseRealTime();

// A loop over 4 Mi values with some arithmetic per index.
constexpr TLumoInt64 LoopCount = 1 << 22;
std::vector<float> values(static_cast<size_t>(LoopCount), 1.5f);
std::vector<float> results(static_cast<size_t>(LoopCount));

void LoopBody(TLumoInt64 from, TLumoInt64 to) {
  for (TLumoInt64 i = from; i <= to; ++i) {
    const float v = values[static_cast<size_t>(i)] + static_cast<float>(i & 255);
    results[static_cast<size_t>(i)] = std::sqrt(v) * std::sin(v) + std::cos(v * 0.5f);
  }
}

void LumoLoopBody(PLumoJob, TLumoInt32, void*, TLumoInt64 from, TLumoInt64 to) { LoopBody(from, to); }

void BM_ParallelForSpeedUp(benchmark::State& state) {
  const auto n = static_cast<TLumoInt32>(Threads());
  TLumo lumo(n, -n, false, true, false, false, tpNormal);
  tbb::task_arena arena(static_cast<int>(n));
  ThreadPool pool(Threads());
  constexpr TLumoInt32 Granularity = 4096;
  double serialSeconds = 0, lumoSeconds = 0, tbbSeconds = 0, poolSeconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    LoopBody(0, LoopCount - 1);
    serialSeconds += Seconds(start);

    start = Clock::now();
    lumo.Invoke(lumo.ParallelFor(nullptr, 0, LoopCount - 1, LumoLoopBody, Granularity, 64));
    lumoSeconds += Seconds(start);

    start = Clock::now();
    arena.execute([&] {
      tbb::parallel_for(tbb::blocked_range<TLumoInt64>(0, LoopCount, Granularity),
                        [](const tbb::blocked_range<TLumoInt64>& r) { LoopBody(r.begin(), r.end() - 1); });
    });
    tbbSeconds += Seconds(start);

    // The pool gets one equal slice per thread, times four, so a slow thread costs less.
    start = Clock::now();
    const TLumoInt64 slices = static_cast<TLumoInt64>(Threads()) * 4;
    for (TLumoInt64 s = 0; s < slices; ++s)
      pool.Submit([s, slices] { LoopBody(LoopCount * s / slices, LoopCount * (s + 1) / slices - 1); });
    pool.WaitAll();
    poolSeconds += Seconds(start);
  }
  state.counters["lumo_speedup"] = serialSeconds / lumoSeconds;
  state.counters["tbb_speedup"] = serialSeconds / tbbSeconds;
  state.counters["pool_speedup"] = serialSeconds / poolSeconds;
  state.counters["lumo_vs_tbb"] = tbbSeconds / lumoSeconds;
  state.counters["lumo_vs_pool"] = poolSeconds / lumoSeconds;
  state.counters["threads"] = n;
}
BENCHMARK(BM_ParallelForSpeedUp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
