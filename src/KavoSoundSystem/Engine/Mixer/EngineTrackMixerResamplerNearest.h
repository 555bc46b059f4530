#pragma once
// Nearest frame: every output frame is the frame at or below the position (global method 0, and
// every voice whose step is exactly plus or minus one frame).

#include "Engine/Mixer/EngineTrackMixerResampler.h"

class TEngineTrackMixerResamplerNearest : public TEngineTrackMixerResampler {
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
