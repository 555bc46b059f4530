/*
 * Compares the ten-band equalizer with a model that designs each band and filters in the time
 * domain, and with the frequency response that the same design predicts. Design gives the
 * coefficients of a band and Gain the linear factor of a slider; Equalize combines them into the
 * expected output, starting from silent histories. Apply writes the same settings into a plugin
 * instance. Because samples are compared exactly, the order of operations and the casts in the
 * model have to stay as they are.
 */
#include <gtest/gtest.h>

#include <array>
#include <complex>

#include "Engine/Plugins/QXP/QXPParamEQ.h"
#include "QXPTestHost.h"

// Own scope: the test executables compile their files in batches.
namespace qXPParamEQTestUnit {

namespace {

using QXPTestHost::TPlanes;
using QXPTestHost::TUnit;

using QXPTestHost::Pow;

// Coefficients of one band: y[n] = Alpha * (x[n] - x[n-2]) + Gamma * y[n-1] - Beta * y[n-2]. All
// zeros make a silent band.
struct TSection {
  float Beta = 0, Alpha = 0, Gamma = 0;
};

// The band design of the text; bands without a real, stable design (0 Hz, at or above half the
// rate) get zero coefficients.
TSection Design(int32_t f0, int32_t Octave, int32_t Rate) {
  if (f0 <= 0 || 2 * f0 >= Rate) return {};
  // Octave is a bandwidth with 16 fraction bits, 65536 being one octave. Half of it lies below the
  // centre, so p is the square root of 2 in that case and a 1000 Hz band has its lower edge near
  // 707 Hz.
  const float o = static_cast<float>(Octave) * (1.0f / 65536.0f);
  const float p = Pow(2.0f, o * 0.5f);
  const double inv = 1.0 / Rate;
  const double t0 = 6.283185307179586 * f0 * inv, t = 6.283185307179586 * (f0 / static_cast<double>(p)) * inv;
  const double g = 0.4999999999999999;
  const double a = g * std::cos(t0) * std::cos(t0) - 0.9999999999999998 * std::cos(t) * std::cos(t0) + g -
                   std::sin(t) * std::sin(t);
  const double b = 0.9999999999999998 * std::cos(t) * std::cos(t) + g * std::cos(t0) * std::cos(t0) -
                   0.9999999999999998 * std::cos(t) * std::cos(t0) - g + std::sin(t) * std::sin(t);
  const double c = 0.12499999999999997 * std::cos(t0) * std::cos(t0) - 0.24999999999999994 * std::cos(t) * std::cos(t0) +
                   0.12499999999999997 - 0.25 * std::sin(t) * std::sin(t);
  // a, b and c form a quadratic in beta, and k is its discriminant over 4 * a * a. A negative k
  // has no real root, and the negated test below also turns away NaN.
  const double k = -((c - b * b / (4 * a)) / a);
  if (!(k >= 0)) return {};
  const double beta = -(b / (2 * a)) - std::sqrt(k);
  TSection s{static_cast<float>(2 * beta), static_cast<float>(2 * ((0.5 - beta) * 0.5)),
             static_cast<float>(2 * (0.5 + beta) * std::cos(t0))};
  // Stability condition of a second-order recursion: both poles lie inside the unit circle only
  // within these bounds. It is tested on the rounded floats, since those are what the filter runs
  // with.
  if (!(std::fabs(s.Beta) < 1 && std::fabs(s.Gamma) < 1 + s.Beta)) return {};
  return s;
}

float Gain(int32_t w, int32_t Mode) {
  // The slider spans plus and minus R dB over 0..4800, with 0 dB at 2400. In mode 1, 0 is -12 dB,
  // 3600 is +6 dB and 4800 is +12 dB. Every mode other than 0 and 1 uses 24 dB, so a stored mode 3
  // does too.
  const int32_t R = Mode == 0 ? 6 : Mode == 1 ? 12 : 24;
  return Pow(10.0f, static_cast<float>((static_cast<double>(2 * R * w) / 4800.0 - R) / 20.0));
}

struct TEQSettings {
  int32_t Mode = 1, PreAmp = 2400, Octave = 65536;
  bool Cascade = false, Additional = false;
  std::array<int32_t, 10> Frequencies = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
  std::array<int32_t, 10> Gains = {2400, 2400, 2400, 2400, 2400, 2400, 2400, 2400, 2400, 2400};
};

void Apply(TUnit& u, const TEQSettings& s) {
  // A new instance is inactive and passes its input, so it has to be switched on first. Each
  // setting is divided by its parameter's range to give a value of 0..1.
  u.Set(0, 1.0f);
  u.Set(1, s.Mode * 0.5f);
  u.Set(2, s.PreAmp / 4800.0f);
  u.Set(3, static_cast<float>(s.Octave / 2147483648.0));
  u.Set(4, s.Cascade ? 1.0f : 0.0f);
  u.Set(5, s.Additional ? 1.0f : 0.0f);
  for (int b = 0; b < 10; ++b) {
    u.Set(6 + 2 * b, s.Frequencies[b] / 65535.0f);
    u.Set(7 + 2 * b, s.Gains[b] / 4800.0f);
  }
}

// The processing of the text for one channel, three-slot histories per band and pass.
std::vector<float> Equalize(const TEQSettings& s, int32_t Rate, const std::vector<float>& in) {
  std::array<TSection, 10> sections;
  std::array<float, 10> gains;
  for (int b = 0; b < 10; ++b) {
    sections[b] = Design(s.Frequencies[b], s.Octave, Rate);
    gains[b] = Gain(s.Gains[b], s.Mode);
  }
  const float pre = Gain(s.PreAmp, s.Mode);
  // Histories are indexed by band * 2 + pass, so the second pass of a cascade never mixes with the
  // first.
  float X[20][3] = {}, Y[20][3] = {};
  std::vector<float> out(in.size());
  for (size_t n = 0; n < in.size(); ++n) {
    // i is the current slot, j the sample before and k the one before that. For n = 4 they are 1,
    // 0 and 2, the slots of samples 4, 3 and 2.
    const int i = static_cast<int>(n % 3), j = static_cast<int>((n + 2) % 3), k = static_cast<int>((n + 1) % 3);
    const float x = in[n] * pre;
    float sum = 0, cur = x;
    for (int p = 0; p < (s.Cascade ? 2 : 1); ++p) {
      // Without Additional the second pass replaces the first pass's sum; with it the second pass
      // is added on top.
      if (!s.Additional) sum = 0;
      for (int b = 0; b < 10; ++b) {
        const int h = b * 2 + p;
        X[h][i] = cur;
        const TSection& c = sections[b];
        // Adding and removing 1e-18 in double rounds results below about 1e-34 to zero, which
        // keeps denormals out of the recursion.
        const float y = static_cast<float>(double(c.Alpha) * (double(X[h][i]) - X[h][k]) + double(c.Gamma) * Y[h][j] -
                                           double(c.Beta) * Y[h][k] + 1e-18f - 1e-18f);
        Y[h][i] = y;
        sum = static_cast<float>(double(sum) + double(y * gains[b]));
      }
      // The second pass filters the summed output of the first, not the input again.
      cur = sum;
    }
    // A quarter of the preamplified input is always added, so the output is not silent even if all
    // bands are.
    out[n] = static_cast<float>(double(sum) + double(x) * 0.25);
  }
  return out;
}

TEST(QXPParamEQTest, Texts) {
  TUnit u(QXPParamEQ::QXPCreateInstance, 0);
  const struct {
    int32_t Number;
    const char* Name;
    const char* Unit;
    int32_t Max;
    const char* Display;
  } rows[] = {
      {0, "Active", "", 1, "Off"},          {1, "Mode", "", 2, "12 dB"},
      {2, "PreAmp", "dB", 4800, "0.00"},    {3, "Octave", "", 2147483647, "1.00"},
      {4, "Cascade", "", 1, "Off"},         {5, "Additional cascade", "", 1, "Off"},
      {6, "Band 0 Hz", "Hz", 65535, "31"},  {7, "Band 0 Gain", "dB", 4800, "0.00"},
      {16, "Band 5 Hz", "Hz", 65535, "1000"}, {24, "Band 9 Hz", "Hz", 65535, "16000"},
      {25, "Band 9 Gain", "dB", 4800, "0.00"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(u.Name(row.Number), row.Name);
    EXPECT_EQ(u.UnitName(row.Number), row.Unit);
    EXPECT_EQ(u.MinMax(row.Number), std::make_pair(0, row.Max));
    EXPECT_EQ(u.Display(row.Number), row.Display) << row.Number;
  }
  const struct {
    int32_t Number;
    float Value;
    int32_t DisplayOf;
    const char* Display;
  } changes[] = {
      {7, 0.0f, 7, "-12.00"},  {1, 0.0f, 7, "-6.00"},  {1, 1.0f, 7, "-24.00"}, {7, 0.75f, 7, "12.00"},
      {1, 0.5f, 1, "12 dB"},   {2, 1.0f, 2, "12.00"},  {0, 0.6f, 0, "On"},     {6, 1.0f, 6, "65535"},
      {3, 0.5f, 3, "16384.00"},
      // The slider's end is the largest bandwidth, not a wrapped negative one.
      {3, 1.0f, 3, "32768.00"},
  };
  // The changes build on each other. Parameter 7 stays at 0 while the mode goes through its
  // ranges, and 0.75 is then read in the 24 dB range: 48 * 0.75 - 24 = 12.
  for (const auto& c : changes) {
    u.Set(c.Number, c.Value);
    EXPECT_EQ(u.Display(c.DisplayOf), c.Display) << c.Number << " " << c.Value;
  }
  EXPECT_EQ(u.Get(3), 1.0f);
  EXPECT_EQ(u.Get(1), 0.5f);
}

TEST(QXPParamEQTest, InactivePassesTheInput) {
  TUnit u(QXPParamEQ::QXPCreateInstance, 44100, 2);
  const TPlanes in = {QXPTestHost::Noise(300, 1), QXPTestHost::Noise(300, 2)};
  EXPECT_EQ(u.Run(in), in);
}

TEST(QXPParamEQTest, ImpulseAndNoiseAgainstTheModel) {
  std::vector<TEQSettings> rows(1);  // all gains at 2400: the band sum plus a quarter of the input
  TEQSettings s;
  s.Mode = 0;
  s.PreAmp = 3000;
  s.Gains = {0, 4800, 1000, 2400, 3000, 100, 4000, 2400, 2000, 4800};
  rows.push_back(s);
  s.Mode = 2;
  s.Cascade = true;
  s.Octave = 65536 / 3;
  rows.push_back(s);
  s.Additional = true;
  // At 44100 Hz the bands at 0, 22050, 30000 and 65535 get zero coefficients and add nothing to
  // the sum.
  s.Frequencies = {0, 10, 100, 440, 1000, 5000, 21000, 22050, 30000, 65535};  // 0 Hz and above half the rate
  rows.push_back(s);
  for (const TEQSettings& row : rows) {
    TUnit u(QXPParamEQ::QXPCreateInstance, 44100, 2);
    Apply(u, row);
    std::vector<float> impulse(4000, 0.0f);
    impulse[0] = 1.0f;
    const auto noise = QXPTestHost::Noise(4000, 3);
    // Blocks of 333 do not divide 4000 evenly, and the model runs in one go, so the plugin has to
    // carry its histories across block borders.
    const TPlanes out = u.RunBlocks({impulse, noise}, 333);
    EXPECT_EQ(out[0], Equalize(row, 44100, impulse)) << row.Mode << " " << row.Cascade << " " << row.Additional;
    EXPECT_EQ(out[1], Equalize(row, 44100, noise));
    EXPECT_TRUE(QXPTestHost::AllFinite(out));
  }
}

// Each band is a band-pass of unit gain at its centre whose lower -3 dB edge lies the half
// bandwidth below it; swept through the unit, the whole equalizer follows the sum of its bands.
TEST(QXPParamEQTest, SweepFollowsTheBandDesign) {
  const int32_t rate = 48000;
  for (int32_t octave : {65536, 65536 * 2, 65536 / 2}) {
    for (int32_t f0 : {125, 1000, 8000}) {
      const TSection s = Design(f0, octave, rate);
      // Transfer function of the recursion, with z1 as the one-sample delay at frequency f.
      const auto H = [&](double f) {
        const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / rate);
        return double(s.Alpha) * (1.0 - z1 * z1) / (1.0 - double(s.Gamma) * z1 + double(s.Beta) * z1 * z1);
      };
      EXPECT_NEAR(std::abs(H(f0)), 1.0, 0.01) << f0 << " " << octave;
      const double lower = f0 / std::pow(2.0, octave / 65536.0 / 2.0);
      EXPECT_NEAR(std::abs(H(lower)), std::sqrt(0.5), 0.02) << f0 << " " << octave;
    }
    // The whole unit: +12 dB on the 1 kHz band, everything else at 0 dB.
    TEQSettings e;
    e.Octave = octave;
    e.Gains[5] = 4800;
    std::array<TSection, 10> sections;
    for (int b = 0; b < 10; ++b) sections[b] = Design(e.Frequencies[b], octave, rate);
    for (double f : {100.0, 500.0, 1000.0, 2000.0, 6000.0}) {
      // Starts at 0.25 for the share of the input that bypasses the bands; the preamp is at 0 dB
      // and needs no factor.
      std::complex<double> sum = 0.25;
      const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / rate);
      for (int b = 0; b < 10; ++b) {
        const TSection& s = sections[b];
        sum += double(Gain(e.Gains[b], 1)) * double(s.Alpha) * (1.0 - z1 * z1) /
               (1.0 - double(s.Gamma) * z1 + double(s.Beta) * z1 * z1);
      }
      TUnit u(QXPParamEQ::QXPCreateInstance, rate, 1);
      Apply(u, e);
      const auto out = u.RunBlocks({QXPTestHost::Sine(rate, f, rate, 0.05f)}, 1024)[0];
      const double measured = QXPTestHost::Amplitude(out, f, rate, rate / 2) / 0.05;
      EXPECT_NEAR(20 * std::log10(measured), 20 * std::log10(std::abs(sum)), 0.05) << f << " " << octave;
    }
  }
}

// A bandwidth change alone redesigns the bands at the next block.
TEST(QXPParamEQTest, OctaveChangeRedesigns) {
  TEQSettings s;
  s.Gains[5] = 4800;
  TUnit u(QXPParamEQ::QXPCreateInstance, 44100, 1);
  Apply(u, s);
  // Makes the plugin process with the old bandwidth first, so the change that follows has to
  // replace a design already in use.
  u.Run({QXPTestHost::Noise(100, 1)});
  s.Octave = 65536 / 4;
  u.Set(3, static_cast<float>(s.Octave / 2147483648.0));
  u.P->ResetInstance(u.P);  // histories from silence, so the model can start fresh
  const auto in = QXPTestHost::Noise(2000, 2);
  EXPECT_EQ(u.Run({in})[0], Equalize(s, 44100, in));
  // Without the reset the new design is in use as well: a narrow band passes less noise.
  TUnit wide(QXPParamEQ::QXPCreateInstance, 44100, 1), narrow(QXPParamEQ::QXPCreateInstance, 44100, 1);
  TEQSettings w;
  // Zeroes every slider, which is -12 dB in mode 1, so the 1 kHz band at +12 dB dominates the
  // energy compared below.
  w.Gains = {};
  w.Gains[5] = 4800;
  Apply(wide, w);
  Apply(narrow, w);
  narrow.Run({in});
  wide.Run({in});
  narrow.Set(3, static_cast<float>((65536 / 8) / 2147483648.0));
  const auto a = wide.Run({in})[0], b = narrow.Run({in})[0];
  double ea = 0, eb = 0;
  // The first 500 samples are left out so that histories built with the old design can fade.
  for (size_t i = 500; i < in.size(); ++i) {
    ea += a[i] * a[i];
    eb += b[i] * b[i];
  }
  EXPECT_LT(eb, ea * 0.5);
}

TEST(QXPParamEQTest, ModeThreeFromAStoredSong) {
  TUnit u(QXPParamEQ::QXPCreateInstance, 44100, 1);
  auto state = u.State();
  ASSERT_EQ(state.size(), 50u);
  // Byte 0 switches the plugin on and byte 1 is the mode. The mode parameter only steps through 0,
  // 1 and 2, so 3 has to come in through the state.
  state[0] = 1;
  state[1] = 3;
  u.SetState(state);
  EXPECT_EQ(u.Display(1), "");
  EXPECT_EQ(u.Display(2), "");
  EXPECT_EQ(u.Display(7), "");
  TEQSettings s;
  // All sliders are at 2400, which is 0 dB whatever the range, so the expected output is the plain
  // band sum.
  s.Mode = 3;
  const auto in = QXPTestHost::Noise(1000, 5);
  EXPECT_EQ(u.Run({in})[0], Equalize(s, 44100, in));
}

TEST(QXPParamEQTest, StateRoundTrip) {
  TUnit u(QXPParamEQ::QXPCreateInstance, 44100, 2);
  TEQSettings s;
  s.Mode = 2;
  s.Cascade = true;
  s.Gains[3] = 17;
  s.Frequencies[4] = 777;
  Apply(u, s);
  TUnit v(QXPParamEQ::QXPCreateInstance, 44100, 2);
  v.SetState(u.State());
  for (int32_t n = 0; n < 26; ++n) EXPECT_EQ(v.Get(n), u.Get(n)) << n;
  const TPlanes in = {QXPTestHost::Noise(700, 1), QXPTestHost::Noise(700, 2)};
  // Both instances start with silent histories, so equal settings have to give identical samples.
  EXPECT_EQ(v.Run(in), u.Run(in));
}

}  // namespace

}  // namespace qXPParamEQTestUnit
