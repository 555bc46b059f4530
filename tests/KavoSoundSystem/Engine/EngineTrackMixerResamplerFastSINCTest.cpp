#include "EngineTrackMixerResamplerFastSINC.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "EngineResampling.h"
#include "EngineTrackMixerResamplerFastSINC128.h"
#include "EngineTrackMixerResamplerFastSINC16.h"
#include "EngineTrackMixerResamplerFastSINC256.h"
#include "EngineTrackMixerResamplerFastSINC32.h"
#include "EngineTrackMixerResamplerFastSINC64.h"
#include "EngineTrackMixerResamplerFastSINC8.h"
#include "MixerStageTestSupport.h"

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

template <class Stage>
class FastSINCKernels : public ::testing::Test {
public:
  static void SetUpTestSuite() { EngineResampling::FastSINC().Calculate(Stage::TableIndex); }
  // The large tables are freed again so that one test binary never holds all of them.
  static void TearDownTestSuite() { EngineResampling::FastSINC().Remove(Stage::TableIndex); }
};

using Stages = ::testing::Types<TEngineTrackMixerResamplerFastSINC8, TEngineTrackMixerResamplerFastSINC16,
                                TEngineTrackMixerResamplerFastSINC32, TEngineTrackMixerResamplerFastSINC64,
                                TEngineTrackMixerResamplerFastSINC128, TEngineTrackMixerResamplerFastSINC256>;
TYPED_TEST_SUITE(FastSINCKernels, Stages);

bool SameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// Every kernel kind, mono and stereo, over steps that reach every path (level 0, rounded and
// truncated levels, both passes of the 2D kernel, backwards, phase 4095 and negative positions):
// bit for bit equal to the reference.
TYPED_TEST(FastSINCKernels, OutputEqualsTheFormulasBitForBit) {
  struct TCase {
    int64_t Start;
    int64_t Step;
  };
  const TCase cases[] = {
      {5 * Frame + (Frame >> 1), Frame / 3},                  // slower than the source: level 0
      {-(Frame >> 2), 3 * (Frame >> 1) + 12345},              // 1.5: levels 7/8, both passes
      {40 * Frame - 1, -(3 * Frame)},                         // backwards, phase 4095 first
      {7 * Frame + (uint64_t(4095) << 20), 5 * Frame + 777},  // phase 4095, g about 0.86
      {3 * Frame, Frame + 200},                               // |step| rounds to 1.0: g = 0
      {9 * Frame + 123456789, 2 * Frame + (Frame >> 7)},      // just above an octave
  };
  constexpr uint32_t count = 37;
  const int N = TypeParam::Taps;
  for (int channels : {1, 2}) {
    for (int kind : {0, 1, 2}) {
      for (const TCase& c : cases) {
        TStageVoice v(mixertest::Noise(size_t(300 * channels), 7), count, 11);
        TypeParam stage;
        v.Attach(stage);
        v.Voice.SamplePosition = c.Start;
        v.Voice.SampleStep = c.Step;
        if (channels == 1) {
          if (kind == 0) stage.ResampleMono0D(count);
          if (kind == 1) stage.ResampleMono1D(count);
          if (kind == 2) stage.ResampleMono2D(count);
        } else {
          if (kind == 0) stage.ResampleStereo0D(count);
          if (kind == 1) stage.ResampleStereo1D(count);
          if (kind == 2) stage.ResampleStereo2D(count);
        }
        const TReference ref{EngineResampling::FastSINC().Table(TypeParam::TableIndex), N, TypeParam::Levels,
                             v.Voice.MixData, channels};
        int mismatches = 0;
        for (uint32_t j = 0; j < count; ++j) {
          const float left = ref.Value(kind, c.Start, c.Step, j, 0);
          const float right = channels == 1 ? left : ref.Value(kind, c.Start, c.Step, j, 1);
          if (!SameBits(v.Left[j], left) || !SameBits(v.Right[j], right)) ++mismatches;
        }
        EXPECT_EQ(mismatches, 0) << "channels " << channels << " kind " << kind << " step " << c.Step;
        EXPECT_EQ(v.Voice.SamplePosition, int64_t(uint64_t(c.Start) + uint64_t(c.Step) * count));
      }
    }
  }
}

// The dispatcher's choice, read from which kernel's output a call reproduces.
TYPED_TEST(FastSINCKernels, DispatchFollowsLUTModeAndStep) {
  struct TCase {
    int32_t LUTMode;
    int64_t Step;
    int Kind;
  };
  const int64_t max2D = 6589622760025;
  const TCase cases[] = {
      {0, 3 * Frame, 0},  {-1, 3 * Frame, 0},       {3, 3 * Frame, 0},        {255, Frame / 2, 0},
      {1, 0, 1},          {1, 3 * Frame, 1},        {1, max2D, 1},            {2, 0, 1},
      {2, Frame, 1},      {2, -Frame, 1},           {2, Frame + 1, 2},        {2, -(Frame + 1), 2},
      {2, max2D - 1, 2},  {2, max2D, 1},            {2, -max2D, 1},           {2, 3 * (Frame >> 1), 2},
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

// The table kinds render the band-limited signal half a source frame late: a slow sine read at
// position x comes out as the sine at x - 1/2 (the nearest, linear and cubic kinds have no lag).
TYPED_TEST(FastSINCKernels, HalfFrameLag) {
  if (TypeParam::Taps < 32) GTEST_SKIP() << "too short a window for a 1e-4 reconstruction";
  const double f0 = 0.01;
  std::vector<float> sine(2000);
  for (size_t i = 0; i < sine.size(); ++i) sine[i] = float(std::sin(2 * 3.141592653589793 * f0 * double(i)));
  TStageVoice v(sine, 16);
  TypeParam stage;
  v.Attach(stage);
  stage.LUTMode = 1;
  const int64_t start = 500 * Frame + 0x2468ACE0;
  v.Voice.SamplePosition = start;
  v.Voice.SampleStep = 3 * Frame / 4;
  stage.ResampleMono(16);
  for (uint32_t j = 0; j < 16; ++j) {
    const double x = double(start + int64_t(j) * (3 * Frame / 4)) / double(Frame);
    EXPECT_NEAR(v.Left[j], std::sin(2 * 3.141592653589793 * f0 * (x - 0.5)), 1e-4) << j;
  }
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
  };
  for (const TCase& c : cases) EXPECT_EQ(EngineFastSINC::RoundedLevel(c.Step, c.Levels), c.Level) << c.Step;
}

TEST(FastSINCLevels, LevelPairAndWeightOfTheTwoDimensionalKernel) {
  struct TCase {
    int64_t Step;
    int32_t Lower, Upper;
    double Weight;
  };
  const TCase cases[] = {
      {3 * (Frame >> 1), 7, 8, 0.0190}, {3 * Frame, 19, 20, 0.0190}, {-3 * Frame, 19, 20, 0.0190},
      {5 * Frame, 27, 28, 0.8597},      {Frame + 256, 0, 1, 0.0},    {Frame / 2, 0, 0, 0.0},
      {Frame << 11, 127, 127, 0.0},
  };
  for (const TCase& c : cases) {
    const EngineFastSINC::TLevelBlend blend = EngineFastSINC::LevelBlend(c.Step, 128);
    EXPECT_EQ(blend.Lower, c.Lower) << c.Step;
    EXPECT_EQ(blend.Upper, c.Upper) << c.Step;
    EXPECT_NEAR(blend.Weight, c.Weight, 5e-4) << c.Step;
  }
}

}  // namespace
