// The program as a user starts it, without a display: a damaged config.ini and a song named by a
// relative path; SIGTERM ends it within a bounded time with exit status 0, and the settings it
// writes are the file's readable values, its clamped values and the defaults, as Python's
// configparser reads them. The engine's switches reach the engine through the entry's parse.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "ConfigParserPeer.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace mainEntryTestUnit {

namespace {

TEST(MainEntryTest, WindowlessRunWithADamagedConfigurationEndsOnSIGTERMWithCleanSettings) {
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_PROGRAM("python3");
  kavotest::TempDir data;
  const std::filesystem::path config = data / "KavoTracker" / "config.ini";
  std::filesystem::create_directories(config.parent_path());
  std::string text =
      "[global]\nconfigured=1\nheadermeter=7\nscreenwidth=99999999\nkeyboardtype=-3\nclassicmode=maybe\n"
      "[audio]\nbufferlength=5\nbuffercount=1000\n"
      "[audiodevice]\nmode=48\nsamplerate=1000000000\nchannels=0\ndeviceguid={zzzz}\n"
      "[screen]\nscale=1e999\n";
  constexpr char binary[] = "\x01\x02junk=\xff\xfe\x80\n";
  text += std::string(binary, sizeof binary - 1);
  kavotest::WriteFileBytes(config, std::vector<uint8_t>(text.begin(), text.end()));

  const std::filesystem::path song = kavotest::CorpusDir() / "tracker-songs" / "Fight2.it";
  const std::filesystem::path output = data / "stdout.txt";
  kavotest::TChild program({KAVO_PROGRAM, "--windowless", std::filesystem::relative(song).string()},
                           {"XDG_DATA_HOME=" + data.Path().string(), "DISPLAY="}, output.string());
  ASSERT_GT(program.Pid, 0);
  // Ready once it names its sound output: its signal handlers are set before the sound starts.
  ASSERT_TRUE(kavotest::WaitUntil([&] { return kavotest::ReadFileText(output).find("Sound through ") != std::string::npos; }))
      << "the program did not name its sound output: " << kavotest::ReadFileText(output);
  ASSERT_EQ(program.Terminate(std::chrono::seconds(60)), 0) << "the program did not end cleanly on SIGTERM";

  const auto values = kavotest::ReadWithConfigParser(config);
  const std::pair<std::pair<const char*, const char*>, const char*> expected[] = {
      {{"global", "configured"}, "1"},
      {{"global", "headermeter"}, "2"},
      {{"global", "screenwidth"}, "16384"},
      {{"global", "keyboardtype"}, "0"},
      {{"global", "classicmode"}, "1"},  // not a number: the default
      {{"audio", "bufferlength"}, "10"},
      {{"audio", "buffercount"}, "100"},
      {{"audiodevice", "samplerate"}, "384000"},
      {{"audiodevice", "channels"}, "1"},
      {{"audiodevice", "deviceguid"}, "{00000000-0000-0000-0000-000000000000}"},
      {{"screen", "scale"}, "2.00"},
      {{"midiin", "pitchbenddepth"}, "12"},  // absent: the default
  };
  for (const auto& [where, value] : expected)
    EXPECT_EQ(kavotest::ConfigValue(values, where.first, where.second), value) << where.second;
  // A line the program does not know stays as it was.
  EXPECT_EQ(kavotest::ConfigValue(values, "screen", "\x01\x02junk"), "\xff\xfe\x80");
  // The start-up log holds the run's first and last entry.
  const std::vector<uint8_t> log = kavotest::ReadFileBytes(data / "KavoTracker" / "velmo64.log");
  EXPECT_EQ(std::string(log.begin(), log.end()),
            "STATUS INFO : @  MSG : Starting Application IN : Initialization\r\n\n"
            "STATUS INFO : @  MSG : Terminating Application IN : Finalization\r\n\n");
}

// The engine log of a run with "-log" and a song: it names the song loaded, and holds none of the
// ALSA library's configuration evaluation (on a machine without a sound card a dozen lines for
// every device the library opens), so that the program's own lines are most of it.
TEST(MainEntryTest, TheEngineLogNamesTheSongLoadedAndLeavesOutTheALSAConfiguration) {
  KAVO_REQUIRE_CORPUS();
  kavotest::TempDir data;
  const std::filesystem::path song = kavotest::CorpusDir() / "tracker-songs" / "Fight2.it";
  const std::filesystem::path output = data / "stdout.txt";
  kavotest::TChild program({KAVO_PROGRAM, "--windowless", "-log", song.string()},
                           {"XDG_DATA_HOME=" + data.Path().string(), "DISPLAY="}, output.string());
  ASSERT_GT(program.Pid, 0);
  const std::filesystem::path logFile = data / "KavoTracker" / "log.txt";
  ASSERT_TRUE(kavotest::WaitUntil([&] { return kavotest::ReadFileText(logFile).find("Song loaded: ") != std::string::npos; }))
      << "the program did not log the song";
  ASSERT_EQ(program.Terminate(std::chrono::seconds(60)), 0);
  const std::string log = kavotest::ReadFileText(logFile);
  EXPECT_NE(log.find("Song loaded: " + song.string() + " (\"FF1 : Battle Remix\")\n"), std::string::npos) << log;
  for (const char* noise : {"_snd_config_evaluate", "snd_func_", "parse_card", "snd_config_expand"})
    EXPECT_EQ(log.find(noise), std::string::npos) << noise << " in:\n" << log;
  // Each message of the library once, however many parts of the program met it.
  std::set<std::string> alsa;
  std::stringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("ALSA: ", 0) == 0) EXPECT_TRUE(alsa.insert(line).second) << line;
}

// What the command line alone decides: the usage text for "--help" (status 0) and for a switch
// the program does not know (status 2, on standard error); without a display and without
// "--windowless" the program says so and ends with status 1, leaving no settings behind.
TEST(MainEntryTest, UsageTextAndNoDisplay) {
  kavotest::TempDir data;
  const std::string run = "XDG_DATA_HOME='" + data.Path().string() + "' DISPLAY= '" + KAVO_PROGRAM + "'";
  const struct {
    const char* Arguments;
    int Status;
    const char* Says;
  } cases[] = {
      {" --help", 0, "usage: kavotracker"},
      {" -h 2>/dev/null", 0, "--windowless"},
      {" --frobnicate 2>&1", 2, "unknown switch --frobnicate"},
      {" --frobnicate 2>&1", 2, "usage: kavotracker"},
      {" 2>&1", 1, "no display found"},
  };
  for (const auto& c : cases) {
    std::string output;
    EXPECT_EQ(kavotest::RunCommand(run + c.Arguments, &output), c.Status) << c.Arguments << ": " << output;
    EXPECT_NE(output.find(c.Says), std::string::npos) << c.Arguments << ": " << output;
  }
  const std::filesystem::path config = data / "KavoTracker" / "config.ini";
  EXPECT_TRUE(!std::filesystem::exists(config) || std::filesystem::file_size(config) == 0) << "no settings written";
  EXPECT_FALSE(std::filesystem::exists(data / "KavoTracker" / "velmo64.log")) << "no run, no start-up log";
}

// "-LOG" (any case) fills the engine log and "--opl3log=" writes the song's chip register log;
// without them the log is emptied and no register log is written. An AdLib song is loaded, played
// for a second and freed by the song test mode, so the register log has writes in it.
TEST(MainEntryTest, EngineSwitchesReachTheEngineThroughTheEntry) {
  KAVO_REQUIRE_CORPUS();
  const std::string song = (kavotest::CorpusDir() / "adlib" / "ALLOYRUN.RAD").string();
  for (const bool withSwitches : {true, false}) {
    kavotest::TempDir data;
    const std::filesystem::path registers = data / "opl3.txt";
    std::filesystem::create_directories(data / "KavoTracker");
    kavotest::WriteFileBytes(data / "KavoTracker" / "log.txt", {'o', 'l', 'd'});
    const std::string switches = withSwitches ? " -LOG '--opl3log=" + registers.string() + "'" : "";
    std::string output;
    ASSERT_EQ(kavotest::RunCommand("XDG_DATA_HOME='" + data.Path().string() + "' DISPLAY= '" + KAVO_PROGRAM + "'" +
                                       switches + " --testsong '" + song + "' 1",
                                   &output),
              0)
        << output;
    const std::string logText = kavotest::ReadFileText(data / "KavoTracker" / "log.txt");
    if (!withSwitches) {
      EXPECT_EQ(logText, "");
      EXPECT_FALSE(std::filesystem::exists(registers));
      continue;
    }
    EXPECT_NE(logText.find("Initializing engine...\n"), std::string::npos) << logText;
    ASSERT_TRUE(std::filesystem::exists(registers));
    const std::string text = kavotest::ReadFileText(registers);
    EXPECT_EQ(text.rfind("# KavoTracker OPL3 register log, ", 0), 0u) << text.substr(0, 80);
    EXPECT_EQ(text.find(" 0 writes"), std::string::npos) << text.substr(0, 80);
  }
}

}  // namespace

}  // namespace mainEntryTestUnit
