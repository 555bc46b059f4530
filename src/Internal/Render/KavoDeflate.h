#pragma once
// The program's own deflate codec (RFC 1951) over whole buffers, with or without the zlib framing
// of RFC 1950. The compressor is built for speed over ratio: one final block with the fixed codes,
// greedy matching through a three-byte hash with a chain walk bounded per mode. The decompressor
// reads any conforming stream.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// How hard the compressor looks for matches: mode n examines 2^n candidates per position.
enum class TvxDeflateMode : uint8_t {
  None,  // stored blocks only
  VeryFast,
  Faster,
  Fast,
  FasterThanMedium,
  Medium,
  SlowerThanMedium,
  MoreSlowerThanMedium,
  YetMoreSlowerThanMedium,
  Slow,
};

namespace KavoDeflate {

// Replaces Output with the compressed Input. True when Output holds at least one byte, which
// every mode guarantees; running out of memory throws std::bad_alloc.
bool DoDeflate(std::span<const uint8_t> Input, std::vector<uint8_t>& Output, TvxDeflateMode Mode,
               bool WithZLibFraming);

// The largest output DoInflate produces unless the caller asks for less.
inline constexpr size_t MaxInflateOutput = 0x7FFFFFFF;

// Replaces Output with the decompressed stream. False (Output empty) for a bad zlib header, a
// bad block, a distance before the first byte, input that ends inside the stream, an Adler-32
// mismatch, an output beyond Limit bytes, or no memory. With framing, the deflate data run from
// the third byte to four bytes before the end, which hold the Adler-32 (bytes between the end
// of the deflate stream and the trailer are ignored).
bool DoInflate(std::span<const uint8_t> Input, std::vector<uint8_t>& Output, bool WithZLibFraming,
               size_t Limit = MaxInflateOutput);

// Adler-32 of RFC 1950, continued from Adler (1 starts a new sum).
uint32_t Adler32(std::span<const uint8_t> Data, uint32_t Adler = 1);

}  // namespace KavoDeflate
