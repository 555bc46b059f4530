#include "Pages/PageLoadSaveModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Internal/Toolkit/CustomControls.h"
#include "Internal/Toolkit/Dialog.h"
#include "Internal/State/DirCache.h"
#include "Pages/FileBrowser.h"
#include "Internal/State/GlobalFiles.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsSettings.h"
#include "Internal/State/GlobalsState.h"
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

// A four-channel module of one empty pattern and one 32-byte sample, titled Title: the check
// thread identifies it as a song, so Return loads it whether or not the thread reached it yet.
std::vector<uint8_t> ModuleTestMOD(const std::string& Title) {
  std::vector<uint8_t> b(1084, 0);
  std::copy(Title.begin(), Title.end(), b.begin());
  b[20 + 22 + 1] = 16;  // sample 1: 16 words
  b[950] = 1;           // one order: pattern 0
  const std::string tag = "M.K.";
  std::copy(tag.begin(), tag.end(), b.begin() + 1080);
  b.resize(b.size() + 4 * 256 + 32, 0);
  return b;
}

// The page over a folder with two songs; the song is fresh (never loaded, not modified).
class PageLoadSaveModuleTest : public ::testing::Test {
protected:
  void SetUp() override {
    DirCache::InitDirCache(Cache.Path().string() + "/");
    Dialog::InitDialog();
    kavotest::WriteFileBytes(Dir / "a.mod", ModuleTestMOD("a"));
    kavotest::WriteFileBytes(Dir / "b.mod", ModuleTestMOD("b"));
    kavotest::WriteFileBytes(Other / "a.mod", ModuleTestMOD("other a"));
    Globals::SongFile.TrackFileName.clear();
    Globals::ToLoad.clear(), Globals::ToSave.clear();
    Globals::DoLoadTrack = Globals::DoSaveTrack = false;
    PageLoadSaveModule::InitPageLoadSaveModule();
    PageLoadSaveModule::Browser()->Directory = Dir.Path().string();
  }
  void TearDown() override {
    PageLoadSaveModule::DonePageLoadSaveModule();
    Dialog::DoneDialog();
    DirCache::DoneDirCache();
    Globals::CurrentPage = pnLoadModule;
    Globals::ToLoad.clear(), Globals::ToSave.clear();
    Globals::DoLoadTrack = Globals::DoSaveTrack = false;
  }
  std::string Folder() const { return Dir.Path().string() + "/"; }
  kavotest::TempDir Cache, Dir, Other;
};

// Typing on the file list searches; a key the list takes itself ends the typing, so the next
// letter starts a new search instead of adding to the old text.
TEST_F(PageLoadSaveModuleTest, TypingOnTheListSearchesAndAMoveStartsANewSearch) {
  Globals::CurrentPage = pnLoadModule;
  PageLoadSaveModule::ShowInitPageLoadSaveModule();
  TCustomControl* list = PageLoadSaveModule::PageLoadSaveModuleFileListBox;
  TCustomControl* search = PageLoadSaveModule::PageLoadSaveModuleSearchEdit;
  list->TakeFocus();
  const auto press = [](uint32_t Sym, uint32_t Unicode) {
    CPAL::TKeySym key;
    key.Pressed = true;
    key.Sym = Sym;
    key.Unicode = Unicode;
    PageLoadSaveModule::PageLoadSaveModuleHandleKeyPress(&key);
  };
  press('b', 'b');
  EXPECT_EQ(search->Text, "b");
  EXPECT_EQ(list->ItemIndex, 1);
  press('.', '.');
  EXPECT_EQ(search->Text, "b.") << "typed letters gather while the typing lasts";
  press(CPAL::ksUp, 0);
  EXPECT_EQ(list->ItemIndex, 0);
  press('b', 'b');
  EXPECT_EQ(search->Text, "b") << "after a move in the list the search starts anew";
  EXPECT_EQ(list->ItemIndex, 1);
}

TEST_F(PageLoadSaveModuleTest, AFreshSongLoadsTheListedFileAtOnce) {
  Globals::CurrentPage = pnLoadModule;
  PageLoadSaveModule::ShowInitPageLoadSaveModule();
  EXPECT_EQ(PageLoadSaveModule::PageLoadSaveModuleFileListBox->Items, (std::vector<std::string>{"a.mod", "b.mod"}));
  ModuleTestReturn(PageLoadSaveModule::PageLoadSaveModuleFileListBox);
  EXPECT_EQ(Globals::ToLoad, Folder() + "a.mod");
  EXPECT_TRUE(Globals::DoLoadTrack);
  EXPECT_EQ(Dialog::DialogCount, 0);
}

// A file the check thread found no song in gets the refusal dialog at once, and under its name the
// reason a load gives; the heading fits the reason (a damaged file is an invalid one, a letter is no
// song at all).
TEST_F(PageLoadSaveModuleTest, AFileNoReaderTakesShowsWhyUnderItsName) {
  std::filesystem::remove(Dir / "a.mod");
  std::filesystem::remove(Dir / "b.mod");
  kavotest::WriteFileBytes(Dir / "cut.xm", {'E', 'x', 't', 'e', 'n', 'd', 'e', 'd', ' ', 'M', 'o', 'd', 'u', 'l', 'e', ':', ' '});
  std::string letter;
  for (int i = 0; i < 100; ++i) letter += "a letter to a friend, not a song\n";
  kavotest::WriteFileBytes(Dir / "letter.mod", std::vector<uint8_t>(letter.begin(), letter.end()));
  Globals::CurrentPage = pnLoadModule;
  PageLoadSaveModule::ShowInitPageLoadSaveModule();
  ASSERT_EQ(PageLoadSaveModule::PageLoadSaveModuleFileListBox->Items, (std::vector<std::string>{"cut.xm", "letter.mod"}));
  FileBrowser::TFileBrowser& browser = *PageLoadSaveModule::Browser();
  ASSERT_TRUE(kavotest::WaitUntil([&] {
    browser.Enter();
    const bool visited = !browser.Unvisited(0) && !browser.Unvisited(1);
    browser.Leave();
    return visited;
  }));
  const struct {
    const char* Caption;
    std::vector<std::string> Detail;
  } rows[] = {
      {"\"cut.xm\" is an invalid or corrupt module file!",
       {"damaged XM file: cut short within its header (17 bytes of its 336", "bytes)"}},
      {"\"letter.mod\" is not a song this program reads!", {"not a song this program reads (no reader knows its format)"}},
  };
  for (int32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(rows[i].Caption);
    PageLoadSaveModule::PageLoadSaveModuleFileListBox->ItemIndex = i;
    ModuleTestReturn(PageLoadSaveModule::PageLoadSaveModuleFileListBox);
    EXPECT_FALSE(Globals::DoLoadTrack);
    ASSERT_EQ(Dialog::DialogCount, 1);
    EXPECT_EQ(Dialog::Dialogs[0].DialogBox->Caption, rows[i].Caption);
    EXPECT_EQ(Dialog::Dialogs[0].DialogBox->Detail, rows[i].Detail);
    Dialog::DialogDestroy();
  }
}

TEST_F(PageLoadSaveModuleTest, ALoadedSongAsksFirstAndCancelClearsTheRequest) {
  Globals::CurrentPage = pnLoadModule;
  Globals::SongFile.TrackFileName = "/somewhere/song.xm";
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
// A path typed into the file name: one within the listed folder, a whole path from "/", one from
// the home folder ("~"); each lists its folder and loads the file there. A folder that is not there
// is said in the status line, and the listing and the request stay as they were.
TEST_F(PageLoadSaveModuleTest, ATypedPathIsWithinTheFolderOrWholeFromTheRootOrTheHomeFolder) {
  std::filesystem::create_directories(Dir / "sub");
  kavotest::WriteFileBytes(Dir / "sub" / "c.mod", ModuleTestMOD("c"));
  const char* home = std::getenv("HOME");
  const std::string savedHome = home != nullptr ? home : "";
  setenv("HOME", Other.Path().string().c_str(), 1);
  Globals::CurrentPage = 2;
  PageLoadSaveModule::ShowInitPageLoadSaveModule();
  const std::string other = Other.Path().string() + "/";
  struct TRow {
    std::string Typed, Loads, Lists;
  };
  const TRow rows[] = {
      {"sub/c.mod", Folder() + "sub/c.mod", Folder() + "sub/"},
      {Folder() + "b.mod", Folder() + "b.mod", Folder()},
      {"~/a.mod", other + "a.mod", other},
      {"/no/such/folder/a.mod", "", other},
  };
  TCustomControl* name = PageLoadSaveModule::PageLoadSaveModuleFileNameEdit;
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Typed);
    Globals::ToLoad.clear();
    Globals::DoLoadTrack = false;
    Globals::FlashText.clear();
    name->Text = row.Typed;
    ModuleTestReturn(name);
    EXPECT_EQ(Globals::ToLoad, row.Loads);
    EXPECT_EQ(Globals::DoLoadTrack, !row.Loads.empty());
    EXPECT_EQ(Globals::CorrectFilePath(PageLoadSaveModule::Browser()->Directory), row.Lists);
    EXPECT_EQ(Globals::FlashText, row.Loads.empty() ? "No such folder: /no/such/folder/" : "");
  }
  EXPECT_EQ(PageLoadSaveModule::PageLoadSaveModuleFileListBox->Items, (std::vector<std::string>{"a.mod"}));
  if (home != nullptr) setenv("HOME", savedHome.c_str(), 1);
  else unsetenv("HOME");
}

TEST_F(PageLoadSaveModuleTest, SavingOverAFileAsksTwiceAndKeepsToTheListedFolder) {
  Globals::CurrentPage = pnSaveModule;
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
  EXPECT_EQ(kavotest::ReadFileBytes(Dir / "a.mod"), ModuleTestMOD("a"));
}

}  // namespace

}  // namespace PageLoadSaveModuleTestUnit
