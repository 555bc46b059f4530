#pragma once
// PNG images from memory to RGBA pixels and back. The reader takes every colour type and bit
// depth, Adam7 interlacing, palettes and transparency chunks, and Apple's CgBI variant (raw
// deflate data, blue-green-red pixels with premultiplied alpha); it checks every chunk's CRC,
// the chunk order and the header's limits. The writer makes a non-interlaced RGBA file with
// sRGB and gamma chunks and one IDAT chunk, choosing a filter per row.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class TKavoStream;

enum class TvxPNGPixelFormat : uint8_t {
  Unknown = 0,
  R8G8B8A8 = 1,      // four bytes per pixel, red first
  R16G16B16A16 = 2,  // four 16-bit channels per pixel in host byte order, red first
};

namespace KavoPNG {

// The largest width or height the reader accepts.
inline constexpr int32_t MaxDimension = 16777216;

// Decodes a PNG file. On success ImageData holds ImageWidth x ImageHeight pixels of PixelFormat
// (16-bit files give R16G16B16A16, all others R8G8B8A8), rows top to bottom. HeaderOnly stops
// once the size is known (no pixels, PixelFormat Unknown). False for anything but a whole, valid
// file; the outputs are then empty.
bool LoadPNGImage(std::span<const uint8_t> Data, std::vector<uint8_t>& ImageData, int32_t& ImageWidth,
                  int32_t& ImageHeight, bool HeaderOnly, TvxPNGPixelFormat& PixelFormat);

// Encodes ImageWidth x ImageHeight pixels of PixelFormat (R8G8B8A8 or R16G16B16A16) as a PNG
// file. Fast writes every row unfiltered and compresses with TvxDeflateMode::VeryFast; otherwise
// each row takes the filter whose output has the smallest byte sum and the mode is Medium.
bool SavePNGImage(const void* ImageData, uint32_t ImageWidth, uint32_t ImageHeight,
                  std::vector<uint8_t>& FileData, TvxPNGPixelFormat PixelFormat, bool Fast);
// The same, appended to Stream at its position.
bool SavePNGImageAsStream(const void* ImageData, uint32_t ImageWidth, uint32_t ImageHeight,
                          TKavoStream& Stream, TvxPNGPixelFormat PixelFormat, bool Fast);
// The same, into a file that replaces an existing one only when the whole file was written.
bool SavePNGImageAsFile(const void* ImageData, uint32_t ImageWidth, uint32_t ImageHeight,
                        const std::string& FileName, TvxPNGPixelFormat PixelFormat, bool Fast);

// CRC-32 of PNG and zlib (0 for no data).
uint32_t CRC32(const void* Data, uint32_t Length);

}  // namespace KavoPNG
