#pragma once
// Packers for test fixtures of AdLib Tracker II files: each writes the stream form its unpacker
// reads, with literals and runs of the byte before (enough to keep a mostly empty 1 MB song data
// block small). The unpackers' own tests check the coding rules; these only have to round-trip.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace a2pack {

using Bytes = std::vector<uint8_t>;

// aPack: bits come most significant first from tag bytes placed in the stream where the unpacker
// first needs a bit of them.
class ApackWriter {
public:
  void Bit(int bit) {
    if (Left == 0) {
      TagAt = Out.size();
      Out.push_back(0);
      Left = 8;
    }
    --Left;
    if (bit) Out[TagAt] |= uint8_t(1u << Left);
  }
  void Byte(uint8_t value) { Out.push_back(value); }
  // Elias gamma: the bits of value below its top bit, each followed by 1 when more follow.
  void Gamma(uint32_t value) {
    int top = 31;
    while (((value >> top) & 1) == 0) --top;
    for (int i = top - 1; i >= 0; --i) {
      Bit((value >> i) & 1);
      Bit(i > 0);
    }
  }
  Bytes Out;

private:
  size_t TagAt = 0;
  int Left = 0;
};

inline Bytes ApackPack(const Bytes& data) {
  ApackWriter w;
  if (data.empty()) return {};
  w.Byte(data[0]);
  size_t i = 1;
  while (i < data.size()) {
    size_t run = 0;
    while (i + run < data.size() && run < 65536 && data[i + run] == data[i - 1]) ++run;
    if (run >= 4) {
      // Match: 1,0, gamma 3 (distance high byte 0), distance 1, gamma length − 2.
      w.Bit(1), w.Bit(0), w.Gamma(3), w.Byte(1), w.Gamma(uint32_t(run - 2));
      i += run;
    } else if (run >= 2) {
      // Short match: 1,1,0 and a byte of distance × 2 + length − 2.
      const size_t n = std::min<size_t>(run, 3);
      w.Bit(1), w.Bit(1), w.Bit(0), w.Byte(uint8_t(2 + (n - 2)));
      i += n;
    } else {
      w.Bit(0), w.Byte(data[i]);
      ++i;
    }
  }
  w.Bit(1), w.Bit(1), w.Bit(0), w.Byte(0);  // end marker
  return w.Out;
}

// LZH with one fixed code per block: every character/length symbol 9 bits long (symbol s is the
// code s), the one distance symbol 0 (the byte before) taking no bits.
inline Bytes LzhPack(const Bytes& data, uint32_t declaredSize) {
  Bytes out{1, uint8_t(declaredSize), uint8_t(declaredSize >> 8), uint8_t(declaredSize >> 16),
            uint8_t(declaredSize >> 24)};
  size_t bits = 0;
  const auto put = [&](uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
      if (bits % 8 == 0) out.push_back(0);
      if ((value >> i) & 1) out.back() |= uint8_t(0x80u >> (bits % 8));
      ++bits;
    }
  };
  std::vector<uint32_t> symbols;
  for (size_t i = 0; i < data.size();) {
    size_t run = 0;
    while (i > 0 && i + run < data.size() && run < 256 && data[i + run] == data[i - 1]) ++run;
    if (run >= 2) {
      symbols.push_back(uint32_t(run + 254));
      i += run;
    } else {
      symbols.push_back(data[i]);
      ++i;
    }
  }
  for (size_t s = 0; s < symbols.size(); s += 65535) {
    const size_t n = std::min<size_t>(65535, symbols.size() - s);
    put(uint32_t(n), 16);
    put(0, 15), put(11, 15);  // length codes: the one code 11 (length 9) without bits
    put(511, 16);             // 511 character lengths
    put(0, 14), put(0, 14);   // distances: the one symbol 0
    for (size_t k = 0; k < n; ++k) put(symbols[s + k], 9);
  }
  put(0, 32);
  return out;
}

inline Bytes LzhPack(const Bytes& data) { return LzhPack(data, uint32_t(data.size())); }

// LZSS with literals only: a flag byte of eight set bits before every eight bytes.
inline Bytes LzssPack(const Bytes& data) {
  Bytes out;
  for (size_t i = 0; i < data.size(); ++i) {
    if (i % 8 == 0) out.push_back(0xFF);
    out.push_back(data[i]);
  }
  return out;
}

// LZW with single-byte codes only, least significant bit first; a reset code every 1,000 codes
// keeps the dictionary the unpacker builds from filling up.
inline Bytes LzwPack(const Bytes& data) {
  Bytes out;
  uint64_t bits = 0;
  const auto put = [&](uint32_t code, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i, ++bits) {
      if (bits % 8 == 0) out.push_back(0);
      if ((code >> i) & 1) out.back() |= uint8_t(1u << (bits % 8));
    }
  };
  uint32_t width = 9, capacity = 512, next = 258;
  for (size_t i = 0; i < data.size(); ++i) {
    if (i % 1000 == 0) {
      // Reset: the code after it is written without a dictionary entry.
      put(256, width);
      width = 9, capacity = 512, next = 258;
      put(data[i], width);
      continue;
    }
    put(data[i], width);
    ++next;
    if (next >= capacity && width < 14) ++width, capacity <<= 1;
  }
  put(257, width);
  put(0, 16);
  return out;
}

}  // namespace a2pack
