/*
 * Keeps the classic menus as a stack: Menus points to the open boxes, MenuCount is the depth, and
 * the top box receives the input. InitMenu has to run first, because it copies the entry tables
 * into the menu records and sets their Proc. Choosing an item passes its index through Proc to
 * MenuRunEntry, which calls the table's action. That action either opens a sub-menu at level 1 or
 * does its work, after which the stack is emptied. Drawing walks the stack from the bottom up.
 */
#include "Internal/Toolkit/CustomMenu.h"

#include <span>

#include "Internal/Toolkit/Dialog.h"
#include "Internal/State/Globals.h"

namespace CustomMenu {

TMenu MenuMainMenu, MenuFileMenu, MenuPlaybackMenu, MenuSampleMenu, MenuInstrumentMenu, MenuExtendedMenu;
std::array<TMenu*, MaxMenuLevels> Menus{};

// ---------------------------------------------------------------- shared actions

void ShowNewSong() {
  if (ShowNewSongDialog != nullptr) ShowNewSongDialog();
}

void SaveCurrent() {
  const std::string& name = Globals::SongFile.TrackFileName;
  // An empty name, or one of spaces and tabs, gives npos here, so the save page opens instead of a
  // save without a usable name.
  const bool blank = name.find_first_not_of(" \t") == std::string::npos;
  // The song's file flag: set by a load or a save of the song's own format, cleared by a new song.
  if (!blank && Globals::Track && Globals::SongFile.OwnFile) {
    Globals::ToSave = name;
    Globals::DoSaveTrack = true;
    Globals::QuickSave = true;
  } else {
    ShowPage<pnSaveModule>();
  }
}

void ShowInfoPage() {
  ShowPage<pnInfo>();
  if (Globals::Track && !Globals::Track->Playing) Globals::DoPlaySong();
}

void ReinitSoundcard() {
  Globals::SoundSystem.ReinitSoundDevice(false);
  Dialog::ShowReinitSoundcardDialog();
}

// ---------------------------------------------------------------- the menus

namespace {

// One routine for every menu's table: a choice outside the table (none is made) does nothing.
void MenuRunEntry(std::span<const TMenuEntry> Entries, int32_t Selected) {
  if (Selected < 0 || size_t(Selected) >= Entries.size()) return;
  const TMenuEntry& e = Entries[size_t(Selected)];
  // The action runs before the closing. Entries that open a sub-menu have Closes false, since a
  // reset here would undo the MenuCount of 2 that MenuOpenSub has just set.
  if (e.Action != nullptr) e.Action();
  if (e.Closes) MenuCount = 0;
}

template <size_t N>
void MenuFill(TMenu& Menu, int32_t X, int32_t Y, int32_t Width, const char* Title,
              const std::array<TMenuEntry, N>& Entries, TMenuProc Proc) {
  // A table with more than 16 entries fails to compile instead of overrunning Items.
  static_assert(N <= size_t(MaxMenuItems));
  TMenu fresh;
  Menu = std::move(fresh);
  Menu.X = X, Menu.Y = Y, Menu.Width = Width, Menu.Count = int32_t(N), Menu.Title = Title, Menu.Proc = Proc;
  for (size_t i = 0; i < N; ++i) Menu.Items[i] = std::string(Entries[i].Text);
}

// The item rectangles in cells, as drawing records them; a menu is laid out when it opens, so that
// mouse events that arrive before the next frame find its items.
void MenuLayout(TMenu& M) {
  const int32_t n = std::clamp(M.Count, 0, MaxMenuItems);
  for (int32_t i = 0; i < n; ++i) {
    const size_t k = size_t(i);
    // For the File menu at X 25, Y 16 and Width 22, item 0 covers columns 27 to 50 and rows 20 and
    // 21, and item 1 starts at row 23. The ends are exclusive, so the third row of an item's box
    // does not respond to the mouse.
    M.ItemX1[k] = M.X + 2;
    M.ItemX2[k] = M.X + M.Width + 4;
    M.ItemY1[k] = M.Y + 4 + 3 * i;
    M.ItemY2[k] = M.Y + 6 + 3 * i;
  }
}

void MenuOpen(TMenu& Menu) {
  MenuLayout(Menu);
  Menu.Selected = 0;
  Menu.PressedItem = -1;
  Menu.HeldItem = -1;
  Globals::DoRedraw = true;
}

void MenuOpenSub(TMenu& Menu) {
  // Level 0 is left alone, so the main menu stays underneath and Escape returns to it. Another
  // sub-menu replaces level 1 rather than stacking up.
  Menus[1] = &Menu;
  MenuCount = 2;
  MenuOpen(Menu);
}

TMenu* MenuTop() {
  if (MenuCount < 1 || MenuCount > MaxMenuLevels) return nullptr;
  return Menus[size_t(MenuCount - 1)];
}

}  // namespace

// TMenuProc is a plain function pointer and cannot carry a table, so each menu has a small
// function that names its own.
void ProcMainMenu(int32_t Selected) { MenuRunEntry(MainMenuEntries, Selected); }
void ProcFileMenu(int32_t Selected) { MenuRunEntry(FileMenuEntries, Selected); }
void ProcPlaybackMenu(int32_t Selected) { MenuRunEntry(PlaybackMenuEntries, Selected); }
void ProcSampleMenu(int32_t Selected) { MenuRunEntry(SampleMenuEntries, Selected); }
void ProcInstrumentMenu(int32_t Selected) { MenuRunEntry(InstrumentMenuEntries, Selected); }
void ProcExtendedMenu(int32_t Selected) { MenuRunEntry(ExtendedMenuEntries, Selected); }

void InitMenu() {
  // Positions and widths are in cells. The width equals the length of the padded entry texts, 22
  // for the File menu, which lines up the key names at the right.
  MenuFill(MenuMainMenu, 6, 14, 26, " Main Menu", MainMenuEntries, ProcMainMenu);
  MenuFill(MenuFileMenu, 25, 16, 22, "File Menu", FileMenuEntries, ProcFileMenu);
  MenuFill(MenuPlaybackMenu, 25, 16, 27, " Playback Menu", PlaybackMenuEntries, ProcPlaybackMenu);
  MenuFill(MenuSampleMenu, 25, 23, 25, "Sample Menu", SampleMenuEntries, ProcSampleMenu);
  MenuFill(MenuInstrumentMenu, 20, 23, 29, "Instrument Menu", InstrumentMenuEntries, ProcInstrumentMenu);
  MenuFill(MenuExtendedMenu, 20, 32, 25, " Extended Menu", ExtendedMenuEntries, ProcExtendedMenu);
  Menus.fill(nullptr);
  MenuCount = 0;
}

void DoneMenu() {}

void ShowMainMenu() {
  Menus.fill(nullptr);
  Menus[0] = &MenuMainMenu;
  MenuCount = 1;
  MenuOpen(MenuMainMenu);
}

void ShowFileMenu() { MenuOpenSub(MenuFileMenu); }
void ShowPlaybackMenu() { MenuOpenSub(MenuPlaybackMenu); }
void ShowSampleMenu() { MenuOpenSub(MenuSampleMenu); }
void ShowInstrumentMenu() { MenuOpenSub(MenuInstrumentMenu); }
void ShowExtendedMenu() { MenuOpenSub(MenuExtendedMenu); }

// ---------------------------------------------------------------- drawing

void DrawMenuInternally(TMenu& M) {
  const int32_t x = M.X, y = M.Y, w = M.Width;
  const int32_t n = std::clamp(M.Count, 0, MaxMenuItems);
  MenuLayout(M);
  for (int32_t i = n - 1; i >= 0; --i) {
    const size_t k = size_t(i);
    const int32_t top = y + 4 + 3 * i, row = top + 1;
    const bool pressed = i == M.PressedItem || i == M.HeldItem;
    Globals::DrawBox(x + 2, top, x + w + 5, top + 2, pressed ? bsCorneredSunken : bsCorneredRaised, 2);
    Globals::DrawFillChars(x + 4, row, x + w + 4, row, 2);
    Globals::DrawTextLen(M.Items[k], w, x + 4, row, i == M.Selected ? 3 : 0, 2);
    Globals::DrawChar(0, x + 3, row, 0, 2);
    Globals::DrawChar(0, x + w + 4, row, 0, 2);
  }
  // The frame grows by three rows per item. With Y 23 and two items the last button ends at row
  // 32, the inner frame at 33 and the outer one at 34.
  Globals::DrawBox(x, y, x + w + 7, y + 5 + 3 * n, bsThickOuterLight, 2);
  Globals::DrawBox(x + 1, y + 1, x + w + 6, y + 4 + 3 * n, bsThinOuterDark, 2);
  Globals::DrawFillChars(x + 2, y + 2, x + w + 5, y + 3, 2);
  Globals::DrawText(M.Title, x + 6, y + 2, 3, 2);
}

void DrawMenu() {
  const int32_t n = std::min(MenuCount, MaxMenuLevels);
  for (int32_t i = 0; i < n; ++i)
    if (Menus[size_t(i)] != nullptr) DrawMenuInternally(*Menus[size_t(i)]);
}

// ---------------------------------------------------------------- input

bool IsPlainEscape(const CPAL::TKeySym& Key) {
  return Key.Pressed && Key.Sym == CPAL::ksEscape && !(Key.Modifiers & (CPAL::ModCtrl | CPAL::ModAltMetaMode));
}

namespace {

bool MenuIsChooseKey(uint32_t Sym, uint32_t Extra) {
  // Extra 0 stands for no extra key; without the test a Sym of 0 would count as a choice.
  return Sym == CPAL::ksReturn || Sym == CPAL::ksSpace || Sym == CPAL::ksKeypadEnter || (Extra != 0 && Sym == Extra);
}

}  // namespace

bool IsChoosePress(const CPAL::TKeySym& Key, uint32_t Extra) {
  return Key.Pressed && MenuIsChooseKey(Key.Sym, Extra);
}

bool IsChooseRelease(const CPAL::TKeySym& Key, uint32_t Extra) {
  return (Key.Sym & CPAL::KeyUpFlag) != 0 && MenuIsChooseKey(Key.Sym & ~CPAL::KeyUpFlag, Extra);
}

// The choose keys act in two steps: the press marks the item, the release runs whatever is
// selected by then. Up and Down stop at the ends instead of wrapping.
void MenuHandleKeyPress(CPAL::PKeySym Key) {
  TMenu* m = MenuTop();
  if (Key == nullptr || m == nullptr) return;
  m->PressedItem = -1;
  if (IsChoosePress(*Key)) {
    m->PressedItem = m->Selected;
  } else if (IsChooseRelease(*Key)) {
    if (m->Proc != nullptr) m->Proc(m->Selected);
    m->PressedItem = -1;
  } else if (IsPlainEscape(*Key)) {
    --MenuCount;
  } else if (Key->Pressed) {
    switch (Key->Sym) {
      case CPAL::ksUp: m->Selected = std::max(m->Selected - 1, 0); break;
      case CPAL::ksDown: m->Selected = std::min(m->Selected + 1, m->Count - 1); break;
      case CPAL::ksHome: m->Selected = 0; break;
      case CPAL::ksEnd: m->Selected = m->Count - 1; break;
      default: break;
    }
  }
  Globals::DoRedraw = true;
}

void MenuHandleMouse(int32_t X, int32_t Y, int32_t Button) {
  TMenu* m = MenuTop();
  if (m == nullptr) return;
  // The rectangles are in cells and the pointer in pixels, hence the font size as scale: with
  // 8-pixel cells, columns 27 to 50 become pixels 216 to 407.
  const int32_t under = ItemUnder(*m, X, Y, GlobalData::FontWidth, GlobalData::FontHeight);
  // Plain moves get here too, so the highlight follows the pointer; outside the items it stays
  // where it was.
  if (under >= 0) m->Selected = under;
  if (Button == -3) {
    --MenuCount;
  } else if (Button == -1) {
    // Wherever the pointer is: releasing outside the items chooses the item highlighted last.
    m->PressedItem = -1;
    if (m->Proc != nullptr) m->Proc(m->Selected);
  } else if (Button == 1) {
    m->PressedItem = m->Selected;
  }
  Globals::DoRedraw = true;
}

}  // namespace CustomMenu
