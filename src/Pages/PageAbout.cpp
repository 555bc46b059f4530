/*
 * Builds the banner text once, when the page is set up, and afterwards only lays out and draws the
 * viewer that holds it. InitPageAbout makes the controls, fills HelpContent and then hands the
 * text over, so a line added later shows only after another ShowPageText. The handlers and the
 * drawing touch no control while the control list is empty, before setup and after DonePageAbout.
 */
#include "Pages/PageAbout.h"

#include "Engine/Samples/EngineSampleFile.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"

namespace PageAbout {

namespace {

// Frame glyphs of the program's font.
constexpr char AboutTopLeft = char(139), AboutTop = char(134), AboutTopRight = char(138), AboutLeft = char(132),
               AboutRight = char(145), AboutBottomLeft = char(137), AboutBottom = char(143),
               AboutBottomRight = char(150);

}  // namespace

std::string ProgramVersion() {
  const std::string title = Globals::ProgramTitle;
  // The last " v" counts, so an earlier one in the title does no harm: "Name v1.00" gives "1.00".
  // A title without one is returned whole.
  const size_t v = title.rfind(" v");
  return v == std::string::npos ? title : title.substr(v + 2);
}

void PageAboutClear() { HelpContent.Clear(); }

void PageAboutAdd(const std::string& Line) { HelpContent.Add(Line); }

void PageAboutAddAbout() {
  const std::string indent = "|" + std::string(29, ' ');
  const std::string name = TrackerName;
  // Four more than the name, for the two blanks on each side, so the edges are as wide as the
  // middle line.
  const int32_t inside = int32_t(name.size()) + 4;
  PageAboutAdd(indent + AboutTopLeft + std::string(size_t(inside), AboutTop) + AboutTopRight);
  PageAboutAdd(indent + AboutLeft + "  " + name + "  " + AboutRight);
  PageAboutAdd(indent + AboutBottomLeft + std::string(size_t(inside), AboutBottom) + AboutBottomRight);
  PageAboutAdd("|");
  PageAboutAdd("| Version " + ProgramVersion());
  PageAboutAdd("|");
}

void InitPageAbout() {
  PageAboutFixedMemo = PageFrame::MakeFramedPage<TCustomFixedMemo>(PageAboutControlList, PageAboutBox);
  PageAboutControlList->FocusedControl = PageAboutFixedMemo;
  PageAboutClear();
  PageAboutAddAbout();
  PageFrame::ShowPageText(*PageAboutFixedMemo, HelpContent);
}

void DonePageAbout() {
  PageAboutClear();
  PageAboutControlList.reset();
  // These point to controls made for the list just released, so they must not outlive it.
  PageAboutBox = nullptr;
  PageAboutFixedMemo = nullptr;
}

void DrawPageAbout() {
  // The title names the key that opens the page (Alt+F1 toggles channel 1).
  Globals::ActivePage = "About (Ctrl+F1)";
  // The page has no help section of its own: F1 here shows the global keys.
  Globals::HelpPage = Globals::CurrentPage;
  PageFrame::DrawFramedPage(PageAboutControlList.get(), PageAboutBox, PageAboutFixedMemo);
}

void ShowPageAbout() {
  Globals::CurrentPage = pnAbout;
  Globals::DoRedraw = true;
}

bool PageAboutHandleKeyPress(CPAL::PKeySym Key) { return PageAboutControlList && PageAboutControlList->HandleKey(Key); }

void PageAboutHandleMouse(int32_t X, int32_t Y, int32_t Button) {
  if (PageAboutControlList) PageAboutControlList->HandleMouse(X, Y, Button);
}

}  // namespace PageAbout
