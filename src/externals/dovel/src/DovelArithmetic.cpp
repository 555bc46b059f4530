// Float bit tests, 64/128-bit helpers and the arbitrary-precision unsigned integer.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Dovel.h"
#include "DovelTables.h"

namespace Dovel {

namespace {
// An exponent field with all eleven bits set marks infinity or NaN, and the mantissa bits tell the
// two apart.
constexpr uint64_t ExponentMask = 0x7FF0000000000000ull;
constexpr uint64_t MantissaMask = 0x000FFFFFFFFFFFFFull;
using u128 = unsigned __int128;

u128 ToNative(TDovelUInt128 a) { return (u128(a.Hi) << 64) | a.Lo; }
TDovelUInt128 FromNative(u128 v) { return TDovelUInt128::Create(uint64_t(v >> 64), uint64_t(v)); }
}  // namespace

// The pattern is copied bit for bit, so the sign of zero and a NaN payload survive the trip in
// both directions.
uint64_t DoubleBits(double x) {
  uint64_t b;
  std::memcpy(&b, &x, 8);
  return b;
}

double DoubleFromBits(uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, 8);
  return x;
}

bool IsNaN(double x) {
  const uint64_t b = DoubleBits(x);
  return (b & ExponentMask) == ExponentMask && (b & MantissaMask) != 0;
}
bool IsInfinite(double x) { return (DoubleBits(x) & ~SignBit) == ExponentMask; }
bool IsFinite(double x) { return (DoubleBits(x) & ExponentMask) != ExponentMask; }
bool IsPosInfinite(double x) { return DoubleBits(x) == ExponentMask; }
bool IsNegInfinite(double x) { return DoubleBits(x) == (ExponentMask | SignBit); }
bool IsPosZero(double x) { return DoubleBits(x) == 0; }
bool IsNegZero(double x) { return DoubleBits(x) == SignBit; }
bool IsZero(double x) { return (DoubleBits(x) & ~SignBit) == 0; }
bool IsNegative(double x) { return (DoubleBits(x) & SignBit) != 0; }
double DoubleAbsolute(double x) { return DoubleFromBits(DoubleBits(x) & ~SignBit); }

// The builtins are undefined for zero, so each helper picks its own answer there: 0 leading zeros,
// 64 trailing zeros, and 255 as the logarithm.
int32_t CLZQWord(uint64_t x) { return x == 0 ? 0 : __builtin_clzll(x); }
int32_t CTZQWord(uint64_t x) { return x == 0 ? 64 : __builtin_ctzll(x); }
int32_t FloorLog2(uint64_t x) { return x == 0 ? 255 : 63 - __builtin_clzll(x); }

uint64_t UMul128(uint64_t a, uint64_t b, uint64_t& high) {
  // Four 32 x 32-bit partial products.
  const uint64_t aLo = uint32_t(a), aHi = a >> 32, bLo = uint32_t(b), bHi = b >> 32;
  const uint64_t ll = aLo * bLo, lh = aLo * bHi, hl = aHi * bLo, hh = aHi * bHi;
  // Three terms below 2^32 cannot overflow 64 bits. Whatever exceeds 32 bits here is the carry
  // into the high word.
  const uint64_t middle = (ll >> 32) + uint32_t(lh) + uint32_t(hl);
  high = hh + (lh >> 32) + (hl >> 32) + (middle >> 32);
  return (middle << 32) | uint32_t(ll);
}

// Returns the low 64 bits of hi:lo shifted right. The shift must lie in 1 to 63, because 0 would
// shift hi by the full word width, which is undefined.
uint64_t ShiftRight128(uint64_t lo, uint64_t hi, int32_t shift) {
  return (hi << (64 - shift)) | (lo >> shift);
}

// ---------------------------------------------------------------------------------------------
// TDovelUInt128

TDovelUInt128& TDovelUInt128::operator++() {
  if (++Lo == 0) ++Hi;
  return *this;
}
TDovelUInt128& TDovelUInt128::operator--() {
  // The test sees the value before the decrement: only a low word of 0 wraps and borrows from Hi.
  if (Lo-- == 0) --Hi;
  return *this;
}
TDovelUInt128 operator+(TDovelUInt128 a, TDovelUInt128 b) {
  const uint64_t lo = a.Lo + b.Lo;
  // Halving both words keeps the sum within 64 bits, and the last term restores the carry out of
  // bit 0. For 2^64 - 1 plus 1 this gives (2^63 - 1) + 0 + 1 = 2^63, whose top bit is the carry 1.
  const uint64_t carry = ((a.Lo >> 1) + (b.Lo >> 1) + (a.Lo & b.Lo & 1)) >> 63;
  return TDovelUInt128::Create(a.Hi + b.Hi + carry, lo);
}
TDovelUInt128 operator-(TDovelUInt128 a, TDovelUInt128 b) {
  const uint64_t lo = a.Lo - b.Lo;
  // The same carry test applied to lo + b.Lo: adding the difference back overflows exactly when
  // a.Lo was below b.Lo. For 0 - 1, lo is 2^64 - 1 and the borrow is 1.
  const uint64_t borrow = ((lo >> 1) + (b.Lo >> 1) + (lo & b.Lo & 1)) >> 63;
  return TDovelUInt128::Create(a.Hi - b.Hi - borrow, lo);
}
TDovelUInt128 operator-(TDovelUInt128 a) { return TDovelUInt128() - a; }
TDovelUInt128 operator*(TDovelUInt128 a, TDovelUInt128 b) {
  TDovelUInt128 r = TDovelUInt128::Mul64(a.Lo, b.Lo);
  // The cross products affect only the high word. The product of the two high words is a multiple
  // of 2^128 and drops out, so the result is modulo 2^128.
  r.Hi += a.Hi * b.Lo + a.Lo * b.Hi;
  return r;
}
TDovelUInt128 operator<<(TDovelUInt128 a, uint32_t count) {
  // Counts are taken modulo 128, so shifting by 128 leaves the value unchanged. Zero must return
  // early, since the general case would then shift a word by 64.
  count &= 127;
  if (count == 0) return a;
  if (count >= 64) return TDovelUInt128::Create(a.Lo << (count - 64), 0);
  return TDovelUInt128::Create((a.Hi << count) | (a.Lo >> (64 - count)), a.Lo << count);
}
TDovelUInt128 operator>>(TDovelUInt128 a, uint32_t count) {
  count &= 127;
  if (count == 0) return a;
  if (count >= 64) return TDovelUInt128::Create(0, a.Hi >> (count - 64));
  return TDovelUInt128::Create(a.Hi >> count, (a.Lo >> count) | (a.Hi << (64 - count)));
}

int32_t TDovelUInt128::CountLeadingZeroBits() const {
  if (Hi != 0) return CLZQWord(Hi);
  if (Lo != 0) return CLZQWord(Lo) + 64;
  return 64;
}
int32_t TDovelUInt128::CountTrailingZeroBits() const {
  if (Lo != 0) return CTZQWord(Lo);
  // CTZQWord gives 64 for zero, so a value of zero yields 128.
  return CTZQWord(Hi) + 64;
}

void TDovelUInt128::Mul64(TDovelUInt128& result, uint64_t a, uint64_t b) {
  result.Lo = UMul128(a, b, result.Hi);
}
TDovelUInt128 TDovelUInt128::Mul64(uint64_t a, uint64_t b) {
  TDovelUInt128 r;
  Mul64(r, a, b);
  return r;
}

// The quotient is a single 64-bit word, so the caller must keep dividend.Hi below divisor.
// BinaryDivMod64 is the variant with a 128-bit quotient.
void TDovelUInt128::DivMod64(TDovelUInt128 dividend, uint64_t divisor, uint64_t& quotient,
                             uint64_t& remainder) {
  if (divisor == 0) throw EDivByZero();
  // Knuth's Algorithm D with two 32-bit quotient digits.
  const int s = __builtin_clzll(divisor);
  // Moving the divisor's top bit to bit 63 keeps each trial digit, guessed from the upper half
  // alone, at most two too large.
  const uint64_t v = divisor << s;
  const uint64_t vHi = v >> 32, vLo = uint32_t(v);
  // Without the s == 0 case, Lo would be shifted by 64, which is undefined.
  const uint64_t uHi = s == 0 ? dividend.Hi : (dividend.Hi << s) | (dividend.Lo >> (64 - s));
  const uint64_t uLo = dividend.Lo << s;
  const uint64_t u1 = uLo >> 32, u0 = uint32_t(uLo);

  uint64_t q1 = uHi / vHi, r = uHi % vHi;
  // Lowers the trial digit until it agrees with the lower half of the divisor too. Once r reaches
  // 2^32 the test can no longer succeed, and r << 32 would lose bits, so the loop stops.
  while (q1 >= (1ull << 32) || q1 * vLo > ((r << 32) | u1)) {
    --q1;
    r += vHi;
    if (r >= (1ull << 32)) break;
  }
  // The partial remainder is computed modulo 2^64. The intermediate terms may wrap, but the true
  // result is below v and so comes out exact.
  const uint64_t u21 = (uHi << 32) + u1 - q1 * v;
  uint64_t q0 = u21 / vHi;
  r = u21 % vHi;
  while (q0 >= (1ull << 32) || q0 * vLo > ((r << 32) | u0)) {
    --q0;
    r += vHi;
    if (r >= (1ull << 32)) break;
  }
  quotient = (q1 << 32) | q0;
  // The remainder was scaled along with the divisor, so shifting back by s restores its size.
  remainder = (((u21 << 32) + u0) - q0 * v) >> s;
}

void TDovelUInt128::BinaryDivMod64(TDovelUInt128 dividend, uint64_t divisor, TDovelUInt128& quotient,
                                   uint64_t& remainder) {
  if (divisor == 0) throw EDivByZero();
  if (dividend.Hi == 0) {
    quotient = TDovelUInt128(dividend.Lo / divisor);
    remainder = dividend.Lo % divisor;
    return;
  }
  // The dividend also serves as the quotient register: each step moves its top bit into rem, and
  // the freed bottom bit records whether the divisor was subtracted. After 128 steps only quotient
  // bits remain.
  uint64_t rem = 0;
  for (int i = 0; i < 128; ++i) {
    rem = (rem << 1) | (dividend.Hi >> 63);
    dividend = dividend << 1;
    if (rem >= divisor) {
      rem -= divisor;
      dividend.Lo |= 1;
    }
  }
  quotient = dividend;
  remainder = rem;
}

void TDovelUInt128::DivMod128(TDovelUInt128 dividend, TDovelUInt128 divisor, TDovelUInt128& quotient,
                              TDovelUInt128& remainder) {
  if (divisor.Hi == 0 && divisor.Lo == 0) throw EDivByZero();
  const u128 a = ToNative(dividend), b = ToNative(divisor);
  quotient = FromNative(a / b);
  remainder = FromNative(a % b);
}

TDovelUInt128 operator/(TDovelUInt128 a, TDovelUInt128 b) {
  TDovelUInt128 q, r;
  TDovelUInt128::DivMod128(a, b, q, r);
  return q;
}
TDovelUInt128 operator%(TDovelUInt128 a, TDovelUInt128 b) {
  TDovelUInt128 q, r;
  TDovelUInt128::DivMod128(a, b, q, r);
  return r;
}
TDovelUInt128 operator/(TDovelUInt128 a, uint64_t b) {
  TDovelUInt128 q;
  uint64_t r;
  TDovelUInt128::BinaryDivMod64(a, b, q, r);
  return q;
}
uint64_t operator%(TDovelUInt128 a, uint64_t b) {
  TDovelUInt128 q;
  uint64_t r;
  TDovelUInt128::BinaryDivMod64(a, b, q, r);
  return r;
}

// ---------------------------------------------------------------------------------------------
// TDovelBigUnsignedInteger

TDovelBigUnsignedInteger::TDovelBigUnsignedInteger() : Words(1, 0), Count(1) {}

// Words holds 32-bit limbs, least significant first, and may be longer than Count, the number in
// use. A normalised value has a nonzero top limb, except zero, which is a single zero limb.
TDovelBigUnsignedInteger::TDovelBigUnsignedInteger(uint64_t value) { *this = value; }

TDovelBigUnsignedInteger& TDovelBigUnsignedInteger::operator=(uint64_t value) {
  if (value >> 32) {
    Words.assign({uint32_t(value), uint32_t(value >> 32)});
    Count = 2;
  } else {
    Words.assign({uint32_t(value)});
    Count = 1;
  }
  return *this;
}

// Keeps only the two lowest limbs, so larger values are reduced modulo 2^64.
TDovelBigUnsignedInteger::operator uint64_t() const {
  if (Count <= 0) return 0;
  if (Count == 1) return Words[0];
  return (uint64_t(Words[1]) << 32) | Words[0];
}

// Grows by about half beyond the request, so 10 limbs become 15, and never shrinks. Count stays as
// it is, and limbs past it can hold leftovers, so methods that extend the value must write them
// first.
void TDovelBigUnsignedInteger::Reserve(int32_t n) {
  if (int64_t(Words.size()) < n) Words.resize(size_t(n) + size_t(n + 1) / 2);
}

// Compare decides by limb count first, so methods that can leave zero top limbs must end here.
void TDovelBigUnsignedInteger::Trim() {
  while (Count > 1 && Words[Count - 1] == 0) --Count;
}

bool TDovelBigUnsignedInteger::IsZero() const {
  for (int32_t i = 0; i < Count; ++i)
    if (Words[i] != 0) return false;
  return true;
}

// Gives the index of the highest set bit, not the length: 1 gives 0 and 2^32 gives 32. Zero also
// gives 0.
int32_t TDovelBigUnsignedInteger::Bits() const {
  for (int32_t i = Count - 1; i >= 0; --i)
    if (Words[i] != 0) return i * 32 + 31 - __builtin_clz(Words[i]);
  return 0;
}

void TDovelBigUnsignedInteger::SetValue(const TDovelBigUnsignedInteger& other) {
  if (other.Count <= 0) {
    SetValue(uint32_t(0));
    return;
  }
  Reserve(other.Count);
  std::copy(other.Words.begin(), other.Words.begin() + other.Count, Words.begin());
  Count = other.Count;
}

void TDovelBigUnsignedInteger::SetValue(uint32_t word) {
  Reserve(1);
  Words[0] = word;
  Count = 1;
}

void TDovelBigUnsignedInteger::ShiftLeft(int32_t n) {
  if (n <= 0 || Count <= 0) return;
  const int32_t wordShift = n / 32, bitShift = n % 32;
  const uint32_t top = Words[Count - 1];
  const int32_t topBits = top == 0 ? 0 : 31 - __builtin_clz(top);
  // A new limb is needed each time the top bit crosses a 32-bit boundary. With top bit 31 and n =
  // 1 this is (31 + 1) / 32 = 1 extra limb.
  const int32_t newCount = Count + (topBits + n) / 32;
  Reserve(newCount);
  for (int32_t i = Count; i < newCount; ++i) Words[i] = 0;
  // Whole limbs first, then the remaining bits with carry.
  if (wordShift > 0) {
    // Runs from the top down so that no limb is overwritten before it has been moved.
    for (int32_t i = Count - 1; i >= 0; --i) Words[i + wordShift] = Words[i];
    for (int32_t i = 0; i < wordShift; ++i) Words[i] = 0;
  }
  if (bitShift > 0) {
    // Also from the top down, so that Words[i - 1] still holds its unshifted bits. A bitShift of 0
    // is skipped because 32 - 0 is not a valid shift of a limb.
    for (int32_t i = newCount - 1; i > wordShift; --i)
      Words[i] = (Words[i] << bitShift) | (Words[i - 1] >> (32 - bitShift));
    Words[wordShift] <<= bitShift;
  }
  Count = newCount;
  Trim();
}

void TDovelBigUnsignedInteger::ShiftRight(int32_t n) {
  if (n <= 0 || Count <= 0) return;
  const int32_t wordShift = n / 32, bitShift = n % 32;
  if (wordShift >= Count) {
    SetValue(uint32_t(0));
    return;
  }
  if (wordShift > 0) {
    // Runs upwards, the reverse of ShiftLeft, because each limb is read from a higher place. The
    // vacated top limbs are then cleared so that the bit shift draws in zeros and Trim can drop
    // them.
    for (int32_t i = 0; i + wordShift < Count; ++i) Words[i] = Words[i + wordShift];
    for (int32_t i = Count - wordShift; i < Count; ++i) Words[i] = 0;
  }
  if (bitShift > 0) {
    for (int32_t i = 0; i < Count - 1; ++i)
      Words[i] = (Words[i] >> bitShift) | (Words[i + 1] << (32 - bitShift));
    Words[Count - 1] >>= bitShift;
  }
  Trim();
}

void TDovelBigUnsignedInteger::BitwiseAnd(const TDovelBigUnsignedInteger& other) {
  // Limbs that the other value lacks count as zero.
  for (int32_t i = 0; i < Count; ++i) Words[i] = i < other.Count ? Words[i] & other.Words[i] : 0;
  Trim();
}

void TDovelBigUnsignedInteger::Add(uint32_t word) {
  if (Count <= 0) SetValue(uint32_t(0));
  uint64_t carry = word;
  for (int32_t i = 0; i < Count && carry; ++i) {
    const uint64_t s = uint64_t(Words[i]) + carry;
    Words[i] = uint32_t(s);
    carry = s >> 32;
  }
  if (carry) {
    Reserve(Count + 1);
    Words[Count++] = uint32_t(carry);
  }
}

void TDovelBigUnsignedInteger::Add(const TDovelBigUnsignedInteger& other) {
  if (Count <= 0) SetValue(uint32_t(0));
  const int32_t n = std::max(Count, other.Count);
  // Room for a final carry is made before any limb is read, and Count changes only after the loop,
  // so adding a value to itself works.
  Reserve(n + 1);
  for (int32_t i = Count; i < n; ++i) Words[i] = 0;
  uint64_t carry = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint64_t s = uint64_t(Words[i]) + (i < other.Count ? other.Words[i] : 0) + carry;
    Words[i] = uint32_t(s);
    carry = s >> 32;
  }
  Count = n;
  if (carry) Words[Count++] = uint32_t(carry);
}

// The value must be at least word; otherwise the result wraps around within the current limbs.
void TDovelBigUnsignedInteger::Sub(uint32_t word) {
  uint64_t borrow = word;
  for (int32_t i = 0; i < Count && borrow; ++i) {
    const uint64_t d = uint64_t(Words[i]) - borrow;
    Words[i] = uint32_t(d);
    // A difference below zero wraps and sets bit 63, while a non-negative one stays below 2^32, so
    // this bit is the borrow.
    borrow = (d >> 63) & 1;
  }
  Trim();
}

void TDovelBigUnsignedInteger::Sub(const TDovelBigUnsignedInteger& other) {
  uint64_t borrow = 0;
  for (int32_t i = 0; i < Count; ++i) {
    const uint64_t d = uint64_t(Words[i]) - (i < other.Count ? other.Words[i] : 0) - borrow;
    Words[i] = uint32_t(d);
    borrow = (d >> 63) & 1;
  }
  Trim();
}

void TDovelBigUnsignedInteger::Mul(uint32_t word) { MulAdd(word, 0); }

void TDovelBigUnsignedInteger::MulAdd(uint32_t factor, uint32_t addend) {
  if (Count <= 0) SetValue(uint32_t(0));
  uint64_t carry = addend;
  for (int32_t i = 0; i < Count; ++i) {
    // The largest case, (2^32 - 1)^2 + (2^32 - 1), still fits 64 bits, so the carry is always a
    // single limb.
    const uint64_t p = uint64_t(Words[i]) * factor + carry;
    Words[i] = uint32_t(p);
    carry = p >> 32;
  }
  if (carry) {
    Reserve(Count + 1);
    Words[Count++] = uint32_t(carry);
  }
  // Needed for a factor of zero, which leaves every limb zero when there is no addend.
  Trim();
}

void TDovelBigUnsignedInteger::Mul(const TDovelBigUnsignedInteger& other) {
  // Limb-by-limb schoolbook product into a fresh array; `other` may be this value itself.
  const int32_t a = std::max(Count, 1), b = std::max(other.Count, 1);
  TWords result(size_t(a) + size_t(b), 0);
  for (int32_t j = 0; j < b; ++j) {
    const uint64_t y = j < other.Count ? other.Words[j] : 0;
    if (y == 0) continue;
    uint64_t carry = 0;
    for (int32_t i = 0; i < a; ++i) {
      // Even with all inputs at their maximum, (2^32 - 1)^2 + 2 * (2^32 - 1) is exactly 2^64 - 1,
      // so the sum cannot overflow.
      const uint64_t p = (i < Count ? uint64_t(Words[i]) : 0) * y + result[i + j] + carry;
      result[i + j] = uint32_t(p);
      carry = p >> 32;
    }
    // No earlier row has reached this limb, so the carry is stored rather than added.
    result[j + a] = uint32_t(carry);
  }
  int32_t n = a + b;
  while (n > 1 && result[n - 1] == 0) --n;
  if (int64_t(Words.size()) >= n) {
    std::copy(result.begin(), result.begin() + n, Words.begin());
  } else {
    result.resize(size_t(n));
    Words = std::move(result);
  }
  Count = n;
}

void TDovelBigUnsignedInteger::DivMod(const TDovelBigUnsignedInteger& divisor,
                                      TDovelBigUnsignedInteger& quotient,
                                      TDovelBigUnsignedInteger& remainder) const {
  const int32_t c = Compare(divisor);
  if (c < 0) {
    // The quotient is written before this value is copied to the remainder, so it must be a
    // separate object. It must not be the divisor either, which the loop below keeps reading.
    quotient = uint64_t(0);
    remainder.SetValue(*this);
    return;
  }
  if (c == 0) {
    quotient = uint64_t(1);
    remainder = uint64_t(0);
    return;
  }
  // Restoring binary long division. The quotient has no bit above Bits(value) - Bits(divisor),
  // so the remainder starts with every bit of the value above that index already shifted in.
  const int32_t top = Bits() - divisor.Bits();
  TDovelBigUnsignedInteger rem(*this);
  // Leaves rem with fewer bits than the divisor, hence below it, and each step restores that. For
  // 100 / 7, top is 6 - 2 = 4 and rem starts at 100 >> 5 = 3; the steps then give quotient 14 and
  // remainder 2.
  rem.ShiftRight(top + 1);
  const int32_t qWords = top / 32 + 1;
  quotient.Words.assign(size_t(qWords), 0);
  quotient.Count = qWords;
  for (int32_t bit = top; bit >= 0; --bit) {
    rem.ShiftLeft(1);
    if ((Words[bit / 32] >> (bit % 32)) & 1) rem.Words[0] |= 1;
    if (rem.Compare(divisor) >= 0) {
      rem.Sub(divisor);
      quotient.Words[bit / 32] |= 1u << (bit % 32);
    }
  }
  // The first quotient bit can be 0, as in 100 / 7, so the top limb may be empty.
  quotient.Trim();
  remainder = std::move(rem);
}

// Binary powering from the lowest exponent bit, with work holding base^(2^i). Exponent 13 is 1101
// in binary and multiplies in base, base^4 and base^8; exponent 0 leaves 1.
void TDovelBigUnsignedInteger::Power(uint32_t base, uint32_t exponent) {
  Words.assign(1, 1);
  Count = 1;
  TDovelBigUnsignedInteger work(base);
  while (true) {
    if (exponent & 1) Mul(work);
    // Checked before the squaring, so the largest and costliest square, which nothing would use,
    // is not computed.
    const bool last = exponent < 2;
    exponent >>= 1;
    if (last) break;
    work.Mul(work);
  }
}

void TDovelBigUnsignedInteger::MultiplyPower5(int32_t n) {
  // 5^13 = 1220703125 is the largest power of five that fits one limb, so each pass costs one
  // single-limb multiplication. For n = 30 the steps are 13, 13 and 4.
  while (n >= 13) {
    Mul(Pow5Table[13]);
    n -= 13;
  }
  if (n > 0) Mul(Pow5Table[n]);
}

void TDovelBigUnsignedInteger::MultiplyPower10(int32_t n) {
  if (n == 0) return;
  // 10^n is 5^n * 2^n. Multiplying first keeps the number short during the costly part, and the
  // shift supplies the twos.
  MultiplyPower5(n);
  ShiftLeft(n);
}

// Rewrites value * 2^e as an integer times a power of ten and returns that decimal exponent. A
// negative e uses 2^e = 5^-e * 10^e: 3 with e = -2 becomes 75 and returns -2, which is 0.75.
int32_t TDovelBigUnsignedInteger::Scale2Exp(int32_t e) {
  if (e >= 0) {
    ShiftLeft(e);
    return 0;
  }
  MultiplyPower5(-e);
  return e;
}

int32_t TDovelBigUnsignedInteger::Compare(const TDovelBigUnsignedInteger& other) const {
  // Deciding by length is valid only while both values are trimmed.
  if (Count != other.Count) return Count < other.Count ? -1 : 1;
  for (int32_t i = Count - 1; i >= 0; --i)
    if (Words[i] != other.Words[i]) return Words[i] < other.Words[i] ? -1 : 1;
  return 0;
}

int32_t TDovelBigUnsignedInteger::Compare(uint64_t value) const {
  if (Count <= 0) return -1;
  if (Count > 2) return 1;
  const uint64_t v = uint64_t(*this);
  return v < value ? -1 : v > value ? 1 : 0;
}

// Stores the absolute difference and returns true when a is the smaller: 7 and 10 give 3 and true.
bool TDovelBigUnsignedInteger::Difference(const TDovelBigUnsignedInteger& a, const TDovelBigUnsignedInteger& b,
                                          TDovelBigUnsignedInteger& result) {
  const bool swapped = a.Compare(b) < 0;
  const TDovelBigUnsignedInteger& big = swapped ? b : a;
  const TDovelBigUnsignedInteger& small = swapped ? a : b;
  // The limbs are built in a separate array, so result may be a or b itself.
  TWords words(size_t(std::max(big.Count, 1)), 0);
  uint64_t borrow = 0;
  for (int32_t i = 0; i < big.Count; ++i) {
    const uint64_t d = uint64_t(big.Words[i]) - (i < small.Count ? small.Words[i] : 0) - borrow;
    words[i] = uint32_t(d);
    borrow = (d >> 63) & 1;
  }
  result.Words = std::move(words);
  result.Count = std::max(big.Count, 1);
  result.Trim();
  return swapped;
}

void TDovelBigUnsignedInteger::Dump() const {
  for (int32_t i = 0; i < Count; ++i) std::printf("%u ", Words[i]);
  std::printf("\n");
}

std::string TDovelBigUnsignedInteger::ToDecimal() const {
  TDovelBigUnsignedInteger v(*this);
  if (v.Count <= 0) v = uint64_t(0);
  std::string digits;
  while (!v.IsZero()) {
    // Divide by 10^9 limb by limb.
    uint64_t rem = 0;
    for (int32_t i = v.Count - 1; i >= 0; --i) {
      // rem is below 10^9, so cur / 10^9 fits one limb and the quotient can replace the limb in
      // place.
      const uint64_t cur = (rem << 32) | v.Words[i];
      v.Words[i] = uint32_t(cur / 1000000000u);
      rem = cur % 1000000000u;
    }
    v.Trim();
    // Each chunk gives nine digits, zeros included, since inner zeros count: 1000000007 splits
    // into 7 and 1, and the 7 must fill nine places. Surplus zeros from the top chunk are removed
    // afterwards.
    for (int k = 0; k < 9; ++k) {
      digits.push_back(char('0' + rem % 10));
      rem /= 10;
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Zero never enters the loop and would otherwise give an empty text.
  if (digits.empty()) digits.push_back('0');
  std::reverse(digits.begin(), digits.end());
  return digits;
}

}  // namespace Dovel
