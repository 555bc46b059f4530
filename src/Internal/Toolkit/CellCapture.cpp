/*
 * Rebuilds a grid of character cells by observing each quad a sprite batch reports. OnQuad turns
 * the quad's position into cells and its colour into a palette index, then records either a
 * background fill or a glyph; whatever fits neither is counted in Unrecognised. Cells keep their
 * contents from one frame to the next until Clear is called.
 */
#include "Internal/Toolkit/CellCapture.h"

#include <cmath>

#include "Internal/State/Globals.h"

TCellCapture::TCellCapture(const std::array<TKavoSpriteBatchColor, 16>& Palette, int32_t Columns,
                           int32_t Rows)
    : Palette(Palette), Columns(Columns), Rows(Rows), Cells(size_t(Columns) * Rows) {}

// The observer holds a pointer to this object, so it must be removed before the object goes; the
// batch has to be alive at that moment.
TCellCapture::~TCellCapture() { Detach(); }

void TCellCapture::Attach(TKavoSpriteBatch& B) {
  // Releases the earlier batch first, as only one is remembered for Detach.
  Detach();
  Batch = &B;
  Batch->Observer = [this](const TKavoSpriteBatchQuad& q) { OnQuad(q); };
}

void TCellCapture::Detach() {
  if (Batch) Batch->Observer = nullptr;
  Batch = nullptr;
}

void TCellCapture::Clear() {
  Cells.assign(Cells.size(), TCapturedCell{});
  Unrecognised = 0;
}

const TCapturedCell& TCellCapture::Cell(int32_t Column, int32_t Row) const {
  static const TCapturedCell none;
  if (Column < 0 || Row < 0 || Column >= Columns || Row >= Rows) return none;
  // Cells are stored row by row: with 80 columns, column 5 of row 2 is element 165.
  return Cells[size_t(Row) * Columns + Column];
}

std::string TCellCapture::Text(int32_t Column, int32_t Row, int32_t Count) const {
  std::string s;
  // A cell on the screen without a glyph adds a zero character, so positions in the text still
  // match columns.
  for (int32_t c = Column; c < Column + Count; ++c)
    if (c >= 0 && c < Columns && Row >= 0 && Row < Rows) s += char(Cell(c, Row).Glyph);
  return s;
}

int32_t TCellCapture::PaletteIndex(const TKavoSpriteBatchColor& C) const {
  for (int32_t i = 0; i < 16; ++i) {
    const auto& p = Palette[size_t(i)];
    if (p.R == C.R && p.G == C.G && p.B == C.B && p.A == C.A) return i;
  }
  return -1;
}

void TCellCapture::OnQuad(const TKavoSpriteBatchQuad& Q) {
  using namespace Globals;
  const int32_t fw = GlobalData::FontWidth, fh = GlobalData::FontHeight;
  const float w = Q.Dest.Right - Q.Dest.Left, h = Q.Dest.Bottom - Q.Dest.Top;
  // With a font 8 wide, Left 16 and width 8 give column 2 and one cell; Left 20 leaves a remainder
  // of 4 and is rejected.
  const bool aligned = std::fmod(Q.Dest.Left, float(fw)) == 0 && std::fmod(Q.Dest.Top, float(fh)) == 0 &&
                       std::fmod(w, float(fw)) == 0 && std::fmod(h, float(fh)) == 0 && w > 0 && h > 0;
  const int32_t colour = PaletteIndex(Q.Color);
  if (!aligned || colour < 0) {
    ++Unrecognised;
    return;
  }
  const int32_t c0 = int32_t(Q.Dest.Left) / fw, r0 = int32_t(Q.Dest.Top) / fh;
  const int32_t cols = int32_t(w) / fw, rows = int32_t(h) / fh;
  const bool solid = SpriteAtlasIsArray ? Q.Layer == float(SpriteAtlasArraySolidLayer)
                                        : Q.Source.Left == SpriteAtlasSolidX() && Q.Source.Top == SpriteAtlasSolidY();
  if (solid) {
    // A fill covers whatever was in its cells.
    for (int32_t r = r0; r < r0 + rows; ++r)
      for (int32_t c = c0; c < c0 + cols; ++c)
        if (c >= 0 && r >= 0 && c < Columns && r < Rows) Cells[size_t(r) * Columns + c] = {0, -1, colour};
    return;
  }
  int32_t glyph = -1;
  if (SpriteAtlasIsArray) {
    glyph = int32_t(Q.Layer);
  } else {
    // Reverses the atlas mapping from character to texture position. Both results must be whole:
    // column 1 of row 4 is glyph 65, "A".
    const double gx = (Q.Source.Left - SpriteAtlasTextureCharXOffset) / SpriteAtlasTextureXFactor;
    const double gy = (Q.Source.Top - SpriteAtlasTextureCharYOffset) / SpriteAtlasTextureYFactor;
    if (gx == std::floor(gx) && gy == std::floor(gy) && gx >= 0 && gx < 16 && gy >= 0 && gy < 16)
      glyph = int32_t(gy) * 16 + int32_t(gx);
  }
  if (glyph < 0 || glyph > 255 || cols != 1 || rows != 1) {
    ++Unrecognised;
    return;
  }
  // A glyph beyond the screen's edge is dropped without counting as unrecognised.
  if (c0 < 0 || r0 < 0 || c0 >= Columns || r0 >= Rows) return;
  TCapturedCell& cell = Cells[size_t(r0) * Columns + c0];
  // Bg is left as it is, so the glyph stands on the fill queued before it.
  cell.Glyph = uint8_t(glyph);
  cell.Fg = colour;
}
