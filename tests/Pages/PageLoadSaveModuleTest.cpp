#include "PageLoadSaveModule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CustomControls.h"
#include "Dialog.h"
#include "DirCache.h"
#include "GlobalsSettings.h"
#include "GlobalsState.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace PageLoadSaveModuleTestUnit {

namespace {

void ModuleTestReturn(TCustomControl* Control) {
  CPAL::TKeySym key;
  key.Pressed = true;
  key.Sym = CPAL::ksReturn;
  Control->TakeFocus();
  PageLoadSaveModule::Controls()->HandleKey(&key);
}

void ModuleTestAnswer(uint32_t Sym) {
  CPAL::TKeySym key;
  key.Pressed = true;
  key.Sym = Sym;
  Dialog::DialogHandleKeyPress(&key);
}

// The page over a folder with two songs; the song is fresh (never loaded, not modified).
class PageLoadSaveModuleTest : public ::testing::Test {
protected:
  void SetUp() override {
    DirCache::InitDirCache(Cache.Path().string() + "/");
    Dialog::InitDialog();
    kavotest::WriteFileBytes(Dir / "a.mod", {1});
    kavotest::WriteFileBytes(Dir / "b.mod", {2});
    kavotest::WriteFileBytes(Other / "a.mod", {3});
    Globals::CurrentTrackFileName.clear();
    Globals::ToLoad.clear(), Globals::ToSave.clear();
    Globals::DoLoadTrack = Globals::DoSaveTrack = false;
    PageLoadSaveModule::InitPageLoadSaveModule();
    PageLoadSaveModule::Browser()->Directory = Dir.Path().string();
  }
  void TearDown() override {
    PageLoadSaveModule::DonePageLoadSaveModule();
    Dialog::DoneDialog();
    DirCache::DoneDirCache();
    Globals::CurrentPage = 2;
    Globals::ToLoad.clear(), Globals::ToSave.clear();
    Globals::DoLoadTrack = Globals::DoSaveTrack = false;
  }
  std::string Folder() const { return Dir.Path().string() + "/"; }
  kavotest::TempDir Cache, Dir, Other;
};

TEST_F(PageLoadSaveModuleTest, AFreshSongLoadsTheListedFileAtOnce) {
  Globals::CurrentPage = 2;
  PageLoadSaveModule::ShowInitPageLoadSaveModule();
  EXPECT_EQ(PageLoadSaveModule::PageLoadSaveModuleFileListBox->Items, (std::vector<std::string>{"a.mod", "b.mod"}));
  ModuleTestReturn(PageLoadSaveModule::PageLoadSaveModuleFileListBox);
  EXPECT_EQ(Globals::ToLoad, Folder() + "a.mod");
  EXPECT_TRUE(Globals::DoLoadTrack);
  EXPECT_EQ(Dialog::DialogCount, 0);
}

TEST_F(PageLoadSaveModuleTest, ALoadedSongAsksFirstAndCancelClearsTheRequest) {
  Globals::CurrentPage = 2;
  Globals::CurrentTrackFileName = "/somewhere/song.xm";
  PageLoadSaveModule::ShowInitPageLoadSaveModule();
  ModuleTestReturn(PageLoadSaveModule::PageLoadSaveModuleFileListBox);
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Globals::ToLoad, Folder() + "a.mod");
  EXPECT_FALSE(Globals::DoLoadTrack);
  ModuleTestAnswer(CPAL::ksEscape);
  EXPECT_TRUE(Globals::ToLoad.empty());
  EXPECT_FALSE(Globals::DoLoadTrack);
}

// Overwriting asks twice, the second time with Cancel focused: Return twice saves nothing. The
// target is in the listed folder even while another folder is typed into the directory edit.
TEST_F(PageLoadSaveModuleTest, SavingOverAFileAsksTwiceAndKeepsToTheListedFolder) {
  Globals::CurrentPage = 3;
  PageLoadSaveModule::ShowInitPageLoadSaveModule();
  TCustomControl* directory = PageLoadSaveModule::PageLoadSaveModuleDirectoryEdit;
  directory->Text = Other.Path().string() + "/";
  directory->OnChange(directory);
  ModuleTestReturn(PageLoadSaveModule::PageLoadSaveModuleFileListBox);
  EXPECT_EQ(Globals::ToSave, Folder() + "a.mod");
  ASSERT_EQ(Dialog::DialogCount, 1);
  ModuleTestAnswer(CPAL::ksReturn);
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_FALSE(Globals::DoSaveTrack);
  ModuleTestAnswer(CPAL::ksReturn);
  EXPECT_FALSE(Globals::DoSaveTrack);
  EXPECT_TRUE(Globals::ToSave.empty());
  EXPECT_EQ(kavotest::ReadFileBytes(Dir / "a.mod"), std::vector<uint8_t>{1});
}

}  // namespace

}  // namespace PageLoadSaveModuleTestUnit
