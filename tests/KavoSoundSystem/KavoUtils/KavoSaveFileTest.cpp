// Saving through a temporary file: a new file and a replaced file hold the content; a writer that
// fails or throws, or a folder that does not exist, leaves the old file whole and nothing beside it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "KavoSaveFile.h"
#include "KavoStream.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace kavoSaveFileTestUnit {

using namespace kavotest;

namespace {

bool WriteText(TKavoStream& stream, const char* text) {
  return stream.Write(text, int32_t(std::strlen(text))) == int32_t(std::strlen(text));
}

size_t FilesIn(const std::filesystem::path& folder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

TEST(KavoSaveFile, WritesNewAndReplacesOldFiles) {
  TempDir dir;
  const auto file = dir.Path() / "song.qxt";
  ASSERT_TRUE(SaveFileReplacing(file.string(), [](TKavoStream& s) { return WriteText(s, "first"); }));
  EXPECT_EQ(ReadFileBytes(file), std::vector<uint8_t>({'f', 'i', 'r', 's', 't'}));
  ASSERT_TRUE(SaveFileReplacing(file.string(), [](TKavoStream& s) { return WriteText(s, "2nd"); }));
  EXPECT_EQ(ReadFileBytes(file), std::vector<uint8_t>({'2', 'n', 'd'}));
  EXPECT_EQ(FilesIn(dir.Path()), 1u);
}

TEST(KavoSaveFile, FailedSavesLeaveTheOldFileWhole) {
  TempDir dir;
  const auto file = dir.Path() / "song.qxt";
  ASSERT_TRUE(SaveFileReplacing(file.string(), [](TKavoStream& s) { return WriteText(s, "keep"); }));
  const std::function<bool(TKavoStream&)> failing[] = {
      [](TKavoStream& s) { return WriteText(s, "half written") && false; },
      [](TKavoStream& s) -> bool {
        WriteText(s, "half written");
        throw std::runtime_error("disk full");
      },
  };
  for (const auto& write : failing) {
    EXPECT_FALSE(SaveFileReplacing(file.string(), write));
    EXPECT_EQ(ReadFileBytes(file), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
    EXPECT_EQ(FilesIn(dir.Path()), 1u);
  }
  EXPECT_FALSE(SaveFileReplacing((dir.Path() / "missing" / "song.qxt").string(),
                                 [](TKavoStream& s) { return WriteText(s, "x"); }));
  EXPECT_EQ(FilesIn(dir.Path()), 1u);
}

// Content of Count bytes, written in pieces as a saver does, ignoring what each write answers.
bool WriteBlocks(TKavoStream& s, int32_t Count) {
  const std::vector<uint8_t> block(1000, 0x42);
  for (int32_t done = 0; done < Count; done += 1000) s.Write(block.data(), std::min<int32_t>(1000, Count - done));
  return true;
}

const std::vector<uint8_t> Keep = {'k', 'e', 'e', 'p'};

// On a full disk both forms fail, say why, and leave the old file and nothing else beside it,
// even when the writer never looks at what its writes answered.
TEST(KavoSaveFile, FullDiskLeavesTheOldFileWhole) {
  FullFileSystem disk;
  KAVO_REQUIRE(disk.Mounted(), disk.Why());
  const auto file = disk / "song.qxt";
  WriteFileBytes(file, Keep);
  ASSERT_TRUE(disk.Fill());
  using TSave = bool (*)(const std::string&, const std::function<bool(TKavoStream&)>&, std::string*);
  for (TSave save : {TSave(SaveFileReplacing), TSave(SaveFileReplacingDirect)}) {
    std::string why;
    EXPECT_FALSE(save(file.string(), [](TKavoStream& s) { return WriteBlocks(s, 100000); }, &why));
    EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
    EXPECT_EQ(ReadFileBytes(file), Keep);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".filler", "song.qxt"}));
  }
}

// The direct form writes through the temporary file and replaces the old one when all went well.
TEST(KavoSaveFile, DirectSaveReplacesTheOldFile) {
  TempDir dir;
  const auto file = dir.Path() / "take.wav";
  WriteFileBytes(file, Keep);
  ASSERT_TRUE(SaveFileReplacingDirect(file.string(), [](TKavoStream& s) {
    WriteText(s, "RIFF----body");
    s.Seek(4);
    return WriteText(s, "size");
  }));
  const std::vector<uint8_t> bytes = ReadFileBytes(file);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "RIFFsizebody");
  EXPECT_EQ(FilesIn(dir.Path()), 1u);
}

// A replaced file keeps its permissions; a new one gets the usual ones (0666 less the umask).
TEST(KavoSaveFile, ReplacedFileKeepsItsPermissions) {
  TempDir dir;
  const auto file = dir.Path() / "song.qxt";
  WriteFileBytes(file, Keep);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(SaveFileReplacing(file.string(), [](TKavoStream& s) { return WriteText(s, "new"); }));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  const auto fresh = dir.Path() / "fresh.qxt";
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(SaveFileReplacing(fresh.string(), [](TKavoStream& s) { return WriteText(s, "new"); }));
  ::umask(mask);
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// Saving through a symbolic link replaces the file it names; the link stays a link.
TEST(KavoSaveFile, SaveThroughALinkReplacesTheFileItNames) {
  TempDir dir;
  const auto file = dir.Path() / "song.qxt";
  const auto link = dir.Path() / "current.qxt";
  WriteFileBytes(file, Keep);
  std::filesystem::create_symlink(file.filename(), link);
  ASSERT_TRUE(SaveFileReplacing(link.string(), [](TKavoStream& s) { return WriteText(s, "new"); }));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFileBytes(file), std::vector<uint8_t>({'n', 'e', 'w'}));
  EXPECT_EQ(FilesIn(dir.Path()), 2u);
}

// Devices and pipes are written in place (they cannot be replaced): /dev/null takes the bytes and
// stays a device, /dev/full refuses them and the save fails, a FIFO without a reader fails at
// once instead of waiting for one.
TEST(KavoSaveFile, DevicesAndPipesAreWrittenInPlace) {
  std::string why;
  EXPECT_TRUE(SaveFileReplacing("/dev/null", [](TKavoStream& s) { return WriteBlocks(s, 5000); }, &why)) << why;
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  for (auto save : {SaveFileReplacing, SaveFileReplacingDirect}) {
    why.clear();
    EXPECT_FALSE(save("/dev/full", [](TKavoStream& s) { return WriteBlocks(s, 5000); }, &why));
    EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
  }
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  TempDir dir;
  const auto fifo = dir.Path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  why.clear();
  EXPECT_FALSE(SaveFileReplacing(fifo.string(), [](TKavoStream& s) { return WriteText(s, "x"); }, &why));
  EXPECT_NE(why.find("No such device"), std::string::npos) << why;
  EXPECT_FALSE(SaveFileReplacing(dir.Path().string(), [](TKavoStream& s) { return WriteText(s, "x"); }));
}

}  // namespace

// A scratch file reads back what was written, leaves no name in its folder, and comes from the
// system's folder for temporary files when the target's folder does not exist.
TEST(KavoSaveFile, ScratchFilesHaveNoName) {
  TempDir dir;
  for (const std::string& target : {(dir / "take.wav").string(), (dir / "missing" / "take.wav").string()}) {
    std::string why;
    std::unique_ptr<TKavoFileStream> scratch = CreateScratchFile(target, &why);
    ASSERT_NE(scratch, nullptr) << why;
    const std::vector<uint8_t> bytes(200000, 0x5A);
    ASSERT_EQ(scratch->Write(bytes.data(), int32_t(bytes.size())), int32_t(bytes.size()));
    ASSERT_EQ(scratch->Seek(0), 0);
    std::vector<uint8_t> back(bytes.size());
    EXPECT_EQ(scratch->Read(back.data(), int32_t(back.size())), int32_t(back.size()));
    EXPECT_EQ(back, bytes);
    EXPECT_FALSE(scratch->Failed());
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

}  // namespace kavoSaveFileTestUnit
