/*
 * Runs one file browser page that serves both for loading and for saving songs, with
 * Globals::CurrentPage deciding which. User input reaches the two control callbacks, which write
 * typed text into the shared TFileBrowser and ask ReinitPageLoadSaveModule to read the folder
 * again; its result is then copied back into the lists, edits and info texts. A check thread fills
 * in types and titles meanwhile, so Entries is touched between Enter and Leave. Choosing a file
 * ends in PageLoadSaveModuleDoLoadSave, which loads and saves nothing itself: after its questions
 * it leaves a path and a flag in Globals.
 */
#include "Pages/PageLoadSaveModule.h"

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>
#include <vector>
#include <sys/stat.h>

#include "Internal/Toolkit/ControlMaker.h"
#include "Internal/Toolkit/CustomControls.h"
#include "Internal/Toolkit/Dialog.h"
#include "Internal/State/DirCache.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/FormatChecker.h"
#include "Engine/Formats/FormatTable.h"
#include "Internal/State/GlobalFiles.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoUtils.h"
#include "KavoUtils/KavoZIP.h"

namespace PageLoadSaveModule {

// Borrowed pointers: the controls belong to ModuleControls, and these are null before
// InitPageLoadSaveModule and after DonePageLoadSaveModule.
TCustomControl *PageLoadSaveModuleFileListBox = nullptr, *PageLoadSaveModuleDirectoryListBox = nullptr,
               *PageLoadSaveModuleDriveListBox = nullptr, *PageLoadSaveModuleSearchEdit = nullptr,
               *PageLoadSaveModuleFileNameEdit = nullptr, *PageLoadSaveModuleDirectoryEdit = nullptr,
               *PageLoadSaveModuleFilterEdit = nullptr;
// Values in the order of the labels beside them: format, size, date, time.
std::array<TCustomControl*, 4> PageLoadSaveModuleInfoContent{};

namespace {

constexpr uint8_t ModuleListDivider = 168;

// Doubles as the mark that the page is built: InitPageLoadSaveModule returns at once while it is
// set.
std::unique_ptr<FileBrowser::TFileBrowser> ModuleBrowser;
std::unique_ptr<TCustomControlList> ModuleControls;
// The index fixes the place in ModuleLayout: files, directories, drives, search, info, and the
// three edits at the bottom.
std::array<TCustomControl*, 6> ModuleBoxes{};
CustomControls::TTypeToSearch ModuleTypeToSearch;
std::array<TCustomControl*, 8> ModuleLabels{};  // Search, Format, Size, Date, Time, Filename, Directory, Filter

// Handed to the browser as its way of identifying a file. Type goes in as well as out: the value
// passed in is given to CheckModule, which may change it. If the file cannot be opened, the three
// outputs stay as the caller set them.
void ModuleIdentify(const std::string& Path, const std::string& Name, uint8_t& Type, std::string& Tracker,
                    std::string& Title) {
  TKavoFileStream file(Path);
  if (!file.IsOpen()) return;
  TEngineTrackType type = TEngineTrackType(Type);
  FormatChecker::CheckModule(file, type, Tracker, Title, Name);
  Type = uint8_t(type);
}

// Puts the cursor behind the last byte and resets the scroll, so that no position from a longer
// earlier text is left pointing past the new one.
void ModuleSetEdit(TCustomControl* Edit, const std::string& Text) {
  Edit->Text = Text;
  Edit->CursorPos = int32_t(Text.size());
  Edit->ScrollX = 0;
}

// The index is not checked against the entries. It can be 0 for an empty list, so code that uses
// it on Entries has to test the upper bound too.
int32_t ModuleSelection() { return PageLoadSaveModuleFileListBox ? PageLoadSaveModuleFileListBox->ItemIndex : -1; }

// The selected file in the folder that was listed: text typed into the directory edit without
// Enter must not send a load, save or delete to a same-named file elsewhere.
std::string ModuleSelectedPath() {
  FileBrowser::TFileBrowser& b = *ModuleBrowser;
  const int32_t i = ModuleSelection();
  // The check thread shares Entries, so the name is copied out while the browser is held. An empty
  // result means that nothing valid is selected.
  b.Enter();
  std::string path;
  if (i >= 0 && i < int32_t(b.Entries.size())) path = b.ListedDirectory + b.Entries[size_t(i)].Name;
  b.Leave();
  return path;
}

// Pushes the listing into the list controls after a reread.
void ModuleFillLists() {
  FileBrowser::TFileBrowser& b = *ModuleBrowser;
  b.Enter();
  PageLoadSaveModuleFileListBox->Items.clear();
  // Items take the order of Entries, so one index serves both. ModuleSelectedPath, ModuleSearch
  // and the row drawing rely on this; sorting or filtering one list alone would make them act on
  // the wrong file.
  for (const auto& e : b.Entries) PageLoadSaveModuleFileListBox->Items.push_back(e.Name);
  b.Leave();
  PageLoadSaveModuleDirectoryListBox->Items = b.Directories;
  PageLoadSaveModuleFileListBox->ItemIndex = 0;
  PageLoadSaveModuleFileListBox->TopIndex = 0;
  PageLoadSaveModuleDirectoryListBox->ItemIndex = 0;
  PageLoadSaveModuleDirectoryListBox->TopIndex = 0;
  // The reread may have changed the name, folder or filter, so the edits are set from the browser
  // and not left as typed.
  ModuleSetEdit(PageLoadSaveModuleFileNameEdit, b.FileName);
  ModuleSetEdit(PageLoadSaveModuleDirectoryEdit, b.Directory);
  ModuleSetEdit(PageLoadSaveModuleFilterEdit, b.Filter);
}

// Selects the first match in the file list and, separately, the first in the directory list, so
// one search can move both selections. A list without a match keeps its selection, and an empty
// pattern moves nothing. Titles take part as far as the entries hold them at that moment.
void ModuleSearch() {
  const std::string s = CustomControls::SearchPattern(PageLoadSaveModuleSearchEdit->Text);
  if (s.empty()) return;
  FileBrowser::TFileBrowser& b = *ModuleBrowser;
  b.Enter();
  for (size_t i = 0; i < b.Entries.size(); ++i) {
    const auto& e = b.Entries[i];
    if (CustomControls::MatchesSearch(e.Name, s) || CustomControls::MatchesSearch(e.Title, s)) {
      PageLoadSaveModuleFileListBox->ItemIndex = int32_t(i);
      b.Selection = int32_t(i);
      break;
    }
  }
  b.Leave();
  auto& dirs = PageLoadSaveModuleDirectoryListBox->Items;
  for (size_t i = 0; i < dirs.size(); ++i)
    if (CustomControls::MatchesSearch(dirs[i], s)) {
      PageLoadSaveModuleDirectoryListBox->ItemIndex = int32_t(i);
      break;
    }
}

// Reacts to each change without reading the folder: typed text is just stored in the browser, and
// the reread waits for Enter in PageLoadSaveModuleEnterProc. A new file selection refreshes the
// info texts.
void PageLoadSaveModuleProc(TCustomControl* Sender) {
  FileBrowser::TFileBrowser& b = *ModuleBrowser;
  if (Sender == PageLoadSaveModuleSearchEdit) ModuleSearch();
  else if (Sender == PageLoadSaveModuleFileNameEdit) b.FileName = Sender->Text;
  else if (Sender == PageLoadSaveModuleDirectoryEdit) b.Directory = Sender->Text;
  else if (Sender == PageLoadSaveModuleFilterEdit) b.Filter = Sender->Text;
  else if (Sender == PageLoadSaveModuleFileListBox) SubReinitPageLoadSaveModule();
}

void PageLoadSaveModuleEnterProc(TCustomControl* Sender) {
  FileBrowser::TFileBrowser& b = *ModuleBrowser;
  if (Sender == PageLoadSaveModuleFileNameEdit) {
    b.FileName = Sender->Text;
    // The reread comes before the name is used, because it may alter b.FileName and b.Directory.
    // If it fails, or leaves a blank name, nothing is loaded or saved.
    if (!ReinitPageLoadSaveModule(false)) return;
    if (!KavoUtils::Trim(b.FileName).empty())
      PageLoadSaveModuleDoLoadSave(Globals::CorrectFilePath(b.Directory) + b.FileName);
  } else if (Sender == PageLoadSaveModuleDirectoryEdit) {
    b.Directory = Globals::CorrectFilePath(Sender->Text);
    ReinitPageLoadSaveModule(false);
  } else if (Sender == PageLoadSaveModuleFilterEdit) {
    b.Filter = Sender->Text;
    ReinitPageLoadSaveModule(false);
  } else if (Sender == PageLoadSaveModuleFileListBox) {
    const std::string path = ModuleSelectedPath();
    if (path.empty()) return;
    // On the load page a file the check thread found no song in goes to the file action too: its
    // check before any question says why nothing loads (or loads it, where a reader takes what the
    // detector did not).
    PageLoadSaveModuleDoLoadSave(path);
  } else if (Sender == PageLoadSaveModuleDirectoryListBox) {
    const int32_t i = Sender->ItemIndex;
    if (i < 0 || i >= int32_t(Sender->Items.size())) return;
    // This reference points into the list that the reread below refills, so entry must not be used
    // after ReinitPageLoadSaveModule.
    const std::string& entry = Sender->Items[size_t(i)];
    // Three cases: a root entry jumps to the top, \"..\" goes one level up, and another name is
    // appended. From /songs/ the entry old leads to /songs/old. The base passes through
    // CorrectFilePath first because the name is joined to it directly.
    if (entry == "/" || entry == "\\") b.Directory = "/";
    else if (entry == "..") b.Directory = FileBrowser::ParentDirectory(b.Directory);
    else b.Directory = Globals::CorrectFilePath(Globals::CorrectFilePath(b.Directory) + entry);
    ReinitPageLoadSaveModule(false);
  } else if (Sender == PageLoadSaveModuleDriveListBox) {
    if (!b.ChooseDrive(Sender->ItemIndex)) return;
    ReinitPageLoadSaveModule(false);
  }
}

// Passes the path function itself, not a path, together with the follow-up step. That reread is
// forced because a deletion changes the folder's contents while its name stays the same, and an
// unforced one could keep the old list.
bool PageLoadSaveModuleKeyProc(TCustomControl*, CPAL::PKeySym Key) {
  return FileBrowser::AskDeleteFile(Key, ModuleSelectedPath, [] { ReinitPageLoadSaveModule(true); });
}

void PageLoadSaveModuleOnListDrawItem(TCustomControl*, int32_t Index, int32_t X, int32_t Y, int32_t Width, int32_t,
                                      uint32_t Fg, uint32_t Bg, bool Selected, bool Focused) {
  if (Width <= 0) return;
  const int32_t half = Width / 2;
  // The divider is drawn before the index test, so rows below the last file show it too. At Width
  // = 60 the name gets 29 columns, the divider sits at X + 29 and the title takes the 30 columns
  // from X + 30.
  Globals::DrawChar(ModuleListDivider, X + half - 1, Y, 2, Bg);
  if (Index < 0) return;
  FileBrowser::TFileBrowser& b = *ModuleBrowser;
  std::string name, title;
  // This colour lasts only when the index lies past the entries; an entry that is found replaces
  // it below.
  uint32_t nameColor = Selected && Focused ? Fg : 1;
  // Name and title are copied while the browser is held and drawn after Leave, so that the check
  // thread does not wait for the drawing.
  b.Enter();
  if (Index < int32_t(b.Entries.size())) {
    const auto& e = b.Entries[size_t(Index)];
    name = e.Name;
    title = e.Title;
    nameColor = uint32_t(FileBrowser::FileTypeColor(e.Type));
    // A selected row of type 0 takes colour 0 even when the list has no focus; other types keep
    // their type colour until the list is focused.
    if ((Selected && Focused) || (Selected && e.Type == 0)) nameColor = 0;
  }
  b.Leave();
  Globals::DrawTextLen(name, half - 1, X, Y, nameColor, Bg);
  Globals::DrawTextLen(title, Width - half, X + half, Y, Selected && Focused ? Fg : 3, Bg);
}

// Computes positions in character cells from the current screen size, so the page follows a
// resized window. With 100 columns the file box covers columns 0 to 61, the directory box 63 to 86
// and the drive box 88 to 97. Each list lies one cell inside its box, so a box and its list have
// to be changed together.
void ModuleLayout() {
  const int32_t cols = Globals::MainScreen.Width / GlobalData::FontWidth;
  const int32_t rows = Globals::MainScreen.Height / GlobalData::FontHeight;
  CustomControls::PlaceControl(ModuleBoxes[0], 0, 12, cols - 38, rows - 18);
  CustomControls::PlaceControl(ModuleBoxes[1], cols - 37, 12, 24, rows - 27);
  CustomControls::PlaceControl(ModuleBoxes[2], cols - 12, 12, 10, rows - 27);
  CustomControls::PlaceControl(ModuleBoxes[3], cols - 30, rows - 15, 28, 3);
  CustomControls::PlaceControl(ModuleBoxes[4], cols - 30, rows - 12, 28, 6);
  CustomControls::PlaceControl(ModuleBoxes[5], 10, rows - 6, cols - 12, 5);
  // Same order as ModuleLabels; the four entries from the second on line up with the info texts
  // placed below.
  const std::array<std::pair<int32_t, int32_t>, 8> labels{{{cols - 36, rows - 14},
                                                          {cols - 36, rows - 11},
                                                          {cols - 34, rows - 10},
                                                          {cols - 34, rows - 9},
                                                          {cols - 34, rows - 8},
                                                          {2, rows - 5},
                                                          {1, rows - 4},
                                                          {4, rows - 3}}};
  for (size_t i = 0; i < labels.size(); ++i) {
    CustomControls::PlaceControl(ModuleLabels[i], labels[i].first, labels[i].second,
                                 int32_t(ModuleLabels[i]->Caption.size()), 1);
  }
  for (int32_t i = 0; i < 4; ++i)
    CustomControls::PlaceControl(PageLoadSaveModuleInfoContent[size_t(i)], cols - 29, rows - 11 + i, 26, 1);
  CustomControls::PlaceControl(PageLoadSaveModuleFileListBox, 1, 13, cols - 40, rows - 20);
  CustomControls::PlaceControl(PageLoadSaveModuleDirectoryListBox, cols - 36, 13, 22, rows - 29);
  CustomControls::PlaceControl(PageLoadSaveModuleDriveListBox, cols - 11, 13, 8, rows - 29);
  CustomControls::PlaceControl(PageLoadSaveModuleSearchEdit, cols - 29, rows - 14, 26, 1);
  CustomControls::PlaceControl(PageLoadSaveModuleFileNameEdit, 11, rows - 5, cols - 14, 1);
  CustomControls::PlaceControl(PageLoadSaveModuleDirectoryEdit, 11, rows - 4, cols - 14, 1);
  CustomControls::PlaceControl(PageLoadSaveModuleFilterEdit, 11, rows - 3, cols - 14, 1);
}

}  // namespace

// Builds one comma-separated list: the plain song extensions, the same with a Z added, the zipped
// names of the written formats, then the archives. For mod the first two passes give *.MOD and
// *.MODZ.
std::string DefaultModuleFilter() {
  std::string filter;
  std::vector<std::string> patterns;
  const auto add = [&filter, &patterns](std::string_view Extension, const char* Suffix) {
    const std::string pattern = "*." + KavoUtils::UpperCase(Extension) + Suffix;
    // Compared with whole patterns, since a text search in filter would take *.MOD as present once
    // *.MODZ is there.
    if (std::ranges::find(patterns, pattern) != patterns.end()) return;
    patterns.push_back(pattern);
    filter += std::string(filter.empty() ? "" : ", ") + pattern;
  };
  for (const std::string& extension : SongExtensions()) add(extension, "");
  for (const std::string& extension : SongExtensions()) add(extension, "Z");
  // The zipped names the save gives the modules (MDZ, S3Z) where they are not the above.
  for (const TFormatRow* row : WrittenFormatRows())
    if (!row->Zipped.empty()) add(row->Zipped, "");
  for (const std::string& extension : ArchiveExtensions()) add(extension, "");
  return filter;
}

FileBrowser::TFileBrowser* Browser() { return ModuleBrowser.get(); }
TCustomControlList* Controls() { return ModuleControls.get(); }

// Builds the page once and may be called again at no cost, which is why the show, reread and draw
// functions call it first. It sets the starting folder and filter but reads no files; the first
// reread does that.
void InitPageLoadSaveModule() {
  if (ModuleBrowser) return;
  ModuleBrowser = std::make_unique<FileBrowser::TFileBrowser>(
      ModuleIdentify, FileBrowser::TFileBrowserKinds{DirCache::ftLIBRARY, DirCache::ftUNKNOWN});
  ModuleControls = std::make_unique<TCustomControlList>();
  TCustomControlList* list = ModuleControls.get();
  const CustomControls::TControlMaker make = CustomControls::MakerFor(list);
  for (auto& box : ModuleBoxes) {
    // The list given to the constructor keeps the control, so nothing here deletes one;
    // DonePageLoadSaveModule just drops the list.
    box = new TCustomBox(list);
    box->BoxStyle = bsThickSunken;
    box->BoxColor = 0;
  }
  const std::array<const char*, 8> captions{"Search", "Format", "Size", "Date", "Time", "Filename", "Directory", "Filter"};
  for (size_t i = 0; i < 5; ++i) ModuleLabels[i] = make.Label(0, 0, 0, captions[i]);
  for (auto& content : PageLoadSaveModuleInfoContent) {
    content = new TCustomText(list);
    content->TextColor = 5;
    content->BackColor = 0;
  }
  for (size_t i = 5; i < 8; ++i) ModuleLabels[i] = make.Label(0, 0, 0, captions[i]);
  PageLoadSaveModuleFileListBox = new TCustomListBox(list);
  PageLoadSaveModuleFileListBox->OnDrawItem = PageLoadSaveModuleOnListDrawItem;
  PageLoadSaveModuleFileListBox->OnKey = PageLoadSaveModuleKeyProc;
  PageLoadSaveModuleDirectoryListBox = new TCustomListBox(list);
  PageLoadSaveModuleDriveListBox = new TCustomListBox(list);
  PageLoadSaveModuleDriveListBox->Items = ModuleBrowser->ReadDrives();
  PageLoadSaveModuleSearchEdit = new TCustomEdit(list);
  PageLoadSaveModuleFileNameEdit = new TCustomEdit(list);
  PageLoadSaveModuleDirectoryEdit = new TCustomEdit(list);
  PageLoadSaveModuleFilterEdit = new TCustomEdit(list);
  for (TCustomControl* c : {PageLoadSaveModuleFileListBox, PageLoadSaveModuleDirectoryListBox,
                            PageLoadSaveModuleDriveListBox, PageLoadSaveModuleSearchEdit, PageLoadSaveModuleFileNameEdit,
                            PageLoadSaveModuleDirectoryEdit, PageLoadSaveModuleFilterEdit}) {
    // An OnChange handler the control already has is kept; OnEnter is set regardless.
    if (!c->OnChange) c->OnChange = PageLoadSaveModuleProc;
    c->OnEnter = PageLoadSaveModuleEnterProc;
  }
  FileBrowser::TFileBrowser& b = *ModuleBrowser;
  b.Filter = DefaultModuleFilter();
  b.Directory = Globals::ModulesPath;
  ModuleSetEdit(PageLoadSaveModuleFilterEdit, b.Filter);
  ModuleLayout();
}

void DonePageLoadSaveModule() {
  ModuleBrowser.reset();  // stops and joins the check thread before the controls go
  ModuleControls.reset();
  // The pointers above now refer to freed controls. Clearing them makes ModuleSelection report -1
  // and leaves a clean start for another InitPageLoadSaveModule.
  ModuleBoxes.fill(nullptr);
  ModuleLabels.fill(nullptr);
  PageLoadSaveModuleInfoContent.fill(nullptr);
  PageLoadSaveModuleFileListBox = PageLoadSaveModuleDirectoryListBox = PageLoadSaveModuleDriveListBox = nullptr;
  PageLoadSaveModuleSearchEdit = PageLoadSaveModuleFileNameEdit = nullptr;
  PageLoadSaveModuleDirectoryEdit = PageLoadSaveModuleFilterEdit = nullptr;
}

// Needs Globals::CurrentPage to be set already, because it decides the proposed name and the
// focus. Saving offers the song's own file name and starts in the name edit; loading starts with
// an empty name in the file list. The unforced reread comes last, when the edits it reads hold
// their new text.
void ShowInitPageLoadSaveModule() {
  InitPageLoadSaveModule();
  // Typing on the list starts a new search on every visit, not the end of the last one.
  ModuleTypeToSearch.Taken(nullptr);
  FileBrowser::TFileBrowser& b = *ModuleBrowser;
  b.FileName = Globals::CurrentPage == pnSaveModule ? KavoUtils::ExtractFileName(Globals::SongFile.TrackFileName) : "";
  ModuleSetEdit(PageLoadSaveModuleFileNameEdit, b.FileName);
  ModuleSetEdit(PageLoadSaveModuleFilterEdit, b.Filter);
  (Globals::CurrentPage == pnSaveModule ? PageLoadSaveModuleFileNameEdit : PageLoadSaveModuleFileListBox)->TakeFocus();
  ReinitPageLoadSaveModule(false);
}

void ShowPageLoadModule() {
  // Set before the call, since ShowInitPageLoadSaveModule reads it.
  Globals::CurrentPage = pnLoadModule;
  ShowInitPageLoadSaveModule();
}

void ShowPageSaveModule() {
  Globals::CurrentPage = pnSaveModule;
  ShowInitPageLoadSaveModule();
}

void RefillPageLoadSaveModule(bool Force) { ReinitPageLoadSaveModule(Force); }

// Only notes the folder for a later reread. Before the page is built the call has no effect, and
// InitPageLoadSaveModule then starts from Globals::ModulesPath.
void SetPageLoadSaveModuleDirectory(const std::string& Directory) {
  if (!ModuleBrowser) return;
  ModuleBrowser->Directory = Directory;
}

// The single way to bring the page in line with the folder. It returns false, with lists and info
// untouched, when the browser turns down the typed folder or name, and callers must then stop.
bool ReinitPageLoadSaveModule(bool Force) {
  InitPageLoadSaveModule();
  FileBrowser::TFileBrowser& b = *ModuleBrowser;
  bool relisted = false;
  if (!b.RereadTyped(Force, PageLoadSaveModuleDirectoryEdit->Text, PageLoadSaveModuleFileNameEdit->Text, relisted))
    return false;
  // A new listing refills the lists and moves the selection to the first row. Without one the
  // selection stays, and only the name edit is brought up to date. The info texts follow in both
  // cases because they depend on the selection.
  if (relisted) ModuleFillLists();
  else ModuleSetEdit(PageLoadSaveModuleFileNameEdit, b.FileName);
  SubReinitPageLoadSaveModule();
  return true;
}

// Callable at any time: without a browser or a selection the old texts stay.
void SubReinitPageLoadSaveModule() {
  if (!ModuleBrowser) return;
  FileBrowser::TFileBrowser& b = *ModuleBrowser;
  const int32_t i = ModuleSelection();
  if (i < 0) return;
  const std::array<std::string, 4> values = b.SelectInfo(i);
  for (size_t f = 0; f < 4; ++f) PageLoadSaveModuleInfoContent[f]->Caption = values[f];
}

void DrawPageLoadSaveModule() {
  InitPageLoadSaveModule();
  Globals::ActivePage = Globals::CurrentPage == pnSaveModule ? "Save Module (F10)" : "Load Module (F9)";
  Globals::HelpPage = Globals::CurrentPage;
  FileBrowser::TFileBrowser& b = *ModuleBrowser;
  // The program starts on this page without a way in: the first frame reads the folder.
  if (b.OldDirectory.empty()) ReinitPageLoadSaveModule(false);
  // Copied on every frame, so the browser knows the current row even when the list moved without a
  // callback.
  b.Selection = ModuleSelection();
  // The flag is cleared before the refresh, so a request raised while the refresh runs is kept for
  // the next frame.
  if (b.Reinit.exchange(false)) SubReinitPageLoadSaveModule();
  ModuleLayout();
  ModuleControls->Draw();
}

// The controls get the key first. Just a key they leave, with the file or directory list focused,
// is offered to the search edit as typing. An exception from a handler ends here, and the key
// counts as not handled.
bool PageLoadSaveModuleHandleKeyPress(CPAL::PKeySym Key) {
  if (!ModuleControls) return false;
  try {
    if (ModuleControls->HandleKey(Key)) {
      ModuleTypeToSearch.Taken(Key);
      return true;
    }
    TCustomControl* focus = ModuleControls->FocusedControl;
    if (focus == PageLoadSaveModuleFileListBox || focus == PageLoadSaveModuleDirectoryListBox)
      return ModuleTypeToSearch.Offer(*PageLoadSaveModuleSearchEdit, Key);
  } catch (const std::exception&) {
  }
  return false;
}

void PageLoadSaveModuleHandleMouse(int32_t X, int32_t Y, int32_t Button) {
  if (!ModuleControls) return;
  // A click ends the search being typed, so the next letter starts a new one; a mere move, with
  // Button 0, does not.
  if (Button != 0) ModuleTypeToSearch.Taken(nullptr);
  ModuleControls->HandleMouse(X, Y, Button);
}

void SayLoadRefusal(const std::string& Path, TEngineLoadFailureKind Kind, const std::string& Why) {
  Dialog::CreateLoadRefusalDialog(Path, Kind, Why);
}

// On false the reason has already been shown in a dialog, so the caller just returns.
bool CheckSongFile(const std::string& Path) {
  TEngineLoadFailureKind kind = TEngineLoadFailureKind::None;
  std::string why;
  // The detector's word is enough here: the load itself tries the file before the song goes.
  if (TEngineTrack::ProbeFile(Path, false, kind, why)) return true;
  SayLoadRefusal(Path, kind, why);
  return false;
}

// Turns a chosen path into a request: ToLoad or ToSave holds the path, and DoLoadTrack or
// DoSaveTrack is raised only once no question remains. On a page other than load and save it does
// nothing.
void PageLoadSaveModuleDoLoadSave(const std::string& Path) {
  if (Globals::CurrentPage == pnLoadModule) {
    // Checked before any question: a name that loads nothing never costs the song (a Discard, an
    // OK given to a file that is not there).
    if (!CheckSongFile(Path)) return;
    Globals::ToLoad = Path;
    // Clears the path together with the flag, so that a refused load leaves no path behind for a
    // later request.
    const auto refuse = [] { Globals::ToLoad.clear(), Globals::DoLoadTrack = false; };
    // Three cases: a modified song asks about saving, an unmodified one with a file name asks for
    // a plain OK, and a song with neither is replaced without a question.
    if (Globals::Track && Globals::Track->Modified) {
      // Saved first, the song is loaded once it is.
      Dialog::AskUnsaved(
          "Current module not saved. Proceed?", {}, "Save the song, then load " + Globals::ExtractFileName(Path),
          [Path] {
            // Path is captured as a copy and stored again, so the answer does not depend on the
            // caller's string or on what ToLoad holds by then.
            Globals::ToLoad = Path;
            Globals::DoLoadTrack = !Globals::ToLoad.empty();
          },
          refuse);
    } else if (!KavoUtils::Trim(Globals::SongFile.TrackFileName).empty()) {
      Dialog::CreateOKCancelDialog(
          "This operation will overwrite current module data. Proceed?",
          [refuse](int32_t Value) {
            // Only 1 starts the load and only 0 cancels it; another value changes nothing.
            if (Value == 1) Globals::DoLoadTrack = !Globals::ToLoad.empty();
            else if (Value == 0) refuse();
          },
          false);
    } else {
      Globals::DoLoadTrack = !Globals::ToLoad.empty();
    }
  } else if (Globals::CurrentPage == pnSaveModule) {
    if (KavoUtils::Trim(Path).empty()) return;
    Globals::ToSave = Path;
    struct stat st {};
    // A save into an archive that is there overwrites no file: the save's own question says what
    // it does to the archive (the member it adds or replaces).
    const bool intoArchive = IsZippedExtension(KavoUtils::LowerCase(KavoUtils::ExtractFileExt(Path))) &&
                             KavoZIPFileHoldsArchive(Path);
    // An existing plain file needs two confirmations. A 1 in the first dialog merely opens the
    // second, and only a 1 there raises DoSaveTrack; a 0 in either clears the request.
    if (stat(Path.c_str(), &st) == 0 && !intoArchive) {
      const auto cancel = [] { Globals::ToSave.clear(), Globals::DoSaveTrack = false; };
      Dialog::CreateOKCancelDialog(
          "File already exists. Do you want to overwrite the existing file?",
          [cancel](int32_t Value) {
            if (Value == 0) cancel();
            if (Value != 1) return;
            Dialog::CreateOKCancelDialog(
                "Do you REALLY want to overwrite the existing file?",
                [cancel](int32_t Really) {
                  if (Really == 1) Globals::DoSaveTrack = !Globals::ToSave.empty();
                  else if (Really == 0) cancel();
                },
                true);
          },
          false);
    } else {
      // Reached for a new file and for an existing archive, so the save is requested at once.
      Globals::DoSaveTrack = !Globals::ToSave.empty();
    }
  }
}

}  // namespace PageLoadSaveModule
