// The SAT and SA2 importers: the effect table, header sizes, tempo, the name search and SA2's
// shared tracks.

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "AdlibModuleTesting.h"

// Own scope: the test executables compile their files in batches.
namespace loadSATTestUnit {

using namespace adlibmodules;

namespace {

TEST(LoadSAT, EffectsTranslate) {
  struct TCase {
    int32_t Effect, Parameter;
    TCellWant Want;
  };
  const TCase cases[] = {
      {0, 0, {}},
      {0, 0x37, {0, 0, eeArpeggio, 0x37}},
      {1, 0x1FF, {0, 0, Slide, 0xFF}},
      {2, 5, {0, 0, Slide, 0x105}},
      {3, 9, {0, 0, eeOPL3TonePortamento, 9}},
      {5, 0x20, {0, 0, eeOPL3TonePortamentoVolumeSlide, 0x20}},
      {6, 0x02, {0, 0, eeVibratoVolumeSlide, 2}},
      {7, 5, {}},
      {8, 7, {0, 0, eeKeyOff, 0}},
      {11, 127, {0, 0, eePatternJump, 127}},
      {11, 128, {}},
      {12, 80, {0, 0, eeOPL3ModulatorLevel, 0, evcVolume, 63}},
      {12, 20, {0, 0, eeOPL3ModulatorLevel, 43, evcVolume, 20}},
      {13, 64, {}},
      {15, 0x1F, {0, 0, eeSpeed, 31}},
      {15, 0x21, {0, 0, eeTempo, 82}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "effect " << c.Effect << " parameter " << c.Parameter);
    TEnginePatternNote cell = AdlibEmptyCell();
    SATEffect(cell, c.Effect, c.Parameter);
    ExpectCell(cell, c.Want);
  }
}

// A version 1 SAT file with the given number of pattern bytes after its header.
TBytes SATFile(size_t patternBytes, uint8_t version = 1, uint32_t timerRate = 50) {
  TBytes b(1103 + patternBytes, 0);
  PutText(b, 0, "SAdT");
  b[4] = version;
  Put16(b, 1101, timerRate);
  return b;
}

TEST(LoadSAT, HeaderSizesTempoAndNames) {
  EXPECT_FALSE(Import(&TEngineTrack::LadeSAT, SATFile(2879)));
  EXPECT_FALSE(Import(&TEngineTrack::LadeSAT, SATFile(2880, 7)));
  EXPECT_FALSE(Import(&TEngineTrack::LadeSA2, SATFile(2880, 7)));
  EXPECT_FALSE(Import(&TEngineTrack::LadeSA2, SATFile(2880, 1)));
  for (const auto& [rate, bpm] : std::vector<std::pair<uint32_t, int32_t>>{{50, 125}, {0, 125}, {200, 255}}) {
    const auto song = Import(&TEngineTrack::LadeSAT, SATFile(2880, 1, rate));
    ASSERT_TRUE(song);
    EXPECT_EQ(song->InitialBPM, bpm) << rate;
    EXPECT_EQ(song->PatternCount, 1);
    EXPECT_EQ(song->TrackLength, 1);  // an empty order list plays pattern 0
  }
  // Names follow the bytes 16 of the name area (at 5 + 31 x 11 in version 1).
  TBytes named = SATFile(2880);
  PutText(named, 346, "xx\x10Piano  \x10\x10" "Bass\x01rest");
  // Row 0, channel 1: note 1 (+36), instrument 2, effect 15 with 0x21.
  const size_t cell = 1103 + 5;
  named[cell] = 1, named[cell + 1] = 2, named[cell + 2] = 15, named[cell + 3] = 2, named[cell + 4] = 0xF1;
  const auto song = Import(&TEngineTrack::LadeSAT, named);
  ASSERT_TRUE(song);
  EXPECT_EQ(song->Instruments[1]->Name, "Piano");
  EXPECT_EQ(song->Instruments[2]->Name, "");
  EXPECT_EQ(song->Instruments[3]->Name, "Bass");
  EXPECT_EQ(song->Instruments[4]->Name, "");
  ExpectCell(song->Patterns[0]->HoleNote(0, 1), {37, 2, eeTempo, 82});
  EXPECT_TRUE(song->DeepTremolo && song->InitialDeepVibrato && song->VibratoWalksTheWord);
  EXPECT_EQ(song->VolumeSlideTypeOfTrack[19], 3);
}

// An SA2 (version 9) file with the given track area size.
TBytes SA2File(size_t trackBytes, uint32_t patterns) {
  TBytes b(2190 + trackBytes, 0);
  PutText(b, 0, "SAdT");
  b[4] = 9;
  Put16(b, 1094, patterns);
  Put16(b, 1098, 140);
  return b;
}

TEST(LoadSAT, SA2TracksMakePatterns) {
  EXPECT_FALSE(Import(&TEngineTrack::LadeSA2, SA2File(192 + 191, 1)));
  EXPECT_FALSE(Import(&TEngineTrack::LadeSA2, SA2File(192, 0)));
  EXPECT_EQ(Import(&TEngineTrack::LadeSA2, SA2File(192, 100))->PatternCount, 64);
  TBytes b = SA2File(2 * 192, 1);
  b[1612 + 1] = 2;  // channel 1 plays track 2, channel 2 a track beyond the file, the rest none
  b[1612 + 2] = 9;
  // Track 2, row 3: note 49 with instrument 0x13, effect 3 with 0x40.
  const size_t row = 2190 + 192 + 3 * 3;
  b[row] = uint8_t(49 << 1 | 1), b[row + 1] = 0x33, b[row + 2] = 0x40;
  const auto song = Import(&TEngineTrack::LadeSA2, b);
  ASSERT_TRUE(song);
  EXPECT_EQ(song->InitialBPM, 140);
  const TEnginePattern& p = *song->Patterns[0];
  ExpectCell(p.HoleNote(3, 1), {61, 0x13, eeOPL3TonePortamento, 0x40});
  ExpectCell(p.HoleNote(3, 2), {});
  for (int32_t r : {0, 63}) ExpectCell(p.HoleNote(r, 0), {0, 0, eeOPL3KeepRunning, 0});
}

}  // namespace

}  // namespace loadSATTestUnit
