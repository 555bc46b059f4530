// The BoomTracker (CFF) importer: the command letters and stored modules.

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "AdlibModuleTesting.h"

// Own scope: the test executables compile their files in batches.
namespace loadCFFTestUnit {

using namespace adlibmodules;

namespace {

TEST(LoadCFF, CommandsTranslate) {
  struct TCase {
    char Letter;
    uint8_t Parameter, Remembered;
    TCellWant Want;
  };
  const TCase cases[] = {
      {'A', 0, 0, {}},
      {'A', 4, 0, {0, 0, eeSpeed, 4}},
      {'B', 6, 0, {0, 0, eeOPL3Operator, 0x1702}},
      {'C', 70, 0, {0, 0, eeOPL3ModulatorLevel, 63}},
      {'D', 0, 0x20, {0, 0, eeVolumeSlide, 0x20}},
      {'D', 0x05, 0x20, {0, 0, eeVolumeSlide, 0x05}},
      {'E', 0, 0, {}},
      {'E', 0, 3, {0, 0, Slide, 0x303}},
      {'F', 2, 3, {0, 0, Slide, 0x202}},
      {'G', 9, 0, {0, 0, eeOPL3CarrierLevel, 9}},
      {'H', 21, 0, {0, 0, eeBPM, 131}},
      {'H', 150, 0, {0, 0, eeBPM, 158}},
      {'H', 0, 0, {}},
      {'I', 47, 0, {}},
      {'I', 3, 0, {0, 4}},
      {'J', 0, 0x37, {0, 0, eeArpeggio, 0x37}},
      {'K', 128, 0, {}},
      {'K', 2, 0, {0, 0, eePatternJump, 2}},
      {'L', 9, 0, {0, 0, eePatternBreak, 0}},
      {'M', 0x10, 0, {0, 0, eeOPL3Depth, 1}},
      {'M', 0x11, 0, {0, 0, eeOPL3Depth, 3}},
      {'M', 0, 0, {0, 0, eeOPL3Depth, 0}},
      {'Z', 5, 0, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Letter << " " << int(c.Parameter));
    TEnginePatternNote cell = AdlibEmptyCell();
    uint8_t remembered = c.Remembered;
    CFFEffect(cell, uint8_t(c.Letter), c.Parameter, remembered);
    ExpectCell(cell, c.Want);
    EXPECT_EQ(remembered, c.Parameter != 0 ? c.Parameter : c.Remembered);
  }
}

// A stored (unpacked) module of the given length after the 32-byte file header.
TBytes CFFFile(size_t moduleLength, const TBytes& orders) {
  TBytes b(32 + moduleLength, 0);
  PutText(b, 0, std::string_view("<CUD-FM-File>\x1A\xDE\xE0", 16));
  PutText(b, 32 + 1505, "CUD-FM-File - SEND A POSTCARD -");
  PutText(b, 32 + 1536, "Boom");
  PutText(b, 32 + 1556, "Sailor");
  std::copy(orders.begin(), orders.end(), b.begin() + 32 + 1576);
  return b;
}

TEST(LoadCFF, StoredModules) {
  const auto zeros = Import(&TEngineTrack::LadeCFF, CFFFile(1641, {}));
  ASSERT_TRUE(zeros);
  EXPECT_EQ(zeros->TrackLength, 65);
  EXPECT_EQ(zeros->PatternCount, 1);
  EXPECT_EQ(zeros->Name, "Sailor");
  EXPECT_EQ(zeros->Author, "Boom");
  // One pattern of 64 rows at the player's speed 6 and 127.5 BPM (51 ticks a second).
  EXPECT_NEAR(Import(&TEngineTrack::LadeCFF, CFFFile(1641 + 1728, {0, 37}))->BerechneDauer(-1, 1000),
              64 * 6 * 1000 / 51.0, 1.0);
  EXPECT_EQ(Import(&TEngineTrack::LadeCFF, CFFFile(1641, {37}))->TrackLength, 1);
  TBytes wrongText = CFFFile(1641, {});
  wrongText[32 + 1505 + 30] = '+';
  EXPECT_FALSE(Import(&TEngineTrack::LadeCFF, wrongText));
  EXPECT_FALSE(Import(&TEngineTrack::LadeCFF, CFFFile(1640, {})));

  // Patterns 0 and 1: channel 2 sets parameter 0x20 on row 0 and slides with "D" 0 on row 1; in
  // pattern 1 the remembered parameter starts again at 0.
  TBytes b = CFFFile(1641 + 2 * 1728, {0, 5, 37});
  const auto cell = [&](size_t pattern, size_t row, std::array<uint8_t, 3> bytes) {
    std::copy(bytes.begin(), bytes.end(), b.begin() + 32 + 1641 + pattern * 1728 + row * 27 + 2 * 3);
  };
  cell(0, 0, {40, 'G', 0x20});
  cell(0, 1, {109, 'D', 0});
  cell(1, 0, {0, 'D', 0});
  const auto song = Import(&TEngineTrack::LadeCFF, b);
  ASSERT_TRUE(song);
  EXPECT_EQ(song->TrackLength, 2);
  EXPECT_EQ(song->PatternCount, 6);
  ExpectCell(song->Patterns[0]->HoleNote(0, 2), {52, 0, eeOPL3CarrierLevel, 0x20});
  ExpectCell(song->Patterns[0]->HoleNote(1, 2), {255, 0, eeVolumeSlide, 0x20});
  ExpectCell(song->Patterns[1]->HoleNote(0, 2), {0, 0, eeVolumeSlide, 0});
}

}  // namespace

}  // namespace loadCFFTestUnit
