#pragma once
// TEngineTrack, the song object: it holds the whole song and all of its playback state. The song
// grows here; so far it carries what the data model's instruments, samples, channels and patterns
// touch: the module type, the sample and instrument slots, the channel arrays with their stored
// settings, the polyphonic tracks and the plug-in parameter automations, and the resets through
// which the playback engine lets go of a sample or an instrument before it changes.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "EngineChannel.h"
#include "EngineTrackType.h"

class TEngineSample;
class TEngineInstrument;
class TEnginePluginAutomations;
class TEnginePolyphonicTrackList;

constexpr int32_t TrackSlotCount = 513;  // slots 0..512; songs use 1..512

class TEngineTrack {
public:
  TEngineTrack();
  ~TEngineTrack();
  TEngineTrack(const TEngineTrack&) = delete;
  TEngineTrack& operator=(const TEngineTrack&) = delete;

  // Stops everything that plays the sample: resets the preview channel, every track and drum
  // channel whose sample it is (giving back their stored settings) and every background voice
  // whose sample it is.
  void SampleReset(const TEngineSample* sample);
  // The same for an instrument, comparing each channel's playing instrument; with a null
  // instrument every channel without an instrument matches.
  void InstrumentReset(const TEngineInstrument* instrument);

  TEngineTrackType TrackType = ettNone;
  // Owned; null where a slot is vacant. Whoever fills a vacant slot creates the object with the
  // slot number; whoever empties a slot destroys its object.
  std::array<std::unique_ptr<TEngineSample>, TrackSlotCount> Samples;
  std::array<std::unique_ptr<TEngineInstrument>, TrackSlotCount> Instruments;

  TEngineChannelArray TrackChannels;  // kind 0, numbered 0..n − 1
  TEngineChannelArray NNAChannels;    // kind 2, number −1, background voices
  TEngineChannelArray DrumChannels;   // kind 1, numbered 0..n − 1
  TEngineChannelArray UserChannels;   // kind 4, numbered 0..n − 1
  std::unique_ptr<TEngineChannel> PreviewChannel;  // kind 5, number 0
  std::vector<TEngineChannelSettings> ChannelSettings;
  std::vector<TEngineChannelSettings> DrumChannelSettings;
  std::vector<TEngineChannelSettings> UserChannelSettings;

  std::unique_ptr<TEnginePolyphonicTrackList> PolyphonicTracks;
  std::unique_ptr<TEnginePluginAutomations> PluginAutomations;
};
