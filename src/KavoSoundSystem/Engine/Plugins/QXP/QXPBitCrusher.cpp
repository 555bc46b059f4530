/*
 * Multiplies samples by a power of two and clips whatever passes full scale. One value in 0..1
 * drives the unit: Set and AfterWrite clamp it, and Process turns it into a factor once per block.
 * No signal state passes from one block to the next, so there is nothing to clear between streams.
 */
#include "Engine/Plugins/QXP/QXPBitCrusher.h"

#include "Engine/Plugins/QXP/QXPUnitRecord.h"

namespace QXPBitCrusher {

namespace {

using namespace QXPUnit;

struct TBitCrusher : TUnitBase {
  static constexpr const char* Name = "BitCrusher";
  static constexpr uint32_t Code = QXPBitCrusher::Code;
  static constexpr int32_t Flags = QXPBitCrusher::Flags;
  static constexpr int32_t StateBytes = QXPBitCrusher::StateBytes;
  static constexpr TParameterInfo Parameters[] = {{"Bit Shift", "bits ", 0, 32}};

  float BitShift = 0.0f;  // the parameter block

  int32_t Init() {
    BitShift = 0.0f;
    return 1;
  }
  void* StateBlock() { return &BitShift; }
  void AfterWrite() { BitShift = ClampValue(BitShift, 0.0f, 1.0f); }
  std::string Display(int32_t) { return QXPUnitFrame::DecimalDigits(RoundInt(32.0f * BitShift)); }
  float Get(int32_t) { return BitShift; }
  void Set(int32_t, float Value) { BitShift = ClampValue(Value, 0.0f, 1.0f); }

  void Process(float** In, float** Out, int32_t Samples, int32_t Channels) {
    // The exponent is continuous: the display rounds it, the processing does not.
    const float f = static_cast<float>(std::exp(32.0 * static_cast<double>(BitShift) * std::log(2.0)));
    for (int32_t c = 0; c < Channels; ++c) {
      // With BitShift 0.25 the factor is 2^8 = 256, so an input of 0.001 leaves as 0.256, while
      // 0.01 becomes 2.56 and is clipped to 1.
      for (int32_t i = 0; i < Samples; ++i) Out[c][i] = ClipUnit(In[c][i] * f);
    }
  }
};
static_assert(sizeof(TBitCrusher) == StateBytes);

}  // namespace

PQXPPlugin QXPCreateInstance() { return CreateRecord<TBitCrusher>(); }

}  // namespace QXPBitCrusher
