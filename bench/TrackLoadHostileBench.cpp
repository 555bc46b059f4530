// Load time of the crafted files that claim their formats' largest counts (the load memory test
// asserts their memory): each must be loaded or refused well within a second.

#include <benchmark/benchmark.h>

#include <vector>

#include "EngineTrack.h"
#include "KavoHostileFiles.h"
#include "KavoStream.h"

namespace {

void LoadCrafted(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  TEngineTrack song;
  bool loaded = false;
  for (auto _ : state) {
    TKavoStream stream;
    stream.Write(bytes.data(), int32_t(bytes.size()));
    stream.Seek(0);
    loaded = song.Load(stream);
    benchmark::DoNotOptimize(loaded);
  }
  state.SetLabel(loaded ? "loaded" : song.LoadFailure.empty() ? "not loaded" : "refused by the budget");
}

const bool Registered = [] {
  static const std::vector<kavohostile::THostileFile> files = kavohostile::CraftedFiles();
  for (const auto& file : files)
    benchmark::RegisterBenchmark(("crafted/" + file.Name).c_str(),
                                 [&file](benchmark::State& s) { LoadCrafted(s, file.Data); })
        ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
