// Popup menus through scripted keys and mouse events: opening with disabled items, placement at
// the pointer and in the middle of the screen, the highlight over enabled items only, choosing
// and closing, the swallowed right release, and the items' colours in the drawn picture.

#include "Internal/Toolkit/CustomPopupMenu.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "MenuInput.h"

// Own scope: the test executables compile their files in batches.
namespace customPopupMenuTestUnit {

namespace {

using namespace CustomPopupMenu;

class CustomPopupMenuTest : public kavotest::MenuInput {
protected:
  void SetUp() override {
    MenuInput::SetUp();
    SavedScreen = Globals::MainScreen;
    Globals::MainScreen = {640, 400, 8};
    InitPopupMenu();
    Route(PopupMenuHandleKeyPress, PopupMenuHandleMouse);
    // As an owner does: the action closes the menu before it acts.
    Menu.Proc = [this](int32_t Item) {
      --PopupMenuCount;
      Chosen.push_back(Item);
    };
  }
  void TearDown() override {
    PopupMenuCount = 0;
    PopupMenuActive = false;
    Globals::MainScreen = SavedScreen;
    MenuInput::TearDown();
  }
  // Items named "Item 0", "Item 1", ...; the listed ones disabled.
  void Fill(int Count, std::initializer_list<int> Disabled = {}) {
    Menu.Count = Count;
    for (int i = 0; i < Count; ++i) Menu.Items[size_t(i)] = "Item " + std::to_string(i);
    PopupMenuEnableAll(Menu);
    for (int i : Disabled) Menu.Enabled[size_t(i)] = false;
  }
  void DrawPopup() {
    Frame([] {
      Globals::DrawFillChars(0, 0, 79, 49, 0);
      DrawPopupMenu();
    });
  }
  // The middle of item I of the open menu, in pixels.
  int32_t ItemX(int I) const { return (Menu.ItemX1[size_t(I)] + Menu.ItemX2[size_t(I)]) / 2; }
  int32_t ItemY(int I) const { return (Menu.ItemY1[size_t(I)] + Menu.ItemY2[size_t(I)]) / 2; }

  TPopupMenu Menu;
  std::vector<int32_t> Chosen;
  TScreen SavedScreen;
};

TEST_F(CustomPopupMenuTest, OpensOnTheFirstEnabledItem) {
  Fill(5, {0, 1});
  ShowPopupMenu(Menu);
  EXPECT_EQ(PopupMenuCount, 1);
  EXPECT_EQ(PopupMenus[0], &Menu);
  EXPECT_EQ(Menu.Selected, 2);
  EXPECT_EQ(Menu.PressedItem, -1);

  Fill(3, {0, 1, 2});
  ShowPopupMenu(Menu);
  EXPECT_EQ(Menu.Selected, 0);
  Stroke(CPAL::ksReturn);
  Stroke(CPAL::ksDown);
  Stroke(CPAL::ksEnd);
  EXPECT_TRUE(Chosen.empty()) << "nothing can be chosen";
  EXPECT_EQ(Menu.Selected, 0);
  EXPECT_EQ(PopupMenuCount, 1);
}

TEST_F(CustomPopupMenuTest, TheHighlightSkipsDisabledItemsAndStopsAtTheEnds) {
  Fill(6, {1, 2, 5});
  ShowPopupMenu(Menu);
  Stroke(CPAL::ksDown);
  EXPECT_EQ(Menu.Selected, 3);
  Stroke(CPAL::ksDown);
  EXPECT_EQ(Menu.Selected, 4);
  Stroke(CPAL::ksDown);
  EXPECT_EQ(Menu.Selected, 4) << "no enabled item below";
  Stroke(CPAL::ksUp);
  Stroke(CPAL::ksUp);
  EXPECT_EQ(Menu.Selected, 0);
  Stroke(CPAL::ksUp);
  EXPECT_EQ(Menu.Selected, 0);
  Stroke(CPAL::ksEnd);
  EXPECT_EQ(Menu.Selected, 4);
  Stroke(CPAL::ksHome);
  EXPECT_EQ(Menu.Selected, 0);
  EXPECT_EQ(PopupMenuFindEnabled(Menu, 5, -1), 4);
  EXPECT_EQ(PopupMenuFindEnabled(Menu, 1, 1), 3);
  EXPECT_EQ(PopupMenuFindEnabled(Menu, 6, 1), Menu.Selected) << "beyond the items";
}

TEST_F(CustomPopupMenuTest, ReturnAndRightChooseLeftAndEscapeClose) {
  Fill(4, {1});
  ShowPopupMenu(Menu);
  Stroke(CPAL::ksDown);
  Hold(CPAL::ksReturn);
  EXPECT_EQ(Menu.PressedItem, 2);
  EXPECT_TRUE(Chosen.empty());
  Release(CPAL::ksReturn);
  EXPECT_EQ(Chosen, std::vector<int32_t>{2});
  EXPECT_EQ(PopupMenuCount, 0);

  ShowPopupMenu(Menu);
  Stroke(CPAL::ksEnd);
  Stroke(CPAL::ksRight);
  EXPECT_EQ(Chosen, (std::vector<int32_t>{2, 3}));

  ShowPopupMenu(Menu);
  Stroke(CPAL::ksLeft);
  EXPECT_EQ(PopupMenuCount, 0);
  ShowPopupMenu(Menu);
  Stroke(CPAL::ksEscape, CPAL::ModAlt);
  EXPECT_EQ(PopupMenuCount, 1);
  Stroke(CPAL::ksEscape);
  EXPECT_EQ(PopupMenuCount, 0);
  EXPECT_EQ(Chosen.size(), 2u);
}

TEST_F(CustomPopupMenuTest, PlacedAtThePointerOnWholeCellsAndInsideTheScreen) {
  Fill(3);
  Menu.Items[0] = "Twelve chars";  // 12 x 8 + 4 = 100 pixels wide
  ShowPopupMenuAt(Menu, 630, 13);
  EXPECT_EQ(Menu.Width, 100);
  EXPECT_EQ(Menu.Height, 3 * 12 + 8);
  EXPECT_EQ(Menu.X, 539);
  EXPECT_EQ(Menu.Y, 8);
  ShowPopupMenuAt(Menu, 21, 390);
  EXPECT_EQ(Menu.X, 16);
  EXPECT_EQ(Menu.Y, 400 - 44 - 1);

  // Larger than the screen: centred at the top-left corner.
  Fill(40);
  Menu.Items[7] = std::string(80, 'x');
  ShowPopupMenuCentred(Menu);
  EXPECT_EQ(Menu.X, 0);
  EXPECT_EQ(Menu.Y, 0);
  Fill(3);
  Menu.Items[0] = "Twelve chars";
  ShowPopupMenuCentred(Menu);
  EXPECT_EQ(Menu.X, (640 - 100) / 2);
  EXPECT_EQ(Menu.Y, (400 - 44) / 2);
  DrawPopup();
  int32_t w = 0, h = 0;
  PopupMenuMeasure(Menu, w, h);
  EXPECT_EQ(Menu.Width, w) << "measuring gives what drawing gives";
  EXPECT_EQ(Menu.Height, h);
}

TEST_F(CustomPopupMenuTest, TheReleaseOfTheOpeningRightPressIsSwallowed) {
  Fill(3);
  MoveTo(200, 100);
  Press(200, 100, 3);
  ShowPopupMenuAt(Menu, 200, 100);
  PopupMenuSwallowNextRightRelease();
  ReleaseAt(200, 100, 3);
  EXPECT_EQ(PopupMenuCount, 1);
  Press(300, 300, 3);
  ReleaseAt(300, 300, 3);
  EXPECT_EQ(PopupMenuCount, 0);
  EXPECT_TRUE(Chosen.empty());
}

TEST_F(CustomPopupMenuTest, ClicksChooseEnabledItemsOnlyAndAPressOutsideCloses) {
  Fill(4, {1});
  ShowPopupMenuAt(Menu, 160, 80);
  // Not drawn yet: opening laid the items out. A click on the disabled item chooses the item highlighted before it.
  MoveTo(ItemX(1), ItemY(1));
  EXPECT_EQ(Menu.Selected, 0);
  Press(ItemX(1), ItemY(1));
  ReleaseAt(ItemX(1), ItemY(1));
  EXPECT_EQ(Chosen, std::vector<int32_t>{0});

  ShowPopupMenuAt(Menu, 160, 80);
  Press(ItemX(3), ItemY(3));
  ReleaseAt(ItemX(3), ItemY(3));
  EXPECT_EQ(Chosen, (std::vector<int32_t>{0, 3}));

  ShowPopupMenuAt(Menu, 160, 80);
  Press(20, 20);
  EXPECT_EQ(PopupMenuCount, 0);
  ReleaseAt(20, 20);
  EXPECT_EQ(Chosen.size(), 2u);

  // Dragging out of the menu with the button held is a press outside it: the menu closes and the
  // release chooses nothing.
  ShowPopupMenuAt(Menu, 160, 80);
  Press(ItemX(2), ItemY(2));
  MoveTo(20, 20);
  EXPECT_EQ(PopupMenuCount, 0);
  ReleaseAt(20, 20);
  EXPECT_EQ(Chosen.size(), 2u);
  // A release outside the menu without that drag chooses nothing either.
  ShowPopupMenuAt(Menu, 160, 80);
  Press(ItemX(2), ItemY(2));
  PopupMenuHandleMouse(20, 20, -1);
  EXPECT_EQ(Chosen.size(), 2u);
  EXPECT_EQ(PopupMenuCount, 1);
}

TEST_F(CustomPopupMenuTest, DisabledItemsAreDrawnDimAndThePressedItemDark) {
  Fill(4, {1});
  Menu.Items[0] = "Cut";
  Menu.Items[1] = "Copy";
  Menu.Items[2] = "Paste";
  Menu.Items[3] = "Delete";
  ShowPopupMenuAt(Menu, 160, 80);
  Stroke(CPAL::ksDown);
  Hold(CPAL::ksReturn);
  DrawPopup();
  SavePNG("PopupMenu.png");
  // Menu at (160, 80), 6 x 8 + 4 = 52 wide, 4 x 12 + 8 = 56 high; item i text rows 84 + 12 i.
  EXPECT_EQ(Menu.Width, 52);
  EXPECT_EQ(Menu.Height, 56);
  const auto text = [&](int I, int Colour) { return AnyPixel(164, 84 + 12 * I, 164 + 48, 92 + 12 * I, Colour); };
  EXPECT_TRUE(text(0, 0));
  EXPECT_TRUE(text(1, 7)) << "disabled";
  EXPECT_TRUE(text(2, 3)) << "highlighted";
  EXPECT_FALSE(text(2, 0));
  EXPECT_EQ(PaletteAt(162, 86 + 24), 1) << "pressed item's ground";
  EXPECT_EQ(PaletteAt(162, 86), 2);
  EXPECT_EQ(PaletteAt(162, 95), 2) << "between the items";
  EXPECT_EQ(PaletteAt(150, 86), 0) << "left of the menu";
}

TEST_F(CustomPopupMenuTest, KeysOnlyRedrawWhileActiveAndNothingIsOpen) {
  PopupMenuActive = true;
  Globals::DoRedraw = false;
  Stroke(CPAL::ksDown);
  EXPECT_TRUE(Globals::DoRedraw);
  Fill(2);
  ShowPopupMenu(Menu);
  MoveTo(5, 5);
  EXPECT_FALSE(PopupMenuActive) << "the mouse clears it while a popup is open";
}

}  // namespace

}  // namespace customPopupMenuTestUnit
