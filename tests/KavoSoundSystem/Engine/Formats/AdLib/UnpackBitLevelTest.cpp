// aPack, LZH and Sixpack unpacking: hand-made streams for the coding rules, and the AdLib
// Tracker II files of the corpus (Sixpack in version 1 and 5 modules, aPack in A2T modules).

#include "Engine/Formats/AdLib/UnpackBitLevel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace unpackBitLevelTestUnit {

namespace {

using Bytes = std::vector<uint8_t>;
using Unpacker = int32_t (*)(const uint8_t*, int32_t, uint8_t*, int32_t);

std::string Unpack(Unpacker aUnpacker, const Bytes& aSource, int32_t aDestinationLength) {
  Bytes destination(static_cast<size_t>(aDestinationLength));
  const int32_t written = aUnpacker(aSource.data(), static_cast<int32_t>(aSource.size()), destination.data(),
                                    aDestinationLength);
  EXPECT_GE(written, 0);
  EXPECT_LE(written, aDestinationLength);
  return std::string(destination.begin(), destination.begin() + std::max(0, written));
}

struct Row {
  const char* name;
  Bytes source;
  int32_t destination;
  std::string expected;
};

TEST(ApackUnpack, Codes) {
  // After the first literal, tag bytes deliver bits most significant first; the other bytes
  // are taken in the order the codes ask for them.
  const Row rows[] = {
      {"a source of one byte gives one byte", {'a'}, 100, "a"},
      // 0 literal 'b'; 1,1,0 short match byte 0x04 (distance 2, length 2); 1,1,0 byte 0: end.
      {"literal, short match, end marker", {'a', 0x6C, 'b', 0x04, 0x00}, 100, "abab"},
      // 1,1,0 with distance 5 while only one byte is out.
      {"match beyond the output ends", {'a', 0xC0, 0x0A, 'z'}, 100, "a"},
      // ... 0 literal 'c'; 1,0 gamma 2 (last distance) length gamma 2; 1,1,0 end.
      {"gamma 2 after a literal reuses the last distance", {'a', 0x64, 'b', 0x04, 'c', 0x18, 0x00}, 100, "ababcbc"},
      // 1,1,1 + 4 bits 0000: a zero byte; 1,1,1 + 0001: copy the byte before; then the end.
      {"four-bit distances", {'a', 0xE1, 0xC7, 0x00, 0x00}, 100, std::string("a\0\0", 3)},
      {"destination smaller than the content", {'a', 0x6C, 'b', 0x04, 0x00}, 3, "aba"},
  };
  for (const Row& row : rows) EXPECT_EQ(Unpack(EngineTrack::ApackUnpack, row.source, row.destination), row.expected) << row.name;
}

// Bits most significant first, as the LZH bit reader takes them.
class MsbBitWriter {
public:
  void Put(uint32_t aValue, int aWidth) {
    for (int i = aWidth - 1; i >= 0; --i) {
      if (Count % 8 == 0) Data.push_back(0);
      if ((aValue >> i) & 1) Data.back() |= static_cast<uint8_t>(0x80u >> (Count % 8));
      ++Count;
    }
  }
  Bytes Data;

private:
  size_t Count = 0;
};

// One LZH block whose three tables each hold a single symbol of code length 0: every position
// then decodes to that symbol without using bits.
void PutConstantBlock(MsbBitWriter& aWriter, uint32_t aBlockSize, uint32_t aCharacter, uint32_t aPosition) {
  aWriter.Put(aBlockSize, 16);
  aWriter.Put(0, 15);  // length codes: n = 0
  aWriter.Put(0, 15);
  aWriter.Put(0, 16);  // characters: n = 0
  aWriter.Put(aCharacter, 16);
  aWriter.Put(0, 14);  // positions: n = 0
  aWriter.Put(aPosition, 14);
}

Bytes LzhStream(uint8_t aWindowFlag, uint32_t aSize, const MsbBitWriter& aBits) {
  Bytes data = {aWindowFlag, static_cast<uint8_t>(aSize), static_cast<uint8_t>(aSize >> 8),
                static_cast<uint8_t>(aSize >> 16), static_cast<uint8_t>(aSize >> 24)};
  data.insert(data.end(), aBits.Data.begin(), aBits.Data.end());
  return data;
}

TEST(LzhUnpack, HeaderAndConstantBlocks) {
  MsbBitWriter letters;
  PutConstantBlock(letters, 0xFFFF, 'A', 0);
  // Window flag 0 (8,192 bytes) and 10,000 bytes: two pieces of 8,192 and 1,808.
  EXPECT_EQ(Unpack(EngineTrack::LzhUnpack, LzhStream(0, 10000, letters), 10000), std::string(10000, 'A'));
  EXPECT_EQ(Unpack(EngineTrack::LzhUnpack, LzhStream(1, 10000, letters), 20000), std::string(10000, 'A'));
  // Size 0 or larger than the destination: nothing.
  EXPECT_EQ(Unpack(EngineTrack::LzhUnpack, LzhStream(0, 0, letters), 100), "");
  EXPECT_EQ(Unpack(EngineTrack::LzhUnpack, LzhStream(0, 101, letters), 100), "");
  EXPECT_EQ(Unpack(EngineTrack::LzhUnpack, Bytes{0, 1, 0, 0}, 100), "");

  // One 'B', then a block of 256-byte matches at distance 0 (the byte before): the matches
  // cross the piece boundary at 8,192 and continue in the next piece.
  MsbBitWriter matches;
  PutConstantBlock(matches, 1, 'B', 0);
  PutConstantBlock(matches, 0xFFFF, 510, 0);
  EXPECT_EQ(Unpack(EngineTrack::LzhUnpack, LzhStream(0, 10000, matches), 10000), std::string(10000, 'B'));

  // Distance symbol 2: 2 + one extra bit (here 0 from the exhausted source): copies from three
  // bytes back.
  MsbBitWriter distances;
  PutConstantBlock(distances, 1, 'x', 0);
  PutConstantBlock(distances, 1, 'y', 0);
  PutConstantBlock(distances, 1, 'z', 0);
  PutConstantBlock(distances, 0xFFFF, 256, 2);
  EXPECT_EQ(Unpack(EngineTrack::LzhUnpack, LzhStream(0, 9, distances), 9), "xyzxyzxyz");
}

TEST(LzhUnpack, OverfullCodeSetsStopInsteadOfOverrunning) {
  // Length codes: 19 symbols all of length 1 (far more than a prefix code allows), then
  // characters decoded through that table. The tables must stay inside their arrays.
  MsbBitWriter bits;
  bits.Put(100, 16);
  bits.Put(19, 15);
  for (int i = 0; i < 19; ++i) {
    bits.Put(1, 3);
    if (i == 2) bits.Put(0, 2);
  }
  for (int i = 0; i < 64; ++i) bits.Put(0xFFFF, 16);
  const Bytes stream = LzhStream(0, 5000, bits);
  Bytes destination(5000);
  const int32_t written = EngineTrack::LzhUnpack(stream.data(), static_cast<int32_t>(stream.size()), destination.data(), 5000);
  EXPECT_GE(written, 0);
  EXPECT_LE(written, 5000);
}

TEST(SixpackUnpack, FirstSymbols) {
  // In the initial tree, the leaf of symbol s is node s + 1,775; its path from the root is the
  // node number's bits below the leading 1. Symbol 256 (1111101111b): the end at once.
  EXPECT_EQ(Unpack(EngineTrack::SixpackUnpack, Bytes{0xC0, 0xFB}, 100), "");
  // 'A' (node 1,840: 1100110000b), then bits 0 to the end of the source.
  const std::string out = Unpack(EngineTrack::SixpackUnpack, Bytes{0x00, 0xCC}, 100);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0], 'A');
}

uint32_t Word(const Bytes& aData, size_t aAt) { return aData[aAt] | (aData[aAt + 1] << 8); }
uint32_t LongWord(const Bytes& aData, size_t aAt) {
  return aData[aAt] | (aData[aAt + 1] << 8) | (aData[aAt + 2] << 16) | (uint32_t(aData[aAt + 3]) << 24);
}

TEST(SixpackUnpack, CorpusOldAdlibTrackerModules) {
  KAVO_REQUIRE_CORPUS();
  struct File { const char* path; uint32_t header; int32_t songData; };
  // Version 1 (26-byte header) and version 5 (34-byte header): song data of 11,716 bytes
  // without the song flags or 11,717 with them; pattern blocks of 36,864 bytes.
  const File files[] = {{"adlib/MARIO.A2M", 26, 11716}, {"broken/adlib-i-110_041.a2m", 34, 11717}};
  for (const File& file : files) {
    const Bytes data = kavotest::ReadFileBytes(kavotest::CorpusDir() / file.path);
    const uint32_t length = Word(data, 16);
    ASSERT_LE(file.header + length, data.size()) << file.path;
    Bytes song(11717);
    EXPECT_EQ(EngineTrack::SixpackUnpack(data.data() + file.header, int32_t(length), song.data(), 11717), file.songData)
        << file.path;
    if (std::string(file.path) == "adlib/MARIO.A2M") {
      const uint32_t patterns = Word(data, 18);
      ASSERT_EQ(file.header + length + patterns, data.size());
      Bytes block(36864);
      EXPECT_EQ(EngineTrack::SixpackUnpack(data.data() + file.header + length, int32_t(patterns), block.data(), 36864), 36864);
    }
  }
}

TEST(ApackUnpack, CorpusTinyModule) {
  KAVO_REQUIRE_CORPUS();
  const Bytes data = kavotest::ReadFileBytes(kavotest::CorpusDir() / "adlib" / "AB_JULIA.A2T");
  ASSERT_GT(data.size(), 134u);
  // Five blocks (instrument records of 14 bytes, macros of 3,831 per instrument, 255 table
  // pairs of 521 bytes, 255 x 28 switches, 128 orders), then pattern blocks of up to
  // 8 patterns of 30,720 bytes.
  const int32_t sizes[5] = {3570, 976905, 132855, 7140, 128};
  size_t offset = 134;
  std::vector<int32_t> unpacked;
  for (int k = 0; k < 5; ++k) {
    const uint32_t length = LongWord(data, 50 + 4 * k);
    ASSERT_LE(offset + length, data.size());
    Bytes block(static_cast<size_t>(sizes[k]));
    unpacked.push_back(EngineTrack::ApackUnpack(data.data() + offset, int32_t(length), block.data(), sizes[k]));
    offset += length;
  }
  const int32_t instruments = unpacked[0] / 14;
  EXPECT_EQ(unpacked[0] % 14, 0);
  EXPECT_GE(instruments, 1);
  EXPECT_EQ(unpacked[1], instruments * 3831);
  EXPECT_EQ(unpacked[2], 132855);
  EXPECT_EQ(unpacked[3], 7140);
  EXPECT_EQ(unpacked[4], 128);
  int32_t patternBytes = 0;
  for (int k = 0; k < 16; ++k) {
    const uint32_t length = LongWord(data, 70 + 4 * k);
    if (length == 0) continue;
    ASSERT_LE(offset + length, data.size());
    Bytes block(245760);
    const int32_t written = EngineTrack::ApackUnpack(data.data() + offset, int32_t(length), block.data(), 245760);
    EXPECT_EQ(written % 30720, 0);
    patternBytes += written;
    offset += length;
  }
  EXPECT_EQ(offset, data.size());
  EXPECT_EQ(patternBytes / 30720, data[20]) << "pattern count in the header";

  // The format detector takes the first 43 bytes of a block: the start of the full result.
  const uint32_t length = LongWord(data, 54);
  Bytes full(976905), start(43);
  EngineTrack::ApackUnpack(data.data() + 134 + LongWord(data, 50), int32_t(length), full.data(), 976905);
  EXPECT_EQ(EngineTrack::ApackUnpack(data.data() + 134 + LongWord(data, 50), int32_t(length), start.data(), 43), 43);
  EXPECT_TRUE(std::equal(start.begin(), start.end(), full.begin()));
}

}  // namespace

}  // namespace unpackBitLevelTestUnit
