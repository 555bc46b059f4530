// Saving through a temporary file: a new file and a replaced file hold the content; a writer that
// fails or throws, or a folder that does not exist, leaves the old file whole and nothing beside it.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "KavoSaveFile.h"
#include "KavoStream.h"
#include "TestSupport.h"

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

}  // namespace
