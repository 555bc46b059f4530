#include "PageExportModule.h"

#include <algorithm>
#include <cstring>

#include "BrowserSavePage.h"
#include "CustomControls.h"
#include "Dialog.h"
#include "DialogMIDIExportOptions.h"
#include "DialogRAWExportOptions.h"
#include "DialogWAVExportOptions.h"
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

std::unique_ptr<BrowserSavePage::TBrowserSavePage> ExportPage;

int32_t ExportFormatIndex() { return Globals::ExportFormat == 1 || Globals::ExportFormat == 2 ? Globals::ExportFormat : 0; }

// Reads Count bytes at Position; false when the file ends first.
bool ExportReadAt(TKavoStream& Stream, uint64_t Position, void* Buffer, int32_t Count) {
  if (Position + uint64_t(Count) > uint64_t(std::max<int32_t>(Stream.Size(), 0))) return false;
  return Stream.Seek(int64_t(Position)) == int32_t(Position) && Stream.Read(Buffer, Count) == Count;
}

uint16_t ExportLE16(const uint8_t* b) { return uint16_t(b[0] | (b[1] << 8)); }
uint32_t ExportLE32(const uint8_t* b) {
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

void ExportIdentify(const std::string& Path, const std::string&, uint8_t& Type, std::string& Tracker,
                    std::string& Title) {
  TKavoFileStream file(Path);
  Type = 0;
  Tracker.clear();
  Title.clear();
  if (file.IsOpen()) PageExportModuleCheckWAVFile(file, Tracker, Title);
}

void ExportShareControls() {
  BrowserSavePage::TBrowserSavePage* p = ExportPage.get();
  PageExportModuleFileListBox = p ? p->FileListBox : nullptr;
  PageExportModuleDirectoryListBox = p ? p->DirectoryListBox : nullptr;
  PageExportModuleDriveListBox = p ? p->DriveListBox : nullptr;
  PageExportModuleSearchEdit = p ? p->SearchEdit : nullptr;
  PageExportModuleFileNameEdit = p ? p->FileNameEdit : nullptr;
  PageExportModuleDirectoryEdit = p ? p->DirectoryEdit : nullptr;
  PageExportModuleFilterEdit = p ? p->FilterEdit : nullptr;
  PageExportModuleFormatTypeText = p ? p->FormatText : nullptr;
  PageExportModuleFormatTypeMultiToggle = p ? p->FormatToggle : nullptr;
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

FileBrowser::TFileBrowser* Browser() { return ExportPage ? &ExportPage->Browser : nullptr; }
TCustomControlList* Controls() { return ExportPage ? &ExportPage->Controls : nullptr; }

void InitPageExportModule() {
  if (ExportPage) return;
  ExportPage = std::make_unique<BrowserSavePage::TBrowserSavePage>(BrowserSavePage::TBrowserSavePageSetup{
      ExportPageNumber,
      "Export Module",
      "Export as",
      {"WAV wave file", "MIDI file", "AdLib RAW capture"},
      ExportIdentify,
      [] { return Globals::StartFolder(Globals::ModulesPath); },
      TheFilterString,
      [](int32_t Format) { Globals::ExportFormat = Format; },
      CorrectTheExtension,
      PageExportModuleDoSave});
  ExportShareControls();
}

void DonePageExportModule() {
  ExportPage.reset();  // stops and joins the check thread before the controls go
  ExportShareControls();
}

void EnterPageExportModule() {
  Globals::CurrentPage = ExportPageNumber;
  ShowInitPageExportModule();
}

void ShowInitPageExportModule() {
  InitPageExportModule();
  std::string name = KavoUtils::Trim(KavoUtils::ExtractFileName(Globals::CurrentTrackFileName));
  if (name.empty() && Globals::Track) name = KavoUtils::Trim(Globals::Track->Name);
  if (name.empty()) name = "export";
  // The take goes beside the song, else where the last one went, else home.
  ExportPage->Browser.Directory = Globals::StartFolder(ExportPage->Browser.Directory);
  ExportPage->Show(CorrectTheExtension(name), ExportFormatIndex());
}

void RefillPageExportModule(bool Force) {
  if (ExportPage) ExportPage->Reinit(Force);
}

bool ReinitPageExportModule(bool Force) {
  InitPageExportModule();
  return ExportPage->Reinit(Force);
}

void SubReinitPageExportModule() {
  if (ExportPage) ExportPage->SubReinit();
}

void DrawPageExportModule() {
  InitPageExportModule();
  ExportPage->Draw();
}

bool PageExportModuleHandleKeyPress(CPAL::PKeySym Key) { return ExportPage && ExportPage->HandleKey(Key); }

void PageExportModuleHandleMouse(int32_t X, int32_t Y, int32_t Button) {
  if (ExportPage) ExportPage->HandleMouse(X, Y, Button);
}

void PageExportModuleDoSave(const std::string& Name) {
  const std::string name = KavoUtils::Trim(Name);
  if (name.empty() || !ExportPage) return;
  Globals::ToExport = ExportPage->TargetPath(CorrectTheExtension(name));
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
