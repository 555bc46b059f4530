// The program in a window that goes away from outside, as xkill-like tools and some window managers
// make it go: the window destroyed by another client, or the program's connection cut off by the
// server (what xkill asks for). Either way the program ends as a close does: exit status 0, its
// settings written, and its unsaved edits in the recovery file; an edit typed just before the
// window is destroyed is there too.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "Engine/Playback/EngineTrack.h"
#include "SineSong.h"
#include "TestSupport.h"

// kavo-test-link: x11
// The test closes the window as another X client; Xlib's macros would clash with the program's
// names, so its header comes last.
#include <X11/Xlib.h>

// Own scope: the test executables compile their files in batches.
namespace mainWindowGoneX11TestUnit {

namespace {

using namespace std::chrono_literals;

// The window's id, once a window with the program's title is there; 0 when none came.
::Window FindProgramWindow(std::chrono::seconds Limit) {
  const auto until = std::chrono::steady_clock::now() + Limit;
  while (std::chrono::steady_clock::now() < until) {
    std::string out;
    if (kavotest::RunCommand("xdotool search --name '^KavoTracker$' 2>/dev/null", &out) == 0 && !out.empty())
      return ::Window(std::strtoul(out.c_str(), nullptr, 10));
    std::this_thread::sleep_for(200ms);
  }
  return 0;
}

// The note of channel 0, row Row of pattern 0 in the song file; -1 when it does not load.
int32_t NoteAt(const std::filesystem::path& File, int32_t Row) {
  TEngineTrack song;
  if (!song.LoadFromFile(File.string()) || !song.Patterns[0]) return -1;
  return song.Patterns[0]->HoleNote(Row, 0).Note;
}

// The exit status once the program has ended, within Limit; none when it has not.
std::optional<int> WaitForEnd(kavotest::TChild& Program, std::chrono::seconds Limit) {
  const auto until = std::chrono::steady_clock::now() + Limit;
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    if (waitpid(Program.Pid, &status, WNOHANG) == Program.Pid) {
      Program.Pid = -1;
      return status;
    }
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

TEST(MainWindowGoneX11Test, AWindowDestroyedOrCutOffEndsTheProgramAsACloseDoes) {
  KAVO_REQUIRE_DISPLAY();
  KAVO_REQUIRE_PROGRAM("xdotool");
  struct TCase {
    const char* Name;
    void (*Close)(Display* Other, ::Window Window);
    bool LastEditKept;  // a cut connection may lose the events the server had not sent yet
  };
  const TCase cases[] = {
      {"destroyed", [](Display* Other, ::Window Window) { XDestroyWindow(Other, Window); }, true},
      {"cut off", [](Display* Other, ::Window Window) { XKillClient(Other, Window); }, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    kavotest::TempDir folder, data;
    const std::filesystem::path song = folder / "song.qxt";
    kavotest::WriteSineSong(song, {});
    const std::filesystem::path recovery = data / "KavoTracker" / "recovery.qxt";
    // The Vulkan driver keeps memory it never frees; the program's own leaks are found by the
    // window-less tests.
    // The engine log says when the song is loaded: keys typed before would go to the page the load
    // then leaves.
    kavotest::TChild program({KAVO_PROGRAM, song.string(), "-log"},
                             {"XDG_DATA_HOME=" + data.Path().string(),
                              "ASAN_OPTIONS=abort_on_error=1:detect_leaks=0:strict_string_checks=1"});
    ASSERT_GT(program.Pid, 0);
    const ::Window window = FindProgramWindow(60s);
    ASSERT_NE(window, 0u) << "no window appeared";
    const std::string id = std::to_string(window);
    const auto loadedBy = std::chrono::steady_clock::now() + 60s;
    while (kavotest::ReadFileText(data / "KavoTracker" / "log.txt").find("Song loaded") == std::string::npos &&
           std::chrono::steady_clock::now() < loadedBy)
      std::this_thread::sleep_for(50ms);
    ASSERT_NE(kavotest::ReadFileText(data / "KavoTracker" / "log.txt").find("Song loaded"), std::string::npos);
    // An edit through the keys: the pattern editor, "w" on row 0 (note 63).
    ASSERT_EQ(kavotest::RunCommand("xdotool windowraise " + id + " windowfocus --sync " + id + " 2>&1"), 0);
    ASSERT_EQ(kavotest::RunCommand("xdotool key F2 w 2>&1"), 0);
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (NoteAt(recovery, 0) != 63 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
    ASSERT_EQ(NoteAt(recovery, 0), 63) << "the edit was not kept";
    // Another edit, "e" on row 1 (note 65), which the server sends before it tells of the window's
    // end; then the window goes.
    ASSERT_EQ(kavotest::RunCommand("xdotool key e 2>&1"), 0);
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    c.Close(other, window);
    XSync(other, False);
    XCloseDisplay(other);

    const std::optional<int> status = WaitForEnd(program, 30s);
    ASSERT_TRUE(status.has_value()) << "the program went on without its window";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_TRUE(std::filesystem::exists(data / "KavoTracker" / "config.ini"));
    EXPECT_EQ(NoteAt(recovery, 0), 63);
    if (c.LastEditKept) EXPECT_EQ(NoteAt(recovery, 1), 65);
  }
}

}  // namespace

}  // namespace mainWindowGoneX11TestUnit
