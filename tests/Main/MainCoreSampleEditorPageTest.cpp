// The sample editor inside the program without a window: Shift-F3 opens it on the sample list's
// current sample, its Alt keys edit the sample, Escape goes back to the sample list, and clearing
// the song drops the undo copies that name samples of the old song.

#include <gtest/gtest.h>

#include "Internal/Controls/CustomSampleWaveEditor.h"
#include "Dialogs/DialogNewSong.h"
#include "EditorSongs.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Main/MainCore.h"
#include "Pages/PageSampleEditor.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"
#include "WindowlessProgram.h"

// Own scope: the test executables compile their files in batches.
namespace MainCoreSampleEditorPageTestUnit {

namespace {

using MainCoreSampleEditorPageTest = kavotest::TWindowlessProgramTest;

TEST_F(MainCoreSampleEditorPageTest, ShiftF3EditsTheCurrentSampleAndClearingForgetsItsUndo) {
  ASSERT_TRUE(program.Start({"kavotracker"}));
  {
    Globals::TAudioLockGuard lock;
    Globals::Track->Samples[1] = kavotest::MakeSample16(1, {1, 2, 3, 4}, 1, "Steps");
  }
  program.Key(CPAL::ksF1 + 2, CPAL::kmLeftShift);
  ASSERT_TRUE(PollUntil([] { return Globals::CurrentPage == pnSampleEditor; }));
  ASSERT_NE(PageSampleEditor::PageSampleEditorWaveEditor, nullptr);
  EXPECT_EQ(PageSampleEditor::PageSampleEditorWaveEditor->SampleNumber, 1);
  ASSERT_TRUE(PollUntil([] {
    Globals::DoRedraw = true;
    return Globals::ActivePage == "Sample Editor (Shift-F3)";
  }));

  program.Key('g', CPAL::kmLeftAlt);
  EXPECT_EQ(kavotest::SampleValues16(*Globals::Track->Samples[1]), (std::vector<int16_t>{4, 3, 2, 1}));
  EXPECT_EQ(PageSampleEditor::PageSampleEditorUndoCount(), 1);
  const std::string path = kavotest::TestOutputPath("MainSampleEditorPage.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, {shell.Presented, shell.PresentedWidth, shell.PresentedHeight})) << path;

  program.Key(CPAL::ksEscape);
  EXPECT_EQ(Globals::CurrentPage, pnSampleList);

  DialogNewSong::NewSongAskProc(1);
  ASSERT_TRUE(PollUntil([] { return !Globals::DoNewSong; }));
  EXPECT_EQ(PageSampleEditor::PageSampleEditorUndoCount(), 0);
}

}  // namespace

}  // namespace MainCoreSampleEditorPageTestUnit
