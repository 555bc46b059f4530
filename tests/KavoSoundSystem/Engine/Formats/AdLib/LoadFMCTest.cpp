// The Faust Music Creator importer: the cell table, the composed registers and the header.

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "AdlibModuleTesting.h"

// Own scope: the test executables compile their files in batches.
namespace loadFMCTestUnit {

using namespace adlibmodules;

namespace {

// Bit 7 of B0 adds 16 to the instrument in the high half of B1, and numbers start at 1: 0x85 with
// 0x3D gives 16 + 3 + 1 = 20. An all-zero cell therefore still names instrument 1.
TEST(LoadFMC, CellsTranslate) {
  struct TCase {
    uint8_t B0, B1, B2;
    TCellWant Want;
  };
  // Notes move up by 12 and stop at 120. Volume 0x50 is capped at 63, a slide with both halves set
  // keeps the upper one (0x35 gives 0x30), and speed 0x20 is ignored while 0x1F passes.
  const TCase cases[] = {
      {0x00, 0x00, 0x00, {0, 1}},
      {0x85, 0x3D, 0x20, {17, 20, eePatternBreak, 32}},
      {0x85, 0x3C, 0x50, {17, 20, 0, 0, evcVolume, 63}},
      {0x7F, 0x05, 0x00, {255, 1, eeKeyOff, 0}},
      {0x00, 0x0A, 0x35, {0, 1, eeVolumeSlide, 0x30}},
      {0x00, 0x0A, 0x05, {0, 1, eeVolumeSlide, 0x05}},
      {0x00, 0x0E, 0x37, {0, 1, eeRetrig, 7}},
      {0x00, 0x0F, 0x20, {0, 1}},
      {0x00, 0x0F, 0x1F, {0, 1, eeSpeed, 31}},
      {0x00, 0x0B, 0x80, {0, 1}},
      {0x00, 0x07, 0x10, {0, 1}},
      {0x00, 0x04, 0x21, {0, 1, eeVibrato, 0x21}},
      {0x70, 0x02, 0x21, {120, 1, Slide, 0x121}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.B0) << " " << int(c.B1) << " " << int(c.B2));
    ExpectCell(FMCCell(c.B0, c.B1, c.B2), c.Want);
  }
  // Multiplier 1, key scale rate 1, sustaining sound 1, vibrato 0, tremolo 1: 0xB1; volume 0 with
  // key scale level 2: 0xBF; sustain 15, release 3: 0x03; synthesis 0, feedback 5: 0x0B.
  std::array<uint8_t, 27> parameters{};
  parameters[1] = 5;
  // The first operator's values start at offset 2, the second's at 14, in the same order.
  parameters[2 + 5] = 2, parameters[2 + 6] = 1, parameters[2 + 8] = 1, parameters[2 + 9] = 1, parameters[2 + 11] = 1;
  parameters[14 + 2] = 15, parameters[14 + 3] = 3, parameters[14 + 0] = 4, parameters[14 + 1] = 2,
  parameters[14 + 4] = 63, parameters[14 + 7] = 6;
  const TAdlibRegisters r = FMCRegisters(parameters.data());
  EXPECT_EQ(r[0], 0xB1);
  EXPECT_EQ(r[2], 0xBF);
  // Volume is stored as loudness but the chip register holds attenuation, so 63 becomes 0.
  EXPECT_EQ(r[3], 0x00);
  EXPECT_EQ(r[5], 0x42);
  // Sustain is inverted too (15 gives 0), while release 3 is kept as it is.
  EXPECT_EQ(r[7], 0x03);
  // Waveform 6 keeps only its low two bits.
  EXPECT_EQ(r[9], 2);
  EXPECT_EQ(r[10], 0x0B);
}

TBytes FMCFile(size_t size, uint8_t firstOrder = 0) {
  TBytes b(size, 0);
  PutText(b, 0, "FMC!");
  PutText(b, 4, "Faust");
  b[25] = 1;
  // 255 ends the order list, so the song is one order long.
  for (size_t k = 0; k < 256; ++k) b[26 + k] = 255;
  b[26] = firstOrder;
  // The fine tune is a signed byte: 0xF6 is 246 - 256 = -10.
  b[284 + 26] = 0xF6;
  PutText(b, 284 + 27, "Flute");
  return b;
}

TEST(LoadFMC, HeaderAndInstruments) {
  EXPECT_FALSE(Import(&TEngineTrack::LadeFMC, FMCFile(1822)));
  // One byte less than the smallest file accepted below, so a pattern cut short is refused.
  EXPECT_FALSE(Import(&TEngineTrack::LadeFMC, FMCFile(2011)));
  // Orders 254 and 1 are refused at a size that loads with order 0.
  EXPECT_FALSE(Import(&TEngineTrack::LadeFMC, FMCFile(2012, 254)));
  EXPECT_FALSE(Import(&TEngineTrack::LadeFMC, FMCFile(2012, 1)));
  const auto song = Import(&TEngineTrack::LadeFMC, FMCFile(2012));
  ASSERT_TRUE(song);
  EXPECT_EQ(song->Name, "Faust");
  EXPECT_EQ(song->TrackChannelCount, 1);
  EXPECT_EQ(song->TrackLength, 1);
  EXPECT_EQ(song->Instruments[1]->Name, "Flute");
  EXPECT_EQ(song->Instruments[1]->OPL3FineTune, -10);
  EXPECT_EQ(song->Instruments[1]->OPL3Volume, 63);
  ExpectCell(song->Patterns[0]->HoleNote(5, 0), {0, 1});
}

}  // namespace

}  // namespace loadFMCTestUnit
