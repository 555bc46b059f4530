// Vary through the pattern editor's keys: which column each key varies, the refusal without a
// block, the remembered percentage (kept after Cancel and Escape), and OK or Return in the slider
// varying the block's volumes within the chosen spread.

#include <gtest/gtest.h>

#include <cstdlib>

#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogPatternEditorVary.h"
#include "Internal/State/Globals.h"
#include "PatternToolDialogHarness.h"

// Own scope: the test executables compile their files in batches.
namespace DialogPatternEditorVaryTestUnit {

using namespace DialogPatternEditorVary;

namespace {

constexpr uint32_t CtrlKey = CPAL::kmLeftCtrl, ShiftKey = CPAL::kmLeftShift;
constexpr int32_t VaryRows = 12;
constexpr uint8_t VaryStartVolume = 32;

class DialogPatternEditorVaryTest : public kavotest::PatternToolDialogHarness {
protected:
  void SetUp() override {
    PatternToolDialogHarness::SetUp();
    InitDialogPatternEditorVary();
    for (int32_t r = 0; r < 16; ++r)
      for (int32_t c = 0; c < 2; ++c) {
        TEnginePatternNote cell = EmptyPatternNote;
        cell.VolumeCommand = evcVolume;  // set volume: 0..64
        cell.Volume = VaryStartVolume;
        Put(r, c, cell);
      }
    Watch(Song.get());
  }
  void TearDown() override {
    DoneDialogPatternEditorVary();
    PatternToolDialogHarness::TearDown();
  }
  // The vary dialog is the open one.
  static bool VaryOpen() { return Dialog::DialogCount == 1 && Controls.ControlList != nullptr; }
};

TEST_F(DialogPatternEditorVaryTest, EachKeyOpensTheDialogForItsColumn) {
  MarkRows(0, 0, 3);
  struct TVaryKey {
    uint32_t Modifiers;
    char Key;
    int32_t Column;
  };
  // Ctrl-U volume, Ctrl-Y panning, Ctrl-K effect, Shift-Ctrl-U the cursor's column (7 here).
  for (const TVaryKey& k : {TVaryKey{CtrlKey, 'u', 7}, TVaryKey{CtrlKey, 'y', 9}, TVaryKey{CtrlKey, 'k', 14},
                            TVaryKey{CtrlKey | ShiftKey, 'u', 7}}) {
    VaryColumn = -1;
    Press(uint32_t(k.Key), k.Modifiers);
    ASSERT_TRUE(VaryOpen()) << k.Key;
    EXPECT_EQ(VaryColumn, k.Column) << k.Key;
    Press(CPAL::ksEscape);
    EXPECT_EQ(Dialog::DialogCount, 0);
    EXPECT_EQ(Controls.ControlList, nullptr) << "Escape forgets the closed dialog's controls";
  }
}

TEST_F(DialogPatternEditorVaryTest, WithoutABlockTheEditorSaysSoAndOpensNothing) {
  Ctrl('u');
  EXPECT_EQ(Controls.ControlList, nullptr);
  EXPECT_EQ(TopMessage(), "No block is marked");
  EXPECT_EQ(VaryColumn, -1);
}

TEST_F(DialogPatternEditorVaryTest, ThePercentageIsRememberedOnlyWhenConfirmed) {
  MarkRows(0, 0, VaryRows - 1);
  Ctrl('u');
  ASSERT_TRUE(VaryOpen());
  EXPECT_EQ(Controls.PercentThumbbar->Value, 25);
  Press(CPAL::ksRight);
  Press(CPAL::ksRight);
  EXPECT_EQ(Controls.PercentThumbbar->Value, 27);
  // Cancel: Tab past OK to Cancel, then Return.
  Press(CPAL::ksTab);
  Press(CPAL::ksTab);
  Press(CPAL::ksReturn);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(VaryPercent, 25);
  for (int32_t r = 0; r < 16; ++r) EXPECT_EQ(Cell(r, 0).Volume, VaryStartVolume) << "Cancel varies nothing";

  Ctrl('u');
  ASSERT_TRUE(VaryOpen());
  EXPECT_EQ(Controls.PercentThumbbar->Value, 25);
  Song->Modified = false;
  EnterValue(50);
  ASSERT_TRUE(VaryOpen()) << "the value entry closes, the dialog stays";
  EXPECT_EQ(Controls.PercentThumbbar->Value, 50);
  Press(CPAL::ksReturn);  // Return in the slider acts as OK
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(VaryPercent, 50);
  EXPECT_TRUE(Song->Modified);
  // 50 % of the volume range 0..64 spreads each volume by up to 32 either way.
  int32_t moved = 0;
  for (int32_t r = 0; r < VaryRows; ++r) {
    const int32_t v = Cell(r, 0).Volume;
    EXPECT_LE(std::abs(v - VaryStartVolume), 32) << r;
    EXPECT_LE(v, 64) << r;
    moved += v != VaryStartVolume;
    EXPECT_EQ(Cell(r, 1).Volume, VaryStartVolume) << "outside the block";
  }
  for (int32_t r = VaryRows; r < 16; ++r) EXPECT_EQ(Cell(r, 0).Volume, VaryStartVolume) << "below the block";
  EXPECT_GT(moved, 0);

  // Escape keeps the confirmed value too, and the next opening starts from it.
  Ctrl('y');
  ASSERT_TRUE(VaryOpen());
  EXPECT_EQ(Controls.PercentThumbbar->Value, 50);
  Press(CPAL::ksLeft);
  Press(CPAL::ksEscape);
  EXPECT_EQ(VaryPercent, 50);
  Ctrl('u');
  ASSERT_TRUE(VaryOpen());
  EXPECT_EQ(Controls.PercentThumbbar->Value, 50);
}

TEST_F(DialogPatternEditorVaryTest, OKVariesThroughTheEditorAsOneUndoStep) {
  MarkRows(1, 2, 5);
  Ctrl('u');
  ASSERT_TRUE(VaryOpen());
  Controls.PercentThumbbar->Value = 100;
  Press(CPAL::ksTab);  // OK
  Press(CPAL::ksReturn);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(VaryPercent, 100);
  Press(CPAL::ksBackspace, CtrlKey);  // undo
  for (int32_t r = 0; r < 16; ++r) EXPECT_EQ(Cell(r, 1).Volume, VaryStartVolume) << "undone at row " << r;
}

TEST_F(DialogPatternEditorVaryTest, TheCursorsColumnMayHoldNothingToVary) {
  MarkRows(0, 0, 3);
  At(0, 0, 0);  // the note column
  Press('u', CtrlKey | ShiftKey);
  ASSERT_TRUE(VaryOpen());
  EXPECT_EQ(VaryColumn, 0);
  Song->Modified = false;
  Press(CPAL::ksRight);
  Press(CPAL::ksReturn);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(Globals::FlashText, "Nothing to vary in this column");
  EXPECT_EQ(VaryPercent, 26) << "the confirmed value is remembered all the same";
  EXPECT_FALSE(Song->Modified);
}

TEST_F(DialogPatternEditorVaryTest, AnOpenDialogKeepsTheColumnOfItsOpening) {
  MarkRows(0, 0, 3);
  Ctrl('k');
  ASSERT_TRUE(VaryOpen());
  ShowDialogPatternEditorVary(9);
  EXPECT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(VaryColumn, 14);
}

}  // namespace

}  // namespace DialogPatternEditorVaryTestUnit
