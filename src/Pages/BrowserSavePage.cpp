/*
 * Runs a page that lists a folder and hands a chosen file name to the owner's save routine. The
 * constructor builds the controls and points their events at OnChange and OnEnter, which copy
 * typed text into Browser and, where the folder or filter may have moved, call Reinit. Reinit lets
 * Browser reread the disk, then FillLists and SubReinit carry the result back to the controls. The
 * entry list is shared with Browser's check thread, so code here reads it between Browser.Enter
 * and Browser.Leave. The free functions at the top ask before overwriting and write the file.
 */
#include "Pages/BrowserSavePage.h"

#include <cstdio>
#include <exception>

#include "Internal/Toolkit/ControlMaker.h"
#include "Internal/Toolkit/Dialog.h"
#include "Internal/State/DirCache.h"
#include "Internal/State/GlobalFiles.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "KavoUtils/KavoSaveFile.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoUtils.h"

namespace BrowserSavePage {

namespace {

// Character DrawItem puts in the last cell of the left half, between the name and title columns.
constexpr uint8_t SavePageListDivider = 168;

}  // namespace

// Write is captured by value in both callbacks, so they do not depend on this call's parameters
// still being there when an answer arrives.
void WriteAfterAsking(const std::string& Path, std::function<void(const std::string& Path)> Write) {
  Globals::ToSave = Path;
  if (!KavoUtils::FileExists(Path)) {
    Globals::ToSave.clear();
    Write(Path);
    return;
  }
  Dialog::CreateOKCancelDialog(
      "File already exists. Do you want to overwrite the existing file?",
      [Write](int32_t Value) {
        // Only the value 1 goes on to the second question; another answer forgets the path.
        if (Value != 1) return Globals::ToSave.clear();
        Dialog::CreateOKCancelDialog(
            "Do you REALLY want to overwrite the existing file?",
            [Write](int32_t Really) {
              // The path is taken back from Globals::ToSave and not from a capture, so emptying
              // that string while the question is open cancels the write. A moved-from string has
              // no guaranteed content, hence the clear that follows.
              const std::string target = std::move(Globals::ToSave);
              Globals::ToSave.clear();
              if (Really == 1 && !target.empty()) Write(target);
            },
            true);
      },
      false);
}

bool WriteFileReplacingLocked(const std::string& Path, const std::function<bool(TKavoStream&)>& Write,
                              std::string* Why) {
  // Held until the function returns by either way out, so the whole write runs under the lock.
  Globals::TAudioLockGuard audio;
  try {
    return SaveFileReplacing(Path, Write, Why);
  } catch (const std::exception& e) {
    // A thrown error becomes the same false and reason that a failed save gives, so callers have
    // one failure path to handle.
    if (Why != nullptr) *Why = e.what();
    return false;
  }
}

void ShowWriteFailure(const std::string& Headline, const std::string& Path, const std::string& Why) {
  Dialog::CreateOKDialogWithDetail(Headline, KavoUtils::ExtractFileName(Path) + ": " + Why);
}

// Each candidate is trimmed before it is tested, so a name made of blanks falls through to the
// next one. "kits/lead.ins" proposes "lead.ins"; an empty FileName goes on to Name, and only if
// that gives nothing is Fallback returned, just as it was passed.
std::string ProposedFileName(const std::string& FileName, const std::string& Name, const std::string& Fallback) {
  std::string proposed = KavoUtils::Trim(KavoUtils::ExtractFileName(FileName));
  if (proposed.empty()) proposed = KavoUtils::Trim(Globals::FileNameOfName(Name));
  return proposed.empty() ? Fallback : proposed;
}

// The pages list files they never identify as songs: the cache keeps them as unknown.
TBrowserSavePage::TBrowserSavePage(TBrowserSavePageSetup PageSetup)
    : Setup(std::move(PageSetup)),
      Browser(Setup.Identify, FileBrowser::TFileBrowserKinds{DirCache::ftUNKNOWN, DirCache::ftUNKNOWN}) {
  // Members are initialised in the order they are declared, so Setup is already filled when
  // Browser takes its Identify routine from it.
  TCustomControlList* list = &Controls;
  const CustomControls::TControlMaker make = CustomControls::MakerFor(list);
  const bool formats = !Setup.FormatLabel.empty();
  // File, directory and drive frames, the format frame, then search, information and edit frames.
  for (int32_t i = 0; i < (formats ? 7 : 6); ++i) Boxes.push_back(make.Box(0, 0, 0, 0, formats && i == 3 ? bsThinSunken : bsThickSunken));
  // A caption's index is also its index in Labels and in the position table of Layout, so the
  // three must keep one order.
  const std::array<const char*, 8> captions{"Search", "Format", "Size", "Date", "Time", "Filename", "Directory", "Filter"};
  for (size_t i = 0; i < 5; ++i) Labels[i] = make.Label(0, 0, 0, captions[i]);
  for (auto& content : InfoContent) {
    content = new TCustomText(list);
    content->TextColor = 5;
    content->BackColor = 0;
  }
  for (size_t i = 5; i < 8; ++i) Labels[i] = make.Label(0, 0, 0, captions[i]);
  FileListBox = new TCustomListBox(list);
  // The callbacks hold this, so the page has to stay at one address while its controls live; the
  // deleted copy operations see to that.
  FileListBox->OnDrawItem = [this](TCustomControl*, int32_t Index, int32_t X, int32_t Y, int32_t Width, int32_t,
                                   uint32_t Fg, uint32_t Bg, bool Selected, bool Focused) {
    DrawItem(Index, X, Y, Width, Fg, Bg, Selected, Focused);
  };
  FileListBox->OnKey = [this](TCustomControl*, CPAL::PKeySym Key) { return OnKey(Key); };
  std::vector<TCustomControl*> active{FileListBox};
  // Without a format label both format controls stay null, which is why Show and Layout test
  // FormatToggle before using it.
  if (formats) {
    FormatText = make.Label(0, 0, 0, Setup.FormatLabel);
    FormatToggle = new TCustomMultiToggle(list);
    FormatToggle->Items = Setup.FormatCaptions;
    FormatToggle->Min = 0;
    // The toggle's value is an index into the captions: three captions give the range 0 to 2.
    FormatToggle->Max = int32_t(Setup.FormatCaptions.size()) - 1;
    active.push_back(FormatToggle);
  }
  DirectoryListBox = new TCustomListBox(list);
  DriveListBox = new TCustomListBox(list);
  // The rows keep the order of Browser's drive table, because OnEnter passes the row index
  // straight to ChooseDrive.
  DriveListBox->Items = Browser.ReadDrives();
  SearchEdit = new TCustomEdit(list);
  FileNameEdit = new TCustomEdit(list);
  DirectoryEdit = new TCustomEdit(list);
  FilterEdit = new TCustomEdit(list);
  active.insert(active.end(), {DirectoryListBox, DriveListBox, SearchEdit, FileNameEdit, DirectoryEdit, FilterEdit});
  // One pair of handlers serves these controls and tells them apart by the Sender pointer, so a
  // new input needs an entry here and a branch there.
  for (TCustomControl* c : active) {
    c->OnChange = [this](TCustomControl* Sender) { OnChange(Sender); };
    c->OnEnter = [this](TCustomControl* Sender) { OnEnter(Sender); };
  }
  // Setup's routines are called during construction and must be usable by then. The folder itself
  // is not read yet; that happens in Reinit.
  Browser.Filter = Setup.Filter();
  Browser.Directory = Setup.StartDirectory();
  SetEdit(FilterEdit, Browser.Filter);
  Layout();
}

// Puts the cursor behind the last byte of the text and scrolls back to its start.
void TBrowserSavePage::SetEdit(TCustomControl* Edit, const std::string& Text) {
  Edit->Text = Text;
  Edit->CursorPos = int32_t(Text.size());
  Edit->ScrollX = 0;
}

// Relies on CorrectFilePath ending the folder with a separator. A folder part in Name is dropped:
// "sub/kick.wav" in "/tmp/" gives "/tmp/kick.wav".
std::string TBrowserSavePage::TargetPath(const std::string& Name) const {
  return Globals::CorrectFilePath(Browser.Directory) + KavoUtils::ExtractFileName(Name);
}

void TBrowserSavePage::Show(const std::string& FileName, int32_t Format) {
  // Typing on the list starts a new search on every visit, not the end of the last one.
  TypeToSearch.Taken(nullptr);
  // Browser needs the name before Reinit runs, since a folder part in it moves the listing there.
  Browser.FileName = FileName;
  SetEdit(FileNameEdit, FileName);
  // Setup.FormatChanged is not called here, so Format should be the one Setup.Filter and
  // Setup.CorrectName already answer for.
  if (FormatToggle != nullptr) FormatToggle->Value = Format;
  Browser.Filter = Setup.Filter();
  SetEdit(FilterEdit, Browser.Filter);
  FileNameEdit->TakeFocus();
  Reinit(false);
}

// Also false when the folder asked for does not exist and an earlier listing stays. The field
// texts are passed along so that Browser can restore them if the thread does not pause in time.
bool TBrowserSavePage::Reinit(bool Force) {
  bool relisted = false;
  if (!Browser.RereadTyped(Force, DirectoryEdit->Text, FileNameEdit->Text, relisted)) return false;
  // Without a new listing only the name field is refreshed, which keeps the selected row and
  // scroll position of the lists.
  if (relisted) FillLists();
  else SetEdit(FileNameEdit, Browser.FileName);
  SubReinit();
  return true;
}

// SelectInfo returns tracker, size, date and time in the order of InfoContent. With no row
// selected the fields keep their last values.
void TBrowserSavePage::SubReinit() {
  const int32_t i = Selection();
  if (i < 0) return;
  const std::array<std::string, 4> values = Browser.SelectInfo(i);
  for (size_t f = 0; f < 4; ++f) InfoContent[f]->Caption = values[f];
}

void TBrowserSavePage::Draw() {
  Globals::ActivePage = Setup.Title;
  Globals::HelpPage = Globals::CurrentPage;
  // Published on each draw so that the check thread can tell when it has just visited the selected
  // row and ask for a refresh.
  Browser.Selection = Selection();
  // Reading and clearing in one step means that a request raised by the thread while SubReinit
  // runs is kept for the next draw.
  if (Browser.Reinit.exchange(false)) SubReinit();
  // Positions are worked out anew for each frame, so they follow a change of screen or font size.
  Layout();
  Controls.Draw();
}

// The controls get the key first. Only a key they refuse, with the file or folder list focused, is
// offered to the search field; an exception on the way counts as a key not handled.
bool TBrowserSavePage::HandleKey(CPAL::PKeySym Key) {
  try {
    if (Controls.HandleKey(Key)) {
      TypeToSearch.Taken(Key);
      return true;
    }
    TCustomControl* focus = Controls.FocusedControl;
    if (focus == FileListBox || focus == DirectoryListBox) return TypeToSearch.Offer(*SearchEdit, Key);
  } catch (const std::exception&) {
  }
  return false;
}

void TBrowserSavePage::HandleMouse(int32_t X, int32_t Y, int32_t Button) {
  // A call with button 0 leaves a search being typed alone; a press ends it.
  if (Button != 0) TypeToSearch.Taken(nullptr);
  Controls.HandleMouse(X, Y, Button);
}

void TBrowserSavePage::Layout() {
  // Everything below is counted in character cells. With 128 columns and 48 rows the file frame is
  // 90 wide and 30 high: it covers columns 0 to 89, the folder frame starts at column 91, and its
  // last row, 41, lies just above the edit frame at row 42.
  const int32_t cols = Globals::MainScreen.Width / GlobalData::FontWidth;
  const int32_t rows = Globals::MainScreen.Height / GlobalData::FontHeight;
  // A format choice takes row 13 above the folder and drive lists.
  const int32_t down = FormatToggle != nullptr ? 3 : 0;
  // Walks Boxes in the order the constructor made them; the format frame is fourth and exists only
  // with a toggle, so both places must change together.
  size_t box = 0;
  CustomControls::PlaceControl(Boxes[box++], 0, 12, cols - 38, rows - 18);
  // The start moves down by the amount the height shrinks, so the lower edge stays put: with 48
  // rows it is 12 + 21 = 33 without a format choice and 15 + 18 = 33 with one, where the search
  // frame begins.
  CustomControls::PlaceControl(Boxes[box++], cols - 37, 12 + down, 24, rows - 27 - down);
  CustomControls::PlaceControl(Boxes[box++], cols - 12, 12 + down, 10, rows - 27 - down);
  if (FormatToggle != nullptr) {
    CustomControls::PlaceControl(Boxes[box++], cols - 26, 12, 23, 3);
    CustomControls::PlaceControl(FormatText, cols - 36, 13, int32_t(FormatText->Caption.size()), 1);
    CustomControls::PlaceControl(FormatToggle, cols - 25, 13, 21, 1);
  }
  CustomControls::PlaceControl(Boxes[box++], cols - 30, rows - 15, 28, 3);
  CustomControls::PlaceControl(Boxes[box++], cols - 30, rows - 12, 28, 6);
  CustomControls::PlaceControl(Boxes[box++], 10, rows - 6, cols - 12, 5);
  const std::array<std::pair<int32_t, int32_t>, 8> labels{{{cols - 36, rows - 14},
                                                          {cols - 36, rows - 11},
                                                          {cols - 34, rows - 10},
                                                          {cols - 34, rows - 9},
                                                          {cols - 34, rows - 8},
                                                          {2, rows - 5},
                                                          {1, rows - 4},
                                                          {4, rows - 3}}};
  for (size_t i = 0; i < labels.size(); ++i)
    CustomControls::PlaceControl(Labels[i], labels[i].first, labels[i].second, int32_t(Labels[i]->Caption.size()), 1);
  for (int32_t i = 0; i < 4; ++i) CustomControls::PlaceControl(InfoContent[size_t(i)], cols - 29, rows - 11 + i, 26, 1);
  // Each list lies one cell inside its frame, so it starts one further in and is two smaller both
  // ways.
  CustomControls::PlaceControl(FileListBox, 1, 13, cols - 40, rows - 20);
  CustomControls::PlaceControl(DirectoryListBox, cols - 36, 13 + down, 22, rows - 29 - down);
  CustomControls::PlaceControl(DriveListBox, cols - 11, 13 + down, 8, rows - 29 - down);
  CustomControls::PlaceControl(SearchEdit, cols - 29, rows - 14, 26, 1);
  CustomControls::PlaceControl(FileNameEdit, 11, rows - 5, cols - 14, 1);
  CustomControls::PlaceControl(DirectoryEdit, 11, rows - 4, cols - 14, 1);
  CustomControls::PlaceControl(FilterEdit, 11, rows - 3, cols - 14, 1);
}

void TBrowserSavePage::FillLists() {
  // Names are copied under the lock because the check thread works on Entries. Directories needs
  // none: that thread does not touch it.
  Browser.Enter();
  FileListBox->Items.clear();
  for (const auto& e : Browser.Entries) FileListBox->Items.push_back(e.Name);
  Browser.Leave();
  DirectoryListBox->Items = Browser.Directories;
  FileListBox->ItemIndex = FileListBox->TopIndex = 0;
  DirectoryListBox->ItemIndex = DirectoryListBox->TopIndex = 0;
  // The fields take back Browser's version of the values, for instance "*" for a filter left
  // blank.
  SetEdit(FileNameEdit, Browser.FileName);
  SetEdit(DirectoryEdit, Browser.Directory);
  SetEdit(FilterEdit, Browser.Filter);
}

// Moves the file list to the first entry whose name or title matches and, separately, the folder
// list to its first match. An empty pattern or a list without a match leaves the selection alone.
void TBrowserSavePage::Search() {
  const std::string s = CustomControls::SearchPattern(SearchEdit->Text);
  if (s.empty()) return;
  Browser.Enter();
  for (size_t i = 0; i < Browser.Entries.size(); ++i)
    if (CustomControls::MatchesSearch(Browser.Entries[i].Name, s) ||
        CustomControls::MatchesSearch(Browser.Entries[i].Title, s)) {
      // Valid as a row number because FillLists adds the rows in the order of Entries.
      FileListBox->ItemIndex = int32_t(i);
      Browser.Selection = int32_t(i);
      break;
    }
  Browser.Leave();
  auto& dirs = DirectoryListBox->Items;
  for (size_t i = 0; i < dirs.size(); ++i)
    if (CustomControls::MatchesSearch(dirs[i], s)) {
      DirectoryListBox->ItemIndex = int32_t(i);
      break;
    }
}

// Checks the index under the lock, since the list box holds its own copy of the names, and returns
// a copy that outlasts the lock. Empty means that no row is selected.
std::string TBrowserSavePage::SelectedName() {
  const int32_t i = Selection();
  Browser.Enter();
  std::string name = i >= 0 && i < int32_t(Browser.Entries.size()) ? Browser.Entries[size_t(i)].Name : "";
  Browser.Leave();
  return name;
}

// Typed folder and filter text is only stored here; the disk is read once the field is confirmed
// in OnEnter.
void TBrowserSavePage::OnChange(TCustomControl* Sender) {
  if (Sender == SearchEdit) Search();
  else if (Sender == FileNameEdit) Browser.FileName = Sender->Text;
  else if (Sender == DirectoryEdit) Browser.Directory = Sender->Text;
  else if (Sender == FilterEdit) Browser.Filter = Sender->Text;
  else if (Sender == FileListBox) SubReinit();
  else if (Sender == FormatToggle) {
    // The name in the field and the filter follow the new format.
    Setup.FormatChanged(Sender->Value);
    // Setup.FormatChanged has to come first, because CorrectName and Filter answer for the format
    // stored last.
    const std::string name = KavoUtils::Trim(FileNameEdit->Text);
    if (!name.empty()) {
      Browser.FileName = Setup.CorrectName(name);
      SetEdit(FileNameEdit, Browser.FileName);
    }
    Browser.Filter = Setup.Filter();
    SetEdit(FilterEdit, Browser.Filter);
    // Forced, so the list is reread even when both formats use the same filter.
    Reinit(true);
  }
}

void TBrowserSavePage::OnEnter(TCustomControl* Sender) {
  if (Sender == FileNameEdit) {
    Browser.FileName = Sender->Text;
    // Splits a typed path before saving: "/tmp/out.wav" makes "/tmp/" the folder and "out.wav" the
    // name. If that folder cannot be listed, nothing is saved.
    if (!Reinit(false)) return;
    // A name left blank after the split, as from "/tmp/", only changes the folder.
    if (!KavoUtils::Trim(Browser.FileName).empty()) Setup.DoSave(Browser.FileName);
  } else if (Sender == FileListBox) {
    const std::string name = SelectedName();
    if (name.empty()) return;
    Browser.FileName = name;
    SetEdit(FileNameEdit, name);
    Setup.DoSave(name);
  } else if (Sender == DirectoryEdit) {
    Browser.Directory = Globals::CorrectFilePath(Sender->Text);
    Reinit(false);
  } else if (Sender == FilterEdit) {
    Browser.Filter = Sender->Text;
    Reinit(false);
  } else if (Sender == DirectoryListBox) {
    const int32_t i = Sender->ItemIndex;
    if (i < 0 || i >= int32_t(Sender->Items.size())) return;
    // This refers into Items, which FillLists replaces during Reinit, so it must be used up before
    // that call.
    const std::string& entry = Sender->Items[size_t(i)];
    // From "/a/b/" the entry ".." leads to "/a/" and the entry "c" to "/a/b/c/".
    if (entry == "/" || entry == "\\") Browser.Directory = "/";
    else if (entry == "..") Browser.Directory = FileBrowser::ParentDirectory(Browser.Directory);
    else Browser.Directory = Globals::CorrectFilePath(Globals::CorrectFilePath(Browser.Directory) + entry);
    Reinit(false);
  } else if (Sender == DriveListBox) {
    if (!Browser.ChooseDrive(Sender->ItemIndex)) return;
    Reinit(false);
  }
}

// The path is worked out only when AskDeleteFile asks for it, after both answers. The reread is
// forced because folder and filter are unchanged and would otherwise count as already listed.
bool TBrowserSavePage::OnKey(CPAL::PKeySym Key) {
  return FileBrowser::AskDeleteFile(
      Key,
      [this] {
        const std::string name = SelectedName();
        return name.empty() ? std::string() : TargetPath(name);
      },
      [this] { Reinit(true); });
}

void TBrowserSavePage::DrawItem(int32_t Index, int32_t X, int32_t Y, int32_t Width, uint32_t Fg, uint32_t Bg,
                                bool Selected, bool Focused) {
  if (Width <= 0) return;
  // With a width of 41 half is 20: the name gets 19 cells, the divider the 20th, and the title the
  // remaining 21.
  const int32_t half = Width / 2;
  // Drawn before the index test, so rows without an entry still continue the column line.
  Globals::DrawChar(SavePageListDivider, X + half - 1, Y, 2, Bg);
  if (Index < 0) return;
  std::string name, title;
  Browser.Enter();
  // The row may lie beyond Entries, because the list box keeps its own copy; it is then drawn with
  // empty texts.
  if (Index < int32_t(Browser.Entries.size())) {
    name = Browser.Entries[size_t(Index)].Name;
    title = Browser.Entries[size_t(Index)].Title;
  }
  Browser.Leave();
  // These pages never identify a type: names take colour 7, colour 0 on the selected row.
  Globals::DrawTextLen(name, half - 1, X, Y, Selected ? 0 : 7, Bg);
  Globals::DrawTextLen(title, Width - half, X + half, Y, Selected && Focused ? Fg : 3, Bg);
}

}  // namespace BrowserSavePage
