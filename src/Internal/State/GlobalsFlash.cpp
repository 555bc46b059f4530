// The flash message of the status line and the software mouse cursor.

#include <algorithm>
#include <cmath>

#include "Internal/State/Globals.h"

namespace Globals {

namespace {
// The flash shares row 9 with the play status, which DrawPlayingStatus also starts at column 2.
constexpr int32_t FlashRow = 9, FlashColumn = 2, FlashWidth = 60;

// Fills the grid with blanks, then copies each string up to its end or 32 characters, so short
// rows stay padded. The list must not hold more rows than the grid.
constexpr TMouseCursor MakeCursor(std::initializer_list<const char*> Rows) {
  TMouseCursor c{};
  for (auto& row : c) row.fill(' ');
  size_t r = 0;
  for (const char* row : Rows) {
    for (size_t i = 0; row[i] && i < 32; ++i) c[r][i] = row[i];
    ++r;
  }
  return c;
}
}  // namespace

// X marks the outline, a dot the filling and a blank a transparent cell. The tip is the top left
// cell, which DrawMouse puts at the mouse position.
const TMouseCursor NormalCursor = MakeCursor({"X",           "XX",         "X.X",        "X..X",       "X...X",
                                              "X....X",      "X.....X",    "X......X",   "X.......X",  "X........X",
                                              "X.....XXXXX", "X..X..X",    "X.X X..X",   "XX  X..X",   "X    X..X",
                                              "     X..X",   "      X..X", "      X..X", "       XX"});
// The working copy that RenderMouseCursor reads; it must be defined after NormalCursor, from which
// it is initialised.
TMouseCursor MouseCursor = NormalCursor;

void InitFlash() {
  FlashActive = FlashToStart = false;
  FlashStartTime = FlashDuration = 0;
  FlashText.clear();
}

void DoneFlash() { InitFlash(); }

// Only files the request: the clock starts in the next CheckFlash, so waiting before that costs no
// display time. A later call replaces the text at once and restarts the clock.
void ShowFlash(const std::string& Text, uint32_t Duration) {
  FlashToStart = true;
  FlashDuration = Duration;
  FlashText = Text;
}

void CheckFlash() {
  if (FlashToStart) {
    FlashStartTime = CPAL::GetTicks();
    FlashToStart = false;
    FlashActive = true;
    DoRedraw = true;
  }
  // Unsigned difference: a tick counter that wraps still ends the flash.
  if (FlashActive && CPAL::GetTicks() - FlashStartTime > FlashDuration) {
    FlashActive = false;
    DoRedraw = true;
  }
}

void DrawFlash() {
  if (!FlashActive) return;
  DrawFillChars(FlashColumn, FlashRow, FlashColumn + FlashWidth, FlashRow, 2);
  DrawTextLen(FlashText, FlashWidth, FlashColumn, FlashRow, 0, 2);
}

// Signed distance from a point to the outline polygon, in cursor cells: negative inside, positive
// outside.
float MouseCursorDistance(float Px, float Py) {
  const size_t n = MouseCursorOutline.size();
  float best = INFINITY;
  bool inside = false;
  for (size_t i = 0; i < n; ++i) {
    const TMouseCursorPoint a = MouseCursorOutline[i], b = MouseCursorOutline[(i + 1) % n];
    const float ex = b.X - a.X, ey = b.Y - a.Y, len2 = ex * ex + ey * ey;
    // The nearest point of the edge, as a fraction clamped to its ends; an edge of no length
    // counts as its start point, which avoids a division by zero.
    const float t = len2 <= 1e-9f ? 0.0f : std::clamp(((Px - a.X) * ex + (Py - a.Y) * ey) / len2, 0.0f, 1.0f);
    best = std::min(best, std::hypot(Px - (a.X + t * ex), Py - (a.Y + t * ey)));
    // Even-odd rule: each edge crossed by a ray to the right flips the state. The half-open test
    // on Y counts a shared corner once.
    if ((a.Y > Py) != (b.Y > Py) && std::fabs(ey) > 1e-9f && Px < ex * (Py - a.Y) / ey + a.X) inside = !inside;
  }
  return inside ? -best : best;
}

// Blends the three low bytes separately and leaves the top byte 0 for the caller's alpha. Bytes 0
// and 255 at T 0.5 give 127.5, rounded to 128.
uint32_t MixMouseColor(uint32_t A, uint32_t B, float T) {
  uint32_t r = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const float a = float((A >> shift) & 255), b = float((B >> shift) & 255);
    r |= uint32_t(std::lround(a + (b - a) * T)) << shift;
  }
  return r;
}

std::vector<uint32_t> RenderMouseCursor() {
  const int32_t scale = MouseCursorScale, side = 32 * scale;
  std::vector<uint32_t> px(size_t(side) * side, 0);
  for (int32_t y = 0; y < side; ++y)
    for (int32_t x = 0; x < side; ++x) {
      uint32_t& p = px[size_t(y) * side + x];
      if (!MouseCursorHighRes) {
        const char c = MouseCursor[size_t(y / scale)][size_t(x / scale)];
        if (c == '.') p = MouseOnColor | 0xFF000000u;
        if (c == 'X') p = MouseOffColor | 0xFF000000u;
        continue;
      }
      const float d = MouseCursorDistance((x + 0.5f) / scale, (y + 0.5f) / scale);
      // Coverage over one pixel of edge: at scale 8 a distance of 0 gives 0.5, and -1/16 of a cell
      // gives full opacity.
      const float a = std::min(1.0f, 0.5f - d * scale);
      if (a <= 0) continue;
      // The outline colour reaches one cell inwards, then turns into the filling across one pixel.
      const float t = std::clamp((-1 - d) * scale + 0.5f, 0.0f, 1.0f);
      p = MixMouseColor(MouseOffColor, MouseOnColor, t) | (uint32_t(std::lround(a * 255)) << 24);
    }
  return px;
}

void InitMouseCursor() {
  DoneMouseCursor();
  MouseCursorHighRes = SpriteAtlasIsArray;
  MouseCursorScale = MouseCursorHighRes ? 8 : 4;
  // Both colours come from the palette, so it must be set up first, as InitGUIData does.
  MouseOffColor = PaletteLookUp[0];
  MouseOnColor = PaletteLookUp[11];
  // The colour key of the texture: a value of a fixed LCG that no cursor pixel can take.
  uint32_t seed = 0;
  do seed = seed * 1664525u + 1013904223u;
  while (seed == 0 || seed == MouseOffColor || seed == MouseOnColor);
  MouseTransparentColor = seed;
  DoRedrawMouseCursor();
}

void DoRedrawMouseCursor() {
  const int32_t side = 32 * MouseCursorScale;
  // Transparent pixels are written as alpha 0 directly; the colour key is kept for the record.
  const std::vector<uint32_t> px = RenderMouseCursor();
  MouseCursorTexture = MakeTexture(side, side, 2, px.data());
}

void DoneMouseCursor() { MouseCursorTexture.reset(); }

void DrawMouse() {
  if (UseHardwareCursor || !MouseCursorTexture || !MouseActive || !SpriteAtlasBatch) return;
  // The sprite batch is shared: a run left open by AddSpriteToBatch must be stopped before this
  // one starts.
  FlushBatchSprites();
  const int32_t side = 32 * MouseCursorScale;
  TKavoSpriteBatchTexture t{MouseCursorTexture.get(), CursorSampler(true), side, side};
  SpriteAtlasBatch->Layer = 0;
  SpriteAtlasBatch->Start(false);
  // The cursor covers 32 by 32 screen units at either scale; a larger scale only adds detail.
  SpriteAtlasBatch->Draw(t, {float(Mouse.X), float(Mouse.Y), float(Mouse.X + 32), float(Mouse.Y + 32)},
                         {0, 0, float(side), float(side)}, {1, 1, 1, 1});
  SpriteAtlasBatch->Stop();
}

}  // namespace Globals
