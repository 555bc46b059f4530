// Automation Interpolation: Shift-Ctrl-0 in the pattern editor's automation view offers the six
// node choices and the five envelope kinds, selected on the editor's present ones; OK, or Return
// or Space in either list, sets the current lane's envelope kind and then the new-node kind,
// Cancel and Escape change neither.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "System/CPAL.h"
#include "Internal/Toolkit/CustomControls.h"
#include "Internal/Controls/CustomPatternEditor.h"
#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogAutomationInterpolation.h"
#include "Engine/Plugins/EngineAutomation.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "PatternDialogHarness.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace DialogAutomationInterpolationTestUnit {

using namespace DialogAutomationInterpolation;

namespace {

constexpr uint32_t ShiftCtrl = CPAL::ModShift | CPAL::ModCtrl;

class DialogAutomationInterpolationTest : public kavotest::PatternDialogHarness {
protected:
  void SetUp() override {
    PatternDialogHarness::SetUp();
    InitDialogAutomationInterpolation();
    Editor->ViewMode = cpevmAutomation;
    Editor->AutomationLane = 2;  // the channels' panning envelopes
    Editor->Channel = 1;
    Editor->NodeInterpolation = 2;  // cosine
    SetKind(3);                     // cubic
  }
  void TearDown() override {
    DoneDialogAutomationInterpolation();
    PatternDialogHarness::TearDown();
  }
  // The panning envelope of channel 1 in the editor's pattern, the one the lane points at.
  TEngineAutomationEnvelope& Envelope() { return Song().Patterns[1]->ChannelAutomations.Edit(1).Envelopes[1]; }
  void SetKind(uint8_t Kind) {
    Globals::TAudioLockGuard lock;
    Envelope().DefaultKind = Kind;
  }
  void Open() { Key('0', '0', ShiftCtrl); }
};

TEST_F(DialogAutomationInterpolationTest, ShiftCtrlZeroOffersBothListsAndReturnSetsBoth) {
  ASSERT_EQ(Editor->GetCurrentAutomationEnvelope(1, 1), &Envelope());
  Open();
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(DialogTitle(), "Automation Interpolation");
  EXPECT_EQ(ThePatternEditor, Editor);
  EXPECT_EQ(ControlList->FocusedControl, NodeListBox);
  EXPECT_EQ(NodeListBox->Items,
            (std::vector<std::string>{"default", "none", "linear", "cosine", "cubic", "hermite"}));
  EXPECT_EQ(EnvelopeListBox->Items, (std::vector<std::string>{"none", "linear", "cosine", "cubic", "hermite"}));
  EXPECT_EQ(NodeListBox->ItemIndex, 3);
  EXPECT_EQ(EnvelopeListBox->ItemIndex, 3);
  EXPECT_EQ(NodeBox->Height, 8);
  EXPECT_EQ(EnvelopeBox->Height, 7);
  DrawDialog();
  EXPECT_EQ(Text(DX + 3, DY + 4, 9), "New nodes");
  EXPECT_EQ(Text(DX + 27, DY + 4, 8), "Envelope");
  EXPECT_EQ(Text(DX + 3, DY + 11, 7), "hermite");
  EXPECT_EQ(Text(DX + 27, DY + 10, 7), "hermite");
  EXPECT_TRUE(ScreenCapture::SavePNG(kavotest::TestOutputPath("DialogAutomationInterpolation.png"), Picture));

  // Node list down to "cubic", Tab to the envelope list, up to "cosine", Return there.
  Key(CPAL::ksDown);
  Key(CPAL::ksTab);
  EXPECT_EQ(ControlList->FocusedControl, EnvelopeListBox);
  Key(CPAL::ksUp);
  Key(CPAL::ksReturn);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(ControlList, nullptr);
  EXPECT_EQ(ThePatternEditor, nullptr);
  EXPECT_EQ(Envelope().DefaultKind, 2);
  EXPECT_EQ(Editor->NodeInterpolation, 3);
  EXPECT_TRUE(Song().Modified);
  // The node's message comes last.
  EXPECT_EQ(Globals::FlashText, "New node interpolation: cubic");
  EXPECT_TRUE(Globals::DoRedraw);
}

TEST_F(DialogAutomationInterpolationTest, SpaceOnDefaultKeepsAnUnchangedEnvelopeUnmarked) {
  Open();
  Key(CPAL::ksHome);
  Key(CPAL::ksSpace, ' ');
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(Editor->NodeInterpolation, AutomationKindDefault);
  EXPECT_EQ(Envelope().DefaultKind, 3);
  EXPECT_FALSE(Song().Modified);
  EXPECT_EQ(Globals::FlashText, "New node interpolation: default");
  // A "default" node choice shows as such the next time.
  Open();
  EXPECT_EQ(NodeListBox->ItemIndex, 0);
  OKButton->OnChange(OKButton);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_FALSE(Song().Modified);
}

TEST_F(DialogAutomationInterpolationTest, CancelAndEscapeChangeNothing) {
  Open();
  Key(CPAL::ksEnd);
  Key(CPAL::ksEscape);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(NodeListBox, nullptr);
  EXPECT_EQ(ThePatternEditor, nullptr);
  Open();
  Key(CPAL::ksEnd);
  Key(CPAL::ksTab);
  Key(CPAL::ksHome);
  CancelButton->OnChange(CancelButton);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(Editor->NodeInterpolation, 2);
  EXPECT_EQ(Envelope().DefaultKind, 3);
  EXPECT_FALSE(Song().Modified);
  EXPECT_EQ(Globals::FlashText, "");
}

TEST_F(DialogAutomationInterpolationTest, WithoutAnEnvelopeTheListStartsAtNoneAndOnlyNodesChange) {
  // The lane list ends before lane 9: no envelope stands behind it.
  Editor->AutomationLane = 9;
  Open();
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(EnvelopeListBox->ItemIndex, 0);
  Key(CPAL::ksEnd);
  Key(CPAL::ksReturn);
  EXPECT_EQ(Editor->NodeInterpolation, 4);
  EXPECT_EQ(Envelope().DefaultKind, 3);
  EXPECT_FALSE(Song().Modified);
}

// A kind this program does not know (a newer file's) stays through OK, and the dialog says so;
// picking another entry replaces it.
TEST_F(DialogAutomationInterpolationTest, AnUnknownEnvelopeKindIsKeptUnlessAnotherIsPicked) {
  SetKind(9);
  Open();
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(EnvelopeListBox->ItemIndex, 0);
  DrawDialog();
  EXPECT_EQ(Text(DX + 3, DY + 17, 44), "Envelope kind 9 unknown: kept unless changed");
  EXPECT_TRUE(ScreenCapture::SavePNG(kavotest::TestOutputPath("DialogAutomationInterpolationUnknown.png"), Picture));
  OKButton->OnChange(OKButton);
  EXPECT_EQ(Envelope().DefaultKind, 9);
  EXPECT_FALSE(Song().Modified);
  Open();
  Key(CPAL::ksTab);
  Key(CPAL::ksDown);
  Key(CPAL::ksReturn);
  EXPECT_EQ(Envelope().DefaultKind, 1) << "linear, picked";
  EXPECT_TRUE(Song().Modified);
  // A known kind shows no such line.
  Open();
  DrawDialog();
  EXPECT_EQ(Text(DX + 3, DY + 17, 44).find("unknown"), std::string::npos);
}

}  // namespace

}  // namespace DialogAutomationInterpolationTestUnit
