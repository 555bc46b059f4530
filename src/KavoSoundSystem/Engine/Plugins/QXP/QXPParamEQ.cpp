/*
 * Splits the signal into ten band-pass sections, scales each by its gain and sums them with a
 * quarter of the amplified input. Set and AfterWrite change the parameter block alone; Process
 * compares it with the values last used and recomputes just the coefficients and gains that
 * differ. Filter histories are kept per channel, band and pass, and share three rotating
 * positions. SetBufferSettings must announce the channels before they are filtered, and a changed
 * sample rate or channel count, like Reset, discards coefficients and histories.
 */
#include "Engine/Plugins/QXP/QXPParamEQ.h"

#include <array>
#include <vector>

#include "Engine/Plugins/QXP/QXPUnitRecord.h"

namespace QXPParamEQ {

const std::array<uint16_t, BandCount> ISOFrequencies = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
const std::array<uint16_t, BandCount> ClassicFrequencies = {60, 120, 310, 600, 1000, 3000, 6000, 12000, 14000, 16000};

namespace {

using namespace QXPUnit;

// The parameter block, 50 bytes without gaps.
#pragma pack(push, 1)
struct TConfig {
  uint8_t Active;
  uint8_t Mode;  // 0: +-6 dB, 1: +-12 dB, other: +-24 dB
  uint16_t PreAmp;  // 0..4800, 2400 = 0 dB
  int32_t Octave;  // bandwidth in 1/65536 octave
  uint8_t Cascade;
  uint8_t AdditionalCascade;
  uint16_t Frequencies[BandCount];  // Hz
  uint16_t Gains[BandCount];  // 0..4800, 2400 = 0 dB
};
#pragma pack(pop)
static_assert(sizeof(TConfig) == StateBytes);
static_assert(offsetof(TConfig, Frequencies) == 10 && offsetof(TConfig, Gains) == 30);

struct TCoefficients {
  float Beta = 0, Alpha = 0, Gamma = 0;  // each already doubled
};
struct TBand {
  // -1 lies outside the 16-bit range of the frequency and gain words, so the first comparison in
  // Process always finds a difference.
  int32_t FilterFrequency = -1;  // the frequency word the coefficients were made for; -1: none
  int32_t GainWord = -1;  // the gain word the linear gain was made for; -1: none
  float Gain = 0;
  TCoefficients Coefficients;
};
struct THistory {
  float X[3] = {0, 0, 0};
  float Y[3] = {0, 0, 0};
};
struct TChannel {
  // Two histories per band, because in cascade mode the second pass filters a different signal and
  // must not disturb the first.
  std::array<THistory, BandCount * 2> History;  // band x 2 + pass
};

// Sets a flat, inactive equalizer with one octave of bandwidth and a range of 12 dB, taking the
// band frequencies from the given table.
void InitEQ(TConfig& c, const std::array<uint16_t, BandCount>& Frequencies) {
  c.Active = 0;
  c.Mode = 1;
  c.PreAmp = 2400;
  c.Octave = 65536;
  c.Cascade = 0;
  c.AdditionalCascade = 0;
  for (int32_t b = 0; b < BandCount; ++b) {
    c.Frequencies[b] = Frequencies[static_cast<size_t>(b)];
    c.Gains[b] = 2400;
  }
}

// Gain range in dB of a mode.
int32_t RangeOf(int32_t Mode) { return Mode == 0 ? 6 : Mode == 1 ? 12 : 24; }

// Maps 0..4800 linearly onto -Range..Range dB and converts to a factor. Word 3600 at range 12
// gives 18 - 12 = 6 dB, or 10^0.3, about 2.0; word 2400 gives 1.
float LinearGain(int32_t Word, int32_t Range) {
  const float exponent =
      static_cast<float>((static_cast<double>(2 * Range * Word) / 4800.0 - Range) / 20.0);
  return Power(10.0f, exponent);
}

// From index 6 on, the frequency and gain of a band alternate: n = 9 is name 3, \"Band 1 Gain\".
// Display, Get and Set use the same arithmetic and must change together with this table.
constexpr TParameterInfo MakeParameter(int32_t n) {
  constexpr const char* BandNames[] = {
      "Band 0 Hz", "Band 0 Gain", "Band 1 Hz", "Band 1 Gain", "Band 2 Hz", "Band 2 Gain", "Band 3 Hz",
      "Band 3 Gain", "Band 4 Hz", "Band 4 Gain", "Band 5 Hz", "Band 5 Gain", "Band 6 Hz", "Band 6 Gain",
      "Band 7 Hz", "Band 7 Gain", "Band 8 Hz", "Band 8 Gain", "Band 9 Hz", "Band 9 Gain"};
  switch (n) {
    case 0:
      return {"Active", "", 0, 1};
    case 1:
      return {"Mode", "", 0, 2};
    case 2:
      return {"PreAmp", "dB", 0, 4800};
    case 3:
      return {"Octave", "", 0, 2147483647};
    case 4:
      return {"Cascade", "", 0, 1};
    case 5:
      return {"Additional cascade", "", 0, 1};
    default:
      return (n - 6) % 2 == 0 ? TParameterInfo{BandNames[n - 6], "Hz", 0, 65535}
                              : TParameterInfo{BandNames[n - 6], "dB", 0, 4800};
  }
}

template <size_t... I>
constexpr std::array<TParameterInfo, sizeof...(I)> MakeParameters(std::index_sequence<I...>) {
  // Expands to one MakeParameter call per index at compile time; the 26 entries are 6 general
  // parameters plus 2 for each of 10 bands.
  return {MakeParameter(static_cast<int32_t>(I))...};
}

struct TParamEQ : TUnitBase {
  static constexpr const char* Name = "Parametric equalizer";
  static constexpr uint32_t Code = QXPParamEQ::Code;
  static constexpr int32_t Flags = QXPParamEQ::Flags;
  static constexpr int32_t StateBytes = QXPParamEQ::StateBytes;
  static constexpr std::array<TParameterInfo, 26> Parameters = MakeParameters(std::make_index_sequence<26>());

  TConfig Config{};
  // Derived coefficients and filter positions.
  std::array<TBand, BandCount> Bands;
  int32_t LastMode = -1;
  int32_t LastPreAmp = -1;
  int32_t LastOctave = -1;
  float PreAmpGain = 0;
  // Shared by every channel, band and pass, so they may advance only after all of these have
  // handled the current sample.
  int32_t I = 0, J = 2, K = 1;
  std::vector<TChannel> Channels;
  int32_t ChannelCount = 0;
  double InvSampleRate = 0;
  int32_t SampleRate = 0;

  TParamEQ() {
    InitEQ(Config, ISOFrequencies);
    ProcessEQInit();
  }

  // Every band, the pre-amplifier and the mode are marked as not computed; histories cleared.
  void ProcessEQInit() {
    for (TBand& b : Bands) b = TBand{};
    LastMode = LastPreAmp = LastOctave = -1;
    PreAmpGain = 0;
    I = 0;
    J = 2;
    K = 1;
    for (TChannel& c : Channels) c = TChannel{};
  }

  void* StateBlock() { return &Config; }
  // Brings a block written from outside into range. Mode is left alone, since values above 2 act
  // as the 24 dB range, and frequencies are left to SetBandPassFilter, which rejects unusable
  // ones.
  void AfterWrite() {
    Config.Active = Config.Active != 0;
    Config.Cascade = Config.Cascade != 0;
    Config.AdditionalCascade = Config.AdditionalCascade != 0;
    Config.PreAmp = std::min<uint16_t>(Config.PreAmp, 4800);
    Config.Octave = std::max(Config.Octave, 0);
    for (uint16_t& g : Config.Gains) g = std::min<uint16_t>(g, 4800);
  }

  // Decibels of a gain word with two decimals; empty for a mode above 2.
  std::string DecibelText(int32_t Word) const {
    if (Config.Mode > 2) return std::string();
    const int32_t range = RangeOf(Config.Mode);
    return FixedText(static_cast<double>(Word) * 2 * range / 4800.0 - range, 2);
  }
  std::string Display(int32_t n) {
    switch (n) {
      case 0:
        return Config.Active ? "On" : "Off";
      case 1:
        return Config.Mode == 0 ? "6 dB" : Config.Mode == 1 ? "12 dB" : Config.Mode == 2 ? "24 dB" : "";
      case 2:
        return DecibelText(Config.PreAmp);
      case 3:
        return FixedText(static_cast<float>(Config.Octave) * (1.0f / 65536.0f), 2);
      case 4:
        return Config.Cascade ? "On" : "Off";
      case 5:
        return Config.AdditionalCascade ? "On" : "Off";
      default: {
        const int32_t b = (n - 6) / 2;
        return (n - 6) % 2 == 0 ? SignedDigits(Config.Frequencies[b]) : DecibelText(Config.Gains[b]);
      }
    }
  }
  float Get(int32_t n) {
    switch (n) {
      case 0:
        return Config.Active ? 1.0f : 0.0f;
      case 1:
        return Config.Mode * 0.5f;
      case 2:
        return static_cast<float>(Config.PreAmp) / 4800.0f;
      case 3:
        return static_cast<float>(Config.Octave) / 2147483647.0f;
      case 4:
        return Config.Cascade ? 1.0f : 0.0f;
      case 5:
        return Config.AdditionalCascade ? 1.0f : 0.0f;
      default: {
        const int32_t b = (n - 6) / 2;
        return (n - 6) % 2 == 0 ? static_cast<float>(Config.Frequencies[b]) / 65535.0f
                                : static_cast<float>(Config.Gains[b]) / 4800.0f;
      }
    }
  }
  // Values outside 0..1 are brought into it, so every field of the configuration stays in the
  // range it is read in (the largest bandwidth is 2^31 - 1, not the wrapped -2^31).
  void Set(int32_t n, float Value) {
    const float v = ClampValue(Value, 0.0f, 1.0f);
    switch (n) {
      case 0:
        Config.Active = v > 0.5f;
        break;
      case 1:
        // The modes sit at 0, 0.5 and 1, the values Get returns; 0.3 doubles to 0.6 and rounds to
        // mode 1.
        Config.Mode = static_cast<uint8_t>(RoundInt(v + v));
        break;
      case 2:
        Config.PreAmp = static_cast<uint16_t>(RoundInt(v * 4800.0f));
        break;
      case 3:
        // The range is very wide: one octave, the word 65536, already lies at v = 1/32768.
        Config.Octave = std::max(0, RoundInt(static_cast<double>(v * 2147483648.0f)));
        break;
      case 4:
        Config.Cascade = v > 0.5f;
        break;
      case 5:
        Config.AdditionalCascade = v > 0.5f;
        break;
      default: {
        const int32_t b = (n - 6) / 2;
        if ((n - 6) % 2 == 0) {
          Config.Frequencies[b] = static_cast<uint16_t>(RoundInt(v * 65535.0f));
        } else {
          Config.Gains[b] = static_cast<uint16_t>(RoundInt(v * 4800.0f));
        }
      }
    }
  }

  void Reset() { ProcessEQInit(); }
  void SetSampleRate(int32_t Value) {
    SampleRate = SaneSampleRate(Value);
    InvSampleRate = SampleRate > 0 ? 1.0 / SampleRate : 0.0;
    // Process compares frequency words, not the sample rate, so without this the bands would keep
    // coefficients made for the old rate.
    ProcessEQInit();
  }
  void SetBufferSettings(int32_t, int32_t NewChannels) {
    if (NewChannels < 0) NewChannels = 0;
    // An unchanged channel count returns early and keeps the histories, so the sound is not
    // interrupted.
    if (NewChannels == ChannelCount) return;
    ChannelCount = NewChannels;
    Channels.assign(static_cast<size_t>(NewChannels), TChannel{});
    ProcessEQInit();
  }

  // The band-pass section of a band at F0 Hz. A band without a real design (0 Hz, at or above
  // half the sample rate, or a result whose poles do not lie inside the unit circle) gets zero
  // coefficients and contributes nothing.
  TCoefficients SetBandPassFilter(int32_t F0) const {
    TCoefficients zero;
    // At 22050 Hz, for example, a 16000 Hz band is dropped because 32000 exceeds the rate.
    if (F0 <= 0 || SampleRate <= 0 || 2 * F0 >= SampleRate) return zero;
    const float o = static_cast<float>(Config.Octave) * (1.0f / 65536.0f);
    const float p = Power(2.0f, o * 0.5f);
    // The lower band edge, half the bandwidth below the centre: 1000 Hz with one octave gives 1000
    // / 1.414, about 707 Hz.
    const double f1 = F0 / static_cast<double>(p);
    const double t0 = 6.283185307179586 * F0 * InvSampleRate;
    const double t = 6.283185307179586 * f1 * InvSampleRate;
    const double g = 0.4999999999999999;
    const double ct0 = std::cos(t0), ct = std::cos(t), st = std::sin(t);
    const double a = g * ct0 * ct0 - 0.9999999999999998 * ct * ct0 + g - st * st;
    const double b = 0.9999999999999998 * ct * ct + g * ct0 * ct0 - 0.9999999999999998 * ct * ct0 - g + st * st;
    const double c = 0.12499999999999997 * ct0 * ct0 - 0.24999999999999994 * ct * ct0 + 0.12499999999999997 -
                     0.25 * st * st;
    // a, b and c form a quadratic equation for beta; k is the squared distance of its roots from
    // their midpoint h, and the smaller root is used. A negative k has no real root, and the
    // negated test also catches NaN.
    const double k = -((c - b * b / (4 * a)) / a);
    if (!(k >= 0) || !std::isfinite(k)) return zero;
    const double h = -(b / (2 * a));
    const double beta = h - std::sqrt(k);
    TCoefficients r;
    r.Beta = static_cast<float>(2 * beta);
    // This equals (1 - Beta) / 2, which gives the section a gain of exactly 1 at F0, so the level
    // of a band there is set by its gain factor.
    r.Alpha = static_cast<float>(2 * ((0.5 - beta) * 0.5));
    r.Gamma = static_cast<float>(2 * (0.5 + beta) * ct0);
    // y[n] = Alpha (x[n] - x[n-2]) + Gamma y[n-1] - Beta y[n-2] is stable when |Beta| < 1 and
    // |Gamma| < 1 + Beta.
    if (!std::isfinite(r.Beta) || !std::isfinite(r.Alpha) || !std::isfinite(r.Gamma) ||
        !(std::fabs(r.Beta) < 1.0f) || !(std::fabs(r.Gamma) < 1.0f + r.Beta)) {
      return zero;
    }
    return r;
  }

  void Process(float** In, float** Out, int32_t Samples, int32_t ChannelsIn) {
    if (!Config.Active) {
      for (int32_t c = 0; c < ChannelsIn; ++c) CopyPlane(In[c], Out[c], Samples);
      return;
    }
    // The gain words are relative to the mode, so a new mode changes the linear gains even when
    // the words stay the same.
    const int32_t range = RangeOf(Config.Mode);
    // A bandwidth change redesigns every band as a frequency change does.
    const bool redesign = Config.Octave != LastOctave;
    LastOctave = Config.Octave;
    for (int32_t b = 0; b < BandCount; ++b) {
      TBand& band = Bands[static_cast<size_t>(b)];
      if (Config.Frequencies[b] != band.FilterFrequency || redesign) {
        band.FilterFrequency = Config.Frequencies[b];
        band.Coefficients = SetBandPassFilter(band.FilterFrequency);
      }
      if (Config.Gains[b] != band.GainWord || Config.Mode != LastMode) {
        band.GainWord = Config.Gains[b];
        band.Gain = LinearGain(band.GainWord, range);
      }
    }
    if (Config.PreAmp != LastPreAmp || Config.Mode != LastMode) {
      LastPreAmp = Config.PreAmp;
      PreAmpGain = LinearGain(LastPreAmp, range);
    }
    // Must follow both the band loop and the pre-amplifier check, since both compare against the
    // previous mode.
    LastMode = Config.Mode;
    const int32_t passes = Config.Cascade ? 2 : 1;
    const bool additional = Config.AdditionalCascade != 0;
    // Channels the host did not announce have no histories and pass unchanged.
    const int32_t channels = std::min(ChannelsIn, ChannelCount);
    for (int32_t c = channels; c < ChannelsIn; ++c) CopyPlane(In[c], Out[c], Samples);
    // A history that became infinite or NaN starts again from silence.
    for (int32_t c = 0; c < channels; ++c) {
      for (THistory& h : Channels[static_cast<size_t>(c)].History) {
        bool finite = true;
        for (int32_t s = 0; s < 3; ++s) finite = finite && std::isfinite(h.X[s]) && std::isfinite(h.Y[s]);
        if (!finite) h = THistory{};
      }
    }
    const float d = 1e-18f;
    // Samples form the outer loop because the ring positions are common to all channels; running a
    // whole channel first would leave the next one with the wrong slots.
    for (int32_t i = 0; i < Samples; ++i) {
      for (int32_t c = 0; c < channels; ++c) {
        TChannel& channel = Channels[static_cast<size_t>(c)];
        const float x = In[c][i] * PreAmpGain;
        float out = 0.0f;
        float cur = x;
        for (int32_t p = 0; p < passes; ++p) {
          // With Cascade alone, the second pass replaces the sum of the first. With the additional
          // cascade the sum is kept, and the second pass adds to it.
          if (!additional) out = 0.0f;
          for (int32_t b = 0; b < BandCount; ++b) {
            THistory& h = channel.History[static_cast<size_t>(b * 2 + p)];
            const TCoefficients& k = Bands[static_cast<size_t>(b)].Coefficients;
            h.X[I] = cur;
            // The difference equation runs in double, and adding and subtracting d rounds tiny
            // results to zero, so a fading filter does not feed denormal numbers back through its
            // history.
            const float y = static_cast<float>(static_cast<double>(k.Alpha) * (static_cast<double>(h.X[I]) - h.X[K]) +
                                               static_cast<double>(k.Gamma) * h.Y[J] -
                                               static_cast<double>(k.Beta) * h.Y[K] + d - d);
            h.Y[I] = y;
            out = static_cast<float>(static_cast<double>(out) + static_cast<double>(y * Bands[static_cast<size_t>(b)].Gain));
          }
          // The second pass filters the summed output of the first, not the input again.
          cur = out;
        }
        // The direct part is added once, after the passes. If no band has a valid design, the
        // output is a quarter of the amplified input.
        out = static_cast<float>(static_cast<double>(out) + static_cast<double>(x) * 0.25);
        Out[c][i] = out;
      }
      ++I;
      ++J;
      ++K;
      // The positions start at 0, 2, 1 and become 1, 0, 2, then 2, 1, 0. They always differ, so at
      // most one reaches 3 per sample and the else branches miss nothing.
      if (I == 3) {
        I = 0;
      } else if (J == 3) {
        J = 0;
      } else if (K == 3) {
        K = 0;
      }
    }
  }
};

}  // namespace

PQXPPlugin QXPCreateInstance() { return CreateRecord<TParamEQ>(); }

}  // namespace QXPParamEQ
