// The palette page and the palette choice dialog: the stored palette read in both of its forms
// and written back, the hex field, inverting, saving a palette file under a cleaned name, the
// clipboard, the dialog's live preview and its way back, and the page drawn into a PNG.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogSelectPalette.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsSettings.h"
#include "Internal/State/GlobalsState.h"
#include "Internal/State/INI.h"
#include "Pages/PagePalette.h"
#include "Internal/Render/PaletteFile.h"
#include "Platform/ShellNull.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace PagePaletteTestUnit {

namespace {

// Symbols below 128 double as their own character, which is enough to type into the hex field.
// Higher symbols carry no character.
CPAL::TKeySym KeyOf(uint32_t Sym, uint32_t Modifiers = 0) {
  CPAL::TKeySym k;
  k.Pressed = true;
  k.Sym = Sym;
  k.Modifiers = Modifiers;
  k.Unicode = Sym < 128 ? Sym : 0;
  return k;
}

// Goes straight to the page's handler and past an open dialog; the dialog tests have ListKey for
// that.
bool PressKey(uint32_t Sym, uint32_t Modifiers = 0) {
  CPAL::TKeySym k = KeyOf(Sym, Modifiers);
  return PagePalette::PagePaletteHandleKeyPress(&k);
}

// The page built on a fresh data folder (its "config.ini" written by the test first) with the
// window-less shell's clipboard; the palette, the dialogs and the globals are put back afterwards.
class PagePaletteTest : public kavotest::ToolkitScreen {
protected:
  // The page is not built here, because each test first prepares config.ini or the starting
  // palette, and InitPagePalette reads both. The data path ends in a slash since file names are
  // appended to it directly.
  void SetUp() override {
    ToolkitScreen::SetUp();
    SavedDataPath = Globals::ApplicationDataPath;
    SavedShell = Globals::ProgramShell;
    Globals::ApplicationDataPath = Data.Path().string() + "/";
    Globals::ProgramShell = &Shell;
    Dialog::InitDialog();
  }
  void TearDown() override {
    // Some tests have already closed the page, so the control list tells whether there is one
    // left. Closing writes the configuration, which is why it must happen while the data path
    // still points at the temporary folder.
    if (PagePalette::PagePaletteControlList) PagePalette::DonePagePalette();
    Dialog::DoneDialog();
    Globals::ProgramShell = SavedShell;
    Globals::ApplicationDataPath = SavedDataPath;
    Globals::Palette = PredefinedPalettes[DefaultPredefinedPalette].Palette;
    Globals::InitPalette(-1);
    ToolkitScreen::TearDown();
  }
  // Has to be called before InitPagePalette, which is where the stored colours are read.
  void Config(const std::string& Text) { kavotest::WriteFileText(Data / "config.ini", Text); }

  kavotest::TempDir Data;
  Platform::TShellNull Shell{Platform::SystemClock()};
  std::string SavedDataPath;
  Platform::TShell* SavedShell = nullptr;
};

TEST_F(PagePaletteTest, TheOldSixBitFormLoadsAsEightBitWithGreenAndBlueSwapped) {
  // The stored colours are laid over the palette already in place, so a known one is needed to see
  // which parts stay.
  Globals::Palette = PredefinedPalettes[0].Palette;
  const TPalette before = Globals::Palette;
  // Colour 3 as the 6-bit form stored it; no "palette" section at all, so the format counts as 1.
  Config("[palettecolor3]\nred=63\ngreen=0\nblue=32\n[palettecolor4]\nred=1\n");
  PagePalette::InitPagePalette();
  // Each value is scaled by 255 / 63 and the fraction dropped: 63 gives 255, and 32 gives 129
  // rather than 130. The stored blue of 32 ends up in green, and the stored green of 0 in blue.
  EXPECT_EQ(Globals::Palette[3], (TPaletteRGB{255, 129, 0})) << "green from \"blue\", blue from \"green\"";
  EXPECT_EQ(Globals::Palette[4], (TPaletteRGB{4, before[4].G, before[4].B})) << "1 of 63 is 4 of 255";
  EXPECT_EQ(Globals::Palette[5], before[5]) << "a colour without a section stays";
  // The sliders lie in one array, three to a colour in the order red, green, blue. Index 3 * 3 + 1
  // is therefore green of colour 3.
  EXPECT_EQ(PagePalette::PagePaletteThumbbar[3 * 3 + 1]->Value, 129) << "the sliders show the loaded values";
  EXPECT_EQ(PagePalette::PagePaletteHexEdit->Text, PaletteFile::ColorToHexString(Globals::Palette[0]));

  // Shut-down writes the 8-bit form with every colour.
  PagePalette::DonePagePalette();
  // Reads the file again from disk. The fallback of -1 can't be a stored colour, so a missing key
  // would fail the comparison.
  const TINI ini(Globals::ConfigFileName());
  EXPECT_EQ(ini.ReadInteger("palette", "format", 0), 2);
  // Format 2 stores the channels under their own names. The 129 which was read from "blue" is now
  // written as "green", and the format number keeps the next start from swapping them again.
  EXPECT_EQ(ini.ReadInteger("palettecolor3", "green", -1), 129);
  EXPECT_EQ(ini.ReadInteger("palettecolor3", "blue", -1), 0);
  EXPECT_EQ(ini.ReadInteger("palettecolor15", "red", -1), before[15].R);
}

TEST_F(PagePaletteTest, TheEightBitFormIsCutToTheByteAndNegativeValuesKeepTheColour) {
  Globals::Palette = PredefinedPalettes[0].Palette;
  const TPalette before = Globals::Palette;
  Config("[palette]\nformat=2\n[palettecolor0]\nred=300\ngreen=-5\nblue=7\n[palettecolor1]\nred=0\ngreen=200\n");
  PagePalette::InitPagePalette();
  // 300 is limited to 255; keeping just its low byte would have given 44. The -5 counts as no
  // value, so green stays as it was.
  EXPECT_EQ(Globals::Palette[0], (TPaletteRGB{255, before[0].G, 7}));
  EXPECT_EQ(Globals::Palette[1], (TPaletteRGB{0, 200, before[1].B}));
  // What was written is read back unchanged.
  const TPalette shown = Globals::Palette;
  PagePalette::DonePagePalette();
  // Another palette is put in place before the second start, so the result can only match if every
  // colour really comes from the file.
  Globals::Palette = PredefinedPalettes[4].Palette;
  PagePalette::InitPagePalette();
  EXPECT_EQ(Globals::Palette, shown);
}

TEST_F(PagePaletteTest, TheHexFieldTakesShortAndLongColoursAndRefusesOthers) {
  PagePalette::InitPagePalette();
  // A slider of colour 5 has the focus: colour 5 becomes the one the field describes.
  PagePalette::PagePaletteControlList->FocusedControl = PagePalette::PagePaletteThumbbar[15];
  PagePalette::PagePaletteUpdateActiveColor();
  EXPECT_EQ(PagePalette::PagePaletteActiveColor, 5);
  // Moving the focus to the hex field leaves colour 5 active. Without this, Return would have no
  // colour to write the typed value to.
  PagePalette::PagePaletteControlList->FocusedControl = PagePalette::PagePaletteHexEdit;
  PagePalette::PagePaletteHexEdit->Text.clear();
  PagePalette::PagePaletteHexEdit->CursorPos = 0;
  for (const char c : std::string("#0f0")) PressKey(uint32_t(c));
  EXPECT_EQ(PagePalette::PagePaletteHexEdit->Text, "#0f0");
  // Normally this call refreshes the text from the active colour. While the field has the focus it
  // must hold back, or a half-typed colour would be replaced.
  PagePalette::PagePaletteUpdateActiveColor();
  EXPECT_EQ(PagePalette::PagePaletteHexEdit->Text, "#0f0") << "typing in the focused field is never overwritten";
  EXPECT_TRUE(PressKey(CPAL::ksReturn));
  EXPECT_EQ(Globals::Palette[5], (TPaletteRGB{0, 255, 0})) << "each digit doubled";
  EXPECT_EQ(PagePalette::PagePaletteThumbbar[15]->Value, 0);
  EXPECT_EQ(PagePalette::PagePaletteThumbbar[16]->Value, 255);
  // The mask drops the top byte, which does not matter here. Pure green sits in the middle byte,
  // so the check does not depend on which end holds red.
  EXPECT_EQ(Globals::PaletteLookUp[5] & 0xFFFFFFu, 0x00FF00u) << "the drawing colours follow";

  // Five digits are neither the short form with three nor the long one with six. The colour stays,
  // and the field is filled from it again in the long form.
  PagePalette::PagePaletteHexEdit->Text = "#12345";
  PressKey(CPAL::ksReturn);
  EXPECT_EQ(Globals::FlashText, "Not a color like #rrggbb");
  EXPECT_EQ(Globals::Palette[5], (TPaletteRGB{0, 255, 0}));
  EXPECT_EQ(PagePalette::PagePaletteHexEdit->Text, "#00FF00") << "the field shows the colour again";
  // Characters other than "#" and hexadecimal digits are not taken.
  PressKey('g');
  EXPECT_EQ(PagePalette::PagePaletteHexEdit->Text.find('g'), std::string::npos);
}

TEST_F(PagePaletteTest, SlidersInvertingAndTheClipboard) {
  PagePalette::InitPagePalette();
  const TPalette start = Globals::Palette;
  // Right on the focused first slider moves red of colour 0 by the arrow step.
  Globals::Palette[0].R = 10;
  // Brings the changed red into the slider first; the arrow key then moves on from 10.
  PagePalette::ReinitPagePalette(0);
  PressKey(CPAL::ksRight);
  EXPECT_EQ(Globals::Palette[0].R, 14);
  PressKey(CPAL::ksLeft);

  EXPECT_TRUE(PressKey('i', CPAL::kmLeftCtrl | CPAL::kmLeftShift));
  EXPECT_EQ(Globals::Palette[2].G, 255 - start[2].G);
  EXPECT_EQ(Globals::FlashText, "Palette inverted");
  // The palette is inverted at this point, so another inversion would bring back the starting
  // green. The check fails only if the key was taken and the green is back as well; either one
  // alone is accepted.
  EXPECT_FALSE(PressKey('i', CPAL::kmLeftCtrl | CPAL::kmLeftShift | CPAL::kmLeftAlt) &&
               Globals::Palette[2].G == start[2].G)
      << "with Alt held it is not the invert key";
  // Sets the whole palette back, including the red of colour 0 which the slider steps changed,
  // before inverting twice: 255 - (255 - x) is x again.
  Globals::Palette = start;
  PressKey('i', CPAL::kmLeftCtrl | CPAL::kmLeftShift);
  PressKey('i', CPAL::kmLeftCtrl | CPAL::kmLeftShift);
  EXPECT_EQ(Globals::Palette, start) << "twice gives the palette back";

  PagePalette::PagePaletteCurrentName = "Mine";
  // Calls the page's routine with the button as sender, which stands in for a click on it.
  PagePalette::PaletteProc(PagePalette::PagePaletteSaveClipboardButton);
  EXPECT_EQ(Shell.ProgramGetClipboardText().find('\n'), std::string::npos) << "one line";
  EXPECT_NE(Shell.ProgramGetClipboardText().find("\"Mine\""), std::string::npos);
  // Palette and name are both changed before loading, so that each must come out of the clipboard
  // text for the checks to hold.
  Globals::Palette = PredefinedPalettes[5].Palette;
  PagePalette::PagePaletteCurrentName.clear();
  PagePalette::PaletteProc(PagePalette::PagePaletteLoadClipboardButton);
  EXPECT_EQ(Globals::Palette, start);
  EXPECT_EQ(PagePalette::PagePaletteCurrentName, "Mine");
  EXPECT_EQ(Globals::FlashText, "Palette: Mine");

  // Text without a palette must leave both the colours and the name as they were and give just the
  // message.
  Shell.ProgramSetClipboardText("no colours here");
  PagePalette::PaletteProc(PagePalette::PagePaletteLoadClipboardButton);
  EXPECT_EQ(Globals::FlashText, "No palette in the clipboard");
  EXPECT_EQ(Globals::Palette, start);
  EXPECT_EQ(PagePalette::PagePaletteCurrentName, "Mine");
}

TEST_F(PagePaletteTest, SavingCleansTheNameAndAsksTwiceBeforeOverwriting) {
  // The saved file is also checked by a JSON parser other than the program's own, and that one
  // needs Python.
  KAVO_REQUIRE_PROGRAM("python3");
  PagePalette::InitPagePalette();
  // The process number keeps test runs side by side from using the same file. The colon and the
  // exclamation mark are there to be replaced: both become an underscore in the file name.
  const std::string name = "Test: Palette " + std::to_string(getpid()) + "!";
  const std::filesystem::path file =
      PaletteFile::PaletteUserDirectory() + "Test_ Palette " + std::to_string(getpid()) + "_.json";
  std::filesystem::remove(file);

  PagePalette::PaletteProc(PagePalette::PagePaletteSaveFileButton);
  ASSERT_EQ(Dialog::DialogCount, 1) << "the name is asked for";
  // Closes the question without an answer. The test then calls the routine behind it with the text
  // a user might have entered.
  Dialog::DialogDestroy();
  PagePalette::PagePaletteSaveNameProc("   ");
  EXPECT_FALSE(std::filesystem::exists(file)) << "blanks only save nothing";

  // The blanks around the name are cut off, but the name stored in the file keeps its colon and
  // exclamation mark. Cleaning applies to the file name alone.
  PagePalette::PagePaletteSaveNameProc("  " + name + " ");
  ASSERT_TRUE(std::filesystem::exists(file)) << file;
  EXPECT_EQ(PagePalette::PagePaletteCurrentName, name);
  EXPECT_EQ(Globals::FlashText, "Saved as " + file.filename().string());
  std::string output;
  EXPECT_EQ(kavotest::RunCommand("python3 -m json.tool '" + file.string() + "'", &output), 0) << output;
  TPalette loaded{};
  std::string loadedName;
  ASSERT_TRUE(PaletteFile::LoadPaletteFromFile(file.string(), loaded, loadedName));
  EXPECT_EQ(loaded, Globals::Palette);
  EXPECT_EQ(loadedName, name);

  // Saving again asks twice; "No" to the second question keeps the old file.
  const std::string old = kavotest::ReadFileText(file);
  // A changed colour makes the new contents differ from the old file, so the comparisons below can
  // tell whether it was written.
  Globals::Palette[0] = {1, 2, 3};
  PagePalette::PagePaletteSaveNameProc(name);
  ASSERT_EQ(Dialog::DialogCount, 1);
  Dialog::DialogDestroy();
  // Yes to the first question must not write yet; it just opens the second one.
  PagePalette::PagePaletteOverwriteProc(1);
  ASSERT_EQ(Dialog::DialogCount, 1) << "the second question";
  Dialog::DialogDestroy();
  PagePalette::PagePaletteOverwriteReallyProc(0);
  EXPECT_EQ(kavotest::ReadFileText(file), old);
  // The pending save is still known after the no, so the same routine called with 1 now writes the
  // file.
  PagePalette::PagePaletteOverwriteReallyProc(1);
  ASSERT_TRUE(PaletteFile::LoadPaletteFromFile(file.string(), loaded, loadedName));
  EXPECT_EQ(loaded[0], (TPaletteRGB{1, 2, 3}));
  std::filesystem::remove(file);
}

// The dialog over the page: the built-in palettes, previewed as the list cursor moves.
class PaletteDialogTest : public PagePaletteTest {
protected:
  // Sends the key to the dialog stack instead of the page. The handler's answer is dropped and the
  // result is always true, so the tests judge by the palette and the dialog count.
  static bool ListKey(uint32_t Sym) {
    CPAL::TKeySym k = KeyOf(Sym);
    Dialog::DialogHandleKeyPress(&k);
    return true;
  }
};

TEST_F(PaletteDialogTest, CancelAndEscapeRestoreThePaletteFromBeforeTheOpening) {
  PagePalette::InitPagePalette();
  // Differs from the first entry of the list, because opening the dialog already previews that
  // entry and replaces the palette.
  Globals::Palette = PredefinedPalettes[6].Palette;
  PagePalette::PagePaletteCurrentName = "Before";
  const TPalette before = Globals::Palette;

  PagePalette::PaletteProc(PagePalette::PagePaletteLoadPredefinedButton);
  ASSERT_EQ(Dialog::DialogCount, 1);
  ASSERT_NE(DialogSelectPalette::PaletteListBox, nullptr);
  ASSERT_EQ(DialogSelectPalette::PaletteListBox->Items.size(), PredefinedPalettes.size());
  for (size_t i = 0; i < PredefinedPalettes.size(); ++i)
    EXPECT_EQ(DialogSelectPalette::PaletteListBox->Items[i], PredefinedPalettes[i].Name);
  EXPECT_EQ(Globals::Palette, PredefinedPalettes[0].Palette) << "the first entry is shown at once";
  // Nine rows go to everything but the names. The dialog with twenty entries below shows 16 names
  // and comes to 25 rows by the same sum.
  EXPECT_EQ(Dialog::Dialogs[0].Height, 7 + 2 + 7);
  ListKey(CPAL::ksDown);
  EXPECT_EQ(Globals::Palette, PredefinedPalettes[1].Palette);
  ListKey(CPAL::ksDown);
  ListKey(CPAL::ksDown);
  EXPECT_EQ(Globals::Palette, PredefinedPalettes[3].Palette);
  EXPECT_EQ(PagePalette::PagePaletteCurrentName, "Before") << "a preview keeps the name";
  // Entry 3 is being previewed at this moment. Cancel has to go back to the palette saved on
  // opening, and the page's sliders must show it again.
  DialogSelectPalette::SelectPaletteProc(DialogSelectPalette::CancelButton);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(Globals::Palette, before) << "not the last preview";
  EXPECT_EQ(PagePalette::PagePaletteCurrentName, "Before");
  EXPECT_EQ(PagePalette::PagePaletteThumbbar[0]->Value, before[0].R) << "the page follows";

  // Escape: the dialog stack closes it and calls its routine.
  PagePalette::PaletteProc(PagePalette::PagePaletteLoadPredefinedButton);
  ListKey(CPAL::ksDown);
  ListKey(CPAL::ksEscape);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(Globals::Palette, before);

  // Return on the list keeps the entry and takes its name.
  PagePalette::PaletteProc(PagePalette::PagePaletteLoadPredefinedButton);
  // Each opening starts at the first entry, so two steps down reach entry 2.
  ListKey(CPAL::ksDown);
  ListKey(CPAL::ksDown);
  ListKey(CPAL::ksReturn);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(Globals::Palette, PredefinedPalettes[2].Palette);
  EXPECT_EQ(PagePalette::PagePaletteCurrentName, PredefinedPalettes[2].Name);
  EXPECT_EQ(Globals::FlashText, "Palette: " + std::string(PredefinedPalettes[2].Name));

  // OK does the same for the entry under the cursor.
  PagePalette::PaletteProc(PagePalette::PagePaletteLoadPredefinedButton);
  ListKey(CPAL::ksDown);
  DialogSelectPalette::SelectPaletteProc(DialogSelectPalette::OKButton);
  EXPECT_EQ(Globals::Palette, PredefinedPalettes[1].Palette);
  EXPECT_EQ(PagePalette::PagePaletteCurrentName, PredefinedPalettes[1].Name);
}

TEST_F(PaletteDialogTest, PaletteFilesAreListedByNameWithoutRegardToCase) {
  kavotest::TempDir folder;
  const std::string named = PaletteFile::PaletteToText(PredefinedPalettes[1].Palette, "beta", true);
  // Three files qualify: b.json, ALPHA.JSON and Beta2.json. The others are refused for a wrong
  // last extension, too few colours, or being a folder despite the name.
  kavotest::WriteFileText(folder / "b.json", named);
  kavotest::WriteFileText(folder / "ALPHA.JSON", PaletteFile::PaletteToText(PredefinedPalettes[2].Palette, "", true));
  kavotest::WriteFileText(folder / "Beta2.json", PaletteFile::PaletteToText(PredefinedPalettes[3].Palette, "Beta", true));
  kavotest::WriteFileText(folder / "c.json.txt", named);
  kavotest::WriteFileText(folder / "broken.json", "{\"colors\": [[1, 2, 3]]}");
  std::filesystem::create_directory(folder / "sub.json");
  // Reading a folder appends to the shared table, so the count is set to zero first.
  DialogSelectPalette::EntryCount = 0;
  DialogSelectPalette::ReadOneDirectory(folder.Path().string() + "/");
  DialogSelectPalette::SortEntries();
  ASSERT_EQ(DialogSelectPalette::EntryCount, 3);
  EXPECT_EQ(DialogSelectPalette::Entries[0].Name, "ALPHA") << "an empty stored name gives the file name";
  EXPECT_EQ(DialogSelectPalette::Entries[0].Palette, PredefinedPalettes[2].Palette);
  // The two names are equal when case is ignored, and a folder may be read in any order. Either
  // one may therefore come first.
  const std::string second = DialogSelectPalette::Entries[1].Name, third = DialogSelectPalette::Entries[2].Name;
  EXPECT_TRUE((second == "beta" && third == "Beta") || (second == "Beta" && third == "beta")) << second << third;

  // A full table takes no more files.
  DialogSelectPalette::EntryCount = DialogSelectPalette::MaxPaletteEntries - 1;
  DialogSelectPalette::ReadOneDirectory(folder.Path().string() + "/");
  EXPECT_EQ(DialogSelectPalette::EntryCount, DialogSelectPalette::MaxPaletteEntries);

  // Twenty entries: the dialog is 25 rows high and shows 16 names at a time.
  PagePalette::InitPagePalette();
  // The dialog is opened directly and takes the count as it stands. Twenty is more than the 16
  // names it shows, so the height limit applies.
  DialogSelectPalette::EntryCount = 20;
  DialogSelectPalette::ShowDialogSelectPalette("Load Palette");
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Dialog::Dialogs[0].Height, 25);
  EXPECT_EQ(DialogSelectPalette::PaletteListBox->Height, 16);
}

TEST_F(PagePaletteTest, ThePageDrawsItsLayout) {
  PagePalette::InitPagePalette();
  Globals::Palette = PredefinedPalettes[0].Palette;
  Globals::Palette[11] = {250, 200, 20};  // a colour no other entry has, so its cells tell it apart
  PagePalette::ReinitPagePalette(-1);
  // Index 34 is the green slider of colour 11; each of a colour's three sliders selects that
  // colour for the side panel.
  PagePalette::PagePaletteControlList->FocusedControl = PagePalette::PagePaletteThumbbar[3 * 11 + 1];
  Frame([] {
    Globals::DrawFillChars(0, 0, 79, 49, 2);
    PagePalette::DrawPagePalette();
  });
  const std::string path = kavotest::TestOutputPath("PagePalette.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, Picture)) << path;
  EXPECT_EQ(Globals::ActivePage, "Palette Configuration (Ctrl-F12)");
  EXPECT_EQ(Globals::HelpPage, pnPalette);
  EXPECT_EQ(Text(55, 24, 8), "Palettes");
  EXPECT_EQ(Text(55, 41, 8), "Color 0B") << "the colour of the focused slider";
  EXPECT_EQ(Text(55, 46, 21), "Play position, curves");
  // The three bytes are 250 = FA, 200 = C8 and 20 = 14, written in capitals.
  EXPECT_EQ(Text(60, 43, 7), "#FAC814");
  EXPECT_EQ(Cell(32, 35).Bg, 11) << "colour 11 stands in the second column, fifth row";
  EXPECT_EQ(Text(57, 27, 18), "Load Predefined...");
}

}  // namespace

}  // namespace PagePaletteTestUnit
