#pragma once
// Dovel: exact conversions between IEEE 754 binary64 values and text, and the exact integer
// arithmetic beneath them. Every routine is free of shared state; the tables are constant.
// Bad text never raises: the routines report through an optional OK flag.

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace Dovel {

enum TDovelRoundingMode : uint8_t { rmNearest = 0, rmDown = 1, rmUp = 2, rmTruncate = 3 };

enum TDovelOutputMode : uint8_t {
  omStandard = 0,
  omStandardExponential = 1,
  omFixed = 2,
  omExponential = 3,
  omPrecision = 4,
  omRadix = 5,
};

// ---------------------------------------------------------------------------------------------
// Bit-pattern tests of a double (no floating-point comparison).

bool IsNaN(double x);
bool IsInfinite(double x);
bool IsFinite(double x);
bool IsPosInfinite(double x);
bool IsNegInfinite(double x);
bool IsPosZero(double x);
bool IsNegZero(double x);
bool IsZero(double x);
bool IsNegative(double x);
double DoubleAbsolute(double x);

uint64_t DoubleBits(double x);
double DoubleFromBits(uint64_t bits);

// ---------------------------------------------------------------------------------------------
// 64-bit helpers.

int32_t CLZQWord(uint64_t x);     // 0 for x = 0
int32_t CTZQWord(uint64_t x);     // 64 for x = 0
int32_t FloorLog2(uint64_t x);    // 255 for x = 0
uint64_t UMul128(uint64_t a, uint64_t b, uint64_t& high);
uint64_t ShiftRight128(uint64_t lo, uint64_t hi, int32_t shift);  // shift in 1..63

// Raised by a 128-bit division by zero.
class EDivByZero : public std::exception {
public:
  const char* what() const noexcept override { return "Division by zero"; }
};

// ---------------------------------------------------------------------------------------------
// Unsigned 128-bit value; all arithmetic modulo 2^128.

struct TDovelUInt128 {
  uint64_t Lo = 0;
  uint64_t Hi = 0;

  constexpr TDovelUInt128() = default;
  constexpr TDovelUInt128(uint64_t value) : Lo(value), Hi(0) {}  // NOLINT: implicit by design
  static constexpr TDovelUInt128 Create(uint64_t hi, uint64_t lo) {
    TDovelUInt128 r;
    r.Hi = hi;
    r.Lo = lo;
    return r;
  }
  explicit constexpr operator uint64_t() const { return Lo; }

  TDovelUInt128& operator++();
  TDovelUInt128& operator--();
  friend TDovelUInt128 operator+(TDovelUInt128 a, TDovelUInt128 b);
  friend TDovelUInt128 operator-(TDovelUInt128 a, TDovelUInt128 b);
  friend TDovelUInt128 operator-(TDovelUInt128 a);
  friend TDovelUInt128 operator+(TDovelUInt128 a) { return a; }
  friend TDovelUInt128 operator*(TDovelUInt128 a, TDovelUInt128 b);
  friend TDovelUInt128 operator<<(TDovelUInt128 a, uint32_t count);
  friend TDovelUInt128 operator>>(TDovelUInt128 a, uint32_t count);
  friend TDovelUInt128 operator&(TDovelUInt128 a, TDovelUInt128 b) { return Create(a.Hi & b.Hi, a.Lo & b.Lo); }
  friend TDovelUInt128 operator|(TDovelUInt128 a, TDovelUInt128 b) { return Create(a.Hi | b.Hi, a.Lo | b.Lo); }
  friend TDovelUInt128 operator^(TDovelUInt128 a, TDovelUInt128 b) { return Create(a.Hi ^ b.Hi, a.Lo ^ b.Lo); }
  friend TDovelUInt128 operator~(TDovelUInt128 a) { return Create(~a.Hi, ~a.Lo); }
  friend bool operator==(TDovelUInt128 a, TDovelUInt128 b) { return a.Hi == b.Hi && a.Lo == b.Lo; }
  friend bool operator<(TDovelUInt128 a, TDovelUInt128 b) { return a.Hi != b.Hi ? a.Hi < b.Hi : a.Lo < b.Lo; }
  friend bool operator<=(TDovelUInt128 a, TDovelUInt128 b) { return !(b < a); }
  friend bool operator>(TDovelUInt128 a, TDovelUInt128 b) { return b < a; }
  friend bool operator>=(TDovelUInt128 a, TDovelUInt128 b) { return !(a < b); }
  // Division; a zero divisor raises EDivByZero.
  friend TDovelUInt128 operator/(TDovelUInt128 a, TDovelUInt128 b);
  friend TDovelUInt128 operator%(TDovelUInt128 a, TDovelUInt128 b);
  // Division by a 64-bit divisor of at most 2^63.
  friend TDovelUInt128 operator/(TDovelUInt128 a, uint64_t b);
  friend uint64_t operator%(TDovelUInt128 a, uint64_t b);

  int32_t CountLeadingZeroBits() const;   // 64 for 0 (not 128)
  int32_t CountTrailingZeroBits() const;  // 128 for 0
  int32_t FloorLog2() const { return 127 - CountLeadingZeroBits(); }

  static void Mul64(TDovelUInt128& result, uint64_t a, uint64_t b);
  static TDovelUInt128 Mul64(uint64_t a, uint64_t b);
  static void DivMod128(TDovelUInt128 dividend, TDovelUInt128 divisor, TDovelUInt128& quotient,
                        TDovelUInt128& remainder);
  // Knuth's Algorithm D for a 128-bit dividend whose high half is below the divisor.
  static void DivMod64(TDovelUInt128 dividend, uint64_t divisor, uint64_t& quotient, uint64_t& remainder);
  static void BinaryDivMod64(TDovelUInt128 dividend, uint64_t divisor, TDovelUInt128& quotient,
                             uint64_t& remainder);
};

// ---------------------------------------------------------------------------------------------
// Arbitrary-precision unsigned integer, 32-bit limbs, least significant first. Value semantics.

struct TDovelBigUnsignedInteger {
  using TWords = std::vector<uint32_t>;
  TWords Words;
  int32_t Count = 0;

  TDovelBigUnsignedInteger();
  TDovelBigUnsignedInteger(uint64_t value);  // NOLINT: implicit by design
  TDovelBigUnsignedInteger& operator=(uint64_t value);
  explicit operator uint64_t() const;

  void Clear() { Count = 0; }
  void Trim();
  bool IsZero() const;
  int32_t Bits() const;
  void SetValue(const TDovelBigUnsignedInteger& other);
  void SetValue(uint32_t word);
  void ShiftLeftByOne() { ShiftLeft(1); }
  void ShiftLeft(int32_t n);
  void ShiftRightByOne() { ShiftRight(1); }
  void ShiftRight(int32_t n);
  void BitwiseAnd(const TDovelBigUnsignedInteger& other);
  void Add(uint32_t word);
  void Add(const TDovelBigUnsignedInteger& other);
  void Sub(uint32_t word);
  void Sub(const TDovelBigUnsignedInteger& other);
  void Mul(uint32_t word);
  void Mul(const TDovelBigUnsignedInteger& other);
  void MulAdd(uint32_t factor, uint32_t addend);
  void DivMod(const TDovelBigUnsignedInteger& divisor, TDovelBigUnsignedInteger& quotient,
              TDovelBigUnsignedInteger& remainder) const;
  void Power(uint32_t base, uint32_t exponent);
  void MultiplyPower5(int32_t n);
  void MultiplyPower10(int32_t n);
  int32_t Scale2Exp(int32_t e);
  int32_t Compare(const TDovelBigUnsignedInteger& other) const;
  int32_t Compare(uint64_t value) const;
  static bool Difference(const TDovelBigUnsignedInteger& a, const TDovelBigUnsignedInteger& b,
                         TDovelBigUnsignedInteger& result);
  void Dump() const;

  // Decimal text of the value (for tests and diagnostics).
  std::string ToDecimal() const;

private:
  void Reserve(int32_t n);  // grows the limb array to n + (n + 1) / 2 when shorter than n
};

inline constexpr uint32_t Pow5Table[14] = {1,       5,        25,        125,        625,
                                           3125,    15625,    78125,     390625,     1953125,
                                           9765625, 48828125, 244140625, 1220703125};

// ---------------------------------------------------------------------------------------------
// Multi-precision reader into any IEEE-style binary format.

struct TDovelIEEEFormat {
  int32_t Bytes;
  int32_t MantissaBits;
  bool ExplicitOne;
  int32_t ExponentBits;
};

inline constexpr TDovelIEEEFormat IEEEFormat8{1, 3, false, 4};
inline constexpr TDovelIEEEFormat IEEEFormat16{2, 10, false, 5};
inline constexpr TDovelIEEEFormat IEEEFormat32{4, 23, false, 8};
inline constexpr TDovelIEEEFormat IEEEFormat64{8, 52, false, 11};
inline constexpr TDovelIEEEFormat IEEEFormat80{10, 63, true, 15};
inline constexpr TDovelIEEEFormat IEEEFormat128{16, 112, false, 15};
inline constexpr TDovelIEEEFormat IEEEFormat256{32, 236, false, 19};
inline constexpr TDovelIEEEFormat IEEEFormat512{64, 488, false, 23};

// Reads text into `destination` (format.Bytes bytes, least significant first). False when the
// text does not read (a quiet NaN with the read sign is stored) or a packed-decimal text cannot
// be stored.
bool StringToFloat(const char* text, int32_t length, void* destination, TDovelIEEEFormat format,
                   TDovelRoundingMode roundingMode, bool flushSubnormals, int32_t base);

// ---------------------------------------------------------------------------------------------
// Text to double. OK may be null. base < 0: detected from a prefix.

double ConvertStringToDouble(const char* text, int32_t length, TDovelRoundingMode mode = rmNearest,
                             bool* ok = nullptr, int32_t base = -1);
double ConvertStringToDouble(const std::string& text, TDovelRoundingMode mode = rmNearest,
                             bool* ok = nullptr, int32_t base = -1);
double EiselLemireStringToDouble(const char* text, int32_t length, bool* ok);
double EiselLemireStringToDouble(const std::string& text, bool* ok);
double RyuStringToDouble(const char* text, int32_t length, bool* ok, int32_t* digitCount);
double RyuStringToDouble(const std::string& text, bool* ok, int32_t* digitCount);
double AlgorithmMStringToDouble(const char* text, int32_t length, bool* ok, int32_t base);
double AlgorithmMStringToDouble(const std::string& text, bool* ok, int32_t base);
double FallbackStringToDouble(const char* text, int32_t length, TDovelRoundingMode mode, bool* ok,
                              int32_t base);
double FallbackStringToDouble(const std::string& text, TDovelRoundingMode mode, bool* ok, int32_t base);
double ComputeFloat64(int64_t exponent, uint64_t mantissa, bool negative, bool* ok);

// ---------------------------------------------------------------------------------------------
// Double to text.

// `digits`: see TDovelOutputMode; omStandard/omStandardExponential with digits < 0 give the Ryu
// layout. Digit counts of omFixed, omExponential and omPrecision are capped at MaxRequestedDigits.
inline constexpr int32_t MaxRequestedDigits = 1100;
std::string ConvertDoubleToString(double value, TDovelOutputMode mode, int32_t digits);

// Shortest round-trip text: plain decimal for decimal exponents -8..8, else d.dddEn.
std::string RyuDoubleToString(double value, bool exponential);

// Shortest digits of a positive finite double: value = mantissa x 10^exponent.
void DoubleToShortestDecimal(double value, uint64_t& mantissa, int32_t& exponent);

}  // namespace Dovel
