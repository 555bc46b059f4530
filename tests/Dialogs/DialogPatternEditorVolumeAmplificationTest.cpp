// Volume Amplification through the pattern editor's keys: Alt-J with a block opens it at 150 every
// time, OK scales the block's volumes (clamped to each volume command's range, empty volumes left
// alone) under the audio lock, Cancel and Escape change nothing.

#include <gtest/gtest.h>

#include <iterator>

#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogPatternEditorVolumeAmplification.h"
#include "PatternToolDialogHarness.h"

// Own scope: the test executables compile their files in batches.
namespace DialogPatternEditorVolumeAmplificationTestUnit {

using namespace DialogPatternEditorVolumeAmplification;

namespace {

// (volume command, volume) before and after 150 %: set-volume values stop at 64, the other
// commands at 255, a cell without a volume command keeps its byte.
struct TAmplifyRow {
  uint16_t Command;
  uint8_t Volume, Amplified;
};
constexpr TAmplifyRow AmplifyRows[] = {
    {1, 40, 60}, {1, 50, 64}, {1, 0, 0}, {1, 3, 4}, {3, 100, 150}, {3, 200, 255}, {0, 40, 40},
};
constexpr int32_t AmplifyRowCount = int32_t(std::size(AmplifyRows));

class DialogPatternEditorVolumeAmplificationTest : public kavotest::PatternToolDialogHarness {
protected:
  void SetUp() override {
    PatternToolDialogHarness::SetUp();
    InitDialogPatternEditorVolumeAmplification();
    for (int32_t r = 0; r < AmplifyRowCount; ++r)
      for (int32_t c = 0; c < 2; ++c) {
        TEnginePatternNote cell = EmptyPatternNote;
        cell.VolumeCommand = AmplifyRows[r].Command;
        cell.Volume = AmplifyRows[r].Volume;
        Put(r, c, cell);
      }
    Watch(Song.get());
    Song->Modified = false;
  }
  void TearDown() override {
    DoneDialogPatternEditorVolumeAmplification();
    PatternToolDialogHarness::TearDown();
  }
  static bool AmplifyOpen() { return Dialog::DialogCount == 1 && Controls.ControlList != nullptr; }
  void ExpectUnchanged(const char* Why) {
    for (int32_t r = 0; r < AmplifyRowCount; ++r)
      for (int32_t c = 0; c < 2; ++c) EXPECT_EQ(Cell(r, c).Volume, AmplifyRows[r].Volume) << Why << " " << r << "," << c;
  }
};

TEST_F(DialogPatternEditorVolumeAmplificationTest, OKScalesTheBlocksVolumes) {
  MarkRows(0, 0, AmplifyRowCount - 1);
  Alt('j');
  ASSERT_TRUE(AmplifyOpen());
  EXPECT_EQ(Controls.PercentThumbbar->Value, 150);
  Press(CPAL::ksTab);
  Press(CPAL::ksReturn);  // OK
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(Controls.ControlList, nullptr);
  for (int32_t r = 0; r < AmplifyRowCount; ++r) {
    EXPECT_EQ(Cell(r, 0).Volume, AmplifyRows[r].Amplified) << r;
    EXPECT_EQ(Cell(r, 0).VolumeCommand, AmplifyRows[r].Command) << r;
    EXPECT_EQ(Cell(r, 1).Volume, AmplifyRows[r].Volume) << "channel 1 lies outside the block";
  }
  EXPECT_TRUE(Song->Modified);
  EXPECT_GT(Sound->Holds, 0);
}

TEST_F(DialogPatternEditorVolumeAmplificationTest, EveryOpeningStartsAt150) {
  MarkRows(1, 0, 1);
  Alt('j');
  ASSERT_TRUE(AmplifyOpen());
  EnterValue(50);
  EXPECT_EQ(Controls.PercentThumbbar->Value, 50);
  Press(CPAL::ksReturn);  // Return in the slider acts as OK
  EXPECT_EQ(Cell(0, 1).Volume, 20);
  EXPECT_EQ(Cell(1, 1).Volume, 25);
  Alt('j');
  ASSERT_TRUE(AmplifyOpen());
  EXPECT_EQ(Controls.PercentThumbbar->Value, 150);
  Press(CPAL::ksEnd);
  EXPECT_EQ(Controls.PercentThumbbar->Value, 200) << "the slider stops at 200";
  Press(CPAL::ksRight);
  EXPECT_EQ(Controls.PercentThumbbar->Value, 200);
  Press(CPAL::ksEscape);
  Alt('j');
  ASSERT_TRUE(AmplifyOpen());
  EXPECT_EQ(Controls.PercentThumbbar->Value, 150);
}

TEST_F(DialogPatternEditorVolumeAmplificationTest, CancelEscapeAndNoBlockChangeNothing) {
  Alt('j');
  EXPECT_EQ(Controls.ControlList, nullptr);
  EXPECT_EQ(TopMessage(), "No block is marked");
  Press(CPAL::ksReturn);
  EXPECT_EQ(Dialog::DialogCount, 0);

  MarkRows(0, 0, AmplifyRowCount - 1);
  Alt('j');
  ASSERT_TRUE(AmplifyOpen());
  Press(CPAL::ksTab);
  Press(CPAL::ksTab);
  Press(CPAL::ksReturn);  // Cancel
  EXPECT_EQ(Dialog::DialogCount, 0);
  ExpectUnchanged("after Cancel");
  Alt('j');
  ASSERT_TRUE(AmplifyOpen());
  Press(CPAL::ksEscape);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(Controls.ControlList, nullptr);
  ExpectUnchanged("after Escape");
  EXPECT_FALSE(Song->Modified);
}

}  // namespace

}  // namespace DialogPatternEditorVolumeAmplificationTestUnit
