#pragma once
// A per-tick dump of one voice, shared by the voice tests: what the tick work left for the mixer
// (period, sample step, final volume and panning, target and current gains, the ramp, the filter
// coefficients) plus the fade-out and the volume envelope position. DumpTicks plays ticks of a song
// and dumps the voice after each; SettleRamps stands in for the mixer's ramps between ticks.

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

#include "Engine/Playback/EngineChannel.h"
#include "Engine/Playback/EngineTrack.h"

struct TVoiceDump {
  int32_t Row = 0;
  int32_t Tick = 0;
  int32_t Period = 0;
  int64_t Step = 0;
  float FinalVolume = 0.0f;
  int32_t FinalPanning = 0;
  float TargetLeft = 0.0f;
  float TargetRight = 0.0f;
  float CurrentLeft = 0.0f;
  float CurrentRight = 0.0f;
  float RampStepLeft = 0.0f;
  float RampStepRight = 0.0f;
  int32_t RampFrames = 0;
  bool Ramping = false;
  bool FilterActive = false;
  std::array<float, 6> Filter{};  // A0, A1, A2, A3, B1, B2
  int32_t FadeOutVolume = 0;
  int32_t VolumeEnvelopePosition = 0;
  bool Mixed = false;  // the voice is in the song's voice list this tick
};

inline TVoiceDump DumpVoice(const TEngineTrack& song, const TEngineChannel& voice) {
  TVoiceDump d;
  d.Row = song.CurrentRow;
  d.Tick = song.TickCounter;
  d.Period = voice.Period;
  d.Step = voice.SampleStep;
  d.FinalVolume = voice.FinalVolume;
  d.FinalPanning = voice.FinalPanning;
  d.TargetLeft = voice.TargetVolumeLeft;
  d.TargetRight = voice.TargetVolumeRight;
  d.CurrentLeft = voice.CurrentVolumeLeft;
  d.CurrentRight = voice.CurrentVolumeRight;
  d.RampStepLeft = voice.RampStepLeft;
  d.RampStepRight = voice.RampStepRight;
  d.RampFrames = voice.RampFramesLeft;
  d.Ramping = voice.RampingActive;
  d.FilterActive = voice.FilterActive;
  d.Filter = {voice.FilterA0, voice.FilterA1, voice.FilterA2, voice.FilterA3, voice.FilterB1, voice.FilterB2};
  d.FadeOutVolume = voice.FadeOutVolume;
  d.VolumeEnvelopePosition = voice.VolumeEnvelopePosition;
  const auto used = song.MixerChannels.begin() + std::min<size_t>(song.MixerChannels.size(),
                                                                  static_cast<size_t>(std::max(0, song.MixerChannelsUsed)));
  d.Mixed = std::find(song.MixerChannels.begin(), used, &voice) != used;
  return d;
}

inline std::ostream& operator<<(std::ostream& out, const TVoiceDump& d) {
  out << "row " << d.Row << " tick " << d.Tick << ": period " << d.Period << " step " << d.Step << " volume "
      << d.FinalVolume << " pan " << d.FinalPanning << " target " << d.TargetLeft << "/" << d.TargetRight
      << " current " << d.CurrentLeft << "/" << d.CurrentRight << " ramp " << d.RampStepLeft << "/"
      << d.RampStepRight << " x" << d.RampFrames << (d.Ramping ? " ramping" : "") << " filter "
      << (d.FilterActive ? "on" : "off");
  for (float c : d.Filter) out << " " << c;
  return out << " fade " << d.FadeOutVolume << " env " << d.VolumeEnvelopePosition << (d.Mixed ? " mixed" : "");
}

// What rendering one tick does to the gains of the voices in the voice list: a ramp of at most
// the tick's length reaches its target, a longer one moves by its steps for the tick's frames.
inline void SettleRamps(TEngineTrack& song) {
  const size_t used = std::min<size_t>(song.MixerChannels.size(), static_cast<size_t>(std::max(0, song.MixerChannelsUsed)));
  for (size_t i = 0; i < used; ++i) {
    TEngineChannel* voice = song.MixerChannels[i];
    if (voice == nullptr || voice->RampFramesLeft <= 0) continue;
    if (voice->RampFramesLeft <= song.WaitSamples) {
      voice->CurrentVolumeLeft = voice->TargetVolumeLeft;
      voice->CurrentVolumeRight = voice->TargetVolumeRight;
      voice->RampFramesLeft = 0;
    } else {
      const float frames = static_cast<float>(song.WaitSamples);
      voice->CurrentVolumeLeft += voice->RampStepLeft * frames;
      voice->CurrentVolumeRight += voice->RampStepRight * frames;
      voice->RampFramesLeft -= static_cast<int32_t>(song.WaitSamples);
    }
  }
}

// Plays `ticks` ticks and dumps the voice after each; with `render` the voices' ramps then run as
// the mixer would run them over the tick.
inline std::vector<TVoiceDump> DumpTicks(TEngineTrack& song, const TEngineChannel& voice, int ticks,
                                         bool render = true) {
  std::vector<TVoiceDump> dumps;
  for (int i = 0; i < ticks; ++i) {
    song.VerarbeiteTick();
    dumps.push_back(DumpVoice(song, voice));
    if (render) SettleRamps(song);
  }
  return dumps;
}
