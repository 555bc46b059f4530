#include "Internal/Render/TGA.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <span>

#include "KavoUtils/KavoStream.h"

namespace Globals {

namespace {

constexpr size_t HeaderSize = 18;
// A run-length packet of one header byte and one stored pixel gives at most this many pixels.
constexpr uint64_t MaxPacketPixels = 128;

enum TImageType : uint8_t {
  itMapped = 1,
  itTrueColour = 2,
  itGrey = 3,
  itMappedRLE = 9,
  itTrueColourRLE = 10,
  itGreyRLE = 11,
};

using TRGBA = std::array<uint8_t, 4>;

// A stored pixel (or colour-map entry) of Bits bits to red, green, blue, alpha. ImageType
// selects the program's readings of 8- and 24-bit values; 0 stands for a colour-map entry.
TRGBA Convert(const uint8_t* P, uint32_t Bits, uint8_t ImageType) {
  switch (Bits) {
    case 8: {
      const uint8_t v = P[0];
      if (ImageType == itGrey) return {v, v, v, v};  // the grey level doubles as coverage
      if (ImageType == itGreyRLE) return {v, v, v, 255};
      return {v, 0, 0, 0};
    }
    case 16: {
      const uint32_t w = uint32_t(P[0]) | uint32_t(P[1]) << 8;
      return {uint8_t(((w >> 10) & 0x1F) << 3 | 0x0F), uint8_t(((w >> 5) & 0x1F) << 3 | 0x0F),
              uint8_t((w & 0x1F) << 3 | 0x0F), uint8_t(w & 0x8000 ? 0x8F : 0x0F)};
    }
    case 24:
      return {P[2], P[1], P[0],
              ImageType == itGrey ? uint8_t((uint32_t(P[0]) + P[1] + P[2]) / 3) : uint8_t(255)};
    default:
      return {P[2], P[1], P[0], P[3]};
  }
}

class TReader {
public:
  explicit TReader(std::span<const uint8_t> File) : File(File) {}

  bool Run(std::vector<uint8_t>& Pixels, uint32_t& Width, uint32_t& Height) {
    if (File.size() < HeaderSize) return false;
    const uint8_t* h = File.data();
    const uint8_t idLength = h[0], mapType = h[1];
    ImageType = h[2];
    MapFirst = Word(h + 3);
    const uint32_t mapLength = Word(h + 5);
    const uint32_t mapBits = h[7];
    const uint32_t width = Word(h + 12), height = Word(h + 14);
    Depth = h[16];
    const uint8_t descriptor = h[17];
    Position = HeaderSize + idLength;
    if (Position > File.size()) return false;

    if (mapType == 1) {
      if (mapBits != 8 && mapBits != 16 && mapBits != 24 && mapBits != 32) return false;
      const size_t bytes = size_t(mapLength) * mapBits / 8;
      if (bytes > File.size() - Position) return false;
      Map.reserve(mapLength);
      for (uint32_t i = 0; i < mapLength; ++i) Map.push_back(Convert(File.data() + Position + i * mapBits / 8, mapBits, 0));
      Position += bytes;
    }
    if (ImageType != itMapped && ImageType != itTrueColour && ImageType != itGrey && ImageType != itMappedRLE &&
        ImageType != itTrueColourRLE && ImageType != itGreyRLE)
      return false;
    // Other depths would give an image without pixels in it: refused.
    if (Depth != 8 && Depth != 16 && Depth != 24 && Depth != 32) return false;
    PixelBytes = Depth / 8;

    const uint64_t count = uint64_t(width) * height;
    const uint64_t left = File.size() - Position;
    const bool rle = ImageType >= itMappedRLE;
    // The file must be able to hold the pixels before they are allocated.
    if (rle ? count > left / (1 + PixelBytes) * MaxPacketPixels : count * PixelBytes > left) return false;
    Pixels.assign(size_t(count) * 4, 0);
    if (!(rle ? ReadPackets(Pixels.data(), count) : ReadPlain(Pixels.data(), count))) return false;
    FlipAndCorrectImage(Pixels, width, height, descriptor);
    Width = width;
    Height = height;
    return true;
  }

private:
  static uint32_t Word(const uint8_t* P) { return uint32_t(P[0]) | uint32_t(P[1]) << 8; }

  // The next stored pixel, or false at the end of the file.
  bool Next(TRGBA& Out) {
    if (File.size() - Position < PixelBytes) return false;
    const uint8_t* p = File.data() + Position;
    Position += PixelBytes;
    Out = (Depth == 8 && (ImageType == itMapped || ImageType == itMappedRLE)) ? PaletteEncode(p[0])
                                                                              : Convert(p, Depth, ImageType);
    return true;
  }

  TRGBA PaletteEncode(uint32_t Index) const {
    if (Index < MapFirst || Index - MapFirst >= Map.size()) return {0, 0, 0, 0};
    return Map[Index - MapFirst];
  }

  bool ReadPlain(uint8_t* Out, uint64_t Count) {
    TRGBA p;
    for (uint64_t i = 0; i < Count; ++i) {
      if (!Next(p)) return false;
      std::memcpy(Out + i * 4, p.data(), 4);
    }
    return true;
  }

  // A packet that reaches past the last pixel is read whole but written only up to it.
  bool ReadPackets(uint8_t* Out, uint64_t Count) {
    uint64_t done = 0;
    TRGBA p;
    while (done < Count) {
      if (Position >= File.size()) return false;
      const uint8_t header = File[Position++];
      const uint32_t n = (header & 0x7F) + 1u;
      if (header & 0x80) {
        if (!Next(p)) return false;
        for (uint32_t i = 0; i < n && done < Count; ++i) std::memcpy(Out + 4 * done++, p.data(), 4);
      } else {
        for (uint32_t i = 0; i < n; ++i) {
          if (!Next(p)) return false;
          if (done < Count) std::memcpy(Out + 4 * done++, p.data(), 4);
        }
      }
    }
    return true;
  }

  // Bit 4 of the descriptor: pixels stored right to left; bit 5 clear: rows stored bottom to top.
  static void FlipAndCorrectImage(std::vector<uint8_t>& Pixels, uint32_t Width, uint32_t Height, uint8_t Descriptor) {
    if (Width == 0 || Height == 0) return;
    const size_t row = size_t(Width) * 4;
    uint8_t* px = Pixels.data();
    if (Descriptor & 0x10)
      for (uint32_t y = 0; y < Height; ++y)
        for (size_t a = size_t(y) * row, b = a + row - 4; a < b; a += 4, b -= 4)
          std::swap_ranges(px + a, px + a + 4, px + b);
    if (!(Descriptor & 0x20))
      for (uint32_t y = 0; y < Height / 2; ++y)
        std::swap_ranges(px + y * row, px + (y + 1) * row, px + (Height - 1 - y) * row);
  }

  std::span<const uint8_t> File;
  size_t Position = 0;
  uint8_t ImageType = 0;
  uint32_t Depth = 0, PixelBytes = 0;
  uint32_t MapFirst = 0;
  std::vector<TRGBA> Map;
};

}  // namespace

bool LoadTGA(TKavoStream& Stream, std::vector<uint8_t>& Pixels, uint32_t& Width, uint32_t& Height) {
  Pixels.clear();
  Width = Height = 0;
  const int32_t size = Stream.Size();
  if (size <= 0) return false;
  try {
    std::vector<uint8_t> file(static_cast<size_t>(size));
    if (Stream.Seek(0) != 0 || Stream.Read(file.data(), size) != size) return false;
    if (TReader(file).Run(Pixels, Width, Height)) return true;
  } catch (const std::bad_alloc&) {
  }
  Pixels.clear();
  Width = Height = 0;
  return false;
}

}  // namespace Globals
