#pragma once
// The classic menus: keyboard-driven menu boxes of the character screen. Escape opens the main
// menu, which leads to five sub-menus; every item is a small raised button, and the menus of a
// path stay on screen on top of each other. While a classic menu is open and no dialog is, the
// key and mouse dispatch gives it every key and mouse event.
//
// The entries of every menu (text and action) are data; the top menu bar shares the actions.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "System/CPAL.h"
#include "Internal/Toolkit/Dialog.h"
#include "Internal/State/GlobalsState.h"
#include "Internal/Toolkit/MenuState.h"

namespace CustomMenu {

using TMenuProc = void (*)(int32_t Selected);

inline constexpr int32_t MaxMenuItems = 16;
inline constexpr int32_t MaxMenuLevels = 8;

struct TMenu {
  int32_t X = 0, Y = 0;  // top-left cell of the box
  int32_t Width = 0;     // width of the item texts in cells
  int32_t Count = 0;
  int32_t Selected = 0;
  int32_t PressedItem = -1;  // drawn pressed while Return, Space, keypad Enter or the left button is held
  int32_t HeldItem = -1;
  std::string Title;
  std::array<std::string, MaxMenuItems> Items;
  // Item hit rectangles in cells, X2 and Y2 exclusive; recorded when the menu is drawn.
  std::array<int32_t, MaxMenuItems> ItemX1{}, ItemX2{}, ItemY1{}, ItemY2{};
  TMenuProc Proc = nullptr;
};

// One menu entry: its text and what choosing it does. Closes: choosing it closes the menus
// (every entry but those that open a sub-menu).
struct TMenuEntry {
  std::string_view Text;
  void (*Action)();  // null: the entry is shown and does nothing
  bool Closes = true;
};

// ---- the actions the classic menus and the top menu bar share
// The program's way into a page, the one its keys take (the page's own entry routine, its first
// sub-page); set by the program at start-up. Without it a menu only switches the page number.
inline void (*EnterPage)(int32_t Page) = nullptr;
template <TPageNumber Page>
void ShowPage() {
  if (EnterPage != nullptr) EnterPage(Page);
  else Globals::CurrentPage = Page;
}
// The new-song dialog lives above this library: it sets the routine that opens it.
inline void (*ShowNewSongDialog)() = nullptr;
void ShowNewSong();
// A quick save (Globals::QuickSave) to the current file when the song came from or went to one of
// its own format, else opens the save page.
void SaveCurrent();
// The info page, starting the song from its beginning when nothing plays.
void ShowInfoPage();
// The sound device started again, then a message that says so.
void ReinitSoundcard();

// ---- the menus
extern TMenu MenuMainMenu, MenuFileMenu, MenuPlaybackMenu, MenuSampleMenu, MenuInstrumentMenu, MenuExtendedMenu;
// The open levels; the top one is Menus[MenuCount - 1] (MenuCount: MenuState.h).
extern std::array<TMenu*, MaxMenuLevels> Menus;

void ShowMainMenu();
void ShowFileMenu();
void ShowPlaybackMenu();
void ShowSampleMenu();
void ShowInstrumentMenu();
void ShowExtendedMenu();

// The entries of the six menus, in item order. A page entry enters its page as the page's key does (EnterPage).
inline constexpr std::array<TMenuEntry, 9> MainMenuEntries{{
    {"File Menu...              ", ShowFileMenu, false},
    {"Playback Menu...          ", ShowPlaybackMenu, false},
    {"View Patterns         (F2)", ShowPage<pnPatternEditor>},
    {"Sample Menu...            ", ShowSampleMenu, false},
    {"Instrument Menu...        ", ShowInstrumentMenu, false},
    {"View Orders+Channels (F11)", ShowPage<pnOrderEditor>},
    {"View Variables       (F12)", ShowPage<pnVariables>},
    {"Extended Menu...          ", ShowExtendedMenu, false},
    {"Help!                 (F1)", ShowPage<pnHelp>},
}};

inline constexpr std::array<TMenuEntry, 7> FileMenuEntries{{
    {"Load...           (F9)", ShowPage<pnLoadModule>},
    {"New...        (Ctrl-N)", ShowNewSong},
    {"Save Current  (Ctrl-S)", SaveCurrent},
    {"Save As...       (F10)", ShowPage<pnSaveModule>},
    {"Export...  (Shift-F10)", ShowPage<pnExportModule>},
    {"Fullscreen    (Ctrl-D)", Globals::ToggleFullscreen},
    {"Quit          (Ctrl-Q)", Dialog::ShowQuitDialog},
}};

inline constexpr std::array<TMenuEntry, 9> PlaybackMenuEntries{{
    {"Show Infopage          (F5)", ShowInfoPage},
    {"Play Song         (Ctrl-F5)", Globals::DoPlaySong},
    {"Play Pattern           (F6)", Globals::DoPlayPattern},
    {"Play from Order  (Shift-F6)", Globals::DoPlayAtOrder},
    {"Play from Mark/Cursor  (F7)", Globals::DoPlayAt},
    {"Stop                   (F8)", Globals::DoStopPlayback},
    {"Reinit Soundcard   (Ctrl-I)", ReinitSoundcard},
    {"Driver Screen    (Shift-F5)", ShowPage<pnSettings>},
    {"Calculate Length   (Ctrl-P)", Dialog::ShowTrackDurationDialog},
}};

inline constexpr std::array<TMenuEntry, 3> SampleMenuEntries{{
    {"Sample List          (F3)", ShowPage<pnSampleList>},
    {"Sample Library  (Ctrl-F3)", ShowPage<pnLoadSample>},
    {"Reload Soundcard (Ctrl-G)", Dialog::ShowReloadSamplesDialog},
}};

inline constexpr std::array<TMenuEntry, 2> InstrumentMenuEntries{{
    {"Instrument List          (F4)", ShowPage<pnInstrumentList>},
    {"Instrument Library  (Ctrl-F4)", ShowPage<pnLoadInstrument>},
}};

inline constexpr std::array<TMenuEntry, 3> ExtendedMenuEntries{{
    {"Modular Editor  (Ctrl-F9)", ShowPage<pnModularEditor>},
    {"Message Editor (Shift-F9)", ShowPage<pnMessageEditor>},
    {"Palette Editor (Ctrl-F12)", ShowPage<pnPalette>},
}};

void ProcMainMenu(int32_t Selected);
void ProcFileMenu(int32_t Selected);
void ProcPlaybackMenu(int32_t Selected);
void ProcSampleMenu(int32_t Selected);
void ProcInstrumentMenu(int32_t Selected);
void ProcExtendedMenu(int32_t Selected);

void InitMenu();
void DoneMenu();
void DrawMenu();
void DrawMenuInternally(TMenu& Menu);
void MenuHandleKeyPress(CPAL::PKeySym Key);
// X, Y in pixels; Button as the mouse routines give it (1 left pressed, -1 left released, -3
// right released, 0 a move).
void MenuHandleMouse(int32_t X, int32_t Y, int32_t Button);

// ---- pieces the other menus build on
// Escape without Ctrl, Alt, Meta or Mode (Shift does not matter).
bool IsPlainEscape(const CPAL::TKeySym& Key);
// The press or the release of one of the keys that choose an item (Return, Space, keypad Enter,
// and Extra when it is not 0).
bool IsChoosePress(const CPAL::TKeySym& Key, uint32_t Extra = 0);
bool IsChooseRelease(const CPAL::TKeySym& Key, uint32_t Extra = 0);
// The first item (lowest index) whose rectangle, scaled by ScaleX and ScaleY, holds (X, Y); -1
// for none.
template <class TAnyMenu>
int32_t ItemUnder(const TAnyMenu& Menu, int32_t X, int32_t Y, int32_t ScaleX = 1, int32_t ScaleY = 1) {
  const int32_t n = Menu.Count < 0 ? 0 : std::min<int32_t>(Menu.Count, int32_t(Menu.Items.size()));
  for (int32_t i = 0; i < n; ++i) {
    const size_t k = size_t(i);
    if (Menu.ItemX1[k] * ScaleX <= X && X < Menu.ItemX2[k] * ScaleX && Menu.ItemY1[k] * ScaleY <= Y &&
        Y < Menu.ItemY2[k] * ScaleY)
      return i;
  }
  return -1;
}

}  // namespace CustomMenu
