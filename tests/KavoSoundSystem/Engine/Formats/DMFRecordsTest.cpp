// The X-Tracker DMF records: each field read from its offset, the header test, and short input.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "Engine/Formats/DMFRecords.h"
#include "FileBytes.h"

// Own scope: the test executables compile their files in batches.
namespace DMFRecordsTestUnit {

using kavotest::Bytes;
using kavotest::PutText;
using namespace DMFRecords;

// A header of full size, zero except for the tag, the version and the three texts, so the version
// alone decides whether the test accepts it.
Bytes DMFHeaderBytes(uint8_t version) {
  Bytes b(TDMFFileHeader::Size, 0);
  PutText(b, 0, "DDMF");
  b[4] = version;
  PutText(b, 5, "XTRACKER");
  PutText(b, 13, "Song");
  PutText(b, 43, "Composer");
  return b;
}

TEST(DMFRecords, FileHeaderTestAndFields) {
  // Versions 1 to 15 pass; 0 and 16 are the nearest values outside on either side.
  for (const auto& [version, accepted] : {std::pair{0, false}, {1, true}, {15, true}, {16, false}})
    EXPECT_EQ(TDMFFileHeader::Test(DMFHeaderBytes(uint8_t(version))), accepted) << "version " << version;
  Bytes wrongTag = DMFHeaderBytes(8);
  wrongTag[3] = 'X';
  EXPECT_FALSE(TDMFFileHeader::Test(wrongTag));
  Bytes cutShort = DMFHeaderBytes(8);
  // One byte below TDMFFileHeader::Size is already too short.
  cutShort.pop_back();
  EXPECT_FALSE(TDMFFileHeader::Test(cutShort));

  const TDMFFileHeader h = TDMFFileHeader::Decode(DMFHeaderBytes(8));
  EXPECT_EQ(h.Version, 8);
  EXPECT_EQ(h.Tracker, "XTRACKER");
  // Text fields keep their zero padding at full width, 30 bytes for the title and 20 for the
  // composer, so callers must trim them before use.
  EXPECT_EQ(h.Title, "Song" + std::string(26, '\0'));
  EXPECT_EQ(h.Composer, "Composer" + std::string(12, '\0'));
}

TEST(DMFRecords, PatternAndSampleFieldsAreLittleEndian) {
  // Bytes 0x00, 0x01 give 256 rows; read in the other order they would give 1.
  const TDMFPatternHeader pattern = TDMFPatternHeader::Decode(Bytes{7, 0x40, 0x00, 0x01, 0x10, 0x20, 0x30, 0x40});
  EXPECT_EQ(pattern.Tracks, 7);
  EXPECT_EQ(pattern.Beat, 0x40);
  EXPECT_EQ(pattern.Rows, 256);
  EXPECT_EQ(pattern.DataLength, 0x40302010u);

  Bytes s(TDMFSampleHeader::Size, 0);
  // 70000 and 69000 need more than 16 bits, so a reader that took only the low half would fail.
  kavotest::Put32(s, 0, 70000);
  kavotest::Put32(s, 4, 100);
  kavotest::Put32(s, 8, 69000);
  kavotest::Put16(s, 12, 8363);
  s[14] = 200;
  s[15] = 0x13;
  const TDMFSampleHeader sample = TDMFSampleHeader::Decode(s);
  EXPECT_EQ(sample.Length, 70000u);
  EXPECT_EQ(sample.LoopStart, 100u);
  EXPECT_EQ(sample.LoopEnd, 69000u);
  EXPECT_EQ(sample.C3Frequency, 8363);
  EXPECT_EQ(sample.Volume, 200);
  EXPECT_EQ(sample.Flags, 0x13);

  // A cut-off record reads its missing bytes as zero.
  const TDMFPatternHeader cut = TDMFPatternHeader::Decode(Bytes{3, 0, 0x10, 0, 0x05});
  // The length field has only its lowest byte, 0x05, and the three absent ones count as zero.
  EXPECT_EQ(cut.Rows, 0x10);
  EXPECT_EQ(cut.DataLength, 5u);
}

}  // namespace DMFRecordsTestUnit
