// Starting outside programs: arguments reach the program as they are (no shell reads them), a
// blank command starts nothing, and finished children do not linger as zombies.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Platform/Shell.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace runProgramTestUnit {

namespace fs = std::filesystem;

namespace {

bool WaitFor(const std::function<bool()>& Done) { return kavotest::WaitUntil(Done); }

// The children of this process: all of them, or only those that have ended but were not collected.
int Children(bool zombiesOnly) {
  int n = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    int pid = 0;
    while (children >> pid) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      const size_t close = line.rfind(')');
      const bool zombie = close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
      if (zombie || !zombiesOnly) ++n;
    }
  }
  return n;
}

int Zombies() { return Children(true); }

TEST(RunProgramTest, ArgumentsReachTheProgramUnread) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("kavo-run-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // Quotes keep the blanks of one argument; ";", "$(...)" and "*" mean nothing.
  const std::string odd = (dir / "a;b $(touch x) *").string();
  ASSERT_TRUE(Platform::RunProgram("  touch ", "\"" + odd + "\" " + (dir / "plain").string()));
  EXPECT_TRUE(WaitFor([&] { return fs::exists(odd) && fs::exists(dir / "plain"); }));
  // Once every child of this process has ended (touch, or a shell and what it started), nothing
  // more can appear: then exactly the two files are there, and no "x".
  EXPECT_TRUE(WaitFor([] { return Zombies() == Children(false); }));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
  EXPECT_FALSE(fs::exists("x"));
  fs::remove_all(dir);
}

TEST(RunProgramTest, BlankCommandStartsNothingAndEndedChildrenAreReaped) {
  EXPECT_FALSE(Platform::RunProgram("", "anything"));
  EXPECT_FALSE(Platform::RunProgramEx(" \t ", "", 1));
  // A command that cannot be found still made a child (which ends with 127).
  EXPECT_TRUE(Platform::RunProgram("kavo-no-such-program-here", ""));
  // Two children that live long enough for both to be started before either ends (every call
  // collects the children that have ended so far).
  EXPECT_TRUE(Platform::RunProgram("sleep", "1"));
  EXPECT_TRUE(Platform::RunProgram("sleep", "1"));
  // Every child of the process has ended (an earlier test's too), so none can end after the
  // collecting call below.
  EXPECT_TRUE(WaitFor([] { return Zombies() >= 2 && Zombies() == Children(false); }));
  // The next call collects them.
  Platform::RunProgram("", "");
  EXPECT_EQ(Zombies(), 0);
}

}  // namespace

}  // namespace runProgramTestUnit
