#pragma once
// Shared helpers for the tests: where the shared test files are, temporary folders, file bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace kavotest {

// The shared corpus folder (tracker/, tracker-songs/, adlib/, broken/).
std::filesystem::path CorpusDir();

// The project's source folder (for test data and scripts kept beside the tests).
std::filesystem::path SourceDir();

// Where a test keeps a file for a person to look at (a picture of a page): the folder named by
// KAVO_TEST_OUTPUT_DIR, else the working folder.
inline std::string TestOutputPath(const std::string& Name) {
  const char* folder = std::getenv("KAVO_TEST_OUTPUT_DIR");
  return std::string(folder ? folder : ".") + "/" + Name;
}

// True when the corpus exists. In CI (CI set in the environment) a missing corpus is a hard
// failure; elsewhere the calling test is skipped with a message. Use through KAVO_REQUIRE_CORPUS.
bool CorpusAvailable(std::string& why);

// Every regular file below CorpusDir()/sub, sorted by path.
std::vector<std::filesystem::path> CorpusFiles(const std::string& sub);

// The files of CorpusFiles(sub) for each sub in turn whose extension, in lower case, is one of
// extensions (".mod").
std::vector<std::filesystem::path> CorpusFilesOfType(std::initializer_list<const char*> subs,
                                                     std::initializer_list<const char*> extensions);

// A fresh empty folder below the system temp folder, removed when the object dies.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

// A small tmpfs mounted on a fresh folder, for tests of what a full disk does to saves: the test
// puts its files there, then Fill() takes every byte left, so that further writes fail with
// ENOSPC. Unmounted and removed when the object dies, also when the test fails. Mounting needs
// root; Mounted() tells whether it worked (and Why() why not).
class FullFileSystem {
public:
  FullFileSystem();
  ~FullFileSystem();
  FullFileSystem(const FullFileSystem&) = delete;
  FullFileSystem& operator=(const FullFileSystem&) = delete;
  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  std::filesystem::path operator/(const std::string& name) const { return dir_.Path() / name; }
  // Writes a filler file until the file system refuses more; true when it did refuse.
  bool Fill();

private:
  TempDir dir_;
  bool mounted_ = false;
  std::string why_;
};

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
// The same as text: every byte as it stands (empty for a file that cannot be read).
std::string ReadFileText(const std::filesystem::path& path);
void WriteFileText(const std::filesystem::path& path, const std::string& text);

// True when a program is on PATH (for tests that compare with an external tool such as sox).
bool HaveProgram(const std::string& name);

// Runs a shell command, returns its exit status; its standard output goes to *output when given.
int RunCommand(const std::string& command, std::string* output = nullptr);

}  // namespace kavotest

// Skips (or in CI fails) the current test when the shared corpus is missing.
#define KAVO_REQUIRE_CORPUS()                                   \
  do {                                                          \
    std::string kavo_why_;                                      \
    if (!::kavotest::CorpusAvailable(kavo_why_)) {              \
      if (std::getenv("CI")) FAIL() << kavo_why_;               \
      GTEST_SKIP() << kavo_why_;                                \
    }                                                           \
  } while (0)

// Skips (or in CI fails) the current test when an external program is missing.
#define KAVO_REQUIRE_PROGRAM(prog)                                                  \
  do {                                                                              \
    if (!::kavotest::HaveProgram(prog)) {                                           \
      if (std::getenv("CI")) FAIL() << prog << " is not installed (scripts/setup)"; \
      GTEST_SKIP() << prog << " is not installed; run scripts/setup";               \
    }                                                                               \
  } while (0)

// Skips (or in CI fails) the current test when a file the set-up installs is missing.
#define KAVO_REQUIRE_FILE(path)                                                                 \
  do {                                                                                          \
    std::error_code kavo_error_;                                                                \
    if (!std::filesystem::exists(path, kavo_error_)) {                                          \
      if (std::getenv("CI")) FAIL() << (path) << " is missing (scripts/setup installs it)";     \
      GTEST_SKIP() << (path) << " is missing; run scripts/setup";                               \
    }                                                                                           \
  } while (0)

// Skips (or in CI fails) the current test when no X display is given (scripts/test starts Xvfb
// and sets DISPLAY).
#define KAVO_REQUIRE_DISPLAY()                                                                    \
  do {                                                                                            \
    const char* kavo_display_ = std::getenv("DISPLAY");                                           \
    if (!kavo_display_ || !*kavo_display_) {                                                      \
      if (std::getenv("CI")) FAIL() << "DISPLAY is not set: this test needs an X server (Xvfb)"; \
      GTEST_SKIP() << "DISPLAY is not set; start Xvfb or run scripts/test";                       \
    }                                                                                             \
  } while (0)
