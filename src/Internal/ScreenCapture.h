#pragma once
// Draws the text screen window-less through the CPU renderer and reads the picture back: the
// screen set-up of the program's start (device, atlas, batches, screen target), one frame as the
// frame composition draws it (the page into the screen target, then that target onto the back
// buffer), and a PNG of the result. Used by the tests, the benchmarks and kavo-screenshot.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "KavoSpriteBatch.h"

namespace ScreenCapture {

// Sets up the CPU device and everything the screen draws with; the window (back buffer) gets the
// main screen's size. Open again after Close.
void Open();
// Frees all of it, in the order the program's shut-down uses.
void Close();

struct TPicture {
  std::vector<uint32_t> Pixels;  // bytes red, green, blue, alpha; rows top to bottom
  int32_t Width = 0, Height = 0;
  uint32_t At(int32_t X, int32_t Y) const { return Pixels[size_t(Y) * Width + X]; }
};

// One frame: DrawPage runs after the per-frame transform with the screen target bound; the
// result is the window's picture. False when no frame could be drawn.
bool Frame(const std::function<void()>& DrawPage, TPicture& Picture);

// One character cell by the character drawing's rules: the background as a quad over the
// atlas's solid block, then the glyph tinted with the foreground; a null colour leaves its layer
// out.
void DrawCell(uint8_t Glyph, int32_t Column, int32_t Row, const TKavoSpriteBatchColor* Fg,
              const TKavoSpriteBatchColor* Bg);

bool SavePNG(const std::string& FileName, const TPicture& Picture);

}  // namespace ScreenCapture
