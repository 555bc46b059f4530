// The screens of the pattern editor's percentage dialogs (vary, volume amplification and fast
// volume amplification): size, title, box, slider range and start, buttons, and the slider
// focused; every screen drawn into a PNG.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogPatternEditorFastVolumeAmplification.h"
#include "Dialogs/DialogPatternEditorPercent.h"
#include "Dialogs/DialogPatternEditorVary.h"
#include "Dialogs/DialogPatternEditorVolumeAmplification.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace DialogPatternEditorPercentTestUnit {

using DialogPatternEditorPercent::TPercentDialogControls;

namespace {

// One row per dialog, positions relative to the dialog's top-left corner.
struct TPercentScreen {
  const char* Name;
  std::function<void()> Show;
  // Returns a reference to the dialog's own control record, so a test reads the pointers as they
  // stand at that moment; fetch it after Show, once the dialog has filled them in.
  std::function<const TPercentDialogControls&()> Controls;
  int32_t Width;
  const char* Title;
  // Columns count from the dialog's left edge. Max and Start are the slider's upper limit and
  // opening value; the lower limit is 0 for every row, so it has no field.
  int32_t BoxX, BoxWidth, Max, Start, OKX, CancelX;
};

// The Controls lambdas return std::cref because a lambda without a declared return type returns by
// value: naming the record alone would copy it, and the reference handed out by std::function
// would then dangle.
const TPercentScreen PercentScreens[] = {
    {"DialogPatternEditorVary", [] { DialogPatternEditorVary::ShowDialogPatternEditorVary(7); },
     [] { return std::cref(DialogPatternEditorVary::Controls); }, 36, "Vary by up to %", 3, 28, 100, 25, 7, 18},
    {"DialogPatternEditorVolumeAmplification",
     [] { DialogPatternEditorVolumeAmplification::ShowDialogPatternEditorVolumeAmplification(); },
     [] { return std::cref(DialogPatternEditorVolumeAmplification::Controls); }, 36, "Volume Amplification %", 3, 28,
     200, 150, 7, 18},
    {"DialogPatternEditorFastVolumeAmplification",
     [] { DialogPatternEditorFastVolumeAmplification::ShowDialogPatternEditorFastVolumeAmplification(); },
     [] { return std::cref(DialogPatternEditorFastVolumeAmplification::Controls); }, 30, "Volume Amplification %", 7,
     12, 100, 67, 4, 15},
};

class DialogPatternEditorPercentTest : public kavotest::ToolkitScreen {
protected:
  void SetUp() override {
    ToolkitScreen::SetUp();
    Dialog::InitDialog();
    DialogPatternEditorVary::InitDialogPatternEditorVary();
    DialogPatternEditorVolumeAmplification::InitDialogPatternEditorVolumeAmplification();
    DialogPatternEditorFastVolumeAmplification::InitDialogPatternEditorFastVolumeAmplification();
  }
  // A failed ASSERT leaves the test body with its dialog still open, so whatever remains is
  // destroyed first, while the dialog units and the toolkit are still initialised.
  void TearDown() override {
    while (Dialog::DialogCount > 0) Dialog::DialogDestroy();
    DialogPatternEditorVary::DoneDialogPatternEditorVary();
    DialogPatternEditorVolumeAmplification::DoneDialogPatternEditorVolumeAmplification();
    DialogPatternEditorFastVolumeAmplification::DoneDialogPatternEditorFastVolumeAmplification();
    Dialog::DoneDialog();
    ToolkitScreen::TearDown();
  }
  // Whether the screen row shows Text anywhere.
  bool RowShows(int32_t Row, const std::string& Wanted) const {
    // Reads the full 80 columns, so a match may also lie outside the dialog.
    return Text(0, Row, 80).find(Wanted) != std::string::npos;
  }
};

TEST_F(DialogPatternEditorPercentTest, EachDialogShowsItsSliderBoxAndButtons) {
  for (const TPercentScreen& s : PercentScreens) {
    SCOPED_TRACE(s.Name);
    s.Show();
    ASSERT_EQ(Dialog::DialogCount, 1);
    // The count was just asserted to be 1, so index 0 is the dialog that Show opened.
    const Dialog::TDialog& d = Dialog::Dialogs[0];
    EXPECT_EQ(d.Width, s.Width);
    EXPECT_EQ(d.Height, 11);
    EXPECT_EQ(d.DialogBox->Caption, s.Title);
    // Centred on the 80 x 50 screen.
    EXPECT_EQ(d.X, (80 - s.Width) / 2);
    // Integer division rounds the odd remainder down: 39 / 2 puts the top edge at row 19.
    EXPECT_EQ(d.Y, (50 - 11) / 2);
    const TPercentDialogControls& c = s.Controls();
    ASSERT_NE(c.PercentThumbbar, nullptr);
    EXPECT_EQ(c.ControlList, d.ControlList.get());
    EXPECT_EQ(c.ControlList->FocusedControl, c.PercentThumbbar);
    EXPECT_EQ(c.PercentBox->X - d.X, s.BoxX);
    EXPECT_EQ(c.PercentBox->Y - d.Y, 4);
    EXPECT_EQ(c.PercentBox->Width, s.BoxWidth);
    EXPECT_EQ(c.PercentBox->Height, 3);
    // The slider lies inside the box's one-cell frame: a box at column 3 with width 28 gives a
    // slider at column 4 with width 26.
    EXPECT_EQ(c.PercentThumbbar->X - d.X, s.BoxX + 1);
    EXPECT_EQ(c.PercentThumbbar->Y - d.Y, 5);
    EXPECT_EQ(c.PercentThumbbar->Width, s.BoxWidth - 2);
    EXPECT_EQ(c.PercentThumbbar->Min, 0);
    EXPECT_EQ(c.PercentThumbbar->Max, s.Max);
    EXPECT_EQ(c.PercentThumbbar->Value, s.Start);
    EXPECT_EQ(c.OKButton->X - d.X, s.OKX);
    EXPECT_EQ(c.CancelButton->X - d.X, s.CancelX);
    for (const TCustomButton* b : {c.OKButton, c.CancelButton}) EXPECT_EQ(b->Y - d.Y, 7);
    EXPECT_EQ(c.OKButton->Width, 9);
    EXPECT_EQ(c.CancelButton->Width, 11);

    // The checks above read the control objects; those below read the drawn screen, so the frame
    // has to be drawn first.
    Frame([] { Dialog::DrawDialog(); });
    EXPECT_TRUE(RowShows(d.Y + 2, s.Title)) << Text(0, d.Y + 2, 80);
    EXPECT_TRUE(RowShows(c.PercentThumbbar->Y, std::to_string(s.Start))) << Text(0, c.PercentThumbbar->Y, 80);
    // The button starts at row 7, and its caption may stand on that row or the one below.
    EXPECT_TRUE(RowShows(d.Y + 7, "OK") || RowShows(d.Y + 8, "OK"));
    EXPECT_TRUE(RowShows(d.Y + 7, "Cancel") || RowShows(d.Y + 8, "Cancel"));
    EXPECT_TRUE(ScreenCapture::SavePNG(kavotest::TestOutputPath(std::string(s.Name) + ".png"), Picture));
    // Closed here so that the next row again finds exactly one dialog, at index 0.
    Dialog::DialogDestroy();
  }
}

TEST_F(DialogPatternEditorPercentTest, NoneOpensOverAnotherDialog) {
  for (const TPercentScreen& s : PercentScreens) {
    SCOPED_TRACE(s.Name);
    Dialog::CreateOKDialog("busy");
    s.Show();
    EXPECT_EQ(Dialog::DialogCount, 1);
    // The count alone would also be 1 if the new dialog had replaced the busy one; the null
    // control list shows that it was never built.
    EXPECT_EQ(s.Controls().ControlList, nullptr);
    Dialog::DialogDestroy();
  }
}

}  // namespace

}  // namespace DialogPatternEditorPercentTestUnit
