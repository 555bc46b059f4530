// The top menu bar through scripted mouse events and keys: the bar shown by the pointer, lists
// opened and switched along the bar, items chosen by click and by drag, keyboard navigation with
// its wrap-around, and the panels' geometry and colours in the drawn picture.

#include "Internal/Toolkit/CustomTopMenu.h"

#include <gtest/gtest.h>

#include "MenuInput.h"

// Own scope: the test executables compile their files in batches.
namespace customTopMenuTestUnit {

namespace {

using namespace CustomTopMenu;

class CustomTopMenuTest : public kavotest::MenuInput {
protected:
  void SetUp() override {
    MenuInput::SetUp();
    InitTopMenu();
    Route(TopMenuHandleKeyPress, TopMenuHandleMouse);
  }
  void TearDown() override {
    TopMenuCount = 0;
    TopMenuVisible = TopMenuActive = false;
    MenuInput::TearDown();
  }
  void DrawBar() {
    Frame([] {
      Globals::DrawFillChars(0, 0, 79, 49, 0);
      DrawTopMenu();
    });
  }
  void Click(int32_t X, int32_t Y) {
    Press(X, Y);
    ReleaseAt(X, Y);
  }
};

// Bar titles start 8 pixels in, one blank cell apart (8-pixel cells): File 8, Playback 48,
// Pages 120, Help 168; the bar is FontHeight + 6 = 14 pixel rows high.
TEST_F(CustomTopMenuTest, ThePointerOnTheTopRowsShowsTheBar) {
  MoveTo(300, 13);
  EXPECT_TRUE(TopMenuVisible);
  DrawBar();
  const TTopMenu& bar = TopMenuMainMenu;
  const int32_t starts[] = {8, 48, 120, 168};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(bar.ItemX1[size_t(i)], starts[i]);
    EXPECT_EQ(bar.ItemY2[size_t(i)], 13);
  }
  EXPECT_EQ(bar.ItemX2[1], 48 + 8 * 8);
  EXPECT_EQ(bar.Width, 640);
  EXPECT_EQ(bar.Height, 13);
  EXPECT_EQ(PaletteAt(300, 6), 2) << "the bar's ground";
  EXPECT_EQ(PaletteAt(300, 30), 0) << "the page below the bar";
  EXPECT_TRUE(AnyPixel(8, 4, 8 + 32, 12, 3)) << "File, the highlighted title";
  EXPECT_FALSE(AnyPixel(8, 4, 8 + 32, 12, 0));
  EXPECT_TRUE(AnyPixel(48, 4, 48 + 64, 12, 0)) << "Playback, a plain title";
  MoveTo(300, 14);
  EXPECT_FALSE(TopMenuVisible);
  DrawBar();
  EXPECT_EQ(PaletteAt(300, 6), 0) << "hidden again";

  // Without the mouse the bar shows for one more frame at most.
  MoveTo(300, 5);
  Globals::MouseActive = false;
  DrawBar();
  EXPECT_FALSE(TopMenuVisible);
}

TEST_F(CustomTopMenuTest, AClickOnATitleOpensItsListAndMovingAlongTheBarSwitchesIt) {
  MoveTo(130, 5);
  DrawBar();
  Click(130, 5);
  ASSERT_EQ(TopMenuCount, 1);
  EXPECT_EQ(TopMenus[0], &TopMenuPagesMenu);
  EXPECT_EQ(TopMenuPagesMenu.X, 119);
  EXPECT_EQ(TopMenuPagesMenu.Y, 14);
  MoveTo(170, 5);
  ASSERT_EQ(TopMenuCount, 1);
  EXPECT_EQ(TopMenus[0], &TopMenuHelpMenu);
  EXPECT_EQ(TopMenuHelpMenu.X, 167);
  DrawBar();
  // Leaving the bar keeps the open list (and the bar) on screen.
  MoveTo(400, 300);
  EXPECT_FALSE(TopMenuVisible);
  DrawBar();
  EXPECT_EQ(PaletteAt(300, 6), 2);
}

TEST_F(CustomTopMenuTest, ClickingAListItemRunsItAndClosesEverything) {
  MoveTo(130, 5);
  DrawBar();
  Click(130, 5);
  DrawBar();
  // Pages list at (119, 14): item i spans y 18 + 12 i .. 29 + 12 i; item 2 is the pattern editor.
  const TTopMenu& pages = TopMenuPagesMenu;
  EXPECT_EQ(pages.ItemY1[2], 42);
  EXPECT_EQ(pages.ItemY2[2], 53);
  EXPECT_EQ(pages.ItemX1[2], 123);
  EXPECT_EQ(pages.ItemX2[2], 127 + 41 * 8);
  EXPECT_EQ(pages.Width, 41 * 8 + 4);
  EXPECT_EQ(pages.Height, 18 * 12 + 8);
  Click(200, 45);
  EXPECT_EQ(Globals::CurrentPage, pnPatternEditor);
  EXPECT_EQ(TopMenuCount, 0);
  EXPECT_FALSE(TopMenuVisible);
  EXPECT_FALSE(TopMenuActive);
}

TEST_F(CustomTopMenuTest, PressingOnATitleDraggingAndReleasingOnAnEntryRunsIt) {
  MoveTo(10, 5);
  DrawBar();
  Click(10, 5);  // the File list
  DrawBar();
  Press(50, 5);  // on "Playback": its list replaces the File list
  ASSERT_EQ(TopMenus[0], &TopMenuPlaybackMenu);
  // Playback list at (47, 14), not drawn yet; item 5 (Stop) spans y 78 .. 89.
  Globals::Track->Playing = true;
  MoveTo(60, 70);
  MoveTo(60, 80);
  EXPECT_EQ(TopMenuPlaybackMenu.Selected, 5);
  ReleaseAt(60, 80);
  EXPECT_FALSE(Globals::Track->Playing);
  EXPECT_EQ(TopMenuCount, 0);
}

TEST_F(CustomTopMenuTest, APressOutsideAnOpenListClosesItWithoutChoosing) {
  MoveTo(130, 5);
  DrawBar();
  Click(130, 5);
  DrawBar();
  Click(600, 300);
  EXPECT_EQ(TopMenuCount, 0);
  EXPECT_EQ(Globals::CurrentPage, pnEmpty);
  // A release over an item without a press inside the list chooses nothing.
  ShowTopPagesMenu();
  DrawBar();
  TopMenuHandleMouse(200, 45, -1);
  EXPECT_EQ(Globals::CurrentPage, pnEmpty);
  EXPECT_EQ(TopMenuCount, 1);
  // A right release closes the list.
  TopMenuHandleMouse(200, 45, -3);
  EXPECT_EQ(TopMenuCount, 0);
}

TEST_F(CustomTopMenuTest, KeysMoveAlongTheBarAndWrapInsideALIst) {
  ShowTopMainMenu();
  EXPECT_TRUE(TopMenuActive);
  const TTopMenu& bar = TopMenuMainMenu;
  Strokes(CPAL::ksRight, 5);
  EXPECT_EQ(bar.Selected, 3) << "not beyond the last title";
  Stroke(CPAL::ksHome);
  EXPECT_EQ(bar.Selected, 0);
  Stroke(CPAL::ksLeft);
  EXPECT_EQ(bar.Selected, 0);
  Stroke(CPAL::ksEnd);
  Stroke(CPAL::ksLeft);
  EXPECT_EQ(bar.Selected, 2);
  Hold(CPAL::ksDown);
  EXPECT_EQ(bar.PressedItem, 2);
  EXPECT_EQ(TopMenuCount, 0) << "the list opens on the release";
  Release(CPAL::ksDown);
  ASSERT_EQ(TopMenuCount, 1);
  ASSERT_EQ(TopMenus[0], &TopMenuPagesMenu);
  EXPECT_EQ(TopMenuPagesMenu.Selected, 0) << "the release that opened the list chose nothing";
  EXPECT_EQ(Globals::CurrentPage, pnEmpty);

  const TTopMenu& pages = TopMenuPagesMenu;
  Stroke(CPAL::ksUp);
  EXPECT_EQ(pages.Selected, 17) << "Up on the first item wraps to the last";
  Stroke(CPAL::ksDown);
  EXPECT_EQ(pages.Selected, 0);
  Strokes(CPAL::ksDown, 16);
  Stroke(CPAL::ksPageDown);
  EXPECT_EQ(pages.Selected, 2) << "four steps down from 16 of 18";
  Stroke(CPAL::ksPageUp);
  EXPECT_EQ(pages.Selected, 16);
  Stroke(CPAL::ksEnd);
  EXPECT_EQ(pages.Selected, 17);

  Stroke(CPAL::ksRight);
  ASSERT_EQ(TopMenus[0], &TopMenuHelpMenu);
  TopMenuHelpMenu.Selected = 1;
  Stroke(CPAL::ksRight);
  EXPECT_EQ(TopMenus[0], &TopMenuHelpMenu) << "Right on the last title opens it again";
  EXPECT_EQ(TopMenuHelpMenu.Selected, 0);
  Stroke(CPAL::ksLeft);
  EXPECT_EQ(TopMenus[0], &TopMenuPagesMenu);

  Stroke(CPAL::ksEscape, CPAL::ModCtrl);
  EXPECT_EQ(TopMenuCount, 1);
  Stroke(CPAL::ksEscape);
  EXPECT_EQ(TopMenuCount, 0) << "back to the bar";
  EXPECT_TRUE(TopMenuActive);
  Stroke(CPAL::ksEscape);
  EXPECT_FALSE(TopMenuActive);
}

TEST_F(CustomTopMenuTest, ReturnOnAListItemRunsItAndHoldingItDrawsItPressed) {
  ShowTopMainMenu();
  Stroke(CPAL::ksEnd);
  Stroke(CPAL::ksReturn);
  ASSERT_EQ(TopMenus[0], &TopMenuHelpMenu);
  Stroke(CPAL::ksDown);
  Hold(CPAL::ksReturn);
  DrawBar();
  SavePNG("TopMenu.png");
  const TTopMenu& help = TopMenuHelpMenu;
  EXPECT_EQ(help.PressedItem, 1);
  // Help list at (167, 14): item 0 (y 18..25) on the ground colour, item 1 (y 30..37) pressed.
  EXPECT_EQ(PaletteAt(169, 20), 2);
  EXPECT_EQ(PaletteAt(169, 32), 1);
  EXPECT_TRUE(AnyPixel(171, 30, 171 + 17 * 8, 38, 3)) << "the highlighted item's text";
  EXPECT_TRUE(AnyPixel(171, 18, 171 + 17 * 8, 26, 0)) << "a plain item's text";
  Release(CPAL::ksReturn);
  EXPECT_EQ(Globals::CurrentPage, pnAbout);
  EXPECT_EQ(TopMenuCount, 0);
  EXPECT_FALSE(TopMenuActive);
}

TEST_F(CustomTopMenuTest, EveryListEntryLeadsWhereItsTableSays) {
  // The Pages menu, by hand: the page each item opens.
  const TPageNumber pages[18] = {
      pnHelp, pnMIDIScreen, pnPatternEditor, pnSampleList, pnSampleEditor, pnLoadSample,
      pnInstrumentList, pnLoadInstrument, pnInfo, pnSettings, pnLoadModule, pnModularEditor,
      pnMessageEditor, pnSaveModule, pnOrderEditor, pnSystemInfo, pnVariables, pnPalette
  };
  for (int i = 0; i < 18; ++i) {
    Globals::CurrentPage = pnEmpty;
    ShowTopPagesMenu();
    ProcPagesMenu(i);
    EXPECT_EQ(Globals::CurrentPage, pages[i]) << TopMenuPagesMenu.Items[size_t(i)];
    EXPECT_EQ(TopMenuCount, 0);
  }
  ProcHelpMenu(1);
  EXPECT_EQ(Globals::CurrentPage, pnAbout);
  Globals::CurrentPage = pnEmpty;
  ProcFileMenu(3);  // Save As...
  EXPECT_EQ(Globals::CurrentPage, pnSaveModule);
  ProcPlaybackMenu(1);  // Play Song
  EXPECT_TRUE(Globals::Track->Playing);
  ProcPagesMenu(18);
  ProcFileMenu(-1);
  EXPECT_EQ(Globals::CurrentPage, pnSaveModule);
  for (const TTopMenu* m : {&TopMenuFileMenu, &TopMenuPlaybackMenu, &TopMenuPagesMenu, &TopMenuHelpMenu})
    for (int i = 1; i < m->Count; ++i) EXPECT_EQ(m->Items[size_t(i)].size(), m->Items[0].size()) << m->Items[size_t(i)];
}

}  // namespace

}  // namespace customTopMenuTestUnit
