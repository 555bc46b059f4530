// The PNG reader and writer: files of every colour type and bit depth made outside the program
// decode to what ImageMagick decodes; written files pass pngcheck and read back equal; broken
// files fail cleanly.
#include "Internal/Render/KavoPNG.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "ImagePeers.h"
#include "Internal/Render/KavoDeflate.h"
#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace kavoPNGTestUnit {

namespace {

using namespace imagepeers;

// Receives the outputs of one load. Some tests pass the same object to several loads, so what a
// failed load does to Pixels left by an earlier success matters to them.
struct TImage {
  Bytes Pixels;
  int32_t Width = 0, Height = 0;
  TvxPNGPixelFormat Format = TvxPNGPixelFormat::Unknown;
};

// Hands the decoder the image's fields by reference and returns its verdict. The decoder takes the
// header-only flag before the format, the reverse of what the shorter call here suggests.
bool Load(const Bytes& file, TImage& image, bool headerOnly = false) {
  return KavoPNG::LoadPNGImage(file, image.Pixels, image.Width, image.Height, headerOnly, image.Format);
}

// 8-bit grey pixels as a minimal valid file.
Bytes GreyFile(uint32_t w, uint32_t h, uint8_t value = 0x80) {
  // Each row is a filter byte of 0 (stored as is) and then one byte per pixel, so a 5 x 4 image
  // gives 4 * (1 + 5) = 24 bytes before compression.
  Bytes raw;
  for (uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), w, value);
  }
  return Concat({Signature(), Chunk("IHDR", Header(w, h, 8, 0)), Chunk("IDAT", Zlib(raw)), Chunk("IEND", {})});
}

// The generator is seeded by the caller, so every run sees the same bytes. Only the product of the
// two sizes matters: the CRC test asks for 1000 plain bytes with bytesPerPixel 1.
Bytes RandomRGBA(size_t pixels, size_t bytesPerPixel, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(pixels * bytesPerPixel);
  for (auto& v : b) v = uint8_t(rng());
  return b;
}

// ----- Against ImageMagick -----

TEST(KavoPNGVersusImageMagick, EveryColourTypeAndDepthDecodesAlike) {
  KAVO_REQUIRE_PROGRAM("python3");
  KAVO_REQUIRE_PROGRAM("convert");
  kavotest::TempDir dir;
  // The script writes its cases into the temporary directory. A failure ends the test here, before
  // the loop walks a directory that may be empty or half filled.
  ASSERT_EQ(kavotest::RunCommand("python3 '" + (kavotest::SourceDir() / "tests/Internal/data/make_png_cases.py").string() +
                                 "' '" + dir.Path().string() + "'"),
            0);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    SCOPED_TRACE(entry.path().filename().string());
    // The file name tells the depth: only 16-bit sources keep 16 bits per channel, while depths 1,
    // 2, 4 and 8 all come out as 8-bit RGBA, so the reference is requested at that same depth.
    const bool sixteen = entry.path().filename().string().find("_d16_") != std::string::npos;
    TImage image;
    ASSERT_TRUE(Load(kavotest::ReadFileBytes(entry.path()), image));
    EXPECT_EQ(image.Format, sixteen ? TvxPNGPixelFormat::R16G16B16A16 : TvxPNGPixelFormat::R8G8B8A8);
    const Bytes expected = MagickRGBA(entry.path(), sixteen ? 16 : 8);
    // Sizes first, so a wrong size stops the test with two numbers. The contents are then compared
    // inside EXPECT_TRUE, which keeps the pixel bytes out of the failure message.
    ASSERT_EQ(image.Pixels.size(), expected.size());
    EXPECT_TRUE(image.Pixels == expected);
    ++files;
  }
  // The count also catches a script that wrote nothing, since the loop alone would then pass
  // without a check. The 15 pairs are grey 5, RGB 2, palette 4, grey with alpha 2 and RGBA 2; 15 *
  // 2 * 3 = 90.
  EXPECT_EQ(files, 90);  // 15 colour type and depth pairs, interlaced or not, three sizes
}

TEST(KavoPNGVersusImageMagick, WrittenFilesPassPngcheckAndReadBackEqual) {
  KAVO_REQUIRE_PROGRAM("pngcheck");
  KAVO_REQUIRE_PROGRAM("convert");
  kavotest::TempDir dir;
  struct TCase {
    uint32_t W, H;
    TvxPNGPixelFormat Format;
    bool Fast;
  };
  // Both pixel formats appear with and without Fast, and the shapes include a single pixel, a wide
  // image and a tall one.
  const TCase cases[] = {{1, 1, TvxPNGPixelFormat::R8G8B8A8, true},      {37, 23, TvxPNGPixelFormat::R8G8B8A8, false},
                         {37, 23, TvxPNGPixelFormat::R8G8B8A8, true},    {64, 9, TvxPNGPixelFormat::R16G16B16A16, false},
                         {5, 70, TvxPNGPixelFormat::R16G16B16A16, true}};
  uint32_t seed = 1;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H));
    const bool wide = c.Format == TvxPNGPixelFormat::R16G16B16A16;
    // Smooth gradients with noise, so every filter has something to win.
    Bytes pixels = RandomRGBA(size_t(c.W) * c.H, wide ? 8 : 4, seed++);
    // The value climbs by one every 7 bytes and the random byte adds 0 to 3: byte 700 becomes 100
    // to 103. The cast wraps at 256, so byte 1792 starts again from 0.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i / 7 + (pixels[i] & 3));
    // The seed has already been advanced for this case, so the names run from w2.png upwards and
    // no case overwrites another's file.
    const auto path = dir / ("w" + std::to_string(seed) + ".png");
    ASSERT_TRUE(KavoPNG::SavePNGImageAsFile(pixels.data(), c.W, c.H, path.string(), c.Format, c.Fast));
    std::string report;
    EXPECT_EQ(kavotest::RunCommand("pngcheck -v '" + path.string() + "'", &report), 0) << report;
    TImage image;
    ASSERT_TRUE(Load(kavotest::ReadFileBytes(path), image));
    EXPECT_EQ(image.Format, c.Format);
    EXPECT_TRUE(image.Pixels == pixels);
    // Reading back with our own reader would miss a mistake that reader and writer share, so an
    // independent decoder must find the same pixels too.
    EXPECT_TRUE(MagickRGBA(path, wide ? 16 : 8) == pixels);
  }
}

// ----- Worked examples -----

TEST(KavoPNG, OnePixelWrittenFastReadsBack) {
  // Four different bytes, so exchanged channels or a lost alpha would show.
  const uint8_t pixel[4] = {0x12, 0x34, 0x56, 0x78};
  Bytes file;
  ASSERT_TRUE(KavoPNG::SavePNGImage(pixel, 1, 1, file, TvxPNGPixelFormat::R8G8B8A8, true));
  TImage image;
  ASSERT_TRUE(Load(file, image));
  EXPECT_EQ(image.Pixels, (Bytes{0x12, 0x34, 0x56, 0x78}));
}

TEST(KavoPNG, WriterLayoutAndFilterChoice) {
  // Rows that each climb by 3 per byte: Sub wins the first row; every later row equals the one
  // above, so Up (all zeros) wins there.
  constexpr uint32_t W = 16, H = 4;
  Bytes pixels(W * H * 4);
  // A row runs 0, 3, 6 ... 189 without wrapping. Sub takes away the byte one pixel (4 bytes) back,
  // leaving 0, 3, 6, 9 and then 12 throughout. Paeth would leave the same residuals as Sub on the
  // first row and as Up on the others, so the test also fixes that such ties do not go to Paeth.
  for (size_t y = 0; y < H; ++y)
    for (size_t i = 0; i < W * 4; ++i) pixels[y * W * 4 + i] = uint8_t(i * 3);
  Bytes file;
  ASSERT_TRUE(KavoPNG::SavePNGImage(pixels.data(), W, H, file, TvxPNGPixelFormat::R8G8B8A8, false));
  // Signature, IHDR, sRGB (perceptual), gAMA 45455, then the IDAT length and type: 70 bytes.
  const Bytes expectedHead = Concat({Signature(), Chunk("IHDR", Header(W, H, 8, 6)), Chunk("sRGB", {0}),
                                     Chunk("gAMA", {0, 0, 0xB1, 0x8F})});
  // 8 bytes of signature, 25 of IHDR, 13 of sRGB and 16 of gAMA; a chunk is its data plus 12 bytes
  // for length, type and CRC.
  ASSERT_EQ(expectedHead.size(), 62u);
  EXPECT_TRUE(Bytes(file.begin(), file.begin() + 62) == expectedHead);
  // Chunk lengths are stored with the highest byte first.
  const uint32_t idatLength = uint32_t(file[62]) << 24 | file[63] << 16 | file[64] << 8 | file[65];
  EXPECT_EQ(std::string(file.begin() + 66, file.begin() + 70), "IDAT");
  // 70 bytes up to the IDAT data, the data, 4 bytes of its CRC and 12 of the empty IEND chunk. The
  // equality also proves that there is a single IDAT and nothing else behind it.
  ASSERT_EQ(file.size(), idatLength + 86);
  EXPECT_TRUE(Bytes(file.end() - 12, file.end()) == Chunk("IEND", {}));
  Bytes raw;
  ASSERT_TRUE(KavoDeflate::DoInflate(Bytes(file.begin() + 70, file.begin() + 70 + idatLength), raw, true));
  // Each of the 4 rows has a filter byte before its 64 pixel bytes, 260 in all, so the filter
  // types sit at offsets 0, 65, 130 and 195.
  ASSERT_EQ(raw.size(), H * (1 + W * 4));
  EXPECT_EQ(raw[0], 1);
  for (uint32_t y = 1; y < H; ++y) EXPECT_EQ(raw[y * (1 + W * 4)], 2) << y;

  Bytes fast;
  ASSERT_TRUE(KavoPNG::SavePNGImage(pixels.data(), W, H, fast, TvxPNGPixelFormat::R8G8B8A8, true));
  // The data is cut out by position: the same 70 bytes in front, and 16 behind for the IDAT's CRC
  // and IEND. The vector still holds the previous rows, so the zeros expected below depend on
  // DoInflate replacing its contents.
  ASSERT_TRUE(KavoDeflate::DoInflate(Bytes(fast.begin() + 70, fast.end() - 16), raw, true));
  for (uint32_t y = 0; y < H; ++y) EXPECT_EQ(raw[y * (1 + W * 4)], 0) << y;
}

TEST(KavoPNG, TwoBitGreyScalesByRepeatingBits) {
  // One 2-bit grey pixel of value 2: 0b10 << 6.
  const Bytes file = Concat({Signature(), Chunk("IHDR", Header(1, 1, 2, 0)), Chunk("IDAT", Zlib({0, 0x80})),
                             Chunk("IEND", {})});
  TImage image;
  ASSERT_TRUE(Load(file, image));
  // The two bits 10 repeated four times give 10101010, which is 0xAA, the same as 2 * 255 / 3 =
  // 170. Grey fills all three colours and alpha is opaque.
  EXPECT_EQ(image.Pixels, (Bytes{0xAA, 0xAA, 0xAA, 0xFF}));
}

TEST(KavoPNG, HeaderOnlyGivesTheSize) {
  TImage image;
  ASSERT_TRUE(Load(GreyFile(300, 2), image, true));
  EXPECT_EQ(image.Width, 300);
  EXPECT_EQ(image.Height, 2);
  // The file has complete image data, so empty pixels show that a header-only load stops short of
  // delivering them.
  EXPECT_TRUE(image.Pixels.empty());
}

TEST(KavoPNG, CgBIUnpremultipliesAndSwapsRedAndBlue) {
  struct TCase {
    Bytes Stored;  // blue, green, red, premultiplied alpha
    Bytes Expected;
  };
  const TCase cases[] = {
      {{10, 20, 30, 255}, {30, 20, 10, 255}},   // opaque: only red and blue change places
      {{40, 80, 120, 128}, {239, 159, 79, 128}},  // 120 * 255 div 128 = 239, 80 -> 159, 40 -> 79
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const TCase& c : cases) {
    // The filter byte of the only row.
    Bytes raw = {0};
    raw.insert(raw.end(), c.Stored.begin(), c.Stored.end());
    // The CgBI chunk stands before IHDR, and its image data is deflate without the zlib wrapper.
    // BrokenFilesFail checks the reverse: such data without a CgBI chunk is refused.
    const Bytes file = Concat({Signature(), Chunk("CgBI", {0x50, 0, 0x20, 6}), Chunk("IHDR", Header(1, 1, 8, 6)),
                               Chunk("IDAT", Zlib(raw, false)), Chunk("IEND", {})});
    TImage image;
    ASSERT_TRUE(Load(file, image));
    // The division drops the remainder: 40 * 255 / 128 is 79.7 and gives 79. With alpha 0 there is
    // nothing to divide by, and the pixel has to stay all zero.
    EXPECT_EQ(image.Pixels, c.Expected);
  }
}

TEST(KavoPNG, PaletteEdgeCases) {
  const Bytes palette = {255, 0, 0, 0, 255, 0};  // two entries
  // Indices 0, 1 and 2 (beyond the palette, which gives transparent black).
  const Bytes idat = Chunk("IDAT", Zlib({0, 0, 1, 2}));
  TImage image;
  ASSERT_TRUE(Load(Concat({Signature(), Chunk("IHDR", Header(3, 1, 8, 3)), Chunk("PLTE", palette),
                           Chunk("tRNS", {0x40}), idat, Chunk("IEND", {})}),
                   image));
  // The tRNS chunk has one byte, so entry 0 gets alpha 0x40 and entry 1, which it does not reach,
  // stays opaque.
  EXPECT_EQ(image.Pixels, (Bytes{255, 0, 0, 0x40, 0, 255, 0, 255, 0, 0, 0, 0}));
  // A tRNS chunk longer than the palette fails.
  EXPECT_FALSE(Load(Concat({Signature(), Chunk("IHDR", Header(3, 1, 8, 3)), Chunk("PLTE", palette),
                            Chunk("tRNS", {1, 2, 3}), idat, Chunk("IEND", {})}),
                    image));
  // The image still held three pixels from the successful load above, so this shows that a failed
  // load empties the vector.
  EXPECT_TRUE(image.Pixels.empty());
  // A suggested palette in a true-colour image, which PNG allows, is passed over.
  Bytes rgb = {0, 1, 2, 3};
  ASSERT_TRUE(Load(Concat({Signature(), Chunk("IHDR", Header(1, 1, 8, 2)), Chunk("PLTE", palette),
                           Chunk("IDAT", Zlib(rgb)), Chunk("IEND", {})}),
                   image));
  EXPECT_EQ(image.Pixels, (Bytes{1, 2, 3, 255}));
}

TEST(KavoPNG, QuirksKept) {
  TImage image;
  // A palette that follows a tRNS chunk is read with four bytes per entry, alpha last.
  const Bytes second = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  ASSERT_TRUE(Load(Concat({Signature(), Chunk("IHDR", Header(2, 1, 8, 3)), Chunk("PLTE", {1, 2, 3, 4, 5, 6}),
                           Chunk("tRNS", {9}), Chunk("PLTE", second), Chunk("IDAT", Zlib({0, 0, 2})),
                           Chunk("IEND", {})}),
                   image));
  // Read four bytes at a time, the 12 bytes are 3 entries, and indices 0 and 2 pick the first and
  // last. With three bytes per entry index 2 would begin at 70. Index 2 also lies beyond the first
  // palette, so the second must have replaced it.
  EXPECT_EQ(image.Pixels, (Bytes{10, 20, 30, 40, 90, 100, 110, 120}));
  // An unknown filter type leaves the row as stored.
  ASSERT_TRUE(Load(Concat({Signature(), Chunk("IHDR", Header(2, 1, 8, 0)), Chunk("IDAT", Zlib({7, 5, 6})),
                           Chunk("IEND", {})}),
                   image));
  // Taken as Sub, the second pixel would have become 5 + 6 = 11.
  EXPECT_EQ(image.Pixels, (Bytes{5, 5, 5, 255, 6, 6, 6, 255}));
  // A tRNS chunk of one byte per channel in an RGBA image is accepted and changes nothing.
  ASSERT_TRUE(Load(Concat({Signature(), Chunk("IHDR", Header(1, 1, 8, 6)), Chunk("tRNS", {1, 2, 3, 4}),
                           Chunk("IDAT", Zlib({0, 1, 2, 3, 4})), Chunk("IEND", {})}),
                   image));
  EXPECT_EQ(image.Pixels, (Bytes{1, 2, 3, 4}));
}

TEST(KavoPNG, InterlacedAndPlainGiveTheSamePixels) {
  // A 3 x 3 RGB image: pass by pass its pixels are (0,0) | - | - | (2,0)... written by hand.
  const uint8_t p[3][3][3] = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}},
                              {{10, 11, 12}, {13, 14, 15}, {16, 17, 18}},
                              {{19, 20, 21}, {22, 23, 24}, {25, 26, 27}}};
  // The plain form is 3 rows of a filter byte and 9 colour bytes, 30 bytes in all.
  Bytes plain;
  for (int y = 0; y < 3; ++y) {
    plain.push_back(0);
    for (int x = 0; x < 3; ++x) plain.insert(plain.end(), p[y][x], p[y][x] + 3);
  }
  // Adam7 on 3 x 3: pass 1 (0,0); pass 4 (2,0); pass 5 (0,2),(2,2); pass 6 (1,0) / (1,2); pass 7 row 1.
  auto px = [&](int x, int y) { return Bytes(p[y][x], p[y][x] + 3); };
  // Every row of every pass has its own filter byte, while passes 2 and 3, which start at column 4
  // and row 4, are empty and contribute no byte at all. That makes 6 filter bytes and 27 colour
  // bytes.
  const Bytes laced = Concat({{0}, px(0, 0), {0}, px(2, 0), {0}, px(0, 2), px(2, 2), {0}, px(1, 0), {0}, px(1, 2),
                              {0}, px(0, 1), px(1, 1), px(2, 1)});
  TImage a, b;
  ASSERT_TRUE(Load(Concat({Signature(), Chunk("IHDR", Header(3, 3, 8, 2)), Chunk("IDAT", Zlib(plain)), Chunk("IEND", {})}), a));
  ASSERT_TRUE(Load(Concat({Signature(), Chunk("IHDR", Header(3, 3, 8, 2, 1)), Chunk("IDAT", Zlib(laced)), Chunk("IEND", {})}), b));
  EXPECT_EQ(a.Pixels, b.Pixels);
  // Pixel (1, 1) is number 4 at four bytes each, and its red is 13. This ties the result to the
  // source values, as two equally wrong decodes would still match each other.
  EXPECT_EQ(a.Pixels[4 * 4], 13);  // the middle pixel
}

// ----- Broken files -----

TEST(KavoPNG, BrokenFilesFail) {
  const Bytes ihdr = Chunk("IHDR", Header(2, 2, 8, 0));
  const Bytes idat = Chunk("IDAT", Zlib({0, 1, 2, 0, 3, 4}));
  const Bytes iend = Chunk("IEND", {});
  const Bytes sig = Signature();
  const Bytes fullHeader = Header(2, 2, 8, 0);
  const Bytes shortHeader(fullHeader.begin(), fullHeader.end() - 1);
  Bytes badCRC = Concat({sig, ihdr, idat, iend});
  // The signature takes 8 bytes and IHDR 25, then the IDAT length and type another 8, so this is
  // the third data byte. The stored CRC is left alone and no longer fits.
  badCRC[8 + 25 + 10] ^= 0x01;  // one bit of the IDAT data
  Bytes lyingLength = Concat({sig, ihdr, idat, iend});
  // The lowest byte of the IDAT length. Only 16 bytes follow the data (its CRC and IEND), so 40
  // more reaches past the end of the file.
  lyingLength[8 + 25 + 3] += 40;  // IDAT says it is longer than the file
  Bytes badSignature = Concat({sig, ihdr, idat, iend});
  badSignature[1] = 'Q';
  Bytes badZlib = Zlib({0, 1, 2, 0, 3, 4});
  // Chunk computes its CRC over the damaged bytes, so the chunk itself is in order and only the
  // checksum inside the zlib stream can give the error away.
  badZlib[badZlib.size() - 1] ^= 0xFF;  // the Adler-32
  struct TCase {
    const char* Name;
    Bytes File;
  };
  // Most entries change one thing in the good file, so the name says what must be refused. Some
  // sit just past a limit: 16,777,217 is 2^24 + 1, and 16384 x 16385 is one row more than the 2^28
  // pixels of the last entry. A 2 x 3 grey image needs 9 bytes of rows, but the shared IDAT holds
  // 6.
  const TCase cases[] = {
      {"flipped data bit", badCRC},
      {"lying length", lyingLength},
      {"signature", badSignature},
      {"bad zlib", Concat({sig, ihdr, Chunk("IDAT", badZlib), iend})},
      {"raw deflate without CgBI", Concat({sig, ihdr, Chunk("IDAT", Zlib({0, 1, 2, 0, 3, 4}, false)), iend})},
      {"IDAT before IHDR", Concat({sig, idat, ihdr, iend})},
      {"second IHDR", Concat({sig, ihdr, ihdr, idat, iend})},
      {"IHDR of 12 bytes", Concat({sig, Chunk("IHDR", shortHeader), idat, iend})},
      {"no IDAT", Concat({sig, ihdr, iend})},
      {"no IEND", Concat({sig, ihdr, idat})},
      {"tRNS after IDAT", Concat({sig, ihdr, idat, Chunk("tRNS", {0, 1}), iend})},
      {"tRNS of 3 bytes in grey", Concat({sig, ihdr, Chunk("tRNS", {0, 1, 2}), idat, iend})},
      {"palette in a grey image", Concat({sig, ihdr, Chunk("PLTE", {1, 2, 3}), idat, iend})},
      {"palette image without palette", Concat({sig, Chunk("IHDR", Header(2, 2, 8, 3)), idat, iend})},
      {"PLTE of 4 bytes", Concat({sig, Chunk("IHDR", Header(2, 2, 8, 3)), Chunk("PLTE", {1, 2, 3, 4}), idat, iend})},
      {"4-bit RGB", Concat({sig, Chunk("IHDR", Header(2, 2, 4, 2)), idat, iend})},
      {"colour type 5", Concat({sig, Chunk("IHDR", Header(2, 2, 8, 5)), idat, iend})},
      {"interlace 2", Concat({sig, Chunk("IHDR", Header(2, 2, 8, 0, 2)), idat, iend})},
      {"zero width", Concat({sig, Chunk("IHDR", Header(0, 2, 8, 0)), idat, iend})},
      {"width 16,777,217", Concat({sig, Chunk("IHDR", Header(16777217, 1, 8, 0)), idat, iend})},
      {"data shorter than the rows", Concat({sig, Chunk("IHDR", Header(2, 3, 8, 0)), idat, iend})},
      {"beyond the pixel limit", Concat({sig, Chunk("IHDR", Header(16384, 16385, 8, 6)), idat, iend})},
      // Within the limits, but far more pixels than the data could ever inflate to.
      {"huge image, tiny data", Concat({sig, Chunk("IHDR", Header(16384, 16384, 8, 6)), idat, iend})},
  };
  for (const TCase& c : cases) {
    TImage image;
    EXPECT_FALSE(Load(c.File, image)) << c.Name;
    // A decoder that fails partway, for example at the checksum after the rows, must not hand out
    // the pixels it already has.
    EXPECT_TRUE(image.Pixels.empty()) << c.Name;
  }
  TImage image;
  // The width limit holds for a header-only load too, so a caller asking just for the size never
  // gets one beyond it.
  EXPECT_FALSE(Load(Concat({sig, Chunk("IHDR", Header(16777217, 1, 8, 0)), idat, iend}), image, true));
  // The control: the same parts put together undamaged load, so the failures above come from the
  // changes and not from the shared chunks.
  ASSERT_TRUE(Load(Concat({sig, ihdr, idat, iend}), image));  // the unbroken file
  EXPECT_EQ(image.Pixels, (Bytes{1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255, 4, 4, 4, 255}));
}

TEST(KavoPNG, EveryTruncationFails) {
  const Bytes file = GreyFile(5, 4);
  TImage image;
  // The lengths run from an empty file to one lacking only the last byte of IEND's CRC, so the
  // reader has to see the final chunk complete even though all pixels came before it.
  for (size_t n = 0; n < file.size(); ++n) EXPECT_FALSE(Load(Bytes(file.begin(), file.begin() + ptrdiff_t(n)), image)) << n;
  EXPECT_TRUE(Load(file, image));
}

TEST(KavoPNG, CRC32MatchesZlib) {
  const Bytes data = RandomRGBA(1000, 1, 4);
  EXPECT_EQ(KavoPNG::CRC32(data.data(), uint32_t(data.size())), crc32(0, data.data(), uInt(data.size())));
  // The CRC-32 of no bytes is 0: the initial inversion and the final one cancel out.
  EXPECT_EQ(KavoPNG::CRC32(data.data(), 0), 0u);
}

TEST(KavoPNG, SavingToAStreamAppends) {
  const uint8_t pixel[4] = {1, 2, 3, 4};
  TKavoStream stream;
  // Four bytes already in the stream, so a writer that started at the beginning or cleared the
  // stream would give a different size.
  stream.WriteDWord(0xCAFEF00D);
  ASSERT_TRUE(KavoPNG::SavePNGImageAsStream(pixel, 1, 1, stream, TvxPNGPixelFormat::R8G8B8A8, true));
  Bytes file;
  ASSERT_TRUE(KavoPNG::SavePNGImage(pixel, 1, 1, file, TvxPNGPixelFormat::R8G8B8A8, true));
  ASSERT_EQ(stream.Size(), int32_t(4 + file.size()));
  // Past those four bytes the stream must equal the file written to memory, which also requires
  // that the same pixels and options give the same bytes each time.
  EXPECT_EQ(std::memcmp(stream.Data() + 4, file.data(), file.size()), 0);
  // A width of zero is refused on writing, as it is on reading.
  EXPECT_FALSE(KavoPNG::SavePNGImage(pixel, 0, 1, file, TvxPNGPixelFormat::R8G8B8A8, true));
}

}  // namespace

}  // namespace kavoPNGTestUnit
