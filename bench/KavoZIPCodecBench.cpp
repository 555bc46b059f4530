// Decode throughput of the ZIP member inflate and the LZ block codec, beside zlib's inflate on
// the same data. Bytes processed are uncompressed bytes, so the rates compare directly.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "EngineCompression.h"
#include "KavoZIPCodec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Kinds of data: 0 text-like, 1 pattern-like cells, 2 random.
Bytes MakeData(int kind, size_t n) {
  std::mt19937 rng(uint32_t(kind + 1));
  Bytes b;
  b.reserve(n);
  static const char* words[] = {"pattern ", "sample ", "order ", "instrument ", "the ", "volume ",
                                "envelope ", "loop ", "channel ", "\n", "C-4 ", "01 "};
  while (b.size() < n) {
    if (kind == 0) {
      const std::string w = words[rng() % 12];
      b.insert(b.end(), w.begin(), w.end());
    } else if (kind == 1) {
      uint8_t cell[11] = {0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0};
      if (rng() % 4 == 0) cell[0] = uint8_t(1 + rng() % 96), cell[1] = uint8_t(1 + rng() % 8);
      b.insert(b.end(), cell, cell + 11);
    } else {
      b.push_back(uint8_t(rng()));
    }
  }
  b.resize(n);
  return b;
}

Bytes RawDeflate(const Bytes& in) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, uLong(in.size())));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

constexpr size_t DataSize = 4 << 20;

void BM_KavoInflate(benchmark::State& state) {
  const Bytes plain = MakeData(int(state.range(0)), DataSize);
  const Bytes packed = RawDeflate(plain);
  Bytes out;
  out.reserve(plain.size());
  for (auto _ : state) {
    if (!KavoZIPCodec::InflateBuffer(packed, out, plain.size())) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
}

void BM_ZlibInflate(benchmark::State& state) {
  const Bytes plain = MakeData(int(state.range(0)), DataSize);
  const Bytes packed = RawDeflate(plain);
  Bytes out(plain.size());
  for (auto _ : state) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = uInt(packed.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("zlib inflate failed");
    inflateEnd(&z);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
}

void BM_LZDecode(benchmark::State& state) {
  // Pattern-sized blocks, as the native format stores them.
  const Bytes plain = MakeData(int(state.range(0)), 64 * 1024);
  Bytes packed;
  EngineCompression::ProcessCompression(plain.data(), packed, plain.size());
  Bytes out;
  for (auto _ : state) {
    EngineCompression::ProcessDecompression(packed, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
}

}  // namespace

BENCHMARK(BM_KavoInflate)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_ZlibInflate)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_LZDecode)->Arg(0)->Arg(1)->Arg(2);
