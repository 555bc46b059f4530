#pragma once
// Catmull-Rom interpolation through frames ip - 1 .. ip + 2, its weights read from
// EngineResampling::CubicSpline by the top 16 fraction bits (global method 2).

#include "Engine/Mixer/EngineTrackMixerResampler.h"

class TEngineTrackMixerResamplerCubicSpline : public TEngineTrackMixerResampler {
public:
  void ResampleMono(uint32_t Count) override;
  void ResampleStereo(uint32_t Count) override;
};
