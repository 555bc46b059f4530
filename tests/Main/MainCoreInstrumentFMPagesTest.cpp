// The extended OPL3 and LDS instrument pages inside the program without a window: Shift-F4 walks
// the instrument pages, the page keys typed through the shell edit the current instrument's
// macro and undo it, a new song leaves no undo step behind, and the presented frame of the
// extended page is kept as a picture.

#include <gtest/gtest.h>

#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Main/MainCore.h"
#include "Pages/PageInstrumentList.h"
#include "Pages/PageInstrumentListOPL3.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"
#include "WindowlessProgram.h"

// Own scope: the test executables compile their files in batches.
namespace mainCoreInstrumentFMPagesTestUnit {

namespace {

using MainCoreInstrumentFMPagesTest = kavotest::TWindowlessProgramTest;

TEST_F(MainCoreInstrumentFMPagesTest, ShiftF4WalksTheFMPagesAndTheirKeysEditTheInstrument) {
  ASSERT_TRUE(program.Start({"kavotracker"}));
  ASSERT_TRUE(Globals::Track);
  {
    Globals::TAudioLockGuard lock;
    auto& in = Globals::Track->Instruments[1];
    in = std::make_unique<TEngineInstrument>(1);
    in->Name = "Piano";
    in->OPL3Instrument = true;
    in->OPL3Data.Registers = {0x01, 0x11, 0x4F, 0x00, 0xF1, 0xF2, 0x53, 0x74, 0x00, 0x00, 0x06, 0x00};
  }
  Globals::EditorPosition.Instrument = 1;
  const uint32_t f4 = CPAL::ksF1 + 3;

  program.Key(f4, CPAL::kmLeftShift);
  ASSERT_TRUE(PollUntil([] { return Globals::CurrentPage == pnInstrumentExtendedOPL3; }));
  ASSERT_TRUE(PollUntil([] {
    Globals::DoRedraw = true;
    return Globals::ActivePage == "Instrument Extended OPL3";
  }));
  program.Key(CPAL::ksInsert, CPAL::kmLeftAlt);
  program.Key(CPAL::ksInsert, CPAL::kmLeftAlt);
  const TEngineInstrument& in = *Globals::Track->Instruments[1];
  EXPECT_EQ(in.OPL3MacroLength, 2);
  ASSERT_EQ(in.OPL3MacroSteps.size(), 2u);
  EXPECT_EQ(in.OPL3MacroSteps[0].Data, in.OPL3Data);
  program.Key(CPAL::ksBackspace, CPAL::kmLeftAlt);
  EXPECT_EQ(in.OPL3MacroLength, 1);
  const uint32_t frames = Globals::Frames;
  ASSERT_TRUE(PollUntil([frames] {
    Globals::DoRedraw = true;
    return Globals::Frames > frames + 2;
  }));
  const std::string path = kavotest::TestOutputPath("MainInstrumentExtendedOPL3Page.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, {shell.Presented, shell.PresentedWidth, shell.PresentedHeight})) << path;

  // The undo steps belong to the song they were made in: a cleared song cannot be overwritten by
  // them.
  Globals::DoNewSong = true;
  ASSERT_TRUE(PollUntil([] { return !Globals::DoNewSong; }));
  {
    Globals::TAudioLockGuard lock;
    Globals::Track->Instruments[1] = std::make_unique<TEngineInstrument>(1);
  }
  Globals::EditorPosition.Instrument = 1;
  program.Key(CPAL::ksBackspace, CPAL::kmLeftAlt);
  EXPECT_EQ(Globals::FlashText, "Nothing to undo");
  EXPECT_EQ(Globals::Track->Instruments[1]->OPL3MacroLength, 0);

  program.Key(f4, CPAL::kmLeftShift);
  ASSERT_TRUE(PollUntil([] { return Globals::CurrentPage == pnInstrumentLDS; }));
  ASSERT_TRUE(PollUntil([] {
    Globals::DoRedraw = true;
    return Globals::ActivePage == "Instrument LOUDNESS";
  }));
  program.Key(f4, CPAL::kmLeftShift);
  EXPECT_TRUE(PollUntil([] { return Globals::CurrentPage == pnInstrumentList; }));
}

TEST_F(MainCoreInstrumentFMPagesTest, TheInstrumentListsOPL3TabEditsTheVoiceAndItsMoreButtonOpensTheExtendedPage) {
  ASSERT_TRUE(program.Start({"kavotracker"}));
  ASSERT_TRUE(Globals::Track);
  {
    Globals::TAudioLockGuard lock;
    Globals::Track->TrackType = ettQXT;
    Globals::Track->InstrumentMode = true;
    auto& in = Globals::Track->Instruments[1];
    in = std::make_unique<TEngineInstrument>(1);
    in->OPL3Instrument = true;
    in->OPL3Data.Registers = {0x01, 0x11, 0x4F, 0x00, 0xF1, 0xF2, 0x53, 0x74, 0x00, 0x00, 0x06, 0x00};
  }
  Globals::EditorPosition.Instrument = 1;
  PageInstrumentList::PageInstrumentListVisibleTabPage = 7;
  program.Key(CPAL::ksF1 + 3);
  ASSERT_TRUE(PollUntil([] { return Globals::CurrentPage == pnInstrumentList; }));
  const uint32_t frames = Globals::Frames;
  ASSERT_TRUE(PollUntil([frames] {
    Globals::DoRedraw = true;
    return Globals::Frames > frames + 2;
  }));
  PageInstrumentListOPL3::TPageInstrumentListOPL3Controls& tab = PageInstrumentListOPL3::PageInstrumentListOPL3Controls;
  ASSERT_NE(tab.OPL3TopBox, nullptr) << "the page built the tab through its hook";
  EXPECT_TRUE(tab.OPL3RegistersEdit->Visible);
  EXPECT_EQ(tab.OPL3RegistersEdit->Text, "01 11 4F 00 F1 F2 53 74 00 00 06 00");
  const std::string path = kavotest::TestOutputPath("MainInstrumentListOPL3Tab.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, {shell.Presented, shell.PresentedWidth, shell.PresentedHeight})) << path;

  // Keys through the shell reach the focused control of the tab.
  tab.OPL3ValueThumbbar[1][2]->TakeFocus();
  program.Key(CPAL::ksEnd);
  EXPECT_EQ(Globals::Track->Instruments[1]->OPL3Data.Registers[3], 0x3F) << "the carrier's level at its maximum";
  EXPECT_TRUE(Globals::Track->Modified);
  tab.OPL3MoreButton->TakeFocus();
  program.Key(CPAL::ksReturn);
  EXPECT_TRUE(PollUntil([] { return Globals::CurrentPage == pnInstrumentExtendedOPL3; }));
}

}  // namespace

}  // namespace mainCoreInstrumentFMPagesTestUnit
