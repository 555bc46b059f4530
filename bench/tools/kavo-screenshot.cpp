// kavo-screenshot: draws a text screen through the CPU renderer and writes it as a PNG.
//
//   kavo-screenshot OUT.png [TEXT...]
//
// Without text the screen shows every glyph of the built-in font; each TEXT argument becomes one
// row from row 1 on. Colours are the default palette's.

#include <cstdio>
#include <string>
#include <vector>

#include "Globals.h"
#include "PaletteTypes.h"
#include "ScreenCapture.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kavo-screenshot OUT.png [TEXT...]\n");
    return 2;
  }
  // Colours 1, 2, 3 and 0 of the default palette: header ground, unused, text, screen ground.
  const TPalette& palette = PredefinedPalettes[DefaultPredefinedPalette].Palette;
  std::vector<TKavoSpriteBatchColor> c;
  for (int index : {1, 2, 3, 0})
    c.push_back({palette[size_t(index)].R / 255.0f, palette[size_t(index)].G / 255.0f, palette[size_t(index)].B / 255.0f, 1});
  std::vector<std::string> rows(argv + 2, argv + argc);
  Globals::UseHighResolutionFont = false;
  if (!Globals::InitFont("")) return 1;
  ScreenCapture::Open();
  ScreenCapture::TPicture picture;
  const bool ok = ScreenCapture::Frame(
      [&] {
        for (int r = 0; r < 50; ++r)
          for (int col = 0; col < 80; ++col) {
            uint8_t g = 0;
            if (rows.empty()) {
              if (r >= 2 && r < 18 && col >= 4 && col < 36) g = uint8_t((r - 2) * 16 + (col - 4) / 2);
              if (col % 2) g = 0;
            } else if (r >= 1 && size_t(r - 1) < rows.size() && size_t(col) < rows[size_t(r - 1)].size()) {
              g = uint8_t(rows[size_t(r - 1)][size_t(col)]);
            }
            ScreenCapture::DrawCell(g, col, r, &c[2], &c[r == 0 ? 0 : 3]);
          }
      },
      picture);
  const bool saved = ok && ScreenCapture::SavePNG(argv[1], picture);
  ScreenCapture::Close();
  if (!saved) {
    std::fprintf(stderr, "kavo-screenshot: could not draw or write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
