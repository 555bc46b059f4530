// The program in a window on the X server, started with a song as a user starts it: a picture of
// the screen taken by another X client shows the header with the song's name, drawn as the CPU
// renderer draws those cells; the program ends on SIGTERM within a bounded time and writes its
// settings.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <thread>

#include "Internal/Toolkit/CellCapture.h"
#include "Internal/State/Globals.h"
#include "Main/MainCore.h"
#include "Internal/Render/PaletteTypes.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "ScreenShot.h"
#include "ChildProcess.h"
#include "TestSupport.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace mainX11TestUnit {

namespace {

using namespace std::chrono_literals;

// The window's id, once a window with the program's title is there.
std::string FindWindow(std::chrono::seconds Limit) {
  const auto until = std::chrono::steady_clock::now() + Limit;
  while (std::chrono::steady_clock::now() < until) {
    std::string out;
    if (kavotest::RunCommand("xdotool search --name '^KavoTracker$' 2>/dev/null", &out) == 0 && !out.empty())
      return out.substr(0, out.find('\n'));
    std::this_thread::sleep_for(200ms);
  }
  return {};
}

// Equal colours, but for the last bit of rounding where a glyph's smoothed edge is blended: the
// GPU back-end and the CPU renderer round those mixes apart by one step.
bool Near(uint32_t A, uint32_t B) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(int((A >> shift) & 255) - int((B >> shift) & 255)) > 2) return false;
  return true;
}

// The song's name as the IT format stores it: 26 bytes at offset 4, ended by the first zero.
std::string ITSongName(const std::filesystem::path& File) {
  const std::vector<uint8_t> bytes = kavotest::ReadFileBytes(File);
  std::string name;
  for (size_t i = 4; i < 30 && i < bytes.size() && bytes[i] != 0; ++i) name += char(bytes[i]);
  return name;
}

TEST(MainX11Test, TheWindowShowsTheHeaderWithTheSongsName) {
  KAVO_REQUIRE_DISPLAY();
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_PROGRAM("import");
  KAVO_REQUIRE_PROGRAM("xdotool");
  const std::filesystem::path song = kavotest::CorpusDir() / "tracker-songs" / "Fight2.it";
  const std::string name = ITSongName(song);
  ASSERT_EQ(name, "FF1 : Battle Remix");

  // The header as the CPU renderer draws its cells, and the cells themselves.
  // The settings of a first start: high-resolution font, smooth textures, the default palette.
  Globals::UseHighResolutionFont = true;
  Globals::DoTextureInterpolation = true;
  Globals::DoFBOTextureInterpolation = true;
  Globals::InitPalette(DefaultPredefinedPalette);
  ASSERT_TRUE(Globals::InitFont(""));
  Globals::CalculateScreenRatios();
  ScreenCapture::Open();
  ASSERT_TRUE(KavoRHI::RHI);
  Globals::Track = std::make_unique<TEngineTrack>();
  Globals::Track->Name = name;
  Globals::SongFile.TrackFileName = song.string();
  TCellCapture cells(kavotest::ScreenPaletteColours(), 80, 50);
  cells.Attach(*Globals::SpriteAtlasBatch);
  ScreenCapture::TPicture reference;
  ASSERT_TRUE(ScreenCapture::Frame(
      [] {
        Globals::DrawBackground();
        Globals::DrawInfoConst();
        Globals::DrawBorder();
      },
      reference));
  cells.Detach();
  Globals::Track.reset();
  Globals::SongFile.TrackFileName.clear();
  ScreenCapture::Close();
  EXPECT_EQ(cells.Text(12, 3, int32_t(name.size())), name);
  EXPECT_EQ(cells.Cell(12, 3).Fg, 5);
  EXPECT_EQ(cells.Text(2, 3, 9), "Song Name");
  ASSERT_EQ(reference.Width, 640);

  kavotest::TempDir data;
  // The Vulkan driver keeps memory it never frees; the program's own leaks are found by the
  // window-less tests, which draw with the CPU renderer.
  kavotest::TChild program({KAVO_PROGRAM, song.string()},
                 {"XDG_DATA_HOME=" + data.Path().string(),
                  "ASAN_OPTIONS=abort_on_error=1:detect_leaks=0:strict_string_checks=1"});
  ASSERT_GT(program.Pid, 0);
  const std::string window = FindWindow(60s);
  ASSERT_FALSE(window.empty()) << "no window appeared";
  kavotest::RunCommand("xdotool windowraise " + window);

  // The title rows and the song's and file's names. The song loads in the first passes; the
  // picture is taken again until it shows them or the time is up. (The rest of the header shows
  // the song's instruments and the sound device's playing state, which the reference lacks.)
  const int32_t headerHeight = 5 * 8, namesTop = 3 * 8, namesWidth = 37 * 8;
  const std::string shotFile = (data / "shot.ppm").string();
  std::vector<uint32_t> shot;
  int32_t w = 0, h = 0;
  size_t differing = 0;
  const auto until = std::chrono::steady_clock::now() + 60s;
  do {
    // The pointer low in the window, so that the program's own cursor stays out of the header;
    // moved on every try, since a move made before the window is on screen is lost.
    kavotest::RunCommand("xdotool mousemove --window " + window + " 600 380");
    std::this_thread::sleep_for(300ms);
    std::string geometry;
    ASSERT_EQ(kavotest::RunCommand("xdotool getwindowgeometry --shell " + window, &geometry), 0);
    auto value = [&](const std::string& key) {
      const size_t at = geometry.find(key + "=");
      return at == std::string::npos ? 0 : std::atoi(geometry.c_str() + at + key.size() + 1);
    };
    const std::string crop = "640x400+" + std::to_string(value("X")) + "+" + std::to_string(value("Y"));
    ASSERT_TRUE(kavotest::ImportPicture("-window root -crop " + crop, shotFile, shot, w, h));
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 400);
    differing = 0;
    for (int32_t y = 0; y < headerHeight; ++y)
      for (int32_t x = 0; x < (y < namesTop ? w : namesWidth); ++x)
        differing += !Near(shot[size_t(y) * w + x], reference.At(x, y));
  } while (differing != 0 && std::chrono::steady_clock::now() < until);
  EXPECT_EQ(differing, 0u) << "the window's header differs from the CPU renderer's in " << differing << " pixels";
  if (const char* keep = std::getenv("KAVO_KEEP_SCREENSHOT")) {
    ScreenCapture::TPicture picture{shot, w, h};
    ScreenCapture::SavePNG(keep, picture);
  }

  EXPECT_EQ(program.Terminate(60s), 0) << "the program did not end within a minute of SIGTERM";
  EXPECT_TRUE(std::filesystem::exists(data / "KavoTracker" / "config.ini"));
}

}  // namespace

}  // namespace mainX11TestUnit
