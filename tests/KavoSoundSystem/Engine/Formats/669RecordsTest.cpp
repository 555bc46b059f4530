// The Composer 669 records: each field read from the offset the format notes give it, the
// signature test, and the packing of a pattern cell with its empty forms.

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "Engine/Formats/669Records.h"
#include "FileBytes.h"

// Own scope: the test executables compile their files in batches.
namespace Records669TestUnit {

using kavotest::Bytes;
using kavotest::PutText;
using namespace Records669;

Bytes Header669Bytes() {
  Bytes b(T669FileHeader::Size, 0);
  PutText(b, 0, "JN");
  PutText(b, 2, "Line one");
  PutText(b, 2 + 72, "Line three");
  b[110] = 17;   // samples
  b[111] = 40;   // patterns
  b[112] = 2;    // restart position
  b[113] = 5;    // first order
  b[240] = 0xFF;  // last order
  b[241] = 4;    // speed of pattern 0
  b[368] = 9;    // speed of pattern 127
  b[369] = 63;   // break row of pattern 0
  b[496] = 31;   // break row of pattern 127
  return b;
}

TEST(Records669, FileHeaderFieldsAtTheirOffsets) {
  const Bytes b = Header669Bytes();
  ASSERT_TRUE(T669FileHeader::Test(b));
  const T669FileHeader h = T669FileHeader::Decode(b);
  EXPECT_TRUE(h.Extended);
  ASSERT_EQ(h.Message.size(), 108u);
  EXPECT_EQ(h.Message.substr(0, 9), std::string("Line one\0", 9));
  EXPECT_EQ(h.Message.substr(72, 10), "Line three");
  EXPECT_EQ(h.Samples, 17);
  EXPECT_EQ(h.Patterns, 40);
  EXPECT_EQ(h.RestartPosition, 2);
  EXPECT_EQ(h.Orders[0], 5);
  EXPECT_EQ(h.Orders[127], 0xFF);
  EXPECT_EQ(h.Speeds[0], 4);
  EXPECT_EQ(h.Speeds[127], 9);
  EXPECT_EQ(h.Breaks[0], 63);
  EXPECT_EQ(h.Breaks[127], 31);
}

TEST(Records669, SignatureTest) {
  struct TCase {
    std::string_view Tag;
    bool Accepted, Extended;
  };
  const TCase cases[] = {{"if", true, false}, {"JN", true, true}, {"IF", false, false}, {"jn", false, false}};
  for (const TCase& c : cases) {
    Bytes b = Header669Bytes();
    PutText(b, 0, c.Tag);
    EXPECT_EQ(T669FileHeader::Test(b), c.Accepted) << c.Tag;
    if (c.Accepted) EXPECT_EQ(T669FileHeader::Decode(b).Extended, c.Extended) << c.Tag;
  }
  // The pattern count is left to the readers' own limits.
  Bytes many = Header669Bytes();
  many[111] = 255;
  EXPECT_TRUE(T669FileHeader::Test(many));
  const Bytes b = Header669Bytes();
  EXPECT_FALSE(T669FileHeader::Test(std::span<const uint8_t>(b).first(T669FileHeader::Size - 1)));
}

TEST(Records669, SampleHeader) {
  Bytes b(T669SampleHeader::Size, 0);
  PutText(b, 0, "BASSDRUM.SAM");
  kavotest::Put32(b, 13, 70000);
  kavotest::Put32(b, 17, 1000);
  kavotest::Put32(b, 21, 0xFFFFF);
  const T669SampleHeader s = T669SampleHeader::Decode(b);
  EXPECT_EQ(s.FileName, std::string("BASSDRUM.SAM\0", 13));
  EXPECT_EQ(s.Length, 70000u);
  EXPECT_EQ(s.LoopStart, 1000u);
  EXPECT_EQ(s.LoopEnd, 0xFFFFFu);
}

TEST(Records669, PatternCells) {
  // Note 30 and instrument 0x2D (low two bits of byte 0, high nibble of byte 1), volume 9;
  // command 4 value 7. Then the empty forms: no note (254), nothing at all (255), no command.
  const uint8_t bytes[] = {uint8_t(30 << 2 | 2), 0xD9, 0x47, 254, 0x05, 0xFF, 255, 0xFF, 0x12};
  TKavoRecordReader in(bytes);
  const T669PatternCell full = T669PatternCell::Decode(in);
  EXPECT_TRUE(full.HasNote());
  EXPECT_TRUE(full.HasVolume());
  EXPECT_TRUE(full.HasCommand());
  EXPECT_EQ(full.Note, 30);
  EXPECT_EQ(full.Instrument, 0x2D);
  EXPECT_EQ(full.Volume, 9);
  EXPECT_EQ(full.Command, 4);
  EXPECT_EQ(full.Value, 7);

  const T669PatternCell volumeOnly = T669PatternCell::Decode(in);
  EXPECT_FALSE(volumeOnly.HasNote());
  EXPECT_TRUE(volumeOnly.HasVolume());
  EXPECT_EQ(volumeOnly.Volume, 5);
  EXPECT_FALSE(volumeOnly.HasCommand());

  const T669PatternCell commandOnly = T669PatternCell::Decode(in);
  EXPECT_FALSE(commandOnly.HasNote());
  EXPECT_FALSE(commandOnly.HasVolume());
  EXPECT_TRUE(commandOnly.HasCommand());
  EXPECT_EQ(commandOnly.Command, 1);
  EXPECT_EQ(commandOnly.Value, 2);
  EXPECT_EQ(in.Position(), 3 * T669PatternCell::Size);
}

}  // namespace Records669TestUnit
