/*
 * Lets samples through at a reduced rate, rounds them to a coarse grid and outputs zero in
 * between. Process adds Rate to a phase for each sample and passes the input when the phase
 * exceeds 1. The phase carries over between blocks, so the pattern continues across block borders,
 * and Reset restarts it.
 */
#include "Engine/Plugins/QXP/QXPDecimator.h"

#include "Engine/Plugins/QXP/QXPUnitRecord.h"

namespace QXPDecimator {

namespace {

using namespace QXPUnit;

struct TDecimator : TUnitBase {
  static constexpr const char* Name = "Decimator";
  static constexpr uint32_t Code = QXPDecimator::Code;
  static constexpr int32_t Flags = QXPDecimator::Flags;
  static constexpr int32_t StateBytes = QXPDecimator::StateBytes;
  static constexpr TParameterInfo Parameters[] = {{"Bits", "bits", 0, 31}, {"Rate", "%", 0, 100}};

  // The parameter block.
  float Bits = 1.0f;
  float Rate = 1.0f;
  // Working state: the rate accumulator.
  float Phase = 0.0f;

  int32_t Init() {
    Bits = 1.0f;
    Rate = 1.0f;
    Phase = 0.0f;
    return 1;
  }
  void Reset() { Phase = 0.0f; }
  void* StateBlock() { return &Bits; }
  void AfterWrite() {
    Bits = ClampValue(Bits, 0.0f, 1.0f);
    Rate = ClampValue(Rate, 0.0f, 1.0f);
  }
  std::string Display(int32_t n) {
    return QXPUnitFrame::DecimalDigits(n == 0 ? RoundInt(31.0f * Bits) + 1 : RoundInt(100.0f * Rate));
  }
  float Get(int32_t n) { return n == 0 ? Bits : Rate; }
  void Set(int32_t n, float Value) { (n == 0 ? Bits : Rate) = ClampValue(Value, 0.0f, 1.0f); }

  void Process(float** In, float** Out, int32_t Samples, int32_t Channels) {
    // If s is 3, q is 8 and an input of 0.3 becomes 2.4, rounds to 2 and leaves as 0.25. Display
    // shows s + 1.
    const int32_t s = RoundInt(31.0f * Bits);
    // 1 shl 31 is the most negative 32-bit integer; the scale-back then carries the sign again.
    const int32_t q = static_cast<int32_t>(static_cast<uint32_t>(1) << s);
    const float r = static_cast<float>(1.0 / q);
    float phase = Phase;
    for (int32_t c = 0; c < Channels; ++c) {
      phase = Phase;  // every channel of a block starts from the same phase
      for (int32_t i = 0; i < Samples; ++i) {
        phase = phase + Rate;
        float y = 0.0f;
        // At Rate 0.25 the first sample after a reset to pass is the fifth, then every fourth one.
        // At Rate 1 the first sample is zero and the rest pass.
        if (phase > 1.0f) {
          phase = phase - 1.0f;
          y = static_cast<float>(std::nearbyint(static_cast<double>(In[c][i]) * q) * r);
        }
        Out[c][i] = ClipUnit(y);
      }
    }
    Phase = phase;
  }
};
// Phase must stay behind the block that StateBlock exposes, so that it is not part of the stored
// parameters.
static_assert(offsetof(TDecimator, Phase) == StateBytes);

}  // namespace

PQXPPlugin QXPCreateInstance() { return CreateRecord<TDecimator>(); }

}  // namespace QXPDecimator
