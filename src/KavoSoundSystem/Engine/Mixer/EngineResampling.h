#pragma once
// The coefficient tables of the mixer's table-driven resamplers:
// - CubicSpline: the Catmull-Rom weights of the cubic resampler, 65,536 fractions;
// - PolyphaseFIR: three 8-tap Kaiser-windowed sinc tables (wide, mid, narrow) of 4,096 phases;
// - FastSINC: the large Kaiser-windowed sinc tables of 8 to 1024 taps, built only on demand; the
//   small ones (8 and 16 taps) level by level, as voices first read each level.
//
// The windowed-sinc tables are too large to build on the audio thread (up to 1 GiB and hundreds
// of millions of sines), so the holder offers, beside the synchronous Calculate, a background
// builder: Request queues a table for a worker thread and returns at once, IsReady tells the
// render path whether the table may be read, and WaitFor blocks (for exports and tests) until it
// is built or has failed. A table's reference is published with a release store only once the
// table is complete and never changes afterwards, so readers need no lock.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Engine/Mixer/EngineInterpolation.h"
#include "Engine/EngineThread.h"

namespace EngineResampling {

// --- Catmull-Rom weights -----------------------------------------------------------------------

// Weights of the frames ip - 1, ip, ip + 1, ip + 2 for one fraction.
struct alignas(16) TEngineCubicSplineSubArray {
  float W[4];
};

class TEngineCubicSpline {
public:
  static constexpr size_t Entries = 65536;
  TEngineCubicSpline();
  // Entry e holds the weights for the fraction e / 65536.
  std::vector<TEngineCubicSplineSubArray> Table;
};

// --- Polyphase 8-tap tables ----------------------------------------------------------------------

struct alignas(16) TEnginePolyphaseFirSubArray {
  float C[8];
};
using TEnginePolyphaseFirArray = std::vector<TEnginePolyphaseFirSubArray>;

class TEnginePolyphaseFir {
public:
  static constexpr size_t Phases = 4096;
  TEnginePolyphaseFir();
  // Fills 4,096 phases of 8 taps with a Kaiser-windowed sinc of the given window parameter and
  // cut-off (relative to the source's Nyquist frequency); tap j reads frame ip - 3 + j.
  static void BerechneSinc(TEnginePolyphaseFirArray& Table, double Beta, double Cutoff);
  // The series of the modified Bessel function of order 0, to 1e-21 of its sum.
  static double IZero(double X);

  TEnginePolyphaseFirArray WideTable;    // cut-off 0.97
  TEnginePolyphaseFirArray MidTable;     // cut-off 0.5
  TEnginePolyphaseFirArray NarrowTable;  // cut-off 0.425
};

// --- Windowed-sinc tables of 8 to 1024 taps ------------------------------------------------------

// The size of table Index (0..7): taps and cut-off levels.
struct TEngineFASTSINCSize {
  int32_t Taps;
  int32_t Levels;
};
inline constexpr int32_t FastSINCTableCount = 8;
inline constexpr int32_t FastSINCPhases = 4096;
inline constexpr int32_t FastSINCMaxLevels = 128;
inline constexpr std::array<TEngineFASTSINCSize, FastSINCTableCount> FastSINCSizes = {{
    {8, 128}, {16, 128}, {32, 128}, {64, 128}, {128, 128}, {256, 128}, {512, 84}, {1024, 64}}};
// The table index of a tap count (8 -> 0 .. 1024 -> 7); -1 for any other count.
constexpr int32_t FastSINCIndexOfTaps(int32_t Taps) {
  for (int32_t i = 0; i < FastSINCTableCount; ++i)
    if (FastSINCSizes[static_cast<size_t>(i)].Taps == Taps) return i;
  return -1;
}
// Singles in table Index: levels x 4096 phases x taps; 0 for an index outside 0..7.
size_t FastSINCTableSingles(int32_t Index);
// Whether table Index fills its levels on demand: a level of it (4,096 x taps sines) costs well
// under a millisecond, while the whole table (128 levels, 16 MB at 8 taps) costs a process that
// renders one short song about 0.14 s of processor time, and a voice reads one level per semitone
// by which it outruns its source (most songs touch a handful).
constexpr bool FastSINCFillsLevelsOnDemand(int32_t Index) {
  return Index >= 0 && Index < FastSINCTableCount && FastSINCSizes[static_cast<size_t>(Index)].Taps <= 16;
}

struct TFastSINCWindow;
// The largest table a song's own word may have built: a sample's own resampling method is read
// from the file, and the tables above this one take 128 MB to 1 GiB, so a file of a few bytes
// asking for them would take that memory on its word alone. The 32-tap table is 64 MB. The user's
// own choices (the global method, a method set on a sample) build whatever they ask for.
inline constexpr int32_t FastSINCLargestForSongs = FastSINCIndexOfTaps(32);

class TEngineFASTSINC {
public:
  TEngineFASTSINC();
  // Stops the background builder (abandoning a build in progress) and frees every table.
  ~TEngineFASTSINC();
  TEngineFASTSINC(const TEngineFASTSINC&) = delete;
  TEngineFASTSINC& operator=(const TEngineFASTSINC&) = delete;

  // Builds table Index now, on the calling thread, under Lock, unless it is built already or
  // Index is outside 0..7. The coefficient of tap t at phase p of level k is element
  // (k x 4096 + p) x N + t. Out of memory raises std::bad_alloc with nothing left allocated. A
  // table that fills its levels on demand gets its window and its block (untouched memory), and
  // counts as built; Level fills each level on its first read.
  void Calculate(int32_t Index);
  // Frees table Index. Only for callers that know no resampler reads it (tests, shutdown).
  void Remove(int32_t Index);
  // For tests of the large tables: builds and publishes table Index with only the listed levels
  // filled (the same values a full build gives them); the other levels must not be read.
  void CalculateLevelsForTest(int32_t Index, const std::vector<int32_t>& Levels);

  // For the render path, which must never build a table (seconds of work, up to 1 GiB) on the
  // audio thread or under the audio lock: the table a voice that wants table Index renders with
  // now. Index once it is built; until then its build is requested from the background builder
  // and the largest smaller table that is built stands in (the same half-frame lag, so the change
  // back makes no jump), or -1 when none is, for the caller's non-table kind. Never blocks.
  // A missing table larger than Largest is not requested: the table Largest is, and stands in for
  // it once built (Index is used whenever someone else has built it).
  int32_t IndexToRender(int32_t Index, int32_t Largest = FastSINCTableCount - 1);

  // Queues table Index for the background builder and returns at once; nothing for a built,
  // queued or out-of-range index. A table whose build failed is tried again.
  void Request(int32_t Index);
  // Whether table Index is built, queued or being built.
  bool IsRequested(int32_t Index);
  // Whether table Index is built and may be read, without any lock.
  bool IsReady(int32_t Index) const {
    return Index >= 0 && Index < FastSINCTableCount &&
           Tables[static_cast<size_t>(Index)].load(std::memory_order_acquire) != nullptr;
  }
  // Whether the last build of table Index ran out of memory.
  bool Failed(int32_t Index) const;
  // Blocks until table Index is built (true) or its queued build has failed or was never asked
  // for (false). Not for the audio thread.
  bool WaitFor(int32_t Index);
  // The complete table Index, or null while it is not built (acquire load, no lock when every
  // level is filled; the levels a table filling on demand lacks are filled first).
  const float* Table(int32_t Index);
  // The 4,096 rows of level Level (0 .. levels - 1) of table Index, filled first when the table
  // fills its levels on demand and this one is not yet (a fraction of a millisecond, once per
  // level, under a lock of its own that no table build holds); null while the table is not
  // built. The render path's way to read a table.
  const float* Level(int32_t Index, int32_t Level);

  // Serialises every build; the tables are read without it.
  TEngineCriticalSection Lock;
  // For tests of the builder: when set, counted up for every level a build fills. It lives outside
  // the holder, so a test can read it after destroying the holder mid-build.
  std::atomic<int32_t>* FilledLevelCount = nullptr;

private:
  // Builds into a fresh block (only the levels in Only, when given), the levels spread over a few
  // threads; null when Cancel became set meanwhile.
  float* Build(int32_t Index, const std::atomic<bool>* Cancel, const std::vector<int32_t>* Only);
  void WorkerLoop();

  std::array<std::atomic<float*>, FastSINCTableCount> Tables{};
  std::array<std::atomic<bool>, FastSINCTableCount> FailedFlags{};
  // Per table, which levels hold their values (set before the table is published, or by Level
  // under LevelLock); the window of a table that fills its levels on demand.
  std::array<std::array<std::atomic<bool>, FastSINCMaxLevels>, FastSINCTableCount> LevelFilled{};
  std::array<std::unique_ptr<TFastSINCWindow>, FastSINCTableCount> Windows;
  std::mutex LevelLock;

  std::mutex QueueMutex;
  std::condition_variable QueueChanged;
  std::deque<int32_t> Queue;
  std::array<bool, FastSINCTableCount> Queued{};
  int32_t Building = -1;
  std::atomic<bool> Stopping{false};
  std::thread Worker;
};

// The unit's holders, each created on its own first use (the first use of any writes "Create
// resampler lookup tables..." to the engine log, and FastSINC's holder comes with it) and
// destroyed at program end.
TEngineCubicSpline& CubicSpline();
TEngineFASTSINC& FastSINC();
TEnginePolyphaseFir& PolyphaseFIR();

// The table index of a global resampling method (4..11 -> 0..7) and of a sample's own method
// (5..12 -> 0..7); -1 for a method that reads no windowed-sinc table. The render path asks
// FastSINC().IsReady(index) and falls back to a cheaper kind while the table is being built.
int32_t FastSINCIndexOfMixMethod(uint32_t Method);
int32_t FastSINCIndexOfSampleMethod(int32_t Method);
// The largest table that samples' own methods may have built while the user's global kind is
// Global: the songs' limit, or the global kind's table when that is larger.
int32_t FastSINCLargestToBuild(TEngineInterpolation Global);

// A windowed-sinc table kind (8..1024 taps) as the mixer's global kind: asks for the table of that
// size ahead of use (background build). Other kinds do nothing.
void BereiteFastSINCFuerMixFilter(TEngineInterpolation Kind);
// A sample's own resampling methods 5..12 (windowed sinc with 8..1024 taps): the same. Other
// methods do nothing.
void BereiteFastSINCFuerInterpolation(int32_t Method);

// A Blackman-windowed sinc of Count taps (clamped to 0..1024) for one 32-bit fraction, cut-off
// clamped to 0..0.485 of the source rate.
using TEngineSincSubArray = std::array<float, 1024>;
void GetSincTable(TEngineSincSubArray& Table, uint32_t Fraction, int32_t Count, double Cutoff);

// ln(X) x 0.4342944819032518.
double Log10(double X);

// The Kaiser window parameter for a stop-band attenuation in dB.
double KaiserBeta(double Attenuation);
// The zeroth-order modified Bessel function by its series, stopped when a term falls below
// Tolerance x the sum.
double BesselI0(double X, double Tolerance);

// Validation of the configuration's resampling settings before the mixer uses them: a global
// method that names no kind becomes DefaultInterpolation's, a table mode outside 0..2 becomes 0, and a tap
// count for the per-frame sinc outside 8..1024 is clamped into that range, so it never reads
// beyond the sample's guard frames.
struct TEngineResamplingSettings {
  int32_t Mode = DefaultInterpolationSetting;
  int32_t Points = 8;
  int32_t LUT = 0;
};
TEngineResamplingSettings ValidateResamplingSettings(int32_t Mode, int32_t Points, int32_t LUT);
inline constexpr int32_t MinResamplingPoints = 8;
inline constexpr int32_t MaxResamplingPoints = 1024;
int32_t ClampResamplingPoints(int32_t Points);

}  // namespace EngineResampling
