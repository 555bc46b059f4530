/*
 * Saves the current instrument as an XI, ITI or QXI file through one shared save page.
 * InitPageSaveInstrument builds that page and gives it callbacks for recognising files, the
 * folder, the filter, the format, the extension and the saving itself. A save goes from
 * PageSaveInstrumentDoSave, which settles the name, through WriteAfterAsking to
 * PageSaveInstrumentWriteFile, which writes the file and returns to the instrument list.
 * Globals::InstrumentFormat selects filter, extension and writer alike, so the three agree.
 */
#include "Pages/PageSaveInstrument.h"

#include <cstring>
#include <memory>

#include "Pages/BrowserSavePage.h"
#include "Internal/Toolkit/Dialog.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoUtils.h"
#include "Pages/PageInstrumentList.h"

namespace PageSaveInstrument {

// Borrowed from the save page, which owns the controls; null while there is no page.
TCustomControl *PageSaveInstrumentFileListBox = nullptr, *PageSaveInstrumentFileNameEdit = nullptr,
               *PageSaveInstrumentFilterEdit = nullptr, *PageSaveInstrumentFormatTypeMultiToggle = nullptr;

namespace {

std::unique_ptr<BrowserSavePage::TBrowserSavePage> SaveInstrumentPage;

int32_t InstrumentFormatIndex() {
  // Any unexpected value counts as 0, XI, so the result can index the filter and extension tables
  // without a further check.
  return Globals::InstrumentFormat == 1 || Globals::InstrumentFormat == 2 ? Globals::InstrumentFormat : 0;
}

// A fixed text field: cut at the first zero byte, trailing bytes up to 32 removed.
std::string InstrumentHeaderText(const uint8_t* Field, size_t Size) {
  // The scan also stops at Size, since a completely filled field has no zero byte.
  size_t length = 0;
  while (length < Size && Field[length] != 0) ++length;
  while (length > 0 && Field[length - 1] <= 32) --length;
  return std::string(reinterpret_cast<const char*>(Field), length);
}

// Recognises a file by its content, not its extension. A file that does not open leaves both texts
// empty, and Type is 0 in every case.
void SaveInstrumentIdentify(const std::string& Path, const std::string&, uint8_t& Type, std::string& Tracker,
                            std::string& Title) {
  TKavoFileStream file(Path);
  Type = 0;
  Tracker.clear();
  Title.clear();
  if (file.IsOpen()) PageSaveInstrumentCheckFile(file, Tracker, Title);
}

// Must run after the page is created and again after it is destroyed; the second run sets the four
// pointers to null so that they do not dangle.
void SaveInstrumentShareControls() {
  BrowserSavePage::TBrowserSavePage* p = SaveInstrumentPage.get();
  PageSaveInstrumentFileListBox = p ? p->FileListBox : nullptr;
  PageSaveInstrumentFileNameEdit = p ? p->FileNameEdit : nullptr;
  PageSaveInstrumentFilterEdit = p ? p->FilterEdit : nullptr;
  PageSaveInstrumentFormatTypeMultiToggle = p ? p->FormatToggle : nullptr;
}

TEngineInstrument* SaveInstrumentCurrent() {
  const int32_t n = CurrentInstrumentNumber();
  if (!Globals::Track || n < 1 || n > 255) return nullptr;
  return Globals::Track->Instruments[size_t(n)].get();
}

}  // namespace

int32_t CurrentInstrumentNumber() { return PageInstrumentList::PageInstrumentListCurrentInstrumentNr(); }

std::string TheFilterString() { return TheFilterStrings[size_t(InstrumentFormatIndex())]; }

std::string CorrectTheExtension(const std::string& Name) {
  const char* extension = TheExtensions[size_t(InstrumentFormatIndex())];
  // The name's extension is compared in lower case, so one that differs only in capitals keeps its
  // spelling; any other is replaced.
  if (KavoUtils::LowerCase(KavoUtils::ExtractFileExt(Name)) == extension) return Name;
  return KavoUtils::ChangeFileExt(Name, extension);
}

void PageSaveInstrumentCheckFile(TKavoStream& Stream, std::string& Tracker, std::string& Title) {
  Tracker.clear();
  Title.clear();
  const int32_t size = Stream.Size();
  // Too short even for the four-byte signatures.
  if (size <= 3) return;
  std::array<uint8_t, 554> head{};
  // A shorter file is read whole and the rest of the buffer stays zero, so the fields below never
  // read outside it.
  const int32_t wanted = std::min<int32_t>(size, int32_t(head.size()));
  if (Stream.Seek(0) != 0 || Stream.Read(head.data(), wanted) != wanted) return;
  if (std::memcmp(head.data(), "QXTI", 4) == 0) {
    Title = "KavoTracker instrument";
  } else if (std::memcmp(head.data(), "IMPI", 4) == 0) {
    // An ITI file needs the full 554 bytes; a shorter one leaves Title empty, like an unknown
    // file.
    if (size <= 553) return;
    Title = "Impulse Tracker instrument";
    if (const std::string name = InstrumentHeaderText(head.data() + 32, 26); !name.empty()) Title += ", " + name;
  } else if (size > 65 && std::memcmp(head.data(), "Extended Instrument: ", 21) == 0) {
    Title = "FastTracker II instrument";
    if (const std::string name = InstrumentHeaderText(head.data() + 21, 22); !name.empty()) Title += ", " + name;
    Tracker = InstrumentHeaderText(head.data() + 44, 20);
  }
}

FileBrowser::TFileBrowser* Browser() { return SaveInstrumentPage ? &SaveInstrumentPage->Browser : nullptr; }

void InitPageSaveInstrument() {
  // Show, Reinit and Draw call this first, so repeated calls must keep the existing page.
  if (SaveInstrumentPage) return;
  // The fields are filled by position. The order of the three format names must match the numbers
  // in Globals::InstrumentFormat: 0 XI, 1 ITI, 2 QXI.
  SaveInstrumentPage = std::make_unique<BrowserSavePage::TBrowserSavePage>(BrowserSavePage::TBrowserSavePageSetup{
      "Save Instrument",
      "Save as",
      {"XI  FastTracker II", "ITI Impulse Tracker", "QXI KavoTracker"},
      SaveInstrumentIdentify,
      [] { return Globals::InstrumentsPath; },
      TheFilterString,
      [](int32_t Format) { Globals::InstrumentFormat = Format; },
      CorrectTheExtension,
      PageSaveInstrumentDoSave});
  SaveInstrumentShareControls();
}

void DonePageSaveInstrument() {
  SaveInstrumentPage.reset();
  SaveInstrumentShareControls();
}

void EnterPageSaveInstrument() {
  Globals::CurrentPage = pnSaveInstrument;
  ShowInitPageSaveInstrument();
}

void ShowInitPageSaveInstrument() {
  InitPageSaveInstrument();
  // Instrument 7 gives "instrument7", also used directly when the slot is empty.
  const std::string fallback = "instrument" + std::to_string(CurrentInstrumentNumber());
  const TEngineInstrument* instrument = SaveInstrumentCurrent();
  const std::string name = instrument != nullptr
                               ? BrowserSavePage::ProposedFileName(instrument->FileName, instrument->Name, fallback)
                               : fallback;
  SaveInstrumentPage->Show(CorrectTheExtension(name), InstrumentFormatIndex());
}

bool ReinitPageSaveInstrument(bool Force) {
  InitPageSaveInstrument();
  return SaveInstrumentPage->Reinit(Force);
}

void RefillPageSaveInstrument(bool Force) {
  // Unlike ReinitPageSaveInstrument, this does not create the page.
  if (SaveInstrumentPage) SaveInstrumentPage->Reinit(Force);
}

void DrawPageSaveInstrument() {
  InitPageSaveInstrument();
  SaveInstrumentPage->Draw();
}

bool PageSaveInstrumentHandleKeyPress(CPAL::PKeySym Key) {
  return SaveInstrumentPage && SaveInstrumentPage->HandleKey(Key);
}

void PageSaveInstrumentHandleMouse(int32_t X, int32_t Y, int32_t Button) {
  if (SaveInstrumentPage) SaveInstrumentPage->HandleMouse(X, Y, Button);
}

void PageSaveInstrumentDoSave(const std::string& Name) {
  const std::string name = KavoUtils::Trim(Name);
  // A name of nothing but blanks ends here without a message.
  if (name.empty() || !SaveInstrumentPage) return;
  BrowserSavePage::WriteAfterAsking(SaveInstrumentPage->TargetPath(CorrectTheExtension(name)),
                                    PageSaveInstrumentWriteFile);
}

void PageSaveInstrumentWriteFile(const std::string& Path) {
  // Runs as a callback after the question, so it looks up the number and the instrument itself.
  const int32_t n = CurrentInstrumentNumber();
  if (n < 1 || n > 255) return;
  TEngineInstrument* instrument = SaveInstrumentCurrent();
  TEngineTrack* song = Globals::Track.get();
  // Without a song the instrument is null as well, so the first test keeps song from being
  // dereferenced.
  if (instrument == nullptr || instrument->IstLeer(*song)) {
    Dialog::CreateOKDialog("There is no instrument to save!");
    return;
  }
  // Copied into the writer below. Values other than 1 and 2 write XI, matching
  // InstrumentFormatIndex.
  const int32_t format = Globals::InstrumentFormat;
  std::string why;
  const bool ok = BrowserSavePage::WriteFileReplacingLocked(
      Path,
      [=](TKavoStream& Stream) {
        return format == 1 ? instrument->SaveITI(*song, Stream)
             : format == 2 ? instrument->SaveQXI(*song, Stream)
                           : instrument->SaveXI(*song, Stream);
      },
      &why);
  // On failure the save page stays open and the instrument keeps its old file name.
  if (!ok) {
    BrowserSavePage::ShowWriteFailure("Saving of the instrument failed!", Path, why);
    return;
  }
  // Stored only after a successful write and without the folder; the next visit to the page passes
  // it to ProposedFileName.
  Globals::ChangeSong([&](TEngineTrack&) { instrument->FileName = KavoUtils::ExtractFileName(Path); });
  Globals::CurrentPage = pnInstrumentList;
  Globals::DoRedraw = true;
}

}  // namespace PageSaveInstrument
