// The Beni Tracker (PIS) importer: the command table, the layout test and the patterns built
// from tracks with the start and end of the running commands.

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "AdlibModuleTesting.h"

// Own scope: the test executables compile their files in batches.
namespace loadPISTestUnit {

using namespace adlibmodules;

namespace {

TEST(LoadPIS, CommandsTranslate) {
  struct TCase {
    int32_t Command, Parameter;
    TCellWant Want;
  };
  // An empty want means the command leaves the cell as it was, as speed 0 does. Volume 80 is
  // capped at 63. The fine volume slides 0xA2 and 0xB2 keep their amount 2 in one nibble and put F
  // in the other: 0x2F up, 0xF2 down.
  const TCase cases[] = {
      {0, 0, {}},
      {0, 0x47, {0, 0, eeArpeggio, 0x47}},
      {1, 4, {0, 0, Slide, 4}},
      {2, 5, {0, 0, Slide, 0x105}},
      {3, 16, {0, 0, eeOPL3TonePortamento, 16}},
      {4, 16, {}},
      {0xB, 3, {0, 0, eePatternJump, 3}},
      {0xC, 80, {0, 0, 0, 0, evcVolume, 63}},
      {0xD, 7, {0, 0, eePatternBreak, 7}},
      {0xE, 0x63, {0, 0, eeExtendedS3M, 0xB3}},
      {0xE, 0xA2, {0, 0, eeVolumeSlide, 0x2F}},
      {0xE, 0xB2, {0, 0, eeVolumeSlide, 0xF2}},
      {0xE, 0x12, {}},
      {0xF, 0, {}},
      {0xF, 6, {0, 0, eeSpeed, 6}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Command << " " << c.Parameter);
    // PISEffect writes into the cell it is given, so each case needs a fresh one.
    TEnginePatternNote cell = AdlibEmptyCell();
    PISEffect(cell, c.Command, c.Parameter);
    ExpectCell(cell, c.Want);
  }
}

// One song position whose nine channels all play stored track 5; one stored instrument, number 3.
TBytes PISFile(uint8_t instrumentNumber = 3, uint8_t orderTrack = 5) {
  // Three counts of one, then the stored track's number, then the instrument's number.
  TBytes b{1, 1, 1, 5, instrumentNumber};
  b.insert(b.end(), 9, orderTrack);
  TBytes track(192, 0);
  const auto row = [&](size_t r, uint8_t b0, uint8_t b1, uint8_t b2) {
    track[3 * r] = b0, track[3 * r + 1] = b1, track[3 * r + 2] = b2;
  };
  // A high nibble of 15 means no note; a zeroed row would hold note 0 instead.
  for (size_t r = 0; r < 64; ++r) row(r, 0xF0, 0, 0);  // no note, no command
  row(0, 0xF0, 0x0F, 6);
  row(1, 0xF0, 0x01, 4);
  // Note 4, octave 2 (bits 1 to 3 of the 5), instrument 16 + 2 (bit 0 of the 5, then the nibble
  // 2), command 3 with 0x10.
  row(4, 0x45, 0x23, 0x10);
  b.insert(b.end(), track.begin(), track.end());
  for (uint8_t k = 1; k <= 11; ++k) b.push_back(k);
  return b;
}

TEST(LoadPIS, BuildsPatternsFromTracks) {
  TBytes shorter = PISFile();
  shorter.pop_back();
  EXPECT_FALSE(Import(&TEngineTrack::LadePIS, shorter));
  // Numbers 0 and 32 lie just outside the accepted range; track 6 is ordered but not stored.
  EXPECT_FALSE(Import(&TEngineTrack::LadePIS, PISFile(0)));
  EXPECT_FALSE(Import(&TEngineTrack::LadePIS, PISFile(32)));
  EXPECT_FALSE(Import(&TEngineTrack::LadePIS, PISFile(3, 6)));
  const auto song = Import(&TEngineTrack::LadePIS, PISFile());
  ASSERT_TRUE(song);
  const TEnginePattern& p = *song->Patterns[0];
  // The effect column is taken by the register write, so speed 6 moves to the volume column.
  ExpectCell(p.HoleNote(0, 3), {0, 0, eeOPL3SetWord, 0x2000, 72, 6});
  ExpectCell(p.HoleNote(1, 3), {0, 0, Slide, 4});
  // Row 1's slide ends on the first row without a command, and only once: row 3 stays empty.
  ExpectCell(p.HoleNote(2, 3), {0, 0, eeOPL3EndRunning, 0});
  ExpectCell(p.HoleNote(3, 3), {});
  // Note 4 + 2 * 12 + 13 = 41; instrument 18 sits one slot higher, at 19.
  ExpectCell(p.HoleNote(4, 3), {41, 19, eeOPL3TonePortamento, 16});
  ExpectCell(p.HoleNote(5, 3), {0, 0, eeOPL3EndRunning, 0});
  EXPECT_EQ(song->Instruments[1]->Name, "chip reset");
  EXPECT_EQ(song->Instruments[1]->OPL3Data.Registers, (std::array<uint8_t, 12>{}));
  // File number 3 lands in slot 4, since slot 1 is the reset instrument; slot 3 stays zero because
  // number 2 is not stored.
  EXPECT_EQ(song->Instruments[4]->OPL3Data.Registers,
            (std::array<uint8_t, 12>{1, 2, 3, 4, 5, 6, 7, 8, 9 & 3, 10 & 3, 11, 0}));
  EXPECT_EQ(song->Instruments[3]->OPL3Data.Registers, (std::array<uint8_t, 12>{}));
  EXPECT_EQ(song->Instruments[4]->OPL3Volume, 64);
  EXPECT_EQ(song->InstrumentCount, 32);
}

}  // namespace

}  // namespace loadPISTestUnit
