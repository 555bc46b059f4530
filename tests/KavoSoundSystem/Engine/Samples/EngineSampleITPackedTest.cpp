// Impulse Tracker sample compression: encoder and decoder agree, hand-made streams decode as the
// format says, and the packed samples of real IT files decode completely.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Engine/Samples/EngineSample.h"
#include "Engine/Samples/EngineSampleITPacked.h"
#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineSampleITPackedTestUnit {

namespace {

void RefillPacked(TKavoStream& stream, const std::vector<uint8_t>& bytes) {
  stream.Clear();
  stream.Write(bytes.data(), int32_t(bytes.size()));
  stream.Seek(0);
  stream.SetGrowOnSeek(false);
}

// A sample of the given shape: 8 or 16 bits, mono or stereo.
void MakeSample(TEngineSample& s, uint8_t bits, uint8_t channels, const std::vector<int32_t>& values) {
  s.Bits = bits;
  s.Channels = channels;
  s.Length = uint32_t(values.size() / channels);
  s.Vergroessern(uint32_t(values.size() * (bits / 8)));
  for (size_t i = 0; i < values.size(); ++i) {
    if (bits == 8) {
      s.Data()[i] = uint8_t(values[i]);
    } else {
      s.Data()[2 * i] = uint8_t(values[i]);
      s.Data()[2 * i + 1] = uint8_t(uint32_t(values[i]) >> 8);
    }
  }
}

struct TRoundTrip {
  const char* Name;
  uint8_t Bits;
  uint8_t Channels;
  bool IT215;
  uint32_t Frames;
  double Amplitude;  // of a sine, as a fraction of full scale, plus a little noise
  bool Smaller;      // packs smaller than the raw data (otherwise the encoder answers false)
};

TEST(EngineSampleITPacked, PackThenUnpackGivesTheSameValues) {
  const TRoundTrip cases[] = {
      {"8-bit mono 2.14", 8, 1, false, 70000, 0.8, true},  // three blocks, the last one partial
      {"8-bit stereo 2.15", 8, 2, true, 40000, 0.3, true},
      {"16-bit mono 2.15", 16, 1, true, 40000, 0.9, true},
      {"16-bit stereo 2.14", 16, 2, false, 20000, 0.05, true},
      {"16-bit mono, one value", 16, 1, false, 1, 0.5, false},
      {"8-bit mono, full-scale square", 8, 1, false, 5000, 1.0, true},
  };
  std::mt19937 random(7);
  for (const TRoundTrip& c : cases) {
    SCOPED_TRACE(c.Name);
    const int32_t full = c.Bits == 8 ? 127 : 32767;
    std::vector<int32_t> values(size_t(c.Frames) * c.Channels);
    for (size_t i = 0; i < values.size(); ++i) {
      double v = c.Amplitude * std::sin(double(i / c.Channels) * (0.01 + 0.02 * double(i % c.Channels)));
      if (c.Amplitude == 1.0) v = (i / 37) % 2 ? 1.0 : -1.0;
      v += (double(random() % 9) - 4.0) / full;
      values[i] = std::clamp(int32_t(std::lround(v * full)), -full - 1, full);
    }
    TEngineSample original(1);
    MakeSample(original, c.Bits, c.Channels, values);
    TKavoStream packed;
    EXPECT_EQ(original.SchreibePackedITSample(packed, c.IT215), c.Smaller);
    EXPECT_EQ(packed.Position(), 0);

    TEngineSample decoded(2);
    decoded.LeseITSamplePacked(packed, original.DataSize, c.IT215, c.Channels == 2, c.Bits == 16);
    EXPECT_EQ(decoded.Bits, c.Bits);
    EXPECT_EQ(decoded.Channels, c.Channels);
    ASSERT_EQ(decoded.DataSize, original.DataSize);
    EXPECT_EQ(std::memcmp(decoded.Data(), original.Data(), original.DataSize), 0);
    EXPECT_EQ(packed.Position(), packed.Size());  // every block consumed
  }
}

TEST(EngineSampleITPacked, NoiseDoesNotPack) {
  std::mt19937 random(3);
  std::vector<int32_t> values(20000);
  for (int32_t& v : values) v = int32_t(random() % 65536) - 32768;
  TEngineSample s(1);
  MakeSample(s, 16, 1, values);
  TKavoStream packed;
  EXPECT_FALSE(s.SchreibePackedITSample(packed, false));
  TEngineSample wide(1);
  wide.Bits = 24;
  wide.Channels = 1;
  wide.Length = 10;
  wide.Vergroessern(30);
  TKavoStream other;
  EXPECT_FALSE(wide.SchreibePackedITSample(other, false));
}

TEST(EngineSampleITPacked, ZerosPackToOneBitFields) {
  // Nine zeros: one width change from 9 to 1 bit (at width 9 a single 9-bit code), then nine
  // 1-bit fields: 18 bits, 3 bytes.
  std::vector<uint8_t> out;
  ASSERT_TRUE(ITSampleCompression::Pack(std::vector<int32_t>(9, 0), 1, false, false, out));
  ASSERT_EQ(out.size(), 2u + 3u);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[1], 0);
  // The 9-bit code 256 + (1 - 1) = 0x100, then zeros.
  EXPECT_EQ(out[2], 0x00);
  EXPECT_EQ(out[3], 0x01);
  EXPECT_EQ(out[4], 0x00);
}

TEST(EngineSampleITPacked, DecodingRules) {
  // 8-bit mono block: width 9 values 1, 2 (as first differences), then a 9-bit code to width 3,
  // then 3-bit value -1 (bits 111).
  std::vector<uint8_t> bits;
  uint32_t acc = 0, n = 0;
  auto put = [&](uint32_t v, uint32_t w) {
    for (uint32_t i = 0; i < w; ++i) {
      acc |= ((v >> i) & 1) << n;
      if (++n == 8) {
        bits.push_back(uint8_t(acc));
        acc = n = 0;
      }
    }
  };
  put(1, 9);
  put(2, 9);
  put(256 + 2, 9);  // width 3
  put(7, 3);        // -1
  if (n) bits.push_back(uint8_t(acc));
  std::vector<uint8_t> stream = {uint8_t(bits.size()), 0};
  stream.insert(stream.end(), bits.begin(), bits.end());

  struct TRow {
    bool IT215;
    int8_t Expected[3];
  };
  // 2.14: running sum 1, 3, 2. 2.15 reads the same fields as second differences: 1, 4, 6.
  const TRow rows[] = {{false, {1, 3, 2}}, {true, {1, 4, 6}}};
  for (const TRow& r : rows) {
    TEngineSample s(1);
    TKavoStream in;
    RefillPacked(in, stream);
    s.LeseITSamplePacked(in, 3, r.IT215, false, false);
    ASSERT_EQ(s.DataSize, 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(int8_t(s.Data()[i]), r.Expected[i]) << i;
  }

  // A block length of 0 stops decoding; earlier values stay. Left channel complete and the
  // stream ending there leaves the right channel silent.
  std::vector<uint8_t> withZero = stream;
  withZero.push_back(0);
  withZero.push_back(0);
  TEngineSample s(1);
  TKavoStream in;
  RefillPacked(in, withZero);
  s.LeseITSamplePacked(in, 6, false, true, false);
  ASSERT_EQ(s.DataSize, 6u);
  const int8_t expected[6] = {1, 0, 3, 0, 2, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(int8_t(s.Data()[i]), expected[i]) << i;
}

TEST(EngineSampleITPacked, DeclaredSizeBeyondTheDataAllocatesNoMore) {
  // A tiny stream that claims a 4 GB sample: the values a channel can hold are bounded by the
  // bits that are there.
  TEngineSample s(1);
  TKavoStream in;
  RefillPacked(in, {2, 0, 0xFF, 0xFF});
  s.LeseITSamplePacked(in, 0xFFFFFFF0u, false, true, true);
  EXPECT_LE(s.DataSize, 4u * 8u * 2u * 2u);
  s.Length = 0x3FFFFFFC;
  s.Berichtigen(true);
  EXPECT_LE(s.Length, s.DataSize / 4);
}

// The packed samples of the corpus's IT files, found through the IT header's sample offsets:
// every one decodes completely, and every block's last value ends in the block's last byte.
TEST(EngineSampleITPacked, CorpusSamplesDecodeCompletely) {
  KAVO_REQUIRE_CORPUS();
  int packedSamples = 0;
  for (const char* folder : {"tracker", "tracker-songs"}) {
    for (const auto& path : kavotest::CorpusFiles(folder)) {
      if (path.extension() != ".it" && path.extension() != ".IT") continue;
      const std::vector<uint8_t> b = kavotest::ReadFileBytes(path);
      if (b.size() < 0xC0 || std::memcmp(b.data(), "IMPM", 4) != 0) continue;
      auto get16 = [&](size_t p) { return uint32_t(b[p] | b[p + 1] << 8); };
      auto get32 = [&](size_t p) { return get16(p) | get16(p + 2) << 16; };
      const uint32_t orders = get16(0x20), instruments = get16(0x22), samples = get16(0x24);
      const size_t table = 0xC0 + orders + instruments * 4;
      for (uint32_t i = 0; i < samples && table + 4 * i + 4 <= b.size(); ++i) {
        const uint32_t header = get32(table + 4 * i);
        if (header + 80 > b.size()) continue;
        const uint8_t flags = b[header + 18];
        if ((flags & 9) != 9) continue;  // present and compressed
        SCOPED_TRACE(path.filename().string() + " sample " + std::to_string(i + 1));
        const bool bit16 = flags & 2, stereo = flags & 4, it215 = b[header + 46] & 4;
        const uint32_t length = get32(header + 48), data = get32(header + 72);
        ASSERT_LT(data, b.size());
        const uint64_t values = uint64_t(length);
        std::vector<uint8_t> out(values * (stereo ? 2 : 1) * (bit16 ? 2 : 1));
        const auto r = ITSampleCompression::Unpack(b.data() + data, b.size() - data, out.data(), values,
                                                   stereo ? 2 : 1, bit16, it215);
        EXPECT_TRUE(r.Complete);
        EXPECT_GT(r.Blocks, 0u);
        EXPECT_EQ(r.TightBlocks, r.Blocks);
        // The engine's reader gives the same data.
        TEngineSample s(1);
        TKavoStream in;
        RefillPacked(in, b);
        in.Seek(data);
        s.LeseITSamplePacked(in, uint32_t(out.size()), it215, stereo, bit16);
        ASSERT_EQ(s.DataSize, out.size());
        EXPECT_EQ(std::memcmp(s.Data(), out.data(), out.size()), 0);
        EXPECT_EQ(size_t(in.Position()), data + r.BytesRead);
        ++packedSamples;
      }
    }
  }
  EXPECT_GT(packedSamples, 40);
}

}  // namespace

}  // namespace engineSampleITPackedTestUnit
