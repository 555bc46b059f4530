// Fast Volume Amplification through the pattern editor's keys: Ctrl-J opens it at 67 every time,
// OK switches the fast mode on with the chosen percentage and says so on the status line, after
// which Alt-J and Alt-I scale the block at once; Cancel and Escape leave the mode off and say so;
// Ctrl-J with the mode on switches it off without a dialog.

#include <gtest/gtest.h>

#include <vector>

#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogPatternEditorFastVolumeAmplification.h"
#include "Internal/State/Globals.h"
#include "PatternToolDialogHarness.h"

// Own scope: the test executables compile their files in batches.
namespace DialogPatternEditorFastVolumeAmplificationTestUnit {

using namespace DialogPatternEditorFastVolumeAmplification;

namespace {

class DialogPatternEditorFastVolumeAmplificationTest : public kavotest::PatternToolDialogHarness {
protected:
  void SetUp() override {
    PatternToolDialogHarness::SetUp();
    InitDialogPatternEditorFastVolumeAmplification();
    TEnginePatternNote cell = EmptyPatternNote;
    cell.VolumeCommand = evcVolume;
    cell.Volume = 40;
    for (int32_t r = 0; r < 4; ++r) Put(r, 0, cell);
    Watch(Song.get());
    Song->Modified = false;
  }
  void TearDown() override {
    DoneDialogPatternEditorFastVolumeAmplification();
    PatternToolDialogHarness::TearDown();
  }
  static bool FastOpen() { return Dialog::DialogCount == 1 && Controls.ControlList != nullptr; }
};

TEST_F(DialogPatternEditorFastVolumeAmplificationTest, OKSwitchesTheModeOnAndAltJScalesAtOnce) {
  Ctrl('j');
  ASSERT_TRUE(FastOpen());
  EXPECT_EQ(Controls.PercentThumbbar->Value, 67);
  EnterValue(50);
  Press(CPAL::ksReturn);  // Return in the slider acts as OK
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(Controls.ControlList, nullptr);
  EXPECT_TRUE(Editor->FastVolumeMode);
  EXPECT_EQ(Editor->FastVolumePercent, 50);
  EXPECT_EQ(Globals::FlashText, "Alt-I / Alt-J fast volume changes enabled");

  // With the mode on, Alt-J halves the block's volumes and Alt-I raises them by half, no dialog.
  MarkRows(0, 0, 1);
  Alt('j');
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(Cell(0, 0).Volume, 20);
  EXPECT_EQ(Cell(1, 0).Volume, 20);
  EXPECT_EQ(Cell(2, 0).Volume, 40) << "below the block";
  Alt('i');
  EXPECT_EQ(Cell(0, 0).Volume, 30);

  // Ctrl-J again switches it off without the dialog.
  Ctrl('j');
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_FALSE(Editor->FastVolumeMode);
  EXPECT_EQ(Globals::FlashText, "Alt-I / Alt-J fast volume changes disabled");
  Ctrl('j');
  ASSERT_TRUE(FastOpen());
  EXPECT_EQ(Controls.PercentThumbbar->Value, 67) << "every opening starts at 67";
}

TEST_F(DialogPatternEditorFastVolumeAmplificationTest, CancelAndEscapeLeaveTheModeOff) {
  struct TRefusal {
    const char* Name;
    std::vector<uint32_t> Keys;
  };
  for (const TRefusal& refusal : {TRefusal{"Escape", {CPAL::ksEscape}},
                                  TRefusal{"Cancel", {CPAL::ksTab, CPAL::ksTab, CPAL::ksReturn}}}) {
    SCOPED_TRACE(refusal.Name);
    Globals::FlashText.clear();
    Ctrl('j');
    ASSERT_TRUE(FastOpen());
    Press(CPAL::ksLeft);
    for (uint32_t key : refusal.Keys) Press(key);
    EXPECT_EQ(Dialog::DialogCount, 0);
    EXPECT_EQ(Controls.ControlList, nullptr);
    EXPECT_FALSE(Editor->FastVolumeMode);
    EXPECT_EQ(Editor->FastVolumePercent, 67) << "the editor's percentage is untouched";
    EXPECT_EQ(Globals::FlashText, "Alt-I / Alt-J fast volume changes not enabled");
  }
  EXPECT_FALSE(Song->Modified);
}

}  // namespace

}  // namespace DialogPatternEditorFastVolumeAmplificationTestUnit
