#pragma once
// Little-endian access to file bytes built or inspected by tests, and the stream a reader gets.

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "KavoUtils/KavoStream.h"

namespace kavotest {

using Bytes = std::vector<uint8_t>;

inline uint16_t Get16(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
inline uint32_t Get32(const Bytes& b, size_t at) { return uint32_t(Get16(b, at)) | uint32_t(Get16(b, at + 2)) << 16; }
inline void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, uint16_t(v));
  Put16(b, at + 2, uint16_t(v >> 16));
}
// A fixed-length text field's bytes, written without a terminating zero.
inline void PutText(Bytes& b, size_t at, std::string_view text) {
  std::copy(text.begin(), text.end(), b.begin() + std::ptrdiff_t(at));
}

// The stream a reader gets: the file's bytes, not growing by seeks.
inline void Fill(TKavoStream& s, const Bytes& b) {
  s.Write(b.data(), int32_t(b.size()));
  s.Seek(0);
  s.SetGrowOnSeek(false);
}

inline Bytes BytesOf(TKavoStream& s) {
  Bytes b(size_t(s.Size()));
  s.Seek(0);
  s.Read(b.data(), int32_t(b.size()));
  return b;
}

}  // namespace kavotest
