#include "Engine/EngineUtils.h"
#include "Engine/Plugins/EngineStart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Engine/EngineConstants.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineUtilsTestUnit {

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

// The switches a child process runs the engine with: its command line as the program's entry
// would parse it, the word in KAVO_TEST_ENGINE_SWITCH after the program's name.
EngineUtils::TEngineSwitches ChildSwitches() {
  const char* word = std::getenv("KAVO_TEST_ENGINE_SWITCH");
  std::vector<std::string> arguments{"kavotracker"};
  if (word != nullptr && *word != 0) arguments.push_back(word);
  return EngineUtils::ParseEngineSwitches(arguments);
}

// The child process running the tests of Filter with XDG_DATA_HOME at the folder and the switch.
std::string ChildCommand(const std::filesystem::path& folder, const char* filter, const std::string& word) {
  return "XDG_DATA_HOME='" + folder.string() + "' KAVO_TEST_ENGINE_SWITCH='" + word + "' /proc/" +
         std::to_string(getpid()) + "/exe --gtest_also_run_disabled_tests --gtest_filter=" + filter;
}

// Run by the log tests in a child process, with and without the switch: the first line a process
// logs decides for the whole run, and other tests of this process log too.
TEST(EngineUtilsChild, DISABLED_WritesLines) {
  EngineUtils::SetEngineSwitches(ChildSwitches());
  EngineUtils::AddLog("first");
  EngineUtils::AddLog("second");
}

// The child process that writes two lines with XDG_DATA_HOME at the folder, with or without the switch.
std::string LogChildCommand(const std::filesystem::path& folder, bool withSwitch) {
  return ChildCommand(folder, "EngineUtilsChild.*", withSwitch ? "-LoG" : "") + " > /dev/null";
}

TEST(EngineUtils, LogWithoutSwitchEmptiesTheFileAndWritesNothing) {
  kavotest::TempDir dir;
  std::filesystem::create_directories(dir / "KavoTracker");
  kavotest::WriteFileBytes(dir / "KavoTracker" / "log.txt", {'o', 'l', 'd'});
  ASSERT_EQ(kavotest::RunCommand(LogChildCommand(dir.Path(), false)), 0);
  ASSERT_TRUE(std::filesystem::exists(dir / "KavoTracker" / "log.txt"));
  EXPECT_EQ(kavotest::ReadFileText(dir / "KavoTracker" / "log.txt"), "");
}

TEST(EngineUtils, LogWithSwitchAppendsLinesInAFreshFile) {
  kavotest::TempDir dir;
  // The folder does not exist yet: the log creates it.
  const std::string command = LogChildCommand(dir.Path(), true);
  ASSERT_EQ(kavotest::RunCommand(command), 0);
  EXPECT_EQ(kavotest::ReadFileText(dir / "KavoTracker" / "log.txt"), "first\nsecond\n");
  // A second run empties the file first.
  ASSERT_EQ(kavotest::RunCommand(command), 0);
  EXPECT_EQ(kavotest::ReadFileText(dir / "KavoTracker" / "log.txt"), "first\nsecond\n");
}

// Run by the next test in a child process, with and without the switch.
TEST(EngineUtilsInitChild, DISABLED_InitEngine) {
  EngineConstants::CPUCORES = 4;
  EngineConstants::DoPDC = true;
  EngineUtils::SetEngineSwitches(ChildSwitches());
  EngineUtils::InitEngine();
  std::printf("cores=%d pdc=%d\n", EngineConstants::CPUCORES, EngineConstants::DoPDC ? 1 : 0);
  EngineUtils::DoneEngine();
}

// Engine start-up fixes one core and takes latency compensation from "-pdc" in any case.
TEST(EngineUtils, InitEngineSetsCoresAndCompensationSwitch) {
  const std::pair<const char*, const char*> rows[] = {
      {"", "cores=1 pdc=0"}, {"-PDC", "cores=1 pdc=1"}, {"-pdc", "cores=1 pdc=1"}, {"-pdcx", "cores=1 pdc=0"}};
  for (const auto& [arguments, expected] : rows) {
    kavotest::TempDir dir;
    const std::string command =
        ChildCommand(dir.Path(), "EngineUtilsInitChild.*", arguments) + " > '" + (dir / "out.txt").string() + "'";
    ASSERT_EQ(kavotest::RunCommand(command), 0) << arguments;
    EXPECT_NE(kavotest::ReadFileText(dir / "out.txt").find(expected), std::string::npos) << arguments;
  }
}

// The entry's parse: "-log" and "-pdc" in any case and only whole; the last "--opl3log=" names
// the register log (exact case, an empty name is none); element 0 is the program itself.
TEST(EngineUtils, ParseEngineSwitches) {
  struct Case {
    std::vector<std::string> Arguments;
    bool Log, PDC;
    const char* OPL3LogFileName;
  };
  const Case cases[] = {
      {{"kavotracker"}, false, false, ""},
      {{}, false, false, ""},
      {{"kavotracker", "-LoG", "song.it"}, true, false, ""},
      {{"kavotracker", "-PDC", "-log"}, true, true, ""},
      {{"kavotracker", "-logx", "-pdcx", "log", "+pdc", "--log"}, false, false, ""},
      {{"-log"}, false, false, ""},
      {{"kavotracker", "--opl3log=first.txt", "song.it", "--opl3log=second.txt"}, false, false, "second.txt"},
      {{"kavotracker", "--opl3log="}, false, false, ""},
      {{"kavotracker", "--opl3log=a.txt", "--opl3log="}, false, false, ""},
      {{"--opl3log=program.txt"}, false, false, ""},
      {{"kavotracker", "-opl3log=x", "--OPL3LOG=y"}, false, false, ""},
  };
  for (const Case& c : cases) {
    const EngineUtils::TEngineSwitches switches = EngineUtils::ParseEngineSwitches(c.Arguments);
    const std::string where = c.Arguments.empty() ? "(none)" : c.Arguments.back();
    EXPECT_EQ(switches.Log, c.Log) << where;
    EXPECT_EQ(switches.PDC, c.PDC) << where;
    EXPECT_EQ(switches.OPL3LogFileName, c.OPL3LogFileName) << where;
    EXPECT_FALSE(switches.LeaveLogFile) << where;
  }
  // A plug-in's identification child leaves the log file of the program that started it alone
  // (a first start scans while the program logs).
  EXPECT_TRUE(EngineUtils::ParseEngineSwitches({"kavotracker", "--scanplugin", "/p/a.so", "/t/r.json"}).LeaveLogFile);
}

TEST(EngineUtils, AlignedBlocksAreAlignedAndFreed) {
  for (size_t alignment : {size_t{8}, size_t{16}, size_t{64}, size_t{4096}}) {
    void* block = nullptr;
    EngineUtils::AlignedGetMem(block, 1000, alignment);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << alignment;
    std::memset(block, 0xAB, 1000);  // the whole size is usable
    EngineUtils::AlignedFreeMem(block);
    EXPECT_EQ(block, nullptr);
  }
  void* none = nullptr;
  EngineUtils::AlignedFreeMem(none);
  EXPECT_EQ(none, nullptr);
}

TEST(EngineUtils, PathHelpers) {
  struct Row {
    const char* path;
    const char* corrected;
    char drive;
  };
  const Row rows[] = {
      {"", "", 'C'},
      {"/home/u", "/home/u/", 'C'},
      {"/home/u/", "/home/u/", 'C'},
      {"d:\\music", "d:\\music/", 'D'},
      {"  e:x", "  e:x/", 'E'},
      {"f:", "f:/", 'F'},
      {"g", "g/", 'C'},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(EngineUtils::CorrectFilePath(row.path), row.corrected) << row.path;
    EXPECT_EQ(EngineUtils::GetDriveLetter(row.path), row.drive) << row.path;
  }
}

TEST(EngineUtils, FindFileRecursiveSearchesTheFolderThenSubFoldersDepthFirst) {
  kavotest::TempDir dir;
  std::filesystem::create_directories(dir / "a" / "b");
  std::filesystem::create_directories(dir / "c");
  kavotest::WriteFileBytes(dir / "a" / "b" / "GM.DLS", {1});
  kavotest::WriteFileBytes(dir / "c" / "GM.DLS", {1});
  kavotest::WriteFileBytes(dir / "other.dls", {1});
  const std::string root = dir.Path().string();
  EXPECT_EQ(EngineUtils::FindFileRecursive(root, "*.DLS", "GM.DLS"), root + "/a/b/GM.DLS");
  EXPECT_EQ(EngineUtils::FindFileRecursive(root, "*.SF2", "GM.DLS"), "");
  EXPECT_EQ(EngineUtils::FindFileRecursive(root, "*", "missing"), "");
  kavotest::WriteFileBytes(dir / "GM.DLS", {1});
  EXPECT_EQ(EngineUtils::FindFileRecursive(root, "*", "GM.DLS"), root + "/GM.DLS");
  EXPECT_EQ(EngineUtils::FindFileRecursive(root + "/nothing", "*", "GM.DLS"), "");
}

TEST(EngineUtilsChild, DISABLED_PrintsDataPath) {
  std::printf("[%s]\n", EngineUtils::EngineWritableDataPath().c_str());
}

TEST(EngineUtils, WritableDataPathIsTheDataFolderOrTheProgramFolder) {
  kavotest::TempDir dir;
  const std::string exe = "/proc/" + std::to_string(getpid()) + "/exe";
  const std::string run = exe + " --gtest_also_run_disabled_tests --gtest_filter=EngineUtilsChild.DISABLED_PrintsDataPath";
  std::string output;
  ASSERT_EQ(kavotest::RunCommand("XDG_DATA_HOME='" + dir.Path().string() + "/x' " + run, &output), 0);
  EXPECT_NE(output.find("[" + dir.Path().string() + "/x/KavoTracker/]"), std::string::npos) << output;
  EXPECT_TRUE(std::filesystem::is_directory(dir / "x" / "KavoTracker"));
  // A data folder that cannot be made: the executable's folder.
  kavotest::WriteFileBytes(dir / "file", {1});
  output.clear();
  ASSERT_EQ(kavotest::RunCommand("XDG_DATA_HOME='" + dir.Path().string() + "/file' " + run, &output), 0);
  const std::string program = std::filesystem::read_symlink(exe).parent_path().string() + "/";
  EXPECT_NE(output.find("[" + program + "]"), std::string::npos) << output;
}

}  // namespace

}  // namespace engineUtilsTestUnit
