// The record cursor and writer: typed reads in both byte orders, reads past the end, count checks
// that cannot overflow, fixed-length texts, and a writer that cannot leave its record.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "KavoUtils/KavoRecordReader.h"

// Own scope: the test executables compile their files in batches.
namespace KavoRecordReaderTestUnit {

TEST(KavoRecordReader, TypedReadsInBothByteOrders) {
  const std::vector<uint8_t> bytes = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x00, 0x00, 0x80, 0x3F};
  TKavoRecordReader in(bytes);
  EXPECT_EQ(in.U16(), 0x3412);
  EXPECT_EQ(in.U16BE(), 0x5678);
  EXPECT_EQ(in.U32(), 0xF0DEBC9Au);
  EXPECT_EQ(in.F32(), 1.0f);  // 0x3F800000
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(in.U32BEAt(0), 0x12345678u);
  EXPECT_EQ(in.S8(), 0);  // past the end
  TKavoRecordReader signedByte(std::span<const uint8_t>(bytes).subspan(4, 1));
  EXPECT_EQ(signedByte.S8(), int8_t(0x9A));
}

TEST(KavoRecordReader, ReadsPastTheEndGiveZerosAndStopAtTheEnd) {
  const std::vector<uint8_t> bytes = {0xAA, 0xBB, 0xCC};
  TKavoRecordReader in(bytes);
  in.Skip(2);
  EXPECT_EQ(in.U32(), 0xCCu);  // the missing bytes read as 0
  EXPECT_EQ(in.Position(), 3u);
  EXPECT_EQ(in.Left(), 0u);
  in.Seek(100);
  EXPECT_EQ(in.Position(), 3u);
  EXPECT_EQ(in.At(1000), 0);
  EXPECT_FALSE(in.TextAt(2, "CC"));
}

TEST(KavoRecordReader, CountsAreCheckedAgainstWhatIsLeft) {
  const std::vector<uint8_t> bytes(100, 0);
  TKavoRecordReader in(bytes);
  in.Skip(20);
  struct TRow {
    uint64_t Count;
    size_t ItemSize;
    bool Fits;
  };
  const TRow rows[] = {
      {80, 1, true},   {81, 1, false},  {20, 4, true},  {21, 4, false},
      {0, 1000, true}, {5, 0, true},    {std::numeric_limits<uint64_t>::max(), 2, false},
      {uint64_t(1) << 62, 4, false},  // count × size would wrap to 0 in 64 bits
  };
  for (const TRow& row : rows)
    EXPECT_EQ(in.CanReadCount(row.Count, row.ItemSize), row.Fits) << row.Count << " x " << row.ItemSize;
  EXPECT_TRUE(in.CanRead(80));
  EXPECT_FALSE(in.CanRead(81));
}

TEST(KavoRecordReader, FixedTextKeepsItsZeroBytesAndWidth) {
  const std::vector<uint8_t> bytes = {'A', 'b', 0, 'x', 'y'};
  TKavoRecordReader in(bytes);
  EXPECT_EQ(in.FixedText(4), std::string("Ab\0x", 4));
  EXPECT_EQ(in.FixedText(3), std::string("y\0\0", 3));  // beyond the data: zero bytes
  EXPECT_TRUE(in.AtEnd());
}

TEST(KavoRecordWriter, FillsFieldsAndNeverWritesOutsideTheRecord) {
  std::array<uint8_t, 12> storage{};
  storage.fill(0xEE);
  TKavoRecordWriter out(std::span<uint8_t>(storage).subspan(0, 10));
  out.U16(0x3412);
  out.U16BE(0x5678);
  out.FixedText("abc", 4);
  out.U32(0xDDCCBBAA);  // only its first two bytes fit
  const std::array<uint8_t, 12> expected = {0x12, 0x34, 0x56, 0x78, 'a', 'b', 'c', 0, 0xAA, 0xBB, 0xEE, 0xEE};
  EXPECT_EQ(storage, expected);
  EXPECT_EQ(out.Position(), 12u);
}

TEST(KavoRecordReader, ReadsAWholeRecordFromAStreamOrNothing) {
  TKavoStream stream;
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  stream.Write(data, 5);
  stream.Seek(0);
  std::array<uint8_t, 4> record{};
  EXPECT_TRUE(ReadKavoRecord(stream, record));
  EXPECT_EQ(record, (std::array<uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_FALSE(ReadKavoRecord(stream, record));  // one byte left
}

}  // namespace KavoRecordReaderTestUnit
