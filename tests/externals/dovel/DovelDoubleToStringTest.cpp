// Double to text: the worked values of every output mode, the Ryu layout, and round trips.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>

#include "Dovel.h"
#include "Platform/FloatControl.h"

// Own scope: the test executables compile their files in batches.
namespace dovelDoubleToStringTestUnit {

using namespace Dovel;

namespace {

// Checks the conversion of doubles to text in three ways: against tables of expected strings,
// against std::to_chars and snprintf, and by reading texts back and comparing bits. The random
// tests draw from RandomFinite, which takes 64 random bits as a double and draws again on an
// infinity or NaN, so exponents spread over the whole range. Negative values, zeros and subnormals
// can come out, which is why several tests apply fabs or skip zero. Every generator has a constant
// seed, so a failing sample comes up again when the same build is rerun.
double RandomFinite(std::mt19937_64& rng) {
  double x;
  do x = DoubleFromBits(rng()); while (!std::isfinite(x));
  return x;
}

}  // namespace

TEST(DovelDoubleToStringTests, WorkedValuesOfEveryMode) {
  struct Column {
    TDovelOutputMode mode;
    int32_t digits;
  };
  // With -1 the standard mode writes a capital E and no plus sign (1E21), with 0 a small e and a
  // signed exponent (1e+21). For omExponential and omPrecision, 0 asks for the shortest digits:
  // 123.456 gives 1.23456e+2 under omExponential 0 but 1.23e+2 under 3.
  const Column columns[] = {{omStandard, -1},   {omStandard, 0},    {omStandardExponential, 0},
                            {omFixed, 2},       {omExponential, 3}, {omExponential, 0},
                            {omPrecision, 3},   {omPrecision, 0}};
  struct Row {
    double x;
    // texts[c] belongs to columns[c]. A new column needs a text in every row as well as a larger
    // array and loop bound; a text left out would be a null pointer, which cannot be compared with
    // a std::string.
    const char* texts[8];
  };
  // Negative zero loses its sign and ignores the digit count, giving "0" even under omFixed 2,
  // while a nonzero value that rounds to nothing, such as 1e-7, still gives "0.00".
  const Row rows[] = {
      {0.1, {"0.1", "0.1", "1e-1", "0.10", "1.00e-1", "1e-1", "0.100", "0.1"}},
      {1e21, {"1E21", "1e+21", "1e+21", "1e+21", "1.00e+21", "1e+21", "1.00e+21", "1e+21"}},
      {123.456, {"123.456", "123.456", "1.23456e+2", "123.46", "1.23e+2", "1.23456e+2", "1.23e+2", "123.456"}},
      {-0.0, {"0", "0", "0", "0", "0", "0", "0", "0"}},
      {5e-324, {"5E-324", "5e-324", "5e-324", "0.00", "4.94e-324", "5e-324", "4.94e-324", "5e-324"}},
      {1e-7, {"0.0000001", "1e-7", "1e-7", "0.00", "1.00e-7", "1e-7", "0.000000100", "0.0000001"}},
      {1234567890,
       {"1.23456789E9", "1234567890", "1.23456789e+9", "1234567890.00", "1.23e+9", "1.23456789e+9", "1.23e+9",
        "1.23456789e+9"}},
  };
  for (const Row& r : rows)
    for (int c = 0; c < 8; ++c)
      EXPECT_EQ(ConvertDoubleToString(r.x, columns[c].mode, columns[c].digits), r.texts[c])
          << r.x << " mode " << int(columns[c].mode) << " digits " << columns[c].digits;
}

TEST(DovelDoubleToStringTests, FurtherWorkedValues) {
  struct Row {
    double x;
    TDovelOutputMode mode;
    int32_t digits;
    const char* text;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Exact ties round away from zero: 2.5 gives 3 and -2.5 gives -3. Rounding goes by the stored
  // double, not the literal: 4.35 is stored slightly low and gives 4.3. With two digits, 99.99
  // carries to 100, which turns into 1.0e+2. Radixes 1 and 37 give an empty text.
  const Row rows[] = {
      {0.1, omStandardExponential, -1, "1E-1"},
      {123.456, omStandardExponential, -1, "1.23456E2"},
      {0.5, omFixed, 0, "1"},
      {1.5, omFixed, 0, "2"},
      {2.5, omFixed, 0, "3"},
      {1e20, omFixed, 0, "100000000000000000000"},
      {255, omRadix, 16, "ff"},
      {0.5, omRadix, 2, "0.1"},
      {std::ldexp(1.0, -10), omRadix, 2, "1p-10"},
      {std::ldexp(1.0, 100), omRadix, 2, "1p+100"},
      {0.1, omRadix, 10, "0.1"},
      {0.1, omRadix, 1, ""},
      {0.1, omRadix, 37, ""},
      {-nan, omStandard, -1, "-NaN"},
      {-nan, omFixed, 2, "-NaN"},
      {nan, omRadix, 16, "NaN"},
      {-INFINITY, omFixed, 3, "-Infinity"},
      {INFINITY, omStandard, 0, "Infinity"},
      {1.7976931348623157e308, omStandard, 0, "1.7976931348623157e+308"},
      {1.7976931348623157e308, omStandard, -1, "1.7976931348623157E308"},
      {-2.5, omFixed, 0, "-3"},
      {0.000123, omFixed, 5, "0.00012"},
      {0.000125, omFixed, 5, "0.00013"},  // the double lies just above 0.000125
      {9.995, omFixed, 2, "9.99"},        // the double lies just below 9.995
      {99.99, omPrecision, 2, "1.0e+2"},
      {0.00001234, omPrecision, 2, "0.000012"},
      {1e-300, omFixed, 2, "0.00"},
      {1e-300, omExponential, 5, "1.0000e-300"},
      {1e300, omPrecision, 4, "1.000e+300"},
      {4.35, omFixed, 1, "4.3"},
      {1e-22, omFixed, 25, "0.0000000000000000000001000"},
      {123, omExponential, 1, "1e+2"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(ConvertDoubleToString(r.x, r.mode, r.digits), r.text) << r.x << " mode " << int(r.mode) << " digits "
                                                                    << r.digits;
}

TEST(DovelDoubleToStringTests, RyuLayout) {
  struct Row {
    double x;
    // True forces the exponential form even where the plain one is short: 5 becomes 5E0.
    bool exponential;
    const char* text;
  };
  // The rows bracket the change of layout: 1e8 is plain and 1e9 exponential, 1.5e-8 is plain and
  // 1e-9 exponential. Unlike ConvertDoubleToString, this function keeps the sign of negative zero
  // and drops that of a NaN.
  const Row rows[] = {{0.1, false, "0.1"},           {123.456, false, "123.456"},
                      {100, false, "100"},           {123456789, false, "123456789"},
                      {1234567890, false, "1.23456789E9"}, {1e-7, false, "0.0000001"},
                      {1e-9, false, "1E-9"},         {1e21, false, "1E21"},
                      {5e-324, false, "5E-324"},     {1.7976931348623157e308, false, "1.7976931348623157E308"},
                      {0.1, true, "1E-1"},           {123.456, true, "1.23456E2"},
                      {5, true, "5E0"},              {-0.0, true, "-0e0"},
                      {-0.0, false, "-0"},           {0.0, true, "0e0"},
                      {-std::numeric_limits<double>::quiet_NaN(), false, "NaN"},
                      {-INFINITY, false, "-Infinity"}, {1e8, false, "100000000"},
                      {1e9, false, "1E9"},           {1.5e-8, false, "0.000000015"}};
  for (const Row& r : rows) EXPECT_EQ(RyuDoubleToString(r.x, r.exponential), r.text) << r.x;
}

TEST(DovelDoubleToStringTests, ShortestDigitsMatchToChars) {
  // std::to_chars gives the shortest round-trip digits, closest to the value: the same digits
  // the shortest modes must produce.
  std::mt19937_64 rng(5);
  for (int i = 0; i < 100000; ++i) {
    const double x = std::fabs(RandomFinite(rng));
    // Zero is left out because to_chars writes it with an exponent, where this mode writes a bare
    // "0".
    if (x == 0) continue;
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    // to_chars adds no terminating null, so the end of the text comes from res.ptr.
    std::string expected(buf, res.ptr);
    // d.ddde[+-]XX -> d.ddde+X as the standard-exponential mode writes it.
    const size_t e = expected.find('e');
    // stoi accepts the plus sign and drops leading zeros, so 1e-07 becomes -7 and is rebuilt as
    // 1e-7.
    const int exponent = std::stoi(expected.substr(e + 1));
    expected = expected.substr(0, e) + (exponent < 0 ? "e-" : "e+") + std::to_string(std::abs(exponent));
    ASSERT_EQ(ConvertDoubleToString(x, omStandardExponential, 0), expected) << std::hexfloat << x;
  }
}

TEST(DovelDoubleToStringTests, ShortestTextsReadBackToTheSameBits) {
  std::mt19937_64 rng(17);
  for (int i = 0; i < 100000; ++i) {
    const double x = RandomFinite(rng);
    const std::string ryu = RyuDoubleToString(x, false);
    const std::string standard = ConvertDoubleToString(x, omStandard, 0);
    bool ok = false;
    // Comparing bits rather than values makes the sign of zero count; the Ryu text "-0" must bring
    // it back.
    ASSERT_EQ(DoubleBits(ConvertStringToDouble(ryu, rmNearest, &ok)), DoubleBits(x)) << ryu;
    ASSERT_TRUE(ok);
    // The standard mode writes negative zero as "0", so its sign bit could not survive the round
    // trip.
    if (x != 0) {
      ASSERT_EQ(DoubleBits(ConvertStringToDouble(standard, rmNearest, &ok)), DoubleBits(x)) << standard;
    }
  }
}

TEST(DovelDoubleToStringTests, RadixTextsReadBackToTheSameBits) {
  // Shortest radix digits read back exactly through the exact reader of that base; for other
  // radixes the value read back with 64-bit floating point must land on the same double.
  std::mt19937_64 rng(23);
  for (int i = 0; i < 3000; ++i) {
    const double x = std::fabs(RandomFinite(rng));
    if (x == 0) continue;
    for (int32_t radix : {2, 4, 8, 16}) {
      const std::string t = ConvertDoubleToString(x, omRadix, radix);
      bool ok = false;
      // The text carries no base prefix (255 in base 16 is just "ff"), so the reader must be told
      // the radix.
      ASSERT_EQ(DoubleBits(AlgorithmMStringToDouble(t, &ok, radix)), DoubleBits(x)) << t << " radix " << radix;
    }
  }
  EXPECT_EQ(ConvertDoubleToString(1.0 / 3.0, omRadix, 3), "0.1");
  // 35 is the digit z, and .5 times 36 is 18, the digit i.
  EXPECT_EQ(ConvertDoubleToString(35.5, omRadix, 36), "z.i");
  EXPECT_EQ(ConvertDoubleToString(4294967296.0, omRadix, 16), "100000000");
  EXPECT_EQ(ConvertDoubleToString(-255.0, omRadix, 16), "-ff");
}

TEST(DovelDoubleToStringTests, FixedAndCountedDigitsAreExact) {
  // Every double has a finite decimal expansion; long digit counts show it exactly and the
  // exact text reads back to the same double.
  EXPECT_EQ(ConvertDoubleToString(0.1, omFixed, 60), "0.100000000000000005551115123125782702118158340454101562500000");
  EXPECT_EQ(ConvertDoubleToString(5e-324, omExponential, 30), "4.94065645841246544176568792868e-324");
  EXPECT_EQ(ConvertDoubleToString(std::ldexp(1.0, 1023), omPrecision, 25), "8.988465674311579538646526e+307");
  std::mt19937_64 rng(31);
  for (int i = 0; i < 500; ++i) {
    const double x = std::fabs(RandomFinite(rng));
    // No double needs more than 767 significant digits, so 800 show the value without rounding.
    const std::string exact = ConvertDoubleToString(x, omExponential, 800);
    ASSERT_EQ(DoubleBits(ConvertStringToDouble(exact)), DoubleBits(x)) << exact;
    char expected[1200];
    // The precision of %e counts digits after the point: 799 plus the leading one make 800.
    std::snprintf(expected, sizeof expected, "%.799e", x);
    std::string e = expected;
    const size_t at = e.find('e');
    const int exponent = std::stoi(e.substr(at + 1));
    e = e.substr(0, at) + (exponent < 0 ? "e-" : "e+") + std::to_string(std::abs(exponent));
    ASSERT_EQ(exact, e);
  }
  // The request is capped: the text is "1." followed by MaxRequestedDigits zeros.
  EXPECT_EQ(ConvertDoubleToString(1.0, omFixed, 100000).size(), size_t(2 + MaxRequestedDigits));
}

TEST(DovelDoubleToStringTests, CountedDigitsAgreeWithExactExpansion) {
  // glibc's printf prints exact expansions; it rounds exact ties to even where the output
  // modes round them half up, so a difference is allowed only on an exact tie.
  std::mt19937_64 rng(41);
  for (int i = 0; i < 30000; ++i) {
    const double x = std::fabs(RandomFinite(rng));
    if (x == 0) continue;
    const int n = 1 + int(rng() % 17);
    const std::string ours = ConvertDoubleToString(x, omExponential, n);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", n - 1, x);
    std::string theirs = buf;
    const size_t at = theirs.find('e');
    const int exponent = std::stoi(theirs.substr(at + 1));
    theirs = theirs.substr(0, at) + (exponent < 0 ? "e-" : "e+") + std::to_string(std::abs(exponent));
    if (ours == theirs) continue;
    char exact[1200];
    // These 801 digits hold the whole value, so the digits past position n decide reliably whether
    // it was a tie.
    std::snprintf(exact, sizeof exact, "%.800e", x);
    std::string digits = std::string(exact).substr(0, std::string(exact).find('e'));
    digits.erase(1, 1);  // drop the point
    const std::string rest = digits.substr(size_t(n));
    // A tie means that the dropped digits are a 5 followed only by zeros. For 2.5 and n = 1 they
    // are 500..., where printf keeps 2 and the output mode gives 3.
    ASSERT_TRUE(rest[0] == '5' && rest.find_first_not_of('0', 1) == std::string::npos)
        << std::hexfloat << x << " n " << n << ": " << ours << " vs " << theirs;
  }
}

TEST(DovelDoubleToStringTests, FixedDigitsAgreeWithExactExpansion) {
  // As above for digits after the point, over magnitudes from 2^-180 to 1e21.
  std::mt19937_64 rng(43);
  for (int i = 0; i < 8000; ++i) {
    // The shift leaves 53 bits, which a double holds exactly, so neither the cast nor the scaling
    // rounds.
    const double x = std::ldexp(double(rng() >> 11), int(rng() % 200) - 180) * (rng() % 2 ? 1 : -1);
    // From 1e21 on, omFixed changes to the exponential form, while %f does not.
    if (x == 0 || std::fabs(x) >= 1e21) continue;
    const int n = int(rng() % 70);
    const std::string ours = ConvertDoubleToString(x, omFixed, n);
    char theirs[2000];
    std::snprintf(theirs, sizeof theirs, "%.*f", n, x);
    if (ours == theirs) continue;
    char exact[3000];
    // The lowest possible bit is 2^-180, so the expansion ends within 180 decimals and 1100 show
    // all of it.
    std::snprintf(exact, sizeof exact, "%.1100f", x);
    const std::string e = exact;
    const std::string rest = e.substr(e.find('.') + 1 + size_t(n));
    ASSERT_TRUE(rest[0] == '5' && rest.find_first_not_of('0', 1) == std::string::npos)
        << std::hexfloat << x << " n " << n << ": " << ours << " vs " << theirs;
  }
}

TEST(DovelDoubleToStringTests, TextDoesNotDependOnTheThreadRoundingMode) {
  std::mt19937_64 rng(47);
  std::vector<double> xs;
  for (int i = 0; i < 2000; ++i) xs.push_back(RandomFinite(rng));
  xs.push_back(123456.0);
  xs.push_back(0.5);
  auto render = [&] {
    std::string all;
    for (double x : xs)
      for (int mode = 0; mode <= 5; ++mode) all += ConvertDoubleToString(x, TDovelOutputMode(mode), mode == 5 ? 7 : 9) + " ";
    return all;
  };
  // The reference is rendered before the rounding mode is first changed.
  const std::string nearest = render();
  for (auto m : {Platform::TFloatRoundingMode::Up, Platform::TFloatRoundingMode::Down, Platform::TFloatRoundingMode::Truncate}) {
    const auto old = Platform::SetRoundingMode(m);
    const std::string other = render();
    // The old mode is restored before the check, so a failure cannot leave the changed mode to
    // later tests on this thread.
    Platform::SetRoundingMode(old);
    EXPECT_EQ(other, nearest);
  }
}

}  // namespace dovelDoubleToStringTestUnit
