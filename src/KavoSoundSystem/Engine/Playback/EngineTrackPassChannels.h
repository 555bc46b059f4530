#pragma once
// The channels a per-tick pass of the song visits, in order: the tracks, the drum channels, the
// voices of every polyphonic track and the song's preview voice.

#include "Engine/Playback/EnginePolyphonic.h"
#include "Engine/Playback/EngineTrack.h"

template <typename Visit>
void ForEachPassChannel(TEngineTrack& song, Visit visit) {
  for (auto& channel : song.TrackChannels)
    if (channel) visit(*channel);
  for (auto& channel : song.DrumChannels)
    if (channel) visit(*channel);
  if (song.PolyphonicTracks) {
    for (int32_t i = 0; i < song.PolyphonicTracks->Count(); ++i)
      if (TEnginePolyphonicTrack* track = song.PolyphonicTracks->GetItem(i))
        for (auto& voice : track->Voices)
          if (voice) visit(*voice);
  }
  if (song.PreviewChannel) visit(*song.PreviewChannel);
}
