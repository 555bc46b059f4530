// The instrument number dialog: its title and starting number by mode and current instrument,
// and OK reaching the page's routine of the mode while Cancel reaches none; its screen in a PNG.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogInstrumentListTools.h"
#include "Dialogs/DialogTools.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace DialogInstrumentListToolsTestUnit {

using namespace DialogInstrumentListTools;

namespace {

// Runs the instrument number dialog through its real controls, while the page behind it is
// replaced by callbacks that write each request into Calls as text. Current stands in for the
// page's current instrument, so a test picks the dialog's starting point by setting it before
// opening. A test then opens the dialog in a mode, reads or sets ValueThumbbar and presses a
// button by its caption. The outcome shows in Calls and in DialogCount, which must be back at 0
// once a button has been pressed. One dialog is also drawn, to check its layout and save a
// picture.
class DialogInstrumentListToolsTest : public kavotest::ToolkitScreen {
protected:
  void SetUp() override {
    ToolkitScreen::SetUp();
    Dialog::InitDialog();
    InitDialogInstrumentListTools();
    InstrumentListToolsPage.CurrentInstrumentNr = [this] { return Current; };
    InstrumentListToolsPage.Replace = [this](int32_t N) { Calls.push_back("replace " + std::to_string(N)); };
    // Swap serves two modes that differ only in Remap, so the recorded word keeps them apart:
    // "swap" with remapping, "exchange" without.
    InstrumentListToolsPage.Swap = [this](int32_t N, bool Remap) {
      Calls.push_back((Remap ? "swap " : "exchange ") + std::to_string(N));
    };
    InstrumentListToolsPage.Copy = [this](int32_t N) { Calls.push_back("copy " + std::to_string(N)); };
  }
  // Dialogs still open after a failed assertion are destroyed first, while the dialog code is
  // still set up; the rest undoes SetUp in reverse order.
  void TearDown() override {
    while (Dialog::DialogCount > 0) Dialog::DialogDestroy();
    DoneDialogInstrumentListTools();
    Dialog::DoneDialog();
    ToolkitScreen::TearDown();
  }
  // Presses the first control with this caption in the topmost dialog; at least one dialog must be
  // open. It returns straight after OnChange because the handler may close the dialog, and the
  // list with it.
  static void Click(const std::string& Caption) {
    const TCustomControlList& list = *Dialog::Dialogs[size_t(Dialog::DialogCount - 1)].ControlList;
    for (int32_t i = 0; i < list.Count(); ++i)
      if (TCustomControl* c = list.GetItem(i); c->Caption == Caption) return c->OnChange(c);
    ADD_FAILURE() << "no " << Caption;
  }
  int32_t Current = 7;
  std::vector<std::string> Calls;
};

TEST_F(DialogInstrumentListToolsTest, EachModeHasItsTitleAndRoutine) {
  // Mode 9 is outside the known range and must behave as mode 0, replace.
  const struct {
    int32_t Mode;
    std::string Title, Call;
  } cases[] = {{0, "Replace With Instrument", "replace 20"},
               {1, "Swap With Instrument", "swap 20"},
               {2, "Exchange With Instrument", "exchange 20"},
               {3, "Copy From Instrument", "copy 20"},
               {9, "Replace With Instrument", "replace 20"}};
  for (const auto& c : cases) {
    Calls.clear();
    ShowDialogInstrumentListInstrumentNumber(c.Mode);
    ASSERT_EQ(Dialog::DialogCount, 1) << c.Mode;
    EXPECT_EQ(Dialog::Dialogs[0].DialogBox->Caption, c.Title);
    EXPECT_EQ(Dialog::Dialogs[0].ControlList->FocusedControl, ValueThumbbar);
    // The current instrument is 7, so the number starts one above it.
    EXPECT_EQ(ValueThumbbar->Value, 8);
    // Only the value is set, without a change event, so OK has to read the thumbbar at the moment
    // it is pressed.
    ValueThumbbar->Value = 20;
    Click("OK");
    EXPECT_EQ(Dialog::DialogCount, 0);
    EXPECT_EQ(Calls, std::vector<std::string>{c.Call}) << c.Mode;
  }
  Calls.clear();
  ShowDialogInstrumentListInstrumentNumber(1);
  Click("Cancel");
  EXPECT_TRUE(Calls.empty());
}

TEST_F(DialogInstrumentListToolsTest, TheNumberStartsNextToTheCurrentInstrument) {
  const struct {
    // The start is the next number, except at 255, where there is none and the one before is
    // taken.
    int32_t Current, Start;
  } cases[] = {{1, 2}, {254, 255}, {255, 254}};
  for (const auto& c : cases) {
    Current = c.Current;
    ShowDialogInstrumentListInstrumentNumber(2);
    ASSERT_EQ(Dialog::DialogCount, 1);
    EXPECT_EQ(ValueThumbbar->Min, 1);
    EXPECT_EQ(ValueThumbbar->Max, 255);
    EXPECT_EQ(ValueThumbbar->Value, c.Start) << c.Current;
    Click("Cancel");
  }
  // Current is still 255 here from the last case.
  ShowDialogInstrumentListInstrumentNumber(3);
  Frame([] { Dialog::DrawDialog(); });
  const int32_t x = Dialog::Dialogs[0].X, y = Dialog::Dialogs[0].Y + DialogTools::ToolDialogRowShift;
  EXPECT_EQ(Text(x + 3, y + 3, 10), "Instrument");
  EXPECT_EQ(ValueThumbbar->X, x + 17);
  EXPECT_EQ(ValueThumbbar->Width, 22);
  EXPECT_TRUE(ScreenCapture::SavePNG(kavotest::TestOutputPath("DialogInstrumentNumber.png"), Picture));
  Click("Cancel");
  // No current instrument: nothing opens.
  Current = 0;
  ShowDialogInstrumentListInstrumentNumber(0);
  EXPECT_EQ(Dialog::DialogCount, 0);
}

}  // namespace

}  // namespace DialogInstrumentListToolsTestUnit
