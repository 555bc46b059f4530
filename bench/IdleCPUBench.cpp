// The program in a window on the X server (Xvfb: run with DISPLAY set) with a busy song loaded (a
// 12-channel IT, most of its channels sounding), left alone on each page, once with the song
// stopped (2 s) and once over its first 30 s of playing, in a window of 640 x 400 and one of
// 1280 x 800: the processor time of the whole process (main loop, drawing on whichever device the
// program chose, the mixer feeding the real-time null sink) per second of wall time, as a
// percentage of one core, the frames composed per second and the frames of them that differed
// from the last and were drawn. The goals: under 5 % stopped and at most 15 % playing, on every
// page. A song's first seconds are quieter than the rest: a shorter measure reads low.

#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Main/MainCore.h"
#include "Platform/PcmBackendNull.h"
#include "Platform/ShellX11.h"

namespace {

double ProcessCPUMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Page numbers and names of every page the keys open.
constexpr std::pair<int32_t, const char*> IdlePages[] = {
    {pnInfo, "Info"},
    {pnLoadModule, "LoadModule"},
    {pnSaveModule, "SaveModule"},
    {pnPatternEditor, "PatternEditor"},
    {pnInstrumentList, "InstrumentList"},
    {pnSampleList, "SampleList"},
    {pnMessageEditor, "MessageEditor"},
    {pnHelp, "Help"},
    {pnMIDIScreen, "MIDIScreen"},
    {pnOrderEditor, "OrderEditor"},
    {pnPalette, "Palette"},
    {pnSettings, "Settings"},
    {pnVariables, "Variables"},
    {pnLoadSample, "LoadSample"},
    {pnLoadInstrument, "LoadInstrument"},
    {pnAbout, "About"},
    {pnSampleEditor, "SampleEditor"},
    {pnSystemInfo, "SystemInfo"},
    {pnModularEditor, "ModularEditor"},
    {pnExportModule, "ExportModule"},
};

// The program started once for all cases, in a data folder of its own.
class TIdleProgram {
public:
  TIdleProgram() {
    Folder = std::filesystem::temp_directory_path() / ("kavo-idle-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Folder);
    Sound.MakePcmBackend = [] { return std::make_unique<Platform::TPcmBackendNull>(); };
    Sound.ConsoleWriteln = [](const std::string&) {};
    const std::string song = std::string(KAVO_CORPUS_DIR) + "/tracker-songs/Fight2.it";
    const std::vector<std::string> arguments{"kavotracker", song};
    Globals::StartUpGlobals(arguments, Folder.string());
    Started = MainCore::Start(arguments, {&Shell, nullptr, Sound});
    if (!Started) return;
    MainCore::MainLoopInit();
    // The song loads in the first passes.
    for (int i = 0; i < 1000 && (Globals::DoLoadTrack || !Globals::Track); ++i) MainCore::MainLoopPoll();
    Started = Globals::Track != nullptr && !Globals::SongFile.TrackFileName.empty();
  }
  ~TIdleProgram() {
    if (Globals::ProgramShell != nullptr) MainCore::Finish();
    std::filesystem::remove_all(Folder);
  }
  std::filesystem::path Folder;
  Platform::TShellX11 Shell;
  MainCore::TSoundPlatform Sound;
  bool Started = false;
};

TIdleProgram* IdleProgram() {
  static TIdleProgram* program = new TIdleProgram;  // ended by the process's end
  return program;
}

// The window's size in pixels, once the window manager (or the X server) has resized it.
void WindowSize(int32_t Width, int32_t Height) {
  Platform::TShell& shell = *Globals::ProgramShell;
  int32_t x = 0, y = 0;
  shell.ProgramGetWindowPosition(x, y);
  shell.ProgramSetWindowGeometry(x, y, Width, Height);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < until &&
         (Globals::Screen.Width != Width || Globals::Screen.Height != Height))
    MainCore::MainLoopPoll();
}

void Passes(std::chrono::milliseconds Length) {
  const auto until = std::chrono::steady_clock::now() + Length;
  while (std::chrono::steady_clock::now() < until) MainCore::MainLoopPoll();
}

void BM_IdleCPU(benchmark::State& State) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == 0) {
    State.SkipWithError("needs an X server: start Xvfb and set DISPLAY");
    return;
  }
  TIdleProgram* program = IdleProgram();
  if (!program->Started) {
    State.SkipWithError("the program did not start with the song");
    return;
  }
  const auto& [page, name] = IdlePages[size_t(State.range(0))];
  const bool playing = State.range(1) != 0;
  const int32_t width = int32_t(State.range(2)), height = width * 5 / 8;
  State.SetLabel(std::string(name) + (playing ? " playing " : " stopped ") + std::to_string(width) + "x" +
                 std::to_string(height));
  Globals::DoStopPlayback();
  WindowSize(width, height);
  if (Globals::Screen.Width != width || Globals::Screen.Height != height) {
    State.SkipWithError("the window did not take the size");
    return;
  }
  MainCore::ShowPage(page);
  if (playing) Globals::DoPlaySong();
  // Past the frames that the page change and the start of the song ask for.
  Passes(std::chrono::milliseconds(700));
  double cpu = 0, seconds = 0;
  uint64_t frames = 0, shown = 0;
  for (auto _ : State) {
    const uint32_t frames0 = Globals::Frames, shown0 = MainCore::FramesShown;
    const double p0 = ProcessCPUMilliseconds();
    const auto start = std::chrono::steady_clock::now();
    Passes(std::chrono::seconds(playing ? 30 : 2));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu += ProcessCPUMilliseconds() - p0;
    frames += Globals::Frames - frames0;
    shown += MainCore::FramesShown - shown0;
  }
  if (playing && !(Globals::Track && Globals::Track->Playing)) State.SkipWithError("the song did not play");
  Globals::DoStopPlayback();
  State.counters["cpu_percent_of_one_core"] = cpu / seconds / 10.0;
  State.counters["frames_per_s"] = double(frames) / seconds;
  State.counters["frames_shown_per_s"] = double(shown) / seconds;
}
BENCHMARK(BM_IdleCPU)
    ->ArgsProduct({benchmark::CreateDenseRange(0, int64_t(std::size(IdlePages)) - 1, 1), {0, 1}, {640, 1280}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
