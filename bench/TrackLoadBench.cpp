// kavo-test-link: libopenmpt
// Load time of every module in the corpus song folders: our load dispatcher (from the file's bytes
// in memory, as the program loads) beside libopenmpt's module creation from the same bytes.
// Compare the "/ours" and "/libopenmpt" lines of one file. Then the whole corpus (song and AdLib
// folders) in one pass, the figure to hold format code changes against, and the crafted hostile files.

#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/Playback/EngineTrack.h"
#include "KavoHostileFiles.h"
#include "KavoUtils/KavoStream.h"
#include "../tests/TestSupport/XMLayout.h"

namespace {

std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Files of the corpus must load; the crafted files only have to be loaded or refused quickly.
void LoadOurs(benchmark::State& state, const std::vector<uint8_t>& bytes, bool mustLoad = true) {
  TEngineTrack song;
  bool loaded = false;
  for (auto _ : state) {
    TKavoStream stream;
    stream.Write(bytes.data(), int32_t(bytes.size()));
    stream.Seek(0);
    loaded = song.Load(stream);
    benchmark::DoNotOptimize(loaded);
  }
  if (!loaded && mustLoad) state.SkipWithError("not loaded");
  if (!mustLoad) state.SetLabel(loaded ? "loaded" : song.LoadFailureKind != TEngineLoadFailureKind::TooLarge ? "not loaded" : "refused by the budget");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void LoadOpenMPT(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  bool loaded = false;
  for (auto _ : state) {
    openmpt_module* module = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                                nullptr, nullptr, nullptr, nullptr);
    loaded = module != nullptr;
    if (module) openmpt_module_destroy(module);
  }
  if (!loaded) state.SkipWithError("not loaded");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// Every file of the song and AdLib folders loaded once per iteration, from bytes in memory.
void LoadWholeCorpus(benchmark::State& state, const std::vector<std::vector<uint8_t>>& files) {
  int64_t bytes = 0;
  for (const auto& file : files) bytes += int64_t(file.size());
  for (auto _ : state) {
    for (const auto& file : files) {
      TEngineTrack song;
      TKavoStream stream;
      stream.Write(file.data(), int32_t(file.size()));
      stream.Seek(0);
      benchmark::DoNotOptimize(song.Load(stream));
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

const bool Registered = [] {
  static std::vector<std::vector<uint8_t>> files;  // kept alive for the registered lambdas
  std::vector<std::filesystem::path> paths;
  for (const char* folder : {"tracker", "tracker-songs"}) {
    const std::filesystem::path dir = std::filesystem::path(KAVO_CORPUS_DIR) / folder;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
      if (entry.is_regular_file()) paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  files.reserve(paths.size());
  for (const auto& path : paths) {
    files.push_back(ReadAll(path));
    const std::vector<uint8_t>& bytes = files.back();
    const std::string name = path.parent_path().filename().string() + "/" + path.filename().string();
    benchmark::RegisterBenchmark((name + "/ours").c_str(), [&bytes](benchmark::State& s) { LoadOurs(s, bytes); });
    benchmark::RegisterBenchmark((name + "/libopenmpt").c_str(),
                                 [&bytes](benchmark::State& s) { LoadOpenMPT(s, bytes); });
  }
  static std::vector<std::vector<uint8_t>> corpus = files;
  {
    const std::filesystem::path dir = std::filesystem::path(KAVO_CORPUS_DIR) / "adlib";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
      if (entry.is_regular_file()) corpus.push_back(ReadAll(entry.path()));
  }
  benchmark::RegisterBenchmark("corpus/all/ours", [](benchmark::State& s) { LoadWholeCorpus(s, corpus); })
      ->Unit(benchmark::kMillisecond);
  // The small files that claim their formats' largest counts: each must be loaded or refused well
  // within a second (their memory is asserted by the load budget test).
  static const std::vector<kavohostile::THostileFile> crafted = kavohostile::CraftedFiles();
  for (const auto& file : crafted)
    benchmark::RegisterBenchmark(("crafted/" + file.Name + "/ours").c_str(),
                                 [&file](benchmark::State& s) { LoadOurs(s, file.Data, false); })
        ->Unit(benchmark::kMillisecond);
  // A corpus XM with a huge header size, first packed pattern size and first instrument size
  // (the XM reader's test asserts that each is refused): each must be refused well within a second.
  static std::vector<std::vector<uint8_t>> hugeSizes =
      kavoxm::HugeSizeCopies(ReadAll(std::filesystem::path(KAVO_CORPUS_DIR) / "tracker" / "test.xm"));
  for (size_t k = 0; k < hugeSizes.size(); ++k)
    benchmark::RegisterBenchmark(("crafted/test.xm huge size " + std::to_string(k) + "/ours").c_str(),
                                 [k](benchmark::State& s) { LoadOurs(s, hugeSizes[k], false); })
        ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
