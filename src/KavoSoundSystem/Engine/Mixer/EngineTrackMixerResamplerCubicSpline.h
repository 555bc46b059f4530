#pragma once
// Catmull-Rom interpolation through frames ip - 1 .. ip + 2, its weights read from
// EngineResampling::CubicSpline by the top 16 fraction bits (global method 2).

#include "Engine/Mixer/EngineTrackMixerResampler.h"

class TEngineTrackMixerResamplerCubicSpline : public TEngineTrackMixerResampler {
public:
  void ResampleMono(uint32_t Count) override;
  void ResampleStereo(uint32_t Count) override;
  bool ResampleMonoInto(uint32_t Count, TEngineVoiceMix& Mix) override;
  bool ResampleStereoInto(uint32_t Count, TEngineVoiceMix& Mix) override;

private:
  // The kernel: Count frames of the voice in Base.Channel into Out (EngineTrackMixerOutputs.h).
  template <int Channels, class TOutput>
  void Render(uint32_t Count, TOutput& Out);
};

// A fixed stretch of mixing with the mono kernel held to Width, through the three one-pass outputs
// at several rates (18,432 frames, about 0.1 ms in the four-wide form on an AMD EPYC): the work
// EngineKernels::ChooseFastestWidth times. This kernel is the one with an eight-wide form beside
// the four-wide one.
void CubicSplineWidthWorkload(EngineKernels::TKernelWidth Width);
