#pragma once
// The top menu bar: the mouse-friendly menu across the top edge of the screen with the titles
// "File", "Playback", "Pages" and "Help", each opening a drop-down list. The bar is hidden until
// the pointer touches the top of the screen or a key opens it. It is laid out in pixels; its
// drop-downs are flat panels with a bevelled edge, the same panels the popup menus use.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "System/CPAL.h"
#include "Internal/Toolkit/CustomMenu.h"
#include "Internal/Toolkit/MenuState.h"

namespace CustomTopMenu {

inline constexpr int32_t MaxTopMenuItems = 101;
inline constexpr int32_t MaxTopMenuLevels = 8;

// What a drop-down panel (of the bar or a popup menu) holds; coordinates in pixels.
struct TDropDown {
  int32_t X = 0, Y = 0;
  int32_t Width = 0, Height = 0;  // for a drop-down: computed each time it is drawn
  int32_t Count = 0;
  int32_t Selected = 0;
  int32_t PressedItem = -1;  // held down by key or left button
  int32_t HeldItem = -1;
  std::string Title;  // not drawn
  std::array<std::string, MaxTopMenuItems> Items;
  // Item hit rectangles, X2 and Y2 exclusive.
  std::array<int32_t, MaxTopMenuItems> ItemX1{}, ItemX2{}, ItemY1{}, ItemY2{};
};

// The colours of one item of a drop-down panel.
struct TItemLook {
  uint32_t Text, Back;
};

// The size a panel's drawing gives it: the longest text plus 4 pixels wide, item height
// FontHeight + 4 per item plus 8 pixels high.
void MeasureDropDown(const TDropDown& Menu, int32_t& Width, int32_t& Height);
// A panel's size and item rectangles at its X, Y, as drawing records them. Opening a panel lays
// it out at once, so that mouse events that arrive before the next frame find its items.
void LayoutDropDown(TDropDown& Menu);
// Draws a panel at its X, Y, records its size and item rectangles; Look gives each item's colours.
void DrawDropDown(TDropDown& Menu, const std::function<TItemLook(int32_t Item)>& Look);
// The number of items a panel really holds (Count limited to 0 .. MaxTopMenuItems).
int32_t ItemCount(const TDropDown& Menu);

using TTopMenuProc = void (*)(int32_t Selected);

struct TTopMenu : TDropDown {
  TTopMenuProc Proc = nullptr;
};

// The bar (its items are the four titles) and the four drop-downs.
extern TTopMenu TopMenuMainMenu, TopMenuFileMenu, TopMenuPlaybackMenu, TopMenuPagesMenu, TopMenuHelpMenu;
// The open drop-downs; only depth 0 or 1 occurs (TopMenuCount: MenuState.h).
extern std::array<TTopMenu*, MaxTopMenuLevels> TopMenus;
// The bar is shown because the pointer is on it.
extern bool TopMenuVisible;
// The bar has been opened from the keyboard and takes keys.
extern bool TopMenuActive;

void ShowTopMainMenu();
void ShowTopFileMenu();
void ShowTopPlaybackMenu();
void ShowTopPagesMenu();
void ShowTopHelpMenu();

// The titles of the bar and what opening each does.
struct TTopTitle {
  std::string_view Text;
  void (*Open)();
};
inline constexpr std::array<TTopTitle, 4> TopTitles{{
    {"File", ShowTopFileMenu},
    {"Playback", ShowTopPlaybackMenu},
    {"Pages", ShowTopPagesMenu},
    {"Help", ShowTopHelpMenu},
}};

// The entries of the drop-downs. Those of the classic menus are the same entries.
using CustomMenu::TMenuEntry;
using CustomMenu::ShowPage;
inline constexpr std::array<TMenuEntry, 6> TopFileMenuEntries{{
    CustomMenu::FileMenuEntries[0],
    CustomMenu::FileMenuEntries[1],
    CustomMenu::FileMenuEntries[2],
    CustomMenu::FileMenuEntries[3],
    CustomMenu::FileMenuEntries[5],
    CustomMenu::FileMenuEntries[6],
}};
inline constexpr std::array<TMenuEntry, 7> TopPlaybackMenuEntries{{
    CustomMenu::PlaybackMenuEntries[0],
    CustomMenu::PlaybackMenuEntries[1],
    CustomMenu::PlaybackMenuEntries[2],
    CustomMenu::PlaybackMenuEntries[3],
    CustomMenu::PlaybackMenuEntries[4],
    CustomMenu::PlaybackMenuEntries[5],
    CustomMenu::PlaybackMenuEntries[8],
}};
// Every page with its shortcut; an entry enters its page as the shortcut does.
inline constexpr std::array<TMenuEntry, 18> TopPagesMenuEntries{{
    {"Help                                 (F1)", ShowPage<pnHelp>},
    {"MIDI Screen                    (Shift-F1)", ShowPage<pnMIDIScreen>},
    {"Pattern Editor                       (F2)", ShowPage<pnPatternEditor>},
    {"Sample List                          (F3)", ShowPage<pnSampleList>},
    {"Sample Editor                  (Shift-F3)", ShowPage<pnSampleEditor>},
    {"Sample Library                  (Ctrl-F3)", ShowPage<pnLoadSample>},
    {"Instrument List                      (F4)", ShowPage<pnInstrumentList>},
    {"Instrument Library              (Ctrl-F4)", ShowPage<pnLoadInstrument>},
    {"Info Page                            (F5)", ShowPage<pnInfo>},
    {"Settings                       (Shift-F5)", ShowPage<pnSettings>},
    {"Load Module                          (F9)", ShowPage<pnLoadModule>},
    {"Modular Editor                  (Ctrl-F9)", ShowPage<pnModularEditor>},
    {"Message Editor                 (Shift-F9)", ShowPage<pnMessageEditor>},
    {"Save Module                         (F10)", ShowPage<pnSaveModule>},
    {"Order List+Channel Settings         (F11)", ShowPage<pnOrderEditor>},
    {"System Info                    (Ctrl-F11)", ShowPage<pnSystemInfo>},
    {"Song Variables                      (F12)", ShowPage<pnVariables>},
    {"Palette Configuration          (Ctrl-F12)", ShowPage<pnPalette>},
}};
inline constexpr std::array<TMenuEntry, 2> TopHelpMenuEntries{{
    {"Help         (F1)", ShowPage<pnHelp>},
    {"About   (Ctrl+F1)", ShowPage<pnAbout>},
}};

void ProcMainMenu(int32_t Selected);
void ProcFileMenu(int32_t Selected);
void ProcPlaybackMenu(int32_t Selected);
void ProcPagesMenu(int32_t Selected);
void ProcHelpMenu(int32_t Selected);

void InitTopMenu();
void DoneTopMenu();
void DrawTopMenu();
void DrawTopMenuInternally(TTopMenu& Menu);
void TopMenuHandleKeyPress(CPAL::PKeySym Key);
// X, Y in pixels; Button as the mouse routines give it.
void TopMenuHandleMouse(int32_t X, int32_t Y, int32_t Button);

}  // namespace CustomTopMenu
