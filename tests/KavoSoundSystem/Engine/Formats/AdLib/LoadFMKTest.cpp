// The FM Kingtracker importer on built modules: header values, panning and voices, the
// description, instruments, cells and effects, the instruments derived for drum and
// four-operator tracks (named, reused, derived on a pattern's first visit only), the song's
// pattern limit and damaged files.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AdlibTestFile.h"
#include "Engine/Playback/EngineEffects.h"
#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EngineTrack.h"

// Own scope: the test executables compile their files in batches.
namespace loadFMKTestUnit {

using namespace adlibfile;

namespace {

std::unique_ptr<TEngineTrack> Load(const TBytes& bytes) { return LoadWith(bytes, &TEngineTrack::LadeFMK); }

struct TFMKFile {
  uint8_t Tempo = 51;
  std::vector<uint8_t> Orders{0, 0xF5, 1, 0};
  std::vector<TBytes> Patterns;
  int32_t PatternCount = -1;  // the header's count; -1: the patterns given

  TBytes Bytes() const {
    TBytes b(102, 0);
    std::copy_n("FMK!", 4, b.begin());
    std::copy_n("Song", 4, b.begin() + 4);
    std::copy_n("Me", 2, b.begin() + 32);
    b[60] = 0xF4;
    b[61] = 2;
    b[62] = 0x08;  // deep tremolo
    b[63] = Tempo;
    b[64] = 0;     // speed 0 counts as 1
    b[74] = uint8_t(Orders.size());
    b[75] = 5;     // instruments
    const size_t patterns = PatternCount >= 0 ? size_t(PatternCount) : Patterns.size();
    b[76] = uint8_t(patterns);
    b[77] = 0x12;  // track 0 panning bits 2, track 1 bits 0, track 2 bits 1
    // Track 0 a snare drum on voice 7; tracks 1 and 2 a four-operator pair on voices 1 and 4;
    // track 3 melodic on voice 10; the rest no track.
    const uint8_t types[4] = {(7 << 3) | 4, (1 << 3) | 6, (4 << 3) | 6, (10 << 3) | 0};
    for (size_t t = 0; t < 18; ++t) b[82 + t] = t < 4 ? types[t] : 7;
    b.resize(100);
    Append(b, TBytes(Orders.begin(), Orders.end()));
    const size_t table = b.size();
    b.resize(table + 2 + 2 * 5 + 4 * patterns, 0);
    PutWord(b, table, b.size());
    Append(b, {2});
    Text(b, "Line one            Two                 ");
    for (size_t i = 0; i < 5; ++i) {
      PutWord(b, table + 2 + 2 * i, b.size());
      TBytes record(50, 0);
      const std::string file = i == 1 ? "TWO.INS" : "X.INS";
      const std::string name = i == 1 ? "" : std::string(1, char('A' + i)) + "name";
      std::copy(file.begin(), file.end(), record.begin());
      std::copy(name.begin(), name.end(), record.begin() + 12);
      for (size_t k = 0; k < 11; ++k) record[39 + k] = uint8_t(0x10 * (i + 1) + k);
      Append(b, record);
    }
    for (size_t p = 0; p < Patterns.size(); ++p) {
      PutDouble(b, table + 12 + 4 * p, b.size());
      Word(b, Patterns[p].size());
      Append(b, Patterns[p]);
    }
    return b;
  }
};

TFMKFile BuiltSong() {
  TFMKFile f;
  f.Patterns = {
      {0x21, 0x34, 3,                     // row 0, track 0: note with instrument 3 on the snare track
       0x23, 0xFF, 5,                     // track 2: instrument 5 without a note
       0xE4, 0x11, 9, 10, 19, 2,          // track 3: instrument 9 (none such), volume 10, panning 2
       0,
       0x22, 0x21, 2,                     // row 1, track 1: note with instrument 2
       0x21, 0x35, 0,                     // track 0: note without instrument
       0,
       0x84, 3, 0x25,                     // row 2, track 3: carrier operator parameter 2
       0x85, 5, 0xF3,                     // track 4: portamento down
       0},
      {0x23, 0xFF, 4,                     // row 0, track 2: instrument 4
       0x21, 0x31, 3,                     // track 0: instrument 3 again
       0x84, 16, 70,                      // a pattern break beyond the rows: nothing
       0}};
  return f;
}

TEST(LoadFMK, HeaderCellsAndEffects) {
  const auto song = Load(BuiltSong().Bytes());
  ASSERT_TRUE(song);
  EXPECT_EQ(song->TrackType, ettQXT);
  EXPECT_EQ(song->Name, "Song");
  EXPECT_EQ(song->Author, "Me");
  EXPECT_EQ(song->Message, "Line one\rTwo");
  // 51 x 5 / 2 = 127.5.
  EXPECT_EQ(song->InitialBPM, 127);
  EXPECT_EQ(song->InitialBPMFraction, 0x8000);
  EXPECT_EQ(song->InitialSpeed, 1);
  EXPECT_TRUE(song->DeepTremolo && song->InitialDeepTremolo);
  EXPECT_FALSE(song->DeepVibrato);
  EXPECT_EQ(song->TrackChannelCount, 18);
  EXPECT_EQ(song->ChannelSettings[0].Panning, 255u);
  EXPECT_EQ(song->ChannelSettings[1].Panning, 0u);
  EXPECT_EQ(song->ChannelSettings[2].Panning, 128u);
  EXPECT_EQ(song->ChannelSettings[0].OPL3Voice, 7);
  EXPECT_EQ(song->ChannelSettings[3].OPL3Voice, 10);
  EXPECT_EQ(song->ChannelSettings[4].OPL3Voice, 0);
  // The order entry 245 names no pattern the song can hold.
  EXPECT_EQ(song->TrackLength, 3);
  EXPECT_EQ(song->PatternOrder.HolePatternOrderWert(1), 1);

  const TEngineInstrument& first = *song->Instruments[1];
  EXPECT_EQ(first.Name, "Aname");
  EXPECT_EQ(first.OPL3Data.Registers,
            (std::array<uint8_t, 12>{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18 & 7, 0x19 & 7, 0x1A & 15, 0}));
  EXPECT_EQ(first.OPL3Volume, 64);
  EXPECT_FALSE(first.OPL3AdlibTuning);
  EXPECT_EQ(song->Instruments[2]->Name, "TWO.INS");

  const TEnginePattern& p0 = *song->Patterns[0];
  const TEnginePatternNote melodic = p0.HoleNote(0, 3);
  EXPECT_EQ(melodic.Note + 0, 1 + 12 + 12);
  EXPECT_EQ(melodic.Instrument + 0, 0);  // above the instrument count
  EXPECT_EQ(melodic.VolumeCommand + 0, evcVolume);
  EXPECT_EQ(melodic.Volume + 0, 53);
  EXPECT_EQ(melodic.Effect + 0, eePanning);
  EXPECT_EQ(melodic.EffectParameter + 0, 0x80);
  // Operator parameter 2 (key-scale level) of the carrier.
  EXPECT_EQ(p0.HoleNote(2, 3).Effect + 0, eeOPL3Operator);
  EXPECT_EQ(p0.HoleNote(2, 3).EffectParameter + 0, 0x1205);
  EXPECT_EQ(song->Patterns[1]->HoleNote(0, 3).Effect + 0, 0);
}

TEST(LoadFMK, DrumAndFourOperatorTracksGetDerivedInstruments) {
  const auto song = Load(BuiltSong().Bytes());
  ASSERT_TRUE(song);
  const TEnginePattern& p0 = *song->Patterns[0];
  // The snare drum copy of instrument 3 is instrument 6, also for the note without instrument.
  EXPECT_EQ(p0.HoleNote(0, 0).Instrument + 0, 6);
  EXPECT_EQ(p0.HoleNote(1, 0).Instrument + 0, 6);
  EXPECT_EQ(song->Patterns[1]->HoleNote(0, 0).Instrument + 0, 6);
  const TEngineInstrument& drum = *song->Instruments[6];
  EXPECT_EQ(drum.Name, "Cname drum");
  EXPECT_EQ(drum.OPL3VoiceMode, 2);
  EXPECT_EQ(drum.OPL3RhythmDrum, 1);
  EXPECT_EQ(drum.OPL3Data.Registers, song->Instruments[3]->OPL3Data.Registers);

  // Instrument 2 on the first half of the pair while the partner last played instrument 5. The
  // partner plays instrument 4 later (pattern 1), but pattern 0's second visit derives nothing.
  EXPECT_EQ(p0.HoleNote(1, 1).Instrument + 0, 7);
  const TEngineInstrument& pair = *song->Instruments[7];
  EXPECT_EQ(pair.Name, "TWO.INS + Ename");
  EXPECT_EQ(pair.OPL3VoiceMode, 1);
  EXPECT_EQ(pair.OPL3Data2.Registers, song->Instruments[5]->OPL3Data.Registers);
  EXPECT_EQ(pair.OPL3Data.Registers, song->Instruments[2]->OPL3Data.Registers);
  EXPECT_FALSE(song->Instruments[8]);
  // The melodic track keeps its cells.
  EXPECT_EQ(p0.HoleNote(2, 3).Instrument + 0, 0);
}

TEST(LoadFMK, TempoZeroAndThePatternLimit) {
  TFMKFile f = BuiltSong();
  f.Tempo = 0;
  const auto slow = Load(f.Bytes());
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->InitialBPM, 125);
  EXPECT_EQ(slow->InitialBPMFraction, 0);

  // 250 patterns in the header: the song holds 240 of them and plays nothing beyond.
  TFMKFile many = BuiltSong();
  many.PatternCount = 250;
  many.Orders = {0, 239, 240, 249, 1};
  const auto song = Load(many.Bytes());
  ASSERT_TRUE(song);
  EXPECT_EQ(song->TrackLength, 3);
  EXPECT_EQ(song->PatternOrder.HolePatternOrderWert(1), 239);
  EXPECT_EQ(song->Patterns[239]->Rows, 64);
}

TEST(LoadFMK, RefusesOtherFiles) {
  const TBytes good = BuiltSong().Bytes();
  TBytes marker = good, version = good, magic = good, noPatterns = good;
  marker[60] = 0xF5;
  version[61] = 3;
  magic[0] = 'X';
  noPatterns[76] = 0;
  TBytes shortFile = good;
  shortFile.resize(101);
  for (const TBytes& bytes : {marker, version, magic, noPatterns, shortFile})
    EXPECT_TRUE(RefusesUntouched(bytes, &TEngineTrack::LadeFMK));
  // Pattern blocks and instruments cut off by the file's end are read as far as they go.
  TBytes cut = good;
  cut.resize(cut.size() - 5);
  EXPECT_TRUE(Load(cut));
}

}  // namespace

}  // namespace loadFMKTestUnit
