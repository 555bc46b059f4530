#pragma once
// The voice filter stages: they filter the resampled block in place (elements 0 .. Count-1 of
// (*Base.Buffers)[0] and [1], each frame's left side before its right) with the coefficients the
// playback engine keeps in the voice, carrying their history in the voice from block to block.
// Sums in double, results stored as Singles, AddKillDenormal added to every output; the history
// passes through KillDenormal once per block, so a decaying filter never goes denormal.
// - LowPassRetro / HighPassRetro: the two-pole resonant filter of the classic trackers
//   (filter types 0 and 1), y = x A0 + h1 A1 + h2 A2 + K; the high-pass keeps y - x as history;
//   each history value is held within +-RetroHistoryLimit.
// - Biquad (types 16..22): y = x A1 + in1 A2 + in2 A3 + out1 B1 + out2 B2 + K; B1 and B2 carry
//   their sign.
// - None: leaves the block as it is.
//
// Each output waits for the one before it, so one voice's filter runs at the speed of that chain
// of additions. ProcessLanes filters up to FilterLanes voices in one loop, each with its own
// data, coefficients and history, so their chains overlap; every voice's results are the ones it
// would get alone.

#include <cstdint>

#include "Engine/Mixer/EngineTrackMixerRoutine.h"

// One voice's block in a call of ProcessLanes. Restart: the block starts one of the voice's
// rendered blocks, so its history is cleaned of denormals first.
struct TEngineFilterLane {
  TEngineChannel* Voice = nullptr;
  float* Data[2] = {nullptr, nullptr};
  bool Restart = true;
};

class TEngineTrackMixerFilter : public TEngineTrackMixerRoutine {
public:
  static constexpr int FilterLanes = 4;
  // The bound of the retro filters' history: twice full scale, either sign.
  static constexpr float RetroHistoryLimit = 2.0f;

  // One block of Base's voice in Base's work buffers.
  void Process(uint32_t Count);
  virtual void ProcessSSE(uint32_t Count) { Process(Count); }
  // Lanes voices (1 .. FilterLanes) side by side, Count frames each.
  virtual void ProcessLanes(const TEngineFilterLane* Lanes, int LaneCount, uint32_t Count) {
    (void)Lanes, (void)LaneCount, (void)Count;
  }
};

class TEngineTrackMixerFilterLowPassRetro : public TEngineTrackMixerFilter {
public:
  void ProcessLanes(const TEngineFilterLane* Lanes, int LaneCount, uint32_t Count) override;
};

class TEngineTrackMixerFilterHighPassRetro : public TEngineTrackMixerFilter {
public:
  void ProcessLanes(const TEngineFilterLane* Lanes, int LaneCount, uint32_t Count) override;
};

class TEngineTrackMixerFilterBiquad : public TEngineTrackMixerFilter {
public:
  void ProcessLanes(const TEngineFilterLane* Lanes, int LaneCount, uint32_t Count) override;
};

class TEngineTrackMixerFilterNone : public TEngineTrackMixerFilter {};
