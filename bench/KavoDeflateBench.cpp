// The program's deflate codec beside zlib: compression at each mode next to zlib at the level of
// the same number, and decompression of the same zlib-framed streams. Bytes processed are
// uncompressed bytes, so the rates compare directly; "ratio" is compressed / uncompressed size.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include "CompressionBenchData.h"
#include "Internal/Render/KavoDeflate.h"

namespace {

using namespace compressionbench;

constexpr size_t DataSize = 2 << 20;

// Arguments: mode or level (0..9), data kind (0 text, 1 pattern cells, 2 random).
void BM_KavoDeflate(benchmark::State& state) {
  const Bytes plain = MakeData(int(state.range(1)), DataSize);
  Bytes out;
  for (auto _ : state) {
    KavoDeflate::DoDeflate(plain, out, TvxDeflateMode(state.range(0)), true);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
  state.counters["ratio"] = double(out.size()) / double(plain.size());
}

void BM_ZlibDeflate(benchmark::State& state) {
  const Bytes plain = MakeData(int(state.range(1)), DataSize);
  Bytes out;
  for (auto _ : state) {
    out = ZlibDeflate(plain, int(state.range(0)), true);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
  state.counters["ratio"] = double(out.size()) / double(plain.size());
}

// Arguments: who made the stream (0 our Medium mode, 1 zlib level 6), data kind.
Bytes Packed(const Bytes& plain, int64_t maker) {
  Bytes packed;
  if (maker == 0) KavoDeflate::DoDeflate(plain, packed, TvxDeflateMode::Medium, true);
  else packed = ZlibDeflate(plain, 6, true);
  return packed;
}

void BM_KavoInflate(benchmark::State& state) {
  const Bytes plain = MakeData(int(state.range(1)), DataSize);
  const Bytes packed = Packed(plain, state.range(0));
  Bytes out;
  for (auto _ : state) {
    if (!KavoDeflate::DoInflate(packed, out, true)) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
}

void BM_ZlibInflate(benchmark::State& state) {
  const Bytes plain = MakeData(int(state.range(1)), DataSize);
  const Bytes packed = Packed(plain, state.range(0));
  Bytes out(plain.size());
  for (auto _ : state) {
    uLongf size = uLongf(out.size());
    if (uncompress(out.data(), &size, packed.data(), uLong(packed.size())) != Z_OK)
      state.SkipWithError("zlib inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
}

}  // namespace

BENCHMARK(BM_KavoDeflate)->ArgsProduct({{0, 1, 5, 9}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDeflate)->ArgsProduct({{0, 1, 5, 9}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KavoInflate)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
