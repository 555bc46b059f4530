#pragma once
// Constant tables and small helpers shared by the conversions (internal to Dovel).

#include <cstdint>

#include "Dovel.h"

namespace Dovel {

// binary64 bit patterns and the letter matching of "INF"/"NAN" that the text-to-double paths share.
inline constexpr uint64_t QuietNaN = 0x7FF8000000000000ull;
inline constexpr uint64_t PositiveInfinity = 0x7FF0000000000000ull;
inline constexpr uint64_t SignBit = 0x8000000000000000ull;

// Exponent digits saturate here: far beyond any text length (2^31), so a saturated exponent
// still decides the value correctly after the digit count is taken into account.
inline constexpr int64_t ExponentLimit = 1000000000000000ll;

inline double Signed(uint64_t bits, bool negative) { return DoubleFromBits(bits | (negative ? SignBit : 0)); }

inline char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

inline bool MatchLetters(const char* p, int32_t left, const char* word) {
  for (int32_t n = 0; word[n]; ++n)
    if (n >= left || Upper(p[n]) != word[n]) return false;
  return true;
}

inline constexpr int RyuPow5InvCount = 342;
inline constexpr int RyuPow5Count = 326;
inline constexpr int RyuPow5InvBitCount = 125;
inline constexpr int RyuPow5BitCount = 125;
extern const uint64_t RyuPow5InvSplit[RyuPow5InvCount][2];
extern const uint64_t RyuPow5Split[RyuPow5Count][2];

inline constexpr int EiselLemireMinExponent = -325;
inline constexpr int EiselLemireMaxExponent = 308;
inline constexpr int EiselLemireCount = EiselLemireMaxExponent - EiselLemireMinExponent + 1;
extern const uint64_t EiselLemirePow5High[EiselLemireCount];
extern const uint64_t EiselLemirePow5Low[EiselLemireCount];

// Fixed-point logarithms, exact over every binary64 exponent.
inline int32_t Log10Pow2(int32_t e) { return int32_t((uint32_t(e) * 78913u) >> 18); }         // 0..1650
inline int32_t Log10Pow5(int32_t e) { return int32_t((uint32_t(e) * 732923u) >> 20); }        // 0..2620
inline int32_t Log2Pow5(int32_t e) { return int32_t((uint32_t(e) * 1217359u) >> 19); }        // 0..3528
inline int32_t CeilLog2Pow5(int32_t e) { return Log2Pow5(e) + 1; }
inline int32_t Pow5Bits(int32_t e) { return int32_t(((uint32_t(e) * 1217359u) >> 19) + 1); }

inline int32_t Pow5Factor(uint64_t x) {
  constexpr uint64_t Inverse5 = 14757395258967641293ull;  // 5 * Inverse5 = 1 mod 2^64
  constexpr uint64_t NDiv5 = 3689348814741910323ull;      // (2^64 - 1) / 5
  int32_t count = 0;
  for (;;) {
    x *= Inverse5;
    if (x > NDiv5) break;
    ++count;
  }
  return count;
}
inline bool MultipleOfPowerOf5(uint64_t x, int32_t p) { return Pow5Factor(x) >= p; }
inline bool MultipleOfPowerOf2(uint64_t x, int32_t p) { return p >= 64 ? x == 0 : (x & ((1ull << p) - 1)) == 0; }

// The 192-bit product of m and a 128-bit table entry, shifted right by j (64 < j < 128).
inline uint64_t MulShift64(uint64_t m, const uint64_t* entry, int32_t j) {
  using u128 = unsigned __int128;
  const u128 low = u128(m) * entry[0];
  const u128 high = u128(m) * entry[1];
  const u128 sum = (low >> 64) + high;
  return uint64_t(sum >> (j - 64));
}

}  // namespace Dovel
