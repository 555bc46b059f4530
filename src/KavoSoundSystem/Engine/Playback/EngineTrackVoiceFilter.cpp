// The voice filter's parameters: cut-off and resonance glides, automation overrides, swings and
// pitch-pan separation turned into the coefficients that the mixer's filter stages read. The
// classic low-pass and high-pass types are the two-pole resonant filter of the old trackers; types
// 16 to 22 are second-order sections (low-pass, high-pass, band-pass, notch, peaking and the two
// shelves).

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Engine/Samples/EngineEnvelope.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EngineTrack.h"

namespace {

constexpr int32_t FilterLowPassClassic = 0;
constexpr int32_t FilterHighPassClassic = 1;
// Values 16 to 22 must stay contiguous and in this order: the code below tests the whole range,
// and splits it after FilterNotch to choose how the bandwidth is found.
constexpr int32_t FilterLowPass = 16;
constexpr int32_t FilterHighPass = 17;
constexpr int32_t FilterBandPass = 18;
constexpr int32_t FilterNotch = 19;
constexpr int32_t FilterPeaking = 20;
constexpr int32_t FilterLowShelf = 21;
constexpr int32_t FilterHighShelf = 22;

// One coefficient as the mixer reads it: a Single with no denormal, infinite or undefined value.
float Coefficient(double value) {
  // Narrowing comes first, because a value such as 1e-40 is normal as a double and turns denormal
  // only as a Single.
  float result = static_cast<float>(value);
  EngineFunctions::KillDenormal(result);
  return result;
}

// The pitch-pan term of an envelope: (note - centre - 1) x separation / 8, truncated.
int32_t SeparationTerm(const TEngineEnvelope& envelope, int32_t note) {
  // The centre is read as a signed byte, so 255 means -1. Note 61 with centre 58 and separation 32
  // gives 2 x 32 / 8 = 8. Multiplying before dividing keeps small separations from vanishing.
  const int32_t centre = static_cast<int8_t>(envelope.Center);
  return (note - centre - 1) * envelope.Separation / 8;
}

// One glide of a filter parameter (cut-off or resonance) for one call.
void Glide(float& value, float target, uint8_t ticks, bool& gliding, int32_t& tick, float& step, bool start,
           bool resetHistory, bool glideStep) {
  // A start with length 0 begins no glide, and the last branch below then sets the target at once.
  // Otherwise the tick count restarts, and with resetHistory the glide rises from 0 instead of
  // from the last value.
  if (start) {
    gliding = ticks != 0;
    if (gliding) {
      tick = 0;
      if (resetHistory) value = 0.0f;
    }
    step = 0.0f;
  }
  if (gliding) {
    // A call between glide steps leaves the value where it is, so recomputing the filter does not
    // hurry the glide.
    if (!glideStep) return;
    if (ticks == 0) {
      value = target;
    } else {
      // The step is fixed on the first tick: from 100 to 60 in 4 ticks it is -10, giving 90, 80,
      // 70 and 60. A target changed midway does not bend the running glide.
      if (tick == 0) step = (target - value) / static_cast<float>(ticks);
      value += step;
    }
    ++tick;
    // A glide whose length was cut to 0 meanwhile ends as well.
    if (tick >= ticks) {
      gliding = false;
      tick = 0;
    }
  } else if (ticks == 0) {
    // Without a glide length the value follows its target on every call. With a length but no
    // glide running it stays put until the next start.
    value = target;
  }
}

}  // namespace

// The cut-off moves the frequency exponentially. Cut-off 127 with envelope factor 256 gives about
// 5124 Hz, or about 10671 Hz with the extended range, whose smaller divisor stretches the scale.
int32_t TEngineTrack::CutoffZuFrequenz(float cutoff, float envelopeFactor) const {
  const double c = std::clamp(static_cast<double>(cutoff), 0.0, 127.0);
  const double d = ExtendedFilterRange ? 10240.0 : 12288.0;
  const float f = static_cast<float>(110.0 * std::exp2(0.25 + c * (static_cast<double>(envelopeFactor) + 256.0) / d));
  const int32_t hertz = EngineFunctions::RoundSingle(f);
  if (hertz < 120) return 120;
  if (hertz > 20000) return 20000;
  // Nothing above half the mix rate can be represented, so at 8000 Hz a result of 5124 becomes
  // 4000.
  if (MixFrequency < 2 * hertz) return MixFrequency / 2;
  return hertz;
}

// Advances both glides, folds overrides, swings and separation into one cut-off and one resonance,
// then writes the coefficients for the filter type. Callers mostly pass !FilterActive as
// resetHistory, so a filter that was off starts without old samples.
void TEngineTrack::SetzeCutoffKanalFilter(TEngineChannel& channel, bool resetHistory, bool startCutoffGlide,
                                          bool startResonanceGlide, bool glideStep) {
  Glide(channel.Cutoff, channel.TargetCutoff, channel.CutoffGlideTicks, channel.CutoffGliding, channel.CutoffGlideTick,
        channel.CutoffGlideStep, startCutoffGlide, resetHistory, glideStep);
  Glide(channel.Resonance, channel.TargetResonance, channel.ResonanceGlideTicks, channel.ResonanceGliding,
        channel.ResonanceGlideTick, channel.ResonanceGlideStep, startResonanceGlide, resetHistory, glideStep);

  // A negative override means none. The cut-off override is a factor, so its neutral value is 255;
  // the resonance override is added, so its neutral value is 0.
  const double cutoffOverride = channel.CutoffOverride < 0 ? 255.0 : channel.CutoffOverride;
  const double resonanceOverride = channel.ResonanceOverride < 0 ? 0.0 : channel.ResonanceOverride;

  int32_t separation = 0;
  int32_t pitchSwing = 0;
  if (const TEngineInstrument* instrument = channel.Instrument) {
    // Note 0 means that no note has been set, and so there is no distance from the centre to
    // measure.
    if (PlayBehaviour.GetInstrumentPitchSeparation() && instrument->FilterCutoffEnvelope.Separation != 0 &&
        channel.Note != 0)
      separation = std::clamp(SeparationTerm(instrument->FilterCutoffEnvelope, channel.Note), -256, 256);
    // A pitch envelope that drives the filter brings its own swing and separation, and does so
    // without the play-behaviour flag. The sum is clamped again to keep it within 256 either way.
    if (instrument->PitchEnvelope.Active && instrument->PitchEnvelopeAsFilter) {
      pitchSwing = channel.PitchSwing;
      if (instrument->PitchEnvelope.Separation != 0 && channel.Note != 0)
        separation = std::clamp(separation + SeparationTerm(instrument->PitchEnvelope, channel.Note), -256, 256);
    }
  }

  // Each term works on the result of the one before. Cut-off 64 with a swing of 32 becomes 80, and
  // a separation of 16 then adds 5 + 16, giving 101. Because separation is also added outright, it
  // can open a filter whose cut-off is 0.
  double c = static_cast<double>(channel.Cutoff) * (cutoffOverride / 255.0);
  c += channel.CutoffSwing * c / 128.0;
  c += pitchSwing * c / 128.0;
  c += separation * c / 256.0 + separation;
  c = std::clamp(c, 0.0, 127.0);

  // Override and envelope count half, so an override of 254 alone spans the full 127.
  double r = static_cast<double>(channel.Resonance) + resonanceOverride * 0.5 +
             static_cast<double>(channel.ResonanceEnvelopeValue) * 0.5;
  r += channel.ResonanceSwing * r / 128.0;
  r = std::clamp(r, 0.0, 127.0);

  // Dividing by 40 instead of 20 gives the square root of the amplitude gain, since the peaking
  // and shelf formulas apply it twice: 20 dB gives 3.162, whose square is 10.
  const double gain = std::pow(10.0, channel.FilterGain / 40.0);
  const double rate = MixFrequency;
  const double envelope = static_cast<double>(channel.FilterEnvelopeFactor) + 256.0;
  const int32_t type = channel.FilterType;

  // Applies to the low-pass only; the classic high-pass takes the next branch. Here f falls as the
  // cut-off rises, and neither ExtendedFilterRange nor the Hertz limits of CutoffZuFrequenz play a
  // part.
  if (type == FilterLowPassClassic && OriginalImpulseTrackerFilter) {
    const double f = rate * std::pow(0.5, 0.25 + c * envelope / 12288.0) * 0.0014468631190172304;
    double d = std::exp(r * -0.021586735246781247);
    const double e = std::min((1.0 - d) / f, 2.0);
    d = (d - e) * f;
    const double ee = f * f;
    const double a0 = 1.0 / (1.0 + d + ee);
    const double a2 = -ee * a0;
    channel.FilterA0 = Coefficient(a0);
    channel.FilterA2 = Coefficient(a2);
    // Makes the three coefficients sum to 1, as they also do for the low-pass in the next branch.
    channel.FilterA1 = Coefficient(1.0 - a0 - a2);
  } else if (type >= 0 && type <= 2) {
    // Type 2 gets no new coefficients, yet still passes through the history reset and the
    // activation at the end.
    if (type != 2) {
      const double f = CutoffZuFrequenz(static_cast<float>(c), channel.FilterEnvelopeFactor) * 6.28318530716 / rate;
      // The damping is 2.0 at resonance 0 and about 0.129 at 127; the smaller it is, the stronger
      // the peak at the cut-off.
      const double d = 2.0 * std::pow(10.0, -0.1875 * r / 20.0);
      double e = std::min((1.0 - d) * f, 2.0);
      e = (d - e) / f;
      const double ee = 1.0 / (f * f);
      const double g = 1.0 + e + ee;
      // The high-pass takes the complement of the low-pass input gain, while both share the same
      // two feedback terms.
      channel.FilterA0 = Coefficient(type == FilterHighPassClassic ? 1.0 - 1.0 / g : 1.0 / g);
      channel.FilterA1 = Coefficient((e + 2.0 * ee) / g);
      channel.FilterA2 = Coefficient(-ee / g);
    }
  } else if (type >= FilterLowPass && type <= FilterHighShelf) {
    // The tiny offset keeps the argument of the helpers above 0 when the resonance is 0.
    const double resonance = r + 0.000001;
    const double w = 2.0 * std::numbers::pi *
                     EngineFunctions::CalculateCutoff(static_cast<float>(c * envelope / 512.0)) / rate;
    const double cs = std::cos(w);
    const double sn = std::sin(w);
    const double g = gain;
    double alpha = 0.0;
    double k = 0.0;
    if (type <= FilterNotch) {
      // The cut-off scales the resonance: in full at 127, but only to about 0.36 of it at 0.
      alpha = sn / EngineFunctions::CalculateResonance(static_cast<float>(resonance * (c + 70.0) / 197.0));
    } else {
      // These three types use a bandwidth instead. Peaking reads alpha, the shelves read k, and a
      // bandwidth of 0 leaves out the division by b.
      const double b = EngineFunctions::CalculateBandwidth(static_cast<float>(resonance));
      alpha = sn * std::sin(b * w / sn);
      const double q = b != 0.0 ? std::sqrt(2.0 * g) / b - g * g : std::sqrt(2.0 * g);
      k = q * sn;
    }
    double a1 = 0, a2 = 0, a3 = 0, a0 = 0, b1 = 0, b2 = 0;
    switch (type) {
      case FilterLowPass:
        // The numerator terms sum to the same 2 - 2cs as the denominator terms, so a steady signal
        // keeps its level. In the high-pass and band-pass they sum to 0, which blocks it.
        a1 = (1.0 - cs) / 2.0, a2 = 1.0 - cs, a3 = (1.0 - cs) / 2.0;
        a0 = 1.0 + alpha, b1 = -2.0 * cs, b2 = 1.0 - alpha;
        break;
      case FilterHighPass:
        a1 = (1.0 + cs) / 2.0, a2 = -(1.0 + cs), a3 = (1.0 + cs) / 2.0;
        a0 = 1.0 + alpha, b1 = -2.0 * cs, b2 = 1.0 - alpha;
        break;
      case FilterBandPass:
        a1 = alpha, a2 = 0.0, a3 = -alpha;
        a0 = 1.0 + alpha, b1 = -2.0 * cs, b2 = 1.0 - alpha;
        break;
      case FilterNotch:
        a1 = 1.0, a2 = -2.0 * cs, a3 = 1.0;
        a0 = 1.0 + alpha, b1 = -2.0 * cs, b2 = 1.0 - alpha;
        break;
      case FilterPeaking:
        // With a gain of 0 dB, g is 1 and numerator and denominator are equal, so the signal
        // passes unchanged.
        a1 = 1.0 + alpha * g, a2 = -2.0 * cs, a3 = 1.0 - alpha * g;
        a0 = 1.0 + alpha / g, b1 = -2.0 * cs, b2 = 1.0 - alpha / g;
        break;
      case FilterLowShelf:
        // A steady signal comes out multiplied by g squared. The high shelf below mirrors this by
        // turning the sign of cs, and leaves a steady signal at its level.
        a1 = g * ((g + 1.0) - (g - 1.0) * cs + k);
        a2 = 2.0 * g * ((g - 1.0) - (g + 1.0) * cs);
        a3 = g * ((g + 1.0) - (g - 1.0) * cs - k);
        a0 = (g + 1.0) + (g - 1.0) * cs + k;
        b1 = -2.0 * ((g - 1.0) + (g + 1.0) * cs);
        b2 = (g + 1.0) + (g - 1.0) * cs - k;
        break;
      default:  // FilterHighShelf
        a1 = g * ((g + 1.0) + (g - 1.0) * cs + k);
        a2 = -2.0 * g * ((g - 1.0) + (g + 1.0) * cs);
        a3 = g * ((g + 1.0) + (g - 1.0) * cs - k);
        a0 = (g + 1.0) - (g - 1.0) * cs + k;
        b1 = 2.0 * ((g - 1.0) - (g + 1.0) * cs);
        b2 = (g + 1.0) - (g - 1.0) * cs - k;
        break;
    }
    // For these types FilterA0 holds the divisor itself, not an input gain as in the classic
    // types. The others are already divided by it, or set to 0 when it is 0.
    channel.FilterA0 = Coefficient(a0);
    if (a0 == 0.0) {
      channel.FilterA1 = channel.FilterA2 = channel.FilterA3 = channel.FilterB1 = channel.FilterB2 = 0.0f;
    } else {
      channel.FilterA1 = Coefficient(a1 / a0);
      channel.FilterA2 = Coefficient(a2 / a0);
      channel.FilterA3 = Coefficient(a3 / a0);
      // The feedback terms are stored negated, so that adding them gives the subtraction of the
      // usual difference equation.
      channel.FilterB1 = Coefficient(-(b1 / a0));
      channel.FilterB2 = Coefficient(-(b2 / a0));
    }
  }

  // Clears the memory of both filter kinds on both sides, so that samples from earlier sound
  // cannot ring on.
  if (resetHistory) {
    channel.RetroHistoryLeft1 = channel.RetroHistoryLeft2 = 0.0f;
    channel.RetroHistoryRight1 = channel.RetroHistoryRight2 = 0.0f;
    channel.BiquadOutLeft1 = channel.BiquadOutLeft2 = channel.BiquadInLeft1 = channel.BiquadInLeft2 = 0.0f;
    channel.BiquadOutRight1 = channel.BiquadOutRight2 = channel.BiquadInRight1 = channel.BiquadInRight2 = 0.0f;
  }
  channel.FilterActive = true;
}

// With filterUpdated set, the coefficients are already current, and just a running glide needs its
// step. Otherwise this decides whether swing, separation, an override or a glide calls for an
// update.
void TEngineTrack::SetFilterAtEnd(bool filterUpdated, TEngineChannel& channel) {
  const bool gliding = (channel.CutoffGlideTicks > 0 && channel.CutoffGliding) ||
                       (channel.ResonanceGlideTicks > 0 && channel.ResonanceGliding);
  if (filterUpdated) {
    if (gliding && channel.FilterActive) SetzeCutoffKanalFilter(channel, false, false, false, true);
    return;
  }
  bool done = false;
  // Swing or separation can bend the cut-off of a voice whose filter is still off, so it is
  // switched on here with empty history.
  if (const TEngineInstrument* instrument = channel.Instrument; instrument != nullptr && !channel.FilterActive) {
    const TEngineEnvelope& pitch = instrument->PitchEnvelope;
    const bool pitchAsFilter =
        pitch.Active && instrument->PitchEnvelopeAsFilter && (channel.PitchSwing != 0 || pitch.Separation != 0);
    if (channel.CutoffSwing != 0 || instrument->FilterCutoffEnvelope.Separation != 0 || pitchAsFilter) {
      SetzeCutoffKanalFilter(channel, true, false, false, gliding);
      done = true;
    }
  }
  // The done test prevents a second update in the same call, which would advance a glide by two
  // steps.
  if (!done && (channel.CutoffOverride >= 0 || channel.ResonanceOverride >= 0 || gliding))
    SetzeCutoffKanalFilter(channel, !channel.FilterActive, false, false, gliding);
}

void TEngineTrack::UpdateCutoffTarget(TEngineChannel& channel, float before) {
  // A voice at volume 0 that still sounds on both sides is fading out, and a cut-off jump of 16 or
  // more would be heard in that tail. From 100 to 80 waits, to 90 does not. TargetCutoff keeps the
  // new value for a later update.
  const bool waits = channel.Volume <= 0 && std::fabs(channel.TargetCutoff - before) >= 16.0f && channel.FilterActive &&
                     channel.CurrentVolumeLeft != 0.0f && channel.CurrentVolumeRight != 0.0f;
  if (!waits) SetzeCutoffKanalFilter(channel, !channel.FilterActive, true, false, false);
}

void TEngineTrack::ApplyFilterColumn(TEngineChannel& channel) {
  const int32_t filter = channel.CurrentFilterCell;
  // Cells 0 to 127 set the cut-off target. The old target is kept so that UpdateCutoffTarget can
  // measure the jump.
  if (filter < 128) {
    const float before = channel.TargetCutoff;
    channel.TargetCutoff = static_cast<float>(filter);
    UpdateCutoffTarget(channel, before);
  } else if (filter <= 143) {
    // Cells 128 to 143 set the resonance in steps of 16, so 132 gives 64. This has no waiting
    // rule, and cells above 143 change nothing.
    channel.TargetResonance = static_cast<float>((filter - 128) * 16);
    SetzeCutoffKanalFilter(channel, !channel.FilterActive, false, true, false);
  }
}
