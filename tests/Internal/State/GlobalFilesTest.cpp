/*
 * Pins down how the global file routines split and join paths, list folders, make paths absolute
 * and step out of an application bundle. The splitting and slash rules work on text alone and are
 * checked with literal strings, while the other tests first build a small tree in temporary
 * folders, since their answers depend on what exists on disk. The absolute path test also moves
 * the process's current folder for a moment, so it must put it back itself.
 */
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
  // The name begins after the last "/", "\" or ":", so "vol:song" splits into "vol:" and "song".
  // The extension is looked for in the name alone: the dot in "dir.old/" gives "readme" none,
  // while ".hidden" counts wholly as extension.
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
  // Only the last extension is exchanged, so an empty replacement takes off ".gz" and keeps
  // ".tar".
  EXPECT_EQ(Globals::ChangeFileExt("a.tar.gz", ""), "a.tar");
}

TEST(GlobalFilesTest, CorrectFilePathAlwaysEndsInASlash) {
  EXPECT_EQ(Globals::CorrectFilePath("/music"), "/music/");
  EXPECT_EQ(Globals::CorrectFilePath("/music/"), "/music/");
  // The closing backslash is converted but does not count as the closing slash, so a second one
  // follows it.
  EXPECT_EQ(Globals::CorrectFilePath("C:\\x\\"), "C:/x//");
  EXPECT_EQ(Globals::CorrectFilePath("a\\b"), "a/b/");
  // Empty stays empty despite the test's name; adding a slash would turn "no folder" into the root
  // folder.
  EXPECT_EQ(Globals::CorrectFilePath(""), "");
}

TEST(GlobalFilesTest, FileAndFolderLists) {
  kavotest::TempDir dir;
  kavotest::WriteFileBytes(dir / "a.mod", {1});
  kavotest::WriteFileBytes(dir / "b.MOD", {1});
  kavotest::WriteFileBytes(dir / "c.xm", {1});
  kavotest::WriteFileBytes(dir / ".d.mod", {1});
  // This folder's name fits "*.mod" too, which shows that file lists leave folders out and folder
  // lists leave files out.
  std::filesystem::create_directory(dir / "sub.mod");
  std::filesystem::create_directory(dir / "other");

  const auto names = [](const Globals::TStringList& list) {
    std::vector<std::string> result;
    for (int32_t i = 0; i < list.Count(); ++i) {
      result.push_back(list.GetEntry(i));
      EXPECT_EQ(list.GetNumberEntry(i), 0);
    }
    // The order in which a folder is read is not fixed, so the names are sorted by bytes before
    // comparing; "." sorts ahead of the letters.
    std::sort(result.begin(), result.end());
    return result;
  };
  const std::string path = dir.Path().string();  // without the final "/"
  // "b.MOD" is absent because letter case counts in the pattern, and ".d.mod" is present because a
  // leading dot hides nothing.
  EXPECT_EQ(names(*Globals::GetFileList(path, "*.mod")), (std::vector<std::string>{".d.mod", "a.mod"}));
  EXPECT_EQ(names(*Globals::GetFileList(path + "/", "*")), (std::vector<std::string>{".d.mod", "a.mod", "b.MOD", "c.xm"}));
  EXPECT_EQ(names(*Globals::GetDirList(path, "*")), (std::vector<std::string>{"other", "sub.mod"}));
  EXPECT_EQ(names(*Globals::GetDirList(path, "*.mod")), (std::vector<std::string>{"sub.mod"}));
  // A missing folder yields an empty list, not a null pointer, as the result is dereferenced
  // straight away.
  EXPECT_EQ(Globals::GetFileList(path + "/missing", "*")->Count(), 0);

  EXPECT_TRUE(Globals::FileExists((dir / "a.mod").string()));
  EXPECT_FALSE(Globals::FileExists((dir / "z.mod").string()));
}

// A path taken from the current folder, "." steps gone; a ".." step goes with the folder before it
// only where that names the same file: through a link to a folder elsewhere, it stays.
TEST(GlobalFilesTest, AbsolutePathIsTakenFromTheCurrentFolderAndNamesTheSameFile) {
  kavotest::TempDir dir, elsewhere;
  const std::string root = dir.Path().string(), away = elsewhere.Path().string();
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_directory(elsewhere / "deep");
  kavotest::WriteFileBytes(dir / "song.xm", {1});
  kavotest::WriteFileBytes(elsewhere / "song.xm", {2});
  // For the file system "link/.." is the folder elsewhere, whereas folding the text would give the
  // first folder. Both hold a song.xm, with byte 1 here and byte 2 there, so the content tells
  // which one a path reaches.
  std::filesystem::create_directory_symlink(elsewhere / "deep", dir / "link");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  const std::pair<const char*, std::string> rows[] = {
      {"song.xm", root + "/song.xm"},
      {"./sub/./new.xm", root + "/sub/new.xm"},
      {"sub/../song.xm", root + "/song.xm"},
      // link/.. is the folder the link points into: the other song.
      {"link/../song.xm", root + "/link/../song.xm"},
      {"sub/../not-there.xm", root + "/sub/../not-there.xm"},
      {"/already/whole.xm", "/already/whole.xm"},
      {"", ""},
  };
  std::vector<std::string> got;
  // Results are only collected while the current folder is changed. The checks wait until it is
  // restored, so a relative path is never resolved against the wrong folder later on.
  for (const auto& [path, want] : rows) got.push_back(Globals::AbsolutePath(path));
  std::filesystem::current_path(before);
  for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(got[i], rows[i].second) << rows[i].first;
  // Index 3 is the "link/../song.xm" row; a row inserted above it must shift this number.
  EXPECT_EQ(kavotest::ReadFileBytes(got[3]), std::vector<uint8_t>{2}) << away;
}

TEST(GlobalFilesTest, ApplicationPathOutOfBundle) {
  kavotest::TempDir dir;
  const std::string root = dir.Path().string() + "/";
  const std::string inBundle = root + "Tool.app/Contents/MacOS/";
  EXPECT_EQ(Globals::ApplicationPathOutOfBundle(inBundle), inBundle);  // no data folder beside it
  // The bundle itself is never created: the path's shape and a data folder beside the bundle
  // decide the answer.
  std::filesystem::create_directory(dir / "palettes");
  EXPECT_EQ(Globals::ApplicationPathOutOfBundle(inBundle), root);
  EXPECT_EQ(Globals::ApplicationPathOutOfBundle(root + "Tool.APP/Contents/MacOS"), root);
  EXPECT_EQ(Globals::ApplicationPathOutOfBundle(root + "Tool.app/Contents/MacOS///"), root);
  // Removing "palettes" first proves that "EQPresets" is enough by itself.
  std::filesystem::remove(dir / "palettes");
  std::filesystem::create_directory(dir / "EQPresets");
  EXPECT_EQ(Globals::ApplicationPathOutOfBundle(inBundle), root);

  // "EQPresets" still exists here, so the rows under the root come back unchanged because of their
  // shape and not for want of a data folder.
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
