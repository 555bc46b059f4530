// The large, unsanitised check of the number conversions (too slow for the sanitised tests):
// for N random doubles (default 5,000,000) the shortest texts read back to the same bits and
// carry the same digits as std::to_chars; random decimal texts read like glibc's strtod.
//   dovel-roundtrip [count] [seed]

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

#include "../KavoToolArguments.h"
#include "Dovel.h"

namespace {
constexpr const char* UsageText = "usage: dovel-roundtrip [COUNT [SEED]]\nCOUNT: 1 to 10^12 (default 5000000); SEED: 0 to 2^63 - 1 (default 1)\n";
}  // namespace

int main(int argc, char** argv) {
  if (kavotool::AsksForHelp(argc, argv)) return kavotool::PrintUsage(UsageText);
  if (argc > 3) return kavotool::Refuse("dovel-roundtrip", "too many arguments", UsageText);
  const auto countValue = argc > 1 ? kavotool::Integer(argv[1], 1, 1000000000000) : std::optional<int64_t>(5000000);
  if (!countValue) return kavotool::Refuse("dovel-roundtrip", kavotool::BadValue("COUNT", argv[1], "a count from 1 to 10^12"), UsageText);
  const auto seedValue = argc > 2 ? kavotool::Integer(argv[2], 0, INT64_MAX) : std::optional<int64_t>(1);
  if (!seedValue) return kavotool::Refuse("dovel-roundtrip", kavotool::BadValue("SEED", argv[2], "a seed from 0 to 2^63 - 1"), UsageText);
  const long count = long(*countValue);
  const uint64_t seed = uint64_t(*seedValue);
  std::mt19937_64 rng(seed);
  long passed = 0, failed = 0;
  auto fail = [&](const char* what, const std::string& text) {
    if (failed++ < 20) std::fprintf(stderr, "%s: %s\n", what, text.c_str());
  };
  for (long i = 0; i < count; ++i) {
    double x;
    do x = Dovel::DoubleFromBits(rng()); while (!std::isfinite(x));
    const std::string ryu = Dovel::RyuDoubleToString(x, false);
    const std::string standard = Dovel::ConvertDoubleToString(x, Dovel::omStandardExponential, 0);
    bool ok = false;
    const double back = Dovel::ConvertStringToDouble(ryu, Dovel::rmNearest, &ok);
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
    std::string expected(buf, r.ptr);
    const size_t e = expected.find('e');
    const int exponent = std::atoi(expected.c_str() + e + 1);
    expected = expected.substr(0, e) + (exponent < 0 ? "e-" : "e+") + std::to_string(std::abs(exponent));
    if (x < 0) expected = "-" + expected;
    if (x == 0) expected = "0";
    if (!ok || Dovel::DoubleBits(back) != Dovel::DoubleBits(x)) fail("round trip", ryu);
    else if (standard != expected) fail("digits", standard + " vs " + expected);
    else ++passed;

    // A random decimal text of up to 19 digits with a random exponent.
    std::string t = std::to_string(rng() % 10000000000000000000ull);
    t.insert(t.size() - rng() % t.size(), ".");
    t += "e" + std::to_string(int(rng() % 660) - 340);
    const double parsed = Dovel::ConvertStringToDouble(t);
    if (Dovel::DoubleBits(parsed) != Dovel::DoubleBits(std::strtod(t.c_str(), nullptr))) fail("strtod", t);
    else ++passed;
  }
  std::printf("%ld passed, %ld failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
