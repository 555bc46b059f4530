/*
 * Turns down channel pairs whose level exceeds a threshold. Process copies input to output and
 * gives each pair to Pair, which derives block constants from the parameter block, measures the
 * level over a short window and lets GainComputer update the gain applied to the sample.
 * Envelopes, windows and running sums live in the channel records and carry over between blocks.
 * Init leaves no records, so SetBufferSettings must announce the channels before they are
 * compressed. A new sample rate replaces the windows, and a new window length recomputes their
 * sums.
 */
#include "Engine/Plugins/QXP/QXPCompressor.h"

#include <array>
#include <vector>

#include "Engine/Plugins/QXP/QXPUnitRecord.h"

namespace QXPCompressor {

namespace {

using namespace QXPUnit;

// The parameter block, 34 bytes without gaps.
#pragma pack(push, 1)
struct TConfig {
  uint8_t Mode;  // 0 off, 1 mono peak, 2 mono RMS, 3 stereo peak, 4 stereo RMS; above 4 passes
  float Threshold;  // linear level
  float Ratio;  // trunc(value x 64) + 1 is the ratio
  float LookAhead;  // seconds
  float SoftHardKnee;
  float Attack;  // seconds
  float Release;  // seconds
  float InGain;  // linear gain / 8
  float OutGain;  // linear gain / 8
  uint8_t AutoOutGain;
};
#pragma pack(pop)
// StateBlock exposes this struct as raw bytes, and Single and SetSingle compute offsets into it,
// so field order, sizes and packing belong to the stored format.
static_assert(sizeof(TConfig) == StateBytes);
static_assert(offsetof(TConfig, AutoOutGain) == 33);

constexpr const char* ModeNames[] = {"Off", "Mono Peak", "Mono RMS", "Stereo Peak", "Stereo RMS"};

// Truncation of a Single toward zero; 0 when |x| >= 2^31 (and for infinities and NaN).
int32_t SoftTrunc(float x) {
  // The negated comparison is also true for NaN. The test must come first because converting a
  // float outside the int32 range is undefined in C++.
  if (!(std::fabs(x) < 2147483648.0f)) return 0;
  return static_cast<int32_t>(x);
}

// sqrt(x) approximated on the bit pattern.
float SoftSqrt(float x) {
  // Halving the distance of the bit pattern from that of 1.0 halves the exponent. 4.0 is
  // 0x40800000, half the distance gives 0x40000000, and the result is exactly 2.0; between powers
  // of four it is approximate, so 2.0 gives 1.5.
  const int64_t i = static_cast<int64_t>(std::bit_cast<uint32_t>(x));
  return std::bit_cast<float>(static_cast<uint32_t>((i - 0x3F800000) / 2 + 0x3F800000));
}

// Limits x to lo..hi without branches. With lo 0 and hi 1, x = 2 gives (2 + 1 - 1) / 2 = 1, x = -1
// gives (1 + 1 - 2) / 2 = 0, and x = 0.5 stays 0.5.
float Clip(float x, float lo, float hi) {
  const float a = static_cast<float>(std::fabs(static_cast<double>(x) - lo));
  const float b = static_cast<float>(std::fabs(static_cast<double>(x) - hi));
  return static_cast<float>((static_cast<double>(a) + (static_cast<double>(lo) + hi) - b) * 0.5);
}

// One record per channel; the records of even channels serve a channel pair.
struct TChannel {
  float EnvelopeLeft = 0, GainLeft = 0, EnvelopeRight = 0, GainRight = 0;
  float LevelLeft = 0, LevelRight = 0;
  float PeakDecay = 0;
  float InputGain = 0;
  std::vector<std::array<float, 2>> Window;  // SampleRate entries, left and right
  // The rate the window was sized for; Process renews the window when it differs from the current
  // rate, and 0 marks a window that was given up.
  int32_t WindowSampleRate = 0;
  int32_t WindowPosition = 0;
  // Sum covers the whole window and is updated by adding and subtracting; Total only adds,
  // starting again at position 0, and replaces Sum at each wrap.
  float SumLeft = 0, SumRight = 0, TotalLeft = 0, TotalRight = 0;
  int32_t WindowLength = 0;
  float InvWindowLength = 0;
};

// The per-block values of the pair routine.
struct TBlock {
  float Attack, Release, Knee, InverseRatio, Threshold, OutputGain;
};

// Follows the level with a one-pole envelope, then moves the gain toward its target. Above the
// threshold the target is (Threshold / Envelope)^(1 - 1 / ratio): with threshold 0.25, envelope 1
// and ratio 4 it is 0.25^0.75, about 0.354, so 12 dB over the threshold becomes 3 dB over. At
// ratio 1 the exponent is 0 and the target stays 1.
void GainComputer(const TBlock& b, float& Envelope, float Level, float& Gain) {
  Envelope = Flush(Envelope);
  Level = std::fabs(Flush(Level));
  // A coefficient near 1 keeps most of the old envelope and so reacts slowly; 0 takes over the new
  // level at once.
  const float c = Level > Envelope ? b.Attack : b.Release;
  Envelope = static_cast<float>((1.0 - c) * Level + static_cast<double>(c) * Envelope);
  float target = 1.0f;
  const float exponent = 1.0f - b.InverseRatio;
  if (Envelope > b.Threshold && exponent != 0.0f) target = Power(b.Threshold / Envelope, exponent);
  // Knee is the share of the remaining distance covered per sample, so 1 reaches the target
  // immediately.
  Gain = Flush(static_cast<float>(Gain + (static_cast<double>(target) - Gain) * b.Knee));
}

struct TCompressor : TUnitBase {
  static constexpr const char* Name = "Compressor/Limiter";
  static constexpr uint32_t Code = QXPCompressor::Code;
  static constexpr int32_t Flags = QXPCompressor::Flags;
  static constexpr int32_t StateBytes = QXPCompressor::StateBytes;
  static constexpr TParameterInfo Parameters[] = {
      {"Mode", "", 0, 4},           {"Threshold", "dB", 0, 100000}, {"Ratio", "", 0, 100},
      {"LookAhead", "ms", 0, 1000}, {"SoftHardKnee", "%", 0, 100},  {"Attack", "ms", 0, 1000},
      {"Release", "ms", 0, 1000},   {"InGain", "dB", 0, 1000},      {"OutGain", "dB", 0, 1000},
      {"AutoOutGain", "", 0, 1}};

  TConfig Config{};
  std::vector<TChannel> ChannelData;
  int32_t ChannelCount = 0;
  int32_t SampleRate = 44100;

  TCompressor() { Init(); }

  int32_t Init() {
    Config.Mode = 2;
    Config.Threshold = 0.75f;
    // 0.046875 x 64 = 3, so the default ratio is 4:1. The two gains of 0.125 below mean 1.0 after
    // their factor of 8.
    Config.Ratio = 0.046875f;
    Config.LookAhead = 0.001f;
    Config.SoftHardKnee = 1.0f;
    Config.Attack = 0.3f;
    Config.Release = 0.2f;
    Config.InGain = 0.125f;
    Config.OutGain = 0.125f;
    Config.AutoOutGain = 0;
    // Without records Process has no pairs to work on and passes the input through until
    // SetBufferSettings is called.
    ChannelData.clear();
    ChannelCount = 0;
    SampleRate = 44100;
    return 1;
  }

  // Parameters 1..8 are the Singles at offsets 1, 5, ... 29.
  float Single(int32_t n) const {
    float v;
    // The packed floats start at odd offsets, so they are copied as bytes instead of being read
    // through a float pointer. Parameter 3, for example, is at 1 + 4 x 2 = 9, which is LookAhead.
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&Config) + 1 + 4 * (n - 1), 4);
    return v;
  }
  void SetSingle(int32_t n, float v) { std::memcpy(reinterpret_cast<uint8_t*>(&Config) + 1 + 4 * (n - 1), &v, 4); }

  void* StateBlock() { return &Config; }
  // Brings a block written from outside back into range. Mode is left as written; Display and
  // Process both check for values above 4.
  void AfterWrite() {
    for (int32_t n = 1; n <= 8; ++n) SetSingle(n, ClampValue(Single(n), 0.0f, 1.0f));
    Config.AutoOutGain = Config.AutoOutGain != 0 ? 1 : 0;
  }
  // The ratio applied and shown.
  int32_t RatioOf(float Value) const { return TruncInt(Value * 64.0f) + 1; }

  std::string Display(int32_t n) {
    switch (n) {
      case 0:
        return Config.Mode <= 4 ? ModeNames[Config.Mode] : "";
      case 1:
        return QXPUnitFrame::DecibelText(Single(1));
      case 2: {
        const int32_t r = RatioOf(Single(2));
        return (r > 0 ? SignedDigits(r) : std::string("-Inf.")) + ":1";
      }
      case 3:
      case 5:
      case 6:
        return SignedDigits(TruncInt(Single(n) * 1000.0f));
      case 4:
        return SignedDigits(TruncInt(Single(n) * 100.0f));
      case 7:
      case 8:
        return QXPUnitFrame::DecibelText(Single(n) * 8.0f);
      default:
        return Config.AutoOutGain ? "On" : "Off";
    }
  }
  float Get(int32_t n) {
    if (n == 0) return Config.Mode * 0.25f;
    if (n == 9) return Config.AutoOutGain ? 1.0f : 0.0f;
    return Single(n);
  }
  void Set(int32_t n, float Value) {
    if (n == 0) {
      // The five modes lie 0.25 apart and the product is truncated: 0.6 gives 2.4 and so mode 2,
      // and mode 4 needs the full 1.0.
      Config.Mode = static_cast<uint8_t>(TruncInt(ClampValue(Value, 0.0f, 1.0f) * 4.0f));
    } else if (n == 9) {
      Config.AutoOutGain = Value >= 0.5f ? 1 : 0;
    } else {
      SetSingle(n, ClampValue(Value, 0.0f, 1.0f));
    }
  }

  void NewRing(TChannel& r) {
    // A full second of entries is more than Pair needs, since it limits the window to a tenth of a
    // second, so changing LookAhead needs no allocation while processing.
    r.Window.assign(static_cast<size_t>(SampleRate), {0.0f, 0.0f});
    r.WindowSampleRate = SampleRate;
    r.WindowPosition = 0;
    r.SumLeft = r.SumRight = r.TotalLeft = r.TotalRight = 0.0f;
    r.WindowLength = 0;  // the next block derives it and resynchronises the sums
  }
  void SetSampleRate(int32_t Value) {
    // Pair divides by the sample rate and writes at least one window entry, so the rate must not
    // be 0.
    SampleRate = std::max(1, SaneSampleRate(Value));
    for (TChannel& r : ChannelData) NewRing(r);
  }
  void SetBufferSettings(int32_t, int32_t Channels) {
    for (TChannel& r : ChannelData) {
      r.Window = {};
      r.WindowSampleRate = 0;
    }
    // Records that survive the resize keep their envelopes and gains; NewRing renews just the
    // window and its sums.
    ChannelData.resize(static_cast<size_t>(std::max(0, Channels)));
    ChannelCount = static_cast<int32_t>(ChannelData.size());
    for (TChannel& r : ChannelData) NewRing(r);
  }
  void Reset() {
    for (TChannel& r : ChannelData) {
      // The envelope restarts at full scale, so with a threshold below 1 it first has to fall at
      // the release rate. The gain restarts at 1 instead of fading in from 0.
      r.EnvelopeLeft = r.EnvelopeRight = r.GainLeft = r.GainRight = 1.0f;
      // The position can stay where it is, because a zeroed window and zero sums agree at every
      // position. A window of another rate is skipped here, since Process replaces it.
      if (r.WindowSampleRate == SampleRate) std::fill(r.Window.begin(), r.Window.end(), std::array<float, 2>{});
      r.SumLeft = r.SumRight = r.TotalLeft = r.TotalRight = 0.0f;
    }
  }

  void Process(float** In, float** Out, int32_t Samples, int32_t Channels) {
    for (TChannel& r : ChannelData) {
      if (r.WindowSampleRate != SampleRate) NewRing(r);
    }
    // Copying first gives the bypass modes and the channels without records their output, and lets
    // Pair work in place on Out.
    for (int32_t c = 0; c < Channels; ++c) CopyPlane(In[c], Out[c], Samples);
    if (Config.Mode == 0 || Config.Mode > 4) return;
    // Channels the host did not announce have no record and pass unchanged.
    const int32_t channels = std::min(Channels, ChannelCount);
    // With three channels, record 0 serves channels 0 and 1, and record 2 serves channel 2 alone;
    // record 1 is not used for detection.
    for (int32_t k = 0; k < channels; k += 2) {
      Pair(ChannelData[static_cast<size_t>(k)], Out[k], k + 1 < channels ? Out[k + 1] : nullptr, Samples);
    }
  }

  // A pair of channels, or a single last channel when Right is null (its samples are scaled once).
  void Pair(TChannel& r, float* Left, float* Right, int32_t Samples) {
    const int32_t sr = SampleRate;
    const float attack = Single(5), release = Single(6), lookAhead = Single(3), knee = Single(4);
    TBlock b;
    // Scales the decay per entry so that it lasts equally long at other rates: at 88200 Hz the
    // exponent is 0.5, and two entries decay as much as one at 44100 Hz.
    r.PeakDecay = Power(0.9998f, static_cast<float>(44100.0 / sr));
    // The envelope closes all but 1/e of a gap within the attack time: 0.3 s at 44100 Hz gives
    // exp(-1/13230), about 0.99992. Zero is handled apart to avoid the division.
    b.Attack = attack == 0.0f ? 0.0f
                              : static_cast<float>(std::exp(static_cast<double>(-1.0f / (static_cast<float>(sr) * attack))));
    b.Release = release == 0.0f
                    ? 0.0f
                    : static_cast<float>(std::exp(static_cast<double>(-1.0f / (static_cast<float>(sr) * release))));
    // Window length in samples: 0.001 s at 44100 Hz gives 44, and anything above 0.1 s is cut to
    // 4410. The last max is needed for rates below 10 Hz, where sr / 10 is 0.
    int32_t length = SoftTrunc(static_cast<float>(sr) * lookAhead);
    length = std::max(length, 1);
    length = std::min(length, sr / 10);
    length = std::max(length, 1);
    r.InvWindowLength = 1.0f / static_cast<float>(length);
    if (length != r.WindowLength) {
      // The window changed: restart the position inside it and make the sums exact again.
      r.WindowLength = length;
      if (r.WindowPosition >= length || r.WindowPosition < 0) r.WindowPosition = 0;
      double sumLeft = 0, sumRight = 0, totalLeft = 0, totalRight = 0;
      for (int32_t e = 0; e < length; ++e) {
        sumLeft += r.Window[static_cast<size_t>(e)][0];
        sumRight += r.Window[static_cast<size_t>(e)][1];
        // Total must hold just the entries before the write position, as if they had been added
        // since the last wrap; otherwise the next wrap would load a wrong Sum.
        if (e < r.WindowPosition) {
          totalLeft += r.Window[static_cast<size_t>(e)][0];
          totalRight += r.Window[static_cast<size_t>(e)][1];
        }
      }
      r.SumLeft = static_cast<float>(sumLeft);
      r.SumRight = static_cast<float>(sumRight);
      r.TotalLeft = static_cast<float>(totalLeft);
      r.TotalRight = static_cast<float>(totalRight);
    }
    const float e = static_cast<float>(sr / 44100.0);
    // At 44100 Hz a setting of 0.1 gives a share of 0.01 per sample and 1.0 gives 1, while the
    // lower limit of 3e-5 keeps the gain moving at a setting of 0.
    b.Knee = Flush(Clip(Power(Clip(knee * knee, 3e-5f, 1.0f), e), Power(3e-5f, e), 1.0f));
    b.InverseRatio = static_cast<float>(1.0 / RatioOf(Single(2)));
    b.Threshold = Single(1);
    const uint8_t mode = Config.Mode;
    const bool peak = mode == 1 || mode == 3;
    if (Config.AutoOutGain) {
      const float g = peak ? b.Threshold : b.Threshold * b.Threshold;
      // Both branches aim at 1 / Threshold: at 0.5 the peak modes get 2 directly, and the RMS
      // modes get SoftSqrt(1 / 0.25) = 2. A threshold of 0 falls back to 1 to avoid dividing by
      // zero.
      b.OutputGain = g == 0.0f ? 1.0f : peak ? 1.0f / g : SoftSqrt(1.0f / g);
    } else {
      b.OutputGain = Single(8) * 8.0f;
    }
    r.InputGain = Single(7) * 8.0f;
    const float ig = r.InputGain;
    const float decay = r.PeakDecay;
    auto* window = r.Window.data();

    for (int32_t i = 0; i < Samples; ++i) {
      const float L = Left[i];
      // A single channel stands in for both sides, so the mono average equals the channel itself.
      const float R = Right ? Right[i] : L;
      // Detector.
      switch (mode) {
        case 1:
        case 3: {
          window[r.WindowPosition] = {L * ig, R * ig};
          if (++r.WindowPosition >= length) r.WindowPosition = 0;
          float pl = 0.0f, pr = 0.0f;
          // The whole window is scanned for each sample, so the cost grows with LookAhead: 44
          // entries at 0.001 s and 44100 Hz, 4410 at the limit.
          for (int32_t k = 0; k < length; ++k) {
            if (mode == 1) {
              pl = pl * decay;
              const float v = static_cast<float>(
                  std::fabs((static_cast<double>(window[k][0]) + static_cast<double>(window[k][1])) * 0.5));
              if (v > pl) pl = v;
            } else {
              pl = pl * decay;
              pr = pr * decay;
              const float vl = std::fabs(window[k][0]);
              const float vr = std::fabs(window[k][1]);
              if (vl > pl) pl = vl;
              if (vr > pr) pr = vr;
            }
          }
          r.LevelLeft = pl;
          r.LevelRight = mode == 1 ? pl : pr;
          break;
        }
        case 2: {
          const double m = ((static_cast<double>(L) + R) * 0.5) * ig;
          const float s = static_cast<float>(m * m);
          auto& entry = window[r.WindowPosition];
          // The square about to be overwritten leaves the sum and the new one enters, so the cost
          // does not depend on the window length.
          r.SumLeft = static_cast<float>(static_cast<double>(r.SumLeft) - entry[0] + s);
          r.TotalLeft = r.TotalLeft + s;
          entry[0] = s;
          if (++r.WindowPosition >= length) {
            r.WindowPosition = 0;
            // After a full pass Total holds the squares of the whole window without any
            // subtraction, so rounding errors in Sum last no longer than one pass.
            r.SumLeft = r.TotalLeft;
            r.TotalLeft = 0.0f;
          }
          const float mean = r.SumLeft * r.InvWindowLength;
          // The lower bound also keeps a mean that rounding made slightly negative away from the
          // square root.
          r.LevelLeft = r.LevelRight = mean > 1e-18 ? static_cast<float>(std::sqrt(static_cast<double>(mean))) : 0.0f;
          break;
        }
        default: {
          const double ml = static_cast<double>(L) * ig, mr = static_cast<double>(R) * ig;
          const float sl = static_cast<float>(ml * ml), sr2 = static_cast<float>(mr * mr);
          auto& entry = window[r.WindowPosition];
          r.SumLeft = static_cast<float>(static_cast<double>(r.SumLeft) - entry[0] + sl);
          r.SumRight = static_cast<float>(static_cast<double>(r.SumRight) - entry[1] + sr2);
          r.TotalLeft = r.TotalLeft + sl;
          r.TotalRight = r.TotalRight + sr2;
          entry[0] = sl;
          entry[1] = sr2;
          if (++r.WindowPosition >= length) {
            r.WindowPosition = 0;
            r.SumLeft = r.TotalLeft;
            r.SumRight = r.TotalRight;
            r.TotalLeft = r.TotalRight = 0.0f;
          }
          const float meanLeft = r.SumLeft * r.InvWindowLength;
          const float meanRight = r.SumRight * r.InvWindowLength;
          r.LevelLeft = meanLeft > 1e-18 ? static_cast<float>(std::sqrt(static_cast<double>(meanLeft))) : 0.0f;
          r.LevelRight = meanRight > 1e-18 ? static_cast<float>(std::sqrt(static_cast<double>(meanRight))) : 0.0f;
          break;
        }
      }
      // Gain computer, left half then right half.
      GainComputer(b, r.EnvelopeLeft, r.LevelLeft, r.GainLeft);
      GainComputer(b, r.EnvelopeRight, r.LevelRight, r.GainRight);
      // Adding and subtracting 1e-18 in double rounds results below about 1e-34 to zero, so no
      // denormal floats are written. Compiler options that reorder floating-point arithmetic would
      // remove the effect.
      Left[i] = static_cast<float>(static_cast<double>(L) * r.GainLeft * ig * b.OutputGain + 1e-18 - 1e-18);
      if (Right) {
        Right[i] = static_cast<float>(static_cast<double>(R) * r.GainRight * ig * b.OutputGain + 1e-18 - 1e-18);
      }
    }
  }
};

}  // namespace

PQXPPlugin QXPCreateInstance() { return CreateRecord<TCompressor>(); }

}  // namespace QXPCompressor
