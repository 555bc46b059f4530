/*
 * The ZIP decompression methods are checked against data from independent sources: zlib makes the
 * deflate streams, BitWriter lays out by hand the blocks that zlib would not produce, and a test
 * encoder makes the imploded data. Shrink has its encoder in the code under test, so fixed byte
 * sequences back up its round trips. Decoders write into an output with an upper bound, and bad
 * data has to end in false, not in a crash or an overrun. The random inputs use fixed seeds, so a
 * failure can be repeated.
 */
#include "KavoUtils/KavoZIPCodec.h"
#include "ZIPTestEncoders.h"
#include "ZlibPeer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

// Own scope: the test executables compile their files in batches.
namespace kavoZIPCodecTestUnit {

using namespace KavoZIPCodec;

namespace {

using zipfixture::BitWriter;
using zipfixture::Implode;
using Bytes = std::vector<uint8_t>;

Bytes FromText(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The standard fixes the sequence of mt19937, so a seed gives the same bytes on each platform. The
// full alphabet hardly compresses, while a small one produces many repeats.
Bytes RandomBytes(size_t n, uint32_t seed, int alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = uint8_t(rng() % uint32_t(alphabet));
  return b;
}

// Text-like data with words from a small vocabulary: matches at all distances.
Bytes Wordy(size_t n, uint32_t seed) {
  static const char* words[] = {"pattern ", "sample ", "order ", "instrument ", "the ", "envelope ",
                                "tracker ", "0x1F ", "volume ", "\n", "loop ", "channel "};
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    // The 12 is the number of entries in words and has to change with it.
    const std::string w = words[rng() % 12];
    b.insert(b.end(), w.begin(), w.end());
  }
  // The last word may run past n, so the excess is cut off.
  b.resize(n);
  return b;
}

// Raw deflate data from zlib.
Bytes ZlibDeflate(const Bytes& in, int level, int strategy = Z_DEFAULT_STRATEGY) {
  return kavotest::ZlibDeflate(in, level, false, strategy);
}

TEST(KavoZIPCodecTest, CRC32MatchesTheStandardCheckValue) {
  uint32_t crc;
  InitCRC32(crc);
  UpdateCRC32(crc, "123456789", 9);
  DoneCRC32(crc);
  EXPECT_EQ(crc, 0xCBF43926u);
  // An update of length zero must leave the state alone; Init followed directly by Done gives 0,
  // the CRC of no data.
  InitCRC32(crc);
  UpdateCRC32(crc, "x", 0);
  DoneCRC32(crc);
  EXPECT_EQ(crc, 0u);
}

TEST(KavoZIPCodecTest, InflateDecodesWhatZlibDeflates) {
  // The larger inputs exceed the 32 KiB deflate window, so the decoder has to reuse it. At level
  // 0, 70,000 bytes also need more than one stored block, because the length field ends at 65,535.
  const std::vector<std::pair<std::string, Bytes>> inputs = {
      {"empty", {}},
      {"one byte", {42}},
      {"random 70000", RandomBytes(70000, 1)},
      {"small alphabet 200000", RandomBytes(200000, 2, 5)},
      {"wordy 300000", Wordy(300000, 3)},
      {"zeros 100000", Bytes(100000, 0)},
  };
  for (const auto& [name, plain] : inputs) {
    // Level 0 gives stored blocks, Z_FIXED gives blocks with the fixed codes, and the other
    // combinations let zlib use dynamic codes.
    for (int level : {0, 1, 6, 9}) {
      for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
        SCOPED_TRACE(name + " level " + std::to_string(level) + " strategy " + std::to_string(strategy));
        Bytes out;
        // The bound equals the plain size, so filling the output exactly, or producing nothing
        // under a bound of 0, must count as success.
        ASSERT_TRUE(InflateBuffer(ZlibDeflate(plain, level, strategy), out, plain.size()));
        EXPECT_TRUE(out == plain);
      }
    }
  }
}

TEST(KavoZIPCodecTest, InflateHandlesStoredFixedAndDynamicBlocksInOneStream) {
  const Bytes a = RandomBytes(5000, 4), b = Wordy(8000, 5), c = Wordy(20000, 6);
  z_stream z{};
  // The negative window size asks for raw deflate without the zlib header and checksum.
  ASSERT_EQ(deflateInit2(&z, 0, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(100000);
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  auto feed = [&](const Bytes& part, int flush) {
    z.next_in = const_cast<Bytef*>(part.data());
    z.avail_in = uInt(part.size());
    deflate(&z, flush);
  };
  // The sync flush finishes this part under the current settings before deflateParams changes
  // them, so each part keeps its own kind of block.
  feed(a, Z_SYNC_FLUSH);
  ASSERT_EQ(deflateParams(&z, 6, Z_FIXED), Z_OK);
  feed(b, Z_SYNC_FLUSH);
  ASSERT_EQ(deflateParams(&z, 9, Z_DEFAULT_STRATEGY), Z_OK);
  feed(c, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  Bytes plain = a;
  plain.insert(plain.end(), b.begin(), b.end());
  plain.insert(plain.end(), c.begin(), c.end());
  Bytes decoded;
  ASSERT_TRUE(InflateBuffer(out, decoded, plain.size()));
  EXPECT_TRUE(decoded == plain);
}

// Canonical codes of RFC 1951 section 3.2.2, from code lengths.
std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
  // Codes of one length are consecutive, and each longer length starts at the next free code
  // shifted left by one. Lengths 1, 2, 3, 3 give 0, 10, 110 and 111 in binary. A length has to be
  // below 20, the size of the arrays.
  int blCount[20] = {};
  for (int l : lengths) blCount[l]++;
  // Length 0 marks an unused symbol; if it were counted, the first real code would start too high.
  blCount[0] = 0;
  uint32_t nextCode[20] = {};
  uint32_t code = 0;
  for (int bits = 1; bits < 20; ++bits) {
    code = (code + uint32_t(blCount[bits - 1])) << 1;
    nextCode[bits] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t n = 0; n < lengths.size(); ++n)
    if (lengths[n] != 0) codes[n] = nextCode[lengths[n]]++;
  return codes;
}

TEST(KavoZIPCodecTest, DynamicBlockDeclaringAllCodesIsAccepted) {
  // 288 literal/length codes (224 of 8 bits, 64 of 9) and 32 distance codes of 5 bits.
  std::vector<int> lit(288);
  // The lengths fill the code space exactly: 224/256 + 64/512 = 1. So do the 32 distance codes of
  // 5 bits.
  for (int i = 0; i < 288; ++i) lit[i] = i < 224 ? 8 : 9;
  // Only the lengths 5, 8 and 9 occur, so only these get codes, of 2, 1 and 2 bits: 1/4 + 1/2 +
  // 1/4 = 1.
  const std::vector<int> clen = {0, 0, 0, 0, 0, 2, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const auto clCodes = CanonicalCodes(clen);
  const auto litCodes = CanonicalCodes(lit);
  BitWriter w;
  w.Bits(1, 1);   // final
  w.Bits(2, 2);   // dynamic
  // The header stores each count less its minimum: 31 + 257 = 288, 31 + 1 = 32 and 15 + 4 = 19.
  w.Bits(31, 5);  // HLIT: 288
  w.Bits(31, 5);  // HDIST: 32
  w.Bits(15, 4);  // HCLEN: 19
  static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  // The lengths must be sent in the order that the format prescribes, not by symbol number.
  for (int i = 0; i < 19; ++i) w.Bits(uint32_t(clen[order[i]]), 3);
  for (int l : lit) w.Code(clCodes[l], clen[l]);
  for (int i = 0; i < 32; ++i) w.Code(clCodes[5], clen[5]);
  w.Code(litCodes['K'], lit['K']);
  w.Code(litCodes[256], lit[256]);
  Bytes out;
  ASSERT_TRUE(InflateBuffer(w.out, out, 100));
  EXPECT_EQ(out, Bytes{'K'});
}

TEST(KavoZIPCodecTest, InflateFailsCleanlyOnBadData) {
  const Bytes good = ZlibDeflate(Wordy(50000, 7), 9);
  // The length 0x0005 needs the complement 0xFFFA, stored as FA FF; here the second byte is FE.
  Bytes nlen = {0x01, 0x05, 0x00, 0xFA, 0xFE, 'a', 'b', 'c', 'd', 'e'};  // NLEN off by one bit
  Bytes overSubscribed;
  {
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(2, 2);
    w.Bits(0, 5);
    w.Bits(0, 5);
    w.Bits(0, 4);  // 4 code-length codes: 16, 17, 18, 0 all of length 1
    // Only two codes of one bit exist, so four symbols claim twice the space there is.
    for (int i = 0; i < 4; ++i) w.Bits(1, 3);
    overSubscribed = w.out;
  }
  struct Case {
    const char* name;
    Bytes data;
  };
  // In 0x07 the lowest bit marks the final block and the next two give type 3, which the format
  // reserves.
  const std::vector<Case> cases = {
      {"empty input", {}},
      {"block type 3", {0x07}},
      {"stored length mismatch", nlen},
      {"truncated", Bytes(good.begin(), good.begin() + long(good.size() / 2))},
      {"over-subscribed code-length code", overSubscribed},
      {"missing end of block", Bytes(good.begin(), good.end() - 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    // The bound of 1 MiB is far above the 50,000 plain bytes, so the failures come from the data
    // and not from the limit.
    EXPECT_FALSE(InflateBuffer(c.data, out, 1 << 20));
  }
  // A distance before the first byte copies zeros from the zero-filled window.
  {
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);              // fixed codes
    // The fixed code of literals below 144 is 0x30 plus the value, here 0x71. Distance 4 at
    // position 1 points three bytes before the start, so all three copied bytes come from the
    // untouched window.
    w.Code(0x30 + 'A', 8);     // literal A
    w.Code(0b0000001, 7);      // length 3 (code 257)
    w.Code(3, 5);              // distance 4
    w.Code(0, 7);              // end of block
    Bytes out;
    ASSERT_TRUE(InflateBuffer(w.out, out, 100));
    EXPECT_EQ(out, (Bytes{'A', 0, 0, 0}));
  }
}

TEST(KavoZIPCodecTest, InflateStopsABombAtTheOutputBound) {
  const Bytes bomb = ZlibDeflate(Bytes(8 << 20, 0), 9);  // 8 MiB of zeros in about 8 KiB
  ASSERT_LT(bomb.size(), 10000u);
  Bytes out;
  EXPECT_FALSE(InflateBuffer(bomb, out, 10 * 1024));
  EXPECT_LE(out.size(), 10u * 1024);
  // The same data passes once the bound fits, which shows that the bound caused the failure. The
  // vector is reused, so leftovers of the failed call must not add to the size.
  EXPECT_TRUE(InflateBuffer(bomb, out, 8 << 20));
  EXPECT_EQ(out.size(), size_t(8 << 20));
}

TEST(KavoZIPCodecTest, HuffmanTableBuildResults) {
  struct Case {
    const char* name;
    std::vector<uint8_t> lengths;
    int result;
  };
  // Result 0 means that the lengths fill the code space, 1 that codes are left over, and 2 that
  // the table is refused. For example, 1/2 + 1/4 + 1/8 + 1/8 = 1, without the last it is 7/8, and
  // three codes of one bit make 3/2.
  const std::vector<Case> cases = {
      {"complete", {1, 2, 3, 3}, 0},
      {"incomplete", {1, 2, 3}, 1},
      {"all unused", {0, 0, 0}, 1},
      {"over-subscribed", {1, 1, 1}, 2},
      {"longer than 16 bits", {1, 17}, 2},
      {"complete with 16-bit codes", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    THuffmanTable t;
    EXPECT_EQ(HuffmanTreeBuild(c.lengths.data(), int(c.lengths.size()), 7, t), c.result);
  }
}

// ----- Shrink -----

Bytes Shrunk(const Bytes& in) {
  Bytes out;
  Shrink(in, out);
  return out;
}

// A negative csize stands for the real packed size; passing another value lets a test declare more
// data than it supplies.
bool Unshrunk(const Bytes& packed, Bytes& out, size_t limit, int64_t csize = -1) {
  out.clear();
  TSpanInput input(packed);
  TBitInput bits(input);
  TVectorOutput sink(out, limit);
  return Unshrink(bits, sink, csize < 0 ? int64_t(packed.size()) : csize);
}

TEST(KavoZIPCodecTest, ShrinkWritesTheDocumentedCodes) {
  struct Case {
    const char* name;
    Bytes plain, packed;
  };
  // Codes start at 9 bits and are packed from the lowest bit up: 0x41 + (0x42 << 9) = 0x8441,
  // stored as 41 84 00. In "aaaa", 257 stands for "aa" and reaches the decoder before that entry
  // is complete.
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"single byte", {0x41}, {0x41, 0x00}},
      {"two bytes", {0x41, 0x42}, {0x41, 0x84, 0x00}},
      {"aaaa: codes 97, 257, 97", FromText("aaaa"), {0x61, 0x02, 0x86, 0x01}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Shrunk(c.plain), c.packed);
    if (!c.plain.empty()) {
      Bytes out;
      EXPECT_TRUE(Unshrunk(c.packed, out, 100));
      EXPECT_EQ(out, c.plain);
    }
  }
}

TEST(KavoZIPCodecTest, ShrinkRoundTripsThroughSizeStepsAndPartialClears) {
  // Random bytes add a table entry with nearly each code, which fills the table again and again.
  // For the zeros, the k-th code covers k bytes, so about 316 codes are enough (1 + ... + 316 =
  // 50,086), just past the 9-bit range.
  const std::vector<std::pair<std::string, Bytes>> inputs = {
      {"random 200000", RandomBytes(200000, 8)},
      {"wordy 150000", Wordy(150000, 9)},
      {"small alphabet 100000", RandomBytes(100000, 10, 3)},
      {"zeros 50000", Bytes(50000, 0)},
  };
  for (const auto& [name, plain] : inputs) {
    SCOPED_TRACE(name);
    const Bytes packed = Shrunk(plain);
    Bytes out;
    ASSERT_TRUE(Unshrunk(packed, out, plain.size()));
    EXPECT_TRUE(out == plain);
  }
}

TEST(KavoZIPCodecTest, UnshrinkFailsCleanlyOnBadData) {
  const Bytes packed = Shrunk(RandomBytes(30000, 11));
  Bytes out;
  // The data ends before the compressed size that the member declares.
  EXPECT_FALSE(Unshrunk(Bytes(packed.begin(), packed.begin() + 20000), out, 1 << 20,
                        int64_t(packed.size())))
      << "truncated";
  EXPECT_FALSE(Unshrunk(packed, out, 1000)) << "output bound";
  EXPECT_LE(out.size(), 1000u);
  // 65, then 256 followed by the unknown control code 3.
  BitWriter w;
  // Code 256 announces a control code: 1 widens the codes and 2 clears part of the table.
  w.Bits(65, 9);
  w.Bits(256, 9);
  w.Bits(3, 9);
  w.Bits(65, 9);
  EXPECT_FALSE(Unshrunk(w.out, out, 100)) << "control code 3";
  std::mt19937 rng(12);
  for (int round = 0; round < 300; ++round) {
    Bytes damaged = packed;
    // The XOR value lies between 1 and 255, so each step really changes its byte.
    for (int i = 0; i < 3; ++i) damaged[rng() % damaged.size()] ^= uint8_t(1 + rng() % 255);
    // The result is ignored because damaged data may still decode; what counts is that the call
    // returns and keeps to the bound.
    Unshrunk(damaged, out, 40000);
    EXPECT_LE(out.size(), 40000u);
  }
}

// ----- Implode

bool Exploded(const Bytes& packed, uint16_t flags, size_t size, Bytes& out, int64_t csize = -1) {
  out.clear();
  TSpanInput input(packed);
  TBitInput bits(input);
  // Imploded data has no end mark, so size serves twice: as the limit of the output and as the
  // length at which Explode stops.
  TVectorOutput sink(out, size);
  return Explode(bits, sink, flags, csize < 0 ? int64_t(packed.size()) : csize, int64_t(size));
}

TEST(KavoZIPCodecTest, ExplodeDecodesAllFourVariants) {
  // Repeats at distances up to about 6,000 bytes, beyond the 4K dictionary, and long runs.
  Bytes plain = Wordy(6000, 13);
  const Bytes noise = RandomBytes(300, 14);
  plain.insert(plain.end(), noise.begin(), noise.end());
  plain.insert(plain.end(), plain.begin(), plain.begin() + 2000);
  plain.insert(plain.end(), 700, 'z');
  for (bool literalTree : {true, false}) {
    for (bool eightK : {true, false}) {
      // Bit 2 announces the extra tree for literals and bit 1 the 8K dictionary, so the four
      // rounds run with flags 6, 4, 2 and 0.
      const uint16_t flags = uint16_t((literalTree ? 4 : 0) | (eightK ? 2 : 0));
      SCOPED_TRACE("flags " + std::to_string(flags));
      const Bytes packed = Implode(plain, literalTree, eightK);
      Bytes out;
      ASSERT_TRUE(Exploded(packed, flags, plain.size(), out));
      EXPECT_TRUE(out == plain);
      // A member over 200,000 compressed bytes uses a wider distance table: same output.
      ASSERT_TRUE(Exploded(packed, flags, plain.size(), out, 200001));
      EXPECT_TRUE(out == plain);
      // Damage: truncated data, and a tree description that does not fill its codes.
      EXPECT_FALSE(Exploded(Bytes(packed.begin(), packed.begin() + long(packed.size() / 2)), flags,
                            plain.size(), out));
      Bytes badTree = packed;
      // The first byte holds the number of description bytes less one; lowering it cuts off the
      // last group of code lengths, and the tree is left incomplete.
      badTree[0] = uint8_t(badTree[0] - 1);
      EXPECT_FALSE(Exploded(badTree, flags, plain.size(), out));
    }
  }
}

}  // namespace

}  // namespace kavoZIPCodecTestUnit
