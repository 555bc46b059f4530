// The WAV export's start-up defaults and the progress dialog: what the bar and text show, when
// they ask for a redraw, Cancel, and that the dialog never takes another dialog's place on the
// stack. The index tables of the MIDI and RAW options.

#include <gtest/gtest.h>

#include <cstdlib>

#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogMIDIExportOptions.h"
#include "Dialogs/DialogRAWExportOptions.h"
#include "Dialogs/DialogWAVExportOptions.h"
#include "Internal/State/Globals.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace DialogWAVExportOptionsTestUnit {

namespace {

using namespace DialogWAVExportOptions;

// Covers the WAV export's defaults, its progress dialog from opening to closing, and the index
// lookups of the MIDI and RAW options. The progress dialog keeps its own state beside the dialog
// stack: showing it clears WAVExportAbort, and the update calls reach its controls only while
// ProgressOpen is set. Cancel and Escape both set the abort flag and clear ProgressOpen, but
// Cancel leaves the dialog standing until it is closed, while Escape removes it at once. One
// fixture checks this state without a screen, the other draws the dialog and reads the cells.
class DialogWAVExportOptionsTest : public ::testing::Test {
protected:
  void SetUp() override { Dialog::InitDialog(); }
  // The progress dialog is closed through its own function first, so that ProgressOpen does not
  // stay set for the next test; the loop then removes whatever else is on the stack, including a
  // progress dialog that was left under another one.
  void TearDown() override {
    CloseDialogWAVExportProgress();
    while (Dialog::DialogCount > 0) Dialog::DialogDestroy();
    Dialog::DoneDialog();
  }
};

TEST_F(DialogWAVExportOptionsTest, StartUpDefaultsComeFromThePlaybackSettingsWhereTheyFit) {
  const MainCore::TSoundSettings saved = Globals::SoundSettings;
  struct TCase {
    int32_t Rate, Bits, Channels;
    int32_t WantRate, WantBits, WantChannels;
  };
  // Each value falls back on its own: a rate of zero or less gives 44100, a depth of 12 gives 16,
  // and channel counts of 0 and 6 give 2. So {-5, 8, 0} becomes 44100, 8, 2, with the usable 8
  // bits kept.
  const TCase cases[] = {
      {22000, 24, 1, 22000, 24, 1},  // a rate the frequency list lacks is still taken
      {0, 12, 2, 44100, 16, 2},
      {48000, 32, 6, 48000, 32, 2},
      {-5, 8, 0, 44100, 8, 2},
  };
  for (const TCase& c : cases) {
    Globals::SoundSampleRate = c.Rate;
    Globals::SoundBits = c.Bits;
    Globals::SoundChannels = c.Channels;
    Globals::SoundResampling = 7;
    Globals::SoundResamplingPoints = 64;
    Globals::SoundResamplingLUT = 2;
    Globals::SoundDithering = true;
    // The abort flag and the job list are dirtied first; otherwise the checks that initialising
    // clears them would pass without it doing anything.
    WAVExportAbort = true;
    AddWAVExportJob("/m/x.wav", -1, -1, -1);
    InitDialogWAVExportOptions();
    EXPECT_EQ(WAVExportFrequency, c.WantRate);
    EXPECT_EQ(WAVExportBits, c.WantBits);
    EXPECT_EQ(WAVExportChannels, c.WantChannels);
    EXPECT_FALSE(WAVExportFloatingPoint);
    EXPECT_EQ(WAVExportResampling, 7);
    EXPECT_EQ(WAVExportResamplingPoints, 64);
    EXPECT_EQ(WAVExportResamplingLUT, 2);
    EXPECT_TRUE(WAVExportDithering);
    EXPECT_TRUE(WAVExportNormalize);
    EXPECT_TRUE(WAVExportClipping);
    EXPECT_FALSE(WAVExportLoop);
    EXPECT_EQ(WAVExportMode, 0);
    EXPECT_FALSE(WAVExportAbort);
    EXPECT_TRUE(WAVExportJobs.empty());
  }
  Globals::SoundSettings = saved;
}

TEST_F(DialogWAVExportOptionsTest, TheBarShows0To100AndOnlyAChangeAsksForARedraw) {
  // A flag left over from an earlier cancel must not abort the next export, so showing the dialog
  // has to clear it.
  WAVExportAbort = true;
  ShowDialogWAVExportProgress();
  ASSERT_TRUE(ProgressOpen);
  EXPECT_FALSE(WAVExportAbort);
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Dialog::Dialogs[0].Kind, Dialog::dkCustom);
  // ProgressControlList is a plain pointer to the list held by the stack entry, so it is valid
  // only as long as the dialog is and has to be null after closing.
  EXPECT_EQ(Dialog::Dialogs[0].ControlList.get(), ProgressControlList);
  EXPECT_EQ(ProgressText->Caption, "Exporting...");
  EXPECT_EQ(ProgressThumbbar->Value, 0);
  EXPECT_EQ(ProgressControlList->FocusedControl, ProgressCancelButton);
  // The controls keep their places relative to the dialog's window when it is centred.
  const TCustomControl* box = ProgressControlList->Items[0];
  EXPECT_EQ(ProgressText->X - box->X, 14);
  EXPECT_EQ(ProgressThumbbar->X - box->X, 4);
  EXPECT_EQ(ProgressThumbbar->Y - box->Y, 5);
  EXPECT_EQ(ProgressCancelButton->Y - box->Y, 8);

  struct TStep {
    uint32_t Percent;
    int32_t Shown;
    bool Redraw;
  };
  // What counts is the value shown, not the one passed: 250 is held at 100, so the 100 after it
  // changes nothing and asks for no redraw. The flag is cleared before each step to tell the steps
  // apart.
  for (const TStep& s : {TStep{40, 40, true}, TStep{40, 40, false}, TStep{250, 100, true}, TStep{100, 100, false}}) {
    Globals::DoRedraw = false;
    SetDialogWAVExportProgress(s.Percent);
    EXPECT_EQ(ProgressThumbbar->Value, s.Shown) << s.Percent;
    EXPECT_EQ(Globals::DoRedraw, s.Redraw) << s.Percent;
  }

  // A new text stays centred on the column of the first one's middle.
  const int32_t center = ProgressText->X + 6;
  Globals::DoRedraw = false;
  SetDialogWAVExportProgressText("Exporting 10/12...");
  EXPECT_EQ(ProgressText->Caption, "Exporting 10/12...");
  // "Exporting..." is 12 characters wide, which puts its middle at X + 6; the new text has 18, so
  // it starts 9 columns before that middle.
  EXPECT_EQ(ProgressText->X, center - 9);
  EXPECT_TRUE(Globals::DoRedraw);
  Globals::DoRedraw = false;
  SetDialogWAVExportProgressText("Exporting 10/12...");
  EXPECT_FALSE(Globals::DoRedraw);

  CloseDialogWAVExportProgress();
  EXPECT_FALSE(ProgressOpen);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(ProgressControlList, nullptr);
}

TEST_F(DialogWAVExportOptionsTest, CancelStopsTheUpdatesAndTheDialogStaysUntilClosed) {
  ShowDialogWAVExportProgress();
  SetDialogWAVExportProgress(30);
  ProgressCancelButton->OnChange(ProgressCancelButton);
  EXPECT_TRUE(WAVExportAbort);
  EXPECT_FALSE(ProgressOpen);
  // Both setters still get called by an export that has not yet noticed the cancel; the bar has to
  // stay at 30 and the text at its opening caption.
  SetDialogWAVExportProgress(60);
  SetDialogWAVExportProgressText("Exporting 2/2...");
  EXPECT_EQ(ProgressThumbbar->Value, 30);
  EXPECT_EQ(ProgressText->Caption, "Exporting...");
  EXPECT_EQ(Dialog::DialogCount, 1);
  CloseDialogWAVExportProgress();
  EXPECT_EQ(Dialog::DialogCount, 0);
}

TEST_F(DialogWAVExportOptionsTest, NoProgressDialogOverAnotherAndNoneClosedInPlaceOfIt) {
  Dialog::CreateOKDialog("Something else");
  WAVExportAbort = true;
  ShowDialogWAVExportProgress();
  // The flag is cleared even when no dialog can open, so a stale cancel does not carry over into
  // an export that runs without one.
  EXPECT_FALSE(WAVExportAbort);
  EXPECT_FALSE(ProgressOpen);
  EXPECT_EQ(Dialog::DialogCount, 1);
  SetDialogWAVExportProgress(50);
  SetDialogWAVExportProgressText("Exporting 1/2...");
  // Closing while no progress dialog is open must not simply pop the top of the stack, which here
  // is the other dialog.
  CloseDialogWAVExportProgress();
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Dialog::Dialogs[0].DialogBox->Caption, "Something else");
  Dialog::DialogDestroy();

  // A message pushed over the open progress dialog is not closed in its place.
  ShowDialogWAVExportProgress();
  ASSERT_TRUE(ProgressOpen);
  Dialog::CreateOKDialog("On top");
  CloseDialogWAVExportProgress();
  // Both dialogs remain: the progress dialog stays underneath but is given up, so ProgressOpen is
  // false and later updates pass it by.
  ASSERT_EQ(Dialog::DialogCount, 2);
  EXPECT_EQ(Dialog::Dialogs[1].DialogBox->Caption, "On top");
  EXPECT_FALSE(ProgressOpen);
  SetDialogWAVExportProgress(70);  // the forgotten dialog is not touched
}

TEST_F(DialogWAVExportOptionsTest, EscapeClosesTheProgressDialogAndCancels) {
  ShowDialogWAVExportProgress();
  CPAL::TKeySym escape;
  escape.Pressed = true;
  escape.Sym = 27;
  Dialog::DialogHandleKeyPress(&escape);
  // The key goes through the dialog stack, which destroys the dialog itself. The update and the
  // close that follow must cope with controls that are already gone.
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_TRUE(WAVExportAbort);
  EXPECT_FALSE(ProgressOpen);
  SetDialogWAVExportProgress(10);
  CloseDialogWAVExportProgress();
  EXPECT_EQ(Dialog::DialogCount, 0);
}

// The dialogs are set up after the screen and taken down before it.
class DialogWAVExportProgressScreenTest : public kavotest::ToolkitScreen {
protected:
  void SetUp() override {
    ToolkitScreen::SetUp();
    Dialog::InitDialog();
  }
  void TearDown() override {
    CloseDialogWAVExportProgress();
    Dialog::DoneDialog();
    ToolkitScreen::TearDown();
  }
};

TEST_F(DialogWAVExportProgressScreenTest, TheDialogIsCentredWithItsTextOverTheBarAndCancelBelow) {
  ShowDialogWAVExportProgress();
  SetDialogWAVExportProgressText("Exporting 2/4...");
  SetDialogWAVExportProgress(50);
  Frame([] { Dialog::DrawDialog(); });
  // 40 x 13 at (20, 20) centred on 80 x 50 cells moves up by 2: (50 - 13) div 2 - 20.
  ExpectCell(20, 18, {142, 3, 2}, "top-left corner of the window");
  // The window covers columns 20 to 20 + 40 - 1 = 59 and rows 18 to 18 + 13 - 1 = 30.
  ExpectCell(59, 30, {149, 3, 2}, "bottom-right corner of the window");
  // The text keeps the middle of "Exporting..." (column 34 + 6): 40 - 16 div 2.
  EXPECT_EQ(Text(32, 20, 16), "Exporting 2/4...");
  ExpectCell(32, 20, {'E', 3, 2});
  // The focused Cancel button, its caption three cells in.
  EXPECT_EQ(Text(37, 27, 6), "Cancel");
  ExpectCell(37, 27, {'C', 3, 2});
  EXPECT_EQ(Cells->Unrecognised, 0);
  // Without the environment variable the picture goes to the current directory.
  const char* out = std::getenv("KAVO_TEST_OUTPUT_DIR");
  EXPECT_TRUE(ScreenCapture::SavePNG(std::string(out ? out : ".") + "/WAVExportProgress.png", Picture));
}

// A value missing from a table gives the default's index, not the nearest entry: 100 lies closer
// to 24 than to 384, yet it gives index 4, which holds 384.
TEST(DialogExportOptionTablesTest, AValueOutsideItsTableShowsTheDefaultsPlace) {
  EXPECT_EQ(DialogMIDIExportOptions::PPQNToIndex(24), 0);
  EXPECT_EQ(DialogMIDIExportOptions::PPQNToIndex(960), 6);
  EXPECT_EQ(DialogMIDIExportOptions::PPQNToIndex(100), 4);
  EXPECT_EQ(DialogMIDIExportOptions::PPQNValues[4], 384);
  EXPECT_EQ(DialogRAWExportOptions::RateToIndex(50), 0);
  EXPECT_EQ(DialogRAWExportOptions::RateToIndex(2000), 6);
  EXPECT_EQ(DialogRAWExportOptions::RateToIndex(999), 5);
  EXPECT_EQ(DialogRAWExportOptions::RateValues[5], 1000);
}

}  // namespace

}  // namespace DialogWAVExportOptionsTestUnit
