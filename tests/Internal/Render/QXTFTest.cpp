// QXTF bitmap fonts: the header check takes exactly the headers and files the format allows, the
// packed bits come out where the layout puts them, and packing and unpacking are inverse for
// every glyph size.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "Internal/Render/FontFile.h"
#include "Internal/Render/QXTF.h"

// Own scope: the test executables compile their files in batches.
namespace qXTFTestUnit {

using namespace QXTF;

namespace {

// A QXTF file of the given header fields and glyph bytes (Size bytes, zero unless given).
std::vector<uint8_t> MakeFile(const char* Signature, int32_t Width, int32_t Height, uint32_t Size,
                              std::vector<uint8_t> Glyphs = {}) {
  std::vector<uint8_t> f = {uint8_t(Signature[0]), uint8_t(Signature[1]), uint8_t(Signature[2]), uint8_t(Signature[3]),
                            uint8_t(Width),        uint8_t(Height),        0x34, 0x12, 0x78, 0x56,
                            uint8_t(Size),         uint8_t(Size >> 8),     uint8_t(Size >> 16), uint8_t(Size >> 24)};
  Glyphs.resize(Size <= 1u << 20 ? Size : 0);
  f.insert(f.end(), Glyphs.begin(), Glyphs.end());
  return f;
}

TEST(QXTF, CheckTakesWhatTheFormatAllows) {
  struct TCase {
    std::vector<uint8_t> File;
    bool Valid;
    const char* Why;
  };
  std::vector<uint8_t> truncated = MakeFile("QXTF", 8, 16, 4096);
  truncated.pop_back();
  std::vector<uint8_t> longer = MakeFile("QXTF", 8, 8, 2048);
  longer.push_back(0xAA);
  std::vector<uint8_t> headerOnly = MakeFile("QXTF", 8, 8, 2048);
  headerOnly.resize(13);
  const TCase cases[] = {
      {MakeFile("QXTF", 8, 16, 4096), true, "8 x 16"},
      {MakeFile("QXTF", 32, 32, 32768), true, "32 x 32"},
      {MakeFile("QXTF", 1, 1, 32), true, "1 x 1"},
      {longer, true, "bytes after the glyphs"},
      {MakeFile("QXTF", 8, 16, 4095), false, "Size one short"},
      {MakeFile("QXTF", 8, 8, 4096), false, "Size of another glyph size"},
      {MakeFile("QXTF", 33, 8, 33 * 8 * 32), false, "Width 33"},
      {MakeFile("QXTF", 0, 8, 0), false, "Width 0"},
      {MakeFile("QXTF", 8, 0, 0), false, "Height 0"},
      {MakeFile("QXTF", 8, 33, 8 * 33 * 32), false, "Height 33"},
      {MakeFile("QXTG", 8, 8, 2048), false, "wrong signature"},
      {MakeFile("qxtf", 8, 8, 2048), false, "signature in lower case"},
      {truncated, false, "glyph bytes cut short"},
      {headerOnly, false, "header cut short"},
      {{}, false, "empty"},
  };
  for (const TCase& c : cases) EXPECT_EQ(CheckQXTF(c.File), c.Valid) << c.Why;
}

TEST(QXTF, BitsAreUnpackedWhereTheLayoutPutsThem) {
  // A 5 x 7 font: character 0 takes bits 0..34, character 1 starts at bit 35 (byte 4, mask 0x10).
  std::vector<uint8_t> glyphs(5 * 7 * 32, 0);
  glyphs[4] = 0x20 | 0x10;  // bit 34 (last pixel of character 0) and bit 35 (first of character 1)
  auto font = std::make_unique<TQXTFFont>();
  LoadQXTF(MakeFile("QXTF", 5, 7, 5 * 7 * 32, glyphs), *font);
  int32_t set = 0;
  for (const bool b : font->Glyphs) set += b;
  EXPECT_EQ(set, 2);
  EXPECT_TRUE(font->Glyphs[GlyphCell(0, 6, 4)]);
  EXPECT_TRUE(font->Glyphs[GlyphCell(1, 0, 0)]);
  EXPECT_EQ(font->Header.Width, 5);
  EXPECT_EQ(font->Header.Height, 7);
  EXPECT_EQ(font->Header.ValueA, 0x1234);
  EXPECT_EQ(font->Header.ValueB, 0x5678);

  // A 3 x 3 font whose 'A' (65) is a checkerboard: it starts at bit 585, inside byte 73 at mask
  // 0x40; bits 585..593 are 1 0 1 0 1 0 1 0 1, so byte 73 is 01010101 and byte 74 is 01000000.
  std::vector<uint8_t> small(3 * 3 * 32, 0);
  small[73] = 0x55;
  small[74] = 0x40;
  LoadQXTF(MakeFile("QXTF", 3, 3, 3 * 3 * 32, small), *font);
  for (int32_t c : {64, 65, 66})
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 3; ++x)
        EXPECT_EQ(font->Glyphs[GlyphCell(c, y, x)], c == 65 && (x + y) % 2 == 0) << c << " " << x << "," << y;
  // Cells beyond 3 x 3 kept what the 5 x 7 font left there.
  EXPECT_TRUE(font->Glyphs[GlyphCell(0, 6, 4)]);
}

TEST(QXTF, ARefusedFileLeavesTheFontAlone) {
  auto font = std::make_unique<TQXTFFont>();
  font->Header.Width = 9;
  font->Glyphs[GlyphCell(7, 1, 1)] = true;
  std::vector<uint8_t> file = MakeFile("QXTF", 8, 8, 2048, std::vector<uint8_t>(2048, 0xFF));
  file.resize(file.size() - 1);
  LoadQXTF(file, *font);
  EXPECT_EQ(font->Header.Width, 9);
  int32_t set = 0;
  for (const bool b : font->Glyphs) set += b;
  EXPECT_EQ(set, 1);
}

TEST(QXTF, SaveThenLoadGivesTheSameGlyphs) {
  std::mt19937 random(124);
  for (const auto& [w, h] : {std::pair{1, 1}, {8, 8}, {8, 16}, {5, 7}, {32, 32}}) {
    auto font = std::make_unique<TQXTFFont>();
    font->Header.Width = uint8_t(w);
    font->Header.Height = uint8_t(h);
    font->Header.ValueA = 0xBEEF;
    font->Header.ValueB = 7;
    for (int32_t c = 0; c < GlyphCount; ++c)
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) font->Glyphs[GlyphCell(c, y, x)] = random() & 1;
    auto image = std::make_unique<TQXTF>();
    ASSERT_TRUE(SaveQXTF(*font, *image));
    EXPECT_EQ(image->Signature, QXTFSignature);
    EXPECT_EQ(image->Size, uint32_t(w * h * 32));
    const std::vector<uint8_t> file = QXTFFileBytes(*image);
    ASSERT_EQ(file.size(), size_t(HeaderSize + w * h * 32));
    ASSERT_TRUE(CheckQXTF(file)) << w << "x" << h;

    auto back = std::make_unique<TQXTFFont>();
    LoadQXTF(file, *back);
    EXPECT_EQ(back->Header.ValueA, 0xBEEF);
    EXPECT_EQ(back->Header.ValueB, 7);
    int32_t differ = 0;
    for (int32_t c = 0; c < GlyphCount; ++c)
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) differ += back->Glyphs[GlyphCell(c, y, x)] != font->Glyphs[GlyphCell(c, y, x)];
    EXPECT_EQ(differ, 0) << w << "x" << h;
  }
}

TEST(QXTF, TheBuiltInFontTravelsAsAnEightByEightFile) {
  // A QXTF file of the built-in font shows the same pixels as the raw font it came from; in the
  // file, glyph c's row r is simply byte c * 8 + r of the raw font.
  auto font = std::make_unique<TQXTFFont>();
  font->Header.Width = 8;
  font->Header.Height = 8;
  const FontFile::TFontData& raw = FontFile::FontData.Data;
  for (int32_t c = 0; c < GlyphCount; ++c)
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x) font->Glyphs[GlyphCell(c, y, x)] = (FontFile::GlyphRow(raw, uint8_t(c), y) >> (7 - x)) & 1;
  auto image = std::make_unique<TQXTF>();
  ASSERT_TRUE(SaveQXTF(*font, *image));
  const std::vector<uint8_t> file = QXTFFileBytes(*image);
  ASSERT_TRUE(CheckQXTF(file));
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), file.begin() + HeaderSize));
}

TEST(QXTF, AFontOfImpossibleSizeIsNotPacked) {
  for (const auto& [w, h] : {std::pair{0, 8}, {8, 0}, {33, 8}, {255, 255}}) {
    auto font = std::make_unique<TQXTFFont>();
    font->Header.Width = uint8_t(w);
    font->Header.Height = uint8_t(h);
    font->Glyphs.fill(true);
    auto image = std::make_unique<TQXTF>();
    image->Size = 99;
    EXPECT_FALSE(SaveQXTF(*font, *image)) << w << "x" << h;
    EXPECT_EQ(image->Size, 99u);
  }
}

}  // namespace

}  // namespace qXTFTestUnit
