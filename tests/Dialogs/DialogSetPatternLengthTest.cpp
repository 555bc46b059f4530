// Set Pattern Length: the dialog's screen and starting values, and resizing a range of patterns
// (either order, empty slots skipped, cells kept, the editor's row moved inside the pattern).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "System/CPAL.h"
#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogSetPatternLength.h"
#include "EditorSongs.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "PageSongHarness.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace DialogSetPatternLengthTestUnit {

using namespace DialogSetPatternLength;

namespace {

// Each test swaps the global song for a small two-channel one, with patterns 3, 4 and 5 at 32, 16
// and 48 rows, and puts the editor on pattern 4. It then opens the dialog and drives it by writing
// to the thumb bars and clicking buttons by caption. Results are read back from the global song,
// the editor position and the dialog stack. The saved song and position go back at the end, so the
// swap does not outlive the test.
class DialogSetPatternLengthTest : public kavotest::ToolkitScreen {
protected:
  void SetUp() override {
    ToolkitScreen::SetUp();
    Dialog::InitDialog();
    InitDialogSetPatternLength();
    SavedTrack = std::move(Globals::Track);
    SavedPosition = Globals::EditorPosition;
    Globals::Track = kavotest::MakeSong(2, {{3, 32}, {4, 16}, {5, 48}}, {3, 4, 5});
    // With its pattern freed, slot 6 stands for an empty one: it gives the 64-row starting value
    // and is the gap a resize has to step over.
    Globals::Track->Patterns[6].reset();
    Globals::EditorPosition.Pattern = 4;
    Globals::EditorPosition.Row = 0;
  }
  // A test may end with its dialog open, so the stack is emptied while the dialog module and the
  // toolkit are still up; both then go down in the reverse order of SetUp.
  void TearDown() override {
    while (Dialog::DialogCount > 0) Dialog::DialogDestroy();
    DoneDialogSetPatternLength();
    Dialog::DoneDialog();
    Globals::Track = std::move(SavedTrack);
    Globals::EditorPosition = SavedPosition;
    ToolkitScreen::TearDown();
  }
  // Presses a button of the topmost dialog by calling its handler directly. It returns straight
  // after the handler, because OK and Cancel destroy the dialog and with it the list being walked.
  // A caption that is not found fails the test.
  static void Click(const std::string& Caption) {
    const TCustomControlList& list = *Dialog::Dialogs[size_t(Dialog::DialogCount - 1)].ControlList;
    for (int32_t i = 0; i < list.Count(); ++i)
      if (TCustomControl* c = list.GetItem(i); c->Caption == Caption) return c->OnChange(c);
    ADD_FAILURE() << "no " << Caption;
  }
  // Dereferences the slot unchecked, so it must not be used for slot 6 while that is empty.
  TEnginePattern& Pattern(int32_t p) { return *Globals::Track->Patterns[size_t(p)]; }
  std::unique_ptr<TEngineTrack> SavedTrack;
  TEditorPosition SavedPosition;
};

TEST_F(DialogSetPatternLengthTest, TheDialogStartsAtTheEditorsPatternAndItsRows) {
  ShowDialogSetPatternLength();
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(PatternLengthThumbbar->Value, 16);
  EXPECT_EQ(PatternLengthThumbbar->Max, 256);
  EXPECT_EQ(StartPatternThumbbar->Value, 4);
  EXPECT_EQ(EndPatternThumbbar->Max, 239);
  EXPECT_EQ(Dialog::Dialogs[0].ControlList->FocusedControl, PatternLengthThumbbar);
  Frame([] { Dialog::DrawDialog(); });
  // Text is looked up relative to the dialog's own corner, so these checks do not depend on where
  // it is placed.
  const int32_t x = Dialog::Dialogs[0].X, y = Dialog::Dialogs[0].Y;
  EXPECT_EQ(Text(x + 4, y + 4, 14), "Pattern Length");
  EXPECT_EQ(Text(x + 7, y + 8, 11), "End Pattern");
  EXPECT_TRUE(ScreenCapture::SavePNG(kavotest::TestOutputPath("DialogSetPatternLength.png"), Picture));
  Dialog::DialogDestroy();
  // An empty slot offers 64 rows.
  Globals::EditorPosition.Pattern = 6;
  ShowDialogSetPatternLength();
  EXPECT_EQ(PatternLengthThumbbar->Value, 64);
}

TEST_F(DialogSetPatternLengthTest, OKResizesTheRangeEitherWayRoundKeepingTheCells) {
  // Row 15 is the last of pattern 4's 16 rows; after the cut to 8 rows it no longer exists, and
  // the editor has to land on row 7.
  Globals::EditorPosition.Row = 15;
  ShowDialogSetPatternLength();
  PatternLengthThumbbar->Value = 8;
  // The start lies above the end on purpose: 6 and 3 must mean the range 3 to 6, which also takes
  // in the empty slot 6.
  StartPatternThumbbar->Value = 6;
  EndPatternThumbbar->Value = 3;
  // Row 7 is the last one to survive a cut to 8 rows, so its cell shows that the kept part reaches
  // right up to the new end.
  const TEnginePatternNote cell = Pattern(3).HoleNote(7, 1);
  Globals::Track->Modified = false;
  Click("OK");
  EXPECT_EQ(Dialog::DialogCount, 0);
  for (int32_t p : {3, 4, 5}) {
    EXPECT_EQ(Pattern(p).Rows, 8) << p;
    EXPECT_EQ(Pattern(p).Channels, 2) << p;
  }
  EXPECT_EQ(Globals::Track->Patterns[6], nullptr);
  EXPECT_EQ(Pattern(2).Rows, 0);  // outside the range
  EXPECT_EQ(Pattern(3).HoleNote(7, 1), cell);
  EXPECT_EQ(Globals::EditorPosition.Row, 7);
  EXPECT_TRUE(Globals::Track->Modified);

  // Lengthening adds empty rows after the kept ones.
  SetPatternLengthDoIt(12, 4, 4);
  EXPECT_EQ(Pattern(4).Rows, 12);
  EXPECT_TRUE(IsEmptyPatternNote(Pattern(4).HoleNote(10, 0)));
  EXPECT_FALSE(IsEmptyPatternNote(Pattern(4).HoleNote(7, 0)));
}

TEST_F(DialogSetPatternLengthTest, CancelChangesNothing) {
  ShowDialogSetPatternLength();
  PatternLengthThumbbar->Value = 2;
  Click("Cancel");
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(Pattern(4).Rows, 16);

  // Escape closes through the dialog stack: the dialog's controls are gone, so are its pointers.
  ShowDialogSetPatternLength();
  ASSERT_NE(ControlList, nullptr);
  CPAL::TKeySym escape = kavotest::KeyPress(CPAL::ksEscape);
  Dialog::DialogHandleKeyPress(&escape);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(ControlList, nullptr);
  EXPECT_EQ(PatternLengthThumbbar, nullptr);
  EXPECT_EQ(Pattern(4).Rows, 16);
}

}  // namespace

}  // namespace DialogSetPatternLengthTestUnit
