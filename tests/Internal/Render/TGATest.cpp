// The TGA reader: files written by ImageMagick decode to their source pixels (with the program's
// own readings of 8-bit grey and 16-bit values), handmade files show the packets, orientations
// and conversions, and short or hostile files fail.
#include "Internal/Render/TGA.h"

#include <gtest/gtest.h>

#include <random>

#include "ImagePeers.h"
#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace tGATestUnit {

namespace {

using imagepeers::Bytes;

bool Load(const Bytes& file, Bytes& pixels, uint32_t& w, uint32_t& h) {
  TKavoStream stream;
  if (!file.empty()) stream.Write(file.data(), int32_t(file.size()));
  return Globals::LoadTGA(stream, pixels, w, h);
}

Bytes Header(uint8_t type, uint16_t w, uint16_t h, uint8_t depth, uint8_t descriptor, uint8_t mapType = 0,
             uint16_t mapFirst = 0, uint16_t mapLength = 0, uint8_t mapBits = 0) {
  return {0, mapType, type, uint8_t(mapFirst), uint8_t(mapFirst >> 8), uint8_t(mapLength), uint8_t(mapLength >> 8),
          mapBits, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), depth, descriptor};
}

Bytes Decode(const Bytes& file, uint32_t expectW, uint32_t expectH) {
  Bytes pixels;
  uint32_t w = 0, h = 0;
  EXPECT_TRUE(Load(file, pixels, w, h));
  EXPECT_EQ(w, expectW);
  EXPECT_EQ(h, expectH);
  return pixels;
}

// ----- Against ImageMagick -----

TEST(TGAVersusImageMagick, WrittenFilesDecodeToTheirSource) {
  KAVO_REQUIRE_PROGRAM("convert");
  kavotest::TempDir dir;
  constexpr uint32_t W = 7, H = 5;
  std::mt19937 rng(17);
  Bytes rgba(W * H * 4), grey(W * H);
  for (auto& b : rgba) b = uint8_t(rng());
  for (auto& b : grey) b = uint8_t(rng());
  kavotest::WriteFileBytes(dir / "src.rgba", rgba);
  kavotest::WriteFileBytes(dir / "src.gray", grey);
  auto make = [&](const std::string& source, const std::string& options, const std::string& name) {
    const auto out = dir / name;
    EXPECT_EQ(kavotest::RunCommand("cd '" + dir.Path().string() + "' && convert -size 7x5 -depth 8 " + source + " " +
                                   options + " '" + out.string() + "'"),
              0);
    return kavotest::ReadFileBytes(out);
  };
  auto opaque = [&] {
    Bytes o = rgba;
    for (size_t i = 3; i < o.size(); i += 4) o[i] = 255;
    return o;
  };
  // ImageMagick keeps rows in the order stored and records a bottom-left origin as the image's
  // orientation, so its upright view of a file is its decode with -auto-orient.
  struct TCase {
    const char* Name;
    std::string Source, Options;
    uint8_t Type, Depth;
    bool GreyAlpha;  // type 3 reads the grey level as alpha too
  };
  const TCase cases[] = {
      {"t2_24.tga", "rgba:src.rgba", "-alpha off -compress None", 2, 24, false},
      {"t2_32.tga", "rgba:src.rgba", "-compress None", 2, 32, false},
      {"t10_24.tga", "rgba:src.rgba", "-alpha off -compress RLE", 10, 24, false},
      {"t10_32.tga", "rgba:src.rgba", "-compress RLE", 10, 32, false},
      {"t2_32_top.tga", "rgba:src.rgba", "-orient TopLeft -compress None", 2, 32, false},
      {"t10_24_top.tga", "rgba:src.rgba", "-alpha off -orient TopLeft -compress RLE", 10, 24, false},
      {"t2_32_bottom.tga", "rgba:src.rgba", "-orient BottomLeft -compress None", 2, 32, false},
      {"t3_8.tga", "gray:src.gray", "-compress None", 3, 8, true},
      {"t3_8_top.tga", "gray:src.gray", "-orient TopLeft -compress None", 3, 8, true},
      {"t11_8.tga", "gray:src.gray", "-compress RLE", 11, 8, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes file = make(c.Source, c.Options, c.Name);
    ASSERT_GE(file.size(), 18u);
    EXPECT_EQ(file[2], c.Type);
    EXPECT_EQ(file[16], c.Depth);
    Bytes expected = imagepeers::MagickRGBA(dir / c.Name, 8, "-auto-orient");
    if (c.GreyAlpha)
      for (size_t i = 3; i < expected.size(); i += 4) expected[i] = expected[i - 1];
    const Bytes ours = Decode(file, W, H);
    EXPECT_TRUE(ours == expected);
    // Top-left files hold the source rows as they are.
    if (file[17] & 0x20) {
      Bytes source;
      if (c.Source == "gray:src.gray")
        for (uint8_t v : grey) source.insert(source.end(), {v, v, v, uint8_t(c.GreyAlpha ? v : 255)});
      else
        source = c.Depth == 24 ? opaque() : rgba;
      EXPECT_TRUE(ours == source);
    }
  }
  // Colour-mapped (types 1 and 9): the colours ImageMagick reads from the same file, opaque.
  for (const char* compress : {"None", "RLE"}) {
    SCOPED_TRACE(compress);
    const std::string name = std::string("mapped_") + compress + ".tga";
    const Bytes file = make("rgba:src.rgba", std::string("-alpha off -colors 6 -type Palette -compress ") + compress, name);
    ASSERT_EQ(file[1], 1);
    EXPECT_EQ(file[2], std::string(compress) == "RLE" ? 9 : 1);
    Bytes expected = imagepeers::MagickRGBA(dir / name, 8, "-auto-orient");
    for (size_t i = 3; i < expected.size(); i += 4) expected[i] = 255;
    EXPECT_TRUE(Decode(file, W, H) == expected);
  }
  // 16 bits: five bits per colour, widened as (v << 3) or 0x0F; the attribute bit gives alpha 0x8F.
  for (const char* compress : {"None", "RLE"}) {
    SCOPED_TRACE(compress);
    const std::string name = std::string("t16_") + compress + ".tga";
    const Bytes file = make("rgba:src.rgba", std::string("-alpha off -depth 5 -compress ") + compress, name);
    ASSERT_EQ(file[16], 16);
    const Bytes magick = imagepeers::MagickRGBA(dir / name, 8, "-auto-orient");
    const Bytes ours = Decode(file, W, H);
    ASSERT_EQ(ours.size(), magick.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      if (i % 4 == 3) {
        EXPECT_TRUE(ours[i] == 0x0F || ours[i] == 0x8F) << i;
        continue;
      }
      const uint32_t five = (uint32_t(magick[i]) * 31 + 127) / 255;
      EXPECT_EQ(ours[i], uint8_t(five << 3 | 0x0F)) << i;
    }
  }
}

// ----- Handmade files -----

TEST(TGA, RunLengthPackets) {
  // Type 10, 24 bits, 8 x 1, top-left origin: 0x83 repeats one pixel 4 times, 0x03 carries 4.
  Bytes file = Header(10, 8, 1, 24, 0x20);
  file.insert(file.end(), {0x83, 1, 2, 3, 0x03, 10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42});
  EXPECT_EQ(Decode(file, 8, 1), (Bytes{3, 2, 1, 255, 3, 2, 1, 255, 3, 2, 1, 255, 3, 2, 1, 255,
                                      12, 11, 10, 255, 22, 21, 20, 255, 32, 31, 30, 255, 42, 41, 40, 255}));
  // A packet reaching past the last pixel writes only up to it.
  Bytes over = Header(10, 2, 1, 24, 0x20);
  over.insert(over.end(), {0xFF, 5, 6, 7});
  EXPECT_EQ(Decode(over, 2, 1), (Bytes{7, 6, 5, 255, 7, 6, 5, 255}));
}

TEST(TGA, Orientation) {
  // 2 x 2 type 3 pixels stored as 1 2 / 3 4.
  struct TCase {
    uint8_t Descriptor;
    Bytes Order;
  };
  const TCase cases[] = {
      {0x20, {1, 2, 3, 4}},  // top-left: as stored
      {0x30, {2, 1, 4, 3}},  // top-right: rows mirrored, order kept
      {0x10, {4, 3, 2, 1}},  // bottom-right: mirrored and reversed
      {0x00, {3, 4, 1, 2}},  // bottom-left: rows reversed
  };
  for (const TCase& c : cases) {
    Bytes file = Header(3, 2, 2, 8, c.Descriptor);
    file.insert(file.end(), {1, 2, 3, 4});
    const Bytes pixels = Decode(file, 2, 2);
    Bytes order;
    for (size_t i = 0; i < pixels.size(); i += 4) order.push_back(pixels[i]);
    EXPECT_EQ(order, c.Order) << int(c.Descriptor);
  }
}

TEST(TGA, Conversions) {
  struct TCase {
    const char* Name;
    Bytes File;
    Bytes Expected;
  };
  auto file = [](Bytes header, Bytes data) {
    header.insert(header.end(), data.begin(), data.end());
    return header;
  };
  const TCase cases[] = {
      {"16-bit white", file(Header(2, 1, 1, 16, 0x20), {0xFF, 0xFF}), {0xFF, 0xFF, 0xFF, 0x8F}},
      {"16-bit black", file(Header(2, 1, 1, 16, 0x20), {0x00, 0x00}), {0x0F, 0x0F, 0x0F, 0x0F}},
      {"16-bit red", file(Header(2, 1, 1, 16, 0x20), {0x00, 0x7C}), {0xFF, 0x0F, 0x0F, 0x0F}},
      {"8-bit true colour", file(Header(2, 1, 1, 8, 0x20), {0x42}), {0x42, 0, 0, 0}},
      {"8-bit grey zero", file(Header(3, 1, 1, 8, 0x20), {0}), {0, 0, 0, 0}},
      {"8-bit grey RLE zero", file(Header(11, 1, 1, 8, 0x20), {0x80, 0}), {0, 0, 0, 255}},
      {"24-bit grey", file(Header(3, 1, 1, 24, 0x20), {10, 20, 60}), {60, 20, 10, 30}},
      // Colour map of two 24-bit entries starting at index 5; index 4 lies outside it.
      {"mapped", file(Header(1, 3, 1, 8, 0x20, 1, 5, 2, 24), {1, 2, 3, 4, 5, 6, 5, 6, 4}),
       {3, 2, 1, 255, 6, 5, 4, 255, 0, 0, 0, 0}},
      {"mapped RLE, 16-bit map", file(Header(9, 2, 1, 8, 0x20, 1, 0, 1, 16), {0xFF, 0xFF, 0x81, 0}),
       {0xFF, 0xFF, 0xFF, 0x8F, 0xFF, 0xFF, 0xFF, 0x8F}},
      {"index without a map", file(Header(1, 1, 1, 8, 0x20), {0}), {0, 0, 0, 0}},
      {"32-bit direct in a mapped type", file(Header(1, 1, 1, 32, 0x20), {1, 2, 3, 4}), {3, 2, 1, 4}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Decode(c.File, uint32_t(c.Expected.size() / 4), 1), c.Expected) << c.Name;
  // The ID field is skipped.
  Bytes withId = Header(2, 1, 1, 24, 0x20);
  withId[0] = 3;
  withId.insert(withId.end(), {'a', 'b', 'c', 7, 8, 9});
  EXPECT_EQ(Decode(withId, 1, 1), (Bytes{9, 8, 7, 255}));
}

TEST(TGA, BrokenFilesFail) {
  Bytes good = Header(10, 4, 4, 32, 0x20);
  good.insert(good.end(), {0x8F, 1, 2, 3, 4});
  struct TCase {
    const char* Name;
    Bytes File;
  };
  auto with = [](Bytes b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
  };
  const TCase cases[] = {
      {"empty", {}},
      {"header only", Bytes(good.begin(), good.begin() + 17)},
      {"image type 4", with(good, 2, 4)},
      {"colour map entry of 15 bits", with(with(with(good, 1, 1), 5, 1), 7, 15)},
      {"depth 15", with(good, 16, 15)},
      {"ID beyond the file", with(good, 0, 200)},
      {"colour map beyond the file", with(with(with(good, 1, 1), 6, 0xFF), 7, 32)},
      {"plain pixels beyond the file", with(good, 2, 2)},
      {"packets end early", with(good, 12, 5)},
      // 65535 x 65535 pixels from a few bytes: refused before anything is allocated.
      {"huge and short", with(with(with(with(good, 12, 0xFF), 13, 0xFF), 14, 0xFF), 15, 0xFF)},
  };
  for (const TCase& c : cases) {
    Bytes pixels;
    uint32_t w = 1, h = 1;
    EXPECT_FALSE(Load(c.File, pixels, w, h)) << c.Name;
    EXPECT_TRUE(pixels.empty()) << c.Name;
    EXPECT_EQ(w, 0u) << c.Name;
  }
  for (size_t n = 0; n < good.size(); ++n) {
    Bytes pixels;
    uint32_t w, h;
    EXPECT_FALSE(Load(Bytes(good.begin(), good.begin() + ptrdiff_t(n)), pixels, w, h)) << n;
  }
  EXPECT_EQ(Decode(good, 4, 4).size(), 64u);
}

}  // namespace

}  // namespace tGATestUnit
