// Float bit tests, 64/128-bit helpers, the big integer, and the power tables checked against
// exact big-integer arithmetic.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "Dovel.h"
#include "DovelTables.h"

// Own scope: the test executables compile their files in batches.
namespace dovelArithmeticTestUnit {

using namespace Dovel;

namespace {

// Limbs come least significant first, so Big({0, 0, 1}) is 2^64. Words and Count are set together
// because Count, not the length of Words, says how many limbs belong to the number. A leading zero
// limb is not stripped here, so pass a nonzero last limb.
TDovelBigUnsignedInteger Big(std::initializer_list<uint32_t> limbsLowFirst) {
  TDovelBigUnsignedInteger b;
  b.Words.assign(limbsLowFirst);
  b.Count = int32_t(limbsLowFirst.size());
  return b;
}

// Copies only the first Count words, so whatever Words holds beyond them cannot upset a
// comparison.
std::vector<uint32_t> Limbs(const TDovelBigUnsignedInteger& b) {
  return std::vector<uint32_t>(b.Words.begin(), b.Words.begin() + b.Count);
}

// Uses the class's own Power, so the table tests below lean on it. The decimal literal for 5^32 in
// the worked examples is what ties it to an outside value.
TDovelBigUnsignedInteger Pow(uint32_t base, uint32_t e) {
  TDovelBigUnsignedInteger r;
  r.Power(base, e);
  return r;
}

}  // namespace

TEST(DovelFloatTests, BitPatternTests) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    double x;
    bool isNaN, isInf, isFinite, posInf, negInf, posZero, negZero, zero, negative;
  };
  // The negative column follows the sign bit, not an order comparison: -0.0 and -nan both count as
  // negative. The last row is the smallest subnormal, which must not be taken for zero.
  const Row rows[] = {
      {0.0, false, false, true, false, false, true, false, true, false},
      {-0.0, false, false, true, false, false, false, true, true, true},
      {1.5, false, false, true, false, false, false, false, false, false},
      {-2.0, false, false, true, false, false, false, false, false, true},
      {inf, false, true, false, true, false, false, false, false, false},
      {-inf, false, true, false, false, true, false, false, false, true},
      {nan, true, false, false, false, false, false, false, false, false},
      {-nan, true, false, false, false, false, false, false, false, true},
      {5e-324, false, false, true, false, false, false, false, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.x);
    EXPECT_EQ(IsNaN(r.x), r.isNaN);
    EXPECT_EQ(IsInfinite(r.x), r.isInf);
    EXPECT_EQ(IsFinite(r.x), r.isFinite);
    EXPECT_EQ(IsPosInfinite(r.x), r.posInf);
    EXPECT_EQ(IsNegInfinite(r.x), r.negInf);
    EXPECT_EQ(IsPosZero(r.x), r.posZero);
    EXPECT_EQ(IsNegZero(r.x), r.negZero);
    EXPECT_EQ(IsZero(r.x), r.zero);
    EXPECT_EQ(IsNegative(r.x), r.negative);
    // Checked on every row, so the sign must also go from -0.0, -inf and -nan.
    EXPECT_FALSE(IsNegative(DoubleAbsolute(r.x)));
  }
}

TEST(DovelArithmeticTests, SixtyFourBitHelpers) {
  // The results for zero are conventions to keep: leading zeros of 0 give 0, not 64, while
  // trailing zeros give 64, and FloorLog2(0) gives 255.
  EXPECT_EQ(CLZQWord(0), 0);
  EXPECT_EQ(CLZQWord(1), 63);
  EXPECT_EQ(CTZQWord(0), 64);
  EXPECT_EQ(CTZQWord(8), 3);
  EXPECT_EQ(FloorLog2(0), 255);
  EXPECT_EQ(FloorLog2(1), 0);
  EXPECT_EQ(FloorLog2(0x8000000000000000ull), 63);
  std::mt19937_64 rng(7);
  for (int i = 0; i < 1000; ++i) {
    const uint64_t a = rng(), b = rng();
    uint64_t hi;
    const uint64_t lo = UMul128(a, b, hi);
    const unsigned __int128 p = (unsigned __int128)a * b;
    ASSERT_EQ(lo, uint64_t(p));
    ASSERT_EQ(hi, uint64_t(p >> 64));
    // The shift stays within 1 to 63. The low word is the first argument of ShiftRight128, and the
    // low 64 bits of the shifted pair are the result.
    const int s = int(rng() % 63) + 1;
    ASSERT_EQ(ShiftRight128(a, b, s), uint64_t((((unsigned __int128)b << 64) | a) >> s));
  }
}

TEST(DovelArithmeticTests, UInt128EdgeCases) {
  const auto v = [](uint64_t hi, uint64_t lo) { return TDovelUInt128::Create(hi, lo); };
  EXPECT_FALSE(v(1, 5) <= v(1, 4));
  EXPECT_TRUE(v(1, 4) <= v(1, 5));
  // Zero has 64 leading zero bits here, not 128, in line with CLZQWord(0) being 0; the trailing
  // count does give 128.
  EXPECT_EQ(TDovelUInt128().CountLeadingZeroBits(), 64);
  EXPECT_EQ(TDovelUInt128().CountTrailingZeroBits(), 128);
  EXPECT_EQ(v(0, 1).FloorLog2(), 0);
  EXPECT_EQ(v(1, 0).FloorLog2(), 64);
  // The shift count is taken modulo 128: 130 acts as 2.
  EXPECT_EQ(v(3, 7) << 130, v(3, 7) << 2);
  EXPECT_EQ(v(1, 0) >> 64, v(0, 1));
  TDovelUInt128 q, r;
  TDovelUInt128::DivMod128(v(9, 9), v(9, 9), q, r);
  EXPECT_EQ(q, v(0, 1));
  EXPECT_EQ(r, v(0, 0));
  // A dividend with a high word and one that fits in the low word must both throw.
  EXPECT_THROW(v(5, 0) / TDovelUInt128(), EDivByZero);
  EXPECT_THROW(TDovelUInt128(5) / TDovelUInt128(), EDivByZero);
  EXPECT_EQ(-v(0, 1), v(~0ull, ~0ull));
  // All ones in the low word make the increment carry into the high word and the decrement borrow
  // back from it.
  TDovelUInt128 x = v(0, ~0ull);
  ++x;
  EXPECT_EQ(x, v(1, 0));
  --x;
  EXPECT_EQ(x, v(0, ~0ull));

  // Arithmetic against the compiler's 128-bit type.
  using u128 = unsigned __int128;
  const auto native = [](TDovelUInt128 a) { return ((u128)a.Hi << 64) | a.Lo; };
  std::mt19937_64 rng(11);
  for (int i = 0; i < 2000; ++i) {
    // Shifting the high words by a random count varies the operands' magnitude, and the | 1 keeps
    // the divisor b from being zero.
    const TDovelUInt128 a = v(rng() >> (rng() % 64), rng()), b = v(rng() >> (rng() % 65 % 64), rng() | 1);
    ASSERT_EQ(native(a + b), native(a) + native(b));
    ASSERT_EQ(native(a - b), native(a) - native(b));
    ASSERT_EQ(native(a * b), native(a) * native(b));
    ASSERT_EQ(native(a / b), native(a) / native(b));
    ASSERT_EQ(native(a % b), native(a) % native(b));
    const uint64_t d = (rng() >> 1) | 1;  // at most 2^63
    ASSERT_EQ(native(a / d), native(a) / d);
    ASSERT_EQ(a % d, uint64_t(native(a) % d));
    // A high word below d keeps the quotient within 64 bits: the value is then less than d * 2^64.
    const TDovelUInt128 small = v(rng() % d, rng());
    uint64_t qq, rr;
    TDovelUInt128::DivMod64(small, d, qq, rr);
    ASSERT_EQ(qq, uint64_t(native(small) / d));
    ASSERT_EQ(rr, uint64_t(native(small) % d));
  }
}

TEST(DovelArithmeticTests, BigIntegerWorkedExamples) {
  TDovelBigUnsignedInteger a(uint64_t(1) << 32);
  EXPECT_EQ(Limbs(a), (std::vector<uint32_t>{0, 1}));
  // Zero is a single limb of 0, not an empty number; compare the cleared one further down.
  a = uint64_t(0);
  EXPECT_EQ(Limbs(a), (std::vector<uint32_t>{0}));

  // Bits is the index of the highest set bit, not the bit length: 1 gives 0 and 2^32 gives 32.
  // Zero also gives 0, so the table tests add 1 to get a length, and only for nonzero values.
  EXPECT_EQ(TDovelBigUnsignedInteger(1).Bits(), 0);
  EXPECT_EQ(TDovelBigUnsignedInteger(0).Bits(), 0);
  EXPECT_EQ(TDovelBigUnsignedInteger(uint64_t(1) << 32).Bits(), 32);

  TDovelBigUnsignedInteger s(0x80000000u);
  s.ShiftLeft(1);
  EXPECT_EQ(Limbs(s), (std::vector<uint32_t>{0, 1}));
  TDovelBigUnsignedInteger three = Big({11, 22, 33});
  three.ShiftRight(32);
  EXPECT_EQ(Limbs(three), (std::vector<uint32_t>{22, 33}));

  EXPECT_EQ(Pow(5, 32).ToDecimal(), "23283064365386962890625");
  TDovelBigUnsignedInteger m(1);
  m.MultiplyPower5(27);
  EXPECT_EQ(m.ToDecimal(), Pow(5, 27).ToDecimal());

  struct DivRow {
    uint64_t a, b, q, r;
  };
  for (const DivRow& d : {DivRow{100, 7, 14, 2}, DivRow{7, 7, 1, 0}, DivRow{6, 7, 0, 6}}) {
    TDovelBigUnsignedInteger q, r;
    TDovelBigUnsignedInteger(d.a).DivMod(TDovelBigUnsignedInteger(d.b), q, r);
    EXPECT_EQ(uint64_t(q), d.q);
    EXPECT_EQ(uint64_t(r), d.r);
  }

  // After Clear the number compares below zero, so it is not interchangeable with the value 0.
  TDovelBigUnsignedInteger cleared(5);
  cleared.Clear();
  EXPECT_EQ(cleared.Compare(uint64_t(0)), -1);
  EXPECT_EQ(TDovelBigUnsignedInteger(0).Compare(uint64_t(0)), 0);

  // An incoming borrow meets a subtrahend limb of all ones.
  const TDovelBigUnsignedInteger p64 = Big({0, 0, 1});
  // The product wraps to 0 in 64 bits, which leaves 2^64 - 2^32 + 1, limbs {1, 0xFFFFFFFF}.
  // Subtracting the low limb from 0 borrows, and that borrow meets the all-ones limb. The distance
  // to 2^64 is 2^32 - 1.
  const TDovelBigUnsignedInteger other((uint64_t(1) << 63) * 2 - (uint64_t(1) << 32) + 1);
  TDovelBigUnsignedInteger diff;
  // Difference stores the absolute difference and returns true when the first operand is the
  // smaller.
  EXPECT_FALSE(TDovelBigUnsignedInteger::Difference(p64, other, diff));
  EXPECT_EQ(uint64_t(diff), 0xFFFFFFFFull);
  EXPECT_TRUE(TDovelBigUnsignedInteger::Difference(other, p64, diff));
  EXPECT_EQ(uint64_t(diff), 0xFFFFFFFFull);

  TDovelBigUnsignedInteger scaled(3);
  EXPECT_EQ(scaled.Scale2Exp(4), 0);
  EXPECT_EQ(uint64_t(scaled), 48u);
  // A negative power of two becomes a multiplication by 5^2 with a decimal exponent returned: 48 /
  // 4 = 1200 * 10^-2.
  EXPECT_EQ(scaled.Scale2Exp(-2), -2);
  EXPECT_EQ(uint64_t(scaled), 48u * 25u);
}

TEST(DovelArithmeticTests, BigIntegerAgreesWithExactArithmetic) {
  // Square of a multi-limb value, product and division checked by the identity q*d + r = n.
  std::mt19937_64 rng(3);
  for (int i = 0; i < 200; ++i) {
    TDovelBigUnsignedInteger n(rng());
    for (int k = 0; k < int(rng() % 6); ++k) n.MulAdd(uint32_t(rng()), uint32_t(rng()));
    TDovelBigUnsignedInteger d(rng() >> (rng() % 60));
    if (d.IsZero()) d = uint64_t(3);
    // The added 1 keeps the divisor nonzero even when the random factor is 0.
    d.MulAdd(uint32_t(rng() % 5), 1);
    TDovelBigUnsignedInteger sq(n);
    // The operand is also the destination here, so Mul must not read limbs it has already
    // overwritten; the separate copy below gives the reference.
    sq.Mul(sq);
    TDovelBigUnsignedInteger sq2(n);
    sq2.Mul(TDovelBigUnsignedInteger(n));
    ASSERT_EQ(sq.Compare(sq2), 0);
    TDovelBigUnsignedInteger q, r;
    n.DivMod(d, q, r);
    // Together with the identity below, a remainder under d pins down one quotient and one
    // remainder.
    ASSERT_LT(r.Compare(d), 0);
    TDovelBigUnsignedInteger back(q);
    back.Mul(d);
    back.Add(r);
    ASSERT_EQ(back.Compare(n), 0);
    TDovelBigUnsignedInteger sum(n);
    sum.Add(d);
    sum.Sub(d);
    ASSERT_EQ(sum.Compare(n), 0);
  }
}

TEST(DovelTableTests, RyuTablesMatchExactPowersOfFive) {
  for (int i = 0; i < RyuPow5Count; i += 7) {
    const TDovelBigUnsignedInteger p = Pow(5, uint32_t(i));
    TDovelBigUnsignedInteger normalised(p);
    // Entries hold the top 125 bits of 5^i, cut off and not rounded. 5^56 has 131 bits and is
    // shifted right by 6; 5^0 is shifted left by 124.
    const int bits = p.Bits() + 1;
    if (bits > 125) normalised.ShiftRight(bits - 125);
    else normalised.ShiftLeft(125 - bits);
    TDovelBigUnsignedInteger entry(RyuPow5Split[i][1]);
    entry.ShiftLeft(64);
    entry.Add(TDovelBigUnsignedInteger(RyuPow5Split[i][0]));
    ASSERT_EQ(entry.Compare(normalised), 0) << i;
  }
  for (int i = 0; i < RyuPow5InvCount; i += 7) {
    const TDovelBigUnsignedInteger p = Pow(5, uint32_t(i));
    TDovelBigUnsignedInteger num(1);
    num.ShiftLeft(p.Bits() + 125);  // 2^(bitlength - 1 + 125)
    TDovelBigUnsignedInteger q, r;
    num.DivMod(p, q, r);
    // The inverse entries are the quotient's floor plus one, even where the division is exact: for
    // i = 0 the entry is 2^125 + 1.
    q.Add(1u);
    TDovelBigUnsignedInteger entry(RyuPow5InvSplit[i][1]);
    entry.ShiftLeft(64);
    entry.Add(TDovelBigUnsignedInteger(RyuPow5InvSplit[i][0]));
    ASSERT_EQ(entry.Compare(q), 0) << i;
  }
}

TEST(DovelTableTests, EiselLemireTableIsTruncatedPowerOfFive) {
  for (int q = EiselLemireMinExponent; q <= EiselLemireMaxExponent; q += 5) {
    TDovelBigUnsignedInteger expected;
    if (q >= 0) {
      expected = Pow(5, uint32_t(q));
      const int bits = expected.Bits() + 1;
      if (bits > 128) expected.ShiftRight(bits - 128);
      else expected.ShiftLeft(128 - bits);
    } else {
      const TDovelBigUnsignedInteger p = Pow(5, uint32_t(-q));
      TDovelBigUnsignedInteger num(1);
      // The quotient must have its top bit at position 127. For 5^1, 2^129 / 5 only reaches bit
      // 126, so the numerator is doubled and divided again; doubling the quotient instead would
      // lose its last bit.
      num.ShiftLeft(p.Bits() + 127);
      TDovelBigUnsignedInteger r;
      num.DivMod(p, expected, r);
      if (expected.Bits() < 127) {
        num.ShiftLeft(1);
        num.DivMod(p, expected, r);
      }
    }
    // The tables start at the lowest exponent, so that one sits at index 0.
    const int index = q - EiselLemireMinExponent;
    TDovelBigUnsignedInteger entry(EiselLemirePow5High[index]);
    entry.ShiftLeft(64);
    entry.Add(TDovelBigUnsignedInteger(EiselLemirePow5Low[index]));
    ASSERT_EQ(entry.Compare(expected), 0) << q;
  }
}

TEST(DovelTableTests, FixedPointLogarithmsAreExact) {
  // Small case: for e = 3, 5^3 = 125 gives Log2Pow5 6 and Pow5Bits 7. Pow5Bits is checked against
  // the big integer, the other two against long double logarithms.
  for (int e = 1; e <= 1650; ++e) {
    ASSERT_EQ(Log10Pow2(e), int(std::floor(e * std::log10(2.0L)))) << e;
    ASSERT_EQ(Log2Pow5(e), int(std::floor(e * std::log2(5.0L)))) << e;
    ASSERT_EQ(Pow5Bits(e), Pow(5, uint32_t(e)).Bits() + 1) << e;
  }
  for (int e = 1; e <= 2620; ++e) ASSERT_EQ(Log10Pow5(e), int(std::floor(e * std::log10(5.0L)))) << e;
}

}  // namespace dovelArithmeticTestUnit
