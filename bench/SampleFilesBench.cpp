// Sample file decoding speed. FLAC: our decoder beside the flac tool decoding the same file
// (the tool also checks the MD5 signature and writes its output to /dev/null; it runs as a
// process, so its time includes start-up). WAV: reading a file into a sample beside a plain copy
// of the same bytes.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/Samples/EngineSample.h"
#include "Engine/Samples/FLACDecoder.h"
#include "KavoUtils/KavoStream.h"

namespace {

struct TFiles {
  std::filesystem::path Folder;
  std::vector<uint8_t> Flac, Wav;
  bool Ok = false;
};

std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// 60 s of 16-bit stereo at 44100 Hz, made once with sox and flac.
const TFiles& Files() {
  static TFiles f = [] {
    TFiles t;
    t.Folder = std::filesystem::temp_directory_path() / "kavo-sample-bench";
    std::filesystem::create_directories(t.Folder);
    const std::string wav = (t.Folder / "x.wav").string(), flac = (t.Folder / "x.flac").string();
    const std::string make = "sox -R -n -r 44100 -c 2 -b 16 '" + wav +
                             "' synth 60 pinknoise sine 440 gain -4 && flac -s -f -o '" + flac + "' '" + wav + "'";
    t.Ok = std::system(make.c_str()) == 0;
    if (t.Ok) {
      t.Wav = ReadAll(wav);
      t.Flac = ReadAll(flac);
    }
    return t;
  }();
  return f;
}

void BM_FLACDecoder(benchmark::State& state) {
  const TFiles& f = Files();
  if (!f.Ok) return state.SkipWithError("sox or flac missing");
  for (auto _ : state) {
    Platform::TMemoryByteStream in(f.Flac.data(), int64_t(f.Flac.size()));
    TFLACDecoder decoder(in);
    decoder.Decode();
    benchmark::DoNotOptimize(decoder.Data.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.Wav.size()));
}
BENCHMARK(BM_FLACDecoder)->Unit(benchmark::kMillisecond);

void BM_FLACTool(benchmark::State& state) {
  const TFiles& f = Files();
  if (!f.Ok) return state.SkipWithError("sox or flac missing");
  const std::string command = "flac -d -s -f -c '" + (f.Folder / "x.flac").string() + "' > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) return state.SkipWithError("flac failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.Wav.size()));
}
BENCHMARK(BM_FLACTool)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WAVRead(benchmark::State& state) {
  const TFiles& f = Files();
  if (!f.Ok) return state.SkipWithError("sox missing");
  TKavoStream in;
  in.Write(f.Wav.data(), int32_t(f.Wav.size()));
  in.SetGrowOnSeek(false);
  TEngineSample sample(1);
  for (auto _ : state) {
    sample.LeseWAVSample(in);
    benchmark::DoNotOptimize(sample.Data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.Wav.size()));
}
BENCHMARK(BM_WAVRead)->Unit(benchmark::kMillisecond);

// The same bytes copied into a fresh buffer: the memory speed the WAV reader is measured against.
void BM_MemoryCopy(benchmark::State& state) {
  const TFiles& f = Files();
  if (!f.Ok) return state.SkipWithError("sox missing");
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[f.Wav.size()]);
    std::memcpy(copy.get(), f.Wav.data(), f.Wav.size());
    benchmark::DoNotOptimize(copy.get());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.Wav.size()));
}
BENCHMARK(BM_MemoryCopy)->Unit(benchmark::kMillisecond);

}  // namespace
