// The tool dialogs inside the program without a window: Alt-E on the sample list opens "Resize
// Sample" on the current sample, and its OK resizes the song's sample through the page.

#include <gtest/gtest.h>

#include <vector>

#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogSampleListTools.h"
#include "EditorSongs.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Main/MainCore.h"
#include "Pages/PageSampleList.h"
#include "TestSupport.h"
#include "WindowlessProgram.h"

// Own scope: the test executables compile their files in batches.
namespace MainCoreToolDialogsTestUnit {

namespace {

using MainCoreToolDialogsTest = kavotest::TWindowlessProgramTest;

TEST_F(MainCoreToolDialogsTest, AltEOnTheSampleListResizesTheCurrentSample) {
  ASSERT_TRUE(program.Start({"kavotracker"}));
  {
    Globals::TAudioLockGuard lock;
    Globals::Track->Samples[1] = kavotest::MakeSample16(1, std::vector<int16_t>(100, 1000), 1, "Flat");
  }
  program.Key(CPAL::ksF1 + 2);
  ASSERT_TRUE(PollUntil([] { return Globals::CurrentPage == pnSampleList; }));
  ASSERT_EQ(PageSampleList::PageSampleListCurrentSampleNr(), 1);
  program.Key('e', CPAL::kmLeftAlt);
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Dialog::Dialogs[0].DialogBox->Caption, "Resize Sample");
  EXPECT_EQ(DialogSampleListTools::ValueThumbbar->Max, 1024);
  EXPECT_EQ(DialogSampleListTools::ValueThumbbar->Value, 100);
  DialogSampleListTools::ValueThumbbar->Value = 250;
  // From the frames slider past the quality and pitch toggles to OK.
  for (int i = 0; i < 3; ++i) program.Key(CPAL::ksTab);
  program.Key(CPAL::ksReturn);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(Globals::Track->Samples[1]->Length, 250u);
  EXPECT_TRUE(Globals::Track->Modified);
}

}  // namespace

}  // namespace MainCoreToolDialogsTestUnit
