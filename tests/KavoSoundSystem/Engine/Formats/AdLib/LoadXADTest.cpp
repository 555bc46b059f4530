// The XAD container's HYP, PSI, FLASH, RAT and HYBRID importers on built songs (no corpus file
// holds them): song set-up, instruments, cells and commands, the PSI length from its loops, the
// HYBRID walk with its slides and jumps, and files each refuses.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "AdlibTestFile.h"
#include "Engine/Playback/EngineEffects.h"
#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/FM/EngineTrackOPL3.h"

// Own scope: the test executables compile their files in batches.
namespace loadXADTestUnit {

using namespace adlibfile;

namespace {

constexpr std::array<uint8_t, 11> Record{0x21, 0x31, 0x10, 0x05, 0xF2, 0xF3, 0x44, 0x45, 0x01, 0x02, 0x0B};

void ExpectXADSong(const TEngineTrack& song, int32_t tracks) {
  EXPECT_EQ(song.TrackType, ettQXT);
  EXPECT_EQ(song.Name, "Title");
  EXPECT_EQ(song.Author, "Author");
  EXPECT_EQ(song.VolumeModel, 1);
  EXPECT_TRUE(song.StartInstrumentFromTrack);
  EXPECT_FALSE(song.StartInstrumentIsFirst);
  EXPECT_EQ(song.TrackChannelCount, tracks);
  EXPECT_EQ(song.ChannelSettings[size_t(tracks - 1)].OPL3Voice, tracks);
}

// ---------------------------------------------------------------------------------------------

TBytes HYPTune(size_t rows, size_t extra) {
  TBytes t(105, 0);
  for (size_t i = 0; i < 9; ++i) std::copy(Record.begin(), Record.end(), t.begin() + 6 + 11 * std::ptrdiff_t(i));
  t.resize(105 + 12 * rows + extra, 0);
  return t;
}

TEST(LoadXAD, HYPNoteGrid) {
  TBytes tune = HYPTune(3, 5);  // three whole rows and a part of one
  tune[105 + 0] = 0x05;
  tune[105 + 1] = 0x40;
  tune[105 + 24 + 8] = 0x3F;
  const auto song = LoadWith(InXAD(tune, 1), &TEngineTrack::LadeXADHyp);
  ASSERT_TRUE(song);
  ExpectXADSong(*song, 9);
  EXPECT_EQ(song->InitialSpeed, 1);  // tune byte 5 is 0
  EXPECT_EQ(song->InitialBPM, 150);
  EXPECT_EQ(song->NotePitchTable, 5);
  EXPECT_TRUE(song->StartInstrumentIsLaidOut && song->DeepTremolo && song->InitialDeepVibrato);
  // Bytes 8 and 9 of a record are not used: both waveforms stay 0.
  EXPECT_EQ(song->Instruments[9]->OPL3Data.Registers,
            (std::array<uint8_t, 12>{0x21, 0x31, 0x10, 0x05, 0xF2, 0xF3, 0x44, 0x45, 0, 0, 0x0B, 0}));
  EXPECT_EQ(song->Instruments[9]->OPL3Volume, 63 - 5);
  EXPECT_TRUE(song->Instruments[1]->OPL3AdlibTuning);
  const TEnginePattern& p = *song->Patterns[0];
  EXPECT_EQ(p.Rows, 3);
  EXPECT_EQ(p.HoleNote(0, 0).Note + 0, 5 + 36);
  EXPECT_EQ(p.HoleNote(0, 1).Note + 0, 255);
  EXPECT_EQ(p.HoleNote(2, 8).Note + 0, 63 + 36);
  EXPECT_EQ(p.HoleNote(0, 0).Instrument + 0, 0);

  // 61441 rows: 240 patterns of 256 rows.
  const auto longSong = LoadWith(InXAD(HYPTune(61441, 0), 1), &TEngineTrack::LadeXADHyp);
  ASSERT_TRUE(longSong);
  EXPECT_EQ(longSong->TrackLength, 240);
  EXPECT_EQ(longSong->Patterns[239]->Rows, 256);

  EXPECT_TRUE(RefusesUntouched(InXAD(HYPTune(0, 11), 1), &TEngineTrack::LadeXADHyp));  // no whole row
  EXPECT_TRUE(RefusesUntouched(InXAD(HYPTune(3, 0), 2), &TEngineTrack::LadeXADHyp));   // another format
}

// ---------------------------------------------------------------------------------------------

// Tracks loop after 3 rows, 5 rows (after a one-row intro) and 256 rows; the other five rest.
TBytes PSITune() {
  TBytes t;
  Word(t, 4);   // instrument table
  Word(t, 20);  // sequence table
  for (int i = 0; i < 8; ++i) Word(t, 52);
  const std::pair<size_t, size_t> sequences[8] = {{63, 63}, {66, 69}, {72, 72}, {75, 75},
                                                  {75, 75}, {75, 75}, {75, 75}, {75, 75}};
  for (const auto& [start, loop] : sequences) {
    Word(t, start);
    Word(t, loop);
  }
  t.insert(t.end(), Record.begin(), Record.end());
  Append(t, {0x83, 0x01, 0x00,    // 63: note 15 lasting 3 rows
             0x81, 0x23, 0x00,    // 66: note 41 for one row
             0x85, 0x10, 0x00,    // 69: note 26 lasting 5 rows
             0x80, 0x05, 0x00,    // 72: note 19 lasting 256 rows
             0x00});              // 75: nothing
  return t;
}

TEST(LoadXAD, PSILengthFromTheLoops) {
  const auto song = LoadWith(InXAD(PSITune(), 2, 3), &TEngineTrack::LadeXADPsi);
  ASSERT_TRUE(song);
  ExpectXADSong(*song, 8);
  EXPECT_EQ(song->InitialSpeed, 3);
  EXPECT_EQ(song->InitialBPM, 175);
  EXPECT_EQ(song->NotePitchTable, 1);
  EXPECT_TRUE(song->NoteOffClearsWord && song->NoteOffClearsFNumber && song->StartInstrumentIsLaidOut);
  EXPECT_EQ(song->Instruments[1]->OPL3Data.Registers,
            (std::array<uint8_t, 12>{0x21, 0x31, 0x10, 0x05, 0xF2, 0xF3, 0x44, 0x45, 0x01, 0x02, 0x0B, 0}));
  // lcm(3, 5, 256) = 3840 rows, 15 patterns, after one pattern of intro.
  EXPECT_EQ(song->TrackLength, 16);
  EXPECT_EQ(song->RestartPosition, 1);

  const auto cell = [&](int32_t row, int32_t track) {
    return song->Patterns[size_t(row / 256)]->HoleNote(row % 256, track).Note + 0;
  };
  for (int32_t row : {0, 3, 6, 4095 - 1}) EXPECT_EQ(cell(row, 0), row % 3 == 0 ? 15 : 0) << row;
  EXPECT_EQ(cell(0, 1), 41);
  EXPECT_EQ(cell(1, 1), 26);
  EXPECT_EQ(cell(2, 1), 0);
  EXPECT_EQ(cell(6, 1), 26);
  EXPECT_EQ(cell(0, 2), 19);
  EXPECT_EQ(cell(255, 2), 0);
  EXPECT_EQ(cell(256, 2), 19);
  EXPECT_EQ(cell(0, 3), 0);

  TBytes outside = PSITune();
  PutWord(outside, 20 + 4 * 5, 400);  // a sequence start beyond the tune
  EXPECT_TRUE(RefusesUntouched(InXAD(outside, 2), &TEngineTrack::LadeXADPsi));
  TBytes badInstrument = PSITune();
  PutWord(badInstrument, 4, 70);  // an instrument's 11 bytes past the tune's end
  EXPECT_TRUE(RefusesUntouched(InXAD(badInstrument, 2), &TEngineTrack::LadeXADPsi));
}

// ---------------------------------------------------------------------------------------------

TEST(LoadXAD, FLASHOrdersCellsAndCommands) {
  TBytes t(1587 + 1152 + 10, 0);  // one complete pattern and the start of a second
  for (size_t k = 0; k < 12; ++k) t[k] = uint8_t(0x30 + k);
  const uint8_t orders[] = {0, 0xF0, 1, 0xFF};
  std::copy(std::begin(orders), std::end(orders), t.begin() + 1536);
  const auto event = [&](size_t row, size_t track, uint8_t note, uint8_t command) {
    t[1587 + 18 * row + 2 * track] = note;
    t[1587 + 18 * row + 2 * track + 1] = command;
  };
  event(0, 0, 0x80, 0x05);
  event(0, 1, 0x7F, 0x1A);
  event(1, 2, 0x30, 0xC4);
  event(2, 0, 0x00, 0xF2);
  event(3, 3, 0x00, 0x25);
  event(4, 4, 0x00, 0xB3);
  event(5, 5, 0x00, 0x01);
  event(6, 6, 0x80, 0x85);
  const auto song = LoadWith(InXAD(t, 3), &TEngineTrack::LadeXADFlash);
  ASSERT_TRUE(song);
  ExpectXADSong(*song, 9);
  EXPECT_EQ(song->InitialSpeed, 4);  // speed byte 0
  EXPECT_EQ(song->InitialBPM, 175);
  EXPECT_EQ(song->NotePitchTable, 0);
  // The waveform bytes keep the two bits an OPL2 reads (0x3A and 0x39 read as an OPL3's would
  // choose waveforms 2 and 1 plus 4), the connection byte its four.
  EXPECT_EQ(song->Instruments[1]->OPL3Data.Registers,
            (std::array<uint8_t, 12>{0x31, 0x30, 0x33, 0x32, 0x35, 0x34, 0x37, 0x36, 0x02, 0x01, 0x08, 0}));
  // Entry 0xF0 plays pattern 0.
  EXPECT_EQ(song->TrackLength, 3);
  EXPECT_EQ(song->PatternOrder.HolePatternOrderWert(1), 0);
  EXPECT_EQ(song->PatternOrder.HolePatternOrderWert(2), 1);

  const TEnginePattern& p = *song->Patterns[0];
  EXPECT_EQ(p.Rows, 64);
  const TEnginePatternNote instrumentOnly = p.HoleNote(0, 0);
  EXPECT_EQ(instrumentOnly.Instrument + 0, 6);
  EXPECT_EQ(instrumentOnly.Note + 0, 0);
  EXPECT_EQ(instrumentOnly.Effect + 0, 0);
  EXPECT_EQ(p.HoleNote(0, 1).Note + 0, 255);
  EXPECT_EQ(p.HoleNote(0, 1).Effect + 0, eeOPL3WideSlide);
  EXPECT_EQ(p.HoleNote(0, 1).EffectParameter + 0, 20);
  const TEnginePatternNote both = p.HoleNote(1, 2);
  EXPECT_EQ(both.Note + 0, 0x30 + 12);
  EXPECT_EQ(both.VolumeCommand + 0, evcOPL3CarrierLevel);
  EXPECT_EQ(both.Volume + 0, 63 - 16);
  EXPECT_EQ(both.Effect + 0, eeOPL3ModulatorLevel);
  EXPECT_EQ(both.EffectParameter + 0, 16);
  EXPECT_EQ(p.HoleNote(2, 0).Effect + 0, eeSpeed);
  EXPECT_EQ(p.HoleNote(2, 0).EffectParameter + 0, 12);
  EXPECT_EQ(p.HoleNote(3, 3).EffectParameter + 0, 0x2000 + 10);
  EXPECT_EQ(p.HoleNote(4, 4).VolumeCommand + 0, evcOPL3ModulatorLevel);
  EXPECT_EQ(p.HoleNote(4, 4).Volume + 0, 63 - 12);
  EXPECT_EQ(p.HoleNote(5, 5).Effect + 0, eePatternBreak);
  EXPECT_EQ(p.HoleNote(6, 6).Instrument + 0, 0);  // command 0x85: no instrument
  // The incomplete second pattern stays empty.
  EXPECT_EQ(song->Patterns[1]->Rows, 64);

  TBytes noOrders = t;
  noOrders[1536] = 0xFF;
  EXPECT_TRUE(RefusesUntouched(InXAD(noOrders, 3), &TEngineTrack::LadeXADFlash));
}

// ---------------------------------------------------------------------------------------------

TBytes RATTune() {
  TBytes t(352 + 2 * 64 * 5, 0);
  std::copy_n("RAT", 3, t.begin());
  t[3] = 0x10;
  std::copy_n("Rat title", 9, t.begin() + 4);
  t[36] = 2;   // tracks
  t[38] = 2;   // orders
  t[40] = 1;   // instruments
  t[42] = 1;   // patterns
  t[46] = 1;   // restart order
  PutWord(t, 62, 22);  // patterns at 352
  t[64] = 0;
  t[65] = 1;  // not below the pattern count: pattern 0
  PutWord(t, 320, 0x20AB);
  std::copy(Record.begin(), Record.end(), t.begin() + 324);
  t[336] = 0x50;
  for (size_t e = 0; e < 128; ++e) {
    const uint8_t empty[5] = {0xFF, 0xFF, 0xFF, 0, 0};
    std::copy(std::begin(empty), std::end(empty), t.begin() + 352 + 5 * std::ptrdiff_t(e));
  }
  const uint8_t events[3][5] = {{0x34, 1, 0x50, 1, 0}, {0xFE, 0, 0xFF, 2, 5}, {0xFF, 0xFF, 0xFF, 3, 9}};
  std::copy_n(events[0], 5, t.begin() + 352);
  std::copy_n(events[1], 5, t.begin() + 357);
  std::copy_n(events[2], 5, t.begin() + 362);
  return t;
}

TEST(LoadXAD, RATPatterns) {
  const auto song = LoadWith(InXAD(RATTune(), 5), &TEngineTrack::LadeXADRat);
  ASSERT_TRUE(song);
  EXPECT_EQ(song->Name, "Rat title");
  EXPECT_EQ(song->Author, "Author");
  EXPECT_EQ(song->TrackChannelCount, 2);
  EXPECT_EQ(song->InitialSpeed, 1);
  EXPECT_EQ(song->InitialBPM, 150);
  EXPECT_TRUE(song->FMLevelScaling && song->LevelScalingShifts && song->VolumeReachesModulator &&
              song->ModulatorScaledLikeCarrier && song->InstrumentBringsVolume && song->NoteLaysOutInstrument);
  EXPECT_FALSE(song->StartInstrumentIsLaidOut || song->LevelScalingCutsDown);
  const TEngineInstrument& ins = *song->Instruments[1];
  EXPECT_EQ(OPL3PitchRate(ins), 0x20AB);
  EXPECT_EQ(ins.OPL3Volume, 64);
  EXPECT_EQ(ins.OPL3Data.Registers,
            (std::array<uint8_t, 12>{0x21, 0x31, 0x10, 0x05, 0xF2, 0xF3, 0x44, 0x45, 0x01, 0x02, 0x0B, 0}));
  EXPECT_EQ(song->TrackLength, 2);
  EXPECT_EQ(song->PatternOrder.HolePatternOrderWert(1), 0);
  EXPECT_EQ(song->RestartPosition, 1);

  const TEnginePattern& p = *song->Patterns[0];
  EXPECT_EQ(p.HoleNote(0, 0).Note + 0, 4 + 36 + 13);
  EXPECT_EQ(p.HoleNote(0, 0).Instrument + 0, 1);
  EXPECT_EQ(p.HoleNote(0, 0).VolumeCommand + 0, evcVolume);
  EXPECT_EQ(p.HoleNote(0, 0).Volume + 0, 64);
  EXPECT_EQ(p.HoleNote(0, 0).Effect + 0, eeSpeed);
  EXPECT_EQ(p.HoleNote(0, 0).EffectParameter + 0, 1);
  EXPECT_EQ(p.HoleNote(0, 1).Note + 0, 255);
  EXPECT_EQ(p.HoleNote(0, 1).Instrument + 0, 0);
  EXPECT_EQ(p.HoleNote(0, 1).VolumeCommand + 0, 0);
  EXPECT_EQ(p.HoleNote(0, 1).Effect + 0, eePatternJump);
  EXPECT_EQ(p.HoleNote(0, 1).EffectParameter + 0, 5);
  EXPECT_EQ(p.HoleNote(1, 0).Note + 0, 0);
  EXPECT_EQ(p.HoleNote(1, 0).Effect + 0, eePatternBreak);
  EXPECT_EQ(p.HoleNote(1, 0).EffectParameter + 0, 0);

  TBytes version = RATTune(), tracks = RATTune(), shortTune = RATTune();
  version[3] = 0x11;
  tracks[36] = 10;
  shortTune.resize(shortTune.size() - 1);
  for (const TBytes& t : {version, tracks, shortTune})
    EXPECT_TRUE(RefusesUntouched(InXAD(t, 5), &TEngineTrack::LadeXADRat));
}

// ---------------------------------------------------------------------------------------------

TEST(LoadXAD, HYBRIDWalkSlidesAndJumps) {
  TBytes t(2782 + 3 * 128, 0);
  const uint8_t record[18] = {'B', 'a', 's', 's', 0, 0, 0, 0x01, 0x02, 0x03, 0x04, 0x05,
                              0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B};
  std::copy(std::begin(record), std::end(record), t.begin());
  // Order row 0: track 0 plays pattern 0, the others pattern 1 (empty); row 1: pattern 2 on
  // track 0, which jumps back to order 0.
  for (size_t track = 0; track < 9; ++track) t[468 + track] = track == 0 ? 0 : 1;
  for (size_t track = 0; track < 9; ++track) t[468 + 9 + track] = track == 0 ? 2 : 1;
  const auto word = [&](size_t pattern, size_t row, uint16_t w) { PutWord(t, 2782 + 128 * pattern + 2 * row, w); };
  word(0, 0, (49 << 9) | (1 << 4));  // note 60, instrument 1
  word(0, 1, 0x0D);                  // slide down by 10 per tick
  word(0, 3, 0x05);                  // bit 3 clear: the slide stops
  word(0, 4, (125 << 9) | 3);        // speed 3
  word(0, 5, 0x0A);                  // slide down by 4 per tick
  word(2, 0, 126 << 9);              // jump to order 0
  const auto song = LoadWith(InXAD(t, 6), &TEngineTrack::LadeXADHybrid);
  ASSERT_TRUE(song);
  ExpectXADSong(*song, 9);
  EXPECT_EQ(song->InitialSpeed, 12);
  EXPECT_EQ(song->InitialBPM, 215);
  EXPECT_EQ(song->NotePitchTable, 2);
  EXPECT_TRUE(song->DeepVibrato && song->ChipStartsEmpty);
  EXPECT_FALSE(song->DeepTremolo);
  const TEngineInstrument& ins = *song->Instruments[1];
  EXPECT_EQ(ins.Name, "Bass");
  EXPECT_EQ(ins.OPL3Data.Registers,
            (std::array<uint8_t, 12>{0x04, 0x09, 0x05, 0x0A, 0x02, 0x07, 0x03, 0x08, 0x01, 0x06 & 3, 0x0B, 0}));
  // The jump back ends the walk after its pattern and is the restart order.
  EXPECT_EQ(song->TrackLength, 2);
  EXPECT_EQ(song->RestartPosition, 0);

  const TEnginePattern& p = *song->Patterns[0];
  EXPECT_EQ(p.HoleNote(0, 0).Note + 0, 60);
  EXPECT_EQ(p.HoleNote(0, 0).Instrument + 0, 1);
  EXPECT_EQ(p.HoleNote(0, 0).Effect + 0, 0);
  // Silent tracks key their voice on with F-number 0 at the start.
  for (int32_t track = 1; track < 9; ++track) {
    EXPECT_EQ(p.HoleNote(0, track).Effect + 0, eeOPL3SetWord) << track;
    EXPECT_EQ(p.HoleNote(0, track).EffectParameter + 0, 0x2000) << track;
  }
  const int32_t start = OPL3AdlibFrequencyWord(60, 2);
  const uint16_t expected[] = {0, uint16_t(0x2000 | (start - 60)), uint16_t(0x2000 | (start - 120)), 0, 0,
                               uint16_t(0x2000 | (start - 120 - 12))};
  for (int32_t row = 1; row < 6; ++row) {
    SCOPED_TRACE(row);
    const TEnginePatternNote cell = p.HoleNote(row, 0);
    if (row == 4) {
      EXPECT_EQ(cell.Effect + 0, eeSpeed);
      EXPECT_EQ(cell.EffectParameter + 0, 6);
    } else {
      EXPECT_EQ(cell.Effect + 0, expected[row] == 0 ? 0 : eeOPL3SetWord);
      EXPECT_EQ(cell.EffectParameter + 0, expected[row]);
    }
  }
  EXPECT_EQ(song->Patterns[1]->HoleNote(0, 0).Effect + 0, eePatternJump);
  EXPECT_EQ(song->Patterns[1]->HoleNote(0, 0).EffectParameter + 0, 0);

  TBytes tiny(2911, 0);  // just above the minimum size: 240 empty patterns
  EXPECT_TRUE(LoadWith(InXAD(tiny, 6), &TEngineTrack::LadeXADHybrid));
  EXPECT_TRUE(RefusesUntouched(InXAD(TBytes(2910, 0), 6), &TEngineTrack::LadeXADHybrid));
}

// ---------------------------------------------------------------------------------------------

// The whole load hands each variant to its own importer: the song equals the importer's own.
TEST(LoadXAD, TheLoadTakesEachVariantToItsImporter) {
  using TImport = bool (TEngineTrack::*)(TKavoStream&);
  const std::pair<TBytes, TImport> cases[] = {{InXAD(HYPTune(3, 0), 1), &TEngineTrack::LadeXADHyp},
                                              {InXAD(PSITune(), 2), &TEngineTrack::LadeXADPsi},
                                              {InXAD(RATTune(), 5), &TEngineTrack::LadeXADRat}};
  for (const auto& [bytes, import] : cases) {
    const auto loaded = LoadWith(bytes, static_cast<TImport>(&TEngineTrack::Load));
    const auto direct = LoadWith(bytes, import);
    ASSERT_TRUE(loaded && direct);
    EXPECT_EQ(loaded->TrackType, ettQXT);
    EXPECT_EQ(loaded->TrackLength, direct->TrackLength);
    EXPECT_EQ(loaded->InitialBPM, direct->InitialBPM);
    EXPECT_EQ(loaded->TrackChannelCount, direct->TrackChannelCount);
  }
}

}  // namespace

}  // namespace loadXADTestUnit
