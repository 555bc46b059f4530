/*
 * Compares the bass booster with a second implementation of its low shelf. Design turns the three
 * parameters and the sample rate into coefficients, Filter runs them over samples, and Magnitude
 * evaluates the same coefficients as a transfer function. The noise and impulse test asks for
 * bit-identical output, so the float and double steps here are part of the expectation. Further
 * tests cover the texts, a boost of zero, decay at wide bandwidths and the saved state.
 */
#include <gtest/gtest.h>

#include <complex>

#include "Engine/Plugins/QXP/QXPBassBooster.h"
#include "QXPTestHost.h"

// Own scope: the test executables compile their files in batches.
namespace qXPBassBoosterTestUnit {

namespace {

using QXPTestHost::TPlanes;
using QXPTestHost::TUnit;

using QXPTestHost::Pow;

// The shelf's coefficients after division by a0, so a0 itself is not kept. Since A1 and A2 carry
// their sign already, Filter adds all five products.
struct TCoefficients {
  float B0, B1, B2, A1, A2;  // A1, A2 already negated and divided
};

// The low shelf as the text designs it (inputs Single, arithmetic double, results Single), with
// beta held at sqrt(A) / 4 or more.
TCoefficients Design(float Frequency, float Bandwidth, float Boost, float Rate) {
  // Boost 0.1875 stands for 12 dB, giving A = 10^(12/40) = 1.995. The shelf's gain at 0 Hz is A
  // squared, about 3.98, which is the full 12 dB.
  const float A = Pow(10.0f, (Boost * 64.0f) / 40.0f);
  const float w = static_cast<float>(Frequency * 22050.0 * 6.283185307179586 / Rate);
  const double cs = static_cast<float>(std::cos(static_cast<double>(w)));
  const double sn = static_cast<float>(std::sin(static_cast<double>(w)));
  // The fourth power keeps the low end of the range narrow, and the 0.1 keeps the divisor in beta
  // above zero. Bandwidth 0.25 gives 0.1156, bandwidth 1 gives 4.1.
  const float bw = static_cast<float>(4.0 * Pow(Bandwidth, 4.0f) + 0.1);
  const double a = A;
  // Without the floor beta can turn negative. At 12 dB and bandwidth 0.8, bw is 1.738 and the
  // first term is 1.998 / 1.738 - 3.981 = -2.83, so the floor of 0.353 is taken instead.
  const float beta = static_cast<float>(std::max(std::sqrt(a + a) / bw - a * a, std::sqrt(a) / 4.0));
  const float b0 = static_cast<float>(a * ((a + 1) - (a - 1) * cs + beta * sn));
  const float b1 = static_cast<float>(2 * a * ((a - 1) - (a + 1) * cs));
  const float b2 = static_cast<float>(a * ((a + 1) - (a - 1) * cs - beta * sn));
  const float a0 = static_cast<float>((a + 1) + (a - 1) * cs + beta * sn);
  const float a1 = static_cast<float>(-2 * ((a - 1) + (a + 1) * cs));
  const float a2 = static_cast<float>((a + 1) + (a - 1) * cs - beta * sn);
  return {static_cast<float>(b0 / static_cast<double>(a0)), static_cast<float>(b1 / static_cast<double>(a0)),
          static_cast<float>(b2 / static_cast<double>(a0)), static_cast<float>(-a1 / static_cast<double>(a0)),
          static_cast<float>(-a2 / static_cast<double>(a0))};
}

// Runs the recursion from silence. Each output is rounded to float before it feeds back, and the
// order of the sum matters too, since callers compare the result bit for bit.
std::vector<float> Filter(const TCoefficients& k, const std::vector<float>& in) {
  std::vector<float> out(in.size());
  float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    const float y = static_cast<float>(static_cast<double>(k.B0) * in[i] + static_cast<double>(k.B1) * x1 +
                                       static_cast<double>(k.B2) * x2 + static_cast<double>(k.A1) * y1 +
                                       static_cast<double>(k.A2) * y2 + 1e-24);
    // The older value moves first; after y1 = y the previous output would be lost.
    y2 = y1;
    y1 = y;
    x2 = x1;
    x1 = in[i];
    out[i] = y;
  }
  return out;
}

double Magnitude(const TCoefficients& k, double Frequency, double Rate) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * Frequency / Rate);
  const std::complex<double> num = double(k.B0) + double(k.B1) * z1 + double(k.B2) * z1 * z1;
  // The feedback terms are subtracted because A1 and A2 are stored negated, the mirror image of
  // the additions in Filter.
  const std::complex<double> den = 1.0 - double(k.A1) * z1 - double(k.A2) * z1 * z1;
  return std::abs(num / den);
}

TEST(QXPBassBoosterTest, Texts) {
  TUnit u(QXPBassBooster::QXPCreateInstance, 0);
  const struct {
    const char* Name;
    const char* Unit;
    int32_t Max;
    const char* Display;
  } rows[] = {{"Frequency", "Hz", 22050, "200.0"}, {"Bandwidth", "%", 1000, "25.0"}, {"dB Boost", "dB", 640, "12.0"}};
  for (int32_t n = 0; n < 3; ++n) {
    EXPECT_EQ(u.Name(n), rows[n].Name);
    EXPECT_EQ(u.UnitName(n), rows[n].Unit);
    EXPECT_EQ(u.MinMax(n), std::make_pair(0, rows[n].Max));
    EXPECT_EQ(u.Display(n), rows[n].Display);
  }
  EXPECT_EQ(u.Get(0), static_cast<float>(200.0 / 22050.0));
  // The boost display is the value x 64, and the maximum of 640 counts the same range in tenths of
  // a dB.
  u.Set(2, 1.0f);
  EXPECT_EQ(u.Display(2), "64.0");
  u.Set(1, 0.333f);
  EXPECT_EQ(u.Display(1), "33.3");
}

TEST(QXPBassBoosterTest, ImpulseAndNoiseAgainstTheDesign) {
  const struct {
    int32_t Rate;
    float Frequency, Bandwidth, Boost;
  } rows[] = {
      {44100, static_cast<float>(200.0 / 22050.0), 0.25f, 0.1875f},
      {48000, 0.05f, 0.0f, 0.5f},
      {22050, 0.2f, 0.4f, 0.05f},
      {96000, 0.01f, 0.8f, 0.1875f},  // beta held at its floor
      {44100, 0.0f, 0.3f, 0.3f},      // 0 Hz: w = 0
  };
  for (const auto& row : rows) {
    TUnit u(QXPBassBooster::QXPCreateInstance, row.Rate, 2);
    u.Set(0, row.Frequency);
    u.Set(1, row.Bandwidth);
    u.Set(2, row.Boost);
    const TCoefficients k = Design(row.Frequency, row.Bandwidth, row.Boost, static_cast<float>(row.Rate));
    std::vector<float> impulse(3000, 0.0f);
    impulse[0] = 1.0f;
    const std::vector<float> noise = QXPTestHost::Noise(3000, 8);
    // Impulse and noise go through as two channels of one instance, so filter memory shared
    // between channels would show. As 3000 is no multiple of 256, the last block is a short one of
    // 184 samples.
    const TPlanes out = u.RunBlocks({impulse, noise}, 256);
    EXPECT_EQ(out[0], Filter(k, impulse)) << row.Rate << " " << row.Bandwidth;
    EXPECT_EQ(out[1], Filter(k, noise)) << row.Rate << " " << row.Bandwidth;
  }
}

// The magnitude response measured with steady sines follows the design's transfer function: a
// shelf of +Boost dB at the bottom and 0 dB at the top.
TEST(QXPBassBoosterTest, SweepFollowsTheShelf) {
  const double rate = 48000;
  const float boost = 0.1875f;  // 12 dB
  const float frequency = static_cast<float>(200.0 / 22050.0);
  for (float bandwidth : {0.0f, 0.25f, 0.5f}) {
    const TCoefficients k = Design(frequency, bandwidth, boost, static_cast<float>(rate));
    for (double f : {20.0, 50.0, 100.0, 200.0, 400.0, 1000.0, 4000.0, 15000.0}) {
      TUnit u(QXPBassBooster::QXPCreateInstance, 48000, 1);
      u.Set(0, frequency);
      u.Set(1, bandwidth);
      u.Set(2, boost);
      const auto out = u.RunBlocks({QXPTestHost::Sine(48000, f, rate, 0.05f)}, 1024)[0];
      // Dividing by 0.05, the level of the input sine, turns the measured amplitude into a gain.
      const double measured = QXPTestHost::Amplitude(out, f, rate, 24000) / 0.05;
      EXPECT_NEAR(20 * std::log10(measured), 20 * std::log10(Magnitude(k, f, rate)), 0.05) << f << " " << bandwidth;
    }
    EXPECT_NEAR(20 * std::log10(Magnitude(k, 0.0, rate)), 12.0, 0.01) << bandwidth;
    EXPECT_NEAR(20 * std::log10(Magnitude(k, 24000.0, rate)), 0.0, 0.01) << bandwidth;
  }
}

// With zero boost A is 1 and the numerator coefficients equal the denominator's, so they cancel
// whatever the bandwidth. The recursion still rounds at each sample, hence a tolerance and not
// equality.
TEST(QXPBassBoosterTest, NoBoostPassesTheInput) {
  for (float bandwidth : {0.0f, 0.3f, 1.0f}) {
    TUnit u(QXPBassBooster::QXPCreateInstance, 44100, 1);
    u.Set(2, 0.0f);
    u.Set(1, bandwidth);
    const auto in = QXPTestHost::Noise(2000, 4);
    const auto out = u.Run({in})[0];
    for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i], 1e-5) << i;
  }
}

// Wide bandwidths at high boosts made the section's poles leave the unit circle; now every
// setting settles.
TEST(QXPBassBoosterTest, EverySettingSettles) {
  // At 0.1875 boost the floor on beta already applies from the first row: bandwidth 0.56 gives
  // 0.067 before the limit, against a floor of 0.353.
  for (float bandwidth : {0.56f, 0.7f, 1.0f}) {
    for (float boost : {0.1875f, 0.5f, 1.0f}) {
      TUnit u(QXPBassBooster::QXPCreateInstance, 44100, 1);
      u.Set(1, bandwidth);
      u.Set(2, boost);
      std::vector<float> in(44100, 0.0f);
      in[0] = 1.0f;
      const auto out = u.RunBlocks({in}, 4096)[0];
      // Has to be checked apart from the tail, because std::max(tail, NaN) returns tail and the
      // loop below would pass over a NaN.
      EXPECT_TRUE(QXPTestHost::AllFinite({out}));
      float tail = 0;
      for (size_t i = out.size() - 1000; i < out.size(); ++i) tail = std::max(tail, std::fabs(out[i]));
      EXPECT_LT(tail, 1e-6f) << bandwidth << " " << boost;
    }
  }
}

TEST(QXPBassBoosterTest, ChannelCountMismatchCopiesAndStateRoundTrip) {
  TUnit u(QXPBassBooster::QXPCreateInstance, 44100, 2);
  const TPlanes in = {QXPTestHost::Noise(50, 1)};
  EXPECT_EQ(u.Run(in), in);  // set up for two channels, given one
  u.Set(0, 0.1f);
  u.Set(1, 0.2f);
  u.Set(2, 0.3f);
  const auto state = u.State();
  TUnit v(QXPBassBooster::QXPCreateInstance, 44100, 2);
  v.SetState(state);
  // The values can be read back straight after SetState, before the reset.
  for (int32_t n = 0; n < 3; ++n) EXPECT_EQ(v.Get(n), u.Get(n));
  // A restored state takes effect once a reset recomputes the coefficients.
  v.P->ResetInstance(v.P);
  // Resetting both instances starts them from the same point, so the noise outputs can be compared
  // exactly.
  u.P->ResetInstance(u.P);
  const TPlanes noise = {QXPTestHost::Noise(500, 2), QXPTestHost::Noise(500, 3)};
  EXPECT_EQ(v.Run(noise), u.Run(noise));
}

}  // namespace

}  // namespace qXPBassBoosterTestUnit
