#include "Engine/Mixer/EngineTrackMixerMixer.h"

#include <immintrin.h>

#include "Engine/EngineConstants.h"
#include "Engine/EngineKernelWidth.h"
#include "Engine/Mixer/EngineTrackMixerOutputs.h"

namespace {

// Whole blocks of four frames on AVX2, added into Mix as MixerAdd adds them; returns the frames
// done.
__attribute__((target("avx2"))) uint32_t MixerAddFours(float* Mix, const float* Block, uint32_t Count) {
  uint32_t i = 0;
  for (; i + 4 <= Count; i += 4)
    _mm_storeu_ps(Mix + i, EngineTrackMixerOutputs::MixedFour(_mm_loadu_ps(Mix + i), _mm_loadu_ps(Block + i)));
  return i;
}

void MixerAddInto(float* Mix, const float* Block, uint32_t Count) {
  uint32_t i = EngineKernels::TakeAvx2() ? MixerAddFours(Mix, Block, Count) : 0;
  for (; i < Count; ++i) Mix[i] = MixerAdd(Mix[i], Block[i]);
}

}  // namespace

void TEngineTrackMixerMixer::Process(uint32_t Count, float* Left, float* Right) {
  MixerAddInto(Left, (*Base.Buffers)[0], Count);
  MixerAddInto(Right, (*Base.Buffers)[1], Count);
}
