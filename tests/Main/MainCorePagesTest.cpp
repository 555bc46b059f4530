// Every page of the page table inside the program without a window, at 80 x 50 cells: entered
// through the keys and menus a person uses, on a new song and on a loaded module, each kept as a
// picture. A page shows its title, draws inside the screen, shows the same cells whichever page
// came before it, and keeps its cursor and selection over a visit to other pages. The Pages menu
// enters every page the way the page's own key does.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Internal/Toolkit/CellCapture.h"
#include "Internal/Toolkit/CustomTopMenu.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Internal/State/INI.h"
#include "Main/MainCore.h"
#include "Pages/FileBrowser.h"
#include "Pages/PageExportModule.h"
#include "Pages/PageLoadInstrument.h"
#include "Pages/PageLoadSample.h"
#include "Pages/PageLoadSaveModule.h"
#include "Pages/PageSaveInstrument.h"
#include "Pages/PageSaveSample.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"
#include "ToolkitScreen.h"
#include "WindowlessProgram.h"

// Own scope: the test executables compile their files in batches.
namespace MainCorePagesTestUnit {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t F(int32_t N) { return CPAL::ksF1 + uint32_t(N - 1); }
constexpr uint32_t Shift = CPAL::kmLeftShift, Ctrl = CPAL::kmLeftCtrl;

// What a page shows when it is entered again after a visit to every other page.
enum class TReturn : uint8_t {
  Keeps,   // what it showed when it was left: the cursor and selection the keys moved
  Resets,  // what it showed when it was entered before: its way in focuses one control (the file
           // name of the save pages, the song name of the song variables)
  Varies,  // something else: the info page plays the song, the help shows the page seen before it,
           // the system information shows the clock and the memory in use
};

// How a person reaches a page: its key, else (pages opened from another page's controls, or not
// reachable at all) the program's own way in by number.
struct TPageWay {
  TPageNumber Page;
  uint32_t Sym;  // 0: no key, MainCore::ShowPage
  uint32_t Modifiers;
  TReturn Return;
  const char* Title;  // what the page's draw routine shows on the title row
};

constexpr TReturn Keeps = TReturn::Keeps, Resets = TReturn::Resets, Varies = TReturn::Varies;
constexpr TPageWay PageWays[] = {
    {pnEmpty, 0, 0, Keeps, ""},
    {pnInfo, F(5), 0, Varies, "Info Page (F5)"},
    {pnLoadModule, F(9), 0, Resets, "Load Module (F9)"},
    {pnSaveModule, F(10), 0, Resets, "Save Module (F10)"},
    {pnPatternEditor, F(2), 0, Keeps, "Pattern Editor (F2)"},
    {pnInstrumentList, F(4), 0, Keeps, "Instrument List (F4)"},
    {pnSampleList, F(3), 0, Keeps, "Sample List (F3)"},
    {pnMessageEditor, F(9), Shift, Keeps, "Message Editor (Shift-F9)"},
    {pnHelp, F(1), 0, Varies, "Help (F1)"},
    {pnMIDIOutputConfiguration, 0, 0, Keeps, "MIDI Output Configuration"},
    {pnMIDIScreen, F(1), Shift, Keeps, "MIDI Screen (Shift-F1)"},
    {pnOrderEditor, F(11), 0, Keeps, "Order List and Channel Settings (F11)"},
    {pnPalette, F(12), Ctrl, Keeps, "Palette Configuration (Ctrl-F12)"},
    {pnSettings, F(5), Shift, Keeps, "Settings (Shift-F5)"},
    {pnVariables, F(12), 0, Resets, "Song Variables & Directory Configuration (F12)"},
    {pnLoadSample, F(3), Ctrl, Keeps, "Sample Library (Ctrl-F3)"},
    {pnLoadInstrument, F(4), Ctrl, Keeps, "Instrument Library (Ctrl-F4)"},
    {pnAbout, F(1), Ctrl, Keeps, "About (Ctrl+F1)"},
    {pnSampleEditor, F(3), Shift, Keeps, "Sample Editor (Shift-F3)"},
    {pnSystemInfo, F(11), Ctrl, Varies, "System Info (Ctrl+F11)"},
    {pnModularEditor, F(9), Ctrl, Keeps, "Modular Editor (Ctrl-F9)"},
    {pnInstrumentEditor, 0, 0, Keeps, "Instrument Editor"},
    {pnSaveSample, 0, 0, Resets, "Save Sample"},
    {pnExportModule, F(10), Shift, Resets, "Export Module"},
    {pnSaveInstrument, 0, 0, Resets, "Save Instrument"},
    {pnMIDIControllerAutomations, 0, 0, Keeps, "MIDI Controller Automations"},
    {pnPluginEditor, 0, 0, Keeps, "Plugin Editor"},
    {pnInstrumentExtendedOPL3, F(4), Shift, Keeps, "Instrument Extended OPL3"},
    {pnInstrumentLDS, F(4), Shift, Keeps, "Instrument LOUDNESS"},
};
static_assert(std::size(PageWays) == size_t(PageCount));

// The rows of the screen that belong to the page: the title row and everything below it.
constexpr int32_t PageFirstRow = 11, ScreenColumns = 80, ScreenRows = 50;

// One presented frame read back as cells, with every glyph-atlas quad that reached outside the
// 80 x 50 cells.
struct TPageFrame {
  std::vector<TCapturedCell> Cells;
  std::vector<std::string> Outside;

  std::string Text(int32_t Column, int32_t Row, int32_t Count) const {
    std::string s;
    for (int32_t c = Column; c < Column + Count && c < ScreenColumns; ++c)
      s += char(Cells[size_t(Row) * ScreenColumns + size_t(c)].Glyph);
    return s;
  }
  // The first cell of the page's rows where the two frames differ, as text; empty when none.
  std::string FirstDifference(const TPageFrame& Other) const {
    for (int32_t r = PageFirstRow; r < ScreenRows; ++r)
      for (int32_t c = 0; c < ScreenColumns; ++c) {
        const size_t i = size_t(r) * ScreenColumns + size_t(c);
        if (!(Cells[i] == Other.Cells[i]))
          return "cell " + std::to_string(c) + "," + std::to_string(r) + ": glyph " + std::to_string(Cells[i].Glyph) +
                 "/" + std::to_string(Other.Cells[i].Glyph) + " fg " + std::to_string(Cells[i].Fg) + "/" +
                 std::to_string(Other.Cells[i].Fg) + " bg " + std::to_string(Cells[i].Bg) + "/" +
                 std::to_string(Other.Cells[i].Bg) + "; row now \"" + Text(0, r, 80) + "\"";
      }
    return {};
  }
};

class MainCorePagesTest : public kavotest::TWindowlessProgramTest {
protected:
  // Draws frames until one is presented (the first after the last input), read back as cells.
  TPageFrame Frame() {
    TPageFrame frame;
    TCellCapture capture(kavotest::ScreenPaletteColours(), ScreenColumns, ScreenRows);
    const int32_t width = ScreenColumns * GlobalData::FontWidth, height = ScreenRows * GlobalData::FontHeight;
    for (int pass = 0; pass < 2; ++pass) {
      capture.Clear();
      frame.Outside.clear();
      capture.Attach(*Globals::SpriteAtlasBatch);
      const auto cells = Globals::SpriteAtlasBatch->Observer;
      Globals::SpriteAtlasBatch->Observer = [&](const TKavoSpriteBatchQuad& Q) {
        // The screen target's copy onto the window is not a cell of the screen.
        if (Q.Texture == &Globals::SpriteAtlasBatchTexture &&
            (Q.Dest.Left < 0 || Q.Dest.Top < 0 || Q.Dest.Right > float(width) || Q.Dest.Bottom > float(height)))
          frame.Outside.push_back("quad " + std::to_string(Q.Dest.Left) + "," + std::to_string(Q.Dest.Top) + " .. " +
                                  std::to_string(Q.Dest.Right) + "," + std::to_string(Q.Dest.Bottom));
        cells(Q);
      };
      const uint32_t frames = Globals::Frames;
      EXPECT_TRUE(PollUntil([frames] {
        Globals::DoRedraw = true;
        return Globals::Frames > frames;
      }));
      capture.Detach();
    }
    for (int32_t r = 0; r < ScreenRows; ++r)
      for (int32_t c = 0; c < ScreenColumns; ++c) frame.Cells.push_back(capture.Cell(c, r));
    return frame;
  }

  // Shift-F4 steps through the three instrument pages: it is pressed until its page shows.
  void Enter(const TPageWay& Way) {
    if (Way.Sym == 0) MainCore::ShowPage(Way.Page);
    for (int press = 0; press < 3 && Way.Sym != 0 && Globals::CurrentPage != Way.Page; ++press)
      program.Key(Way.Sym, Way.Modifiers);
    PollUntil([&Way] { return Globals::CurrentPage == Way.Page; });
    // The file pages check their lists' files in the background, and an entry reads "Unchecked"
    // until its check is done: a page is seen once every check has answered, or it would show
    // another word each time, as the checks happen to stand.
    EXPECT_TRUE(PollUntil([] {
      for (const FileBrowser::TFileBrowser* browser :
           {PageLoadSaveModule::Browser(), PageLoadSample::Browser(), PageLoadInstrument::Browser(),
            PageSaveSample::Browser(), PageSaveInstrument::Browser(), PageExportModule::Browser()})
        if (browser != nullptr && browser->Active) return false;
      return true;
    })) << "the file checks did not end";
  }

  // The file pages list a small folder of their own: what they show does not change while the
  // test runs.
  fs::path SongFolder() {
    const fs::path folder = program.Data.Path() / "songs";
    fs::create_directories(folder);
    TINI ini((program.Data.Path() / "config.ini").string());
    for (const char* key : {"modules", "samples", "instruments"}) ini.WriteString("directories", key, folder.string() + "/");
    return folder;
  }

  void SavePicture(const std::string& Name) {
    const std::string path = kavotest::TestOutputPath(Name);
    EXPECT_TRUE(ScreenCapture::SavePNG(path, {shell.Presented, shell.PresentedWidth, shell.PresentedHeight})) << path;
  }

  // Visits every page twice, forwards then backwards, and checks each as a person would see it.
  void VisitEveryPage(const std::string& Song) {
    ASSERT_EQ(Globals::MainScreen.Width / GlobalData::FontWidth, ScreenColumns);
    ASSERT_EQ(Globals::MainScreen.Height / GlobalData::FontHeight, ScreenRows);
    std::vector<std::optional<TPageFrame>> entered(std::size(PageWays)), left(std::size(PageWays));
    std::set<std::string> titles;
    for (const TPageWay& way : PageWays) {
      SCOPED_TRACE("page " + std::to_string(way.Page) + " (" + MainCore::PageEntry(way.Page)->Title + ")");
      Enter(way);
      ASSERT_EQ(Globals::CurrentPage, way.Page);
      entered[size_t(way.Page)] = Frame();
      // The cursor or the selection moves off its first place: it has to be there on the way back.
      program.Key(CPAL::ksDown);
      program.Key(CPAL::ksDown);
      ASSERT_EQ(Globals::CurrentPage, way.Page) << "the cursor keys stay on the page";
      TPageFrame frame = Frame();
      char name[64];
      std::snprintf(name, sizeof name, "MainPage_%s_%02d.png", Song.c_str(), way.Page);
      SavePicture(name);

      EXPECT_TRUE(frame.Outside.empty()) << frame.Outside.size() << " quads outside the screen, the first "
                                         << frame.Outside.front();
      const std::string title = Globals::ActivePage;
      // The number reached the page it names: its own draw routine set this title.
      EXPECT_EQ(title, way.Title);
      if (way.Page != pnEmpty) {
        ASSERT_FALSE(title.empty());
        EXPECT_TRUE(titles.insert(title).second) << "\"" << title << "\" is the title of an earlier page";
        // The title stands whole in the middle of the rule of row 11, a blank on either side.
        const int32_t length = int32_t(title.size()), start = (ScreenColumns - length - 1) / 2;
        ASSERT_LE(length, ScreenColumns - 4);
        EXPECT_EQ(frame.Text(start, PageFirstRow, length), title);
        EXPECT_EQ(frame.Text(start - 1, PageFirstRow, 1), std::string(1, '\0'));
        EXPECT_EQ(frame.Text(start + length, PageFirstRow, 1), std::string(1, '\0'));
      }
      left[size_t(way.Page)] = std::move(frame);
      // The info page started the song: the other pages are seen without it.
      if (way.Page == pnInfo) program.Key(F(8));
    }
    for (auto way = std::rbegin(PageWays); way != std::rend(PageWays); ++way) {
      SCOPED_TRACE("page " + std::to_string(way->Page) + " (" + MainCore::PageEntry(way->Page)->Title + ")");
      Enter(*way);
      ASSERT_EQ(Globals::CurrentPage, way->Page);
      if (way->Return == Varies) continue;
      // Entered after another page than the first time, and after every other page was visited:
      // nothing of those pages is left on it.
      const auto& before = way->Return == Keeps ? left : entered;
      const std::string difference = Frame().FirstDifference(*before[size_t(way->Page)]);
      EXPECT_TRUE(difference.empty()) << difference;
    }
  }
};

TEST_F(MainCorePagesTest, EveryPageOfANewSongShowsItsTitleInsideTheScreenAndKeepsItsCells) {
  const fs::path folder = SongFolder();
  ASSERT_TRUE(program.Start({"kavotracker"}));
  // The module pages start in the folder of the settings, as the other file pages do.
  program.Key(F(9));
  ASSERT_TRUE(PollUntil([] { return Globals::CurrentPage == pnLoadModule; }));
  EXPECT_EQ(PageLoadSaveModule::PageLoadSaveModuleDirectoryEdit->Text, folder.string() + "/");
  VisitEveryPage("NewSong");
}

TEST_F(MainCorePagesTest, EveryPageOfALoadedModuleShowsItsTitleInsideTheScreenAndKeepsItsCells) {
  KAVO_REQUIRE_CORPUS();
  // The module alone in a folder of its own, which the settings do not name: the module pages
  // show the folder of the song the program started with.
  const fs::path folder = SongFolder() / "more";
  fs::create_directories(folder);
  fs::copy_file(kavotest::CorpusDir() / "tracker" / "reverse_xm.xm", folder / "reverse_xm.xm");
  ASSERT_TRUE(program.StartWithSong((folder / "reverse_xm.xm").string()));
  ASSERT_GT(Globals::Track->Patterns.size(), 0u);
  program.Key(F(9));
  ASSERT_TRUE(PollUntil([] { return Globals::CurrentPage == pnLoadModule; }));
  EXPECT_EQ(PageLoadSaveModule::PageLoadSaveModuleDirectoryEdit->Text, folder.string() + "/");
  VisitEveryPage("Module");
}

// The shortcut an entry of the Pages menu names in its text, e.g. "(Shift-F9)".
std::pair<uint32_t, uint32_t> MenuShortcut(std::string_view Text) {
  const size_t open = Text.rfind('('), f = Text.rfind('F');
  EXPECT_NE(open, std::string_view::npos);
  EXPECT_NE(f, std::string_view::npos);
  uint32_t modifiers = 0;
  const std::string_view keys = Text.substr(open + 1);
  if (keys.starts_with("Shift")) modifiers = Shift;
  if (keys.starts_with("Ctrl")) modifiers = Ctrl;
  return {F(std::stoi(std::string(Text.substr(f + 1)))), modifiers};
}

// Every entry of the Pages menu, chosen with the keys from the menu bar, opens its page as the
// key named beside it does: the same page number and the same cells. The menu goes first, so that
// a page it only switched to would show what its start left; each way starts from the empty page.
TEST_F(MainCorePagesTest, ThePagesMenuEntersEveryPageAsItsKeyDoes) {
  SongFolder();
  ASSERT_TRUE(program.Start({"kavotracker"}));
  const auto home = [this] {
    program.Key(F(8));  // what the info page started stops
    MainCore::ShowPage(pnEmpty);
    return PollUntil([] { return Globals::CurrentPage == pnEmpty; });
  };
  const auto& entries = CustomTopMenu::TopPagesMenuEntries;
  for (size_t item = 0; item < entries.size(); ++item) {
    const std::string text(entries[item].Text);
    SCOPED_TRACE(text);
    ASSERT_TRUE(home());
    // Shift-Escape shows the bar; Right twice reaches "Pages", Down opens it.
    program.Key(CPAL::ksEscape, Shift);
    program.Key(CPAL::ksRight);
    program.Key(CPAL::ksRight);
    program.Key(CPAL::ksDown);
    ASSERT_EQ(CustomTopMenu::TopMenuCount, 1);
    ASSERT_EQ(CustomTopMenu::TopMenus[0], &CustomTopMenu::TopMenuPagesMenu);
    for (size_t i = 0; i < item; ++i) program.Key(CPAL::ksDown);
    program.Key(CPAL::ksReturn);
    EXPECT_EQ(CustomTopMenu::TopMenuCount, 0) << "the menu closed";
    const int32_t byMenu = Globals::CurrentPage;
    const TPageFrame menuFrame = Frame();

    ASSERT_TRUE(home());
    const auto [sym, modifiers] = MenuShortcut(text);
    program.Key(sym, modifiers);
    EXPECT_EQ(Globals::CurrentPage, byMenu);
    const TPageFrame keyFrame = Frame();
    if (byMenu == pnInfo) continue;  // the song plays on it
    const std::string difference = menuFrame.FirstDifference(keyFrame);
    EXPECT_TRUE(difference.empty()) << difference;
  }
}

// The instrument editor's place: its title, the help page follows it, it takes no key, and the
// keys that every page has still work on it.
TEST_F(MainCorePagesTest, TheInstrumentEditorShowsItsTitleAndTakesNoKey) {
  ASSERT_TRUE(program.Start({"kavotracker"}));
  constexpr int32_t instrumentEditor = 21;
  MainCore::ShowPage(instrumentEditor);
  const TPageFrame frame = Frame();
  EXPECT_EQ(Globals::ActivePage, "Instrument Editor");
  EXPECT_EQ(frame.Text(31, PageFirstRow, 17), "Instrument Editor");
  EXPECT_EQ(Globals::HelpPage, instrumentEditor);
  CPAL::TKeySym down{};
  down.Sym = CPAL::ksDown;
  down.Pressed = true;
  EXPECT_FALSE(MainCore::PageEntry(instrumentEditor)->HandleKey(&down));
  program.Key(F(1));
  EXPECT_TRUE(PollUntil([] { return Globals::CurrentPage == pnHelp; }));
}

}  // namespace

}  // namespace MainCorePagesTestUnit
