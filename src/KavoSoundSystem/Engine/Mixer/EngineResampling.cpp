/*
 * Computes the filter weights for resampling and hands out the tables that hold them. The cubic
 * and polyphase tables are built whole at first use, while the windowed-sinc tables are queued by
 * Request, built by one worker thread and published through an atomic pointer. A renderer asks
 * IndexToRender, which never waits for a build and falls back to a smaller finished table, then
 * reads rows through Level. Lock serialises builds and removal, LevelLock guards the filling of
 * single levels, and QueueMutex guards the queue and the state of the worker.
 */
#include "Engine/Mixer/EngineResampling.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <system_error>

#include "Engine/EngineFunctions.h"
#include "Engine/Mixer/EngineInterpolation.h"
#include "Engine/Mixer/EngineTrackMixerRoutineBase.h"
#include "Engine/EngineUtils.h"
#include "Engine/Samples/EngineSample.h"

namespace EngineResampling {

namespace {

constexpr double Pi = 3.141592653589793;

// Holds the table lock for a scope, also when a build throws.
class TLockScope {
public:
  explicit TLockScope(TEngineCriticalSection& lock) : Lock(lock) { Lock.Enter(); }
  ~TLockScope() { Lock.Leave(); }
  TLockScope(const TLockScope&) = delete;
  TLockScope& operator=(const TLockScope&) = delete;

private:
  TEngineCriticalSection& Lock;
};

// The tables come from aligned_alloc, so they must go back through free and not delete.
struct TFreeDeleter {
  void operator()(float* p) const { std::free(p); }
};

}  // namespace

double Log10(double X) { return std::log(X) * 0.4342944819032518; }

// Kaiser's empirical formula from stop-band attenuation in dB to window shape: 96.33 dB gives
// 0.1102 × 87.63, about 9.66.
double KaiserBeta(double Attenuation) {
  if (Attenuation > 50.0) return 0.1102 * (Attenuation - 8.7);
  if (Attenuation >= 21.0) return 0.5842 * std::pow(Attenuation - 21.0, 0.4) + 0.07886 * (Attenuation - 21.0);
  return 0.0;
}

// Sums the power series of the modified Bessel function I0, each term being the last one times (X
// / 2k)². It ends once a term is below Tolerance relative to the sum; X = 0 gives a zero term in
// the first pass and returns 1.
double BesselI0(double X, double Tolerance) {
  double sum = 1.0;
  double term = 1.0;
  double k = 1.0;
  do {
    const double half = (X / 2.0) / k;
    term = term * (half * half);
    sum = sum + term;
    k = k + 1.0;
  } while (term >= Tolerance * sum);
  return sum;
}

// --- Catmull-Rom ---------------------------------------------------------------------------------

TEngineCubicSpline::TEngineCubicSpline() : Table(Entries) {
  for (size_t e = 0; e < Entries; ++e) {
    const float ts = static_cast<float>(e) * (1.0f / 65536.0f);
    const double t = ts;
    const double t2 = t * t;
    const double t3 = t2 * t;
    TEngineCubicSplineSubArray& w = Table[e];
    // Weights for the four neighbouring samples at position t between the middle two. They add up
    // to 1, which keeps a constant signal unchanged: t = 0.5 gives -0.0625, 0.5625, 0.5625,
    // -0.0625, and t = 0 gives 0, 1, 0, 0.
    w.W[0] = static_cast<float>(-0.5 * t3 + t2 - 0.5 * t);
    w.W[1] = static_cast<float>(1.5 * t3 - 2.5 * t2 + 1.0);
    w.W[2] = static_cast<float>(-1.5 * t3 + 2.0 * t2 + 0.5 * t);
    w.W[3] = static_cast<float>(0.5 * t3 - 0.5 * t2);
  }
}

// --- Polyphase -----------------------------------------------------------------------------------

double TEnginePolyphaseFir::IZero(double X) {
  double sum = 1.0;
  double term = 1.0;
  int64_t k = 0;
  do {
    // Stepping k by two makes the divisor (2n)², so this is the same series as BesselI0 with the
    // halving folded in.
    k = k + 2;
    term = term * (X * X) / static_cast<double>(k * k);
    sum = sum + term;
  } while (term >= 1e-21 * sum);
  return sum;
}

// Fills each phase with eight weights of a Kaiser-windowed sinc whose pass band is Cutoff times
// the source's Nyquist frequency.
void TEnginePolyphaseFir::BerechneSinc(TEnginePolyphaseFirArray& Table, double Beta, double Cutoff) {
  Table.assign(Phases, TEnginePolyphaseFirSubArray{});
  const double i0b = IZero(Beta);
  for (size_t i = 0; i < Phases; ++i) {
    for (int j = 0; j < 8; ++j) {
      // Distance of tap j from the read position. For i below 4096 it stays from -4 to just under
      // 4, so 1 - f² / 16 is not negative and the root below is defined.
      const double f = 3.0 - j + static_cast<double>(i) / 4096.0;
      double value;
      // At distance 0 the quotient would be 0 / 0, so its limit 1 is used; phase 0, tap 3 then
      // holds Cutoff itself.
      if (f == 0.0) {
        value = 1.0;
      } else {
        value = std::sin(f * Pi * Cutoff) * IZero(Beta * std::sqrt(1.0 - f * f / 16.0)) / (i0b * f * Pi * Cutoff);
      }
      Table[i].C[j] = static_cast<float>(value * Cutoff);
    }
  }
}

TEnginePolyphaseFir::TEnginePolyphaseFir() {
  // Three pass bands, each lower than the one before, with a gentler window as Beta falls.
  BerechneSinc(WideTable, 9.6377, 0.97);
  BerechneSinc(MidTable, 8.5, 0.5);
  BerechneSinc(NarrowTable, 2.7625, 0.425);
}

// --- Windowed-sinc tables ------------------------------------------------------------------------

size_t FastSINCTableSingles(int32_t Index) {
  if (Index < 0 || Index >= FastSINCTableCount) return 0;
  const TEngineFASTSINCSize& size = FastSINCSizes[static_cast<size_t>(Index)];
  return static_cast<size_t>(size.Levels) * FastSINCPhases * static_cast<size_t>(size.Taps);
}

TEngineFASTSINC::TEngineFASTSINC() {
  for (auto& table : Tables) table.store(nullptr);
  for (auto& failed : FailedFlags) failed.store(false);
}

TEngineFASTSINC::~TEngineFASTSINC() {
  {
    // Stopping is set under the mutex so that the worker cannot test it, miss the notification and
    // then sleep for ever. A build under way polls the same flag and gives up early. The tables
    // are freed only after the join, when the worker can no longer store one.
    std::lock_guard<std::mutex> guard(QueueMutex);
    Stopping.store(true);
  }
  QueueChanged.notify_all();
  if (Worker.joinable()) Worker.join();
  for (auto& table : Tables) std::free(table.exchange(nullptr));
}

bool TEngineFASTSINC::Failed(int32_t Index) const {
  if (Index < 0 || Index >= FastSINCTableCount) return false;
  return FailedFlags[static_cast<size_t>(Index)].load();
}

namespace {

// Runs Work(first, stride) on up to Threads threads (the caller's among them) and waits for all:
// worker w takes the items w, w + stride, w + 2 stride, ...
template <class TWork>
void SpreadOverThreads(unsigned Threads, TWork Work) {
  std::vector<std::thread> helpers;
  try {
    for (unsigned w = 1; w < Threads; ++w) helpers.emplace_back(Work, w, Threads);
  } catch (const std::system_error&) {
    // Fewer helpers than wished: the items they would have taken are left to a second round.
    for (std::thread& helper : helpers) helper.join();
    // Goes over all items again with stride 1, also those that started helpers have already done,
    // so Work must give the same result when an item is repeated.
    Work(0, 1);
    return;
  }
  Work(0, Threads);
  for (std::thread& helper : helpers) helper.join();
}

// Threads that build one table: the large tables take seconds per core.
unsigned BuildThreads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

}  // namespace

// What every level of an N-tap table shares: the Kaiser window of every (phase, tap), computed
// once per build.
struct TFastSINCWindow {
  explicit TFastSINCWindow(int32_t Taps) : Taps(static_cast<size_t>(Taps)), Half(static_cast<double>(Taps) * 0.5) {
    // Sixteen bits of stop-band attenuation, about 96.33 dB.
    const double attenuation = -20.0 * Log10(std::pow(2.0, -16.0));
    const double beta = KaiserBeta(attenuation);
    // Scales the window to exactly 1 at its centre.
    const double inverseNorm = 1.0 / BesselI0(beta, 1e-12);
    Values.resize(static_cast<size_t>(FastSINCPhases) * this->Taps);
    // A small table's window takes a millisecond or so: no threads for it.
    SpreadOverThreads(FastSINCFillsLevelsOnDemand(FastSINCIndexOfTaps(Taps)) ? 1u : BuildThreads(), [&](size_t first, size_t stride) {
      for (size_t p = first; p < static_cast<size_t>(FastSINCPhases); p += stride) {
        // The phase offset runs from -0.5 to just under 0.5, which puts the filter's centre at tap
        // Half + d: for 8 taps at phase 0 that is 3.5, midway between taps 3 and 4.
        const double d = static_cast<double>(p) / 4096.0 - 0.5;
        for (size_t t = 0; t < this->Taps; ++t) {
          const double z = static_cast<double>(t) - d - Half;
          const double u = z / Half;
          // At or beyond the window's edge the weight is 0, which also keeps the root real. With 8
          // taps and phase 2048, tap 0 has u = -1 and lands here.
          Values[p * this->Taps + t] =
              std::fabs(u) < 1.0 ? BesselI0(beta * std::sqrt(1.0 - u * u), 1e-12) * inverseNorm : 0.0;
        }
      }
    });
  }
  size_t Taps;
  double Half;
  std::vector<double> Values;
};

namespace {

// Fills level k (4096 rows) of a table at Level.
void FillFastSINCLevel(const TFastSINCWindow& Window, int32_t k, float* Level) {
  // One level per semitone by which the voice outruns the source: the pass band narrows to
  // 2^(-k/12) of the source's Nyquist frequency.
  const double fc = k == 0 ? 1.0 : EngineFunctions::Power(2.0, static_cast<double>(k) / 12.0);
  // The sinc is both stretched and scaled by s, so the gain stays near 1 while the band narrows:
  // level 12 has fc = 2 and s = 0.5, half the band.
  const double s = 1.0 / fc;
  const size_t taps = Window.Taps;
  for (size_t p = 0; p < static_cast<size_t>(FastSINCPhases); ++p) {
    const double d = static_cast<double>(p) / 4096.0 - 0.5;
    for (size_t t = 0; t < taps; ++t) {
      const double z = static_cast<double>(t) - d - Window.Half;
      // The limit s replaces 0 / 0 at the centre, reached for instance at phase 2048 in tap Half.
      const double v = std::fabs(z) < EngineConstants::Epsilon ? s : std::sin(s * z * Pi) / (z * Pi);
      Level[p * taps + t] = static_cast<float>(v * Window.Values[p * taps + t]);
    }
  }
}

}  // namespace

// The caller gets the whole table and may read any level, so a table filled on demand is completed
// first.
const float* TEngineFASTSINC::Table(int32_t Index) {
  if (!IsReady(Index)) return nullptr;
  if (FastSINCFillsLevelsOnDemand(Index))
    for (int32_t k = 0; k < FastSINCSizes[static_cast<size_t>(Index)].Levels; ++k) Level(Index, k);
  return Tables[static_cast<size_t>(Index)].load(std::memory_order_acquire);
}

// Gives the rows of one level, filling them on first read, or null when the table is not published
// or the level is out of range. The returned pointer stays owned by this object and ends with
// Remove.
const float* TEngineFASTSINC::Level(int32_t Index, int32_t Level) {
  if (Index < 0 || Index >= FastSINCTableCount) return nullptr;
  const size_t i = static_cast<size_t>(Index);
  float* table = Tables[i].load(std::memory_order_acquire);
  if (table == nullptr || Level < 0 || Level >= FastSINCSizes[i].Levels) return nullptr;
  float* rows = table + static_cast<size_t>(Level) * FastSINCPhases * static_cast<size_t>(FastSINCSizes[i].Taps);
  std::atomic<bool>& filled = LevelFilled[i][static_cast<size_t>(Level)];
  // The acquire load pairs with the release store below, so a thread that sees the flag also sees
  // the finished rows. The second test under the lock keeps two first readers from both filling
  // the level.
  if (!filled.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> guard(LevelLock);
    if (!filled.load(std::memory_order_relaxed) && Windows[i]) {
      FillFastSINCLevel(*Windows[i], Level, rows);
      filled.store(true, std::memory_order_release);
    }
  }
  return rows;
}

// Makes a table without publishing it and passes its ownership to the caller, who must hold Lock.
// Returns null when cancelled and throws bad_alloc when memory runs out; in both cases the
// unique_ptr frees the unfinished table.
float* TEngineFASTSINC::Build(int32_t Index, const std::atomic<bool>* Cancel, const std::vector<int32_t>* Only) {
  const TEngineFASTSINCSize size = FastSINCSizes[static_cast<size_t>(Index)];
  const size_t perLevel = static_cast<size_t>(FastSINCPhases) * static_cast<size_t>(size.Taps);
  std::unique_ptr<float, TFreeDeleter> table(
      static_cast<float*>(std::aligned_alloc(64, FastSINCTableSingles(Index) * sizeof(float))));
  if (!table) throw std::bad_alloc();

  auto window = std::make_unique<TFastSINCWindow>(size.Taps);
  auto& filled = LevelFilled[static_cast<size_t>(Index)];
  if (Only == nullptr && FastSINCFillsLevelsOnDemand(Index)) {
    // Nothing filled yet: each level is filled on its first read.
    for (auto& level : filled) level.store(false, std::memory_order_relaxed);
    std::lock_guard<std::mutex> guard(LevelLock);
    // Kept beyond the build because Level needs the window for later fills; the caller publishes
    // the table only after this, so no reader finds it without its window.
    Windows[static_cast<size_t>(Index)] = std::move(window);
    return table.release();
  }

  std::vector<int32_t> levels;
  for (int32_t k = 0; k < size.Levels; ++k)
    if (Only == nullptr || std::find(Only->begin(), Only->end(), k) != Only->end()) levels.push_back(k);

  // The levels are independent; the table is published only after every thread has finished.
  std::atomic<bool> cancelled{false};
  SpreadOverThreads(BuildThreads(), [&](size_t first, size_t stride) {
    for (size_t i = first; i < levels.size(); i += stride) {
      // Looked at between levels, so cancelling waits at most for the level each thread is working
      // on.
      if (Cancel != nullptr && Cancel->load(std::memory_order_relaxed)) {
        cancelled.store(true);
        return;
      }
      FillFastSINCLevel(*window, levels[i], table.get() + static_cast<size_t>(levels[i]) * perLevel);
      if (FilledLevelCount != nullptr) FilledLevelCount->fetch_add(1);
    }
  });
  if (cancelled.load()) return nullptr;
  // Every level counts as filled (those a test left out are not to be read).
  for (auto& level : filled) level.store(true, std::memory_order_relaxed);
  return table.release();
}

// Builds in the calling thread and returns when the table is published. If the worker is already
// building it, this waits on Lock, then finds the pointer set and does nothing.
void TEngineFASTSINC::Calculate(int32_t Index) {
  TLockScope scope(Lock);
  if (Index < 0 || Index >= FastSINCTableCount) return;
  if (Tables[static_cast<size_t>(Index)].load(std::memory_order_acquire) != nullptr) return;
  float* table = Build(Index, nullptr, nullptr);
  Tables[static_cast<size_t>(Index)].store(table, std::memory_order_release);
  FailedFlags[static_cast<size_t>(Index)].store(false);
}

void TEngineFASTSINC::CalculateLevelsForTest(int32_t Index, const std::vector<int32_t>& Levels) {
  TLockScope scope(Lock);
  if (Index < 0 || Index >= FastSINCTableCount) return;
  if (Tables[static_cast<size_t>(Index)].load(std::memory_order_acquire) != nullptr) return;
  Tables[static_cast<size_t>(Index)].store(Build(Index, nullptr, &Levels), std::memory_order_release);
}

// Picks a table usable right now and queues the wanted one, capped at Largest. With Index 7,
// Largest 4 and only tables 0 and 2 ready, it requests 4 and returns 2; -1 means that no table up
// to Index is ready.
int32_t TEngineFASTSINC::IndexToRender(int32_t Index, int32_t Largest) {
  if (Index < 0 || Index >= FastSINCTableCount) return -1;
  if (IsReady(Index)) return Index;
  Request(std::min(Index, Largest));
  for (int32_t smaller = Index - 1; smaller >= 0; --smaller)
    if (IsReady(smaller)) return smaller;
  return -1;
}

void TEngineFASTSINC::Remove(int32_t Index) {
  if (Index < 0 || Index >= FastSINCTableCount) return;
  // Lock before LevelLock, the same order as in Build, so the two cannot deadlock. Pointers given
  // out earlier by Table or Level dangle afterwards, so no reader may still hold one.
  TLockScope scope(Lock);
  std::lock_guard<std::mutex> guard(LevelLock);
  std::free(Tables[static_cast<size_t>(Index)].exchange(nullptr, std::memory_order_acq_rel));
  Windows[static_cast<size_t>(Index)].reset();
}

// Queues a build and returns at once. An index already queued or being built is not queued twice,
// and a new request clears an earlier failure so that it can be tried again. The worker thread
// starts with the first accepted request.
void TEngineFASTSINC::Request(int32_t Index) {
  if (Index < 0 || Index >= FastSINCTableCount || IsReady(Index)) return;
  {
    std::lock_guard<std::mutex> guard(QueueMutex);
    const size_t i = static_cast<size_t>(Index);
    if (Stopping.load() || Queued[i] || Building == Index) return;
    FailedFlags[i].store(false);
    Queued[i] = true;
    Queue.push_back(Index);
    if (!Worker.joinable()) Worker = std::thread(&TEngineFASTSINC::WorkerLoop, this);
  }
  QueueChanged.notify_all();
}

bool TEngineFASTSINC::IsRequested(int32_t Index) {
  if (Index < 0 || Index >= FastSINCTableCount) return false;
  if (IsReady(Index)) return true;
  std::lock_guard<std::mutex> guard(QueueMutex);
  return Queued[static_cast<size_t>(Index)] || Building == Index;
}

// Blocks until the table is ready or nothing is pending for it. It therefore returns false at once
// for an index never requested, and after a failed build.
bool TEngineFASTSINC::WaitFor(int32_t Index) {
  if (Index < 0 || Index >= FastSINCTableCount) return false;
  std::unique_lock<std::mutex> lock(QueueMutex);
  QueueChanged.wait(lock, [&] {
    return IsReady(Index) || (!Queued[static_cast<size_t>(Index)] && Building != Index);
  });
  return IsReady(Index);
}

void TEngineFASTSINC::WorkerLoop() {
  std::unique_lock<std::mutex> lock(QueueMutex);
  for (;;) {
    QueueChanged.wait(lock, [&] { return Stopping.load() || !Queue.empty(); });
    if (Stopping.load()) return;
    const int32_t index = Queue.front();
    Queue.pop_front();
    // Queued is cleared and Building set under one hold of the mutex, so IsRequested and WaitFor
    // never see a gap between the two states.
    Queued[static_cast<size_t>(index)] = false;
    Building = index;
    // A build can take seconds; without the mutex held, other threads can go on queueing and
    // asking meanwhile.
    lock.unlock();
    try {
      TLockScope scope(Lock);
      // Calculate may have built the table since it was queued.
      if (Tables[static_cast<size_t>(index)].load(std::memory_order_acquire) == nullptr) {
        float* table = Build(index, &Stopping, nullptr);
        if (table != nullptr) Tables[static_cast<size_t>(index)].store(table, std::memory_order_release);
      }
    } catch (const std::bad_alloc&) {
      // The render path keeps its cheaper kind; a later request tries again.
      FailedFlags[static_cast<size_t>(index)].store(true);
      EngineUtils::AddLog("Resampler lookup table: out of memory");
    }
    lock.lock();
    // Cleared only after the table is stored or the failure flagged, so a thread woken in WaitFor
    // finds the final outcome.
    Building = -1;
    QueueChanged.notify_all();
  }
}

// --- Unit holders --------------------------------------------------------------------------------

namespace {

struct TStartLog {
  TStartLog() { EngineUtils::AddLog("Create resampler lookup tables..."); }
};

// Members are constructed in this order, so the log entry is written before the table holder
// exists.
struct TUnitHolders {
  TStartLog Log;
  TEngineFASTSINC Fast;
};

TUnitHolders& Holders() {
  static TUnitHolders holders;
  return holders;
}

}  // namespace

// The fixed tables are built when a kind first reads them, not all at the first use of any: a
// render at one kind (a process per song) then builds only the table it reads.
TEngineCubicSpline& CubicSpline() {
  // Called for its side effect: the log entry then precedes this table's construction.
  Holders();
  static TEngineCubicSpline cubic;
  return cubic;
}
TEngineFASTSINC& FastSINC() { return Holders().Fast; }
TEnginePolyphaseFir& PolyphaseFIR() {
  Holders();
  static TEnginePolyphaseFir polyphase;
  return polyphase;
}

// Method 4 gives table 0; a kind without a table and an unknown number both give -1.
int32_t FastSINCIndexOfMixMethod(uint32_t Method) {
  const TEngineInterpolationRow* row = InterpolationOfMixMethod(Method);
  return row != nullptr ? row->TableIndex : -1;
}

// A sample's numbers lie one above the mixer's, so here 5 gives table 0, and 0, the song's
// default, gives -1.
int32_t FastSINCIndexOfSampleMethod(int32_t Method) {
  const TEngineInterpolationRow* row = InterpolationOfSampleMethod(Method);
  return row != nullptr ? row->TableIndex : -1;
}

int32_t FastSINCLargestToBuild(TEngineInterpolation Global) {
  // A global kind without a table counts as -1 here, so the songs' limit then decides.
  return std::max(InterpolationRow(Global).TableIndex, FastSINCLargestForSongs);
}

void BereiteFastSINCFuerMixFilter(TEngineInterpolation Kind) {
  const int32_t index = InterpolationRow(Kind).TableIndex;
  if (index >= 0) FastSINC().Request(index);
}

void BereiteFastSINCFuerInterpolation(int32_t Method) {
  const int32_t index = FastSINCIndexOfSampleMethod(Method);
  if (index >= 0) FastSINC().Request(index);
}

namespace {

// A sample set up outside a load prepares the table of its method through this hook; the tables
// are the resamplers', so the samples below them are handed the function instead of including it.
[[maybe_unused]] const bool SamplesPrepareTablesHere =
    (TEngineSample::PrepareInterpolationTable = &BereiteFastSINCFuerInterpolation, true);

}  // namespace

// --- Blackman-windowed sinc ----------------------------------------------------------------------

void GetSincTable(TEngineSincSubArray& Table, uint32_t Fraction, int32_t Count, double Cutoff) {
  // Entries of Table from Count on are left as they were, and a Count of 0 returns before the
  // divisions by it.
  Count = std::clamp<int32_t>(Count, 0, static_cast<int32_t>(Table.size()));
  if (Count == 0) return;
  const double fc = EngineFunctions::Clip(static_cast<float>(Cutoff), 0.0f, 0.485f);
  const double half = Count * 0.5;
  const double d = static_cast<double>(static_cast<float>(Fraction) * EngineConstants::PositionFraction) - 0.5;
  const double w = 2.0 * Pi / Count;
  for (int32_t i = 0; i < Count; ++i) {
    const double e = i - d;
    const double z = e - half;
    double value;
    // At the centre e equals half, where the Blackman window is 0.42 + 0.5 + 0.08 = 1, so the
    // sinc's limit 2 × fc needs no window factor.
    if (std::fabs(z) < EngineConstants::Epsilon) {
      value = 2.0 * fc;
    } else {
      value = std::sin(2.0 * fc * z * Pi) / (z * Pi) * (0.42 - 0.5 * std::cos(e * w) + 0.08 * std::cos(2.0 * e * w));
    }
    Table[static_cast<size_t>(i)] = static_cast<float>(value);
  }
}

// --- Settings ------------------------------------------------------------------------------------

int32_t ClampResamplingPoints(int32_t Points) {
  return std::clamp(Points, MinResamplingPoints, MaxResamplingPoints);
}

TEngineResamplingSettings ValidateResamplingSettings(int32_t Mode, int32_t Points, int32_t LUT) {
  TEngineResamplingSettings settings;
  // Goes through the kind and back to a number, so an unknown Mode such as 99 becomes the
  // default's method 3.
  settings.Mode = int32_t(InterpolationRow(InterpolationOfSetting(Mode)).MixMethod);
  settings.Points = ClampResamplingPoints(Points);
  // Any other LUT value leaves the default that the settings were created with.
  if (LUT >= 0 && LUT <= 2) settings.LUT = LUT;
  return settings;
}

}  // namespace EngineResampling
