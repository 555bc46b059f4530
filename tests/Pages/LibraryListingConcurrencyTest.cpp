#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Internal/State/DirCache.h"
#include "Pages/FileBrowser.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace LibraryListingConcurrencyTestUnit {

namespace {

// The library pages switch between a folder, which the check thread identifies file by file, and
// a library, whose entries come from memory and which the thread must never touch: a late answer
// for a folder entry written into a library entry would show a wrong kind or title. Folder
// listings and library listings alternate against a busy thread; every library listing stays as
// it was shown, and the last folder is identified to its end.
TEST(LibraryListingConcurrencyTest, LibraryListingsSwitchInAgainstABusyCheckThread) {
  kavotest::TempDir cache, folder;
  DirCache::InitDirCache(cache.Path().string() + "/");
  for (int32_t i = 0; i < 60; ++i) kavotest::WriteFileBytes(folder / ("s" + std::to_string(i)), {1});
  std::mt19937 random(15);
  {
    FileBrowser::TFileBrowser browser([](const std::string&, FileBrowser::TFileBrowserEntry& Entry) {
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      Entry.Type = DirCache::ftSAMPLE;
      Entry.Title = "file " + Entry.Name;
    });
    browser.PauseLimitMs = 60000;  // a bound on a hang, as in FileBrowserConcurrencyTest
    browser.Directory = folder.Path().string() + "/";
    for (int32_t round = 0; round < 60; ++round) {
      ASSERT_TRUE(browser.Reread(true)) << round;
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
      std::vector<FileBrowser::TFileBrowserEntry> library(40);
      for (size_t i = 0; i < library.size(); ++i) {
        library[i].Name = "song.xm";
        library[i].Type = DirCache::ftINSTRUMENTUNKNOWN;
        library[i].Title = "slot " + std::to_string(i);
      }
      ASSERT_TRUE(browser.ShowEntries(library)) << round;
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
      browser.Enter();
      ASSERT_EQ(browser.Entries.size(), library.size());
      for (size_t i = 0; i < library.size(); ++i) {
        EXPECT_EQ(browser.Entries[i].Type, DirCache::ftINSTRUMENTUNKNOWN) << round << " " << i;
        EXPECT_EQ(browser.Entries[i].Title, library[i].Title) << round << " " << i;
      }
      browser.Leave();
      EXPECT_FALSE(browser.Active);
    }
    ASSERT_TRUE(browser.Reread(true));
    ASSERT_TRUE(kavotest::WaitUntil([&] { return !browser.Active; }))
        << "the check thread did not resume after a library listing";
    browser.Enter();
    for (const auto& e : browser.Entries) {
      if (e.Name == "/" || e.Name == "..") continue;  // the folder entries above the files
      EXPECT_EQ(e.Type, DirCache::ftSAMPLE) << e.Name;
      EXPECT_EQ(e.Title, "file " + e.Name);
    }
    browser.Leave();
  }
  DirCache::DoneDirCache();
}

}  // namespace

}  // namespace LibraryListingConcurrencyTestUnit
