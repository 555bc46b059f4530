// The AMD importer: the cell table, plain and packed patterns.

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "AdlibModuleTesting.h"

// Own scope: the test executables compile their files in batches.
namespace loadAMDTestUnit {

using namespace adlibmodules;

namespace {

TEST(LoadAMD, CellsTranslate) {
  struct TCase {
    uint8_t B0, B1, B2;
    TCellWant Want;
  };
  const TCase cases[] = {
      {0x35, 0x10, 0x00, {39, 17}},
      {0x00, 0x00, 37, {0, 0, eeArpeggio, 0x37}},
      {0x00, 0x01, 0x85, {0, 0, Slide, 5}},  // bit 7 of the parameter is not part of it
      {0x00, 0x02, 12, {0, 0, Slide, 0x10C}},
      {0x00, 0x03, 25, {0, 0, eeOPL3CarrierLevel, 49}},
      {0x00, 0x03, 5, {0, 0, eeOPL3ModulatorLevel, 28}},
      {0x00, 0x03, 110, {}},
      {0x00, 0x04, 17, {0, 0, 0, 0, evcVolume, 8}},
      {0x00, 0x04, 100, {0, 0, 0, 0, evcVolume, 63}},
      {0x00, 0x05, 120, {0, 0, eePatternJump, 99}},
      {0x00, 0x06, 70, {0, 0, eePatternBreak, 63}},
      {0x00, 0x07, 0, {0, 0, eeTempo, 45}},
      {0x00, 0x07, 20, {0, 0, eeSpeed, 20}},
      {0x00, 0x07, 50, {0, 0, eeTempo, 125}},
      {0x00, 0x07, 99, {}},
      {0x00, 0x08, 9, {0, 0, eeOPL3TonePortamento, 9}},
      {0x00, 0x09, 40, {}},
      {0x00, 0x09, 43, {0, 0, eeVolumeSlide, 0x3F}},
      {0x00, 0x09, 52, {0, 0, eeVolumeSlide, 0xF2}},
      {0x00, 0x09, 75, {0, 0, Slide, 0x305}},
      {0xD1, 0xB0, 0, {}},  // n 13 and instrument 27 lie outside their ranges
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.B0) << " " << int(c.B1) << " " << int(c.B2));
    ExpectCell(AMDCell(c.B0, c.B1, c.B2), c.Want);
  }
}

TBytes AMDFile(uint8_t version, uint8_t patternsMinusOne, const TBytes& body, uint8_t order = 0) {
  TBytes b(1072, 0);
  PutText(b, 0, "Title");
  PutText(b, 24, "Author");
  PutText(b, 48, "Lead");
  b[932] = 1;
  b[933] = patternsMinusOne;
  b[934] = order;
  PutText(b, 1062, "MaDoKaN96");
  b[1071] = version;
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

TEST(LoadAMD, ReadsPlainAndPackedPatterns) {
  EXPECT_FALSE(Import(&TEngineTrack::LadeAMD, AMDFile(18, 0, {0, 0, 0})));
  // 200 patterns are cut to 64: an order naming pattern 63 stays, one naming 64 ends the list.
  EXPECT_EQ(Import(&TEngineTrack::LadeAMD, AMDFile(16, 199, {0, 0, 0}, 63))->PatternCount, 64);
  EXPECT_EQ(Import(&TEngineTrack::LadeAMD, AMDFile(16, 199, {0, 0, 0}, 64))->PatternOrder.Entries[0], 0);
  const auto plain = Import(&TEngineTrack::LadeAMD, AMDFile(16, 199, {0x00, 0x10, 0x35}));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->Name, "Title");
  EXPECT_EQ(plain->Author, "Author");
  EXPECT_EQ(plain->Instruments[1]->Name, "Lead");
  ExpectCell(plain->Patterns[0]->HoleNote(0, 0), {39, 17});

  // Version 17: channel 0 plays track 575, channel 1 track 3 (never stored), channel 2 a number
  // beyond the store. The one track is numbered 1000: five empty rows, a cell, a run of 0, a cell.
  // Cells are stored parameter first, note last.
  TBytes body(18, 0xFF);
  Put16(body, 0, 575);
  Put16(body, 2, 3);
  Put16(body, 4, 900);
  body.insert(body.end(), {1, 0, 0xE8, 0x03, 0x85, 0x00, 0x10, 0x35, 0x80, 0x00, 0x17, 0x35});
  EXPECT_FALSE(Import(&TEngineTrack::LadeAMD, AMDFile(17, 0, TBytes(body.begin(), body.begin() + 19))));
  const auto packed = Import(&TEngineTrack::LadeAMD, AMDFile(17, 0, body));
  ASSERT_TRUE(packed);
  const TEnginePattern& p = *packed->Patterns[0];
  for (int32_t r = 0; r < 5; ++r) ExpectCell(p.HoleNote(r, 0), {});
  ExpectCell(p.HoleNote(5, 0), {39, 17});
  ExpectCell(p.HoleNote(6, 0), {39, 17, eeTempo, 45});
  ExpectCell(p.HoleNote(5, 1), {});
  ExpectCell(p.HoleNote(5, 2), {});
}

}  // namespace

}  // namespace loadAMDTestUnit
