// The sample and instrument library pages inside the program without a window: Ctrl+F3 and
// Ctrl+F4 show them through the page table, each lists its starting folder and draws its title,
// and the presented frames are kept as pictures.

#include <gtest/gtest.h>

#include <filesystem>

#include "Pages/FileBrowser.h"
#include "Internal/State/Globals.h"
#include "Main/MainCore.h"
#include "Pages/PageLoadInstrument.h"
#include "Pages/PageLoadSample.h"
#include "ProgramHarness.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace MainCoreLibraryPagesTestUnit {

namespace {

using MainCoreLibraryPagesTest = kavotest::ProgramHarness;

TEST_F(MainCoreLibraryPagesTest, CtrlF3AndCtrlF4ShowTheLibraryPagesOverTheirFolders) {
  ASSERT_TRUE(StartProgram());
  struct {
    uint32_t Key;
    int32_t Page;
    const char* Title;
    TCustomControl* (*List)();
    const char* Picture;
  } const pages[] = {
      {CPAL::ksF1 + 2, pnLoadSample, "Sample Library (Ctrl-F3)",
       [] { return PageLoadSample::PageLoadSampleFileListBox; }, "MainLoadSamplePage.png"},
      {CPAL::ksF1 + 3, pnLoadInstrument, "Instrument Library (Ctrl-F4)",
       [] { return PageLoadInstrument::PageLoadInstrumentFileListBox; }, "MainLoadInstrumentPage.png"},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.Title);
    program.Key(p.Key, CPAL::kmLeftCtrl);
    ASSERT_TRUE(PollUntil([&] {
      Globals::DoRedraw = true;
      return Globals::CurrentPage == p.Page && Globals::ActivePage == p.Title;
    }));
    // The first frame lists the starting folder: the program's own, which holds at least a file.
    ASSERT_TRUE(PollUntil([&] {
      Globals::DoRedraw = true;
      return p.List() != nullptr && !p.List()->Items.empty();
    }));
    const std::string path = kavotest::TestOutputPath(p.Picture);
    EXPECT_TRUE(ScreenCapture::SavePNG(path, {shell.Presented, shell.PresentedWidth, shell.PresentedHeight})) << path;
  }
}

}  // namespace

}  // namespace MainCoreLibraryPagesTestUnit
