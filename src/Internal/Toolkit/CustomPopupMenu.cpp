/*
 * Runs context menus whose records belong to their owners: PopupMenus stores pointers, so a record
 * has to exist for as long as it is open. The owner fills the items, the Enabled flags and Proc,
 * then opens the menu at a point or centred, which measures it, places it and resets the
 * selection. Keys and mouse move the highlight over enabled items, and a release hands the chosen
 * index to Proc. Layout and painting come from the drop-down code of the top menu bar.
 */
#include "Internal/Toolkit/CustomPopupMenu.h"

#include <algorithm>

#include "Internal/State/Globals.h"

namespace CustomPopupMenu {

std::array<TPopupMenu*, MaxPopupMenuLevels> PopupMenus{};
bool PopupMenuActive = false;
bool PopupMenuIgnoreNextRightRelease = false;

namespace {

// The range test comes first, so the -1 of ItemUnder may be passed in and simply counts as not
// enabled.
bool PopupIsEnabledItem(const TPopupMenu& Menu, int32_t Index) {
  return Index >= 0 && Index < CustomTopMenu::ItemCount(Menu) && Menu.Enabled[size_t(Index)];
}

// Through a copy: an owner's action may give the menu a new action while it runs.
void PopupRun(const TPopupMenu& Menu, int32_t Item) {
  if (!Menu.Proc) return;
  const TPopupMenuProc proc = Menu.Proc;
  proc(Item);
}

TPopupMenu* PopupTop() {
  if (PopupMenuCount < 1 || PopupMenuCount > MaxPopupMenuLevels) return nullptr;
  return PopupMenus[size_t(PopupMenuCount - 1)];
}

bool PopupInside(const TPopupMenu& M, int32_t X, int32_t Y) {
  // Both edges count as inside, because the border is drawn at X + Width and Y + Height.
  return M.X <= X && X <= M.X + M.Width && M.Y <= Y && Y <= M.Y + M.Height;
}

// Rounded down to whole cells, then moved back so that the far edge stays short of the screen's.
int32_t PopupPlace(int32_t Position, int32_t Cell, int32_t Size, int32_t Screen) {
  if (Cell > 0) Position = Position / Cell * Cell;
  // With 8-pixel cells, size 100 and screen 640, position 637 becomes 632 and then 539, so the far
  // edge lands on pixel 639. A menu larger than the screen starts at 0.
  if (Position + Size >= Screen) Position = Screen - Size - 1;
  return std::max(Position, 0);
}

}  // namespace

// Enabled starts out false, so in a new record nothing can be chosen until this routine or the
// owner sets it.
void PopupMenuEnableAll(TPopupMenu& Menu) { Menu.Enabled.fill(true); }

int32_t PopupMenuFindEnabled(const TPopupMenu& Menu, int32_t Position, int32_t Direction) {
  const int32_t n = CustomTopMenu::ItemCount(Menu);
  if (Direction == 0) return PopupIsEnabledItem(Menu, Position) ? Position : Menu.Selected;
  // With item 1 of three disabled, Down from item 0 starts at 1 and finds 2; Down again starts at
  // 3, past the end, and the selection stays.
  for (int32_t i = Position; Direction > 0 ? i < n : i >= 0; i += Direction)
    if (PopupIsEnabledItem(Menu, i)) return i;
  return Menu.Selected;
}

void PopupMenuMeasure(const TPopupMenu& Menu, int32_t& Width, int32_t& Height) {
  CustomTopMenu::MeasureDropDown(Menu, Width, Height);
}

void ShowPopupMenu(TPopupMenu& Menu) {
  PopupMenus.fill(nullptr);
  PopupMenus[0] = &Menu;
  PopupMenuCount = 1;
  // Opening clears the flag, which is why PopupMenuSwallowNextRightRelease has to be called
  // afterwards.
  PopupMenuIgnoreNextRightRelease = false;
  Menu.Selected = -1;  // so that "none enabled" is told apart from item 0
  const int32_t first = PopupMenuFindEnabled(Menu, 0, 1);
  // Item 0 may end up highlighted while disabled; the handlers test Enabled again before they run
  // it.
  Menu.Selected = first >= 0 ? first : 0;
  Menu.PressedItem = -1;
  Menu.HeldItem = -1;
  CustomTopMenu::LayoutDropDown(Menu);
  Globals::DoRedraw = true;
}

void ShowPopupMenuAt(TPopupMenu& Menu, int32_t X, int32_t Y) {
  PopupMenuMeasure(Menu, Menu.Width, Menu.Height);
  Menu.X = PopupPlace(X, GlobalData::FontWidth, Menu.Width, Globals::MainScreen.Width);
  Menu.Y = PopupPlace(Y, GlobalData::FontHeight, Menu.Height, Globals::MainScreen.Height);
  ShowPopupMenu(Menu);
}

void ShowPopupMenuCentred(TPopupMenu& Menu) {
  PopupMenuMeasure(Menu, Menu.Width, Menu.Height);
  Menu.X = std::max((Globals::MainScreen.Width - Menu.Width) / 2, 0);
  Menu.Y = std::max((Globals::MainScreen.Height - Menu.Height) / 2, 0);
  ShowPopupMenu(Menu);
}

void PopupMenuSwallowNextRightRelease() { PopupMenuIgnoreNextRightRelease = true; }

void InitPopupMenu() {
  PopupMenus.fill(nullptr);
  PopupMenuCount = 0;
}

void DonePopupMenu() {}

void DrawPopupMenuInternally(TPopupMenu& Menu) {
  CustomTopMenu::DrawDropDown(Menu, [&Menu](int32_t i) {
    // Tested first, so a disabled item looks the same even when it is selected.
    if (!Menu.Enabled[size_t(i)]) return CustomTopMenu::TItemLook{7, 2};
    const bool pressed = i == Menu.PressedItem || i == Menu.HeldItem;
    return CustomTopMenu::TItemLook{i == Menu.Selected ? 3u : 0u, pressed ? 1u : 2u};
  });
}

void DrawPopupMenu() {
  const int32_t n = std::min(PopupMenuCount, MaxPopupMenuLevels);
  for (int32_t i = 0; i < n; ++i)
    if (PopupMenus[size_t(i)] != nullptr) DrawPopupMenuInternally(*PopupMenus[size_t(i)]);
}

void PopupMenuHandleKeyPress(CPAL::PKeySym Key) {
  if (Key == nullptr) return;
  if (PopupMenuActive && PopupMenuCount == 0) Globals::DoRedraw = true;
  TPopupMenu* m = PopupTop();
  if (m == nullptr) return;
  Globals::DoRedraw = true;
  m->PressedItem = -1;
  const bool chosen = PopupIsEnabledItem(*m, m->Selected);
  if (CustomMenu::IsChoosePress(*Key, CPAL::ksRight)) {
    if (chosen) m->PressedItem = m->Selected;
  } else if (CustomMenu::IsChooseRelease(*Key, CPAL::ksRight)) {
    if (chosen) PopupRun(*m, m->Selected);
    // The record is written after its action has run, so an action must not destroy its own menu.
    m->PressedItem = -1;
  } else if (CustomMenu::IsPlainEscape(*Key) || (Key->Pressed && Key->Sym == CPAL::ksLeft)) {
    --PopupMenuCount;
  } else if (Key->Pressed) {
    switch (Key->Sym) {
      case CPAL::ksUp: m->Selected = PopupMenuFindEnabled(*m, m->Selected - 1, -1); break;
      case CPAL::ksDown: m->Selected = PopupMenuFindEnabled(*m, m->Selected + 1, 1); break;
      case CPAL::ksHome: m->Selected = PopupMenuFindEnabled(*m, 0, 1); break;
      case CPAL::ksEnd: m->Selected = PopupMenuFindEnabled(*m, CustomTopMenu::ItemCount(*m) - 1, -1); break;
      default: break;
    }
  }
}

void PopupMenuHandleMouse(int32_t X, int32_t Y, int32_t Button) {
  Globals::DoRedraw = true;
  TPopupMenu* m = PopupTop();
  if (m == nullptr) return;
  PopupMenuActive = false;
  const int32_t under = CustomMenu::ItemUnder(*m, X, Y);
  // The highlight never moves onto a disabled item.
  if (PopupIsEnabledItem(*m, under)) m->Selected = under;
  if (Button == -3) {
    if (PopupMenuIgnoreNextRightRelease)
      PopupMenuIgnoreNextRightRelease = false;
    else
      --PopupMenuCount;
  } else if (Button == -1) {
    // The pressed item runs, not the one under the pointer. A release whose press came before the
    // menu opened finds PressedItem at -1 and does nothing.
    if (PopupInside(*m, X, Y) && PopupIsEnabledItem(*m, m->PressedItem)) PopupRun(*m, m->PressedItem);
    m->PressedItem = -1;
  } else if (Button == 1) {
    if (!PopupInside(*m, X, Y)) {
      --PopupMenuCount;
      m->PressedItem = -1;
    } else if (PopupIsEnabledItem(*m, m->Selected)) {
      m->PressedItem = m->Selected;
    }
  }
}

}  // namespace CustomPopupMenu
