// The nearest, linear, cubic, polyphase and per-frame sinc resamplers and the resampler base.

#include "Engine/Mixer/EngineTrackMixerResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Engine/Mixer/EngineResampling.h"
#include "Engine/Mixer/EngineTrackMixerResamplerCubicSpline.h"
#include "Engine/Mixer/EngineTrackMixerResamplerLinear.h"
#include "Engine/Mixer/EngineTrackMixerResamplerNearest.h"
#include "Engine/Mixer/EngineTrackMixerResamplerPolyphaseFIR.h"
#include "Engine/Mixer/EngineTrackMixerResamplerSINC.h"
#include "KernelWidths.h"
#include "MixerStageTestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackMixerResamplerTestUnit {

namespace {

using mixertest::Frame;
using mixertest::TStageVoice;

// Widened from the float constant, so the formulas add exactly the value 1e-24f holds, not the
// nearest double to 1e-24. On ordinary samples it vanishes when the sum rounds to float; on
// silence it leaves about 1e-24, still a normal float.
constexpr double ResamplerK = double(1e-24f);
constexpr double Pi = 3.141592653589793;

// --- The formulas, written out for one output value ----------------------------------------------

using TFormula = std::function<float(const TStageVoice&, int64_t position, int64_t step, int channels, int side)>;

// The arithmetic shift rounds towards minus infinity, so a position of minus half a frame gives
// frame -1 with fraction 0.5, not frame 0. The fraction is therefore never negative.
int64_t Ip(int64_t p) { return p >> 32; }
uint32_t Fr(int64_t p) { return uint32_t(p); }
// The conversion to float rounds to 24 bits, so the largest fraction, 0xFFFFFFFF, becomes exactly
// 1.0. The formulas must share this rounding to match bit for bit.
float Fraction(int64_t p) { return float(Fr(p)) * (1.0f / 4294967296.0f); }
// Values are interleaved by channel. Frames below zero or past the end are allowed and read the
// guard values around the sample.
float D(const TStageVoice& v, int64_t frame, int channels, int side) { return v.At(frame * channels + side); }

float NearestFormula(const TStageVoice& v, int64_t p, int64_t, int ch, int side) {
  // The sum is formed in double and rounded to float once, and the exact comparison depends on
  // that single rounding.
  return float(double(D(v, Ip(p), ch, side)) + ResamplerK);
}

float LinearFormula(const TStageVoice& v, int64_t p, int64_t, int ch, int side) {
  const double a = D(v, Ip(p), ch, side);
  const double b = D(v, Ip(p) + 1, ch, side);
  // Only mono adds the denormal guard.
  return float(a + (b - a) * double(Fraction(p)) + (ch == 1 ? ResamplerK : 0.0));
}

float CubicFormula(const TStageVoice& v, int64_t p, int64_t, int ch, int side) {
  // The top 16 bits of the fraction alone pick the weights, so positions closer than 1/65536 of a
  // frame share them.
  const double t = float(Fr(p) >> 16) * (1.0f / 65536.0f);
  // Each weight is rounded to float before use, as a table of floats would hold it; keeping them
  // in double would break the bit-exact match. At t = 0 they are 0, 1, 0, 0 and at t = 0.5 they
  // are -0.0625, 0.5625, 0.5625, -0.0625.
  const double w[4] = {float(-0.5 * t * t * t + t * t - 0.5 * t), float(1.5 * t * t * t - 2.5 * t * t + 1.0),
                       float(-1.5 * t * t * t + 2.0 * t * t + 0.5 * t), float(0.5 * t * t * t - 0.5 * t * t)};
  // The four taps run from one frame before the position to two after, added from left to right.
  // Another order could round differently in the last bit.
  return float(w[0] * D(v, Ip(p) - 1, ch, side) + w[1] * D(v, Ip(p), ch, side) + w[2] * D(v, Ip(p) + 1, ch, side) +
               w[3] * D(v, Ip(p) + 2, ch, side) + ResamplerK);
}

float PolyphaseFormula(const TStageVoice& v, int64_t p, int64_t step, int ch, int side) {
  const auto& tables = EngineResampling::PolyphaseFIR();
  // Both limits are inclusive and apply to either direction: a step of 19 frames takes the wide
  // table, one unit more takes the middle one, and one unit beyond 24 frames takes the narrow one.
  const auto& table = (step >= -(19 * Frame) && step <= 19 * Frame)   ? tables.WideTable
                      : (step >= -(24 * Frame) && step <= 24 * Frame) ? tables.MidTable
                                                                      : tables.NarrowTable;
  // Twelve bits of the fraction remain, giving rows 0 to 4095; a fraction of one half (0x80000000)
  // selects row 2048.
  const float* c = table[Fr(p) >> 20].C;
  double sum = 0.0;
  for (int j = 0; j < 8; ++j) {
    // The eight taps cover frames ip - 3 to ip + 4, so a position in frame 0 already reads three
    // guard frames.
    const double product = double(c[j]) * D(v, Ip(p) - 3 + j, ch, side);
    sum = j == 0 ? product : sum + product;
  }
  return float(sum + ResamplerK);
}

// Power series of the modified Bessel function of order zero, where each term is the previous one
// times (x / 2k) squared. It stops after the first term below a millionth of the sum; for x = 0
// that is the first term added, giving 1.
double I0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; term >= 1e-6 * sum; ++k) {
    term *= (x / 2.0 / k) * (x / 2.0 / k);
    sum += term;
  }
  return sum;
}

// Sums n taps of a sinc shaped by a Kaiser window, with weights worked out afresh for every output
// value from the exact fraction.
float SincFormula(const TStageVoice& v, int64_t p, int64_t step, int ch, int side, int n) {
  const double magnitude = std::fabs(double(step));
  // Steps longer than one frame lower the cutoff to hold back aliasing: a step of 2 or -2 frames
  // gives 0.5. Shorter steps, including zero, keep 1.0 and so never reach the division.
  const double c = magnitude <= 4294967296.0 ? 1.0 : 4294967296.0 / magnitude;
  // Sixteen bits come to about 96.33 dB, which makes beta about 9.66.
  const double attenuation = -20.0 * std::log10(std::pow(2.0, -16.0));
  const double beta = 0.1102 * (attenuation - 8.7);
  const int h = n / 2;
  // The running sum is a float and rounds after every tap, so the order of the taps influences the
  // last bits.
  float sum = 0.0f;
  for (int j = 0; j < n; ++j) {
    // Signed distance from the fractional position to the tap. With n = 16 and a fraction of 0.25,
    // tap 8 is the frame at the position itself and z is -0.25.
    const double z = j - double(Fraction(p)) - h;
    // At z = 0 the quotient would be 0 / 0; its limit is c.
    const double s = std::fabs(z * Pi) < 1e-18 ? c : std::sin(c * z * Pi) / (z * Pi);
    const double u = z / h;
    // The window is zero from |u| = 1 outwards, which also keeps the square root's argument
    // positive. Tap 0 lies at u = -1 or beyond, so it adds nothing.
    const double w = std::fabs(u) < 1.0 ? I0(beta * std::sqrt(1.0 - u * u)) / I0(beta) : 0.0;
    sum = float(double(sum) + double(D(v, Ip(p) - h + j, ch, side)) * (s * w));
  }
  return float(double(sum) + ResamplerK);
}

struct TKind {
  const char* Name;
  std::function<std::unique_ptr<TEngineTrackMixerResampler>()> Make;
  TFormula Formula;
  bool Exact;  // bit for bit; else within 2e-6
};

// The sine test pairs its bounds with this list by index, so both must keep the same order.
std::vector<TKind> Kinds() {
  return {
      {"nearest", [] { return std::make_unique<TEngineTrackMixerResamplerNearest>(); }, NearestFormula, true},
      {"linear", [] { return std::make_unique<TEngineTrackMixerResamplerLinear>(); }, LinearFormula, true},
      {"cubic", [] { return std::make_unique<TEngineTrackMixerResamplerCubicSpline>(); }, CubicFormula, true},
      {"polyphase", [] { return std::make_unique<TEngineTrackMixerResamplerPolyphaseFIR>(); }, PolyphaseFormula, true},
      {"sinc16",
       [] {
         auto stage = std::make_unique<TEngineTrackMixerResamplerSINC>();
         // The formula beside it is called with 16 as well; the two numbers must change together.
         stage->Points = 16;
         return stage;
       },
       [](const TStageVoice& v, int64_t p, int64_t s, int ch, int side) { return SincFormula(v, p, s, ch, side, 16); },
       false},
  };
}

void Render(TEngineTrackMixerResampler& stage, TStageVoice& v, int channels, uint32_t count) {
  // The stage must have its voice before it runs. Callers set the position and step on the voice
  // first.
  v.Attach(stage);
  channels == 1 ? stage.ResampleMono(count) : stage.ResampleStereo(count);
}

TEST(EngineTrackMixerResampler, EveryKindFollowsItsFormula) {
  struct TCase {
    int64_t Start;
    int64_t Step;
  };
  // The starts and steps cover forward and backward motion, a start before frame 0, fractions at
  // their extremes, and both sides of the polyphase limits. At 24 frames backwards from frame 200
  // the last output lies near frame -136, well inside the guard.
  const TCase cases[] = {
      {10 * Frame + 0x9999999A, Frame / 3},        {-(Frame >> 1), 3 * (Frame >> 2)},
      {60 * Frame + 1, -(Frame + 0x1234567)},      {20 * Frame, 19 * Frame},
      {20 * Frame + 5, 19 * Frame + 1},            {200 * Frame + 0xFFFFFFFF, -(24 * Frame)},
      {200 * Frame + 0x80000000, -(24 * Frame) - 1},
  };
  // A block of eight, one of four, a pair and a last frame: every path of the vectorised kernels,
  // at every width the processor runs (the eight-wide and four-wide blocks, the plain loop).
  constexpr uint32_t count = 15;
  kavotest::ForEachKernelWidth([&](EngineKernels::TKernelWidth) {
  for (const TKind& kind : Kinds()) {
    for (int channels : {1, 2}) {
      for (const TCase& c : cases) {
        TStageVoice v(mixertest::Noise(size_t(400 * channels), 4), count, 8);
        v.Voice.SamplePosition = c.Start;
        v.Voice.SampleStep = c.Step;
        auto stage = kind.Make();
        Render(*stage, v, channels, count);
        for (uint32_t j = 0; j < count; ++j) {
          // Computed unsigned so that a negative step wraps modulo 2^64 instead of overflowing a
          // signed product. The voice's own position is no use here, since rendering has already
          // advanced it.
          const int64_t p = int64_t(uint64_t(c.Start) + uint64_t(c.Step) * j);
          const float left = kind.Formula(v, p, c.Step, channels, 0);
          // A mono voice must write the same value to both sides.
          const float right = channels == 1 ? left : kind.Formula(v, p, c.Step, channels, 1);
          if (kind.Exact) {
            EXPECT_EQ(v.Left[j], left) << kind.Name << " " << channels << " " << c.Step << " frame " << j;
            EXPECT_EQ(v.Right[j], right) << kind.Name << " " << channels << " " << c.Step << " frame " << j;
          } else {
            EXPECT_NEAR(v.Left[j], left, 2e-6) << kind.Name << " frame " << j;
            EXPECT_NEAR(v.Right[j], right, 2e-6) << kind.Name << " frame " << j;
          }
        }
        // The position must advance by exactly count steps, so that the next block continues
        // without a gap.
        EXPECT_EQ(v.Voice.SamplePosition, int64_t(uint64_t(c.Start) + uint64_t(c.Step) * count)) << kind.Name;
      }
    }
  }
  });
}

TEST(EngineTrackMixerResampler, CountZeroAndTheBaseClassLeaveEverything) {
  std::vector<std::unique_ptr<TEngineTrackMixerResampler>> stages;
  for (const TKind& kind : Kinds()) stages.push_back(kind.Make());
  stages.push_back(std::make_unique<TEngineTrackMixerResampler>());
  for (auto& stage : stages) {
    TStageVoice v(mixertest::Noise(64, 1), 4);
    v.Voice.SamplePosition = 7 * Frame + 3;
    v.Voice.SampleStep = Frame / 2;
    Render(*stage, v, 1, 0);
    Render(*stage, v, 2, 0);
    EXPECT_EQ(v.Voice.SamplePosition, 7 * Frame + 3);
    // The outputs still hold NaN, which shows that nothing was written to them.
    EXPECT_TRUE(std::isnan(v.Left[0]) && std::isnan(v.Right[0]));
  }
  TEngineTrackMixerResampler base;
  TStageVoice v(mixertest::Noise(64, 1), 4);
  v.Voice.SamplePosition = 7 * Frame;
  v.Voice.SampleStep = Frame;
  Render(base, v, 1, 4);
  // Called directly, as Render does not reach it; the voice is still attached from the call
  // before.
  base.ResampleSSEStereo(4);
  EXPECT_EQ(v.Voice.SamplePosition, 7 * Frame);
  EXPECT_TRUE(std::isnan(v.Left[3]));
}

// The cubic kernels form their weights rather than read the table: each of the 65,536 fractions,
// in every lane of every width, over a source that is 1 at one tap and 0 elsewhere, gives that
// tap's weight as the table holds it, to the bit (noise would hide a weight one bit off).
TEST(EngineTrackMixerResampler, CubicWeightsOfEveryFractionAreTheTables) {
  constexpr uint32_t fractions = 65536;
  const auto& table = EngineResampling::CubicSpline().Table;
  kavotest::ForEachKernelWidth([&](EngineKernels::TKernelWidth) {
    for (int tap = 0; tap < 4; ++tap) {
      std::vector<float> values(16, 0.0f);
      values[size_t(7 + tap)] = 1.0f;  // the taps of frame 8 are frames 7 to 10
      TStageVoice v(values, fractions);
      v.Voice.SamplePosition = 8 * Frame;
      // One step is 2^16, so each output frame raises the top 16 bits of the fraction by one.
      // Starting at fraction 0, the 65,536 outputs visit every table entry once and stay within
      // frame 8.
      v.Voice.SampleStep = Frame / fractions;
      TEngineTrackMixerResamplerCubicSpline cubic;
      Render(cubic, v, 1, fractions);
      uint32_t wrong = 0;
      for (uint32_t e = 0; e < fractions; ++e) {
        const float expected = float(double(table[e].W[tap]) + ResamplerK);
        // Bytes are compared because == would accept zeros of opposite sign. Every mismatch is
        // counted, but only the first three are printed.
        if (std::memcmp(&v.Left[e], &expected, sizeof expected) != 0 && wrong++ < 3)
          ADD_FAILURE() << "tap " << tap << ", fraction " << e << ": " << v.Left[e] << ", not " << expected;
      }
      EXPECT_EQ(wrong, 0u) << "tap " << tap;
    }
  });
}

TEST(EngineTrackMixerResampler, EdgeCases) {
  const std::vector<float> values = {0.25f, -0.5f, 1.0f, 0.75f, -1.0f, 0.125f, 0.5f, -0.25f};
  // Renders a single frame from a fresh voice, so no position carries over between the checks.
  auto one = [&](TEngineTrackMixerResampler& stage, int64_t position, int channels = 1) {
    TStageVoice v(values, 1);
    v.Voice.SamplePosition = position;
    v.Voice.SampleStep = Frame;
    Render(stage, v, channels, 1);
    return std::pair<float, float>(v.Left[0], v.Right[0]);
  };
  TEngineTrackMixerResamplerNearest nearest;
  // The fraction is cut off, not rounded: position 2.999 still gives frame 2.
  EXPECT_EQ(one(nearest, 2 * Frame + int64_t(0.999 * Frame)).first, 1.0f);
  // A second voice built from the same values supplies the guard value that the rendered one is
  // expected to have read.
  TStageVoice guard(values, 1);
  EXPECT_EQ(one(nearest, -(Frame >> 1)).first, float(double(guard.At(-1)) + ResamplerK));  // ip = -1

  TEngineTrackMixerResamplerLinear linear;
  EXPECT_EQ(one(linear, 3 * Frame).first, float(0.75 + ResamplerK));
  // Halfway between -0.5 and 1.0 lies 0.25.
  EXPECT_EQ(one(linear, 1 * Frame + (Frame >> 1)).first, float(0.25 + ResamplerK));
  // Stereo: frames (0.25, -0.5), (1.0, 0.75); no denormal guard.
  EXPECT_EQ(one(linear, Frame >> 1, 2), std::make_pair(0.625f, 0.125f));

  TEngineTrackMixerResamplerCubicSpline cubic;
  EXPECT_EQ(one(cubic, 4 * Frame).first, float(-1.0 + ResamplerK));

  // Pointers are compared, so these checks concern which table is chosen, not what it contains.
  EXPECT_EQ(PolyphaseTableForStep(19 * Frame), EngineResampling::PolyphaseFIR().WideTable.data());
  EXPECT_EQ(PolyphaseTableForStep(-19 * Frame), EngineResampling::PolyphaseFIR().WideTable.data());
  EXPECT_EQ(PolyphaseTableForStep(19 * Frame + 1), EngineResampling::PolyphaseFIR().MidTable.data());
  EXPECT_EQ(PolyphaseTableForStep(-24 * Frame), EngineResampling::PolyphaseFIR().MidTable.data());
  EXPECT_EQ(PolyphaseTableForStep(-24 * Frame - 1), EngineResampling::PolyphaseFIR().NarrowTable.data());

  EXPECT_EQ(TEngineTrackMixerResamplerSINC::CutoffForStep(Frame / 2), 1.0);
  EXPECT_EQ(TEngineTrackMixerResamplerSINC::CutoffForStep(Frame), 1.0);
  EXPECT_EQ(TEngineTrackMixerResamplerSINC::CutoffForStep(-2 * Frame), 0.5);
  EXPECT_EQ(TEngineTrackMixerResamplerSINC::CutoffForStep(0), 1.0);
  // With fraction 0 the first tap sits exactly on the edge of the window, whatever the tap count.
  for (int n : {8, 16, 1024}) EXPECT_EQ(TEngineTrackMixerResamplerSINC::TapWeight(0, 0.0f, n, 1.0), 0.0);
  EXPECT_EQ(CalcKaiserOrder(96.33, 0.1, 0.0), 62);
  EXPECT_EQ(CalcKaiserOrder(10.0, 0.5, 0.0), 8);
}

// Tap counts from the configuration outside 8..1024 never read beyond the guard frames: the
// stage clamps them (an unclamped 1 << 20 would read far outside the sample under ASan).
TEST(EngineTrackMixerResampler, SincPointsOutsideTheirRangeAreClamped) {
  for (int32_t points : {-5, 0, 3, 4096, 1 << 20}) {
    TEngineTrackMixerResamplerSINC stage;
    stage.Points = points;
    // Sixteen values are just eight stereo frames, so frame 8 is the first one past the end and
    // even the shortest filter reads the guard. At 1024 taps the reads start at frame -504.
    TStageVoice v(mixertest::Noise(16, 2), 2);
    v.Voice.SamplePosition = 8 * Frame;
    v.Voice.SampleStep = Frame / 2;
    Render(stage, v, 2, 2);
    // Enough because every value in the list lies outside 8..1024.
    const int clamped = points < 8 ? 8 : 1024;
    EXPECT_NEAR(v.Left[1], SincFormula(v, 8 * Frame + Frame / 2, Frame / 2, 2, 0, clamped), 2e-6) << points;
  }
}

// A stereo voice takes its left side only from even and its right side only from odd values.
TEST(EngineTrackMixerResampler, StereoSidesStayApart) {
  for (const TKind& kind : Kinds()) {
    std::vector<float> values = mixertest::Noise(200, 6);
    for (size_t i = 1; i < values.size(); i += 2) values[i] = 0.0f;
    TStageVoice v(values, 8);
    for (size_t i = mixertest::Guard + 1; i < v.Storage.size(); i += 2) v.Storage[i] = 0.0f;
    // Clears the right side of the guard before the sample too, so a right tap finds zero wherever
    // it lands. Odd indices are right values here as long as Guard is even.
    for (size_t i = 1; i < mixertest::Guard; i += 2) v.Storage[i] = 0.0f;
    v.Voice.SamplePosition = 50 * Frame + 12345;
    v.Voice.SampleStep = Frame * 3 / 4;
    auto stage = kind.Make();
    Render(*stage, v, 2, 8);
    // Silence plus the denormal guard gives exactly 1e-24f, hence the inclusive bound; any leak
    // from the left side's noise would be far larger.
    for (float r : v.Right) EXPECT_LE(std::fabs(r), 1e-24f) << kind.Name;
  }
}

// A sine resampled at several steps keeps its frequency (scaled by the step); what is left after
// fitting that frequency is the kind's distortion, printed and bounded per kind.
TEST(EngineTrackMixerResampler, SineKeepsItsFrequencyWithBoundedDistortion) {
  const double f0 = 0.05;  // cycles per source frame
  // Long enough for the largest step: 700 + 1024 * 2.5 ends at frame 3260, so no output depends on
  // the guard.
  std::vector<float> sine(6000);
  for (size_t i = 0; i < sine.size(); ++i) sine[i] = float(0.5 * std::sin(2 * Pi * f0 * double(i)));
  struct TBound {
    const char* Name;
    double MinimumSNR;  // dB
  };
  const TBound bounds[] = {{"nearest", 18}, {"linear", 40}, {"cubic", 62}, {"polyphase", 85}, {"sinc16", 75}};
  const double steps[] = {0.5, 0.75, 1.5, 2.5};
  std::vector<TKind> kinds = Kinds();
  for (size_t k = 0; k < kinds.size(); ++k) {
    for (double step : steps) {
      constexpr uint32_t count = 1024;
      TStageVoice v(sine, count);
      // The odd fraction gives the output an arbitrary phase, which the fit absorbs by using both
      // sine and cosine.
      v.Voice.SamplePosition = 700 * Frame + 0x3456789;
      v.Voice.SampleStep = int64_t(step * double(Frame));
      auto stage = kinds[k].Make();
      Render(*stage, v, 1, count);
      // Least squares on sin, cos and a constant at the expected output frequency.
      const double f = f0 * double(v.Voice.SampleStep) / double(Frame);
      // The normal equations: m gathers the products of the basis functions with each other, rhs
      // their products with the output.
      double m[3][3] = {}, rhs[3] = {};
      for (uint32_t j = 0; j < count; ++j) {
        const double basis[3] = {std::sin(2 * Pi * f * j), std::cos(2 * Pi * f * j), 1.0};
        for (int a = 0; a < 3; ++a) {
          rhs[a] += basis[a] * v.Left[j];
          for (int b = 0; b < 3; ++b) m[a][b] += basis[a] * basis[b];
        }
      }
      // Gaussian elimination of the 3 x 3 system.
      for (int a = 0; a < 3; ++a)
        for (int r = a + 1; r < 3; ++r) {
          // No rows are swapped. The diagonal is large, about count / 2 for the sine and cosine
          // and count for the constant, so the pivots stay well away from zero.
          const double q = m[r][a] / m[a][a];
          for (int b = 0; b < 3; ++b) m[r][b] -= q * m[a][b];
          rhs[r] -= q * rhs[a];
        }
      double x[3];
      // Back substitution from the last unknown, since each row needs the ones solved after it.
      for (int a = 2; a >= 0; --a) {
        double s = rhs[a];
        for (int b = a + 1; b < 3; ++b) s -= m[a][b] * x[b];
        x[a] = s / m[a][a];
      }
      double signal = 0, residual = 0;
      for (uint32_t j = 0; j < count; ++j) {
        const double fit = x[0] * std::sin(2 * Pi * f * j) + x[1] * std::cos(2 * Pi * f * j) + x[2];
        signal += fit * fit;
        residual += (v.Left[j] - fit) * (v.Left[j] - fit);
      }
      // A ratio of powers, hence the factor 10: the 18 dB bound allows a residual of about 1/63 of
      // the signal's power.
      const double snr = 10 * std::log10(signal / residual);
      // Combining both coefficients gives the amplitude independently of the phase.
      const double amplitude = std::hypot(x[0], x[1]);
      std::printf("%-10s step %.2f: amplitude %.4f, SNR %.1f dB\n", kinds[k].Name, step, amplitude, snr);
      EXPECT_NEAR(amplitude, 0.5, 0.02) << kinds[k].Name << " " << step;
      EXPECT_GT(snr, bounds[k].MinimumSNR) << kinds[k].Name << " " << step;
    }
  }
}

}  // namespace

}  // namespace engineTrackMixerResamplerTestUnit
