// The settings page inside the program without a window: shown through the page table, its sound lists show
// the output that really runs, and the presented frame is kept as a picture.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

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

}  // namespace

}  // namespace mainCoreSettingsPageTestUnit
