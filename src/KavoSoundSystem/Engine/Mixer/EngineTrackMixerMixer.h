#pragma once
// The mixing stage: adds the two scratch buffers into the buffers the voice is mixed into, plus
// AddKillDenormal, with no gain or panning of its own. Keeps no state.

#include <cstdint>

#include "EngineTrackMixerRoutine.h"

class TEngineTrackMixerMixer : public TEngineTrackMixerRoutine {
public:
  // Left[i] += Buffers[0][i] + K and Right[i] += Buffers[1][i] + K for i = 0 .. Count-1.
  void Process(uint32_t Count, float* Left, float* Right);
  void ProcessSSE(uint32_t Count, float* Left, float* Right) { Process(Count, Left, Right); }
};
