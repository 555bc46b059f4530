#pragma once
// Shared helpers for the tests: where the shared test files are, temporary folders, file bytes.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace kavotest {

// While one lives, the leak checker of the sanitizer build does not count what is allocated: for a
// call into third-party code that is known to keep what it was given.
struct LeakCheckPause {
#if defined(__SANITIZE_ADDRESS__)
  LeakCheckPause() { __lsan_disable(); }
  ~LeakCheckPause() { __lsan_enable(); }
#else
  // Not trivial, so a pause that only lives for its scope is not an unused variable.
  LeakCheckPause() {}
  ~LeakCheckPause() {}
#endif
  LeakCheckPause(const LeakCheckPause&) = delete;
  LeakCheckPause& operator=(const LeakCheckPause&) = delete;
};

// True in the sanitizer builds (ASan+UBSan, TSan), whose code runs several times slower than the
// optimised build's. scripts/test runs every test in both, so a test whose cost is the length of
// what it plays (a corpus of whole songs rendered and compared with a reference player) may
// measure a shorter stretch here: every file is still read and played through, where a memory
// fault would show, and the optimised build measures the whole length. Each such test says what
// it shortens and why.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool SanitizerBuild = true;
#else
inline constexpr bool SanitizerBuild = false;
#endif

// What a test executable returns when every case that ran passed and at least one was skipped
// (TestMain.cpp); CTest lists such a suite as skipped (SKIP_RETURN_CODE of the suites' tests).
inline constexpr int SkippedExitCode = 77;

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

// A fresh folder that takes no new file, for tests of what a save or an export into it says. For
// a user it is a folder of mode 0555 (files made there fail with EACCES); root may write into any
// folder, so for root it is a tmpfs mounted read-only (EROFS), which needs the right to mount.
// Available() tells whether it could be made (and Why() why not); Error() is the errno that
// creating a file there gives. Removed when the object dies.
class ReadOnlyFolder {
public:
  ReadOnlyFolder();
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  bool Available() const { return error_ != 0; }
  const std::string& Why() const { return why_; }
  int Error() const { return error_; }
  std::filesystem::path operator/(const std::string& name) const { return dir_.Path() / name; }

private:
  TempDir dir_;
  bool mounted_ = false;
  int error_ = 0;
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

// Asks Done every few milliseconds until it holds, for a test that waits for another thread or a
// child process to reach a state (a count reached, a flag seen, a file written); false when it
// still does not hold after Limit, a bound that only a hang reaches (a loaded machine under a
// sanitizer takes seconds for what a quiet one does in milliseconds).
bool WaitUntil(const std::function<bool()>& Done, std::chrono::seconds Limit = std::chrono::seconds(60));

// Runs Body on a thread of its own and waits at most Limit for it to end: for tests of waits and
// shutdowns that a fault would turn into a hang. Limit is a bound on a hang, far above any build
// type's time (a speed goal belongs in a benchmark). A body still running at the limit fails the
// test and ends the process at once, naming What: the hung thread still uses the test's objects,
// so no later test could run safely, and the suite ends without waiting for its time-out.
void ExpectEndsWithin(std::chrono::seconds Limit, const char* What, const std::function<void()>& Body);

// Runs a shell command that makes the file Output from the file Input alone: a reference player's
// rendering, which depends only on Input's bytes, the command's options and the program (the
// command's first word). Where KAVO_REFERENCE_CACHE names a folder (scripts/test gives all its
// builds one), a successful output is kept there under a key of those three, and a later run with
// the same key (the next build's tests) copies it instead of running the player again. Returns the
// command's exit status, 0 when the output came from the folder.
int RunReferenceCommand(const std::string& command, const std::filesystem::path& input,
                        const std::filesystem::path& output);

// Where a command-line tool of bench/tools is built (BUILD/bench/NAME, beside the tests' folder).
std::filesystem::path ToolPath(const std::string& name);

}  // namespace kavotest

// Every skip of a test goes through one of the macros below, so that a skip is never silent:
// CTest lists a suite that skipped a case as skipped, and scripts/test lists each skipped case
// with its reason.
//
// KAVO_REQUIRE(condition, why): something the test needs from the machine's setup (an installed
// package, a built tool, root for a tmpfs, the corpus). Without it the test is skipped with the
// reason; in CI (CI set in the environment), where scripts/setup installs everything, it fails.
// `why` may be a chain of stream insertions ("a" << b).
#define KAVO_REQUIRE(condition, why)   \
  do {                                 \
    if (!(condition)) {                \
      if (std::getenv("CI")) FAIL() << why; \
      GTEST_SKIP() << why;             \
    }                                  \
  } while (0)

// KAVO_REQUIRE_MACHINE(condition, why): something no setup can give the machine (a kernel device
// such as the ALSA sequencer, which a container without the kernel's module lacks). The test is
// skipped with the reason also in CI, where scripts/test lists it among the skipped cases.
#define KAVO_REQUIRE_MACHINE(condition, why) \
  do {                                       \
    if (!(condition)) GTEST_SKIP() << why;   \
  } while (0)

// Skips (or in CI fails) the current test when the shared corpus is missing.
#define KAVO_REQUIRE_CORPUS()                                   \
  do {                                                          \
    std::string kavo_why_;                                      \
    KAVO_REQUIRE(::kavotest::CorpusAvailable(kavo_why_), kavo_why_); \
  } while (0)

// Skips (or in CI fails) the current test when a command-line tool of bench/tools is not built.
#define KAVO_REQUIRE_TOOL(name) \
  KAVO_REQUIRE(std::filesystem::exists(::kavotest::ToolPath(name)), ::kavotest::ToolPath(name) << " is not built")

// Skips (or in CI fails) the current test when an external program is missing.
#define KAVO_REQUIRE_PROGRAM(prog) \
  KAVO_REQUIRE(::kavotest::HaveProgram(prog), (prog) << " is not installed (scripts/setup)")

// Skips (or in CI fails) the current test when a file the set-up installs is missing.
#define KAVO_REQUIRE_FILE(path)                                                          \
  do {                                                                                   \
    std::error_code kavo_error_;                                                         \
    KAVO_REQUIRE(std::filesystem::exists(path, kavo_error_),                             \
                 (path) << " is missing (scripts/setup installs it)");                   \
  } while (0)

// Skips (or in CI fails) the current test when no X display is given (scripts/test starts Xvfb
// and sets DISPLAY).
#define KAVO_REQUIRE_DISPLAY()                                                       \
  do {                                                                               \
    const char* kavo_display_ = std::getenv("DISPLAY");                              \
    KAVO_REQUIRE(kavo_display_ && *kavo_display_,                                    \
                 "DISPLAY is not set: this test needs an X server (Xvfb, scripts/test)"); \
  } while (0)
