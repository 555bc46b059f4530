// RDC, LZSS, LZW and CFF unpacking: hand-made streams for each command, and the MPU-401
// Trakker files of the corpus.

#include "Engine/Formats/AdLib/UnpackLZ.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace unpackLZTestUnit {

namespace {

using Bytes = std::vector<uint8_t>;
using Unpacker = int32_t (*)(const uint8_t*, int32_t, uint8_t*, int32_t);

// Runs one unpacker into a buffer of exactly aDestinationLength bytes and returns what it wrote as
// a string. The range checks are EXPECT because ASSERT needs a function returning void, so
// execution goes on after a failure; a negative result is raised to 0, or the end iterator would
// lie before the buffer's start.
std::string UnpackLZText(Unpacker aUnpacker, const Bytes& aSource, int32_t aDestinationLength) {
  Bytes destination(static_cast<size_t>(aDestinationLength));
  const int32_t written = aUnpacker(aSource.data(), static_cast<int32_t>(aSource.size()), destination.data(),
                                    aDestinationLength);
  EXPECT_GE(written, 0);
  EXPECT_LE(written, aDestinationLength);
  return std::string(destination.begin(), destination.begin() + std::max(0, written));
}

// Codes packed least significant bit first.
class LsbBitWriter {
public:
  // Appends the low aWidth bits of aValue, filling each byte from bit 0 upwards. Put(256, 9) on an
  // empty writer gives 0x00, 0x01: eight zero bits, then the ninth bit at the bottom of a new
  // byte.
  void Put(uint32_t aValue, int aWidth) {
    for (int i = 0; i < aWidth; ++i) {
      // The new byte must exist before Data.back() is touched; at a multiple of 8 the previous one
      // is full, or there is none yet.
      if (Count % 8 == 0) Data.push_back(0);
      if ((aValue >> i) & 1) Data.back() |= static_cast<uint8_t>(1u << (Count % 8));
      ++Count;
    }
  }
  Bytes Data;

private:
  // Bits written so far, not bytes: the bit position in the last byte is Count % 8.
  size_t Count = 0;
};

struct LZRow {
  const char* name;
  Bytes source;
  // Size of the output buffer, not of the expected text; rows with a small value check that output
  // is cut there.
  int32_t destination;
  std::string expected;
};

TEST(RdcUnpack, Commands) {
  // The control word is little-endian and read from its top bit, 0 for a literal and 1 for a
  // command: 0x00, 0x10 is 0x1000, three literals and then a command. The command's high nibble
  // selects its kind. Run 0x12, 0x01 repeats 2 + 16 x 1 + 19 = 37 times. Copy 0x60, 0x00 takes 6
  // bytes from distance 0 + 3, so it must go byte by byte to read "abc" again after its own first
  // three bytes.
  const LZRow rows[] = {
      {"control word 0 and 16 literals",
       {0x00, 0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'},
       100,
       "abcdefghijklmnop"},
      {"source of one byte", {0x00}, 100, ""},
      {"long run 0x10: 19 bytes", {0x00, 0x80, 0x10, 0x00, 0x41}, 100, std::string(19, 'A')},
      {"long run with high count", {0x00, 0x80, 0x12, 0x01, 0x42}, 100, std::string(2 + 16 + 19, 'B')},
      {"short run 0x05: 8 bytes", {0x00, 0x80, 0x05, 'x'}, 100, std::string(8, 'x')},
      {"short copy after literals", {0x00, 0x10, 'a', 'b', 'c', 0x30, 0x00}, 100, "abcabc"},
      {"overlapping short copy", {0x00, 0x10, 'a', 'b', 'c', 0x60, 0x00}, 100, "abcabcabc"},
      {"long copy: count byte + 16", {0x00, 0x10, 'a', 'b', 'c', 0x20, 0x00, 0x01}, 100, "abc" + std::string("abcabcabcabcabcabc").substr(0, 17)},
      {"copy beyond the output ends", {0x00, 0x40, 'A', 0x30, 0x00, 'B'}, 100, "A"},
      {"command cut short", {0x00, 0x40, 'A', 0x10, 0x00}, 100, "A"},
      {"destination smaller than the copy", {0x00, 0x10, 'a', 'b', 'c', 0x60, 0x00}, 5, "abcab"},
      {"run ends at the destination, a later literal stops",
       {0x00, 0x80, 0x05, 'x', 'y'}, 4, "xxxx"},
      {"empty destination", {0x00, 0x00, 'a'}, 0, ""},
  };
  for (const LZRow& row : rows) EXPECT_EQ(UnpackLZText(EngineTrack::RdcUnpack, row.source, row.destination), row.expected) << row.name;
}

TEST(RdcUnpack, CorpusTrakkerModules) {
  KAVO_REQUIRE_CORPUS();
  // Header of 22 bytes, the unpacked body size at 20, then the RDC body.
  for (const char* name : {"adlib-i-90_1.mtk", "adlib-i-110_094.mtk"}) {
    const Bytes file = kavotest::ReadFileBytes(kavotest::CorpusDir() / "broken" / name);
    // Stops here on a missing or short file, since the size bytes and the body pointer below need
    // more than 22 bytes.
    ASSERT_GT(file.size(), 22u) << name;
    const int32_t body = file[20] | (file[21] << 8);
    Bytes out(static_cast<size_t>(body));
    const int32_t written = EngineTrack::RdcUnpack(file.data() + 22, static_cast<int32_t>(file.size() - 22), out.data(), body);
    EXPECT_EQ(written, body) << name;
    EXPECT_EQ((body - 6085) % 1152, 0) << name;  // whole patterns of 1,152 bytes
    // The body starts with a length byte followed by that many characters.
    EXPECT_EQ(std::string(out.begin() + 1, out.begin() + 1 + out[0]), "WASWARS") << name;
    // The format detector unpacks only the first 64 bytes: the same start.
    Bytes start(64);
    EXPECT_EQ(EngineTrack::RdcUnpack(file.data() + 22, static_cast<int32_t>(file.size() - 22), start.data(), 64), 64);
    EXPECT_TRUE(std::equal(start.begin(), start.end(), out.begin())) << name;
  }
}

TEST(LzssUnpack, FlagsLiteralsAndRingCopies) {
  // Flag bits are read from bit 0, 1 for a literal and 0 for a two-byte pair. In 0xEE, 0xF0 the
  // second byte's high nibble tops up the position to 0xFEE, where the first output byte is stored
  // in the ring, and its low nibble plus 3 is the length. So 'A' is copied to the next place three
  // times, each step reading the byte before it. Low nibble 15 gives the longest copy, 18.
  const LZRow rows[] = {
      {"copy reads the ring positions it has just written", {0x01, 0x41, 0xEE, 0xF0}, 100, "AAAA"},
      {"copy from a position never written gives zeros", {0x00, 0x00, 0x00}, 100, std::string(3, '\0')},
      {"eight literals, then a new flag byte", {0xFF, '1', '2', '3', '4', '5', '6', '7', '8', 0x01, '9'}, 100, "123456789"},
      {"longest copy: 18 bytes", {0x03, 'a', 'b', 0xEE, 0xFF}, 100, "ab" + std::string("abababababababababab").substr(0, 18)},
      {"truncated pair", {0x01, 'a', 0xEE}, 100, "a"},
      {"full destination ends", {0xFF, 'a', 'b', 'c', 'd'}, 2, "ab"},
  };
  for (const LZRow& row : rows) EXPECT_EQ(UnpackLZText(EngineTrack::LzssUnpack, row.source, row.destination), row.expected) << row.name;
}

// Packs codes at the widths the reader will expect, by counting dictionary entries as the reader
// does. Codes start at 9 bits, 256 resets the dictionary and 258 is the first free entry.
Bytes LzwStream(const std::vector<uint32_t>& aCodes) {
  LsbBitWriter writer;
  uint32_t width = 9, capacity = 512, next = 258;
  bool afterReset = false;
  for (uint32_t code : aCodes) {
    // The code goes out at the current width before the counters move, so a reset code itself
    // still has the old width.
    writer.Put(code, static_cast<int>(width));
    if (code == 256) {
      width = 9;
      capacity = 512;
      next = 258;
      afterReset = true;
      continue;
    }
    if (afterReset) {  // the code after a reset adds no entry
      afterReset = false;
      continue;
    }
    ++next;
    // Widening happens once the next free code no longer fits: when next reaches 512, the
    // following code takes 10 bits. The width stops at 14.
    if (next >= capacity && width < 14) {
      ++width;
      capacity <<= 1;
    }
  }
  return writer.Data;
}

TEST(LzwUnpack, Codes) {
  // Each code after the first adds the previous string plus the first character of the current
  // one. In the third row 258 is "ab", 259 "bc" and 260 "ca", so a, b, c, 258, 260, 259 give
  // "abcabcabc". In the second row 258 is read before it exists and stands for the previous string
  // plus its own first character, "AA".
  const LZRow rows[] = {
      {"entries build strings", LzwStream({256, 'A', 'B', 258, 257}), 100, "ABAB"},
      {"code equal to the next free code", LzwStream({256, 'A', 258, 257}), 100, "AAA"},
      {"chains of entries", LzwStream({256, 'a', 'b', 'c', 258, 260, 259, 257}), 100, "abcabcabc"},
      {"257 ends at once", LzwStream({257, 'A'}), 100, ""},
      {"destination smaller than a string", LzwStream({256, 'A', 'B', 258, 257}), 3, "ABA"},
  };
  for (const LZRow& row : rows) EXPECT_EQ(UnpackLZText(EngineTrack::LzwUnpack, row.source, row.destination), row.expected) << row.name;

  // Enough codes to widen to 10 bits: the reader must follow.
  std::vector<uint32_t> codes = {256, 'x'};
  // 'x' adds no entry, so the 254th letter brings the count to 512 and the last 46 letters and the
  // end code are 10 bits wide.
  for (int i = 0; i < 300; ++i) codes.push_back('a' + i % 26);
  codes.push_back(257);
  std::string expected = "x";
  for (int i = 0; i < 300; ++i) expected += char('a' + i % 26);
  EXPECT_EQ(UnpackLZText(EngineTrack::LzwUnpack, LzwStream(codes), 1000), expected);
}

TEST(CffUnpack, Codes) {
  // Widths are given by hand for each code, because a repeat mixes 2-bit and count fields with the
  // 9-bit codes around it.
  auto stream = [](std::initializer_list<std::pair<uint32_t, int>> aCodes) {
    LsbBitWriter writer;
    for (auto [code, width] : aCodes) writer.Put(code, width);
    return writer.Data;
  };
  // Codes 0 to 3 are commands (end, reset, widen, repeat), so a literal is its byte value plus 4
  // and dictionary entries begin at 260.
  const uint32_t A = 'A' + 4, B = 'B' + 4;
  // A repeat's distance is its code plus 1, and the count is in units of that distance: distance 2
  // with count 2 adds 4 bytes, "ABAB". In the dictionary row 260 is "AB" and 262 is not yet known,
  // so it becomes "AB" plus 'A'. After a reset, 260 is unknown again and follows B as "BB"; a
  // dictionary that was kept would give "AB".
  const LZRow rows[] = {
      {"repeat: distance code 0, size code 0, count 5",
       stream({{A, 9}, {3, 9}, {0, 2}, {0, 2}, {5, 4}, {B, 9}, {0, 9}}), 100, "AAAAAAB"},
      {"repeat over two bytes with 8-bit count",
       stream({{A, 9}, {B, 9}, {3, 9}, {1, 2}, {1, 2}, {2, 8}, {B, 9}, {0, 9}}), 100, "ABABABB"},
      {"dictionary entries, known and not yet known",
       stream({{A, 9}, {B, 9}, {260, 9}, {262, 9}, {0, 9}}), 100, "ABABABA"},
      {"widen to 10 bits", stream({{A, 9}, {2, 9}, {B, 10}, {260, 10}, {0, 10}}), 100, "ABAB"},
      {"reset empties the dictionary", stream({{A, 9}, {B, 9}, {1, 9}, {B, 9}, {260, 9}, {0, 9}}), 100, "ABBBB"},
      {"destination smaller than the content",
       stream({{A, 9}, {3, 9}, {0, 2}, {0, 2}, {5, 4}, {B, 9}, {0, 9}}), 4, "AAAA"},
  };
  for (const LZRow& row : rows) EXPECT_EQ(UnpackLZText(EngineTrack::CffUnpack, row.source, row.destination), row.expected) << row.name;
}

}  // namespace

}  // namespace unpackLZTestUnit
