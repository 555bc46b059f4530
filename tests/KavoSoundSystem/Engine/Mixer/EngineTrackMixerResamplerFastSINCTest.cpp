#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Engine/Mixer/EngineResampling.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC1024.h"
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC128.h"
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC16.h"
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC256.h"
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC32.h"
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC512.h"
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC64.h"
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC8.h"
#include "KernelWidths.h"
#include "MixerStageTestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackMixerResamplerFastSINCTestUnit {

namespace {

using mixertest::Frame;
using mixertest::TStageVoice;

// --- An independent evaluation of the kernel formulas --------------------------------------------

struct TReference {
  const float* Table;
  int N;
  int LevelCount;
  const float* Data;
  int Channels;

  static uint64_t Abs(int64_t step) { return step < 0 ? uint64_t(0) - uint64_t(step) : uint64_t(step); }
  static double Semitones(int64_t step) {
    const float r = float(Abs(step)) * (1.0f / 4294967296.0f);
    return std::log(double(r)) * 1.4426950408889634 * 12.0;
  }
  int Clamp(int64_t level) const { return level < 0 ? 0 : level > LevelCount - 1 ? LevelCount - 1 : int(level); }
  int RoundedLevel(int64_t step) const {
    if (Abs(step) <= uint64_t(Frame)) return 0;
    return Clamp(int64_t(std::nearbyint(Semitones(step))));
  }
  // The tap sum: product of tap 0, then each further product added in tap order.
  double Sum(int level, int64_t position, int side) const {
    const int64_t i = position >> 32;
    const uint32_t phase = uint32_t(position) >> 20;
    const float* row = Table + (size_t(level) * 4096 + phase) * size_t(N);
    double sum = 0.0;
    for (int k = 0; k < N; ++k) {
      const double product = double(row[k]) * double(Data[(i - N / 2 + k) * Channels + side]);
      sum = k == 0 ? product : sum + product;
    }
    return sum;
  }
  static float Out(double sum) { return float(sum + double(1e-24f)); }
  double Blend(int level, int64_t position, int side) const {
    const float a = Out(Sum(level, position, side));
    const float b = Out(Sum(level, int64_t(uint64_t(position) + (1u << 20)), side));
    const float w = float(uint32_t(position) & 0xFFFFFu) * (1.0f / 1048576.0f);
    return double(a) + (double(b) - double(a)) * double(w);
  }
  // Output frame j of a call from Start with Step, for kernel kind 0, 1 or 2.
  float Value(int kind, int64_t start, int64_t step, uint32_t j, int side) const {
    const int64_t position = int64_t(uint64_t(start) + uint64_t(step) * j);
    if (kind == 0) return Out(Sum(RoundedLevel(step), position, side));
    if (kind == 1) return float(Blend(RoundedLevel(step), position, side));
    int c = 0, d = 0;
    if (Abs(step) > uint64_t(Frame)) {
      c = Clamp(int64_t(Semitones(step)));
      d = Clamp(int64_t(c) + 1);
    }
    const double r = double(float(Abs(step)) * (1.0f / 4294967296.0f));
    const double pc = std::exp(double(float(c) / 12.0f) * std::log(2.0));
    const double pd = std::exp(double(float(d) / 12.0f) * std::log(2.0));
    const double g = pc < pd ? (r - pc) / (pd - pc) : 0.0;
    const float first = float(Blend(c, position, side));
    if (double(float(g)) == 0.0) return first;
    const double upper = Blend(d, position, side);
    const double hs = float(1.0 - g);
    const double gs = float(g);
    // Mono blends the upper level rounded to a Single, stereo unrounded.
    return Channels == 1 ? float(double(first) * hs + double(float(upper)) * gs) : float(double(first) * hs + upper * gs);
  }
};

// The constants of each table size: its cut-off levels and the exclusive bound of the steps that
// the 2D kernels take, 2^32 x 2^((levels - 1) / 12) with the exponent rounded to a Single.
struct TSizeRow {
  int Taps;
  int32_t Levels;
  int64_t MaxStep2D;
};
constexpr TSizeRow SizeRows[] = {
    {8, 128, 6589622760025},  {16, 128, 6589622760025},  {32, 128, 6589622760025}, {64, 128, 6589622760025},
    {128, 128, 6589622760025}, {256, 128, 6589622760025}, {512, 84, 518900333807},  {1024, 64, 163443381347},
};
constexpr TSizeRow SizeOf(int taps) {
  for (const TSizeRow& row : SizeRows)
    if (row.Taps == taps) return row;
  return {0, 0, 0};
}

// Steps of the kernel tests. Every one reads only the levels in TestLevels, and the tables are
// built with just those (the full tables take up to 1 GiB and seconds per core): level 0 and 0/1
// up to 1.03 frames, 7/8 at 1.5, 12/13 at 2, 15/16 at 2.5, 19/20 at 3, 27/28 at 5 frames, and the
// top two levels for steps just below MaxStep2D.
std::vector<int32_t> TestLevels(int32_t levels) {
  return {0, 1, 7, 8, 12, 13, 15, 16, 19, 20, 27, 28, levels - 2, levels - 1};
}

template <class Stage>
class FastSINCKernels : public ::testing::Test {
public:
  static void SetUpTestSuite() {
    EngineResampling::FastSINC().CalculateLevelsForTest(Stage::TableIndex, TestLevels(Stage::Levels));
  }
  // The tables are freed again so that one test binary never holds all of them.
  static void TearDownTestSuite() { EngineResampling::FastSINC().Remove(Stage::TableIndex); }
};

using Stages = ::testing::Types<TEngineTrackMixerResamplerFastSINC8, TEngineTrackMixerResamplerFastSINC16,
                                TEngineTrackMixerResamplerFastSINC32, TEngineTrackMixerResamplerFastSINC64,
                                TEngineTrackMixerResamplerFastSINC128, TEngineTrackMixerResamplerFastSINC256,
                                TEngineTrackMixerResamplerFastSINC512, TEngineTrackMixerResamplerFastSINC1024>;
TYPED_TEST_SUITE(FastSINCKernels, Stages);

// Runs one kernel kind (0, 1, 2) directly.
template <class Stage>
void RunKernel(Stage& stage, int channels, int kind, uint32_t count) {
  if (channels == 1) {
    if (kind == 0) stage.ResampleMono0D(count);
    if (kind == 1) stage.ResampleMono1D(count);
    if (kind == 2) stage.ResampleMono2D(count);
  } else {
    if (kind == 0) stage.ResampleStereo0D(count);
    if (kind == 1) stage.ResampleStereo1D(count);
    if (kind == 2) stage.ResampleStereo2D(count);
  }
}

bool SameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// The ways of forming the tap sums: 0 the plain loop, 1 SSE2, 2 AVX2 where a kernel has it and the
// kernels are held to AVX2 (kavotest::ForEachKernelWidth); below that it is the SSE2 path again.
void SetSumPath(auto& Stage, int Path) {
  Stage.Vectorised = Path > 0;
  Stage.Wide = Path == 2;
}

// Every kernel kind, mono and stereo, plain and vectorised, over steps that reach every path
// (level 0, rounded and truncated levels, both passes of the 2D kernel, backwards, phase 4095,
// negative positions, the top levels): bit for bit equal to the reference.
TYPED_TEST(FastSINCKernels, OutputEqualsTheFormulasBitForBit) {
  struct TCase {
    int64_t Start;
    int64_t Step;
  };
  const int64_t max2D = SizeOf(TypeParam::Taps).MaxStep2D;
  const TCase cases[] = {
      {5 * Frame + (Frame >> 1), Frame / 3},                  // slower than the source: level 0
      {-(Frame >> 2), 3 * (Frame >> 1) + 12345},              // 1.5: levels 7/8, both passes
      {40 * Frame - 1, -(3 * Frame)},                         // backwards, phase 4095 first
      {7 * Frame + (uint64_t(4095) << 20), 5 * Frame + 777},  // phase 4095, g about 0.86
      {3 * Frame, Frame + 200},                               // |step| rounds to 1.0: g = 0
      {9 * Frame + 123456789, 2 * Frame + (Frame >> 7)},      // just above an octave
      {11 * Frame + 0x9876543, max2D - 1},                    // the top two levels, g just below 1
      {13 * Frame + 0x1234567, -(max2D - 1)},                 // the same backwards
  };
  constexpr uint32_t count = 37;
  const int N = TypeParam::Taps;
  // The AVX2 path where the processor runs it, then the plain loop and SSE2 (every x86-64 has it).
  using EngineKernels::TKernelWidth;
  kavotest::ForEachKernelWidth({TKernelWidth::Avx2, TKernelWidth::Plain}, [&](TKernelWidth width) {
  for (int path : width == TKernelWidth::Avx2 ? std::vector<int>{2} : std::vector<int>{0, 1}) {
    for (int channels : {1, 2}) {
      for (int kind : {0, 1, 2}) {
        for (const TCase& c : cases) {
          // Room for 37 steps of up to 120 frames either way from the start.
          const int64_t reach = int64_t(count) * (c.Step < 0 ? -c.Step : c.Step) / Frame + 1;
          const int64_t origin = c.Step < 0 ? reach : 0;
          TStageVoice v(mixertest::Noise(size_t((reach + 100) * channels), 7), count, 11);
          v.Voice.MixData += origin * channels;
          TypeParam stage;
          SetSumPath(stage, path);
          v.Attach(stage);
          v.Voice.SamplePosition = c.Start;
          v.Voice.SampleStep = c.Step;
          RunKernel(stage, channels, kind, count);
          const TReference ref{EngineResampling::FastSINC().Table(TypeParam::TableIndex), N, TypeParam::Levels,
                               v.Voice.MixData, channels};
          int mismatches = 0;
          for (uint32_t j = 0; j < count; ++j) {
            const float left = ref.Value(kind, c.Start, c.Step, j, 0);
            const float right = channels == 1 ? left : ref.Value(kind, c.Start, c.Step, j, 1);
            if (!SameBits(v.Left[j], left) || !SameBits(v.Right[j], right)) ++mismatches;
          }
          EXPECT_EQ(mismatches, 0) << "path " << path << " channels " << channels << " kind " << kind
                                   << " step " << c.Step;
          EXPECT_EQ(v.Voice.SamplePosition, int64_t(uint64_t(c.Start) + uint64_t(c.Step) * count));
        }
      }
    }
  }
  });
}

// The vectorised tap sums (SSE2 and AVX2) against the plain loop over many random calls (a few
// thousand frames): every mode, mono and stereo, both directions, counts that leave every
// remainder of a batch and of a block of four.
TYPED_TEST(FastSINCKernels, VectorisedEqualsPlainOnRandomVoices) {
  if (!EngineFastSINC::HaveVectorPath) GTEST_SKIP() << "no vector path on this processor";
  const int64_t max2D = SizeOf(TypeParam::Taps).MaxStep2D;
  // Step ratios with a spread that keeps them on the levels the test tables hold.
  struct TRange {
    double Ratio, Spread;
  };
  const TRange ranges[] = {{0.3, 0.6}, {1.0, 0.02}, {1.5, 0.01}, {2.0, 0.01}, {2.5, 0.005}, {3.0, 0.01}, {5.0, 0.005}};
  std::mt19937_64 random(20261214);
  const std::vector<float> noise = mixertest::Noise(2 * 9000, 5);
  int frames = 0;
  for (int call = 0; call < 120; ++call) {
    const int channels = 1 + int(random() % 2);
    const int32_t mode = int32_t(random() % 5) - 1;
    int64_t step;
    if (random() % 8 == 0) {
      step = max2D - 1 - int64_t(random() % uint64_t(max2D / 100));
    } else {
      const TRange& r = ranges[random() % std::size(ranges)];
      const double u = double(random() % 1000000) / 1000000.0;
      step = int64_t(r.Ratio * (1.0 + r.Spread * u) * double(Frame));
    }
    if (random() % 3 == 0) step = -step;
    const uint32_t count = std::min<uint32_t>(1 + uint32_t(random() % 64), uint32_t(3000 * Frame / (step < 0 ? -step : step)));
    const int64_t start = int64_t(4000 + random() % 1000) * Frame + int64_t(random() % uint64_t(Frame));
    std::vector<float> out[3][2];
    int64_t end[3];
    for (int path = 0; path < 3; ++path) {
      TStageVoice v(noise, count, uint32_t(call));
      TypeParam stage;
      SetSumPath(stage, path);
      stage.LUTMode = mode;
      v.Attach(stage);
      v.Voice.SamplePosition = start;
      v.Voice.SampleStep = step;
      channels == 1 ? stage.ResampleMono(count) : stage.ResampleStereo(count);
      out[path][0] = v.Left;
      out[path][1] = v.Right;
      end[path] = v.Voice.SamplePosition;
    }
    for (int path = 1; path < 3; ++path) {
      int mismatches = 0;
      for (uint32_t j = 0; j < count; ++j)
        for (int side = 0; side < 2; ++side) mismatches += !SameBits(out[0][side][j], out[path][side][j]);
      EXPECT_EQ(mismatches, 0) << "path " << path << " call " << call << " mode " << mode << " channels " << channels
                               << " step " << step;
      EXPECT_EQ(end[0], end[path]);
    }
    frames += int(count);
  }
  EXPECT_GT(frames, 2000);
}

// The dispatcher's choice, read from which kernel's output a call reproduces.
TYPED_TEST(FastSINCKernels, DispatchFollowsLUTModeAndStep) {
  struct TCase {
    int32_t LUTMode;
    int64_t Step;
    int Kind;
  };
  const int64_t max2D = SizeOf(TypeParam::Taps).MaxStep2D;
  EXPECT_EQ(TypeParam().MaxStep2D, max2D);
  EXPECT_EQ(TypeParam::Levels, SizeOf(TypeParam::Taps).Levels);
  const int64_t lowest = std::numeric_limits<int64_t>::min();
  const TCase cases[] = {
      {0, 3 * Frame, 0},  {-1, 3 * Frame, 0},       {3, 3 * Frame, 0},        {255, Frame / 2, 0},
      {7, max2D - 1, 0},  {1, 0, 1},                {1, 3 * Frame, 1},        {1, max2D, 1},
      {1, max2D - 1, 1},  {2, 0, 1},                {2, Frame, 1},            {2, -Frame, 1},
      {2, Frame / 2, 1},  {2, Frame + 1, 2},        {2, -(Frame + 1), 2},     {2, max2D - 1, 2},
      {2, max2D, 1},      {2, -max2D, 1},           {2, 1 - max2D, 2},        {2, 3 * (Frame >> 1), 2},
      {2, -3 * (Frame >> 1), 2}, {2, 163208757248, 2}, {2, lowest, 1},    {2, std::numeric_limits<int64_t>::max(), 1},
  };
  for (const TCase& c : cases) {
    TypeParam stage;
    stage.LUTMode = c.LUTMode;
    EXPECT_EQ(stage.KernelKind(c.Step), c.Kind) << c.LUTMode << " " << c.Step;
  }
  // Which kernel ran, seen in the output: LUT mode 2 at step 1.5 differs from mode 1 and 0.
  for (int channels : {1, 2}) {
    float firsts[3];
    for (int32_t mode : {0, 1, 2}) {
      TStageVoice v(mixertest::Noise(size_t(300 * channels), 3), 4, 5);
      TypeParam stage;
      v.Attach(stage);
      stage.LUTMode = mode;
      v.Voice.SamplePosition = 100 * Frame + 0x12345678;
      v.Voice.SampleStep = 3 * (Frame >> 1);
      channels == 1 ? stage.ResampleMono(4) : stage.ResampleStereo(4);
      const TReference ref{EngineResampling::FastSINC().Table(TypeParam::TableIndex), TypeParam::Taps,
                           TypeParam::Levels, v.Voice.MixData, channels};
      EXPECT_TRUE(SameBits(v.Left[2], ref.Value(mode, 100 * Frame + 0x12345678, 3 * (Frame >> 1), 2, 0)));
      firsts[mode] = v.Left[0];
      // The processor-extension entry point gives the same frames.
      TStageVoice w(mixertest::Noise(size_t(300 * channels), 3), 4, 5);
      w.Attach(stage);
      w.Voice.SamplePosition = 100 * Frame + 0x12345678;
      w.Voice.SampleStep = 3 * (Frame >> 1);
      channels == 1 ? stage.ResampleSSEMono(4) : stage.ResampleSSEStereo(4);
      EXPECT_EQ(0, std::memcmp(w.Left.data(), v.Left.data(), 4 * sizeof(float)));
      EXPECT_EQ(0, std::memcmp(w.Right.data(), v.Right.data(), 4 * sizeof(float)));
    }
    EXPECT_FALSE(SameBits(firsts[0], firsts[1]));
    EXPECT_FALSE(SameBits(firsts[1], firsts[2]));
  }
}

TYPED_TEST(FastSINCKernels, EdgeCases) {
  const int N = TypeParam::Taps;
  TypeParam stage;
  EXPECT_EQ(stage.LUTMode, 0);
  EXPECT_EQ(stage.Base.Channel, nullptr);
  EXPECT_EQ(stage.Base.Buffers, nullptr);

  // Count 0: nothing written, position kept, in every kind.
  for (int32_t mode : {0, 1, 2}) {
    TStageVoice v(mixertest::Noise(64, 1), 4);
    v.Attach(stage);
    stage.LUTMode = mode;
    v.Voice.SamplePosition = 5 * Frame + 99;
    v.Voice.SampleStep = 3 * Frame;
    stage.ResampleMono(0);
    stage.ResampleStereo(0);
    EXPECT_EQ(v.Voice.SamplePosition, 5 * Frame + 99);
    EXPECT_TRUE(std::isnan(v.Left[0]) && std::isnan(v.Right[0]));
  }

  // A unit impulse at frame n read at phase 2048 of level 0 gives the row's coefficient n - i + N/2.
  std::vector<float> impulse(size_t(2 * N), 0.0f);
  const int n = N;
  impulse[size_t(n)] = 1.0f;
  TStageVoice v(impulse, 3);
  std::fill(v.Storage.begin(), v.Storage.end(), 0.0f);
  v.Storage[mixertest::Guard + size_t(n)] = 1.0f;
  v.Attach(stage);
  stage.LUTMode = 0;
  v.Voice.SamplePosition = int64_t(n) * Frame + (Frame >> 1);
  v.Voice.SampleStep = Frame;
  stage.ResampleMono(3);
  const float* row = EngineResampling::FastSINC().Table(TypeParam::TableIndex) + size_t(2048) * size_t(N);
  EXPECT_EQ(v.Left[0], float(double(row[N / 2]) + double(1e-24f)));  // frame ip itself, about 1
  EXPECT_NEAR(v.Left[0], 1.0f, 1e-6f);
  EXPECT_EQ(v.Left[1], float(double(row[N / 2 - 1]) + double(1e-24f)));
  EXPECT_NEAR(v.Left[1], 0.0f, 1e-6f);

  // Silence gives the denormal guard in both buffers, never 0.
  TStageVoice silent(std::vector<float>(size_t(2 * N), 0.0f), 2);
  std::fill(silent.Storage.begin(), silent.Storage.end(), 0.0f);
  silent.Attach(stage);
  stage.LUTMode = 1;
  silent.Voice.SamplePosition = int64_t(N) * Frame;
  silent.Voice.SampleStep = Frame / 2;
  stage.ResampleStereo(2);
  EXPECT_EQ(silent.Left[1], 1e-24f);
  EXPECT_EQ(silent.Right[1], 1e-24f);

  // One call of Count frames equals two calls of C and Count - C.
  TStageVoice whole(mixertest::Noise(400, 9), 20);
  TStageVoice split(mixertest::Noise(400, 9), 20);
  for (TStageVoice* s : {&whole, &split}) {
    s->Voice.SamplePosition = 150 * Frame + 77777;
    s->Voice.SampleStep = 3 * (Frame >> 1);
  }
  stage.LUTMode = 2;
  whole.Attach(stage);
  stage.ResampleMono(20);
  split.Attach(stage);
  stage.ResampleMono(7);
  float* firstPart[2] = {split.Left.data(), split.Right.data()};
  split.Buffers[0] = firstPart[0] + 7;
  split.Buffers[1] = firstPart[1] + 7;
  stage.ResampleMono(13);
  EXPECT_EQ(0, std::memcmp(whole.Left.data(), split.Left.data(), 20 * sizeof(float)));
  EXPECT_EQ(whole.Voice.SamplePosition, split.Voice.SamplePosition);
}

// How closely a kernel rebuilds a slow band-limited signal: the windows of 32 taps and more to
// 1e-4, the short ones less closely. Measured worst errors (the lag and loop tests): 8 taps 4.7e-4,
// 16 taps 1.0e-4, 32 taps 2.1e-5; a kernel a frame off, or without the half-frame lag, errs by
// some 3e-2 there.
constexpr double ReconstructionTolerance(int Taps) { return Taps >= 32 ? 1e-4 : Taps >= 16 ? 2.5e-4 : 1e-3; }

// The table kinds render the band-limited signal half a source frame late: a slow sine read at
// position x comes out as the sine at x - 1/2 (the nearest, linear and cubic kinds have no lag).
TYPED_TEST(FastSINCKernels, HalfFrameLag) {
  const double tolerance = ReconstructionTolerance(TypeParam::Taps);
  const double f0 = 0.01;
  std::vector<float> sine(size_t(TypeParam::Taps) + 1500);
  for (size_t i = 0; i < sine.size(); ++i) sine[i] = float(std::sin(2 * 3.141592653589793 * f0 * double(i)));
  TStageVoice v(sine, 16);
  TypeParam stage;
  v.Attach(stage);
  stage.LUTMode = 1;
  const int64_t start = int64_t(TypeParam::Taps / 2 + 500) * Frame + 0x2468ACE0;
  v.Voice.SamplePosition = start;
  v.Voice.SampleStep = 3 * Frame / 4;
  stage.ResampleMono(16);
  double worst = 0.0;
  for (uint32_t j = 0; j < 16; ++j) {
    const double x = double(start + int64_t(j) * (3 * Frame / 4)) / double(Frame);
    const double want = std::sin(2 * 3.141592653589793 * f0 * (x - 0.5));
    worst = std::max(worst, std::fabs(v.Left[j] - want));
    EXPECT_NEAR(v.Left[j], want, tolerance) << j;
  }
  std::printf("%4d taps: worst error %.2e half a frame late\n", TypeParam::Taps, worst);
}

// A sine resampled at several steps in each table mode keeps its frequency; what is left after
// fitting it is the distortion, printed and bounded per tap count.
TYPED_TEST(FastSINCKernels, SineKeepsItsFrequencyWithBoundedDistortion) {
  const double pi = 3.141592653589793;
  const double f0 = 0.05;
  std::vector<float> sine(8000);
  for (size_t i = 0; i < sine.size(); ++i) sine[i] = float(0.5 * std::sin(2 * pi * f0 * double(i)));
  for (int32_t mode : {0, 1, 2}) {
    for (double step : {0.5, 0.75, 1.5, 2.5}) {
      constexpr uint32_t count = 1024;
      TStageVoice v(sine, count);
      TypeParam stage;
      v.Attach(stage);
      stage.LUTMode = mode;
      v.Voice.SamplePosition = 700 * Frame + 0x3456789;
      v.Voice.SampleStep = int64_t(step * double(Frame));
      stage.ResampleMono(count);
      const double f = f0 * double(v.Voice.SampleStep) / double(Frame);
      // Least squares on sin and cos at the expected frequency (an integer-free block, so the
      // normal equations are solved in full).
      double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
      for (uint32_t j = 0; j < count; ++j) {
        const double s = std::sin(2 * pi * f * j), c = std::cos(2 * pi * f * j);
        ss += s * s, sc += s * c, cc += c * c, ys += v.Left[j] * s, yc += v.Left[j] * c;
      }
      const double det = ss * cc - sc * sc;
      const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
      double signal = 0, residual = 0;
      for (uint32_t j = 0; j < count; ++j) {
        const double fit = a * std::sin(2 * pi * f * j) + b * std::cos(2 * pi * f * j);
        signal += fit * fit;
        residual += (v.Left[j] - fit) * (v.Left[j] - fit);
      }
      const double snr = 10 * std::log10(signal / residual);
      const double amplitude = std::hypot(a, b);
      std::printf("%4d taps LUT %d step %.2f: amplitude %.4f, SNR %.1f dB\n", TypeParam::Taps, mode, step, amplitude, snr);
      EXPECT_GT(snr, TypeParam::Taps >= 32 ? 95.0 : 75.0) << mode << " " << step;
      // The rows are not normalised: a short kernel at a narrowed level plays quieter (8 taps at
      // level 16 keep about 87 %).
      EXPECT_NEAR(amplitude, 0.5, TypeParam::Taps >= 16 ? 0.005 : 0.08) << mode << " " << step;
    }
  }
}

// A voice that has wrapped its forward loop reads, within half a window after the loop start,
// frames that lie before the loop start. The copy with the loop continued on both sides holds the
// loop's end there; the plain copy holds the sample's own frames before the loop. Here the loop
// holds four periods of a cosine and the frames before it are silent: read from the loop copy, the
// output runs through both seams (the end wrapping to the start) as one cosine, half a frame late;
// read from the plain copy, the start seam clicks. So the kernels read the copy the mixer selects
// in MixData, like every other resampler, and never the plain copy by themselves.
TYPED_TEST(FastSINCKernels, LoopSeamReadsTheLoopCopyAndDoesNotClick) {
  const double tolerance = ReconstructionTolerance(TypeParam::Taps);
  const double pi = 3.141592653589793;
  const uint32_t before = 1100, loop = 400, period = 100;
  TEngineSample sample(1);
  sample.Bits = 32;
  sample.FloatingPoint = true;
  sample.Channels = 1;
  sample.Vergroessern((before + loop) * 4);
  sample.Length = before + loop;
  for (uint32_t f = 0; f < before + loop; ++f) {
    const float v = f < before ? 0.0f : float(0.5 * std::cos(2 * pi * double(f - before) / period));
    std::memcpy(sample.Data() + 4 * f, &v, 4);
  }
  sample.Loop = true;
  sample.LoopStart = before;
  sample.LoopEnd = before + loop;
  sample.Berichtigen(true);
  auto ideal = [&](int64_t position) {
    return 0.5 * std::cos(2 * pi * (double(position) / double(Frame) - before - 0.5) / period);
  };

  // Rendered in stretches as the mixer does: up to the loop end, then wrapped by the loop length.
  const int64_t step = 3 * Frame / 4;
  for (const float* data : {sample.LoopFloatData.Values(), sample.FloatData.Values()}) {
    TStageVoice v(std::vector<float>(1), 64);
    TypeParam stage;
    stage.LUTMode = 1;
    v.Attach(stage);
    v.Voice.MixData = data;
    v.Voice.SamplePosition = int64_t(before + loop - 20) * Frame + 0x13579BDF;
    v.Voice.SampleStep = step;
    std::vector<double> errors;
    double largestJump = 0.0;
    float last = std::numeric_limits<float>::quiet_NaN();
    for (int stretch = 0; stretch < 3; ++stretch) {
      const int64_t untilEnd = int64_t(before + loop) * Frame - v.Voice.SamplePosition;
      const uint32_t count = uint32_t(std::min<int64_t>(24, (untilEnd + step - 1) / step));
      v.Buffers[0] = v.Left.data();
      v.Buffers[1] = v.Right.data();
      const int64_t first = v.Voice.SamplePosition;
      stage.ResampleMono(count);
      for (uint32_t j = 0; j < count; ++j) {
        errors.push_back(std::fabs(v.Left[j] - ideal(first + int64_t(j) * step)));
        if (!std::isnan(last)) largestJump = std::max(largestJump, double(std::fabs(v.Left[j] - last)));
        last = v.Left[j];
      }
      if (v.Voice.SamplePosition >= int64_t(before + loop) * Frame) v.Voice.SamplePosition -= int64_t(loop) * Frame;
    }
    const double worst = *std::max_element(errors.begin(), errors.end());
    std::printf("%4d taps, %s copy: worst error %.2e, largest step %.4f\n", TypeParam::Taps,
                data == sample.LoopFloatData.Values() ? "loop" : "plain", worst, largestJump);
    // A cosine of period 100 moves at most 0.5 x 2 pi x 0.75 / 100 (about 0.024) per output frame.
    if (data == sample.LoopFloatData.Values()) {
      EXPECT_LT(worst, tolerance);
      EXPECT_LT(largestJump, 0.0240);
    } else {
      EXPECT_GT(worst, 0.05);
    }
  }
}

// --- Constants and levels, without tables --------------------------------------------------------

TEST(FastSINCLevels, MaxStep2DPerLevelCount) {
  EXPECT_EQ(TEngineTrackMixerResamplerFastSINC8().MaxStep2D, 6589622760025);
  EXPECT_EQ(TEngineTrackMixerResamplerFastSINC256().MaxStep2D, 6589622760025);
  EXPECT_EQ(EngineFastSINC::MaxStep2D(128), 0x5FE441FB259);
  EXPECT_EQ(EngineFastSINC::MaxStep2D(84), 518900333807);
  EXPECT_EQ(EngineFastSINC::MaxStep2D(64), 163443381347);
}

TEST(FastSINCLevels, RoundedLevelOfAStep) {
  struct TCase {
    int64_t Step;
    int32_t Levels;
    int32_t Level;
  };
  const TCase cases[] = {
      {Frame, 128, 0},         {0, 128, 0},           {-Frame, 128, 0},           {Frame / 2, 128, 0},
      {-Frame / 2, 128, 0},    {Frame + 1, 128, 0},   {3 * (Frame >> 1), 128, 7}, {2 * Frame, 128, 12},
      {-2 * Frame, 128, 12},   {3 * Frame, 128, 19},  {-3 * Frame, 128, 19},      {int64_t(1.03 * Frame), 128, 1},
      {Frame << 10, 128, 120}, {Frame << 11, 128, 127}, {Frame << 11, 84, 83},    {Frame << 11, 64, 63},
      // 84 levels: where the rounded level leaves 0 and reaches the top.
      {4420819200, 84, 0},     {4420819201, 84, 1},   {504128290816, 84, 82},     {504128290817, 84, 83},
      {-504128290817, 84, 83}, {int64_t(1) << 62, 84, 83},
      // 64 levels.
      {3 * (Frame >> 1), 64, 7}, {-2 * Frame, 64, 12}, {3 * Frame, 64, 19},       {4 * Frame, 64, 24},
      {Frame + 256, 64, 0},    {40 * Frame, 64, 63},  {int64_t(36.97 * 4294967296.0), 64, 62},
      {int64_t(36.98 * 4294967296.0), 64, 63},
  };
  for (const TCase& c : cases) EXPECT_EQ(EngineFastSINC::RoundedLevel(c.Step, c.Levels), c.Level) << c.Step;
}

TEST(FastSINCLevels, LevelPairAndWeightOfTheTwoDimensionalKernel) {
  struct TCase {
    int64_t Step;
    int32_t Levels;
    int32_t Lower, Upper;
    double Weight, Tolerance;
  };
  const TCase cases[] = {
      {3 * (Frame >> 1), 128, 7, 8, 0.0190, 5e-4}, {3 * Frame, 128, 19, 20, 0.0190, 5e-4},
      {-3 * Frame, 128, 19, 20, 0.0190, 5e-4},     {5 * Frame, 128, 27, 28, 0.8597, 5e-4},
      {Frame + 256, 128, 0, 1, 0.0, 0.0},          {Frame / 2, 128, 0, 0, 0.0, 0.0},
      {Frame << 11, 128, 127, 127, 0.0, 0.0},
      // 84 levels: the 2D range ends with the pair 82/83 and a weight just below 1; the truncated
      // level reaches 83 only above MaxStep2D.
      {Frame + 1, 84, 0, 1, 0.0, 0.0},             {518900333806, 84, 82, 83, 0.99999, 1e-5},
      {-518900333806, 84, 82, 83, 0.99999, 1e-5},  {504128290817, 84, 82, 83, 0.4928, 5e-4},
      {518900400128, 84, 83, 83, 0.0, 0.0},
      // 64 levels.
      {Frame + 256, 64, 0, 1, 0.0, 0.0},           {Frame + 257, 64, 0, 1, 2.0048e-6, 1e-9},
      {2 * Frame, 64, 12, 13, 0.0, 0.0},           {8 * Frame, 64, 35, 36, 1.0, 1e-13},
      {10822639616, 64, 16, 17, -1.43e-7, 1e-9},   {9641875456, 64, 13, 14, 1.00000027, 1e-8},
      {163443381346, 64, 62, 63, 0.9999994, 1e-7}, {40 * Frame, 64, 63, 63, 0.0, 0.0},
  };
  for (const TCase& c : cases) {
    const EngineFastSINC::TLevelBlend blend = EngineFastSINC::LevelBlend(c.Step, c.Levels);
    EXPECT_EQ(blend.Lower, c.Lower) << c.Step;
    EXPECT_EQ(blend.Upper, c.Upper) << c.Step;
    EXPECT_NEAR(blend.Weight, c.Weight, c.Tolerance) << c.Step;
    EXPECT_EQ(blend.WeightSingle, float(blend.Weight));
    EXPECT_EQ(blend.ComplementSingle, float(1.0 - blend.Weight));
  }
  // Eight frames per output frame: the truncated level is 35, not 36, and the weights are 1 and
  // a lower weight within 1e-14 of 0 (of either sign); both passes run.
  const EngineFastSINC::TLevelBlend eight = EngineFastSINC::LevelBlend(8 * Frame, 64);
  EXPECT_EQ(eight.WeightSingle, 1.0f);
  EXPECT_LT(std::fabs(eight.ComplementSingle), 1e-14f);
}

}  // namespace

}  // namespace engineTrackMixerResamplerFastSINCTestUnit
