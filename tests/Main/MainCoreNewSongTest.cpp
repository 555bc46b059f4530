// The new-song dialog inside the program without a window: Ctrl+N opens it, its Keep and Clear
// buttons record the choice, OK raises the request (on a modified song the dialog offers Save,
// Discard and Cancel instead) and the main loop's clearing keeps what the user kept.

#include <gtest/gtest.h>

#include <cstring>

#include "Internal/Toolkit/CustomMenu.h"
#include "Dialogs/DialogNewSong.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "ProgramHarness.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace MainCoreNewSongTestUnit {

namespace {

using namespace DialogNewSong;

class MainCoreNewSongTest : public kavotest::ProgramHarness {
protected:
  void SetUp() override {
    ProgramHarness::SetUp();
    ASSERT_TRUE(StartProgram());
    InitDialogNewSong();  // the choices are the run's: each test starts from the start-up state
  }
  void PressCtrlN(uint32_t Extra = 0) { program.Key('n', CPAL::kmLeftCtrl | Extra); }
  // A click on a dialog button as the mouse gives it: press and release on its middle cell.
  void Click(TCustomControl* Button) {
    ASSERT_NE(Button, nullptr);
    const int32_t x = (Button->X + Button->Width / 2) * 8 + 4, y = Button->Y * 8 + 4;
    Dialog::DialogHandleMouse(x, y, 1);
    Dialog::DialogHandleMouse(x, y, -1);
  }
  // A song with patterns and orders, sample 1 and instrument 1.
  void FillSong() {
    Globals::TAudioLockGuard audio;
    TEngineTrack& song = *Globals::Track;
    auto sample = std::make_unique<TEngineSample>(1);
    sample->Bits = 8;
    sample->Channels = 1;
    sample->Length = 4;
    sample->Vergroessern(4);
    const int8_t values[4] = {1, -2, 3, -4};
    std::memcpy(sample->Data(), values, 4);
    sample->Name = "kept sample";
    sample->Berichtigen(true);
    song.Samples[1] = std::move(sample);
    song.Instruments[1] = std::make_unique<TEngineInstrument>(1);
    song.Instruments[1]->Name = "kept instrument";
    song.PatternOrder.SetzePatternOrderWert(0, 0);
    song.PatternOrder.SetzePatternOrderWert(1, 0);
  }
};

TEST_F(MainCoreNewSongTest, KeepingSamplesAndInstrumentsKeepsThemInTheNewNativeSong) {
  FillSong();
  Globals::Track->Modified = false;
  PressCtrlN();
  ASSERT_EQ(Dialog::DialogCount, 1);
  ASSERT_NE(ControlList, nullptr);
  // Start-up choices: every Clear button pressed, OK focused.
  for (size_t i = 0; i < NewSongRows.size(); ++i) {
    EXPECT_TRUE(ClearToggleButtons[i]->Pressed) << NewSongRows[i].Label;
    EXPECT_FALSE(KeepToggleButtons[i]->Pressed) << NewSongRows[i].Label;
  }
  EXPECT_EQ(ControlList->FocusedControl, OKButton);
  // Centred on the 80 x 50 screen, the box (18, 15, 44 x 29) moves 5 rows up with its controls.
  EXPECT_EQ(Dialog::Dialogs[0].Y, 10);
  EXPECT_EQ(OKButton->X, 29);
  EXPECT_EQ(KeepToggleButtons[2]->Y, 20);
  const std::string path = kavotest::TestOutputPath("DialogNewSong.png");
  Globals::DoRedraw = true;
  PollUntil([] { return !Globals::DoRedraw; });
  EXPECT_TRUE(ScreenCapture::SavePNG(path, {shell.Presented, shell.PresentedWidth, shell.PresentedHeight})) << path;

  Click(KeepToggleButtons[2]);  // samples
  Click(KeepToggleButtons[3]);  // instruments
  EXPECT_FALSE(ClearSamples);
  EXPECT_FALSE(ClearInstruments);
  EXPECT_TRUE(ClearPatterns);
  EXPECT_TRUE(KeepToggleButtons[2]->Pressed);
  EXPECT_FALSE(ClearToggleButtons[2]->Pressed) << "the row's two buttons share a group";
  Click(OKButton);
  EXPECT_EQ(Dialog::DialogCount, 0) << "an unmodified song asks nothing";
  EXPECT_TRUE(Globals::DoNewSong);
  ASSERT_TRUE(PollUntil([] { return !Globals::DoNewSong; }));

  const TEngineTrack& song = *Globals::Track;
  EXPECT_EQ(song.TrackType, ettQXT);
  ASSERT_NE(song.Samples[1], nullptr);
  EXPECT_EQ(song.Samples[1]->Name, "kept sample");
  ASSERT_EQ(song.Samples[1]->Length, 4u);
  EXPECT_EQ(std::memcmp(song.Samples[1]->Data(), "\x01\xFE\x03\xFC", 4), 0);
  ASSERT_NE(song.Instruments[1], nullptr);
  EXPECT_EQ(song.Instruments[1]->Name, "kept instrument");
  EXPECT_EQ(song.PatternOrder.HolePatternOrderWert(1), 255) << "the order list was cleared";
  EXPECT_FALSE(song.Modified);
  EXPECT_EQ(Dialog::DialogCount, 0) << "the \"Clearing...\" notice is closed again";

  // Reopening shows the last choice, not the start-up one.
  PressCtrlN();
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_TRUE(KeepToggleButtons[2]->Pressed);
  EXPECT_TRUE(KeepToggleButtons[3]->Pressed);
  EXPECT_TRUE(ClearToggleButtons[0]->Pressed);
  Click(CancelButton);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_FALSE(Globals::DoNewSong);
}

// Over unsaved changes the dialog asks about them itself, in one question: its OK is "Discard",
// beside "Save" (focused) and "Cancel"; no second question follows.
TEST_F(MainCoreNewSongTest, AModifiedSongIsAskedAboutInTheDialogItselfAndCancelKeepsEverything) {
  FillSong();
  Globals::Track->Modified = true;
  PressCtrlN();
  ASSERT_EQ(Dialog::DialogCount, 1);
  ASSERT_NE(SaveButton, nullptr);
  EXPECT_EQ(dynamic_cast<TCustomButton*>(SaveButton)->Caption, "Save");
  EXPECT_EQ(dynamic_cast<TCustomButton*>(OKButton)->Caption, "Discard");
  EXPECT_EQ(dynamic_cast<TCustomButton*>(CancelButton)->Caption, "Cancel");
  EXPECT_EQ(ControlList->FocusedControl, SaveButton);
  // The three in a row inside the box, under the choices.
  const Dialog::TDialog& dialog = Dialog::Dialogs[0];
  EXPECT_GT(SaveButton->X, dialog.X);
  EXPECT_LT(CancelButton->X + CancelButton->Width, dialog.X + dialog.Width);
  EXPECT_LT(SaveButton->X + SaveButton->Width, OKButton->X);
  EXPECT_LT(OKButton->X + OKButton->Width, CancelButton->X);
  EXPECT_GT(SaveButton->Y, KeepToggleButtons.back()->Y);
  const std::string path = kavotest::TestOutputPath("DialogNewSongUnsaved.png");
  Globals::DoRedraw = true;
  PollUntil([] { return !Globals::DoRedraw; });
  EXPECT_TRUE(ScreenCapture::SavePNG(path, {shell.Presented, shell.PresentedWidth, shell.PresentedHeight})) << path;

  Click(CancelButton);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_FALSE(Globals::DoNewSong);
  for (int i = 0; i < 3; ++i) MainCore::MainLoopPoll();
  EXPECT_NE(Globals::Track->Samples[1], nullptr);
  EXPECT_TRUE(Globals::Track->Modified);

  // Discard raises the request at once, and everything is cleared by default.
  PressCtrlN();
  Click(OKButton);
  EXPECT_EQ(Dialog::DialogCount, 0) << "no second question";
  EXPECT_TRUE(Globals::DoNewSong);
  ASSERT_TRUE(PollUntil([] { return !Globals::DoNewSong; }));
  EXPECT_EQ(Globals::Track->Samples[1], nullptr);
  EXPECT_EQ(Globals::Track->Instruments[1], nullptr);
}

TEST_F(MainCoreNewSongTest, OnlyPlainCtrlNOpensItAndNeverOverAnotherDialog) {
  PressCtrlN(CPAL::kmLeftShift);
  EXPECT_EQ(Dialog::DialogCount, 0) << "Ctrl+Shift+N";
  Dialog::CreateOKDialog("busy");
  ShowDialogNewSong();
  EXPECT_EQ(Dialog::DialogCount, 1) << "the dialog opens only on an empty stack";
  CloseDialogs();
  // The File menu's entry opens the same dialog.
  CustomMenu::ProcFileMenu(1);
  EXPECT_EQ(Dialog::DialogCount, 1);
  EXPECT_NE(ControlList, nullptr);
}

}  // namespace

}  // namespace MainCoreNewSongTestUnit
