/*
 * Draws and drives a title bar with drop-down lists, and supplies the panel measuring, layout and
 * painting that popups use too. The bar shows while the keyboard has activated it (TopMenuActive),
 * while the mouse is over it (TopMenuVisible) or while a list is open (TopMenuCount). Choosing a
 * title goes through ProcMainMenu to the opener in TopTitles, after which TopMenuOpenFromBar
 * places the list under the title. A chosen list entry goes to TopMenuRunEntry, which runs it and
 * then closes list and bar together. InitTopMenu must come first, since it fills the records these
 * steps read.
 */
#include "Internal/Toolkit/CustomTopMenu.h"

#include <algorithm>

#include "Internal/State/Globals.h"

namespace CustomTopMenu {

TTopMenu TopMenuMainMenu, TopMenuFileMenu, TopMenuPlaybackMenu, TopMenuPagesMenu, TopMenuHelpMenu;
std::array<TTopMenu*, MaxTopMenuLevels> TopMenus{};
bool TopMenuVisible = false;
bool TopMenuActive = false;

// ---------------------------------------------------------------- drop-down panels

int32_t ItemCount(const TDropDown& Menu) { return std::clamp(Menu.Count, 0, MaxTopMenuItems); }

void MeasureDropDown(const TDropDown& Menu, int32_t& Width, int32_t& Height) {
  size_t longest = 0;
  const int32_t n = ItemCount(Menu);
  for (int32_t i = 0; i < n; ++i) longest = std::max(longest, Menu.Items[size_t(i)].size());
  // In pixels: with an 8 by 8 font, three items and a longest text of 10 characters, the panel is
  // 84 wide and 44 high. Without items it is still 4 by 8.
  Width = int32_t(longest) * GlobalData::FontWidth + 4;
  Height = (GlobalData::FontHeight + 4) * n + 8;
}

void LayoutDropDown(TDropDown& M) {
  const int32_t fw = GlobalData::FontWidth, ih = GlobalData::FontHeight + 4;
  const int32_t n = ItemCount(M);
  for (int32_t i = 0; i < n; ++i) {
    const size_t k = size_t(i);
    // The hit area follows the item's own text length, so a short item ends before a long one.
    // With an 8-pixel font item 0 covers Y + 4 to Y + 14 and item 1 starts at Y + 16; the row
    // between belongs to neither.
    M.ItemX1[k] = M.X + 4;
    M.ItemX2[k] = M.X + 8 + int32_t(M.Items[k].size()) * fw;
    M.ItemY1[k] = M.Y + 4 + i * ih;
    M.ItemY2[k] = M.Y + 3 + (i + 1) * ih;
  }
  // Width and Height must be current too, as the inside tests of the mouse handlers read them.
  MeasureDropDown(M, M.Width, M.Height);
}

void DrawDropDown(TDropDown& M, const std::function<TItemLook(int32_t Item)>& Look) {
  const int32_t fh = GlobalData::FontHeight;
  const int32_t n = ItemCount(M);
  // Laying out at each draw keeps the hit rectangles in step with items, position or font size
  // changed since the last frame.
  LayoutDropDown(M);
  const int32_t w = M.Width, h = M.Height;
  Globals::DrawFillRect(M.X, M.Y, M.X + w, M.Y + h, 2);
  for (int32_t i = 0; i < n; ++i) {
    const size_t k = size_t(i);
    const TItemLook look = Look(i);
    Globals::DrawFillRect(M.X + 1, M.ItemY1[k], M.X + w, M.ItemY1[k] + fh - 1, look.Back);
    Globals::DrawTextEx(M.Items[k], M.ItemX1[k], M.ItemY1[k], look.Text, look.Back);
  }
  const float x1 = float(M.X), y1 = float(M.Y), x2 = float(M.X + w), y2 = float(M.Y + h);
  // Pending sprites go out before the line batch, so the border comes after the fills and texts.
  Globals::FlushBatchSprites();
  Globals::BeginBatchLines();
  Globals::DrawLine(x1, y2, x2, y2, 1, 1);
  Globals::DrawLine(x2, y1, x2, y2, 1, 1);
  Globals::DrawLine(x1, y1, x2, y1, 3, 1);
  Globals::DrawLine(x1, y1, x1, y2, 3, 1);
  Globals::EndBatchLines();
}

// ---------------------------------------------------------------- the bar and its lists

namespace {

// All three are cleared, because DrawTopMenu keeps painting the bar while any one of them is set.
void TopMenuClose() {
  TopMenuCount = 0;
  TopMenuVisible = false;
  TopMenuActive = false;
}

template <size_t N>
void TopMenuRunEntry(const std::array<TMenuEntry, N>& Entries, int32_t Selected) {
  // An index outside the table, such as the -1 of a release without a press, returns before the
  // close, so the list stays open.
  if (Selected < 0 || size_t(Selected) >= N) return;
  const TMenuEntry& e = Entries[size_t(Selected)];
  if (e.Action != nullptr) e.Action();
  TopMenuClose();
}

void TopMenuReset(TTopMenu& Menu) {
  Menu.Selected = 0;
  Menu.PressedItem = -1;
  Menu.HeldItem = -1;
}

template <size_t N>
void TopMenuFill(TTopMenu& Menu, const char* Title, const std::array<TMenuEntry, N>& Entries, TTopMenuProc Proc) {
  static_assert(N <= size_t(MaxTopMenuItems));
  TTopMenu fresh;
  Menu = std::move(fresh);
  Menu.Title = Title;
  Menu.Count = int32_t(N);
  Menu.Proc = Proc;
  for (size_t i = 0; i < N; ++i) Menu.Items[i] = std::string(Entries[i].Text);
}

void TopMenuOpen(TTopMenu& Menu) {
  // The list takes level 0 and replaces the one shown there. X and Y are left to
  // TopMenuOpenFromBar, which knows the title.
  TopMenus[0] = &Menu;
  TopMenuCount = 1;
  TopMenuReset(Menu);
  Globals::DoRedraw = true;
}

// The bar's place and its titles' rectangles: the titles start 8 pixels in, one blank cell apart.
void TopMenuLayoutBar() {
  TTopMenu& bar = TopMenuMainMenu;
  const int32_t fw = GlobalData::FontWidth, fh = GlobalData::FontHeight;
  int32_t x = 8;
  for (size_t i = 0; i < TopTitles.size(); ++i) {
    const int32_t length = int32_t(TopTitles[i].Text.size());
    // With an 8-pixel font a four-letter first title covers pixels 8 to 39 and the next one starts
    // at 48.
    bar.ItemX1[i] = x;
    bar.ItemX2[i] = x + length * fw;
    bar.ItemY1[i] = 0;
    bar.ItemY2[i] = fh + 5;
    x += (length + 1) * fw;
  }
  bar.X = 0;
  bar.Y = 0;
  bar.Width = fw > 0 ? Globals::MainScreen.Width / fw * fw : 0;
  bar.Height = fh + 5;
}

bool TopMenuIsTitle(int32_t Index) { return Index >= 0 && Index < TopMenuMainMenu.Count; }

// Opens a title's drop-down under its title.
void TopMenuOpenFromBar(int32_t Title) {
  const TTopMenu& bar = TopMenuMainMenu;
  ProcMainMenu(Title);
  // Both tests are needed: a bad title opens nothing, yet TopMenuCount may still be 1 from an
  // earlier list, which must not be moved to a title that does not exist.
  if (TopMenuCount < 1 || !TopMenuIsTitle(Title)) return;
  TopMenus[0]->X = bar.ItemX1[size_t(Title)] - 1;
  TopMenus[0]->Y = bar.Y + bar.Height + 1;
  // The place was set after opening, so the rectangles have to be worked out now for mouse events
  // that arrive before the next draw.
  LayoutDropDown(*TopMenus[0]);
}

TTopMenu* TopMenuTop() {
  if (TopMenuCount < 1 || TopMenuCount > MaxTopMenuLevels) return nullptr;
  return TopMenus[size_t(TopMenuCount - 1)];
}

bool TopMenuInside(const TDropDown& M, int32_t X, int32_t Y) {
  return M.X <= X && X <= M.X + M.Width && M.Y <= Y && Y <= M.Y + M.Height;
}

// C++ keeps the sign in a remainder: for index -1 of 5 items, -1 % 5 is -1, and adding 5 gives 4,
// the last item. An empty list gives 0.
int32_t TopMenuWrap(int32_t Index, int32_t Count) { return Count > 0 ? ((Index % Count) + Count) % Count : 0; }

}  // namespace

void ProcMainMenu(int32_t Selected) {
  if (TopMenuIsTitle(Selected) && size_t(Selected) < TopTitles.size()) TopTitles[size_t(Selected)].Open();
}
void ProcFileMenu(int32_t Selected) { TopMenuRunEntry(TopFileMenuEntries, Selected); }
void ProcPlaybackMenu(int32_t Selected) { TopMenuRunEntry(TopPlaybackMenuEntries, Selected); }
void ProcPagesMenu(int32_t Selected) { TopMenuRunEntry(TopPagesMenuEntries, Selected); }
void ProcHelpMenu(int32_t Selected) { TopMenuRunEntry(TopHelpMenuEntries, Selected); }

void InitTopMenu() {
  TTopMenu fresh;
  TopMenuMainMenu = std::move(fresh);
  TopMenuMainMenu.Title = " Main Menu";
  TopMenuMainMenu.Count = int32_t(TopTitles.size());
  for (size_t i = 0; i < TopTitles.size(); ++i) TopMenuMainMenu.Items[i] = std::string(TopTitles[i].Text);
  TopMenuMainMenu.Proc = ProcMainMenu;
  TopMenuLayoutBar();
  // Has to follow the layout call, which sets Width from the screen; the 80 cells last until the
  // bar is laid out again.
  TopMenuMainMenu.Width = GlobalData::FontWidth * 80;
  TopMenuFill(TopMenuFileMenu, "File Menu", TopFileMenuEntries, ProcFileMenu);
  TopMenuFill(TopMenuPlaybackMenu, " Playback Menu", TopPlaybackMenuEntries, ProcPlaybackMenu);
  TopMenuFill(TopMenuPagesMenu, "Pages Menu", TopPagesMenuEntries, ProcPagesMenu);
  TopMenuFill(TopMenuHelpMenu, "Help Menu", TopHelpMenuEntries, ProcHelpMenu);
  TopMenus.fill(nullptr);
  TopMenuCount = 0;
  TopMenuVisible = false;
  TopMenuActive = false;
}

void DoneTopMenu() {}

void ShowTopMainMenu() {
  TopMenuActive = true;
  TopMenuReset(TopMenuMainMenu);
  Globals::DoRedraw = true;
}

void ShowTopFileMenu() { TopMenuOpen(TopMenuFileMenu); }
void ShowTopPlaybackMenu() { TopMenuOpen(TopMenuPlaybackMenu); }
void ShowTopPagesMenu() { TopMenuOpen(TopMenuPagesMenu); }
void ShowTopHelpMenu() { TopMenuOpen(TopMenuHelpMenu); }

// ---------------------------------------------------------------- drawing

void DrawTopMenuInternally(TTopMenu& Menu) {
  DrawDropDown(Menu, [&Menu](int32_t i) {
    const bool pressed = i == Menu.PressedItem || i == Menu.HeldItem;
    return TItemLook{i == Menu.Selected ? 3u : 0u, pressed ? 1u : 2u};
  });
}

void DrawTopMenu() {
  if (TopMenuActive || TopMenuVisible || TopMenuCount > 0) {
    // Without the mouse the bar is drawn this once more and then hidden.
    if (!Globals::MouseActive) TopMenuVisible = false;
    const int32_t fw = GlobalData::FontWidth, fh = GlobalData::FontHeight;
    TTopMenu& bar = TopMenuMainMenu;
    Globals::DrawFillRect(0, 0, 80 * fw - 1, fh + 5, 2);
    TopMenuLayoutBar();
    for (size_t i = 0; i < TopTitles.size(); ++i)
      Globals::DrawTextEx(TopTitles[i].Text, bar.ItemX1[i], 4, int32_t(i) == bar.Selected ? 3 : 0, 2);
    const float w = float(bar.Width), h = float(bar.Height);
    Globals::FlushBatchSprites();
    Globals::BeginBatchLines();
    Globals::DrawLine(0, 0, w - 1, 0, 3, 1);
    Globals::DrawLine(0, 0, 0, h, 3, 1);
    Globals::DrawLine(0, h, w - 1, h, 1, 1);
    Globals::DrawLine(w - 1, 0, w - 1, h, 1, 1);
    Globals::EndBatchLines();
  }
  const int32_t n = std::min(TopMenuCount, MaxTopMenuLevels);
  for (int32_t i = 0; i < n; ++i)
    if (TopMenus[size_t(i)] != nullptr) DrawTopMenuInternally(*TopMenus[size_t(i)]);
}

// ---------------------------------------------------------------- input

void TopMenuHandleKeyPress(CPAL::PKeySym Key) {
  if (Key == nullptr) return;
  TTopMenu& bar = TopMenuMainMenu;
  const bool pressed = Key->Pressed;
  // With no list open the keys belong to the bar. The return at the end of the block keeps the
  // release that opens a list from also choosing its first item.
  if ((TopMenuActive || TopMenuVisible) && TopMenuCount == 0) {
    Globals::DoRedraw = true;
    bar.PressedItem = -1;
    const int32_t last = bar.Count - 1;
    // Down counts as a choose key here, as it has no use for moving along the bar.
    if (CustomMenu::IsChoosePress(*Key, CPAL::ksDown)) {
      bar.PressedItem = bar.Selected;
    } else if (CustomMenu::IsChooseRelease(*Key, CPAL::ksDown)) {
      if (TopMenuIsTitle(bar.Selected)) TopMenuOpenFromBar(bar.Selected);
      bar.PressedItem = -1;
    } else if (CustomMenu::IsPlainEscape(*Key)) {
      TopMenuActive = false;
    } else if (pressed && Key->Sym == CPAL::ksRight) {
      bar.Selected = std::min(bar.Selected + 1, last);
    } else if (pressed && Key->Sym == CPAL::ksLeft) {
      bar.Selected = std::max(bar.Selected - 1, 0);
    } else if (pressed && Key->Sym == CPAL::ksHome) {
      bar.Selected = 0;
    } else if (pressed && Key->Sym == CPAL::ksEnd) {
      bar.Selected = last;
    }
    return;
  }
  TTopMenu* d = TopMenuTop();
  if (d == nullptr) return;
  Globals::DoRedraw = true;
  d->PressedItem = -1;
  const int32_t n = ItemCount(*d);
  if (CustomMenu::IsChoosePress(*Key)) {
    d->PressedItem = d->Selected;
  } else if (CustomMenu::IsChooseRelease(*Key)) {
    if (d->Proc != nullptr) d->Proc(d->Selected);
    d->PressedItem = -1;
  } else if (CustomMenu::IsPlainEscape(*Key)) {
    // A keyboard-activated bar is still active at this point, so closing its list hands the keys
    // back to the bar.
    --TopMenuCount;
  } else if (pressed) {
    switch (Key->Sym) {
      case CPAL::ksUp: d->Selected = TopMenuWrap(d->Selected - 1, n); break;
      case CPAL::ksDown: d->Selected = TopMenuWrap(d->Selected + 1, n); break;
      case CPAL::ksHome: d->Selected = 0; break;
      case CPAL::ksEnd: d->Selected = std::max(n - 1, 0); break;
      // Four steps with wrapping: from item 1 of 6, Page Up gives -3 and so item 3.
      case CPAL::ksPageUp: d->Selected = TopMenuWrap(d->Selected - 4, n); break;
      case CPAL::ksPageDown: d->Selected = TopMenuWrap(d->Selected + 4, n); break;
      case CPAL::ksRight:
        if (TopMenuCount == 1) {
          bar.Selected = std::min(bar.Selected + 1, bar.Count - 1);
          TopMenuOpenFromBar(bar.Selected);
        }
        break;
      case CPAL::ksLeft:
        if (TopMenuCount > 1) {
          --TopMenuCount;
        } else {
          bar.Selected = std::max(bar.Selected - 1, 0);
          TopMenuOpenFromBar(bar.Selected);
        }
        break;
      default: break;
    }
  }
}

void TopMenuHandleMouse(int32_t X, int32_t Y, int32_t Button) {
  Globals::DoRedraw = true;
  TTopMenu& bar = TopMenuMainMenu;
  const bool onBar = bar.X <= X && X <= bar.X + bar.Width && bar.Y <= Y && Y <= bar.Y + bar.Height;
  TopMenuVisible = Globals::MouseActive && onBar;
  // Pointing at the bar takes over from keyboard mode, so with no list open the bar hides again
  // once the mouse leaves it.
  if (TopMenuVisible) TopMenuActive = false;
  if ((TopMenuActive || TopMenuVisible || TopMenuCount > 0) && onBar) {
    const int32_t title = CustomMenu::ItemUnder(bar, X, Y);
    if (title >= 0) {
      TopMenuActive = false;
      bar.Selected = title;
      // Moving along the bar while a list is open switches the list.
      if (TopMenuCount > 0) TopMenuOpenFromBar(title);
    }
    if (Button == -1) {
      TopMenuActive = false;
      // The title that was pressed opens, not the one under the pointer, and a PressedItem of -1
      // fails the title test. Returning below keeps this release away from the open list.
      if (TopMenuIsTitle(bar.PressedItem)) TopMenuOpenFromBar(bar.PressedItem);
      bar.PressedItem = -1;
      return;
    }
    if (Button == 1) {
      TopMenuActive = false;
      bar.PressedItem = bar.Selected;
      return;
    }
  }
  // Moves and right releases over the bar reach this point as well, so a right release there
  // closes the open list.
  TTopMenu* d = TopMenuTop();
  if (d == nullptr) return;
  TopMenuActive = false;
  const int32_t under = CustomMenu::ItemUnder(*d, X, Y);
  if (under >= 0) d->Selected = under;
  if (Button == -3) {
    --TopMenuCount;
  } else if (Button == -1) {
    // Only a press inside the list chose an item; a press elsewhere left PressedItem at -1.
    if (TopMenuInside(*d, X, Y) && d->Proc != nullptr) d->Proc(d->PressedItem);
    d->PressedItem = -1;
  } else if (Button == 1) {
    if (!TopMenuInside(*d, X, Y)) {
      --TopMenuCount;
      d->PressedItem = -1;
    } else {
      d->PressedItem = d->Selected;
    }
  }
}

}  // namespace CustomTopMenu
