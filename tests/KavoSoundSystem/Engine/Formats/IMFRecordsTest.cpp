// The Imago Orpheus records: each field read from the offset the format notes give it, the
// signature tests of the module header, the instrument and the sample header.

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "FileBytes.h"
#include "Engine/Formats/IMFRecords.h"

// Own scope: the test executables compile their files in batches.
namespace IMFRecordsTestUnit {

using kavotest::Bytes;
using kavotest::PutText;
using namespace IMFRecords;

// The record starts as zeros and the test writes it by literal offset, decodes it once and
// compares field by field. A field read from the wrong place therefore shows up as a zero or as a
// neighbour's value. When adding a field, give it a value that differs from those around it.
TEST(IMFRecords, FileHeaderFieldsAtTheirOffsets) {
  Bytes b(TIMFFileHeader::Size, 0);
  PutText(b, 0, "Song");
  kavotest::Put16(b, 32, 300);  // orders
  kavotest::Put16(b, 34, 12);   // patterns
  kavotest::Put16(b, 36, 7);    // instruments
  kavotest::Put16(b, 38, 1);    // linear slides
  b[48] = 5;                    // speed
  b[49] = 140;                  // tempo
  b[50] = 64;
  b[51] = 48;
  PutText(b, 60, "IM10");
  PutText(b, 64, "Lead");  // channel 0
  // Channel records are 16 bytes each from offset 64: a 12-byte name, then chorus, reverb, panning
  // and status. Channel 31 starts at 64 + 31 * 16 = 560 and its status is byte 575, directly
  // before the order list.
  b[64 + 12] = 10;
  b[64 + 13] = 20;
  b[64 + 14] = 200;
  b[64 + 15] = 2;
  // Exactly 12 characters, so the name field is full and has no terminating zero. Decode must stop
  // at the field's width and not run on into the chorus byte.
  PutText(b, 64 + 31 * 16, "Last channel");
  b[64 + 31 * 16 + 15] = 1;
  // The order list covers 576 to 831, one byte per order. Writing its first and last entries
  // checks both the start and the length of 256.
  b[576] = 3;
  b[831] = 255;
  ASSERT_TRUE(TIMFFileHeader::Test(b));
  const TIMFFileHeader h = TIMFFileHeader::Decode(b);
  // Decode keeps the zero padding: 4 letters and 28 zeros fill the 32-byte title.
  EXPECT_EQ(h.Title, std::string("Song") + std::string(28, '\0'));
  EXPECT_EQ(h.Orders, 300);
  EXPECT_EQ(h.Patterns, 12);
  EXPECT_EQ(h.Instruments, 7);
  EXPECT_EQ(h.Flags, 1);
  EXPECT_EQ(h.Speed, 5);
  EXPECT_EQ(h.Tempo, 140);
  EXPECT_EQ(h.Master, 64);
  EXPECT_EQ(h.Amplify, 48);
  EXPECT_EQ(h.ChannelRecords[0].Name, std::string("Lead") + std::string(8, '\0'));
  EXPECT_EQ(h.ChannelRecords[0].Chorus, 10);
  EXPECT_EQ(h.ChannelRecords[0].Reverb, 20);
  EXPECT_EQ(h.ChannelRecords[0].Panning, 200);
  EXPECT_EQ(h.ChannelRecords[0].Status, 2);
  EXPECT_EQ(h.ChannelRecords[31].Name, "Last channel");
  EXPECT_EQ(h.ChannelRecords[31].Status, 1);
  EXPECT_EQ(h.OrderList[0], 3);
  EXPECT_EQ(h.OrderList[255], 255);

  Bytes wrongTag = b;
  wrongTag[63] = '1';
  EXPECT_FALSE(TIMFFileHeader::Test(wrongTag));
  // The tag at 60 to 63 is still intact in this span, so only the missing last byte can make Test
  // refuse it.
  EXPECT_FALSE(TIMFFileHeader::Test(std::span<const uint8_t>(b).first(TIMFFileHeader::Size - 1)));

  // Words are little-endian: 0x10, 0x02 reads as 0x210.
  const uint8_t patternBytes[] = {0x10, 0x02, 64, 0};
  const TIMFPatternHeader p = TIMFPatternHeader::Decode(patternBytes);
  EXPECT_EQ(p.Length, 0x210);
  EXPECT_EQ(p.Rows, 64);
}

TEST(IMFRecords, InstrumentAndItsEnvelopes) {
  Bytes b(TIMFInstrument::Size, 0);
  PutText(b, 0, "Strings");
  b[32] = 0;
  b[32 + 119] = 3;  // the last note's sample
  // Envelope points: volume at 160, panning at 224, filter at 288, four bytes each (tick, value).
  kavotest::Put16(b, 160 + 4, 10);
  kavotest::Put16(b, 160 + 6, 64);
  // Point 15 is the last of an envelope's 16 points: 15 * 4 = 60, so its tick is at 284 and its
  // value at 286. The filter points follow at 288.
  kavotest::Put16(b, 224 + 60, 500);
  kavotest::Put16(b, 224 + 62, 256);
  kavotest::Put16(b, 288 + 2, 128);
  // Settings at 352, 360, 368: count, sustain, loop start, loop end, flags.
  const uint8_t volume[] = {2, 1, 0, 1, 7}, filter[] = {16, 3, 4, 5, 1};
  // The settings blocks lie 8 bytes apart and only 5 bytes are filled. The panning block at 360
  // stays zero, which is why its PointCount is expected to be 0.
  std::copy(std::begin(volume), std::end(volume), b.begin() + 352);
  std::copy(std::begin(filter), std::end(filter), b.begin() + 368);
  kavotest::Put16(b, 376, 1024);  // fade-out
  kavotest::Put16(b, 378, 4);     // samples
  PutText(b, 380, "II10");
  ASSERT_TRUE(TIMFInstrument::Test(b));
  const TIMFInstrument i = TIMFInstrument::Decode(b);
  // The explicit length 8 keeps the terminating zero in the comparison; without it the string
  // would end after 7 letters.
  EXPECT_EQ(i.Name.substr(0, 8), std::string("Strings\0", 8));
  EXPECT_EQ(i.SampleMap[0], 0);
  EXPECT_EQ(i.SampleMap[119], 3);
  EXPECT_EQ(i.Envelopes[0].Ticks[1], 10);
  EXPECT_EQ(i.Envelopes[0].Values[1], 64);
  EXPECT_EQ(i.Envelopes[1].Ticks[15], 500);
  EXPECT_EQ(i.Envelopes[1].Values[15], 256);
  EXPECT_EQ(i.Envelopes[2].Values[0], 128);
  EXPECT_EQ(i.Envelopes[0].PointCount, 2);
  EXPECT_EQ(i.Envelopes[0].Sustain, 1);
  EXPECT_EQ(i.Envelopes[0].LoopEnd, 1);
  EXPECT_EQ(i.Envelopes[0].Flags, 7);
  EXPECT_EQ(i.Envelopes[1].PointCount, 0);
  EXPECT_EQ(i.Envelopes[2].PointCount, 16);
  EXPECT_EQ(i.Envelopes[2].LoopStart, 4);
  EXPECT_EQ(i.Envelopes[2].Flags, 1);
  EXPECT_EQ(i.FadeOut, 1024);
  EXPECT_EQ(i.Samples, 4);
  b[380] = 'X';
  EXPECT_FALSE(TIMFInstrument::Test(b));
}

TEST(IMFRecords, SampleHeader) {
  Bytes b(TIMFSampleHeader::Size, 0);
  PutText(b, 0, "VIOLIN.WAV");
  // Needs more than 16 bits: a reader that took only the low word would return 80000 - 65536 =
  // 14464.
  kavotest::Put32(b, 16, 80000);
  kavotest::Put32(b, 20, 200);
  kavotest::Put32(b, 24, 79998);
  kavotest::Put32(b, 28, 22050);
  b[32] = 48;
  b[33] = 160;
  b[48] = TIMFSampleHeader::FlagLoop | TIMFSampleHeader::Flag16Bit;
  PutText(b, 60, "IS10");
  ASSERT_TRUE(TIMFSampleHeader::Test(b));
  const TIMFSampleHeader s = TIMFSampleHeader::Decode(b);
  // The name field is 13 bytes, here 10 characters and 3 zeros, and the padding is kept.
  EXPECT_EQ(s.FileName, std::string("VIOLIN.WAV\0\0\0", 13));
  EXPECT_EQ(s.Length, 80000u);
  EXPECT_EQ(s.LoopStart, 200u);
  EXPECT_EQ(s.LoopEnd, 79998u);
  EXPECT_EQ(s.C5Speed, 22050u);
  EXPECT_EQ(s.Volume, 48);
  EXPECT_EQ(s.Panning, 160);
  EXPECT_EQ(s.Flags, 5);
  b[63] = '1';
  EXPECT_FALSE(TIMFSampleHeader::Test(b));
}

}  // namespace IMFRecordsTestUnit
