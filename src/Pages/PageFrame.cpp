/*
 * Turns the main screen's pixel size into text cells and lays a box and its inner control out from
 * that before each framed draw, so a resized screen needs no extra step.
 */
#include "Pages/PageFrame.h"

#include <algorithm>

#include "Internal/State/Globals.h"

namespace PageFrame {

// A font width of 0 counts as 1, which keeps the division valid.
int32_t ScreenColumns() { return Globals::MainScreen.Width / std::max(GlobalData::FontWidth, 1); }

int32_t ScreenRows() { return Globals::MainScreen.Height / std::max(GlobalData::FontHeight, 1); }

void PlaceBelowHeader(TCustomControl& Box, TCustomControl& Inner) {
  Box.X = 1;
  Box.Y = FirstRow;
  Box.Width = ScreenColumns() - 2;
  Box.Height = ScreenRows() - FirstRow - 1;
  Inner.X = Box.X + 1;
  Inner.Y = Box.Y + 1;
  // On a very small screen the interior shrinks to 0, never below.
  Inner.Width = std::max(Box.Width - 2, 0);
  Inner.Height = std::max(Box.Height - 2, 0);
}

void DrawFramedPage(TCustomControlList* List, TCustomControl* Box, TCustomControl* Inner) {
  if (List == nullptr || Box == nullptr || Inner == nullptr) return;
  PlaceBelowHeader(*Box, *Inner);
  List->Draw();
}

void ShowPageText(TCustomFixedMemo& Viewer, const TPageText& Text) {
  Viewer.Text = Text.ViewerText();
  Viewer.ScrollX = Viewer.ScrollY = 0;
}

}  // namespace PageFrame
