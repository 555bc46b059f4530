// The AdLib register-stream importers: the import time of each corpus file (the replay or dump
// reading, the conversion into patterns and the load's normalisation), and the render speed of
// the imported song in multiples of real time (44.1 kHz stereo, cubic) beside adplay rendering
// the same file to a WAV file through its Nuked OPL3 emulator in the same run. Both sides at
// 44.1 kHz, the first subsong (adplay's default), each its own length of the song played once,
// cut at 300 s; the speeds are audio seconds per second, so a difference in length moves no ratio.
//
//   LoadAdlibBench [--benchmark_filter=...]   then a table of the render speeds is printed.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "KavoRenderSupport.h"

namespace {

constexpr int32_t Rate = 44100;
constexpr double MaxSeconds = 300.0;  // both players stop here
const char* const Files[] = {"PLAYMUS1.SNG", "crusader.raw", "doofus.dro", "WONDERIN.WLF",
                             "2.CMF",        "mi2.laa",      "ice_thnk.sci", "HIP_D.ROL"};

struct TSpeed {
  double Ours = 0;
  double Adplay = 0;
};
std::map<std::string, TSpeed> Speeds;

std::filesystem::path CorpusFile(const char* name) {
  return std::filesystem::path(KAVO_CORPUS_DIR) / "adlib" / name;
}

void Import(benchmark::State& state, const char* name) {
  const std::string path = CorpusFile(name).string();
  for (auto _ : state) {
    auto song = std::make_unique<TEngineTrack>();
    if (!song->LoadFromFile(path)) {
      state.SkipWithError("not loaded");
      return;
    }
    benchmark::DoNotOptimize(song.get());
  }
}

void RenderOurs(benchmark::State& state, const char* name) {
  auto song = std::make_unique<TEngineTrack>();
  if (!song->LoadFromFile(CorpusFile(name).string())) {
    state.SkipWithError("not loaded");
    return;
  }
  double audio = 0, wall = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto mixer = kavorender::MakeOfflineMixer(*song, Rate, kavorender::FindInterpolation("cubic")->Kind, 4096);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    int64_t frames = 0;
    while (frames < int64_t(MaxSeconds * Rate)) {
      int32_t count = 4096;
      mixer->ReadSamplesEx(count, nullptr);
      if (mixer->SongEndReached) {
        frames += mixer->SongEndSample;
        break;
      }
      frames += count;
    }
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    audio = double(frames) / Rate;
  }
  state.counters["audio_s"] = audio;
  state.counters["x_realtime"] = wall > 0 ? audio / wall : 0;
  Speeds[name].Ours = wall > 0 ? audio / wall : 0;
}

void RenderAdplay(benchmark::State& state, const char* name) {
  const std::filesystem::path wav = std::filesystem::temp_directory_path() / "kavo-adlib-bench.wav";
  const std::string command = "timeout " + std::to_string(int(MaxSeconds)) +
                              " adplay --quiet --once --emulator=nuked --stereo --16bit --freq=" + std::to_string(Rate) +
                              " --output=disk --device='" + wav.string() + "' '" + CorpusFile(name).string() +
                              "' >/dev/null 2>&1";
  double wall = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("adplay failed");
      return;
    }
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  std::error_code error;
  const auto bytes = std::filesystem::file_size(wav, error);
  const double audio = error ? 0.0 : double(bytes > 44 ? bytes - 44 : 0) / 4.0 / Rate;  // 16-bit stereo
  std::filesystem::remove(wav, error);
  state.counters["audio_s"] = audio;
  state.counters["x_realtime"] = wall > 0 ? audio / wall : 0;
  Speeds[name].Adplay = wall > 0 ? audio / wall : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool haveAdplay = std::system("command -v adplay >/dev/null 2>&1") == 0;
  for (const char* name : Files) {
    benchmark::RegisterBenchmark((std::string("Import/") + name).c_str(), Import, name)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Kavo/") + name).c_str(), RenderOurs, name)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    if (haveAdplay)
      benchmark::RegisterBenchmark((std::string("Adplay/") + name).c_str(), RenderAdplay, name)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n44.1 kHz stereo, first subsong, each side's own length played once (at most %.0f s)\n", MaxSeconds);
  std::printf("%-16s %12s %12s %8s\n", "song", "kavo x RT", "adplay x RT", "ratio");
  for (const auto& [song, speed] : Speeds)
    std::printf("%-16s %12.1f %12.1f %8.2f\n", song.c_str(), speed.Ours, speed.Adplay,
                speed.Adplay > 0 ? speed.Ours / speed.Adplay : 0.0);
  return 0;
}
