// Where the export page and the sample and instrument libraries start, in the program without a
// window: beside the loaded song, else where the user last was, else the home folder; never the
// program's own folder, even when the settings name it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "FileBrowser.h"
#include "Globals.h"
#include "INI.h"
#include "MainCore.h"
#include "PageExportModule.h"
#include "PageLoadInstrument.h"
#include "PageLoadSample.h"
#include "TestSupport.h"
#include "WindowlessProgram.h"

// Own scope: the test executables compile their files in batches.
namespace mainCoreStartFolderTestUnit {

namespace {

namespace fs = std::filesystem;

class MainCoreStartFolderTest : public kavotest::TWindowlessProgramTest {
protected:
  void SetUp() override {
    const char* home = std::getenv("HOME");
    OldHome = home != nullptr ? home : "";
    HadHome = home != nullptr;
    setenv("HOME", Home.Path().c_str(), 1);
  }
  void TearDown() override {
    program.Finish();
    if (HadHome) setenv("HOME", OldHome.c_str(), 1);
    else unsetenv("HOME");
  }
  // The folder each of the three pages lists once entered.
  std::array<std::string, 3> Folders() {
    std::array<std::string, 3> folders;
    const int32_t pages[] = {PageLoadSample::PageLoadSamplePageNr, PageLoadInstrument::PageLoadInstrumentPageNr,
                             MainCore::PageExportModule};
    FileBrowser::TFileBrowser* (*browsers[])() = {PageLoadSample::Browser, PageLoadInstrument::Browser,
                                                  PageExportModule::Browser};
    for (size_t i = 0; i < 3; ++i) {
      MainCore::EnterPage(pages[i]);
      MainCore::MainLoopPoll();
      EXPECT_EQ(Globals::CurrentPage, pages[i]);
      folders[i] = browsers[i]() != nullptr ? Globals::CorrectFilePath(browsers[i]()->Directory) : "";
    }
    return folders;
  }

  kavotest::TempDir Home;
  std::string OldHome;
  bool HadHome = false;
};

TEST_F(MainCoreStartFolderTest, SongFolderElseLastFolderElseHome) {
  KAVO_REQUIRE_CORPUS();
  const std::string home = Globals::CorrectFilePath(Home.Path().string());
  const std::string programFolder =
      Globals::CorrectFilePath(fs::read_symlink("/proc/self/exe").parent_path().string());
  const fs::path samples = Home.Path() / "samples";
  fs::create_directories(samples);
  {
    TINI ini((program.Data.Path() / "config.ini").string());
    ini.WriteString("directories", "samples", samples.string() + "/");
    ini.WriteString("directories", "instruments", programFolder);  // as an older version stored it
    ini.WriteString("directories", "modules", programFolder);
  }
  ASSERT_TRUE(program.Start({"kavotracker"}));
  ASSERT_EQ(Globals::ApplicationPath, programFolder);
  const std::array<std::string, 3> withoutSong = Folders();
  EXPECT_EQ(withoutSong[0], samples.string() + "/") << "the folder the settings keep";
  EXPECT_EQ(withoutSong[1], home) << "never the program's folder";
  EXPECT_EQ(withoutSong[2], home) << "never the program's folder";

  // A song loaded from a folder of its own: all three start there.
  const fs::path songs = Home.Path() / "songs";
  fs::create_directories(songs);
  fs::copy_file(kavotest::CorpusDir() / "tracker-songs" / "Fight2.it", songs / "Fight2.it");
  Globals::ToLoad = (songs / "Fight2.it").string();
  Globals::DoLoadTrack = true;
  ASSERT_TRUE(PollUntil([] { return !Globals::DoLoadTrack; }));
  ASSERT_FALSE(Globals::CurrentTrackFileName.empty());
  for (const std::string& folder : Folders()) EXPECT_EQ(folder, songs.string() + "/");
}

}  // namespace

}  // namespace mainCoreStartFolderTestUnit
