#pragma once
// Linear interpolation between the frame at or below the position and the next (global method 1).

#include "Engine/Mixer/EngineTrackMixerResampler.h"

class TEngineTrackMixerResamplerLinear : public TEngineTrackMixerResampler {
public:
  void ResampleMono(uint32_t Count) override;
  void ResampleStereo(uint32_t Count) override;
};
