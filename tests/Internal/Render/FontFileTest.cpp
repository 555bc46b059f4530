// The built-in 8 x 8 font: what the screen relies on. Frames drawn from the toolkit's piece sets
// close into rectangles, the slider thumb and level meter pieces fit together across cells as
// their tables say, line-drawing pieces leave the cell where their neighbours enter it, and the
// text glyphs are all there and tell apart.

#include <gtest/gtest.h>

#include <array>
#include <bitset>
#include <set>
#include <string>
#include <vector>

#include "Internal/Render/FontFile.h"

// Own scope: the test executables compile their files in batches.
namespace fontFileTestUnit {

using namespace FontFile;

namespace {

const TFontData& Font() { return FontData.Data; }

bool Pixel(uint8_t Code, int32_t X, int32_t Y) { return (GlyphRow(Font(), Code, Y) >> (7 - X)) & 1; }

int32_t PixelCount(uint8_t Code) {
  int32_t n = 0;
  for (int32_t y = 0; y < 8; ++y) n += int32_t(std::bitset<8>(GlyphRow(Font(), Code, y)).count());
  return n;
}

// A picture of cells drawn side by side, as the screen puts glyphs into neighbouring cells.
class TPicture {
public:
  TPicture(int32_t Columns, int32_t Rows) : width_(Columns * 8), height_(Rows * 8), pixels_(size_t(width_ * height_)) {}
  void Draw(uint8_t Code, int32_t Column, int32_t Row) {
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x)
        if (Pixel(Code, x, y)) pixels_[size_t((Row * 8 + y) * width_ + Column * 8 + x)] = true;
  }
  bool At(int32_t X, int32_t Y) const { return pixels_[size_t(Y * width_ + X)]; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }

private:
  int32_t width_, height_;
  std::vector<bool> pixels_;
};

// Draws a Columns x Rows frame the way the toolkit does: corners, then top and bottom edges, then
// left and right edges. Pieces in the toolkit's order: top-left, top-right, bottom-left,
// bottom-right, top edge, bottom edge, left edge, right edge.
TPicture DrawFrame(const std::array<uint8_t, 8>& Pieces, int32_t Columns, int32_t Rows) {
  TPicture p(Columns, Rows);
  p.Draw(Pieces[0], 0, 0);
  p.Draw(Pieces[1], Columns - 1, 0);
  p.Draw(Pieces[2], 0, Rows - 1);
  p.Draw(Pieces[3], Columns - 1, Rows - 1);
  for (int32_t c = 1; c < Columns - 1; ++c) {
    p.Draw(Pieces[4], c, 0);
    p.Draw(Pieces[5], c, Rows - 1);
  }
  for (int32_t r = 1; r < Rows - 1; ++r) {
    p.Draw(Pieces[6], 0, r);
    p.Draw(Pieces[7], Columns - 1, r);
  }
  return p;
}

// Set pixels are exactly a closed rectangular ring Thickness pixels wide, Inset pixels inside the
// picture's border.
void ExpectRing(const TPicture& P, int32_t Inset, int32_t Thickness, const std::string& Name) {
  const int32_t left = Inset, top = Inset, right = P.Width() - 1 - Inset, bottom = P.Height() - 1 - Inset;
  int32_t wrong = 0;
  for (int32_t y = 0; y < P.Height(); ++y)
    for (int32_t x = 0; x < P.Width(); ++x) {
      const bool inside = x >= left && x <= right && y >= top && y <= bottom;
      const bool inner = x >= left + Thickness && x <= right - Thickness && y >= top + Thickness &&
                         y <= bottom - Thickness;
      wrong += P.At(x, y) != (inside && !inner);
    }
  EXPECT_EQ(wrong, 0) << Name;
}

TEST(FontFile, ImageAndEmptyGlyphs) {
  EXPECT_EQ(sizeof(FontData), 2050u);
  EXPECT_EQ(FontData.Version, (TFontVersion{18, 2}));
  EXPECT_EQ(PixelCount(0), 0);
  EXPECT_EQ(PixelCount(' '), 0);
}

TEST(FontFile, PrintableASCIIGlyphsAreDrawnAndDistinct) {
  std::set<uint64_t> seen;
  for (int32_t c = 33; c <= 126; ++c) {
    uint64_t bits = 0;
    for (int32_t y = 0; y < 8; ++y) bits = (bits << 8) | GlyphRow(Font(), uint8_t(c), y);
    EXPECT_NE(bits, 0u) << "character " << c;
    EXPECT_TRUE(seen.insert(bits).second) << "character " << char(c) << " looks like another one";
  }
}

TEST(FontFile, EveryCodeButTheBlanksHasAPicture) {
  for (int32_t c = 1; c < 256; ++c)
    if (c != ' ') {
      EXPECT_GT(PixelCount(uint8_t(c)), 0) << "code " << c;
    }
}

TEST(FontFile, ToolkitFramesCloseIntoRectangles) {
  struct TCase {
    const char* Name;
    std::array<uint8_t, 8> Pieces;
    int32_t Inset, Thickness;
  };
  // Piece sets of the toolkit: set 1 (thin outer), set 2 (thick outer), set 0 (thin inner: the
  // line runs along the inside of the ring of cells), the thick inner frame.
  const TCase cases[] = {
      {"thin outer", {128, 130, 133, 135, 129, 134, 131, 132}, 0, 1},
      {"thick outer", {142, 144, 147, 149, 143, 148, 145, 146}, 0, 2},
      {"thin inner", {139, 138, 137, 136, 134, 129, 132, 131}, 7, 1},
      {"thick inner", {153, 152, 151, 150, 148, 143, 146, 145}, 6, 2},
  };
  for (const TCase& c : cases)
    for (const auto& [columns, rows] : {std::pair{2, 2}, std::pair{5, 3}, std::pair{3, 6}})
      ExpectRing(DrawFrame(c.Pieces, columns, rows), c.Inset, c.Thickness,
                 std::string(c.Name) + " " + std::to_string(columns) + "x" + std::to_string(rows));
}

TEST(FontFile, CorneredFrameTrianglesSplitTheCellAlongItsDiagonal) {
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      if (x < y) {
        EXPECT_TRUE(Pixel(140, x, y) && !Pixel(141, x, y)) << x << "," << y;
      } else if (x > y) {
        EXPECT_TRUE(Pixel(141, x, y) && !Pixel(140, x, y)) << x << "," << y;
      }
    }
}

TEST(FontFile, PageTitleRuleIsDottedAcrossCells) {
  TPicture p(3, 1);
  for (int32_t c = 0; c < 3; ++c) p.Draw(154, c, 0);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < p.Width(); ++x) EXPECT_EQ(p.At(x, y), y == 3 && x % 2 == 0) << x << "," << y;
}

TEST(FontFile, SliderThumbIsOneBlockAcrossTwoCells) {
  // First and second cell of the thumb by its eighth-of-a-cell position (0 = nothing drawn).
  constexpr uint8_t first[8] = {155, 156, 157, 158, 159, 160, 161, 162};
  constexpr uint8_t second[8] = {0, 0, 0, 163, 164, 165, 166, 167};
  for (int32_t pos = 0; pos < 8; ++pos) {
    TPicture p(2, 1);
    p.Draw(first[pos], 0, 0);
    p.Draw(second[pos], 1, 0);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 16; ++x)
        EXPECT_EQ(p.At(x, y), y >= 1 && y <= 6 && x >= pos && x < pos + 6) << "position " << pos << " at " << x << "," << y;
  }
}

TEST(FontFile, LevelMeterShowsOneMoreBarPerEighth) {
  // The three tip cells by eighth, as the meter draws them.
  constexpr uint8_t tips[8][3] = {{174, 0, 0},   {175, 0, 0},   {176, 0, 0},   {176, 177, 0},
                                  {176, 178, 0}, {176, 179, 180}, {176, 179, 181}, {176, 179, 182}};
  for (int32_t eighth = 0; eighth < 8; ++eighth) {
    TPicture p(3, 1);
    for (int32_t cell = 0; cell < 3; ++cell) p.Draw(tips[eighth][cell], cell, 0);
    const int32_t bars = eighth + 1;
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 24; ++x) {
        const bool bar = x % 3 != 2 && x / 3 < bars;
        EXPECT_EQ(p.At(x, y), y >= 1 && bar) << "eighth " << eighth << " at " << x << "," << y;
      }
  }
}

TEST(FontFile, LinePiecesLeaveTheCellWhereTheirNeighboursEnterIt) {
  // Where a single line crosses a cell edge (the centre), and where a double line does.
  auto crossing = [](int32_t Kind) -> std::set<int32_t> {
    if (Kind == 1) return {BoxCentre};
    if (Kind == 2) return {BoxCentre - 1, BoxCentre + 1};
    return {};
  };
  for (const TBoxPiece& piece : BoxPieces) {
    std::set<int32_t> top, bottom, left, right;
    for (int32_t i = 0; i < 8; ++i) {
      if (Pixel(piece.Code, i, 0)) top.insert(i);
      if (Pixel(piece.Code, i, 7)) bottom.insert(i);
      if (Pixel(piece.Code, 0, i)) left.insert(i);
      if (Pixel(piece.Code, 7, i)) right.insert(i);
    }
    EXPECT_EQ(top, crossing(piece.Up)) << "code " << int(piece.Code);
    EXPECT_EQ(bottom, crossing(piece.Down)) << "code " << int(piece.Code);
    EXPECT_EQ(left, crossing(piece.Left)) << "code " << int(piece.Code);
    EXPECT_EQ(right, crossing(piece.Right)) << "code " << int(piece.Code);
  }
}

TEST(FontFile, DoubleLinesOpenIntoEachOther) {
  // Worked out by hand: the double cross is four corners with open passages between them; the
  // double tee down keeps its top wall whole; the single line onto a double one ends at its wall.
  const std::pair<uint8_t, std::array<const char*, 8>> cases[] = {
      {206, {"..X.X...", "..X.X...", "XXX.XXXX", "........", "XXX.XXXX", "..X.X...", "..X.X...", "..X.X..."}},
      {203, {"........", "........", "XXXXXXXX", "........", "XXX.XXXX", "..X.X...", "..X.X...", "..X.X..."}},
      {210, {"........", "........", "........", "XXXXXXXX", "..X.X...", "..X.X...", "..X.X...", "..X.X..."}},
      {207, {"...X....", "...X....", "XXXXXXXX", "........", "XXXXXXXX", "........", "........", "........"}},
      {187, {"........", "........", "XXXXX...", "....X...", "XXX.X...", "..X.X...", "..X.X...", "..X.X..."}},
  };
  for (const auto& [code, rows] : cases)
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(Pixel(code, x, y), rows[size_t(y)][x] == 'X') << int(code) << " at " << x << "," << y;
}

TEST(FontFile, BlocksShadesAndNoteDots) {
  EXPECT_EQ(PixelCount(219), 64);
  for (const auto& [code, half] : {std::pair{220, 'b'}, {221, 'l'}, {222, 'r'}, {223, 't'}})
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x) {
        const bool in = half == 'b' ? y >= 4 : half == 't' ? y < 4 : half == 'l' ? x < 4 : x >= 4;
        EXPECT_EQ(Pixel(uint8_t(code), x, y), in) << code;
      }
  EXPECT_EQ(PixelCount(170), 16);
  EXPECT_EQ(PixelCount(171), 32);
  EXPECT_EQ(PixelCount(172), 48);
  // Every level of a note dot covers more than the one below it.
  for (int32_t level = 1; level <= 8; ++level)
    EXPECT_GT(PixelCount(uint8_t(CharNoteDotEmpty + level)), PixelCount(uint8_t(CharNoteDotEmpty + level - 1))) << level;
}

}  // namespace

}  // namespace fontFileTestUnit
