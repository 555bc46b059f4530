#pragma once
// Truevision TGA images (version 1 header; a version 2 footer is ignored) to RGBA pixels: the
// colour-mapped, true-colour and greyscale types, uncompressed and run-length encoded, in 8, 16,
// 24 and 32 bits per pixel, with the program's own conversions of 8- and 16-bit values.

#include <cstdint>
#include <vector>

class TKavoStream;

namespace Globals {

// Reads the whole stream as a TGA file. On success Pixels holds Width x Height pixels of four
// bytes (red, green, blue, alpha), top row first, left pixel first. False for an empty, short or
// unsupported file (the outputs are then empty); the stream stays the caller's.
bool LoadTGA(TKavoStream& Stream, std::vector<uint8_t>& Pixels, uint32_t& Width, uint32_t& Height);

}  // namespace Globals
