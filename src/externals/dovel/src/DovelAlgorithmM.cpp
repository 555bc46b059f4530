// Exact text to double by Clinger's Algorithm M on big integers, any length, bases 2, 4, 8, 10
// and 16, rounded to nearest.

#include <algorithm>

#include "Dovel.h"
#include "DovelTables.h"

namespace Dovel {

namespace {

// Correct rounding never needs more significant digits than a halfway point between two doubles
// has (at most 767); later digits only matter through whether any of them is nonzero. Digits
// beyond this count are therefore folded into one sticky digit, which bounds the work for
// arbitrarily long texts without changing any result.
constexpr int64_t MaxSignificantDigits = 800;

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

struct ChunkInfo {
  int32_t base;
  int32_t digits;  // digits per 32-bit chunk
  int32_t bitsPerDigit;  // 0 for base 10
};
constexpr ChunkInfo Chunks[] = {{2, 16, 1}, {4, 12, 2}, {8, 10, 3}, {10, 9, 0}, {16, 7, 4}};

uint32_t PowerOf(uint32_t base, int32_t n) {
  uint32_t r = 1;
  while (n-- > 0) r *= base;
  return r;
}

}  // namespace

double AlgorithmMStringToDouble(const char* text, int32_t length, bool* ok, int32_t base) {
  if (ok) *ok = false;
  int32_t i = 0;
  while (i < length && uint8_t(text[i]) <= 32) ++i;
  bool negative = false;
  while (i < length && (text[i] == '+' || text[i] == '-')) negative ^= text[i++] == '-';
  const int32_t left = length - i;
  if (left >= 3) {
    uint64_t special = 0;
    if (MatchLetters(text + i, left, "NAN")) special = QuietNaN;
    else if (MatchLetters(text + i, left, "INF")) special = PositiveInfinity;
    else if (MatchLetters(text + i, left, "QNAN")) special = QuietNaN;
    else if (MatchLetters(text + i, left, "SNAN")) special = 0x7FFFFFFFFFFFFFFFull;
    if (special) {
      if (ok) *ok = true;
      return Signed(special, negative);
    }
  }
  if (base < 0) {
    base = 10;
    if (i + 1 < length && text[i] == '0') {
      switch (text[i + 1]) {
        case 'B': case 'Y': case 'b': case 'y': base = 2; i += 2; break;
        case 'H': case 'X': case 'h': case 'x': base = 16; i += 2; break;
        case 'O': case 'Q': case 'o': case 'q': base = 8; i += 2; break;
        case 'D': case 'T': case 'd': case 't': base = 10; i += 2; break;
        default: break;
      }
    } else if (i < length && text[i] == '$') {
      base = 16; ++i;
    } else if (i < length && text[i] == '%') {
      base = 2; ++i;
    } else if (i < length && text[i] == '&') {
      base = 8; ++i;
    }
  }
  const ChunkInfo* chunk = nullptr;
  for (const ChunkInfo& c : Chunks)
    if (c.base == base) chunk = &c;
  if (!chunk) return DoubleFromBits(QuietNaN);
  const uint32_t b = uint32_t(base);

  TDovelBigUnsignedInteger numerator(uint64_t(0));
  uint32_t chunkValue = 0;
  int32_t chunkDigits = 0;
  int64_t exponent = 0;      // in powers of the base
  int64_t significant = 0;   // digits from the first nonzero one
  bool anyDigit = false, sticky = false, point = false;
  auto fold = [&]() {
    if (chunkDigits > 0) numerator.MulAdd(PowerOf(b, chunkDigits), chunkValue);
    chunkValue = 0;
    chunkDigits = 0;
  };
  for (; i < length; ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    const int d = DigitValue(c);
    if (d >= base) break;
    anyDigit = true;
    if (significant == 0 && d == 0) {
      if (point) --exponent;
      continue;
    }
    if (significant >= MaxSignificantDigits) {
      // Beyond the kept digits: remember only whether anything nonzero was dropped.
      if (d != 0) sticky = true;
      if (!point) ++exponent;
      continue;
    }
    ++significant;
    if (point) --exponent;
    chunkValue = chunkValue * b + uint32_t(d);
    if (++chunkDigits == chunk->digits) fold();
  }
  fold();
  if (sticky) {
    numerator.MulAdd(b, 1);
    --exponent;
    ++significant;
  }
  if (!anyDigit) return DoubleFromBits(QuietNaN);
  if (i < length) {
    const char c = text[i];
    const bool marker = c == 'P' || c == 'p' || (base != 16 && (c == 'E' || c == 'e'));
    if (marker) {
      ++i;
      bool negativeExponent = false;
      if (i < length && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
      if (i >= length || text[i] < '0' || text[i] > '9') return DoubleFromBits(QuietNaN);
      int64_t value = 0;
      while (i < length && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i++] - '0');
        if (value > ExponentLimit) value = ExponentLimit;
      }
      exponent += negativeExponent ? -value : value;
    }
  }
  if (numerator.IsZero()) {
    if (ok) *ok = true;
    return Signed(0, negative);
  }
  if (i < length) return DoubleFromBits(QuietNaN);

  // Beyond the binary64 range the result is plain: no scaling needed. The value lies in
  // [base^(significant - 1 + exponent), base^(significant + exponent)).
  const int64_t low = significant - 1 + exponent, high = significant + exponent;
  if (ok) *ok = true;
  if (base == 10) {
    if (low >= 309) return Signed(PositiveInfinity, negative);
    if (high <= -324) return Signed(0, negative);
  } else {
    if (low * chunk->bitsPerDigit >= 1024) return Signed(PositiveInfinity, negative);
    if (high * chunk->bitsPerDigit <= -1076) return Signed(0, negative);
  }

  TDovelBigUnsignedInteger& n = numerator;
  TDovelBigUnsignedInteger d(uint64_t(1));
  const int32_t magnitude = int32_t(exponent < 0 ? -exponent : exponent);
  TDovelBigUnsignedInteger& scaled = exponent >= 0 ? n : d;
  if (magnitude > 0) {
    if (base == 2) {
      scaled.ShiftLeft(magnitude);
    } else if (base == 10) {
      scaled.MultiplyPower10(magnitude);
    } else {
      TDovelBigUnsignedInteger power;
      power.Power(b, uint32_t(magnitude));
      scaled.Mul(power);
    }
  }

  // Starting scale from the bit lengths.
  int32_t k = 0, sN = 0, sD = 0;
  const int32_t bitsN = n.Bits(), bitsD = d.Bits();
  while (k != -1074 && k != 971) {
    const int32_t x = bitsN + sN - bitsD - sD;
    if (x >= 52 && x <= 54) break;
    if (x >= 55) {
      ++sD;
      ++k;
    } else {
      ++sN;
      --k;
    }
  }
  n.ShiftLeft(sN);
  d.ShiftLeft(sD);

  TDovelBigUnsignedInteger q, r;
  for (;;) {
    n.DivMod(d, q, r);
    if (k < -1073) break;
    if (k > 971) return Signed(PositiveInfinity, negative);
    if (q.Compare(uint64_t(1) << 52) < 0) {
      n.ShiftLeftByOne();
      --k;
    } else if (q.Compare((uint64_t(1) << 53) - 1) > 0) {
      d.ShiftLeftByOne();
      ++k;
    } else {
      break;
    }
  }
  const uint64_t qv = uint64_t(q);
  uint64_t bits;
  if (qv < (uint64_t(1) << 52)) bits = qv;  // subnormal: biased exponent 0
  else bits = (uint64_t(k + 1075) << 52) | (qv & 0x000FFFFFFFFFFFFFull);
  // Round half to even: compare R with D - R.
  TDovelBigUnsignedInteger rest(d);
  rest.Sub(r);
  const int32_t c = r.Compare(rest);
  if (c > 0 || (c == 0 && (qv & 1))) ++bits;
  return Signed(bits, negative);
}

double AlgorithmMStringToDouble(const std::string& text, bool* ok, int32_t base) {
  return AlgorithmMStringToDouble(text.data(), int32_t(std::min<size_t>(text.size(), INT32_MAX)), ok, base);
}

}  // namespace Dovel
