#include "PageExportModule.h"

#include <cstring>
#include <exception>

#include "CustomControls.h"
#include "Dialog.h"
#include "DialogMIDIExportOptions.h"
#include "DialogRAWExportOptions.h"
#include "DialogWAVExportOptions.h"
#include "DirCache.h"
#include "Globals.h"
#include "GlobalsState.h"
#include "KavoStream.h"
#include "KavoUtils.h"

namespace PageExportModule {

TCustomControl *PageExportModuleFileListBox = nullptr, *PageExportModuleDirectoryListBox = nullptr,
               *PageExportModuleDriveListBox = nullptr, *PageExportModuleSearchEdit = nullptr,
               *PageExportModuleFileNameEdit = nullptr, *PageExportModuleDirectoryEdit = nullptr,
               *PageExportModuleFilterEdit = nullptr, *PageExportModuleFormatTypeText = nullptr,
               *PageExportModuleFormatTypeMultiToggle = nullptr;

namespace {

constexpr int32_t ExportPageNumber = 23;
constexpr uint8_t ExportListDivider = 168;

std::unique_ptr<FileBrowser::TFileBrowser> ExportBrowser;
std::unique_ptr<TCustomControlList> ExportControls;
// File, directory, drive, format, search, information and edit frames.
std::array<TCustomControl*, 7> ExportBoxes{};
std::array<TCustomControl*, 8> ExportLabels{};  // Search, Format, Size, Date, Time, Filename, Directory, Filter
std::array<TCustomControl*, 4> ExportInfoContent{};

int32_t ExportFormatIndex() { return Globals::ExportFormat == 1 || Globals::ExportFormat == 2 ? Globals::ExportFormat : 0; }

// Reads Count bytes at Position; false when the file ends first.
bool ExportReadAt(TKavoStream& Stream, uint64_t Position, void* Buffer, int32_t Count) {
  if (Position + uint64_t(Count) > uint64_t(Stream.Size())) return false;
  return Stream.Seek(int64_t(Position)) == int32_t(Position) && Stream.Read(Buffer, Count) == Count;
}

uint16_t ExportLE16(const uint8_t* b) { return uint16_t(b[0] | (b[1] << 8)); }
uint32_t ExportLE32(const uint8_t* b) { return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24); }

void ExportIdentify(const std::string& Path, const std::string&, uint8_t& Type, std::string& Tracker,
                    std::string& Title) {
  TKavoFileStream file(Path);
  Type = 0;
  Tracker.clear();
  Title.clear();
  if (file.IsOpen()) PageExportModuleCheckWAVFile(file, Tracker, Title);
}

template <class T>
T* ExportControl(T* Control, int32_t X, int32_t Y, int32_t W, int32_t H) {
  Control->X = X, Control->Y = Y, Control->Width = W, Control->Height = H;
  return Control;
}

TCustomControl* ExportLabel(const char* Text) {
  auto* t = new TCustomText(ExportControls.get());
  t->Caption = Text;
  t->TextColor = 0;
  t->BackColor = 2;
  return t;
}

void ExportSetEdit(TCustomControl* Edit, const std::string& Text) {
  Edit->Text = Text;
  Edit->CursorPos = int32_t(Text.size());
  Edit->ScrollX = 0;
}

int32_t ExportSelection() { return PageExportModuleFileListBox ? PageExportModuleFileListBox->ItemIndex : -1; }

std::string ExportSelectedName() {
  FileBrowser::TFileBrowser& b = *ExportBrowser;
  const int32_t i = ExportSelection();
  b.Enter();
  std::string name = i >= 0 && i < int32_t(b.Entries.size()) ? b.Entries[size_t(i)].Name : "";
  b.Leave();
  return name;
}

void ExportFillLists() {
  FileBrowser::TFileBrowser& b = *ExportBrowser;
  b.Enter();
  PageExportModuleFileListBox->Items.clear();
  for (const auto& e : b.Entries) PageExportModuleFileListBox->Items.push_back(e.Name);
  b.Leave();
  PageExportModuleDirectoryListBox->Items = b.Directories;
  PageExportModuleFileListBox->ItemIndex = PageExportModuleFileListBox->TopIndex = 0;
  PageExportModuleDirectoryListBox->ItemIndex = PageExportModuleDirectoryListBox->TopIndex = 0;
  ExportSetEdit(PageExportModuleFileNameEdit, b.FileName);
  ExportSetEdit(PageExportModuleDirectoryEdit, b.Directory);
  ExportSetEdit(PageExportModuleFilterEdit, b.Filter);
}

void ExportSearch() {
  std::string s = KavoUtils::UpperCase(KavoUtils::Trim(PageExportModuleSearchEdit->Text));
  if (s.empty()) return;
  if (s.find_first_of("*?[]") == std::string::npos) s += "*";
  FileBrowser::TFileBrowser& b = *ExportBrowser;
  b.Enter();
  for (size_t i = 0; i < b.Entries.size(); ++i)
    if (KavoUtils::MatchPattern(KavoUtils::UpperCase(KavoUtils::Trim(b.Entries[i].Name)), s) ||
        KavoUtils::MatchPattern(KavoUtils::UpperCase(KavoUtils::Trim(b.Entries[i].Title)), s)) {
      PageExportModuleFileListBox->ItemIndex = int32_t(i);
      b.Selection = int32_t(i);
      break;
    }
  b.Leave();
  auto& dirs = PageExportModuleDirectoryListBox->Items;
  for (size_t i = 0; i < dirs.size(); ++i)
    if (KavoUtils::MatchPattern(KavoUtils::UpperCase(KavoUtils::Trim(dirs[i])), s)) {
      PageExportModuleDirectoryListBox->ItemIndex = int32_t(i);
      break;
    }
}

// The format toggle: the name in the edit and the filter follow the new format.
void ExportFormatChanged(TCustomControl* Sender) {
  FileBrowser::TFileBrowser& b = *ExportBrowser;
  Globals::ExportFormat = Sender->Value;
  const std::string name = KavoUtils::Trim(PageExportModuleFileNameEdit->Text);
  if (!name.empty()) {
    b.FileName = CorrectTheExtension(name);
    ExportSetEdit(PageExportModuleFileNameEdit, b.FileName);
  }
  b.Filter = TheFilterString();
  ExportSetEdit(PageExportModuleFilterEdit, b.Filter);
  ReinitPageExportModule(true);
}

void PageExportModuleProc(TCustomControl* Sender) {
  FileBrowser::TFileBrowser& b = *ExportBrowser;
  if (Sender == PageExportModuleSearchEdit) ExportSearch();
  else if (Sender == PageExportModuleFileNameEdit) b.FileName = Sender->Text;
  else if (Sender == PageExportModuleDirectoryEdit) b.Directory = Sender->Text;
  else if (Sender == PageExportModuleFilterEdit) b.Filter = Sender->Text;
  else if (Sender == PageExportModuleFileListBox) SubReinitPageExportModule();
  else if (Sender == PageExportModuleFormatTypeMultiToggle) ExportFormatChanged(Sender);
}

void PageExportModuleEnterProc(TCustomControl* Sender) {
  FileBrowser::TFileBrowser& b = *ExportBrowser;
  if (Sender == PageExportModuleFileNameEdit) {
    b.FileName = Sender->Text;
    ReinitPageExportModule(false);
    if (!KavoUtils::Trim(b.FileName).empty()) PageExportModuleDoSave(b.FileName);
  } else if (Sender == PageExportModuleFileListBox) {
    const std::string name = ExportSelectedName();
    if (name.empty()) return;
    b.FileName = name;
    ExportSetEdit(PageExportModuleFileNameEdit, name);
    PageExportModuleDoSave(name);
  } else if (Sender == PageExportModuleDirectoryEdit) {
    b.Directory = Globals::CorrectFilePath(Sender->Text);
    ReinitPageExportModule(false);
  } else if (Sender == PageExportModuleFilterEdit) {
    b.Filter = Sender->Text;
    ReinitPageExportModule(false);
  } else if (Sender == PageExportModuleDirectoryListBox) {
    const int32_t i = Sender->ItemIndex;
    if (i < 0 || i >= int32_t(Sender->Items.size())) return;
    const std::string& entry = Sender->Items[size_t(i)];
    if (entry == "/" || entry == "\\") b.Directory = "/";
    else if (entry == "..") b.Directory = FileBrowser::ParentDirectory(b.Directory);
    else b.Directory = Globals::CorrectFilePath(Globals::CorrectFilePath(b.Directory) + entry);
    ReinitPageExportModule(false);
  } else if (Sender == PageExportModuleDriveListBox) {
    b.Directory = "/";
    ReinitPageExportModule(false);
  }
}

bool PageExportModuleKeyProc(TCustomControl*, CPAL::PKeySym Key) {
  if (Key->Sym != 127 || (Key->Modifiers & (CPAL::ModShift | CPAL::ModCtrl | CPAL::ModAltMetaMode)) != 0) return false;
  Dialog::CreateOKCancelDialog(
      "Delete file?",
      [](int32_t Value) {
        if (Value != 1) return;
        Dialog::CreateOKCancelDialog(
            "Do you REALLY want to delete this file?",
            [](int32_t Really) {
              if (Really != 1 || !ExportBrowser) return;
              const std::string name = ExportSelectedName();
              if (!name.empty()) std::remove((Globals::CorrectFilePath(ExportBrowser->Directory) + name).c_str());
              ReinitPageExportModule(true);
            },
            true);
      },
      false);
  return true;
}

void PageExportModuleOnListDrawItem(TCustomControl*, int32_t Index, int32_t X, int32_t Y, int32_t Width, int32_t,
                                    uint32_t Fg, uint32_t Bg, bool Selected, bool Focused) {
  if (Width <= 0) return;
  const int32_t half = Width / 2;
  Globals::DrawChar(ExportListDivider, X + half - 1, Y, 2, Bg);
  if (Index < 0) return;
  FileBrowser::TFileBrowser& b = *ExportBrowser;
  std::string name, title;
  b.Enter();
  if (Index < int32_t(b.Entries.size())) {
    name = b.Entries[size_t(Index)].Name;
    title = b.Entries[size_t(Index)].Title;
  }
  b.Leave();
  // Every listed file has type 0: its name takes colour 7, colour 0 on the selected row.
  Globals::DrawTextLen(name, half - 1, X, Y, Selected ? 0 : 7, Bg);
  Globals::DrawTextLen(title, Width - half, X + half, Y, Selected && Focused ? Fg : 3, Bg);
}

void ExportLayout() {
  const int32_t cols = Globals::MainScreen.Width / GlobalData::FontWidth;
  const int32_t rows = Globals::MainScreen.Height / GlobalData::FontHeight;
  ExportControl(ExportBoxes[0], 0, 12, cols - 38, rows - 18);
  ExportControl(ExportBoxes[1], cols - 37, 15, 24, rows - 30);
  ExportControl(ExportBoxes[2], cols - 12, 15, 10, rows - 30);
  ExportControl(ExportBoxes[3], cols - 26, 12, 23, 3);
  ExportControl(ExportBoxes[4], cols - 30, rows - 15, 28, 3);
  ExportControl(ExportBoxes[5], cols - 30, rows - 12, 28, 6);
  ExportControl(ExportBoxes[6], 10, rows - 6, cols - 12, 5);
  const std::array<std::pair<int32_t, int32_t>, 8> labels{{{cols - 36, rows - 14},
                                                          {cols - 36, rows - 11},
                                                          {cols - 34, rows - 10},
                                                          {cols - 34, rows - 9},
                                                          {cols - 34, rows - 8},
                                                          {2, rows - 5},
                                                          {1, rows - 4},
                                                          {4, rows - 3}}};
  for (size_t i = 0; i < labels.size(); ++i)
    ExportControl(ExportLabels[i], labels[i].first, labels[i].second, int32_t(ExportLabels[i]->Caption.size()), 1);
  for (int32_t i = 0; i < 4; ++i) ExportControl(ExportInfoContent[size_t(i)], cols - 29, rows - 11 + i, 26, 1);
  ExportControl(PageExportModuleFormatTypeText, cols - 36, 13, 9, 1);
  ExportControl(PageExportModuleFormatTypeMultiToggle, cols - 25, 13, 21, 1);
  ExportControl(PageExportModuleFileListBox, 1, 13, cols - 40, rows - 20);
  ExportControl(PageExportModuleDirectoryListBox, cols - 36, 16, 22, rows - 32);
  ExportControl(PageExportModuleDriveListBox, cols - 11, 16, 8, rows - 32);
  ExportControl(PageExportModuleSearchEdit, cols - 29, rows - 14, 26, 1);
  ExportControl(PageExportModuleFileNameEdit, 11, rows - 5, cols - 14, 1);
  ExportControl(PageExportModuleDirectoryEdit, 11, rows - 4, cols - 14, 1);
  ExportControl(PageExportModuleFilterEdit, 11, rows - 3, cols - 14, 1);
}

TCustomControl* ExportBox(TCustomControlList* List, int32_t Style) {
  auto* box = new TCustomBox(List);
  box->BoxStyle = Style;
  box->BoxColor = 0;
  return box;
}

}  // namespace

std::string TheFilterString() { return TheFilterStrings[size_t(ExportFormatIndex())]; }

std::string CorrectTheExtension(const std::string& FileName) {
  const std::string extension = KavoUtils::LowerCase(KavoUtils::ExtractFileExt(FileName));
  const int32_t format = ExportFormatIndex();
  if (extension == TheExtensions[size_t(format)] || (format == 1 && extension == ".midi")) return FileName;
  return KavoUtils::ChangeFileExt(FileName, TheExtensions[size_t(format)]);
}

void PageExportModuleCheckWAVFile(TKavoStream& Stream, std::string& Tracker, std::string& Title) {
  Tracker.clear();
  Title.clear();
  const uint64_t size = uint64_t(std::max<int32_t>(Stream.Size(), 0));
  uint8_t head[12];
  if (size >= 10 && ExportReadAt(Stream, 0, head, 10) && std::memcmp(head, "RAWADATA", 8) == 0) {
    uint32_t divisor = ExportLE16(head + 8);
    if (divisor == 0) divisor = 65535;
    Title = "AdLib RAW " + std::to_string((divisor / 2 + 1193180) / divisor) + " calls/s";
    return;
  }
  if (size < 20 || !ExportReadAt(Stream, 0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0)
    return;
  for (uint64_t position = 12; position + 8 <= size;) {
    uint8_t chunk[8];
    if (!ExportReadAt(Stream, position, chunk, 8)) return;
    const uint32_t chunkSize = ExportLE32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) != 0) {
      position += 8 + uint64_t(chunkSize) + (chunkSize & 1);
      continue;
    }
    uint8_t fmt[16];
    if (chunkSize < 16 || !ExportReadAt(Stream, position + 8, fmt, 16)) return;
    const uint16_t channels = ExportLE16(fmt + 2);
    const std::string layout = channels == 1   ? "mono"
                               : channels == 2 ? "stereo"
                                               : std::to_string(channels) + " channels";
    Title = std::to_string(ExportLE16(fmt + 14)) + " bit " + layout + " " + std::to_string(ExportLE32(fmt + 4)) + " Hz";
    return;
  }
}

FileBrowser::TFileBrowser* Browser() { return ExportBrowser.get(); }
TCustomControlList* Controls() { return ExportControls.get(); }

void InitPageExportModule() {
  if (ExportBrowser) return;
  ExportBrowser = std::make_unique<FileBrowser::TFileBrowser>(
      ExportIdentify, FileBrowser::TFileBrowserKinds{DirCache::ftUNKNOWN, DirCache::ftUNKNOWN});
  ExportControls = std::make_unique<TCustomControlList>();
  TCustomControlList* list = ExportControls.get();
  for (size_t i = 0; i < ExportBoxes.size(); ++i) ExportBoxes[i] = ExportBox(list, i == 3 ? 1 : 17);
  const std::array<const char*, 8> captions{"Search", "Format", "Size", "Date", "Time", "Filename", "Directory", "Filter"};
  for (size_t i = 0; i < 5; ++i) ExportLabels[i] = ExportLabel(captions[i]);
  for (auto& content : ExportInfoContent) {
    content = new TCustomText(list);
    content->TextColor = 5;
    content->BackColor = 0;
  }
  for (size_t i = 5; i < 8; ++i) ExportLabels[i] = ExportLabel(captions[i]);
  PageExportModuleFileListBox = new TCustomListBox(list);
  PageExportModuleFileListBox->OnDrawItem = PageExportModuleOnListDrawItem;
  PageExportModuleFileListBox->OnKey = PageExportModuleKeyProc;
  PageExportModuleFormatTypeText = ExportLabel("Export as");
  PageExportModuleFormatTypeMultiToggle = new TCustomMultiToggle(list);
  PageExportModuleFormatTypeMultiToggle->Items = {"WAV wave file", "MIDI file", "AdLib RAW capture"};
  PageExportModuleFormatTypeMultiToggle->Min = 0;
  PageExportModuleFormatTypeMultiToggle->Max = 2;
  PageExportModuleDirectoryListBox = new TCustomListBox(list);
  PageExportModuleDriveListBox = new TCustomListBox(list);
  for (char c = 'A'; c <= 'Z'; ++c) PageExportModuleDriveListBox->Items.push_back(std::string("Drive ") + c + ":");
  PageExportModuleSearchEdit = new TCustomEdit(list);
  PageExportModuleFileNameEdit = new TCustomEdit(list);
  PageExportModuleDirectoryEdit = new TCustomEdit(list);
  PageExportModuleFilterEdit = new TCustomEdit(list);
  for (TCustomControl* c : {PageExportModuleFileListBox, PageExportModuleFormatTypeMultiToggle,
                            PageExportModuleDirectoryListBox, PageExportModuleDriveListBox, PageExportModuleSearchEdit,
                            PageExportModuleFileNameEdit, PageExportModuleDirectoryEdit, PageExportModuleFilterEdit}) {
    c->OnChange = PageExportModuleProc;
    c->OnEnter = PageExportModuleEnterProc;
  }
  FileBrowser::TFileBrowser& b = *ExportBrowser;
  b.Filter = TheFilterString();
  b.Directory = Globals::ModulesPath;
  ExportSetEdit(PageExportModuleFilterEdit, b.Filter);
  ExportLayout();
}

void DonePageExportModule() {
  ExportBrowser.reset();  // stops and joins the check thread before the controls go
  ExportControls.reset();
  ExportBoxes.fill(nullptr);
  ExportLabels.fill(nullptr);
  ExportInfoContent.fill(nullptr);
  PageExportModuleFileListBox = PageExportModuleDirectoryListBox = PageExportModuleDriveListBox = nullptr;
  PageExportModuleSearchEdit = PageExportModuleFileNameEdit = nullptr;
  PageExportModuleDirectoryEdit = PageExportModuleFilterEdit = nullptr;
  PageExportModuleFormatTypeText = PageExportModuleFormatTypeMultiToggle = nullptr;
}

void EnterPageExportModule() {
  Globals::CurrentPage = ExportPageNumber;
  ShowInitPageExportModule();
}

void ShowInitPageExportModule() {
  InitPageExportModule();
  FileBrowser::TFileBrowser& b = *ExportBrowser;
  std::string name = KavoUtils::Trim(KavoUtils::ExtractFileName(Globals::CurrentTrackFileName));
  if (name.empty() && Globals::Track) name = KavoUtils::Trim(Globals::Track->Name);
  if (name.empty()) name = "export";
  b.FileName = CorrectTheExtension(name);
  ExportSetEdit(PageExportModuleFileNameEdit, b.FileName);
  PageExportModuleFormatTypeMultiToggle->Value = ExportFormatIndex();
  b.Filter = TheFilterString();
  ExportSetEdit(PageExportModuleFilterEdit, b.Filter);
  PageExportModuleFileNameEdit->TakeFocus();
  ReinitPageExportModule(false);
}

void RefillPageExportModule(bool Force) {
  if (ExportBrowser) ReinitPageExportModule(Force);
}

bool ReinitPageExportModule(bool Force) {
  InitPageExportModule();
  FileBrowser::TFileBrowser& b = *ExportBrowser;
  const std::string oldDirectory = b.OldDirectory, oldFilter = b.OldFilter;
  if (!b.Reread(Force)) {
    Dialog::CreateOKDialog("The directory reader thread couldn't suspended. Please try again!");
    b.Directory = PageExportModuleDirectoryEdit->Text;
    b.FileName = PageExportModuleFileNameEdit->Text;
    return false;
  }
  if (b.OldDirectory != oldDirectory || b.OldFilter != oldFilter || Force) ExportFillLists();
  else ExportSetEdit(PageExportModuleFileNameEdit, b.FileName);
  SubReinitPageExportModule();
  return true;
}

void SubReinitPageExportModule() {
  if (!ExportBrowser) return;
  FileBrowser::TFileBrowser& b = *ExportBrowser;
  const int32_t i = ExportSelection();
  if (i < 0) return;
  b.Selection = i;
  b.Enter();
  const bool within = i < int32_t(b.Entries.size());
  const std::array<std::string, 4> values{within ? b.Entries[size_t(i)].Title : "",
                                          within ? b.Entries[size_t(i)].SizeText : "",
                                          within ? b.Entries[size_t(i)].DateText : "",
                                          within ? b.Entries[size_t(i)].TimeText : ""};
  for (size_t f = 0; f < 4; ++f) ExportInfoContent[f]->Caption = b.InfoValue(values[f], i);
  b.Leave();
}

void DrawPageExportModule() {
  InitPageExportModule();
  Globals::ActivePage = "Export Module";
  Globals::HelpPage = Globals::CurrentPage;
  FileBrowser::TFileBrowser& b = *ExportBrowser;
  b.Selection = ExportSelection();
  if (b.Reinit.exchange(false)) SubReinitPageExportModule();
  ExportLayout();
  ExportControls->Draw();
}

bool PageExportModuleHandleKeyPress(CPAL::PKeySym Key) {
  if (!ExportControls) return false;
  try {
    if (ExportControls->HandleKey(Key)) return true;
    TCustomControl* focus = ExportControls->FocusedControl;
    if (focus == PageExportModuleFileListBox || focus == PageExportModuleDirectoryListBox)
      return PageExportModuleSearchEdit->HandleKey(Key, true);
  } catch (const std::exception&) {
  }
  return false;
}

void PageExportModuleHandleMouse(int32_t X, int32_t Y, int32_t Button) {
  if (ExportControls) ExportControls->HandleMouse(X, Y, Button);
}

void PageExportModuleDoSave(const std::string& Name) {
  const std::string name = KavoUtils::Trim(Name);
  if (name.empty() || !ExportBrowser) return;
  Globals::ToExport =
      Globals::CorrectFilePath(ExportBrowser->Directory) + KavoUtils::ExtractFileName(CorrectTheExtension(name));
  PageExportModuleWriteFile(Globals::ToExport);
}

void PageExportModuleWriteFile(const std::string& FileName) {
  if (!Globals::Track) return;
  Globals::Track->AktualisiereTrackLaenge();
  if (Globals::Track->TrackEndPosition == 0) {
    Globals::ToExport.clear();
    Dialog::CreateOKDialog("There is nothing to export!");
    return;
  }
  Globals::ToExport = FileName;
  switch (Globals::ExportFormat) {
    case 1: DialogMIDIExportOptions::ShowDialogMIDIExportOptions(); break;
    case 2: DialogRAWExportOptions::ShowDialogRAWExportOptions(); break;
    default: DialogWAVExportOptions::ShowDialogWAVExportOptions(); break;
  }
}

}  // namespace PageExportModule
