// Writes the built-in fonts as sheets of 16 x 16 glyphs in PGM images, for a person to look at:
//   kavo-fontsheet FOLDER [SCALE [LINE...]]
// FOLDER/font8.pgm shows the 8 x 8 font with every pixel drawn SCALE x SCALE (default 4),
// FOLDER/font64.pgm the 64 x 64 font at its own size. Glyphs sit on grey cells one pixel apart,
// so the extent of each cell can be seen. With LINEs, FOLDER/text8.pgm and FOLDER/text64.pgm show
// them as the screen would, cell beside cell (the 64 x 64 font at half size).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Font64File.h"
#include "FontFile.h"

namespace {

constexpr int32_t Gap = 1;

// Cell is the glyph's pixel size, Pixel(c, x, y) its 0..255 coverage.
template <class TPixel>
bool WriteSheet(const std::string& FileName, int32_t Cell, TPixel Pixel) {
  const int32_t side = 16 * (Cell + Gap) + Gap;
  std::vector<uint8_t> image(size_t(side) * size_t(side), 0);
  for (int32_t c = 0; c < 256; ++c) {
    const int32_t left = Gap + (c % 16) * (Cell + Gap), top = Gap + (c / 16) * (Cell + Gap);
    for (int32_t y = 0; y < Cell; ++y)
      for (int32_t x = 0; x < Cell; ++x)
        image[size_t(top + y) * size_t(side) + size_t(left + x)] = uint8_t(48 + Pixel(c, x, y) * 207 / 255);
  }
  std::ofstream out(FileName, std::ios::binary);
  out << "P5\n" << side << ' ' << side << "\n255\n";
  out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  return bool(out);
}

// The lines set in cells without gaps, each pixel of a glyph Cell x Cell large in the picture.
template <class TPixel>
bool WriteText(const std::string& FileName, const std::vector<std::string>& Lines, int32_t Cell, TPixel Pixel) {
  size_t columns = 1;
  for (const std::string& line : Lines) columns = std::max(columns, line.size());
  const int32_t width = int32_t(columns) * Cell, height = int32_t(Lines.size()) * Cell;
  std::vector<uint8_t> image(size_t(width) * size_t(height), 0);
  for (size_t row = 0; row < Lines.size(); ++row)
    for (size_t col = 0; col < Lines[row].size(); ++col)
      for (int32_t y = 0; y < Cell; ++y)
        for (int32_t x = 0; x < Cell; ++x)
          image[(row * size_t(Cell) + size_t(y)) * size_t(width) + col * size_t(Cell) + size_t(x)] =
              uint8_t(Pixel(uint8_t(Lines[row][col]), x, y));
  std::ofstream out(FileName, std::ios::binary);
  out << "P5\n" << width << ' ' << height << "\n255\n";
  out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [SCALE]\n", argv[0]);
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  const int32_t scale = argc > 2 ? std::atoi(argv[2]) : 4;
  if (scale < 1 || scale > 64) {
    std::fprintf(stderr, "SCALE is 1..64\n");
    return 2;
  }
  const auto& font8 = FontFile::FontData.Data;
  const bool ok8 = WriteSheet(folder + "font8.pgm", 8 * scale, [&](int32_t c, int32_t x, int32_t y) {
    return (FontFile::GlyphRow(font8, uint8_t(c), y / scale) >> (7 - x / scale)) & 1 ? 255 : 0;
  });
  const auto& font64 = Font64File::Font64Data();
  const bool ok64 = WriteSheet(folder + "font64.pgm", Font64File::GlyphSize, [&](int32_t c, int32_t x, int32_t y) {
    return font64[size_t(c) * Font64File::GlyphBytes + size_t(y * Font64File::GlyphSize + x)];
  });
  bool okText = true;
  if (argc > 3) {
    const std::vector<std::string> lines(argv + 3, argv + argc);
    okText = WriteText(folder + "text8.pgm", lines, 8 * scale, [&](uint8_t c, int32_t x, int32_t y) {
      return (FontFile::GlyphRow(font8, c, y / scale) >> (7 - x / scale)) & 1 ? 255 : 0;
    });
    okText = okText && WriteText(folder + "text64.pgm", lines, Font64File::GlyphSize / 2, [&](uint8_t c, int32_t x, int32_t y) {
      const uint8_t* g = &font64[size_t(c) * Font64File::GlyphBytes];
      const int32_t at = 2 * y * Font64File::GlyphSize + 2 * x;
      return (g[at] + g[at + 1] + g[at + Font64File::GlyphSize] + g[at + Font64File::GlyphSize + 1] + 2) / 4;
    });
  }
  if (!ok8 || !ok64 || !okText) {
    std::fprintf(stderr, "cannot write into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
