// Double to text compared with an independent formatter: ECMAScript's Number conversions as
// node implements them (String, toFixed, toExponential, toPrecision).
//
// Layout differences that the output modes prescribe, and which this comparison allows for:
// - omPrecision switches to the exponential form when the first digit's position P (value
//   0.D x 10^P) satisfies P < -6 or P >= N; toPrecision does so for P < -5 or P > N. At those
//   two positions the texts differ in layout only, so they are compared as decimal values.
// - Zero of either sign is "0" in every mode (toFixed(2) of 0 is "0.00"); zeros are not sampled.
// - omExponential takes the count of significant digits: toExponential(f) is omExponential f+1.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "Dovel.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace dovelNodeComparisonTestUnit {

using namespace Dovel;

namespace {

constexpr int FixedDigits[] = {0, 1, 2, 5, 10, 20};
constexpr int ExponentialDigits[] = {0, 1, 3, 8, 16, 20};
constexpr int PrecisionDigits[] = {1, 2, 3, 7, 12, 17, 21};

const char* const NodeScript = R"(
const fs = require('fs');
const lines = fs.readFileSync(process.argv[2], 'utf8').trim().split('\n');
const view = new DataView(new ArrayBuffer(8));
const out = [];
for (const h of lines) {
  view.setBigUint64(0, BigInt('0x' + h));
  const x = view.getFloat64(0);
  const r = [String(x)];
  for (const f of [0, 1, 2, 5, 10, 20]) r.push(x.toFixed(f));
  r.push(x.toExponential());
  for (const f of [0, 1, 3, 8, 16, 20]) r.push(x.toExponential(f));
  for (const p of [1, 2, 3, 7, 12, 17, 21]) r.push(x.toPrecision(p));
  out.push(r.join(' '));
}
fs.writeFileSync(process.argv[3], out.join('\n') + '\n');
)";

// The decimal value of a text as (sign, significant digits without trailing zeros, exponent
// of the first digit), so that two layouts of one number compare equal.
std::string DecimalValue(const std::string& text) {
  std::string t = text;
  std::string sign;
  if (!t.empty() && t[0] == '-') {
    sign = "-";
    t.erase(0, 1);
  }
  int exponent = 0;
  const size_t e = t.find_first_of("eE");
  if (e != std::string::npos) {
    exponent = std::stoi(t.substr(e + 1));
    t.resize(e);
  }
  const size_t point = t.find('.');
  int intDigits = int(point == std::string::npos ? t.size() : point);
  if (point != std::string::npos) t.erase(point, 1);
  size_t first = t.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  intDigits -= int(first);
  t.erase(0, first);
  while (!t.empty() && t.back() == '0') t.pop_back();
  return sign + t + "@" + std::to_string(exponent + intDigits - 1);
}

std::vector<double> Samples() {
  std::mt19937_64 rng(424242);
  std::vector<double> xs;
  while (xs.size() < 1500) {
    double x;
    switch (xs.size() % 4) {
      case 0: x = DoubleFromBits(rng()); break;                                          // any exponent
      case 1: x = std::ldexp(double(rng() >> 11), int(rng() % 140) - 100); break;       // moderate range
      case 2: x = double(int64_t(rng() % 2000000) - 1000000) / 1000.0; break;           // short decimals
      default: x = (double(rng() % 100000) + 0.5) / std::pow(10.0, double(rng() % 6)); break;  // ...5 ties
    }
    if (std::isfinite(x) && x != 0) xs.push_back(x);
  }
  return xs;
}

}  // namespace

TEST(DovelNodeComparisonTests, EveryOutputModeAgreesWithNode) {
  KAVO_REQUIRE_PROGRAM("node");
  kavotest::TempDir dir;
  const std::vector<double> xs = Samples();
  {
    std::ofstream script(dir / "convert.js");
    script << NodeScript;
    std::ofstream in(dir / "in.txt");
    for (double x : xs) {
      char hex[32];
      std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(DoubleBits(x)));
      in << hex << '\n';
    }
  }
  const std::string command =
      "node '" + (dir / "convert.js").string() + "' '" + (dir / "in.txt").string() + "' '" + (dir / "out.txt").string() + "'";
  ASSERT_EQ(kavotest::RunCommand(command), 0) << command;
  std::ifstream results(dir / "out.txt");
  int bad = 0;
  for (double x : xs) {
    std::string line;
    ASSERT_TRUE(std::getline(results, line));
    std::istringstream fields(line);
    std::vector<std::string> node;
    for (std::string f; fields >> f;) node.push_back(f);
    ASSERT_EQ(node.size(), size_t(21));
    auto expect = [&](const std::string& ours, const std::string& theirs, const char* what, int n) {
      if (ours != theirs && bad++ < 20)
        ADD_FAILURE() << what << "(" << n << ") of " << std::hexfloat << x << std::defaultfloat << ": ours " << ours
                      << " node " << theirs;
    };
    size_t k = 0;
    expect(ConvertDoubleToString(x, omStandard, 0), node[k++], "String", 0);
    for (int f : FixedDigits) expect(ConvertDoubleToString(x, omFixed, f), node[k++], "toFixed", f);
    expect(ConvertDoubleToString(x, omExponential, 0), node[k++], "toExponential", -1);
    for (int f : ExponentialDigits) expect(ConvertDoubleToString(x, omExponential, f + 1), node[k++], "toExponential", f);
    for (int p : PrecisionDigits) {
      const std::string ours = ConvertDoubleToString(x, omPrecision, p);
      const std::string& theirs = node[k++];
      const bool oursExponential = ours.find('e') != std::string::npos;
      const bool theirsExponential = theirs.find('e') != std::string::npos;
      if (oursExponential == theirsExponential) expect(ours, theirs, "toPrecision", p);
      else expect(DecimalValue(ours), DecimalValue(theirs), "toPrecision value", p);
    }
  }
}

}  // namespace dovelNodeComparisonTestUnit
