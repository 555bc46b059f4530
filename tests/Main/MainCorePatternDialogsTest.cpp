// The pattern editor's tool dialogs inside the program without a window: the start-up fills the
// editor's dialog hooks, so Shift-Alt-F2, Shift-Alt-0, Shift-Ctrl-0 and Alt-N twice on the
// pattern editor page open their dialogs and act on the page's editor; the shutdown empties them.

#include <gtest/gtest.h>

#include <string>

#include "Internal/Controls/CustomPatternEditor.h"
#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogAutomationInterpolation.h"
#include "Dialogs/DialogMultiChannelSelection.h"
#include "Dialogs/DialogPatternSettings.h"
#include "Dialogs/DialogSelectAutomation.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Main/MainCore.h"
#include "Pages/PagePatternEditor.h"
#include "TestSupport.h"
#include "WindowlessProgram.h"

// Own scope: the test executables compile their files in batches.
namespace MainCorePatternDialogsTestUnit {

namespace {

using MainCorePatternDialogsTest = kavotest::TWindowlessProgramTest;

TEST_F(MainCorePatternDialogsTest, ThePatternEditorPageOpensItsToolDialogs) {
  ASSERT_TRUE(program.Start({"kavotracker"}));
  program.Key(CPAL::ksF1 + 1);
  ASSERT_TRUE(PollUntil([] { return Globals::CurrentPage == pnPatternEditor; }));
  TCustomPatternEditor* editor = PagePatternEditor::PagePatternEditorPatternEditor;
  ASSERT_NE(editor, nullptr);
  ASSERT_EQ(Globals::EditorPosition.Pattern, 0);
  Globals::Track->Modified = false;

  // Shift-Alt-F2, a name typed, Return.
  program.Key(CPAL::ksF1 + 1, CPAL::kmLeftShift | CPAL::kmLeftAlt);
  ASSERT_EQ(Dialog::DialogCount, 1);
  ASSERT_NE(DialogPatternSettings::NameEdit, nullptr);
  for (char c : std::string("Verse")) shell.PushKey({uint32_t(c | 0x20), uint32_t(c), 0, 0, true, false});
  program.Key(CPAL::ksReturn);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(Globals::Track->Patterns[0]->Name, "Verse");
  EXPECT_TRUE(Globals::Track->Modified);

  // Shift-Alt-0 switches to the automation view and offers the lanes.
  program.Key('0', CPAL::kmLeftShift | CPAL::kmLeftAlt);
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Dialog::Dialogs[0].DialogBox->Caption, "Select Automation");
  EXPECT_EQ(DialogSelectAutomation::ThePatternEditor, editor);
  program.Key(CPAL::ksDown);
  program.Key(CPAL::ksReturn);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(editor->ViewMode, cpevmAutomation);
  EXPECT_EQ(editor->AutomationLane, 1);

  // Shift-Ctrl-0 in the automation view; "hermite" for new nodes.
  program.Key('0', CPAL::kmLeftShift | CPAL::kmLeftCtrl);
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Dialog::Dialogs[0].DialogBox->Caption, "Automation Interpolation");
  program.Key(CPAL::ksEnd);
  program.Key(CPAL::ksReturn);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(editor->NodeInterpolation, 4);

  // Alt held, N twice: the cursor channel's flag, then the list; Escape closes it.
  shell.PushKey({CPAL::ksLeftAlt, 0, 0, 0, true, false});
  for (int i = 0; i < 2; ++i) {
    shell.PushKey({'n', 'n', 0, 0, true, false});
    shell.PushKey({'n' | CPAL::KeyUpFlag, 0, 0, 0, false, false});
  }
  program.Key(CPAL::ksLeftAlt | CPAL::KeyUpFlag);
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Dialog::Dialogs[0].DialogBox->Caption, "Multichannel Selection");
  ASSERT_NE(DialogMultiChannelSelection::ChannelListBox, nullptr);
  EXPECT_EQ(DialogMultiChannelSelection::ChannelListBox->Items[0], "Channel 00   on");
  program.Key(CPAL::ksEscape);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_TRUE(editor->MultiChannels[0].Active);

  program.Finish();
  EXPECT_FALSE(PatternEditorDialogs::ShowDialogPatternSettings);
  EXPECT_FALSE(PatternEditorDialogs::ShowDialogSelectAutomation);
  EXPECT_FALSE(PatternEditorDialogs::ShowDialogAutomationInterpolation);
  EXPECT_FALSE(PatternEditorDialogs::ShowDialogMultiChannelSelection);
}

}  // namespace

}  // namespace MainCorePatternDialogsTestUnit
