#pragma once
// The records a renderer hands back with every buffer: TEngineTrackInfo for the buffer and the
// chain of TEngineSubTrackInfo display snapshots taken at its ticks. Devices keep them with the
// audio until it is heard; the displays read a copy instead of the playing song.

#include <algorithm>
#include <array>
#include <cstdint>

enum TEngineSubTrackInfoChannelFlag : uint8_t {
  esticfACTIVE = 1u << 0,
  esticfKEYOFF = 1u << 1,
  esticfNOTEFADE = 1u << 2,
  esticfSURROUND = 1u << 3,
  esticfMUTE = 1u << 4,
  esticfDISABLE = 1u << 5,
};
using TEngineSubTrackInfoChannelFlags = uint8_t;

struct TEngineSubTrackInfoChannel {
  TEngineSubTrackInfoChannelFlags Flags = 0;
  uint8_t ChannelNumber = 0;
  uint16_t Note = 0;
  uint16_t SampleNumber = 0;
  uint16_t InstrumentNumber = 0;
  uint8_t RowNote = 0;
  uint8_t RowInstrument = 0;
  uint8_t NewNoteAction = 0;
  uint8_t InstrumentVolume = 0;
  uint8_t PanningEnvelope = 0;
  uint8_t FinalVolume = 0;
  uint8_t ChannelVolume = 0;
  uint8_t Panning = 0;
  uint8_t Volume = 0;
  uint8_t VUMeter = 0;
  uint8_t VUMeterMono = 0;
  uint16_t FadeOut = 0;
  std::array<uint16_t, 5> EnvelopePositions{};
  int32_t Position = 0;
  int32_t Frequency = 0;
};

struct TEngineSubTrackInfo;
using PEngineSubTrackInfo = TEngineSubTrackInfo*;

struct TEngineSubTrackInfo {
  PEngineSubTrackInfo Next = nullptr;
  PEngineSubTrackInfo Previous = nullptr;
  PEngineSubTrackInfo NextInBuffer = nullptr;  // the next snapshot of the same buffer
  int32_t DueSample = 0;
  int64_t RenderedSamples = 0;  // the renderer's MIDI sample counter at this point
  int32_t TickSamples = 0;
  int32_t BufferPosition = 0;   // frame of the buffer at which the snapshot applies
  uint32_t MIDIResetCount = 0;  // the renderer's MIDI reset generation at this point
  uint32_t PeakChannels = 0;
  uint8_t Order = 0;
  uint8_t Pattern = 0;
  uint8_t Row = 0;
  uint8_t Tick = 0;
  uint8_t Speed = 0;
  uint16_t ActiveChannels = 0;
  uint16_t BPM = 0;
  uint16_t BPMFraction = 0;
  bool SongEnded = false;
  uint16_t GlobalVolume = 0;
  bool Playing = false;
  bool OutputLevels = false;
  int64_t PlayTime = 0;
  float PeakLeft = 0.0f;
  float PeakRight = 0.0f;
  std::array<TEngineSubTrackInfoChannel, 256> TrackChannels{};
  std::array<TEngineSubTrackInfoChannel, 256> NNAChannels{};
  std::array<TEngineSubTrackInfoChannel, 256> DrumChannels{};
};

// Calls Visit with every entry marked active among the snapshot's song channels (the first
// TrackChannels), background voices (the first NNAVoices) and drum channels (the first
// DrumChannels); counts beyond the 256 entries of a list stop at its end.
template <typename F>
void ForEachActiveSnapshotChannel(const TEngineSubTrackInfo& Info, int32_t TrackChannels, int32_t NNAVoices,
                                  int32_t DrumChannels, F&& Visit) {
  const auto walk = [&Visit](const auto& Channels, int32_t Count) {
    const size_t n = static_cast<size_t>(std::clamp<int32_t>(Count, 0, static_cast<int32_t>(Channels.size())));
    for (size_t c = 0; c < n; ++c)
      if (Channels[c].Flags & esticfACTIVE) Visit(Channels[c]);
  };
  walk(Info.TrackChannels, TrackChannels);
  walk(Info.NNAChannels, NNAVoices);
  walk(Info.DrumChannels, DrumChannels);
}

struct TEngineTrackInfo {
  bool Playing = false;
  bool SongEnded = false;
  float PeakLeft = 0.0f;
  float PeakRight = 0.0f;
  PEngineSubTrackInfo SubTrackInfo = nullptr;  // first snapshot of this buffer
};
