/*
 * Renders one voice a sample at a time: the oscillator, scaled by the amplitude envelope, feeds a
 * recursive filter whose cutoff falls after each note-on. Set stores each of the ten values for
 * saving and passes the sound settings to Voice, where they become coefficients for the current
 * sample rate. The accent, glide and note-off switches are read only when a MIDI note arrives. A
 * new sample rate rebuilds the voice, so all values are then applied again.
 */
#include "Engine/Plugins/QXP/QXPTB303.h"


#include "Engine/Plugins/QXP/QXPUnitRecord.h"

namespace QXPTB303 {

namespace {

using namespace QXPUnit;

constexpr double Pi = 3.141592653589793;

enum TEnvelopeState : int32_t { esAttack = 0, esDecay = 1, esOff = 2 };

// The voice.
struct TTB303Data {
  double SampleRate = 0;
  // Samples into the glide. SlideCounter / SlideLength is the position, so SlideLength must be at
  // least 1 before TB303Process runs.
  int32_t SlideCounter = 0;
  int32_t SlideLength = 0;
  int32_t EnvelopeState = esOff;
  int32_t FilterCounter = 0;
  int32_t Waveform = 0;
  // Cycles per sample, about 0.01 for 440 Hz at 44100. It holds the last pitch reached in full,
  // from which the next glide starts.
  float Increment = 0;
  float SlideFrom = 0, SlideTo = 0;
  float Phase = 0;  // kept in (-0.5, 0.5]
  float Cutoff = 0;
  float EnvMod = 0;
  float EnvDecayCoefficient = 0;
  float EnvDecay = 0;
  float Resonance = 0;
  float ResonanceCoefficient = 0;
  float SlideTime = 0;
  float AccentAmount = 0;
  float AttackCoefficient = 0;
  float DecayCoefficient = 0;
  float EnvelopeTarget = 0;
  float FilterA = 0, Amplitude = 0, FilterB = 0, FilterC = 0;
  // The cutoff envelope value: a field of its own, so that the decay setting sweeps the cutoff
  // instead of the filter gain taking its place after the first update.
  float EnvelopeValue = 0;
  float E0 = 0, E1 = 0;
  float Y1 = 0, Y2 = 0;
};

// The two exponentials are the peak (E1) and floor (E0) of the cutoff in Hz: with EnvMod and
// Cutoff 0 and Resonance 1 they are about 450 and 274. Both are scaled by Pi / rate, then E1
// becomes the distance above E0, so that E0 + EnvelopeValue sweeps from peak to floor. A counter
// of 64 makes the next sample rebuild the filter. A sweep already running keeps its EnvelopeValue;
// the new E1 counts from the next note.
void TB303ResetValues(TTB303Data& v) {
  const double envMod = v.EnvMod, cutoff = v.Cutoff, resonance = v.Resonance;
  v.E1 = static_cast<float>(std::exp(6.109 + 1.5876 * envMod + 2.1553 * cutoff - 1.2 * (1.0 - resonance)));
  v.E0 = static_cast<float>(std::exp(5.613 - 0.8 * envMod + 2.1553 * cutoff - 0.7696 * (1.0 - resonance)));
  v.E0 = static_cast<float>(static_cast<double>(v.E0) * Pi / v.SampleRate);
  v.E1 = static_cast<float>(static_cast<double>(v.E1) * Pi / v.SampleRate);
  v.E1 = v.E1 - v.E0;
  v.FilterCounter = 64;
}

void TB303SetCutoff(TTB303Data& v, float Value) {
  v.Cutoff = static_cast<float>(static_cast<double>(Value) * (0.5 * (v.SampleRate / 44100.0)));
  TB303ResetValues(v);
}
void TB303SetResonance(TTB303Data& v, float Value) {
  v.Resonance = Value;
  // Runs from about 0.3 at 0 to about 9.5 at 1. It divides the damping exponent in TB303Process,
  // so a larger value lets the filter ring longer.
  v.ResonanceCoefficient = static_cast<float>(std::exp(3.455 * Value - 1.2));
  TB303ResetValues(v);
}
void TB303SetEnvMod(TTB303Data& v, float Value) {
  v.EnvMod = Value;
  TB303ResetValues(v);
}
// The cutoff envelope falls to a tenth in (0.2 + 2.3 Value) seconds, applied every 64 samples.
void TB303SetEnvDecay(TTB303Data& v, float Value) {
  v.EnvDecay = Value;
  float d = static_cast<float>((0.2 + 2.3 * static_cast<double>(Value)) * v.SampleRate);
  // At tiny sample rates d could fall below one sample; the floor keeps the exponent below at 64
  // or less. At 44100 and Value 0, d is 8820 and the factor about 0.983.
  if (d < 1.0f) d = 1.0f;
  v.EnvDecayCoefficient = Power(0.1f, (1.0f / d) * 64.0f);
}

// Wipes the whole voice, so a sounding note stops and the caller has to apply its settings again.
// The rate comes first because the setters below read it.
void TB303Create(TTB303Data& v, double Rate) {
  v = TTB303Data{};
  v.SampleRate = Rate;
  v.Increment = static_cast<float>(440.0 / Rate);
  v.EnvelopeState = esOff;
  v.FilterCounter = 64;
  v.EnvelopeTarget = 0.5f;
  v.ResonanceCoefficient = 1.0f;
  v.AttackCoefficient = std::bit_cast<float>(0x3D65206Bu);
  v.DecayCoefficient = std::bit_cast<float>(0x3F7FBCD6u);
  v.AccentAmount = 0.5f;
  v.SlideTime = 0.1f;
  TB303SetCutoff(v, 0.9f);
  TB303SetResonance(v, 0.1f);
  TB303SetEnvMod(v, 1.0f);
  TB303SetEnvDecay(v, 0.1f);
  v.SlideLength = 1;
}

// Note 57 is 440 Hz and 69 is 880 Hz. Amplitude is left alone, so a note played over another
// attacks from the current level.
void TB303NoteOn(TTB303Data& v, int32_t Note, bool Accent, bool Glide) {
  v.SlideFrom = v.Increment;
  v.SlideTo = static_cast<float>((440.0 / v.SampleRate) *
                                 static_cast<double>(Power(2.0f, static_cast<float>((Note - 57) * 0.08333333333333333))));
  v.SlideLength = TruncInt(v.SampleRate * static_cast<double>(v.SlideTime));
  if (v.SlideLength <= 0) v.SlideLength = 1;
  // Without glide the counter starts one short of the end: the next sample brings the ratio to 1
  // and the pitch jumps at once.
  v.SlideCounter = Glide ? 0 : v.SlideLength - 1;
  v.EnvelopeState = esAttack;
  v.EnvelopeValue = v.E1;
  v.FilterCounter = 64;
  // An accent raises the target from 0.5 towards 1: an AccentAmount of 0.5 gives 0.75.
  v.EnvelopeTarget = Accent ? static_cast<float>(0.5 + static_cast<double>(v.AccentAmount) * 0.5) : 0.5f;
}

// Silences only the filter's input. Y1 and Y2 stay, so the filter rings out instead of stopping
// dead.
void TB303NoteOff(TTB303Data& v) {
  v.Amplitude = 0.0f;
  v.EnvelopeState = esOff;
}

float Oscillator(int32_t Waveform, float p) {
  switch (Waveform) {
    case 1:
      return std::signbit(p) ? -0.5f : 0.5f;
    case 2:
      return static_cast<float>(std::sin(static_cast<double>(p * 4.0f) * Pi) * 0.5);
    case 3:
      return static_cast<float>((std::fabs(((static_cast<double>(p) + p) - 0.5) * 4.0) - 1.0) * 0.5);
    case 4:
      return static_cast<float>((static_cast<double>(p) + p) - 0.5);
    case 5:
      return static_cast<float>(-((static_cast<double>(p) + p) - 0.5));
    default:
      return p;
  }
}

float TB303Process(TTB303Data& v) {
  if (v.FilterCounter >= 64) {
    const float w = static_cast<float>(static_cast<double>(v.E0) + v.EnvelopeValue);
    // k is the pole radius and 2w the pole angle. w is above 0, which keeps k below 1 and the
    // recursion stable.
    const float k = static_cast<float>(std::exp(-static_cast<double>(w) / v.ResonanceCoefficient));
    // Decays after use, so the first 64 samples of a note run at the full peak.
    v.EnvelopeValue = static_cast<float>(static_cast<double>(v.EnvelopeValue) * v.EnvDecayCoefficient);
    v.FilterA = static_cast<float>(2.0 * std::cos(2.0 * w) * k);
    v.FilterB = static_cast<float>(-static_cast<double>(k) * k);
    // Makes the gain 1 for a constant input, whatever the cutoff and resonance.
    v.FilterC = static_cast<float>((1.0 - v.FilterA) - v.FilterB);
    v.FilterCounter = 0;
  }
  const float o = Oscillator(v.Waveform, v.Phase);
  const float y = static_cast<float>(static_cast<double>(v.FilterA) * v.Y1 + static_cast<double>(v.FilterB) * v.Y2 +
                                     static_cast<double>(v.FilterC) * o * v.Amplitude);
  v.Y2 = v.Y1;
  v.Y1 = y;
  ++v.FilterCounter;
  // Glide; the counter stops once the glide is over.
  if (v.SlideCounter < v.SlideLength) ++v.SlideCounter;
  const float f = static_cast<float>(static_cast<double>(v.SlideCounter) / v.SlideLength);
  float increment;
  // The glide is linear in frequency, not in semitones: halfway from 440 to 880 Hz it stands at
  // 660.
  if (f < 1.0f) {
    increment = static_cast<float>(static_cast<double>(v.SlideFrom) * (1.0 - f) + static_cast<double>(f) * v.SlideTo);
  } else {
    v.Increment = v.SlideTo;
    increment = v.Increment;
  }
  v.Phase += increment;
  if (v.Phase > 0.5f) v.Phase -= 1.0f;
  switch (v.EnvelopeState) {
    case esAttack:
      // Each sample covers a fixed fraction of the remaining distance, so the level eases up to
      // the target and holds there until a note-off.
      v.Amplitude = static_cast<float>(v.Amplitude + (static_cast<double>(v.EnvelopeTarget) - v.Amplitude) *
                                                         static_cast<double>(v.AttackCoefficient));
      break;
    case esDecay:
      v.Amplitude *= v.DecayCoefficient;
      if (v.Amplitude < 0.0000152587890625f) {
        v.Amplitude = 0.0f;
        v.EnvelopeState = esOff;
      }
      break;
    default:
      break;
  }
  return y;
}

constexpr const char* WaveformNames[] = {"Saw Up", "Sqaure", "Sine", "Triangle", "Saw Up", "Saw Down"};

struct TTB303 : TUnitBase {
  static constexpr const char* Name = "TB303";
  static constexpr uint32_t Code = QXPTB303::Code;
  static constexpr int32_t Flags = QXPTB303::Flags;
  static constexpr int32_t StateBytes = QXPTB303::StateBytes;
  static constexpr TParameterInfo Parameters[] = {
      {"WaveForm", "", 0, 5},   {"CutOff", "", 0, 1000},     {"Resonance", "", 0, 1000}, {"EnvMod", "", 0, 1000},
      {"EnvDecay", "", 0, 1000}, {"AccAmt", "", 0, 1000},    {"Acc", "", 0, 1},           {"GlideSpeed", "", 0, 1000},
      {"Glide", "", 0, 1},       {"NoteOff", "", 0, 1}};

  // The parameter block: the ten values in parameter order.
  float Values[10] = {0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.1f, 0.0f, 1.0f};
  TTB303Data Voice;

  TTB303() {
    TB303Create(Voice, 44100.0);
    ApplyAll();
  }

  // Going through Set also clamps the values in place, so a loaded NaN or out-of-range number is
  // replaced in the saved block too.
  void ApplyAll() {
    for (int32_t n = 0; n < 10; ++n) Set(n, Values[n]);
  }

  void* StateBlock() { return Values; }
  void AfterWrite() { ApplyAll(); }
  std::string Display(int32_t n) {
    const float v = Values[n];
    if (n == 0) {
      // Truncation gives each waveform a fifth of the range, except 5, which needs exactly 1.0;
      // 0.5 gives 2.
      const int32_t w = TruncInt(v * 5.0f);
      return w >= 0 && w <= 5 ? WaveformNames[w] : "";
    }
    if (n == 6 || n == 8 || n == 9) return OnOff(v);
    return FixedText(v * 100.0f, 1);
  }
  float Get(int32_t n) { return Values[n]; }
  void Set(int32_t n, float Value) {
    const float v = ClampValue(Value, 0.0f, 1.0f);
    Values[n] = v;
    switch (n) {
      case 0:
        Voice.Waveform = TruncInt(v * 5.0f);
        break;
      case 1:
        TB303SetCutoff(Voice, v);
        break;
      case 2:
        TB303SetResonance(Voice, v);
        break;
      case 3:
        TB303SetEnvMod(Voice, v);
        break;
      case 4:
        TB303SetEnvDecay(Voice, v);
        break;
      case 5:
        Voice.AccentAmount = v;
        break;
      case 7:
        Voice.SlideTime = v;
        break;
      default:
        break;  // used at note-on and note-off
    }
  }

  void SetSampleRate(int32_t Value) {
    // SaneSampleRate can return 0, and the voice divides by the rate.
    TB303Create(Voice, static_cast<double>(std::max(1, SaneSampleRate(Value))));
    ApplyAll();
  }

  void MIDISend(const TQXPMIDIEvent& Event) {
    // Dropping the low four bits makes the voice answer on every MIDI channel.
    const uint8_t status = Event.Data[0] & 0xF0;
    const int32_t note = Event.Data[1] & 0x7F;
    const uint8_t velocity = Event.Data[2];
    if (status == 0x90 && velocity > 0) {
      TB303NoteOn(Voice, note, Values[6] >= 0.5f, Values[8] >= 0.5f);
    } else if (status == 0x80 || status == 0x90) {
      // A note-on with velocity 0 also counts as a note-off. The note number is not compared, so
      // releasing any key stops the voice; with the switch off, notes hold.
      if (Values[9] >= 0.5f) TB303NoteOff(Voice);
    }
  }

  void Process(float**, float** Out, int32_t Samples, int32_t Channels) {
    float* first = Out[0];
    // The voice must advance once per sample, not once per channel, so it is rendered into the
    // first plane and copied to the others.
    for (int32_t i = 0; i < Samples; ++i) first[i] = TB303Process(Voice);
    for (int32_t c = 1; c < Channels; ++c) CopyPlane(first, Out[c], Samples);
  }
};
static_assert(sizeof(TTB303::Values) == StateBytes);

}  // namespace

PQXPPlugin QXPCreateInstance() { return CreateRecord<TTB303>(); }

}  // namespace QXPTB303
