// Bit scans, counts and roundings, with the fixed results for a zero argument.
#include "KavoUtils/Lumo/LumoMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

// Own scope: the test executables compile their files in batches.
namespace lumoMathTestUnit {

namespace {

// Checks the bit helpers against tables of worked results, then uses the helpers as the reference
// for the de Bruijn tables. The 32-bit and 64-bit forms run over separate rows, and the names
// without a size must agree with the 64-bit ones. Zero has its own row because it has no set bit
// to find: the scans give 255, the trailing count gives the width, the leading count gives 0 and
// the first-set search gives -1.
constexpr TLumoUInt64 Top64 = 0x8000000000000000ull;

TEST(LumoMath, ScansAndCounts32) {
  struct Row {
    TLumoUInt32 v;
    // For a nonzero value bsf, ctz and ffs are the same bit index; they differ only at zero, with
    // 255, 32 and -1.
    TLumoInt32 pop, bsf, bsr, clz, ctz, ffs;
  };
  // 0x00F0F000 has bits 12 to 15 and 20 to 23 set: eight bits, lowest 12, highest 23, and 31 - 23
  // = 8 leading zeros. A leading count of 0 stands for a zero value as well as for a set top bit,
  // so a caller who cares has to test for zero first.
  const Row rows[] = {
      {0, 0, 255, 255, 0, 32, -1},
      {1, 1, 0, 0, 31, 0, 0},
      {2, 1, 1, 1, 30, 1, 1},
      {0x80000000u, 1, 31, 31, 0, 31, 31},
      {0x00F0F000u, 8, 12, 23, 8, 12, 12},
      {0xFFFFFFFFu, 32, 0, 31, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.v);
    EXPECT_EQ(TLumoMath::PopulationCount32(r.v), r.pop);
    EXPECT_EQ(TLumoMath::BitScanForward32(r.v), r.bsf);
    EXPECT_EQ(TLumoMath::BitScanReverse32(r.v), r.bsr);
    EXPECT_EQ(TLumoMath::CountLeadingZeros32(r.v), r.clz);
    EXPECT_EQ(TLumoMath::CountTrailingZeros32(r.v), r.ctz);
    EXPECT_EQ(TLumoMath::FindFirstSetBit32(r.v), r.ffs);
    EXPECT_EQ(CLZDWord(r.v), static_cast<TLumoUInt32>(r.clz));
    EXPECT_EQ(CTZDWord(r.v), static_cast<TLumoUInt32>(r.ctz));
    // Widening the 32-bit value to 64 bits keeps the population count.
    EXPECT_EQ(TLumoMath::PopulationCount64(r.v), r.pop);
  }
}

TEST(LumoMath, ScansAndCounts64) {
  struct Row {
    TLumoUInt64 v;
    TLumoInt32 pop, bsf, bsr, clz, ctz, ffs;
  };
  const Row rows[] = {
      {0, 0, 255, 255, 0, 64, -1},
      {1, 1, 0, 0, 63, 0, 0},
      {Top64, 1, 63, 63, 0, 63, 63},
      {0x0000000100000000ull, 1, 32, 32, 31, 32, 32},
      {0x00F0000000000F00ull, 8, 8, 55, 8, 8, 8},
      {~0ull, 64, 0, 63, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.v);
    EXPECT_EQ(TLumoMath::PopulationCount64(r.v), r.pop);
    EXPECT_EQ(TLumoMath::PopulationCount(r.v), r.pop);
    EXPECT_EQ(TLumoMath::BitScanForward64(r.v), r.bsf);
    EXPECT_EQ(TLumoMath::BitScanForward(r.v), r.bsf);
    EXPECT_EQ(TLumoMath::BitScanReverse64(r.v), r.bsr);
    EXPECT_EQ(TLumoMath::BitScanReverse(r.v), r.bsr);
    EXPECT_EQ(TLumoMath::CountLeadingZeros64(r.v), r.clz);
    EXPECT_EQ(TLumoMath::CountLeadingZeros(r.v), r.clz);
    EXPECT_EQ(TLumoMath::CountTrailingZeros64(r.v), r.ctz);
    EXPECT_EQ(TLumoMath::CountTrailingZeros(r.v), r.ctz);
    EXPECT_EQ(TLumoMath::FindFirstSetBit64(r.v), r.ffs);
    EXPECT_EQ(TLumoMath::FindFirstSetBit(r.v), r.ffs);
    EXPECT_EQ(CLZQWord(r.v), static_cast<TLumoUInt32>(r.clz));
    EXPECT_EQ(CTZQWord(r.v), static_cast<TLumoUInt32>(r.ctz));
  }
}

TEST(LumoMath, RoundUpToPowerOfTwo) {
  // Above 0x80000000 the next power is 2^32, which 32 bits cannot hold, so the result is 0; the
  // 64-bit rows show 0x80000001 reaching 0x100000000.
  const std::pair<TLumoUInt32, TLumoUInt32> rows32[] = {
      {0, 0}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {4096, 4096}, {4097, 8192},
      {0x80000000u, 0x80000000u}, {0x80000001u, 0}, {0xFFFFFFFFu, 0},
  };
  for (auto [v, expected] : rows32) EXPECT_EQ(TLumoMath::RoundUpToPowerOfTwo32(v), expected) << v;
  const std::pair<TLumoUInt64, TLumoUInt64> rows64[] = {
      {0, 0}, {1, 1}, {5, 8}, {0x80000001ull, 0x100000000ull}, {Top64, Top64}, {Top64 + 1, 0}, {~0ull, 0},
  };
  for (auto [v, expected] : rows64) {
    EXPECT_EQ(TLumoMath::RoundUpToPowerOfTwo64(v), expected) << v;
    EXPECT_EQ(TLumoMath::RoundUpToPowerOfTwo(v), expected) << v;
  }
}

TEST(LumoMath, RoundUpToMask) {
  struct Row {
    TLumoUInt32 value, alignment, expected;
  };
  const Row rows32[] = {
      {17, 16, 32}, {32, 16, 32}, {0, 16, 0}, {5, 0, 0}, {0, 0, 0}, {5, 1, 5},
      {0xFFFFFFF1u, 16, 0},  // wraps at 32 bits
      {7, 6, 8},             // not a power of two: the formula decides, (7 + 6) and not 5
  };
  for (const Row& r : rows32) {
    EXPECT_EQ(TLumoMath::RoundUpToMask32(r.value, r.alignment), r.expected) << r.value << "," << r.alignment;
    // The 64-bit form does not wrap for this value: it gives 0x100000000, which the 32-bit
    // expected field cannot hold, so that case is checked after the loop.
    if (r.value != 0xFFFFFFF1u) {
      EXPECT_EQ(TLumoMath::RoundUpToMask64(r.value, r.alignment), r.expected) << r.value << "," << r.alignment;
    }
  }
  EXPECT_EQ(TLumoMath::RoundUpToMask(0xFFFFFFF1ull, 16), 0x100000000ull);
  EXPECT_EQ(TLumoMath::RoundUpToMask64(~0ull - 14, 16), 0u);
}

// Sorts a copy and wants entry i to be i, which catches duplicates and out-of-range entries: {0,
// 1, 1, 3} fails at i = 2.
template <size_t N> bool IsPermutation(const std::array<TLumoUInt32, N>& t) {
  std::array<TLumoUInt32, N> sorted = t;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < N; ++i)
    if (sorted[i] != i) return false;
  return true;
}

TEST(LumoMath, DeBruijnTablesArePermutations) {
  EXPECT_TRUE(IsPermutation(LumoCTZDeBruijn32Table));
  EXPECT_TRUE(IsPermutation(LumoBSFDeBruijn32Table));
  EXPECT_TRUE(IsPermutation(LumoBSRDeBruijn32Table));
  EXPECT_TRUE(IsPermutation(LumoCLZDeBruijn32Table));
  EXPECT_TRUE(IsPermutation(LumoCTZDeBruijn64Table));
  EXPECT_TRUE(IsPermutation(LumoBSFDeBruijn64Table));
  EXPECT_TRUE(IsPermutation(LumoBSRDeBruijn64Table));
  EXPECT_TRUE(IsPermutation(LumoCLZDeBruijn64Table));
  EXPECT_EQ(LumoCTZDeBruijn64Table[0], 63u);
  EXPECT_EQ(LumoCTZDeBruijn64Table[1], 0u);
}

// The tables answer the same as the instructions when used the classic way.
TEST(LumoMath, DeBruijnLookupsAgreeWithTheInstructions) {
  std::mt19937_64 random(29);
  for (int i = 0; i < 2000; ++i) {
    // The random shift spreads the highest set bit over the positions; unshifted, about half of
    // the values would have bit 63 set.
    const TLumoUInt64 v = random() >> (random() % 64);
    if (v == 0) continue;
    const TLumoUInt32 v32 = static_cast<TLumoUInt32>(v) | 1u << (i % 32);
    // Keeps only the lowest set bit, as 12 becomes 4. Multiplying by that power of two shifts the
    // constant left, and the top five bits of the product pick one of 32 slots.
    const TLumoUInt32 low32 = v32 & (0u - v32);
    EXPECT_EQ(static_cast<TLumoInt32>(LumoCTZDeBruijn32Table[(low32 * 0x077CB531u) >> 27]),
              TLumoMath::CountTrailingZeros32(v32));
    TLumoUInt32 s32 = v32;
    // Copies the highest set bit into every lower position, 0x00010000 becoming 0x0001FFFF, so the
    // table index depends on the highest bit alone.
    for (int shift = 1; shift <= 16; shift *= 2) s32 |= s32 >> shift;
    EXPECT_EQ(static_cast<TLumoInt32>(LumoBSRDeBruijn32Table[(s32 * 0x07C4ACDDu) >> 27]),
              TLumoMath::BitScanReverse32(v32));
    EXPECT_EQ(static_cast<TLumoInt32>(LumoCLZDeBruijn32Table[(s32 * 0x07C4ACDDu) >> 27]),
              TLumoMath::CountLeadingZeros32(v32));

    const TLumoUInt64 low = v & (0 - v);
    // The shift by 58 leaves six bits, an index from 0 to 63.
    EXPECT_EQ(static_cast<TLumoInt32>(LumoCTZDeBruijn64Table[(low * LumoCTZDeBruijn64Multiplicator) >> 58]),
              TLumoMath::CountTrailingZeros64(v));
    EXPECT_EQ(static_cast<TLumoInt32>(LumoBSFDeBruijn64Table[(low * LumoBSFDeBruijn64Multiplicator) >> 58]),
              TLumoMath::BitScanForward64(v));
    TLumoUInt64 s = v;
    for (int shift = 1; shift <= 32; shift *= 2) s |= s >> shift;
    EXPECT_EQ(static_cast<TLumoInt32>(LumoBSRDeBruijn64Table[(s * LumoBSRDeBruijn64Multiplicator) >> 58]),
              TLumoMath::BitScanReverse64(v));
    EXPECT_EQ(static_cast<TLumoInt32>(LumoCLZDeBruijn64Table[(s * LumoCLZDeBruijn64Multiplicator) >> 58]),
              TLumoMath::CountLeadingZeros64(v));
  }
}

}  // namespace

}  // namespace lumoMathTestUnit
