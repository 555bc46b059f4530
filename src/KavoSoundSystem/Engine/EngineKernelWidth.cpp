#include "Engine/EngineKernelWidth.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

namespace EngineKernels {

namespace {

// Whether LimitWidth has held the width; the mutex orders that against the measured choice.
std::mutex& HoldLock() {
  static std::mutex lock;
  return lock;
}
bool Held = false;

// Each form's warm-up and timed rounds; the rounds of a form stop early once the measurement
// has taken this long, so a busy machine cannot stretch the start of a process.
constexpr int TimedRounds = 5;
constexpr std::chrono::milliseconds MeasureBudget{20};

}  // namespace

TKernelWidth ProcessorWidth() {
  static const TKernelWidth width = [] {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2")) return TKernelWidth::Plain;
    // The eight-wide forms also take the four-wide operations.
    return __builtin_cpu_supports("avx512f") ? TKernelWidth::Avx512 : TKernelWidth::Avx2;
  }();
  return width;
}

TKernelWidth LimitWidth(TKernelWidth Widest) {
  const TKernelWidth processor = ProcessorWidth();
  const std::lock_guard<std::mutex> hold(HoldLock());
  Held = true;
  return WidthInForce().exchange(Widest < processor ? Widest : processor, std::memory_order_relaxed);
}

const char* WidthName(TKernelWidth Width) {
  switch (Width) {
    case TKernelWidth::Plain:
      return "plain";
    case TKernelWidth::Avx2:
      return "AVX2";
    case TKernelWidth::Avx512:
      return "AVX-512";
  }
  return "?";
}

TKernelWidth FastestWidth(std::span<const TWidthTime> Times) {
  if (Times.empty()) return TKernelWidth::Plain;
  TWidthTime taken = Times.front();
  for (const TWidthTime& wider : Times.subspan(1))
    if (wider.Seconds > 0.0 && taken.Seconds > 0.0 && wider.Seconds <= taken.Seconds * WiderFormShare) taken = wider;
  return taken.Width;
}

TKernelWidth MeasureFastestWidth(TKernelWidth Processor, TWidthWorkload Workload) {
  using Clock = std::chrono::steady_clock;
  if (Processor < TKernelWidth::Avx512) return Processor;  // one wide form, or none
  const Clock::time_point start = Clock::now();
  std::vector<TWidthTime> times;
  for (int32_t w = static_cast<int32_t>(TKernelWidth::Avx2); w <= static_cast<int32_t>(Processor); ++w) {
    const auto width = static_cast<TKernelWidth>(w);
    Workload(width);
    double best = 0.0;
    for (int round = 0; round < TimedRounds; ++round) {
      const Clock::time_point before = Clock::now();
      Workload(width);
      const double seconds = std::chrono::duration<double>(Clock::now() - before).count();
      best = round == 0 ? seconds : std::min(best, seconds);
      if (Clock::now() - start > MeasureBudget * w / static_cast<int32_t>(Processor)) break;
    }
    times.push_back({width, best});
  }
  return FastestWidth(times);
}

void ChooseFastestWidth(TWidthWorkload Workload) {
  static std::once_flag once;
  std::call_once(once, [Workload] {
    {
      const std::lock_guard<std::mutex> hold(HoldLock());
      if (Held) return;
    }
    const TKernelWidth fastest = MeasureFastestWidth(ProcessorWidth(), Workload);
    const std::lock_guard<std::mutex> hold(HoldLock());
    if (!Held) WidthInForce().store(fastest, std::memory_order_relaxed);
  });
}

}  // namespace EngineKernels
