#include "Engine/Samples/EngineCompression.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "KavoUtils/KavoStream.h"

// Own scope: the test executables compile their files in batches.
namespace engineCompressionTestUnit {

using namespace EngineCompression;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Compress(const Bytes& in) {
  Bytes out;
  ProcessCompression(in.data(), out, in.size());
  return out;
}

Bytes Decompress(const Bytes& in, bool* complete = nullptr) {
  Bytes out;
  ProcessDecompression(in, out, complete);
  return out;
}

Bytes FromText(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct GoldenCase {
  const char* name;
  Bytes plain;
  Bytes packed;
};

TEST(EngineCompressionTest, GoldenVectorsCompressAndDecodeExactly) {
  const std::vector<GoldenCase> cases = {
      {"empty", {}, {}},
      {"one literal", {0x41}, {0x01, 0, 0, 0, 0x41, 0xC0, 0x00}},
      {"short match of a run", {0x41, 0x41, 0x41, 0x41}, {0x04, 0, 0, 0, 0x41, 0xD8, 0x03, 0x00}},
      {"zero bytes", {0, 0, 0, 0}, {0x04, 0, 0, 0, 0x00, 0xD8, 0x03, 0x00}},
      {"abc four times", FromText("abcabcabcabc"),
       {0x0C, 0, 0, 0, 0x61, 0x2B, 0x62, 0x63, 0x03, 0xB0, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Compress(c.plain), c.packed);
    bool complete = false;
    EXPECT_EQ(Decompress(c.packed, &complete), c.plain);
    EXPECT_TRUE(complete);
  }
}

TEST(EngineCompressionTest, ZeroByteWithoutBetterCoverUsesSingleByteToken) {
  // "A", 0, "B": the zero is the 7-bit single-byte token with offset 0, not a 9-bit literal.
  const Bytes plain = {0x41, 0x00, 0x42};
  const Bytes packed = Compress(plain);
  // Tag bits: 111 0000 (zero byte), 0 (literal B), then 110 of the end marker.
  ASSERT_EQ(packed.size(), 4u + 1 + 1 + 1 + 1 + 1);
  EXPECT_EQ(packed[5], 0xE0);
  EXPECT_EQ(Decompress(packed), plain);
}

Bytes RandomBytes(size_t n, uint32_t seed, int alphabet) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = uint8_t(rng() % uint32_t(alphabet));
  return b;
}

// Pattern-like data: 11-byte cells, mostly empty, with repeated rows and runs.
Bytes PatternLike(size_t cells, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  for (size_t i = 0; i < cells; ++i) {
    Bytes cell = {0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0};
    if (rng() % 5 == 0) {
      cell[0] = uint8_t(1 + rng() % 96);
      cell[1] = uint8_t(1 + rng() % 8);
      cell[7] = uint8_t(rng() % 3);
      cell[9] = uint8_t(rng());
    }
    b.insert(b.end(), cell.begin(), cell.end());
  }
  return b;
}

TEST(EngineCompressionTest, RoundTripsRandomAndStructuredData) {
  std::vector<std::pair<std::string, Bytes>> inputs = {
      {"one byte", {7}},
      {"two bytes", {7, 7}},
      {"random 100", RandomBytes(100, 1, 256)},
      {"random 5000", RandomBytes(5000, 2, 256)},
      {"small alphabet 40000", RandomBytes(40000, 3, 4)},
      {"pattern 64x32", PatternLike(64 * 32, 4)},
      {"pattern 256x64", PatternLike(256 * 64, 5)},
      {"zeros 70000", Bytes(70000, 0)},
      {"text", FromText(std::string(300, 'x') + "hello world, hello tracker; hello world!")},
  };
  // Long offsets: a block repeated after 40,000 bytes of noise (offsets beyond 32,000).
  Bytes far = RandomBytes(3000, 6, 256);
  Bytes noise = RandomBytes(40000, 7, 256);
  Bytes farInput = far;
  farInput.insert(farInput.end(), noise.begin(), noise.end());
  farInput.insert(farInput.end(), far.begin(), far.end());
  inputs.push_back({"offsets beyond 32000", farInput});
  for (const auto& [name, plain] : inputs) {
    SCOPED_TRACE(name);
    const Bytes packed = Compress(plain);
    bool complete = false;
    EXPECT_EQ(Decompress(packed, &complete), plain);
    EXPECT_TRUE(complete);
  }
  EXPECT_LT(Compress(Bytes(70000, 0)).size(), 100u);
  // The repeated block costs a few bytes, not its 3,000.
  Bytes withoutRepeat = far;
  withoutRepeat.insert(withoutRepeat.end(), noise.begin(), noise.end());
  EXPECT_LT(Compress(farInput).size(), Compress(withoutRepeat).size() + 16);
}

TEST(EngineCompressionTest, HeadedFormIsAccepted) {
  const Bytes plain = FromText("xyz");
  const Bytes stored = Compress(plain);
  Bytes headed = FromText("AP32");
  const uint32_t fields[5] = {24, uint32_t(stored.size() - 4), 0xDEADBEEF, 3, 0x12345678};
  for (uint32_t f : fields)
    for (int i = 0; i < 4; ++i) headed.push_back(uint8_t(f >> (8 * i)));
  headed.insert(headed.end(), stored.begin() + 4, stored.end());
  EXPECT_EQ(Decompress(headed), plain);

  // A stored form whose size field spells "AP32" (842,223,681) is read as the headed form: with
  // no valid header behind it, nothing comes out.
  const Bytes lookalike = {0x41, 0x50, 0x33, 0x32, 0x41, 0xC0, 0x00};
  EXPECT_TRUE(Decompress(lookalike).empty());
}

TEST(EngineCompressionTest, DamagedInputStaysInsideItsBounds) {
  const Bytes abc = {0x0C, 0, 0, 0, 0x61, 0x2B, 0x62, 0x63, 0x03, 0xB0, 0x00};
  struct Case {
    const char* name;
    Bytes packed;
    size_t produced;
    bool complete;
  };
  const std::vector<Case> cases = {
      // The size is reached before the end marker would be read.
      {"end marker missing", Bytes(abc.begin(), abc.end() - 1), 12, true},
      // The packed data ends inside the match.
      {"truncated", Bytes(abc.begin(), abc.begin() + 8), 3, false},
      // A size field of 4 GiB with three packed bytes: refused before any allocation.
      {"huge size field", {0xF0, 0xFF, 0xFF, 0xFF, 0x41, 0xC0, 0x00}, 0, false},
      // Short match at offset 5 after one byte: reaches before the start of the output.
      {"offset before start", {0x08, 0, 0, 0, 0x41, 0xC0, 0x0A}, 1, false},
      // A size of 10 and a match of 9 repeated bytes after 3: the last copy stops at the size.
      {"final copy past the size",
       {0x0A, 0, 0, 0, 0x61, 0x2B, 0x62, 0x63, 0x03, 0xB0, 0x00}, 10, true},
      {"fewer than four bytes", {0x01, 0x00}, 0, false},
      {"headed with header size beyond the data",
       {'A', 'P', '3', '2', 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool complete = !c.complete;
    EXPECT_EQ(Decompress(c.packed, &complete).size(), c.produced);
    EXPECT_EQ(complete, c.complete);
  }
}

TEST(EngineCompressionTest, MutatedStreamsNeverPassTheDeclaredSize) {
  const Bytes plain = PatternLike(512, 11);
  const Bytes packed = Compress(plain);
  std::mt19937 rng(12);
  for (int round = 0; round < 2000; ++round) {
    Bytes damaged = packed;
    const int flips = 1 + int(rng() % 4);
    for (int i = 0; i < flips; ++i) damaged[4 + rng() % (damaged.size() - 4)] ^= uint8_t(1 + rng() % 255);
    if (rng() % 4 == 0) damaged.resize(4 + rng() % (damaged.size() - 4));
    EXPECT_LE(Decompress(damaged).size(), plain.size());
  }
}

TEST(EngineCompressionTest, StreamFormsClearTheTargetAndRoundTrip) {
  TKavoStream source, packed, restored;
  source.SetString(std::string(1000, 'q') + "pattern data");
  packed.SetString("old content");
  CompressStream(&source, &packed);
  EXPECT_EQ(packed.ReadDWord(), 0u);  // position is at the end after writing
  packed.Seek(0);
  EXPECT_EQ(packed.ReadDWord(), 1012u);
  restored.SetString("stale");
  DecompressStream(&packed, &restored);
  EXPECT_EQ(restored.GetString(), source.GetString());

  TKavoStream empty;
  CompressStream(&empty, &packed);
  EXPECT_EQ(packed.Size(), 0);
  DecompressStream(&empty, &restored);
  EXPECT_EQ(restored.Size(), 0);
  CompressStream(nullptr, &packed);
  CompressStream(&source, nullptr);
  DecompressStream(nullptr, &packed);
}

}  // namespace

}  // namespace engineCompressionTestUnit
