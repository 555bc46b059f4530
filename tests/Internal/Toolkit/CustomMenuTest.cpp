// The classic menus through scripted keys and mouse events: Escape-opened main menu, items run by
// Down and Return, sub-menus closed level by level, mouse clicks, and the boxes as cells.

#include "Internal/Toolkit/CustomMenu.h"

#include <gtest/gtest.h>

#include <vector>

#include "Internal/Toolkit/Dialog.h"
#include "MenuInput.h"

// Own scope: the test executables compile their files in batches.
namespace customMenuTestUnit {

namespace {

using CustomMenu::MenuCount;
using CustomMenu::Menus;

class CustomMenuTest : public kavotest::MenuInput {
protected:
  void SetUp() override {
    MenuInput::SetUp();
    CustomMenu::InitMenu();
    Route(CustomMenu::MenuHandleKeyPress, CustomMenu::MenuHandleMouse);
  }
  void TearDown() override {
    MenuCount = 0;
    MenuInput::TearDown();
  }
  void DrawMenus() {
    Frame([] {
      Globals::DrawFillChars(0, 0, 79, 49, 2);
      CustomMenu::DrawMenu();
    });
  }
  // Opens the main menu, walks to a main item with Down, chooses it, then, for a sub-menu, walks
  // to Item in it and chooses that.
  void Choose(int MainItem, int Item = -1) {
    CustomMenu::ShowMainMenu();
    Strokes(CPAL::ksDown, MainItem);
    Stroke(CPAL::ksReturn);
    if (Item < 0) return;
    Strokes(CPAL::ksDown, Item);
    Stroke(CPAL::ksReturn);
  }
};

// Every entry that leads to a page, with the page it leads to.
struct TPageEntryCase {
  int MainItem, Item;  // Item -1: an entry of the main menu itself
  TPageNumber Page;
  const char* Text;
};

constexpr TPageEntryCase PageEntries[] = {
    {2, -1, pnPatternEditor, "View Patterns"},
    {5, -1, pnOrderEditor, "View Orders+Channels"},
    {6, -1, pnVariables, "View Variables"},
    {8, -1, pnHelp, "Help!"},
    {0, 0, pnLoadModule, "Load..."},
    {0, 2, pnSaveModule, "Save Current (no file)"},
    {0, 3, pnSaveModule, "Save As..."},
    {0, 4, pnExportModule, "Export..."},
    {1, 7, pnSettings, "Driver Screen"},
    {3, 0, pnSampleList, "Sample List"},
    {3, 1, pnLoadSample, "Sample Library"},
    {4, 0, pnInstrumentList, "Instrument List"},
    {4, 1, pnLoadInstrument, "Instrument Library"},
    {7, 0, pnModularEditor, "Modular Editor"},
    {7, 1, pnMessageEditor, "Message Editor"},
    {7, 2, pnPalette, "Palette Editor"},
};

TEST_F(CustomMenuTest, DownAndReturnRunEveryPageEntryAndCloseTheMenus) {
  for (const TPageEntryCase& c : PageEntries) {
    Globals::CurrentPage = pnEmpty;
    Choose(c.MainItem, c.Item);
    EXPECT_EQ(Globals::CurrentPage, c.Page) << c.Text;
    EXPECT_EQ(MenuCount, 0) << c.Text;
  }
}

TEST_F(CustomMenuTest, SubMenuEntriesOpenTheirMenuAboveTheMainMenu) {
  const std::vector<std::pair<int, CustomMenu::TMenu*>> subs{{0, &CustomMenu::MenuFileMenu},
                                                             {1, &CustomMenu::MenuPlaybackMenu},
                                                             {3, &CustomMenu::MenuSampleMenu},
                                                             {4, &CustomMenu::MenuInstrumentMenu},
                                                             {7, &CustomMenu::MenuExtendedMenu}};
  for (const auto& [item, menu] : subs) {
    menu->Selected = 2;  // left over from an earlier visit
    Choose(item);
    ASSERT_EQ(MenuCount, 2) << item;
    EXPECT_EQ(Menus[0], &CustomMenu::MenuMainMenu);
    EXPECT_EQ(Menus[1], menu);
    EXPECT_EQ(menu->Selected, 0);
    EXPECT_EQ(menu->PressedItem, -1);
    EXPECT_EQ(CustomMenu::MenuMainMenu.Selected, item);
  }
}

TEST_F(CustomMenuTest, EscapeClosesLevelByLevelAndCtrlEscapeDoesNothing) {
  CustomMenu::ShowMainMenu();
  Strokes(CPAL::ksDown, 3);
  Stroke(CPAL::ksReturn);
  ASSERT_EQ(MenuCount, 2);
  ASSERT_EQ(Menus[1], &CustomMenu::MenuSampleMenu);
  Stroke(CPAL::ksEscape, CPAL::ModCtrl);
  Stroke(CPAL::ksEscape, CPAL::ModAlt);
  EXPECT_EQ(MenuCount, 2);
  Stroke(CPAL::ksEscape, CPAL::ModShift);  // Shift does not matter
  EXPECT_EQ(MenuCount, 1);
  EXPECT_EQ(CustomMenu::MenuMainMenu.Selected, 3) << "the main menu keeps its highlight";
  Stroke(CPAL::ksEscape);
  EXPECT_EQ(MenuCount, 0);
  Stroke(CPAL::ksReturn);  // nothing is open: nothing happens
  EXPECT_EQ(MenuCount, 0);
  EXPECT_EQ(Globals::CurrentPage, pnEmpty);
}

TEST_F(CustomMenuTest, ArrowsStopAtTheEndsHomeAndEndJump) {
  CustomMenu::ShowMainMenu();
  const CustomMenu::TMenu& m = CustomMenu::MenuMainMenu;
  Stroke(CPAL::ksUp);
  EXPECT_EQ(m.Selected, 0);
  Stroke(CPAL::ksEnd);
  EXPECT_EQ(m.Selected, 8);
  Stroke(CPAL::ksDown);
  EXPECT_EQ(m.Selected, 8);
  Stroke(CPAL::ksHome);
  EXPECT_EQ(m.Selected, 0);
  Stroke(CPAL::ksPageDown);  // not a menu key
  EXPECT_EQ(m.Selected, 0);
  EXPECT_EQ(MenuCount, 1);
}

TEST_F(CustomMenuTest, HeldReturnDrawsTheItemPressedAndRunsItOnRelease) {
  CustomMenu::ShowMainMenu();
  Strokes(CPAL::ksDown, 2);
  Hold(CPAL::ksReturn);
  EXPECT_EQ(CustomMenu::MenuMainMenu.PressedItem, 2);
  EXPECT_EQ(Globals::CurrentPage, pnEmpty) << "nothing runs before the release";
  DrawMenus();
  // Item 2's button: cells (8, 24) to (37, 26); sunken, so its top-left corner is dark.
  ExpectCell(8, 24, {128, 1, 2}, "pressed item");
  ExpectCell(8, 21, {128, 3, 2}, "raised item");
  ExpectCell(10, 25, {'V', 3, 2}, "highlighted text");
  Release(CPAL::ksReturn);
  EXPECT_EQ(Globals::CurrentPage, pnPatternEditor);
  EXPECT_EQ(MenuCount, 0);
  // Keypad Enter and Space choose as Return does.
  CustomMenu::ShowMainMenu();
  Strokes(CPAL::ksDown, 6);
  Stroke(CPAL::ksKeypadEnter);
  EXPECT_EQ(Globals::CurrentPage, pnVariables);
  CustomMenu::ShowMainMenu();
  Strokes(CPAL::ksDown, 8);
  Stroke(CPAL::ksSpace);
  EXPECT_EQ(Globals::CurrentPage, pnHelp);
}

TEST_F(CustomMenuTest, TheBoxesAndItemsLieWhereTheLayoutPutsThem) {
  CustomMenu::ShowMainMenu();
  DrawMenus();
  EXPECT_EQ(Cells->Unrecognised, 0);
  // Main menu: X 6, Y 14, width 26, 9 items: columns 6..39, rows 14..46.
  ExpectCell(6, 14, {142, 3, 2}, "thick frame");
  ExpectCell(39, 46, {149, 3, 2}, "thick frame");
  ExpectCell(7, 15, {128, 1, 2}, "thin frame");
  ExpectCell(38, 45, {135, 1, 2}, "thin frame");
  EXPECT_EQ(Text(12, 16, 10), " Main Menu");
  ExpectCell(12, 16, {' ', 3, 2}, "title");
  ExpectCell(8, 18, {128, 3, 2}, "first item, raised");
  ExpectCell(37, 20, {135, 1, 2}, "first item, raised");
  ExpectCell(9, 19, {0, 0, 2}, "blank before the text");
  ExpectCell(36, 19, {0, 0, 2}, "blank after the text");
  EXPECT_EQ(Text(10, 19, 26), "File Menu...              ");
  ExpectCell(10, 19, {'F', 3, 2}, "highlighted item");
  ExpectCell(10, 22, {'P', 0, 2}, "other item");
  EXPECT_EQ(Text(10, 43, 26), "Help!                 (F1)");
  const CustomMenu::TMenu& m = CustomMenu::MenuMainMenu;
  EXPECT_EQ(m.ItemX1[0], 8);
  EXPECT_EQ(m.ItemX2[0], 36);
  EXPECT_EQ(m.ItemY1[0], 18);
  EXPECT_EQ(m.ItemY2[0], 20);
  EXPECT_EQ(m.ItemY1[8], 42);
  EXPECT_EQ(m.ItemY2[8], 44);

  // The file menu (X 25, Y 16, width 22, 7 items) over it: columns 25..54, rows 16..42.
  CustomMenu::ShowFileMenu();
  Strokes(CPAL::ksDown, 2);
  DrawMenus();
  SavePNG("ClassicMenu.png");
  EXPECT_EQ(Cells->Unrecognised, 0);
  ExpectCell(25, 16, {142, 3, 2}, "file menu frame");
  ExpectCell(54, 42, {149, 3, 2}, "file menu frame");
  EXPECT_EQ(Text(31, 18, 9), "File Menu");
  EXPECT_EQ(Text(29, 27, 22), "Save Current  (Ctrl-S)");
  ExpectCell(29, 27, {'S', 3, 2}, "highlighted file item");
  ExpectCell(29, 21, {'L', 0, 2}, "other file item");
  ExpectCell(10, 19, {'F', 3, 2}, "the main menu stays visible left of the file menu");
}

TEST_F(CustomMenuTest, EveryItemTextIsAsWideAsItsMenu) {
  for (const CustomMenu::TMenu* m : {&CustomMenu::MenuMainMenu, &CustomMenu::MenuFileMenu, &CustomMenu::MenuPlaybackMenu,
                                     &CustomMenu::MenuSampleMenu, &CustomMenu::MenuInstrumentMenu,
                                     &CustomMenu::MenuExtendedMenu})
    for (int i = 0; i < m->Count; ++i) EXPECT_EQ(int(m->Items[size_t(i)].size()), m->Width) << m->Items[size_t(i)];
  EXPECT_EQ(CustomMenu::MenuPlaybackMenu.Count, 9);
  EXPECT_EQ(CustomMenu::MenuFileMenu.Items[6], "Quit          (Ctrl-Q)");
}

TEST_F(CustomMenuTest, MouseClicksChooseAndARightClickClosesOneLevel) {
  CustomMenu::ShowMainMenu();
  // Not drawn yet: opening laid the items out. "Sample Menu..." is item 3: cells 8..35 by 27..28.
  Press(PX(20), PY(28));
  EXPECT_EQ(CustomMenu::MenuMainMenu.Selected, 3);
  EXPECT_EQ(CustomMenu::MenuMainMenu.PressedItem, 3);
  ReleaseAt(PX(20), PY(28));
  ASSERT_EQ(MenuCount, 2);
  EXPECT_EQ(Menus[1], &CustomMenu::MenuSampleMenu);
  Press(PX(70), PY(5), 3);
  EXPECT_EQ(MenuCount, 2) << "a right press alone closes nothing";
  ReleaseAt(PX(70), PY(5), 3);
  EXPECT_EQ(MenuCount, 1);
  // The pixel just right of an item's last column is outside it.
  MoveTo(36 * 8, PY(19));
  EXPECT_EQ(CustomMenu::MenuMainMenu.Selected, 3);
  MoveTo(36 * 8 - 1, PY(19));
  EXPECT_EQ(CustomMenu::MenuMainMenu.Selected, 0);
  // The rectangles are cells: with 16-pixel cells the same item lies twice as far in.
  GlobalData::FontWidth = GlobalData::FontHeight = 16;
  CustomMenu::MenuHandleMouse(8 * 16, 27 * 16, 0);
  const int32_t scaled = CustomMenu::MenuMainMenu.Selected;
  GlobalData::FontWidth = GlobalData::FontHeight = 8;
  EXPECT_EQ(scaled, 3);
}

TEST_F(CustomMenuTest, ReleasingTheLeftButtonOutsideTheItemsChoosesTheLastHighlight) {
  CustomMenu::ShowMainMenu();
  DrawMenus();
  Strokes(CPAL::ksDown, 6);
  Press(2, 2);
  ReleaseAt(2, 2);
  EXPECT_EQ(Globals::CurrentPage, pnVariables);
  EXPECT_EQ(MenuCount, 0);
}

TEST_F(CustomMenuTest, SaveCurrentSavesOnlyASongTiedToItsFile) {
  struct TCase {
    const char* Name;
    bool OwnFile;
    bool Saves;
  } cases[] = {{"", true, false}, {"   ", true, false}, {"/songs/a.it", false, false}, {"/songs/a.it", true, true}};
  for (const TCase& c : cases) {
    Globals::CurrentPage = pnEmpty;
    Globals::DoSaveTrack = false;
    Globals::ToSave.clear();
    Globals::SongFile.TrackFileName = c.Name;
    Globals::SongFile.OwnFile = c.OwnFile;
    Choose(0, 2);
    EXPECT_EQ(Globals::DoSaveTrack, c.Saves) << c.Name;
    EXPECT_EQ(Globals::ToSave, c.Saves ? c.Name : "") << c.Name;
    EXPECT_EQ(Globals::CurrentPage, c.Saves ? pnEmpty : pnSaveModule) << c.Name;
    EXPECT_EQ(MenuCount, 0);
  }
}

TEST_F(CustomMenuTest, PlaybackEntriesStartAndStopTheSong) {
  TEngineTrack& t = *Globals::Track;
  t.NextOrder = 5, t.NextRow = 7, t.PatternPlayMode = true;
  Choose(1, 1);  // Play Song
  EXPECT_TRUE(t.Playing);
  EXPECT_EQ(t.NextOrder, 0);
  EXPECT_EQ(t.NextRow, 0);
  EXPECT_EQ(t.CurrentOrder, -1);
  EXPECT_FALSE(t.PatternPlayMode);
  EXPECT_EQ(MenuCount, 0);

  Choose(1, 5);  // Stop
  EXPECT_FALSE(t.Playing);

  // Show Infopage starts a stopped song; a playing one only changes the page.
  t.NextOrder = 5;
  Choose(1, 0);
  EXPECT_EQ(Globals::CurrentPage, pnInfo);
  EXPECT_TRUE(t.Playing);
  EXPECT_EQ(t.NextOrder, 0);
  t.NextOrder = 5;
  Globals::CurrentPage = pnEmpty;
  Choose(1, 0);
  EXPECT_EQ(Globals::CurrentPage, pnInfo);
  EXPECT_EQ(t.NextOrder, 5);

  // Play Pattern plays the editor's pattern alone.
  Globals::EditorPosition.Pattern = 3;
  Choose(1, 2);
  EXPECT_TRUE(t.Playing);
  EXPECT_TRUE(t.PatternPlayMode);
  EXPECT_EQ(t.CurrentPattern, 3);
}

TEST_F(CustomMenuTest, DialogEntriesOpenTheirDialogAndCloseTheMenus) {
  Dialog::InitDialog();
  const struct {
    int MainItem, Item;
    const char* Caption;  // null: only that a dialog opened
  } cases[] = {{0, 6, "Exit KavoTracker?"}, {3, 2, "Samples reloaded"}, {1, 8, nullptr}};
  for (const auto& c : cases) {
    Choose(c.MainItem, c.Item);
    EXPECT_EQ(MenuCount, 0);
    ASSERT_EQ(Dialog::DialogCount, 1) << c.MainItem << "/" << c.Item;
    ASSERT_NE(Dialog::Dialogs[0].DialogBox, nullptr);
    if (c.Caption != nullptr) EXPECT_EQ(Dialog::Dialogs[0].DialogBox->Caption, c.Caption);
    Dialog::DialogDestroy();
  }
  // Opening a dialog closes an open menu.
  CustomMenu::ShowMainMenu();
  CustomMenu::ShowSampleMenu();
  Dialog::CreateOKDialog("Something happened");
  EXPECT_EQ(MenuCount, 0);
  Dialog::DoneDialog();
  EXPECT_FALSE(Globals::TerminateTracker) << "the quit dialog was never answered";
}

TEST_F(CustomMenuTest, OutOfRangeIndexesDoNothing) {
  CustomMenu::ShowMainMenu();
  CustomMenu::ProcMainMenu(-1);
  CustomMenu::ProcMainMenu(9);
  CustomMenu::ProcInstrumentMenu(2);
  EXPECT_EQ(MenuCount, 1);
  EXPECT_EQ(Globals::CurrentPage, pnEmpty);
}

}  // namespace

}  // namespace customMenuTestUnit
