// The targeted resets of the playback engine: make every voice let go of a sample or an
// instrument that is about to be cleared, replaced or freed.

#include "EngineTrack.h"

#include <cstddef>

namespace {

template <typename Matches>
void ResetMatching(TEngineTrack& song, Matches matches) {
  if (song.PreviewChannel) song.PreviewChannel->Reset();
  auto resetWithSettings = [&](TEngineChannelArray& channels, const std::vector<TEngineChannelSettings>& settings) {
    for (size_t i = 0; i < channels.size(); ++i) {
      TEngineChannel* channel = channels[i].get();
      if (channel == nullptr || !matches(*channel)) continue;
      channel->Reset();
      if (i < settings.size()) channel->SetSettings(settings[i]);
    }
  };
  resetWithSettings(song.TrackChannels, song.ChannelSettings);
  resetWithSettings(song.DrumChannels, song.DrumChannelSettings);
  for (auto& channel : song.NNAChannels)
    if (channel && matches(*channel)) channel->Reset();
}

}  // namespace

void TEngineTrack::SampleReset(const TEngineSample* sample) {
  ResetMatching(*this, [sample](const TEngineChannel& channel) { return channel.Sample == sample; });
}

void TEngineTrack::InstrumentReset(const TEngineInstrument* instrument) {
  // The FM voice driver also forgets the instrument's OPL3 voice allocation here once it exists;
  // until then no voice allocation refers to an instrument.
  ResetMatching(*this, [instrument](const TEngineChannel& channel) { return channel.Instrument == instrument; });
}
