/*
 * Checks how the plug-in scanner stores, finds and collects plug-ins. Cache tests write a file
 * into a temporary folder, either with the scanner itself or byte by byte, and read it back into a
 * separate local scanner. The lookup functions take no scanner argument and answer from the global
 * PluginScanner, which the fixture creates before each test and destroys after it, so a test has
 * to fill or load that global before it asks. The walking tests build real folder trees and
 * compare what the scan reports with what was put there.
 */
#include "Engine/Plugins/EnginePluginScanner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "Platform/DirectorySearch.h"
#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace enginePluginScannerTestUnit {

namespace {

namespace fs = std::filesystem;
using kavotest::ReadFileBytes;
using kavotest::TempDir;
using kavotest::WriteFileBytes;

// Fields without a parameter get values that differ from zero, so a field lost in a save and
// reload shows up in the comparison. The size of 2^33 does not fit in 32 bits and would come back
// as 0 if only its low half were stored.
TPluginScanItem Item(std::string path, std::string root, int32_t format, std::string ident = "",
                     std::string name = "", std::string vendor = "") {
  TPluginScanItem item;
  item.Path = std::move(path);
  item.Root = std::move(root);
  item.Format = format;
  item.Ident = std::move(ident);
  item.Name = std::move(name);
  item.Vendor = std::move(vendor);
  item.Version = "1.0";
  item.ClassIndex = 2;
  item.Kind = 1;
  item.Size = int64_t{1} << 33;
  item.Time = 0x5A2B3C4D;
  return item;
}

class PluginScan : public ::testing::Test {
protected:
  void SetUp() override { InitPluginScanner(); }
  void TearDown() override { DonePluginScanner(); }

  // Items and Count are separate members of the scanner and have to be set together; the tests
  // read the list length from Count.
  static void Fill(const std::vector<TPluginScanItem>& items) {
    PluginScanner->Items = items;
    PluginScanner->Count = static_cast<int32_t>(items.size());
  }

  std::string CachePath() { return (fs::path(Temp.Path()) / "pluginscan.dat").string(); }

  void WriteCache(const std::vector<uint8_t>& bytes) { WriteFileBytes(CachePath(), bytes); }

  TempDir Temp;
};

// Little-endian cache writer for crafted files.
struct Cache {
  // The signature is already in place, so the first I32 a test appends is the version, starting at
  // byte 4, and the second is the item count.
  std::vector<uint8_t> Data{'Q', 'X', 'T', 'P'};
  Cache& I32(int32_t v) {
    // The cast to unsigned makes the shift work on the plain bit pattern, low byte first: -5 is
    // written as FB FF FF FF.
    for (int i = 0; i < 4; ++i) Data.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return *this;
  }
  Cache& I64(int64_t v) {
    // The low half goes first, which keeps the whole eight bytes little-endian: 77 becomes 4D
    // followed by seven zero bytes.
    I32(static_cast<int32_t>(v));
    return I32(static_cast<int32_t>(v >> 32));
  }
  Cache& S(const std::string& s) {
    // Strings are a 32-bit length followed by the bare bytes, with no terminator.
    I32(static_cast<int32_t>(s.size()));
    Data.insert(Data.end(), s.begin(), s.end());
    return *this;
  }
  // The order of the calls is the version 1 layout: path, name, vendor, ident, kind, format, size,
  // time. Kind 2, size 77 and time 5 are fixed, and the version 1 test expects exactly these
  // values back.
  Cache& Version1Item(const std::string& path, int32_t format) {
    return S(path).S("Name").S("Vendor").S("id").I32(2).I32(format).I64(77).I32(5);
  }
};

TEST_F(PluginScan, CacheVersion2RoundTrips) {
  const std::vector<TPluginScanItem> items = {Item("/usr/lib/vst3/A.vst3", "/usr/lib/vst3", 1, "ia", "A", "V"),
                                              Item("/home/u/.clap/B.clap", "/home/u/.clap", 2)};
  Fill(items);
  ASSERT_TRUE(PluginScanner->SaveCacheFile(CachePath()));
  TPluginScanner reread;
  ASSERT_TRUE(reread.LoadCacheFile(CachePath()));
  ASSERT_EQ(reread.Count, 2);
  EXPECT_EQ(reread.Items[0], items[0]);
  EXPECT_EQ(reread.Items[1], items[1]);
  // Reading through the scanner alone would not tell which version was written, so the raw file is
  // checked too: byte 4 is the low byte of the version, right after the four signature bytes.
  const std::vector<uint8_t> bytes = ReadFileBytes(CachePath());
  EXPECT_EQ(bytes[4], 2) << "written as version 2";
}

TEST_F(PluginScan, CacheVersion1LoadsAndSavesAsVersion2) {
  // Version 1 followed by a count of two; the items differ in path and format, so the second one
  // also proves that reading resumed at the right byte after the first.
  Cache cache;
  cache.I32(1).I32(2).Version1Item("/a/x.vst", 0).Version1Item("/a/y.vst3", 1);
  WriteCache(cache.Data);
  TPluginScanner scanner;
  ASSERT_TRUE(scanner.LoadCacheFile(CachePath()));
  ASSERT_EQ(scanner.Count, 2);
  const TPluginScanItem& item = scanner.Items[1];
  EXPECT_EQ(item.Path, "/a/y.vst3");
  EXPECT_EQ(item.Ident, "id");
  EXPECT_EQ(item.Kind, 2);
  EXPECT_EQ(item.Format, 1);
  EXPECT_EQ(item.Size, 77);
  EXPECT_EQ(item.Time, 5);
  // Version 1 items carry no version, root or class index, so these must come out empty or zero.
  // Saving then upgrades the file, and the reloaded item still has to equal this one.
  EXPECT_EQ(item.Version, "");
  EXPECT_EQ(item.Root, "");
  EXPECT_EQ(item.ClassIndex, 0);
  ASSERT_TRUE(scanner.SaveCacheFile(CachePath()));
  TPluginScanner again;
  ASSERT_TRUE(again.LoadCacheFile(CachePath()));
  EXPECT_EQ(ReadFileBytes(CachePath())[4], 2);
  EXPECT_EQ(again.Items[1], item);
}

TEST_F(PluginScan, DamagedCaches) {
  struct Row {
    const char* Name;
    std::vector<uint8_t> Bytes;
    bool Result;
    int32_t Count;
  };
  // A file that ends before the announced count fails as a whole: with three announced and two
  // held, the two good items are dropped as well. An item with an unknown format is only skipped,
  // so three announced items with one of format 7 load successfully as two. A zero or negative
  // count is a valid empty list.
  const Row rows[] = {
      {"three announced, two held", Cache().I32(1).I32(3).Version1Item("/a", 0).Version1Item("/b", 0).Data, false, 0},
      {"format 7 skipped", Cache().I32(1).I32(3).Version1Item("/a", 0).Version1Item("/b", 7).Version1Item("/c", 2).Data,
       true, 2},
      {"version 3", Cache().I32(3).I32(0).Data, false, 0},
      {"signature", std::vector<uint8_t>{'Q', 'X', 'T', 'X', 1, 0, 0, 0, 0, 0, 0, 0}, false, 0},
      {"count 0", Cache().I32(2).I32(0).Data, true, 0},
      {"negative count", Cache().I32(2).I32(-5).Data, true, 0},
      {"string longer than the file", Cache().I32(1).I32(1).I32(0x7FFFFFF0).Data, false, 0},
      {"huge count, one item", Cache().I32(1).I32(0x7FFFFFFF).Version1Item("/a", 0).Data, false, 0},
      {"short header", std::vector<uint8_t>{'Q', 'X', 'T', 'P', 2, 0}, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    WriteCache(row.Bytes);
    TPluginScanner scanner;
    // The scanner starts with three items, so an expected count of 0 proves that even a failed
    // load discards the old list.
    scanner.Items.resize(3);
    scanner.Count = 3;
    EXPECT_EQ(scanner.LoadCacheFile(CachePath()), row.Result);
    EXPECT_EQ(scanner.Count, row.Count);
  }
  TPluginScanner scanner;
  EXPECT_FALSE(scanner.LoadCacheFile(CachePath() + ".missing"));
}

TEST_F(PluginScan, Lookups) {
  // The entries overlap on purpose. Two names are equal once case and outer spaces are ignored, so
  // only the vendor or the list order can decide between them, and the third item has neither
  // ident nor root.
  Fill({Item("/usr/lib/vst3/One.vst3", "/usr/lib", 1, "id-one", " Synth ", "Acme"),
        Item("/Library/Audio/Plug-Ins/VST3/Foo.vst3", "/Library/Audio/Plug-Ins", 1, "ID-TWO", "Synth", "Other"),
        Item("/opt/x/Bar.clap", "", 2, "", "Bar", "")});
  struct Row {
    const char* Name;
    std::string Result;
    std::string Expected;
  };
  // The lookups run while this table is being built, so they see the filled scanner although it is
  // destroyed further down. A sub-path is the path with its root removed: root /usr/lib turns
  // /usr/lib/vst3/One.vst3 into vst3/One.vst3, spelled as in the list and not as in the query.
  const Row rows[] = {
      {"ident, any case", PluginScanFindByIdent("id-two"), "/Library/Audio/Plug-Ins/VST3/Foo.vst3"},
      {"ident missing", PluginScanFindByIdent("nope"), ""},
      {"ident empty", PluginScanFindByIdent(""), ""},
      {"bare name", PluginScanFindByBareName("foo.VST3"), "/Library/Audio/Plug-Ins/VST3/Foo.vst3"},
      {"bare name with a folder", PluginScanFindByBareName("VST3/Foo.vst3"), ""},
      {"sub-path with backslash", PluginScanFindBySubPath("VST3\\Foo.vst3"), "/Library/Audio/Plug-Ins/VST3/Foo.vst3"},
      {"sub-path of an item without root", PluginScanFindBySubPath("Bar.clap"), ""},
      {"name and vendor", PluginScanFindByNameAndVendor("synth", "OTHER "), "/Library/Audio/Plug-Ins/VST3/Foo.vst3"},
      {"name only: first in list", PluginScanFindByNameAndVendor(" Synth", ""), "/usr/lib/vst3/One.vst3"},
      {"name empty", PluginScanFindByNameAndVendor("", "Acme"), ""},
      {"sub-path of a path", PluginScanSubPathOf("/USR/lib/vst3/one.vst3"), "vst3/One.vst3"},
      {"sub-path of an unknown path", PluginScanSubPathOf("/usr/lib/vst3/Two.vst3"), ""},
  };
  for (const Row& row : rows) EXPECT_EQ(row.Result, row.Expected) << row.Name;
  // TearDown calls this again, so it has to tolerate a scanner that is already gone.
  DonePluginScanner();
  EXPECT_EQ(PluginScanFindByIdent("id-one"), "") << "no scanner, no answer";
}

TEST_F(PluginScan, PathLists) {
  // Empty pieces between semicolons are neither counted nor given an index, so b is item 1 here.
  // An index past the end gives an empty string, and spaces inside a piece are kept.
  const std::string list = ";;a;;b;";
  EXPECT_EQ(PluginScanPathListCount(list), 2);
  EXPECT_EQ(PluginScanPathListItem(list, 0), "a");
  EXPECT_EQ(PluginScanPathListItem(list, 1), "b");
  EXPECT_EQ(PluginScanPathListItem(list, 2), "");
  EXPECT_EQ(PluginScanPathListItem(" x ;y", 0), " x ");
  EXPECT_EQ(PluginScanPathListCount(""), 0);
}

TEST_F(PluginScan, FolderWalk) {
  const fs::path root = fs::path(Temp.Path()) / "clap";
  // Foo.clap is a folder and counts as one plug-in; the walk must not enter it, or Hidden would be
  // reported too.
  fs::create_directories(root / "Foo.clap" / "inner");
  std::ofstream(root / "Foo.clap" / "inner" / "Hidden.clap").put('x');
  std::ofstream(root / "a.b.clap").put('x');
  std::ofstream(root / "notes.txt").put('x');
  std::ofstream(root / ".clap").put('x');  // the extension alone is no plug-in
  fs::path deep = root;
  // Deep16.clap lies sixteen folders below the root and is still found; Deep17.clap, one folder
  // deeper, is beyond the limit of the walk.
  for (int i = 0; i < 16; ++i) deep /= "d";
  fs::create_directories(deep / "e");
  std::ofstream(deep / "Deep16.clap").put('x');
  std::ofstream(deep / "e" / "Deep17.clap").put('x');

  TPluginScanner scanner;
  const std::string r = root.string();
  // The same root is given three times, once with a trailing slash, yet each plug-in may appear
  // only once and with the root spelled without the slash.
  scanner.Scan("", "", ";;" + r + ";;" + r + "/;" + r);
  std::vector<std::string> names;
  for (int32_t i = 0; i < scanner.Count; ++i) {
    names.push_back(scanner.Items[static_cast<size_t>(i)].Name);
    EXPECT_EQ(scanner.Items[static_cast<size_t>(i)].Root, r);
    EXPECT_EQ(scanner.Items[static_cast<size_t>(i)].Format, 2);
  }
  // Sorting keeps the test independent of the order in which the file system returns entries;
  // capitals sort before a.b.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Deep16", "Foo", "a.b"}));
  EXPECT_EQ(scanner.CountOfFormat(2), 3);
  EXPECT_EQ(scanner.CountOfKind(0), 3);
  EXPECT_TRUE(scanner.IsKnown(r + "/FOO.clap"));
  EXPECT_FALSE(TPluginScanner::Matches(".clap", 2));
  EXPECT_TRUE(TPluginScanner::Matches("x.VST", 0));
}

// The program, kavo-render and --testsong take the cache of their data folder and, beside it, the
// plug-in files of the user's configured folders and of the default folders that the cache does
// not hold: a song finds them by file name, the user's list shows only the cached (identified)
// ones. In a fresh data folder the walked folders alone remain.
TEST_F(PluginScan, ListOfTheProgramAndTheTools) {
  const fs::path home = fs::path(Temp.Path()) / "home";
  const fs::path own = home / ".vst3";
  const fs::path configured = fs::path(Temp.Path()) / "my plugins";
  fs::create_directories(own / "Cached.vst3");
  fs::create_directories(own / "New.vst3");
  fs::create_directories(configured / "sub");
  std::ofstream(configured / "sub" / "Mine.so") << "walked, never opened";
  std::ofstream(configured / "Mine.clap") << "walked, never opened";
  const fs::path data = fs::path(Temp.Path()) / "data";
  fs::create_directories(data);
  EXPECT_EQ(PluginScanCacheFile(data.string()), (data / "pluginscan.dat").string());
  EXPECT_EQ(PluginScanCacheFile(data.string() + "/"), (data / "pluginscan.dat").string());
  // The fixture's scanner only serves to write the cache and is then destroyed, so what is found
  // later must come from the file or from the folder walk.
  Fill({Item((own / "Cached.vst3").string(), own.string(), 1, "ic", "Cached", "V")});
  ASSERT_TRUE(PluginScanner->SaveCacheFile(PluginScanCacheFile(data.string())));
  DonePluginScanner();

  // HOME names the user's own plug-in folder; put back however the test ends, as the folders.
  struct THome {
    // The text is copied because setenv may invalidate the string getenv returned; afterwards Old
    // only tells whether HOME was set at all.
    const char* Old = std::getenv("HOME");
    std::string Saved = Old != nullptr ? Old : "";
    ~THome() {
      Old != nullptr ? ::setenv("HOME", Saved.c_str(), 1) : ::unsetenv("HOME");
      PluginScanUserFolders = {};
    }
  } restore;
  ::setenv("HOME", home.c_str(), 1);
  // Mine.so is reached through the first list and Mine.clap through the third, where a folder that
  // does not exist comes first and must not stop the walk.
  PluginScanUserFolders = {configured.string(), "", "/nowhere;" + configured.string()};
  PluginScanLoadList(data.string());
  ASSERT_TRUE(PluginScanner);
  ASSERT_EQ(PluginScanner->Count, 1) << "only the cached plug-in is listed";
  EXPECT_EQ(PluginScanner->Items[0].Path, (own / "Cached.vst3").string());
  EXPECT_EQ(PluginScanFindByIdent("ic"), (own / "Cached.vst3").string());
  struct TFound {
    const char* FileName;
    fs::path Path;
  };
  for (const TFound& test : {TFound{"New.vst3", own / "New.vst3"}, TFound{"Mine.so", configured / "sub" / "Mine.so"},
                             TFound{"Mine.clap", configured / "Mine.clap"}}) {
    EXPECT_EQ(PluginScanFindByBareName(test.FileName), test.Path.string()) << test.FileName;
    EXPECT_FALSE(PluginScanner->IsKnown(test.Path.string())) << test.FileName;
  }
  EXPECT_EQ(PluginScanFindBySubPath("sub/Mine.so"), (configured / "sub" / "Mine.so").string());
  EXPECT_EQ(PluginScanSubPathOf((configured / "sub" / "Mine.so").string()), "sub/Mine.so");
  // Cached.vst3 is both in the cache and in a walked folder, so the walk has to leave it out of
  // Unlisted.
  const auto cachedUnlisted =
      std::count_if(PluginScanner->Unlisted.begin(), PluginScanner->Unlisted.end(),
                    [&](const TPluginScanItem& item) { return item.Path == (own / "Cached.vst3").string(); });
  EXPECT_EQ(cachedUnlisted, 0) << "a cached file is known once, as the cache knows it";

  // Loading again replaces the earlier list. This data folder has no cache, so the ident, which
  // only the cache held, is lost, while the walk still finds the file by name.
  PluginScanLoadList((fs::path(Temp.Path()) / "fresh").string());
  EXPECT_EQ(PluginScanner->Count, 0);
  EXPECT_EQ(PluginScanFindByIdent("ic"), "");
  EXPECT_EQ(PluginScanFindByBareName("Cached.vst3"), (own / "Cached.vst3").string());
  EXPECT_EQ(PluginScanFindByBareName("Mine.so"), (configured / "sub" / "Mine.so").string());
}

// The packed time holds, from the top bit down, years since 1980, month, day, hour, minute and
// seconds halved. For 2020 the year field is 40, and 6 seconds are stored as 3.
TEST_F(PluginScan, DefaultFoldersAndTimes) {
  const std::string vst3 = PluginScanDefaultPaths(1);
  EXPECT_NE(vst3.find("/usr/lib/vst3"), std::string::npos);
  EXPECT_NE(vst3.find("/usr/local/lib/vst3"), std::string::npos);
  EXPECT_NE(PluginScanDefaultPaths(0).find("/usr/lib/lxvst"), std::string::npos);
  EXPECT_EQ(PluginScanDefaultPaths(5), "");
  // 2020-01-02 03:04:06 UTC.
  EXPECT_EQ(PluginScanPackTime(1577934246), (40 << 25) | (1 << 21) | (2 << 16) | (3 << 11) | (4 << 5) | 3);
  // Time 0 falls in 1970, before the first year the packed form can hold, and gives 0.
  EXPECT_EQ(PluginScanPackTime(0), 0);
}

}  // namespace

}  // namespace enginePluginScannerTestUnit
