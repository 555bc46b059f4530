// The exact multi-precision reader: number text into any IEEE-style binary format, through a
// 768-bit normalised fraction; and the last-resort text-to-double conversion built on it.

#include <array>
#include <cstring>

#include <algorithm>

#include "Dovel.h"

namespace Dovel {

namespace {

constexpr int MantissaWords = 24;  // 768 bits
constexpr int MantissaBits = MantissaWords * 32;
constexpr int MaxDecimalDigits = 208;
// Written exponents saturate far beyond any text length; the total decimal scale (digits and
// written exponent together) saturates at 5000, past every binary64 value both ways.
constexpr int32_t ExponentReadLimit = 1000000000;
constexpr int64_t DecimalScaleLimit = 5000;

// The 768-bit fraction 0.M as one bit string; bit 0 is the most significant bit. Stored with
// the most significant word last (W[23]) so that carries run upwards in the array.
struct TMantissa {
  std::array<uint32_t, MantissaWords> W{};

  bool Bit(int p) const {
    if (p < 0 || p >= MantissaBits) return false;
    return (W[MantissaWords - 1 - p / 32] >> (31 - p % 32)) & 1;
  }
  void SetBit(int p) { W[MantissaWords - 1 - p / 32] |= 1u << (31 - p % 32); }
  void ClearBit(int p) { W[MantissaWords - 1 - p / 32] &= ~(1u << (31 - p % 32)); }
};

bool MantissaIsZero(const TMantissa& m) {
  for (uint32_t w : m.W)
    if (w) return false;
  return true;
}

// Shifts towards the less significant end; returns true when a set bit fell off the end.
bool MantissaShiftRight(TMantissa& m, int n) {
  if (n <= 0) return false;
  bool lost = false;
  if (n >= MantissaBits) {
    lost = !MantissaIsZero(m);
    m.W.fill(0);
    return lost;
  }
  const int words = n / 32, bits = n % 32;
  for (int i = 0; i < words; ++i) lost |= m.W[i] != 0;
  if (bits) lost |= (m.W[words] & ((1u << bits) - 1)) != 0;
  for (int i = 0; i < MantissaWords; ++i) {
    const int src = i + words;
    uint64_t v = src < MantissaWords ? m.W[src] : 0;
    if (bits) {
      const uint64_t above = src + 1 < MantissaWords ? m.W[src + 1] : 0;
      v = (v >> bits) | (above << (32 - bits));
    }
    m.W[i] = uint32_t(v);
  }
  return lost;
}

// Full product of two 768-bit fractions; the top 768 bits are kept (truncated). Returns the
// exponent adjustment: -1 when the product had to be shifted left by one to normalise.
int MantissaMultiply(TMantissa& a, const TMantissa& b) {
  std::array<uint32_t, 2 * MantissaWords> p{};
  for (int i = 0; i < MantissaWords; ++i) {
    uint64_t carry = 0;
    const uint64_t x = a.W[i];
    if (x == 0) continue;
    for (int j = 0; j < MantissaWords; ++j) {
      const uint64_t t = x * b.W[j] + p[i + j] + carry;
      p[i + j] = uint32_t(t);
      carry = t >> 32;
    }
    p[i + MantissaWords] = uint32_t(carry);
  }
  int adjust = 0;
  if ((p[2 * MantissaWords - 1] >> 31) == 0) {
    for (int i = 2 * MantissaWords - 1; i > 0; --i) p[i] = (p[i] << 1) | (p[i - 1] >> 31);
    p[0] <<= 1;
    adjust = -1;
  }
  for (int i = 0; i < MantissaWords; ++i) a.W[i] = p[i + MantissaWords];
  return adjust;
}

// Rounds at bit t: bits 0..t-1 are kept, bit t is the half bit, everything below is sticky
// (together with `lost`, bits already shifted out). Clears everything below bit t.
void MantissaRound(TMantissa& m, int t, TDovelRoundingMode mode, bool negative, bool lost) {
  const bool half = m.Bit(t);
  bool sticky = lost;
  for (int p = t + 1; p < MantissaBits && !sticky; ++p)
    if (m.Bit(p)) sticky = true;
  bool up = false;
  switch (mode) {
    case rmNearest: up = half && (sticky || m.Bit(t - 1)); break;  // RoundNear
    case rmUp: up = !negative && (half || sticky); break;          // RoundTowardsInfinity
    case rmDown: up = negative && (half || sticky); break;         // RoundAbsUp for negatives
    case rmTruncate: up = false; break;                            // RoundAbsDown
  }
  for (int p = t; p < MantissaBits; ++p) m.ClearBit(p);
  if (up) {
    // One unit in the last kept bit, carrying towards bit 0.
    for (int p = t - 1; p >= 0; --p) {
      if (m.Bit(p)) {
        m.ClearBit(p);
      } else {
        m.SetBit(p);
        break;
      }
    }
  }
}

enum class TValueKind { Number, Infinity, QuietNaN, SignallingNaN };

struct TReadState {
  const char* text;
  int32_t length;
  int32_t i = 0;
};

// Optional sign and decimal digits to the end of the text, saturating at `limit`.
bool ReadExponent(TReadState& s, int32_t limit, int32_t& exponent) {
  bool negative = false;
  if (s.i < s.length && (s.text[s.i] == '+' || s.text[s.i] == '-')) negative = s.text[s.i++] == '-';
  int64_t value = 0;
  for (; s.i < s.length; ++s.i) {
    const char c = s.text[s.i];
    if (c < '0' || c > '9') return false;
    if (value < limit) value = value * 10 + (c - '0');
    if (value > limit) value = limit;
  }
  exponent = int32_t(negative ? -value : value);
  return true;
}

const TMantissa& FactorFive() {
  static const TMantissa m = [] {
    TMantissa r;
    r.W[MantissaWords - 1] = 0xA0000000u;  // 0.101b
    return r;
  }();
  return m;
}

const TMantissa& FactorFifth() {
  static const TMantissa m = [] {
    TMantissa r;
    r.W.fill(0xCCCCCCCCu);  // 0.1100 1100 ...
    r.W[0] = 0xCCCCCCCDu;   // the last bit rounded up
    return r;
  }();
  return m;
}

bool ProcessDecimal(TReadState& s, TMantissa& m, int32_t& e) {
  uint8_t digits[MaxDecimalDigits];
  int count = 0;
  int32_t x = 0;  // value = 0.D x 10^x
  bool point = false, any = false;
  for (; s.i < s.length; ++s.i) {
    const char c = s.text[s.i];
    if (c == '.') {
      if (point) return false;
      point = true;
      continue;
    }
    if (c == 'E' || c == 'e') break;
    if (c < '0' || c > '9') return false;
    any = true;
    if (count == 0 && c == '0') {
      if (point) --x;
      continue;
    }
    if (!point) ++x;
    if (count < MaxDecimalDigits) digits[count++] = uint8_t(c - '0');
  }
  (void)any;
  int32_t exponent = 0;
  if (s.i < s.length) {
    ++s.i;
    if (!ReadExponent(s, ExponentReadLimit, exponent)) return false;
  }
  while (count > 0 && digits[count - 1] == 0) --count;
  m = TMantissa();
  e = 0;
  if (count == 0) return true;

  // The binary expansion of 0.D: the digit string as base-10^9 limbs, multiplied by 2^32 to
  // bring out 32 bits at a time.
  constexpr uint64_t Limb = 1000000000ull;
  uint64_t limbs[(MaxDecimalDigits + 8) / 9];
  const int limbCount = (count + 8) / 9;
  for (int k = 0; k < limbCount; ++k) {
    uint64_t v = 0;
    for (int d = 0; d < 9; ++d) {
      const int index = k * 9 + d;
      v = v * 10 + (index < count ? digits[index] : 0);
    }
    limbs[k] = v;
  }
  uint32_t bits[MantissaWords + 1];
  for (int w = 0; w < MantissaWords + 1; ++w) {
    uint64_t carry = 0;
    for (int k = limbCount - 1; k >= 0; --k) {
      const uint64_t t = (limbs[k] << 32) + carry;
      limbs[k] = t % Limb;
      carry = t / Limb;
    }
    bits[w] = uint32_t(carry);
  }
  // 0.D >= 0.1, so at most three leading zero bits; normalise them away into the exponent.
  const int lead = __builtin_clz(bits[0]);
  for (int w = 0; w < MantissaWords; ++w) {
    const uint32_t hi = bits[w] << lead;
    const uint32_t lo = lead ? bits[w + 1] >> (32 - lead) : 0;
    m.W[MantissaWords - 1 - w] = hi | lo;
  }
  e = -lead;

  // Scale by 10^x = 2^x * 5^x. The written exponent and the digit count are combined before
  // the total is bounded, so that many digits and a large opposite exponent cancel correctly.
  x = int32_t(std::max<int64_t>(-DecimalScaleLimit, std::min<int64_t>(int64_t(x) + exponent, DecimalScaleLimit)));
  e += x;
  if (x != 0) {
    const bool positive = x > 0;
    uint32_t n = uint32_t(positive ? x : -x);
    TMantissa power = positive ? FactorFive() : FactorFifth();
    int32_t powerExponent = positive ? 3 : -2;
    for (;;) {
      if (n & 1) e += powerExponent + MantissaMultiply(m, power);
      n >>= 1;
      if (n == 0) break;
      powerExponent = 2 * powerExponent + MantissaMultiply(power, TMantissa(power));
    }
  }
  return true;
}

bool ProcessNonDecimal(TReadState& s, int bitsPerDigit, TMantissa& m, int32_t& e) {
  m = TMantissa();
  e = 0;
  int filled = 0;
  int64_t digitExponent = 0;  // in digits
  bool point = false, started = false;
  int lead = 0;
  for (; s.i < s.length; ++s.i) {
    const char c = s.text[s.i];
    if (c == '.') {
      if (point) return false;
      point = true;
      continue;
    }
    if (c == 'P' || c == 'p') break;
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    if (d >= (1 << bitsPerDigit)) return false;
    if (!started) {
      if (d == 0) {
        if (point) --digitExponent;
        continue;
      }
      started = true;
      lead = bitsPerDigit - 1 - (31 - __builtin_clz(uint32_t(d)));
    }
    if (!point) ++digitExponent;
    for (int b = started && filled == 0 ? bitsPerDigit - 1 - lead : bitsPerDigit - 1; b >= 0; --b) {
      if (filled < MantissaBits && ((d >> b) & 1)) m.SetBit(filled);
      if (filled < MantissaBits) ++filled;
    }
  }
  int32_t exponent = 0;
  if (s.i < s.length) {
    ++s.i;
    if (!ReadExponent(s, ExponentReadLimit, exponent)) return false;
  }
  if (!started) return true;
  // Far beyond every format's range either way; keeps the arithmetic in 32 bits.
  const int64_t wide = digitExponent * bitsPerDigit - lead + exponent;
  e = int32_t(std::max<int64_t>(-(int64_t(1) << 30), std::min<int64_t>(wide, int64_t(1) << 30)));
  return true;
}

bool ProcessToPackedBCD(TReadState& s, bool negative, uint8_t* destination, TDovelIEEEFormat format) {
  if (format.Bytes != 10) return false;
  for (int32_t k = s.i; k < s.length; ++k)
    if (s.text[k] < '0' || s.text[k] > '9') return false;
  uint8_t bytes[10] = {};
  int n = 0;
  for (int32_t k = s.length - 1; k >= s.i && n < 18; --k, ++n) {
    const uint8_t d = uint8_t(s.text[k] - '0');
    bytes[n / 2] |= n % 2 ? uint8_t(d << 4) : d;
  }
  bytes[9] = negative ? 0x80 : 0;
  std::memcpy(destination, bytes, 10);
  return true;
}

}  // namespace

bool StringToFloat(const char* text, int32_t length, void* destination, TDovelIEEEFormat format,
                   TDovelRoundingMode roundingMode, bool flushSubnormals, int32_t base) {
  TReadState s{text, length < 0 ? 0 : length};
  while (s.i < s.length && uint8_t(text[s.i]) >= 1 && uint8_t(text[s.i]) <= 32) ++s.i;
  bool negative = false;
  while (s.i < s.length && (text[s.i] == '+' || text[s.i] == '-')) negative ^= text[s.i++] == '-';

  auto upper = [&](int k) {
    const char c = text[s.i + k];
    return c >= 'a' && c <= 'z' ? char(c - 32) : c;
  };
  const int32_t left = s.length - s.i;
  TValueKind kind = TValueKind::Number;
  TMantissa m;
  int32_t e = 0;
  bool ok = true;
  if (left >= 3 && upper(0) == 'I' && upper(1) == 'N' && upper(2) == 'F') {
    kind = TValueKind::Infinity;
  } else if (left >= 3 && upper(0) == 'N' && upper(1) == 'A' && upper(2) == 'N') {
    kind = TValueKind::QuietNaN;
  } else if (left >= 4 && upper(0) == 'S' && upper(1) == 'N' && upper(2) == 'A' && upper(3) == 'N') {
    kind = TValueKind::SignallingNaN;
  } else if (left >= 4 && upper(0) == 'Q' && upper(1) == 'N' && upper(2) == 'A' && upper(3) == 'N') {
    kind = TValueKind::QuietNaN;
  } else {
    int bitsPerDigit = 0;  // 0: decimal
    switch (base) {
      case 2: bitsPerDigit = 1; break;
      case 4: bitsPerDigit = 2; break;
      case 8: bitsPerDigit = 3; break;
      case 16: bitsPerDigit = 4; break;
      case 10: break;
      default:
        if (left >= 2 && text[s.i] == '0') {
          switch (text[s.i + 1]) {
            case 'H': case 'X': case 'h': case 'x': bitsPerDigit = 4; s.i += 2; break;
            case 'O': case 'Q': case 'o': case 'q': bitsPerDigit = 3; s.i += 2; break;
            case 'B': case 'Y': case 'b': case 'y': bitsPerDigit = 1; s.i += 2; break;
            case 'D': case 'T': case 'd': case 't': s.i += 2; break;
            case 'P': case 'p':
              s.i += 2;
              return ProcessToPackedBCD(s, negative, static_cast<uint8_t*>(destination), format);
            default: break;
          }
        } else if (left >= 1 && text[s.i] == '$') {
          bitsPerDigit = 4; ++s.i;
        } else if (left >= 1 && text[s.i] == '&') {
          bitsPerDigit = 3; ++s.i;
        } else if (left >= 1 && text[s.i] == '%') {
          bitsPerDigit = 1; ++s.i;
        }
        break;
    }
    ok = bitsPerDigit == 0 ? ProcessDecimal(s, m, e) : ProcessNonDecimal(s, bitsPerDigit, m, e);
    if (!ok) kind = TValueKind::QuietNaN;
  }

  // Encoding.
  const int t = format.Bytes * 8;
  const int eb = format.ExponentBits;
  const int explicitBit = format.ExplicitOne ? 1 : 0;
  const int32_t b1 = int32_t(1) << (eb - 1);
  const int32_t maxExponent = 2 * b1 - 1;
  auto storeExponent = [&](TMantissa& r, int32_t biased) {
    for (int k = 0; k < eb; ++k) {
      if ((biased >> (eb - 1 - k)) & 1) r.SetBit(1 + k);
      else r.ClearBit(1 + k);
    }
  };
  TMantissa r;
  if (kind == TValueKind::Number && MantissaIsZero(m)) {
    // Zero: only the sign.
  } else if (kind == TValueKind::Number) {
    const int32_t e1 = e - 1;
    if (e1 > b1 - 1) {
      kind = TValueKind::Infinity;
    } else if (e1 < 2 - b1) {
      r = m;
      const int64_t shift = int64_t(eb) + explicitBit + (int64_t(2) - b1 - e1);
      const bool lost = MantissaShiftRight(r, int(std::min<int64_t>(shift, MantissaBits)));
      MantissaRound(r, t, roundingMode, negative, lost);
      if (r.Bit(eb + explicitBit)) {
        // Rounded up to the smallest normal.
        if (!explicitBit) r.ClearBit(eb);
        storeExponent(r, 1);
      } else {
        bool zero = true;
        for (int p = 0; p < t && zero; ++p)
          if (r.Bit(p)) zero = false;
        if (flushSubnormals || zero) r = TMantissa();
      }
    } else {
      int32_t biased = e1 + b1 - 1;
      r = m;
      MantissaShiftRight(r, eb + explicitBit);
      MantissaRound(r, t, roundingMode, negative, false);
      if (r.Bit(eb + explicitBit - 1)) {
        MantissaShiftRight(r, 1);
        ++biased;
      }
      if (biased >= maxExponent) {
        kind = TValueKind::Infinity;
      } else {
        if (!explicitBit) r.ClearBit(eb);
        storeExponent(r, biased);
      }
    }
  }
  if (kind != TValueKind::Number) {
    r = TMantissa();
    storeExponent(r, maxExponent);
    if (explicitBit) r.SetBit(1 + eb);
    if (kind == TValueKind::QuietNaN) r.SetBit(1 + eb + explicitBit);
    if (kind == TValueKind::SignallingNaN) r.SetBit(t - 1);
  }
  if (negative) r.SetBit(0);
  uint8_t* out = static_cast<uint8_t*>(destination);
  for (int byte = 0; byte < format.Bytes; ++byte) {
    uint8_t v = 0;
    for (int k = 0; k < 8; ++k)
      if (r.Bit(t - 1 - (byte * 8 + k))) v |= uint8_t(1u << k);
    out[byte] = v;
  }
  return ok;
}

double FallbackStringToDouble(const char* text, int32_t length, TDovelRoundingMode mode, bool* ok,
                              int32_t base) {
  uint8_t wide[64];
  if (!StringToFloat(text, length, wide, IEEEFormat512, rmNearest, false, base)) {
    if (ok) *ok = false;
    return DoubleFromBits(0x7FF8000000000000ull);
  }
  if (ok) *ok = true;
  // The 512-bit layout: sign bit 511, exponent bits 510..488, fraction bits 487..0.
  auto bit = [&](int p) { return (wide[p / 8] >> (p % 8)) & 1; };
  const bool negative = bit(511);
  const uint64_t sign = negative ? 0x8000000000000000ull : 0;
  int64_t exponent = 0;
  for (int p = 510; p >= 488; --p) exponent = (exponent << 1) | bit(p);
  auto fractionBits = [&](int first, int count) {  // `count` fraction bits from the top
    uint64_t v = 0;
    for (int k = 0; k < count; ++k) v = (v << 1) | bit(487 - first - k);
    return v;
  };
  bool fractionZero = true, belowZero = true;
  for (int p = 0; p <= 487; ++p) {
    if (bit(p)) {
      fractionZero = false;
      if (p < 487 - 61) belowZero = false;
    }
  }
  if (exponent == 0x7FFFFF) {
    if (fractionZero) return DoubleFromBits(sign | 0x7FF0000000000000ull);
    return DoubleFromBits(sign | 0x7FF8000000000000ull | fractionBits(0, 52));
  }
  // The leading 62 fraction bits; every fraction bit below them counts as sticky.
  uint64_t significand = fractionBits(0, 62);
  if (!belowZero) significand |= 1;
  if (exponent != 0 || !fractionZero) {
    significand |= 1ull << 62;
    exponent -= 4193281;
  }
  uint64_t increment = 0;
  switch (mode) {
    case rmNearest: increment = 0x200; break;
    case rmDown: increment = negative ? 0x3FF : 0; break;
    case rmUp: increment = negative ? 0 : 0x3FF; break;
    case rmTruncate: increment = 0; break;
  }
  if (exponent > 0x7FD || (exponent == 0x7FD && significand + increment >= (1ull << 63))) {
    if (increment == 0) return DoubleFromBits(sign | 0x7FEFFFFFFFFFFFFFull);
    return DoubleFromBits(sign | 0x7FF0000000000000ull);
  }
  if (exponent < 0) {
    const int64_t shift = -exponent;
    if (shift >= 64) {
      significand = significand != 0 ? 1 : 0;
    } else {
      const bool lost = (significand & ((1ull << shift) - 1)) != 0;
      significand = (significand >> shift) | (lost ? 1 : 0);
    }
    exponent = 0;
  }
  const bool tie = (significand & 0x3FF) == 0x200;
  significand = (significand + increment) >> 10;
  if (mode == rmNearest && tie) significand &= ~uint64_t(1);
  if (significand == 0) exponent = 0;
  return DoubleFromBits(sign + (uint64_t(exponent) << 52) + significand);
}

double FallbackStringToDouble(const std::string& text, TDovelRoundingMode mode, bool* ok, int32_t base) {
  return FallbackStringToDouble(text.data(), int32_t(std::min<size_t>(text.size(), INT32_MAX)), mode, ok, base);
}

}  // namespace Dovel
