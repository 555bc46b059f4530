/*
 * Tests the compressor against TPairModel, a sample-by-sample reference for one channel pair.
 * Apply sends a TSettings to the plugin while Block takes the same settings directly, and both
 * outputs must agree bit for bit. In the model a sample passes through a windowed peak or RMS
 * detector, an envelope with attack and release, a smoothed gain and the output scaling. Detector,
 * envelope and gain state lives on between blocks, so one model has to follow one instance. The
 * other tests check texts, pass-through cases, the static curve, window changes and the saved
 * state.
 */
#include <gtest/gtest.h>

#include <bit>

#include "Engine/Plugins/QXP/QXPCompressor.h"
#include "QXPTestHost.h"

// Own scope: the test executables compile their files in batches.
namespace qXPCompressorTestUnit {

namespace {

using QXPTestHost::TPlanes;
using QXPTestHost::TUnit;

using QXPTestHost::Pow;
// Looks only at the exponent bits: 0 means zero or a denormal, 255 means infinity or NaN, and all
// of these become 0. This keeps a bad value from staying in the envelope or the gain for good.
float FlushZero(float x) {
  const uint32_t e = (std::bit_cast<uint32_t>(x) >> 23) & 0xFF;
  return e == 0 || e == 0xFF ? 0.0f : x;
}
// A clamp without branches. For x = 2 in 0.5..1 it gives (1.5 + 1.5 - 1) / 2 = 1. Its intermediate
// results are rounded to float, so std::clamp could differ in the last bit.
float ClipRange(float x, float lo, float hi) {
  const float a = static_cast<float>(std::fabs(static_cast<double>(x) - lo));
  const float b = static_cast<float>(std::fabs(static_cast<double>(x) - hi));
  return static_cast<float>((static_cast<double>(a) + (static_cast<double>(lo) + hi) - b) * 0.5);
}

// The initial values are the plugin's own defaults, so an untouched TSettings describes a new
// instance.
struct TSettings {
  int Mode = 2;
  float Threshold = 0.75f, Ratio = 0.046875f, LookAhead = 0.001f, Knee = 1.0f, Attack = 0.3f, Release = 0.2f,
        InGain = 0.125f, OutGain = 0.125f;
  bool Auto = false;
};

// The mode is sent in steps of 0.25, so mode 3 becomes 0.75. The array must keep the order of
// parameters 1 to 8, as the index alone decides which one is set.
void Apply(TUnit& u, const TSettings& s) {
  u.Set(0, s.Mode * 0.25f);
  const float v[] = {s.Threshold, s.Ratio, s.LookAhead, s.Knee, s.Attack, s.Release, s.InGain, s.OutGain};
  for (int32_t n = 0; n < 8; ++n) u.Set(n + 1, v[n]);
  u.Set(9, s.Auto ? 1.0f : 0.0f);
}

// The compressor of the text, written out for one channel pair (Right empty: a single channel,
// scaled once with the left gain). Ratio r = trunc(v x 64) + 1 both shown and applied.
struct TPairModel {
  int32_t SR;
  // Holds scaled samples in the peak modes and squared ones in the RMS modes. One second of slots
  // is ample, as Block limits the window to a tenth of that.
  std::vector<std::array<float, 2>> Ring;
  int32_t Pos = 0;
  // The gains start at 0, not 1, so with a knee below 1 the output fades in from silence.
  float EnvL = 0, EnvR = 0, GainL = 0, GainR = 0, SumL = 0, SumR = 0, TotL = 0, TotR = 0;

  explicit TPairModel(int32_t Rate) : SR(Rate), Ring(static_cast<size_t>(Rate)) {}

  // Advances one channel by one sample: the envelope follows the level with the attack coefficient
  // when it rises and the release coefficient otherwise, then the gain moves towards its target by
  // the share ck.
  void Half(float& Env, float Level, float& Gain, float ca, float cr, float th, float ri, float ck) {
    Env = FlushZero(Env);
    Level = std::fabs(FlushZero(Level));
    const float c = Level > Env ? ca : cr;
    Env = static_cast<float>((1.0 - c) * Level + static_cast<double>(c) * Env);
    float target = 1.0f;
    // With threshold 0.25, envelope 1 and ratio 4:1 the target is 0.25^0.75 = 0.354, or -9 dB. At
    // 1:1 the exponent is 0 and the target stays 1.
    if (Env > th && 1.0f - ri != 0.0f) target = Pow(th / Env, 1.0f - ri);
    Gain = FlushZero(static_cast<float>(Gain + (static_cast<double>(target) - Gain) * ck));
  }

  void Block(const TSettings& s, std::vector<float>& L, std::vector<float>* R) {
    // Scaling the exponent keeps the decay per second the same at any rate: at 88200 Hz each step
    // takes only the square root of 0.9998.
    const float decay = Pow(0.9998f, static_cast<float>(44100.0 / SR));
    // A time of 0 would divide by zero, so it gets coefficient 0, which makes the envelope jump to
    // the level at once. An attack of 0.01 s spans 441 samples at 44100 Hz and gives about 0.9977.
    const float ca = s.Attack == 0 ? 0.0f : static_cast<float>(std::exp(double(-1.0f / (float(SR) * s.Attack))));
    const float cr = s.Release == 0 ? 0.0f : static_cast<float>(std::exp(double(-1.0f / (float(SR) * s.Release))));
    int32_t wl = static_cast<int32_t>(float(SR) * s.LookAhead);
    // At least one sample, or inv would divide by zero, and at most a tenth of a second.
    wl = std::max(wl, 1);
    wl = std::min(wl, SR / 10);
    const float inv = 1.0f / float(wl);
    const float e = static_cast<float>(SR / 44100.0);
    // Squares the knee, limits it to 3e-5..1 and adapts it to the sample rate. At 44100 Hz a knee
    // of 0.3 gives 0.09, so the gain covers 9% of the remaining distance per sample; a knee of 1
    // reaches the target immediately.
    const float ck = FlushZero(ClipRange(Pow(ClipRange(s.Knee * s.Knee, 3e-5f, 1.0f), e), Pow(3e-5f, e), 1.0f));
    // Truncation makes the ratio a whole number: 0.1 x 64 = 6.4 becomes 6, plus 1 is 7:1, so ri is
    // 1/7.
    const float ri = static_cast<float>(1.0 / (static_cast<int>(s.Ratio * 64.0f) + 1));
    const float th = s.Threshold;
    const bool peak = s.Mode == 1 || s.Mode == 3;
    float go = s.OutGain * 8.0f;
    if (s.Auto) {
      const float g = peak ? th : th * th;
      if (g == 0) {
        go = 1;
      } else if (peak) {
        go = 1.0f / g;
      } else {
        // Approximates a square root by halving the float's distance from 1.0 in its bit pattern.
        // Threshold 0.5 gives 1 / 0.25 = 4, whose pattern 0x40800000 becomes 0x40000000, which is
        // 2. An ordinary sqrt would give other bits for most thresholds.
        const int64_t i = std::bit_cast<uint32_t>(1.0f / g);
        go = std::bit_cast<float>(static_cast<uint32_t>((i - 0x3F800000) / 2 + 0x3F800000));
      }
    }
    const float ig = s.InGain * 8.0f;
    for (size_t i = 0; i < L.size(); ++i) {
      const float l = L[i], r = R ? (*R)[i] : L[i];
      float levelL = 0, levelR = 0;
      if (peak) {
        Ring[Pos] = {l * ig, r * ig};
        if (++Pos >= wl) Pos = 0;
        // Scans the window in slot order, not by age, and lets the level decay a little before
        // each slot. The write comes first, so the current sample already counts.
        for (int32_t k = 0; k < wl; ++k) {
          levelL *= decay;
          levelR *= decay;
          if (s.Mode == 1) {
            // The absolute value is taken after averaging, so opposite channels cancel: 0.5 and
            // -0.5 give level 0.
            const float v = static_cast<float>(std::fabs((double(Ring[k][0]) + double(Ring[k][1])) * 0.5));
            if (v > levelL) levelL = v;
          } else {
            if (std::fabs(Ring[k][0]) > levelL) levelL = std::fabs(Ring[k][0]);
            if (std::fabs(Ring[k][1]) > levelR) levelR = std::fabs(Ring[k][1]);
          }
        }
        if (s.Mode == 1) levelR = levelL;
      } else if (s.Mode == 2) {
        const double m = ((double(l) + r) * 0.5) * ig;
        const float sq = static_cast<float>(m * m);
        // A running sum: the square leaving the window goes out and the new one comes in. The old
        // slot must be read before it is overwritten below.
        SumL = static_cast<float>(double(SumL) - Ring[Pos][0] + sq);
        TotL = TotL + sq;
        Ring[Pos][0] = sq;
        if (++Pos >= wl) {
          Pos = 0;
          // At each wrap the running sum is replaced by a total added up afresh over the last
          // pass, so rounding errors from the subtractions can't pile up.
          SumL = TotL;
          TotL = 0;
        }
        const float mean = SumL * inv;
        levelL = levelR = mean > 1e-18 ? static_cast<float>(std::sqrt(double(mean))) : 0.0f;
      } else {
        const double ml = double(l) * ig, mr = double(r) * ig;
        const float sl = static_cast<float>(ml * ml), sr = static_cast<float>(mr * mr);
        SumL = static_cast<float>(double(SumL) - Ring[Pos][0] + sl);
        SumR = static_cast<float>(double(SumR) - Ring[Pos][1] + sr);
        TotL += sl;
        TotR += sr;
        Ring[Pos] = {sl, sr};
        if (++Pos >= wl) {
          Pos = 0;
          SumL = TotL;
          SumR = TotR;
          TotL = TotR = 0;
        }
        const float ml2 = SumL * inv, mr2 = SumR * inv;
        levelL = ml2 > 1e-18 ? static_cast<float>(std::sqrt(double(ml2))) : 0.0f;
        levelR = mr2 > 1e-18 ? static_cast<float>(std::sqrt(double(mr2))) : 0.0f;
      }
      Half(EnvL, levelL, GainL, ca, cr, th, ri, ck);
      Half(EnvR, levelR, GainR, ca, cr, th, ri, ck);
      // Starts from the raw sample, since the input gain was applied only to the detector's copy
      // so far. Adding and subtracting 1e-18 in double turns results below about 1e-34 into 0.
      L[i] = static_cast<float>(double(l) * GainL * ig * go + 1e-18 - 1e-18);
      if (R) (*R)[i] = static_cast<float>(double(r) * GainR * ig * go + 1e-18 - 1e-18);
    }
  }
};

TEST(QXPCompressorTest, Texts) {
  TUnit u(QXPCompressor::QXPCreateInstance, 0);
  const struct {
    const char* Name;
    const char* Unit;
    int32_t Max;
    const char* Display;
    float Value;
  } rows[] = {
      {"Mode", "", 4, "Mono RMS", 0.5f},       {"Threshold", "dB", 100000, "-2.4", 0.75f},
      {"Ratio", "", 100, "4:1", 0.046875f},    {"LookAhead", "ms", 1000, "1", 0.001f},
      {"SoftHardKnee", "%", 100, "100", 1.0f}, {"Attack", "ms", 1000, "300", 0.3f},
      {"Release", "ms", 1000, "200", 0.2f},    {"InGain", "dB", 1000, "0.0", 0.125f},
      {"OutGain", "dB", 1000, "0.0", 0.125f},  {"AutoOutGain", "", 1, "Off", 0.0f},
  };
  for (int32_t n = 0; n < 10; ++n) {
    EXPECT_EQ(u.Name(n), rows[n].Name);
    EXPECT_EQ(u.UnitName(n), rows[n].Unit);
    EXPECT_EQ(u.MinMax(n), std::make_pair(0, rows[n].Max));
    EXPECT_EQ(u.Display(n), rows[n].Display) << n;
    EXPECT_EQ(u.Get(n), rows[n].Value) << n;
  }
  // Displays cut off and don't round: a look-ahead of 0.0999 s reads "99". Gains show the value x
  // 8 in dB, so 0.25 is a factor of 2 and reads "6.0".
  const struct {
    int32_t Number;
    float Value;
    const char* Display;
  } changes[] = {
      {0, 0.0f, "Off"}, {0, 0.25f, "Mono Peak"}, {0, 0.75f, "Stereo Peak"}, {0, 1.0f, "Stereo RMS"},
      {1, 0.0f, "-Inf."}, {1, 1.0f, "0.0"}, {1, 0.5f, "-6.0"},
      {2, 0.0f, "1:1"}, {2, 1.0f, "65:1"}, {2, 0.03125f, "3:1"},
      {3, 0.0999f, "99"}, {7, 0.25f, "6.0"}, {8, 1.0f, "18.0"}, {9, 0.5f, "On"},
  };
  for (const auto& c : changes) {
    u.Set(c.Number, c.Value);
    EXPECT_EQ(u.Display(c.Number), c.Display) << c.Number << " " << c.Value;
  }
}

TEST(QXPCompressorTest, SineAndNoiseAgainstTheModel) {
  const int32_t rate = 44100;
  std::vector<TSettings> rows;
  for (int mode = 1; mode <= 4; ++mode) {
    TSettings s;
    s.Mode = mode;
    s.Threshold = 0.2f;
    s.Ratio = 0.1f;
    s.LookAhead = 0.002f;
    s.Knee = 0.3f;
    s.Attack = 0.01f;
    s.Release = 0.05f;
    s.InGain = 0.2f;
    s.OutGain = 0.1f;
    s.Auto = mode % 2 == 0;
    rows.push_back(s);
  }
  rows.push_back(TSettings{});  // the defaults
  // Zero attack and release take the model's special branch for coefficient 0.
  TSettings instant;
  instant.Attack = 0;
  instant.Release = 0;
  instant.Auto = true;
  instant.Threshold = 0.1f;
  rows.push_back(instant);
  for (const TSettings& s : rows) {
    for (int channels : {2, 1}) {
      TUnit u(QXPCompressor::QXPCreateInstance, rate, channels);
      Apply(u, s);
      TPairModel model(rate);
      TPlanes in = {QXPTestHost::Sine(6000, 220, rate, 0.8f), QXPTestHost::Noise(6000, 7, 0.6f)};
      in.resize(static_cast<size_t>(channels));
      const TPlanes out = u.RunBlocks(in, 512);
      // The model is stepped through the same 512-sample blocks as the plugin, the last one
      // holding 368, and a failure names the block where the two part.
      for (size_t start = 0; start < 6000; start += 512) {
        const size_t n = std::min<size_t>(512, 6000 - start);
        std::vector<float> l(in[0].begin() + start, in[0].begin() + start + n);
        std::vector<float> r = channels == 2 ? std::vector<float>(in[1].begin() + start, in[1].begin() + start + n)
                                             : std::vector<float>();
        model.Block(s, l, channels == 2 ? &r : nullptr);
        ASSERT_EQ(std::vector<float>(out[0].begin() + start, out[0].begin() + start + n), l)
            << "mode " << s.Mode << " channels " << channels << " block at " << start;
        if (channels == 2) {
          ASSERT_EQ(std::vector<float>(out[1].begin() + start, out[1].begin() + start + n), r);
        }
      }
    }
  }
}

TEST(QXPCompressorTest, PassThroughCases) {
  const TPlanes in = {QXPTestHost::Noise(300, 1, 0.9f), QXPTestHost::Noise(300, 2, 0.9f)};
  {
    TUnit u(QXPCompressor::QXPCreateInstance, 44100, 2);
    u.Set(0, 0.0f);  // off
    EXPECT_EQ(u.Run(in), in);
  }
  {
    TUnit u(QXPCompressor::QXPCreateInstance, 44100, 2);
    // The first state byte is the mode. Writing it directly reaches a value that the parameter's
    // 0.25 steps don't produce; it has no display text and the audio is copied.
    auto state = u.State();
    state[0] = 9;  // a mode above 4 from a stored song
    u.SetState(state);
    EXPECT_EQ(u.Display(0), "");
    EXPECT_EQ(u.Run(in), in);
  }
  {
    // Ratio 0 is 1:1 and compresses nothing: with unity gains the input passes.
    TUnit u(QXPCompressor::QXPCreateInstance, 44100, 2);
    u.Set(2, 0.0f);
    EXPECT_EQ(u.Run(in), in);
  }
}

// A single channel is scaled once: +6 dB of input gain gives twice the input, not four times.
TEST(QXPCompressorTest, SingleChannelIsScaledOnce) {
  TUnit u(QXPCompressor::QXPCreateInstance, 44100, 1);
  u.Set(2, 0.0f);
  u.Set(7, 0.25f);
  const auto in = QXPTestHost::Noise(200, 3, 0.4f);
  const auto out = u.Run({in})[0];
  for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], 2.0f * in[i]) << i;
}

// The ratio shown is the ratio applied: 4:1 halves... at a level 12 dB above the threshold the
// gain reduction is 12 x (1 - 1/4) = 9 dB.
TEST(QXPCompressorTest, StaticCurveFollowsTheShownRatio) {
  TUnit u(QXPCompressor::QXPCreateInstance, 44100, 2);
  u.Set(0, 0.25f);  // mono peak
  u.Set(1, 0.25f);  // threshold 0.25
  u.Set(5, 0.0f);   // instant attack and release
  u.Set(6, 0.0f);
  // A look-ahead of 0 still leaves a window of one sample, so the detector sees just the current
  // one.
  u.Set(3, 0.0f);   // one-sample window
  ASSERT_EQ(u.Display(2), "4:1");
  const std::vector<float> dc(100, 1.0f);  // 12.04 dB above 0.25
  const auto out = u.Run({dc, dc});
  // The input is 1.0, or 0 dB, so the output level in dB is the gain reduction itself. The last
  // sample is used, when the gain has settled.
  const double reduction = 20 * std::log10(out[0].back());
  EXPECT_NEAR(reduction, -20 * std::log10(4.0) * 0.75, 0.01);
}

// The detector window shrinking under a stored position (a smaller look-ahead between blocks)
// keeps every write inside the ring.
TEST(QXPCompressorTest, ShrinkingWindowStaysInsideTheRing) {
  for (int mode : {1, 2, 3, 4}) {
    TUnit u(QXPCompressor::QXPCreateInstance, 48000, 2);
    u.Set(0, mode * 0.25f);
    const TPlanes in = {QXPTestHost::Noise(3000, 4, 0.9f), QXPTestHost::Noise(3000, 5, 0.9f)};
    // At 48000 Hz this is a window of 4800 slots, and 3000 samples leave the position at 3000. The
    // next setting shrinks the window to about 24, far below that position.
    u.Set(3, 0.1f);
    u.Run(in);
    u.Set(3, 0.0005f);
    const auto out = u.Run(in);
    EXPECT_TRUE(QXPTestHost::AllFinite(out));
    u.Set(3, 0.05f);
    EXPECT_TRUE(QXPTestHost::AllFinite(u.Run(in)));
  }
}

TEST(QXPCompressorTest, AutoGainWithThresholdZeroIsUnity) {
  TUnit u(QXPCompressor::QXPCreateInstance, 44100, 2);
  // Automatic gain is the inverse of the threshold, which doesn't exist at 0, so a factor of 1 is
  // expected. Ratio 1:1 keeps compression out of the comparison.
  u.Set(1, 0.0f);
  u.Set(2, 0.0f);
  u.Set(9, 1.0f);
  const TPlanes in = {QXPTestHost::Noise(100, 6, 0.5f), QXPTestHost::Noise(100, 7, 0.5f)};
  EXPECT_EQ(u.Run(in), in);
}

TEST(QXPCompressorTest, StateRoundTrip) {
  TUnit u(QXPCompressor::QXPCreateInstance, 44100, 2);
  TSettings s;
  s.Mode = 3;
  s.Threshold = 0.3f;
  s.Auto = true;
  s.Attack = 0.02f;
  Apply(u, s);
  const auto state = u.State();
  // One byte for the mode, eight floats of 4 bytes and one byte for the automatic gain: 1 + 32 + 1
  // = 34, with the last at index 33.
  ASSERT_EQ(state.size(), 34u);
  EXPECT_EQ(state[0], 3);
  EXPECT_EQ(state[33], 1);
  TUnit v(QXPCompressor::QXPCreateInstance, 44100, 2);
  v.SetState(state);
  for (int32_t n = 0; n < 10; ++n) EXPECT_EQ(v.Get(n), u.Get(n)) << n;
  const TPlanes in = {QXPTestHost::Noise(500, 8), QXPTestHost::Noise(500, 9)};
  // The restored instance runs with no reset in between, so the state must take effect by itself.
  EXPECT_EQ(v.Run(in), u.Run(in));
}

}  // namespace

}  // namespace qXPCompressorTestUnit
