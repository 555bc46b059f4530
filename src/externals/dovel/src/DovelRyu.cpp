// Shortest round-trip digits of a double by the Ryu algorithm, and the Ryu text layout.

#include "Dovel.h"
#include "DovelTables.h"

namespace Dovel {

namespace {

constexpr int32_t DoubleBias = 1023;
constexpr int32_t DoubleMantissaBits = 52;

// Stands for Mantissa * 10^Exponent; the sign is not carried here, so RyuDoubleToString writes it
// separately.
struct TDecimal {
  uint64_t Mantissa;
  int32_t Exponent;
};

// Whole numbers from 1 to below 2^53 are their own shortest digits.
bool DoubleToDecimalSmallInt(uint64_t ieeeMantissa, uint32_t ieeeExponent, TDecimal& v) {
  const uint64_t m2 = (1ull << DoubleMantissaBits) | ieeeMantissa;
  const int32_t e2 = int32_t(ieeeExponent) - DoubleBias - DoubleMantissaBits;
  // Beyond these limits the value is 2^53 or more, or below 1, which also turns away subnormals,
  // so the shift by -e2 stays within 0 to 52. For 5.0 the exponent field is 1025, e2 is -50, m2 is
  // 5 << 50, its low 50 bits are zero and the result is 5.
  if (e2 > 0 || e2 < -52) return false;
  const uint64_t mask = (1ull << -e2) - 1;
  if ((m2 & mask) != 0) return false;
  v.Mantissa = m2 >> -e2;
  v.Exponent = 0;
  return true;
}

// The three products of Ryu's interval: middle (returned), upper and lower ends.
uint64_t MulShiftAll64(uint64_t m, const uint64_t* entry, int32_t j, uint64_t& vp, uint64_t& vm,
                       uint32_t mmShift) {
  // The ends are the halfway points to the neighbouring doubles, scaled by 4 to stay whole: 4m + 2
  // above, and 4m - 2 or 4m - 1 below, depending on mmShift.
  vp = MulShift64(4 * m + 2, entry, j);
  vm = MulShift64(4 * m - 1 - mmShift, entry, j);
  return MulShift64(4 * m, entry, j);
}

// Scales the value and both interval ends to decimal, then cuts digits off the three in step until
// cutting more would leave the interval. The two flags record whether what was cut from vm and vr
// was exactly zero, which decides ties and whether the lower end itself may be the answer.
TDecimal DoubleToDecimal(uint64_t ieeeMantissa, uint32_t ieeeExponent) {
  int32_t e2;
  uint64_t m2;
  if (ieeeExponent == 0) {
    // Subnormals share the exponent of field value 1 but have no implicit bit; the extra -2 pays
    // for the factor 4 in mv.
    e2 = 1 - DoubleBias - DoubleMantissaBits - 2;
    m2 = ieeeMantissa;
  } else {
    e2 = int32_t(ieeeExponent) - DoubleBias - DoubleMantissaBits - 2;
    m2 = (1ull << DoubleMantissaBits) | ieeeMantissa;
  }
  // A tie rounds to the even mantissa, so when m2 is even the interval ends still read back as
  // this double and may be used.
  const bool acceptBounds = (m2 & 1) == 0;
  const uint64_t mv = 4 * m2;
  // Zero at a power of two, where the lower neighbour is half as far away as the upper one.
  const uint32_t mmShift = ieeeMantissa != 0 || ieeeExponent <= 1;

  uint64_t vr, vp, vm;
  int32_t e10;
  bool vmIsTrailingZeros = false, vrIsTrailingZeros = false;
  if (e2 >= 0) {
    // Taking one power of ten less leaves an extra digit in vr, so the loops below see a digit to
    // round on.
    const int32_t q = Log10Pow2(e2) - (e2 > 3);
    e10 = q;
    const int32_t k = RyuPow5InvBitCount + Pow5Bits(q) - 1;
    const int32_t i = -e2 + q + k;
    vr = MulShiftAll64(m2, RyuPow5InvSplit[q], i, vp, vm, mmShift);
    if (q <= 21) {
      // At most one of mp, mv and mm is a multiple of 5.
      if (mv % 5 == 0) {
        vrIsTrailingZeros = MultipleOfPowerOf5(mv, q);
      } else if (acceptBounds) {
        vmIsTrailingZeros = MultipleOfPowerOf5(mv - 1 - mmShift, q);
      } else {
        // With an odd mantissa an exact upper end is not allowed, so vp steps just below it.
        vp -= MultipleOfPowerOf5(mv + 2, q) ? 1 : 0;
      }
    }
  } else {
    // For 0.1, e2 is -58, q is 39 and i is 19: vr becomes mv * 5^19 / 2^39, about 10^18, with e10
    // = -19.
    const int32_t q = Log10Pow5(-e2) - (-e2 > 1);
    e10 = q + e2;
    const int32_t i = -e2 - q;
    const int32_t k = Pow5Bits(i) - RyuPow5BitCount;
    const int32_t j = q - k;
    vr = MulShiftAll64(m2, RyuPow5Split[i], j, vp, vm, mmShift);
    if (q <= 1) {
      // mv is a multiple of 4, so dividing by 2^q is exact; mv - 2 is even as well, while mv - 1
      // is odd.
      vrIsTrailingZeros = true;
      if (acceptBounds) vmIsTrailingZeros = mmShift == 1;
      else --vp;
    } else if (q < 63) {
      vrIsTrailingZeros = MultipleOfPowerOf2(mv, q);
    }
  }

  // Remove digits while the interval allows.
  int32_t removed = 0;
  uint8_t lastRemovedDigit = 0;
  uint64_t output;
  if (vmIsTrailingZeros || vrIsTrailingZeros) {
    for (;;) {
      const uint64_t vpDiv10 = vp / 10, vmDiv10 = vm / 10;
      // Once both ends agree without their last digit, no shorter number lies between them.
      if (vpDiv10 <= vmDiv10) break;
      const uint32_t vmMod10 = uint32_t(vm - 10 * vmDiv10);
      const uint64_t vrDiv10 = vr / 10;
      const uint32_t vrMod10 = uint32_t(vr - 10 * vrDiv10);
      vmIsTrailingZeros &= vmMod10 == 0;
      // Tests the previously removed digit before it is overwritten, so the flag covers the digits
      // below the latest one.
      vrIsTrailingZeros &= lastRemovedDigit == 0;
      lastRemovedDigit = uint8_t(vrMod10);
      vr = vrDiv10;
      vp = vpDiv10;
      vm = vmDiv10;
      ++removed;
    }
    // The lower end is exact and allowed here, so its trailing zeros can go too, even though the
    // ends no longer differ.
    if (vmIsTrailingZeros) {
      for (;;) {
        const uint64_t vmDiv10 = vm / 10;
        const uint32_t vmMod10 = uint32_t(vm - 10 * vmDiv10);
        if (vmMod10 != 0) break;
        const uint64_t vpDiv10 = vp / 10, vrDiv10 = vr / 10;
        const uint32_t vrMod10 = uint32_t(vr - 10 * vrDiv10);
        vrIsTrailingZeros &= lastRemovedDigit == 0;
        lastRemovedDigit = uint8_t(vrMod10);
        vr = vrDiv10;
        vp = vpDiv10;
        vm = vmDiv10;
        ++removed;
      }
    }
    // Exactly halfway (....50...0): round half to even.
    if (vrIsTrailingZeros && lastRemovedDigit == 5 && vr % 2 == 0) lastRemovedDigit = 4;
    // Goes up by one when vr has sunk to a lower end that may not be used, or when the last
    // removed digit asks for it.
    output = vr + (((vr == vm && (!acceptBounds || !vmIsTrailingZeros)) || lastRemovedDigit >= 5) ? 1 : 0);
  } else {
    bool roundUp = false;
    const uint64_t vpDiv100 = vp / 100, vmDiv100 = vm / 100;
    if (vpDiv100 > vmDiv100) {
      const uint64_t vrDiv100 = vr / 100;
      const uint32_t vrMod100 = uint32_t(vr - 100 * vrDiv100);
      // Neither flag is set on this path, so an exact tie needs no handling and the removed digits
      // alone decide.
      roundUp = vrMod100 >= 50;
      vr = vrDiv100;
      vp = vpDiv100;
      vm = vmDiv100;
      removed += 2;
    }
    for (;;) {
      const uint64_t vpDiv10 = vp / 10, vmDiv10 = vm / 10;
      if (vpDiv10 <= vmDiv10) break;
      const uint64_t vrDiv10 = vr / 10;
      const uint32_t vrMod10 = uint32_t(vr - 10 * vrDiv10);
      roundUp = vrMod10 >= 5;
      vr = vrDiv10;
      vp = vpDiv10;
      vm = vmDiv10;
      ++removed;
    }
    output = vr + ((vr == vm || roundUp) ? 1 : 0);
  }
  return TDecimal{output, e10 + removed};
}

int32_t DecimalLength17(uint64_t v) {
  int32_t n = 1;
  while (v >= 10 && n < 17) {
    v /= 10;
    ++n;
  }
  return n;
}

}  // namespace

// Ignores the sign bit and expects a finite, nonzero value; RyuDoubleToString filters out the rest
// first.
void DoubleToShortestDecimal(double value, uint64_t& mantissa, int32_t& exponent) {
  const uint64_t bits = DoubleBits(value);
  const uint64_t ieeeMantissa = bits & ((1ull << DoubleMantissaBits) - 1);
  const uint32_t ieeeExponent = uint32_t((bits >> DoubleMantissaBits) & 0x7FF);
  TDecimal v;
  if (DoubleToDecimalSmallInt(ieeeMantissa, ieeeExponent, v)) {
    // Ends because the small-integer path yields at least 1. 1200 becomes 12 with exponent 2.
    while (v.Mantissa % 10 == 0) {
      v.Mantissa /= 10;
      ++v.Exponent;
    }
  } else {
    v = DoubleToDecimal(ieeeMantissa, ieeeExponent);
  }
  mantissa = v.Mantissa;
  exponent = v.Exponent;
}

std::string RyuDoubleToString(double value, bool exponential) {
  if (IsNaN(value)) return "NaN";
  if (IsInfinite(value)) return IsNegative(value) ? "-Infinity" : "Infinity";
  if (IsZero(value)) {
    const char* text = exponential ? "0e0" : "0";
    return IsNegative(value) ? std::string("-") + text : std::string(text);
  }
  char buffer[128];
  int n = 0;
  if (IsNegative(value)) buffer[n++] = '-';
  uint64_t m;
  int32_t e;
  DoubleToShortestDecimal(value, m, e);
  char digits[17];
  const int32_t length = DecimalLength17(m);
  for (int32_t k = length - 1; k >= 0; --k) {
    digits[k] = char('0' + m % 10);
    m /= 10;
  }
  const int32_t i = e + length - 1;  // exponent of the first digit
  // Plain notation covers first-digit exponents -8 to 8: 123456789 is written as is, 1234567890 as
  // 1.23456789E9.
  if (exponential || i > 8 || i < -8) {
    buffer[n++] = digits[0];
    if (length > 1) {
      buffer[n++] = '.';
      for (int32_t k = 1; k < length; ++k) buffer[n++] = digits[k];
    }
    buffer[n++] = 'E';
    if (i < 0) buffer[n++] = '-';
    const std::string exp = std::to_string(i < 0 ? -i : i);
    for (char c : exp) buffer[n++] = c;
  } else if (i < 0) {
    buffer[n++] = '0';
    buffer[n++] = '.';
    // For 0.00125 the digits are 125 and i is -3, giving two zeros after the point.
    for (int32_t k = 0; k < -i - 1; ++k) buffer[n++] = '0';
    for (int32_t k = 0; k < length; ++k) buffer[n++] = digits[k];
  } else {
    for (int32_t k = 0; k < length; ++k) {
      buffer[n++] = digits[k];
      // The point is written when digits follow it, so whole numbers end without one; 1200 has
      // digits 12 and i = 3, and the next loop adds two zeros.
      if (k == i && k + 1 < length) buffer[n++] = '.';
    }
    for (int32_t k = length; k <= i; ++k) buffer[n++] = '0';
  }
  return std::string(buffer, size_t(n));
}

}  // namespace Dovel
