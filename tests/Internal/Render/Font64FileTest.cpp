// The built-in 64 x 64 font keeps the shapes of the 8 x 8 font it is made from: seen from afar it
// is the same glyph, it adds nothing away from the glyph, straight lines stay straight and solid,
// and only the steps of diagonals turn into antialiased edges.

#include <gtest/gtest.h>

#include <array>

#include "Internal/Render/Font64File.h"
#include "Internal/Render/FontFile.h"

// Own scope: the test executables compile their files in batches.
namespace font64FileTestUnit {

using namespace Font64File;

namespace {

bool Bit(const uint8_t* Rows, int32_t X, int32_t Y) {
  if (X < 0) X = 0;
  if (X > 7) X = 7;
  if (Y < 0) Y = 0;
  if (Y > 7) Y = 7;
  return (Rows[Y] >> (7 - X)) & 1;
}

const uint8_t* Rows8(int32_t Code) { return &FontFile::FontData.Data[size_t(Code) * 8]; }

uint8_t Coverage(int32_t Code, int32_t X, int32_t Y) {
  return Font64Data()[size_t(Code) * GlyphBytes + size_t(Y * GlyphSize + X)];
}

TEST(Font64File, EveryGlyphSeenFromAfarIsItsSmallGlyph) {
  for (int32_t c = 0; c < 256; ++c)
    for (int32_t by = 0; by < 8; ++by)
      for (int32_t bx = 0; bx < 8; ++bx) {
        int32_t sum = 0;
        for (int32_t y = 0; y < 8; ++y)
          for (int32_t x = 0; x < 8; ++x) sum += Coverage(c, bx * 8 + x, by * 8 + y);
        const int32_t mean = sum / 64;
        EXPECT_EQ(mean > 127, Bit(Rows8(c), bx, by)) << "code " << c << " pixel " << bx << "," << by << " mean " << mean;
      }
}

TEST(Font64File, NothingIsAddedAwayFromTheGlyph) {
  // Coverage only inside a set pixel or one of its eight neighbours; beyond the cell's edge the
  // edge pixels continue.
  for (int32_t c = 0; c < 256; ++c)
    for (int32_t y = 0; y < GlyphSize; ++y)
      for (int32_t x = 0; x < GlyphSize; ++x) {
        bool near = false;
        for (int32_t dy = -1; dy <= 1; ++dy)
          for (int32_t dx = -1; dx <= 1; ++dx) near = near || Bit(Rows8(c), x / 8 + dx, y / 8 + dy);
        if (!near) {
          ASSERT_EQ(Coverage(c, x, y), 0) << "code " << c << " at " << x << "," << y;
        }
      }
}

TEST(Font64File, StraightLinesAndBlocksStaySolidToTheCellEdge) {
  for (int32_t y = 0; y < GlyphSize; ++y)
    for (int32_t x = 0; x < GlyphSize; ++x) {
      EXPECT_EQ(Coverage(219, x, y), 255);
      // The single horizontal line (row 3) and the thick top edge of the frames (rows 0 and 1).
      EXPECT_EQ(Coverage(169, x, y), y / 8 == 3 ? 255 : 0) << x << "," << y;
      EXPECT_EQ(Coverage(143, x, y), y < 16 ? 255 : 0) << x << "," << y;
    }
}

TEST(Font64File, LonePixelsStaySquareAndDiagonalStepsAreSmoothed) {
  const std::array<uint8_t, 8> lone{0, 0, 0x10, 0, 0, 0, 0, 0};
  const TGlyph64 square = UpscaleGlyph(lone.data());
  for (int32_t y = 0; y < GlyphSize; ++y)
    for (int32_t x = 0; x < GlyphSize; ++x)
      EXPECT_EQ(square[size_t(y * GlyphSize + x)], (x / 8 == 3 && y / 8 == 2) ? 255 : 0) << x << "," << y;

  // A staircase of single pixels from (2,2) to (5,5). Worked out by hand: the empty pixel right
  // of each step, e.g. (3,2), gets its lower-left corner filled by a triangle whose legs run to the
  // middle of its sides, so the output pixel in that very corner (24,23) is solid, the opposite
  // corner (31,16) stays empty, and every hypotenuse (four output pixels long) is antialiased: two
  // such triangles per step, three steps.
  std::array<uint8_t, 8> stairs{};
  for (int32_t i = 2; i <= 5; ++i) stairs[size_t(i)] = uint8_t(0x80 >> i);
  const TGlyph64 smooth = UpscaleGlyph(stairs.data());
  EXPECT_EQ(smooth[23 * GlyphSize + 24], 255);
  EXPECT_EQ(smooth[16 * GlyphSize + 31], 0);
  EXPECT_EQ(smooth[16 * GlyphSize + 16], 255);
  int32_t partial = 0;
  for (const uint8_t v : smooth) partial += v > 0 && v < 255;
  EXPECT_GE(partial, 3 * 2 * 4);
}

TEST(Font64File, MadeOnceFromTheSmallFont) {
  const TFont64Data& a = Font64Data();
  EXPECT_EQ(&a, &Font64Data());
  const TGlyph64 g = UpscaleGlyph(Rows8('A'));
  EXPECT_TRUE(std::equal(g.begin(), g.end(), a.begin() + ptrdiff_t('A') * GlyphBytes));
}

}  // namespace

}  // namespace font64FileTestUnit
