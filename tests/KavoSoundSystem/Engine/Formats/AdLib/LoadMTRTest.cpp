// The Master Tracker importer: the cell table, the hexadecimal header and the instrument records.

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "AdlibModuleTesting.h"

// Own scope: the test executables compile their files in batches.
namespace loadMTRTestUnit {

using namespace adlibmodules;

namespace {

TEST(LoadMTR, CellsTranslate) {
  struct TCase {
    std::array<uint8_t, 4> Bytes;
    TCellWant Want;
  };
  const TCase cases[] = {
      {{0x4C, 2, 0, 0}, {72, 2}},
      {{0x9B, 3, 0, 0}, {120}},  // 131 is capped; instrument 3 is beyond the two
      {{0, 0, 0, 0x12}, {0, 0, eeArpeggio, 0x12}},
      {{0, 0, 1, 7}, {0, 0, Slide, 7}},
      {{0, 0, 2, 7}, {0, 0, Slide, 0x107}},
      {{0, 0, 3, 4}, {0, 0, Slide, 0x204}},
      {{0, 0, 4, 4}, {0, 0, Slide, 0x304}},
      {{0, 0, 5, 10}, {0, 0, eeOPL3ModulatorLevel, 10, evcVolume, 53}},
      {{0, 0, 5, 70}, {0, 0, eeOPL3ModulatorLevel, 63, evcVolume, 0}},
      {{0, 0, 0xB, 40}, {}},
      {{0, 0, 0xB, 50}, {0, 0, eeTempo, 125}},
      {{0, 0, 0xB, 31}, {0, 0, eeSpeed, 31}},
      {{0, 0, 0xF, 1}, {0, 0, eePatternBreak, 0}},
      {{0x30, 2, 0xF, 2}, {255}},
      {{0, 0, 0x7, 2}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.Bytes[0]) << " " << int(c.Bytes[2]) << " " << int(c.Bytes[3]));
    ExpectCell(MTRCell(c.Bytes.data(), 2), c.Want);
  }
}

// A "MTRACK NC" file: two channels, one pattern, three orders, two instruments, restart 1.
TBytes MTRFile(const std::string& divisor, int32_t sizeError = 0, bool lowerCase = false, bool instruments = true) {
  const size_t size = 326 + 2 * 64 + 64 * 2 * 4;
  char text[64];
  std::snprintf(text, sizeof text, "01 00  00 02 02 01 %s %08zX", divisor.c_str(), size - 50 + size_t(sizeError));
  // Without the instrument field the text ends after the order count.
  std::string fields = instruments ? text : "01 00  00 02";
  if (lowerCase)
    for (char& c : fields) c = char(std::tolower(c));
  TBytes b(size, 0);
  PutText(b, 0, "MTRACK NC");
  PutText(b, 10, fields);
  PutText(b, 50, "Song\x01name  ");
  b[70] = 0, b[71] = 0, b[72] = 0;
  PutText(b, 326, "Organ");
  b[326 + 20] = 2;
  for (size_t k = 0; k < 12; ++k) b[326 + 21 + k] = uint8_t(0x10 + k);
  PutText(b, 326 + 64, "Silent");
  b[326 + 64 + 20] = 1;
  b[326 + 64 + 21] = 0x55;
  return b;
}

TEST(LoadMTR, HeaderFieldsAndInstruments) {
  EXPECT_FALSE(Import(&TEngineTrack::LadeMTR, MTRFile("428F", 1)));
  EXPECT_FALSE(Import(&TEngineTrack::LadeMTR, MTRFile("428F", -1)));
  EXPECT_FALSE(Import(&TEngineTrack::LadeMTR, MTRFile("428F", 0, false, false)));
  EXPECT_EQ(Import(&TEngineTrack::LadeMTR, MTRFile("0000"))->InitialBPM, 175);
  EXPECT_EQ(Import(&TEngineTrack::LadeMTR, MTRFile("0001"))->InitialBPM, 637);
  const auto song = Import(&TEngineTrack::LadeMTR, MTRFile("2e9b", 0, true));  // 11931: 100 Hz
  ASSERT_TRUE(song);
  EXPECT_EQ(song->InitialBPM, 250);
  EXPECT_EQ(song->Name, "Songname");
  EXPECT_EQ(song->TrackChannelCount, 2);
  EXPECT_EQ(song->TrackLength, 3);
  EXPECT_EQ(song->RestartPosition, 1);
  EXPECT_EQ(song->InstrumentCount, 2);
  // Record bytes 21..32 hold 0x10..0x1B: modulator 0x20, 0x40, 0x60, 0x80, 0xC0, modulator 0xE0,
  // carrier 0x20, 0x40, 0x60, 0x80, (unused), carrier 0xE0.
  const std::array<uint8_t, 12> organ{0x10, 0x16, 0x11, 0x17, 0x12, 0x18, 0x13, 0x19, 0x15 & 3, 0x1B & 3, 0x14 & 15, 0};
  EXPECT_EQ(song->Instruments[1]->OPL3Data.Registers, organ);
  EXPECT_EQ(song->Instruments[1]->OPL3Volume, 63 - 0x17);
  EXPECT_EQ(song->Instruments[2]->Name, "Silent");
  EXPECT_EQ(song->Instruments[2]->OPL3Data.Registers, (std::array<uint8_t, 12>{}));
  EXPECT_EQ(song->Instruments[2]->OPL3Volume, 63);
}

}  // namespace

}  // namespace loadMTRTestUnit
