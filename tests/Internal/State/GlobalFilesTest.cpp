#include "Internal/State/GlobalFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace globalFilesTestUnit {

namespace {

TEST(GlobalFilesTest, PathPieces) {
  struct Row {
    const char* Name;
    const char* FileName;
    const char* Path;
    const char* Ext;
  };
  const Row rows[] = {
      {"/a/b/song.it", "song.it", "/a/b/", ".it"},
      {"song.it", "song.it", "", ".it"},
      {"dir.old/readme", "readme", "dir.old/", ""},
      {"a.tar.gz", "a.tar.gz", "", ".gz"},
      {"C:\\mods\\x.mod", "x.mod", "C:\\mods\\", ".mod"},
      {"vol:song", "song", "vol:", ""},
      {"/music/", "", "/music/", ""},
      {".hidden", ".hidden", "", ".hidden"},
      {"", "", "", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Globals::ExtractFileName(row.Name), row.FileName) << row.Name;
    EXPECT_EQ(Globals::ExtractFilePath(row.Name), row.Path) << row.Name;
    EXPECT_EQ(Globals::ExtractFileExt(row.Name), row.Ext) << row.Name;
  }
  EXPECT_EQ(Globals::ChangeFileExt("song.mod", ".qxt"), "song.qxt");
  EXPECT_EQ(Globals::ChangeFileExt("song", ".qxt"), "song.qxt");
  EXPECT_EQ(Globals::ChangeFileExt("dir.old/readme", ".txt"), "dir.old/readme.txt");
  EXPECT_EQ(Globals::ChangeFileExt("a.tar.gz", ""), "a.tar");
}

TEST(GlobalFilesTest, CorrectFilePathAlwaysEndsInASlash) {
  EXPECT_EQ(Globals::CorrectFilePath("/music"), "/music/");
  EXPECT_EQ(Globals::CorrectFilePath("/music/"), "/music/");
  EXPECT_EQ(Globals::CorrectFilePath("C:\\x\\"), "C:/x//");
  EXPECT_EQ(Globals::CorrectFilePath("a\\b"), "a/b/");
  EXPECT_EQ(Globals::CorrectFilePath(""), "");
}

TEST(GlobalFilesTest, FileAndFolderLists) {
  kavotest::TempDir dir;
  kavotest::WriteFileBytes(dir / "a.mod", {1});
  kavotest::WriteFileBytes(dir / "b.MOD", {1});
  kavotest::WriteFileBytes(dir / "c.xm", {1});
  kavotest::WriteFileBytes(dir / ".d.mod", {1});
  std::filesystem::create_directory(dir / "sub.mod");
  std::filesystem::create_directory(dir / "other");

  const auto names = [](const Globals::TStringList& list) {
    std::vector<std::string> result;
    for (int32_t i = 0; i < list.Count(); ++i) {
      result.push_back(list.GetEntry(i));
      EXPECT_EQ(list.GetNumberEntry(i), 0);
    }
    std::sort(result.begin(), result.end());
    return result;
  };
  const std::string path = dir.Path().string();  // without the final "/"
  EXPECT_EQ(names(*Globals::GetFileList(path, "*.mod")), (std::vector<std::string>{".d.mod", "a.mod"}));
  EXPECT_EQ(names(*Globals::GetFileList(path + "/", "*")), (std::vector<std::string>{".d.mod", "a.mod", "b.MOD", "c.xm"}));
  EXPECT_EQ(names(*Globals::GetDirList(path, "*")), (std::vector<std::string>{"other", "sub.mod"}));
  EXPECT_EQ(names(*Globals::GetDirList(path, "*.mod")), (std::vector<std::string>{"sub.mod"}));
  EXPECT_EQ(Globals::GetFileList(path + "/missing", "*")->Count(), 0);

  EXPECT_TRUE(Globals::FileExists((dir / "a.mod").string()));
  EXPECT_FALSE(Globals::FileExists((dir / "z.mod").string()));
}

TEST(GlobalFilesTest, ApplicationPathOutOfBundle) {
  kavotest::TempDir dir;
  const std::string root = dir.Path().string() + "/";
  const std::string inBundle = root + "Tool.app/Contents/MacOS/";
  EXPECT_EQ(Globals::ApplicationPathOutOfBundle(inBundle), inBundle);  // no data folder beside it
  std::filesystem::create_directory(dir / "palettes");
  EXPECT_EQ(Globals::ApplicationPathOutOfBundle(inBundle), root);
  EXPECT_EQ(Globals::ApplicationPathOutOfBundle(root + "Tool.APP/Contents/MacOS"), root);
  EXPECT_EQ(Globals::ApplicationPathOutOfBundle(root + "Tool.app/Contents/MacOS///"), root);
  std::filesystem::remove(dir / "palettes");
  std::filesystem::create_directory(dir / "EQPresets");
  EXPECT_EQ(Globals::ApplicationPathOutOfBundle(inBundle), root);

  const std::string notBundles[] = {
      root + ".app/Contents/MacOS/",      // a bundle name of only ".app"
      root + "Tool.apps/Contents/MacOS/",
      root + "Tool.app/contents/MacOS/",  // only ".app" ignores letter case
      root + "Tool.app/Contents/Linux/",
      root + "Tool.app/Contents/",
      "Tool.app/Contents/MacOS/",         // no folder holds the bundle
      "/",
      "",
  };
  for (const std::string& path : notBundles) EXPECT_EQ(Globals::ApplicationPathOutOfBundle(path), path);
}

}  // namespace

}  // namespace globalFilesTestUnit
