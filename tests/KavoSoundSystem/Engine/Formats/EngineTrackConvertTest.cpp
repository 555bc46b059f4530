#include <gtest/gtest.h>

#include <vector>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackConvertTestUnit {

namespace {

constexpr TEngineTrackType AllTypes[] = {ettMOD, ettS3M, ettXM, ettIT, ettMT2, ettQXT, ettZMM};

TEnginePatternNote MakeCell(uint8_t note, uint16_t effect = 0, uint16_t parameter = 0, uint16_t volumeCommand = 0) {
  TEnginePatternNote cell = EmptyPatternNote;
  cell.Note = note;
  cell.Effect = effect;
  cell.EffectParameter = parameter;
  cell.VolumeCommand = volumeCommand;
  return cell;
}

// A new song of the type with a few cells in pattern 0 (4 channels).
void BuildSong(TEngineTrack& song, TEngineTrackType type, const std::vector<TEnginePatternNote>& cells) {
  song.New(type);
  song.Patterns[0]->Vergroessern(64, 4);
  song.TrackChannelsCount = 4;
  for (size_t i = 0; i < cells.size(); ++i) song.Patterns[0]->SetzeNote(static_cast<int32_t>(i), 0, cells[i]);
}

TEST(EngineTrackConvertTest, SpecialNotesFoldPerTarget) {
  // Cells: fade, cut, off without effect; off with an effect; off with effect and volume command.
  const std::vector<TEnginePatternNote> cells = {MakeCell(130), MakeCell(254), MakeCell(255), MakeCell(255, 8, 0x12),
                                                 MakeCell(255, 8, 0x12, 2), MakeCell(254, 8, 0x12, 2)};
  struct Expect {
    uint8_t Note;
    uint16_t Effect, Parameter, VolumeCommand;
  };
  const Expect C0{0, 34, 0xC0, 0};  // Note 0 here: the cell keeps its own note
  struct Row {
    TEngineTrackType Target;
    std::vector<Expect> Cells;
  };
  const std::vector<Row> rows = {
      {ettMOD, {{130, 34, 0xC0, 0}, {254, 34, 0xC0, 0}, {255, 34, 0xC0, 0}, {255, 8, 0x12, 1}, {254, 8, 0x12, 2},
                {254, 8, 0x12, 2}}},
      {ettS3M, {{254, 0, 0, 0}, {254, 0, 0, 0}, {254, 0, 0, 0}, {254, 8, 0x12, 0}, {254, 8, 0x12, 2},
                {254, 8, 0x12, 2}}},
      {ettXM, {{255, 0, 0, 0}, {254, 34, 0xC0, 0}, {255, 0, 0, 0}, {255, 8, 0x12, 0}, {255, 8, 0x12, 2},
               {255, 8, 0x12, 2}}},
      {ettMT2, {{255, 0, 0, 0}, {254, 34, 0xC0, 0}, {255, 0, 0, 0}, {255, 8, 0x12, 0}, {255, 8, 0x12, 2},
                {255, 8, 0x12, 2}}},
      {ettIT, {{253, 0, 0, 0}, {254, 0, 0, 0}, {255, 0, 0, 0}, {255, 8, 0x12, 0}, {255, 8, 0x12, 2},
               {254, 8, 0x12, 2}}},
      {ettQXT, {{253, 0, 0, 0}, {254, 0, 0, 0}, {255, 0, 0, 0}, {255, 8, 0x12, 0}, {255, 8, 0x12, 2},
                {254, 8, 0x12, 2}}},
      {ettZMM, {{130, 0, 0, 0}, {255, 0, 0, 0}, {255, 0, 0, 0}, {255, 8, 0x12, 0}, {255, 8, 0x12, 2},
                {255, 8, 0x12, 2}}},
  };
  (void)C0;
  for (const Row& row : rows) {
    TEngineTrack song;
    BuildSong(song, row.Target == ettIT ? ettXM : ettIT, cells);
    song.ChangeType(row.Target);
    for (size_t i = 0; i < cells.size(); ++i) {
      const TEnginePatternNote cell = song.Patterns[0]->HoleNote(static_cast<int32_t>(i), 0);
      EXPECT_EQ(int(cell.Note), row.Cells[i].Note) << int(row.Target) << " cell " << i;
      EXPECT_EQ(int(cell.Effect), row.Cells[i].Effect) << int(row.Target) << " cell " << i;
      EXPECT_EQ(int(cell.EffectParameter), row.Cells[i].Parameter) << int(row.Target) << " cell " << i;
      EXPECT_EQ(int(cell.VolumeCommand), row.Cells[i].VolumeCommand) << int(row.Target) << " cell " << i;
    }
  }
}

TEST(EngineTrackConvertTest, EveryPairOfTypes) {
  struct Settings {
    int32_t MinimalPeriod, MaximalPeriod;
    uint8_t Letters;
  };
  auto expected = [](TEngineTrackType t) -> Settings {
    switch (t) {
      case ettMOD: return {56, 13696, 0};
      case ettS3M: return {64, 32767, 1};
      case ettXM: return {27, 54784, 0};
      case ettIT: return {8, 61440, 1};
      case ettMT2: return {27, 54784, 3};
      case ettQXT: return {8, 61440, 3};  // a sample-format notation becomes "QXT"
      default: return {8, 61440, 1};
    }
  };
  for (TEngineTrackType from : AllTypes)
    for (TEngineTrackType to : AllTypes) {
      TEngineTrack song;
      BuildSong(song, from, {MakeCell(49, 8, 0x12), MakeCell(50, 2, 0x05)});
      song.Patterns[1]->Vergroessern(96, 4);
      song.Patterns[1]->SetzeNote(80, 1, MakeCell(61, 18, 0x34));
      song.PatternOrder.Entries[1] = 1;
      const auto keptPeriod = song.MinimalPeriod;
      const TEngineEffectLetterSet keptLetters = song.EffectLetterSet;
      song.SaveKeepsFileName = true;
      const TEngineTrack::TConversionLoss loss = song.ChangeType(to);
      SCOPED_TRACE(testing::Message() << int(from) << " -> " << int(to));
      EXPECT_FALSE(loss.Any());
      EXPECT_EQ(song.TrackType, to);
      // Vibrato, pattern jump and tremolo exist in every target. The jump follows the order entry
      // it names, which the split of pattern 1 (a new order entry after it) moves on by one.
      const bool cut64 = to == ettMOD || to == ettS3M;
      EXPECT_EQ(int(song.Patterns[0]->HoleNote(0, 0).Effect), eeVibrato);
      EXPECT_EQ(int(song.Patterns[0]->HoleNote(1, 0).Effect), eePatternJump);
      EXPECT_EQ(int(song.Patterns[0]->HoleNote(1, 0).EffectParameter), cut64 ? 6 : 5);
      EXPECT_EQ(int(song.Patterns[0]->HoleNote(0, 0).Note), 49);
      if (cut64) {
        EXPECT_EQ(song.Patterns[1]->Rows, 64);
        const uint16_t piece = song.PatternOrder.Entries[2];
        ASSERT_LT(piece, 240);
        EXPECT_EQ(int(song.Patterns[piece]->HoleNote(16, 1).Effect), eeTremolo);
      } else {
        EXPECT_EQ(song.Patterns[1]->Rows, 96);
        EXPECT_EQ(int(song.Patterns[1]->HoleNote(80, 1).Effect), eeTremolo);
      }
      if (from == to) {
        EXPECT_TRUE(song.SaveKeepsFileName);
        EXPECT_EQ(song.MinimalPeriod, keptPeriod);
        EXPECT_EQ(song.EffectLetterSet, keptLetters);
      } else {
        EXPECT_FALSE(song.SaveKeepsFileName);
        EXPECT_EQ(song.MinimalPeriod, expected(to).MinimalPeriod);
        EXPECT_EQ(song.MaximalPeriod, expected(to).MaximalPeriod);
        EXPECT_EQ(song.EffectLetterSet, expected(to).Letters);
      }
      if (to == ettMOD) {
        EXPECT_FALSE(song.InstrumentMode);
        EXPECT_EQ(song.InitialSpeed, 6);
        EXPECT_EQ(song.InitialBPM, 125);
      }
      const bool linear = to == ettXM || to == ettIT || to == ettMT2 || to == ettQXT;
      if (!linear) EXPECT_FALSE(song.LinearSlides);
      if (to == ettMOD || to == ettXM) EXPECT_TRUE(song.CompatibleMode);
    }
}

TEST(EngineTrackConvertTest, RowsCutToSixtyFourAreReported) {
  // A long pattern outside the order list is cut to 64 rows; the rows with content are counted.
  TEngineTrack song;
  BuildSong(song, ettIT, {});
  song.Patterns[5]->Vergroessern(96, 4);
  song.Patterns[5]->SetzeNote(70, 0, MakeCell(49));
  song.Patterns[5]->SetzeNote(90, 3, MakeCell(50));
  song.Patterns[5]->SetzeNote(10, 0, MakeCell(51));
  EXPECT_EQ(song.ChangeType(ettS3M).LostRows, 2);
  EXPECT_EQ(song.Patterns[5]->Rows, 64);
  EXPECT_EQ(int(song.Patterns[5]->HoleNote(10, 0).Note), 51);
}

TEST(EngineTrackConvertTest, RowsPerBeatTempo) {
  struct Row {
    int32_t BPM;
    uint16_t TempoEffect, ExpectedEffectParameter;
    int32_t ExpectedBPM;
  };
  const std::vector<Row> rows = {{120, 100, 100, 120}, {200, 100, 100, 200}};
  for (const Row& row : rows) {
    TEngineTrack song;
    BuildSong(song, ettQXT, {MakeCell(0, eeTempo, row.TempoEffect), MakeCell(0, eeBPM, 150)});
    song.InitialTempoRowsPerBeat = 4;
    song.InitialSpeed = 6;
    song.InitialBPM = row.BPM;
    song.ChangeType(ettXM);
    EXPECT_EQ(song.InitialBPM, row.ExpectedBPM);
    EXPECT_EQ(song.InitialSpeed, 6);
    EXPECT_EQ(song.InitialTempoRowsPerBeat, 0);
    EXPECT_EQ(int(song.Patterns[0]->HoleNote(0, 0).EffectParameter), row.ExpectedEffectParameter);
    EXPECT_EQ(int(song.Patterns[0]->HoleNote(1, 0).Effect), eeSpeedTempo);  // BPM became tempo, XM's F
    EXPECT_EQ(int(song.Patterns[0]->HoleNote(1, 0).EffectParameter), 150);
  }
}

TEST(EngineTrackConvertTest, SampleSongsGetInstruments) {
  for (TEngineTrackType target : {ettXM, ettIT}) {
    TEngineTrack song;
    BuildSong(song, ettMOD, {});
    for (int j = 1; j <= 3; ++j) {
      song.Samples[j] = std::make_unique<TEngineSample>(j);
      song.Samples[j]->Name = "s" + std::to_string(j);
      song.Samples[j]->Length = 10;
    }
    song.InstrumentMode = false;
    song.SampleCount = 3;
    song.ChangeType(target);
    EXPECT_EQ(song.InstrumentMode, target == ettXM);
    EXPECT_EQ(song.InstrumentCount, 3);
    for (int j = 1; j <= 3; ++j) {
      ASSERT_NE(song.Instruments[j], nullptr);
      EXPECT_EQ(song.Instruments[j]->Name, "s" + std::to_string(j));
      EXPECT_EQ(song.Instruments[j]->FadeOut, 65535);
      EXPECT_EQ(song.Instruments[j]->NoteMapper.HoleSample(61), j);
    }
  }
}

TEST(EngineTrackConvertTest, NoteMapTranspositionsMoveIntoSampleCopies) {
  TEngineTrack song;
  BuildSong(song, ettIT, {});
  song.Samples[3] = std::make_unique<TEngineSample>(3);
  song.Samples[3]->Length = 10;
  song.Samples[3]->BaseFrequency = 8363;
  for (int i : {1, 2}) {
    song.Instruments[i] = std::make_unique<TEngineInstrument>(i);
    song.Instruments[i]->SampleClear();
    song.Instruments[i]->NoteMapper.Samples[60] = 3;  // C-5 (note 61) plays D-5 of sample 3
    song.Instruments[i]->NoteMapper.Notes[60] = 63;
  }
  const TEngineTrack::TConversionLoss loss = song.ChangeType(ettXM);
  EXPECT_FALSE(loss.Any());
  const uint16_t copy = song.Instruments[1]->NoteMapper.HoleSample(61);
  ASSERT_NE(copy, 3);
  ASSERT_NE(song.Samples[copy], nullptr);
  EXPECT_EQ(song.Samples[copy]->Transpose, 2);
  EXPECT_EQ(int(song.Instruments[1]->NoteMapper.HoleNote(61)), 61);
  EXPECT_EQ(song.Instruments[2]->NoteMapper.HoleSample(61), copy) << "the second instrument reuses the copy";

  // Without a free sample slot the transposition cannot be kept: it is reported.
  TEngineTrack full;
  BuildSong(full, ettIT, {});
  for (int s = 1; s < 512; ++s) {
    full.Samples[s] = std::make_unique<TEngineSample>(s);
    full.Samples[s]->Length = 1;
  }
  full.Instruments[1] = std::make_unique<TEngineInstrument>(1);
  full.Instruments[1]->SampleClear();
  full.Instruments[1]->NoteMapper.Samples[60] = 3;
  full.Instruments[1]->NoteMapper.Notes[60] = 63;
  EXPECT_EQ(full.ChangeType(ettXM).LostTranspositions, 1);
  EXPECT_EQ(int(full.Instruments[1]->NoteMapper.HoleNote(61)), 61);
}

TEST(EngineTrackConvertTest, InstrumentsFoldIntoCellsForSampleFormats) {
  TEngineTrack song;
  TEnginePatternNote withInstrument = MakeCell(61);
  withInstrument.Instrument = 2;
  TEnginePatternNote offWithInstrument = MakeCell(255);
  offWithInstrument.Instrument = 2;
  TEnginePatternNote emptyInstrument = MakeCell(61);
  emptyInstrument.Instrument = 9;
  BuildSong(song, ettXM, {withInstrument, offWithInstrument, emptyInstrument});
  song.Instruments[2] = std::make_unique<TEngineInstrument>(2);
  song.Instruments[2]->SampleClear();
  song.Instruments[2]->NoteMapper.Samples[60] = 7;
  song.Instruments[2]->NoteMapper.Notes[60] = 65;
  song.Instruments[9].reset();
  song.Samples[7] = std::make_unique<TEngineSample>(7);
  song.Samples[7]->Name = "bass";
  song.ChangeType(ettS3M);
  const TEnginePatternNote a = song.Patterns[0]->HoleNote(0, 0);
  EXPECT_EQ(int(a.Note), 65);
  EXPECT_EQ(int(a.Instrument), 7);
  const TEnginePatternNote b = song.Patterns[0]->HoleNote(1, 0);
  EXPECT_EQ(int(b.Note), 254) << "note-off folds to cut for S3M, and keeps its instrument";
  EXPECT_EQ(int(b.Instrument), 2);
  const TEnginePatternNote c = song.Patterns[0]->HoleNote(2, 0);
  EXPECT_EQ(int(c.Note), 61);
  EXPECT_EQ(int(c.Instrument), 9);
}

// Once an XM's instruments are folded into an S3M's cells, the cells name samples: a conversion
// onward, to a MOD, does not look them up in the instruments' note maps a second time.
TEST(EngineTrackConvertTest, FoldedInstrumentsAreLookedUpOnce) {
  TEngineTrack song;
  TEnginePatternNote played = MakeCell(61);
  played.Instrument = 1;
  BuildSong(song, ettXM, {played});
  for (int32_t i : {1, 2}) {
    song.Instruments[size_t(i)] = std::make_unique<TEngineInstrument>(i);
    song.Instruments[size_t(i)]->SampleClear();
    song.Instruments[size_t(i)]->Name = "instrument";
    song.Samples[size_t(i)] = std::make_unique<TEngineSample>(i);
    song.Samples[size_t(i)]->Length = 64;
    song.Samples[size_t(i)]->Vergroessern(64);
  }
  song.Instruments[1]->NoteMapper.Samples[60] = 2;  // instrument 1 plays sample 2 at C-5
  song.Instruments[2]->NoteMapper.Samples[60] = 1;  // and instrument 2 sample 1
  song.ChangeType(ettS3M);
  EXPECT_EQ(int(song.Patterns[0]->HoleNote(0, 0).Instrument), 2);
  song.ChangeType(ettMOD);
  EXPECT_EQ(int(song.Patterns[0]->HoleNote(0, 0).Instrument), 2) << "looked up in instrument 2's map again";
}

// A MOD plays C-2 at the Amiga's PAL clock over the finetune's ProTracker period: 8,287 Hz at
// finetune 0 (428), 8,346 at +1 (425), 8,405 at +2 (422), 8,715 at +7 (407), 7,882 at -7 (450),
// 7,821 at -8 (453). A sample takes the finetune nearest its base frequency (8,363 Hz took 0 and
// played 16 cents flat). One beyond them by more than half a finetune step is resampled onto the
// finetune that plays it at its pitch, by the ratio of the new length (unused, its notes move by
// none or any octaves): 7,000 Hz grows onto -8, 9,000 Hz shrinks onto +7, 44.1 kHz, moved two
// octaves, shrinks onto +7. Where no plan holds (a 4 kHz sample would outgrow a MOD's 128 KB at
// -8 and its C-1 cannot move an octave down) it takes the nearest finetune and is counted.
TEST(EngineTrackConvertTest, MODFinetunes) {
  struct Row {
    uint32_t Frequency;
    uint32_t Length;
    uint8_t Note;  // of a cell that plays the sample; 0: none
    int32_t FineTune;
    uint32_t NewLength;
    bool Retuned;
  };
  const std::vector<Row> rows = {{8363, 1000, 0, 16, 1000, false},   {8287, 1000, 0, 0, 1000, false},
                                 {7895, 1000, 0, -112, 1000, false}, {8400, 1000, 0, 32, 1000, false},
                                 {8715, 1000, 0, 112, 1000, false},  {7000, 1000, 0, -128, 1117, false},
                                 {9000, 1000, 0, 112, 968, false},   {8757, 1000, 0, 112, 995, false},
                                 {44100, 1000, 0, 112, 790, false},  {4000, 100000, 49, -128, 100000, true}};
  for (const Row& row : rows) {
    TEngineTrack song;
    BuildSong(song, ettS3M, {});
    song.Samples[1] = std::make_unique<TEngineSample>(1);
    song.Samples[1]->Bits = 8;
    song.Samples[1]->Channels = 1;
    song.Samples[1]->Length = row.Length;
    song.Samples[1]->Vergroessern(row.Length);
    song.Samples[1]->BaseFrequency = row.Frequency;
    if (row.Note != 0) {
      TEnginePatternNote cell = song.Patterns[0]->HoleNote(0, 0);
      cell.Note = row.Note;
      cell.Instrument = 1;
      song.Patterns[0]->SetzeNote(0, 0, cell);
    }
    const TEngineTrack::TConversionLoss loss = song.ChangeType(ettMOD);
    EXPECT_EQ(song.Samples[1]->FineTune, row.FineTune) << row.Frequency;
    EXPECT_EQ(song.Samples[1]->Transpose, 0);
    EXPECT_EQ(song.Samples[1]->Length, row.NewLength) << row.Frequency;
    EXPECT_EQ(loss.RetunedSamples, row.Retuned ? 1 : 0) << row.Frequency;
  }
}

// A sample offset into a sample resampled for a MOD starts where it started in the sample's sound:
// its frames grow or shrink with the sample (7,000 Hz grows onto finetune -8, 44.1 kHz, moved two
// octaves, shrinks onto +7), so the offset does as well, within one of its 256-frame steps.
TEST(EngineTrackConvertTest, SampleOffsetFollowsAResampledSample) {
  struct Row {
    uint32_t Frequency;
    uint8_t Note, Offset;
  };
  for (const Row row : {Row{7000, 61, 0x08}, Row{44100, 49, 0x10}}) {
    SCOPED_TRACE(row.Frequency);
    constexpr uint32_t Length = 8192;
    TEngineTrack song;
    BuildSong(song, ettS3M, {});
    song.Samples[1] = std::make_unique<TEngineSample>(1);
    song.Samples[1]->Bits = 8;
    song.Samples[1]->Channels = 1;
    song.Samples[1]->Length = Length;
    song.Samples[1]->Vergroessern(Length);
    song.Samples[1]->BaseFrequency = row.Frequency;
    TEnginePatternNote cell = MakeCell(row.Note, eeSampleOffset, row.Offset);
    cell.Instrument = 1;
    song.Patterns[0]->SetzeNote(0, 0, cell);
    song.ChangeType(ettMOD);
    const uint32_t resampled = song.Samples[1]->Length;
    ASSERT_NE(resampled, Length);
    const TEnginePatternNote after = song.Patterns[0]->HoleNote(0, 0);
    ASSERT_EQ(int(after.Effect), int(eeSampleOffset));  // the cell is packed: compared by value
    EXPECT_NEAR((after.EffectParameter & 0xFF) * 256.0 / resampled, row.Offset * 256.0 / Length, 256.0 / resampled);
  }
}

// A MOD holds no relative note: an XM's notes move by their sample's whole semitones (a note
// without an instrument by the channel's last sample's), and a note moved beyond the six octaves a
// MOD holds (37..108) goes by octaves into them and is counted. Sample 1: +17 semitones and -48/128
// (8,184 Hz at the moved C-4), which the MOD's finetune -2 plays nearest (8,173 Hz; -1: 8,230 Hz);
// sample 2: none.
TEST(EngineTrackConvertTest, XMRelativeNotesMoveIntoAMODsNotes) {
  TEnginePatternNote first = MakeCell(61), high = MakeCell(100), other = MakeCell(61);
  first.Instrument = 1;
  other.Instrument = 2;
  TEngineTrack song;
  BuildSong(song, ettXM, {first, high, other, MakeCell(61)});
  for (int32_t i = 1; i <= 2; ++i) {
    song.Instruments[size_t(i)] = std::make_unique<TEngineInstrument>(i);
    song.Instruments[size_t(i)]->SampleClear();
    song.Samples[size_t(i)] = std::make_unique<TEngineSample>(i);
    song.Samples[size_t(i)]->Length = 4;
    song.Samples[size_t(i)]->Bits = 8;
    song.Samples[size_t(i)]->Channels = 1;
  }
  song.Samples[1]->Transpose = 17;
  song.Samples[1]->FineTune = -48;
  song.Samples[1]->TransposeZuFrequenz();
  const TEngineTrack::TConversionLoss loss = song.ChangeType(ettMOD);
  const int32_t notes[] = {78, 105, 61, 61};
  for (int32_t r = 0; r < 4; ++r) EXPECT_EQ(int(song.Patterns[0]->HoleNote(r, 0).Note), notes[r]) << "row " << r;
  EXPECT_EQ(song.Samples[1]->Transpose, 0);
  EXPECT_EQ(song.Samples[1]->FineTune, -32);
  EXPECT_EQ(loss.NotesBeyondRange, 1);
}

TEST(EngineTrackConvertTest, ConvertNoteUsesTheCurrentType) {
  TEngineTrack song;
  song.New(ettMOD);
  TEnginePatternNote cell = MakeCell(255);
  song.ConvertNote(cell);
  EXPECT_EQ(int(cell.Effect), 34);
  EXPECT_EQ(int(cell.EffectParameter), 0xC0);
  cell = MakeCell(130);  // fades stay in a pasted cell
  song.ConvertNote(cell);
  EXPECT_EQ(int(cell.Note), 130);
  song.New(ettS3M);
  cell = MakeCell(255, eeFinePortamento, 0x13);
  song.ConvertNote(cell);
  EXPECT_EQ(int(cell.Note), 254);
  EXPECT_EQ(int(cell.Effect), eePortamentoUp);
  EXPECT_EQ(int(cell.EffectParameter), 0xE3);
}


// Each effect whose parameter the two types read apart is written as the target reads it: S3M's
// fine volume slides inside D (DF4, D3F) became plain slides in an XM, whose A lets the upper
// half win (AF0, A30), and each D00 after them recalled A's memory instead of the fine slide; a
// D00 recalls the channel's last parameter of any command in an S3M, D's own in the others; an
// XM's A0F is a fine slide in an S3M; a MOD's A00 does nothing, an XM's recalls; a tremor plays
// one tick more on and off in an S3M or XM than in an IT.
TEST(EngineTrackConvertTest, EffectsKeepTheirReadingInTheTarget) {
  struct TCell {
    uint16_t Effect, Parameter, VolumeCommand = evcNone;
    uint8_t Volume = 0;
  };
  struct TCase {
    const char* Name;
    TEngineTrackType From, To;
    std::vector<TCell> Cells, Expected;
    int32_t Unkept = 0;
  };
  const TCase cases[] = {
      {"S3M fine slides into XM", ettS3M, ettXM,
       {{eeVolumeSlide, 0xF4}, {eeVolumeSlide, 0}, {eeVolumeSlide, 0x3F}, {eeVolumeSlide, 0}, {eeVolumeSlide, 0x0F},
        {eeVolumeSlide, 0xF0}, {eeVolumeSlide, 0x34}, {eePortamentoDown, 0x05}, {eeVolumeSlide, 0},
        {eeVibratoVolumeSlide, 0x2F}, {eeVibratoVolumeSlide, 0}, {eePortamentoDown, 0xF2}, {eePortamentoDown, 0},
        {eeTonePortamentoVolumeSlide, 0x03}},
       {{eeExtendedMOD, 0xB4}, {eeExtendedMOD, 0xB4}, {eeExtendedMOD, 0xA3}, {eeExtendedMOD, 0xA3},
        {eeExtendedMOD, 0xBF}, {eeExtendedMOD, 0xAF}, {eeVolumeSlide, 0x04}, {eePortamentoDown, 0x05},
        {eeVolumeSlide, 0x05}, {eeVibrato, 0, evcFineVolumeSlideUp, 2}, {eeVibrato, 0, evcFineVolumeSlideUp, 2},
        {eeExtendedMOD, 0x22}, {eeExtendedMOD, 0x22}, {eeTonePortamentoVolumeSlide, 0x03}}},
      {"S3M into IT", ettS3M, ettIT,
       {{eeVolumeSlide, 0xF4}, {eeVolumeSlide, 0}, {eeVolumeSlide, 0x34}, {eePortamentoDown, 0x05}, {eeVolumeSlide, 0},
        {eeTremor, 0x23}, {eeTremor, 0}},
       {{eeVolumeSlide, 0xF4}, {eeVolumeSlide, 0xF4}, {eeVolumeSlide, 0x04}, {eePortamentoDown, 0x05},
        {eeVolumeSlide, 0x05}, {eeTremor, 0x34}, {eeTremor, 0x34}}},
      {"IT into S3M", ettIT, ettS3M, {{eeVolumeSlide, 0x34}, {eeTremor, 0x34}, {eeTremor, 0xF0}},
       {{eeNone, 0}, {eeTremor, 0x23}, {eeTremor, 0xE0}}},
      {"XM into S3M", ettXM, ettS3M,
       {{eeVolumeSlide, 0x0F}, {eeVolumeSlide, 0xF0}, {eeVolumeSlide, 0x02}, {eeVolumeSlide, 0},
        {eeExtendedMOD, 0xA3}, {eeExtendedMOD, 0xA0}, {eeExtendedMOD, 0x12}, {eeExtendedMOD, 0x10}},
       {{eeVolumeSlide, 0x0E}, {eeVolumeSlide, 0xE0}, {eeVolumeSlide, 0x02}, {eeVolumeSlide, 0x02},
        {eeVolumeSlide, 0x3F}, {eeVolumeSlide, 0x3F}, {eePortamentoUp, 0xF2}, {eePortamentoUp, 0xF2}},
       2},
      {"S3M fine slides beside a vibrato into MOD", ettS3M, ettMOD, {{eeVibratoVolumeSlide, 0x2F}, {eeVolumeSlide, 0xF4}},
       {{eeVibrato, 0}, {eeExtendedMOD, 0xB4}}, 1},
      {"MOD into XM", ettMOD, ettXM,
       {{eeVolumeSlide, 0x02}, {eeVolumeSlide, 0}, {eePortamentoUp, 0x03}, {eePortamentoUp, 0},
        {eeTonePortamentoVolumeSlide, 0}, {eeExtendedMOD, 0xA2}, {eeExtendedMOD, 0xA0}},
       {{eeVolumeSlide, 0x02}, {eeNone, 0}, {eePortamentoUp, 0x03}, {eeNone, 0}, {eeTonePortamento, 0},
        {eeExtendedMOD, 0xA2}, {eeNone, 0}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TEnginePatternNote> cells;
    for (const TCell& cell : c.Cells) cells.push_back(MakeCell(0, cell.Effect, cell.Parameter));
    TEngineTrack song;
    BuildSong(song, c.From, cells);
    song.SetPlayBehaviourFromFormat();  // as a file of the type loads
    EXPECT_EQ(song.CommandsUnkeptIn(c.To), c.Unkept) << "the question";
    const TEngineTrack::TConversionLoss loss = song.ChangeType(c.To);
    EXPECT_EQ(loss.UnkeptCommands, c.Unkept);
    for (size_t i = 0; i < c.Expected.size(); ++i) {
      const TEnginePatternNote cell = song.Patterns[0]->HoleNote(int32_t(i), 0);
      const TCell& want = c.Expected[i];
      EXPECT_EQ(int(cell.Effect), want.Effect) << "row " << i;
      EXPECT_EQ(int(cell.EffectParameter), want.Parameter) << "row " << i;
      EXPECT_EQ(int(cell.VolumeCommand), want.VolumeCommand) << "row " << i;
      EXPECT_EQ(int(cell.Volume), want.Volume) << "row " << i;
    }
  }
}

}  // namespace

}  // namespace engineTrackConvertTestUnit
