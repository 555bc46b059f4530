/*
 * Clips samples to a symmetric threshold and then applies a gain, so the output limit is the
 * threshold times that gain. The three values are clamped to 0..1 by Set and AfterWrite and read
 * afresh in each block. No signal state is kept, so blocks are independent of each other.
 */
#include "Engine/Plugins/QXP/QXPDistortion.h"

#include "Engine/Plugins/QXP/QXPUnitRecord.h"

namespace QXPDistortion {

namespace {

using namespace QXPUnit;

struct TDistortion : TUnitBase {
  static constexpr const char* Name = "Distortion";
  static constexpr uint32_t Code = QXPDistortion::Code;
  static constexpr int32_t Flags = QXPDistortion::Flags;
  static constexpr int32_t StateBytes = QXPDistortion::StateBytes;
  static constexpr TParameterInfo Parameters[] = {
      {"Threshold", "%", 0, 100}, {"Gain", "dB", 0, 100}, {"PhaseInversor", "", 0, 1}};

  // The parameter block: three 0..1 values.
  float Values[3] = {1.0f, 0.125f, 0.0f};  // Threshold, Gain (8 x value is the linear gain), PhaseInversor

  void* StateBlock() { return Values; }
  void AfterWrite() {
    for (float& v : Values) v = ClampValue(v, 0.0f, 1.0f);
  }
  std::string Display(int32_t n) {
    switch (n) {
      case 0:
        return QXPUnitFrame::DecimalDigits(RoundInt(100.0f * Values[0]));
      case 1:
        return QXPUnitFrame::DecibelText(8.0f * Values[1]);
      default:
        return OnOff(Values[2]);
    }
  }
  float Get(int32_t n) { return Values[n]; }
  void Set(int32_t n, float Value) { Values[n] = ClampValue(Value, 0.0f, 1.0f); }

  void Process(float** In, float** Out, int32_t Samples, int32_t Channels) {
    const float t = Values[0];
    float g = 8.0f * Values[1];
    for (int32_t c = 0; c < Channels; ++c) {
      for (int32_t i = 0; i < Samples; ++i) {
        float x = In[c][i];
        // With threshold 0.5 and a gain of 2, an input of 0.8 is cut to 0.5 and leaves as 1.0. A
        // threshold of 0 silences the output.
        if (x > t) x = t;
        if (x < -t) x = -t;
        Out[c][i] = x * g;
      }
      // The sign flips after each channel, so channels 1, 3 and so on are inverted; g is local,
      // and channel 0 starts upright in every block.
      if (Values[2] >= 0.5f) g = -g;
    }
  }
};
static_assert(sizeof(TDistortion) == StateBytes);

}  // namespace

PQXPPlugin QXPCreateInstance() { return CreateRecord<TDistortion>(); }

}  // namespace QXPDistortion
