// Text to double: the worked cases of each method, and agreement with glibc's strtod under the
// four rounding modes on random and hard texts.

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "Dovel.h"
#include "Platform/FloatControl.h"

// Own scope: the test executables compile their files in batches.
namespace dovelStringToDoubleTestUnit {

using namespace Dovel;

namespace {

uint64_t Bits(double x) { return DoubleBits(x); }

struct ModePair {
  TDovelRoundingMode dovel;
  int fenv;
  const char* name;
};
constexpr ModePair Modes[] = {
    {rmNearest, FE_TONEAREST, "nearest"},
    {rmDown, FE_DOWNWARD, "down"},
    {rmUp, FE_UPWARD, "up"},
    {rmTruncate, FE_TOWARDZERO, "truncate"},
};

double StrtodIn(int fenvMode, const std::string& text) {
  std::fesetround(fenvMode);
  const double v = std::strtod(text.c_str(), nullptr);
  std::fesetround(FE_TONEAREST);
  return v;
}

// Checks every mode against strtod; returns the number of mismatches (with a message each).
int CompareAllModes(const std::string& text) {
  int bad = 0;
  for (const ModePair& m : Modes) {
    const double expected = StrtodIn(m.fenv, text);
    bool ok = false;
    const double got = ConvertStringToDouble(text, m.dovel, &ok);
    if (!ok || Bits(got) != Bits(expected)) {
      ADD_FAILURE() << m.name << " [" << (text.size() > 120 ? text.substr(0, 120) + "..." : text) << "] expected "
                    << std::hex << Bits(expected) << " got " << Bits(got) << " ok " << ok;
      ++bad;
    }
  }
  return bad;
}

std::string RandomDecimal(std::mt19937_64& rng, int maxDigits) {
  const int digits = 1 + int(rng() % uint64_t(maxDigits));
  std::string t;
  if (rng() % 4 == 0) t += '-';
  for (int i = 0; i < digits; ++i) t += char('0' + rng() % 10);
  if (rng() % 2) t.insert(t.size() - size_t(rng() % uint64_t(digits)), ".");
  const int style = int(rng() % 4);
  int exponent = 0;
  if (style == 0) exponent = int(rng() % 60) - 30;
  else if (style == 1) exponent = int(rng() % 700) - 350;
  else if (style == 2) exponent = int(rng() % 60) - 340;  // subnormal range
  if (style != 3) t += (rng() % 2 ? "e" : "E") + std::to_string(exponent);
  return t;
}

}  // namespace

TEST(DovelStringToDoubleTests, WorkedExamples) {
  struct Row {
    const char* text;
    uint64_t bits;
    bool ok;
  };
  const Row rows[] = {
      {"0.1", 0x3FB999999999999Aull, true},
      {"-0", 0x8000000000000000ull, true},
      {"0e999999", 0, true},
      {"1e400", 0x7FF0000000000000ull, true},
      {"1e-400", 0, true},
      {"5e-324", 1, true},
      {"2.2250738585072011e-308", 0x000FFFFFFFFFFFFFull, true},
      {"  42", 0x4045000000000000ull, true},
      {"nan", 0x7FF8000000000000ull, true},
      {"NaN", 0x7FF8000000000000ull, true},
      {"-nan", 0xFFF8000000000000ull, true},
      {"inf", 0x7FF0000000000000ull, true},
      {"Infinity", 0x7FF0000000000000ull, true},
      {"-INFINITE", 0xFFF0000000000000ull, true},
      {"0x1A", 0x403A000000000000ull, true},
      {"123456789012345678901234567890", Bits(123456789012345678901234567890.0), true},
      {"1.5 ", 0x7FF8000000000000ull, false},
      {"abc", 0x7FF8000000000000ull, false},
      {"0abc", 0, true},
      {"+", 0, true},
      {"-", 0x8000000000000000ull, true},
      {".", 0, true},
      {" ", 0, true},
      {"e5", 0, true},
      {"", 0, true},
      {"1.7976931348623157e308", 0x7FEFFFFFFFFFFFFFull, true},
      {"1.8e308", 0x7FF0000000000000ull, true},
      // Algorithm M takes the p as its exponent marker: zero times 10^1234.
      {"0p1234", 0, true},
  };
  for (const Row& r : rows) {
    bool ok = !r.ok;
    const double v = ConvertStringToDouble(r.text, rmNearest, &ok);
    EXPECT_EQ(Bits(v), r.bits) << "[" << r.text << "]";
    EXPECT_EQ(ok, r.ok) << "[" << r.text << "]";
  }
  // A null OK pointer is accepted everywhere.
  EXPECT_EQ(ConvertStringToDouble("2.5"), 2.5);
  EXPECT_TRUE(std::isnan(ConvertStringToDouble("x", rmDown, nullptr, -1)));
  // The packed-decimal prefix does not fit the wide intermediate of the fallback.
  bool ok = true;
  EXPECT_TRUE(std::isnan(FallbackStringToDouble("0p1234", rmNearest, &ok, -1)));
  EXPECT_FALSE(ok);
}

TEST(DovelStringToDoubleTests, DirectedModesOfTheWorkedExamples) {
  struct Row {
    const char* text;
    TDovelRoundingMode mode;
    uint64_t bits;
  };
  const Row rows[] = {
      {"0.1", rmDown, 0x3FB9999999999999ull},     {"0.1", rmTruncate, 0x3FB9999999999999ull},
      {"0.1", rmUp, 0x3FB999999999999Aull},       {"-0.1", rmDown, 0xBFB999999999999Aull},
      {"-0.1", rmUp, 0xBFB9999999999999ull},      {"1e400", rmUp, 0x7FF0000000000000ull},
      {"1e400", rmDown, 0x7FEFFFFFFFFFFFFFull},   {"1e400", rmTruncate, 0x7FEFFFFFFFFFFFFFull},
      {"-1e400", rmUp, 0xFFEFFFFFFFFFFFFFull},    {"-1e400", rmDown, 0xFFF0000000000000ull},
      {"1e-400", rmUp, 1},                        {"-1e-400", rmDown, 0x8000000000000001ull},
      {"1e-400", rmNearest, 0},
  };
  for (const Row& r : rows) {
    bool ok = false;
    EXPECT_EQ(Bits(ConvertStringToDouble(r.text, r.mode, &ok)), r.bits) << r.text << " mode " << int(r.mode);
    EXPECT_TRUE(ok);
  }
}

TEST(DovelStringToDoubleTests, MethodsDeclineOutsideTheirSyntax) {
  bool ok = true;
  EiselLemireStringToDouble("  42", &ok);
  EXPECT_FALSE(ok);
  EiselLemireStringToDouble("1.", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(EiselLemireStringToDouble(".5e1", &ok), 5.0);
  EXPECT_TRUE(ok);
  EiselLemireStringToDouble("1e", &ok);
  EXPECT_FALSE(ok);
  EiselLemireStringToDouble("999999999999999990", &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(EiselLemireStringToDouble("99999999999999999", &ok), 99999999999999999.0);
  EXPECT_TRUE(ok);

  int32_t digits = 0;
  RyuStringToDouble("1.2.3", &ok, &digits);
  EXPECT_FALSE(ok);
  RyuStringToDouble("123456789012345678901", &ok, &digits);
  EXPECT_TRUE(ok);
  EXPECT_EQ(digits, 21);  // more than 17: the cascade does not take this result
  RyuStringToDouble("1e999", &ok, &digits);
  EXPECT_FALSE(ok);  // d >= 310: left to the next method

  // Algorithm M reads base prefixes; the exponent counts powers of the base.
  struct Row {
    const char* text;
    int32_t base;
    double value;
  };
  const Row rows[] = {{"0x1A", -1, 26},  {"$FF", -1, 255},  {"%101", -1, 5}, {"&17", -1, 15},
                      {"0b101", -1, 5},  {"0t12", -1, 12},  {"0x1p1", -1, 16}, {"1A", 16, 26},
                      {"0x1A", 16, 0},   {"0y101", -1, 5},  {"0o17", -1, 15}, {"0q17", -1, 15},
                      {"0d12", -1, 12},  {"1.1", 2, 1.5},   {"10e2", 4, 64}};
  for (const Row& r : rows) {
    ok = false;
    EXPECT_EQ(AlgorithmMStringToDouble(r.text, &ok, r.base), r.value) << r.text << " base " << r.base;
    EXPECT_TRUE(ok) << r.text;
  }
  EXPECT_EQ(Bits(AlgorithmMStringToDouble("snan", &ok, -1)), 0x7FFFFFFFFFFFFFFFull);
  AlgorithmMStringToDouble("12", &ok, 3);
  EXPECT_FALSE(ok);
  AlgorithmMStringToDouble("1e", &ok, 10);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(std::isinf(AlgorithmMStringToDouble(std::string(20000, '9'), &ok, 10)));
  EXPECT_TRUE(ok);

  EXPECT_EQ(Bits(FallbackStringToDouble("abc", rmNearest, &ok, -1)), 0x7FF8000000000000ull);
  EXPECT_FALSE(ok);
}

TEST(DovelStringToDoubleTests, MultiPrecisionReaderFormats) {
  uint8_t out[64];
  ASSERT_TRUE(StringToFloat("0.1", 3, out, IEEEFormat64, rmNearest, false, -1));
  double d;
  std::memcpy(&d, out, 8);
  EXPECT_EQ(Bits(d), Bits(0.1));
  ASSERT_TRUE(StringToFloat("0.1", 3, out, IEEEFormat32, rmNearest, false, -1));
  float f;
  std::memcpy(&f, out, 4);
  EXPECT_EQ(f, 0.1f);

  struct Row {
    const char* text;
    double value;
  };
  const Row rows[] = {{"0x10", 16},  {"$10", 16},      {"0h10", 16}, {"0b101", 5}, {"0y101", 5},
                      {"%101", 5},   {"&17", 15},      {"0o17", 15}, {"0q17", 15}, {"0d12", 12},
                      {"0t12", 12},  {"0x0.8", 0.5},   {"0x1p4", 16}, {"1e99999", INFINITY},
                      {"1e-99999", 0}, {"-INF", -INFINITY}, {"1.7976931348623157e308", 1.7976931348623157e308},
                      {"1.8e308", INFINITY}, {"0x123456789", 0x123456789}, {"4.9e-324", 5e-324}};
  for (const Row& r : rows) {
    ASSERT_TRUE(StringToFloat(r.text, int32_t(std::strlen(r.text)), out, IEEEFormat64, rmNearest, false, -1))
        << r.text;
    std::memcpy(&d, out, 8);
    EXPECT_EQ(d, r.value) << r.text;
  }
  // Forty binary digits are kept exactly.
  const std::string forty = "%1101001110100101101001011010010110100111";
  ASSERT_TRUE(StringToFloat(forty.data(), int32_t(forty.size()), out, IEEEFormat64, rmNearest, false, -1));
  std::memcpy(&d, out, 8);
  EXPECT_EQ(d, double(std::strtoull(forty.c_str() + 1, nullptr, 2)));

  // Only the first 208 significant digits are read.
  const std::string longer = "1" + std::string(207, '0') + std::string(92, '9');
  const std::string first = "1" + std::string(207, '0') + std::string(92, '0');
  uint8_t a[64], b[64];
  StringToFloat(longer.data(), int32_t(longer.size()), a, IEEEFormat512, rmNearest, false, -1);
  StringToFloat(first.data(), int32_t(first.size()), b, IEEEFormat512, rmNearest, false, -1);
  EXPECT_EQ(std::memcmp(a, b, 64), 0);

  // NaN and infinity layouts; the 80-bit format stores its leading one.
  ASSERT_TRUE(StringToFloat("snan", 4, out, IEEEFormat64, rmNearest, false, -1));
  std::memcpy(&d, out, 8);
  EXPECT_EQ(Bits(d), 0x7FF0000000000001ull);
  ASSERT_TRUE(StringToFloat("nan", 3, out, IEEEFormat64, rmNearest, false, -1));
  std::memcpy(&d, out, 8);
  EXPECT_EQ(Bits(d), 0x7FF8000000000000ull);
  ASSERT_TRUE(StringToFloat("inf", 3, out, IEEEFormat80, rmNearest, false, -1));
  const uint8_t inf80[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F};
  EXPECT_EQ(std::memcmp(out, inf80, 10), 0);
  ASSERT_TRUE(StringToFloat("1.5", 3, out, IEEEFormat80, rmNearest, false, -1));
  const uint8_t one5[10] = {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F};
  EXPECT_EQ(std::memcmp(out, one5, 10), 0);

  // Failures leave a quiet NaN with the sign.
  EXPECT_FALSE(StringToFloat("abc", 3, out, IEEEFormat64, rmNearest, false, -1));
  std::memcpy(&d, out, 8);
  EXPECT_EQ(Bits(d), 0x7FF8000000000000ull);
  EXPECT_FALSE(StringToFloat("-1.5 ", 5, out, IEEEFormat64, rmNearest, false, -1));
  std::memcpy(&d, out, 8);
  EXPECT_EQ(Bits(d), 0xFFF8000000000000ull);

  // Packed decimal: 10-byte format only.
  uint8_t packed[10];
  std::memset(packed, 0xAA, 10);
  ASSERT_TRUE(StringToFloat("0p1234", 6, packed, IEEEFormat80, rmNearest, false, -1));
  const uint8_t expectPacked[10] = {0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(packed, expectPacked, 10), 0);
  EXPECT_FALSE(StringToFloat("0p1234", 6, out, IEEEFormat512, rmNearest, false, -1));

  // Subnormals flush to zero on request.
  ASSERT_TRUE(StringToFloat("1e-310", 6, out, IEEEFormat64, rmNearest, true, -1));
  std::memcpy(&d, out, 8);
  EXPECT_EQ(Bits(d), 0u);
}

TEST(DovelStringToDoubleTests, LongDigitStringsWithLargeOppositeExponents) {
  // The short reader's early decision on a five-digit exponent must take the digit count into
  // account: 1 followed by 10,010 zeros, times 10^-10000, is 1e10.
  const std::string a = "1" + std::string(10010, '0') + "e-10000";
  bool ok = false;
  EXPECT_EQ(ConvertStringToDouble(a, rmNearest, &ok), 1e10);
  EXPECT_TRUE(ok);
  EXPECT_EQ(std::strtod(a.c_str(), nullptr), 1e10);
  const std::string b = "0." + std::string(10000, '0') + "1e10005";
  EXPECT_EQ(ConvertStringToDouble(b, rmNearest, &ok), 1e4);
  for (const ModePair& m : Modes) EXPECT_EQ(ConvertStringToDouble(a, m.dovel, &ok), 1e10) << m.name;
}

TEST(DovelStringToDoubleTests, NearestIgnoresTheThreadRoundingMode) {
  // Clinger's fast path needs round-to-nearest multiplication; under another thread mode the
  // integer methods decide and the result is still the nearest double.
  const auto old = Platform::SetRoundingMode(Platform::TFloatRoundingMode::Up);
  const double v = ConvertStringToDouble("0.1", rmNearest, nullptr);
  const double w = ConvertStringToDouble("3", rmNearest, nullptr);
  Platform::SetRoundingMode(old);
  EXPECT_EQ(Bits(v), 0x3FB999999999999Aull);
  EXPECT_EQ(w, 3.0);
}

TEST(DovelStringToDoubleTests, AgreesWithStrtodOnRandomTexts) {
  std::mt19937_64 rng(20261214);
  int bad = 0;
  for (int i = 0; i < 6000 && bad < 10; ++i) bad += CompareAllModes(RandomDecimal(rng, 20));
  // Longer digit strings, nearest only through the cascade's exact methods; the directed modes
  // read 208 significant digits and are checked up to that length.
  for (int i = 0; i < 3000 && bad < 10; ++i) {
    const std::string t = RandomDecimal(rng, 60);
    const double expected = std::strtod(t.c_str(), nullptr);
    if (Bits(ConvertStringToDouble(t)) != Bits(expected)) {
      ADD_FAILURE() << t;
      ++bad;
    }
  }
  for (int i = 0; i < 300 && bad < 10; ++i) {
    const std::string t = RandomDecimal(rng, 900);
    const double expected = std::strtod(t.c_str(), nullptr);
    if (Bits(ConvertStringToDouble(t)) != Bits(expected)) {
      ADD_FAILURE() << t.substr(0, 100);
      ++bad;
    }
  }
  // Shortest texts of random bit patterns, in every mode (exact decimal values of doubles or
  // very close to them).
  for (int i = 0; i < 3000 && bad < 10; ++i) {
    double x;
    do x = DoubleFromBits(rng()); while (!std::isfinite(x));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", int(rng() % 17) + 1, x);
    bad += CompareAllModes(buf);
  }
}

TEST(DovelStringToDoubleTests, AgreesWithStrtodOnHardCases) {
  std::mt19937_64 rng(99);
  int bad = 0;
  auto check = [&](const std::string& t) { bad += CompareAllModes(t); };
  // Exactly halfway between neighbouring doubles (long double holds the midpoint exactly),
  // and just above it; normal and subnormal.
  for (int i = 0; i < 300 && bad < 10; ++i) {
    double x;
    if (i % 3 == 0) x = DoubleFromBits(rng() & 0x000FFFFFFFFFFFFFull);  // subnormal
    else do x = std::fabs(DoubleFromBits(rng())); while (!std::isfinite(x) || x == 0x1.fffffffffffffp+1023);
    const long double mid = ((long double)x + (long double)std::nextafter(x, INFINITY)) / 2;
    char buf[1200];
    std::snprintf(buf, sizeof buf, "%.*Le", int(rng() % 30) + 770, mid);
    std::string t = buf;
    check(t);
    const size_t e = t.find('e');
    check(t.substr(0, e) + "0001" + t.substr(e));
  }
  // Powers of two around the ends of the range, and texts whose digit string runs long.
  const char* fixed[] = {"9007199254740993", "9007199254740992.5", "9007199254740993.0000000000000000001",
                         "2.4703282292062327e-324", "2.4703282292062328e-324", "4.9406564584124654e-324",
                         "2.2250738585072012e-308", "2.2250738585072014e-308", "1.7976931348623158e308",
                         "1.7976931348623157e308", "1.797693134862315807e308", "7e-10", "1e23", "8.5e-323",
                         "179769313486231580793728971405301e276", "1.00000000000000011102230246251565404236316680908203125",
                         "1.00000000000000011102230246251565404236316680908203124",
                         "1.00000000000000011102230246251565404236316680908203126",
                         "0.000000000000000000000000000000000000000000000000000000000000000000000000001e-250"};
  for (const char* t : fixed) check(t);
  // Huge exponents both ways.
  for (const char* t : {"1e2147483648", "1e-2147483649", "123e99999999999999999999", "-0.5e-99999999999999999999"})
    check(t);
  // Long strings of digits: exact decimal value of a double with a tail that tips it.
  for (int i = 0; i < 100 && bad < 10; ++i) {
    double x;
    do x = std::fabs(DoubleFromBits(rng())); while (!std::isfinite(x) || x == 0);
    char buf[1200];
    std::snprintf(buf, sizeof buf, "%.800e", x);
    check(buf);
  }
  // A value within 10^-41 of 1: the directed modes look at the whole wide fraction.
  check("1.00000000000000000000000000000000000000001");
  check("0.99999999999999999999999999999999999999999");
}

}  // namespace dovelStringToDoubleTestUnit
