// The Scream Tracker 3 and ProTracker records: each field read from the offset the format notes
// give it, and encoding a decoded record gives its bytes back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "FileBytes.h"
#include "Engine/Formats/MODRecords.h"
#include "Engine/Formats/S3MRecords.h"

// Own scope: the test executables compile their files in batches.
namespace S3MRecordsTestUnit {

using kavotest::Bytes;

// Fills zeroed buffers byte by byte at fixed offsets, decodes them into S3M and MOD header
// records, checks the fields and encodes the records again. The second buffer must equal the
// first, so a field read and written at the same wrong offset is still caught by the field checks.
// PutText copies the characters without a terminator or a bounds check, so the buffer must already
// reach past the text.
void PutText(Bytes& b, size_t at, std::string_view text) {
  std::copy(text.begin(), text.end(), b.begin() + ptrdiff_t(at));
}

TEST(S3MRecords, ModuleHeaderFieldsAtTheirOffsets) {
  using S3MRecords::TS3MFileHeader;
  Bytes b(TS3MFileHeader::Size, 0);
  PutText(b, 0, "Song");
  b[28] = 0x1A;
  b[29] = 16;
  b[32] = 12;  // orders
  b[34] = 3;   // instruments
  b[36] = 4;   // patterns
  b[38] = 8 | 64;
  b[40] = 0x20;
  // The low byte comes first in S3M words: 0x20, 0x13 reads as 0x1320.
  b[41] = 0x13;  // created with 0x1320
  b[42] = 2;
  PutText(b, 44, "SCRM");
  b[48] = 64;
  b[49] = 6;
  b[50] = 125;
  b[51] = 0x80 | 48;
  b[52] = 16;
  b[53] = S3MRecords::S3MPanningTablePresent;
  b[62] = 0x34;
  b[63] = 0x12;
  b[64] = 0;
  // The 32 channel settings take offsets 64 to 95, so this is the last one, index 31.
  b[95] = 255;
  ASSERT_TRUE(TS3MFileHeader::Test(b));
  const TS3MFileHeader h = TS3MFileHeader::Decode(b);
  EXPECT_EQ(h.FileType, 16);
  EXPECT_EQ(h.OrderCount, 12);
  EXPECT_EQ(h.InstrumentCount, 3);
  EXPECT_EQ(h.PatternCount, 4);
  EXPECT_EQ(h.Flags, S3MRecords::S3MFlagVolumeZeroOptimization | S3MRecords::S3MFlagFastVolumeSlides);
  EXPECT_EQ(h.CreatedWith, 0x1320);
  EXPECT_EQ(h.SampleFormat, 2);
  EXPECT_EQ(h.InitialTempo, 125);
  EXPECT_EQ(h.MasterVolume, 0x80 | 48);
  EXPECT_EQ(h.Special, 0x1234);
  EXPECT_EQ(h.ChannelSettings[31], 255);
  // The filler differs from the zeros in b, so a byte that Encode leaves unwritten, even one
  // without a field, fails the comparison.
  Bytes encoded(TS3MFileHeader::Size, 0xEE);
  h.Encode(encoded);
  EXPECT_EQ(encoded, b);
  // Spoils the last letter of "SCRM" at 44 to 47, which is enough for Test to refuse the header.
  b[47] = 'X';
  EXPECT_FALSE(TS3MFileHeader::Test(b));
}

TEST(S3MRecords, SampleAndAdlibHeadersShareTheRecord) {
  using S3MRecords::TS3MSampleHeader;
  Bytes b(TS3MSampleHeader::Size, 0);
  b[0] = 1;
  PutText(b, 1, "KICK.SMP");
  // The paragraph number is split: its high byte stands first, at 13, and the low word 0x2345
  // follows with its low byte first. Times 16 this gives the file offset 0x123450.
  b[13] = 0x01;  // data at paragraph 0x012345
  b[14] = 0x45;
  b[15] = 0x23;
  b[16] = 0x10;  // length 0x2710 = 10000
  b[17] = 0x27;
  b[20] = 100;
  b[24] = 200;
  b[28] = 50;
  b[30] = TS3MSampleHeader::PackADPCM;
  b[31] = TS3MSampleHeader::FlagLoop | TS3MSampleHeader::FlagBit16;
  b[32] = 0x44;  // 8260
  b[33] = 0x20;
  b[40] = 0x37;  // the Gravis UltraSound address word
  b[41] = 0x01;
  PutText(b, 48, "Kick drum");
  PutText(b, 76, "SCRS");
  EXPECT_TRUE(TS3MSampleHeader::IsSample(b));
  EXPECT_FALSE(TS3MSampleHeader::IsAdlib(b));
  const TS3MSampleHeader h = TS3MSampleHeader::Decode(b);
  EXPECT_EQ(h.Type, 1);
  EXPECT_EQ(h.DataOffset(), int64_t(0x012345) * 16);
  EXPECT_EQ(h.Length, 10000u);
  EXPECT_EQ(h.LoopStart, 100u);
  EXPECT_EQ(h.LoopEnd, 200u);
  EXPECT_EQ(h.Volume, 50);
  EXPECT_EQ(h.Pack, TS3MSampleHeader::PackADPCM);
  EXPECT_EQ(h.C2Speed, 8260u);
  EXPECT_EQ(h.GUSAddress, 0x137);
  EXPECT_EQ(h.AdlibRegisters[0], 0x10);  // the same bytes as the length
  // The register bytes start at 16 like the length, so index 4 is offset 20, the low byte of the
  // loop start.
  EXPECT_EQ(h.AdlibRegisters[4], 100);
  EXPECT_EQ(h.Signature, "SCRS");
  Bytes encoded(TS3MSampleHeader::Size, 0xEE);
  h.Encode(encoded);
  EXPECT_EQ(encoded, b);

  TS3MSampleHeader moved;
  moved.SetDataParagraph(0x0ABCDE);
  EXPECT_EQ(moved.DataPointerHigh, 0x0A);
  EXPECT_EQ(moved.DataPointerLow, 0xBCDE);
  // Only the signature changes and the type byte stays 1, so it is the signature that makes this
  // an Adlib header.
  PutText(b, 76, "SCRI");
  EXPECT_TRUE(TS3MSampleHeader::IsAdlib(b));
}

TEST(MODRecords, HeaderOfBothFormsWithBigEndianSampleFields) {
  using MODRecords::TMODFileHeader;
  Bytes b(TMODFileHeader::Size, 0);
  PutText(b, 0, "mod title");
  // Sample 2 at 20 + 30: name, length 0x1234 words, finetune 15, volume 64, loop 2..(2 + 8) words.
  PutText(b, 50, "bass");
  // MOD words have the high byte first, the reverse of S3M. That is why the small loop values
  // below go into the second byte of their words, at 27 and 29.
  b[50 + 22] = 0x12;
  b[50 + 23] = 0x34;
  b[50 + 24] = 15;
  b[50 + 25] = 64;
  b[50 + 27] = 2;
  b[50 + 29] = 8;
  b[950] = 3;
  b[951] = 127;
  b[952] = 1;
  b[954] = 5;
  PutText(b, 1080, "M.K.");
  const TMODFileHeader h = TMODFileHeader::Decode(b, 31);
  ASSERT_EQ(h.Samples.size(), 31u);
  EXPECT_EQ(h.Samples[1].LengthWords, 0x1234);
  EXPECT_EQ(h.Samples[1].FineTune, 15);
  EXPECT_EQ(h.Samples[1].Volume, 64);
  EXPECT_EQ(h.Samples[1].LoopStartWords, 2);
  EXPECT_EQ(h.Samples[1].LoopLengthWords, 8);
  EXPECT_EQ(h.SongLength, 3);
  EXPECT_EQ(h.Restart, 127);
  EXPECT_EQ(h.Orders[0], 1);
  EXPECT_EQ(h.Orders[2], 5);
  EXPECT_EQ(h.Tag, "M.K.");
  // The offset is that of the song length byte, 20 + 31 * 30 = 950; the restart byte follows and
  // the order list itself begins two bytes on, at 952.
  EXPECT_EQ(TMODFileHeader::OrderOffset(31), 950u);
  Bytes encoded(TMODFileHeader::Size, 0xEE);
  h.Encode(encoded);
  EXPECT_EQ(encoded, b);

  // The 15-sample form: orders at 470, no tag.
  Bytes fifteen(TMODFileHeader::FifteenSize, 0);
  fifteen[470] = 2;
  fifteen[472] = 7;
  const TMODFileHeader old = TMODFileHeader::Decode(fifteen, 15);
  EXPECT_EQ(old.SongLength, 2);
  EXPECT_EQ(old.Orders[0], 7);
  EXPECT_TRUE(old.Tag.empty());
  Bytes oldEncoded(TMODFileHeader::FifteenSize, 0xEE);
  // Encode is given no sample count, so the form it writes follows from the decoded record: 15
  // samples and no tag fill exactly the shorter buffer.
  old.Encode(oldEncoded);
  EXPECT_EQ(oldEncoded, fifteen);
}

}  // namespace S3MRecordsTestUnit
