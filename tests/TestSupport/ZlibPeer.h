#pragma once
// zlib's compressor as the peer for the deflate readers' tests (link a library that brings zlib).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace kavotest {

// Input compressed whole by zlib at Level: raw deflate data, or with the zlib framing when Framed.
inline std::vector<uint8_t> ZlibDeflate(const std::vector<uint8_t>& Input, int Level, bool Framed,
                                        int Strategy = Z_DEFAULT_STRATEGY) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Level, Z_DEFLATED, Framed ? 15 : -15, 8, Strategy), Z_OK);
  std::vector<uint8_t> out(deflateBound(&z, uLong(Input.size())) + 64);
  z.next_in = const_cast<Bytef*>(Input.data());
  z.avail_in = uInt(Input.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace kavotest
