#pragma once
// TEngineTrackMixerRoutine: the root of the mixer's per-voice stages (resamplers, filters,
// amplifiers and the mixing stage). The mixer stores the voice and the scratch buffers in Base
// before each call; nothing reads them between calls and all lasting state lives in the voice.

#include "Engine/Mixer/EngineTrackMixerRoutineBase.h"

class TEngineTrackMixerRoutine {
public:
  TEngineTrackMixerRoutine() = default;
  virtual ~TEngineTrackMixerRoutine() = default;
  TEngineTrackMixerRoutine(const TEngineTrackMixerRoutine&) = delete;
  TEngineTrackMixerRoutine& operator=(const TEngineTrackMixerRoutine&) = delete;

  TEngineTrackMixerRoutineBase Base;
};
