#pragma once
// The mixing stage: adds the two scratch buffers into the buffers the voice is mixed into, plus
// AddKillDenormal, with no gain or panning of its own. Keeps no state.

#include <cstdint>

#include "Engine/Mixer/EngineTrackMixerRoutine.h"

class TEngineTrackMixerMixer : public TEngineTrackMixerRoutine {
public:
  // Left[i] += Buffers[0][i] + K and Right[i] += Buffers[1][i] + K for i = 0 .. Count-1.
  void Process(uint32_t Count, float* Left, float* Right);
  void ProcessSSE(uint32_t Count, float* Left, float* Right) { Process(Count, Left, Right); }
};

// One mixed value: Mix + Value + AddKillDenormal, summed in double and stored as a Single. The
// mixing stage adds every value so, and so does an amplifier that mixes as it amplifies.
inline float MixerAdd(float Mix, float Value) {
  return static_cast<float>(static_cast<double>(Mix) + static_cast<double>(Value) +
                            static_cast<double>(EngineConstants::AddKillDenormal));
}
