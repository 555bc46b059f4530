#pragma once
// The test page every screen test draws: an 80 x 50 page of the "Camouflage" palette's colours,
// a header of text in rows 1 to 8 and every glyph from row 12 on in changing colour pairs.

#include <array>
#include <cstdint>
#include <string>

#include "Internal/Render/KavoSpriteBatch.h"
#include "Internal/State/Globals.h"
#include "Internal/Toolkit/ScreenCapture.h"

namespace TestPage {

// The "Camouflage" palette, colours 0 to 15 as the screen model lists them.
constexpr uint8_t Camouflage[16][3] = {{0, 0, 0},       {125, 89, 68},  {182, 149, 121}, {234, 234, 202},
                                       {178, 0, 85},    {255, 255, 85}, {68, 153, 72},   {76, 12, 24},
                                       {32, 85, 0},     {24, 117, 44},  {56, 157, 117},  {222, 234, 226},
                                       {161, 161, 161}, {141, 20, 85},  {89, 64, 60},    {52, 48, 44}};

inline std::array<TKavoSpriteBatchColor, 16> PaletteColors() {
  std::array<TKavoSpriteBatchColor, 16> p;
  for (int i = 0; i < 16; ++i)
    p[size_t(i)] = {Camouflage[i][0] / 255.0f, Camouflage[i][1] / 255.0f, Camouflage[i][2] / 255.0f, 1.0f};
  return p;
}

inline uint32_t Pixel(int index) {
  return Camouflage[index][0] | (Camouflage[index][1] << 8) | (Camouflage[index][2] << 16) | 0xFF000000u;
}

struct TPageCell {
  uint8_t Glyph;
  int Fg, Bg;
};

// An 80 x 50 test page: a header of text in rows 1 to 8, then every glyph in rows 12 onwards in
// changing colour pairs.
inline TPageCell PageCell(int c, int r) {
  static const char* header[8] = {"KavoTracker", "Render test page", "Order 000/000  Row 000/063",
                                  "Speed/Tempo 006/125", "Octave 4", "0123456789 !\"#$%&'()*+,-./",
                                  "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz", "[\\]^_`{|}~ :;<=>?@"};
  if (r >= 1 && r <= 8) {
    const std::string text = header[r - 1];
    const uint8_t g = c >= 2 && c - 2 < int(text.size()) ? uint8_t(text[size_t(c - 2)]) : 0;
    return {g, r == 1 ? 3 : 5, 2};
  }
  if (r < 12) return {0, 0, r == 9 ? 1 : 2};
  const int fg = (c + r) % 16;
  return {uint8_t(((r - 12) * 80 + c) % 256), fg, (fg + 1 + r % 15) % 16};
}

// The whole page through the screen's cell drawing, in the palette colours of the cells.
inline void DrawPage() {
  for (int r = 0; r < 50; ++r)
    for (int c = 0; c < 80; ++c) {
      const TPageCell p = PageCell(c, r);
      Globals::DrawChar(p.Glyph, c, r, uint32_t(p.Fg), uint32_t(p.Bg));
    }
}

}  // namespace TestPage
