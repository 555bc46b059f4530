// The application's list containers: appends stay amortised constant under the growth rule, the
// distinct-string list finds a string in time that does not grow with the list, while the string
// list's search is linear; sorting a string list.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Internal/State/FastStringList.h"
#include "Internal/State/PointerList.h"
#include "Internal/State/StringList.h"

namespace {

// Both 7919 and 1000003 are prime, so the numbers stay distinct for counts up to 1000003 and do
// not come in ascending order: i = 127 gives 1005713 % 1000003 = 5710.
std::vector<std::string> Names(int64_t count) {
  std::vector<std::string> names;
  for (int64_t i = 0; i < count; ++i) names.push_back("instrument " + std::to_string(i * 7919 % 1000003));
  return names;
}

void BM_PointerListAppend(benchmark::State& state) {
  for (auto _ : state) {
    TPointerList list;
    // The list's own address is just a handy pointer to store. The list starts empty in each
    // iteration, so the cost of growing it is part of the timing.
    for (int64_t i = 0; i < state.range(0); ++i) list.Add(&list);
    benchmark::DoNotOptimize(list.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PointerListAppend)->Range(64, 1 << 18);

void BM_FastStringListFind(benchmark::State& state) {
  const std::vector<std::string> names = Names(state.range(0));
  TFastStringList list;
  for (const std::string& name : names) list.Add(name);
  size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(list.Find(names[at]));
    // The list sizes used here are powers of two and 97 is odd, so the walk visits each index once
    // before repeating: with 64 names it goes 0, 33, 2, 35. Lookups thus cover near and far
    // entries evenly, and every one is a hit.
    at = (at + 97) % names.size();
  }
}
BENCHMARK(BM_FastStringListFind)->Range(64, 1 << 16);

void BM_StringListIndexOf(benchmark::State& state) {
  const std::vector<std::string> names = Names(state.range(0));
  StringList::TStringList list;
  for (const std::string& name : names) list.Add(name);
  size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(list.IndexOf(names[at]));
    at = (at + 97) % names.size();
  }
}
BENCHMARK(BM_StringListIndexOf)->Range(64, 1 << 16);

void BM_StringListSort(benchmark::State& state) {
  std::vector<std::string> names = Names(state.range(0));
  // The fixed seed gives the same shuffled order in every run.
  std::shuffle(names.begin(), names.end(), std::mt19937(1));
  for (auto _ : state) {
    // Sorting works in place, so each iteration needs a freshly filled list; filling it is kept
    // out of the timing.
    state.PauseTiming();
    StringList::TStringList list;
    for (const std::string& name : names) list.Add(name);
    state.ResumeTiming();
    list.Sort();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StringListSort)->Range(64, 1 << 16);

}  // namespace
