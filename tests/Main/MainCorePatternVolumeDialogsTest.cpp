// The pattern editor's vary and volume dialogs inside the program without a window: the keys of
// the pattern editor page reach the dialogs the program's start wires in, and their OK acts on
// the page's editor and the song.

#include <gtest/gtest.h>

#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogPatternEditorVary.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Main/MainCore.h"
#include "Pages/PagePatternEditor.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"
#include "WindowlessProgram.h"

// Own scope: the test executables compile their files in batches.
namespace MainCorePatternVolumeDialogsTestUnit {

namespace {

using MainCorePatternVolumeDialogsTest = kavotest::TWindowlessProgramTest;

TEST_F(MainCorePatternVolumeDialogsTest, TheEditorsKeysOpenTheDialogsAndTheirOKActs) {
  ASSERT_TRUE(program.Start({"kavotracker"}));
  TEnginePattern* pattern = Globals::Track->Patterns[0].get();
  ASSERT_NE(pattern, nullptr);
  {
    Globals::TAudioLockGuard lock;
    TEnginePatternNote cell = EmptyPatternNote;
    cell.VolumeCommand = evcVolume;
    cell.Volume = 40;
    for (int32_t r = 0; r < 4; ++r) pattern->SetzeNote(r, 0, cell);
  }
  program.Key(CPAL::ksF1 + 1);
  ASSERT_TRUE(PollUntil([] { return Globals::CurrentPage == pnPatternEditor; }));
  ASSERT_NE(PagePatternEditor::PagePatternEditorPatternEditor, nullptr);
  // Rows 0..1 of channel 0 marked with Alt-B and Alt-E.
  program.Key('b', CPAL::kmLeftAlt);
  program.Key(CPAL::ksDown);
  program.Key('e', CPAL::kmLeftAlt);

  program.Key('j', CPAL::kmLeftAlt);
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Dialog::Dialogs[0].DialogBox->Caption, "Volume Amplification %");
  program.Key(CPAL::ksReturn);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(pattern->HoleNote(0, 0).Volume, 60);
  EXPECT_EQ(pattern->HoleNote(1, 0).Volume, 60);
  EXPECT_EQ(pattern->HoleNote(2, 0).Volume, 40);

  program.Key('u', CPAL::kmLeftCtrl);
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Dialog::Dialogs[0].DialogBox->Caption, "Vary by up to %");
  EXPECT_EQ(DialogPatternEditorVary::VaryColumn, 7);
  const uint64_t shown = Globals::Frames;
  ASSERT_TRUE(PollUntil([&] {
    Globals::DoRedraw = true;
    return Globals::Frames > shown + 2;
  }));
  EXPECT_TRUE(ScreenCapture::SavePNG(kavotest::TestOutputPath("MainPatternEditorVaryDialog.png"),
                                     {shell.Presented, shell.PresentedWidth, shell.PresentedHeight}));
  program.Key(CPAL::ksEscape);

  program.Key('j', CPAL::kmLeftCtrl);
  ASSERT_EQ(Dialog::DialogCount, 1);
  program.Key(CPAL::ksReturn);
  EXPECT_TRUE(PagePatternEditor::PagePatternEditorPatternEditor->FastVolumeMode);
  EXPECT_EQ(Globals::FlashText, "Alt-I / Alt-J fast volume changes enabled");
  program.Key('j', CPAL::kmLeftAlt);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(pattern->HoleNote(0, 0).Volume, 40) << "60 at 67 %";
}

}  // namespace

}  // namespace MainCorePatternVolumeDialogsTestUnit
