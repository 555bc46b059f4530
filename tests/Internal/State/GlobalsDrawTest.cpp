// The character-cell primitives, read back from the sprite batch as cells: character layers,
// text placement, box styles, the slider and the level meter; lines and points by their batches.

#include <gtest/gtest.h>

#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace globalsDrawTestUnit {

namespace {

using kavotest::TCellWant;

// Drawing happens inside Frame, and the cells are read back after it returns. A cell is given as
// glyph, text colour and background colour; {0, -1, -1} is one that nothing was drawn on.
class GlobalsDrawTest : public kavotest::ToolkitScreen {};

TEST_F(GlobalsDrawTest, ColourSixteenLeavesItsLayerOut) {
  int quads = 0;
  Frame([&] {
    // The callback refers to a local variable, so it is cleared below before the test ends.
    Globals::SpriteAtlasBatch->Observer = [&](const TKavoSpriteBatchQuad&) { ++quads; };
    Globals::DrawChar('A', 0, 0, 16, 16);
    EXPECT_EQ(quads, 0);
    Globals::DrawChar('A', 1, 0, 5, 16);
    EXPECT_EQ(quads, 1);
    // The count is a running total: one quad for a glyph alone, one for a background alone, and
    // two when both are drawn, which brings it to 1 + 1 + 2 = 4.
    Globals::DrawChar('A', 2, 0, 16, 3);
    EXPECT_EQ(quads, 2);
    Globals::DrawChar('A', 3, 0, 5, 3);
    EXPECT_EQ(quads, 4);
    Globals::DrawChar('A', 4, 0, 17, 200);  // above 16 draws nothing either
    EXPECT_EQ(quads, 4);
    Globals::SpriteAtlasBatch->Observer = nullptr;
  });
}

TEST_F(GlobalsDrawTest, CharactersAndTextsLandInTheirCells) {
  Frame([&] {
    Globals::DrawChar('A', 1, 0, 5, 16);
    Globals::DrawChar('B', 2, 0, 16, 3);
    EXPECT_EQ(Globals::DrawText("", 0, 1, 3, 2), 0);
    EXPECT_EQ(Globals::DrawTextEx("", 0, 8, 3, 2), 0);
    EXPECT_EQ(Globals::DrawText("Kavo", 10, 2, 3, 1), 4);
    // DrawText takes cells and returns the number of characters, whereas DrawTextEx takes pixels
    // and returns the width in pixels. With 8-pixel cells (16, 24) is column 2, row 3, and two
    // characters give 16.
    EXPECT_EQ(Globals::DrawTextEx("ab", 16, 24, 3, 1), 16);
    Globals::DrawTextLen("Tracker", 3, 20, 2, 5, 0);
    Globals::DrawTextLen("Hi", 10, 30, 2, 5, 0);
    // One character more than the 80 columns must still start at column 0. "ok" starts at (80 - 2)
    // / 2 = 39.
    Globals::DrawTextMiddle(std::string(81, 'x'), 4, 3, 2);
    Globals::DrawTextMiddle("ok", 5, 3, 2);
    Globals::DrawFillChars(5, 6, 7, 7, 4);
  });
  EXPECT_EQ(Cell(1, 0), (TCapturedCell{'A', 5, -1}));
  EXPECT_EQ(Cell(2, 0), (TCapturedCell{0, -1, 3}));
  // The extra cell read at the end must be empty, which shows that the text stopped where it
  // should.
  EXPECT_EQ(Text(10, 2, 5), std::string("Kavo") + '\0');
  EXPECT_EQ(Cell(10, 2), (TCapturedCell{'K', 3, 1}));
  EXPECT_EQ(Text(2, 3, 3), std::string("ab") + '\0');
  EXPECT_EQ(Text(20, 2, 4), std::string("Tra") + '\0');
  EXPECT_EQ(Text(30, 2, 3), std::string("Hi") + '\0');
  EXPECT_EQ(Cell(0, 4), (TCapturedCell{'x', 3, 2}));
  EXPECT_EQ(Cell(79, 4).Glyph, 'x');
  EXPECT_EQ(Text(38, 5, 4), std::string("\0ok\0", 4));
  EXPECT_EQ(Cell(39, 5), (TCapturedCell{'o', 3, 2}));
  for (int r : {6, 7})
    for (int c : {5, 6, 7}) EXPECT_EQ(Cell(c, r), (TCapturedCell{0, -1, 4}));
  EXPECT_EQ(Cell(4, 6).Bg, -1);
  EXPECT_EQ(Cells->Unrecognised, 0);
  // Both ends of the range are included, so the width is 4 - 5 + 1 = 0.
  Frame([&] { Globals::DrawFillChars(5, 8, 4, 8, 4); });  // X2 < X1: zero width
  EXPECT_EQ(Cell(5, 8).Bg, -1);
  EXPECT_EQ(Cell(4, 8).Bg, -1);
}

// Frames on the cells (2,2)-(5,4): pieces in the order top-left, top-right, bottom-left,
// bottom-right, top, bottom, left, right.
struct TBoxCase {
  int Style;
  uint32_t Bg;
  // The expected background is not always the one passed in: styles 8, 9 and 24 are given 0, 5 and
  // 0 and must all show 2.
  int WantBg;
  std::array<int, 8> Glyphs;
  std::array<int, 8> Colours;
};

TEST_F(GlobalsDrawTest, BoxStylesChooseFrameKindAndColours) {
  // Styles 0 and 1 share their glyphs and swap colours 3 and 1 on each piece, so colour 3 moves
  // from the top and left to the bottom and right.
  const TBoxCase cases[] = {
      {0, 0, 0, {139, 138, 137, 136, 134, 129, 132, 131}, {3, 1, 1, 1, 3, 1, 3, 1}},
      {1, 0, 0, {139, 138, 137, 136, 134, 129, 132, 131}, {1, 3, 3, 3, 1, 3, 1, 3}},
      {7, 0, 0, {128, 130, 133, 135, 129, 134, 131, 132}, {1, 1, 1, 1, 1, 1, 1, 1}},
      {8, 0, 2, {128, 141, 140, 135, 129, 134, 131, 132}, {3, 1, 1, 1, 3, 1, 3, 1}},
      {9, 5, 2, {128, 141, 140, 135, 129, 134, 131, 132}, {1, 1, 1, 3, 1, 3, 1, 3}},
      {17, 0, 0, {153, 152, 151, 150, 148, 143, 146, 145}, {1, 1, 1, 3, 1, 3, 1, 3}},
      {22, 2, 2, {142, 144, 147, 149, 143, 148, 145, 146}, {3, 3, 3, 3, 3, 3, 3, 3}},
      {24, 0, 2, {128, 141, 140, 135, 129, 134, 131, 132}, {3, 1, 1, 1, 3, 1, 3, 1}},
  };
  // One cell for each piece, in the order of the glyph tables. The box is four columns by three
  // rows, so a side is sampled at a single cell.
  const std::array<std::pair<int, int>, 8> at{{{2, 2}, {5, 2}, {2, 4}, {5, 4}, {3, 2}, {4, 4}, {2, 3}, {5, 3}}};
  for (const TBoxCase& k : cases) {
    Frame([&] { Globals::DrawBox(2, 2, 5, 4, TBoxStyle(k.Style), k.Bg); });
    for (size_t i = 0; i < 8; ++i)
      ExpectCell(at[i].first, at[i].second, {k.Glyphs[i], k.Colours[i], k.WantBg}, "style " + std::to_string(k.Style));
    ExpectCell(3, 3, {0, -1, -1}, "inside, style " + std::to_string(k.Style));
  }
  // These styles have the bits 4 and 8 both set, which none of the table's styles has, and they
  // draw nothing at all, so the whole rectangle is checked.
  for (int style : {12, 28, 13, 31}) {
    Frame([&] { Globals::DrawBox(2, 2, 5, 4, TBoxStyle(style), 0); });
    for (int r = 2; r <= 4; ++r)
      for (int c = 2; c <= 5; ++c) ExpectCell(c, r, {0, -1, -1}, "style " + std::to_string(style));
  }
}

TEST_F(GlobalsDrawTest, AOneCellFrameIsItsCornersOnly) {
  // Two columns on one row leave no cell between the corners for a side piece. Glyphs 133 and 135
  // are the bottom corners, as in the style 7 row above.
  Frame([&] { Globals::DrawThinOuterBox(1, 1, 2, 1, 3, 0); });
  // Both rows are the same row: the bottom corners are drawn last.
  ExpectCell(1, 1, {133, 3, 0});
  ExpectCell(2, 1, {135, 3, 0});
  ExpectCell(3, 1, {0, -1, -1});
}

// A slider at columns 10..15 of row 1; -1 marks a cell left alone.
struct TThumbCase {
  const char* Name;
  int Min, Max, Value;
  bool Focused;
  uint32_t Bg;
  // Last column that may be drawn, counted from the screen's left edge and included itself; -1
  // sets no limit. With 12, columns 10 to 12 are drawn and 13 to 15 left alone.
  int Limit;
  std::vector<TCellWant> Want;
};

TEST_F(GlobalsDrawTest, ThumbBarPlacesTheThumbByEighths) {
  const TCellWant f{0, -1, 0}, none{0, -1, -1};
  // Six cells give the thumb (6 - 1) * 8 = 40 eighths of travel. Value 5 of 0 to 10 is 20 eighths,
  // that is cell 2 with 4 left over, hence glyph 156 + 4 = 160 there and the thumb's remainder in
  // cell 3. An empty range puts the thumb at the left end.
  const TThumbCase cases[] = {
      {"middle", 0, 10, 5, false, 0, -1, {f, f, {160, 2, 0}, {165, 2, 0}, f, f}},
      {"focused", 0, 10, 5, true, 0, -1, {f, f, {160, 3, 0}, {165, 3, 0}, f, f}},
      {"value = max", 0, 10, 10, false, 0, -1, {f, f, f, f, f, {156, 2, 0}}},
      {"min = max", 3, 3, 3, false, 0, -1, {{156, 2, 0}, {0, 2, 0}, f, f, f, f}},
      {"value = min", -5, 5, -5, false, 0, -1, {{156, 2, 0}, {0, 2, 0}, f, f, f, f}},
      {"below min on 16", 0, 10, -1, false, 16, -1, {none, none, none, none, none, none}},
      {"above max fills", 0, 10, 11, false, 0, -1, {f, f, f, f, f, f}},
      {"thumb right of limit", 0, 10, 10, false, 0, 12, {f, f, f, none, none, none}},
      {"run past limit shrinks", 0, 10, 0, false, 0, 12, {{156, 2, 0}, {0, 2, 0}, f, none, none, none}},
      {"no background", 0, 10, 5, false, 16, -1, {none, none, {160, 2, -1}, {165, 2, -1}, none, none}},
  };
  for (const TThumbCase& k : cases) {
    // The -1 before the background leaves the thumb's colour to the focus state, 3 when focused
    // and 2 otherwise. The wide-range call below passes 4 and must get 4.
    Frame([&] { Globals::DrawThumbBar(10, 1, 6, k.Min, k.Max, k.Value, k.Focused, -1, k.Bg, k.Limit); });
    for (int i = 0; i < 6; ++i) ExpectCell(10 + i, 1, k.Want[size_t(i)], k.Name);
  }
  // Wide ranges do not overflow.
  Frame([&] { Globals::DrawThumbBar(0, 0, 40, INT32_MIN, INT32_MAX, INT32_MAX, false, 4, 0, -1); });
  // The span from INT32_MIN to INT32_MAX is 4294967295, too large for a signed 32-bit number, yet
  // the thumb must land exactly on the last cell.
  ExpectCell(39, 0, {156, 4, 0});
}

TEST_F(GlobalsDrawTest, LevelMeterSegmentsAndPeak) {
  for (bool classic : {false, true}) {
    Globals::ClassicMode = classic;
    Frame([&] { Globals::DrawVUMeter(0, 0, 18, 64, 5, 4); });
    // The meter is built from groups of three cells with the glyphs 176, 179 and 182. At the full
    // level of 64 the last group takes the peak colour 4, except in classic mode.
    for (int c = 0; c < 15; ++c) ExpectCell(c, 0, {std::array{176, 179, 182}[size_t(c % 3)], 5, 0}, "full segment");
    for (int c = 15; c < 18; ++c)
      ExpectCell(c, 0, {std::array{176, 179, 182}[size_t(c % 3)], classic ? 5 : 4, 0}, "peak tip");
  }
  // The mode is a global, so it is set back for the frames below.
  Globals::ClassicMode = false;
  Frame([&] { Globals::DrawVUMeter(0, 0, 18, 32, 5, 4); });
  // Level 32 of 64 fills 9 of the 18 columns. One more group follows, glyph 174 and two cells
  // without a glyph, and column 12 is left alone.
  for (int c = 0; c < 9; ++c) ExpectCell(c, 0, {std::array{176, 179, 182}[size_t(c % 3)], 5, 0});
  ExpectCell(9, 0, {174, 5, 0});
  ExpectCell(10, 0, {0, 5, 0});
  ExpectCell(11, 0, {0, 5, 0});
  ExpectCell(12, 0, {0, -1, -1});
  Frame([&] { Globals::DrawVUMeter(0, 0, 18, 1, 5, 4); });
  // Level 1 is about 0.28 of a column, too little to draw anything.
  ExpectCell(0, 0, {0, -1, -1});
}

TEST_F(GlobalsDrawTest, LineClippingAndPointTextures) {
  int lines = 0;
  ScreenCapture::TPicture picture;
  ASSERT_TRUE(ScreenCapture::Frame(
      [&] {
        // Sprites are flushed before the line batch is opened, and that batch is closed before the
        // frame ends.
        Globals::FlushBatchSprites();
        Globals::BeginBatchLines();
        const int32_t before = Globals::LineBatch->VertexCount;
        Globals::DrawLineClip(-20, 5, -10, 50, 0, 100, 0, 100, 3);  // wholly left
        // Both comparisons use the same starting count, so the sum of 1 below means that the
        // outside line added no vertices and the inside one did. Had the first added some, the sum
        // would be 2.
        lines += Globals::LineBatch->VertexCount != before;
        Globals::DrawLineClip(50, 50, 60, 60, 0, 100, 0, 100, 3);   // wholly inside
        lines += Globals::LineBatch->VertexCount != before;
        Globals::EndBatchLines();
      },
      picture));
  EXPECT_EQ(lines, 1);

  // A horizontal line across a 10-pixel-wide window lights the pixels inside it only.
  ASSERT_TRUE(ScreenCapture::Frame(
      [&] {
        Globals::FlushBatchSprites();
        Globals::BeginBatchLines();
        // The line's y of 100.5 is the middle of pixel row 100, the row that is sampled, so
        // rounding cannot push it onto a neighbouring row.
        Globals::DrawLineClip(-100, 100.5f, 1000, 100.5f, 200, 209, 0, 400, 3);
        Globals::EndBatchLines();
      },
      picture));
  // The mask drops the top byte, so that a pixel counts as lit by its colour bytes alone.
  const auto lit = [&](int x) { return (picture.At(x, 100) & 0xFFFFFF) != 0; };
  EXPECT_TRUE(lit(205));
  EXPECT_FALSE(lit(150));
  EXPECT_FALSE(lit(260));
}

TEST_F(GlobalsDrawTest, PaletteRebuildsLookUpAndVertexColours) {
  Globals::Palette = PredefinedPalettes[0].Palette;
  // Both tables are derived from the palette and have to be rebuilt after it is replaced. One
  // holds packed colours and the other floats from 0 to 1, so a green of 161 becomes 161 / 255,
  // about 0.63.
  Globals::InitPalette(-1);
  EXPECT_EQ(Globals::PaletteLookUp[1], CPAL::MapRGBA(40, 101, 182, 255));
  EXPECT_FLOAT_EQ(Globals::PaletteRGBAs[2].G, 161 / 255.0f);
  EXPECT_FLOAT_EQ(Globals::PaletteRGBAs[2].A, 1.0f);
  EXPECT_TRUE(Globals::PaletteChanged);
}

}  // namespace

}  // namespace globalsDrawTestUnit
