#pragma once
// The built-in 8 x 8 screen font and the raw font types the screen font selection works with.
//
// A raw font is 256 glyphs of 8 rows, one byte per row, glyph 0 first, top row first; the most
// significant bit of a row byte is its leftmost pixel. A usable font carries the two version bytes
// 18, 2 behind its glyphs.
//
// The built-in font is the program's own design (see FontFile.cpp):
//   0, 32        empty
//   1..31, 127   the small pictures of the classic PC character set (26 is the menu arrow)
//   33..126      printable ASCII
//   128..167     the toolkit's frame pieces, page-title rule and slider thumb; 174..182 the level
//                meter (shapes fixed by the screen model)
//   168..173     vertical line (the field separator), horizontal line, light, medium and dark
//                shade (170, the pattern editor's mask fill, is the light one), single cross
//   183..192     line pieces: single tees, double vertical and corners, single corners
//   193..201     note dots, 193 the empty mark, 194..201 levels 1..8 of growing size
//   202..223     double and mixed line pieces, full and half blocks, at their classic places
//   224..254     Greek letters and signs at their classic places (254 the square band marker)
//   255          double top-left corner
// BoxPieces below lists every line piece with the lines it carries out of the cell.

#include <array>
#include <cstddef>
#include <cstdint>

namespace FontFile {

constexpr int32_t GlyphCount = 256;
constexpr int32_t GlyphRows = 8;

using TFontData = std::array<uint8_t, GlyphCount * GlyphRows>;
using TFontVersion = std::array<uint8_t, 2>;
using TFont8x16Data = std::array<uint8_t, GlyphCount * 16>;

// The font image as files and the screen font selection hold it: glyphs, then the version bytes.
struct TFont {
  TFontData Data{};
  TFontVersion Version{};
};
static_assert(sizeof(TFont) == 2050);

constexpr TFontVersion UsableFontVersion{18, 2};

// Codes of the built-in font that the screen draws by number, beyond the toolkit's frame pieces.
constexpr uint8_t CharArrowRight = 26;   // menu items that open a sub-menu
constexpr uint8_t CharSeparator = 168;   // a single vertical line between fields
constexpr uint8_t CharMaskFill = 170;    // light shade
constexpr uint8_t CharNoteDotEmpty = 193; // note dots: 193 + level, level 0..8
constexpr uint8_t CharDoubleHorizontal = 205;
constexpr uint8_t CharSquare = 254;

// One row (bit 7 leftmost) of glyph Code.
constexpr uint8_t GlyphRow(const TFontData& Data, uint8_t Code, int32_t Row) {
  return Data[size_t(Code) * GlyphRows + size_t(Row)];
}

// The built-in font, version bytes 18, 2 included.
extern const TFont FontData;

// The line-drawing pieces of the built-in font: the kind of line each one carries out of the cell
// through its top, bottom, left and right edge (0 none, 1 single, 2 double). Single lines run
// along row and column 3; double lines along rows and columns 2 and 4.
struct TBoxPiece {
  uint8_t Code;
  uint8_t Up, Down, Left, Right;
};
constexpr int32_t BoxCentre = 3;
inline constexpr std::array<TBoxPiece, 31> BoxPieces{{
    {168, 1, 1, 0, 0},  // vertical (the field separator)
    {169, 0, 0, 1, 1},  // horizontal
    {173, 1, 1, 1, 1},  // cross
    {183, 1, 1, 0, 1},  // tee right
    {184, 1, 1, 1, 0},  // tee left
    {185, 0, 1, 1, 1},  // tee down
    {186, 2, 2, 0, 0},
    {187, 0, 2, 2, 0},
    {188, 2, 0, 2, 0},
    {189, 1, 0, 1, 1},  // tee up
    {190, 2, 0, 0, 2},
    {191, 0, 1, 1, 0},
    {192, 1, 0, 0, 1},
    {202, 2, 0, 2, 2},
    {203, 0, 2, 2, 2},
    {204, 2, 2, 0, 2},
    {205, 0, 0, 2, 2},
    {206, 2, 2, 2, 2},
    {207, 1, 0, 2, 2},
    {208, 2, 0, 1, 1},
    {209, 0, 1, 2, 2},
    {210, 0, 2, 1, 1},
    {211, 2, 0, 0, 1},
    {212, 1, 0, 0, 2},
    {213, 0, 1, 0, 2},
    {214, 0, 2, 0, 1},
    {215, 2, 2, 1, 1},
    {216, 1, 1, 2, 2},
    {217, 1, 0, 1, 0},
    {218, 0, 1, 0, 1},
    {255, 0, 2, 0, 2},
}};

}  // namespace FontFile
