// WAV export speed in multiples of real time: every song of the corpus' tracker-songs folder
// exported to a 16-bit stereo 44.1 kHz WAV file through the program's own export (the mixer at
// the cubic kind, the export's conversion and its file writing), beside openmpt123 rendering the
// same file to a 16-bit WAV file (--filter 4) in the same run. Like is compared with like: both
// sides at 44.1 kHz, only the first subsong (openmpt123 --subsong 0; our export plays the song
// from its first order), and the same length: our export stops at the end of the first subsong or
// at the length openmpt123 states for it (the buffer that reaches it is written whole), and
// openmpt123 then renders as many seconds as ours wrote. One run per song and side. Wall clock and
// processor time of each side (this process for the export, the child for openmpt123); the table
// gives both sides' audio seconds, multiples of real time and their ratios (ours / openmpt123's
// speed: above 1.0 means faster).
//
//   ExportWAVBench [--benchmark_filter=...]   then the table and the geometric means.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "Engine/Devices/EngineExportWAV.h"
#include "Engine/Mixer/EngineTrackMixerDevice.h"
#include "KavoRenderSupport.h"

namespace {

using kavorender::ProcessCPUSeconds;

constexpr int32_t Rate = 44100;

struct TResult {
  double OursAudio = 0.0;  // audio seconds each side wrote
  double OpenMPTAudio = 0.0;
  double Ours = 0.0;  // audio seconds per wall second
  double OursCPU = 0.0;  // audio seconds per processor second
  double OpenMPT = 0.0;
  double OpenMPTCPU = 0.0;
};
std::map<std::string, TResult> Results;

std::filesystem::path ScratchDirectory() {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kavo-export-bench";
  std::filesystem::create_directories(dir);
  return dir;
}

// The audio seconds of a 16-bit stereo WAV file: its "data" chunk's size over 4 bytes a frame.
double WAVSeconds(const std::filesystem::path& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) return 0.0;
  unsigned char header[12];
  double seconds = 0.0;
  if (std::fread(header, 1, 12, f) == 12) {
    unsigned char chunk[8];
    while (std::fread(chunk, 1, 8, f) == 8) {
      const uint32_t size = chunk[4] | (chunk[5] << 8) | (chunk[6] << 16) | (uint32_t(chunk[7]) << 24);
      if (std::string(reinterpret_cast<const char*>(chunk), 4) == "data") {
        seconds = static_cast<double>(size) / 4.0 / Rate;
        break;
      }
      if (std::fseek(f, static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) break;
    }
  }
  std::fclose(f);
  return seconds;
}

void ExportOurs(benchmark::State& state, std::filesystem::path path) {
  const std::filesystem::path out = ScratchDirectory() / (path.filename().string() + ".kavo.wav");
  const double peerSeconds = kavorender::PeerFirstSubsongSeconds(path.string());
  double wall = 0.0, cpu = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCPUSeconds();
    // Loading and setting up belong to an export as the user starts it.
    auto song = std::make_unique<TEngineTrack>();
    if (!song->LoadFromFile(path.string())) {
      state.SkipWithError("not loaded");
      return;
    }
    const std::optional<kavorender::TInterpolation> kind = kavorender::FindInterpolation("cubic");
    auto mixer = kavorender::MakeOfflineMixer(*song, Rate, kind->Kind, 16384);
    mixer->Bits = 16;
    mixer->FloatingPoint = false;
    mixer->InitBuffer();
    TEngineTrackMixerDevice device(*mixer);
    kavorender::TStopAt stop;
    stop.Mixer = mixer.get();
    if (peerSeconds > 0.0) stop.Frames = static_cast<int64_t>(peerSeconds * Rate);
    TEngineExportWAV exporter(&device, false, false, true, kavorender::KeepRendering, &stop);
    exporter.KeepRenderedOnCancel = true;  // the stop at the peer's length ends the take
    std::string why;
    if (!exporter.ExportTrackToFile(out.string(), &why)) {
      state.SkipWithError(("not written: " + why).c_str());
      return;
    }
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu = ProcessCPUSeconds() - cpuStart;
  }
  const double audio = WAVSeconds(out);
  std::error_code error;
  std::filesystem::remove(out, error);
  TResult& result = Results[path.filename().string()];
  result.OursAudio = audio;
  result.Ours = wall > 0.0 ? audio / wall : 0.0;
  result.OursCPU = cpu > 0.0 ? audio / cpu : 0.0;
  state.counters["audio_s"] = audio;
  state.counters["x_realtime"] = result.Ours;
}

void ExportOpenMPT(benchmark::State& state, std::filesystem::path path) {
  const std::filesystem::path out = ScratchDirectory() / (path.filename().string() + ".openmpt.wav");
  // As long as ours wrote (run before this); its own first subsong's length when ours did not run.
  TResult& result = Results[path.filename().string()];
  const double seconds = result.OursAudio > 0.0 ? result.OursAudio : kavorender::PeerFirstSubsongSeconds(path.string());
  if (seconds <= 0.0) {
    state.SkipWithError("no length to render");
    return;
  }
  const std::string command = kavorender::PeerRenderCommand(path.string(), out.string(), Rate, "4", seconds, false);
  double wall = 0.0, cpu = 0.0;
  for (auto _ : state) {
    if (!kavorender::RunTimedCommand(command, wall, cpu)) {
      state.SkipWithError("openmpt123 failed");
      return;
    }
  }
  const double audio = WAVSeconds(out);
  std::error_code error;
  std::filesystem::remove(out, error);
  result.OpenMPTAudio = audio;
  result.OpenMPT = wall > 0.0 ? audio / wall : 0.0;
  result.OpenMPTCPU = cpu > 0.0 ? audio / cpu : 0.0;
  state.counters["audio_s"] = audio;
  state.counters["x_realtime"] = result.OpenMPT;
}

}  // namespace

int main(int argc, char** argv) {
  const bool haveOpenMPT = std::system("command -v openmpt123 >/dev/null 2>&1") == 0;
  if (!haveOpenMPT) std::fprintf(stderr, "ExportWAVBench: openmpt123 is missing: no ratios\n");
  std::vector<std::filesystem::path> songs;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(KAVO_CORPUS_DIR) / "tracker-songs", error))
    if (entry.is_regular_file()) songs.push_back(entry.path());
  std::sort(songs.begin(), songs.end());
  for (const auto& path : songs) {
    const std::string name = path.filename().string();
    benchmark::RegisterBenchmark(("Kavo/" + name).c_str(), ExportOurs, path)->Iterations(1)->Unit(benchmark::kMillisecond);
    if (haveOpenMPT)
      benchmark::RegisterBenchmark(("OpenMPT/" + name).c_str(), ExportOpenMPT, path)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n44.1 kHz, 16-bit stereo, first subsong, the same length on both sides\n");
  std::printf("%-34s %8s %8s %12s %12s %8s %12s %12s %10s\n", "song", "kavo s", "mpt s", "kavo x RT", "openmpt x RT", "ratio", "kavo cpu xRT",
              "mpt cpu xRT", "cpu ratio");
  double logSum = 0.0, logSumCPU = 0.0;
  int count = 0;
  for (const auto& [song, r] : Results) {
    const double ratio = r.OpenMPT > 0.0 ? r.Ours / r.OpenMPT : 0.0;
    const double ratioCPU = r.OpenMPTCPU > 0.0 ? r.OursCPU / r.OpenMPTCPU : 0.0;
    std::printf("%-34s %8.1f %8.1f %12.1f %12.1f %8.2f %12.1f %12.1f %10.2f\n", song.c_str(), r.OursAudio,
                r.OpenMPTAudio, r.Ours, r.OpenMPT, ratio, r.OursCPU,
                r.OpenMPTCPU, ratioCPU);
    if (ratio > 0.0 && ratioCPU > 0.0) {
      logSum += std::log(ratio);
      logSumCPU += std::log(ratioCPU);
      ++count;
    }
  }
  if (count > 0)
    std::printf("geometric mean speed ratio (ours / openmpt123, above 1.0 faster): wall %.2f, processor %.2f over %d songs\n",
                std::exp(logSum / count), std::exp(logSumCPU / count), count);
  return 0;
}
