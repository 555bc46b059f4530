/*
 * Checks the TB303 unit against a one-voice model written out in the test, then checks pitch,
 * note-off handling, envelope decay and state transfer on the unit alone. The model derives its
 * filter, envelope and slide constants once from ten 0..1 values; note events change its targets,
 * and each sample then runs oscillator, filter, slide and amplitude in that fixed order. Model and
 * unit must get the same events before the same blocks, as the phrase test demands exact float
 * equality.
 */
#include <gtest/gtest.h>

#include <bit>

#include "Engine/Plugins/QXP/QXPTB303.h"
#include "QXPTestHost.h"

// Own scope: the test executables compile their files in batches.
namespace qXPTB303TestUnit {

namespace {

using QXPTestHost::TPlanes;
using QXPTestHost::TUnit;

using QXPTestHost::Pow;

// The voice of the text, written out, with the cutoff envelope value kept apart from the
// filter's input gain.
struct TVoiceModel {
  double SR;
  // The ten 0..1 values by parameter number. NoteOn and NoteOff read some of them directly, the
  // rest is turned into constants by the constructor.
  float P[10];
  // State 0 lets the amplitude rise toward Target, and 2 leaves it alone. FilterCounter starts at
  // 64 so that the first sample already computes the filter coefficients.
  int32_t SlideCounter = 0, SlideLength = 1, State = 2, FilterCounter = 64, Waveform = 0;
  float Increment, SlideFrom = 0, SlideTo = 0, Phase = 0, Cutoff = 0, EnvMod = 0, EnvDecayCoefficient = 0,
        Resonance = 0, ResonanceCoefficient = 1, SlideTime = 0.1f, AccentAmount = 0.5f, Target = 0.5f;
  float A = 0, Amplitude = 0, B = 0, C = 0, Env = 0, E0 = 0, E1 = 0, Y1 = 0, Y2 = 0;

  TVoiceModel(double Rate, const float (&Values)[10]) : SR(Rate), Increment(static_cast<float>(440.0 / Rate)) {
    std::copy(std::begin(Values), std::end(Values), P);
    // Truncates, so each waveform covers the range from its own step up to the next: 0.19 gives
    // 0.95 and still selects waveform 0.
    Waveform = static_cast<int32_t>(P[0] * 5.0f);
    Cutoff = static_cast<float>(P[1] * (0.5 * (SR / 44100.0)));
    Resonance = P[2];
    ResonanceCoefficient = static_cast<float>(std::exp(3.455 * P[2] - 1.2));
    EnvMod = P[3];
    // Samples the envelope takes to fall to a tenth. A decay of 0.3 gives 0.2 + 0.69 = 0.89
    // seconds, about 39249 samples at 44100 Hz.
    float d = static_cast<float>((0.2 + 2.3 * double(P[4])) * SR);
    if (d < 1) d = 1;
    // The envelope moves once per 64 samples, so the per-sample factor is raised to the 64th
    // power.
    EnvDecayCoefficient = Pow(0.1f, (1.0f / d) * 64.0f);
    AccentAmount = P[5];
    SlideTime = P[7];
    E1 = static_cast<float>(std::exp(6.109 + 1.5876 * EnvMod + 2.1553 * Cutoff - 1.2 * (1 - Resonance)));
    E0 = static_cast<float>(std::exp(5.613 - 0.8 * EnvMod + 2.1553 * Cutoff - 0.7696 * (1 - Resonance)));
    E0 = static_cast<float>(E0 * 3.141592653589793 / SR);
    E1 = static_cast<float>(E1 * 3.141592653589793 / SR);
    // From here on E1 is the distance above E0. Env starts at that distance and decays toward
    // zero, which sweeps the cutoff down from the upper value to E0.
    E1 = E1 - E0;
  }
  // Phase, Amplitude and the filter memory are left as they are, so a note played over a sounding
  // one continues from its current level.
  void NoteOn(int note) {
    // Increment changes only when a slide completes. A note that arrives during a slide therefore
    // starts from the last pitch reached, not from the one currently sounding.
    SlideFrom = Increment;
    // Note 57 is 440 Hz and twelve notes double it, so note 69 gives 880 Hz.
    SlideTo = static_cast<float>((440.0 / SR) * Pow(2.0f, static_cast<float>((note - 57) * 0.08333333333333333)));
    SlideLength = static_cast<int32_t>(SR * SlideTime);
    // A glide time of zero would otherwise divide by zero in Sample.
    if (SlideLength == 0) SlideLength = 1;
    // Sample advances the counter before using it, so with glide off it reaches SlideLength at
    // once and the new pitch applies from the next phase step.
    SlideCounter = P[8] >= 0.5f ? 0 : SlideLength - 1;
    State = 0;
    Env = E1;
    FilterCounter = 64;
    Target = P[6] >= 0.5f ? static_cast<float>(0.5 + AccentAmount * 0.5) : 0.5f;
  }
  void NoteOff() {
    // With the NoteOff parameter below 0.5 the voice keeps sounding.
    if (P[9] < 0.5f) return;
    // Cuts only the filter's input; Y1 and Y2 remain, so the filter still rings out.
    Amplitude = 0;
    State = 2;
  }
  float Sample() {
    if (FilterCounter >= 64) {
      const float w = static_cast<float>(double(E0) + Env);
      const float k = static_cast<float>(std::exp(-double(w) / ResonanceCoefficient));
      // Stepped after w is taken, so the first 64 samples of a note use the full envelope.
      Env = static_cast<float>(double(Env) * EnvDecayCoefficient);
      A = static_cast<float>(2 * std::cos(2.0 * w) * k);
      B = static_cast<float>(-double(k) * k);
      // Makes the gain for a constant input 1, because C equals 1 - A - B whatever the cutoff and
      // resonance.
      C = static_cast<float>((1.0 - A) - B);
      FilterCounter = 0;
    }
    const float p = Phase;
    float o = p;
    if (Waveform == 1) o = std::signbit(p) ? -0.5f : 0.5f;
    // Phase spans one unit per cycle, so sin(4 pi p) completes two periods in it.
    if (Waveform == 2) o = static_cast<float>(std::sin(double(p * 4.0f) * 3.141592653589793) * 0.5);
    if (Waveform == 3) o = static_cast<float>((std::fabs(((double(p) + p) - 0.5) * 4) - 1) * 0.5);
    if (Waveform == 4) o = static_cast<float>((double(p) + p) - 0.5);
    if (Waveform == 5) o = static_cast<float>(-((double(p) + p) - 0.5));
    const float y = static_cast<float>(double(A) * Y1 + double(B) * Y2 + double(C) * o * Amplitude);
    Y2 = Y1;
    Y1 = y;
    ++FilterCounter;
    // The counter stops at SlideLength, which keeps f at 1 once the slide is done.
    if (SlideCounter < SlideLength) ++SlideCounter;
    const float f = static_cast<float>(double(SlideCounter) / SlideLength);
    float inc;
    if (f < 1) {
      inc = static_cast<float>(double(SlideFrom) * (1.0 - f) + double(f) * SlideTo);
    } else {
      Increment = SlideTo;
      inc = Increment;
    }
    Phase += inc;
    if (Phase > 0.5f) Phase -= 1.0f;
    if (State == 0) {
      // Closes a fixed fraction of the remaining distance per sample. This comes after y is
      // computed, so the first sample of a note from silence still has zero input gain.
      Amplitude = static_cast<float>(Amplitude + (double(Target) - Amplitude) * double(std::bit_cast<float>(0x3D65206Bu)));
    }
    return y;
  }
};

void Send(TUnit& u, uint8_t Status, uint8_t Note, uint8_t Velocity) {
  TQXPMIDIEvent e{0, {Status, Note, Velocity, 0}, nullptr, 0};
  u.P->MIDISend(u.P, &e);
}

TEST(QXPTB303Test, Texts) {
  TUnit u(QXPTB303::QXPCreateInstance, 0);
  const struct {
    const char* Name;
    int32_t Max;
    const char* Display;
  } rows[] = {{"WaveForm", 5, "Saw Up"}, {"CutOff", 1000, "50.0"},   {"Resonance", 1000, "0.0"},
              {"EnvMod", 1000, "0.0"},   {"EnvDecay", 1000, "0.0"},  {"AccAmt", 1000, "50.0"},
              {"Acc", 1, "off"},         {"GlideSpeed", 1000, "10.0"}, {"Glide", 1, "off"},
              {"NoteOff", 1, "on"}};
  for (int32_t n = 0; n < 10; ++n) {
    EXPECT_EQ(u.Name(n), rows[n].Name);
    EXPECT_EQ(u.UnitName(n), "");
    EXPECT_EQ(u.MinMax(n), std::make_pair(0, rows[n].Max));
    EXPECT_EQ(u.Display(n), rows[n].Display) << n;
  }
  const struct {
    float Value;
    const char* Name;
  } waves[] = {{0.2f, "Sqaure"}, {0.4f, "Sine"}, {0.6f, "Triangle"}, {0.8f, "Saw Up"}, {1.0f, "Saw Down"}, {0.19f, "Saw Up"}};
  for (const auto& w : waves) {
    u.Set(0, w.Value);
    EXPECT_EQ(u.Display(0), w.Name) << w.Value;
  }
  u.Set(6, 0.5f);
  EXPECT_EQ(u.Display(6), "on");
  u.Set(1, 0.123f);
  EXPECT_EQ(u.Display(1), "12.3");
}

// A played phrase (accent, glide, note-offs, velocity-0 note-offs) against the model, for every
// waveform; channel 1 carries an exact copy of channel 0.
TEST(QXPTB303Test, PhraseAgainstTheModel) {
  for (int wave = 0; wave <= 5; ++wave) {
    // A glide of 0.05 is 2205 samples at 44100 Hz, so each slide finishes within its 3000-sample
    // block. Accent is on at full amount, which makes Target 0.5 + 1.0 * 0.5 = 1.
    float values[10] = {wave / 5.0f, 0.7f, 0.8f, 0.6f, 0.3f, 1.0f, 1.0f, 0.05f, 1.0f, 1.0f};
    TUnit u(QXPTB303::QXPCreateInstance, 44100, 2);
    for (int32_t n = 0; n < 10; ++n) u.Set(n, values[n]);
    TVoiceModel model(44100, values);
    const struct {
      uint8_t Status, Note, Velocity;
    } events[] = {{0x90, 57, 100}, {0x91, 45, 90}, {0x80, 45, 0}, {0x90, 69, 127}, {0x90, 69, 0}, {0x9F, 33, 1}};
    for (const auto& e : events) {
      Send(u, e.Status, e.Note, e.Velocity);
      // Masks off the channel, so 0x91 and 0x9F are note-ons as well. Beyond being zero or not,
      // velocity has no effect on the model, and NoteOff ignores which note is released.
      if ((e.Status & 0xF0) == 0x90 && e.Velocity > 0) {
        model.NoteOn(e.Note);
      } else {
        model.NoteOff();
      }
      const TPlanes out = u.Run({std::vector<float>(3000, 0.0f), std::vector<float>(3000, 0.0f)});
      std::vector<float> expect(3000);
      for (float& y : expect) y = model.Sample();
      ASSERT_EQ(out[0], expect) << "wave " << wave << " status " << int(e.Status);
      ASSERT_EQ(out[1], out[0]);
    }
  }
}

// Note 57 sounds at 440 Hz (counted by zero crossings of the saw through the filter). The "Sine"
// waveform is sin(4 pi p) over one phase cycle, so it sounds an octave above the note.
TEST(QXPTB303Test, Note57Is440Hz) {
  for (const auto& [note, wave, hz] : {std::tuple{57, 0.0f, 440.0}, std::tuple{69, 0.0f, 880.0},
                                       std::tuple{45, 0.2f, 220.0}, std::tuple{57, 0.4f, 880.0}}) {
    TUnit u(QXPTB303::QXPCreateInstance, 48000, 1);
    u.Set(0, wave);
    u.Set(1, 1.0f);
    Send(u, 0x90, static_cast<uint8_t>(note), 100);
    // One second to measure plus 4800 samples of lead-in, which the count skips so that the attack
    // does not disturb it.
    const auto out = u.RunBlocks({std::vector<float>(48000 + 4800, 0.0f)}, 480)[0];
    int crossings = 0;
    for (size_t i = 4801; i < out.size(); ++i) crossings += (out[i - 1] < 0) != (out[i] < 0);
    // Each cycle crosses zero twice, so 880 crossings in the second mean 440 Hz.
    EXPECT_NEAR(crossings / 2.0, hz, 1.0) << note;
  }
}

TEST(QXPTB303Test, NoteOffRules) {
  TUnit u(QXPTB303::QXPCreateInstance, 44100, 1);
  const std::vector<float> silence(2000, 0.0f);
  Send(u, 0x90, 50, 100);
  // Both Run calls advance the voice, so 4000 samples have played by the next event.
  EXPECT_GT(std::fabs(u.Run({silence})[0].back()) + std::fabs(u.Run({silence})[0][1000]), 0.0f);
  Send(u, 0x90, 50, 0);  // velocity 0: a note-off, the voice is cut
  auto out = u.Run({silence})[0];
  float tail = 0;
  // The first 1000 samples are left out because the filter rings on after the cut.
  for (size_t i = 1000; i < out.size(); ++i) tail = std::max(tail, std::fabs(out[i]));
  EXPECT_LT(tail, 1e-6f);
  u.Set(9, 0.0f);  // note-offs ignored
  Send(u, 0x90, 50, 100);
  Send(u, 0x80, 50, 0);
  out = u.Run({silence})[0];
  // Three positions are summed so that one sample falling near a zero crossing cannot fail the
  // check.
  EXPECT_GT(std::fabs(out[1500]) + std::fabs(out[1700]) + std::fabs(out[1900]), 0.001f);
  // A sample-rate change recreates the voice: silence.
  u.P->SetSampleRate(u.P, 48000);
  out = u.Run({silence})[0];
  for (float x : out) ASSERT_EQ(x, 0.0f);
}

// The decay setting sweeps the cutoff: two settings sound different after the first update.
TEST(QXPTB303Test, EnvDecayIsAudible) {
  std::vector<float> outs[2];
  for (int i = 0; i < 2; ++i) {
    TUnit u(QXPTB303::QXPCreateInstance, 44100, 1);
    u.Set(3, 1.0f);
    // At 44100 Hz the envelope falls to a tenth in 0.2 seconds (8820 samples) at 0 and in 2.5
    // seconds (110250 samples) at 1. The full EnvMod set above widens the sweep.
    u.Set(4, i == 0 ? 0.0f : 1.0f);
    Send(u, 0x90, 40, 100);
    outs[i] = u.Run({std::vector<float>(20000, 0.0f)})[0];
  }
  double diff = 0, level = 0;
  for (size_t k = 4000; k < 20000; ++k) {
    diff += std::fabs(outs[0][k] - outs[1][k]);
    level += std::fabs(outs[1][k]);
  }
  // The difference is measured relative to the slow-decay signal, so the check does not depend on
  // the absolute output level.
  EXPECT_GT(diff, 0.1 * level);
}

// Matching values alone would not prove that the restored unit recomputed its waveform, filter and
// slide constants, so the display and a played note are compared too.
TEST(QXPTB303Test, StateRoundTripAppliesTheValues) {
  TUnit u(QXPTB303::QXPCreateInstance, 44100, 1);
  const float values[10] = {0.6f, 0.3f, 0.5f, 0.2f, 0.9f, 0.7f, 1.0f, 0.2f, 0.0f, 1.0f};
  for (int32_t n = 0; n < 10; ++n) u.Set(n, values[n]);
  TUnit v(QXPTB303::QXPCreateInstance, 44100, 1);
  v.SetState(u.State());
  for (int32_t n = 0; n < 10; ++n) EXPECT_EQ(v.Get(n), values[n]) << n;
  EXPECT_EQ(v.Display(0), "Triangle");
  Send(u, 0x90, 60, 100);
  // Both voices are fresh and get the same event, so their output has to match exactly.
  Send(v, 0x90, 60, 100);
  const TPlanes silence = {std::vector<float>(3000, 0.0f)};
  EXPECT_EQ(v.Run(silence), u.Run(silence));
}

}  // namespace

}  // namespace qXPTB303TestUnit
