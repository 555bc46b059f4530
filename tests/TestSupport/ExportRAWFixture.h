#pragma once
// A small FM song for the RAW capture tests: two tracks, one on chip voice 0 (register bank 0)
// and one on chip voice 10 (bank 1), a few notes and a note-off at speed 3, with a mixer of its
// own; and a reader of the file's pairs.

#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Mixer/EngineTrackMixer.h"
#include "OPL3LoggedSong.h"

namespace rawfixture {

using opl3fixture::Note;

struct TRawSong {
  std::unique_ptr<TEngineTrack> Song = std::make_unique<TEngineTrack>();
  std::unique_ptr<TEngineTrackMixer> Mixer;

  // withNotes false: the pattern stays empty, so no voice is ever keyed.
  explicit TRawSong(bool withNotes) {
    TEngineTrack& song = *Song;
    song.SetTrackChannels(2);
    song.ChannelSettings[0].OPL3Voice = 1;   // chip voice 0
    song.ChannelSettings[1].OPL3Voice = 11;  // chip voice 10, register bank 1
    song.Patterns[0] = std::make_unique<TEnginePattern>(0, nullptr);
    song.Patterns[0]->Vergroessern(8, 2);
    song.PatternOrder.SetzePatternOrderWert(0, 0);
    song.InstrumentMode = true;
    song.InitialSpeed = 3;
    song.PlayBehaviour.SetValue(pbfChipIsPlayed, true);
    opl3fixture::AddInstrument(song, 1, opl3fixture::TwoOpBytes);
    if (withNotes) {
      TEnginePattern& p = *song.Patterns[0];
      p.SetzeNote(0, 0, Note(49, 1));
      p.SetzeNote(1, 1, Note(61, 1));
      p.SetzeNote(3, 0, Note(52, 0));
      p.SetzeNote(5, 1, Note(255, 0));
      p.SetzeNote(6, 0, Note(56, 0));
    }
    song.AktualisiereTrackLaenge();
    Mixer = std::make_unique<TEngineTrackMixer>(Song.get());
    Mixer->SampleRate = 44100;
    Mixer->Channels = 2;
    Mixer->Bits = 16;
    Mixer->SetBufferSize(1024);
  }
};

struct TPair {
  uint8_t Data, Register;
  bool operator==(const TPair&) const = default;
};

// The pairs after the 10-byte header.
inline std::vector<TPair> PairsOf(const std::vector<uint8_t>& file) {
  std::vector<TPair> pairs;
  for (size_t i = 10; i + 1 < file.size(); i += 2) pairs.push_back({file[i], file[i + 1]});
  return pairs;
}

}  // namespace rawfixture
