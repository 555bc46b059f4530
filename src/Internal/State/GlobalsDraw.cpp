// The character-cell drawing primitives. Nothing is kept between calls: every call appends quads
// to the glyph atlas's sprite batch (or lines and points to their batches) at once.

#include <algorithm>

#include "Internal/State/Globals.h"

namespace Globals {

namespace {

int32_t FW() { return GlobalData::FontWidth; }
int32_t FH() { return GlobalData::FontHeight; }

void SolidQuad(float X, float Y, float W, float H, uint32_t Colour) {
  // A colour above 15 means draw nothing, which is how callers get a transparent background.
  if (Colour > 15) return;
  const TPaletteRGBA& c = PaletteRGBAs[Colour];
  // Every corner takes the middle of the solid block: the quad is one colour by its vertices alone,
  // so that a frame can tell it looks the same wherever it is seen.
  AddSpriteToBatch(c.R, c.G, c.B, c.A, SpriteAtlasSolidX(), SpriteAtlasSolidY(), 0, 0, X, Y, W, H,
                   SpriteAtlasSolidLayer());
}

// One character as a background quad and a glyph quad over the same destination; the flip and
// half forms only place the destination differently.
void CharQuads(uint8_t Ch, float X, float Y, float W, float H, uint32_t Fg, uint32_t Bg) {
  // With both colours out of range there is nothing to draw, so the atlas lookup is skipped.
  if (Fg >= 16 && Bg >= 16) return;
  float sx, sy, sw, sh, layer;
  SpriteAtlasSourceOfChar(Ch, sx, sy, sw, sh, layer);
  // The background is appended before the glyph so that the glyph lies on top of it. With Bg out
  // of range only the glyph is drawn, over whatever is already there.
  if (Bg < 16) SolidQuad(X, Y, W, H, Bg);
  if (Fg < 16) {
    const TPaletteRGBA& c = PaletteRGBAs[Fg];
    AddSpriteToBatch(c.R, c.G, c.B, c.A, sx, sy, sw, sh, X, Y, W, H, layer);
  }
}

using TCharRoutine = void (*)(uint8_t, int32_t, int32_t, uint32_t, uint32_t);

void DrawTextLenWith(TCharRoutine Draw, std::string_view S, int32_t Len, int32_t Col, int32_t Row, uint32_t Fg,
                     uint32_t Bg) {
  // A negative Len counts as 0 and a long one is cut to the text: "abc" with Len 5 draws three
  // characters, with Len -1 none.
  const size_t n = std::min(S.size(), size_t(std::max(Len, 0)));
  for (size_t i = 0; i < n; ++i) Draw(uint8_t(S[i]), Col + int32_t(i), Row, Fg, Bg);
}

// Assumes a row of 80 columns. Five characters start at column 37, and a text of 90 starts at -5,
// so it runs off both sides.
int32_t MiddleColumn(std::string_view S) { return (80 - int32_t(S.size())) / 2; }

// Glyphs and colours share one order: top left, top right, bottom left and bottom right corners,
// then the top, bottom, left and right edges. The edge loops leave out the corner cells, so a box
// two cells wide has no top or bottom pieces.
void BoxPieces(const TBoxGlyphs& G, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, const uint32_t (&C)[8],
               uint32_t Bg) {
  DrawChar(G[0], X1, Y1, C[0], Bg);
  DrawChar(G[1], X2, Y1, C[1], Bg);
  DrawChar(G[2], X1, Y2, C[2], Bg);
  DrawChar(G[3], X2, Y2, C[3], Bg);
  for (int32_t x = X1 + 1; x < X2; ++x) {
    DrawChar(G[4], x, Y1, C[4], Bg);
    DrawChar(G[5], x, Y2, C[5], Bg);
  }
  for (int32_t y = Y1 + 1; y < Y2; ++y) {
    DrawChar(G[6], X1, y, C[6], Bg);
    DrawChar(G[7], X2, y, C[7], Bg);
  }
}

// A run of cells of one row filled with Bg, both ends lowered to Limit when one is given.
void FillRun(int32_t From, int32_t To, int32_t Y, uint32_t Bg, int32_t Limit) {
  // Limit is a column on the screen, not a length, and 0 or less means none: a run from 5 to 14
  // with Limit 8 fills 5 to 8.
  if (Limit > 0) {
    From = std::min(From, Limit);
    To = std::min(To, Limit);
  }
  DrawFillChars(From, Y, To, Y, Bg);
}

// Lines and points wrap the colour into 0 to 15, unlike quads, which vanish outside that range: 17
// draws as colour 1.
const TPaletteRGBA& LineColour(uint32_t Colour) { return PaletteRGBAs[Colour & 15]; }

}  // namespace

// Both tables are derived from Palette, so this has to run after Palette changes or drawing goes
// on with the old colours. The argument has no effect.
void InitPalette(int32_t) {
  PaletteLookUp = PaletteToLookUp(Palette);
  PaletteRGBAs = PaletteToRGBAs(Palette);
  PaletteChanged = true;
}

// Gives the source rectangle and layer of a character in whichever atlas SelectFontMode made live.
void SpriteAtlasSourceOfChar(uint8_t Ch, float& SrcX, float& SrcY, float& SrcW, float& SrcH, float& Layer) {
  SrcW = float(SpriteAtlasTextureCharWidth);
  SrcH = float(SpriteAtlasTextureCharHeight);
  if (SpriteAtlasIsArray) {
    // In the array each character is a layer of its own, so the code is the layer and the
    // rectangle starts at its corner.
    SrcX = SrcY = 0;
    Layer = float(Ch);
    return;
  }
  // Must mirror the layout written by InitSpriteAtlasTexture: with an 8 x 8 font character 65
  // gives 1 * 36 + 2 = 38 across and 4 * 36 + 2 = 146 down.
  SrcX = float((Ch & 15) * SpriteAtlasTextureXFactor + SpriteAtlasTextureCharXOffset);
  SrcY = float((Ch / 16) * SpriteAtlasTextureYFactor + SpriteAtlasTextureCharYOffset);
  Layer = 0;
}

float SpriteAtlasSolidLayer() { return SpriteAtlasIsArray ? float(SpriteAtlasArraySolidLayer) : 0.0f; }
// Half the size is added to hit the middle: a solid texel at 588 is sampled at 588.5, and a 64
// wide solid layer at 32.
float SpriteAtlasSolidX() { return float(SpriteAtlasTextureSolidX + SpriteAtlasTextureSolidW * 0.5); }
float SpriteAtlasSolidY() { return float(SpriteAtlasTextureSolidY + SpriteAtlasTextureSolidH * 0.5); }

void DrawFillRect(const CPAL::TCPALRect& Rect, uint32_t Colour) {
  SolidQuad(float(Rect.x), float(Rect.y), float(Rect.w), float(Rect.h), Colour);
}

// X2 and Y2 belong to the rectangle, hence the + 1: 0 to 7 is eight pixels wide.
void DrawFillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Colour) {
  SolidQuad(float(X1), float(Y1), float(X2 - X1 + 1), float(Y2 - Y1 + 1), Colour);
}

void DrawRect(int32_t X, int32_t Y, int32_t Width, int32_t Height, uint32_t Colour) {
  SolidQuad(float(X), float(Y), float(Width), float(Height), Colour);
}

// Corners are cells and both are included: columns 2 to 4 of an 8 pixel font start at pixel 16 and
// are 24 wide.
void DrawFillChars(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Colour) {
  SolidQuad(float(X1 * FW()), float(Y1 * FH()), float((X2 - X1 + 1) * FW()), float((Y2 - Y1 + 1) * FH()), Colour);
}

// X and Y are pixels here, so a character need not sit on the cell grid. DrawChar converts from
// cells and ends up here.
void DrawCharEx(uint8_t Ch, int32_t X, int32_t Y, uint32_t Fg, uint32_t Bg) {
  CharQuads(Ch, float(X), float(Y), float(FW()), float(FH()), Fg, Bg);
}

void DrawChar(uint8_t Ch, int32_t Col, int32_t Row, uint32_t Fg, uint32_t Bg) {
  DrawCharEx(Ch, Col * FW(), Row * FH(), Fg, Bg);
}

void DrawByte(uint8_t B, int32_t Col, int32_t Row, uint32_t Fg, uint32_t Bg) { DrawChar(B, Col, Row, Fg, Bg); }

void DrawFlipCharEx(uint8_t Ch, int32_t X, int32_t Y, uint32_t Fg, uint32_t Bg) {
  // The mirror image comes from starting at the right edge with a negative width: at X 16 with an
  // 8 pixel font the quad runs from 24 back to 16, covering the same cell as the unflipped
  // character.
  CharQuads(Ch, float(X + FW()), float(Y), -float(FW()), float(FH()), Fg, Bg);
}

void DrawFlipChar(uint8_t Ch, int32_t Col, int32_t Row, uint32_t Fg, uint32_t Bg) {
  DrawFlipCharEx(Ch, Col * FW(), Row * FH(), Fg, Bg);
}

void DrawHalfCharEx(uint8_t Ch, int32_t X, int32_t Y, uint32_t Fg, uint32_t Bg) {
  // The half is taken in floating point, so a 9 pixel font gives 4.5 and not 4.
  CharQuads(Ch, float(X), float(Y), FW() * 0.5f, float(FH()), Fg, Bg);
}

void DrawHalfChar(uint8_t Ch, int32_t Col, int32_t Row, uint32_t Fg, uint32_t Bg) {
  // Col counts steps of FontHalfWidth, not full cells, while Row still counts full rows.
  DrawHalfCharEx(Ch, Col * GlobalData::FontHalfWidth, Row * FH(), Fg, Bg);
}

void DrawFillCharEx(uint8_t Ch, uint32_t Fg, uint32_t Bg) {
  for (int32_t c = 0; c < MasterColumns; ++c)
    for (int32_t r = 0; r < MasterRows; ++r) DrawChar(Ch, c, r, Fg, Bg);
}

// Returns the width drawn in pixels, whereas DrawText returns the number of characters.
int32_t DrawTextEx(std::string_view S, int32_t X, int32_t Y, uint32_t Fg, uint32_t Bg) {
  for (size_t i = 0; i < S.size(); ++i) DrawCharEx(uint8_t(S[i]), X + int32_t(i) * FW(), Y, Fg, Bg);
  return int32_t(S.size()) * FW();
}

int32_t DrawText(std::string_view S, int32_t Col, int32_t Row, uint32_t Fg, uint32_t Bg) {
  DrawTextLenWith(DrawChar, S, int32_t(S.size()), Col, Row, Fg, Bg);
  return int32_t(S.size());
}

void DrawHalfText(std::string_view S, int32_t Col, int32_t Row, uint32_t Fg, uint32_t Bg) {
  DrawTextLenWith(DrawHalfChar, S, int32_t(S.size()), Col, Row, Fg, Bg);
}

void DrawTextLen(std::string_view S, int32_t Len, int32_t Col, int32_t Row, uint32_t Fg, uint32_t Bg) {
  DrawTextLenWith(DrawChar, S, Len, Col, Row, Fg, Bg);
}

void DrawTextMiddle(std::string_view S, int32_t Row, uint32_t Fg, uint32_t Bg) {
  DrawText(S, MiddleColumn(S), Row, Fg, Bg);
}

int32_t DrawFlipTextEx(std::string_view S, int32_t X, int32_t Y, uint32_t Fg, uint32_t Bg) {
  for (size_t i = 0; i < S.size(); ++i) DrawFlipCharEx(uint8_t(S[i]), X + int32_t(i) * FW(), Y, Fg, Bg);
  return int32_t(S.size()) * FW();
}

int32_t DrawFlipText(std::string_view S, int32_t Col, int32_t Row, uint32_t Fg, uint32_t Bg) {
  DrawTextLenWith(DrawFlipChar, S, int32_t(S.size()), Col, Row, Fg, Bg);
  return int32_t(S.size());
}

void DrawFlipTextLen(std::string_view S, int32_t Len, int32_t Col, int32_t Row, uint32_t Fg, uint32_t Bg) {
  DrawTextLenWith(DrawFlipChar, S, Len, Col, Row, Fg, Bg);
}

void DrawFlipTextMiddle(std::string_view S, int32_t Row, uint32_t Fg, uint32_t Bg) {
  DrawFlipText(S, MiddleColumn(S), Row, Fg, Bg);
}

void DrawBoxInternal(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Light, uint32_t Dark, int32_t Set,
                     uint32_t Bg) {
  if (Set < 0 || Set >= int32_t(Boxes.size())) return;
  // The top left corner, top edge and left edge are Light and the rest Dark, which gives the box
  // its relief. Swapping the two colours inverts it.
  BoxPieces(Boxes[size_t(Set)], X1, Y1, X2, Y2, {Light, Dark, Dark, Dark, Light, Dark, Light, Dark}, Bg);
}

// The same box as DrawBoxInternal with its corners given in pixels, each being the top left of a
// corner character.
void DrawBoxInternalEx(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Light, uint32_t Dark, int32_t Set,
                       uint32_t Bg) {
  // The font size is checked because the loops below advance by it, and a step of 0 would never
  // end.
  if (Set < 0 || Set >= int32_t(Boxes.size()) || FW() <= 0 || FH() <= 0) return;
  const TBoxGlyphs& g = Boxes[size_t(Set)];
  DrawCharEx(g[0], X1, Y1, Light, Bg);
  DrawCharEx(g[1], X2, Y1, Dark, Bg);
  DrawCharEx(g[2], X1, Y2, Dark, Bg);
  DrawCharEx(g[3], X2, Y2, Dark, Bg);
  // When the distance is no multiple of the font width the last piece overlaps the corner: from 0
  // to 20 with an 8 pixel font the pieces lie at 8 and 16, and the second reaches into the corner
  // at 20.
  for (int32_t x = X1 + FW(); x < X2; x += FW()) {
    DrawCharEx(g[4], x, Y1, Light, Bg);
    DrawCharEx(g[5], x, Y2, Dark, Bg);
  }
  for (int32_t y = Y1 + FH(); y < Y2; y += FH()) {
    DrawCharEx(g[6], X1, y, Light, Bg);
    DrawCharEx(g[7], X2, y, Dark, Bg);
  }
}

void DrawThinInnerBox(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Light, uint32_t Dark, uint32_t Bg) {
  DrawBoxInternal(X1, Y1, X2, Y2, Light, Dark, 0, Bg);
}

void DrawThinOuterBox(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Colour, uint32_t Bg) {
  DrawBoxInternal(X1, Y1, X2, Y2, Colour, Colour, 1, Bg);
}

void DrawThickOuterBox(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Colour, uint32_t Bg) {
  DrawBoxInternal(X1, Y1, X2, Y2, Colour, Colour, 2, Bg);
}

void DrawThickInnerBox(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Light, uint32_t Dark, uint32_t Bg) {
  // Here the top right and bottom left corners are Light as well, unlike in DrawBoxInternal.
  BoxPieces(ThickInnerBox, X1, Y1, X2, Y2, {Light, Light, Light, Dark, Light, Dark, Light, Dark}, Bg);
}

// Only the low two bits of Shade count, so DrawBox can pass its whole style. The last argument is
// ignored: the background is colour 2, and the top right and bottom left corners are colour 1.
void DrawThinOuterCorneredBox(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Shade, uint32_t) {
  const auto& pair = BoxColourPairs[size_t(Shade & 3)];
  const uint32_t a = pair[0], b = pair[1];
  BoxPieces(ThinOuterCorneredBox, X1, Y1, X2, Y2, {a, 1, 1, b, a, b, a, b}, 2);
}

void DrawBox(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TBoxStyle Style, uint32_t Bg) {
  // The low two bits choose the colour pair and the next three the kind of box: style 17 is pair 1
  // and kind 16, a thick inner box.
  const auto& pair = BoxColourPairs[size_t(Style & 3)];
  switch (Style & 28) {
    case 0: DrawThinInnerBox(X1, Y1, X2, Y2, pair[0], pair[1], Bg); break;
    case 4: DrawThinOuterBox(X1, Y1, X2, Y2, pair[0], Bg); break;
    case 8:
    case 24: DrawThinOuterCorneredBox(X1, Y1, X2, Y2, Style, Bg); break;
    case 16: DrawThickInnerBox(X1, Y1, X2, Y2, pair[0], pair[1], Bg); break;
    case 20: DrawThickOuterBox(X1, Y1, X2, Y2, pair[0], Bg); break;
    default: break;  // 12 and 28 draw nothing
  }
}

void DrawThumbBar(int32_t X, int32_t Y, int32_t Width, int32_t Min, int32_t Max, int32_t Value, bool Focused,
                  int32_t ThumbColour, uint32_t Bg, int32_t Limit) {
  // A value outside the range shows an empty bar: the background is filled, but no thumb is drawn.
  if (Value < Min || Value > Max) {
    if (Bg != ColourNone && Width > 0) FillRun(X, X + Width - 1, Y, Bg, Limit);
    return;
  }
  if (ThumbColour < 0) ThumbColour = Focused ? 3 : 2;
  // The position is in eighths of a cell over Width - 1 cells: Width 11, range 0 to 100 and Value
  // 25 give 10 * 25 * 8 / 100 = 20. The 64-bit arithmetic keeps the product and the range from
  // overflowing, and an empty range gives 0 instead of a division by zero.
  const int64_t pos = Max == Min ? 0 : (int64_t(Width - 1) * (int64_t(Value) - Min) * 8) / (int64_t(Max) - Min);
  DrawThumbBarInternal(Width, X, Y, int32_t(pos), uint32_t(ThumbColour), Bg, Limit);
}

void DrawThumbBarInternal(int32_t Width, int32_t X, int32_t Y, int32_t Pos, uint32_t Fg, uint32_t Bg, int32_t Limit) {
  // This has to come before the clamp, whose upper bound would otherwise be below its lower one.
  if (Width <= 0) return;
  Pos = std::clamp(Pos, 0, (Width - 1) * 8);
  // Position 20 in a bar of 11 gives p 21, so cell 2 and eighth 5: cells 0 and 1 are background, 2
  // and 3 hold the thumb, and 4 to 10 are background again.
  const int32_t p = Pos + 1, cell = p / 8, eighth = p % 8;
  const auto visible = [&](int32_t Column) { return Limit <= 0 || Column <= Limit; };
  if (Bg != ColourNone && cell > 0) FillRun(X, X + cell - 1, Y, Bg, Limit);
  if (visible(X + cell)) DrawChar(ThumbFirstGlyphs[size_t(eighth)], X + cell, Y, Fg, Bg);
  // At the far end the thumb needs only one cell: position 80 of a bar of 11 gives cell 10, and a
  // second glyph would fall outside the bar.
  if (cell + 1 < Width && visible(X + cell + 1)) DrawChar(ThumbSecondGlyphs[size_t(eighth)], X + cell + 1, Y, Fg, Bg);
  if (Bg != ColourNone && cell + 2 < Width) FillRun(X + cell + 2, X + Width - 1, Y, Bg, Limit);
}

void DrawVUMeter(int32_t X, int32_t Y, int32_t Width, int32_t Value, uint32_t Colour, uint32_t PeakColour,
                 uint32_t Bg) {
  // The level in eighths of a segment, where a segment is three characters wide. Value 64 is a
  // full meter: with Width 24 it gives 64 eighths, or eight segments.
  int32_t n = int32_t((int64_t(Value) * Width) / 24);
  if (n <= 0) return;
  // A full meter is taken back by one eighth, so that the tip stays in the last segment: 63 is
  // segment 7, eighth 7, where 64 would start a segment past the end.
  if (n == (Width * 8) / 3) --n;
  const int32_t segment = n / 8, eighth = n % 8;
  // Only a tip in the last segment gets the peak colour, with Width 24 that is segment 7, and in
  // classic mode not even that one.
  const uint32_t tip = (segment < Width / 3 - 1 || ClassicMode) ? Colour : PeakColour;
  for (int32_t k = 0; k < 3; ++k) DrawChar(VUTipGlyphs[size_t(eighth)][size_t(k)], X + segment * 3 + k, Y, tip, Bg);
  // The segments before the tip are full. Cells beyond the tip are not touched, so a falling level
  // needs the old picture cleared by the caller.
  for (int32_t s = 0; s < segment; ++s)
    for (int32_t k = 0; k < 3; ++k) DrawChar(VUFullGlyphs[size_t(k)], X + s * 3 + k, Y, Colour, Bg);
}

float Dummy(float Value) { return Value; }

void DrawLine(float X1, float Y1, float X2, float Y2, uint32_t Colour, float Width) {
  if (!LineBatch) return;
  const TPaletteRGBA& c = LineColour(Colour);
  const float w = Dummy(Width);
  LineBatch->Draw(LineBatchRHITexture.get(), X1, Y1, w, X2, Y2, w, c.R, c.G, c.B, c.A);
}

void DrawLineClip(float X1, float Y1, float X2, float Y2, float XMin, float XMax, float YMin, float YMax,
                  uint32_t Colour) {
  // One bit for each side the point is beyond: 8 above YMax, 4 below YMin, 2 above XMax, 1 below
  // XMin. 0 is inside, and a point exactly on a boundary counts as inside.
  const auto code = [&](float X, float Y) {
    int32_t c = Y > YMax ? 8 : (Y < YMin ? 4 : 0);
    return c | (X > XMax ? 2 : (X < XMin ? 1 : 0));
  };
  int32_t c1 = code(X1, Y1), c2 = code(X2, Y2);
  // Each round puts one end on a boundary, so four rounds per end settle every line.
  for (int32_t round = 0; round < 16; ++round) {
    if ((c1 | c2) == 0) {
      DrawLine(X1, Y1, X2, Y2, Colour, 1);
      return;
    }
    // A shared bit puts both ends beyond the same side, so no part of the line can be visible.
    if (c1 & c2) return;
    const bool first = c1 != 0;
    const int32_t c = first ? c1 : c2;
    float x, y;
    // The end being moved is beyond a boundary that the other end is not, so the two differ in
    // this coordinate and the division below is not by zero. This relies on the shared bit test
    // above. For a line from 0, 0 to 10, 10 in a box from 0 to 8, the second end has code 10 and
    // moves to 8, 8, which has code 0.
    if (c & 12) {
      y = (c & 8) ? YMax : YMin;
      x = X1 + (X2 - X1) * (y - Y1) / (Y2 - Y1);
    } else {
      x = (c & 2) ? XMax : XMin;
      y = Y1 + (Y2 - Y1) * (x - X1) / (X2 - X1);
    }
    if (first) {
      X1 = x, Y1 = y, c1 = code(x, y);
    } else {
      X2 = x, Y2 = y, c2 = code(x, y);
    }
  }
}

void DrawPoint(float X, float Y, uint32_t Colour, float Size) {
  if (!PointBatch) return;
  const TPaletteRGBA& c = LineColour(Colour);
  // Points of size 1 or less use a texture of their own.
  TKavoRHITexture* t = Size <= 1 ? PointBatch1PxRHITexture.get() : PointBatchRHITexture.get();
  PointBatch->Draw(t, X, Y, Size, c.R, c.G, c.B, c.A);
}

void DrawLineDotted(int32_t X, int32_t Y1, int32_t Y2, uint32_t Colour, float Size) {
  // With a size of 0 the loop would never advance.
  if (Size <= 0) return;
  // The step is twice the size, so each gap is as long as a dot: 0 to 10 with size 2 puts points
  // at 0, 4 and 8.
  for (float y = float(Y1); y <= float(Y2); y += 2 * Size) DrawPoint(float(X), y, Colour, Size);
}

// The horizontal counterpart of DrawLineDotted. Both X values come before Y.
void DrawLineDottedEx(int32_t X1, int32_t X2, int32_t Y, uint32_t Colour, float Size) {
  if (Size <= 0) return;
  for (float x = float(X1); x <= float(X2); x += 2 * Size) DrawPoint(x, float(Y), Colour, Size);
}

}  // namespace Globals
