#pragma once
// Reads the text screen back from the quads queued on the glyph atlas's sprite batch: each cell's
// glyph, foreground and background as palette indexes. Pages are checked by their text and
// colours this way rather than by pixels.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Internal/Render/KavoSpriteBatch.h"

struct TCapturedCell {
  uint8_t Glyph = 0;
  int32_t Fg = -1;  // palette index of the glyph's colour; -1 when no glyph was drawn
  int32_t Bg = -1;  // palette index of the background; -1 when none was drawn
  bool operator==(const TCapturedCell&) const = default;
};

class TCellCapture {
public:
  // Colours are recognised by exact equality with the palette's vertex colours.
  TCellCapture(const std::array<TKavoSpriteBatchColor, 16>& Palette, int32_t Columns, int32_t Rows);
  ~TCellCapture();
  TCellCapture(const TCellCapture&) = delete;
  TCellCapture& operator=(const TCellCapture&) = delete;

  // Listens to Batch until Detach or destruction.
  void Attach(TKavoSpriteBatch& Batch);
  void Detach();
  void Clear();

  const TCapturedCell& Cell(int32_t Column, int32_t Row) const;
  // Glyph codes of Count cells of a row from Column on (cells outside the screen are left out).
  std::string Text(int32_t Column, int32_t Row, int32_t Count) const;
  // Quads that lay on no cell grid or matched no glyph, solid block or palette colour.
  int32_t Unrecognised = 0;

private:
  void OnQuad(const TKavoSpriteBatchQuad& Quad);
  int32_t PaletteIndex(const TKavoSpriteBatchColor& C) const;

  std::array<TKavoSpriteBatchColor, 16> Palette;
  int32_t Columns, Rows;
  std::vector<TCapturedCell> Cells;
  TKavoSpriteBatch* Batch = nullptr;
};
