// Decode throughput of the ZIP member inflate and the LZ block codec, beside zlib's inflate on
// the same data. Bytes processed are uncompressed bytes, so the rates compare directly.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "CompressionBenchData.h"
#include "Engine/Samples/EngineCompression.h"
#include "KavoUtils/KavoZIPCodec.h"

namespace {

using namespace compressionbench;

// 4 << 20 is 4194304 bytes, the plain size both inflate benchmarks decode in each iteration.
constexpr size_t DataSize = 4 << 20;

void BM_KavoInflate(benchmark::State& state) {
  const Bytes plain = MakeData(int(state.range(0)), DataSize);
  const Bytes packed = ZlibDeflate(plain);
  Bytes out;
  // One buffer serves all iterations, with room for the whole output set aside before timing
  // begins.
  out.reserve(plain.size());
  for (auto _ : state) {
    if (!KavoZIPCodec::InflateBuffer(packed, out, plain.size())) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
}

void BM_ZlibInflate(benchmark::State& state) {
  const Bytes plain = MakeData(int(state.range(0)), DataSize);
  const Bytes packed = ZlibDeflate(plain);
  Bytes out(plain.size());
  for (auto _ : state) {
    z_stream z{};
    // Negative window bits select raw deflate with a 32 KiB window, so the packed data must carry
    // no zlib header or checksum. Setting up and ending the stream are timed with the decode.
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = uInt(packed.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    // The output buffer has exactly the plain size, so a single Z_FINISH call can decode
    // everything; a stream that is cut short or too long gives another status than Z_STREAM_END.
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
  // Packed once, ahead of the loop, so only decoding is timed.
  EngineCompression::ProcessCompression(plain.data(), packed, plain.size());
  Bytes out;
  for (auto _ : state) {
    EngineCompression::ProcessDecompression(packed, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
}

}  // namespace

// The argument is the kind of data passed to MakeData; rows with the same number in both inflate
// benchmarks decode the same input.
BENCHMARK(BM_KavoInflate)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_ZlibInflate)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_LZDecode)->Arg(0)->Arg(1)->Arg(2);
