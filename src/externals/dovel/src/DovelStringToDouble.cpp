// Text to double: the cascade of ConvertStringToDouble and its two fast methods (Clinger's fast
// path with Eisel-Lemire, and Ryu's string-to-double step).

#include <algorithm>

#include "Dovel.h"
#include "DovelTables.h"
#include "FloatControl.h"

namespace Dovel {

namespace {

// The list stops at 1e22 because 5^22 is below 2^53 and 5^23 is not, so these powers are exact
// doubles.
constexpr double ExactPowersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

void SetOK(bool* ok, bool value) {
  if (ok) *ok = value;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The floating-point product in ComputeFloat64 depends on the current rounding and precision
// modes; when this returns false, integer arithmetic does the work instead.
bool PlainBinary64Arithmetic() {
  using namespace Platform;
  const TFloatPrecisionMode precision = GetPrecisionMode();
  return GetRoundingMode() == TFloatRoundingMode::Nearest &&
         (precision == TFloatPrecisionMode::Double || precision == TFloatPrecisionMode::Extended);
}

}  // namespace

// Computes mantissa * 10^exponent. When ok ends up false the returned 0.0 is no result but means
// undecided, and ConvertStringToDouble moves on to a slower method.
double ComputeFloat64(int64_t exponent, uint64_t mantissa, bool negative, bool* ok) {
  SetOK(ok, false);
  // Clinger's fast path: both operands exact, one correctly rounded product.
  if (exponent >= 0 && exponent <= 22 && mantissa <= (1ull << 53) - 1 && PlainBinary64Arithmetic()) {
    const double v = double(mantissa) * ExactPowersOfTen[exponent];
    SetOK(ok, true);
    return negative ? -v : v;
  }
  // Must come before the count of leading zeros, which is undefined for 0, and before the range
  // check, so that zero is accepted with any exponent.
  if (mantissa == 0) {
    SetOK(ok, true);
    return Signed(0, negative);
  }
  if (exponent < EiselLemireMinExponent || exponent > EiselLemireMaxExponent) return 0.0;

  // Eisel-Lemire with the truncated 128-bit power table.
  const int32_t q = int32_t(exponent);
  const int32_t index = q - EiselLemireMinExponent;
  const int32_t clz = __builtin_clzll(mantissa);
  const uint64_t man = mantissa << clz;
  // floor(q * log2(10)) + 64 + bias - clz.
  int64_t retExp2 = int64_t((217706 * int64_t(q)) >> 16) + 64 + 1023 - clz;

  uint64_t xHi;
  uint64_t xLo = UMul128(man, EiselLemirePow5High[index], xHi);
  // The table word is truncated, so the true product may be larger by up to man. That matters when
  // the addition overflows xLo and the nine ones above it would pass the carry into the kept bits.
  if ((xHi & 0x1FF) == 0x1FF && xLo + man < man) {
    // The product with the high word alone is ambiguous: refine with the low word.
    uint64_t yHi;
    const uint64_t yLo = UMul128(man, EiselLemirePow5Low[index], yHi);
    uint64_t mergedHi = xHi;
    const uint64_t mergedLo = xLo + yHi;
    if (mergedLo < xLo) ++mergedHi;
    // Even the 128-bit power leaves the carry open, so give up.
    if ((mergedHi & 0x1FF) == 0x1FF && mergedLo + 1 == 0 && yLo + man < man) return 0.0;
    xHi = mergedHi;
    xLo = mergedLo;
  }
  const uint64_t msb = xHi >> 63;
  // Keeps 54 bits whether or not the product's top bit is set: 53 for the significand and one for
  // rounding.
  uint64_t retMantissa = xHi >> (msb + 9);
  retExp2 -= int64_t(1 ^ msb);
  // The value may lie exactly halfway between two doubles: undecidable here.
  if (xLo == 0 && (xHi & 0x1FF) == 0 && (retMantissa & 3) == 1) return 0.0;
  retMantissa += retMantissa & 1;
  retMantissa >>= 1;
  // Rounding up a significand of 53 ones gives 2^53, so it is halved and the exponent raised.
  if (retMantissa >> 53) {
    retMantissa >>= 1;
    ++retExp2;
  }
  // Subnormal and overflowing results are left to the later methods.
  if (retExp2 < 1 || retExp2 > 2046) return 0.0;
  SetOK(ok, true);
  return Signed((uint64_t(retExp2) << 52) | (retMantissa & 0x000FFFFFFFFFFFFFull), negative);
}

// Accepts repeated signs, each minus flipping the result, but no surrounding blanks: the whole
// text must be consumed. For 1.25e3 it passes on mantissa 125 and exponent -2 + 3 = 1.
double EiselLemireStringToDouble(const char* text, int32_t length, bool* ok) {
  SetOK(ok, false);
  constexpr uint64_t MantissaLimit = 999999999999999990ull;
  int32_t i = 0;
  bool negative = false;
  while (i < length && (text[i] == '+' || text[i] == '-')) negative ^= text[i++] == '-';
  uint64_t mantissa = 0;
  int64_t exponent = 0;
  bool anyDigit = false;
  while (i < length && IsDigit(text[i])) {
    mantissa = mantissa * 10 + uint64_t(text[i++] - '0');
    anyDigit = true;
    // Stops before a digit could be lost; below the limit, the next mantissa * 10 + 9 still fits
    // in 64 bits.
    if (mantissa >= MantissaLimit) return 0.0;
  }
  if (i < length && text[i] == '.') {
    ++i;
    while (i < length && IsDigit(text[i])) {
      mantissa = mantissa * 10 + uint64_t(text[i++] - '0');
      --exponent;
      anyDigit = true;
      if (mantissa >= MantissaLimit) return 0.0;
    }
  }
  if (!anyDigit) return 0.0;
  if (i < length && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    if (i >= length || !IsDigit(text[i])) return 0.0;
    int64_t value = 0;
    while (i < length && IsDigit(text[i])) {
      value = value * 10 + (text[i++] - '0');
      // Saturating keeps a very long exponent from overflowing value.
      if (value > ExponentLimit) value = ExponentLimit;
    }
    exponent += negativeExponent ? -value : value;
  }
  if (i != length) return 0.0;
  return ComputeFloat64(mantissa == 0 ? 0 : exponent, mantissa, negative, ok);
}

// Keeps at most 17 significant digits and rounds that shortened number. The reported digitCount
// includes dropped digits, so the caller can tell when the result rests on a cut-off mantissa; it
// is not written for zero, NaN, infinity words or failures, so the caller must initialise it.
double RyuStringToDouble(const char* text, int32_t length, bool* ok, int32_t* digitCount) {
  SetOK(ok, false);
  int32_t i = 0;
  while (i < length && uint8_t(text[i]) <= 32) ++i;
  bool negative = false;
  while (i < length && (text[i] == '+' || text[i] == '-')) negative ^= text[i++] == '-';
  if (length - i >= 3) {
    if (MatchLetters(text + i, length - i, "NAN")) {
      SetOK(ok, true);
      return Signed(QuietNaN, negative);
    }
    if (MatchLetters(text + i, length - i, "INF")) {
      SetOK(ok, true);
      return Signed(PositiveInfinity, negative);
    }
  }
  uint64_t mantissa = 0;
  int32_t kept = 0;
  int64_t dropped = 0, droppedTotal = 0, afterPoint = 0;
  bool point = false;
  for (; i < length; ++i) {
    const char c = text[i];
    if (c == '.') {
      if (point) return 0.0;
      point = true;
      continue;
    }
    if (!IsDigit(c)) break;
    if (kept < 17) {
      if (point) ++afterPoint;
      // Leading zeros are not kept but still count in afterPoint: 0.0012 gives mantissa 12, kept 2
      // and afterPoint 4.
      if (kept > 0 || c != '0') {
        mantissa = mantissa * 10 + uint64_t(c - '0');
        ++kept;
      }
    } else {
      // A dropped digit before the point still scales the value; after it, it does not.
      ++droppedTotal;
      if (!point) ++dropped;
    }
  }
  int64_t exponent = 0;
  if (i < length) {
    if (text[i] != 'e' && text[i] != 'E') return 0.0;
    ++i;
    bool negativeExponent = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    for (; i < length; ++i) {
      if (!IsDigit(text[i])) return 0.0;
      // Saturating, so that the digit count below still takes part in the decision.
      exponent = exponent * 10 + (text[i] - '0');
      if (exponent > ExponentLimit) exponent = ExponentLimit;
    }
    if (negativeExponent) exponent = -exponent;
  }
  const int64_t e10 = exponent + dropped - afterPoint;
  if (mantissa == 0) {
    SetOK(ok, true);
    return Signed(0, negative);
  }
  // The magnitude lies from 10^(d-1) to below 10^d. At d = -324 or less it is under half the
  // smallest subnormal, about 2.5e-324, and rounds to zero.
  const int64_t d = e10 + kept;
  if (d <= -324) {
    SetOK(ok, true);
    return Signed(0, negative);
  }
  // At least 10^309, above the largest double; leaving here keeps such exponents away from the
  // power tables. ok stays false.
  if (d >= 310) return Signed(PositiveInfinity, negative);

  const int32_t q10 = int32_t(e10);
  int32_t e2;
  uint64_t m2;
  bool trailingZeros;
  const int32_t log2m10 = FloorLog2(mantissa);
  if (q10 >= 0) {
    // Picks e2 so that m2 = mantissa * 10^q10 / 2^e2 has at least 54 bits, enough for the
    // significand and a rounding bit.
    e2 = log2m10 + q10 + Log2Pow5(q10) - (52 + 1);
    const int32_t j = e2 - q10 - CeilLog2Pow5(q10) + RyuPow5BitCount;
    m2 = MulShift64(mantissa, RyuPow5Split[q10], j);
    // True when that division by a power of two leaves no remainder, which the tie test below
    // needs to know.
    trailingZeros = e2 < q10 || (e2 - q10 < 64 && MultipleOfPowerOf2(mantissa, e2 - q10));
  } else {
    e2 = log2m10 + q10 - CeilLog2Pow5(-q10) - (52 + 1);
    const int32_t j = e2 - q10 + CeilLog2Pow5(-q10) - 1 + RyuPow5InvBitCount;
    m2 = MulShift64(mantissa, RyuPow5InvSplit[-q10], j);
    trailingZeros = MultipleOfPowerOf5(mantissa, -q10);
  }
  // Zero stands for a subnormal result.
  int32_t ieeeE2 = std::max(0, e2 + 1023 + FloorLog2(m2));
  if (ieeeE2 > 0x7FE) {
    SetOK(ok, true);
    if (digitCount) *digitCount = int32_t(std::min<int64_t>(kept + droppedTotal, INT32_MAX));
    return Signed(PositiveInfinity, negative);
  }
  // Subnormals use the scale of exponent 1, so more bits are shifted out for smaller values.
  const int32_t shift = (ieeeE2 == 0 ? 1 : ieeeE2) - e2 - 1023 - 52;
  // A tie also needs zeros in the bits of m2 below the rounding bit.
  trailingZeros &= (m2 & ((1ull << (shift - 1)) - 1)) == 0;
  const uint64_t lastRemovedBit = (m2 >> (shift - 1)) & 1;
  const bool roundUp = lastRemovedBit != 0 && (!trailingZeros || ((m2 >> shift) & 1) != 0);
  uint64_t ieeeM2 = (m2 >> shift) + (roundUp ? 1 : 0);
  ieeeM2 &= (1ull << 52) - 1;
  // A carry out of the fraction leaves it zero and belongs to the next exponent. This also turns
  // the largest subnormal into the smallest normal, and the largest finite value into infinity.
  if (ieeeM2 == 0 && roundUp) ++ieeeE2;
  SetOK(ok, true);
  if (digitCount) *digitCount = int32_t(std::min<int64_t>(kept + droppedTotal, INT32_MAX));
  return Signed((uint64_t(ieeeE2) << 52) | ieeeM2, negative);
}

// Tries the methods from fast to general and stops at the first that settles the value. The fast
// ones and AlgorithmMStringToDouble run for rmNearest only; other modes go straight to
// FallbackStringToDouble, whose verdict is then final.
double ConvertStringToDouble(const char* text, int32_t length, TDovelRoundingMode mode, bool* ok,
                             int32_t base) {
  if (length < 0) length = 0;
  bool good = false;
  double result = 0.0;
  bool settled = false;
  if (mode == rmNearest && (base < 0 || base == 10)) {
    result = EiselLemireStringToDouble(text, length, &good);
    settled = good;
    if (!settled) {
      int32_t digits = 0;
      result = RyuStringToDouble(text, length, &good, &digits);
      // Beyond 17 digits the dropped ones could change the rounding, so a good result is still
      // discarded.
      settled = good && digits <= 17;
    }
  }
  if (!settled && mode == rmNearest) {
    result = AlgorithmMStringToDouble(text, length, &good, base);
    settled = good;
  }
  if (!settled) result = FallbackStringToDouble(text, length, mode, &good, base);
  SetOK(ok, good);
  return result;
}

double ConvertStringToDouble(const std::string& text, TDovelRoundingMode mode, bool* ok, int32_t base) {
  // Capping the size keeps the cast from producing a negative length, which would be read as empty
  // text.
  return ConvertStringToDouble(text.data(), int32_t(std::min<size_t>(text.size(), INT32_MAX)), mode, ok, base);
}
double EiselLemireStringToDouble(const std::string& text, bool* ok) {
  return EiselLemireStringToDouble(text.data(), int32_t(std::min<size_t>(text.size(), INT32_MAX)), ok);
}
double RyuStringToDouble(const std::string& text, bool* ok, int32_t* digitCount) {
  return RyuStringToDouble(text.data(), int32_t(std::min<size_t>(text.size(), INT32_MAX)), ok, digitCount);
}

}  // namespace Dovel
