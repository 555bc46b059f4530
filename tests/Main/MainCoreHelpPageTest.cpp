// The help page and the palette page inside the program without a window: F1 on the pattern
// editor shows that editor's help, Return and Escape lead back to it; Ctrl+F12 shows the palette page, and
// the palette it leaves at the end is the one "config.ini" holds at the next start.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Internal/Toolkit/CellCapture.h"
#include "Internal/Toolkit/CustomControls.h"
#include "Internal/Toolkit/CustomMenu.h"
#include "Internal/Toolkit/Dialog.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Main/MainCore.h"
#include "Pages/PageHelp.h"
#include "Pages/PagePalette.h"
#include "Pages/PageVariables.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"
#include "ToolkitScreen.h"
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
  MainCore::ShowPage(pnPatternEditor);
  ASSERT_TRUE(Drawn(program, pnPatternEditor));
  program.Key(CPAL::ksF1);
  ASSERT_TRUE(Drawn(program, pnHelp));
  EXPECT_EQ(Globals::ActivePage, "Help (F1)");
  EXPECT_EQ(PageHelp::LastHelpPage, pnPatternEditor);
  EXPECT_NE(PageHelp::HelpContent.Content.find("Pattern Edit"), std::string::npos);
  EXPECT_NE(PageHelp::HelpContent.Content.find("| Global Keys."), std::string::npos);
  const std::string path = kavotest::TestOutputPath("MainHelpPage.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, {shell.Presented, shell.PresentedWidth, shell.PresentedHeight})) << path;
  program.Key(CPAL::ksReturn);
  EXPECT_TRUE(Drawn(program, pnPatternEditor));
  // Escape closes the help as Done does; no menu opens behind it.
  program.Key(CPAL::ksF1);
  ASSERT_TRUE(Drawn(program, pnHelp));
  program.Key(CPAL::ksEscape);
  EXPECT_TRUE(Drawn(program, pnPatternEditor));
  EXPECT_EQ(CustomMenu::MenuCount, 0);
}

// F1 on every page of the page table opens the help of that page: its section under its title
// (written here from the help page's table of sections), or the global keys alone for a page
// without one (the about page among them).
TEST_F(MainCoreHelpPageTest, F1OnEveryPageOpensThatPagesHelp) {
  KAVO_REQUIRE_CORPUS();
  // An IT song with instruments, so that the instrument pages are themselves.
  ASSERT_TRUE(program.StartWithSong((kavotest::CorpusDir() / "tracker-songs" / "Fight2.it").string()));
  ASSERT_TRUE(Globals::Track->InstrumentMode);
  const std::map<int32_t, std::string> sections = {
      {pnInfo, "Info Page"}, {pnPatternEditor, "Pattern Edit"},
      {pnInstrumentList, "Instrument List"}, {pnSampleList, "Sample List"},
      {pnMessageEditor, "Message Editor"}, {pnOrderEditor, "Order List"},
      {pnPalette, "Palette Configuration"}, {pnVariables, "Song Variables"},
      {pnSampleEditor, "Sample Editor"}, {pnModularEditor, "Modular Editor"},
      {pnMIDIControllerAutomations, "MIDI Controller Automations"},
      {pnPluginEditor, "Plugin Editor"}, {pnInstrumentExtendedOPL3, "Instrument Extended OPL3"},
      {pnInstrumentLDS, "Instrument LOUDNESS"}};
  // The first line of the text after the empty one: a section's frame holds its title on the
  // line after; the global keys begin at once.
  const auto title = [] {
    std::vector<std::string> lines;
    std::stringstream content(PageHelp::HelpContent.Content);
    for (std::string line; std::getline(content, line, '\r');) lines.push_back(line);
    if (lines.size() < 3) return std::string();
    if (lines[1].find('\x8B') == std::string::npos) return lines[1];
    std::string name = lines[2].substr(lines[2].find('\x84') + 1);
    name = name.substr(0, name.find('\x91'));
    return name.substr(name.find_first_not_of(' '), name.find_last_not_of(' ') - name.find_first_not_of(' ') + 1);
  };
  // Each page entered from the message editor, whose way in changes nothing (the pattern editor's
  // and the order list's turn to their drum forms when entered from themselves).
  const int32_t before = pnMessageEditor;
  for (int32_t page = 0; page < PageCount; ++page) {
    if (page == pnHelp) continue;
    SCOPED_TRACE(page);
    MainCore::ShowPage(before);
    ASSERT_TRUE(Drawn(program, before));
    MainCore::ShowPage(page);
    ASSERT_TRUE(Drawn(program, page)) << "the page is shown as itself";
    program.Key(CPAL::ksF1);
    ASSERT_TRUE(Drawn(program, pnHelp));
    EXPECT_EQ(PageHelp::LastHelpPage, page);
    const auto section = sections.find(page);
    EXPECT_EQ(title(), section != sections.end() ? section->second : "| Global Keys.");
    program.Key(CPAL::ksReturn);
    EXPECT_TRUE(Drawn(program, page)) << "Done leads back";
  }
}

// The two longest sections, the song variables and the modular editor: paging down from the top
// shows every line of the help once, up to the last line of the global keys.
TEST_F(MainCoreHelpPageTest, EveryLineOfTheLongestSectionsCanBeScrolledTo) {
  ASSERT_TRUE(program.Start({"kavotracker"}));
  for (const int32_t page : {pnVariables, pnModularEditor}) {
    SCOPED_TRACE(page);
    MainCore::ShowPage(page);
    ASSERT_TRUE(Drawn(program, page));
    program.Key(CPAL::ksF1);
    ASSERT_TRUE(Drawn(program, pnHelp));
    ASSERT_EQ(PageHelp::LastHelpPage, page);
    const TCustomFixedMemo& memo = *PageHelp::PageHelpFixedMemo;
    const auto rightTrimmed = [](std::string Text) {
      while (!Text.empty() && (Text.back() == ' ' || Text.back() == 0)) Text.pop_back();
      return Text;
    };
    // The lines as the memo shows them: without their colour mark, cut at its width.
    std::vector<std::string> lines;
    std::stringstream content(PageHelp::HelpContent.Content);
    for (std::string line; std::getline(content, line, '\r');)
      if (line.size() > 1 && line[0] != '%') lines.push_back(rightTrimmed(line.substr(1, size_t(memo.Width))));
    ASSERT_GT(lines.size(), 150u);
    std::set<std::string> seen;
    for (size_t turn = 0; turn <= lines.size() && !seen.contains(lines.back()); ++turn) {
      TCellCapture cells(kavotest::ScreenPaletteColours(), 80, 50);
      cells.Attach(*Globals::SpriteAtlasBatch);
      Globals::DoRedraw = true;
      MainCore::Draw();
      cells.Detach();
      for (int32_t row = 0; row < memo.Height; ++row) seen.insert(rightTrimmed(cells.Text(memo.X, memo.Y + row, memo.Width)));
      program.Key(CPAL::ksPageDown);
    }
    for (const std::string& line : lines) EXPECT_TRUE(seen.contains(line)) << line;
    program.Key(CPAL::ksReturn);
    ASSERT_TRUE(Drawn(program, page));
  }
}

// The pattern editor's help names the effects in the song's notation: a change of the notation on
// the song variables page, and every export that ran, have the help built again when next shown.
TEST_F(MainCoreHelpPageTest, ANotationChangeAndEachExportHaveTheHelpBuiltAgain) {
  ASSERT_TRUE(program.Start({"kavotracker"}));
  const auto helpOfThePatternEditor = [this] {
    MainCore::ShowPage(pnPatternEditor);
    EXPECT_TRUE(Drawn(program, pnPatternEditor));
    program.Key(CPAL::ksF1);
    EXPECT_TRUE(Drawn(program, pnHelp));
    EXPECT_EQ(PageHelp::LastHelpPage, pnPatternEditor);
    return PageHelp::HelpContent.Content;
  };
  const std::string before = helpOfThePatternEditor();
  auto* notation = PageVariables::PageVariablesEffectNotationMultiToggle;
  ASSERT_NE(notation, nullptr);
  const TEngineEffectLetterSet other = Globals::Track->EffectLetterSet == eelsMODXM ? eelsS3MIT : eelsMODXM;
  notation->Value = other;
  PageVariables::PagesVariablesProc(notation);
  ASSERT_EQ(Globals::Track->EffectLetterSet, other);
  EXPECT_EQ(PageHelp::LastHelpPage, -1);
  EXPECT_NE(helpOfThePatternEditor(), before) << "the effects in the other notation";

  struct TCase {
    const char* Name;
    int32_t Format;
    const char* File;
  } cases[] = {{"MIDI file", 1, "song.mid"}, {"AdLib RAW capture", 2, "song.raw"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    helpOfThePatternEditor();
    Globals::ExportFormat = c.Format;
    Globals::ToExport = (program.Data.Path() / c.File).string();
    Globals::DoExportTrack = true;
    MainCore::ProcessLoadSaveAfter();
    EXPECT_FALSE(Globals::DoExportTrack);
    EXPECT_EQ(PageHelp::LastHelpPage, -1);
    Dialog::DialogDestroy();
  }
  Globals::ExportFormat = 0;
}

TEST_F(MainCoreHelpPageTest, ThePaletteSurvivesARestartThroughConfigIni) {
  ASSERT_TRUE(program.Start({"kavotracker"}));
  program.Key(CPAL::ksF1 + 11, CPAL::kmLeftCtrl);
  ASSERT_TRUE(Drawn(program, pnPalette));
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
