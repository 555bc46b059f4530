// The text screen drawn by the CPU renderer into a real X window: a screenshot of the window taken
// by another X client (ImageMagick's import) shows exactly the picture the device reads back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "Internal/State/Globals.h"
#include "Internal/Render/PaletteTypes.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "Platform/ShellX11.h"
#include "ScreenShot.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace shellX11ScreenTestUnit {

namespace {

TEST(ShellX11ScreenTest, WindowShowsTheCPUDevicesFrame) {
  KAVO_REQUIRE_DISPLAY();
  KAVO_REQUIRE_PROGRAM("import");
  KAVO_REQUIRE_PROGRAM("xdotool");
  Platform::TShellX11 shell;
  Platform::TShellListenerNone quiet;
  ASSERT_TRUE(shell.ProgramInit(quiet, 640, 400)) << shell.LastError;
  const Platform::TShellNativeWindow native = shell.ProgramNativeWindow();
  Globals::UseHighResolutionFont = false;
  ASSERT_TRUE(Globals::InitFont(""));
  // The CPU device even where Vulkan could present: this is the window's picture without a GPU.
  KavoRHIRegisterGPUDevice("", nullptr);
  ScreenCapture::Open({TKavoRHIWindowSystem(native.Kind), native.Display, native.Window},
                      [&](const uint32_t* p, int32_t w, int32_t h, const std::vector<TKavoRHIRect>*) {
                        shell.ProgramPresentPixels(p, w, h);
                      });
  ASSERT_TRUE(KavoRHI::RHI);
  ASSERT_EQ(KavoRHI::RHI->Capabilities.BackendName, "the CPU renderer");
  const TPalette& palette = PredefinedPalettes[DefaultPredefinedPalette].Palette;
  const std::string rows[] = {"KavoTracker on X11", "Pattern 00  Row 3F  C-4 01 v40 A0F", "The quick brown fox"};
  ScreenCapture::TPicture picture;
  ASSERT_TRUE(ScreenCapture::Frame(
      [&] {
        for (int r = 0; r < 50; ++r)
          for (int c = 0; c < 80; ++c) {
            uint8_t g = uint8_t((r * 80 + c) % 256);
            if (r < 3) g = size_t(c) < rows[r].size() ? uint8_t(rows[r][size_t(c)]) : ' ';
            Globals::DrawChar(g, c, r, 3, r == 0 ? 1 : 0);
          }
      },
      picture));
  // Nothing of another window may cover the one photographed.
  ASSERT_EQ(kavotest::RunCommand("xdotool windowraise " + std::to_string(shell.WindowId())), 0);
  shell.ProgramHandleEvents();
  // The device put the frame into the window itself, when it finished it; a raised window is
  // drawn again from the last frame.
  ASSERT_EQ(picture.Width, 640);
  ASSERT_EQ(picture.Height, 400);

  const std::string path = ::testing::TempDir() + "kavo-x11-window-" + std::to_string(getpid()) + ".ppm";
  std::vector<uint32_t> shot;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(kavotest::ImportPicture("-window " + std::to_string(shell.WindowId()), path, shot, w, h));
  ASSERT_EQ(w, picture.Width);
  ASSERT_EQ(h, picture.Height);
  size_t differing = 0;
  for (size_t i = 0; i < shot.size(); ++i) differing += (shot[i] | 0xFF000000u) != (picture.Pixels[i] | 0xFF000000u);
  EXPECT_EQ(differing, 0u);
  // The frame is not blank: header, text and ground colours are all there.
  EXPECT_EQ(picture.At(picture.Width - 1, 0) | 0xFF000000u,
            uint32_t(palette[1].R | palette[1].G << 8 | palette[1].B << 16) | 0xFF000000u);
  if (const char* keep = std::getenv("KAVO_KEEP_SCREENSHOT"))
    kavotest::RunCommand("import -window " + std::to_string(shell.WindowId()) + " " + keep);
  ScreenCapture::Close();
  shell.ProgramDone();
}

}  // namespace

}  // namespace shellX11ScreenTestUnit
