/*
 * Lets the user try palettes live and then keep one or go back. Entries is filled from the
 * predefined palettes or from JSON files, and ShowDialogSelectPalette, which relies on Entries and
 * EntryCount being ready, saves the present palette and name before it previews the first entry.
 * Moving through the list previews; OK and the list's OnEnter end in SelectPaletteDoIt, Cancel and
 * Escape in RestorePalette.
 */
#include "Dialogs/DialogSelectPalette.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Internal/Toolkit/Dialog.h"
#include "Internal/State/Globals.h"
#include "Internal/Render/PaletteFile.h"

namespace DialogSelectPalette {

namespace {

std::string SelectPaletteUpper(std::string Text) {
  for (char& c : Text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return Text;
}

std::string SelectPaletteLower(std::string Text) {
  for (char& c : Text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return Text;
}

// The list reports through one routine for both buttons and its own item changes; the list's
// item index is the choice.
int32_t SelectPaletteChoice() { return PaletteListBox != nullptr ? PaletteListBox->ItemIndex : -1; }

// The global palette is set first, because the reinitialisation that follows is given no palette.
// A ReinitPalette hook takes the place of Globals::InitPalette when set.
void SelectPaletteApply(const TPalette& Palette) {
  Globals::Palette = Palette;
  if (ReinitPalette) ReinitPalette(-1);
  else Globals::InitPalette(-1);
}

void SelectPaletteForgetControls() {
  ControlList = nullptr;
  PaletteBox = nullptr;
  PaletteListBox = nullptr;
  OKButton = CancelButton = nullptr;
}

// The dialog closes before the palette action, which may flash or redraw over it.
void SelectPaletteClose() {
  // Cleared before the destroy, so an event raised during it would find ControlList null and
  // SelectPaletteProc would return at once.
  SelectPaletteForgetControls();
  Dialog::DialogDestroy();
}

}  // namespace

void InitDialogSelectPalette() {
  SelectPaletteForgetControls();
  EntryCount = 0;
}

void DoneDialogSelectPalette() { InitDialogSelectPalette(); }

void ReadPredefinedPalettes() {
  EntryCount = 0;
  for (const TPredefinedPalette& p : PredefinedPalettes) {
    // Palettes beyond the capacity of Entries are left out.
    if (EntryCount >= MaxPaletteEntries) break;
    Entries[size_t(EntryCount)] = {std::string(p.Name), p.Palette};
    ++EntryCount;
  }
}

// Appends at EntryCount without resetting it, so the folders read one after the other share the
// limit.
void ReadOneDirectory(const std::string& Folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  // The error code overload reports a missing or unreadable folder without throwing; the entries
  // then stay as they are.
  fs::directory_iterator walk(fs::path(Folder), error);
  if (error) return;
  for (const fs::directory_iterator end; walk != end && EntryCount < MaxPaletteEntries; walk.increment(error)) {
    if (error) break;
    std::error_code kindError;
    // An entry whose kind cannot be found out counts as no directory and goes on to the extension
    // test and the loader.
    if (walk->is_directory(kindError)) continue;
    const fs::path path = walk->path();
    if (SelectPaletteLower(path.extension().string()) != ".json") continue;
    TPalette palette{};
    std::string name;
    // The loader names a palette without a stored name after its file.
    if (!PaletteFile::LoadPaletteFromFile(path.string(), palette, name)) continue;
    if (name.empty()) name = path.stem().string();
    Entries[size_t(EntryCount)] = {name, palette};
    ++EntryCount;
  }
}

void ReadPaletteFiles() {
  EntryCount = 0;
  const std::string program = PaletteFile::PaletteDirectory();
  const std::string user = PaletteFile::PaletteUserDirectory();
  ReadOneDirectory(program);
  std::error_code error;
  // Also catches one folder spelled in two ways, whose palettes would otherwise be listed twice.
  // If the comparison fails it yields false and both folders are read.
  const bool same = program == user || std::filesystem::equivalent(program, user, error);
  if (!same) ReadOneDirectory(user);
  SortEntries();
}

void SortEntries() {
  // Sorts just the first EntryCount elements, since the rest of the array may hold entries of an
  // earlier, longer list. Names equal apart from case keep their order, program folder before user
  // folder.
  std::stable_sort(Entries.begin(), Entries.begin() + EntryCount, [](const TPaletteEntry& A, const TPaletteEntry& B) {
    return SelectPaletteUpper(A.Name) < SelectPaletteUpper(B.Name);
  });
}

void ShowDialogSelectPredefinedPalette() {
  if (Dialog::DialogCount > 0) return;
  ReadPredefinedPalettes();
  if (EntryCount > 0) ShowDialogSelectPalette("Load Predefined Palette");
}

void ShowDialogSelectPaletteFile() {
  // Checked before reading, as a new read would replace the entries an open palette dialog refers
  // to.
  if (Dialog::DialogCount > 0) return;
  ReadPaletteFiles();
  if (EntryCount > 0) ShowDialogSelectPalette("Load Palette");
  else Globals::ShowFlash("No palettes in the palettes folder", 1000);
}

void ShowDialogSelectPalette(const std::string& Title) {
  // The frame is two rows higher than the list in it: 5 entries give 7 rows, and from 16 entries
  // on it stays at 18.
  const int32_t rows = std::min(EntryCount + 2, 18);
  // Saved before the first preview overwrites Globals::Palette; RestorePalette has no other
  // source.
  PreviousPalette = Globals::Palette;
  PreviousName = CurrentName != nullptr ? *CurrentName : std::string();
  constexpr int32_t x = 10, y = 14;
  TCustomControlList* list = Dialog::CreateCustomDialog(x, y, 60, rows + 7, Title, SelectPaletteDialogProc);
  if (list == nullptr) return;
  ControlList = list;
  PaletteBox = new TCustomBox(list);
  // Control positions include the dialog's own x and y.
  PaletteBox->X = x + 3, PaletteBox->Y = y + 3, PaletteBox->Width = 54, PaletteBox->Height = rows;
  PaletteBox->BoxStyle = bsThickSunken;
  PaletteBox->BoxColor = 0;
  PaletteListBox = new TCustomListBox(list);
  PaletteListBox->X = x + 4, PaletteListBox->Y = y + 4, PaletteListBox->Width = 52;
  PaletteListBox->Height = rows - 2;
  for (int32_t i = 0; i < EntryCount; ++i) PaletteListBox->Items.push_back(Entries[size_t(i)].Name);
  PaletteListBox->ItemIndex = 0;
  PaletteListBox->OnChange = SelectPaletteProc;
  PaletteListBox->OnEnter = SelectPaletteEnterProc;
  OKButton = CustomControls::CreateButton(list, x + 18, y + 3 + rows, 9, 2, "OK", SelectPaletteProc, 4);
  CancelButton = CustomControls::CreateButton(list, x + 29, y + 3 + rows, 11, 2, "Cancel", SelectPaletteProc, 3);
  list->FocusedControl = PaletteListBox;
  // The first entry is previewed by hand, because ItemIndex was set before OnChange was attached.
  PreviewPalette(0);
  Dialog::CenteriseDialog(Dialog::Dialogs[size_t(Dialog::DialogCount - 1)]);
}

void PreviewPalette(int32_t Index) {
  if (Index < 0 || Index >= EntryCount) return;
  SelectPaletteApply(Entries[size_t(Index)].Palette);
}

void RestorePalette() {
  // The name goes back first, so a hook run by SelectPaletteApply finds name and palette matching.
  if (CurrentName != nullptr) *CurrentName = PreviousName;
  SelectPaletteApply(PreviousPalette);
}

void SelectPaletteDoIt(int32_t Index) {
  // An invalid choice such as -1 undoes the preview instead of keeping it.
  if (Index < 0 || Index >= EntryCount) {
    RestorePalette();
  } else {
    const TPaletteEntry& entry = Entries[size_t(Index)];
    if (CurrentName != nullptr) *CurrentName = entry.Name;
    SelectPaletteApply(entry.Palette);
    Globals::ShowFlash("Palette: " + entry.Name, 1000);
  }
  Globals::DoRedraw = true;
}

void SelectPaletteProc(TCustomControl* Control) {
  if (Control == nullptr || ControlList == nullptr) return;
  if (Control == PaletteListBox) {
    PreviewPalette(SelectPaletteChoice());
  } else if (Control == OKButton) {
    // Read before the close, after which SelectPaletteChoice returns -1 and the choice would be
    // taken as a restore.
    const int32_t choice = SelectPaletteChoice();
    SelectPaletteClose();
    SelectPaletteDoIt(choice);
  } else if (Control == CancelButton) {
    SelectPaletteClose();
    RestorePalette();
  }
}

// Separate from SelectPaletteProc, which takes an event from the list as a preview and would leave
// the dialog open.
void SelectPaletteEnterProc(TCustomControl* Control) {
  if (Control == nullptr || Control != PaletteListBox) return;
  const int32_t choice = SelectPaletteChoice();
  SelectPaletteClose();
  SelectPaletteDoIt(choice);
}

void SelectPaletteDialogProc(int32_t) {
  // Only Escape reaches here: the buttons close the dialog themselves.
  SelectPaletteForgetControls();
  RestorePalette();
}

}  // namespace DialogSelectPalette
