#pragma once
// An 8-tap polyphase FIR over frames ip - 3 .. ip + 4 (global method 3), its coefficients read from
// EngineResampling::PolyphaseFIR by the top 12 fraction bits. The table is chosen once per call
// by the step: the wide one (cut-off 0.97) up to 19 source frames per output frame, the middle
// one (0.5) up to 24, the narrow one (0.425) beyond.

#include "Engine/Mixer/EngineResampling.h"
#include "Engine/Mixer/EngineTrackMixerResampler.h"

class TEngineTrackMixerResamplerPolyphaseFIR : public TEngineTrackMixerResampler {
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

// The table a step selects (4,096 phases of 8 taps).
const EngineResampling::TEnginePolyphaseFirSubArray* PolyphaseTableForStep(int64_t Step);
