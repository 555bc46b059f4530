// The program's frames in a window on the X server, on the device it chooses there.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Internal/State/Globals.h"
#include "Main/MainCore.h"
#include "Platform/PcmBackendNull.h"
#include "RHI/KavoRHIVulkan.h"
#include "Platform/ShellX11.h"
#include "TestSupport.h"

// The Vulkan driver (Mesa's software renderer here) keeps small allocations that no Vulkan call
// frees, and the loader unloads it before the leak check runs, so they cannot be suppressed by
// name. Leaks of our own Vulkan objects are caught by the validation layer instead.
extern "C" int __lsan_is_turned_off() { return 1; }

// Own scope: the test executables compile their files in batches.
namespace MainCoreFramePacingX11TestUnit {

// Frames drawn only where they differ from the picture shown (see MainCoreDrawTest.cpp for the same
// on the CPU renderer), in a window on the X server, on the device the program chooses there (Vulkan where it
// can present): its back buffers rotate, and each gets again what changed since it was drawn; the
// screen target moves the rows that scrolled.
TEST(MainCoreFramePacingX11Test, FramesDrawnWhereTheyDifferLeaveTheWindowsPictureOfAWholeRedraw) {
  KAVO_REQUIRE_DISPLAY();
  KAVO_REQUIRE_CORPUS();
  kavotest::TempDir data;
  Platform::TShellX11 shell;
  MainCore::TSoundPlatform sound;
  sound.MakePcmBackend = [] { return std::make_unique<Platform::TPcmBackendNull>(); };
  sound.ConsoleWriteln = [](const std::string&) {};
  const std::vector<std::string> arguments{"kavotracker",
                                           (kavotest::CorpusDir() / "tracker-songs" / "Fight2.it").string()};
  Globals::StartUpGlobals(arguments, data.Path().string());
  // The validation layer (with its synchronisation checks) watches the frames, moves included.
  KavoRHIVulkanValidation = true;
  KavoRHIVulkanValidationMessages = 0;
  struct TFinish {
    ~TFinish() {
      if (Globals::ProgramShell != nullptr) MainCore::Finish();
      Globals::TerminateTracker = Globals::DoTerminateTracker = false;
      KavoRHIVulkanValidation = false;
    }
  } finish;
  ASSERT_TRUE(MainCore::Start(arguments, {&shell, nullptr, sound}));
  if (dynamic_cast<TKavoRHIDeviceVulkan*>(KavoRHI::RHI.get()))
    ASSERT_TRUE(KavoRHIVulkanValidation) << "VK_LAYER_KHRONOS_validation is not installed (vulkan-validationlayers)";
  MainCore::MainLoopInit();
  for (int i = 0; i < 1000 && (Globals::DoLoadTrack || !Globals::Track); ++i) MainCore::MainLoopPoll();
  ASSERT_TRUE(Globals::Track && KavoRHI::RHI && Globals::ScreenRenderTarget);
  TKavoRHIDevice& device = *KavoRHI::RHI;
  if (auto* vulkan = dynamic_cast<TKavoRHIDeviceVulkan*>(&device)) vulkan->KeepPresentedPicture = true;
  Globals::DoPlaySong();
  int32_t partial = 0, moved = 0;  // frames drawn in part; of them, frames that moved scrolled rows
  // Long enough for a machine under a sanitizer and heavy load to show a few frames one row apart.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(45);
  for (int pass = 0; (partial < 12 || moved < 3) && std::chrono::steady_clock::now() < until; ++pass) {
    if (pass == 50) MainCore::ShowPage(pnInfo);
    const uint32_t shown = MainCore::FramesShown;
    MainCore::MainLoopPoll();
    if (MainCore::FramesShown == shown || MainCore::FrameShownRects.empty()) continue;
    ++partial;
    const bool movedRows = !MainCore::FrameShownMoves.empty();
    if (movedRows) ++moved;
    // Every frame that moved rows is compared, and every fourth of the others. A comparison takes
    // long on a loaded machine and the song plays on meanwhile: comparing every frame would leave
    // only frames many rows apart, which are drawn whole rather than moved.
    if (!movedRows && partial % 4 != 1) continue;
    std::vector<uint32_t> kept, whole, keptTarget, wholeTarget;
    int32_t tw = 0, th = 0;
    ASSERT_TRUE(device.ReadPixels(Globals::ScreenRenderTarget.get(), keptTarget, tw, th));
    int32_t w = 0, h = 0, w2 = 0, h2 = 0;
    ASSERT_TRUE(device.ReadPixels(device.AcquireBackBuffer(), kept, w, h));
    MainCore::FrameComposed = MainCore::FrameShown;
    MainCore::FrameShownValid = false;
    MainCore::ShowComposedFrame(*device.AcquireBackBuffer(), *Globals::ScreenRenderTarget, true);
    ASSERT_TRUE(device.ReadPixels(device.AcquireBackBuffer(), whole, w2, h2));
    ASSERT_EQ(w, w2);
    ASSERT_EQ(h, h2);
    ASSERT_TRUE(kept == whole) << "window after " << partial << " partial frames";
    ASSERT_TRUE(device.ReadPixels(Globals::ScreenRenderTarget.get(), wholeTarget, tw, th));
    ASSERT_TRUE(keptTarget == wholeTarget) << "screen target after " << partial << " partial frames";
  }
  Globals::DoStopPlayback();
  EXPECT_GE(partial, 12) << "frames drawn in part";
  EXPECT_GE(moved, 3) << "frames that moved scrolled rows";
  EXPECT_EQ(KavoRHIVulkanValidationMessages, 0u);
}

}  // namespace MainCoreFramePacingX11TestUnit
