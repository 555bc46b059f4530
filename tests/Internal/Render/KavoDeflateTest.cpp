// The deflate codec against zlib as the peer (both directions, every mode and level, raw and
// zlib-framed), the compressor's own design read back symbol by symbol, and the decompressor's
// checks on broken streams.
#include "Internal/Render/KavoDeflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "ImagePeers.h"

// Own scope: the test executables compile their files in batches.
namespace kavoDeflateTestUnit {

namespace {

using imagepeers::Bytes;

// None produces stored blocks. Tests that read symbols skip it, because the reader below accepts
// only a fixed-code block.
constexpr TvxDeflateMode AllModes[] = {
    TvxDeflateMode::None,          TvxDeflateMode::VeryFast,         TvxDeflateMode::Faster,
    TvxDeflateMode::Fast,          TvxDeflateMode::FasterThanMedium, TvxDeflateMode::Medium,
    TvxDeflateMode::SlowerThanMedium, TvxDeflateMode::MoreSlowerThanMedium,
    TvxDeflateMode::YetMoreSlowerThanMedium, TvxDeflateMode::Slow};

// Builds compressible input from a small vocabulary. The engine's output is taken directly,
// without a distribution, because the standard fixes the mt19937 sequence but not how
// distributions use it. The last word is cut so that the size is exactly n.
Bytes Text(size_t n) {
  static const std::string words[] = {"pattern ", "order ", "sample ", "the ", "instrument ", "row ",
                                      "channel\n", "effect ", "volume ", "a ", "tracker "};
  std::mt19937 rng(7);
  Bytes out;
  while (out.size() < n) {
    const std::string& w = words[rng() % std::size(words)];
    out.insert(out.end(), w.begin(), w.end());
  }
  out.resize(n);
  return out;
}

Bytes Random(size_t n, uint32_t seed = 1) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = uint8_t(rng());
  return out;
}

// Runs are 1 to 700 bytes long, so many exceed the 258 bytes one deflate copy can cover. Only four
// byte values occur, so neighbouring runs may merge into longer ones.
Bytes Runs(size_t n) {
  std::mt19937 rng(3);
  Bytes out;
  while (out.size() < n) out.insert(out.end(), 1 + rng() % 700, uint8_t(rng() % 4));
  out.resize(n);
  return out;
}

// Text, random and runs mixed in 4 KiB pieces: long-distance matches beside incompressible data.
Bytes Mixed(size_t n) {
  const Bytes t = Text(n), r = Random(n, 9), u = Runs(n);
  Bytes out(n);
  // Each source is read at the same index i, so its pieces continue rather than restart. Bytes 0
  // to 4095 are text, 4096 to 8191 random, 8192 to 12287 runs, and text resumes at 12288, still
  // close enough for copies to reach the earlier text.
  for (size_t i = 0; i < n; ++i) out[i] = ((i / 4096) % 3 == 0 ? t : (i / 4096) % 3 == 1 ? r : u)[i];
  return out;
}

struct TInput {
  const char* Name;
  Bytes Data;
};

// Built once and shared by the round-trip tests, since the large entries are costly to make. The
// 70000 equal bytes and the 1 MiB mix exceed the 65535 bytes of a stored block, so mode None has
// to split them.
const std::vector<TInput>& Inputs() {
  static const std::vector<TInput> inputs = {
      {"empty", {}},
      {"one byte", {0x42}},
      {"four bytes", {1, 2, 1, 2}},
      {"five bytes", {7, 7, 7, 7, 7}},
      {"text", Text(20000)},
      {"random", Random(20000)},
      {"runs", Runs(50000)},
      {"equal bytes", Bytes(70000, 0xAA)},
      {"large mixed", Mixed(1 << 20)},
  };
  return inputs;
}

// zlib's inflate over a raw (windowBits -15) or framed (15) stream; false unless it ends cleanly.
bool ZlibInflate(const Bytes& in, Bytes& out, bool framed) {
  // Zeroed allocator fields make zlib use its default allocation functions.
  z_stream z{};
  if (inflateInit2(&z, framed ? 15 : -15) != Z_OK) return false;
  out.clear();
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  uint8_t buffer[65536];
  int status;
  do {
    z.next_out = buffer;
    z.avail_out = sizeof(buffer);
    // Z_OK means there may be more to produce. Once the input runs out early, a call without
    // progress returns Z_BUF_ERROR, which ends the loop instead of spinning on a truncated stream.
    // In that case the output keeps what was decoded so far, so it counts only when the result is
    // true.
    status = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), buffer, buffer + (sizeof(buffer) - z.avail_out));
  } while (status == Z_OK);
  inflateEnd(&z);
  return status == Z_STREAM_END;
}

Bytes ZlibDeflate(const Bytes& in, int level, bool framed) { return imagepeers::Zlib(in, framed, level); }

// ----- A reader of one fixed-code block, written from RFC 1951, that lists its symbols -----

struct TSymbol {
  // A byte and a copy share this one type. Literals keep length and distance at zero, so the
  // defaulted equality can compare whole symbol lists directly.
  uint32_t Literal;  // 0..255, or 256 for a copy
  uint32_t Length = 0, Distance = 0;
  bool operator==(const TSymbol&) const = default;
};

TSymbol Lit(uint8_t b) { return {b}; }
TSymbol Copy(uint32_t length, uint32_t distance) { return {256, length, distance}; }

// Decodes independently of the codec under test, so a mistake shared by its compressor and
// decompressor still shows. It keeps a reference to the bytes, which must outlive the reader.
class TFixedBlockReader {
public:
  explicit TFixedBlockReader(const Bytes& data) : data_(data) {}
  // Bits come from the lowest end of each byte first. Past the end it yields zeros and sets a flag
  // that stays set, so callers may finish a multi-bit read and check once afterwards.
  uint32_t Bit() {
    if (pos_ / 8 >= data_.size()) {
      overrun_ = true;
      return 0;
    }
    const uint32_t b = (data_[pos_ / 8] >> (pos_ % 8)) & 1;
    ++pos_;
    return b;
  }
  // Header fields and extra bits arrive with their least significant bit first, so each new bit
  // goes in above the earlier ones.
  uint32_t Bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= Bit() << i;
    return v;
  }
  // Huffman codes arrive with their most significant bit first, the opposite of Bits. Mixing up
  // the two would still consume the right number of bits but give wrong symbols.
  uint32_t Code(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 1 | Bit();
    return v;
  }
  // Reads the whole block; false unless it is one final fixed-code block that ends in the last byte.
  bool Read(std::vector<TSymbol>& symbols) {
    // The order of the two reads matters: the final flag comes before the block type. In the
    // stream 03 00 they read as 1 and 1, and the next seven zero bits are the end-of-block code.
    if (Bits(1) != 1 || Bits(2) != 1) return false;
    for (;;) {
      // Seven bits are the shortest fixed code, covering symbols 256 to 279 as values 0 to 23.
      // Larger values are the start of an eight- or nine-bit code. Byte 0x61, for example, has the
      // code 0x91: its first seven bits give 0x48, so an eighth is read, and 0x91 - 0x30 is 0x61.
      uint32_t code = Code(7), symbol;
      if (code <= 23) {
        symbol = 256 + code;
      } else {
        code = code << 1 | Bit();
        if (code >= 0x30 && code <= 0xBF) symbol = code - 0x30;
        else if (code >= 0xC0 && code <= 0xC7) symbol = 280 + code - 0xC0;
        else symbol = 144 + ((code << 1 | Bit()) - 0x190);
      }
      // Must come before the symbol is used: the zeros supplied past the end would otherwise read
      // as a valid end-of-block code.
      if (overrun_) return false;
      if (symbol < 256) {
        symbols.push_back(Lit(uint8_t(symbol)));
        continue;
      }
      if (symbol == 256) break;
      const uint32_t l = symbol - 257;
      // Length codes come in groups of four with one more extra bit per group, after eight codes
      // without any. The loop sums the spans of all earlier codes to get the base. For l = 16 that
      // is 35 with three extra bits, so a length of 41 is 35 plus 6.
      uint32_t lengthExtra = l < 8 || l == 28 ? 0 : (l - 4) / 4;
      uint32_t length = 3;
      for (uint32_t i = 0; i < l; ++i) length += 1u << (i < 8 ? 0 : (i - 4) / 4);
      // The last length code breaks the pattern: it means exactly 258 and has no extra bits.
      if (l == 28) length = 258;
      length += Bits(int(lengthExtra));
      // Distance codes are plain five-bit values, grouped in pairs after the first four. For d = 4
      // the base is 5 with one extra bit, so distance 6 is 5 plus 1.
      const uint32_t d = Code(5);
      const uint32_t distanceExtra = d < 4 ? 0 : (d - 2) / 2;
      uint32_t distance = 1;
      for (uint32_t i = 0; i < d; ++i) distance += 1u << (i < 4 ? 0 : (i - 2) / 2);
      distance += Bits(int(distanceExtra));
      symbols.push_back(Copy(length, distance));
    }
    // Rounds the bit position up to whole bytes, so up to seven padding bits are accepted but a
    // surplus byte is not.
    return !overrun_ && (pos_ + 7) / 8 == data_.size();
  }

private:
  const Bytes& data_;
  size_t pos_ = 0;
  bool overrun_ = false;
};

// Packs without framing, since the reader expects the block header in the first bits. This also
// checks that the compressor wrote a single final fixed-code block.
std::vector<TSymbol> Symbols(const Bytes& input, TvxDeflateMode mode) {
  Bytes out;
  EXPECT_TRUE(KavoDeflate::DoDeflate(input, out, mode, false));
  std::vector<TSymbol> symbols;
  EXPECT_TRUE(TFixedBlockReader(out).Read(symbols));
  return symbols;
}

// ----- Round trips with zlib -----

TEST(KavoDeflate, EveryModeInflatesByteExactWithZlib) {
  for (const TInput& input : Inputs())
    for (TvxDeflateMode mode : AllModes)
      for (bool framed : {false, true}) {
        SCOPED_TRACE(std::string(input.Name) + " mode " + std::to_string(int(mode)) + (framed ? " framed" : " raw"));
        Bytes packed, back, ours;
        // Packed output goes through zlib first and then through our own inflater, so a failure
        // tells whether the compressor or the decompressor is at fault.
        ASSERT_TRUE(KavoDeflate::DoDeflate(input.Data, packed, mode, framed));
        ASSERT_TRUE(ZlibInflate(packed, back, framed));
        EXPECT_TRUE(back == input.Data);
        ASSERT_TRUE(KavoDeflate::DoInflate(packed, ours, framed));
        EXPECT_TRUE(ours == input.Data);
      }
}

// Level 0 makes zlib write stored blocks, while the higher levels can choose dynamic Huffman
// tables, which brings in block kinds beyond the fixed-code one.
TEST(KavoDeflate, InflatesZlibStreamsAtEveryLevel) {
  for (const TInput& input : Inputs())
    for (int level = 0; level <= 9; ++level)
      for (bool framed : {false, true}) {
        SCOPED_TRACE(std::string(input.Name) + " level " + std::to_string(level) + (framed ? " framed" : " raw"));
        Bytes out;
        ASSERT_TRUE(KavoDeflate::DoInflate(ZlibDeflate(input.Data, level, framed), out, framed));
        EXPECT_TRUE(out == input.Data);
      }
}

TEST(KavoDeflate, Adler32MatchesZlib) {
  // 5552 is the most bytes zlib adds up before it must reduce its 32-bit sums modulo 65521, so the
  // lengths around it test that boundary. Length 0 must give the initial value 1.
  for (size_t n : {size_t(0), size_t(1), size_t(5551), size_t(5552), size_t(5553), size_t(100000)}) {
    const Bytes data(n, 0xFF);  // all-ones bytes make the sums overflow soonest
    const Bytes random = Random(n);
    EXPECT_EQ(KavoDeflate::Adler32(data), adler32(1, data.data(), uInt(n))) << n;
    EXPECT_EQ(KavoDeflate::Adler32(random), adler32(1, random.data(), uInt(n))) << n;
  }
}

// ----- The compressor's own design -----

TEST(KavoDeflate, EmptyInputGivesTheSmallestStreams) {
  for (TvxDeflateMode mode : AllModes) {
    if (mode == TvxDeflateMode::None) continue;
    Bytes out;
    ASSERT_TRUE(KavoDeflate::DoDeflate({}, out, mode, true));
    // Two header bytes, the ten bits of an empty fixed block padded to 03 00, then the checksum of
    // no data, 1, with its high byte first.
    EXPECT_EQ(out, (Bytes{0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
    // The buffer still holds the framed stream, so the comparison also shows that DoDeflate
    // replaces old content instead of appending.
    ASSERT_TRUE(KavoDeflate::DoDeflate({}, out, mode, false));
    EXPECT_EQ(out, (Bytes{0x03, 0x00}));
  }
  Bytes stored;
  ASSERT_TRUE(KavoDeflate::DoDeflate({}, stored, TvxDeflateMode::None, true));
  // After the header comes a final stored block: 01, length 0 and its complement FFFF, then the
  // checksum 1.
  EXPECT_EQ(stored, (Bytes{0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01}));
}

TEST(KavoDeflate, StoredBlocksHoldAtMost65535Bytes) {
  const Bytes input = Random(150000);
  Bytes out, back;
  ASSERT_TRUE(KavoDeflate::DoDeflate(input, out, TvxDeflateMode::None, false));
  // 150000 splits into 65535 + 65535 + 18930, and each block adds five bytes: one for the flags,
  // two for the length and two for its complement.
  ASSERT_EQ(out.size(), input.size() + 3 * 5);
  EXPECT_EQ(out[0], 0x00);  // not final, stored
  EXPECT_EQ(out[1] | out[2] << 8, 65535);
  EXPECT_EQ(out[5 + 65535 + 5 + 65535], 0x01);  // the third block is the last
  ASSERT_TRUE(ZlibInflate(out, back, false));
  EXPECT_TRUE(back == input);
}

// Even four equal bytes, which one literal and a copy of three could express, are expected as four
// literals.
TEST(KavoDeflate, ShortInputsAreLiteralsOnly) {
  for (const Bytes& input : {Bytes{9}, Bytes{5, 5}, Bytes{5, 5, 5}, Bytes{5, 5, 5, 5}})
    for (TvxDeflateMode mode : AllModes) {
      if (mode == TvxDeflateMode::None) continue;
      std::vector<TSymbol> expected;
      for (uint8_t b : input) expected.push_back(Lit(b));
      EXPECT_EQ(Symbols(input, mode), expected);
    }
}

TEST(KavoDeflate, LongRunsSplitIntoPiecesOfAtLeastThree) {
  // 300 equal bytes: one literal, then the rest as one copy at distance 1, cut into 258 + 41.
  for (TvxDeflateMode mode : AllModes) {
    if (mode == TvxDeflateMode::None) continue;
    EXPECT_EQ(Symbols(Bytes(300, 0x61), mode), (std::vector<TSymbol>{Lit(0x61), Copy(258, 1), Copy(41, 1)}));
  }
  // n equal bytes ended by other bytes: a copy of exactly n - 1, whose pieces are never below 3.
  struct TCase {
    size_t Run;
    std::vector<TSymbol> Pieces;
  };
  // A plain cut at 258 could leave a rest of one or two, which deflate cannot encode as a copy.
  // For a run of 260 the copy covers 259, so the first piece shrinks to 256 and leaves 3. For 262
  // it covers 261, and 258 + 3 already works.
  const TCase cases[] = {
      {259, {Copy(258, 1)}},
      {260, {Copy(256, 1), Copy(3, 1)}},  // 259
      {261, {Copy(257, 1), Copy(3, 1)}},  // 260
      {262, {Copy(258, 1), Copy(3, 1)}},  // 261
      {520, {Copy(258, 1), Copy(258, 1), Copy(3, 1)}},
  };
  // These letters differ from each other and from the run's byte, so no further copy can form and
  // each must appear as a literal.
  const std::string tail = "bcdefghij";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Run);
    Bytes input(c.Run, 0x61);
    input.insert(input.end(), tail.begin(), tail.end());
    std::vector<TSymbol> expected = {Lit(0x61)};
    expected.insert(expected.end(), c.Pieces.begin(), c.Pieces.end());
    for (char ch : tail) expected.push_back(Lit(uint8_t(ch)));
    EXPECT_EQ(Symbols(input, TvxDeflateMode::Medium), expected);
  }
}

TEST(KavoDeflate, EqualCandidatesTakeTheNearer) {
  // "abcd" recurs 6 and 12 bytes back, both matching four bytes: the copy is at distance 6.
  const std::string s = "abcd-1abcd-2abcd.XYZW";
  const Bytes input(s.begin(), s.end());
  const std::vector<TSymbol> symbols = Symbols(input, TvxDeflateMode::Slow);
  // Guards the indexing below. Symbols 0 to 5 are the literals of "abcd-1", 6 is the first copy, 7
  // the literal "2" and 8 the second copy.
  ASSERT_GE(symbols.size(), 13u);
  EXPECT_EQ(symbols[6], Copy(5, 6));  // "abcd-" at 6
  EXPECT_EQ(symbols[8], Copy(4, 6));  // "abcd" again: 6 and 12 back tie, the nearer wins
}

TEST(KavoDeflate, MatchesReachBack32767BytesAndNoFurther) {
  // Deflate itself allows 32768, but this compressor stops one short, so the second distance must
  // yield no such copy.
  for (size_t distance : {size_t(32767), size_t(32768)}) {
    Bytes input = Random(distance + 64, 11);
    const Bytes pattern = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    std::copy(pattern.begin(), pattern.end(), input.begin());
    std::copy(pattern.begin(), pattern.end(), input.begin() + ptrdiff_t(distance));
    bool found = false, tooFar = false;
    for (const TSymbol& s : Symbols(input, TvxDeflateMode::Slow)) {
      // The length may exceed the pattern's twelve bytes, because the random bytes after both
      // places can happen to agree.
      found |= s.Literal == 256 && s.Distance == distance && s.Length >= pattern.size();
      tooFar |= s.Literal == 256 && s.Distance > 32767;
    }
    EXPECT_EQ(found, distance == 32767) << distance;
    EXPECT_FALSE(tooFar);
  }
}

TEST(KavoDeflate, SlowerModesCompressTextAtLeastAsWell) {
  const Bytes input = Text(200000);
  Bytes veryFast, slow;
  KavoDeflate::DoDeflate(input, veryFast, TvxDeflateMode::VeryFast, false);
  KavoDeflate::DoDeflate(input, slow, TvxDeflateMode::Slow, false);
  EXPECT_LT(slow.size(), veryFast.size());
  EXPECT_LT(veryFast.size(), input.size() / 2);
}

// ----- The decompressor's checks -----

TEST(KavoDeflate, ZlibHeaderChecks) {
  const Bytes body = ZlibDeflate(Text(1000), 6, false);
  const uint32_t adler = KavoDeflate::Adler32(Text(1000));
  // Puts a chosen header before the same valid body and a correct checksum, high byte first, so
  // that only the header can decide the result.
  auto framed = [&](uint8_t cmf, uint8_t flg) {
    Bytes f = {cmf, flg};
    f.insert(f.end(), body.begin(), body.end());
    for (int s = 24; s >= 0; s -= 8) f.push_back(uint8_t(adler >> s));
    return f;
  };
  struct TCase {
    uint8_t Cmf, Flg;
    bool Accepted;
  };
  // Apart from the check value case, the rejected headers are still multiples of 31, so the check
  // value cannot be what fails them: 0x7918 is 31000, or 31 times 1000.
  const TCase cases[] = {
      {0x78, 0x01, true},  {0x78, 0x5E, true},  {0x78, 0x9C, true}, {0x78, 0xDA, true},  // every level
      {0x08, 0x1D, true},                                                                  // 256-byte window
      {0x78, 0x9D, false},                                                                 // check value
      {0x79, 0x18, false},                                                                 // method 9
      {0x88, 0x1C, false},                                                                 // window 8
      {0x78, 0xBB, false},  // preset dictionary flag, with a correct check value
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Cmf) + "/" + std::to_string(c.Flg));
    if (c.Accepted) ASSERT_EQ((c.Cmf * 256 + c.Flg) % 31, 0);
    Bytes out;
    EXPECT_EQ(KavoDeflate::DoInflate(framed(c.Cmf, c.Flg), out, true), c.Accepted);
    if (!c.Accepted) EXPECT_TRUE(out.empty());
  }
  EXPECT_EQ((0x78 * 256 + 0xBB) % 31, 0);
}

TEST(KavoDeflate, BytesBeforeTheTrailerAreIgnored) {
  const Bytes input = Text(5000);
  Bytes framed = ZlibDeflate(input, 6, true), out;
  // The block data still ends where it did, so this passes only if the checksum is taken from the
  // last four bytes and not from those right after the block.
  framed.insert(framed.end() - 4, {0x11, 0x22, 0x33});
  ASSERT_TRUE(KavoDeflate::DoInflate(framed, out, true));
  EXPECT_TRUE(out == input);
}

TEST(KavoDeflate, AStreamOfNothingGivesNothing) {
  // Starts non-empty so that a successful but empty result has to clear it.
  Bytes out = {1, 2, 3};
  EXPECT_TRUE(KavoDeflate::DoInflate(ZlibDeflate({}, 9, true), out, true));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(KavoDeflate::DoInflate(Bytes{0x03, 0x00}, out, false));
  EXPECT_TRUE(out.empty());
}

TEST(KavoDeflate, RejectsWhatZlibRejects) {
  // Hand-made raw streams: final bit, then the block type, then the block.
  const Bytes distanceBeforeStart = {0x03, 0x02, 0x00};  // fixed block: copy 3 from distance 1 first
  // The low three bits are all set: final flag 1 and block type 3, which deflate reserves.
  const Bytes blockType3 = {0x07, 0x00};
  // Length 5 needs the complement FA FF, but the stream carries FA FE.
  const Bytes storedLengthMismatch = {0x01, 0x05, 0x00, 0xFA, 0xFE, 1, 2, 3, 4, 5};
  // After the header and the eight-bit code of 0x61 only five bits remain, two short of the
  // seven-bit end-of-block code.
  const Bytes noEndOfBlock = {0x4B, 0x04};  // fixed block with one literal, then the input ends
  for (const Bytes* stream : {&distanceBeforeStart, &blockType3, &storedLengthMismatch, &noEndOfBlock}) {
    Bytes ours, theirs;
    EXPECT_FALSE(ZlibInflate(*stream, theirs, false));
    EXPECT_FALSE(KavoDeflate::DoInflate(*stream, ours, false));
    EXPECT_TRUE(ours.empty());
  }
  Bytes out;
  EXPECT_FALSE(KavoDeflate::DoInflate(Bytes{0x78, 0x9C, 0x03}, out, true));  // shorter than the framing
}

TEST(KavoDeflate, AnAdlerMismatchFails) {
  Bytes framed = ZlibDeflate(Text(3000), 6, true), out;
  // The body still inflates completely, so only the final comparison can fail, and the finished
  // output must then be dropped.
  framed.back() ^= 1;
  EXPECT_FALSE(KavoDeflate::DoInflate(framed, out, true));
  EXPECT_TRUE(out.empty());
}

TEST(KavoDeflate, OutputBeyondTheLimitFails) {
  const Bytes input(100000, 7);
  const Bytes packed = ZlibDeflate(input, 9, false);
  Bytes out;
  // The limit is inclusive: 99999 is one byte too small for this output, and exactly 100000 is
  // enough.
  EXPECT_FALSE(KavoDeflate::DoInflate(packed, out, false, input.size() - 1));
  EXPECT_TRUE(KavoDeflate::DoInflate(packed, out, false, input.size()));
  EXPECT_EQ(out.size(), input.size());
}

TEST(KavoDeflate, TruncatedAndCorruptedStreamsFailCleanly) {
  const Bytes input = Mixed(40000);
  std::vector<std::pair<Bytes, bool>> streams;
  for (bool framed : {false, true}) {
    streams.emplace_back(ZlibDeflate(input, 6, framed), framed);
    streams.emplace_back(ZlibDeflate(input, 1, framed), framed);
    Bytes ours;
    KavoDeflate::DoDeflate(input, ours, TvxDeflateMode::Medium, framed);
    streams.emplace_back(ours, framed);
  }
  std::mt19937 rng(5);
  // The cuts below try every length up to 16 and then move on by about a sixteenth, which keeps
  // the start dense without testing every length of a long stream.
  for (const auto& [stream, framed] : streams) {
    // Every cut loses bits the stream needs, or (framed) the true trailer.
    for (size_t cut = 0; cut < stream.size(); cut += 1 + cut / 16) {
      Bytes out;
      EXPECT_FALSE(KavoDeflate::DoInflate(Bytes(stream.begin(), stream.begin() + ptrdiff_t(cut)), out, framed)) << cut;
      EXPECT_TRUE(out.empty());
    }
    // Flipped bits: whatever zlib decodes whole, we decode the same; nothing reads astray.
    for (int trial = 0; trial < 300; ++trial) {
      Bytes broken = stream;
      broken[rng() % broken.size()] ^= uint8_t(1u << (rng() % 8));
      Bytes ours, theirs;
      const bool ok = KavoDeflate::DoInflate(broken, ours, framed);
      // A raw stream has no checksum, so a flipped bit may still decode, just to other data. The
      // test therefore asks for agreement with zlib rather than for failure.
      if (ok && ZlibInflate(broken, theirs, framed)) EXPECT_TRUE(ours == theirs);
      if (!ok) EXPECT_TRUE(ours.empty());
    }
  }
}

}  // namespace

}  // namespace kavoDeflateTestUnit
