// The MultiTracker records: each field read from the offset the format notes give it, the header
// test's limits, and the packing of a track cell.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "FileBytes.h"
#include "Engine/Formats/MTMRecords.h"

// Own scope: the test executables compile their files in batches.
namespace MTMRecordsTestUnit {

using kavotest::Bytes;
using namespace MTMRecords;

void PutMTMText(Bytes& b, size_t at, std::string_view text) {
  std::copy(text.begin(), text.end(), b.begin() + ptrdiff_t(at));
}

Bytes MTMHeaderBytes() {
  Bytes b(TMTMFileHeader::Size, 0);
  PutMTMText(b, 0, "MTM");
  b[3] = 0x10;  // version 1.0
  PutMTMText(b, 4, "Tune");
  b[24] = 0x2C;
  b[25] = 0x01;  // 300 tracks
  b[26] = 9;     // last pattern
  b[27] = 17;    // last order
  b[28] = 0x40;
  b[29] = 0x02;  // 576 comment bytes
  b[30] = 31;    // samples
  b[32] = 64;    // beats per track
  b[33] = 4;     // channels
  b[34] = 0x03;
  b[65] = 0x0C;  // panning of the first and the last channel
  return b;
}

TEST(MTMRecords, ModuleHeaderFieldsAtTheirOffsets) {
  const Bytes b = MTMHeaderBytes();
  ASSERT_TRUE(TMTMFileHeader::Test(b));
  const TMTMFileHeader h = TMTMFileHeader::Decode(b);
  EXPECT_EQ(h.Version, 0x10);
  EXPECT_EQ(h.Title, std::string("Tune") + std::string(16, '\0'));
  EXPECT_EQ(h.Tracks, 300);
  EXPECT_EQ(h.LastPattern, 9);
  EXPECT_EQ(h.LastOrder, 17);
  EXPECT_EQ(h.CommentLength, 576);
  EXPECT_EQ(h.Samples, 31);
  EXPECT_EQ(h.BeatsPerTrack, 64);
  EXPECT_EQ(h.Channels, 4);
  EXPECT_EQ(h.Panning[0], 0x03);
  EXPECT_EQ(h.Panning[31], 0x0C);
}

TEST(MTMRecords, HeaderTestLimits) {
  struct TCase {
    size_t At;
    uint8_t Value;
    bool Accepted;
  };
  // 241 patterns and 32 channels are the most a file holds; a wrong tag or a short header fails.
  const TCase cases[] = {{26, 240, true}, {26, 241, false}, {33, 32, true}, {33, 33, false}, {2, 'N', false}};
  for (const TCase& c : cases) {
    Bytes b = MTMHeaderBytes();
    b[c.At] = c.Value;
    EXPECT_EQ(TMTMFileHeader::Test(b), c.Accepted) << c.At << " = " << int(c.Value);
  }
  const Bytes b = MTMHeaderBytes();
  EXPECT_FALSE(TMTMFileHeader::Test(std::span<const uint8_t>(b).first(TMTMFileHeader::Size - 1)));
}

TEST(MTMRecords, SampleHeaderAndTrackCell) {
  Bytes b(TMTMSampleHeader::Size, 0);
  PutMTMText(b, 0, "kick");
  b[22] = 0x00;
  b[23] = 0x10;  // length 4096
  b[26] = 0x10;  // loop start 16
  b[30] = 0x00;
  b[31] = 0x01;
  b[32] = 0x01;  // loop end 65792
  b[34] = 0x0F;
  b[35] = 48;
  b[36] = 1;
  const TMTMSampleHeader s = TMTMSampleHeader::Decode(b);
  EXPECT_EQ(s.Name.substr(0, 5), std::string("kick\0", 5));
  EXPECT_EQ(s.Length, 4096u);
  EXPECT_EQ(s.LoopStart, 16u);
  EXPECT_EQ(s.LoopEnd, 65792u);
  EXPECT_EQ(s.FineTune, 0x0F);
  EXPECT_EQ(s.Volume, 48);
  EXPECT_EQ(s.Attribute, 1);

  // Note 25, instrument 0x2B (low two bits of byte 0, high nibble of byte 1), effect 0xA, 0x37.
  const uint8_t cellBytes[] = {uint8_t(25 << 2 | 2), 0xBA, 0x37};
  TKavoRecordReader in(cellBytes);
  const TMTMTrackCell cell = TMTMTrackCell::Decode(in);
  EXPECT_EQ(cell.Note, 25);
  EXPECT_EQ(cell.Instrument, 0x2B);
  EXPECT_EQ(cell.Effect, 0xA);
  EXPECT_EQ(cell.Parameter, 0x37);
  EXPECT_EQ(in.Position(), TMTMTrackCell::Size);
}

}  // namespace MTMRecordsTestUnit
