// Scream Tracker 3 sample files: byte-counted lengths, unsigned planar data, the writer.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Samples/EngineSample.h"
#include "KavoUtils/KavoStream.h"

// Own scope: the test executables compile their files in batches.
namespace engineSampleS3ITestUnit {

namespace {

using Bytes = std::vector<uint8_t>;

bool Read(TEngineSample& s, TKavoStream& in) {
  in.Seek(0);
  in.SetGrowOnSeek(false);
  return s.LeseS3ISample(in);
}

TEST(EngineSampleS3I, LengthsCountBytes) {
  Bytes f(96, 0);
  f[14] = 6;  // data at 96
  f[16] = 0xA0;
  f[17] = 0x0F;  // 4000 bytes
  f[31] = 2 | 4;  // stereo, 16-bit
  f[28] = 64;
  std::memcpy(f.data() + 76, "SCRS", 4);
  f.resize(96 + 4000, 0x80);
  TKavoStream in;
  in.Write(f.data(), int32_t(f.size()));
  TEngineSample s(1);
  ASSERT_TRUE(Read(s, in));
  EXPECT_EQ(s.Length, 1000u);
  EXPECT_EQ(s.Channels, 2);
  EXPECT_EQ(s.Bits, 16);
  EXPECT_EQ(s.Volume, 256);
  EXPECT_TRUE(s.LoadedFromS3M);
  // Unsigned 0x8080 becomes 0x0080.
  EXPECT_EQ(s.Data()[0], 0x80);
  EXPECT_EQ(s.Data()[1], 0x00);

  // Data position beyond the file: refused without growing the stream.
  f[14] = 0xFF;
  f[15] = 0xFF;
  in.Clear();
  in.Write(f.data(), int32_t(f.size()));
  EXPECT_FALSE(Read(s, in));
  EXPECT_EQ(in.Size(), int32_t(f.size()));
}

TEST(EngineSampleS3I, Writer) {
  TEngineSample s(1);
  s.Bits = 16;
  s.Channels = 1;
  s.Length = 500;
  s.Vergroessern(1000);
  for (uint32_t i = 0; i < 1000; i += 2) {
    s.Data()[i] = 0;
    s.Data()[i + 1] = uint8_t(i);
  }
  s.Name = "n";
  TKavoStream out;
  ASSERT_TRUE(s.SchreibeS3ISample(out));
  ASSERT_EQ(out.Size(), 96 + 1000);
  EXPECT_EQ(out.Data()[16] | out.Data()[17] << 8, 1000);
  EXPECT_EQ(out.Data()[31], 4);
  EXPECT_EQ(out.Data()[96 + 1], 0x80);  // unsigned
  TEngineSample back(2);
  ASSERT_TRUE(Read(back, out));
  EXPECT_EQ(back.Length, 500u);
  ASSERT_EQ(back.DataSize, 1000u);
  EXPECT_EQ(std::memcmp(back.Data(), s.Data(), 1000), 0);
  EXPECT_EQ(back.Name, "n");
}

}  // namespace

}  // namespace engineSampleS3ITestUnit
