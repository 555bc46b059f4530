#include "Engine/Plugins/QXP/QXPBassBooster.h"

#include <array>
#include <numbers>
#include <vector>

#include "Engine/Plugins/QXP/QXPUnitRecord.h"

namespace QXPBassBooster {

namespace {

using namespace QXPUnit;

// Width from the bandwidth parameter: 0.1 .. 4.1 over 0..1.
float CalculateBandwidth(float x) { return static_cast<float>(4.0 * static_cast<double>(Power(x, 4.0f)) + 0.1); }

struct TBassBooster : TUnitBase {
  static constexpr const char* Name = "Bass Booster";
  static constexpr uint32_t Code = QXPBassBooster::Code;
  static constexpr int32_t Flags = QXPBassBooster::Flags;
  static constexpr int32_t StateBytes = QXPBassBooster::StateBytes;
  static constexpr TParameterInfo Parameters[] = {
      {"Frequency", "Hz", 0, 22050}, {"Bandwidth", "%", 0, 1000}, {"dB Boost", "dB", 0, 640}};
  // What a parameter value is shown as: value x scale.
  static constexpr float DisplayScale[] = {22050.0f, 100.0f, 64.0f};

  // The parameter block: Frequency (x 22050 Hz), Bandwidth, Boost (x 64 dB).
  float Values[3] = {static_cast<float>(200.0 / 22050.0), 0.25f, 0.1875f};
  // Working state: per channel y1, y2, x1, x2.
  std::vector<std::array<float, 4>> ChannelStates;
  int32_t ChannelCount = 0;
  float SampleRate = 0.0f;
  float B0 = 0, B1 = 0, B2 = 0, A0 = 0, A1 = 0, A2 = 0;
  bool NeedsReset = false;
  bool CoefficientsValid = false;

  void* StateBlock() { return Values; }
  void AfterWrite() {
    for (float& v : Values) v = ClampValue(v, 0.0f, 1.0f);
  }
  std::string Display(int32_t n) { return FixedText(Values[n] * DisplayScale[n], 1); }
  float Get(int32_t n) { return Values[n]; }
  void Set(int32_t n, float Value) {
    Values[n] = ClampValue(Value, 0.0f, 1.0f);
    CoefficientsValid = false;
  }
  void Reset() { NeedsReset = true; }
  void SetSampleRate(int32_t Value) {
    SampleRate = static_cast<float>(SaneSampleRate(Value));
    NeedsReset = true;
  }
  void SetBufferSettings(int32_t, int32_t Channels) {
    if (Channels < 0) Channels = 0;
    if (Channels == ChannelCount) return;
    ChannelCount = Channels;
    ChannelStates.resize(static_cast<size_t>(Channels));
    NeedsReset = true;
  }

  // The low shelf of the audio equalizer cookbook with the term 2 sqrt(A) alpha written as
  // beta x sin(w). Beta is held at sqrt(A) / 4 or more (a shelf Q of at most 4): below that the
  // poles reach or leave the unit circle and the recursion does not settle.
  void CalculateCoefficients() {
    const float boostDB = (Values[2] * 64.0f) / 40.0f;
    const float A = Power(10.0f, boostDB);
    // At and above half the sample rate the shelf is no longer defined; the frequency is held there.
    double omega = static_cast<double>(Values[0]) * 22050.0 * 6.283185307179586 / static_cast<double>(SampleRate);
    if (!(omega <= std::numbers::pi)) omega = std::numbers::pi;
    const float w = static_cast<float>(omega);
    const float cs = static_cast<float>(std::cos(static_cast<double>(w)));
    const float sn = static_cast<float>(std::sin(static_cast<double>(w)));
    const float bw = CalculateBandwidth(Values[1]);
    const double a = A, c = cs, s = sn;
    double beta = std::sqrt(a + a) / static_cast<double>(bw) - a * a;
    const double betaFloor = std::sqrt(a) / 4.0;
    if (beta < betaFloor) beta = betaFloor;
    const float b = static_cast<float>(beta);
    const double bs = static_cast<double>(b) * s;
    B0 = static_cast<float>(a * ((a + 1) - (a - 1) * c + bs));
    B1 = static_cast<float>(2 * a * ((a - 1) - (a + 1) * c));
    B2 = static_cast<float>(a * ((a + 1) - (a - 1) * c - bs));
    A0 = static_cast<float>((a + 1) + (a - 1) * c + bs);
    A1 = static_cast<float>(-2 * ((a - 1) + (a + 1) * c));
    A2 = static_cast<float>((a + 1) + (a - 1) * c - bs);
    A0 = Flush(A0);
    if (A0 == 0.0f) {
      B0 = B1 = B2 = A1 = A2 = 0.0f;
    } else {
      A1 = Flush(static_cast<float>(-static_cast<double>(A1) / A0));
      A2 = Flush(static_cast<float>(-static_cast<double>(A2) / A0));
      B0 = Flush(static_cast<float>(static_cast<double>(B0) / A0));
      B1 = Flush(static_cast<float>(static_cast<double>(B1) / A0));
      B2 = Flush(static_cast<float>(static_cast<double>(B2) / A0));
    }
    CoefficientsValid = true;
  }

  void Process(float** In, float** Out, int32_t Samples, int32_t Channels) {
    // A block the unit was not set up for, or no sample rate yet: the input passes unchanged
    // (every output value is written in any case).
    if (Channels != ChannelCount || !(SampleRate > 0.0f)) {
      for (int32_t c = 0; c < Channels; ++c) CopyPlane(In[c], Out[c], Samples);
      return;
    }
    if (NeedsReset) {
      for (auto& state : ChannelStates) state = {};
      NeedsReset = false;
      CoefficientsValid = false;
    }
    if (!CoefficientsValid) CalculateCoefficients();
    for (int32_t c = 0; c < Channels; ++c) {
      auto& h = ChannelStates[static_cast<size_t>(c)];
      float y1 = Flush(h[0]), y2 = Flush(h[1]), x1 = Flush(h[2]), x2 = Flush(h[3]);
      const float* in = In[c];
      float* out = Out[c];
      for (int32_t i = 0; i < Samples; ++i) {
        const float x = in[i];
        const float y = static_cast<float>(static_cast<double>(B0) * x + static_cast<double>(B1) * x1 +
                                           static_cast<double>(B2) * x2 + static_cast<double>(A1) * y1 +
                                           static_cast<double>(A2) * y2 + 1e-24);
        y2 = y1;
        y1 = y;
        x2 = x1;
        x1 = x;
        out[i] = y;
      }
      h = {y1, y2, x1, x2};
    }
  }
};
static_assert(sizeof(TBassBooster::Values) == StateBytes);

}  // namespace

PQXPPlugin QXPCreateInstance() { return CreateRecord<TBassBooster>(); }

}  // namespace QXPBassBooster
