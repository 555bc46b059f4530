// Double to text in the six output modes.
//
// Digit generation: shortest digits come from the Ryu generator (the shortest digit string that
// reads back to the value, closest to it, ties to even); fixed and counted digits come from an
// exact 128-bit fixed-point generator when the binary exponent allows, else from the exact
// big-integer generator, which also produces the shortest digits in radixes 2 to 36.

#include <algorithm>
#include <cmath>

#include "Dovel.h"
#include "DovelTables.h"
#include "FloatControl.h"

namespace Dovel {

namespace {

using u128 = unsigned __int128;

constexpr char RadixDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// Digits D (value 0.D x radix^P) as characters '0'..'9' / radix letters.
struct TDigits {
  std::string D;
  int32_t P = 0;
};

struct TParts {
  uint64_t f;  // significand
  int32_t e;   // value = f * 2^e
  bool lowerBoundaryCloser;
};

TParts Decompose(double x) {
  const uint64_t bits = DoubleBits(x);
  const uint64_t frac = bits & 0x000FFFFFFFFFFFFFull;
  const int32_t biased = int32_t((bits >> 52) & 0x7FF);
  if (biased == 0) return {frac, -1074, false};
  return {frac | (1ull << 52), biased - 1075, frac == 0 && biased > 1};
}

// ---------------------------------------------------------------------------------------------
// Fixed-capacity big integer of the exact generators: 32-bit limbs, least significant first.

class TBignum {
public:
  static constexpr int Capacity = 128;  // 4096 bits: every binary64 in every radix fits

  void Assign(uint64_t v) {
    n_ = 0;
    while (v) {
      d_[n_++] = uint32_t(v);
      v >>= 32;
    }
  }
  bool IsZero() const { return n_ == 0; }
  void ShiftLeft(int bits) {
    if (n_ == 0 || bits == 0) return;
    const int words = bits / 32, rest = bits % 32;
    d_[n_] = 0;
    if (rest) {
      for (int i = n_; i > 0; --i) d_[i] = (d_[i] << rest) | (d_[i - 1] >> (32 - rest));
      d_[0] <<= rest;
      ++n_;
    }
    if (words) {
      for (int i = n_ - 1; i >= 0; --i) d_[i + words] = d_[i];
      for (int i = 0; i < words; ++i) d_[i] = 0;
      n_ += words;
    }
    Trim();
  }
  void MultiplyBy(uint32_t factor) {
    uint64_t carry = 0;
    for (int i = 0; i < n_; ++i) {
      const uint64_t t = uint64_t(d_[i]) * factor + carry;
      d_[i] = uint32_t(t);
      carry = t >> 32;
    }
    if (carry) d_[n_++] = uint32_t(carry);
  }
  void MultiplyByPower(uint32_t radix, int32_t k) {
    // Chunks of the largest power of the radix that fits 32 bits.
    uint32_t chunk = 1;
    int chunkCount = 0;
    while (uint64_t(chunk) * radix <= 0xFFFFFFFFull) {
      chunk *= radix;
      ++chunkCount;
    }
    for (; k >= chunkCount; k -= chunkCount) MultiplyBy(chunk);
    uint32_t rest = 1;
    for (; k > 0; --k) rest *= radix;
    if (rest > 1) MultiplyBy(rest);
  }
  void Add(const TBignum& o) {
    uint64_t carry = 0;
    const int n = std::max(n_, o.n_);
    for (int i = 0; i < n; ++i) {
      const uint64_t t = uint64_t(i < n_ ? d_[i] : 0) + (i < o.n_ ? o.d_[i] : 0) + carry;
      d_[i] = uint32_t(t);
      carry = t >> 32;
    }
    n_ = n;
    if (carry) d_[n_++] = uint32_t(carry);
  }
  void Sub(const TBignum& o) {  // requires *this >= o
    int64_t borrow = 0;
    for (int i = 0; i < n_; ++i) {
      const int64_t t = int64_t(d_[i]) - (i < o.n_ ? int64_t(o.d_[i]) : 0) - borrow;
      d_[i] = uint32_t(t);
      borrow = t < 0 ? 1 : 0;
    }
    Trim();
  }
  static int Compare(const TBignum& a, const TBignum& b) {
    if (a.n_ != b.n_) return a.n_ < b.n_ ? -1 : 1;
    for (int i = a.n_ - 1; i >= 0; --i)
      if (a.d_[i] != b.d_[i]) return a.d_[i] < b.d_[i] ? -1 : 1;
    return 0;
  }
  // Compares a + b with c.
  static int PlusCompare(const TBignum& a, const TBignum& b, const TBignum& c) {
    TBignum s = a;
    s.Add(b);
    return Compare(s, c);
  }
  // Divides by `s` for a small quotient (below 2^32); *this keeps the remainder.
  uint32_t DivideModulo(const TBignum& s) {
    if (Compare(*this, s) < 0) return 0;
    // Estimate from the top 64 bits of both, aligned at the divisor's top limb; the estimate
    // never exceeds the true quotient, and a few subtractions finish it.
    uint64_t q = 0;
    const int top = s.n_ - 1;
    const uint64_t sTop = s.n_ >= 2 ? (uint64_t(s.d_[top]) << 32) | s.d_[top - 1] : s.d_[top];
    u128 rTop = 0;
    for (int i = n_ - 1; i >= (s.n_ >= 2 ? top - 1 : top); --i) rTop = (rTop << 32) | d_[i];
    const u128 estimate = rTop / (u128(sTop) + 1);
    if (estimate > 0) {
      q = uint64_t(estimate);
      TBignum t = s;
      t.MultiplyBy(uint32_t(q));
      Sub(t);
    }
    while (Compare(*this, s) >= 0) {
      Sub(s);
      ++q;
    }
    return uint32_t(q);
  }

private:
  void Trim() {
    while (n_ > 0 && d_[n_ - 1] == 0) --n_;
  }
  uint32_t d_[Capacity + 1];
  int n_ = 0;
};

// v = r / s exactly, from v = f * 2^e.
void SetupRatio(const TParts& p, TBignum& r, TBignum& s) {
  r.Assign(p.f);
  s.Assign(1);
  if (p.e >= 0) r.ShiftLeft(p.e);
  else s.ShiftLeft(-p.e);
}

// Estimate of ceil(log_radix(v)); corrected exactly by the callers.
int32_t EstimatePower(const TParts& p, uint32_t radix) {
  const int32_t bits = p.e + 63 - __builtin_clzll(p.f);  // v in [2^bits, 2^(bits+1))
  return int32_t(std::ceil((bits + 1) * (std::log(2.0) / std::log(double(radix))) - 1e-10));
}

// Scales r/s (or the reverse) by radix^k.
void ScaleBy(TBignum& r, TBignum& s, uint32_t radix, int32_t k, TBignum* m1 = nullptr, TBignum* m2 = nullptr) {
  if (k >= 0) {
    s.MultiplyByPower(radix, k);
  } else {
    r.MultiplyByPower(radix, -k);
    if (m1) m1->MultiplyByPower(radix, -k);
    if (m2) m2->MultiplyByPower(radix, -k);
  }
}

// Exact counted digits: `count` significant digits (count >= 1), rounded half up.
// Exact fixed digits: digits down to radix^-fractionDigits (count < 0 selects this form).
TDigits BignumFixedOrCounted(double x, int32_t count, int32_t fractionDigits) {
  const TParts p = Decompose(x);
  TBignum r, s;
  SetupRatio(p, r, s);
  int32_t k = EstimatePower(p, 10);
  ScaleBy(r, s, 10, k);
  // Make r/s lie in [0.1, 1).
  while (TBignum::Compare(r, s) >= 0) {
    s.MultiplyBy(10);
    ++k;
  }
  for (;;) {
    TBignum t = r;
    t.MultiplyBy(10);
    if (TBignum::Compare(t, s) >= 0) break;
    r = t;
    --k;
  }
  TDigits out;
  const int32_t wanted = count >= 1 ? count : k + fractionDigits;
  if (wanted < 0) {
    out.P = -fractionDigits;
    return out;
  }
  for (int32_t i = 0; i < wanted; ++i) {
    r.MultiplyBy(10);
    out.D.push_back(char('0' + r.DivideModulo(s)));
  }
  // Half up: the rest is at least half of one unit in the last digit.
  TBignum twice = r;
  twice.ShiftLeft(1);
  const bool up = TBignum::Compare(twice, s) >= 0;
  out.P = k;
  if (up) {
    int i = int(out.D.size()) - 1;
    while (i >= 0 && out.D[size_t(i)] == '9') out.D[size_t(i--)] = '0';
    if (i >= 0) {
      ++out.D[size_t(i)];
    } else {
      out.D.insert(out.D.begin(), '1');
      ++out.P;
      if (count >= 1) out.D.pop_back();
    }
  }
  const size_t first = out.D.find_first_not_of('0');
  if (first == std::string::npos) {
    out.D.clear();
    out.P = -fractionDigits;
  } else {
    out.D.erase(0, first);
    out.P -= int32_t(first);
  }
  return out;
}

// Exact digits through 128-bit fixed point: works for -124 <= e <= 74. `count` >= 1 asks for
// that many significant digits; otherwise `fractionDigits` digits after the point.
bool FixedDigits128(double x, int32_t count, int32_t fractionDigits, TDigits& out) {
  const TParts p = Decompose(x);
  if (p.e > 74 || p.e < -124) return false;
  u128 integer, fraction = 0;
  int point = 0;
  if (p.e >= 0) {
    integer = u128(p.f) << p.e;
  } else {
    point = -p.e;
    integer = point >= 64 ? 0 : u128(p.f >> point);
    fraction = u128(p.f) & ((u128(1) << point) - 1);
  }
  std::string digits;
  while (integer > 0) {
    digits.push_back(char('0' + int(integer % 10)));
    integer /= 10;
  }
  std::reverse(digits.begin(), digits.end());
  int32_t P = int32_t(digits.size());
  auto nextFractionDigit = [&]() -> char {
    if (point == 0) return '0';
    fraction *= 10;
    const char c = char('0' + int(fraction >> point));
    fraction &= (u128(1) << point) - 1;
    return c;
  };
  if (count >= 1) {
    if (digits.empty()) {
      // Leading zeros after the point move P down; they are not significant.
      for (;;) {
        const char c = nextFractionDigit();
        if (c != '0') {
          digits.push_back(c);
          break;
        }
        --P;
      }
    }
    if (int32_t(digits.size()) > count) {
      // More integer digits than wanted: the rest decides the rounding together with the
      // fraction. Only whole numbers can have that many digits here.
      const std::string rest = digits.substr(size_t(count));
      digits.resize(size_t(count));
      const bool up = rest[0] >= '5';  // half up
      out.D = digits;
      out.P = P;
      if (up) {
        int i = int(out.D.size()) - 1;
        while (i >= 0 && out.D[size_t(i)] == '9') out.D[size_t(i--)] = '0';
        if (i >= 0) {
          ++out.D[size_t(i)];
        } else {
          out.D.insert(out.D.begin(), '1');
          out.D.pop_back();
          ++out.P;
        }
      }
      return true;
    }
    while (int32_t(digits.size()) < count) digits.push_back(nextFractionDigit());
  } else {
    for (int32_t i = 0; i < fractionDigits; ++i) digits.push_back(nextFractionDigit());
  }
  const bool up = point > 0 && ((fraction >> (point - 1)) & 1);
  if (up) {
    int i = int(digits.size()) - 1;
    while (i >= 0 && digits[size_t(i)] == '9') digits[size_t(i--)] = '0';
    if (i >= 0) {
      ++digits[size_t(i)];
    } else {
      digits.insert(digits.begin(), '1');
      ++P;
      if (count >= 1) digits.pop_back();
    }
  }
  // Leading zeros (fixed form with a value below one) lower P.
  size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    out.D.clear();
    out.P = count >= 1 ? P : -fractionDigits;
    return true;
  }
  if (count < 1) {
    // In the fixed form P counted only the integer digits; the digit string may start with
    // zeros of the fraction.
    out.D = digits.substr(first);
    out.P = P - int32_t(first);
  } else {
    out.D = digits;
    out.P = P;
  }
  return true;
}

// Counted digits (1 to 17) for any exponent: the value times 10^q through the 128-bit
// power-of-five table, q chosen so that n digits stand before the binary point. The table entry
// is truncated, so the true product lies in [f*T, f*T + f); when that interval could straddle
// the rounding threshold the method declines and the exact generator decides.
bool CountedDigitsByPowerTable(double x, int32_t count, TDigits& out) {
  if (count < 1 || count > 17) return false;
  const TParts p = Decompose(x);
  const int32_t bits = p.e + 63 - __builtin_clzll(p.f);  // x in [2^bits, 2^(bits+1))
  int32_t P = int32_t(std::floor(bits * 0.30102999566398120)) + 1;  // estimate, corrected below
  uint64_t pow10[18] = {1};
  for (int i = 1; i < 18; ++i) pow10[i] = pow10[i - 1] * 10;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int32_t q = count - P;
    if (q < EiselLemireMinExponent || q > EiselLemireMaxExponent) return false;
    const int index = q - EiselLemireMinExponent;
    const int32_t scale = q >= 0 ? 128 - Pow5Bits(q) : 127 + Pow5Bits(-q);  // T = 5^q * 2^scale
    const int32_t sh = scale - p.e - q;  // fraction bits of f * T
    if (sh < 117 || sh >= 192) return false;
    // 192-bit product f * T as three 64-bit words.
    const u128 low = u128(p.f) * EiselLemirePow5Low[index];
    const u128 high = u128(p.f) * EiselLemirePow5High[index] + (low >> 64);
    const uint64_t w0 = uint64_t(low), w1 = uint64_t(high), w2 = uint64_t(high >> 64);
    auto wordAt = [&](int bit) -> uint64_t {  // 64 bits of the product starting at `bit`
      const uint64_t words[4] = {w0, w1, w2, 0};
      const int i = bit / 64, r = bit % 64;
      if (i >= 3) return 0;
      return r == 0 ? words[i] : (words[i] >> r) | (words[i + 1] << (64 - r));
    };
    const uint64_t integer = wordAt(sh);
    const uint64_t fraction = wordAt(sh - 64);  // the top 64 fraction bits
    if (integer >= pow10[count]) {
      ++P;
      continue;
    }
    if (integer < pow10[count - 1]) {
      --P;
      continue;
    }
    if (fraction == 0x7FFFFFFFFFFFFFFFull || fraction == ~0ull) return false;
    uint64_t digits = integer + (fraction >= 0x8000000000000000ull ? 1 : 0);
    int32_t position = P;
    if (digits == pow10[count]) {
      digits = pow10[count - 1];
      ++position;
    }
    out.D = std::to_string(digits);
    out.P = position;
    return true;
  }
  return false;
}

TDigits ShortestDigits(double x) {
  uint64_t m;
  int32_t e;
  DoubleToShortestDecimal(x, m, e);
  TDigits out;
  while (m) {
    out.D.push_back(char('0' + m % 10));
    m /= 10;
  }
  std::reverse(out.D.begin(), out.D.end());
  out.P = e + int32_t(out.D.size());
  return out;
}

// Shortest digits in any radix 2..36 (Steele-White free-format generation, closest digits).
TDigits RadixDigitsOf(double x, uint32_t radix) {
  const TParts p = Decompose(x);
  const bool even = (p.f & 1) == 0;
  TBignum r, s, mPlus, mMinus;
  // v = r / s; mPlus / s and mMinus / s are half the gaps to the neighbours.
  r.Assign(p.f);
  s.Assign(1);
  mPlus.Assign(1);
  mMinus.Assign(1);
  if (p.e >= 0) {
    r.ShiftLeft(p.e + 1);
    s.ShiftLeft(1);
    mPlus.ShiftLeft(p.e);
    mMinus.ShiftLeft(p.e);
  } else {
    r.ShiftLeft(1);
    s.ShiftLeft(1 - p.e);
  }
  if (p.lowerBoundaryCloser) {
    r.ShiftLeft(1);
    s.ShiftLeft(1);
    mPlus.ShiftLeft(1);
  }
  int32_t k = EstimatePower(p, radix);
  ScaleBy(r, s, radix, k, &mPlus, &mMinus);
  auto tooHigh = [&]() {
    const int c = TBignum::PlusCompare(r, mPlus, s);
    return even ? c >= 0 : c > 0;
  };
  while (tooHigh()) {
    s.MultiplyBy(radix);
    ++k;
  }
  for (;;) {
    TBignum t = r, tp = mPlus;
    t.MultiplyBy(radix);
    tp.MultiplyBy(radix);
    const int c = TBignum::PlusCompare(t, tp, s);
    if (even ? c >= 0 : c > 0) break;
    r = t;
    mPlus = tp;
    mMinus.MultiplyBy(radix);
    --k;
  }
  TDigits out;
  out.P = k;
  std::vector<uint32_t> digits;
  for (;;) {
    r.MultiplyBy(radix);
    mPlus.MultiplyBy(radix);
    mMinus.MultiplyBy(radix);
    uint32_t digit = r.DivideModulo(s);
    const int lowCmp = TBignum::Compare(r, mMinus);
    const bool low = even ? lowCmp <= 0 : lowCmp < 0;
    const int highCmp = TBignum::PlusCompare(r, mPlus, s);
    const bool high = even ? highCmp >= 0 : highCmp > 0;
    if (!low && !high) {
      digits.push_back(digit);
      continue;
    }
    if (low && high) {
      TBignum twice = r;
      twice.ShiftLeft(1);
      const int c = TBignum::Compare(twice, s);
      if (c > 0 || (c == 0 && (digit & 1))) ++digit;
    } else if (high) {
      ++digit;
    }
    digits.push_back(digit);
    break;
  }
  // A final digit that reached the radix carries upwards.
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] < radix) break;
    digits[i] = 0;
    if (i == 0) {
      digits.insert(digits.begin(), 1);
      ++out.P;
    } else {
      ++digits[i - 1];
    }
  }
  while (digits.size() > 1 && digits.back() == 0) digits.pop_back();
  for (uint32_t d : digits) out.D.push_back(RadixDigits[d]);
  return out;
}

std::string ExponentText(int32_t p, char marker) {
  const int32_t e = p - 1;
  std::string t(1, marker);
  t += e >= 0 ? '+' : '-';
  t += std::to_string(e >= 0 ? e : -e);
  return t;
}

std::string ExponentialForm(const std::string& d, int32_t p, char marker) {
  std::string t(1, d[0]);
  if (d.size() > 1) {
    t += '.';
    t.append(d, 1, std::string::npos);
  }
  return t + ExponentText(p, marker);
}

std::string StandardLayout(const std::string& d, int32_t p, char marker) {
  const int32_t len = int32_t(d.size());
  if (len <= p && p <= 21) return d + std::string(size_t(p - len), '0');
  if (0 < p && p <= 21) return d.substr(0, size_t(p)) + "." + d.substr(size_t(p));
  if (-6 < p && p <= 0) return "0." + std::string(size_t(-p), '0') + d;
  return ExponentialForm(d, p, marker);
}

std::string Padded(std::string d, int32_t n) {
  if (int32_t(d.size()) < n) d.append(size_t(n) - d.size(), '0');
  return d;
}

std::string PositiveToString(double x, TDovelOutputMode mode, int32_t n) {
  if (mode == omFixed && x >= 1e21) mode = omStandard;
  if (mode == omRadix && n == 10) mode = omStandard;
  if (mode == omStandard && n < 0) return RyuDoubleToString(x, false);
  if (mode == omStandardExponential && n < 0) return RyuDoubleToString(x, true);

  switch (mode) {
    case omStandard: {
      const TDigits g = ShortestDigits(x);
      return StandardLayout(g.D, g.P, 'e');
    }
    case omStandardExponential: {
      const TDigits g = ShortestDigits(x);
      return ExponentialForm(g.D, g.P, 'e');
    }
    case omFixed: {
      const int32_t digits = std::min(std::max(n, 0), MaxRequestedDigits);
      TDigits g;
      if (!FixedDigits128(x, 0, digits, g)) {
        // Below 2^-71 (so below 5e-22): nothing shows up to 20 digits after the point.
        if (Decompose(x).e < -124 && digits <= 20) g = TDigits{"", -digits};
        else g = BignumFixedOrCounted(x, 0, digits);
      }
      int32_t p = g.P;
      std::string text;
      int32_t leading = 0;
      if (p <= 0) {
        leading = 1 - p;
        p = 1;
      }
      const int32_t trailing = digits + p - int32_t(g.D.size()) - leading;
      text = std::string(size_t(leading), '0') + g.D;
      if (trailing > 0) text.append(size_t(trailing), '0');
      if (digits > 0) text.insert(text.begin() + p, '.');
      return text;
    }
    case omExponential:
    case omPrecision: {
      TDigits g;
      int32_t count;
      if (n > 0) {
        count = std::min(n, MaxRequestedDigits);
        if (!FixedDigits128(x, count, 0, g) && !CountedDigitsByPowerTable(x, count, g))
          g = BignumFixedOrCounted(x, count, 0);
      } else {
        g = ShortestDigits(x);
        count = int32_t(g.D.size());
      }
      const std::string d = Padded(g.D, count);
      if (mode == omExponential || g.P < -6 || g.P >= count) return ExponentialForm(d, g.P, 'e');
      if (g.P > 0) return d.substr(0, size_t(g.P)) + "." + d.substr(size_t(g.P));
      return "0." + std::string(size_t(-g.P), '0') + d;
    }
    case omRadix: {
      if (n < 2 || n > 36) return std::string();
      const uint32_t radix = uint32_t(n);
      if (x < 4294967295.0 && x == std::floor(x)) {
        Platform::TFloatControlScope scope;
        uint32_t v = uint32_t(x);
        std::string text;
        do {
          text.push_back(RadixDigits[v % radix]);
          v /= radix;
        } while (v);
        std::reverse(text.begin(), text.end());
        return text;
      }
      const TDigits g = RadixDigitsOf(x, radix);
      return StandardLayout(g.D, g.P, 'p');
    }
  }
  return std::string();
}

}  // namespace

std::string ConvertDoubleToString(double value, TDovelOutputMode mode, int32_t digits) {
  if (IsNaN(value)) return IsNegative(value) ? "-NaN" : "NaN";
  if (IsZero(value)) return "0";
  if (IsNegInfinite(value)) return "-Infinity";
  if (IsPosInfinite(value)) return "Infinity";
  if (uint8_t(mode) > omRadix) return std::string();
  if (IsNegative(value)) {
    const std::string text = PositiveToString(-value, mode, digits);
    return text.empty() ? text : "-" + text;
  }
  return PositiveToString(value, mode, digits);
}

}  // namespace Dovel
