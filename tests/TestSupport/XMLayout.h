#pragma once
// Where the parts of an XM file lie, walked by the format's own size fields: the XM reader's test
// and the load benchmark make crafted files from a corpus XM with it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavoxm {

inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return at + 4 <= b.size() ? uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24) : 0;
}
inline uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
  return at + 2 <= b.size() ? uint16_t(b[at] | b[at + 1] << 8) : 0;
}

// For version 0x0104, where every instrument's sample data follows its headers.
struct TXMLayout {
  size_t FirstPattern = 0, FirstInstrument = 0;
  // Of each instrument with samples: where its headers start and where its sample headers end
  // (its sample data follows).
  struct TSpan {
    size_t Start, End;
  };
  std::vector<TSpan> InstrumentHeaders;
};

inline TXMLayout WalkXM(const std::vector<uint8_t>& b) {
  TXMLayout layout;
  size_t at = 60 + Get32(b, 60);
  layout.FirstPattern = at;
  for (uint16_t p = 0; p < Get16(b, 70); ++p) at += Get32(b, at) + Get16(b, at + 7);
  layout.FirstInstrument = at;
  for (uint16_t i = 0; i < Get16(b, 72); ++i) {
    const size_t start = at;
    const uint32_t size = Get32(b, at);
    const uint16_t samples = Get16(b, at + 27);
    const uint32_t sampleHeader = Get32(b, at + 29);
    at += size;
    uint64_t data = 0;
    for (uint16_t s = 0; s < samples; ++s, at += sampleHeader) data += Get32(b, at);
    if (samples > 0) layout.InstrumentHeaders.push_back({start, at});
    at += size_t(data);
  }
  return layout;
}

// The crafted copies of an XM file: its header size, its first pattern's packed size and its
// first instrument's header size each set to the largest value the field holds.
inline std::vector<std::vector<uint8_t>> HugeSizeCopies(const std::vector<uint8_t>& original) {
  const TXMLayout layout = WalkXM(original);
  const struct {
    size_t At;
    int Bytes;
  } fields[] = {{60, 4}, {layout.FirstPattern + 7, 2}, {layout.FirstInstrument, 4}};
  std::vector<std::vector<uint8_t>> copies;
  for (const auto& field : fields) {
    if (field.At + size_t(field.Bytes) > original.size()) continue;
    auto bytes = original;
    for (int k = 0; k < field.Bytes; ++k) bytes[field.At + size_t(k)] = 0xFF;
    copies.push_back(std::move(bytes));
  }
  return copies;
}

}  // namespace kavoxm
