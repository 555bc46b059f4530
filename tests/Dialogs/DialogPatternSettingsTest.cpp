// Pattern name and settings: Shift-Alt-F2 in the pattern editor opens it on the editor's pattern;
// a new name confirmed by Return or OK renames the pattern and marks the song, the same name,
// Cancel and Escape leave both alone, and a missing pattern shows the plain title and empty fields.

#include <gtest/gtest.h>

#include <string>

#include "System/CPAL.h"
#include "Internal/Toolkit/CustomControls.h"
#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogPatternSettings.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "PatternDialogHarness.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace DialogPatternSettingsTestUnit {

using namespace DialogPatternSettings;

namespace {

constexpr uint32_t ShiftAlt = CPAL::ModShift | CPAL::ModAlt;
constexpr uint32_t F2 = CPAL::ksF1 + 1;

class DialogPatternSettingsTest : public kavotest::PatternDialogHarness {
protected:
  void SetUp() override {
    PatternDialogHarness::SetUp();
    InitDialogPatternSettings();
    Name(1, "Intro");
  }
  void TearDown() override {
    DoneDialogPatternSettings();
    PatternDialogHarness::TearDown();
  }
  void Name(int32_t Nr, const std::string& Text) {
    Globals::TAudioLockGuard lock;
    Song().Patterns[size_t(Nr)]->Name = Text;
  }
};

TEST_F(DialogPatternSettingsTest, ShiftAltF2ShowsThePatternAndReturnRenamesIt) {
  Key(F2, 0, ShiftAlt);
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(DialogTitle(), "");
  EXPECT_EQ(ThePatternNr, 1);
  EXPECT_EQ(ControlList->FocusedControl, NameEdit);
  EXPECT_EQ(NameEdit->Text, "Intro");
  EXPECT_EQ(NameEdit->CursorPos, 5);
  DrawDialog();
  EXPECT_EQ(Text(DX + 11, DY + 2, 31), "Extended settings of pattern 01");
  EXPECT_EQ(Text(DX + 3, DY + 5, 4), "Name");
  EXPECT_EQ(Text(DX + 9, DY + 5, 6), "Intro ");
  EXPECT_EQ(Text(DX + 1, DY + 8, 14), "Rows (Ctrl-F2)");
  EXPECT_EQ(Text(DX + 17, DY + 8, 3), std::string("32\0", 3));
  EXPECT_EQ(Text(DX + 27, DY + 8, 8), "Channels");
  EXPECT_EQ(Text(DX + 37, DY + 8, 2), std::string("4\0", 2));
  EXPECT_TRUE(ScreenCapture::SavePNG(kavotest::TestOutputPath("DialogPatternSettings.png"), Picture));

  Type(" two");
  Key(CPAL::ksReturn);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(ControlList, nullptr);
  EXPECT_EQ(Song().Patterns[1]->Name, "Intro two");
  EXPECT_EQ(Song().Patterns[0]->Name, "");
  EXPECT_TRUE(Song().Modified);
  EXPECT_TRUE(Globals::DoRedraw);
}

TEST_F(DialogPatternSettingsTest, TheSameNameCancelAndEscapeLeaveTheSongUnmarked) {
  // Return on the unchanged name, then OK after typing and deleting.
  Key(F2, 0, ShiftAlt);
  Key(CPAL::ksReturn);
  EXPECT_EQ(Dialog::DialogCount, 0);
  Key(F2, 0, ShiftAlt);
  Type("x");
  Key(CPAL::ksBackspace);
  OKButton->OnChange(OKButton);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_FALSE(Song().Modified);
  // A changed name dropped by Cancel or by Escape.
  Key(F2, 0, ShiftAlt);
  Type("!");
  CancelButton->OnChange(CancelButton);
  EXPECT_EQ(Dialog::DialogCount, 0);
  Key(F2, 0, ShiftAlt);
  Type("?");
  Key(CPAL::ksEscape);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(ControlList, nullptr);
  EXPECT_EQ(NameEdit, nullptr);
  EXPECT_EQ(Song().Patterns[1]->Name, "Intro");
  EXPECT_FALSE(Song().Modified);
  // OK renames too.
  Key(F2, 0, ShiftAlt);
  Type("!");
  OKButton->OnChange(OKButton);
  EXPECT_EQ(Song().Patterns[1]->Name, "Intro!");
  EXPECT_TRUE(Song().Modified);
}

TEST_F(DialogPatternSettingsTest, WithoutAPatternTheFieldsAreEmptyAndOKChangesNothing) {
  {
    Globals::TAudioLockGuard lock;
    Song().Patterns[5].reset();
  }
  for (int32_t nr : {5, Globals::FirstMarkerPattern}) {
    SetEditorPattern(nr);
    Key(F2, 0, ShiftAlt);
    ASSERT_EQ(Dialog::DialogCount, 1) << nr;
    DrawDialog();
    EXPECT_EQ(Text(DX + 11, DY + 2, 26), std::string("Extended pattern settings\0", 26)) << nr;
    EXPECT_EQ(NameEdit->Text, "") << nr;
    // Nothing drawn where the counts stand.
    EXPECT_EQ(Text(DX + 17, DY + 8, 3), std::string(3, '\0')) << nr;
    EXPECT_EQ(Text(DX + 37, DY + 8, 3), std::string(3, '\0')) << nr;
    Type("Lost");
    Key(CPAL::ksReturn);
    EXPECT_EQ(Dialog::DialogCount, 0) << nr;
  }
  EXPECT_FALSE(Song().Modified);
  EXPECT_EQ(Song().Patterns[5], nullptr);
}

TEST_F(DialogPatternSettingsTest, OpensNothingOverAnotherDialog) {
  Dialog::CreateCustomDialog(0, 0, 20, 8, "Other");
  ShowDialogPatternSettings();
  EXPECT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(ControlList, nullptr);
  EXPECT_EQ(DialogTitle(), "Other");
}

}  // namespace

}  // namespace DialogPatternSettingsTestUnit
