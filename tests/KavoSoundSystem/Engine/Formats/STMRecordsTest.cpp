// The Scream Tracker 2 records: each field read from the offset the format notes give it, the
// signature test, and the packing of a pattern cell.

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "FileBytes.h"
#include "Engine/Formats/STMRecords.h"

// Own scope: the test executables compile their files in batches.
namespace STMRecordsTestUnit {

using kavotest::Bytes;
using kavotest::PutText;
using namespace STMRecords;

Bytes STMHeaderBytes() {
  Bytes b(TSTMFileHeader::Size, 0);
  PutText(b, 0, "Tune");
  PutText(b, 20, "!Scream!");
  b[28] = 0x1A;
  b[29] = 2;   // module
  b[30] = 2;   // version 2.21
  b[31] = 21;
  b[32] = 0x60;  // speed 6
  b[33] = 12;    // patterns
  b[34] = 58;    // global volume
  // Sample 2 (the second 32-byte header at 48).
  const size_t s = 48 + 32;
  PutText(b, s, "KICK.SMP");
  b[s + 13] = 1;  // instrument disk, inside the 14-byte name field
  kavotest::Put16(b, s + 14, 0x0123);  // paragraph
  kavotest::Put16(b, s + 16, 5000);
  kavotest::Put16(b, s + 18, 100);
  kavotest::Put16(b, s + 20, 0xFFFF);
  b[s + 22] = 64;
  kavotest::Put16(b, s + 24, 8448);
  b[1040] = 3;
  b[1167] = 99;  // the last order
  return b;
}

TEST(STMRecords, FileHeaderFieldsAtTheirOffsets) {
  const Bytes b = STMHeaderBytes();
  ASSERT_TRUE(TSTMFileHeader::Test(b));
  const TSTMFileHeader h = TSTMFileHeader::Decode(b);
  EXPECT_EQ(h.Title, std::string("Tune") + std::string(16, '\0'));
  EXPECT_EQ(h.Tracker, "!Scream!");
  EXPECT_EQ(h.VersionMajor, 2);
  EXPECT_EQ(h.VersionMinor, 21);
  EXPECT_EQ(h.Tempo, 0x60);
  EXPECT_EQ(h.Patterns, 12);
  EXPECT_EQ(h.GlobalVolume, 58);
  EXPECT_EQ(h.Orders[0], 3);
  EXPECT_EQ(h.Orders[127], 99);

  const TSTMSampleHeader& s = h.SampleHeaders[1];
  EXPECT_EQ(s.FileName, std::string("KICK.SMP\0\0\0\0\0\1", 14));
  EXPECT_EQ(s.DataParagraph, 0x0123);
  EXPECT_EQ(s.DataOffset(), 0x1230);
  EXPECT_EQ(s.Length, 5000);
  EXPECT_EQ(s.LoopStart, 100);
  EXPECT_EQ(s.LoopEnd, 0xFFFF);
  EXPECT_EQ(s.Volume, 64);
  EXPECT_EQ(s.C3Frequency, 8448);
  EXPECT_EQ(h.SampleHeaders[0].Length, 0);
  EXPECT_EQ(h.SampleHeaders[30].Length, 0);
}

TEST(STMRecords, SignatureTest) {
  struct TCase {
    std::string_view Tracker;
    size_t At;
    uint8_t Value;
    bool Accepted;
  };
  // Either tracker tag in any case; the end-of-file byte and the module type must be there.
  const TCase cases[] = {{"!Scream!", 0, 0, true},   {"!SCREAM!", 0, 0, true},  {"bmod2stm", 0, 0, true},
                         {"!Scream?", 0, 0, false},  {"!Scream!", 28, 0x1B, false},
                         {"!Scream!", 29, 1, false}, {"!Scream!", 33, 255, true}};
  for (const TCase& c : cases) {
    Bytes b = STMHeaderBytes();
    PutText(b, 20, c.Tracker);
    if (c.At != 0) b[c.At] = c.Value;
    EXPECT_EQ(TSTMFileHeader::Test(b), c.Accepted) << c.Tracker << " " << c.At << " = " << int(c.Value);
  }
  const Bytes b = STMHeaderBytes();
  EXPECT_FALSE(TSTMFileHeader::Test(std::span<const uint8_t>(b).first(TSTMFileHeader::Size - 1)));
}

TEST(STMRecords, PatternCell) {
  // Octave 3, semitone 7; instrument 21 (high five bits of byte 1); volume 45: its low three bits
  // in byte 1, its high bits in the high nibble of byte 2; command 0xA with parameter 0x37.
  const uint8_t cellBytes[] = {0x37, uint8_t(21 << 3 | (45 & 7)), uint8_t((45 >> 3) << 4 | 0xA), 0x37};
  TKavoRecordReader in(cellBytes);
  const TSTMPatternCell cell = TSTMPatternCell::Decode(in);
  EXPECT_EQ(cell.Note, 0x37);
  EXPECT_EQ(cell.Instrument, 21);
  EXPECT_EQ(cell.Volume, 45);
  EXPECT_EQ(cell.Command, 0xA);
  EXPECT_EQ(cell.Parameter, 0x37);
  EXPECT_EQ(in.Position(), TSTMPatternCell::Size);
}

}  // namespace STMRecordsTestUnit
