#pragma once
// Shared by the writers' tests: a song that holds each special note (a fade, a cut, an off, a fade
// value from inside the fade range as a file may bring it, and a cut in a cell whose effect and
// volume columns are taken), each after a note in a channel of its own; saved by a writer and read
// back, each special row is told as "kind: note effect/parameter", so that a test lists what the
// format keeps of each kind.

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Engine/EngineConstants.h"
#include "Engine/Playback/EngineEffects.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Samples/EngineSample.h"
#include "KavoUtils/KavoStream.h"

namespace kavotest {

// The row of the special notes; the note they follow is on row 0.
inline constexpr int32_t SpecialNoteRow = 4;

struct TSpecialNoteChannel {
  const char* Kind;
  uint8_t Note;
  uint16_t Effect, Parameter;  // a cell with its columns taken when not 0
};

inline constexpr TSpecialNoteChannel SpecialNoteChannels[] = {
    {"fade", enNoteFade, 0, 0},
    {"cut", enNoteCut, 0, 0},
    {"off", enNoteOff, 0, 0},
    {"fade 200", 200, 0, 0},
    {"cut beside a vibrato", enNoteCut, eeVibrato, 0x44},
};
inline constexpr int32_t SpecialNoteChannelCount = int32_t(std::size(SpecialNoteChannels));

// A song of the given type in sample mode: sample 1 (64 frames of a ramp), and in each channel the
// note C-5 of sample 1 on row 0 and its special note on SpecialNoteRow.
inline std::unique_ptr<TEngineTrack> SpecialNoteSong(TEngineTrackType type) {
  auto song = std::make_unique<TEngineTrack>();
  song->New(type);
  song->SetTrackChannels(SpecialNoteChannelCount);
  song->Patterns[0]->Vergroessern(64, SpecialNoteChannelCount);
  for (int32_t c = 0; c < SpecialNoteChannelCount; ++c) {
    const TSpecialNoteChannel& special = SpecialNoteChannels[size_t(c)];
    TEnginePatternNote note = EmptyPatternNote;
    note.Note = 61;
    note.Instrument = 1;
    song->Patterns[0]->SetzeNote(0, c, note);
    TEnginePatternNote cell = EmptyPatternNote;
    cell.Note = special.Note;
    if (special.Effect != 0) {
      cell.Effect = special.Effect;
      cell.EffectParameter = special.Parameter;
      cell.VolumeCommand = evcVolume;
      cell.Volume = 32;
    }
    song->Patterns[0]->SetzeNote(SpecialNoteRow, c, cell);
  }
  song->Samples[1] = std::make_unique<TEngineSample>(1);
  TKavoStream data;
  for (int i = 0; i < 64; ++i) data.WriteByte(uint8_t(i * 3));
  data.Seek(0);
  song->Samples[1]->LesePCMSample8Bit(data, 64, true, false);
  song->Samples[1]->Length = 64;
  song->PatternOrder.SetzePatternOrderWert(0, 0);
  song->AktualisiereTrackLaenge();
  return song;
}

// "kind: note effect/parameter" of each special row of the song.
inline std::vector<std::string> SpecialNoteRows(const TEngineTrack& song) {
  std::vector<std::string> rows;
  const TEnginePattern* pattern = song.Patterns[0].get();
  for (int32_t c = 0; c < SpecialNoteChannelCount; ++c) {
    const TEnginePatternNote cell = pattern ? pattern->HoleNote(SpecialNoteRow, c) : EmptyPatternNote;
    rows.push_back(std::string(SpecialNoteChannels[size_t(c)].Kind) + ": " + std::to_string(cell.Note) + ' ' +
                   std::to_string(cell.Effect) + '/' + std::to_string(cell.EffectParameter));
  }
  return rows;
}

// The special rows after the song of the given type was saved by Writer and loaded back.
inline std::vector<std::string> SpecialNotesAfterRoundTrip(bool (TEngineTrack::*Writer)(TKavoStream&),
                                                           TEngineTrackType type) {
  auto song = SpecialNoteSong(type);
  TKavoStream saved;
  EXPECT_TRUE(((*song).*Writer)(saved));
  saved.Seek(0);
  TEngineTrack back;
  EXPECT_TRUE(back.Load(saved)) << back.LoadFailure;
  return SpecialNoteRows(back);
}

}  // namespace kavotest
