// The help page and the palette page inside the program without a window: F1 on the pattern
// editor shows that editor's help, Return and Escape lead back to it; Ctrl+F12 shows the palette page, and
// the palette it leaves at the end is the one "config.ini" holds at the next start.

#include <gtest/gtest.h>

#include "CustomMenu.h"
#include "EngineTrack.h"
#include "Globals.h"
#include "GlobalsState.h"
#include "MainCore.h"
#include "PageHelp.h"
#include "PagePalette.h"
#include "ScreenCapture.h"
#include "TestSupport.h"
#include "WindowlessProgram.h"

// Own scope: the test executables compile their files in batches.
namespace MainCoreHelpPageTestUnit {

namespace {

using MainCoreHelpPageTest = kavotest::TWindowlessProgramTest;

bool Drawn(kavotest::TWindowlessProgram& Program, int32_t Page) {
  return Program.PollUntil([Page] {
    Globals::DoRedraw = true;
    return Globals::CurrentPage == Page && Globals::Frames > 2;
  });
}

TEST_F(MainCoreHelpPageTest, F1ShowsTheHelpOfThePageBeforeAndReturnLeadsBack) {
  ASSERT_TRUE(program.Start({"kavotracker"}));
  MainCore::ShowPage(MainCore::PagePatternEditor);
  ASSERT_TRUE(Drawn(program, MainCore::PagePatternEditor));
  program.Key(CPAL::ksF1);
  ASSERT_TRUE(Drawn(program, MainCore::PageHelp));
  EXPECT_EQ(Globals::ActivePage, "Help (F1)");
  EXPECT_EQ(PageHelp::LastHelpPage, MainCore::PagePatternEditor);
  EXPECT_NE(PageHelp::HelpContent.Content.find("Pattern Edit"), std::string::npos);
  EXPECT_NE(PageHelp::HelpContent.Content.find("| Global Keys."), std::string::npos);
  const std::string path = kavotest::TestOutputPath("MainHelpPage.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, {shell.Presented, shell.PresentedWidth, shell.PresentedHeight})) << path;
  program.Key(CPAL::ksReturn);
  EXPECT_TRUE(Drawn(program, MainCore::PagePatternEditor));
  // Escape closes the help as Done does; no menu opens behind it.
  program.Key(CPAL::ksF1);
  ASSERT_TRUE(Drawn(program, MainCore::PageHelp));
  program.Key(CPAL::ksEscape);
  EXPECT_TRUE(Drawn(program, MainCore::PagePatternEditor));
  EXPECT_EQ(CustomMenu::MenuCount, 0);
}

TEST_F(MainCoreHelpPageTest, ThePaletteSurvivesARestartThroughConfigIni) {
  ASSERT_TRUE(program.Start({"kavotracker"}));
  program.Key(CPAL::ksF1 + 11, CPAL::kmLeftCtrl);
  ASSERT_TRUE(Drawn(program, MainCore::PagePalette));
  EXPECT_EQ(Globals::ActivePage, "Palette Configuration (Ctrl-F12)");
  program.Key('i', CPAL::kmLeftCtrl | CPAL::kmLeftShift);
  const TPalette inverted = Globals::Palette;
  program.Finish();
  Globals::Palette = PredefinedPalettes[0].Palette;
  ASSERT_TRUE(program.Start({"kavotracker"}));
  EXPECT_EQ(Globals::Palette, inverted);
}

}  // namespace

}  // namespace MainCoreHelpPageTestUnit
