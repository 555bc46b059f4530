#pragma once
// Draws the text screen (window-less through the CPU renderer, or into a given window) and reads the picture back: the
// screen set-up of the program's start (device, atlas, batches, screen target), one frame as the
// frame composition draws it (the page into the screen target, then that target onto the back
// buffer), and a PNG of the result. Used by the tests, the benchmarks and kavo-screenshot.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Internal/Render/KavoSpriteBatch.h"
#include "RHI/KavoRHIChoice.h"

namespace ScreenCapture {

// Sets up the render device and everything the screen draws with; the window (back buffer) gets
// the main screen's size. Without a window the CPU device draws, and Present gets every frame it
// finishes; with one, the device the program would choose for it, made to keep each presented
// picture for reading back. Open again after Close.
void Open(const TKavoRHINativeWindow& Window = {}, TKavoRHIPresent Present = {});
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

bool SavePNG(const std::string& FileName, const TPicture& Picture);

}  // namespace ScreenCapture
