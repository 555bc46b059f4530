#pragma once
// The amplifier stages: multiply the left and right scratch buffers in place by the voice's
// current left and right volumes (loudness and panning together), plus AddKillDenormal.
// - NoRamping: constant volumes; the voice is not changed.
// - Ramping: each frame first moves both volumes by their ramp steps (stored as Singles), then
//   applies them, so the first frame is already one step on; the moved volumes are written back.
// The working copies of the volumes and steps pass through KillDenormal once per call.
// ProcessInto does the stage and the mixing stage after it in one pass over the frames.
// PrepareMix and TakeMix let a resampler do the stage itself as it makes each value
// (EngineTrackMixerOutputs.h): the stage's gain for the voice in Base.Channel, and the ramp's moved
// volumes taken back into the voice.

#include <cstdint>

#include "Engine/Mixer/EngineTrackMixerOutputs.h"
#include "Engine/Mixer/EngineTrackMixerRoutine.h"

class TEngineTrackMixerAmplifier : public TEngineTrackMixerRoutine {
public:
  virtual void Process(uint32_t Count) { (void)Count; }
  virtual void ProcessSSE(uint32_t Count) { Process(Count); }
  // Process, then TEngineTrackMixerMixer's adding of the blocks into Left and Right, with the
  // same results to the bit, in one pass: each amplified value goes straight into the mix. The
  // scratch blocks are left as they were but for their last frame, which is amplified (the click
  // removal takes a voice's last output from there).
  virtual void ProcessInto(uint32_t Count, float* Left, float* Right);
  // The gain of the stage (the base: none) for a stretch mixed in one pass, and after it.
  virtual void PrepareMix(TEngineVoiceMix& Mix) const { Mix.Gain = TEngineVoiceMix::TGain::None; }
  virtual void TakeMix(const TEngineVoiceMix& Mix) { (void)Mix; }
};

class TEngineTrackMixerAmplifierNoRamping : public TEngineTrackMixerAmplifier {
public:
  void Process(uint32_t Count) override;
  void ProcessInto(uint32_t Count, float* Left, float* Right) override;
  void PrepareMix(TEngineVoiceMix& Mix) const override;
};

class TEngineTrackMixerAmplifierRamping : public TEngineTrackMixerAmplifier {
public:
  void Process(uint32_t Count) override;
  void ProcessInto(uint32_t Count, float* Left, float* Right) override;
  void PrepareMix(TEngineVoiceMix& Mix) const override;
  void TakeMix(const TEngineVoiceMix& Mix) override;
};
