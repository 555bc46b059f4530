#pragma once
// Test-only encoders that make ZIP member data for the decoders: a bit writer and an implode
// encoder written from the published description of the method (no tool here writes imploded
// members).

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace zipfixture {

using Bytes = std::vector<uint8_t>;

// Least-significant-bit-first writer for handmade deflate and implode data.
class BitWriter {
public:
  void Bits(uint32_t value, int n) {
    for (int i = 0; i < n; ++i) Bit((value >> i) & 1);
  }
  // A Huffman code, most significant bit first.
  void Code(uint32_t code, int len) {
    for (int i = len - 1; i >= 0; --i) Bit((code >> i) & 1);
  }
  void Bit(uint32_t b) {
    if (count_ == 0) out.push_back(0);
    out.back() |= uint8_t(b << count_);
    count_ = (count_ + 1) & 7;
  }
  Bytes out;

private:
  int count_ = 0;
};

// ----- Implode: a small encoder written from the published description of the method -----

// Shannon-Fano codes as the description generates them: sort by length (stable), walk from the
// longest, add the running increment, then reverse all 16 bits. The result is sent least
// significant bit first.
inline std::vector<uint32_t> ShannonFanoCodes(const std::vector<int>& lengths, std::vector<int>& bitLength) {
  std::vector<int> order(lengths.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return lengths[a] < lengths[b]; });
  std::vector<uint32_t> codes(lengths.size());
  uint32_t code = 0, increment = 0;
  int last = 0;
  for (int i = int(order.size()) - 1; i >= 0; --i) {
    const int sym = order[i];
    code += increment;
    if (lengths[sym] != last) {
      last = lengths[sym];
      increment = 1u << (16 - last);
    }
    uint32_t reversed = 0;
    for (int b = 0; b < 16; ++b)
      if (code & (1u << b)) reversed |= 1u << (15 - b);
    codes[sym] = reversed;
  }
  bitLength = lengths;
  return codes;
}

inline void WriteTreeDescription(BitWriter& w, const std::vector<int>& lengths) {
  Bytes desc;
  size_t i = 0;
  while (i < lengths.size()) {
    size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == lengths[i] && run < 16) ++run;
    desc.push_back(uint8_t(((run - 1) << 4) | size_t(lengths[i] - 1)));
    i += run;
  }
  w.Bits(uint32_t(desc.size() - 1), 8);
  for (uint8_t b : desc) w.Bits(b, 8);
}

// Complete codes with uneven lengths, the short codes on scattered symbols.
inline std::vector<int> LiteralLengths() {
  std::vector<int> l(256, 9);
  l[' '] = 2, l['e'] = 2, l['a'] = 8, l['t'] = 8;
  return l;
}
inline std::vector<int> SixtyFourLengths(int shortSymbol) {
  std::vector<int> l(64, 8);
  l[size_t(shortSymbol)] = 1;
  l[size_t((shortSymbol + 1) % 64)] = 2;
  l[size_t((shortSymbol + 7) % 64)] = 7;
  l[size_t((shortSymbol + 9) % 64)] = 7;
  return l;
}

inline Bytes Implode(const Bytes& in, bool literalTree, bool eightK) {
  const int lowBits = eightK ? 7 : 6;
  const size_t window = eightK ? 8192 : 4096;
  const size_t minMatch = literalTree ? 3 : 2;
  const size_t maxMatch = minMatch + 63 + 255;
  std::vector<int> litLen, lenLen, distLen;
  const auto lit = ShannonFanoCodes(LiteralLengths(), litLen);
  const auto len = ShannonFanoCodes(SixtyFourLengths(0), lenLen);
  const auto dist = ShannonFanoCodes(SixtyFourLengths(3), distLen);
  BitWriter w;
  if (literalTree) WriteTreeDescription(w, litLen);
  WriteTreeDescription(w, lenLen);
  WriteTreeDescription(w, distLen);
  size_t pos = 0;
  while (pos < in.size()) {
    size_t bestLen = 0, bestDist = 0;
    for (size_t d = 1; d <= std::min(pos, window); ++d) {
      size_t l = 0;
      while (pos + l < in.size() && l < maxMatch && in[pos + l] == in[pos - d + l]) ++l;
      if (l > bestLen) bestLen = l, bestDist = d;
    }
    if (bestLen >= minMatch) {
      w.Bit(0);
      const uint32_t d = uint32_t(bestDist - 1);
      w.Bits(d & ((1u << lowBits) - 1), lowBits);
      const uint32_t high = d >> lowBits;
      w.Bits(dist[high], distLen[high]);
      const uint32_t l = uint32_t(bestLen - minMatch);
      const uint32_t lc = std::min<uint32_t>(l, 63);
      w.Bits(len[lc], lenLen[lc]);
      if (lc == 63) w.Bits(l - 63, 8);
      pos += bestLen;
    } else {
      w.Bit(1);
      if (literalTree)
        w.Bits(lit[in[pos]], litLen[in[pos]]);
      else
        w.Bits(in[pos], 8);
      ++pos;
    }
  }
  return w.out;
}

}  // namespace zipfixture
