// JSON throughput: parse and print MB/s of a document shaped like the program's own files
// (objects of names, numbers, flags and small arrays), and the binary form.

#include <benchmark/benchmark.h>

#include <random>

#include "Tarn.h"

namespace {

// Builds one JSON text on the first call and keeps it for the whole process, so the three
// benchmarks share the same input. Each calls this before its timed loop, which keeps the building
// out of the measured time. The fixed seed gives the same document on each run, so rates can be
// compared between runs.
const std::string& Document() {
  static const std::string text = [] {
    std::mt19937_64 rng(3);
    auto root = std::make_unique<TTarnItemArray>();
    for (int i = 0; i < 8000; ++i) {
      auto o = std::make_unique<TTarnItemObject>();
      o->Add("name", std::make_unique<TTarnItemString>("Plug-in number " + std::to_string(i) + " \xC3\xA9"));
      o->Add("path", std::make_unique<TTarnItemString>("/usr/lib/vst3/Some Vendor/Plugin" + std::to_string(rng() % 1000) + ".vst3"));
      o->Add("id", std::make_unique<TTarnItemNumber>(double(rng() % 100000000)));
      // Dividing by 997 mostly gives long fractions (1 / 997 = 0.001003...), so number conversion
      // gets real work beside the whole-number ids.
      o->Add("gain", std::make_unique<TTarnItemNumber>(double(rng() % 100000) / 997.0));
      o->Add("enabled", std::make_unique<TTarnItemBoolean>(rng() % 2 == 0));
      auto colors = std::make_unique<TTarnItemArray>();
      for (int k = 0; k < 6; ++k) colors->Add(std::make_unique<TTarnItemNumber>(double(rng() % 256)));
      o->Add("colors", std::move(colors));
      o->Add("extra", std::make_unique<TTarnItemNull>());
      root->Add(std::move(o));
    }
    return TTarn::Stringify(root.get(), true);
  }();
  return text;
}

void BM_TarnParse(benchmark::State& state) {
  const std::string& text = Document();
  // The temporary result is destroyed within the iteration, so its destruction is timed along with
  // the parse.
  for (auto _ : state) benchmark::DoNotOptimize(TTarn::Parse(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_TarnParse)->Unit(benchmark::kMillisecond);

void BM_TarnStringify(benchmark::State& state) {
  const auto tree = TTarn::Parse(Document());
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string out = TTarn::Stringify(tree.get(), true);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_TarnStringify)->Unit(benchmark::kMillisecond);

void BM_TarnBinaryRoundTrip(benchmark::State& state) {
  const auto tree = TTarn::Parse(Document());
  size_t bytes = 0;
  for (auto _ : state) {
    Platform::TMemoryByteStream s;
    TTarn::SaveBinaryToStream(&s, tree.get());
    // Loading has to start at the first byte, and saving has moved the position past it.
    s.Seek(0, Platform::SeekOrigin::Begin);
    benchmark::DoNotOptimize(TTarn::LoadBinaryFromStream(&s));
    bytes = size_t(s.Size());
  }
  // The binary size counts once per iteration, although each one both writes and reads it.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_TarnBinaryRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace
