// Peak memory of kavo-render writing a 20-minute song into a pipe, into /dev/null and into a file:
// into a pipe or device the WAV streams, so the peak does not grow with the song (the goal: under
// 64 MB for 20 minutes, where holding the WAV took 217 MB). The song is a four-channel MOD made
// here: eight orders of one pattern at speed 31 and 32 BPM (2.4 s a row), 20 min 40 s.
//
//   RenderPipeMemoryBench    counters: peak_MB (the child's largest resident set), audio_s.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path ScratchDirectory() {
  const fs::path dir = fs::temp_directory_path() / "kavo-pipe-memory-bench";
  fs::create_directories(dir);
  return dir;
}

// The long song: one looping square-wave sample, one pattern (speed 31 and 32 BPM set on row 0,
// a note on every channel), played eight times.
fs::path LongSong() {
  std::vector<uint8_t> mod(1084, 0);
  std::memcpy(mod.data(), "twenty minutes", 14);
  uint8_t* sample = &mod[20];
  sample[22] = 0;
  sample[23] = 64;  // 64 words
  sample[25] = 64;  // volume
  sample[29] = 64;  // the whole sample loops
  mod[950] = 8;
  mod[951] = 127;
  std::memcpy(&mod[1080], "M.K.", 4);
  std::vector<uint8_t> pattern(64 * 4 * 4, 0);
  for (int channel = 0; channel < 4; ++channel) {
    uint8_t* cell = &pattern[size_t(channel) * 4];
    const int period = 428 >> (channel & 1);
    cell[0] = uint8_t(period >> 8);
    cell[1] = uint8_t(period);
    cell[2] = 0x10;
  }
  pattern[2] |= 0x0F, pattern[3] = 31;  // speed 31
  pattern[6] |= 0x0F, pattern[7] = 32;  // 32 BPM
  mod.insert(mod.end(), pattern.begin(), pattern.end());
  for (int i = 0; i < 128; ++i) mod.push_back(i < 64 ? 0x60 : 0xA0);
  const fs::path path = ScratchDirectory() / "twenty-minutes.mod";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(mod.data()), std::streamsize(mod.size()));
  return path;
}

// Runs kavo-render into Output ("-": a pipe this process drains); answers the child's peak
// resident set in bytes (0 when it failed) and the audio bytes that came through the pipe.
int64_t RenderPeak(const fs::path& song, const std::string& output, int64_t& piped) {
  const fs::path tool = fs::canonical("/proc/self/exe").parent_path() / "kavo-render";
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return 0;
  const pid_t child = ::fork();
  if (child < 0) return 0;
  if (child == 0) {
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, STDERR_FILENO);
    const std::string target = output == "-" ? "/dev/stdout" : output;
    ::execl(tool.c_str(), tool.c_str(), song.c_str(), target.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  std::vector<char> buffer(1 << 16);
  piped = 0;
  for (ssize_t got; (got = ::read(pipeEnds[0], buffer.data(), buffer.size())) > 0;) piped += got;
  ::close(pipeEnds[0]);
  int status = 0;
  struct rusage usage {};
  if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
  return int64_t(usage.ru_maxrss) * 1024;
}

void Render(benchmark::State& state, std::string output) {
  const fs::path song = LongSong();
  if (output == "file") output = (ScratchDirectory() / "twenty-minutes.wav").string();
  int64_t peak = 0, piped = 0;
  for (auto _ : state) peak = RenderPeak(song, output, piped);
  if (peak == 0) state.SkipWithError("kavo-render failed");
  state.counters["peak_MB"] = double(peak) / 1048576.0;
  if (output == "-") state.counters["audio_s"] = double(piped - 44) / 176400.0;
  if (output != "-" && output != "/dev/null") fs::remove(output);
}

BENCHMARK_CAPTURE(Render, into_a_pipe, std::string("-"))->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Render, into_dev_null, std::string("/dev/null"))->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Render, into_a_file, std::string("file"))->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

