#include "EngineUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "TestSupport.h"

namespace {

// Sets environment variables for one test and puts the old values back.
class TEnvironment {
public:
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old != nullptr, old != nullptr ? old : ""});
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~TEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->had) {
        setenv(it->name.c_str(), it->value.c_str(), 1);
      } else {
        unsetenv(it->name.c_str());
      }
    }
  }

private:
  struct TSaved {
    std::string name;
    bool had;
    std::string value;
  };
  std::vector<TSaved> saved_;
};

std::string FileText(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = kavotest::ReadFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

TEST(EngineUtils, DataFolderFollowsXDGThenHome) {
  struct Row {
    const char* xdg;
    const char* home;
    const char* folder;
  };
  const Row rows[] = {
      {"/data", "/home/u", "/data/KavoTracker/"},
      {"/data/", "/home/u", "/data/KavoTracker/"},
      {"", "/home/u", "/home/u/.local/share/KavoTracker/"},
      {nullptr, "/home/u/", "/home/u/.local/share/KavoTracker/"},
      {"relative/path", "/home/u", "/home/u/.local/share/KavoTracker/"},  // not absolute: ignored
  };
  for (const Row& r : rows) {
    TEnvironment env;
    env.Set("XDG_DATA_HOME", r.xdg);
    env.Set("HOME", r.home);
    EXPECT_EQ(EngineUtils::DataFolder(), r.folder) << (r.xdg ? r.xdg : "(unset)");
  }
}

// The only test in this process that writes to the log: its first call decides for the run.
TEST(EngineUtils, LogWithoutSwitchEmptiesTheFileAndWritesNothing) {
  kavotest::TempDir dir;
  TEnvironment env;
  env.Set("XDG_DATA_HOME", dir.Path().c_str());
  std::filesystem::create_directories(dir / "KavoTracker");
  kavotest::WriteFileBytes(dir / "KavoTracker" / "log.txt", {'o', 'l', 'd'});
  EngineUtils::AddLog("first");
  EngineUtils::AddLog("second");
  ASSERT_TRUE(std::filesystem::exists(dir / "KavoTracker" / "log.txt"));
  EXPECT_EQ(FileText(dir / "KavoTracker" / "log.txt"), "");
}

// Run by the next test in a child process started with the switch.
TEST(EngineUtilsChild, DISABLED_WritesLines) {
  EngineUtils::AddLog("first");
  EngineUtils::AddLog("second");
}

TEST(EngineUtils, LogWithSwitchAppendsLinesInAFreshFile) {
  kavotest::TempDir dir;
  // The folder does not exist yet: the log creates it.
  const std::string command = "XDG_DATA_HOME='" + dir.Path().string() +
                              "' /proc/" + std::to_string(getpid()) +
                              "/exe --gtest_also_run_disabled_tests --gtest_filter=EngineUtilsChild.* -LoG";
  ASSERT_EQ(kavotest::RunCommand(command + " > /dev/null"), 0);
  EXPECT_EQ(FileText(dir / "KavoTracker" / "log.txt"), "first\nsecond\n");
  // A second run empties the file first.
  ASSERT_EQ(kavotest::RunCommand(command + " > /dev/null"), 0);
  EXPECT_EQ(FileText(dir / "KavoTracker" / "log.txt"), "first\nsecond\n");
}

}  // namespace
