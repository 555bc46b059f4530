/*
 * Wraps one save browser page, ExportPage, and supplies what is special to exporting: the formats,
 * the description of listed files, the proposed name and the save action. A chosen name goes to
 * PageExportModuleDoSave, which builds the path and turns down the song's own file, then to
 * PageExportModuleWriteFile, which checks that there is something to export and opens the format's
 * option dialog. Globals::ToExport carries the target and is emptied when an export is refused,
 * cancelled or has no content. The page is made on first use; entry points that do not make it do
 * nothing without it.
 */
#include "Pages/PageExportModule.h"

#include <algorithm>
#include <cstring>

#include "Pages/BrowserSavePage.h"
#include "Internal/Toolkit/CustomControls.h"
#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogMIDIExportOptions.h"
#include "Dialogs/DialogRAWExportOptions.h"
#include "Dialogs/DialogWAVExportOptions.h"
#include "Internal/State/GlobalFiles.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "KavoUtils/KavoRecordReader.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoUtils.h"
#include "Engine/Formats/MIDI/EngineMIDIFile.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Samples/RIFFRecords.h"

namespace PageExportModule {

// Borrowed pointers to the controls of ExportPage, null while there is no page;
// ExportShareControls keeps them in step.
TCustomControl *PageExportModuleFileListBox = nullptr, *PageExportModuleDirectoryListBox = nullptr,
               *PageExportModuleDriveListBox = nullptr, *PageExportModuleSearchEdit = nullptr,
               *PageExportModuleFileNameEdit = nullptr, *PageExportModuleDirectoryEdit = nullptr,
               *PageExportModuleFilterEdit = nullptr, *PageExportModuleFormatTypeText = nullptr,
               *PageExportModuleFormatTypeMultiToggle = nullptr;

namespace {

std::unique_ptr<BrowserSavePage::TBrowserSavePage> ExportPage;

// Any value but 1 and 2 counts as 0 (WAV), so the result can index TheExtensions and
// TheFilterStrings without a further check.
int32_t ExportFormatIndex() { return Globals::ExportFormat == 1 || Globals::ExportFormat == 2 ? Globals::ExportFormat : 0; }

// Reads Count bytes at Position; false when the file ends first.
bool ExportReadAt(TKavoStream& Stream, uint64_t Position, void* Buffer, int32_t Count) {
  // The sum is formed in 64 bits, so a large chunk size read from a file cannot wrap it; a
  // negative stream size counts as empty.
  if (Position + uint64_t(Count) > uint64_t(std::max<int32_t>(Stream.Size(), 0))) return false;
  return Stream.Seek(int64_t(Position)) == int32_t(Position) && Stream.Read(Buffer, Count) == Count;
}


// Type stays 0 for each file, and one that cannot be opened gets empty texts. MIDI files get no
// title either, as only RAW and WAV headers are read.
void ExportIdentify(const std::string& Path, const std::string&, uint8_t& Type, std::string& Tracker,
                    std::string& Title) {
  TKavoFileStream file(Path);
  Type = 0;
  Tracker.clear();
  Title.clear();
  if (file.IsOpen()) PageExportModuleCheckWAVFile(file, Tracker, Title);
}

// The name the page proposes for the take: Name with the format's extension, and never the song's
// own file (a song read from a MIDI file or an AdLib RAW capture, exported in its own format):
// there "-export" goes before the extension.
std::string ProposedName(const std::string& Name) {
  const std::string name = CorrectTheExtension(Name);
  // Without a page there is no folder to test against, and an empty refusal means the path may be
  // written; both keep the plain name.
  if (!ExportPage || Globals::SongFileRefusal(ExportPage->TargetPath(name)).empty()) return name;
  const std::string extension = KavoUtils::ExtractFileExt(name);
  // tune.mid becomes tune-export.mid: the 4 characters of the extension are cut from the 8 and put
  // back after the suffix.
  return name.substr(0, name.size() - extension.size()) + "-export" + extension;
}

// An instrument (or, in a song without instruments, a sample) as the lists show it: its number and
// its name.
std::string SlotText(int32_t Number) {
  // The caller must have a song loaded and pass a number that indexes its instrument and sample
  // lists.
  const TEngineTrack& song = *Globals::Track;
  std::string name;
  if (const TEngineInstrument* instrument = song.Instruments[size_t(Number)].get()) name = instrument->Name;
  else if (const TEngineSample* sample = song.Samples[size_t(Number)].get()) name = sample->Name;
  // One-digit numbers get a leading zero: 7 named "Bass" gives "07 Bass", and 12 without a name
  // gives just "12".
  return (Number < 10 ? "0" : "") + std::to_string(Number) + (name.empty() ? "" : " " + KavoUtils::Trim(name));
}

// A MIDI file holds the notes of the instruments that carry a MIDI program: where some that the
// song plays carry none, the user is told which before the options, and may set their programs
// first (Cancel, focused) or export the rest; where none carries one, the file would hold no notes
// and is not written.
void AskMIDIExport() {
  // With another dialog already open the request is dropped without a question.
  if (Dialog::DialogCount != 0) return;
  const TMIDIExportReach reach = MIDIExportReach(*Globals::Track);
  if (reach.LeftOut.empty()) return DialogMIDIExportOptions::ShowDialogMIDIExportOptions();
  std::vector<std::string> names;
  for (const int32_t number : reach.LeftOut) names.push_back(SlotText(number));
  if (reach.Written.empty()) {
    Globals::ToExport.clear();
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
    Dialog::CreateOKDialogWithDetail("Not exported: the MIDI file would hold no notes.",
                                     "No instrument the song plays has a MIDI program; set one on the instrument "
                                     "page (F4) for: " + list + ".");
    return;
  }
  names.insert(names.begin(), "These have no MIDI program; their notes are left out:");
  // The total is both lists together: 3 written and 2 left out read as "3 of the 5 instruments".
  Dialog::CreateChoiceDialog("The MIDI file holds the notes of " + std::to_string(reach.Written.size()) + " of the " +
                                 std::to_string(reach.Written.size() + reach.LeftOut.size()) +
                                 " instruments the song plays.",
                             names, {"Export", "Cancel"},
                             [](int32_t Answer) {
                               // Answer 1 is Export; any other answer empties the target, so no
                               // path is left over from a cancelled export.
                               if (Answer == 1) DialogMIDIExportOptions::ShowDialogMIDIExportOptions();
                               else Globals::ToExport.clear();
                             },
                             1);
}

void ExportShareControls() {
  // Must run after the page is made and again after it is reset; without a page each pointer
  // becomes null, so none is left on a destroyed control.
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
  // Under format 1 both MIDI endings fit, so tune.MIDI stays as typed while tune.wav becomes
  // tune.mid.
  if (extension == TheExtensions[size_t(format)] || (format == 1 && extension == ".midi")) return FileName;
  return KavoUtils::ChangeFileExt(FileName, TheExtensions[size_t(format)]);
}

void PageExportModuleCheckWAVFile(TKavoStream& Stream, std::string& Tracker, std::string& Title) {
  Tracker.clear();
  Title.clear();
  const uint64_t size = uint64_t(std::max<int32_t>(Stream.Size(), 0));
  uint8_t head[RIFFRecords::TRIFFFormHeader::Size];
  // The RAW test comes first because it needs only 10 bytes, the 8-byte tag and the 16-bit divisor
  // behind it, fewer than the WAV test asks for.
  if (size >= 10 && ExportReadAt(Stream, 0, head, 10) && std::memcmp(head, "RAWADATA", 8) == 0) {
    uint32_t divisor = TKavoRecordReader(head).U16At(8);
    // A stored 0 would divide by zero below; 65535 in its place gives 18 calls/s.
    if (divisor == 0) divisor = 65535;
    // Adding half the divisor rounds to the nearest whole rate: for 1193 it is (596 + 1193180) /
    // 1193 = 1000.
    Title = "AdLib RAW " + std::to_string((divisor / 2 + 1193180) / divisor) + " calls/s";
    return;
  }
  if (size < 20 || !ExportReadAt(Stream, 0, head, int32_t(sizeof head))) return;
  const RIFFRecords::TRIFFFormHeader form = RIFFRecords::TRIFFFormHeader::Decode(head);
  if (!form.Chunk.Is("RIFF") || form.Form != "WAVE") return;
  // Walks the chunks behind the form header until "fmt " turns up. Each turn moves on by at least
  // a chunk header, so the walk ends whatever sizes the file claims.
  for (uint64_t position = sizeof head; position + RIFFRecords::TRIFFChunkHeader::Size <= size;) {
    uint8_t chunkBytes[RIFFRecords::TRIFFChunkHeader::Size];
    if (!ExportReadAt(Stream, position, chunkBytes, int32_t(sizeof chunkBytes))) return;
    const RIFFRecords::TRIFFChunkHeader chunk = RIFFRecords::TRIFFChunkHeader::Decode(chunkBytes);
    if (!chunk.Is("fmt ")) {
      // RIFF pads chunk data to an even length without counting the pad byte in the size: 5 bytes
      // of data move the position on by the header and 6.
      position += sizeof chunkBytes + uint64_t(chunk.DataSize) + (chunk.DataSize & 1);
      continue;
    }
    uint8_t fmtBytes[RIFFRecords::TWaveFormat::Size];
    // A longer format chunk is fine, as only its leading part is decoded; one that is too short or
    // cut off by the file's end leaves the title empty.
    if (chunk.DataSize < sizeof fmtBytes ||
        !ExportReadAt(Stream, position + sizeof chunkBytes, fmtBytes, int32_t(sizeof fmtBytes)))
      return;
    const RIFFRecords::TWaveFormat fmt = RIFFRecords::TWaveFormat::Decode(fmtBytes);
    const std::string layout = fmt.Channels == 1   ? "mono"
                               : fmt.Channels == 2 ? "stereo"
                                                   : std::to_string(fmt.Channels) + " channels";
    Title = std::to_string(fmt.BitsPerSample) + " bit " + layout + " " + std::to_string(fmt.SampleRate) + " Hz";
    return;
  }
}

FileBrowser::TFileBrowser* Browser() { return ExportPage ? &ExportPage->Browser : nullptr; }
TCustomControlList* Controls() { return ExportPage ? &ExportPage->Controls : nullptr; }

void InitPageExportModule() {
  // An existing page is kept with its folder and controls, so callers can run this each time.
  if (ExportPage) return;
  // The format names must keep the order of TheExtensions and TheFilterStrings, because the chosen
  // index is stored in Globals::ExportFormat and later picks from both.
  ExportPage = std::make_unique<BrowserSavePage::TBrowserSavePage>(BrowserSavePage::TBrowserSavePageSetup{
      "Export Module",
      "Export as",
      {"WAV wave file", "MIDI file", "AdLib RAW capture"},
      ExportIdentify,
      [] { return Globals::StartFolder(Globals::ModulesPath); },
      TheFilterString,
      [](int32_t Format) { Globals::ExportFormat = Format; },
      ProposedName,
      PageExportModuleDoSave});
  ExportShareControls();
}

void DonePageExportModule() {
  ExportPage.reset();  // stops and joins the check thread before the controls go
  ExportShareControls();
}

void EnterPageExportModule() {
  Globals::CurrentPage = pnExportModule;
  ShowInitPageExportModule();
}

void ShowInitPageExportModule() {
  InitPageExportModule();
  // The name comes from the song's file, else from its title, else from a fixed word, so there is
  // something to propose even without a song.
  std::string name = KavoUtils::Trim(KavoUtils::ExtractFileName(Globals::SongFile.TrackFileName));
  if (name.empty() && Globals::Track) name = KavoUtils::Trim(Globals::FileNameOfName(Globals::Track->Name));
  if (name.empty()) name = "export";
  // The take goes beside the song, else where the last one went, else home.
  ExportPage->Browser.Directory = Globals::StartFolder(ExportPage->Browser.Directory);
  // The folder has to be set before this, since ProposedName tests the name's full target path
  // against the song's own file.
  ExportPage->Show(ProposedName(name), ExportFormatIndex());
}

// Unlike ReinitPageExportModule this does not make the page, so a refresh before the first visit
// has no effect.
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
  // The extension is corrected before the refusal test, so the path tested is the very path that
  // would be written.
  const std::string target = ExportPage->TargetPath(CorrectTheExtension(name));
  // Said before the options and the overwrite questions, which would be asked for nothing.
  if (const std::string refusal = Globals::SongFileRefusal(target); !refusal.empty()) {
    Globals::ToExport.clear();
    Dialog::CreateOKDialog("Export failed: " + KavoUtils::ExtractFileName(target) + ": " + refusal);
    return;
  }
  Globals::ToExport = target;
  PageExportModuleWriteFile(Globals::ToExport);
}

void PageExportModuleWriteFile(const std::string& FileName) {
  if (!Globals::Track) return;
  Globals::Track->AktualisiereTrackLaenge();
  if (Globals::Track->TrackEndPosition == 0) {
    // PageExportModuleDoSave passes Globals::ToExport itself, so this also empties FileName, which
    // must not be used after it on this path.
    Globals::ToExport.clear();
    Dialog::CreateOKDialog("There is nothing to export!");
    return;
  }
  Globals::ToExport = FileName;
  // Values other than 1 and 2 open the WAV options, in line with ExportFormatIndex.
  switch (Globals::ExportFormat) {
    case 1: AskMIDIExport(); break;
    case 2: DialogRAWExportOptions::ShowDialogRAWExportOptions(); break;
    default: DialogWAVExportOptions::ShowDialogWAVExportOptions(); break;
  }
}

}  // namespace PageExportModule
