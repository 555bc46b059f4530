#pragma once
// A song of one track channel without format quirks at 44100 Hz: the voice that the filter,
// pitch and MIDI macro tests work on directly.

#include "Engine/Playback/EngineTrack.h"

struct TOneVoiceSong {
  TEngineTrack Song;
  TEngineChannel* Voice;
  TOneVoiceSong() {
    Song.SetTrackChannels(1);
    Voice = Song.TrackChannels[0].get();
    Song.PlayBehaviour.Clear();
    Song.MixFrequency = 44100;
  }
};
