/*
 * Adds a voice's work buffers onto the caller's output without clearing it, so voices accumulate
 * and Left and Right must hold valid samples beforehand.
 */
#include "EngineTrackMixerMixer.h"

using EngineConstants::AddKillDenormal;

void TEngineTrackMixerMixer::Process(uint32_t Count, float* Left, float* Right) {
  const float* left = (*Base.Buffers)[0];
  const float* right = (*Base.Buffers)[1];
  for (uint32_t i = 0; i < Count; ++i) {
    Left[i] = static_cast<float>(static_cast<double>(Left[i]) + static_cast<double>(left[i]) + static_cast<double>(AddKillDenormal));
    Right[i] = static_cast<float>(static_cast<double>(Right[i]) + static_cast<double>(right[i]) + static_cast<double>(AddKillDenormal));
  }
}
