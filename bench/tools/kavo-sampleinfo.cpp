// kavo-sampleinfo: loads sample files (WAV, ITS, S3I, FLAC, Ogg Vorbis) as the program does and
// prints, one line each, the format, loops and a hash of the decoded raw data.
//
//   kavo-sampleinfo FILE...        one line per file; exit status 1 when a file did not load
//   kavo-sampleinfo --raw FILE     writes the decoded raw data (little-endian) to standard output

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "../KavoToolArguments.h"
#include "Engine/Samples/EngineSample.h"
#include "KavoUtils/KavoStream.h"

namespace {

// 64-bit FNV-1a.
uint64_t Hash(const uint8_t* data, size_t size) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) {
    h ^= data[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

const char* Kind(bool on, bool pingPong, bool backward) {
  if (!on) return "off";
  return backward ? "backward" : pingPong ? "pingpong" : "forward";
}

bool Load(const char* path, TEngineSample& sample) {
  TKavoFileStream file(path);
  if (!file.IsOpen()) return false;
  TKavoStream memory;
  memory.Assign(file);
  memory.SetGrowOnSeek(false);
  return sample.LeseSampleDatei(memory);
}

// 0 when everything written to standard output got there; otherwise 1, with the reason.
int OutputWritten() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fprintf(stderr, "kavo-sampleinfo: standard output: %s\n", std::strerror(errno));
  return 1;
}

}  // namespace

namespace {
constexpr const char* UsageText = "usage: kavo-sampleinfo FILE... | --raw FILE\n";
}  // namespace

int main(int argc, char** argv) {
  if (kavotool::AsksForHelp(argc, argv)) return kavotool::PrintUsage(UsageText);
  if (argc == 3 && std::strcmp(argv[1], "--raw") == 0) {
    TEngineSample sample(1);
    if (!Load(argv[2], sample)) {
      std::fprintf(stderr, "%s: not loaded\n", argv[2]);
      return 1;
    }
    std::fwrite(sample.Data(), 1, sample.DataSize, stdout);
    return OutputWritten();
  }
  if (argc < 2) return kavotool::Refuse("kavo-sampleinfo", "a sample file is needed", UsageText);
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] == '-') return kavotool::Refuse("kavo-sampleinfo", std::string("unknown option: ") + argv[i], UsageText);
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    TEngineSample sample(1);
    if (!Load(argv[i], sample)) {
      std::printf("%s: not loaded\n", argv[i]);
      status = 1;
      continue;
    }
    std::printf(
        "%s: bits %u%s channels %u length %u rate %u loop %s %u..%u sustain %s %u..%u name \"%s\" hash %016" PRIx64
        "\n",
        argv[i], sample.Bits, sample.FloatingPoint ? " float" : "", sample.Channels, sample.Length,
        sample.BaseFrequency, Kind(sample.Loop, sample.PingPongLoop, sample.BackwardLoop), sample.LoopStart,
        sample.LoopEnd, Kind(sample.SustainLoop, sample.PingPongSustainLoop, sample.BackwardSustainLoop),
        sample.SustainLoopStart, sample.SustainLoopEnd, sample.Name.c_str(), Hash(sample.Data(), sample.DataSize));
  }
  return OutputWritten() == 0 ? status : 1;
}
