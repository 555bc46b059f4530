// The Oktalyzer records: big-endian fields read from their offsets, the channel modes' low bytes
// and a cut-off mode chunk.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "FileBytes.h"
#include "KavoUtils/KavoRecordReader.h"
#include "Engine/Formats/OKTRecords.h"

// Own scope: the test executables compile their files in batches.
namespace OKTRecordsTestUnit {

using kavotest::Bytes;
using kavotest::PutText;
using namespace OKTRecords;

TEST(OKTRecords, ChannelModes) {
  // Each mode is the low byte of its word; a chunk cut after three words leaves the fourth 0.
  const Bytes modes{0x00, 0x01, 0x02, 0x00, 0x00, 0x01};
  TKavoRecordReader in(modes);
  const TOKTChannelModes m = TOKTChannelModes::Decode(in);
  EXPECT_EQ(m.Modes[0], 1);
  EXPECT_EQ(m.Modes[1], 0);
  EXPECT_EQ(m.Modes[2], 1);
  EXPECT_EQ(m.Modes[3], 0);
}

TEST(OKTRecords, SampleHeaderAndCellsInSequence) {
  Bytes b(TOKTSampleHeader::Size * 2 + TOKTPatternCell::Size, 0);
  PutText(b, 0, "bass");
  b[20] = 0x00, b[21] = 0x01, b[22] = 0x02, b[23] = 0x03;  // length 0x010203
  b[24] = 0x01, b[25] = 0x00;                              // repeat start 256
  b[26] = 0x00, b[27] = 0x20;                              // repeat length 32
  b[28] = 0x7F;                                            // not read
  b[29] = 48;                                              // volume
  b[30] = 0x00, b[31] = 0x02;                              // mode
  PutText(b, 32, "second");
  const size_t cell = TOKTSampleHeader::Size * 2;
  b[cell] = 13, b[cell + 1] = 2, b[cell + 2] = 31, b[cell + 3] = 0x45;

  TKavoRecordReader in(b);
  const TOKTSampleHeader first = TOKTSampleHeader::Decode(in);
  EXPECT_EQ(first.Name, "bass" + std::string(16, '\0'));
  EXPECT_EQ(first.Length, 0x010203u);
  EXPECT_EQ(first.RepeatStart, 256);
  EXPECT_EQ(first.RepeatLength, 32);
  EXPECT_EQ(first.Volume, 48);
  EXPECT_EQ(first.Mode, 2);
  EXPECT_EQ(in.Position(), TOKTSampleHeader::Size);
  EXPECT_EQ(TOKTSampleHeader::Decode(in).Name, "second" + std::string(14, '\0'));

  const TOKTPatternCell c = TOKTPatternCell::Decode(in);
  EXPECT_EQ(c.Note, 13);
  EXPECT_EQ(c.Sample, 2);
  EXPECT_EQ(c.Effect, 31);
  EXPECT_EQ(c.Parameter, 0x45);
  EXPECT_TRUE(in.AtEnd());
}

}  // namespace OKTRecordsTestUnit
