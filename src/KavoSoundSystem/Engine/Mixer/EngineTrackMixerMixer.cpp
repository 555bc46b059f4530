#include "Engine/Mixer/EngineTrackMixerMixer.h"

#include "Engine/EngineConstants.h"

namespace {

// Every frame on its own, so the loop is vectorised; built also for AVX2, which takes four
// doubles per operation where the base processor takes two, and chosen at load time.
KAVO_ALSO_FOR_AVX2 void MixerAddInto(float* Mix, const float* Block, uint32_t Count) {
  for (uint32_t i = 0; i < Count; ++i) Mix[i] = MixerAdd(Mix[i], Block[i]);
}

}  // namespace

void TEngineTrackMixerMixer::Process(uint32_t Count, float* Left, float* Right) {
  MixerAddInto(Left, (*Base.Buffers)[0], Count);
  MixerAddInto(Right, (*Base.Buffers)[1], Count);
}
