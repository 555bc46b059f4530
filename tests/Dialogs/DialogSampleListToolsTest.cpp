// The sample list's tool dialogs: the range Resize Sample offers and what its OK hands over,
// Amplify Sample reopening at the last confirmed percentage, and the sample number dialog's
// titles, starting numbers and routines; the screens drawn into PNGs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogSampleListTools.h"
#include "Dialogs/DialogTools.h"
#include "Engine/Samples/EngineSample.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace DialogSampleListToolsTestUnit {

using namespace DialogSampleListTools;
using DialogTools::ToolDialogRowShift;

namespace {

// Checks the sample list's tool dialogs by opening them over one fixture sample and recording what
// they hand to the page. SetUp fills the SampleListToolsPage callbacks with lambdas that read
// Current and HasSample and write to Calls. A test sets those members, opens a dialog, changes its
// shared controls and clicks OK or Cancel. AmplifyPercent is a global that outlives a dialog, so
// the fixture saves it, starts from 100 and puts it back.
class DialogSampleListToolsTest : public kavotest::ToolkitScreen {
protected:
  void SetUp() override {
    ToolkitScreen::SetUp();
    Dialog::InitDialog();
    InitDialogSampleListTools();
    SavedPercent = AmplifyPercent;
    AmplifyPercent = 100;
    Globals::FlashText.clear();
    Sample.Length = 100;
    SampleListToolsPage.CurrentSampleNr = [this] { return Current; };
    // Ignores the number asked for and gives the same sample for any slot; HasSample false stands
    // for an empty slot.
    SampleListToolsPage.Sample = [this](int32_t) { return HasSample ? &Sample : nullptr; };
    SampleListToolsPage.Amplify = [this](int32_t P) { Calls.push_back("amplify " + std::to_string(P)); };
    SampleListToolsPage.Replace = [this](int32_t N) { Calls.push_back("replace " + std::to_string(N)); };
    // Swap and exchange share this callback and differ only in Remap, so the recorded word shows
    // which value was passed.
    SampleListToolsPage.Swap = [this](int32_t N, bool Remap) {
      Calls.push_back((Remap ? "swap " : "exchange ") + std::to_string(N));
    };
    SampleListToolsPage.Resize = [this](int32_t F, bool K, int32_t Q) {
      Calls.push_back("resize " + std::to_string(F) + (K ? " keep " : " follow ") + std::to_string(Q));
    };
  }
  // Destroys what a test left open, such as the last dialog of the sample number test, before the
  // dialog code is shut down.
  void TearDown() override {
    while (Dialog::DialogCount > 0) Dialog::DialogDestroy();
    DoneDialogSampleListTools();
    Dialog::DoneDialog();
    AmplifyPercent = SavedPercent;
    ToolkitScreen::TearDown();
  }
  // Returns right after the handler, which may already have destroyed the dialog and the list
  // being searched.
  static void Click(const std::string& Caption) {
    const TCustomControlList& list = *Dialog::Dialogs[size_t(Dialog::DialogCount - 1)].ControlList;
    for (int32_t i = 0; i < list.Count(); ++i)
      if (TCustomControl* c = list.GetItem(i); c->Caption == Caption) return c->OnChange(c);
    ADD_FAILURE() << "no " << Caption;
  }
  std::string Title() const { return Dialog::Dialogs[size_t(Dialog::DialogCount - 1)].DialogBox->Caption; }
  TEngineSample Sample{3};
  // The number the page reports as current; 0 means no sample is chosen.
  int32_t Current = 3;
  bool HasSample = true;
  int32_t SavedPercent = 100;
  std::vector<std::string> Calls;
};

TEST_F(DialogSampleListToolsTest, ResizeOffersFourTimesTheLengthWithinBounds) {
  // Four times the length, but at least 1024 and at most 134217728. 100 gives 400 and is raised to
  // 1024, 256 meets the lower bound exactly, 1000 gives 4000, 33554432 meets the upper bound
  // exactly, and 50000000 would give 200000000 and is cut.
  const struct {
    uint32_t Length;
    int32_t Largest;
  } cases[] = {{100, 1024}, {256, 1024}, {1000, 4000}, {33554432, 134217728}, {50000000, 134217728}};
  for (const auto& c : cases) {
    Sample.Length = c.Length;
    ShowDialogSampleListResize(false, 0);
    ASSERT_EQ(Dialog::DialogCount, 1) << c.Length;
    EXPECT_EQ(ValueThumbbar->Min, 1);
    EXPECT_EQ(ValueThumbbar->Max, c.Largest) << c.Length;
    EXPECT_EQ(ValueThumbbar->Value, int32_t(c.Length));
    Click("Cancel");
  }
  EXPECT_TRUE(Calls.empty());

  Sample.Length = 100;
  ShowDialogSampleListResize(true, 99);
  EXPECT_EQ(Title(), "Resize Sample");
  EXPECT_EQ(Dialog::Dialogs[0].Height, 15 + ToolDialogRowShift);
  // 12 is the position of the last entry, named on the next line; 99 would point past the table.
  EXPECT_EQ(SecondMultiToggle->Value, 12) << "the quality is clamped into the table";
  EXPECT_EQ(SecondMultiToggle->Items.back(), "Fast SINC 1024");
  EXPECT_TRUE(ThirdToggle->Checked);
  EXPECT_EQ(Dialog::Dialogs[0].ControlList->FocusedControl, ValueThumbbar);
  Frame([] { Dialog::DrawDialog(); });
  const int32_t x = Dialog::Dialogs[0].X, y = Dialog::Dialogs[0].Y + ToolDialogRowShift;
  EXPECT_EQ(Text(x + 3, y + 9, 5), "Pitch");
  EXPECT_EQ(Text(x + 13, y + 9, 4), "Keep");
  EXPECT_TRUE(ScreenCapture::SavePNG(kavotest::TestOutputPath("DialogSampleListResize.png"), Picture));
  // 800 lies within the 1024 offered for 100 frames. All three controls are changed from their
  // opening values, so the recorded call proves that OK reads them afresh.
  ValueThumbbar->Value = 800;
  SecondMultiToggle->Value = 3;
  ThirdToggle->Checked = false;
  Click("OK");
  EXPECT_EQ(Calls, std::vector<std::string>{"resize 800 follow 3"});

  // An empty slot or a sample without frames: the status line instead.
  for (bool has : {false, true}) {
    // The first pass has no sample object at all, the second has one with 0 frames; both must end
    // in the same message.
    HasSample = has;
    Sample.Length = 0;
    Globals::FlashText.clear();
    ShowDialogSampleListResize(false, 1);
    EXPECT_EQ(Dialog::DialogCount, 0);
    EXPECT_EQ(Globals::FlashText, "There is no sample to resize");
  }
}

TEST_F(DialogSampleListToolsTest, AmplifyReopensAtTheLastConfirmedPercentage) {
  ShowDialogSampleListAmplify();
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Title(), "Amplify Sample");
  EXPECT_EQ(ValueThumbbar->Value, 100);
  ValueThumbbar->Value = 321;
  Click("OK");
  ShowDialogSampleListAmplify();
  EXPECT_EQ(ValueThumbbar->Value, 321);
  // Cancel drops the 5, so the next opening still shows 321: the percentage is stored on OK, not
  // while the bar moves.
  ValueThumbbar->Value = 5;
  Click("Cancel");
  ShowDialogSampleListAmplify();
  EXPECT_EQ(ValueThumbbar->Value, 321);
  Click("Cancel");
  EXPECT_EQ(Calls, std::vector<std::string>{"amplify 321"});
  // With no current sample the dialog does not open at all.
  Current = 0;
  ShowDialogSampleListAmplify();
  EXPECT_EQ(Dialog::DialogCount, 0);
}

TEST_F(DialogSampleListToolsTest, SampleNumberModesAndStart) {
  const struct {
    int32_t Mode;
    std::string Title, Call;
  } modes[] = {{0, "Replace With Sample", "replace 9"},
               {1, "Swap With Sample", "swap 9"},
               {2, "Exchange With Sample", "exchange 9"}};
  for (const auto& m : modes) {
    ShowDialogSampleListSampleNumber(m.Mode);
    ASSERT_EQ(Dialog::DialogCount, 1);
    EXPECT_EQ(Title(), m.Title);
    // The dialog starts at the sample after the current one, 3 + 1 = 4, since a sample paired with
    // itself would change nothing.
    EXPECT_EQ(ValueThumbbar->Value, 4);
    ValueThumbbar->Value = 9;
    // OK closes the dialog, so the next mode opens with none in its way.
    Click("OK");
    EXPECT_EQ(Calls.back(), m.Call);
  }
  Current = 255;
  ShowDialogSampleListSampleNumber(1);
  // 255 is the highest number and has no next one, so the start falls back to the one before, 254.
  EXPECT_EQ(ValueThumbbar->Value, 254);
  EXPECT_EQ(ValueThumbbar->Max, 255);
}

}  // namespace

}  // namespace DialogSampleListToolsTestUnit
