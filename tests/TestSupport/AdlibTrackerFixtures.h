#pragma once
// Small AdLib tracker files built in tests: little-endian words, length-prefixed names, an MTK
// file around a body packed as RDC literals, and a new-style D00 module laid out from its voices'
// order lists, patterns and instruments.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace adlibfixture {

using TBytes = std::vector<uint8_t>;

inline void PutWord(TBytes& b, size_t at, uint32_t value) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = uint8_t(value), b[at + 1] = uint8_t(value >> 8);
}

inline void PutLengthText(TBytes& b, size_t at, const std::string& text) {
  b[at] = uint8_t(text.size());
  for (size_t k = 0; k < text.size(); ++k) b[at + 1 + k] = uint8_t(text[k]);
}

// An RDC stream of literals only: a control word of 0 before every 16 bytes.
inline TBytes RdcLiterals(const TBytes& body) {
  TBytes packed;
  for (size_t i = 0; i < body.size(); i += 16) {
    packed.push_back(0), packed.push_back(0);
    for (size_t k = i; k < std::min(body.size(), i + 16); ++k) packed.push_back(body[k]);
  }
  return packed;
}

// An MTK file: the signature, the stated body size and the body packed.
inline TBytes MTK(const TBytes& body, size_t statedSize) {
  const std::array<uint8_t, 18> signature{'m', 'p', 'u', '4', '0', '1', 't', 'r', 0x92,
                                          'k', 'k', 0xEE, 'r', 0x40, 'd', 'a', 't', 'a'};
  TBytes b(signature.begin(), signature.end());
  b.resize(22, 0);
  PutWord(b, 20, uint32_t(statedSize));
  const TBytes packed = RdcLiterals(body);
  b.insert(b.end(), packed.begin(), packed.end());
  return b;
}

// A new-style D00 module (version 2..4) of the given voices (each: speed, then order words),
// patterns (words, 0xFFFF added), 16-byte instruments and, when given, the table at the header's
// last offset (special effects in version 4, level pulses in version 2), which ends the file.
inline TBytes D00Module(uint8_t version, uint8_t timer, const std::vector<std::vector<uint16_t>>& voices,
                        const std::vector<std::vector<uint16_t>>& patterns, const std::vector<TBytes>& instruments,
                        const TBytes& lastTable = {}) {
  TBytes b{0x4A, 0x43, 0x48, 0x26, 0x02, 0x66, 0, version, timer, 1, 0};
  b.resize(119, 0);
  const size_t voiceTable = b.size();
  b.resize(voiceTable + 27, 0);
  for (size_t v = 0; v < 9; ++v) b[voiceTable + 18 + v] = 0;  // base volume 0: loudest
  for (size_t v = 0; v < voices.size(); ++v) {
    if (voices[v].empty()) continue;  // a silent voice
    PutWord(b, voiceTable + 2 * v, uint32_t(b.size()));
    const size_t at = b.size();
    for (size_t k = 0; k < voices[v].size(); ++k) PutWord(b, at + 2 * k, voices[v][k]);
  }
  const size_t patternTable = b.size();
  b.resize(patternTable + 2 * patterns.size(), 0);
  for (size_t p = 0; p < patterns.size(); ++p) {
    PutWord(b, patternTable + 2 * p, uint32_t(b.size()));
    const size_t at = b.size();
    for (size_t k = 0; k < patterns[p].size(); ++k) PutWord(b, at + 2 * k, patterns[p][k]);
    PutWord(b, at + 2 * patterns[p].size(), 0xFFFF);
  }
  const size_t instrumentTable = b.size();
  for (const TBytes& instrument : instruments) {
    TBytes record = instrument;
    record.resize(16, 0);
    b.insert(b.end(), record.begin(), record.end());
  }
  PutWord(b, 107, uint32_t(voiceTable));
  PutWord(b, 109, uint32_t(patternTable));
  PutWord(b, 111, uint32_t(instrumentTable));
  PutWord(b, 113, 0);
  PutWord(b, 115, lastTable.empty() ? 0 : uint32_t(b.size()));
  b.insert(b.end(), lastTable.begin(), lastTable.end());
  return b;
}

}  // namespace adlibfixture
