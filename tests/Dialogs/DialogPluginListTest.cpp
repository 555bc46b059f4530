// The "Plugins Found" dialog: the columns fitted to the 80-column screen (names cut at 28, paths
// shortened from the left), the dialog's size for long lists, the ways it closes without touching
// the scan result, and its screen kept as a PNG.

#include <gtest/gtest.h>

#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogPluginList.h"
#include "Engine/Plugins/EnginePluginScanner.h"
#include "Internal/State/Globals.h"
#include "TestSupport.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace DialogPluginListTestUnit {

namespace {

using namespace DialogPluginList;

// Opens the plugin list dialog over scan results built by hand and checks its rows, size, keys and
// refusals. The dialog reads the global PluginScanner, so the fixture puts a fresh scanner there,
// Hold fills it, and a test then calls ShowDialogPluginList and looks at the topmost dialog
// through List or sends it keys through Key. Scanner and screen are shared global state and go
// back in TearDown. The drawing test at the end has another base class and swaps the scanner
// itself.
TPluginScanItem Item(const std::string& Name, const std::string& Path, int32_t Format = PluginScanFormatVST2) {
  TPluginScanItem item;
  item.Name = Name;
  item.Path = Path;
  item.Format = Format;
  return item;
}

// The global scanner replaced by one holding Items for the test.
class DialogPluginListTest : public ::testing::Test {
protected:
  // The old scanner is moved out before the new one goes in, since assigning first would destroy
  // it. The screen is 640 pixels wide, the 80 columns that the width sums below count with.
  void SetUp() override {
    Saved = std::move(PluginScanner);
    PluginScanner = std::make_unique<TPluginScanner>();
    SavedScreen = Globals::MainScreen;
    Globals::MainScreen = {640, 400, 8};
    Dialog::InitDialog();
    Globals::FlashText.clear();
  }
  // Undoes SetUp in reverse: the dialogs end while the test's screen and scanner are still in
  // place. Moving Saved back then destroys the test's scanner.
  void TearDown() override {
    Dialog::DoneDialog();
    Globals::MainScreen = SavedScreen;
    PluginScanner = std::move(Saved);
  }
  void Hold(std::vector<TPluginScanItem> Items) {
    PluginScanner->Items = std::move(Items);
    // Count is a field of its own beside Items, so it has to be set along with them.
    PluginScanner->Count = int32_t(PluginScanner->Items.size());
  }
  // Finds the list box by its type in the topmost dialog, or gives nullptr when that dialog has
  // none. A dialog must be open: with DialogCount 0 the index would wrap to a huge number.
  TCustomListBox* List() const {
    for (TCustomControl* c : Dialog::Dialogs[size_t(Dialog::DialogCount - 1)].ControlList->Items)
      if (auto* list = dynamic_cast<TCustomListBox*>(c)) return list;
    return nullptr;
  }
  // Hands the key straight to the dialog code, with no event queue between, so its effect can be
  // checked right after the call.
  void Key(uint32_t Sym) {
    CPAL::TKeySym key;
    key.Pressed = true;
    key.Sym = Sym;
    Dialog::DialogHandleKeyPress(&key);
  }

  // Owns the program's scanner while a test runs; null if there was none.
  std::unique_ptr<TPluginScanner> Saved;
  TScreen SavedScreen;
};

// A path of exactly the given width stays whole: the first is 17 characters. At width 10 the three
// dots count too, which leaves the last 7 characters, "st/a.so". PadTo both fills up and cuts, so
// a column has the same width either way.
TEST_F(DialogPluginListTest, ShortenAndPad) {
  EXPECT_EQ(ShortenPath("/usr/lib/vst/a.so", 17), "/usr/lib/vst/a.so");
  EXPECT_EQ(ShortenPath("/usr/lib/vst/a.so", 10), "...st/a.so");
  EXPECT_EQ(ShortenPath("abcdefghij", 6), "...hij");
  EXPECT_EQ(PadTo("Gain", 6), "Gain  ");
  EXPECT_EQ(PadTo("Compressor", 4), "Comp");
}

TEST_F(DialogPluginListTest, ColumnsFitTheEightyColumnScreen) {
  const std::string longName(40, 'N');
  const std::string longPath = "/" + std::string(49, 'p');  // 50 characters
  Hold({Item(longName, longPath), Item("Verb", "/usr/lib/vst/verb.so", 7), Item("Clap", "/c.clap", PluginScanFormatCLAP)});
  ShowDialogPluginList();
  ASSERT_EQ(Dialog::DialogCount, 1);
  const TCustomListBox* list = List();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Items.size(), 3u);
  // Name width 28, so the path column is 80 - 14 - 28 - 6 = 32: "..." and the last 29 characters.
  EXPECT_EQ(list->Items[0], "VST2 " + std::string(28, 'N') + " ..." + std::string(29, 'p'));
  // "Verb" has 4 characters and 24 spaces fill it to 28, the width set by the long name in the
  // first row; one more space parts the columns.
  EXPECT_EQ(list->Items[1], "VST2 Verb" + std::string(24, ' ') + " /usr/lib/vst/verb.so") << "an unknown format shows VST2";
  EXPECT_EQ(list->Items[2], "CLAP Clap" + std::string(24, ' ') + " /c.clap");
  const Dialog::TDialog& d = Dialog::Dialogs[0];
  // The first row is the longest: 5 + 28 + 1 + 32 = 66 characters, so the dialog is 74 wide and
  // starts at column (80 - 74) / 2 = 3.
  EXPECT_EQ(d.Width, int32_t(list->Items[0].size()) + 8);
  // Three rows, 2 more for the box around them and 7 for the rest give 12. The same sum gives 22 +
  // 2 + 7 = 31 for the thirty plugins further down.
  EXPECT_EQ(d.Height, 5 + 7);
  EXPECT_EQ(list->Height, 3);
  EXPECT_EQ(d.X, (80 - d.Width) / 2);
}

TEST_F(DialogPluginListTest, ShortNamesKeepAColumnOfEight) {
  Hold({Item("Gain", "/g.so"), Item("Eq", "/e.so")});
  ShowDialogPluginList();
  ASSERT_NE(List(), nullptr);
  // The longest name has 4 characters, yet the column is 8 wide: 4 spaces of padding and 1 between
  // the columns make the 5 seen here.
  EXPECT_EQ(List()->Items[0], "VST2 Gain     /g.so");
}

TEST_F(DialogPluginListTest, ThirtyPluginsScrollInTwentyTwoLines) {
  std::vector<TPluginScanItem> items;
  for (int i = 0; i < 30; ++i) items.push_back(Item("Plugin " + std::to_string(i), "/p" + std::to_string(i) + ".so"));
  Hold(items);
  ShowDialogPluginList();
  EXPECT_EQ(Dialog::Dialogs[0].Height, 31);
  TCustomListBox* list = List();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Height, 22);
  EXPECT_EQ(Dialog::Dialogs[0].ControlList->FocusedControl, list);
  // The list has the focus from the start, so the keys reach it without a Tab or a click. 25 steps
  // from the first line end at index 25, below the 22 lines in view.
  for (int i = 0; i < 25; ++i) Key(CPAL::ksDown);
  EXPECT_EQ(list->ItemIndex, 25);
  Dialog::DrawDialog();  // the list scrolls to show its line
  EXPECT_GE(list->TopIndex, 25 - 21);
}

TEST_F(DialogPluginListTest, ReturnSpaceCloseAndEscapeCloseWithoutTouchingTheScan) {
  Hold({Item("Gain", "/g.so"), Item("Eq", "/e.so")});
  // A copy, not a reference, so that a change made by the dialog would show in the comparison at
  // the end.
  const TPluginScanItems before = PluginScanner->Items;
  // The dialog is opened anew for each key, so one key's close cannot hide that another did
  // nothing.
  for (uint32_t sym : {CPAL::ksReturn, CPAL::ksSpace, CPAL::ksKeypadEnter, CPAL::ksEscape}) {
    ShowDialogPluginList();
    ASSERT_EQ(Dialog::DialogCount, 1) << sym;
    Key(sym);
    EXPECT_EQ(Dialog::DialogCount, 0) << sym;
  }
  ShowDialogPluginList();
  TCustomControl* close = nullptr;
  for (TCustomControl* c : Dialog::Dialogs[0].ControlList->Items)
    if (c != nullptr && c->Caption == "Close") close = c;
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->Width, 11);
  // Calls the button's handler directly, as a press would. The handler closes the dialog, so close
  // must not be used after this.
  close->OnChange(close);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(PluginScanner->Items, before);
}

TEST_F(DialogPluginListTest, NothingToShow) {
  ShowDialogPluginList();
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(Globals::FlashText, "Nothing found yet, scan the plugin directories first");
  Globals::FlashText.clear();
  // With no scanner at all the dialog stays shut and says nothing, unlike an empty scan result.
  // The text was cleared just before, so the check cannot see the earlier message.
  PluginScanner.reset();
  ShowDialogPluginList();
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(Globals::FlashText, "");
  // While another dialog is open the list does not open over it.
  PluginScanner = std::make_unique<TPluginScanner>();
  // Hold writes through PluginScanner, which is why a new one had to be made after the reset.
  Hold({Item("Gain", "/g.so")});
  Dialog::CreateOKDialog("busy");
  ShowDialogPluginList();
  // The one dialog counted is the "busy" one.
  EXPECT_EQ(Dialog::DialogCount, 1);
}

}  // namespace

class DialogPluginListScreenTest : public kavotest::ToolkitScreen {};

TEST_F(DialogPluginListScreenTest, TheListIsDrawn) {
  auto saved = std::move(PluginScanner);
  PluginScanner = std::make_unique<TPluginScanner>();
  PluginScanner->Items = {Item("Gain", "/usr/lib/vst/KavoGain.so"),
                          Item("Limiter Stereo", "/usr/lib/vst/lsp-plugins/limiter-stereo.so"),
                          Item("Dragonfly Room Reverb", "/usr/lib/lxvst/DragonflyRoomReverb-vst.so"),
                          Item("Surge", "/usr/lib/clap/Surge XT.clap", PluginScanFormatCLAP)};
  // Set by hand to the four items above, as Hold belongs to the other fixture.
  PluginScanner->Count = 4;
  Dialog::InitDialog();
  ShowDialogPluginList();
  ASSERT_EQ(Dialog::DialogCount, 1);
  Frame([] {
    // Paints all 80 x 50 cells first, so the dialog is drawn over a known background.
    Globals::DrawFillChars(0, 0, 79, 49, 2);
    Dialog::DrawDialog();
  });
  const std::string path = kavotest::TestOutputPath("DialogPluginList.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, Picture)) << path;
  const TCustomControl* list = nullptr;
  for (TCustomControl* c : Dialog::Dialogs[0].ControlList->Items)
    if (dynamic_cast<TCustomListBox*>(c) != nullptr) list = c;
  ASSERT_NE(list, nullptr);
  // Rows count from 0, so + 2 is the third item. "VST2 " and the 21 characters of the name make
  // the 26 cells read.
  EXPECT_EQ(Text(list->X, list->Y + 2, 26), "VST2 Dragonfly Room Reverb");
  EXPECT_EQ(Text(list->X, list->Y + 3, 10), "CLAP Surge");
  // The dialogs end before the scanner they were built from is replaced.
  Dialog::DoneDialog();
  PluginScanner = std::move(saved);
}

}  // namespace DialogPluginListTestUnit
