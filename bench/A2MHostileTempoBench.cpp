// AdLib Tracker II songs whose damage asks for the most ticks a second: the CPU time one second of
// audio costs (load included), for a plain song and for the same song with the tempo, the tempo
// adjustment of version 14 and the macro speed-up at their largest. The song ticks at its tempo
// (1 to 255 Hz, a byte in the file) times the macro speed-up (at most 255): a damaged adjustment
// must not make it tick tens of thousands of times a second. Each row prints its cost and whether
// it keeps within the budget below (CPU seconds per audio second, optimised build).
//
// The rows per beat of version 14 once divided the tick as well (a tick of 60 / (BPM x rows per
// beat x speed) s). A song at tempo 108, speed 255 and a macro speed-up of 255 cost 0.21 s a
// second with 2 rows per beat; changed in that one byte to 255 its ticks came one a sample, each
// with 255 macro sub-ticks that recompute every voice's frequency: 4.1 s a second (both measured
// on a loaded machine). The "fm_troni_like" rows play the two, the order list 128 orders long so
// that the rows outlast the rendering however fast they go.
//
//   A2MHostileTempoBench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>

#include "../tests/TestSupport/A2Packers.h"
#include "KavoRenderSupport.h"

namespace {

using a2pack::Bytes;

constexpr int32_t Rate = 44100;
constexpr double Seconds = 10.0;
// What a second of the worst song may cost: a plain song costs about a fiftieth of this.
constexpr double BudgetCPUPerSecond = 0.25;

void PutU16(Bytes& b, size_t at, uint32_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }
void PutU32(Bytes& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

struct TSong {
  uint8_t Tempo = 50;
  int16_t TempoAdjust = 0;
  uint16_t Speedup = 1;
  uint8_t RowsPerBeat = 0;
  uint8_t Speed = 6;
  bool LongOrders = false;  // 128 orders of its 64-row pattern, else the pattern over and over
};

// A version 14 module: 9 tracks, an instrument with a macro table of two steps, a note on each
// track in pattern 0 played over and over (its order list loops).
Bytes A2MSong(const TSong& s) {
  Bytes d(1138338, 0);
  const uint8_t record[14] = {0x21, 0x31, 0x4A, 0x8A, 0xF2, 0xF3, 0x44, 0x45, 0x0D, 0x0E, 0x3B, 0, 0, 0};
  for (size_t b = 0; b < 14; ++b) d[11051 + b] = record[b];
  const size_t macro = 14621;  // instrument 1's register macro: two steps of one tick, looping
  d[macro] = 2, d[macro + 1] = 1, d[macro + 2] = 2;
  d[macro + 6 + 2] = 0xC0, d[macro + 6 + 3] = 0x3F, d[macro + 6 + 13] = 1;
  d[macro + 6 + 15 + 3] = 0x20, d[macro + 6 + 15 + 13] = 1;
  d[1124381] = 0, d[1124382] = 0x80;  // order 0 plays pattern 0, then the song restarts
  if (s.LongOrders) std::fill(d.begin() + 1124381, d.begin() + 1124381 + 128, 0);
  d[1124509] = s.Tempo, d[1124510] = s.Speed, d[1124511] = 0;
  PutU16(d, 1124512, 64);
  d[1124514] = 9;
  PutU16(d, 1124515, s.Speedup);
  d[1138335] = s.RowsPerBeat;
  d[1138336] = uint8_t(s.TempoAdjust), d[1138337] = uint8_t(uint16_t(s.TempoAdjust) >> 8);
  Bytes patterns(245760, 0);
  for (size_t t = 0; t < 9; ++t)
    for (size_t r = 0; r < 64; r += 8) {
      const size_t at = (t * 256 + r) * 6;
      patterns[at] = uint8_t(37 + t * 5 + r / 8), patterns[at + 1] = 1;
    }
  const Bytes song = a2pack::LzhPack(d), packed = a2pack::LzhPack(patterns);
  Bytes file(84, 0);
  const std::string magic = "_A2module_";
  std::copy(magic.begin(), magic.end(), file.begin());
  file[14] = 14, file[15] = 1;
  PutU32(file, 16, uint32_t(song.size()));
  PutU32(file, 20, uint32_t(packed.size()));
  file.insert(file.end(), song.begin(), song.end());
  file.insert(file.end(), packed.begin(), packed.end());
  return file;
}

double ProcessCPUSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void Render(benchmark::State& state, TSong s) {
  const Bytes file = A2MSong(s);
  double perSecond = 0;
  for (auto _ : state) {
    const double start = ProcessCPUSeconds();
    TEngineTrack song;
    TKavoStream stream;
    stream.Write(file.data(), int32_t(file.size()));
    if (!song.Load(stream)) {
      state.SkipWithError(("not loaded: " + song.LoadFailure).c_str());
      return;
    }
    auto mixer = kavorender::MakeOfflineMixer(song, Rate, kavorender::FindInterpolation("linear")->Kind, 4096);
    for (int64_t frames = 0; frames < int64_t(Seconds * Rate);) {
      int32_t count = 4096;
      mixer->ReadSamplesEx(count, nullptr);
      frames += count;
    }
    perSecond = (ProcessCPUSeconds() - start) / Seconds;
  }
  state.counters["cpu_s_per_audio_s"] = perSecond;
  state.counters["within_budget"] = perSecond <= BudgetCPUPerSecond ? 1 : 0;
  state.SetLabel(perSecond <= BudgetCPUPerSecond ? "within budget" : "OVER BUDGET");
}

}  // namespace

BENCHMARK_CAPTURE(Render, plain, TSong{})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, tempo255_speedup255, TSong{255, 0, 255})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, tempo_adjust_32767, TSong{50, 32767, 1})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, rows_per_beat255, TSong{50, 0, 1, 255})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, rows_per_beat255_speedup255, TSong{50, 0, 255, 255})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, tempo_adjust_32767_speedup255, TSong{255, 32767, 255})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, fm_troni_like, TSong{108, 0, 255, 2, 255, true})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, fm_troni_like_rows_per_beat255, TSong{108, 0, 255, 255, 255, true})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
