// The image readers and the inflater allocate no more than a file can justify: headers that
// promise huge images over a few bytes of data fail before the pixels are allocated.
#include <gtest/gtest.h>

#include "ImagePeers.h"
#include "Internal/Render/KavoDeflate.h"
#include "Internal/Render/KavoPNG.h"
#include "KavoUtils/KavoStream.h"
#include "PeakAllocation.h"
#include "Internal/Render/TGA.h"

// Own scope: the test executables compile their files in batches.
namespace imageReadersMemoryTestUnit {

namespace {

using namespace imagepeers;

constexpr int64_t Slack = 1 << 20;  // working buffers: inflate window, bit reader, rows

int64_t PeakOfPNG(const Bytes& file) {
  return kavotest::PeakBytesOf([&] {
    Bytes pixels;
    int32_t w, h;
    TvxPNGPixelFormat format;
    EXPECT_FALSE(KavoPNG::LoadPNGImage(file, pixels, w, h, false, format));
  });
}

TEST(ImageReadersMemory, HugePNGHeadersOverLittleData) {
  struct TCase {
    const char* Name;
    uint32_t W, H;
    uint8_t Depth, ColourType;
    size_t Zeros;  // bytes of zero rows actually compressed into IDAT
  };
  const TCase cases[] = {
      {"16384 x 16384 RGBA, empty rows", 16384, 16384, 8, 6, 10},
      {"16,777,216 x 16 RGBA", 16777216, 16, 8, 6, 100},
      {"8192 x 8192 grey, 1 MiB of zeros", 8192, 8192, 8, 0, 1 << 20},
      {"32768 x 32768 1-bit grey, 4 MiB of zeros", 32768, 32768, 1, 0, 4 << 20},
  };
  for (const TCase& c : cases) {
    const Bytes idat = Zlib(Bytes(c.Zeros, 0));
    const Bytes file = Concat({Signature(), Chunk("IHDR", Header(c.W, c.H, c.Depth, c.ColourType)), Chunk("IDAT", idat),
                               Chunk("IEND", {})});
    // At most the inflated data (bounded by what the rows need) and working buffers.
    EXPECT_LE(PeakOfPNG(file), int64_t(c.Zeros) * 2 + int64_t(file.size()) * 2 + Slack) << c.Name;
  }
}

TEST(ImageReadersMemory, HugeTGAHeadersOverLittleData) {
  for (uint8_t type : {2, 10, 3, 11, 1, 9}) {
    Bytes file = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 32, 0x20};
    file.insert(file.end(), 4096, 0x7F);  // raw packets of 128 pixels, cut short
    TKavoStream stream;
    stream.Write(file.data(), int32_t(file.size()));
    const int64_t peak = kavotest::PeakBytesOf([&] {
      Bytes pixels;
      uint32_t w, h;
      EXPECT_FALSE(Globals::LoadTGA(stream, pixels, w, h)) << int(type);
    });
    EXPECT_LE(peak, int64_t(file.size()) * 4 + Slack) << int(type);
  }
}

TEST(ImageReadersMemory, InflateStopsAtItsLimit) {
  const Bytes bomb = Zlib(Bytes(16 << 20, 0));  // 16 MiB of zeros in about 16 KiB
  const int64_t peak = kavotest::PeakBytesOf([&] {
    Bytes out;
    EXPECT_FALSE(KavoDeflate::DoInflate(bomb, out, true, 1 << 20));
  });
  EXPECT_LE(peak, 4 << 20);
}

}  // namespace

}  // namespace imageReadersMemoryTestUnit
