#pragma once
// Popup menus: the context menus that editors open at the pointer (usually on a right click) or in
// the middle of the screen. A popup is a drop-down panel like those of the top menu bar whose
// items can be disabled. The owner keeps the menu record for the whole run, fills its items,
// enables or disables them, supplies the action and opens it; this module draws it, moves the
// highlight over enabled items and calls the action with the chosen index. Closing the menu is
// the action's job: owners decrease PopupMenuCount before they act.

#include <array>
#include <cstdint>
#include <functional>

#include "System/CPAL.h"
#include "Internal/Toolkit/CustomTopMenu.h"
#include "Internal/Toolkit/MenuState.h"

namespace CustomPopupMenu {

inline constexpr int32_t MaxPopupMenuItems = CustomTopMenu::MaxTopMenuItems;
inline constexpr int32_t MaxPopupMenuLevels = 8;

using TPopupMenuProc = std::function<void(int32_t Selected)>;

struct TPopupMenu : CustomTopMenu::TDropDown {
  std::array<bool, MaxPopupMenuItems> Enabled{};
  TPopupMenuProc Proc;
};

// The open popups (PopupMenuCount: MenuState.h); a popup opens at depth 1.
extern std::array<TPopupMenu*, MaxPopupMenuLevels> PopupMenus;
// While set and no popup is open, a key press requests a redraw; the mouse clears it whenever a
// popup is open.
extern bool PopupMenuActive;
// The next release of the right button does not close the popup.
extern bool PopupMenuIgnoreNextRightRelease;

void PopupMenuEnableAll(TPopupMenu& Menu);
// The first index from Position, stepping by Direction (+1 or -1), that is an enabled item; the
// menu's Selected when there is none.
int32_t PopupMenuFindEnabled(const TPopupMenu& Menu, int32_t Position, int32_t Direction);
// The size drawing will give the menu.
void PopupMenuMeasure(const TPopupMenu& Menu, int32_t& Width, int32_t& Height);

void ShowPopupMenu(TPopupMenu& Menu);
// At the pixel position rounded down to whole cells, moved left and up as far as it takes to stay
// on the screen.
void ShowPopupMenuAt(TPopupMenu& Menu, int32_t X, int32_t Y);
void ShowPopupMenuCentred(TPopupMenu& Menu);
// Owners call it right after opening a menu on a right-button press, so that the release of that
// press keeps the menu open.
void PopupMenuSwallowNextRightRelease();

void InitPopupMenu();
void DonePopupMenu();
void DrawPopupMenu();
void DrawPopupMenuInternally(TPopupMenu& Menu);
void PopupMenuHandleKeyPress(CPAL::PKeySym Key);
// X, Y in pixels; Button as the mouse routines give it.
void PopupMenuHandleMouse(int32_t X, int32_t Y, int32_t Button);

}  // namespace CustomPopupMenu
