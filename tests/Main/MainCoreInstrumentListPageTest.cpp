// The instrument list page inside the program without a window: F4 after a corpus song loaded
// shows the song's instruments, keys move the selection together with the pattern editor's
// instrument and switch tabs, and a MOD song, which has no instruments, gets the sample list.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "Internal/Controls/CustomInstrumentEnvelopeEditor.h"
#include "Internal/Controls/CustomInstrumentListBox.h"
#include "Internal/Toolkit/Dialog.h"
#include "Engine/Samples/EngineEnvelope.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Main/MainCore.h"
#include "Pages/PageInstrumentList.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"
#include "WindowlessProgram.h"

// Own scope: the test executables compile their files in batches.
namespace MainCoreInstrumentListPageTestUnit {

namespace {

using MainCoreInstrumentListPageTest = kavotest::TWindowlessProgramTest;

TEST_F(MainCoreInstrumentListPageTest, F4ShowsTheSongsInstrumentsAndKeysWorkOnThem) {
  KAVO_REQUIRE_CORPUS();
  ASSERT_TRUE(program.StartWithSong((kavotest::CorpusDir() / "tracker-songs" / "Fight2.it").string()));
  ASSERT_TRUE(Globals::Track->InstrumentMode);
  program.Key(CPAL::ksF1 + 3);
  ASSERT_TRUE(PollUntil([] { return Globals::CurrentPage == pnInstrumentList; }));
  ASSERT_TRUE(PollUntil([] {
    Globals::DoRedraw = true;
    return Globals::ActivePage == "Instrument List (F4)";
  }));
  using namespace PageInstrumentList;
  TCustomInstrumentListBox& list = *PageInstrumentListInstrumentListBox;
  const TEngineInstrument* first = Globals::Track->Instruments[1].get();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(list.OnGetName(&list, 1), first->Name);

  const int32_t before = PageInstrumentListCurrentInstrumentNr();
  program.Key(CPAL::ksDown);
  EXPECT_EQ(PageInstrumentListCurrentInstrumentNr(), before + 1);
  EXPECT_EQ(Globals::EditorPosition.Instrument, before + 1) << "the pattern editor follows in instrument mode";

  // Tab to the tab buttons, Right to the Volume tab and Return on it.
  program.Key(CPAL::ksTab);
  program.Key(CPAL::ksRight);
  program.Key(CPAL::ksReturn);
  EXPECT_EQ(PageInstrumentListVisibleTabPage, 1);
  ASSERT_NE(PageInstrumentListCurrentEnvelope(), nullptr);
  EXPECT_EQ(PageInstrumentListCurrentEnvelope(), &Globals::Track->Instruments[size_t(before + 1)]->VolumeEnvelope);

  const uint32_t frames = Globals::Frames;
  ASSERT_TRUE(PollUntil([frames] {
    Globals::DoRedraw = true;
    return Globals::Frames > frames + 2;
  }));
  const std::string path = kavotest::TestOutputPath("MainInstrumentListPage.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, {shell.Presented, shell.PresentedWidth, shell.PresentedHeight})) << path;

  // F4 on the page keeps it and sets its sub-page to 0.
  PageInstrumentListPageNr = 1;
  program.Key(CPAL::ksF1 + 3);
  EXPECT_EQ(Globals::CurrentPage, pnInstrumentList);
  EXPECT_EQ(PageInstrumentListPageNr, 0);
}

TEST_F(MainCoreInstrumentListPageTest, AltZBuildsTheEnvelopeFromTheDefaultValues) {
  KAVO_REQUIRE_CORPUS();
  ASSERT_TRUE(program.StartWithSong((kavotest::CorpusDir() / "tracker-songs" / "Fight2.it").string()));
  program.Key(CPAL::ksF1 + 3);
  ASSERT_TRUE(PollUntil([] { return Globals::CurrentPage == pnInstrumentList; }));
  using namespace PageInstrumentList;
  program.Key(CPAL::ksTab);
  program.Key(CPAL::ksRight);
  program.Key(CPAL::ksReturn);
  ASSERT_EQ(PageInstrumentListVisibleTabPage, 1);
  PageInstrumentListControls()->FocusedControl = PageInstrumentListInstrumentEnvelopeEditor;
  program.Key('z', CPAL::kmLeftAlt);
  ASSERT_EQ(Dialog::DialogCount, 1);
  program.Key(CPAL::ksReturn);
  EXPECT_EQ(Dialog::DialogCount, 1) << "Return on a slider does not confirm";
  // From the attack slider past decay, sustain and release to OK.
  for (int i = 0; i < 4; ++i) program.Key(CPAL::ksTab);
  program.Key(CPAL::ksReturn);
  EXPECT_EQ(Dialog::DialogCount, 0);
  // Attack 16, decay 32, sustain 48, release 32.
  const TEngineEnvelope& e = *PageInstrumentListCurrentEnvelope();
  ASSERT_EQ(e.PointCount, 5);
  EXPECT_EQ(std::vector<uint16_t>(e.Positions.begin(), e.Positions.begin() + 5),
            (std::vector<uint16_t>{0, 16, 48, 64, 96}));
  EXPECT_EQ(std::vector<uint8_t>(e.Values.begin(), e.Values.begin() + 5), (std::vector<uint8_t>{0, 64, 48, 48, 0}));
  EXPECT_TRUE(e.SustainLoop && e.Active && !e.Loop);
  EXPECT_EQ(e.SustainStart, 2);
  EXPECT_EQ(e.SustainEnd, 3);
  EXPECT_EQ(Globals::FlashText, "Envelope built out of the four values");
}

TEST_F(MainCoreInstrumentListPageTest, AModSongGetsTheSampleList) {
  KAVO_REQUIRE_CORPUS();
  ASSERT_TRUE(program.StartWithSong((kavotest::CorpusDir() / "tracker-songs" / "Crepequs.mod").string()));
  program.Key(CPAL::ksF1 + 3);
  ASSERT_TRUE(PollUntil([] {
    Globals::DoRedraw = true;
    return Globals::CurrentPage == pnSampleList;
  }));
  ASSERT_TRUE(PollUntil([] {
    Globals::DoRedraw = true;
    return Globals::ActivePage == "Sample List (F3)";
  }));
}

}  // namespace

}  // namespace MainCoreInstrumentListPageTestUnit
