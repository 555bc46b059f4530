#include "Internal/State/DirCache.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Internal/State/GlobalsSettings.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace DirCacheTestUnit {

namespace {

using DirCache::TDirCacheItem;

TDirCacheItem DirItem(const std::string& Tracker, const std::string& Title, int32_t Size, int32_t Age,
                      uint8_t Type = 1) {
  TDirCacheItem item;
  item.Valid = true;
  item.TrackerName = Tracker;
  item.Title = Title;
  item.Kind = DirCache::ftLIBRARY;
  item.TrackType = Type;
  item.Size = Size;
  item.Age = Age;
  return item;
}

// Opens the cache on a fresh folder and closes it (without writing) at the end of the test.
class DirCacheTest : public ::testing::Test {
protected:
  void SetUp() override {
    Globals::DoSaveDirCache = false;
    DirCache::InitDirCache(Folder());
  }
  void TearDown() override {
    Globals::DoSaveDirCache = false;
    DirCache::DoneDirCache();
  }
  std::string Folder() const { return Dir.Path().string() + "/"; }
  kavotest::TempDir Dir;
};

TEST(DirCacheOrderTest, CompareFileNamesCases) {
  struct Row {
    const char *A, *B;
    int32_t Expected;
  };
  // Mapped codes: a..z become A..Z (65..90), "\" becomes "/", "_" is 95 and so follows every letter.
  const Row rows[] = {
      {"abc", "ABD", -1}, {"a\\b", "A/B", 0},  {"abc", "abcd", -1}, {"abcd", "abc", 1}, {"_x", "Zx", 1},
      {"_x", "zx", 1},    {"Zx", "_x", -1},    {"same", "same", 0}, {"", "a", -1},      {"\xe9", "z", 1},
      {"SONG.MOD", "song.mod", 0},
  };
  for (const Row& r : rows) EXPECT_EQ(Globals::CompareFileNames(r.A, r.B), r.Expected) << r.A << " vs " << r.B;
}

TEST_F(DirCacheTest, LookupMatchesAgeAndSizeAndInvalidatesStaleEntries) {
  DirCache::PutDirCacheItem("/music/song.mod", DirItem("ProTracker", "Song", 1000, 77));
  const auto hit = DirCache::GetDirCacheItem("/MUSIC/SONG.MOD", 77, 1000);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->TrackerName, "ProTracker");
  EXPECT_EQ(hit->Title, "Song");
  // The main loop's invalidation after a save: the entry answers none from then on.
  EXPECT_FALSE(DirCache::GetDirCacheItem("/music/song.mod", -123, -456));
  EXPECT_FALSE(DirCache::GetDirCacheItem("/music/song.mod", 77, 1000));
  // The invalid slot is reused by the next new file instead of growing the list.
  DirCache::PutDirCacheItem("/music/other.xm", DirItem("FastTracker", "Other", 5, 6, 3));
  EXPECT_EQ(DirCache::DirCacheCount(), 1);
  EXPECT_TRUE(DirCache::GetDirCacheItem("/music/other.xm", 6, 5));
  EXPECT_FALSE(DirCache::GetDirCacheItem("/music/song.mod", 77, 1000));
}

TEST_F(DirCacheTest, StoreOverAMatchingKeyTakesTheNewSpellingAndCutsLongTexts) {
  DirCache::PutDirCacheItem("/music/song.mod", DirItem("a", "b", 1, 2));
  DirCache::PutDirCacheItem("/Music/Song.MOD", DirItem(std::string(300, 'T'), "c", 3, 4));
  EXPECT_EQ(DirCache::DirCacheCount(), 1);
  const auto hit = DirCache::GetDirCacheItem("/music/song.mod", 4, 3);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->TrackerName, std::string(255, 'T'));
  Globals::DoSaveDirCache = true;
  DirCache::DoneDirCache();
  const std::vector<uint8_t> bytes = kavotest::ReadFileBytes(Dir / "dircache.dat");
  const std::string key = "/Music/Song.MOD";
  ASSERT_EQ(bytes.size(), 8 + 4 + key.size() + 523);
  EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 12 + long(key.size())), key);
  DirCache::InitDirCache(Folder());
}

// Written at the end of one run, read at the start of the next; the layout checked by Python's
// struct module, which knows nothing of our reader.
TEST_F(DirCacheTest, SavedFileIsReadBackAndHasTheRecordLayout) {
  KAVO_REQUIRE_PROGRAM("python3");
  DirCache::PutDirCacheItem("/songs/a.mod", DirItem("ProTracker", "Alpha", 1234, -5));
  DirCache::PutDirCacheItem("/songs/b.it", DirItem("Impulse Tracker", "Beta", 0x01020304, 1700000000, 4));
  DirCache::PutDirCacheItem("/songs/c.s3m", DirItem("ScreamTracker", "Gone", 1, 1, 2));
  EXPECT_FALSE(DirCache::GetDirCacheItem("/songs/c.s3m", 9, 9));  // written too, with valid 0
  Globals::DoSaveDirCache = true;
  DirCache::DoneDirCache();

  const std::string script = (Dir / "read.py").string();
  std::ofstream(script) << R"(import struct, sys
d = open(sys.argv[1], 'rb').read()
tag, size = struct.unpack_from('<4si', d, 0)
assert tag == b'QXDC' and size == 523, (tag, size)
p = 8
while p < len(d):
    (n,) = struct.unpack_from('<I', d, p); p += 4
    key = d[p:p + n].decode(); p += n
    valid, tl, tracker, ttl, title, kind, ttype, fsize, age = struct.unpack_from('<BB255sB255sBBii', d, p)
    p += 523
    print(key, valid, tracker[:tl].decode(), title[:ttl].decode(), kind, ttype, fsize, age, sep='|')
assert p == len(d)
)";
  std::string out;
  ASSERT_EQ(kavotest::RunCommand("python3 " + script + " " + (Dir / "dircache.dat").string(), &out), 0) << out;
  EXPECT_EQ(out,
            "/songs/a.mod|1|ProTracker|Alpha|2|1|1234|-5\n"
            "/songs/b.it|1|Impulse Tracker|Beta|2|4|16909060|1700000000\n"
            "/songs/c.s3m|0|ScreamTracker|Gone|2|2|1|1\n");

  DirCache::InitDirCache(Folder());
  EXPECT_EQ(DirCache::DirCacheCount(), 3);
  const auto b = DirCache::GetDirCacheItem("/songs/b.it", 1700000000, 0x01020304);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->TrackerName, "Impulse Tracker");
  EXPECT_EQ(b->Title, "Beta");
  EXPECT_EQ(b->TrackType, 4);
  EXPECT_FALSE(DirCache::GetDirCacheItem("/songs/c.s3m", 1, 1));
}

TEST_F(DirCacheTest, SavingOffLeavesTheOldFileForTheNextStart) {
  DirCache::PutDirCacheItem("/x/a.mod", DirItem("ProTracker", "A", 1, 2));
  Globals::DoSaveDirCache = true;
  DirCache::DoneDirCache();
  const auto before = kavotest::ReadFileBytes(Dir / "dircache.dat");
  DirCache::InitDirCache(Folder());
  DirCache::PutDirCacheItem("/x/b.mod", DirItem("ProTracker", "B", 1, 2));
  Globals::DoSaveDirCache = false;
  DirCache::DoneDirCache();
  EXPECT_EQ(kavotest::ReadFileBytes(Dir / "dircache.dat"), before);
  DirCache::InitDirCache(Folder());
  EXPECT_EQ(DirCache::DirCacheCount(), 1);
}

// A damaged cache file: wrong tag or record size ignored, a huge key length or a cut record ends
// the reading with the whole entries before it, never a crash or a huge allocation.
TEST_F(DirCacheTest, DamagedFilesGiveTheWholeEntriesBeforeTheDamage) {
  DirCache::PutDirCacheItem("/d/one.mod", DirItem("P", "One", 1, 1));
  DirCache::PutDirCacheItem("/d/two.mod", DirItem("P", "Two", 2, 2));
  Globals::DoSaveDirCache = true;
  DirCache::DoneDirCache();
  const auto good = kavotest::ReadFileBytes(Dir / "dircache.dat");
  const size_t firstEnd = 8 + 4 + std::string("/d/one.mod").size() + 523;

  struct Row {
    const char* What;
    std::vector<uint8_t> Bytes;
    int32_t Entries;
  };
  std::vector<uint8_t> badTag = good, badSize = good, cut = good, hugeKey(good.begin(), good.begin() + long(firstEnd));
  badTag[0] = 'X';
  badSize[4] = 0x0C;
  cut.resize(good.size() - 1);
  for (uint8_t b : std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x7F, 'a'}) hugeKey.push_back(b);
  const Row rows[] = {
      {"bad tag", badTag, 0},        {"bad size", badSize, 0},         {"cut record", cut, 1},
      {"huge key length", hugeKey, 1}, {"empty", {}, 0},               {"header only", {good.begin(), good.begin() + 8}, 0},
  };
  for (const Row& r : rows) {
    kavotest::WriteFileBytes(Dir / "dircache.dat", r.Bytes);
    DirCache::InitDirCache(Folder());
    EXPECT_EQ(DirCache::DirCacheCount(), r.Entries) << r.What;
    DirCache::DoneDirCache();
  }
  DirCache::InitDirCache(Folder());
}

}  // namespace

}  // namespace DirCacheTestUnit
