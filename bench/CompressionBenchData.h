#pragma once
// Test data and zlib helpers shared by the compression benchmarks.
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace compressionbench {

using Bytes = std::vector<uint8_t>;

// Kinds of data: 0 text-like, 1 pattern-like cells, 2 random.
inline Bytes MakeData(int kind, size_t n) {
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

// zlib's deflate at Level, raw (windowBits -15) or with the zlib framing (15).
inline Bytes ZlibDeflate(const Bytes& in, int Level = 9, bool Framed = false) {
  z_stream z{};
  deflateInit2(&z, Level, Z_DEFLATED, Framed ? 15 : -15, 8, Z_DEFAULT_STRATEGY);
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

}  // namespace compressionbench
