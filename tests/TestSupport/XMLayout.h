#pragma once
// Where the parts of an XM file lie, walked by the format's own size fields: the XM reader's test
// and the load benchmark make crafted files from a corpus XM with it.

#include <cstddef>
#include <cstdint>
#include <string>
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

// A sample of a file made by XMWithSamples: its length in bytes as its header states it, its type
// byte (0x20 stereo), and the delta byte that fills the first and the second half of its data (the
// two channels of a stereo sample).
struct TXMTestSample {
  uint32_t Bytes;
  uint8_t Type;
  uint8_t FirstFill, SecondFill;
};

// An XM file of version 0x0104: two channels, one order naming an empty pattern of one row, and one
// instrument per sample, each with that sample alone, its data after its headers.
inline std::vector<uint8_t> XMWithSamples(const std::vector<TXMTestSample>& Samples) {
  std::vector<uint8_t> b;
  const auto bytes = [&](uint64_t value, int count) {
    for (int i = 0; i < count; ++i) b.push_back(uint8_t(value >> (8 * i)));
  };
  const auto text = [&](const char* value, size_t size) {
    const std::string padded = std::string(value).substr(0, size) + std::string(size, '\0');
    b.insert(b.end(), padded.begin(), padded.begin() + std::ptrdiff_t(size));
  };
  text("Extended Module: ", 17);
  text("crafted", 20);
  bytes(0x1A, 1);
  text("kavotest", 20);
  bytes(0x0104, 2);
  bytes(276, 4);  // header size: these 20 bytes and the 256 order bytes
  bytes(1, 2);    // song length
  bytes(0, 2);    // restart
  bytes(2, 2);    // channels
  bytes(1, 2);    // patterns
  bytes(Samples.size(), 2);
  bytes(1, 2);  // linear slides
  bytes(6, 2);
  bytes(125, 2);
  b.resize(b.size() + 256, 0);
  bytes(9, 4);  // the pattern: header length, packing, one row, no packed data
  bytes(0, 1);
  bytes(1, 2);
  bytes(0, 2);
  for (const TXMTestSample& sample : Samples) {
    bytes(243, 4);  // instrument header size: 29 + 212 + 2
    text("instrument", 22);
    bytes(0, 1);
    bytes(1, 2);   // samples
    bytes(40, 4);  // sample header size
    b.resize(b.size() + 208 + 2, 0);
    bytes(sample.Bytes, 4);
    bytes(0, 4);  // loop start
    bytes(0, 4);  // loop length
    bytes(64, 1);
    bytes(0, 1);
    bytes(sample.Type, 1);
    bytes(128, 1);
    bytes(0, 1);
    bytes(0, 1);
    text("sample", 22);
    b.insert(b.end(), sample.Bytes / 2, sample.FirstFill);
    b.insert(b.end(), sample.Bytes - sample.Bytes / 2, sample.SecondFill);
  }
  return b;
}

}  // namespace kavoxm
