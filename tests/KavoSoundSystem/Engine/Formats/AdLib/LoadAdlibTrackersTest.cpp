// The AdLib tracker importers that lay out cells themselves (XSM, MAD, HSC, MTK, AdLib Tracker
// 1.0, MKJ, PLX, D00) on small built files whose cells are worked out by hand from the formats,
// their refusals, and the corpus songs.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AdlibTrackerFixtures.h"
#include "AdplayRender.h"
#include "Engine/Playback/EngineEffects.h"
#include "Engine/Formats/AdLib/EngineOPL3TrackerImport.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadAdlibTrackersTestUnit {

using namespace kavotest;

namespace {

using namespace adlibfixture;
using TLoader = bool (TEngineTrack::*)(TKavoStream&);

std::unique_ptr<TEngineTrack> Load(TLoader loader, const TBytes& bytes, const std::string& name = "song.bin") {
  TKavoStream stream;
  if (!bytes.empty()) stream.Write(bytes.data(), int32_t(bytes.size()));
  auto song = std::make_unique<TEngineTrack>();
  song->LoadFileName = name;
  return ((*song).*loader)(stream) ? std::move(song) : nullptr;
}

TEnginePatternNote Cell(const TEngineTrack& song, int32_t pattern, int32_t row, int32_t track) {
  return song.Patterns[size_t(pattern)]->HoleNote(row, track);
}

// --- XSM ---

TBytes XSM(int32_t rows, const std::vector<std::vector<uint8_t>>& columns) {
  TBytes b{'o', 'f', 'T', 'A', 'Z', '!'};
  PutWord(b, 6, uint32_t(rows));
  b.resize(152 + 9 * size_t(rows), 0);
  for (size_t i = 0; i < 9; ++i) b[8 + 16 * i + 10] = uint8_t(0x10 + i);  // each record's 0xC0 byte
  for (size_t c = 0; c < columns.size(); ++c)
    for (size_t r = 0; r < columns[c].size(); ++r) b[152 + c * size_t(rows) + r] = columns[c][r];
  return b;
}

TEST(LoadXSM, ANewByteStartsANoteAndZeroSilences) {
  const auto song = Load(&TEngineTrack::LadeXSM, XSM(5, {{40, 40, 0, 0, 40}, {100}}));
  ASSERT_TRUE(song);
  EXPECT_EQ(int(Cell(*song, 0, 0, 0).Note), 53);
  EXPECT_EQ(int(Cell(*song, 0, 1, 0).Note), 0);
  EXPECT_EQ(int(Cell(*song, 0, 1, 0).Effect), 0);
  // Silence: the voice let go (the note) and keyed again at F-number 0 (the word).
  EXPECT_EQ(int(Cell(*song, 0, 2, 0).Note), 255);
  EXPECT_EQ(int(Cell(*song, 0, 2, 0).Effect), eeOPL3SetWord);
  EXPECT_EQ(int(Cell(*song, 0, 2, 0).EffectParameter), 0x2000);
  EXPECT_EQ(int(Cell(*song, 0, 3, 0).Note), 0);
  EXPECT_EQ(int(Cell(*song, 0, 3, 0).Effect), 0);
  EXPECT_EQ(int(Cell(*song, 0, 4, 0).Note), 53);
  // Octave 8, E: 458 in block 0 (the octave wraps), let go and keyed again.
  EXPECT_EQ(int(Cell(*song, 0, 0, 1).Note), 255);
  EXPECT_EQ(int(Cell(*song, 0, 0, 1).Effect), eeOPL3SetWord);
  EXPECT_EQ(int(Cell(*song, 0, 0, 1).EffectParameter), 0x21CA);
  EXPECT_EQ(int(Cell(*song, 0, 1, 1).Note), 255);
  EXPECT_EQ(int(Cell(*song, 0, 1, 1).EffectParameter), 0x2000);
  // Five rows per second: one tick per row at 75 BPM and four rows per beat.
  EXPECT_EQ(song->InitialSpeed, 1);
  EXPECT_EQ(song->InitialBPM, 75);
  EXPECT_EQ(song->InitialTempoRowsPerBeat, 4);
  // The 0xC0 bytes of records 1..3 reach their voices, record 4's the ninth, the rest none.
  for (int32_t i = 1; i <= 9; ++i) {
    const uint8_t expected = i <= 3 ? uint8_t(0x10 + i - 1) : i == 9 ? 0x13 : 0;
    EXPECT_EQ(song->Instruments[size_t(i)]->OPL3Data.Registers[10], expected) << i;
  }
}

// A held note, then silence: the format's player lets the voice go and keys F-number 0, whose
// key-on puts the phase at 0, where it stays: the voice is silent at once. Keyed again without the
// key-off, a sounding voice holds its phase where it froze, at its full level: a step of DC that
// lasts until the next note, which its envelope of 50 ms windows shows as a held tone.
TEST(LoadXSM, SilenceSilencesAHeldNote) {
  TBytes b = XSM(5, {{40, 40, 0, 0, 0}});
  // Instrument 1: a sine carrier (FM, no feedback) at full level that holds while keyed.
  const uint8_t record[10] = {0x21, 0x21, 0x3F, 0x00, 0xF0, 0xF0, 0x00, 0x00, 0, 0};
  std::copy(record, record + 10, b.begin() + 8);
  b[8 + 10] = 0;
  TempDir dir;
  const auto file = dir / "held.xsm";
  WriteFileBytes(file, b);
  constexpr int32_t Rate = 11025, Row = Rate / 5;
  const std::vector<float> out = adplayrender::RenderOurs(file, Rate, 5 * Row);
  ASSERT_GE(out.size(), size_t(5 * Row));
  const auto peakAndMean = [&](int32_t from, int32_t to) {
    double peak = 0, mean = 0;
    for (int32_t i = from; i < to; ++i) peak = std::max(peak, double(std::abs(out[size_t(i)]))), mean += out[size_t(i)];
    return std::pair{peak, mean / (to - from)};
  };
  EXPECT_GT(peakAndMean(Row / 2, 2 * Row).first, 0.05);  // the note sounds
  // Rows 3 and 4, past the key-on's first samples: nothing, no tone and no held level.
  const auto [peak, mean] = peakAndMean(2 * Row + Row / 2, 5 * Row);
  EXPECT_LT(peak, 0.002);
  EXPECT_LT(std::abs(mean), 0.001);
}

TEST(LoadXSM, RowCountsAndShortFiles) {
  const auto song = Load(&TEngineTrack::LadeXSM, XSM(3200, {}));
  ASSERT_TRUE(song);
  EXPECT_EQ(song->PatternCount, 13);
  EXPECT_EQ(song->Patterns[12]->Rows, 128);
  EXPECT_FALSE(Load(&TEngineTrack::LadeXSM, XSM(3201, {})));
  EXPECT_FALSE(Load(&TEngineTrack::LadeXSM, XSM(0, {})));
  // Ending after the instruments: the missing note bytes are silence on every voice.
  TBytes cut = XSM(1, {});
  cut.resize(152);
  const auto shortSong = Load(&TEngineTrack::LadeXSM, cut);
  ASSERT_TRUE(shortSong);
  for (int32_t t = 0; t < 9; ++t) {
    EXPECT_EQ(int(Cell(*shortSong, 0, 0, t).Note), 255) << t;
    EXPECT_EQ(int(Cell(*shortSong, 0, 0, t).EffectParameter), 0x2000) << t;
  }
}

// --- MAD ---

TBytes MAD(int32_t patterns, const std::vector<uint8_t>& orders, uint8_t speed = 8) {
  TBytes b{'M', 'A', 'D', '+'};
  b.resize(188 + 288 * size_t(patterns), 0);
  const char* name = "Piano\x01  ";
  for (size_t k = 0; k < 8; ++k) b[4 + k] = uint8_t(name[k]);
  for (size_t k = 0; k < 12; ++k) b[4 + 8 + k] = uint8_t(0xA0 + k);
  b[185] = uint8_t(orders.size()), b[186] = uint8_t(patterns), b[187] = speed;
  b.insert(b.end(), orders.begin(), orders.end());
  return b;
}

TEST(LoadMAD, CellsInstrumentsAndTiming) {
  TBytes b = MAD(1, {1});
  b[188 + 0] = 1, b[188 + 9 + 1] = 255, b[188 + 18 + 2] = 254, b[188 + 27 + 3] = 97;
  ASSERT_EQ(b.size(), 477u);
  const auto song = Load(&TEngineTrack::LadeMAD, b);
  ASSERT_TRUE(song);
  EXPECT_EQ(int(Cell(*song, 0, 0, 0).Note), 13);
  EXPECT_EQ(int(Cell(*song, 0, 1, 1).Note), 255);
  EXPECT_EQ(int(Cell(*song, 0, 2, 2).Effect), eePatternBreak);
  EXPECT_EQ(int(Cell(*song, 0, 3, 3).Note), 0);
  EXPECT_EQ(int(Cell(*song, 0, 3, 3).Effect), 0);
  EXPECT_EQ(song->Patterns[0]->Rows, 32);
  EXPECT_EQ(song->InitialBPM, 120);  // 8 rows per second
  EXPECT_EQ(song->InitialSpeed, 1);
  EXPECT_EQ(song->Instruments[1]->Name, "Piano");
  const std::array<uint8_t, 12> swapped{0xA1, 0xA0, 0xA3, 0xA2, 0xA5, 0xA4, 0xA7, 0xA6, 0xA9, 0xA8, 0, 0};
  EXPECT_EQ(song->Instruments[1]->OPL3Data.Registers, swapped);
  EXPECT_EQ(song->PatternOrder.HolePatternOrderWert(0), 0);
  EXPECT_EQ(song->TrackLength, 1);

  TBytes two = MAD(1, {1});
  two[186] = 2;  // promises a second pattern the file lacks
  EXPECT_FALSE(Load(&TEngineTrack::LadeMAD, two));
  EXPECT_FALSE(Load(&TEngineTrack::LadeMAD, MAD(1, {1}, 0)));
  const auto none = Load(&TEngineTrack::LadeMAD, MAD(1, {0, 1}));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->TrackLength, 1);
}

TEST(LoadMAD, PatternsBeyondTheSongsSlotsAreDropped) {
  // 255 patterns: the song keeps 240; orders naming the rest are left out, the others stay.
  TBytes b = MAD(255, {1, 241, 255, 240, 3});
  b[188 + 239 * 288] = 50;
  const auto song = Load(&TEngineTrack::LadeMAD, b);
  ASSERT_TRUE(song);
  EXPECT_EQ(song->PatternCount, 240);
  ASSERT_EQ(song->TrackLength, 3);
  EXPECT_EQ(song->PatternOrder.HolePatternOrderWert(0), 0);
  EXPECT_EQ(song->PatternOrder.HolePatternOrderWert(1), 239);
  EXPECT_EQ(song->PatternOrder.HolePatternOrderWert(2), 2);
  EXPECT_EQ(int(Cell(*song, 239, 0, 0).Note), 62);
}

// --- HSC ---

TBytes HSC(int32_t patterns, size_t tail = 0) {
  TBytes b(1587 + 1152 * size_t(patterns) + tail, 0);
  for (size_t k = 0; k < 12; ++k) b[k] = uint8_t(0x41 + k);  // instrument 0
  b[11] = 0x50;
  for (size_t i = 0; i < 51; ++i) b[1536 + i] = 0xFF;
  b[1536] = 0;
  return b;
}

void PutHSCCell(TBytes& b, int32_t pattern, int32_t row, int32_t track, uint8_t note, uint8_t command) {
  const size_t at = 1587 + 1152 * size_t(pattern) + 2 * size_t(row * 9 + track);
  b[at] = note, b[at + 1] = command;
}

TEST(LoadHSC, CellsCommandsAndInstruments) {
  TBytes b = HSC(1);
  PutHSCCell(b, 0, 0, 0, 1, 0);
  PutHSCCell(b, 0, 1, 0, 0, 0xF3);
  PutHSCCell(b, 0, 2, 0, 97, 0xC4);
  PutHSCCell(b, 0, 3, 0, 128, 0x05);  // instrument 5 chosen: its empty record is imported
  PutHSCCell(b, 0, 4, 0, 128, 0x85);
  PutHSCCell(b, 0, 5, 0, 0, 0x2A);
  PutHSCCell(b, 0, 6, 0, 0, 0xB7);
  ASSERT_EQ(b.size(), 2739u);
  const auto song = Load(&TEngineTrack::LadeHSC, b);
  ASSERT_TRUE(song);
  EXPECT_EQ(int(Cell(*song, 0, 0, 0).Note), 13);
  EXPECT_EQ(int(Cell(*song, 0, 0, 0).Effect), 0);
  EXPECT_EQ(int(Cell(*song, 0, 1, 0).Effect), eeSpeed);
  EXPECT_EQ(int(Cell(*song, 0, 1, 0).EffectParameter), 8);  // rows of 4 of the tracker's ticks
  EXPECT_EQ(int(Cell(*song, 0, 2, 0).Note), 255);
  EXPECT_EQ(int(Cell(*song, 0, 2, 0).VolumeCommand), evcVolume);
  EXPECT_EQ(int(Cell(*song, 0, 2, 0).Volume), 47);
  EXPECT_EQ(int(Cell(*song, 0, 3, 0).Instrument), 6);
  const TEnginePatternNote empty = Cell(*song, 0, 4, 0);
  EXPECT_EQ(empty.Instrument + empty.Note + empty.Effect + empty.VolumeCommand, 0);
  EXPECT_EQ(int(Cell(*song, 0, 5, 0).Effect), eeOPL3FineTune);
  EXPECT_EQ(int(Cell(*song, 0, 5, 0).EffectParameter), 0x10A);
  EXPECT_EQ(int(Cell(*song, 0, 6, 0).Effect), eeOPL3ModulatorLevel);
  EXPECT_EQ(int(Cell(*song, 0, 6, 0).EffectParameter), 28);
  // Instrument 1: bytes 0x41..0x4C in HSC order; 0x43 and 0x44 have bit 6 set, so bit 7 flips.
  const std::array<uint8_t, 12> data{0x42, 0x41, 0xC4, 0xC3, 0x46, 0x45, 0x48, 0x47, 0x03, 0x02, 0x09, 0};
  EXPECT_EQ(song->Instruments[1]->OPL3Data.Registers, data);
  EXPECT_EQ(song->Instruments[1]->OPL3FineTune, 5);
  EXPECT_EQ(song->Instruments[1]->OPL3Volume, 63 - 3);
  EXPECT_EQ(song->InstrumentCount, 6);
  EXPECT_TRUE(song->Instruments[6]->OPL3Instrument);
  EXPECT_EQ(song->TrackLength, 1);
  EXPECT_EQ(song->NotePitchTable, 2);
  // The tracker's timer of 18.2 Hz at twice its rate (91 BPM), rows of two of its ticks at the
  // start.
  EXPECT_EQ(song->InitialSpeed, 4);
  EXPECT_EQ(song->InitialBPM, 91);
}

TEST(LoadHSC, SizeAndNoteBytesDecide) {
  EXPECT_TRUE(Load(&TEngineTrack::LadeHSC, HSC(1)));
  TBytes cut = HSC(1);
  cut.pop_back();
  EXPECT_FALSE(Load(&TEngineTrack::LadeHSC, cut));
  EXPECT_TRUE(Load(&TEngineTrack::LadeHSC, HSC(1, 1137)));
  EXPECT_FALSE(Load(&TEngineTrack::LadeHSC, HSC(1, 8)));
  EXPECT_TRUE(Load(&TEngineTrack::LadeHSC, HSC(1, 7)));
  for (uint8_t bad : {98, 125, 129, 255}) {
    TBytes b = HSC(2);
    PutHSCCell(b, 1, 63, 8, bad, 0);
    EXPECT_FALSE(Load(&TEngineTrack::LadeHSC, b)) << int(bad);
  }
  TBytes noOrders = HSC(1);
  noOrders[1536] = 0xFF;
  const auto song = Load(&TEngineTrack::LadeHSC, noOrders);
  ASSERT_TRUE(song);
  EXPECT_EQ(song->TrackLength, 1);
  EXPECT_EQ(song->PatternOrder.HolePatternOrderWert(0), 0);
}

// --- MTK ---

TBytes MTKBody(int32_t patterns) {
  TBytes body(6085 + 1152 * size_t(patterns), 0);
  PutLengthText(body, 0, "Title \x07 ");
  PutLengthText(body, 34, "Someone");
  PutLengthText(body, 68, "123456789Bass");
  PutLengthText(body, 68 + 34, "123456789");
  body[4420 + 2] = 0xC3;  // instrument 1's carrier level
  body[4420 + 3] = 0x80;
  body[4420 + 11] = 0x70;
  body[5956] = 0, body[5957] = 0, body[5958] = 7;
  body[6085] = 1, body[6085 + 2] = 200, body[6085 + 4] = 128, body[6085 + 5] = 4, body[6085 + 6] = 0;
  body[6085 + 7] = 0xF3;
  return body;
}

TEST(LoadMTK, UnpacksTheBodyWithItsNamesAndCells) {
  const TBytes body = MTKBody(1);
  ASSERT_EQ(body.size(), 7237u);
  const auto song = Load(&TEngineTrack::LadeMTK, MTK(body, body.size()));
  ASSERT_TRUE(song);
  EXPECT_EQ(song->Name, "Title");
  EXPECT_EQ(song->Author, "Someone");
  EXPECT_EQ(song->Instruments[1]->Name, "Bass");
  EXPECT_EQ(song->Instruments[2]->Name, "");
  EXPECT_EQ(song->InstrumentCount, 128);
  EXPECT_EQ(song->Instruments[1]->OPL3Data.Registers[3], 65);    // 0xC3 div 3
  EXPECT_EQ(song->Instruments[1]->OPL3Data.Registers[2], 0x80);  // 128 stays
  EXPECT_EQ(song->Instruments[1]->OPL3FineTune, 7);
  EXPECT_EQ(song->Instruments[1]->OPL3Volume, 63 - 1);
  EXPECT_EQ(int(Cell(*song, 0, 0, 0).Note), 12);
  EXPECT_EQ(int(Cell(*song, 0, 0, 1).Note), 255);
  EXPECT_EQ(int(Cell(*song, 0, 0, 2).Instrument), 5);
  EXPECT_EQ(int(Cell(*song, 0, 0, 3).Effect), eeSpeed);
  EXPECT_EQ(int(Cell(*song, 0, 0, 3).EffectParameter), 8);
  EXPECT_EQ(song->TrackLength, 2);  // order 7 names no pattern and ends the list
  EXPECT_EQ(song->InitialSpeed, 4);
  EXPECT_EQ(song->InitialBPM, 91);
}

TEST(LoadMTK, BodySizeAndUnpackedLengthMustAgree) {
  TBytes body = MTKBody(1);
  EXPECT_FALSE(Load(&TEngineTrack::LadeMTK, MTK(TBytes(body.begin(), body.end() - 1), 7236)));
  // The unpacker stops a byte short of the stated size.
  EXPECT_FALSE(Load(&TEngineTrack::LadeMTK, MTK(TBytes(body.begin(), body.end() - 1), body.size())));
  TBytes wrong = MTK(body, body.size());
  wrong[8] = 0x93;
  EXPECT_FALSE(Load(&TEngineTrack::LadeMTK, wrong));
}

// --- AdLib Tracker 1.0 ---

TBytes ADTSong() {
  TBytes b(36000, 0);
  const auto put = [&](int32_t row, int32_t c, const char* text, uint8_t octave) {
    const size_t at = size_t(row * 9 + c) * 4;
    b[at] = uint8_t(text[0]), b[at + 1] = uint8_t(text[1]), b[at + 2] = octave;
  };
  put(0, 0, "C#", 4);
  put(0, 1, "E#", 4);
  put(0, 2, "B\0", 9);
  put(999, 8, "A\0", 1);
  return b;
}

TBytes ADTInstruments() {
  TBytes b(468, 0);
  // Instrument 1: modulator multiplier word 15 and nothing else; carrier level 20, feedback 3.
  PutWord(b, 4 * 2, 15);
  PutWord(b, 26 + 6 * 2, 20);
  PutWord(b, 26 + 11 * 2, 3);
  PutWord(b, 26 + 0 * 2, 1);
  PutWord(b, 26 + 7 * 2, 0x1F);
  return b;
}

TEST(LoadAdlibTracker, NotesOfTheTextCellsAndTheCompanionsInstruments) {
  TempDir dir;
  WriteFileBytes(dir / "song.ins", ADTInstruments());
  // The extension is taken in any case; the companion only as ".ins".
  const auto upper = Load(&TEngineTrack::LadeAdlibTracker, ADTSong(), (dir / "song.SNG").string());
  ASSERT_TRUE(upper);
  EXPECT_EQ(int(Cell(*upper, 0, 0, 0).Note), 62);
  EXPECT_EQ(int(Cell(*upper, 0, 0, 0).Instrument), 1);
  EXPECT_EQ(int(Cell(*upper, 0, 0, 1).Note), 65);
  EXPECT_EQ(int(Cell(*upper, 0, 0, 2).Note), 108);
  EXPECT_EQ(int(Cell(*upper, 0, 0, 3).Note), 255);
  EXPECT_EQ(int(Cell(*upper, 0, 0, 3).Instrument), 0);
  EXPECT_EQ(int(Cell(*upper, 3, 999 - 768, 8).Note), 1 * 12 + 10 + 12);
  EXPECT_EQ(int(Cell(*upper, 3, 1000 - 768, 8).Note), 0);  // rows after the song's 1000 stay empty
  EXPECT_EQ(upper->TrackLength, 4);
  EXPECT_EQ(upper->InitialBPM, 91);
  const auto& r = upper->Instruments[1]->OPL3Data.Registers;
  EXPECT_EQ(r[0], 0x10);                   // the multiplier's carry lands in the key scale rate bit
  EXPECT_EQ(r[1], 0x80 + 1);               // tremolo, multiplier 0 written as 1
  EXPECT_EQ(r[3], 20);
  EXPECT_EQ(r[5], 0xF0);                   // attack 0x1F keeps its low four bits
  EXPECT_EQ(r[10], 6);
  EXPECT_EQ(upper->Instruments[1]->OPL3Volume, 43);
}

TEST(LoadAdlibTracker, RefusesWithoutItsCompanionOrWithBadCells) {
  TempDir dir;
  const std::string name = (dir / "tune.sng").string();
  EXPECT_FALSE(Load(&TEngineTrack::LadeAdlibTracker, ADTSong(), name));
  WriteFileBytes(dir / "TUNE.INS", ADTInstruments());
  EXPECT_FALSE(Load(&TEngineTrack::LadeAdlibTracker, ADTSong(), name));
  WriteFileBytes(dir / "tune.ins", TBytes(467, 0));
  EXPECT_FALSE(Load(&TEngineTrack::LadeAdlibTracker, ADTSong(), name));
  WriteFileBytes(dir / "tune.ins", ADTInstruments());
  EXPECT_TRUE(Load(&TEngineTrack::LadeAdlibTracker, ADTSong(), name));
  EXPECT_TRUE(Load(&TEngineTrack::LadeAdlibTracker, ADTSong(), (dir / "tune.SNG").string()));
  EXPECT_FALSE(Load(&TEngineTrack::LadeAdlibTracker, ADTSong(), (dir / "tune.bin").string()));
  TBytes sharpAlone = ADTSong();
  sharpAlone[4 * 20 + 1] = '#';
  EXPECT_FALSE(Load(&TEngineTrack::LadeAdlibTracker, sharpAlone, name));
  TBytes letter = ADTSong();
  letter[4 * 20] = 'H';
  EXPECT_FALSE(Load(&TEngineTrack::LadeAdlibTracker, letter, name));
  TBytes longer = ADTSong();
  longer.push_back(0);
  EXPECT_FALSE(Load(&TEngineTrack::LadeAdlibTracker, longer, name));
}

// --- MKJ ---

TBytes MKJ(const std::vector<int16_t>& array, int16_t notes, float version = 1.0f) {
  TBytes b{'M', 'K', 'J', 'a', 'm', 'z'};
  b.resize(32, 0);
  uint32_t bits;
  std::memcpy(&bits, &version, 4);
  PutWord(b, 6, bits & 0xFFFF), PutWord(b, 8, bits >> 16);
  PutWord(b, 10, 1);
  PutWord(b, 12 + 2, 0x3A);  // carrier 0x40
  PutWord(b, 28, uint32_t(notes));
  PutWord(b, 30, 1);  // in use
  for (int16_t v : array) PutWord(b, b.size(), uint16_t(v));
  return b;
}

TEST(LoadMKJ, TheWalkRecordsNotesAndReleases) {
  // C in octave 4, wait 99 ticks, end: 100 ticks at 100 per second. A channel walks its column
  // while its position lies within the note count, then starts over.
  const auto song = Load(&TEngineTrack::LadeMKJ, MKJ({17, 255, 99, 251, 0, 0, 0, 0}, 4));
  ASSERT_TRUE(song);
  EXPECT_EQ(int(Cell(*song, 0, 0, 0).Note), 61);
  EXPECT_EQ(int(Cell(*song, 0, 100, 0).Note), 255);
  EXPECT_EQ(int(Cell(*song, 0, 99, 0).Note), 0);
  // The player stops on the tick the walk read the end (100): that row jumps back to the start,
  // so that the song does not hold its notes to the end of the pattern.
  EXPECT_EQ(int(Cell(*song, 0, 100, 0).Effect), int(eePatternJump));
  EXPECT_EQ(int(Cell(*song, 0, 99, 0).Effect), 0);
  EXPECT_EQ(song->InitialSpeed, 1);
  EXPECT_EQ(song->InitialBPM, 1500);
  EXPECT_EQ(song->PatternCount, 1);
  EXPECT_EQ(song->Instruments[1]->OPL3Data.Registers[3], 0x3A);
  EXPECT_EQ(song->Instruments[1]->OPL3Volume, 63 - 0x3A);
  // Two notes on the array's first line come in one tick: the second stands.
  const auto two = Load(&TEngineTrack::LadeMKJ, MKJ({17, 18, 255, 5, 251, 0, 0, 0, 0, 0}, 5));
  ASSERT_TRUE(two);
  EXPECT_EQ(int(Cell(*two, 0, 0, 0).Note), 63);
  EXPECT_EQ(int(Cell(*two, 0, 6, 0).Note), 255);
}

TEST(LoadMKJ, AWalkThatReadsTheWholeArrayEveryTickEndsEarly) {
  // Speed 1, then rests up to a note at the end of a 16000-code column: every second tick runs
  // through 16001 codes. The walk's budget of 2^25 codes ends it after 2097 such runs, near tick
  // 4195 (17 patterns), where the tick limit alone would go on to tick 59999 (235 patterns).
  std::vector<int16_t> array(2 * 16000, 0);
  array[0] = 253, array[1] = 1, array[15999] = 17;
  const auto song = Load(&TEngineTrack::LadeMKJ, MKJ(array, 16000));
  ASSERT_TRUE(song);
  EXPECT_EQ(song->PatternCount, 17);
  EXPECT_EQ(int(Cell(*song, 0, 0, 0).Note), 61);
}

TEST(LoadMKJ, Refusals) {
  EXPECT_FALSE(Load(&TEngineTrack::LadeMKJ, MKJ({251, 0, 0, 0}, 2)));     // ends in tick 0
  EXPECT_FALSE(Load(&TEngineTrack::LadeMKJ, MKJ({17, 255, 99, 251}, 2, 1.12f)));
  EXPECT_TRUE(Load(&TEngineTrack::LadeMKJ, MKJ({17, 255, 99, 251, 0, 0, 0, 0}, 4, 1.1f)));
  EXPECT_FALSE(Load(&TEngineTrack::LadeMKJ, MKJ({17, 255, 99}, 2)));      // the array is cut
  EXPECT_FALSE(Load(&TEngineTrack::LadeMKJ, MKJ({17, 255, 99, 251}, 1)));  // too few notes for the channels
}

// --- PLX ---

TEST(LoadPLX, EventsBecomeCellsAtTheirTicks) {
  TBytes b{'P', 'L', 'X', 0, 0};
  PutWord(b, 5, 0x4000);
  PutWord(b, 7, 25);  // channel 0
  b.resize(25, 0);
  const size_t record = 80;
  const TBytes stream{0x28, 0x30, 2,             // note 24 keyed
                      0x08, 0x30, 1,             // its word, not keyed
                      0x30, 0x34, 0x12, 1,       // a word, keyed
                      0x10, 0x34, 0x12, 1,       // a word, not keyed
                      0x03, record, 0, 0x05, 1,  // an instrument, then a level
                      0x04, 1,                   // key off
                      0x40, 0x00, 0x20, 1,       // a tempo
                      0x00};
  b.insert(b.end(), stream.begin(), stream.end());
  b.resize(record + 12, 0);
  for (size_t k = 0; k < 12; ++k) b[record + k] = uint8_t(0xB0 + k);
  const auto song = Load(&TEngineTrack::LadePLX, b);
  ASSERT_TRUE(song);
  EXPECT_EQ(int(Cell(*song, 0, 0, 0).Note), 37);
  EXPECT_EQ(int(Cell(*song, 0, 2, 0).Effect), eeOPL3SetWord);
  EXPECT_EQ(int(Cell(*song, 0, 2, 0).EffectParameter), 343 + 2 * 1024);
  EXPECT_EQ(int(Cell(*song, 0, 3, 0).EffectParameter), 0x3234);
  EXPECT_EQ(int(Cell(*song, 0, 4, 0).EffectParameter), 0x1234);
  EXPECT_EQ(int(Cell(*song, 0, 5, 0).Instrument), 2);
  EXPECT_EQ(int(Cell(*song, 0, 5, 0).VolumeCommand), evcOPL3CarrierLevel);
  EXPECT_EQ(int(Cell(*song, 0, 5, 0).Volume), 63 - 5);
  EXPECT_EQ(int(Cell(*song, 0, 6, 0).Effect), eeOPL3ReleaseKey);
  // 1193182 Hz / 0x2000 ticks per second at one tick per row: the BPM of the tempo command.
  EXPECT_EQ(int(Cell(*song, 0, 7, 0).Effect), eeBPM);
  EXPECT_EQ(int(Cell(*song, 0, 7, 0).EffectParameter), 17897730 / 0x2000);
  EXPECT_EQ(int(Cell(*song, 0, 8, 0).Effect), eeOPL3ReleaseKey);
  // Speed 0 counts as 1: 1193182 / 0x4000 ticks per second.
  EXPECT_EQ(song->InitialBPM, 17897730 / 0x4000);
  EXPECT_EQ(song->InstrumentCount, 2);
  EXPECT_EQ(song->Instruments[1]->Name, "chip reset");
  const std::array<uint8_t, 12> data{0xB2, 0xB7, 0xB3, 0xB8, 0xB4, 0xB9, 0xB5, 0xBA, 0xB6, 0xBB, 0xB1, 0};
  EXPECT_EQ(song->Instruments[2]->OPL3Data.Registers, data);
  EXPECT_EQ(song->Instruments[2]->OPL3Volume, 63 - (0xB8 & 63));

  TBytes ends = b;
  ends[25] = 0;  // the song ends at tick 0
  EXPECT_FALSE(Load(&TEngineTrack::LadePLX, ends));
  TBytes outside = b;
  PutWord(outside, 9, uint32_t(outside.size()));
  EXPECT_FALSE(Load(&TEngineTrack::LadePLX, outside));
}

// --- D00 ---

// A version 2 song whose voice 0 plays instrument 0, note 48 for two rows, then a key off. The
// tables lie at the same places from base on; header: the new-style one, or none (old style).
TBytes D00(bool oldStyle, size_t base = 0) {
  TBytes b(base + 176, 0);
  if (!oldStyle) {
    const std::array<uint8_t, 11> head{0x4A, 0x43, 0x48, 0x26, 0x02, 0x66, 0, 2, 70, 1, 0};
    std::copy(head.begin(), head.end(), b.begin());
    PutWord(b, 107, 120), PutWord(b, 109, 146), PutWord(b, 111, 160);
  } else {
    b[base] = 1, b[base + 1] = 70, b[base + 2] = 1;
    PutWord(b, base + 3, 120), PutWord(b, base + 5, 146), PutWord(b, base + 7, 160);
  }
  PutWord(b, base + 120, 140);
  PutWord(b, base + 140, 1), PutWord(b, base + 142, 0), PutWord(b, base + 144, 0xFFFE);
  PutWord(b, base + 146, 150);
  PutWord(b, base + 150, 0xC000), PutWord(b, base + 152, 0x0130), PutWord(b, base + 154, 0x0000);
  PutWord(b, base + 156, 0xFFFF);
  b[base + 160 + 2] = 0x0A;  // carrier level
  b[base + 160 + 7] = 0x25;  // modulator level
  b[base + 160 + 10] = 0x01;
  return b;
}

TEST(LoadD00, ThePlayerModelsEventsBecomeCells) {
  const auto song = Load(&TEngineTrack::LadeD00, D00(false));
  ASSERT_TRUE(song);
  // Speed 1 in version 2: a row step every second tick, so the key off comes at tick 4.
  const TEnginePatternNote note = Cell(*song, 0, 0, 0);
  EXPECT_EQ(int(note.Note), 48 + 13);
  EXPECT_EQ(int(note.Instrument), 1);
  EXPECT_EQ(int(note.VolumeCommand), evcVolume);
  EXPECT_EQ(int(note.Volume), 63);
  EXPECT_EQ(int(note.Effect), eeOPL3ModulatorLevel);
  EXPECT_EQ(int(note.EffectParameter), 0x25);
  EXPECT_EQ(int(Cell(*song, 0, 2, 0).Note), 0);
  EXPECT_EQ(int(Cell(*song, 0, 4, 0).Note), 255);
  EXPECT_EQ(song->PatternCount, 1);
  // 70 ticks per second at one tick per row and 64 rows per beat: 65.625 BPM.
  EXPECT_EQ(song->InitialSpeed, 1);
  EXPECT_EQ(song->InitialTempoRowsPerBeat, 64);
  EXPECT_EQ(song->InitialBPM, 65);
  EXPECT_EQ(song->InitialBPMFraction, 40960);
  const std::array<uint8_t, 12> data{0, 0, 0x25, 0x0A, 0, 0, 0, 0, 0, 0, 1, 0};
  EXPECT_EQ(song->Instruments[1]->OPL3Data.Registers, data);
  EXPECT_EQ(song->Instruments[1]->OPL3Volume, 63 - 0x0A);
  EXPECT_TRUE(song->Instruments[1]->OPL3TuningFlag);
  EXPECT_EQ(song->InstrumentCount, 1);
}

TEST(LoadD00, OldStyleFilesNeedTheirName) {
  EXPECT_FALSE(Load(&TEngineTrack::LadeD00, D00(true), "a.bin"));
  EXPECT_TRUE(Load(&TEngineTrack::LadeD00, D00(true), "a.D00"));
  // An old-style module behind the new-style header: version byte 0x81.
  TBytes behind = D00(true, 107);
  const std::array<uint8_t, 8> head{0x4A, 0x43, 0x48, 0x26, 0x02, 0x66, 0, 0x81};
  std::copy(head.begin(), head.end(), behind.begin());
  EXPECT_FALSE(Load(&TEngineTrack::LadeD00, behind, "a.mod"));
  const auto song = Load(&TEngineTrack::LadeD00, behind, "a.d00");
  ASSERT_TRUE(song);
  EXPECT_EQ(int(Cell(*song, 0, 0, 0).Note), 61);
  TBytes v2 = D00(true);
  v2[0] = 2;
  EXPECT_FALSE(Load(&TEngineTrack::LadeD00, v2, "a.d00"));
  TBytes silent = D00(false);
  PutWord(silent, 140 + 2, 0xFFFE);  // the only voice ends at once: nothing is heard
  EXPECT_FALSE(Load(&TEngineTrack::LadeD00, silent));
}

TEST(LoadD00, PatternsOfCommandsAloneCannotHoldTheModelUp) {
  // Voice 0 runs 50000 command words before each note, and loops; voice 1 waits 65535 ticks
  // between rows and so never ends the song. The model's budget of 2^24 words ends every voice
  // after some 335 rows of voice 0 (about tick 670), where the tick limit alone would let it read
  // some 1.6 x 10^9 words.
  std::vector<uint16_t> commands(50000, 0x7000);
  commands.push_back(0x0030);
  const TBytes module = D00Module(2, 70, {{1, 0, 0xFFFF, 0}, {0xFFFF, 1, 0xFFFE}}, {commands, {0x0030}},
                                  {{0, 0, 0x10, 0x01, 0, 0, 0, 0x10, 0x01}});
  const auto song = Load(&TEngineTrack::LadeD00, module);
  ASSERT_TRUE(song);
  EXPECT_EQ(song->PatternCount, 3);
  EXPECT_EQ(int(Cell(*song, 0, 0, 0).Note), 61);
  EXPECT_EQ(int(Cell(*song, 0, 0, 1).Note), 61);
}

// --- Loudness at play ---

// The carrier level registers (0x40 + operator 3 of voice 0 .. 8) the song writes over its first
// ticks once the first note has keyed on, loaded as the program loads it (play behaviour and all).
std::vector<int32_t> CarrierLevelsAfterKeyOn(const TBytes& bytes, const std::string& name) {
  TKavoStream stream;
  stream.Write(bytes.data(), int32_t(bytes.size()));
  stream.Seek(0);
  TEngineTrack song;
  song.LoadFileName = name;
  if (!song.Load(stream) || !song.OPL3) return {};
  std::vector<int32_t> levels;
  bool keyed = false;
  song.OPL3->SetWriteHook([&](uint16_t reg, uint8_t value) {
    if (reg >= 0xB0 && reg <= 0xB8 && (value & 0x20) != 0) keyed = true;
    if (keyed && reg == 0x43) levels.push_back(value & 63);
  });
  song.PlayInit();
  for (int32_t tick = 0; tick < 24; ++tick) song.VerarbeiteTick();
  song.OPL3->SetWriteHook(nullptr);
  return levels;
}

// Songs whose cells carry no instrument play the instrument of their track's number, laid out at
// play start: the note sounds at that instrument's carrier level. The loudness share of that
// instrument was once left at 0, so every level written was 63 (silence) and such songs played
// 30 to 40 dB under the reference player.
TEST(LoadAdlibTrackers, NotesWithoutAnInstrumentSoundAtTheTracksInstrumentLevel) {
  TBytes mad = MAD(1, {1});
  mad[188] = 49;  // a note on track 0, row 0; the cells name no instrument
  const struct {
    const char* Name;
    TBytes Bytes;
    int32_t Level;  // the carrier level byte of instrument 1
  } cases[] = {{"song.mkj", MKJ({17, 255, 99, 251, 0, 0, 0, 0}, 4), 0x3A}, {"song.mad", mad, 0xA2 & 63}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<int32_t> levels = CarrierLevelsAfterKeyOn(c.Bytes, c.Name);
    ASSERT_FALSE(levels.empty());
    for (int32_t level : levels) EXPECT_EQ(level, c.Level);
  }
}

// --- The corpus ---

TEST(LoadAdlibTrackers, TheCorpusSongsLoadAsTheirFormats) {
  KAVO_REQUIRE_CORPUS();
  for (const char* file : {"TheAlibi.d00", "2001.MKJ", "logical.plx", "SMKEREM.HSC", "TOCCATA.MAD", "CHILD1.XSM"}) {
    SCOPED_TRACE(file);
    auto song = std::make_unique<TEngineTrack>();
    ASSERT_TRUE(song->LoadFromFile((CorpusDir() / "adlib" / file).string()));
    EXPECT_EQ(song->TrackType, ettQXT);
    EXPECT_EQ(song->EffectLetterSet, eelsQXT);
    int32_t notes = 0;
    for (int32_t p = 0; p < song->PatternCount; ++p)
      for (int32_t r = 0; r < song->Patterns[size_t(p)]->Rows; ++r)
        for (int32_t t = 0; t < song->Patterns[size_t(p)]->Channels; ++t) {
          const uint8_t n = song->Patterns[size_t(p)]->HoleNote(r, t).Note;
          notes += n >= 1 && n <= 120 ? 1 : 0;
        }
    EXPECT_GT(notes, 50);
  }
}

// The importers' tests are weak for some formats (HSC by its size and note bytes, D00 by its
// name): each claims its own corpus song and no file of another format.
TEST(LoadAdlibTrackers, EachClaimsOnlyItsOwnCorpusSong) {
  KAVO_REQUIRE_CORPUS();
  const std::vector<std::pair<const char*, TLoader>> loaders{
      {"TheAlibi.d00", &TEngineTrack::LadeD00}, {"SMKEREM.HSC", &TEngineTrack::LadeHSC},
      {"", &TEngineTrack::LadeMTK},             {"TOCCATA.MAD", &TEngineTrack::LadeMAD},
      {"2001.MKJ", &TEngineTrack::LadeMKJ},     {"logical.plx", &TEngineTrack::LadePLX},
      {"CHILD1.XSM", &TEngineTrack::LadeXSM},   {"", &TEngineTrack::LadeAdlibTracker}};
  for (const char* folder : {"adlib", "tracker", "tracker-songs"})
    for (const auto& path : CorpusFiles(folder)) {
      const TBytes bytes = ReadFileBytes(path);
      TKavoStream stream;
      stream.Write(bytes.data(), int32_t(bytes.size()));
      TEngineTrack song;
      for (const auto& [own, loader] : loaders) {
        song.LoadFileName = path.string();
        EXPECT_EQ((song.*loader)(stream), path.filename() == own) << path.filename();
      }
    }
}

}  // namespace

}  // namespace loadAdlibTrackersTestUnit
