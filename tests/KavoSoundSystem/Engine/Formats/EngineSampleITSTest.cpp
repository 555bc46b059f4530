// Impulse Tracker sample files: header fields, data variants, the writer, and crafted headers.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Samples/EngineSample.h"
#include "KavoUtils/KavoStream.h"

// Own scope: the test executables compile their files in batches.
namespace engineSampleITSTestUnit {

namespace {

using Bytes = std::vector<uint8_t>;

// Stores the value low byte first. The vector must already reach at + 4, as indexing does not grow
// it.
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// An ITS header with data at offset 80.
Bytes Header(uint8_t flags, uint32_t length, uint8_t conversion = 1) {
  Bytes h(80, 0);
  std::memcpy(h.data(), "IMPS", 4);
  // The bytes after the zero must not turn up in the file name that is read.
  std::memcpy(h.data() + 4, "file.wav\0xx", 11);
  h[17] = 80;  // global volume above 64
  h[18] = flags;
  h[19] = 70;  // volume above 64
  std::memcpy(h.data() + 20, "Sample name   ", 14);
  h[46] = conversion;
  // 128 switches the panning on and 32 is the middle of IT's 0 to 64, which the reader scales by 4
  // to 128.
  h[47] = 128 | 32;
  Put32(h, 48, length);
  Put32(h, 72, 80);
  h[79] = 1;  // IT vibrato type 1 (ramp down)
  return h;
}

bool Read(TEngineSample& s, const Bytes& file) {
  TKavoStream in;
  in.Write(file.data(), int32_t(file.size()));
  in.Seek(0);
  // Growth is switched off only after the write, which needs it. From here a seek beyond the data
  // cannot enlarge the stream.
  in.SetGrowOnSeek(false);
  return s.LeseITSSample(in);
}

TEST(EngineSampleITS, HeaderFields) {
  Bytes f = Header(1 | 16, 4);
  Put32(f, 52, 1);
  Put32(f, 56, 99);  // loop end beyond the length
  f.insert(f.end(), {1, 2, 3, 4});
  struct TRow {
    uint32_t Speed, Frequency;
  };
  // A speed of 0 falls back to 8363, 100 is raised to 256, and 44100 is kept.
  for (const TRow& r : {TRow{0, 8363}, TRow{100, 256}, TRow{44100, 44100}}) {
    Put32(f, 60, r.Speed);
    TEngineSample s(1);
    ASSERT_TRUE(Read(s, f));
    EXPECT_EQ(s.BaseFrequency, r.Frequency);
    EXPECT_EQ(s.FileName, "file.wav");
    EXPECT_EQ(s.Name, "Sample name");
    EXPECT_EQ(s.GlobalVolume, 64);
    // The stored 70 is first limited to 64 and then scaled by 4.
    EXPECT_EQ(s.Volume, 256);
    EXPECT_EQ(s.Panning, 128);
    EXPECT_TRUE(s.PanningActive);
    EXPECT_EQ(s.VibratoWaveform, 3);
    EXPECT_EQ(s.Length, 4u);
    EXPECT_TRUE(s.Loop);
    EXPECT_EQ(s.LoopEnd, 4u);
    EXPECT_EQ(s.Bits, 8);
    EXPECT_EQ(int8_t(s.Data()[3]), 4);
  }
  Bytes noData = f;
  // The flags still claim a sample, but a data position of 0 must make the read fail.
  Put32(noData, 72, 0);
  TEngineSample s(1);
  EXPECT_FALSE(Read(s, noData));
}

// F9: a length whose data size passes 32 bits, or data far beyond the file, fail cleanly or load
// only what is there.
TEST(EngineSampleITS, CraftedLengths) {
  struct TRow {
    const char* Name;
    uint8_t Flags;
    uint32_t Length;
    bool Loads;
  };
  // In the first row (2^30 + 1) * 4 bytes is 2^32 + 4, which would shrink to 4 in 32 bits and pass
  // for a tiny sample. The other two sizes fit in 32 bits and load what the 20 bytes give.
  const TRow rows[] = {
      {"stereo 16-bit 2^30 + 1 frames", 1 | 2 | 4, 0x40000001, false},
      {"mono 8-bit, 4 GB claimed", 1, 0xFFFFFFFF, true},
      {"packed stereo 16-bit, huge", 1 | 2 | 4 | 8, 0x3FFFFFFF, true},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Name);
    Bytes f = Header(r.Flags, r.Length);
    f.insert(f.end(), 20, 0x11);
    TEngineSample s(1);
    EXPECT_EQ(Read(s, f), r.Loads);
    // 20 bytes hold 160 bits; even one 4-byte frame for each bit makes no more than 640 bytes.
    EXPECT_LE(s.DataSize, 20u * 8u * 4u);
    // Length must agree with the data really held. Channels or bytes of 0 count as 1, so a length
    // left behind in an emptied sample would still show.
    EXPECT_LE(uint64_t(s.Length) * std::max<uint8_t>(s.Channels, 1) * std::max(s.Bits / 8, 1), s.DataSize);
    if (!r.Loads) EXPECT_TRUE(s.IstLeer());
  }
}

TEST(EngineSampleITS, WriteThenRead) {
  TEngineSample s(1);
  s.Bits = 16;
  s.Channels = 2;
  s.Length = 3;
  s.Vergroessern(12);
  const int16_t values[6] = {1, -1, 2, -2, 300, -300};
  std::memcpy(s.Data(), values, 12);
  s.Name = "a name longer than twenty-six characters";
  s.FileName = "x.its";
  s.Loop = true;
  s.LoopStart = 1;
  s.LoopEnd = 3;
  s.BaseFrequency = 22050;
  s.Volume = 128;
  s.VibratoWaveform = 3;
  TKavoStream out;
  ASSERT_TRUE(s.SchreibeITSSample(out));
  // The data starts at 96, followed by 3 frames * 2 channels * 2 bytes = 12.
  ASSERT_EQ(out.Size(), 96 + 12);
  // Sample present, 16-bit, stereo and loop.
  EXPECT_EQ(out.Data()[18], 1 | 2 | 4 | 16);
  // The reader's vibrato mapping in reverse: waveform 3 is written as IT's type 1.
  EXPECT_EQ(out.Data()[79], 1);
  TEngineSample back(2);
  out.Seek(0);
  out.SetGrowOnSeek(false);
  ASSERT_TRUE(back.LeseITSSample(out));
  // The name field holds 26 characters, so the rest is cut off.
  EXPECT_EQ(back.Name, "a name longer than twenty-");
  EXPECT_EQ(back.Length, 3u);
  EXPECT_EQ(back.Channels, 2);
  ASSERT_EQ(back.DataSize, 12u);
  EXPECT_EQ(std::memcmp(back.Data(), values, 12), 0);
  EXPECT_EQ(back.LoopEnd, 3u);
  EXPECT_EQ(back.BaseFrequency, 22050u);
  EXPECT_EQ(back.Volume, 128);
  EXPECT_EQ(back.VibratoWaveform, 3);
}

}  // namespace

}  // namespace engineSampleITSTestUnit
