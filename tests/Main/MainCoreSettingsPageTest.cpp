// The settings page inside the program without a window: shown through the page table, its sound lists show
// the output that really runs, and the presented frame is kept as a picture.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "Globals.h"
#include "MainCore.h"
#include "PageSettings.h"
#include "PcmBackendNull.h"
#include "ScreenCapture.h"
#include "ShellNull.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace mainCoreSettingsPageTestUnit {

namespace {

using namespace std::chrono_literals;

class MainCoreSettingsPageTest : public ::testing::Test {
protected:
  void SetUp() override {
    sound.MakePcmBackend = [] { return std::make_unique<Platform::TPcmBackendNull>(); };
    sound.ConsoleWriteln = [](const std::string&) {};
  }
  void TearDown() override {
    if (Globals::ProgramShell != nullptr) MainCore::Finish();
    Globals::TerminateTracker = false;
  }
  bool PollUntil(const std::function<bool()>& Done) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
      MainCore::MainLoopPoll();
      if (Done()) return true;
    }
    return false;
  }

  kavotest::TempDir data;
  Platform::TShellNull shell{Platform::SystemClock()};
  MainCore::TSoundPlatform sound;
};

TEST_F(MainCoreSettingsPageTest, ThePageShowsTheRunningOutput) {
  const std::vector<std::string> arguments{"kavotracker"};
  Globals::StartUpGlobals(arguments, data.Path().string());
  ASSERT_TRUE(MainCore::Start(arguments, {&shell, nullptr, sound}));
  MainCore::MainLoopInit();
  MainCore::ShowPage(PageSettings::PageSettingsPageNr);
  ASSERT_TRUE(PollUntil([] { return Globals::CurrentPage == PageSettings::PageSettingsPageNr; }));
  // A still page draws only on request; each pass asks for a frame.
  const uint32_t framesBefore = Globals::Frames;
  ASSERT_TRUE(PollUntil([framesBefore] {
    Globals::DoRedraw = true;
    return Globals::Frames > framesBefore + 2;
  }));
  EXPECT_EQ(Globals::ActivePage, "Settings (Shift-F5)");
  // The null output stands in for ALSA, so the native mode runs and the mode list shows it.
  const TCustomListBox* modes = PageSettings::PageSettingsSoundOutputDeviceModeListBox;
  ASSERT_NE(modes, nullptr);
  ASSERT_GE(modes->ItemIndex, 0);
  EXPECT_EQ(modes->Items[size_t(modes->ItemIndex)], MainCore::SoundModeName(Globals::SoundMode));
  const std::string path = kavotest::TestOutputPath("MainSettingsPage.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, {shell.Presented, shell.PresentedWidth, shell.PresentedHeight})) << path;
}

}  // namespace

}  // namespace mainCoreSettingsPageTestUnit
