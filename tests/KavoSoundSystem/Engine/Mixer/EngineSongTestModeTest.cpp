// The song test mode: its report lines for a corpus song, the answers for a missing file and for
// arguments without the switch, the default of four seconds, and "noprogram" on a song without
// plug-ins.

#include "Engine/Mixer/EngineSongTestMode.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineSongTestModeTestUnit {

namespace {

struct TRun {
  // 0 after a finished report, 1 when the song cannot be loaded, -1 when the arguments do not ask
  // for a song test.
  int Code;
  std::string Text;
};

// Passes the arguments as a command line, program name first, and collects the report in a string
// instead of printing it.
TRun RunSongTest(const std::vector<std::string>& arguments) {
  std::ostringstream out;
  const int code = SongTestMain(arguments, out);
  return {code, out.str()};
}

// True if some line begins with the given text. rfind with position 0 can match only at the line's
// start, so "peak:" in the middle of a line does not count, and whatever follows the prefix is
// left open.
bool HasLine(const std::string& text, const std::string& start) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(start, 0) == 0) return true;
  return false;
}

}  // namespace

TEST(SongTestMode, ReportsACorpusSong) {
  KAVO_REQUIRE_CORPUS();
  const std::string song = (kavotest::CorpusDir() / "tracker-songs" / "JUHO - Ihana paiva.xm").string();
  const TRun run = RunSongTest({"kavotracker", "--testsong", song, "1"});
  ASSERT_EQ(run.Code, 0) << run.Text;
  // The first entry is a std::string, so the others are spelled out as such: a braced list in a
  // range-for needs one common type.
  for (const std::string& start :
       {"song:   " + song, std::string("list:   "), std::string("load:   yes, \""), std::string("type:   3 (QXT is 6)"),
        std::string("instr:  TRUE"), std::string("chain:  3 operators"), std::string("        0 TEngineModularFinalOutOperator"),
        std::string("mixed:  "), std::string("played: order "), std::string("ops:    "), std::string("route:  "),
        std::string("peak:   ")})
    EXPECT_TRUE(HasLine(run.Text, start)) << start << "\n" << run.Text;
  // Searched in the whole text, as it does not open a line; the leading blank keeps "11 seconds"
  // from matching.
  EXPECT_NE(run.Text.find(" 1 seconds"), std::string::npos) << run.Text;
  EXPECT_EQ(run.Text.find("nothing came out"), std::string::npos) << run.Text;
}

TEST(SongTestMode, MissingFileAndAbsentSwitch) {
  const TRun missing = RunSongTest({"kavotracker", "--testsong", "/nonexistent/song.xm"});
  EXPECT_EQ(missing.Code, 1);
  EXPECT_TRUE(HasLine(missing.Text, "load:   no")) << missing.Text;

  const TRun absent = RunSongTest({"kavotracker", "--other", "x"});
  EXPECT_EQ(absent.Code, -1);
  EXPECT_TRUE(absent.Text.empty());
  // The switch with no song after it gets the same answer as no switch at all.
  EXPECT_EQ(RunSongTest({"kavotracker", "--testsong"}).Code, -1);
}

TEST(SongTestMode, SecondsDefaultAndNoProgram) {
  KAVO_REQUIRE_CORPUS();
  const std::string song = (kavotest::CorpusDir() / "tracker-songs" / "blue damage.mod").string();
  // "soon" is no number, so the length falls back to 4 seconds; "NoProgram" is still recognised
  // after it, in mixed case. A song without plug-ins is reported in the text and leaves the code
  // at 0.
  const TRun run = RunSongTest({"kavotracker", "--testsong", song, "soon", "NoProgram"});
  ASSERT_EQ(run.Code, 0) << run.Text;
  EXPECT_NE(run.Text.find(" 4 seconds"), std::string::npos) << run.Text;
  EXPECT_TRUE(HasLine(run.Text, "bent:   no, this song carries no plugin in its chain")) << run.Text;
}

}  // namespace engineSongTestModeTestUnit
