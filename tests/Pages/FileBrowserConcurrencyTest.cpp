#include "Pages/FileBrowser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Internal/State/DirCache.h"
#include "Internal/State/GlobalsSettings.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace FileBrowserConcurrencyTestUnit {

namespace {

// The type the fake identification gives a file: a function of its name, so that a result written
// into the wrong entry (or the wrong list) shows.
uint8_t ConcurrencyTypeOf(const std::string& Name) { return uint8_t(1 + Name.size() % 7); }

// Forced rereads of two folders in turn against a check thread that is busy identifying, with the
// main loop's cache invalidations and clears in between: every reread either pauses the thread or
// says it could not; the thread never parks for good (no lost wake-up), and in the end every entry
// carries the type of its own name.
TEST(FileBrowserConcurrencyTest, ForcedRereadsAgainstABusyCheckThread) {
  kavotest::TempDir cache, a, b;
  DirCache::InitDirCache(cache.Path().string() + "/");
  for (int32_t i = 0; i < 40; ++i) kavotest::WriteFileBytes(a / ("a" + std::to_string(i) + ".mod"), {1});
  for (int32_t i = 0; i < 25; ++i) kavotest::WriteFileBytes(b / ("bb" + std::to_string(i) + ".xm"), {2});
  std::mt19937 random(44);
  {
    FileBrowser::TFileBrowser browser(
        [](const std::string&, const std::string& Name, uint8_t& Type, std::string& Tracker, std::string& Title) {
          std::this_thread::sleep_for(std::chrono::microseconds(200 + Name.size() * 50));
          Type = ConcurrencyTypeOf(Name);
          Tracker = "T" + Name;
          Title = Name;
        },
        {DirCache::ftLIBRARY, DirCache::ftUNKNOWN});
    // Each reread waits for the thread to park between two files: the pause's limit (seconds,
    // for a person) is raised to a bound on a hang, so that a loaded machine's slow thread is
    // waited for and only a thread that never parks fails.
    browser.PauseLimitMs = 60000;
    for (int32_t round = 0; round < 150; ++round) {
      browser.Directory = (round % 2 ? b : a).Path().string() + "/";
      ASSERT_TRUE(browser.Reread(true)) << round;
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
      if (round % 10 == 3) DirCache::ClearDirCache();
      if (round % 10 == 7) DirCache::GetDirCacheItem(browser.Directory + "a1.mod", -123, -456);
      browser.Enter();
      browser.Selection = int32_t(random() % 30);
      browser.Leave();
    }
    // The last list is checked to its end, every entry with the answer for its own name.
    DirCache::ClearDirCache();
    ASSERT_TRUE(browser.Reread(true));
    ASSERT_TRUE(kavotest::WaitUntil([&] { return !browser.Active; })) << "the check thread stopped before the end of its list";
    browser.Enter();
    ASSERT_EQ(browser.Entries.size(), 25u);
    for (const auto& e : browser.Entries) {
      EXPECT_EQ(e.Type, ConcurrencyTypeOf(e.Name)) << e.Name;
      EXPECT_EQ(e.Title, e.Name);
    }
    browser.Leave();
  }
  Globals::DoSaveDirCache = false;
  DirCache::DoneDirCache();
}

}  // namespace

}  // namespace FileBrowserConcurrencyTestUnit
