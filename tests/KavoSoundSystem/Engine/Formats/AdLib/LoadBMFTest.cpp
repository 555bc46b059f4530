// The BMF importer on built songs of its three versions (speed, instruments, the level shadows
// and what each version's bytes mean, loops, the walk's row limit), on damaged files, and on the
// corpus songs in and out of the XAD container.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "AdlibTestFile.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadBMFTestUnit {

using namespace kavotest;

namespace {

using namespace adlibfile;

std::unique_ptr<TEngineTrack> Load(const TBytes& bytes) { return LoadWith(bytes, &TEngineTrack::LadeXADBmf); }

TEnginePatternNote Cell(const TEngineTrack& song, int32_t row, int32_t track) {
  return song.Patterns[size_t(row / AdlibPatternRows)]->HoleNote(row % AdlibPatternRows, track);
}

// Version 1 or 2 data: header, the given instruments (mask bit, 13 register bytes) and streams of
// the tracks in the mask.
TBytes Version12(const char* version, uint32_t instrumentMask, const TBytes& instruments, uint32_t trackMask,
                 const TBytes& streams) {
  TBytes b;
  Text(b, version);
  Text(b, "Song");
  b.push_back(0);
  Text(b, "Writer");
  b.push_back(0);
  b.push_back(2);  // speed
  Append(b, {uint8_t(instrumentMask >> 24), uint8_t(instrumentMask >> 16), uint8_t(instrumentMask >> 8),
             uint8_t(instrumentMask)});
  b.insert(b.end(), instruments.begin(), instruments.end());
  Append(b, {uint8_t(trackMask >> 24), uint8_t(trackMask >> 16), uint8_t(trackMask >> 8), uint8_t(trackMask)});
  b.insert(b.end(), streams.begin(), streams.end());
  return b;
}

// A bare version 0 file of one track: instrument 3 listed, then the stream.
TBytes Version0(const TBytes& stream) {
  TBytes b;
  Text(b, "BMF");
  Append(b, {0, 0, 1});  // track count 1 at offset 5
  b.resize(486, 0);
  b[6] = 3;  // record 0: instrument 3
  for (size_t i = 0; i < 13; ++i) b[6 + 2 + i] = uint8_t(0x10 + i);
  b[6 + 15] = 0xFF;  // ends the list
  b.insert(b.end(), stream.begin(), stream.end());
  return b;
}

TEST(LoadBMF, VersionZeroBareFile) {
  // Note 0x30; note 0x31 lasting 3 rows; a command byte below 0x20, which version 0 reads over;
  // note 127, the note off; the end.
  const auto song = Load(Version0({0x30, 0xB1, 0x82, 0xB2, 0x05, 0x7F, 0xFE}));
  ASSERT_TRUE(song);
  // The speed byte is the "B" itself: (0x42 div 3) x 10.
  EXPECT_EQ(song->InitialSpeed, 220);
  EXPECT_EQ(song->InitialBPM, 455);
  EXPECT_EQ(song->NotePitchTable, 0);
  EXPECT_TRUE(song->ChipStartsEmpty);
  EXPECT_FALSE(song->ChipStartsFull);
  EXPECT_TRUE(song->Name.empty());
  EXPECT_EQ(song->TrackType, ettQXT);
  EXPECT_EQ(song->EffectLetterSet, eelsQXT);
  EXPECT_TRUE(song->LoadFileName.ends_with(".qxt"));

  const TEngineInstrument& ins = *song->Instruments[4];
  // The waveform bytes 0x1B and 0x1C keep the two bits an OPL2 reads, the connection byte its four.
  const std::array<uint8_t, 12> data{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x1B & 3, 0x1C & 3, 0x1A & 15, 0};
  EXPECT_EQ(ins.OPL3Data.Registers, data);
  EXPECT_EQ(ins.OPL3Volume, 63 - 0x13);
  EXPECT_TRUE(ins.OPL3AdlibTuning);

  EXPECT_EQ(Cell(*song, 0, 0).Note + 0, 60);
  EXPECT_EQ(Cell(*song, 1, 0).Note + 0, 61);
  EXPECT_EQ(Cell(*song, 2, 0).Note + 0, 0);
  EXPECT_EQ(Cell(*song, 3, 0).Note + 0, 0);
  EXPECT_EQ(Cell(*song, 4, 0).Note + 0, 62);
  EXPECT_EQ(Cell(*song, 5, 0).Note + 0, 255);
  EXPECT_EQ(song->TrackLength, 1);
  // The stream ends in row 6: the player stops there, and the song jumps back from that row
  // rather than hold its notes to the end of the pattern.
  EXPECT_EQ(Cell(*song, 6, 0).Effect + 0, eePatternJump);
  EXPECT_EQ(Cell(*song, 5, 0).Effect + 0, 0);
}

TEST(LoadBMF, VersionOneDefaultsLevelsAndNoteOff) {
  const TBytes streams{
      0xB0, 0x40,        // note 0x30, volume 1: the level stays, volume column 0
      0xB0, 0x7F,        // volume 64: level 0, volume column 63
      0xB0, 0xC0, 0x80,  // volume 65 after a delay byte of 0: the level wraps to 0xFF
      0x61,              // n - 1 = 96: a note off in version 1
      0xB0, 0x05,        // a command byte version 1 does not know: read again as note 5
      0xFE};
  const auto song = Load(Version12("BMF1.1", 0, {}, 0x80000000u, streams));
  ASSERT_TRUE(song);
  EXPECT_EQ(song->InitialSpeed, 8);
  EXPECT_EQ(song->InitialBPM, 685);
  EXPECT_EQ(song->NotePitchTable, 3);
  EXPECT_EQ(song->Name, "Song");
  EXPECT_EQ(song->Author, "Writer");
  // No instrument in the mask: 32 copies of the default one.
  const std::array<uint8_t, 12> defaults{0x01, 0x01, 0x3F, 0x3F, 0, 0, 0xF0, 0xF0, 0, 0, 0, 0};
  for (int32_t i : {1, 32}) EXPECT_EQ(song->Instruments[size_t(i)]->OPL3Data.Registers, defaults) << i;

  struct TExpect {
    int32_t Row;
    uint8_t Note;
    int32_t Volume;
    uint16_t Effect, Parameter;
  };
  const TExpect expected[] = {{0, 60, 0, 0, 0},         {1, 60, 63, 0, 0}, {2, 60, 0, eeOPL3Operator, 0x1203},
                              {3, 255, -1, 0, 0},       {4, 60, -1, 0, 0}, {5, 17, -1, 0, 0}};
  for (const TExpect& e : expected) {
    SCOPED_TRACE(e.Row);
    const TEnginePatternNote cell = Cell(*song, e.Row, 0);
    EXPECT_EQ(cell.Note + 0, e.Note);
    EXPECT_EQ(cell.VolumeCommand + 0, e.Volume < 0 ? 0 : evcOPL3CarrierLevel);
    if (e.Volume >= 0) {
      EXPECT_EQ(cell.Volume + 0, e.Volume);
    }
    EXPECT_EQ(cell.Effect + 0, e.Effect + 0);
    EXPECT_EQ(cell.EffectParameter + 0, e.Parameter);
  }
}

TEST(LoadBMF, VersionTwoInTheContainer) {
  TBytes instrument(24, 0);
  for (size_t i = 0; i < 13; ++i) instrument[11 + i] = uint8_t(0x20 + i);
  instrument[11 + 3] = 0x85;  // carrier level byte: key-scale bits 2, level 5
  const TBytes streams{
      0xA1, 0x20,        // note 0x21 with instrument 1: the shadows take its levels
      0xA1, 0x04, 0x03,  // speed command 3
      0xA1, 0x01, 0x05,  // modulator level command 5
      0x7F,              // note 127: the note off of version 2
      0x61,              // note 97 plays in version 2
      0x80, 0x20,        // note 0 with instrument 1: the word is put on the voice
      0xFE};
  const auto song = Load(InXAD(Version12("BMF1.2", 0x80000000u, instrument, 0x00800000u, streams), 4));
  ASSERT_TRUE(song);
  EXPECT_EQ(song->InitialSpeed, 2);
  EXPECT_EQ(song->InitialBPM, 175);
  EXPECT_TRUE(song->ChipStartsFull);
  EXPECT_FALSE(song->ChipStartsEmpty);
  EXPECT_TRUE(song->DeepTremolo && song->InitialDeepTremolo && song->DeepVibrato);
  EXPECT_EQ(song->Name, "Song");  // the BMF header's, not the container's
  EXPECT_EQ(song->Instruments[1]->OPL3Volume, 63 - 5);
  EXPECT_EQ(song->Instruments[2]->OPL3Data.Registers, (std::array<uint8_t, 12>{}));

  // Track 8 (bit 23 of the mask).
  EXPECT_EQ(Cell(*song, 0, 8).Note + 0, 0x21 + 12);
  EXPECT_EQ(Cell(*song, 0, 8).Instrument + 0, 1);
  EXPECT_EQ(Cell(*song, 1, 8).Effect + 0, eeSpeed);
  EXPECT_EQ(Cell(*song, 1, 8).EffectParameter + 0, 3);
  // The modulator shadow is instrument 1's byte 0x22: (0x22 or 0x3F) - 5 = 0x3A.
  EXPECT_EQ(Cell(*song, 2, 8).Effect + 0, eeOPL3ModulatorLevel);
  EXPECT_EQ(Cell(*song, 2, 8).EffectParameter + 0, 0x3A);
  EXPECT_EQ(Cell(*song, 3, 8).Note + 0, 255);
  EXPECT_EQ(Cell(*song, 4, 8).Note + 0, 97 + 12);
  EXPECT_EQ(Cell(*song, 5, 8).Note + 0, 0);
  EXPECT_EQ(Cell(*song, 5, 8).Effect + 0, eeOPL3SetWord);
  EXPECT_EQ(Cell(*song, 0, 0).Note + 0, 0);
}

TEST(LoadBMF, LoopsRepeatAndTheWalkStopsAt128Patterns) {
  // A loop start with count byte 0 repeats its body 255 times: 256 runs of 128 rows.
  const TBytes looped{0xFC, 0x00, 0xB0, 0xBF, 0xB1, 0xBF, 0x7D, 0xFE};
  const auto song = Load(Version12("BMF1.2", 0, {}, 0x80000000u, looped));
  ASSERT_TRUE(song);
  EXPECT_EQ(song->TrackLength, 128);
  EXPECT_EQ(Cell(*song, 32640, 0).Note + 0, 0x30 + 12);
  EXPECT_EQ(Cell(*song, 32704, 0).Note + 0, 0x31 + 12);

  // Count byte 2: the body plays twice, then the track ends.
  const TBytes twice{0xFC, 0x02, 0x30, 0x31, 0x7D, 0x32, 0xFE};
  const auto shortSong = Load(Version12("BMF1.2", 0, {}, 0x80000000u, twice));
  ASSERT_TRUE(shortSong);
  const uint8_t notes[] = {0x30, 0x31, 0x30, 0x31, 0x32, 0};
  for (int32_t row = 0; row < 6; ++row)
    EXPECT_EQ(Cell(*shortSong, row, 0).Note + 0, notes[row] == 0 ? 0 : notes[row] + 12) << row;
}

TEST(LoadBMF, RefusesDamagedFilesAndLeavesTheSongAlone) {
  const TBytes streams{0x30, 0xFE};
  TBytes noEnd = Version12("BMF1.2", 0, {}, 0x80000000u, {0x30, 0x31});
  TBytes insideEvent = Version12("BMF1.2", 0, {}, 0x80000000u, {0x30, 0xB1});
  TBytes missingInstrument = Version12("BMF1.2", 0x80000000u, TBytes(23, 0), 0, {});
  TBytes openTitle;
  Text(openTitle, "BMF1.1Title without end");
  TBytes tenTracks = Version0({0xFE});
  tenTracks[5] = 10;
  TBytes shortVersion0 = Version0({});
  shortVersion0.resize(485);
  TBytes otherFormat = InXAD(Version12("BMF1.2", 0, {}, 0x80000000u, streams), 3);
  TBytes notBMF = Version12("BMG1.2", 0, {}, 0x80000000u, streams);
  ASSERT_TRUE(Load(Version12("BMF1.2", 0, {}, 0x80000000u, streams)));
  for (const TBytes& bytes : {noEnd, insideEvent, missingInstrument, openTitle, tenTracks, shortVersion0,
                              otherFormat, notBMF})
    EXPECT_TRUE(RefusesUntouched(bytes, &TEngineTrack::LadeXADBmf)) << bytes.size();
}

TEST(LoadBMF, ImportsTheCorpusSongs) {
  KAVO_REQUIRE_CORPUS();
  for (const char* name : {"bmf1_2.xad", "bmf1_1.bmf"}) {
    SCOPED_TRACE(name);
    TEngineTrack song;
    ASSERT_TRUE(song.LoadFromFile((CorpusDir() / "adlib" / name).string()));
    EXPECT_EQ(song.TrackType, ettQXT);
    int32_t notes = 0;
    for (int32_t p = 0; p < song.TrackLength; ++p)
      for (int32_t r = 0; r < AdlibPatternRows; ++r)
        for (int32_t t = 0; t < 9; ++t) {
          const TEnginePatternNote cell = song.Patterns[size_t(p)]->HoleNote(r, t);
          if (cell.Note >= 1 && cell.Note <= 120) ++notes;
        }
    EXPECT_GT(notes, 50);
  }
  TEngineTrack xad;
  ASSERT_TRUE(xad.LoadFromFile((CorpusDir() / "adlib" / "bmf1_2.xad").string()));
  EXPECT_EQ(xad.Name, "Odity - Part ][");
  EXPECT_EQ(xad.Author, "The Brain");
}

}  // namespace

}  // namespace loadBMFTestUnit
