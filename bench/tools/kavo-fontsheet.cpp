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
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../KavoToolArguments.h"
#include "Internal/Render/Font64File.h"
#include "Internal/Render/FontFile.h"
#include "KavoUtils/KavoSaveFile.h"
#include "KavoUtils/KavoStream.h"

namespace {

constexpr int32_t Gap = 1;

// A binary PGM, through a temporary file: a failed write leaves an older picture whole.
bool WritePGM(const std::string& FileName, int32_t Width, int32_t Height, const std::vector<uint8_t>& Image) {
  std::string why;
  const bool saved = SaveFileReplacing(
      FileName,
      [&](TKavoStream& out) {
        const std::string header = "P5\n" + std::to_string(Width) + ' ' + std::to_string(Height) + "\n255\n";
        return out.WriteString(header) == int32_t(header.size()) &&
               out.Write(Image.data(), int32_t(Image.size())) == int32_t(Image.size());
      },
      &why);
  if (!saved) std::fprintf(stderr, "%s: %s\n", FileName.c_str(), why.c_str());
  return saved;
}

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
  return WritePGM(FileName, side, side, image);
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
  return WritePGM(FileName, width, height, image);
}

}  // namespace

namespace {
constexpr const char* UsageText = "usage: kavo-fontsheet FOLDER [SCALE [LINE...]]\nSCALE: 1 to 64 (default 4)\n";
}  // namespace

int main(int argc, char** argv) {
  if (kavotool::AsksForHelp(argc, argv)) return kavotool::PrintUsage(UsageText);
  if (argc < 2) return kavotool::Refuse("kavo-fontsheet", "a folder is needed", UsageText);
  if (!std::filesystem::is_directory(argv[1]))
    return kavotool::Refuse("kavo-fontsheet", std::string("not a folder: ") + argv[1], UsageText);
  const std::string folder = std::string(argv[1]) + "/";
  const auto scale = argc > 2 ? kavotool::Integer(argv[2], 1, 64) : std::optional<int64_t>(4);
  if (!scale) return kavotool::Refuse("kavo-fontsheet", kavotool::BadValue("SCALE", argv[2], "a scale from 1 to 64"), UsageText);
  const auto& font8 = FontFile::FontData.Data;
  const bool ok8 = WriteSheet(folder + "font8.pgm", 8 * int32_t(*scale), [&](int32_t c, int32_t x, int32_t y) {
    return (FontFile::GlyphRow(font8, uint8_t(c), y / int32_t(*scale)) >> (7 - x / int32_t(*scale))) & 1 ? 255 : 0;
  });
  const auto& font64 = Font64File::Font64Data();
  const bool ok64 = WriteSheet(folder + "font64.pgm", Font64File::GlyphSize, [&](int32_t c, int32_t x, int32_t y) {
    return font64[size_t(c) * Font64File::GlyphBytes + size_t(y * Font64File::GlyphSize + x)];
  });
  bool okText = true;
  if (argc > 3) {
    const std::vector<std::string> lines(argv + 3, argv + argc);
    okText = WriteText(folder + "text8.pgm", lines, 8 * int32_t(*scale), [&](uint8_t c, int32_t x, int32_t y) {
      return (FontFile::GlyphRow(font8, c, y / int32_t(*scale)) >> (7 - x / int32_t(*scale))) & 1 ? 255 : 0;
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
