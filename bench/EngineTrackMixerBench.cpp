// Whole-song render throughput of the song mixer (seconds of audio per second, 44.1 kHz stereo
// float) per interpolation kind for every module of the corpus, beside openmpt123 rendering the
// same file with the matching interpolation in the same run; and the heap allocations made while
// rendering in steady state (after the first second), which must be none: a song rendering that
// allocates is reported as an error and the run exits with status 1.
// Beside the wall-clock ratio the table gives the ratio of processor time (this process for the
// mixer, the child for openmpt123), which stays meaningful on a machine busy with other work.
// Like is compared with like: both sides at 44.1 kHz, only the first subsong (openmpt123
// --subsong 0; the mixer plays the song from its first order), and the same length: the mixer
// stops at the end of the first subsong, at the length openmpt123 states for it or at 900 s,
// whichever comes first (to the end of the 4,096-frame buffer that reaches it), and openmpt123
// renders as many seconds as the mixer did.
//
//   EngineTrackMixerBench [--benchmark_filter=...]   then a table of the ratios and of the
//   steady-state allocations per song is printed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "KavoCountingNew.h"
#include "KavoRenderSupport.h"

namespace {

using kavorender::ProcessCPUSeconds;

using kavocount::Allocations;

constexpr int32_t Rate = 44100;
constexpr double MaxSeconds = 900.0;  // a song that never ends is cut here, for both players

struct TResult {
  double OursAudio = 0.0;  // audio seconds the mixer rendered
  double Ours = 0.0;     // audio seconds per second
  double OpenMPT = 0.0;
  double OursCPU = 0.0;  // audio seconds per processor second
  double OpenMPTCPU = 0.0;
  int64_t SteadyAllocations = -1;  // heap allocations after the first second; -1 not measured
};
std::map<std::string, std::map<std::string, TResult>> Results;

std::vector<std::filesystem::path> Songs() {
  std::vector<std::filesystem::path> songs;
  const std::filesystem::path dir = std::filesystem::path(KAVO_CORPUS_DIR) / "tracker-songs";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error))
    if (entry.is_regular_file()) songs.push_back(entry.path());
  std::sort(songs.begin(), songs.end());
  return songs;
}

void RenderOurs(benchmark::State& state, std::filesystem::path path, kavorender::TInterpolation kind) {
  auto song = std::make_unique<TEngineTrack>();
  if (!song->LoadFromFile(path.string())) {
    state.SkipWithError("not loaded");
    return;
  }
  const double peerSeconds = kavorender::PeerFirstSubsongSeconds(path.string());
  const double limit = peerSeconds > 0.0 ? std::min(peerSeconds, MaxSeconds) : MaxSeconds;
  double audio = 0.0, wall = 0.0, cpu = 0.0;
  int64_t steadyAllocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto mixer = kavorender::MakeOfflineMixer(*song, Rate, kind.Kind, 4096);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCPUSeconds();
    int64_t frames = 0;
    int64_t allocationsAtSteady = -1;
    while (frames < static_cast<int64_t>(limit * Rate)) {
      if (allocationsAtSteady < 0 && frames >= Rate) allocationsAtSteady = Allocations.load();
      int32_t count = 4096;
      mixer->ReadSamplesEx(count, nullptr);
      if (mixer->SongEndReached) {
        frames += mixer->SongEndSample;
        break;
      }
      frames += count;
    }
    if (allocationsAtSteady >= 0) steadyAllocations = Allocations.load() - allocationsAtSteady;
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu = ProcessCPUSeconds() - cpuStart;
    audio = static_cast<double>(frames) / Rate;
  }
  const double throughput = wall > 0.0 ? audio / wall : 0.0;
  state.counters["audio_s"] = audio;
  state.counters["audio_s_per_s"] = throughput;
  state.counters["steady_allocs"] = static_cast<double>(steadyAllocations);
  TResult& result = Results[path.filename().string()][kind.Name];
  result.OursAudio = audio;
  result.Ours = throughput;
  result.OursCPU = cpu > 0.0 ? audio / cpu : 0.0;
  result.SteadyAllocations = steadyAllocations;
  if (steadyAllocations != 0) state.SkipWithError("heap allocations in steady-state rendering");
}

void RenderOpenMPT(benchmark::State& state, std::filesystem::path path, kavorender::TInterpolation kind) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kavo-mixer-bench";
  std::filesystem::create_directories(dir);
  const std::filesystem::path out = dir / (path.filename().string() + ".wav");
  // As long as the mixer rendered (run before this); the peer's own length when it did not run.
  const double ours = Results[path.filename().string()][kind.Name].OursAudio;
  const double seconds = ours > 0.0 ? ours : std::min(kavorender::PeerFirstSubsongSeconds(path.string()), MaxSeconds);
  if (seconds <= 0.0) {
    state.SkipWithError("no length to render");
    return;
  }
  const std::string command = kavorender::PeerRenderCommand(path.string(), out.string(), Rate, kind.OpenMPT, seconds, true);
  double wall = 0.0, cpu = 0.0;
  for (auto _ : state) {
    if (!kavorender::RunTimedCommand(command, wall, cpu)) {
      state.SkipWithError("openmpt123 failed");
      return;
    }
  }
  // The float WAV holds 8 bytes per frame after its header.
  std::error_code error;
  const auto bytes = std::filesystem::file_size(out, error);
  const double audio = error ? 0.0 : static_cast<double>(bytes > 80 ? bytes - 80 : 0) / 8.0 / Rate;
  const double throughput = wall > 0.0 ? audio / wall : 0.0;
  state.counters["audio_s"] = audio;
  state.counters["audio_s_per_s"] = throughput;
  Results[path.filename().string()][kind.Name].OpenMPT = throughput;
  Results[path.filename().string()][kind.Name].OpenMPTCPU = cpu > 0.0 ? audio / cpu : 0.0;
  std::filesystem::remove(out, error);
}

}  // namespace

int main(int argc, char** argv) {
  const bool haveOpenMPT = std::system("command -v openmpt123 >/dev/null 2>&1") == 0;
  for (const auto& path : Songs()) {
    for (const auto& kind : kavorender::Interpolations) {
      if (kind.OpenMPT[0] == '\0') continue;
      const std::string name = path.filename().string() + "/" + kind.Name;
      benchmark::RegisterBenchmark(("Kavo/" + name).c_str(), RenderOurs, path, kind)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
      if (haveOpenMPT)
        benchmark::RegisterBenchmark(("OpenMPT/" + name).c_str(), RenderOpenMPT, path, kind)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n44.1 kHz, float stereo, first subsong, the same length on both sides\n");
  std::printf("%-34s %-10s %12s %12s %8s %10s %12s\n", "song", "kind", "kavo x RT", "openmpt x RT", "ratio",
              "cpu ratio", "steady allocs");
  std::map<std::string, std::pair<double, int>> geometric;
  std::map<std::string, std::pair<double, int>> geometricCPU;
  int allocating = 0;
  for (const auto& [song, kinds] : Results) {
    for (const auto& [kind, result] : kinds) {
      const double ratio = result.OpenMPT > 0.0 ? result.Ours / result.OpenMPT : 0.0;
      const double ratioCPU = result.OpenMPTCPU > 0.0 ? result.OursCPU / result.OpenMPTCPU : 0.0;
      std::printf("%-34s %-10s %12.1f %12.1f %8.2f %10.2f %12lld%s\n", song.c_str(), kind.c_str(), result.Ours,
                  result.OpenMPT, ratio, ratioCPU, static_cast<long long>(result.SteadyAllocations),
                  result.SteadyAllocations > 0 ? "  ALLOCATES" : "");
      if (result.SteadyAllocations > 0) ++allocating;
      if (ratio > 0.0) {
        geometric[kind].first += std::log(ratio);
        geometric[kind].second += 1;
      }
      if (ratioCPU > 0.0) {
        geometricCPU[kind].first += std::log(ratioCPU);
        geometricCPU[kind].second += 1;
      }
    }
  }
  for (const auto& [kind, sum] : geometric)
    std::printf("geometric mean ratio %-10s %.2f over %d songs\n", kind.c_str(), std::exp(sum.first / sum.second),
                sum.second);
  for (const auto& [kind, sum] : geometricCPU)
    std::printf("geometric mean processor-time ratio %-10s %.2f over %d songs\n", kind.c_str(),
                std::exp(sum.first / sum.second), sum.second);
  if (allocating > 0) {
    std::printf("FAILED: %d renderings allocate from the heap in steady state\n", allocating);
    return 1;
  }
  std::printf("steady-state heap allocations: none\n");
  return 0;
}
