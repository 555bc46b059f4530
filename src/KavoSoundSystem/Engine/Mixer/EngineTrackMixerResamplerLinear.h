#pragma once
// Linear interpolation between the frame at or below the position and the next (global method 1).

#include "Engine/Mixer/EngineTrackMixerResampler.h"

class TEngineTrackMixerResamplerLinear : public TEngineTrackMixerResampler {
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
