// The settings page inside the program without a window: shown through the page table, its sound lists show
// the output that really runs, and the presented frame is kept as a picture.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "Engine/EngineConstants.h"
#include "Engine/EngineUtils.h"
#include "Internal/State/Globals.h"
#include "Main/MainCore.h"
#include "Pages/PageSettings.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"
#include "WindowlessProgram.h"

// Own scope: the test executables compile their files in batches.
namespace mainCoreSettingsPageTestUnit {

namespace {

using MainCoreSettingsPageTest = kavotest::TWindowlessProgramTest;

TEST_F(MainCoreSettingsPageTest, ThePageShowsTheRunningOutput) {
  const std::vector<std::string> arguments{"kavotracker"};
  ASSERT_TRUE(program.Start(arguments));
  MainCore::ShowPage(pnSettings);
  ASSERT_TRUE(PollUntil([] { return Globals::CurrentPage == pnSettings; }));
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

// Delay compensation in playback starts as the settings keep it, or on for a run started with
// "-pdc" (which the entry passes to the engine), and the page shows what plays.
TEST(MainCoreSettingsPage, PlaybackCompensatesAsTheSettingsOrTheSwitchSay) {
  const struct {
    const char* Config;
    const char* Switch;
    bool On;
  } cases[] = {{"", "", false}, {"[audio]\nplugindelaycompensation=1\n", "", true}, {"", "-pdc", true},
               {"[audio]\nplugindelaycompensation=0\n", "-PDC", true}};
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.Config) + test.Switch);
    kavotest::TWindowlessProgram program;
    kavotest::WriteFileText((program.Data / "config.ini").string(), test.Config);
    std::vector<std::string> arguments{"kavotracker"};
    if (test.Switch[0] != '\0') arguments.push_back(test.Switch);
    EngineUtils::SetEngineSwitches(EngineUtils::ParseEngineSwitches(arguments));
    ASSERT_TRUE(program.Start(arguments));
    EXPECT_EQ(EngineConstants::DoPDC, test.On);
    ASSERT_NE(PageSettings::PageSettingsSoundPluginDelayCompensationToggle, nullptr);
    EXPECT_EQ(PageSettings::PageSettingsSoundPluginDelayCompensationToggle->Checked, test.On);
    program.Finish();
    EngineUtils::SetEngineSwitches({});
    EngineConstants::DoPDC = false;
  }
}

}  // namespace

}  // namespace mainCoreSettingsPageTestUnit
