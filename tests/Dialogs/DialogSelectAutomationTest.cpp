// Select Automation: Shift-Alt-0 in the pattern editor lists the editor's lanes (the fixed ones
// and the song's controller automations) with the current lane selected; Return, Space or OK make
// the chosen lane current and name it in the status line, Cancel and Escape keep the lane.

#include <gtest/gtest.h>

#include <string>

#include "System/CPAL.h"
#include "Internal/Toolkit/CustomControls.h"
#include "Internal/Controls/CustomPatternEditor.h"
#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogSelectAutomation.h"
#include "Engine/Playback/EngineMIDIControllerAutomation.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "PatternDialogHarness.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace DialogSelectAutomationTestUnit {

using namespace DialogSelectAutomation;

namespace {

constexpr uint32_t ShiftAlt = CPAL::ModShift | CPAL::ModAlt;

class DialogSelectAutomationTest : public kavotest::PatternDialogHarness {
protected:
  void SetUp() override {
    PatternDialogHarness::SetUp();
    InitDialogSelectAutomation();
    {
      Globals::TAudioLockGuard lock;
      Song().MIDIControllerAutomations->NewClass()->Name = "Cutoff sweep ";
    }
    Editor->AutomationLane = 2;
  }
  void TearDown() override {
    DoneDialogSelectAutomation();
    PatternDialogHarness::TearDown();
  }
  void Open() { Key('0', '0', ShiftAlt); }
};

TEST_F(DialogSelectAutomationTest, ShiftAltZeroListsTheLanesAndReturnSwitchesTheLane) {
  Open();
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(DialogTitle(), "Select Automation");
  EXPECT_EQ(Editor->ViewMode, cpevmAutomation);
  EXPECT_EQ(ThePatternEditor, Editor);
  EXPECT_EQ(ControlList->FocusedControl, AutomationListBox);
  const std::vector<std::string> lanes{"Master Volume", "Volume", "Pan", "Pitch", "CutOff", "Resonance",
                                       "(MCA) 00. Cutoff sweep"};
  EXPECT_EQ(AutomationListBox->Items, lanes);
  EXPECT_EQ(AutomationListBox->ItemIndex, 2);
  DrawDialog();
  EXPECT_EQ(Text(DX + 4, DY + 4, 13), "Master Volume");
  EXPECT_EQ(Text(DX + 4, DY + 10, 22), "(MCA) 00. Cutoff sweep");
  EXPECT_TRUE(ScreenCapture::SavePNG(kavotest::TestOutputPath("DialogSelectAutomation.png"), Picture));

  Key(CPAL::ksDown);
  Key(CPAL::ksDown);
  Key(CPAL::ksReturn);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(ControlList, nullptr);
  EXPECT_EQ(ThePatternEditor, nullptr);
  EXPECT_EQ(Editor->AutomationLane, 4);
  EXPECT_EQ(Globals::FlashText, "Automation: CutOff");
  EXPECT_TRUE(Globals::DoRedraw);

  // Space chooses as Return does; the controller lane is reachable.
  Open();
  Key(CPAL::ksEnd);
  Key(CPAL::ksSpace, ' ');
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(Editor->AutomationLane, 6);
  EXPECT_EQ(Globals::FlashText, "Automation: (MCA) 00. Cutoff sweep");
  EXPECT_FALSE(Song().Modified);
}

TEST_F(DialogSelectAutomationTest, CancelAndEscapeKeepTheLane) {
  Open();
  Key(CPAL::ksHome);
  Key(CPAL::ksEscape);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(ControlList, nullptr);
  EXPECT_EQ(ThePatternEditor, nullptr);
  EXPECT_EQ(Editor->AutomationLane, 2);
  Open();
  Key(CPAL::ksHome);
  CancelButton->OnChange(CancelButton);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(Editor->AutomationLane, 2);
  EXPECT_EQ(Globals::FlashText, "");
  // OK takes the list's choice.
  Open();
  Key(CPAL::ksUp);
  OKButton->OnChange(OKButton);
  EXPECT_EQ(Editor->AutomationLane, 1);
}

TEST_F(DialogSelectAutomationTest, ALaneOutsideTheListIsClampedAndABadIndexIgnored) {
  Editor->AutomationLane = 40;
  ShowDialogSelectAutomation(Editor);
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(AutomationListBox->ItemIndex, 6);
  Editor->AutomationLane = -3;
  for (int32_t index : {-1, 7}) {
    Globals::DoRedraw = false;
    SelectAutomationDoIt(index);
    EXPECT_EQ(Editor->AutomationLane, -3) << index;
    EXPECT_EQ(Globals::FlashText, "") << index;
    EXPECT_TRUE(Globals::DoRedraw) << index;
  }
  Dialog::DialogDestroy();
  // Nothing opens over another dialog, nor without an editor.
  Dialog::CreateCustomDialog(0, 0, 20, 8, "Other");
  ShowDialogSelectAutomation(Editor);
  EXPECT_EQ(DialogTitle(), "Other");
  Dialog::DialogDestroy();
  ShowDialogSelectAutomation(nullptr);
  EXPECT_EQ(Dialog::DialogCount, 0);
}

}  // namespace

}  // namespace DialogSelectAutomationTestUnit
