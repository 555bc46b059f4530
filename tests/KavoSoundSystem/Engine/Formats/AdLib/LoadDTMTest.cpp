// The DeFy Adlib Tracker importer: the cell table, the header, orders and run-length packing.

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "AdlibModuleTesting.h"

// Own scope: the test executables compile their files in batches.
namespace loadDTMTestUnit {

using namespace adlibmodules;

namespace {

// Each case sends two packed bytes and an instrument count through DTMCell. Notes move up by 13
// and stop at 120: 0x30 (48) gives 61, while 0x70 (112) would give 125. 0x7F is the key off, 255.
TEST(LoadDTM, CellsTranslate) {
  struct TCase {
    uint8_t A, B;
    int32_t Instruments;
    TCellWant Want;
  };
  // For commands 1 and 2, parameter 2 becomes 0x001 and parameter 1 becomes 0x201, with 0x100
  // added for command 2. The pair 0x80, 0x05 names instrument 6, which is dropped when the song
  // has only 5.
  const TCase cases[] = {
      {0x30, 0x12, 9, {61, 0, Slide, 0x001}},
      {0x30, 0x11, 9, {61, 0, Slide, 0x201}},
      {0x00, 0x21, 9, {0, 0, Slide, 0x301}},
      {0x00, 0x22, 9, {0, 0, Slide, 0x101}},
      {0x00, 0x10, 9, {}},
      {0x80, 0x05, 9, {0, 6}},
      {0x80, 0x05, 5, {}},
      {0x7F, 0x00, 9, {255}},
      {0x01, 0x01, 9, {14, 0, eePatternBreak, 0}},
      {0x70, 0xA7, 9, {120, 0, eeOPL3CarrierLevel, 7}},
      {0x00, 0xC2, 9, {0, 0, eeOPL3CarrierLevel, 2}},
      {0x00, 0xB3, 9, {0, 0, eeOPL3ModulatorLevel, 3}},
      {0x00, 0x35, 9, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.A) << " " << int(c.B));
    ExpectCell(DTMCell(c.A, c.B, c.Instruments), c.Want);
  }
}

// A DTM file with one pattern packed as given.
TBytes DTMFile(uint8_t instrumentsMinusOne, uint8_t lineLength, const TBytes& orders, const TBytes& packed) {
  TBytes b(55, 0);
  PutText(b, 0, "DeFy DTM ");
  b[12] = 0x10;
  PutText(b, 13, "Tune");
  PutText(b, 33, "Me");
  b[53] = 1;
  b[54] = instrumentsMinusOne;
  b.push_back(lineLength);
  // The zero byte inside the first description line is there to come back as a space in the
  // message.
  for (uint8_t k = 0; k < lineLength; ++k) b.push_back(k == 1 ? 0 : 'a');
  for (int32_t line = 1; line < 16; ++line) b.push_back(0);
  // The header stores the count minus one, hence the inclusive loop: 8 writes nine records. Only
  // the first has nonzero data, each byte different, so a misplaced register shows.
  for (int32_t i = 0; i <= instrumentsMinusOne; ++i) {
    b.insert(b.end(), {2, 'i', 'n'});
    for (uint8_t k = 0; k < 12; ++k) b.push_back(uint8_t(i == 0 ? 0x10 + k : 0));
  }
  TBytes list = orders;
  list.resize(100, 0);
  b.insert(b.end(), list.begin(), list.end());
  b.push_back(uint8_t(packed.size()));
  b.push_back(uint8_t(packed.size() >> 8));
  b.insert(b.end(), packed.begin(), packed.end());
  return b;
}

// 1152 bytes of pattern, packed: cell 0 (note 0x30, command 1 x 2), then zeros in runs of 15.
TBytes DTMPacked(size_t zeros = 1150) {
  TBytes packed{0x30, 0x12};
  // The low four bits of a 0xD0 byte count the repeats of the byte after it. 1150 zeros make 76
  // runs of 15 and a last run of 10 (0xDA).
  for (; zeros >= 15; zeros -= 15) packed.insert(packed.end(), {0xDF, 0x00});
  if (zeros > 0) packed.insert(packed.end(), {uint8_t(0xD0 + zeros), 0x00});
  return packed;
}

TEST(LoadDTM, HeaderOrdersAndPacking) {
  const TBytes orders{0, 0, 0x81};
  EXPECT_FALSE(Import(&TEngineTrack::LadeDTM, DTMFile(7, 3, orders, DTMPacked())));
  EXPECT_FALSE(Import(&TEngineTrack::LadeDTM, DTMFile(128, 3, orders, DTMPacked())));
  EXPECT_FALSE(Import(&TEngineTrack::LadeDTM, DTMFile(8, 81, orders, DTMPacked())));
  // An order byte with bit 7 set ends the list and names the restart position. Position 2 lies
  // past the single order here, and the next case has no order before the jump.
  EXPECT_FALSE(Import(&TEngineTrack::LadeDTM, DTMFile(8, 3, {0, 0x82}, DTMPacked())));
  EXPECT_FALSE(Import(&TEngineTrack::LadeDTM, DTMFile(8, 3, {0x80}, DTMPacked())));
  // One byte too few for the 1152 of a pattern.
  EXPECT_FALSE(Import(&TEngineTrack::LadeDTM, DTMFile(8, 3, orders, DTMPacked(1149))));
  TBytes trailingRepeat = DTMPacked();
  // A repeat byte with no value after it, although the pattern is already complete.
  trailingRepeat.push_back(0xD1);
  EXPECT_FALSE(Import(&TEngineTrack::LadeDTM, DTMFile(8, 3, orders, trailingRepeat)));
  const auto song = Import(&TEngineTrack::LadeDTM, DTMFile(8, 3, orders, DTMPacked()));
  ASSERT_TRUE(song);
  EXPECT_EQ(song->Name, "Tune");
  EXPECT_EQ(song->Author, "Me");
  EXPECT_EQ(song->Message.substr(0, 7), "a a\r\n\r\n");
  EXPECT_EQ(song->TrackLength, 2);
  EXPECT_EQ(song->RestartPosition, 1);
  // 45.5 BPM at BPM / 2.5 ticks a second is 18.2 ticks a second, the PC timer's default rate.
  EXPECT_EQ(song->InitialBPM, 45);
  EXPECT_EQ(song->InitialBPMFraction, 0x8000);
  EXPECT_EQ(song->InstrumentCount, 9);
  ExpectCell(song->Patterns[0]->HoleNote(0, 0), {61, 0, Slide, 0x001});
  // The last cell of the pattern, filled by the final short run.
  ExpectCell(song->Patterns[0]->HoleNote(63, 8), {});
  // Data bytes 0x10..0x1B: carrier/modulator pairs, then 0xC0, carrier and modulator waveforms.
  EXPECT_EQ(song->Instruments[1]->OPL3Data.Registers,
            (std::array<uint8_t, 12>{0x11, 0x10, 0x13, 0x12, 0x15, 0x14, 0x17, 0x16, 0x1A & 3, 0x19 & 3, 0x18 & 15, 0}));
}

}  // namespace

}  // namespace loadDTMTestUnit
