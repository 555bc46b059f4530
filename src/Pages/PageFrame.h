#pragma once
// What the full-screen text pages share (the message editor, about and system information pages,
// and the help page): one frame below the header across the whole text screen with one control
// filling its interior, laid out again at every draw because the screen's size in cells can change;
// and the page text that the read-only viewers show, built line by line.

#include <cstdint>
#include <memory>
#include <string>

#include "Internal/Toolkit/CustomControls.h"

namespace PageFrame {

// The first row below the header.
inline constexpr int32_t FirstRow = 12;

// The text screen's size in cells: the main screen's pixels over the font's cell size.
int32_t ScreenColumns();
int32_t ScreenRows();

// Box: column 1, row 12, the screen's width - 2 by its height - 13 (one column free on each side,
// one row at the bottom); Inner: the box's interior, one cell in on each side.
void PlaceBelowHeader(TCustomControl& Box, TCustomControl& Inner);

// A new control list in List with the frame (style 17, filled with colour 0) and, over it, the
// control of type T that fills it; that control is returned.
template <typename T>
T* MakeFramedPage(std::unique_ptr<TCustomControlList>& List, TCustomBox*& Box) {
  List = std::make_unique<TCustomControlList>();
  Box = new TCustomBox(List.get());
  Box->BoxStyle = bsThickSunken;
  Box->BoxColor = 0;
  T* inner = new T(List.get());
  PlaceBelowHeader(*Box, *inner);
  return inner;
}

// Lays Box and Inner out for the screen's present size and draws List (nothing before it exists).
void DrawFramedPage(TCustomControlList* List, TCustomControl* Box, TCustomControl* Inner);

// A viewer text: lines separated by carriage returns, each starting with the viewer's colour
// marker. It starts as one empty plain line.
class TPageText {
public:
  TPageText() { Clear(); }
  void Clear() { Content = "|\r"; }
  void Add(const std::string& Line) { Content += Line + '\r'; }
  // What the viewer is given: the lines and one more line end.
  std::string ViewerText() const { return Content + '\r'; }

  std::string Content;
};

// Viewer shows Text from its top-left.
void ShowPageText(TCustomFixedMemo& Viewer, const TPageText& Text);

}  // namespace PageFrame
