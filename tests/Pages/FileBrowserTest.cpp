#include "Pages/FileBrowser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Internal/State/DirCache.h"
#include "Engine/EngineTrackType.h"
#include "Engine/Formats/FormatChecker.h"
#include "Engine/Formats/FormatTable.h"
#include "Internal/State/Globals.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoUtils.h"
#include "Internal/State/GlobalsSettings.h"
#include "Pages/PageLoadSaveModule.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace FileBrowserTestUnit {

namespace {

namespace fs = std::filesystem;
using FileBrowser::TFileBrowser;

void BrowserTouch(const fs::path& Path, const std::string& Content = "x") {
  kavotest::WriteFileBytes(Path, std::vector<uint8_t>(Content.begin(), Content.end()));
}

std::vector<std::string> BrowserNames(TFileBrowser& Browser) {
  Browser.Enter();
  std::vector<std::string> names;
  for (const auto& e : Browser.Entries) names.push_back(e.Name);
  Browser.Leave();
  return names;
}

bool BrowserWaitDone(TFileBrowser& Browser) { return kavotest::WaitUntil([&] { return !Browser.Active; }); }

// The cache is open for the whole test and closed without writing.
class FileBrowserTest : public ::testing::Test {
protected:
  void SetUp() override { DirCache::InitDirCache(Cache.Path().string() + "/"); }
  void TearDown() override {
    Globals::DoSaveDirCache = false;
    DirCache::DoneDirCache();
  }
  std::string Folder() const { return Dir.Path().string() + "/"; }
  kavotest::TempDir Dir, Cache;
};

TEST(FileBrowserFilterTest, PatternsSplitAtCommasFirstThenSemicolons) {
  const std::string moduleFilter = PageLoadSaveModule::DefaultModuleFilter();
  struct Row {
    const char *Name, *Filter;
    bool Taken;
  };
  const Row rows[] = {
      {"song.mod", "*.MOD", true},         {"SONG.MOD", "*.mod", true},       {"a.xm", "*.MOD;*.XM", true},
      {"a.xm", " *.MOD ; *.XM ", true},    {"a.xm", "*.MOD;*.XM, *.IT", false},  // before the comma: one pattern
      {"a.it", "*.MOD;*.XM, *.IT", true},  {"a.s3m", "*.MOD, *.XM", false},     {" a.mod ", "*.MOD", true},
      {"song.xmz", moduleFilter.c_str(), true},
      {"song.txt", moduleFilter.c_str(), false},
  };
  for (const Row& r : rows) EXPECT_EQ(FileBrowser::FilterMatches(r.Name, r.Filter), r.Taken) << r.Name << " / " << r.Filter;
}

// The load page's default filter lists every name the format table gives a format the readers
// read, zipped as well (a trailing Z, or in a ZIP archive); a filter typed beside the table hid
// HERAD's HSQ and HA2 songs, AdLib MIDI (MDI) and Faust Music Creator (FMC). It also lists the
// names the save gives zipped modules: a MOD or S3M saved as MDZ or S3Z was hidden.
TEST(FileBrowserFilterTest, TheDefaultFilterListsEveryFormatTheReadersRead) {
  const std::string filter = PageLoadSaveModule::DefaultModuleFilter();
  size_t listed = 0;
  for (const TFormatRow& row : FormatTable()) {
    if (row.Reader == nullptr) continue;
    for (const std::string& extension : SplitExtensions(row.Extensions)) {
      SCOPED_TRACE(std::string(row.Format) + ": " + extension);
      EXPECT_TRUE(FileBrowser::FilterMatches("Song." + extension, filter));
      EXPECT_TRUE(FileBrowser::FilterMatches("song." + KavoUtils::UpperCase(extension) + "z", filter));
      ++listed;
    }
  }
  EXPECT_GT(listed, size_t(50));
  for (const char* name :
       {"a.hsq", "a.HA2", "a.mdi", "a.fmc", "a.mod", "a.it", "a.zip", "a.xmz", "a.mdz", "a.S3Z"})
    EXPECT_TRUE(FileBrowser::FilterMatches(name, filter)) << name;
  for (const char* name : {"a.txt", "a.wav", "a.qxtxml", "a.mo"}) EXPECT_FALSE(FileBrowser::FilterMatches(name, filter)) << name;
}

// The names a song of each format is known by, typed here once and independently of the format
// table: the 54 the program has always listed, then the other names of formats it reads (Ultima 6
// songs as .u6m, Oktalyzer's .okta, MIDI files as .smf and .kar, HERAD's .hsq and .ha2, AdLib MIDI
// .mdi, Faust Music Creator .fmc, ...). A row that lost one (.wow from the MOD row) hid its songs
// from the load page while every test that read the table itself passed.
TEST(FileBrowserFilterTest, EverySongExtensionIsInTheFormatTableAndTheLoadFilter) {
  static constexpr const char* Known[] = {
      "mod", "s3m", "xm",  "it",  "qxt", "mt2", "imf", "wlf", "dmf",  "stm", "669", "okt", "mtm", "wow",
      "hsc", "sat", "sa2", "dfm", "mtk", "amd", "xms", "mad", "mtr",  "mkj", "plx", "pis", "dmo", "xsm",
      "dtm", "sng", "raw", "dro", "cmf", "rol", "laa", "sci", "sdb",  "agd", "sqx", "jbm", "m",   "xad",
      "bmf", "lds", "d00", "ksm", "rad", "cff", "fmk", "a2m", "a2t",  "mid", "midi", "rmi",
      // ... and the other names of formats the program reads.
      "u6m", "okta", "smf", "kar", "hsq", "ha2", "mdi", "fmc", "ld0", "nst", "stk", "m15"};
  const std::string filter = PageLoadSaveModule::DefaultModuleFilter();
  const std::vector<std::string>& table = SongExtensions();
  for (const char* extension : Known) {
    SCOPED_TRACE(extension);
    EXPECT_NE(std::find(table.begin(), table.end(), extension), table.end()) << "not in the format table";
    EXPECT_TRUE(FileBrowser::FilterMatches(std::string("song.") + extension, filter));
    EXPECT_TRUE(FileBrowser::FilterMatches("SONG." + KavoUtils::UpperCase(extension) + "Z", filter));
  }
}

TEST(FileBrowserTextTest, TimesAndDatesAsTheInfoFieldsShowThem) {
  setenv("TZ", "UTC", 1);
  tzset();
  // 2025-01-05 12:05:09 UTC was a Sunday; 00:05 the same day; 12:30 reads 00:30 pm.
  const std::time_t noon = 1736078709;
  EXPECT_EQ(FileBrowser::FileDateText(noon), "January 5, 2025 (Sunday)");
  EXPECT_EQ(FileBrowser::FileTimeText(noon), "00:05:09pm");
  EXPECT_EQ(FileBrowser::FileTimeText(noon - 12 * 3600), "00:05:09am");
  EXPECT_EQ(FileBrowser::FileTimeText(noon + 25 * 60 - 9), "00:30:00pm");
  EXPECT_EQ(FileBrowser::FileTimeText(noon + 11 * 3600 + 54 * 60 + 50), "11:59:59pm");
  EXPECT_EQ(FileBrowser::FileSizeText(1234), "1234 bytes");
  EXPECT_EQ(FileBrowser::ParentDirectory("/a/b/"), "/a/");
  EXPECT_EQ(FileBrowser::ParentDirectory("/"), "/");
  EXPECT_EQ(FileBrowser::ParentDirectory("/a"), "/");
}

// The drive list of Linux: the root, the home folder, then the removable and extra mounts of the
// mount table, once each, named by their last folder; the system's own mounts are left out.
TEST(FileBrowserDriveTest, TheRootTheHomeFolderAndTheMountPointsOfRemovableMedia) {
  using FileBrowser::TFileBrowserDrive;
  const std::string mounts =
      "/dev/sda1 / ext4 rw,relatime 0 0\n"
      "proc /proc proc rw 0 0\n"
      "/dev/sda2 /home ext4 rw 0 0\n"
      "/dev/sdb1 /media/ann/USB\\040STICK vfat rw 0 0\n"
      "/dev/sdc1 /mnt/backup ext4 rw 0 0\n"
      "/dev/sdc1 /mnt/backup ext4 rw 0 0\n"
      "/dev/sr0 /run/media/ann/CDROM iso9660 ro 0 0\n"
      "tmpfs /mnt tmpfs rw 0 0\n"
      "broken-line-without-fields\n"
      "/dev/sdd1 /media/\\04 vfat rw 0 0";
  const std::vector<TFileBrowserDrive> want{{"/", "/"},
                                            {"Home", "/home/ann"},
                                            {"USB STICK", "/media/ann/USB STICK"},
                                            {"backup", "/mnt/backup"},
                                            {"CDROM", "/run/media/ann/CDROM"},
                                            {"\\04", "/media/\\04"}};
  EXPECT_EQ(FileBrowser::DrivesFromMounts(mounts, "/home/ann/"), want);
  // Without a home folder and a mount table only the root is left.
  EXPECT_EQ(FileBrowser::DrivesFromMounts("", ""), (std::vector<TFileBrowserDrive>{{"/", "/"}}));

  // A browser turns a chosen row into its folder; rows it does not have change nothing.
  TFileBrowser browser([](const std::string&, const std::string&, uint8_t&, std::string&, std::string&) {}, {0, 0});
  const std::vector<std::string> captions = browser.ReadDrives();
  ASSERT_GE(captions.size(), 1u);
  EXPECT_EQ(captions[0], "/");
  browser.Directory = "/somewhere/";
  EXPECT_FALSE(browser.ChooseDrive(int32_t(captions.size())));
  EXPECT_FALSE(browser.ChooseDrive(-1));
  EXPECT_EQ(browser.Directory, "/somewhere/");
  EXPECT_TRUE(browser.ChooseDrive(0));
  EXPECT_EQ(browser.Directory, "/");
}

// What the folder shows: regular files with a dot through the filter, in the browser's order;
// hidden names, folders, broken links and other extensions left out; links followed; names that
// are not UTF-8 kept byte for byte.
TEST_F(FileBrowserTest, ListsTheFolderInFileNameOrder) {
  for (const char* name : {"b.mod", "A.MOD", "_x.xm", "Zx.it", ".hidden.mod", "noext", "c.txt", "zz.MOD"})
    BrowserTouch(Dir / name);
  const std::string notUtf8 = "\xff\xfe.mod";
  BrowserTouch(Dir / notUtf8);
  fs::create_directory(Dir / "sub");
  fs::create_directory(Dir / "Album.mod");  // a folder is no file, whatever its name
  fs::create_directory(Dir / ".git");
  fs::create_symlink(Dir / "b.mod", Dir / "link.mod");
  fs::create_symlink(Dir / "missing.mod", Dir / "broken.mod");
  fs::create_symlink(Dir / "sub", Dir / "linked");
  BrowserTouch(Dir / "locked.s3m");
  chmod((Dir / "locked.s3m").c_str(), 0);

  TFileBrowser browser([](auto&&...) {}, {DirCache::ftLIBRARY, DirCache::ftUNKNOWN});
  browser.Directory = Dir.Path().string();  // no final "/": corrected on use
  browser.Filter = PageLoadSaveModule::DefaultModuleFilter();
  ASSERT_TRUE(browser.Reread(false));
  // Mapped to upper case: A B L(INK) L(OCKED) Z(X) Z(Z) _ (95) and 0xFF last.
  EXPECT_EQ(BrowserNames(browser), (std::vector<std::string>{"A.MOD", "b.mod", "link.mod", "locked.s3m", "Zx.it",
                                                             "zz.MOD", "_x.xm", notUtf8}));
  EXPECT_EQ(browser.Directories, (std::vector<std::string>{"/", "..", "Album.mod", "linked", "sub"}));
  EXPECT_TRUE(BrowserWaitDone(browser));

  // The same folder and filter again: not reread; an empty filter behaves as "*" (names with a dot).
  BrowserTouch(Dir / "new.mod");
  ASSERT_TRUE(browser.Reread(false));
  EXPECT_EQ(BrowserNames(browser).size(), 8u);
  browser.Filter = "  ";
  ASSERT_TRUE(browser.Reread(false));
  EXPECT_EQ(browser.Filter, "*");
  EXPECT_EQ(BrowserNames(browser).size(), 10u);  // c.txt and new.mod join; noext does not

  // A name typed with a folder moves the listing there and keeps the last component.
  BrowserTouch(Dir / "sub" / "inner.xm");
  browser.FileName = "sub/inner.xm";
  ASSERT_TRUE(browser.Reread(false));
  EXPECT_EQ(browser.Directory, Folder() + "sub/");
  EXPECT_EQ(browser.FileName, "inner.xm");
  EXPECT_EQ(BrowserNames(browser), std::vector<std::string>{"inner.xm"});
}

TEST_F(FileBrowserTest, AMissingFolderListsOnlyTheFixedFolderEntries) {
  TFileBrowser browser([](auto&&...) {}, {DirCache::ftLIBRARY, DirCache::ftUNKNOWN});
  browser.Directory = Folder() + "nothing/here/";
  ASSERT_TRUE(browser.Reread(true));
  EXPECT_TRUE(BrowserNames(browser).empty());
  EXPECT_EQ(browser.Directories, (std::vector<std::string>{"/", ".."}));
  EXPECT_TRUE(BrowserWaitDone(browser));
  EXPECT_EQ(browser.InfoValue("", 0), "Unknown");
}

// The module page's identification through the format detector: the thread turns "Unchecked" into
// the detected format, stores it in the cache, and a junk file ends as "Unknown".
TEST_F(FileBrowserTest, TheCheckPassNamesTheFormatsAndFillsTheCache) {
  KAVO_REQUIRE_CORPUS();
  const fs::path tracker = kavotest::CorpusDir() / "tracker";
  fs::copy_file(tracker / "openmpt-test.mod", Dir / "a.mod");
  fs::copy_file(tracker / "format_s3m_schism.s3m", Dir / "b.s3m");
  fs::copy_file(tracker / "bidi_sync.xm", Dir / "c.xm");
  fs::copy_file(tracker / "bidi_sync.it", Dir / "d.it");
  BrowserTouch(Dir / "e.mod", "not a module at all");

  {
    TKavoFileStream f((Dir / "a.mod").string());
    TEngineTrackType t = ettNone;
    std::string tr, ti;
    FormatChecker::CheckModule(f, t, tr, ti, "a.mod");
    ASSERT_EQ(t, ettMOD) << "the fixture is a song the detector takes";
  }
  PageLoadSaveModule::InitPageLoadSaveModule();
  TFileBrowser& browser = *PageLoadSaveModule::Browser();
  browser.Directory = Folder();
  Globals::RedrawFromThread = false;
  ASSERT_TRUE(PageLoadSaveModule::ReinitPageLoadSaveModule(true));
  ASSERT_TRUE(BrowserWaitDone(browser));
  // The screen shows what the thread found without waiting for a key.
  EXPECT_TRUE(Globals::RedrawFromThread.exchange(false));
  const uint8_t expected[] = {ettMOD, ettS3M, ettXM, ettIT, ettNone};
  const int32_t colours[] = {2, 5, 6, 12, 7};
  browser.Enter();
  ASSERT_EQ(browser.Entries.size(), 5u);
  std::vector<FileBrowser::TFileBrowserEntry> entries = browser.Entries;
  browser.Leave();
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(entries[i].Name + " " + entries[i].Tracker + " " + std::to_string(entries[i].Size));
    EXPECT_EQ(entries[i].Type, expected[i]);
    EXPECT_EQ(FileBrowser::FileTypeColor(entries[i].Type), colours[i]);
    EXPECT_EQ(browser.InfoValue(entries[i].Tracker, int32_t(i)) == "Unknown", i == 4);
    const auto cached = DirCache::GetDirCacheItem(Folder() + entries[i].Name, entries[i].Age, entries[i].Size);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->TrackType, expected[i]);
    EXPECT_EQ(cached->Kind, i == 4 ? DirCache::ftUNKNOWN : DirCache::ftLIBRARY);
    EXPECT_EQ(cached->TrackerName, entries[i].Tracker);
  }
  // Shown again from the cache: the list has the types at once, before any visit.
  ASSERT_TRUE(PageLoadSaveModule::ReinitPageLoadSaveModule(true));
  browser.Enter();
  EXPECT_EQ(browser.Entries[2].Type, ettXM);
  browser.Leave();
  PageLoadSaveModule::DonePageLoadSaveModule();
}

// Before the thread reaches a file its empty values read "Unchecked"; after, "Unknown".
TEST_F(FileBrowserTest, InfoValuesReadUncheckedUntilTheThreadHasPassed) {
  BrowserTouch(Dir / "a.mod");
  BrowserTouch(Dir / "b.mod");
  std::mutex gateLock;
  std::condition_variable gateSignal;
  bool open = false;
  TFileBrowser browser(
      [&](auto&&...) {
        std::unique_lock lock(gateLock);
        gateSignal.wait(lock, [&] { return open; });
      },
      {DirCache::ftLIBRARY, DirCache::ftUNKNOWN});
  browser.Directory = Folder();
  ASSERT_TRUE(browser.Reread(false));
  EXPECT_EQ(browser.InfoValue("", 0), "Unchecked");
  EXPECT_EQ(browser.InfoValue("", 1), "Unchecked");
  EXPECT_EQ(browser.InfoValue("ProTracker", 1), "ProTracker");
  {
    std::lock_guard lock(gateLock);
    open = true;
  }
  gateSignal.notify_all();
  ASSERT_TRUE(BrowserWaitDone(browser));
  EXPECT_EQ(browser.InfoValue("", 1), "Unknown");
}

// A thread stuck on one file longer than the wait: the reread gives up and keeps the old listing.
TEST_F(FileBrowserTest, AThreadThatCannotParkKeepsTheOldListing) {
  BrowserTouch(Dir / "slow.mod");
  fs::create_directory(Dir / "other");
  BrowserTouch(Dir / "other" / "x.mod");
  std::atomic<bool> release{false}, entered{false};
  TFileBrowser browser(
      [&](auto&&...) {
        entered = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      },
      {DirCache::ftLIBRARY, DirCache::ftUNKNOWN});
  browser.PauseLimitMs = 100;
  browser.Directory = Folder();
  ASSERT_TRUE(browser.Reread(false));
  // The thread is inside the check of the slow file before the next reread asks it to park.
  while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  browser.Directory = Folder() + "other/";
  EXPECT_FALSE(browser.Reread(false));
  EXPECT_EQ(BrowserNames(browser), std::vector<std::string>{"slow.mod"});
  // Let go, the thread ends its list and parks; only then may a reread count on it (the 100 ms
  // it waits would be the condition otherwise).
  release = true;
  ASSERT_TRUE(kavotest::WaitUntil([&] { return browser.Parked(); })) << "the thread did not park after its release";
  EXPECT_TRUE(browser.Reread(false));
  EXPECT_EQ(BrowserNames(browser), std::vector<std::string>{"x.mod"});
}

// Thousands of files: listed whole and sorted; the page closes while the thread is still busy.
TEST_F(FileBrowserTest, AFolderOfThousandsOfFilesListsAndClosesWithoutHanging) {
  constexpr int32_t count = 3000;
  for (int32_t i = 0; i < count; ++i) BrowserTouch(Dir / ("f" + std::to_string(count - i) + ".mod"));
  const auto start = std::chrono::steady_clock::now();
  {
    TFileBrowser browser([](auto&&...) {}, {DirCache::ftLIBRARY, DirCache::ftUNKNOWN});
    browser.Directory = Folder();
    ASSERT_TRUE(browser.Reread(false));
    const std::vector<std::string> names = BrowserNames(browser);
    ASSERT_EQ(names.size(), size_t(count));
    for (size_t i = 1; i < names.size(); ++i) ASSERT_LT(Globals::CompareFileNames(names[i - 1], names[i]), 0);
    EXPECT_EQ(names.front(), "f1.mod");
    EXPECT_EQ(names[1], "f10.mod");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

}  // namespace

}  // namespace FileBrowserTestUnit
