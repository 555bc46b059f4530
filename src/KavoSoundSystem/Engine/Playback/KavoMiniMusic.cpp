/*
 * Renders a block of sound for one channel by running its short opcode program over a set of
 * shared float layers. DoSynth takes the opcodes in order and calls the matching handler from
 * OpcodeProcs; handlers read layers that earlier opcodes filled and write their own output layer,
 * so the order of the opcodes is the signal path. What must carry over to the next block, such as
 * phase, envelope time or filter history, is kept in the info of the opcode's slot. Noise is the
 * exception, drawing on one global seed shared by all channels.
 */
#include "Engine/Playback/KavoMiniMusic.h"

#include <bit>
#include <cmath>
#include <numbers>

namespace KavoMiniMusic {

uint32_t NoiseSeed = InitialNoiseSeed;

namespace {

float* Layer(PZMMLayerBuffers buffers, PZMMOpcode op, int k) { return (*buffers)[op->ByteParameters[k] & 15]; }

// Keeps the sign: Frac(1.25) is 0.25 and Frac(-0.25) is -0.25.
double Frac(double v) { return v - std::trunc(v); }

// Takes the phase in cycles, not radians. At x = 0.25 the shapes 0 to 4 give 1, 0, -0.5, 0.5 and
// 1. An unknown shape clears valid, and the waveform handlers then leave their output layer alone.
double Shape(uint8_t shape, double x, bool& valid) {
  valid = true;
  switch (shape) {
    case 0: return std::sin(2.0 * std::numbers::pi * x);
    case 1: return std::fabs((Frac(x) - 0.5) * 4.0) - 1.0;
    case 2: return (Frac(x) - 0.5) * 2.0;
    case 3: return -((Frac(x) - 0.5) * 2.0);
    case 4: return Frac(x) > 0.5 ? -1.0 : 1.0;
    default: valid = false; return 0.0;
  }
}

template <typename F>
void Combine(PZMMLayerBuffers buffers, int32_t frames, PZMMOpcode op, F f) {
  float* out = Layer(buffers, op, 0);
  const float* in = Layer(buffers, op, 1);
  for (int32_t i = 0; i < frames; ++i) out[i] = static_cast<float>(f(static_cast<double>(out[i]), static_cast<double>(in[i])));
}

// Writes two floats per frame where the other handlers write one, so a layer needs room for 2 *
// frames floats.
void Fill(PZMMLayerBuffers buffers, int32_t frames, PZMMOpcode op, double value) {
  if (frames > 0) FillFloat(Layer(buffers, op, 0), static_cast<uint32_t>(frames) * 2, static_cast<float>(value));
}

// Second-order filter whose cutoff and resonance may change with each frame; cutoff 1 stands for
// half the sample rate. At cutoff 0.5 and resonance 0, t and u are 1, so the low pass gets a0 =
// 1/3, a1 = 2/3, b1 = 0 and b2 = 1/3, which passes a constant input at gain 1.
void Filter(PZMMLayerBuffers buffers, int32_t frames, int32_t, PZMMOpcode op, PZMMOpcodeInfo info, bool highPass) {
  float* out = Layer(buffers, op, 0);
  const float* in = Layer(buffers, op, 1);
  const float* cutoff = Layer(buffers, op, 2);
  const float* resonance = Layer(buffers, op, 3);
  float& x1 = info->FloatParameters[0];
  float& x2 = info->FloatParameters[1];
  float& y1 = info->FloatParameters[2];
  float& y2 = info->FloatParameters[3];
  if (frames <= 0) return;
  double a0 = 0, a1 = 0, b1 = 0, b2 = 0;
  // Negated so that a nonzero cutoff or resonance on frame 0 differs and the coefficients get
  // computed; afterwards the tangent is worked out only when a value changes. If both start at
  // zero, the coefficients stay 0 and the output is silent until one changes.
  float lastCutoff = -cutoff[0];
  float lastResonance = -resonance[0];
  for (int32_t i = 0; i < frames; ++i) {
    if (cutoff[i] != lastCutoff || resonance[i] != lastResonance) {
      lastCutoff = cutoff[i];
      lastResonance = resonance[i];
      double t = Tan(static_cast<double>(lastCutoff) * 0.5 * std::numbers::pi);
      if (static_cast<float>(t) == 0.0f) t = 0.001;
      const double u = 1.0 / t;
      const double v = (1.0 - lastResonance) * u;
      a0 = 1.0 / (1.0 + v + u * u);
      a1 = highPass ? -2.0 * a0 : 2.0 * a0;
      b1 = highPass ? 2.0 * a0 * (u * u - 1.0) : 2.0 * a0 * (1.0 - u * u);
      b2 = a0 * (1.0 - v + u * u);
    }
    const double x = in[i];
    const double y = a0 * x + a1 * x1 + a0 * x2 - b1 * y1 - b2 * y2;
    x2 = x1;
    x1 = static_cast<float>(x);
    y2 = y1;
    y1 = static_cast<float>(y);
    out[i] = static_cast<float>(y);
  }
}

}  // namespace

void FillFloat(float* p, uint32_t count, float value) {
  for (uint32_t i = 0; i < count; ++i) p[i] = value;
}

// Needs a positive a: a negative one makes the logarithm and the result NaN, and so does a = 0
// with b = 0, where std::pow gives 1.
double Pow(double a, double b) { return std::exp(b * std::log(a)); }

double Tan(double x) {
  const double c = std::cos(x);
  return c == 0.0 ? 0.0 : std::sin(x) / c;
}

void DoFillValue(PZMMLayerBuffers b, int32_t frames, int32_t, PZMMOpcode op, PZMMOpcodeInfo, float, bool) {
  Fill(b, frames, op, op->FloatParameters[0]);
}

// The layer receives cycles per sample, the increment that the phase generators add up: 441 Hz at
// 44100 gives 0.01.
void DoFillPeriodFrequency(PZMMLayerBuffers b, int32_t frames, int32_t rate, PZMMOpcode op, PZMMOpcodeInfo,
                           float frequency, bool) {
  Fill(b, frames, op, rate != 0 ? static_cast<double>(frequency) / rate : 0.0);
}

void DoFillFrequency(PZMMLayerBuffers b, int32_t frames, int32_t rate, PZMMOpcode op, PZMMOpcodeInfo, float, bool) {
  Fill(b, frames, op, rate != 0 ? static_cast<double>(op->FloatParameters[0]) / rate : 0.0);
}

void DoCopy(PZMMLayerBuffers b, int32_t frames, int32_t, PZMMOpcode op, PZMMOpcodeInfo, float, bool) {
  Combine(b, frames, op, [](double, double in) { return in; });
}

void DoAdd(PZMMLayerBuffers b, int32_t frames, int32_t, PZMMOpcode op, PZMMOpcodeInfo, float, bool) {
  Combine(b, frames, op, [](double out, double in) { return out + in; });
}

void DoSub(PZMMLayerBuffers b, int32_t frames, int32_t, PZMMOpcode op, PZMMOpcodeInfo, float, bool) {
  Combine(b, frames, op, [](double out, double in) { return out - in; });
}

void DoMul(PZMMLayerBuffers b, int32_t frames, int32_t, PZMMOpcode op, PZMMOpcodeInfo, float, bool) {
  Combine(b, frames, op, [](double out, double in) { return out * in; });
}

void DoDiv(PZMMLayerBuffers b, int32_t frames, int32_t, PZMMOpcode op, PZMMOpcodeInfo, float, bool) {
  Combine(b, frames, op, [](double out, double in) { return in != 0.0 ? out / in : out; });
}

// The phase is raised before it is written, so the first sample already includes one increment. It
// is not wrapped here, so it keeps counting whole cycles.
void DoGenerateSmoothPhase(PZMMLayerBuffers b, int32_t frames, int32_t, PZMMOpcode op, PZMMOpcodeInfo info, float,
                           bool) {
  float* out = Layer(b, op, 0);
  const float* increment = Layer(b, op, 1);
  float phase = info->FloatParameters[0];
  for (int32_t i = 0; i < frames; ++i) {
    phase = static_cast<float>(static_cast<double>(phase) + increment[i]);
    out[i] = phase;
  }
  info->FloatParameters[0] = phase;
}

// Durations are in seconds, and the frame that loads a pair takes nothing off it. At rate 4 a
// duration of 0.5 lasts three frames, with 0.5, 0.25 and 0 left, before the next pair is read. A
// step still running at the end of a block goes on in the next.
void DoGenerateStepPhase(PZMMLayerBuffers b, int32_t frames, int32_t rate, PZMMOpcode op, PZMMOpcodeInfo info, float,
                         bool) {
  float* out = Layer(b, op, 0);
  const float* increments = Layer(b, op, 1);
  const float* durations = Layer(b, op, 2);
  float phase = info->FloatParameters[0];
  float left = info->FloatParameters[1];
  float increment = info->FloatParameters[2];
  const float tick = rate != 0 ? static_cast<float>(1.0 / rate) : 0.0f;
  int32_t next = 0;
  for (int32_t i = 0; i < frames; ++i) {
    // One pair per step, read in order from the start of the layers; a block takes at most one
    // pair per frame, so the reads stay inside the block.
    if (left <= 0.0f) {
      left = durations[next];
      increment = increments[next];
      ++next;
    } else {
      left = static_cast<float>(static_cast<double>(left) - tick);
    }
    phase = static_cast<float>(static_cast<double>(phase) + increment);
    out[i] = phase;
  }
  info->FloatParameters[0] = phase;
  info->FloatParameters[1] = left;
  info->FloatParameters[2] = increment;
}

void DoGenerateWaveform(PZMMLayerBuffers b, int32_t frames, int32_t, PZMMOpcode op, PZMMOpcodeInfo, float, bool) {
  float* out = Layer(b, op, 0);
  const float* phase = Layer(b, op, 1);
  for (int32_t i = 0; i < frames; ++i) {
    bool valid = false;
    const double v = Shape(op->ByteParameters[2], phase[i], valid);
    if (!valid) return;
    out[i] = static_cast<float>(v);
  }
}

void DoGenerateWaveformWithFeedback(PZMMLayerBuffers b, int32_t frames, int32_t, PZMMOpcode op, PZMMOpcodeInfo info,
                                    float, bool) {
  float* out = Layer(b, op, 0);
  const float* phase = Layer(b, op, 1);
  const float* feedback = Layer(b, op, 2);
  const uint8_t shape = op->ByteParameters[3];
  if (shape > 4) return;
  float last = info->FloatParameters[0];
  for (int32_t i = 0; i < frames; ++i) {
    // For shapes 0 to 3 the feedback layer scales the previous output sample, which is carried
    // over between blocks; for shape 4 it is added to the phase directly.
    const double x = shape == 4 ? static_cast<double>(phase[i]) + feedback[i]
                                : static_cast<double>(phase[i]) + static_cast<double>(last) * feedback[i];
    bool valid = false;
    last = static_cast<float>(Shape(shape, x, valid));
    out[i] = last;
  }
  info->FloatParameters[0] = last;
}

void DoGeneratePulse(PZMMLayerBuffers b, int32_t frames, int32_t, PZMMOpcode op, PZMMOpcodeInfo, float, bool) {
  float* out = Layer(b, op, 0);
  const float* phase = Layer(b, op, 1);
  const float* width = Layer(b, op, 2);
  // Width is the share of the cycle spent at +1: 0.25 keeps the first quarter high. Only its
  // fraction counts, so 1.0 acts like 0.
  for (int32_t i = 0; i < frames; ++i) out[i] = Frac(phase[i]) > Frac(width[i]) ? -1.0f : 1.0f;
}

void DoGeneratePulseWithFeedback(PZMMLayerBuffers b, int32_t frames, int32_t, PZMMOpcode op, PZMMOpcodeInfo info,
                                 float, bool) {
  float* out = Layer(b, op, 0);
  const float* phase = Layer(b, op, 1);
  const float* width = Layer(b, op, 2);
  const float* feedback = Layer(b, op, 3);
  for (int32_t i = 0; i < frames; ++i) {
    const double x = static_cast<double>(phase[i]) + feedback[i];
    out[i] = Frac(x) > Frac(width[i]) ? -1.0f : 1.0f;
    info->FloatParameters[0] = out[i];
  }
}

void DoGenerateNoise(PZMMLayerBuffers b, int32_t frames, int32_t, PZMMOpcode op, PZMMOpcodeInfo, float, bool) {
  float* out = Layer(b, op, 0);
  for (int32_t i = 0; i < frames; ++i) {
    NoiseSeed = NoiseSeed * 524281u + 3133731u;
    // The low 23 bits become the mantissa of a float from 2 up to 4, so taking 3 off gives values
    // from -1 up to but not including 1.
    out[i] = std::bit_cast<float>((NoiseSeed & 0x7FFFFFu) | 0x40000000u) - 3.0f;
  }
}

// Times are in seconds. t counts from the start of the envelope, then from the start of the
// release; level remembers the last value before the release, so a release in mid-attack fades
// from there. release has to be true for a single block, because each call with it restarts the
// fade.
void DoGenerateADSR(PZMMLayerBuffers b, int32_t frames, int32_t rate, PZMMOpcode op, PZMMOpcodeInfo info, float,
                    bool release) {
  float* out = Layer(b, op, 0);
  const bool hold = op->ByteParameters[1] != 0;
  const double attack = op->FloatParameters[0];
  const double decay = op->FloatParameters[1];
  const double sustain = op->FloatParameters[2];
  const double releaseTime = op->FloatParameters[3];
  bool releasing = info->ByteParameters[0] != 0;
  float t = info->FloatParameters[0];
  float level = info->FloatParameters[1];
  const float tick = rate != 0 ? static_cast<float>(1.0 / rate) : 0.0f;
  if (release) {
    releasing = true;
    t = 0.0f;
  }
  for (int32_t i = 0; i < frames; ++i) {
    double value;
    if (releasing) {
      // Level 0.6 and release time 0.5 give 0.3 at t = 0.25. A release time of 0 gives silence at
      // once, without a division.
      value = releaseTime > t ? level * (1.0 - t / releaseTime) : 0.0;
    } else {
      if (t < attack) {
        level = static_cast<float>(t / attack);
      } else if (t < attack + decay) {
        level = static_cast<float>(1.0 - (1.0 - sustain) * (t - attack) / decay);
      } else {
        level = static_cast<float>(sustain);
        // Without hold the envelope goes into its release by itself as soon as the decay is over.
        if (!hold) {
          releasing = true;
          t = 0.0f;
        }
      }
      value = level;
    }
    out[i] = static_cast<float>(value);
    t = static_cast<float>(static_cast<double>(t) + tick);
  }
  info->ByteParameters[0] = releasing ? 1 : 0;
  info->FloatParameters[0] = t;
  info->FloatParameters[1] = level;
}

void DoLowPassFilter(PZMMLayerBuffers b, int32_t frames, int32_t rate, PZMMOpcode op, PZMMOpcodeInfo info, float,
                     bool) {
  Filter(b, frames, rate, op, info, false);
}

void DoHighPassFilter(PZMMLayerBuffers b, int32_t frames, int32_t rate, PZMMOpcode op, PZMMOpcodeInfo info, float,
                      bool) {
  Filter(b, frames, rate, op, info, true);
}

void DoClipping(PZMMLayerBuffers b, int32_t frames, int32_t, PZMMOpcode op, PZMMOpcodeInfo, float, bool) {
  float* out = Layer(b, op, 0);
  for (int32_t i = 0; i < frames; ++i) out[i] = out[i] < -1.0f ? -1.0f : out[i] > 1.0f ? 1.0f : out[i];
}

void DoNegative(PZMMLayerBuffers b, int32_t frames, int32_t, PZMMOpcode op, PZMMOpcodeInfo, float, bool) {
  float* out = Layer(b, op, 0);
  for (int32_t i = 0; i < frames; ++i) out[i] = -out[i];
}

// The position is the opcode number, from 0 for DoFillValue to 19 for DoNegative; inserting an
// entry in the middle would change what existing instruments play.
const std::array<TZMMOpcodeProc, ZMMOpcodeCount> OpcodeProcs{
    DoFillValue, DoFillPeriodFrequency, DoFillFrequency, DoCopy, DoAdd, DoSub, DoMul, DoDiv,
    DoGenerateSmoothPhase, DoGenerateStepPhase, DoGenerateWaveform, DoGenerateWaveformWithFeedback,
    DoGeneratePulse, DoGeneratePulseWithFeedback, DoGenerateNoise, DoGenerateADSR, DoLowPassFilter,
    DoHighPassFilter, DoClipping, DoNegative,
};

// Infos[i] goes with slot i, so moving an opcode to another slot parts it from its state. The
// layers are not cleared here, and an opcode that reads one before it is written sees its old
// contents.
void DoSynth(PZMMLayerBuffers buffers, int32_t frames, int32_t sampleRate, PZMMChannel channel) {
  // The operation array holds 16 entries whatever Count says.
  const int32_t count = channel->Instrument.Count < ZMMOpcodeSlots ? channel->Instrument.Count : ZMMOpcodeSlots;
  for (int32_t i = 0; i < count; ++i) {
    const TZMMOpcode& op = channel->Instrument.Opcodes[i];
    if (op.Opcode >= ZMMOpcodeCount) continue;
    OpcodeProcs[op.Opcode](buffers, frames, sampleRate, &op, &channel->Infos[i], channel->Frequency,
                           channel->Release);
  }
}

}  // namespace KavoMiniMusic
