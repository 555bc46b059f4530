// The song variables page inside the program without a window: F12 enters it and steps through
// its four sub-pages; "Scan Plugins" over a folder of real VST2 plug-ins shows its progress in the
// count line while the main loop runs, then the number found, and "Plugin List" lists them. A
// loaded song refills the page.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "Internal/Toolkit/Dialog.h"
#include "Engine/Plugins/EnginePluginScanner.h"
#include "Internal/State/Globals.h"
#include "SDL/Logger.h"
#include "Main/MainCore.h"
#include "Pages/PageVariables.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestCLAPPlugins.h"
#include "TestSupport.h"
#include "TestVST2Plugins.h"
#include "WindowlessProgram.h"

// Own scope: the test executables compile their files in batches.
namespace mainCoreVariablesPageTestUnit {

namespace {

using MainCoreVariablesPageTest = kavotest::TWindowlessProgramTest;

void SavePresented(const Platform::TShellNull& Shell, const std::string& Name) {
  const std::string path = kavotest::TestOutputPath(Name);
  EXPECT_TRUE(ScreenCapture::SavePNG(path, {Shell.Presented, Shell.PresentedWidth, Shell.PresentedHeight})) << path;
}

TEST_F(MainCoreVariablesPageTest, F12EntersThePageAndStepsThroughItsSubPages) {
  ASSERT_TRUE(program.Start({"kavotracker"}));
  program.Key(CPAL::ksF1 + 1);
  EXPECT_NE(Globals::CurrentPage, pnVariables);
  PageVariables::PageVariablesPageNr = 2;
  program.Key(CPAL::ksF1 + 11);
  EXPECT_EQ(Globals::CurrentPage, pnVariables);
  EXPECT_EQ(PageVariables::PageVariablesPageNr, 0);
  ASSERT_TRUE(PollUntil([] { return Globals::ActivePage == PageVariables::PageVariablesTitle; }));
  EXPECT_TRUE(PageVariables::PageVariablesSongNameEdit->Visible);
  for (int32_t expected : {1, 2, 3, 0}) {
    program.Key(CPAL::ksF1 + 11);
    ASSERT_TRUE(PollUntil([expected] { return PageVariables::PageVariablesOldPageNr == expected; })) << expected;
    EXPECT_EQ(PageVariables::PageVariablesPageNr, expected);
  }
  // The new song is native, so the FM sub-page shows its options.
  program.Key(CPAL::ksF1 + 11), program.Key(CPAL::ksF1 + 11), program.Key(CPAL::ksF1 + 11);
  ASSERT_TRUE(PollUntil([] { return PageVariables::PageVariablesOldPageNr == 3; }));
  EXPECT_TRUE(PageVariables::PageVariablesFMControls[0]->Visible);
  SavePresented(shell, "MainVariablesPageFM.png");
  // Shift-F12 is no key of this page's.
  program.Key(CPAL::ksF1 + 11, CPAL::kmLeftShift);
  EXPECT_EQ(PageVariables::PageVariablesPageNr, 3);
}

TEST_F(MainCoreVariablesPageTest, ALoadedSongReachesThePageWithoutAnotherF12) {
  KAVO_REQUIRE_CORPUS();
  ASSERT_TRUE(program.Start({"kavotracker"}));
  program.Key(CPAL::ksF1 + 11);
  ASSERT_TRUE(PollUntil([] { return Globals::ActivePage == PageVariables::PageVariablesTitle; }));
  EXPECT_TRUE(PageVariables::PageVariablesQXTToggleButton->Pressed);
  Globals::ToLoad = (kavotest::CorpusDir() / "tracker-songs" / "Fight2.it").string();
  Globals::DoLoadTrack = true;
  ASSERT_TRUE(PollUntil([] { return !Globals::DoLoadTrack; }));
  ASSERT_EQ(Globals::Track->TrackType, ettIT) << Globals::Track->LoadFailure;
  EXPECT_EQ(PageVariables::PageVariablesSongNameEdit->Text, "FF1 : Battle Remix");
  EXPECT_TRUE(PageVariables::PageVariablesITToggleButton->Pressed);
  EXPECT_FALSE(PageVariables::PageVariablesQXTToggleButton->Pressed);
  EXPECT_FALSE(PageVariables::PageVariablesPanningLawMultiToggle->Enabled);
}

TEST_F(MainCoreVariablesPageTest, ScanShowsItsProgressAndTheListShowsTheFoundPlugins) {
  const std::filesystem::path debian = kavotest::DebianVST2DragonflyRoom;
  KAVO_REQUIRE_FILE(debian);
  // The folder: two Debian plug-ins copied in, two of the project's test plug-ins linked.
  kavotest::TempDir folder;
  for (const char* name : {"DragonflyRoomReverb-vst.so", "DragonflyPlateReverb-vst.so"})
    std::filesystem::copy_file(debian.parent_path() / name, folder.Path() / name);
  for (const char* kind : {"Gain", "Instrument"})
    std::filesystem::create_symlink(kavotest::TestVST2Plugin(kind), folder.Path() / (std::string(kind) + ".so"));

  ASSERT_TRUE(program.Start({"kavotracker"}));
  TPluginScanner::IdentifyProgram = KAVO_PROGRAM;
  Globals::VST2Path = folder.Path().string();
  Globals::VST3Path = Globals::CLAPPath = "";
  program.Key(CPAL::ksF1 + 11);
  program.Key(CPAL::ksF1 + 11);
  ASSERT_TRUE(PollUntil([] { return PageVariables::PageVariablesOldPageNr == 1; }));
  const TCustomText* countLine = PageVariables::PageVariablesPluginCountText;
  EXPECT_EQ(countLine->Caption, "Nothing found yet");
  EXPECT_EQ(PageVariables::PageVariablesVST2Edit->Text, Globals::VST2Path);

  // "Scan Plugins" through the keyboard: focus the button and press Return.
  PageVariables::PageVariablesControlList->FocusedControl = PageVariables::PageVariablesPluginScanButton;
  program.Key(CPAL::ksReturn);
  EXPECT_TRUE(PluginScanIsRunning());
  std::vector<std::string> lines;
  const bool done = program.PollUntil([&] {
    if (lines.empty() || lines.back() != countLine->Caption) lines.push_back(countLine->Caption);
    return !PluginScanIsRunning();
  });
  TPluginScanner::IdentifyProgram.clear();
  ASSERT_TRUE(done);
  if (lines.back() != countLine->Caption) lines.push_back(countLine->Caption);
  // Every line while running is a progress line, counting up; then the result.
  const std::regex progress("Looking through the directories\\.\\.\\.|Scanning ([1-4]) of 4\\.\\.\\.");
  int previous = 0;
  bool sawScanning = false;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, progress)) << lines[i];
    if (m[1].matched) {
      sawScanning = true;
      EXPECT_GE(std::stoi(m[1]), previous) << lines[i];
      previous = std::stoi(m[1]);
    }
  }
  EXPECT_TRUE(sawScanning) << "no progress line was shown";
  EXPECT_EQ(lines.back(), "Found: 4 VST2, 0 VST3, 0 CLAP");
  EXPECT_EQ(Globals::FlashText, "4 plugins found");
  // The result is kept for the next start.
  TPluginScanner cache;
  ASSERT_TRUE(cache.LoadCacheFile(Globals::ApplicationDataPath + "pluginscan.dat"));
  EXPECT_EQ(cache.Count, 4);

  PageVariables::PageVariablesControlList->FocusedControl = PageVariables::PageVariablesPluginListButton;
  program.Key(CPAL::ksReturn);
  ASSERT_EQ(Dialog::DialogCount, 1);
  std::vector<std::string> listed;
  for (TCustomControl* c : Dialog::Dialogs[0].ControlList->Items)
    if (auto* list = dynamic_cast<TCustomListBox*>(c)) listed = list->Items;
  ASSERT_EQ(listed.size(), 4u);
  std::set<std::string> files;
  for (const std::string& line : listed) {
    EXPECT_EQ(line.substr(0, 5), "VST2 ") << line;
    files.insert(std::filesystem::path(line.substr(line.rfind(' ') + 1)).filename().string());
  }
  EXPECT_EQ(files, (std::set<std::string>{"DragonflyRoomReverb-vst.so", "DragonflyPlateReverb-vst.so", "Gain.so",
                                          "Instrument.so"}));
  ASSERT_TRUE(PollUntil([] { return true; }));
  SavePresented(shell, "MainVariablesPluginList.png");
  program.Key(CPAL::ksEscape);
  EXPECT_EQ(Dialog::DialogCount, 0);
}

// The scan names every file it leaves out and why, in the page's list and in the log: a text file
// (the loader's message), a plug-in that crashes while it is identified, a library without the
// format's entry point. The good plug-in beside them is found.
TEST_F(MainCoreVariablesPageTest, TheScanNamesEachFileItLeftOutAndWhy) {
  kavotest::TempDir folder;
  std::filesystem::create_directories(folder / "vst");
  std::filesystem::create_directories(folder / "clap");
  std::filesystem::create_symlink(kavotest::TestVST2Plugin("Gain"), folder / "vst" / "Gain.so");
  std::filesystem::create_symlink(kavotest::TestVST2Plugin("Crash"), folder / "vst" / "Crash.so");
  {
    std::ofstream text(folder / "vst" / "broken.so");
    for (int i = 0; i < 20; ++i) text << "not a plug-in, only text\n";
  }
  std::filesystem::copy_file(kavotest::TestVST2Plugin("Gain"), folder / "clap" / "NoEntry.clap");

  ASSERT_TRUE(program.Start({"kavotracker"}));
  auto savedLog = std::move(Logger::Log);
  Logger::Log = std::make_unique<TLogger>((folder / "").string());
  const std::string logFile = Logger::Log->GetFileName();
  TPluginScanner::IdentifyProgram = KAVO_PROGRAM;
  Globals::VST2Path = (folder / "vst").string();
  Globals::VST3Path = "";
  Globals::CLAPPath = (folder / "clap").string();
  program.Key(CPAL::ksF1 + 11);
  program.Key(CPAL::ksF1 + 11);
  ASSERT_TRUE(PollUntil([] { return PageVariables::PageVariablesOldPageNr == 1; }));
  PageVariables::PageVariablesControlList->FocusedControl = PageVariables::PageVariablesPluginScanButton;
  program.Key(CPAL::ksReturn);
  const bool done = program.PollUntil([] { return !PluginScanIsRunning(); });
  TPluginScanner::IdentifyProgram.clear();
  Logger::Log = std::move(savedLog);
  ASSERT_TRUE(done);
  EXPECT_EQ(PageVariables::PageVariablesPluginCountText->Caption, "Found: 1 VST2, 0 VST3, 0 CLAP");
  EXPECT_EQ(Globals::FlashText, "1 plugins found, 3 files left out");

  const std::vector<std::string>& lines = PageVariables::PageVariablesPluginRejectedListBox->Items;
  const std::string log = kavotest::ReadFileText(logFile);
  struct TCase {
    const char* File;
    const char* Why;  // a pattern of the reason
  };
  const TCase cases[] = {{"broken.so", ".*(invalid ELF header|file too short).*"},
                         {"Crash.so", "it ended the identification \\(it crashed\\)"},
                         {"NoEntry.clap", "no entry point \"clap_entry\""}};
  EXPECT_EQ(lines.size(), std::size(cases));
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.File);
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& Line) {
      return Line.rfind(std::string(test.File) + ": ", 0) == 0;
    });
    ASSERT_NE(line, lines.end());
    EXPECT_TRUE(std::regex_match(line->substr(std::strlen(test.File) + 2), std::regex(test.Why))) << *line;
    EXPECT_NE(log.find("/" + std::string(test.File) + ": " + line->substr(std::strlen(test.File) + 2)),
              std::string::npos)
        << log;
  }
  SavePresented(shell, "MainVariablesPluginsLeftOut.png");
}

}  // namespace

}  // namespace mainCoreVariablesPageTestUnit
