// The program without a window (the window-less shell, the CPU renderer, sound into the real-time
// null sink): the time from the start of the program's start-up to its first drawn frame, and the
// processor time the main loop takes per second while nothing happens.

#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Internal/State/Globals.h"
#include "Main/MainCore.h"
#include "Platform/PcmBackendNull.h"
#include "Platform/ShellNull.h"

namespace {

double CPUMilliseconds(clockid_t Clock) {
  timespec t{};
  clock_gettime(Clock, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A data folder of its own, so that no settings of the user are read or written.
class TProgram {
public:
  TProgram() {
    Folder = std::filesystem::temp_directory_path() / ("kavo-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Folder);
    Sound.MakePcmBackend = [] { return std::make_unique<Platform::TPcmBackendNull>(); };
    Sound.ConsoleWriteln = [](const std::string&) {};
  }
  ~TProgram() { std::filesystem::remove_all(Folder); }
  bool Start() {
    const std::vector<std::string> arguments{"kavotracker"};
    Globals::StartUpGlobals(arguments, Folder.string());
    if (!MainCore::Start(arguments, {&Shell, nullptr, Sound})) return false;
    MainCore::MainLoopInit();
    return true;
  }
  void Finish() {
    MainCore::Finish();
    Globals::TerminateTracker = false;
  }

  std::filesystem::path Folder;
  Platform::TShellNull Shell{Platform::SystemClock()};
  MainCore::TSoundPlatform Sound;
};

void BM_StartUpToFirstFrame(benchmark::State& State) {
  TProgram program;
  for (auto _ : State) {
    program.Shell.PresentedWidth = 0;
    if (!program.Start()) {
      State.SkipWithError("the program did not start");
      break;
    }
    MainCore::MainLoopPoll();
    if (program.Shell.PresentedWidth == 0) State.SkipWithError("no frame was drawn");
    State.PauseTiming();
    program.Finish();
    State.ResumeTiming();
  }
}
BENCHMARK(BM_StartUpToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

// One second of the main loop with nothing to do: processor milliseconds per second of the main
// thread, and of the whole process (the audio feeder and the MIDI clock included).
void BM_IdleMainLoopCPU(benchmark::State& State) {
  TProgram program;
  if (!program.Start()) {
    State.SkipWithError("the program did not start");
    return;
  }
  // Past the first frames, which are drawn while the start-up redraw lasts.
  for (int i = 0; i < 50; ++i) MainCore::MainLoopPoll();
  double thread = 0, process = 0, seconds = 0;
  int64_t passes = 0;
  for (auto _ : State) {
    const double t0 = CPUMilliseconds(CLOCK_THREAD_CPUTIME_ID), p0 = CPUMilliseconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
      MainCore::MainLoopPoll();
      ++passes;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    thread += CPUMilliseconds(CLOCK_THREAD_CPUTIME_ID) - t0;
    process += CPUMilliseconds(CLOCK_PROCESS_CPUTIME_ID) - p0;
  }
  State.counters["main_thread_cpu_ms_per_s"] = thread / seconds;
  State.counters["process_cpu_ms_per_s"] = process / seconds;
  State.counters["passes_per_s"] = double(passes) / seconds;
  program.Finish();
}
BENCHMARK(BM_IdleMainLoopCPU)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
