// The pattern editor page inside the program without a window: F2 after a corpus song loaded
// shows its first pattern with the cursor, F2 again switches to the drum editor and back.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "Internal/State/Globals.h"
#include "Main/MainCore.h"
#include "Pages/PagePatternEditor.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"
#include "WindowlessProgram.h"

// Own scope: the test executables compile their files in batches.
namespace mainCorePatternEditorPageTestUnit {

namespace {

using MainCorePatternEditorPageTest = kavotest::TWindowlessProgramTest;

TEST_F(MainCorePatternEditorPageTest, F2ShowsTheSongsPatternAndF2AgainTheDrumEditor) {
  KAVO_REQUIRE_CORPUS();
  const std::filesystem::path song = kavotest::CorpusDir() / "tracker-songs" / "Fight2.it";
  const std::vector<std::string> arguments{"kavotracker", song.string()};
  ASSERT_TRUE(program.Start(arguments));
  ASSERT_TRUE(PollUntil([] { return !Globals::DoLoadTrack; }));
  const auto f2 = [&] {
    shell.PushKey({CPAL::ksF1 + 1, 0, 0, 0, true, false});
    shell.PushKey({(CPAL::ksF1 + 1) | CPAL::KeyUpFlag, 0, 0, 0, false, false});
  };
  f2();
  ASSERT_TRUE(PollUntil([] { return Globals::CurrentPage == pnPatternEditor; }));
  const uint64_t shown = Globals::Frames;
  // Frames are drawn on a change only: ask for them, as the drum editor's wait below does.
  ASSERT_TRUE(PollUntil([&] {
    Globals::DoRedraw = true;
    return Globals::Frames > shown + 2;
  }));
  using namespace PagePatternEditor;
  ASSERT_NE(PagePatternEditorPatternEditor, nullptr);
  EXPECT_FALSE(PagePatternEditorDrumMode);
  EXPECT_EQ(Globals::ActivePage, PatternModeTitle);
  EXPECT_EQ(PagePatternEditorPatternEditor->Width, 77);
  EXPECT_EQ(PagePatternEditorPatternEditor->Height, 35);
  EXPECT_EQ(PagePatternEditorPatternEditor->Style, cpesMedium) << "the style chosen for a loaded IT song";
  EXPECT_EQ(PagePatternEditorPatternEditor->VisibleChannels, 6);
  EXPECT_EQ(PagePatternEditorPatternEditor->Track, Globals::Track.get());
  // The cursor cell (row 0 of the first channel, column 4 of screen row 15) is drawn on colour 3.
  EXPECT_TRUE(CellHas(4, 15, Globals::PaletteLookUp[3]));
  EXPECT_EQ(PagePatternEditorPatternEditor->ColumnXData[4].Channel, 0);
  const char* out = std::getenv("KAVO_TEST_OUTPUT_DIR");
  const std::string path = std::string(out ? out : ".") + "/MainPatternEditorPage.png";
  EXPECT_TRUE(ScreenCapture::SavePNG(path, {shell.Presented, shell.PresentedWidth, shell.PresentedHeight})) << path;

  f2();
  ASSERT_TRUE(PollUntil([] { return PagePatternEditor::PagePatternEditorDrumMode; }));
  ASSERT_TRUE(PollUntil([] { return Globals::ActivePage == DrumModeTitle; }));
  EXPECT_EQ(Globals::CurrentPage, pnPatternEditor);
  EXPECT_EQ(PagePatternEditorControlList->FocusedControl, PagePatternEditorDrumPatternEditor);
  const uint64_t drumShown = Globals::Frames;
  ASSERT_TRUE(PollUntil([&] {
    Globals::DoRedraw = true;
    return Globals::Frames > drumShown + 2;
  }));
  EXPECT_EQ(PagePatternEditorDrumPatternEditor->Width, 77);
  EXPECT_EQ(PagePatternEditorDrumPatternEditor->Height, 33);
  const std::string drumPath = std::string(out ? out : ".") + "/MainDrumPatternEditorPage.png";
  EXPECT_TRUE(ScreenCapture::SavePNG(drumPath, {shell.Presented, shell.PresentedWidth, shell.PresentedHeight}));
  f2();
  ASSERT_TRUE(PollUntil([] { return !PagePatternEditor::PagePatternEditorDrumMode; }));
  EXPECT_EQ(PagePatternEditorControlList->FocusedControl, PagePatternEditorPatternEditor);
}

}  // namespace

}  // namespace mainCorePatternEditorPageTestUnit
