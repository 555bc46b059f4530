#pragma once
// The amplifier stages: multiply the left and right scratch buffers in place by the voice's
// current left and right volumes (loudness and panning together), plus AddKillDenormal.
// - NoRamping: constant volumes; the voice is not changed.
// - Ramping: each frame first moves both volumes by their ramp steps (stored as Singles), then
//   applies them, so the first frame is already one step on; the moved volumes are written back.
// The working copies of the volumes and steps pass through KillDenormal once per call.

#include <cstdint>

#include "EngineTrackMixerRoutine.h"

class TEngineTrackMixerAmplifier : public TEngineTrackMixerRoutine {
public:
  virtual void Process(uint32_t Count) { (void)Count; }
  virtual void ProcessSSE(uint32_t Count) { Process(Count); }
};

class TEngineTrackMixerAmplifierNoRamping : public TEngineTrackMixerAmplifier {
public:
  void Process(uint32_t Count) override;
};

class TEngineTrackMixerAmplifierRamping : public TEngineTrackMixerAmplifier {
public:
  void Process(uint32_t Count) override;
};
