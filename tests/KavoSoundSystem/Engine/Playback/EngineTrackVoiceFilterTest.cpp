// Voice filter coefficients: cut-off in hertz, the classic and second-order kinds against the
// textbook forms computed here, glides, overrides and the per-tick filter step.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Engine/Playback/EngineTrack.h"
#include "OneVoiceSong.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackVoiceFilterTestUnit {

namespace {

struct TFilterSong : TOneVoiceSong {
  // A voice whose cut-off and resonance already sit at their targets.
  void Set(int32_t type, float cutoff, float resonance, int32_t gain = 0) {
    Voice->FilterType = type;
    Voice->Cutoff = Voice->TargetCutoff = cutoff;
    Voice->Resonance = Voice->TargetResonance = resonance;
    Voice->FilterGain = gain;
  }
};

// The magnitude of the stored section y = A1 x + A2 x1 + A3 x2 + B1 y1 + B2 y2 at angular frequency w.
double Magnitude(const TEngineChannel& v, double w) {
  const double cr = std::cos(w), ci = -std::sin(w);    // e^-jw
  const double c2r = std::cos(2 * w), c2i = -std::sin(2 * w);
  const double nr = v.FilterA1 + v.FilterA2 * cr + v.FilterA3 * c2r, ni = v.FilterA2 * ci + v.FilterA3 * c2i;
  const double dr = 1 - v.FilterB1 * cr - v.FilterB2 * c2r, di = -v.FilterB1 * ci - v.FilterB2 * c2i;
  return std::hypot(nr, ni) / std::hypot(dr, di);
}

}  // namespace

TEST(EngineTrackVoiceFilter, CutoffToFrequency) {
  struct Row {
    float Cutoff, Envelope;
    bool Extended;
    int32_t Rate, Hertz;
  };
  const Row rows[] = {
      {127, 256, false, 44100, 5124}, {64, 256, false, 44100, 831}, {0, 256, false, 44100, 131},
      {127, 0, false, 44100, 819},    {127, 256, true, 44100, 10671},
      {127, 256, false, 8000, 4000},  // above half the mix rate
      {200, 256, false, 44100, 5124},  // the cut-off is held at 127
      {64, -256, false, 44100, 131},   // the lowest the envelope reaches
  };
  for (const Row& row : rows) {
    TFilterSong f;
    f.Song.ExtendedFilterRange = row.Extended;
    f.Song.MixFrequency = row.Rate;
    EXPECT_EQ(f.Song.CutoffZuFrequenz(row.Cutoff, row.Envelope), row.Hertz) << row.Cutoff << " " << row.Envelope;
  }
}

// The second-order kinds against the cookbook forms: w from the cut-off curve, alpha from the
// resonance curve, coefficients normalised by a0 with the feedback terms negated.
TEST(EngineTrackVoiceFilter, BiquadKindsMatchTheTextbookSections) {
  struct Row {
    int32_t Type;
    float Cutoff, Resonance;
    int32_t Gain;
  };
  const Row rows[] = {{16, 90, 40, 0}, {17, 60, 100, 0}, {18, 100, 10, 0}, {19, 30, 127, 0},
                      {20, 80, 50, 12}, {21, 70, 30, -20}, {22, 50, 90, 24}, {16, 0, 0, 0}};
  for (const Row& row : rows) {
    TFilterSong f;
    f.Set(row.Type, row.Cutoff, row.Resonance, row.Gain);
    f.Song.SetzeCutoffKanalFilter(*f.Voice, true, false, false, false);

    const double c = row.Cutoff, r = row.Resonance + 0.000001, G = std::pow(10.0, row.Gain / 40.0);
    const double fc = std::pow((c + 5) / 132, 1.7) * 13000 + 30;
    const double w = 2 * std::numbers::pi * fc / 44100, cs = std::cos(w), sn = std::sin(w);
    double b0, b1, b2, a0, a1, a2;
    if (row.Type <= 19) {
      const double q = std::pow(r * (c + 70) / 197 / 127, 4) * 150 + 0.1;
      const double alpha = sn / q;
      a0 = 1 + alpha, a1 = -2 * cs, a2 = 1 - alpha;
      switch (row.Type) {
        case 16: b0 = (1 - cs) / 2, b1 = 1 - cs, b2 = (1 - cs) / 2; break;
        case 17: b0 = (1 + cs) / 2, b1 = -(1 + cs), b2 = (1 + cs) / 2; break;
        case 18: b0 = alpha, b1 = 0, b2 = -alpha; break;
        default: b0 = 1, b1 = -2 * cs, b2 = 1; break;
      }
    } else {
      const double bw = std::pow(r / 127, 4) * 4 + 0.1;
      const double alpha = sn * std::sin(bw * w / sn);
      const double k = (std::sqrt(2 * G) / bw - G * G) * sn;
      if (row.Type == 20) {
        b0 = 1 + alpha * G, b1 = -2 * cs, b2 = 1 - alpha * G, a0 = 1 + alpha / G, a1 = -2 * cs, a2 = 1 - alpha / G;
      } else if (row.Type == 21) {
        b0 = G * ((G + 1) - (G - 1) * cs + k), b1 = 2 * G * ((G - 1) - (G + 1) * cs), b2 = G * ((G + 1) - (G - 1) * cs - k);
        a0 = (G + 1) + (G - 1) * cs + k, a1 = -2 * ((G - 1) + (G + 1) * cs), a2 = (G + 1) + (G - 1) * cs - k;
      } else {
        b0 = G * ((G + 1) + (G - 1) * cs + k), b1 = -2 * G * ((G - 1) + (G + 1) * cs), b2 = G * ((G + 1) + (G - 1) * cs - k);
        a0 = (G + 1) - (G - 1) * cs + k, a1 = 2 * ((G - 1) - (G + 1) * cs), a2 = (G + 1) - (G - 1) * cs - k;
      }
    }
    const TEngineChannel& v = *f.Voice;
    const double tolerance = 2e-6;
    EXPECT_NEAR(v.FilterA0, a0, tolerance * std::fabs(a0) + 1e-7) << row.Type;
    EXPECT_NEAR(v.FilterA1, b0 / a0, tolerance) << row.Type;
    EXPECT_NEAR(v.FilterA2, b1 / a0, tolerance) << row.Type;
    EXPECT_NEAR(v.FilterA3, b2 / a0, tolerance) << row.Type;
    EXPECT_NEAR(v.FilterB1, -a1 / a0, tolerance) << row.Type;
    EXPECT_NEAR(v.FilterB2, -a2 / a0, tolerance) << row.Type;
    EXPECT_TRUE(v.FilterActive);
  }
}

TEST(EngineTrackVoiceFilter, BiquadResponses) {
  TFilterSong f;
  // Low-pass: unity at DC, nothing at the Nyquist frequency; high-pass the other way round.
  f.Set(16, 64, 20);
  f.Song.SetzeCutoffKanalFilter(*f.Voice, true, false, false, false);
  EXPECT_NEAR(Magnitude(*f.Voice, 0), 1.0, 1e-5);
  EXPECT_NEAR(Magnitude(*f.Voice, std::numbers::pi), 0.0, 1e-5);
  f.Set(17, 64, 20);
  f.Song.SetzeCutoffKanalFilter(*f.Voice, true, false, false, false);
  EXPECT_NEAR(Magnitude(*f.Voice, 0), 0.0, 1e-5);
  EXPECT_NEAR(Magnitude(*f.Voice, std::numbers::pi), 1.0, 1e-5);
  // A peaking section without gain passes every frequency unchanged.
  f.Set(20, 64, 60, 0);
  f.Song.SetzeCutoffKanalFilter(*f.Voice, true, false, false, false);
  for (double w : {0.0, 0.1, 0.5, 1.0, 2.0, 3.0}) EXPECT_NEAR(Magnitude(*f.Voice, w), 1.0, 1e-5) << w;
}

TEST(EngineTrackVoiceFilter, ClassicKinds) {
  struct Row {
    int32_t Type;
    bool Original;
    float Cutoff, Resonance;
  };
  const Row rows[] = {{0, false, 100, 30}, {1, false, 64, 0}, {0, true, 100, 30}, {0, true, 20, 127}, {1, true, 64, 50}};
  for (const Row& row : rows) {
    TFilterSong f;
    f.Song.OriginalImpulseTrackerFilter = row.Original;
    f.Set(row.Type, row.Cutoff, row.Resonance);
    f.Song.SetzeCutoffKanalFilter(*f.Voice, true, false, false, false);
    const double c = row.Cutoff, r = row.Resonance;
    double a0, a1, a2;
    if (row.Original && row.Type == 0) {
      const double F = 44100 * std::pow(0.5, 0.25 + c * 512 / 12288) * 0.0014468631190172304;
      double d = std::exp(r * -0.021586735246781247);
      const double e = std::min((1 - d) / F, 2.0);
      d = (d - e) * F;
      a0 = 1 / (1 + d + F * F);
      a2 = -F * F * a0;
      a1 = 1 - a0 - a2;
    } else {
      const double hz = f.Song.CutoffZuFrequenz(row.Cutoff, 256);
      const double F = hz * 6.28318530716 / 44100;
      const double d = 2 * std::pow(10.0, -0.1875 * r / 20);
      const double e = (d - std::min((1 - d) * F, 2.0)) / F;
      const double E = 1 / (F * F), g = 1 + e + E;
      a0 = row.Type == 0 ? 1 / g : 1 - 1 / g;
      a1 = (e + 2 * E) / g;
      a2 = -E / g;
    }
    EXPECT_NEAR(f.Voice->FilterA0, a0, 1e-6) << row.Type << row.Original;
    EXPECT_NEAR(f.Voice->FilterA1, a1, 1e-6) << row.Type << row.Original;
    EXPECT_NEAR(f.Voice->FilterA2, a2, 1e-6) << row.Type << row.Original;
  }
  // The classic band-pass sets no coefficients.
  TFilterSong f;
  f.Set(2, 64, 64);
  f.Voice->FilterA0 = 0.25f;
  f.Song.SetzeCutoffKanalFilter(*f.Voice, true, false, false, false);
  EXPECT_EQ(f.Voice->FilterA0, 0.25f);
  EXPECT_TRUE(f.Voice->FilterActive);
}

TEST(EngineTrackVoiceFilter, GlideAndHistory) {
  TFilterSong f;
  f.Set(16, 0, 0);
  f.Voice->Cutoff = 60;
  f.Voice->TargetCutoff = 100;
  f.Voice->CutoffGlideTicks = 4;
  f.Voice->BiquadInLeft1 = f.Voice->RetroHistoryRight2 = 0.5f;
  // A glide started with the history reset starts from cut-off 0.
  f.Song.SetzeCutoffKanalFilter(*f.Voice, true, true, false, false);
  EXPECT_EQ(f.Voice->Cutoff, 0.0f);
  EXPECT_EQ(f.Voice->BiquadInLeft1, 0.0f);
  EXPECT_EQ(f.Voice->RetroHistoryRight2, 0.0f);
  std::vector<float> seen;
  for (int i = 0; i < 5; ++i) {
    f.Song.SetFilterAtEnd(false, *f.Voice);
    seen.push_back(f.Voice->Cutoff);
  }
  EXPECT_EQ(seen, (std::vector<float>{25, 50, 75, 100, 100}));
  EXPECT_FALSE(f.Voice->CutoffGliding);
  // Without a glide length the target is taken at once.
  f.Voice->TargetCutoff = 10;
  f.Voice->CutoffGlideTicks = 0;
  f.Song.SetzeCutoffKanalFilter(*f.Voice, false, true, false, false);
  EXPECT_EQ(f.Voice->Cutoff, 10.0f);
}

TEST(EngineTrackVoiceFilter, OverridesScaleTheCutoff) {
  // A negative override leaves the cut-off as it is; 0 forces it to 0; the resonance override adds half.
  auto coefficients = [](int32_t cutoffOverride, float cutoff, int32_t resonanceOverride, float resonance) {
    TFilterSong f;
    f.Set(16, cutoff, resonance);
    f.Voice->CutoffOverride = cutoffOverride;
    f.Voice->ResonanceOverride = resonanceOverride;
    f.Song.SetzeCutoffKanalFilter(*f.Voice, true, false, false, false);
    return std::vector<float>{f.Voice->FilterA1, f.Voice->FilterA2, f.Voice->FilterB1, f.Voice->FilterB2};
  };
  EXPECT_EQ(coefficients(-1, 90, -1, 20), coefficients(255, 90, 0, 20));
  EXPECT_EQ(coefficients(0, 90, -1, 20), coefficients(-1, 0, -1, 20));
  EXPECT_EQ(coefficients(-1, 90, 40, 20), coefficients(-1, 90, -1, 40));
  EXPECT_NE(coefficients(128, 90, -1, 20), coefficients(-1, 90, -1, 20));
}

TEST(EngineTrackVoiceFilter, StepAtTheEndOfATick) {
  TFilterSong f;
  f.Set(16, 64, 0);
  // Nothing asks for a filter: nothing is computed.
  f.Song.SetFilterAtEnd(false, *f.Voice);
  EXPECT_FALSE(f.Voice->FilterActive);
  // An automation override computes it, starting from a clean history.
  f.Voice->CutoffOverride = 200;
  f.Voice->BiquadOutLeft1 = 0.75f;
  f.Song.SetFilterAtEnd(false, *f.Voice);
  EXPECT_TRUE(f.Voice->FilterActive);
  EXPECT_EQ(f.Voice->BiquadOutLeft1, 0.0f);
  // Once active, later overrides keep the history.
  f.Voice->BiquadOutLeft1 = 0.75f;
  f.Song.SetFilterAtEnd(false, *f.Voice);
  EXPECT_EQ(f.Voice->BiquadOutLeft1, 0.75f);
}

}  // namespace engineTrackVoiceFilterTestUnit
