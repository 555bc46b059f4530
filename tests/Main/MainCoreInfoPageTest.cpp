// The info page inside the program without a window: F5 while a song from the corpus plays
// shows it, and the presented frame holds its channel list with level bars that move.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "Internal/State/Globals.h"
#include "Main/MainCore.h"
#include "Pages/PageInfo.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"
#include "WindowlessProgram.h"

// Own scope: the test executables compile their files in batches.
namespace mainCoreInfoPageTestUnit {

namespace {

using MainCoreInfoPageTest = kavotest::TWindowlessProgramTest;

TEST_F(MainCoreInfoPageTest, F5ShowsThePlayingChannels) {
  KAVO_REQUIRE_CORPUS();
  const std::filesystem::path song = kavotest::CorpusDir() / "tracker-songs" / "Fight2.it";
  const std::vector<std::string> arguments{"kavotracker", song.string()};
  ASSERT_TRUE(program.Start(arguments));
  ASSERT_TRUE(PollUntil([] { return !Globals::DoLoadTrack; }));
  shell.PushKey({CPAL::ksF1 + 4, 0, 0, 0, true, false});
  shell.PushKey({(CPAL::ksF1 + 4) | CPAL::KeyUpFlag, 0, 0, 0, false, false});
  ASSERT_TRUE(PollUntil([] { return Globals::CurrentPage == pnInfo && Globals::SubTrackInfo.ActiveChannels > 0; }));
  ASSERT_TRUE(PollUntil([] { return Globals::Frames > 3; }));
  ASSERT_EQ(shell.PresentedWidth, 640);
  EXPECT_EQ(Globals::ActivePage, "Info Page (F5)");

  // The channel list's sample area (columns 31..61 of rows 13..29) is black, not the page ground.
  const uint32_t black = Globals::PaletteLookUp[0], ground = Globals::PaletteLookUp[2];
  EXPECT_EQ(CellMiddle(60, 29), black);
  EXPECT_EQ(CellMiddle(40, 12), ground) << "the frame row is not filled";
  // Some channel shows a level bar (colour 5) in the first cells of its meter while it plays. Each
  // pass asks for a new frame, as the frame clock of a playing song will.
  const uint32_t bar = Globals::PaletteLookUp[5];
  EXPECT_TRUE(PollUntil([&] {
    Globals::DoRedraw = true;
    for (int32_t row = 13; row <= 29; ++row)
      if (CellHas(5, row, bar)) return true;
    return false;
  }));
  const std::string path = kavotest::TestOutputPath("MainInfoPage.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, {shell.Presented, shell.PresentedWidth, shell.PresentedHeight})) << path;
}

}  // namespace

}  // namespace mainCoreInfoPageTestUnit
