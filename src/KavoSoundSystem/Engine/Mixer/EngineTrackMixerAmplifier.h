#pragma once
// The amplifier stages: multiply the left and right scratch buffers in place by the voice's
// current left and right volumes (loudness and panning together), plus AddKillDenormal.
// - NoRamping: constant volumes; the voice is not changed.
// - Ramping: each frame first moves both volumes by their ramp steps (stored as Singles), then
//   applies them, so the first frame is already one step on; the moved volumes are written back.
// The working copies of the volumes and steps pass through KillDenormal once per call.
// ProcessInto does the stage and the mixing stage after it in one pass over the frames.

#include <cstdint>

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
};

class TEngineTrackMixerAmplifierNoRamping : public TEngineTrackMixerAmplifier {
public:
  void Process(uint32_t Count) override;
  void ProcessInto(uint32_t Count, float* Left, float* Right) override;
};

class TEngineTrackMixerAmplifierRamping : public TEngineTrackMixerAmplifier {
public:
  void Process(uint32_t Count) override;
  void ProcessInto(uint32_t Count, float* Left, float* Right) override;
};
