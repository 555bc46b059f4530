// The dialog stack driven like the program drives it: keys and mouse events from the window-less
// shell reach the top dialog, callbacks run after the dialog closed, and the screen is read back
// through the cell capture. Every expected position is worked out by hand from the layout rules:
// width max(text, 20) + 9 (at most 78) at column (80 - width) div 2, then centred on the screen.

#include <gtest/gtest.h>

#include "Internal/Toolkit/Dialog.h"
#include "Internal/Toolkit/DialogRequests.h"
#include "EditorSongs.h"
#include "Internal/State/GlobalStrings.h"
#include "Internal/Toolkit/MenuState.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace dialogTestUnit {

namespace {

using kavotest::TCellWant;
using namespace Dialog;

constexpr uint32_t Shift = CPAL::ModShift, Ctrl = CPAL::ModCtrl, Alt = CPAL::ModAlt;

class DialogTest : public kavotest::ToolkitInput {
protected:
  void SetUp() override {
    ToolkitInput::SetUp();
    CPAL::SetKeyHandler([](CPAL::PKeySym K) {
      DialogHandleKeyPress(K);
      return true;
    });
    SavedScreen = Globals::MainScreen;
    Globals::MainScreen = {640, 400, 8};
    InitDialog();
  }
  void TearDown() override {
    DoneDialog();
    Globals::MainScreen = SavedScreen;
    Globals::TerminateTracker = Globals::DoTerminateTracker = false;
    Globals::DoStartEndEffects = false;
    Globals::Track.reset();
    ToolkitInput::TearDown();
  }
  void MousePosition(int32_t X, int32_t Y) override {
    MX = X;
    MY = Y;
    DialogHandleMouse(X, Y, Held);
  }
  void MouseButton(int32_t Button) override {
    if (Button >= 1 && Button <= 3) Held = Button;
    if (Button < 0 && Button >= -3) Held = 0;
    DialogHandleMouse(MX, MY, Button);
  }

  TDialog& Top() { return Dialogs[size_t(DialogCount - 1)]; }
  // A procedure that records every answer.
  TDialogOnProc Recorder() {
    return [this](int32_t V) { Answers.push_back(V); };
  }
  TDialogOnTextProc TextRecorder() {
    return [this](const std::string& T) { Texts.push_back(T); };
  }

  TScreen SavedScreen;
  std::vector<int32_t> Answers;
  std::vector<std::string> Texts;
};

struct TRect {
  int X, Y, W, H;
  bool operator==(const TRect&) const = default;
};
std::ostream& operator<<(std::ostream& O, const TRect& R) {
  return O << "(" << R.X << "," << R.Y << " " << R.W << "x" << R.H << ")";
}
TRect RectOf(const TCustomControl* C) { return C ? TRect{C->X, C->Y, C->Width, C->Height} : TRect{-1, -1, -1, -1}; }
TRect RectOf(const TDialog& D) { return {D.X, D.Y, D.Width, D.Height}; }

struct TGeometryCase {
  const char* Name;
  std::function<void()> Open;
  int Kind;
  TRect Window;
  TRect First;   // OK or Yes; the entry field in a text entry dialog
  TRect Second;  // Cancel or No; the OK button in a text entry dialog
  int Columns = 80, Rows = 50;
};

TEST_F(DialogTest, EveryKindIsLaidOutAndCentred) {
  const std::string hundred(100, 'x');
  // 16 words of 8 letters: rows of 7 words (62 cells) within the 69 the widest window holds, so
  // three rows; the window holds two, the third makes it a row taller.
  std::string threeRows;
  for (int i = 0; i < 16; ++i) threeRows += i == 0 ? "wrapping" : " wrapping";
  const TRect none{-1, -1, -1, -1};
  const TGeometryCase cases[] = {
      // 8-row dialogs move up from row 25 to row 21, their buttons from row 29 to row 25.
      {"OK, empty text", [] { CreateOKDialog(""); }, dkOK, {25, 21, 29, 8}, {36, 25, 7, 2}, none},
      {"OK, 100 characters", [&] { CreateOKDialog(hundred); }, dkOK, {1, 21, 78, 8}, {36, 25, 7, 2}, none},
      // A text of three rows: as wide as its widest row (62 + 9 at column 4), 9 high, moved up from
      // row 25 to (50 - 9) div 2; the buttons and the entry field a row lower in the window.
      {"OK, three rows", [&] { CreateOKDialog(threeRows); }, dkOK, {4, 20, 71, 9}, {36, 25, 7, 2}, none},
      {"Yes/No, three rows", [&] { CreateYesNoDialog(threeRows, {}, false); }, dkYesNo, {4, 20, 71, 9},
       {29, 25, 8, 2}, {42, 25, 7, 2}},
      {"Text entry, three rows", [&] { CreateEditOKDialog(threeRows, "", 22, {}, {}, {}); }, dkEditOK,
       {4, 19, 71, 12}, {28, 25, 22, 1}, {36, 27, 7, 2}},
      // 31 characters: width 40 at column 20; OK at 20 + 33 div 2.
      {"OK, 31 characters", [] { CreateOKDialog(std::string(31, 'y')); }, dkOK, {20, 21, 40, 8}, {36, 25, 7, 2}, none},
      {"OK/Cancel", [] { CreateOKCancelDialog("Exit KavoTracker?", {}, false); }, dkOKCancel, {25, 21, 29, 8},
       {29, 25, 9, 2}, {40, 25, 9, 2}},
      // The OK/Cancel and Yes/No buttons keep their columns in a wide window.
      {"OK/Cancel, wide", [] { CreateOKCancelDialog(std::string(60, 'q'), {}, false); }, dkOKCancel, {5, 21, 69, 8},
       {29, 25, 9, 2}, {40, 25, 9, 2}},
      {"Yes/No", [] { CreateYesNoDialog("Clear the song?", {}, false); }, dkYesNo, {25, 21, 29, 8}, {29, 25, 8, 2},
       {42, 25, 7, 2}},
      {"Yes/No, wide", [] { CreateYesNoDialog(std::string(50, 'q'), {}, true); }, dkYesNo, {10, 21, 59, 8},
       {29, 25, 8, 2}, {42, 25, 7, 2}},
      // Width max(13, 20, 22) + 9 = 31 at column 24; field at 24 + 9 div 2 = 28; all up by 5 rows.
      {"Text entry", [] { CreateEditOKDialog("Enter a value", "12", 22, {}, {}, {}); }, dkEditOK, {24, 19, 31, 11},
       {28, 24, 22, 1}, {36, 26, 7, 2}},
      // An entry of 40 cells widens the window to 49 at column 15; field at 15 + 9 div 2 = 19.
      {"Text entry, wide field", [] { CreateEditOKDialog("Name", "", 40, {}, {}, {}); }, dkEditOK, {15, 19, 49, 11},
       {19, 24, 40, 1}, {36, 26, 7, 2}},
      {"Status", [] { CreateStatusDialog("Loading..."); }, dkStatus, {25, 22, 29, 5}, none, none},
      // On 100 x 60 cells the window moves by (35 - 25, 26 - 25).
      {"OK on 100 x 60", [] { CreateOKDialog(""); }, dkOK, {35, 26, 29, 8}, {46, 30, 7, 2}, none, 100, 60},
      {"Text entry on 100 x 60", [] { CreateEditOKDialog("Enter a value", "", 22, {}, {}, {}); }, dkEditOK,
       {34, 24, 31, 11}, {38, 29, 22, 1}, {46, 31, 7, 2}, 100, 60},
  };
  for (const TGeometryCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Globals::MainScreen = {c.Columns * 8, c.Rows * 8, 8};
    c.Open();
    ASSERT_EQ(DialogCount, 1);
    const TDialog& d = Top();
    EXPECT_EQ(d.Kind, c.Kind);
    EXPECT_EQ(RectOf(d), c.Window);
    EXPECT_EQ(RectOf(d.DialogBox), c.Window) << "the framed box covers the window";
    switch (c.Kind) {
      case dkOK:
        EXPECT_EQ(RectOf(d.OKButton), c.First);
        EXPECT_EQ(d.OKButton->CaptionOffset, 3);
        break;
      case dkOKCancel:
        EXPECT_EQ(RectOf(d.OKButton), c.First);
        EXPECT_EQ(RectOf(d.CancelButton), c.Second);
        EXPECT_EQ(d.OKButton->CaptionOffset, 4);
        EXPECT_EQ(d.CancelButton->CaptionOffset, 2);
        break;
      case dkYesNo:
        EXPECT_EQ(RectOf(d.YesButton), c.First);
        EXPECT_EQ(RectOf(d.NoButton), c.Second);
        break;
      case dkEditOK:
        EXPECT_EQ(RectOf(d.Edit), c.First);
        EXPECT_EQ(RectOf(d.EntryBox), (TRect{c.First.X - 1, c.First.Y - 1, c.First.W + 2, 3}));
        EXPECT_EQ(d.EntryBox->BoxStyle, 1);
        EXPECT_EQ(RectOf(d.OKButton), c.Second);
        break;
      default: break;
    }
    // Fields a kind does not use stay null.
    const int buttons = (d.YesButton != nullptr) + (d.NoButton != nullptr) + (d.OKButton != nullptr) +
                        (d.CancelButton != nullptr);
    EXPECT_EQ(buttons, c.Kind == dkStatus ? 0 : c.Kind == dkOK || c.Kind == dkEditOK ? 1 : 2);
    EXPECT_EQ(d.Edit != nullptr, c.Kind == dkEditOK);
    DialogDestroy();
    EXPECT_EQ(DialogCount, 0);
    EXPECT_EQ(Dialogs[0].Kind, 0) << "a closed entry is zero-filled";
    EXPECT_EQ(Dialogs[0].ControlList, nullptr);
  }
}

TEST_F(DialogTest, FocusStartsWhereTheCallerAsks) {
  CreateOKDialog("a");
  EXPECT_EQ(Top().ControlList->FocusedControl, Top().OKButton);
  CreateOKCancelDialog("b", {}, true);
  EXPECT_EQ(Top().ControlList->FocusedControl, Top().CancelButton);
  CreateOKCancelDialog("c", {}, false);
  EXPECT_EQ(Top().ControlList->FocusedControl, Top().OKButton);
  CreateYesNoDialog("d", {}, true);
  EXPECT_EQ(Top().ControlList->FocusedControl, Top().NoButton);
  CreateYesNoDialog("e", {}, false);
  EXPECT_EQ(Top().ControlList->FocusedControl, Top().YesButton);
  CreateEditOKDialog("f", "", 10, {}, {}, {});
  EXPECT_EQ(Top().ControlList->FocusedControl, Top().Edit);
  CreateStatusDialog("g");
  EXPECT_EQ(Top().ControlList->FocusedControl, nullptr);
  EXPECT_EQ(DialogCount, 7);
}

TEST_F(DialogTest, ButtonsAnswerByKeyAndMouseAndTheFocusMoves) {
  // Return on the focused Cancel answers 0; Left moves the focus to OK, whose Return answers 1.
  CreateOKCancelDialog("Overwrite?", Recorder(), true);
  Key(CPAL::ksReturn);
  EXPECT_EQ(DialogCount, 0);
  CreateOKCancelDialog("Overwrite?", Recorder(), true);
  Key(CPAL::ksLeft);
  EXPECT_EQ(Top().ControlList->FocusedControl, Top().OKButton);
  Key(CPAL::ksReturn);
  // A click on No (press and release inside it) answers 0, on Yes 1.
  CreateYesNoDialog("Sure?", Recorder(), false);
  Click(PX(44), PY(26));
  CreateYesNoDialog("Sure?", Recorder(), true);
  Click(PX(30), PY(25));
  EXPECT_EQ(Answers, (std::vector<int32_t>{0, 1, 0, 1}));
  EXPECT_EQ(DialogCount, 0);
  // Up and Down move the focus too.
  CreateYesNoDialog("Sure?", Recorder(), false);
  Key(CPAL::ksDown);
  EXPECT_EQ(Top().ControlList->FocusedControl, Top().NoButton);
  Key(CPAL::ksUp);
  EXPECT_EQ(Top().ControlList->FocusedControl, Top().YesButton);
  // Only the top dialog hears the mouse, even on a lower dialog's button in plain view.
  CreateOKCancelDialog("below", Recorder(), false);
  CreateCustomDialog(0, 0, 20, 5, "top", Recorder());  // left uncentred, clear of the buttons
  Click(PX(45), PY(26));
  EXPECT_EQ(DialogCount, 3) << "a click on the lower dialog's Cancel does nothing";
  EXPECT_EQ(Answers.size(), 4u);
  while (DialogCount > 0) DialogDestroy();
  // A press and release beside the buttons answers nothing.
  CreateOKDialog("Done", Recorder());
  Click(PX(27), PY(22));
  EXPECT_EQ(DialogCount, 1);
  Click(PX(37), PY(26));
  EXPECT_EQ(Answers.back(), 1);
  EXPECT_EQ(DialogCount, 0);
}

struct TEscapeCase {
  const char* Name;
  std::function<void(TDialogOnProc)> Open;
  uint32_t Mods;
  int WantCount;                // dialogs open afterwards
  std::vector<int32_t> Answers;  // what the callback received
};

TEST_F(DialogTest, EscapeAnswersByKindAndOnlyWithoutModifiers) {
  const TEscapeCase cases[] = {
      {"OK", [](TDialogOnProc P) { CreateOKDialog("m", P); }, 0, 0, {1}},
      {"OK/Cancel", [](TDialogOnProc P) { CreateOKCancelDialog("q", P, false); }, 0, 0, {0}},
      {"Yes/No", [](TDialogOnProc P) { CreateYesNoDialog("q", P, false); }, 0, 0, {0}},
      {"text entry", [](TDialogOnProc P) { CreateEditOKDialog("t", "abc", 10, {}, {}, P); }, 0, 0, {0}},
      {"custom", [](TDialogOnProc P) { CreateCustomDialog(10, 10, 30, 10, "Tool", P); }, 0, 0, {0}},
      {"status", [](TDialogOnProc P) { CreateStatusDialog("Saving...", P); }, 0, 1, {}},
      {"Shift-Escape in OK", [](TDialogOnProc P) { CreateOKDialog("m", P); }, Shift, 1, {}},
      {"Ctrl-Escape in Yes/No", [](TDialogOnProc P) { CreateYesNoDialog("q", P, false); }, Ctrl, 1, {}},
      {"Alt-Escape in custom", [](TDialogOnProc P) { CreateCustomDialog(10, 10, 30, 10, "Tool", P); }, Alt, 1, {}},
  };
  for (const TEscapeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Answers.clear();
    c.Open(Recorder());
    Key(CPAL::ksEscape, 27, c.Mods);
    EXPECT_EQ(DialogCount, c.WantCount);
    EXPECT_EQ(Answers, c.Answers);
    while (DialogCount > 0) DialogDestroy();
  }
  // A dialog without a callback closes on Escape all the same.
  CreateYesNoDialog("q", {}, false);
  Key(CPAL::ksEscape, 27);
  EXPECT_EQ(DialogCount, 0);
}

TEST_F(DialogTest, TheCallbackRunsAfterTheCloseAndMayOpenTheNextDialog) {
  int32_t seenCount = -1;
  CreateOKDialog("bottom");
  CreateEditOKDialog("File name", "song", 20, {}, [&](const std::string& T) {
    seenCount = DialogCount;
    Texts.push_back(T);
    CreateYesNoDialog("\"" + T + "\" exists. Overwrite?", Recorder(), true);
  }, {});
  Type(".it");
  Key(CPAL::ksReturn, 13);
  EXPECT_EQ(seenCount, 1) << "the entry dialog was closed before its callback";
  EXPECT_EQ(Texts, (std::vector<std::string>{"song.it"}));
  ASSERT_EQ(DialogCount, 2);
  EXPECT_EQ(Top().Kind, dkYesNo);
  EXPECT_EQ(Top().DialogBox->Caption, "\"song.it\" exists. Overwrite?");
  // The question is answered by its own buttons, then the bottom dialog is on top again.
  Key(CPAL::ksReturn);
  EXPECT_EQ(Answers, (std::vector<int32_t>{0}));
  ASSERT_EQ(DialogCount, 1);
  EXPECT_EQ(Top().DialogBox->Caption, "bottom");
}

TEST_F(DialogTest, TextEntryRules) {
  std::bitset<256> digits;
  for (char c = '0'; c <= '9'; ++c) digits.set(uint8_t(c));
  // The field starts with the text and the cursor behind it; only allowed characters are typed.
  CreateEditOKDialog("Enter a value", "12", 22, digits, TextRecorder(), Recorder());
  EXPECT_EQ(Top().Edit->Text, "12");
  EXPECT_EQ(Top().Edit->CursorPos, 2);
  Type("3a4-");
  EXPECT_EQ(Top().Edit->Text, "1234");
  // Tab moves on to OK; OK delivers the text and no value.
  Key(CPAL::ksTab);
  EXPECT_EQ(Top().ControlList->FocusedControl, Top().OKButton);
  Key(CPAL::ksReturn);
  EXPECT_EQ(Texts, (std::vector<std::string>{"1234"}));
  EXPECT_TRUE(Answers.empty());
  EXPECT_EQ(DialogCount, 0);

  // OK with an empty field closes without any callback.
  Texts.clear();
  CreateEditOKDialog("Name", "", 10, {}, TextRecorder(), Recorder());
  DialogButtonClick(Top().OKButton);
  EXPECT_EQ(DialogCount, 0);
  EXPECT_TRUE(Texts.empty());
  EXPECT_TRUE(Answers.empty());

  // Return in the empty field delivers the empty text.
  CreateEditOKDialog("Name", "", 10, {}, TextRecorder(), Recorder());
  Key(CPAL::ksReturn, 13);
  EXPECT_EQ(Texts, (std::vector<std::string>{""}));
  EXPECT_TRUE(Answers.empty());
  EXPECT_EQ(DialogCount, 0);

  // An empty set of allowed characters allows every character.
  Texts.clear();
  CreateEditOKDialog("Name", "", 10, {}, TextRecorder(), {});
  Type("A b!");
  Key(CPAL::ksReturn, 13);
  EXPECT_EQ(Texts, (std::vector<std::string>{"A b!"}));

  // A field wider than the screen allows is kept inside the 78-cell window.
  CreateEditOKDialog("Name", "", 500, {}, {}, {});
  EXPECT_EQ(Top().Width, 78);
  EXPECT_EQ(RectOf(Top().Edit), (TRect{5, 24, 69, 1}));
}

TEST_F(DialogTest, EightDeepAndTheQuitDialogMakesRoom) {
  for (int i = 0; i < MaxDialogs; ++i) CreateOKDialog("Dialog " + std::to_string(i));
  ASSERT_EQ(DialogCount, 8);
  CreateYesNoDialog("ninth", {}, false);
  CreateStatusDialog("ninth");
  CreateEditOKDialog("ninth", "", 10, {}, {}, {});
  EXPECT_EQ(CreateCustomDialog(0, 0, 20, 10, "ninth"), nullptr);
  EXPECT_EQ(DialogCount, 8);
  EXPECT_EQ(Top().DialogBox->Caption, "Dialog 7");

  ShowQuitDialog();
  ASSERT_EQ(DialogCount, 8);
  EXPECT_EQ(Top().Kind, dkOKCancel);
  EXPECT_EQ(Top().DialogBox->Caption, "Exit KavoTracker?");
  EXPECT_EQ(Top().ControlList->FocusedControl, Top().OKButton);
  EXPECT_EQ(Dialogs[6].DialogBox->Caption, "Dialog 6");

  // Cancel leaves the program running; OK ends the main loop.
  Key(CPAL::ksRight);
  Key(CPAL::ksReturn);
  EXPECT_FALSE(Globals::TerminateTracker);
  EXPECT_EQ(DialogCount, 7);
  ShowQuitDialog();
  EXPECT_EQ(DialogCount, 8);
  Key(CPAL::ksReturn);
  EXPECT_TRUE(Globals::TerminateTracker);
  EXPECT_FALSE(Globals::DoTerminateTracker);

  // With the closing animation the main loop is asked to zoom out first.
  Globals::TerminateTracker = false;
  Globals::DoStartEndEffects = true;
  Globals::DestZoomFactor = 0.5f;
  QuitDialogResult(1);
  EXPECT_TRUE(Globals::DoTerminateTracker);
  EXPECT_FALSE(Globals::TerminateTracker);
  EXPECT_EQ(Globals::DestZoomFactor, 0.0f);

  // Closing with nothing open does nothing.
  while (DialogCount > 0) DialogDestroy();
  DialogDestroy();
  EXPECT_EQ(DialogCount, 0);
}

TEST_F(DialogTest, OpeningADialogClosesEveryMenu) {
  const std::function<void()> opens[] = {
      [] { CreateOKDialog("a"); },
      [] { CreateOKCancelDialog("a", {}, false); },
      [] { CreateYesNoDialog("a", {}, false); },
      [] { CreateEditOKDialog("a", "", 5, {}, {}, {}); },
      [] { CreateStatusDialog("a"); },
      [] { CreateCustomDialog(0, 0, 20, 8, "a"); },
  };
  for (const auto& open : opens) {
    CustomMenu::MenuCount = 2;
    CustomTopMenu::TopMenuCount = 1;
    CustomPopupMenu::PopupMenuCount = 3;
    open();
    EXPECT_EQ(CustomMenu::MenuCount, 0);
    EXPECT_EQ(CustomTopMenu::TopMenuCount, 0);
    EXPECT_EQ(CustomPopupMenu::PopupMenuCount, 0);
    DialogDestroy();
  }
}

TEST_F(DialogTest, CustomDialogsTakeTheCallersControlsAndAreCentredByTheCaller) {
  TCustomControlList* list = CreateCustomDialog(2, 3, 40, 12, "Tool", Recorder());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Count(), 1) << "only the framed box";
  EXPECT_EQ(RectOf(Top()), (TRect{2, 3, 40, 12})) << "not centred by the push";
  int clicks = 0;
  TCustomButton* apply = CustomControls::CreateButton(list, 10, 12, 9, 2, "Apply", [&](TCustomControl*) { ++clicks; }, 2);
  TCustomButton* close = CustomControls::CreateButton(list, 25, 12, 9, 2, "Close", DialogButtonClick, 2);
  CenteriseDialog(Top());
  // Centre (20, 19): moved by (18, 16).
  EXPECT_EQ(RectOf(Top()), (TRect{20, 19, 40, 12}));
  EXPECT_EQ(RectOf(Top().DialogBox), (TRect{20, 19, 40, 12}));
  EXPECT_EQ(RectOf(apply), (TRect{28, 28, 9, 2}));
  EXPECT_EQ(RectOf(close), (TRect{43, 28, 9, 2}));
  apply->TakeFocus();
  Key(CPAL::ksReturn);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(DialogCount, 1) << "a caller's own button does not close the dialog";
  // A dialog button that is neither Yes nor OK answers 0.
  Click(PX(45), PY(29));
  EXPECT_EQ(DialogCount, 0);
  EXPECT_EQ(Answers, (std::vector<int32_t>{0}));
}

TEST_F(DialogTest, ControlsThatCloseTheirDialogThemselves) {
  // A tool's control closes its dialog on Escape without using the key: the dialog beneath
  // stays open and unanswered.
  CreateOKDialog("beneath", Recorder());
  TCustomControlList* list = CreateCustomDialog(10, 10, 30, 10, "Tool", Recorder());
  ASSERT_NE(list, nullptr);
  auto* closer = new TCustomButton(list);
  closer->OnKey = [](TCustomControl*, CPAL::PKeySym K) {
    if (K->Sym == CPAL::ksEscape) DialogDestroy();
    return false;
  };
  closer->TakeFocus();
  Key(CPAL::ksEscape, 27);
  ASSERT_EQ(DialogCount, 1);
  EXPECT_EQ(Top().DialogBox->Caption, "beneath");
  EXPECT_TRUE(Answers.empty());

  // A callback may even shut the whole stack down while the clicked button is still at work.
  DialogDestroy();
  CreateOKDialog("last", [this](int32_t V) {
    Answers.push_back(V);
    DoneDialog();
  });
  Click(PX(37), PY(26));
  EXPECT_EQ(Answers, (std::vector<int32_t>{1}));
  EXPECT_EQ(DialogCount, 0);
}

TEST_F(DialogTest, ReadyMadeTextsAndTheEditorsRequests) {
  CreateInvalidModuleFileDialog("/home/user/mods/broken.xm");
  EXPECT_EQ(Top().DialogBox->Caption, "\"broken.xm\" is an invalid or corrupt module file!");
  EXPECT_FALSE(Top().OnProc);
  ShowNoMultTaskingDialog();
  EXPECT_EQ(Top().DialogBox->Caption, "No Multitasking OS?");
  ShowReinitSoundcardDialog();
  EXPECT_EQ(Top().DialogBox->Caption, "Soundcard reinitialized");
  ShowReloadSamplesDialog();
  EXPECT_EQ(Top().DialogBox->Caption, "Samples reloaded");
  EXPECT_EQ(Top().Kind, dkOK);
  while (DialogCount > 0) DialogDestroy();

  // The editors' requests open real dialogs once the stack has started.
  DialogRequests::CreateYesNoDialog("Are you sure to clear this pattern?", Recorder(), true);
  ASSERT_EQ(DialogCount, 1);
  EXPECT_EQ(Top().Kind, dkYesNo);
  EXPECT_EQ(Top().ControlList->FocusedControl, Top().NoButton);
  Key(CPAL::ksLeft);
  Key(CPAL::ksReturn);
  EXPECT_EQ(Answers, (std::vector<int32_t>{1}));
  DialogRequests::CreateOKDialog("No block is marked");
  EXPECT_EQ(Top().Kind, dkOK);
  DialogDestroy();
  // A value entry of a thumb bar opens the text entry dialog for digits.
  TCustomThumbbar bar(nullptr);
  bar.Min = 0;
  bar.Max = 64;
  bar.Value = 32;
  CustomControls::PopupThumbBarEdit(&bar, nullptr);
  ASSERT_EQ(DialogCount, 1);
  EXPECT_EQ(Top().Kind, dkEditOK);
  EXPECT_EQ(Top().Edit->Text, "32");
  Key(CPAL::ksBackspace);
  Type("x7");
  Key(CPAL::ksReturn, 13);
  EXPECT_EQ(bar.Value, 37);
  CustomControls::CurrentThumbBarEdit = nullptr;

  // After the shut-down the requests fall back to the flash again.
  DoneDialog();
  EXPECT_FALSE(DialogRequests::OKDialogHook);
  EXPECT_FALSE(DialogRequests::YesNoDialogHook);
  EXPECT_FALSE(CustomControls::CreateEditOKDialog);
}

// A question of choices whose text and rows are longer than the widest window's row (69 cells)
// wraps them at spaces: the window stays within the screen, every row within the window, the rows
// in their order, nothing lost; the buttons in one row under them.
TEST_F(DialogTest, AChoiceDialogWrapsItsLongTextAndRows) {
  const std::string text = "File already exists: a-name-of-forty-characters-for-the-test.xm. Overwrite it?";
  const std::vector<std::string> rows = {
      "It changed on disk since the song was loaded or saved (another program wrote it?): what it holds now would "
      "be lost.",
      "A short row."};
  CreateChoiceDialog(text, rows, {"Overwrite", "Save as...", "Cancel"}, Recorder(), 2);
  ASSERT_EQ(DialogCount, 1);
  const TDialog& d = Top();
  EXPECT_LE(d.Width, DialogMaxWidth);
  EXPECT_GE(d.X, 0);
  EXPECT_LE(d.X + d.Width, 80);
  std::string all = d.DialogBox->Caption;
  for (const std::string& row : d.DialogBox->Detail) {
    EXPECT_LE(int32_t(row.size()), d.Width - 9) << row;
    all += " " + row;
  }
  EXPECT_EQ(all, text + " " + rows[0] + " " + rows[1]);
  EXPECT_EQ(d.DialogBox->Detail.back(), "A short row.");
  // The OK/Cancel window's rows and one more for each row under the caption.
  EXPECT_EQ(d.Height, 8 + int32_t(d.DialogBox->Detail.size()));
  int32_t buttons = 0;
  for (TCustomControl* control : d.ControlList->Items) {
    if (dynamic_cast<TCustomButton*>(control) == nullptr) continue;
    ++buttons;
    EXPECT_EQ(control->Y, d.Y + d.Height - 4);
    EXPECT_GE(control->X, d.X);
    EXPECT_LE(control->X + control->Width, d.X + d.Width);
  }
  EXPECT_EQ(buttons, 3);
  EXPECT_EQ(dynamic_cast<TCustomButton*>(d.ControlList->FocusedControl)->Caption, "Cancel");
  Key(CPAL::ksReturn);
  EXPECT_EQ(Answers, (std::vector<int32_t>{3}));
}

TEST_F(DialogTest, TrackDurationIsShownAsHoursMinutesSeconds) {
  EXPECT_EQ(Globals::HoursMinutesSeconds(3725), "1:02:05");
  EXPECT_EQ(Globals::HoursMinutesSeconds(59), "0:00:59");
  EXPECT_EQ(Globals::HoursMinutesSeconds(0), "0:00:00");
  EXPECT_EQ(Globals::HoursMinutesSeconds(360000), "100:00:00");
  EXPECT_EQ(Globals::HoursMinutesSeconds(-5), "0:00:00");
  // One empty pattern of 200 rows at speed 31 and 32 BPM: a tick lasts 2.5 / 32 s, a row 31 ticks,
  // so the song lasts 200 x 31 x 2.5 / 32 = 484.375 s.
  Globals::Track = kavotest::MakeSong(1, {{0, 200}}, {0});
  for (int32_t r = 0; r < 200; ++r) Globals::Track->Patterns[0]->SetzeNote(r, 0, EmptyPatternNote);
  Globals::Track->InitialSpeed = 31;
  Globals::Track->InitialBPM = 32;
  ShowTrackDurationDialog();
  ASSERT_EQ(DialogCount, 1);
  EXPECT_EQ(Top().DialogBox->Caption, "0:08:04");
}

TEST_F(DialogTest, DialogsAreDrawnFromTheBottomUp) {
  CreateOKDialog(std::string(70, '-'));  // width 78 at column 1
  CreateOKDialog("Samples reloaded");     // width 29 at column 25
  Frame([] { DrawDialog(); });
  // The window frame: thick outer set in colour 3 on 2, from (25,21) to (53,28).
  ExpectCell(25, 21, {142, 3, 2}, "top-left of the top dialog over the bottom's edge");
  ExpectCell(53, 21, {144, 3, 2});
  ExpectCell(25, 28, {147, 3, 2});
  ExpectCell(53, 28, {149, 3, 2});
  ExpectCell(30, 21, {143, 3, 2});
  ExpectCell(25, 24, {145, 3, 2});
  ExpectCell(53, 24, {146, 3, 2});
  // The bottom dialog still shows outside the top one.
  ExpectCell(1, 21, {142, 3, 2}, "bottom dialog");
  ExpectCell(78, 28, {149, 3, 2}, "bottom dialog");
  // The caption centred two rows below the top edge: column 25 + (29 - 16) div 2.
  EXPECT_EQ(Text(31, 23, 16), "Samples reloaded");
  ExpectCell(31, 23, {'S', 0, 2});
  // The focused OK button: raised frame from (36,25) to (43,27), caption at column 39 in colour 3.
  ExpectCell(36, 25, {139, 3, 2});
  ExpectCell(43, 27, {136, 1, 2});
  EXPECT_EQ(Text(39, 26, 2), "OK");
  ExpectCell(39, 26, {'O', 3, 2});
  EXPECT_EQ(Cells->Unrecognised, 0);
  const char* out = std::getenv("KAVO_TEST_OUTPUT_DIR");
  EXPECT_TRUE(ScreenCapture::SavePNG(std::string(out ? out : ".") + "/DialogStack.png", Picture));

  // Without open dialogs nothing is drawn.
  while (DialogCount > 0) DialogDestroy();
  Frame([] { DrawDialog(); });
  EXPECT_EQ(Cell(25, 21), TCapturedCell{});
}

}  // namespace

}  // namespace dialogTestUnit
