// Number/text conversion throughput beside the C library and std::to_chars/from_chars on the
// same numbers: shortest texts of random doubles, short JSON-like decimals, and counted digits.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Dovel.h"

namespace {

// Times Dovel's conversions between doubles and text against the C and C++ library routines on
// identical input. Two sets of 10000 numbers come from fixed seeds, so runs are repeatable: random
// bit patterns, with infinities and NaNs drawn again, and decimals of at most three places. The
// sets and their texts are built on first use and then shared by reference; each benchmark fetches
// its set before its timing loop, so building them is not measured. One iteration converts a whole
// set, and the totals are then scaled by the iteration count.
const std::vector<double>& RandomDoubles() {
  static const std::vector<double> values = [] {
    std::mt19937_64 rng(1);
    std::vector<double> v;
    while (v.size() < 10000) {
      const double x = Dovel::DoubleFromBits(rng());
      if (std::isfinite(x)) v.push_back(x);
    }
    return v;
  }();
  return values;
}

const std::vector<double>& ShortDecimals() {
  static const std::vector<double> values = [] {
    std::mt19937_64 rng(2);
    std::vector<double> v;
    // The remainder is made signed before the subtraction so that it can go below zero. Values run
    // from -1000 to 999.999: a remainder of 1234567 gives 234.567.
    for (int i = 0; i < 10000; ++i) v.push_back(double(int64_t(rng() % 2000000) - 1000000) / 1000.0);
    return v;
  }();
  return values;
}

// The texts are the shortest that read back as the same double, so the parsers get no redundant
// digits.
std::vector<std::string> ShortestTexts(const std::vector<double>& values) {
  std::vector<std::string> texts;
  for (double x : values) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, x);
    // to_chars writes no terminating zero, so the end pointer sets the length.
    texts.emplace_back(buf, r.ptr);
  }
  return texts;
}

// The first call builds both sets of texts, whichever is asked for. 0 selects the random doubles
// and any other number the short decimals.
const std::vector<std::string>& Texts(int set) {
  static const std::vector<std::string> random = ShortestTexts(RandomDoubles());
  static const std::vector<std::string> shortOnes = ShortestTexts(ShortDecimals());
  return set == 0 ? random : shortOnes;
}

// Takes the counts of a single iteration: 3 iterations over 10000 numbers report 30000 items. The
// printing benchmarks pass 0 bytes, as they do not add up their output.
void Report(benchmark::State& state, size_t items, size_t bytes) {
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(items));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

size_t TotalBytes(const std::vector<std::string>& texts) {
  size_t n = 0;
  for (const auto& t : texts) n += t.size();
  return n;
}

// ---- text to double (arg 0: random doubles' shortest texts, 1: short decimals)

void BM_ParseDovel(benchmark::State& state) {
  const auto& texts = Texts(int(state.range(0)));
  for (auto _ : state)
    for (const auto& t : texts) benchmark::DoNotOptimize(Dovel::ConvertStringToDouble(t.data(), int32_t(t.size())));
  Report(state, texts.size(), TotalBytes(texts));
}
BENCHMARK(BM_ParseDovel)->Arg(0)->Arg(1);

// strtod finds the end of the number itself and so needs the terminated c_str(), where the other
// two parsers are given the text's length or end.
void BM_ParseStrtod(benchmark::State& state) {
  const auto& texts = Texts(int(state.range(0)));
  for (auto _ : state)
    for (const auto& t : texts) benchmark::DoNotOptimize(std::strtod(t.c_str(), nullptr));
  Report(state, texts.size(), TotalBytes(texts));
}
BENCHMARK(BM_ParseStrtod)->Arg(0)->Arg(1);

void BM_ParseFromChars(benchmark::State& state) {
  const auto& texts = Texts(int(state.range(0)));
  for (auto _ : state)
    for (const auto& t : texts) {
      double v;
      // from_chars leaves v unset when it fails, but each text here was written by to_chars from a
      // finite double and therefore parses.
      std::from_chars(t.data(), t.data() + t.size(), v);
      benchmark::DoNotOptimize(v);
    }
  Report(state, texts.size(), TotalBytes(texts));
}
BENCHMARK(BM_ParseFromChars)->Arg(0)->Arg(1);

// ---- double to text, shortest

const std::vector<double>& Values(int set) { return set == 0 ? RandomDoubles() : ShortDecimals(); }

void BM_PrintDovelShortest(benchmark::State& state) {
  const auto& values = Values(int(state.range(0)));
  for (auto _ : state)
    for (double x : values) benchmark::DoNotOptimize(Dovel::ConvertDoubleToString(x, Dovel::omStandard, 0));
  Report(state, values.size(), 0);
}
BENCHMARK(BM_PrintDovelShortest)->Arg(0)->Arg(1);

void BM_PrintRyuLayout(benchmark::State& state) {
  const auto& values = Values(int(state.range(0)));
  for (auto _ : state)
    for (double x : values) benchmark::DoNotOptimize(Dovel::RyuDoubleToString(x, false));
  Report(state, values.size(), 0);
}
BENCHMARK(BM_PrintRyuLayout)->Arg(0)->Arg(1);

void BM_PrintToCharsShortest(benchmark::State& state) {
  const auto& values = Values(int(state.range(0)));
  for (auto _ : state)
    for (double x : values) {
      char buf[64];
      const auto r = std::to_chars(buf, buf + sizeof buf, x);
      benchmark::DoNotOptimize(std::string(buf, r.ptr));  // both sides build a string
    }
  Report(state, values.size(), 0);
}
BENCHMARK(BM_PrintToCharsShortest)->Arg(0)->Arg(1);

void BM_PrintSnprintf17g(benchmark::State& state) {
  const auto& values = Values(int(state.range(0)));
  for (auto _ : state)
    for (double x : values) {
      char buf[64];
      // 17 significant digits are enough to restore any double but are often not the shortest: 0.1
      // prints as 0.10000000000000001. The returned length leaves out the terminating zero.
      const int n = std::snprintf(buf, sizeof buf, "%.17g", x);
      benchmark::DoNotOptimize(std::string(buf, size_t(n)));
    }
  Report(state, values.size(), 0);
}
BENCHMARK(BM_PrintSnprintf17g)->Arg(0)->Arg(1);

// ---- counted and fixed digits

void BM_PrintDovelPrecision12(benchmark::State& state) {
  const auto& values = Values(int(state.range(0)));
  for (auto _ : state)
    for (double x : values) benchmark::DoNotOptimize(Dovel::ConvertDoubleToString(x, Dovel::omExponential, 12));
  Report(state, values.size(), 0);
}
BENCHMARK(BM_PrintDovelPrecision12)->Arg(0)->Arg(1);

void BM_PrintToCharsPrecision12(benchmark::State& state) {
  const auto& values = Values(int(state.range(0)));
  for (auto _ : state)
    for (double x : values) {
      char buf[64];
      // In scientific format the precision counts digits after the point, so 11 gives 12
      // significant digits: 123.456 becomes 1.23456000000e+02.
      const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 11);
      benchmark::DoNotOptimize(std::string(buf, r.ptr));
    }
  Report(state, values.size(), 0);
}
BENCHMARK(BM_PrintToCharsPrecision12)->Arg(0)->Arg(1);

// Takes no set argument and uses the short decimals only: in fixed notation a random double can
// need some 300 digits before the point.
void BM_PrintDovelFixed3(benchmark::State& state) {
  const auto& values = ShortDecimals();
  for (auto _ : state)
    for (double x : values) benchmark::DoNotOptimize(Dovel::ConvertDoubleToString(x, Dovel::omFixed, 3));
  Report(state, values.size(), 0);
}
BENCHMARK(BM_PrintDovelFixed3);

void BM_PrintToCharsFixed3(benchmark::State& state) {
  const auto& values = ShortDecimals();
  for (auto _ : state)
    for (double x : values) {
      char buf[64];
      // The longest text here is -1000.000, 9 characters, so the buffer is ample for this set. It
      // would not hold the largest random doubles.
      const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 3);
      benchmark::DoNotOptimize(std::string(buf, r.ptr));
    }
  Report(state, values.size(), 0);
}
BENCHMARK(BM_PrintToCharsFixed3);

}  // namespace
