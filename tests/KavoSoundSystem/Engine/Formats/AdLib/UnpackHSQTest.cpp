// HSQ and SQX detection and unpacking of HERAD songs: hand-made files for the codes and the
// failure rules, and the two packed HERAD songs of the corpus.

#include "Engine/Formats/AdLib/UnpackHSQ.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace unpackHSQTestUnit {

namespace {

using Bytes = std::vector<uint8_t>;
using Decompressor = int32_t (*)(std::span<const uint8_t>, std::span<uint8_t, EngineTrack::HeradBufferSize>);

std::string Unpack(Decompressor aDecompressor, const Bytes& aFile, int32_t* aLength = nullptr) {
  std::vector<uint8_t> song(EngineTrack::HeradBufferSize, 0xEE);
  const int32_t length = aDecompressor(aFile, std::span<uint8_t, EngineTrack::HeradBufferSize>(song.data(), song.size()));
  if (aLength) *aLength = length;
  EXPECT_GE(length, 0);
  size_t produced = 0;  // the buffer is zero-filled first; report up to the last non-zero byte
  for (size_t i = 0; i < song.size(); ++i)
    if (song[i] != 0) produced = i + 1;
  return std::string(song.begin(), song.begin() + produced);
}

// An HSQ header for aBody: unpacked length, 0, packed length = file size, check byte.
Bytes HsqFile(uint16_t aUnpacked, const Bytes& aBody) {
  const uint16_t size = static_cast<uint16_t>(6 + aBody.size());
  Bytes file = {uint8_t(aUnpacked), uint8_t(aUnpacked >> 8), 0, uint8_t(size), uint8_t(size >> 8), 0};
  uint32_t sum = 0;
  for (int i = 0; i < 5; ++i) sum += file[i];
  file[5] = static_cast<uint8_t>(0xAB - sum);
  file.insert(file.end(), aBody.begin(), aBody.end());
  return file;
}

TEST(UnpackHSQ, Detection) {
  const Bytes hsq = HsqFile(6, {0x93, 0x00, 'A', 'B', 0xFE, 0x00, 0x00, 0x00});
  EXPECT_TRUE(EngineTrack::IsHSQ(hsq));
  Bytes wrongSum = hsq;
  wrongSum[5] ^= 1;
  EXPECT_FALSE(EngineTrack::IsHSQ(wrongSum));
  Bytes wrongSize = hsq;
  wrongSize.push_back(0);
  EXPECT_FALSE(EngineTrack::IsHSQ(wrongSize));

  struct Row { Bytes header; bool sqx; };
  const Row rows[] = {{{0, 0, 0, 1, 2, 13}, true},  {{0, 0, 2, 2, 2, 1}, true},  {{0, 0, 3, 1, 2, 13}, false},
                      {{0, 0, 0, 1, 2, 0}, false},  {{0, 0, 0, 1, 2, 16}, false}, {{0, 0, 0, 1}, false}};
  for (const Row& row : rows) EXPECT_EQ(EngineTrack::IsSQX(row.header), row.sqx);
  // A file can pass both tests (the importer then takes it as HSQ): size 258 gives header
  // bytes 3 and 4 of 2 and 1, an unpacked length of 0xA3 leaves check byte 5.
  const Bytes both = HsqFile(0x00A3, Bytes(252, 0));
  EXPECT_TRUE(EngineTrack::IsHSQ(both));
  EXPECT_TRUE(EngineTrack::IsSQX(both));

  EXPECT_EQ(EngineTrack::HeradWordAt(Bytes{1, 2, 3}, 1), 0x0302u);
  EXPECT_EQ(EngineTrack::HeradWordAt(Bytes{1, 2, 3}, 2), 0u);
  EXPECT_EQ(EngineTrack::HeradWordAt(Bytes{1, 2, 3}, -1), 0u);
}

TEST(UnpackHSQ, Codes) {
  // Bit word 0x0093 (least significant bit first): 1 literal 'A', 1 literal 'B', 0 0 short copy
  // with count bits 1 0 (4 bytes) from distance byte 0xFE (-2), 0 1 long copy; the long copy
  // word 0 and count byte 0 end the data.
  const Bytes body = {0x93, 0x00, 'A', 'B', 0xFE, 0x00, 0x00, 0x00};
  int32_t length = 0;
  EXPECT_EQ(Unpack(EngineTrack::DecompressHSQ, HsqFile(6, body), &length), "ABABAB");
  EXPECT_EQ(length, 6);
  // The length answered is the header's, whatever was produced.
  Unpack(EngineTrack::DecompressHSQ, HsqFile(1234, body), &length);
  EXPECT_EQ(length, 1234);

  struct Row { const char* name; Bytes body; };
  const Row failures[] = {
      {"input ends before the end mark", {0x93, 0x00, 'A', 'B', 0xFE, 0x00, 0x00}},
      {"copy reaching before the start", {0x93, 0x00, 'A', 'B', 0x00, 0x00, 0x00, 0x00}},
      {"empty body", {}},
  };
  for (const Row& row : failures) {
    Unpack(EngineTrack::DecompressHSQ, HsqFile(6, row.body), &length);
    EXPECT_EQ(length, 0) << row.name;
  }
}

TEST(UnpackSQX, Codes) {
  // Modes: bit 0 literal, bits 1 0 short copy, bits 1 1 long copy; n = 13.
  const Bytes header = {0, 0, 0, 1, 2, 13};
  auto file = [&](const Bytes& aBody) {
    Bytes data = header;
    data.insert(data.end(), aBody.begin(), aBody.end());
    return data;
  };
  struct Row { const char* name; Bytes body; std::string expected; };
  const Row rows[] = {
      // Bits 0 0 | 1 0 + count 1 0 (4 bytes) + distance byte 0xFE | 1 1 long: word 0, byte 0.
      {"literals, short copy, end", {0xD4, 0x00, 'A', 'B', 0xFE, 0x00, 0x00, 0x00}, "ABABAB"},
      // Long copy word 0xC001 with n = 13: distance (0xC001 >> 13) - 8 = -2, count 1 + 2.
      {"long copy splits 3 + 13 bits", {0x3C, 0x00, 'A', 'B', 0x01, 0xC0, 0x00, 0x00, 0x00}, "ABABA"},
      {"copy reaching before the start stops", {0x02, 0x00, 'A', 0x00, 0x00}, "A"},
      {"truncated: what was produced", {0x00, 0x00, 'A', 'B'}, "AB"},
  };
  for (const Row& row : rows) {
    int32_t length = 0;
    const std::string out = Unpack(EngineTrack::DecompressSQX, file(row.body), &length);
    EXPECT_EQ(out, row.expected) << row.name;
    EXPECT_EQ(length, static_cast<int32_t>(row.expected.size())) << row.name;
  }
}

TEST(UnpackHSQ, CorpusHeradSongs) {
  KAVO_REQUIRE_CORPUS();
  // Unpacked HERAD layout: instrument offset at 0, version 0x32 or 0x52 at 2, speed at 50,
  // instruments of 40 bytes from the instrument offset to the end.
  struct File { const char* name; bool hsq; int32_t expected; };
  const File files[] = {{"MORNING.HSQ", true, 34060}, {"GORBI2.SQX", false, 48475}};
  for (const File& file : files) {
    const Bytes data = kavotest::ReadFileBytes(kavotest::CorpusDir() / "adlib" / file.name);
    EXPECT_EQ(EngineTrack::IsHSQ(data), file.hsq) << file.name;
    if (!file.hsq) {
      EXPECT_TRUE(EngineTrack::IsSQX(data)) << file.name;
    }
    std::vector<uint8_t> song(EngineTrack::HeradBufferSize);
    std::span<uint8_t, EngineTrack::HeradBufferSize> view(song.data(), song.size());
    const int32_t length = file.hsq ? EngineTrack::DecompressHSQ(data, view) : EngineTrack::DecompressSQX(data, view);
    EXPECT_EQ(length, file.expected) << file.name;
    const uint32_t instruments = EngineTrack::HeradWordAt(song, 0);
    const uint32_t version = EngineTrack::HeradWordAt(song, 2);
    EXPECT_TRUE(version == 0x32 || version == 0x52) << file.name;
    EXPECT_NE(EngineTrack::HeradWordAt(song, 50), 0u) << file.name;
    ASSERT_LT(instruments, static_cast<uint32_t>(length)) << file.name;
    EXPECT_EQ((length - instruments) % 40, 0u) << file.name;
    // Track offsets (word + 2) rise and stay below the instrument block.
    uint32_t previous = 0;
    for (int t = 0; t < 21; ++t) {
      const uint32_t offset = EngineTrack::HeradWordAt(song, 2 + 2 * t);
      if (offset == 0) break;
      EXPECT_GT(offset + 2, previous) << file.name << " track " << t;
      EXPECT_LE(offset + 2, instruments) << file.name << " track " << t;
      previous = offset + 2;
    }
  }
}

}  // namespace

}  // namespace unpackHSQTestUnit
