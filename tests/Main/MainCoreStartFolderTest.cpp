// Where the export page and the sample and instrument libraries start, in the program without a
// window: beside the loaded song, else where the user last was, else the home folder; never the
// program's own folder, even when the settings name it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Pages/FileBrowser.h"
#include "Internal/State/GlobalFiles.h"
#include "Internal/State/Globals.h"
#include "Internal/State/INI.h"
#include "Main/MainCore.h"
#include "Pages/PageExportModule.h"
#include "Pages/PageLoadInstrument.h"
#include "Pages/PageLoadSaveModule.h"
#include "Pages/PageLoadSample.h"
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
    const int32_t pages[] = {pnLoadSample, pnLoadInstrument,
                             pnExportModule};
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
  ASSERT_FALSE(Globals::SongFile.TrackFileName.empty());
  for (const std::string& folder : Folders()) EXPECT_EQ(folder, songs.string() + "/");
}

// The modules folder of the settings changes only on the song variables page: a song named on
// the command line opens the module browser in its own folder, and neither it nor a song loaded
// through the browser moves the folder "config.ini" keeps.
TEST_F(MainCoreStartFolderTest, ALoadedSongLeavesTheModulesFolderOfTheSettings) {
  KAVO_REQUIRE_CORPUS();
  const fs::path kept = Home.Path() / "modules", songs = Home.Path() / "songs", other = Home.Path() / "other";
  for (const fs::path& folder : {kept, songs, other}) fs::create_directories(folder);
  fs::copy_file(kavotest::CorpusDir() / "tracker-songs" / "Fight2.it", songs / "Fight2.it");
  fs::copy_file(kavotest::CorpusDir() / "tracker-songs" / "crystals.mod", other / "crystals.mod");
  {
    TINI ini((program.Data.Path() / "config.ini").string());
    ini.WriteString("directories", "modules", kept.string() + "/");
  }
  const auto keptFolder = [&] {
    TINI ini((program.Data.Path() / "config.ini").string());
    return ini.ReadString("directories", "modules", "");
  };

  ASSERT_TRUE(program.StartWithSong((songs / "Fight2.it").string()));
  program.Key(CPAL::ksF1 + 8);
  EXPECT_EQ(Globals::CorrectFilePath(PageLoadSaveModule::Browser()->Directory), songs.string() + "/")
      << "F9 shows the song's folder";
  EXPECT_EQ(Globals::ModulesPath, kept.string() + "/");
  program.Finish();
  EXPECT_EQ(keptFolder(), kept.string() + "/");

  // Through the browser: F9 starts in the folder of the settings; a song from another folder.
  ASSERT_TRUE(program.Start({"kavotracker"}));
  program.Key(CPAL::ksF1 + 8);
  EXPECT_EQ(Globals::CorrectFilePath(PageLoadSaveModule::Browser()->Directory), kept.string() + "/");
  PageLoadSaveModule::PageLoadSaveModuleDoLoadSave((other / "crystals.mod").string());
  // The song of the run before in this process makes the page ask first; OK is focused.
  if (!Globals::DoLoadTrack) program.Key(CPAL::ksReturn);
  ASSERT_TRUE(PollUntil([] { return !Globals::DoLoadTrack; }));
  ASSERT_EQ(Globals::SongFile.TrackFileName, (other / "crystals.mod").string());
  program.Finish();
  EXPECT_EQ(keptFolder(), kept.string() + "/");
}

}  // namespace

}  // namespace mainCoreStartFolderTestUnit
