#pragma once
// Test helpers for the image readers and the deflate codec: ImageMagick as the peer decoder,
// zlib as the peer compressor, and a chunk writer for handmade PNG files (CRCs from zlib).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ZlibPeer.h"

namespace imagepeers {

using Bytes = std::vector<uint8_t>;

// The file's pixels as ImageMagick decodes them: RGBA, 8 or 16 bits per channel (16-bit values
// as host-order words packed in the bytes, like the reader's R16G16B16A16).
// Options go between the input and the output (for example "-auto-orient").
inline Bytes MagickRGBA(const std::filesystem::path& file, int depth, const std::string& options = "") {
  std::string out;
  const int status = kavotest::RunCommand("convert '" + file.string() + "' " + options + " -depth " + std::to_string(depth) +
                                              " -endian MSB rgba:-",
                                          &out);
  EXPECT_EQ(status, 0) << file;
  Bytes bytes(out.begin(), out.end());
  if (depth == 16)
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      const uint16_t v = uint16_t(bytes[i] << 8 | bytes[i + 1]);
      std::memcpy(bytes.data() + i, &v, 2);
    }
  return bytes;
}

inline void PutBigEndian32(Bytes& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

inline Bytes Chunk(const std::string& type, const Bytes& body) {
  Bytes out;
  PutBigEndian32(out, uint32_t(body.size()));
  Bytes typed(type.begin(), type.end());
  typed.insert(typed.end(), body.begin(), body.end());
  out.insert(out.end(), typed.begin(), typed.end());
  PutBigEndian32(out, uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
  return out;
}

inline Bytes Header(uint32_t w, uint32_t h, uint8_t depth, uint8_t colourType, uint8_t interlace = 0) {
  Bytes b;
  PutBigEndian32(b, w);
  PutBigEndian32(b, h);
  b.insert(b.end(), {depth, colourType, 0, 0, interlace});
  return b;
}

inline Bytes Signature() { return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}; }

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// zlib's deflate, framed or raw.
inline Bytes Zlib(const Bytes& raw, bool framed = true, int level = 9) { return kavotest::ZlibDeflate(raw, level, framed); }

}  // namespace imagepeers
