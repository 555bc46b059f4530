// The control list and the controls that are not text editors, driven by scripted keys and
// mouse events through the window-less shell and checked on screen through the cell capture.

#include <gtest/gtest.h>

#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace customControlsTestUnit {

namespace {

using kavotest::TCellWant;

// Drives controls in the fixture's List and checks their fields, their callbacks and the cells
// they draw. Events go through the shell, where pushed ones take effect only once
// ProgramHandleEvents runs, or straight to HandleKey and HandleMouse when the return value
// matters. The captured screen follows the fields only after DrawList, so a test draws again
// before it reads cells. An expected cell is glyph, text colour and back colour: {0, -1, 3} is a
// blank filled with colour 3, and {0, -1, -1} a cell nothing was drawn on.
class CustomControlsTest : public kavotest::ToolkitInput {
protected:
  // The callback keeps the pointer, so the counter must live for as long as events can reach the
  // button.
  TCustomButton* Button(int X, int Y, const std::string& Caption, int* Clicks) {
    return CustomControls::CreateButton(&List, X, Y, 8, 2, Caption, [Clicks](TCustomControl*) { ++*Clicks; }, -1);
  }
};

TEST_F(CustomControlsTest, EmptyOrInactiveListsIgnoreEverything) {
  EXPECT_FALSE(List.HandleKey(nullptr));
  Key(CPAL::ksTab);
  EXPECT_EQ(List.FocusedControl, nullptr);
  auto* b = new TCustomButton(&List);
  b->Width = b->Height = 4;
  // With Active off the list turns down keys and mouse and draws nothing, although it now holds a
  // button.
  List.Active = false;
  // Built by hand because the check is on HandleKey's own answer, which the Key helper does not
  // give.
  CPAL::TKeySym tab;
  tab.Pressed = true;
  tab.Sym = CPAL::ksTab;
  EXPECT_FALSE(List.HandleKey(&tab));
  EXPECT_FALSE(List.HandleMouse(1, 1, 1));
  DrawList();
  EXPECT_EQ(Cell(0, 0), TCapturedCell{});
}

TEST_F(CustomControlsTest, PushButtonClicksOnReleaseAndDrawsPressed) {
  int clicks = 0, other = 0;
  TCustomButton* ok = Button(2, 2, "OK", &clicks);
  Button(20, 2, "Cancel", &other);
  DrawList();
  // Frame to column X + Width and row Y + Height; raised: top-left in 3, bottom-right in 1.
  ExpectCell(2, 2, {139, 3, 2});
  // The frame reaches one column and one row past the size: 2 + 8 = 10 and 2 + 2 = 4.
  ExpectCell(10, 4, {136, 1, 2});
  ExpectCell(4, 3, {'O', 0, 2});

  // Press inside, release outside every button: no click, still pressed.
  Shell.PushMouse(PX(3), PY(3), {1});
  // A button value of 1 is a press and -1 a release; this release hits no control, so the button
  // is not told of it.
  Shell.PushMouse(PX(40), PY(30), {-1, 0});
  Shell.ProgramHandleEvents();
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(ok->Pressed);
  DrawList();
  ExpectCell(2, 2, {139, 1, 2}, "sunken while pressed");
  ExpectCell(4, 3, {'O', 3, 2}, "focused caption");
  // The next event inside any button releases it.
  Shell.PushMouseMove(PX(21), PY(3));
  // The pointer is over Cancel, yet OK is let up, and without a click: the count is still 0 before
  // the full click that follows.
  Shell.ProgramHandleEvents();
  EXPECT_FALSE(ok->Pressed);

  Click(PX(3), PY(3));
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(ok->Pressed);
  // Return reaches OK because the mouse press gave it the focus.
  Key(CPAL::ksReturn, 13);
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(ok->Pressed) << "the key's release lets the button up";
  EXPECT_EQ(other, 0);
}

TEST_F(CustomControlsTest, StickyButtonStaysPressed) {
  int clicks = 0, other = 0;
  TCustomButton* sticky = Button(2, 2, "Rec", &clicks);
  // A sticky button stays down after its own release and also when another button is clicked,
  // unlike the toggle buttons of a group.
  sticky->Sticky = true;
  Button(20, 2, "Stop", &other);
  Click(PX(3), PY(3));
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(sticky->Pressed);
  Click(PX(21), PY(3));
  EXPECT_EQ(other, 1);
  EXPECT_TRUE(sticky->Pressed);
}

TEST_F(CustomControlsTest, ToggleButtonsOfAGroupPressOneAtATime) {
  TCustomToggleButton* t[3];
  for (int i = 0; i < 3; ++i) {
    t[i] = new TCustomToggleButton(&List);
    t[i]->X = i * 10;
    t[i]->Width = 8;
    t[i]->Height = 2;
  }
  // The first two buttons keep the default group; the third gets its own and starts pressed, to
  // show that presses elsewhere leave it alone.
  t[2]->Group = 1;
  t[2]->Pressed = true;
  // Only a press, with no release: a toggle button goes down at once, where a push button waits
  // for the release to click.
  Shell.PushMouse(PX(1), PY(1), {1});
  Shell.ProgramHandleEvents();
  EXPECT_TRUE(t[0]->Pressed);
  Click(PX(11), PY(1));
  EXPECT_FALSE(t[0]->Pressed);
  EXPECT_TRUE(t[1]->Pressed);
  EXPECT_TRUE(t[2]->Pressed) << "another group";
}

TEST_F(CustomControlsTest, TogglesFlipAndCycleAndFollowTheWheel) {
  int changes = 0;
  auto* tg = new TCustomToggle(&List);
  tg->X = 2, tg->Y = 1, tg->Width = 3, tg->Height = 1;
  tg->OnChange = [&](TCustomControl*) { ++changes; };
  auto* mt = new TCustomMultiToggle(&List);
  mt->X = 2, mt->Y = 3, mt->Width = 6, mt->Height = 1;
  // The value starts outside 1 to 3 on purpose: it has no caption, and the first step right must
  // bring it to Min.
  mt->Min = 1, mt->Max = 3, mt->Value = 7;
  mt->Items = {"Sine", "Square", "Noise"};
  DrawList();
  EXPECT_EQ(Text(2, 1, 3), "Off");
  ExpectCell(2, 1, {'O', 2, 0});
  EXPECT_EQ(Text(2, 3, 6), std::string(6, '\0')) << "value outside the range: empty caption";
  ExpectCell(2, 3, {0, -1, 0});

  Click(PX(2), PY(1));
  EXPECT_TRUE(tg->Checked);
  // The click before gave the toggle the focus, so the key flips it back.
  Key(CPAL::ksLeft);
  EXPECT_FALSE(tg->Checked);
  DrawList();
  ExpectCell(2, 1, {'O', 0, 3}, "focused");
  Wheel(PX(60), PY(40), 1);  // anywhere on the page
  EXPECT_TRUE(tg->Checked);
  // One change each for the click, the key and the wheel.
  EXPECT_EQ(changes, 3);

  List.FocusedControl = mt;
  Key(CPAL::ksRight);
  EXPECT_EQ(mt->Value, 1) << "wraps into the range";
  Key(CPAL::ksLeft);
  EXPECT_EQ(mt->Value, 3);
  Wheel(PX(60), PY(40), 1);
  EXPECT_EQ(mt->Value, 1);
  DrawList();
  // Items count from Min: with Min 1, value 1 shows the first item and value 2 the second.
  EXPECT_EQ(Text(2, 3, 4), "Sine");
  // A width of 0 does not hide or cut the caption; all six letters of "Square" are still drawn.
  mt->Width = 0;
  mt->Value = 2;
  DrawList();
  EXPECT_EQ(Text(2, 3, 6), "Square");
}

// A click on a multi-toggle steps it on and focuses it; the wheel steps the focused one either way.
TEST_F(CustomControlsTest, MultiToggleStepsOnAClickAndBothWaysWithTheWheel) {
  int changes = 0;
  auto* mt = new TCustomMultiToggle(&List);
  mt->X = 2, mt->Y = 3, mt->Width = 6, mt->Height = 1;
  mt->Min = 1, mt->Max = 3, mt->Value = 1;
  mt->OnChange = [&](TCustomControl*) { ++changes; };
  Click(PX(3), PY(3));
  EXPECT_EQ(List.FocusedControl, mt);
  EXPECT_EQ(mt->Value, 2);
  Wheel(PX(60), PY(40), -1);
  EXPECT_EQ(mt->Value, 1);
  Wheel(PX(60), PY(40), -1);
  EXPECT_EQ(mt->Value, 3) << "wraps below the range";
  Wheel(PX(60), PY(40), 1);
  EXPECT_EQ(mt->Value, 1);
  // The click and the three wheel steps, taking the value 1, 2, 1, 3, 1; wrapping counts as a
  // change like any other step.
  EXPECT_EQ(changes, 4);
  Click(PX(30), PY(20));
  EXPECT_EQ(mt->Value, 1) << "a click beside it";
}

TEST_F(CustomControlsTest, ThumbBarDrawsValueAndTexts) {
  auto* bar = new TCustomThumbbar(&List);
  bar->X = 10, bar->Y = 5, bar->Width = 8, bar->Height = 1;
  bar->Min = 0, bar->Max = 64, bar->Value = 32;
  struct TCase {
    const char* Name;
    int Value, DisplayOffset;
    bool Hex;
    const char* Shown;
  } cases[] = {{"decimal", 32, 0, false, " 32"},   {"offset", 32, 1, false, " 33"},
               {"hex", 63, 0, true, "3F"},         {"hex clamped high", 64, 200, true, "FF"},
               {"hex clamped low", 0, -1, true, "00"}, {"long number", 64, 100000, false, "100064"}};
  for (const auto& k : cases) {
    bar->Value = k.Value;
    bar->DisplayOffset = k.DisplayOffset;
    bar->HexValue = k.Hex;
    DrawList();
    // The number starts one column past the bar: 10 + 8 + 1 = 19.
    EXPECT_EQ(Text(19, 5, int(strlen(k.Shown))), k.Shown) << k.Name;
    ExpectCell(19, 5, {uint8_t(k.Shown[0]) == ' ' ? ' ' : uint8_t(k.Shown[0]), 1, 2}, k.Name);
  }
  // Value 32 of 64 over 8 cells: Pos = 7 x 32 x 8 / 64 = 28, thumb at cell 3, eighth 5.
  bar->HexValue = false, bar->DisplayOffset = 0, bar->Value = 32;
  DrawList();
  // 28 div 8 = 3 puts the thumb's left part in column 10 + 3 = 13; the remaining 4 pixels push it
  // into column 14 as well.
  ExpectCell(13, 5, {160, 2, 0});
  ExpectCell(14, 5, {165, 2, 0});
  ExpectCell(10, 5, {0, -1, 0});
  bar->MinText = "Off";
  bar->MinValueText = "---";
  bar->MaxText = "Full";
  // At Min two texts step in: MinText replaces the thumb inside the bar and MinValueText the
  // number beside it.
  bar->Value = 0;
  DrawList();
  EXPECT_EQ(Text(10, 5, 4), std::string("Off") + '\0');
  EXPECT_EQ(Text(19, 5, 3), "---");
  bar->Value = 64;
  DrawList();
  // Four letters in a bar ending at column 17 start at 10 + 8 - 4 = 14, so column 13 stays blank.
  EXPECT_EQ(Text(14, 5, 4), "Full") << "right-aligned in the bar";
  ExpectCell(13, 5, {0, -1, 0});
  bar->HideValue = true;
  DrawList();
  EXPECT_EQ(Cell(19, 5), TCapturedCell{});
}

TEST_F(CustomControlsTest, ThumbBarKeysAndModifierSteps) {
  int changes = 0;
  auto* bar = new TCustomThumbbar(&List);
  bar->X = 10, bar->Y = 5, bar->Width = 8, bar->Height = 1;
  bar->Min = -100, bar->Max = 100;
  bar->OnChange = [&](TCustomControl*) { ++changes; };
  List.FocusedControl = bar;
  struct TCase {
    uint32_t Sym, Unicode, Mods;
    // Modifiers multiply the step: Ctrl by 2, Shift by 4, Alt by 8, all three by 64. Step 3 with
    // Alt gives -24, and results are limited to the range: 95 + 8 ends at 100.
    int Step, From, Want;
  } cases[] = {
      {CPAL::ksRight, 0, 0, 1, 0, 1},
      {CPAL::ksRight, 0, CPAL::ModCtrl, 1, 0, 2},
      {CPAL::ksRight, 0, CPAL::ModShift, 1, 0, 4},
      {CPAL::ksRight, 0, CPAL::ModCtrl | CPAL::ModShift, 1, 0, 8},
      {CPAL::ksRight, 0, CPAL::ModCtrl | CPAL::ModShift | CPAL::ModAlt, 1, 0, 64},
      {CPAL::ksLeft, 0, CPAL::ModAlt, 3, 0, -24},
      {CPAL::ksLeft, 0, 0, 0, 0, -1},  // a step below 1 counts as 1
      {CPAL::ksRight, 0, CPAL::ModAlt, 1, 95, 100},
      {'+', '+', 0, 1, 100, 100},
      {CPAL::ksKeypadMinus, '-', 0, 1, -100, -100},
      {CPAL::ksHome, 0, 0, 1, 50, -100},
      {CPAL::ksEnd, 0, 0, 1, 50, 100},
      {CPAL::ksPageUp, 0, 0, 1, 50, 50},
      {CPAL::ksPageDown, 0, 0, 1, 50, 50},
  };
  for (const auto& k : cases) {
    bar->Value = k.From;
    bar->Step = k.Step;
    Key(k.Sym, k.Unicode, k.Mods);
    EXPECT_EQ(bar->Value, k.Want) << "key " << k.Sym << " mods " << k.Mods;
    EXPECT_EQ(List.FocusedControl, bar) << "the page keys stay with the bar";
  }
  // Fourteen keys less the two page keys. Plus at the maximum and minus at the minimum are
  // included, so OnChange reports a handled key even when the value stays the same.
  EXPECT_EQ(changes, 12);
}

TEST_F(CustomControlsTest, ThumbBarMouseClickDragAndWheel) {
  auto* bar = new TCustomThumbbar(&List);
  bar->X = 10, bar->Y = 5, bar->Width = 8, bar->Height = 1;
  bar->Min = 0, bar->Max = 60;
  // Plain pixels instead of PX, since the place within a cell matters here: 80 is the left edge of
  // column 10.
  Click(80, PY(5));
  EXPECT_EQ(bar->Value, 0) << "left edge";
  EXPECT_EQ(List.FocusedControl, bar);
  // Denominator 8 x 8 - 4 = 60 pixels: the last half cell gives Max.
  Click(80 + 60, PY(5));
  EXPECT_EQ(bar->Value, 60);
  Click(80 + 30, PY(5));
  EXPECT_EQ(bar->Value, 30);
  // Press on the bar, drag far away: the value follows, clamped at the bar's edge.
  Shell.PushMouse(80 + 10, PY(5), {1});
  Shell.PushMouseMove(600, 300);
  Shell.ProgramHandleEvents();
  // The press captured the mouse, so moves far outside the bar still set its value until the
  // button is released.
  EXPECT_EQ(List.MouseCapture, bar);
  // The pixel is clamped to the bar's last pixel, 143: (143 - 80) x 60 / 60 = 63, limited to 60.
  EXPECT_EQ(bar->Value, 60);
  Shell.PushMouseMove(0, 0);
  Shell.ProgramHandleEvents();
  EXPECT_EQ(bar->Value, 0);
  // The release ends the capture wherever the pointer is.
  Shell.PushMouse(0, 0, {-1, 0});
  Shell.ProgramHandleEvents();
  EXPECT_EQ(List.MouseCapture, nullptr);
  // The bar still has the focus, so the wheel steps it from anywhere; the second step down stops
  // at Min.
  Wheel(600, 300, 1);
  EXPECT_EQ(bar->Value, 1);
  Wheel(600, 300, -1);
  Wheel(600, 300, -1);
  EXPECT_EQ(bar->Value, 0);
  // A bar without width cannot be hit: the press is reported as not handled and the value stays.
  bar->Width = 0;
  List.FocusedControl = nullptr;
  bar->Value = 5;
  EXPECT_FALSE(List.HandleMouse(80, PY(5), 1));
  EXPECT_EQ(bar->Value, 5);
}

TEST_F(CustomControlsTest, ThumbBarValueEntry) {
  std::string caption, text;
  std::function<void(const std::string&)> confirm;
  // Stands in for the dialog: it records what the bar asks for and keeps the confirm procedure, so
  // the test can answer with any text. The two checks on Allowed run at each opening.
  CustomControls::CreateEditOKDialog = [&](const std::string& C, const std::string& T, int32_t Width,
                                           const std::bitset<256>& Allowed,
                                           std::function<void(const std::string&)> Proc) {
    caption = C, text = T, confirm = Proc;
    EXPECT_EQ(Width, 22);
    EXPECT_TRUE(Allowed.test('7'));
    EXPECT_FALSE(Allowed.test('a'));
  };
  auto* bar = new TCustomThumbbar(&List);
  bar->X = 10, bar->Y = 5, bar->Width = 8, bar->Height = 1;
  // The number shown is Value + DisplayOffset, here 12. Each key below opens the dialog with that
  // number already edited: 7 appends, Backspace cuts it to 1, Delete clears it. Value stays 11
  // until a text is confirmed, so every key starts from 12 again.
  bar->Min = 0, bar->Max = 200, bar->Value = 11, bar->DisplayOffset = 1;
  List.FocusedControl = bar;
  Key('7', '7');
  EXPECT_EQ(caption, "Enter a value");
  EXPECT_EQ(text, "127");
  EXPECT_EQ(CustomControls::CurrentThumbBarEdit, bar);
  Key(CPAL::ksBackspace, 8);
  EXPECT_EQ(text, "1");
  Key(CPAL::ksDelete, 127);
  EXPECT_EQ(text, "");
  Key(CPAL::ksKeypad0 + 4, '4');
  EXPECT_EQ(text, "12") << "a keypad digit without Num Lock appends nothing";
  // Turns Num Lock on, after which the same keypad key counts as a digit.
  Key(CPAL::ksNumLock);
  Key(CPAL::ksKeypad0 + 4, '4');
  EXPECT_EQ(text, "124");
  // Blanks are trimmed and the offset is taken off again: 150 - 1 = 149. 9999 becomes 9998, which
  // is limited to 200.
  confirm(" 150 ");
  EXPECT_EQ(bar->Value, 149);
  confirm("9999");
  EXPECT_EQ(bar->Value, 200);
  confirm("12x");
  EXPECT_EQ(bar->Value, 200) << "not a number: unchanged";
  confirm("");
  EXPECT_EQ(bar->Value, 0) << "shown number 0 = value -1, limited to Min";
  bar->MinValueText = "Auto";
  // Moved away from Min first, so that the blank text can be seen to bring it back.
  bar->Value = 50;
  confirm("  ");
  EXPECT_EQ(bar->Value, 0);
  // The hook refers to this test's local variables and must not outlive them.
  CustomControls::CreateEditOKDialog = nullptr;
}

TEST_F(CustomControlsTest, FocusMovesWithTabHomeEndAndPages) {
  // Stands first in the list, so each move to the first control has to pass over it.
  auto* label = new TCustomText(&List);
  std::vector<TCustomControl*> c;
  for (int i = 0; i < 6; ++i) {
    c.push_back(new TCustomToggle(&List));
    c.back()->Y = i;
    c.back()->Width = 3;
    c.back()->Height = 1;
  }
  c[3]->Visible = false;
  Key(CPAL::ksReturn, 13);
  EXPECT_EQ(List.FocusedControl, c[0]) << "Return with no focus: the first that can take it";
  Key(CPAL::ksTab);
  EXPECT_EQ(List.FocusedControl, c[1]);
  Key(CPAL::ksTab, 0, CPAL::ModShift);
  EXPECT_EQ(List.FocusedControl, c[0]);
  Key(CPAL::ksEnd);
  EXPECT_EQ(List.FocusedControl, c[5]);
  Key(CPAL::ksHome);
  EXPECT_EQ(List.FocusedControl, c[0]) << "the label cannot take the focus";
  Key(CPAL::ksPageDown);
  // From c[0] the four steps are c[1], c[2], c[4], c[5]. The next page goes on over the end: c[0],
  // c[1], c[2], c[4].
  EXPECT_EQ(List.FocusedControl, c[5]) << "four focusable controls on, the hidden one skipped";
  Key(CPAL::ksPageDown);
  EXPECT_EQ(List.FocusedControl, c[4]) << "wraps past the end";
  Key(CPAL::ksDown);
  EXPECT_EQ(List.FocusedControl, c[5]);
  (void)label;
}

TEST_F(CustomControlsTest, TabInAListWithoutFocusableControlsRestsOnTheLast) {
  auto* a = new TCustomText(&List);
  auto* b = new TCustomText(&List);
  int seen = 0;
  b->OnKey = [&](TCustomControl*, CPAL::PKeySym K) {
    // Adds 1 for a press and 0 for a release, so the x counts once although both reach the
    // control.
    seen += K->Pressed;
    return false;
  };
  (void)a;
  Key(CPAL::ksTab);
  EXPECT_EQ(List.FocusedControl, b);
  Key('x', 'x');
  EXPECT_EQ(seen, 1);
}

TEST_F(CustomControlsTest, GridNavigationPrefersControlsAtOrLeftOfTheFocus) {
  // Up and Down now go by position on the page instead of by the order in the list; Right still
  // follows the list.
  List.LinearUpDown = false;
  const auto make = [&](int X, int Y) {
    auto* t = new TCustomButton(&List);  // keeps no arrow keys
    t->X = X, t->Y = Y, t->Width = 4, t->Height = 1;
    return t;
  };
  // Row 2: A at 10, B at 30. Row 4: C at 40. Row 6: D at 20 (focused), E at 50.
  auto* a = make(10, 2);
  auto* b = make(30, 2);
  auto* c = make(40, 4);
  auto* d = make(20, 6);
  auto* e = make(50, 6);
  List.FocusedControl = d;
  Key(CPAL::ksUp);
  EXPECT_EQ(List.FocusedControl, a) << "a row further up starting left of D beats the nearer row right of it";
  Key(CPAL::ksDown);
  EXPECT_EQ(List.FocusedControl, c) << "nothing below starts at or left of A: the nearest row to its right";
  List.FocusedControl = e;
  Key(CPAL::ksUp);
  EXPECT_EQ(List.FocusedControl, c);
  Key(CPAL::ksUp);
  // A and B both start left of C in the same row; B, the nearer one, wins.
  EXPECT_EQ(List.FocusedControl, b);
  Key(CPAL::ksRight);
  EXPECT_EQ(List.FocusedControl, c) << "Right is the next control";
  List.FocusedControl = a;
  Key(CPAL::ksUp);
  // A is the first entry, so the previous control is the last one, E.
  EXPECT_EQ(List.FocusedControl, e) << "nothing above: the previous control, wrapping";
}

TEST_F(CustomControlsTest, ListOperationsKeepFocusAndCaptureValid) {
  auto* a = new TCustomThumbbar(&List);
  auto* b = new TCustomToggle(&List);
  List.FocusedControl = a;
  List.MouseCapture = a;
  // Remove answers with the entry's index and clears the focus and the capture that pointed at it.
  // It does not free the control, so the test deletes it.
  EXPECT_EQ(List.Remove(a), 0);
  EXPECT_EQ(List.FocusedControl, nullptr);
  EXPECT_EQ(List.MouseCapture, nullptr);
  delete a;
  auto* n = new TCustomToggle(nullptr);
  // Made without an owner, the toggle is in no list until now. Index 4 lies past the end, as only
  // b is left at 0, so entries 1 to 3 are filled with null.
  List.Insert(4, n);
  EXPECT_EQ(List.Count(), 5);
  // A null entry and an index outside the list both give null, so callers cannot tell them apart
  // by the result.
  EXPECT_EQ(List.GetItem(1), nullptr);
  EXPECT_EQ(List.GetItem(9), nullptr);
  EXPECT_EQ(List.GetItemPointer(-1), nullptr);
  Key(CPAL::ksTab);
  EXPECT_EQ(List.FocusedControl, b);
  Key(CPAL::ksTab);  // a null entry ends the search
  Key(CPAL::ksTab);
  DrawList();  // null entries are skipped
  EXPECT_EQ(List.RemoveClass(b), 0);
  EXPECT_EQ(List.Find(b), -1);
  List.Insert(-1, nullptr);
  // Five less the removed one: an insert at a negative index is ignored.
  EXPECT_EQ(List.Count(), 4);
  List.FocusedControl = n;
  // Keeps entry 0 only and drops n at index 3 without freeing it, hence the delete below.
  List.SetCount(1);
  EXPECT_EQ(List.FocusedControl, nullptr) << "the dropped control was focused";
  delete n;
}

// Adds a list box whose callbacks count into the fixture's own members, so the counts span a whole
// test.
class ListBoxTest : public CustomControlsTest {
protected:
  TCustomListBox* Box(int Items) {
    auto* l = new TCustomListBox(&List);
    l->X = 5, l->Y = 10, l->Width = 10, l->Height = 4;
    for (int i = 0; i < Items; ++i) l->Items.push_back("Item " + std::to_string(i));
    l->OnChange = [this](TCustomControl*) { ++Changes; };
    l->OnEnter = [this](TCustomControl*) { ++Enters; };
    return l;
  }
  int Changes = 0, Enters = 0;
};

TEST_F(ListBoxTest, ScrollsJustEnoughToShowTheSelection) {
  TCustomListBox* l = Box(10);
  List.FocusedControl = l;
  for (int i = 0; i < 5; ++i) Key(CPAL::ksDown);
  DrawList();
  // Four rows ending at item 5 start at 5 - 4 + 1 = 2. Going up to item 2 needs no scrolling; item
  // 1 does.
  EXPECT_EQ(l->TopIndex, 2);
  EXPECT_EQ(Text(5, 10, 6), "Item 2");
  EXPECT_EQ(Text(5, 13, 6), "Item 5");
  ExpectCell(5, 13, {'I', 0, 3}, "focused selection");
  ExpectCell(5, 12, {'I', 5, 0});
  ExpectCell(14, 13, {0, -1, 3}, "the row is filled to the width");
  Key(CPAL::ksUp);
  Key(CPAL::ksUp);
  Key(CPAL::ksUp);
  DrawList();
  EXPECT_EQ(l->TopIndex, 2);
  Key(CPAL::ksUp);
  DrawList();
  EXPECT_EQ(l->TopIndex, 1);
  List.FocusedControl = nullptr;
  DrawList();
  ExpectCell(5, 10, {'I', 5, 1}, "unfocused selection");
  List.FocusedControl = l;
  // Set straight on the field, which does not call OnChange and so is not part of the count at the
  // end.
  l->ItemIndex = 0;
  l->Height = 10;
  Key(CPAL::ksPageDown);
  EXPECT_EQ(l->ItemIndex, 9);
  Key(CPAL::ksEnd);
  Key(CPAL::ksHome);
  EXPECT_EQ(l->ItemIndex, 0);
  // Nine arrow keys, then Page Down, End and Home. End counts although item 9 was already
  // selected.
  EXPECT_EQ(Changes, 12);
}

TEST_F(ListBoxTest, ClicksSelectAndDoubleClicksWithinFourPixels) {
  TCustomListBox* l = Box(3);
  Click(PX(6), PY(11));
  EXPECT_EQ(l->ItemIndex, 1);
  EXPECT_EQ(List.FocusedControl, l);
  EXPECT_EQ(Enters, 0);
  // Both distances are exactly 4 pixels, the largest that still makes a double click.
  Click(PX(6) + 4, PY(11) - 4);
  EXPECT_EQ(Enters, 1) << "second release within 4 pixels";
  Click(PX(6), PY(11));
  Click(PX(6) + 5, PY(11));
  EXPECT_EQ(Enters, 1) << "5 pixels apart";
  // Again 5 pixels from the click before, so this one starts a pair and the next completes it.
  Click(PX(6), PY(11));
  Click(PX(6), PY(11));
  EXPECT_EQ(Enters, 2) << "a new pair";
  Click(PX(6), PY(13));
  EXPECT_EQ(l->ItemIndex, 2) << "below the last item: the last item";
  Click(PX(6), PY(13), 3);
  EXPECT_EQ(l->ClickCount, 0) << "a right press starts the count again";
}

TEST_F(ListBoxTest, AnEmptyListReportsNothing) {
  TCustomListBox* l = Box(0);
  List.FocusedControl = l;
  // The last index of an empty list is 0 - 1 = -1; the keys, clicks and wheel that follow bring it
  // back to 0, and none of this reports a change.
  Key(CPAL::ksEnd);
  EXPECT_EQ(l->ItemIndex, -1);
  Key(CPAL::ksReturn, 13);
  Key(CPAL::ksDown);
  Key(CPAL::ksPageUp);
  Click(PX(6), PY(11));
  Click(PX(6), PY(11));
  Wheel(PX(6), PY(11), -1);
  EXPECT_EQ(l->ItemIndex, 0);
  EXPECT_EQ(Changes, 0);
  EXPECT_EQ(Enters, 0);
  // Nothing is checked after it: drawing an empty list only has to get through.
  DrawList();
}

TEST_F(ListBoxTest, OwnerDrawnRowsIncludeTheEmptyOnes) {
  TCustomListBox* l = Box(3);
  l->Height = 5;
  std::vector<int> indexes;
  l->OnDrawItem = [&](TCustomControl*, int32_t Index, int32_t, int32_t Y, int32_t W, int32_t H, uint32_t, uint32_t Bg,
                      bool, bool) {
    indexes.push_back(Index);
    EXPECT_EQ(W, 10);
    EXPECT_EQ(H, 1);
    if (Index < 0) EXPECT_EQ(Bg, 0u);
    // The index was stored just above, so the size less one is the row within the box: the third
    // call expects 10 + 2 = 12.
    EXPECT_EQ(Y, 10 + int(indexes.size()) - 1);
  };
  DrawList();
  EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2, -1, -1}));
}

TEST_F(CustomControlsTest, LabelsLinesBoxesAndDialogFrames) {
  auto* box = new TCustomBox(&List);
  box->X = 1, box->Y = 1, box->Width = 10, box->Height = 2, box->BoxStyle = bsThickSunken, box->BoxColor = 4;
  auto* t0 = new TCustomText(&List);
  t0->X = 20, t0->Y = 1, t0->Caption = "Whole caption", t0->TextColor = 3, t0->BackColor = 2;
  auto* t1 = new TCustomText(&List);
  // The offset uses up part of the width: 10 - 4 leaves six letters, "Trunca", in columns 24 to
  // 29. In the next label an offset of 10 leaves none.
  t1->X = 20, t1->Y = 2, t1->Width = 10, t1->TextOffset = 4, t1->Caption = "Truncated text", t1->TextColor = 5;
  auto* t2 = new TCustomText(&List);
  t2->X = 20, t2->Y = 3, t2->Width = 10, t2->TextOffset = 10, t2->Caption = "Hidden";
  auto* line = new TCustomLine(&List);
  line->X = 20, line->Y = 4, line->Width = 5, line->LineChar = char(154), line->TextColor = 1, line->BackColor = 2;
  auto* dlg = new TCustomDialogBox(&List);
  dlg->X = 30, dlg->Y = 20, dlg->Width = 30, dlg->Height = 8, dlg->Caption = "Load file";
  auto* canvas = new TCustomCanvas(&List);
  canvas->X = 1, canvas->Y = 30, canvas->Width = 4, canvas->Height = 2;
  DrawList();
  ExpectCell(1, 1, {153, 1, 2});
  // A box ends within its size, at column 1 + 10 - 1 = 10, where a button's frame goes one
  // further.
  ExpectCell(10, 2, {150, 3, 2});
  ExpectCell(5, 2, {143, 3, 2}, "height 2: frame only");
  EXPECT_EQ(Text(20, 1, 13), "Whole caption");
  ExpectCell(24, 2, {'T', 5, 2});
  EXPECT_EQ(Text(24, 2, 7), std::string("Trunca") + '\0');
  EXPECT_EQ(Text(20, 3, 12), std::string(12, '\0'));
  ExpectCell(24, 4, {154, 1, 2});
  // The line covers columns 20 to 24, and the cell after it is left untouched.
  ExpectCell(25, 4, {0, -1, -1});
  ExpectCell(30, 20, {142, 3, 2});
  ExpectCell(59, 27, {149, 3, 2});
  ExpectCell(31, 21, {0, -1, 2});
  EXPECT_EQ(Text(40, 22, 9), "Load file") << "title at X + (30 - 9) div 2, row Y + 2";
  ExpectCell(40, 22, {'L', 0, 2});
  ExpectCell(1, 30, {0, -1, -1}, "a canvas without texture draws nothing");
  // Without TabStop these kinds are passed over when Tab looks for the next control.
  EXPECT_FALSE(t0->TabStop || box->TabStop || dlg->TabStop || line->TabStop || canvas->TabStop || t2->TabStop);
}

}  // namespace

}  // namespace customControlsTestUnit
