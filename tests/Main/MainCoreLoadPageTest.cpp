#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Internal/Toolkit/CustomControls.h"
#include "Internal/Toolkit/Dialog.h"
#include "Internal/State/DirCache.h"
#include "Pages/FileBrowser.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsSettings.h"
#include "Internal/State/GlobalsState.h"
#include "Main/MainCore.h"
#include "Pages/PageLoadSaveModule.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"
#include "WindowlessProgram.h"

// Own scope: the test executables compile their files in batches.
namespace MainCoreLoadPageTestUnit {

namespace {

namespace fs = std::filesystem;

std::vector<std::string> LoadPageItems() { return PageLoadSaveModule::PageLoadSaveModuleFileListBox->Items; }

// The window-less program: F9 lists a folder of songs in the browser's order, the check pass names
// their formats, Down and Return load the third; the directory cache written at the end is read at
// the next start, so the listing has its formats before any check.
TEST(MainCoreLoadPageTest, F9ListsChecksAndLoadsASongAndTheCacheOutlivesTheRun) {
  KAVO_REQUIRE_CORPUS();
  kavotest::TempDir songs;
  const fs::path tracker = kavotest::CorpusDir() / "tracker";
  fs::copy_file(tracker / "openmpt-test.mod", songs / "Beat.mod");
  fs::copy_file(tracker / "format_s3m_schism.s3m", songs / "anthem.s3m");
  fs::copy_file(tracker / "bidi_sync.xm", songs / "chime.XM");
  fs::copy_file(tracker / "bidi_sync.it", songs / "_last.it");
  kavotest::WriteFileBytes(songs / "broken.mod", {'n', 'o', 'p', 'e'});
  const std::vector<std::string> order{"anthem.s3m", "Beat.mod", "broken.mod", "chime.XM", "_last.it"};
  const std::string folder = songs.Path().string() + "/";

  kavotest::TWindowlessProgram program;
  ASSERT_TRUE(program.Start({"kavotracker"}));
  Globals::DoSaveDirCache = true;
  PageLoadSaveModule::Browser()->Directory = folder;
  program.Key(CPAL::ksF1 + 8);
  ASSERT_EQ(Globals::CurrentPage, pnLoadModule);
  EXPECT_EQ(LoadPageItems(), order);
  FileBrowser::TFileBrowser& browser = *PageLoadSaveModule::Browser();
  ASSERT_TRUE(program.PollUntil([&] {
    Globals::DoRedraw = true;
    return !browser.Active;
  }));
  int32_t frames = 0;
  program.PollUntil([&] {  // a few frames with the checked list
    Globals::DoRedraw = true;
    return ++frames == 5;
  });
  browser.Enter();
  std::vector<uint8_t> types;
  for (const auto& e : browser.Entries) types.push_back(e.Type);
  browser.Leave();
  EXPECT_EQ(types, (std::vector<uint8_t>{ettS3M, ettMOD, ettNone, ettXM, ettIT}));
  EXPECT_EQ(PageLoadSaveModule::PageLoadSaveModuleInfoContent[0]->Caption, browser.Entries[0].Tracker);
  EXPECT_EQ(Globals::ActivePage, "Load Module (F9)");
  const std::string path = kavotest::TestOutputPath("MainLoadModulePage.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, {program.Shell.Presented, program.Shell.PresentedWidth,
                                            program.Shell.PresentedHeight}))
      << path;

  // Enter on the file the check found unidentifiable loads nothing.
  program.Key(CPAL::ksDown);
  program.Key(CPAL::ksDown);
  program.Key(CPAL::ksReturn);
  EXPECT_FALSE(Globals::DoLoadTrack);
  EXPECT_TRUE(Globals::ToLoad.empty());
  program.Key(CPAL::ksReturn);  // the invalid-module message's OK
  program.Key(CPAL::ksDown);
  program.Key(CPAL::ksReturn);
  // A song of an earlier test in this process makes the page ask first; OK is focused.
  if (Dialog::DialogCount > 0) program.Key(CPAL::ksReturn);
  ASSERT_TRUE(program.PollUntil([&] { return Globals::SongFile.TrackFileName == folder + "chime.XM"; }));
  program.Finish();

  const fs::path cacheFile = program.Data / "dircache.dat";
  ASSERT_TRUE(fs::exists(cacheFile));
  ASSERT_TRUE(program.Start({"kavotracker"}));
  EXPECT_EQ(DirCache::DirCacheCount(), 5);
  Globals::CurrentPage = pnEmpty;
  PageLoadSaveModule::Browser()->Directory = folder;
  program.Key(CPAL::ksF1 + 8);
  FileBrowser::TFileBrowser& again = *PageLoadSaveModule::Browser();
  again.Enter();
  std::vector<uint8_t> cached;
  for (const auto& e : again.Entries) cached.push_back(e.Type);
  again.Leave();
  // Straight from the cache, before the thread has looked at any file again.
  EXPECT_EQ(cached, (std::vector<uint8_t>{ettS3M, ettMOD, ettNone, ettXM, ettIT}));
}

// Typing on the list searches; a visit to another page ends that search, so the next typing on
// the list starts a new one instead of adding to the old ("gd", F2, F9, "pi" finds "piano").
TEST(MainCoreLoadPageTest, EveryVisitStartsANewSearch) {
  kavotest::TempDir songs;
  for (const char* name : {"alpha.mod", "gdtune.mod", "piano.mod"}) kavotest::WriteFileBytes(songs / name, {'x'});
  kavotest::TWindowlessProgram program;
  ASSERT_TRUE(program.Start({"kavotracker"}));
  PageLoadSaveModule::Browser()->Directory = songs.Path().string() + "/";
  const auto selected = [] {
    const TCustomControl* list = PageLoadSaveModule::PageLoadSaveModuleFileListBox;
    return list->ItemIndex >= 0 ? list->Items[size_t(list->ItemIndex)] : std::string();
  };
  program.Key(CPAL::ksF1 + 8);
  ASSERT_EQ(Globals::CurrentPage, pnLoadModule);
  ASSERT_EQ(LoadPageItems(), (std::vector<std::string>{"alpha.mod", "gdtune.mod", "piano.mod"}));
  program.Type("gd");
  EXPECT_EQ(PageLoadSaveModule::PageLoadSaveModuleSearchEdit->Text, "gd");
  EXPECT_EQ(selected(), "gdtune.mod");
  program.Key(CPAL::ksF1 + 1);
  program.Key(CPAL::ksF1 + 8);
  ASSERT_EQ(Globals::CurrentPage, pnLoadModule);
  program.Type("pi");
  EXPECT_EQ(PageLoadSaveModule::PageLoadSaveModuleSearchEdit->Text, "pi");
  EXPECT_EQ(selected(), "piano.mod");
}

}  // namespace

}  // namespace MainCoreLoadPageTestUnit
