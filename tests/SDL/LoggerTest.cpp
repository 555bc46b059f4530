#include "SDL/Logger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loggerTestUnit {

namespace {

const std::string Start = "STATUS INFO : @  MSG : Starting Application IN : Initialization\r\n\n";
const std::string End = "STATUS INFO : @  MSG : Terminating Application IN : Finalization\r\n\n";

// The data folder is worked out once per process, so every run of the module goes in this test.
TEST(LoggerTest, ARunLeavesItsStartAndEndInTheDataFolder) {
  kavotest::TempDir home;
  ASSERT_EQ(::setenv("HOME", home.Path().c_str(), 1), 0);
  ASSERT_EQ(::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1), 0);
  const std::filesystem::path log = home / "data" / "KavoTracker" / "velmo64.log";

  Logger::InitLogger();
  ASSERT_NE(Logger::Log, nullptr);
  EXPECT_TRUE(Logger::Log->IsActive());
  EXPECT_EQ(Logger::Log->GetApplicationName(), "velmo64");
  EXPECT_EQ(Logger::Log->GetApplicationPath(), (home / "data" / "KavoTracker").string() + "/");
  EXPECT_EQ(kavotest::ReadFileText(log), Start);  // written at once, not at the end
  Logger::Log->LogWarning("low memory", "Mixer");
  Logger::Log->LogError("no device", "Sound");
  Logger::DoneLogger();
  EXPECT_EQ(Logger::Log, nullptr);
  EXPECT_EQ(kavotest::ReadFileText(log), Start +
                               "=== WARNING === : @  MSG : low memory IN : Mixer\r\n\n"
                               "*** ERROR *** : @  MSG : no device IN : Sound\r\n\n" +
                               End);

  // The next start empties the file first.
  Logger::InitLogger();
  Logger::DoneLogger();
  EXPECT_EQ(kavotest::ReadFileText(log), Start + End);
  Logger::DoneLogger();  // a second shut-down does nothing
  EXPECT_EQ(kavotest::ReadFileText(log), Start + End);
}

TEST(LoggerTest, AFolderThatCannotHoldTheFileLeavesTheLoggerInactive) {
  kavotest::TempDir dir;
  kavotest::WriteFileBytes(dir / "file", {1});
  // A regular file where the folder should be: not even root can create the log there.
  TLogger logger((dir / "file").string() + "/");
  EXPECT_FALSE(logger.IsActive());
  logger.LogStatus("Starting Application", "Initialization");
  logger.LogError("x", "y");
  logger.LogWarning("x", "y");
  EXPECT_FALSE(std::filesystem::exists(logger.GetFileName()));
}

}  // namespace

}  // namespace loggerTestUnit
