/*
 * Browses folders, song files and sound banks for an instrument, previews the selected one and
 * loads it into the current slot. The file browser's check thread sorts files by content.
 * Selecting a row copies its instrument into the song's preview slot, by way of the library song
 * where it must first be read or built. Enter opens a song or bank as a list, or copies the
 * instrument into the current slot. Two mode flags decide whether a row means a file, a library
 * instrument or a bank instrument. Initialisation must precede all of this, so the page's entry
 * and draw routines trigger it themselves.
 */
#include "Pages/PageLoadInstrument.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>

#include "Internal/Toolkit/ControlMaker.h"
#include "Internal/Toolkit/CustomControls.h"
#include "Internal/Toolkit/Dialog.h"
#include "Internal/State/DirCache.h"
#include "Engine/Formats/AdLib/EngineAdlibInstrumentFiles.h"
#include "Engine/Playback/EngineChannel.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineInstrumentBank.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Pages/FileBrowser.h"
#include "Internal/State/GlobalFiles.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoUtils.h"
#include "Pages/LibraryPage.h"
#include "Pages/PageFrame.h"
#include "Pages/PageInstrumentList.h"
#include "Pages/PageSampleList.h"

namespace PageLoadInstrument {

// Borrowed pointers: the control list owns the objects, so these are cleared when that list is
// freed.
TCustomControl *PageLoadInstrumentFileListBox = nullptr, *PageLoadInstrumentDriveListBox = nullptr,
               *PageLoadInstrumentSamplesContentText = nullptr;

namespace {

std::unique_ptr<FileBrowser::TFileBrowser> LoadInstrumentBrowser;
std::unique_ptr<TCustomControlList> LoadInstrumentControls;
// Serves two purposes: it holds the opened song or AdLib bank, and its preview slot is where
// single files and DLS/SF2 instruments are built before they are copied into the song.
std::unique_ptr<TEngineTrack> LoadInstrumentLibrary;
std::unique_ptr<TEngineInstrumentBank> LoadInstrumentBankReader;
std::array<TCustomControl*, 2> LoadInstrumentBoxes{};
TCustomText* LoadInstrumentSongBankText = nullptr;
// Atomic because the check thread reads them while the page's own routines set them. At most one
// is true: a mode is entered from the folder list, and leaving clears both.
std::atomic<bool> LoadInstrumentInLibrary{false}, LoadInstrumentInBank{false};
// How many instruments an opened AdLib bank delivered; 0 for an opened song. It lets the listing
// grow beyond 255 rows.
int32_t LoadInstrumentBankInstruments = 0;
// Name, date and time of the opened library or bank file, repeated on the rows of its listing.
std::string LoadInstrumentTrackFileName, LoadInstrumentDateText, LoadInstrumentTimeText;

bool LoadInstrumentSlotExists(const TEngineTrack& Song) { return Song.Instruments[PreviewInstrument] != nullptr; }
// Goes by the instrument's number, not its address, so the number in the preview slot must stay
// PreviewInstrument.
bool LoadInstrumentPlaysSlot(const TEngineChannel& Voice) {
  return Voice.Instrument != nullptr && Voice.Instrument->InstrumentNumber == PreviewInstrument;
}
constexpr LibraryPage::TPreviewTarget LoadInstrumentTarget{PreviewInstrument, false, enNoteOff, LoadInstrumentSlotExists,
                                                           LoadInstrumentPlaysSlot};

std::string LoadInstrumentModuleLabel() { return LibraryPage::FramedLabel("Module", 2); }
std::string LoadInstrumentBankLabel() { return LibraryPage::FramedLabel("Bank", 3); }
std::string LoadInstrumentSamplesText(uint64_t Count) { return Count == 1 ? "1 Sample" : std::to_string(Count) + " Samples"; }
// Whole kilobytes, rounded down: 1023 bytes show as 0k.
std::string LoadInstrumentKiloText(uint64_t Bytes) { return std::to_string(Bytes / 1024) + "k"; }

// What the check thread learns of one file: a song, a DLS/SF2 bank, an AdLib instrument or bank,
// or an ITI, XI or QXI instrument.
void LoadInstrumentIdentify(const std::string& Path, FileBrowser::TFileBrowserEntry& Entry) {
  // While a library or bank is listed the rows are no files, so there is nothing to identify.
  if (LoadInstrumentInLibrary || LoadInstrumentInBank) return;
  TKavoFileStream file(Path);
  if (!file.IsOpen() || LibraryPage::IdentifySong(file, Entry)) return;
  // The test before has moved the read position, so each further test by content starts again from
  // the beginning.
  file.Seek(0);
  if (TEngineInstrumentBank::IsBank(file)) Entry.Type = DirCache::ftSOUNDBANK;
  if (Entry.Type == DirCache::ftUNKNOWN) {
    file.Seek(0);
    // The AdLib test also gets the file name and runs only on a file still unknown, so a DLS or
    // SF2 bank keeps its type.
    if (const int32_t kind = EngineTrack::AdlibInstrumentKind(&file, Entry.Name); kind != 0) {
      Entry.Type = EngineTrack::AdlibInstrumentKindIsBank(kind) ? DirCache::ftADLIBBANK : DirCache::ftINSTRUMENT;
      Entry.KindText = EngineTrack::AdlibInstrumentKindName(kind);
    }
  }
  if (Entry.Type != DirCache::ftINSTRUMENT &&
      (LibraryPage::BytesAre(file, 554, 0, "IMPI") || LibraryPage::BytesAre(file, 66, 0, "Extended Instrument: ") ||
       LibraryPage::BytesAre(file, 4, 0, "QXTI")))
    Entry.Type = DirCache::ftINSTRUMENT;
}

bool LoadInstrumentSelected(int32_t I, FileBrowser::TFileBrowserEntry& Entry, std::string& Folder) {
  return LibraryPage::SelectedEntry(*LoadInstrumentBrowser, I, Entry, Folder);
}

// Instrument 260 of the library song freed together with the samples only it uses.
void LoadInstrumentDropLibraryPreview() {
  // RemoveSamples has to come before the reset, as it is the instrument that knows its samples.
  // This runs before a preview is built and again after it is copied, so that preview samples do
  // not pile up in the library song.
  auto& slot = LoadInstrumentLibrary->Instruments[PreviewInstrument];
  if (slot) slot->RemoveSamples(*LoadInstrumentLibrary);
  slot.reset();
}

// Reads the instrument file at Path into instrument Slot of Song (samples from FirstSample up):
// XI, ITI or QXI, else a single AdLib instrument. False when neither reader takes it.
bool LoadInstrumentReadFile(TEngineTrack& Song, int32_t Slot, int32_t FirstSample, const std::string& Path,
                            const std::string& Name) {
  // The slot is replaced before it is known whether the file can be read, so a failure leaves it
  // changed. Callers therefore pass the library song or a scratch song, not the user's.
  TKavoFileStream file(Path);
  if (!file.IsOpen()) return false;
  auto& slot = Song.Instruments[size_t(Slot)];
  slot = std::make_unique<TEngineInstrument>(Slot);
  if (slot->Load(Song, file, FirstSample)) return true;
  // The first reader has consumed part of the file, so the AdLib reader needs it rewound.
  file.Seek(0);
  // A count above 0 is not enough: callers dereference the slot on success, so it must be filled
  // as well.
  return Song.LadeAdlibInstrumente(file, Name, Slot) > 0 && Song.Instruments[size_t(Slot)] != nullptr;
}

// Replaces instrument slot D of the song by Source of SourceSong with its samples (copied into free
// slots from 1 up) under the audio lock, and shows the instrument list.
void LoadInstrumentInto(int32_t D, const TEngineInstrument& Source, const TEngineTrack& SourceSong) {
  // Source must not live in the song being changed, because the target slot is emptied before
  // Assign reads from it; the callers pass instruments of the library or a scratch song.
  Globals::ChangeSong([&](TEngineTrack& song) {
    auto& slot = song.Instruments[size_t(D)];
    // The old samples go first, so that their slots can be free again when the new ones look for
    // room.
    if (slot) slot->RemoveSamples(song);
    else slot = std::make_unique<TEngineInstrument>(D);
    song.InstrumentReset(slot.get());
    slot->Clear();
    slot->Assign(Source, &SourceSong, &song, 1, true);
  });
  // Loading ends the visit to this page. Both lists are filled again because instrument and
  // samples have changed.
  Globals::CurrentPage = pnInstrumentList;
  PageInstrumentList::ReinitPageInstrumentList(true, true);
  PageSampleList::ReinitPageSampleList(true, true);
}

// A scratch song for loads into the current slot: the file or bank instrument is built there
// first, so one that fails leaves the slot as it was.
std::unique_ptr<TEngineTrack> LoadInstrumentScratch() {
  auto scratch = std::make_unique<TEngineTrack>();
  scratch->ModularDataLoadable = false;
  return scratch;
}

// A null instrument empties the preview slot, so the row selected before is no longer heard.
void LoadInstrumentEmptyPreview() { SubReinitPageLoadInstrumentInfo(nullptr); }
// Previews the file list's selection.
void LoadInstrumentPreview() { PageLoadInstrumentProc(PageLoadInstrumentFileListBox); }

// Opens the library or bank file Full (listed as Name) with Open; true when it took the file.
template <class TOpen>
bool LoadInstrumentOpen(const std::string& Name, const std::string& Full, TOpen Open) {
  // Set before the file is opened, because the Open routine for songs builds the library's file
  // name from it.
  LoadInstrumentTrackFileName = Name;
  struct stat st {};
  // Folders, devices and missing files are turned away before a stream is made.
  if (stat(Full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  LoadInstrumentDateText = FileBrowser::FileDateText(st.st_mtime);
  LoadInstrumentTimeText = FileBrowser::FileTimeText(st.st_mtime);
  TKavoFileStream file(Full);
  if (!file.IsOpen()) return false;
  try {
    // An exception from a reader counts as "not taken". What Open had changed by then stays
    // changed, so callers switch mode only on success.
    return Open(file);
  } catch (const std::exception&) {
    return false;
  }
}

void LoadInstrumentLeaveMode() {
  // The flags fall first: the relisting below looks at them to choose the folder, and the check
  // thread resumes identifying files.
  LoadInstrumentInLibrary = LoadInstrumentInBank = false;
  LoadInstrumentBankInstruments = 0;
  {
    // The lock covers just the clearing; emptying the preview takes the lock itself.
    Globals::TAudioLockGuard lock;
    LoadInstrumentLibrary->Clear();
  }
  LoadInstrumentEmptyPreview();
  ReinitPageLoadInstrument(true);
  LoadInstrumentPreview();
}

// The library listing entries: ".." and the song's (or AdLib bank's) instruments.
std::vector<FileBrowser::TFileBrowserEntry> LoadInstrumentLibraryEntries() {
  // A song always lists 255 slots, an AdLib bank up to 511: a count of 0 gives 255 rows, 300 gives
  // 300, 600 gives 511.
  const int32_t n = std::min(std::max(255, LoadInstrumentBankInstruments), 511);
  // Entry 0 is "..", so a row's index equals its instrument number, which the preview and Enter
  // routines rely on.
  std::vector<FileBrowser::TFileBrowserEntry> entries(size_t(n) + 1);
  entries[0].Name = entries[0].Title = "..";
  entries[0].Type = DirCache::ftDIRECTORY;
  const TEngineTrack& library = *LoadInstrumentLibrary;
  for (int32_t i = 1; i <= n; ++i) {
    FileBrowser::TFileBrowserEntry& e = entries[size_t(i)];
    e.Name = LoadInstrumentTrackFileName;
    e.DateText = LoadInstrumentDateText;
    e.TimeText = LoadInstrumentTimeText;
    const TEngineInstrument* instrument = library.Instruments[size_t(i)].get();
    e.Type = instrument ? DirCache::ftINSTRUMENT : DirCache::ftINSTRUMENTUNKNOWN;
    // An empty slot keeps its row, without a title; leaving it out would shift the numbers of the
    // rows behind it.
    if (!instrument) continue;
    e.Title = instrument->Name;
    // Negative results are raised to 0 before the cast, which would turn them into enormous
    // numbers.
    e.KindText = LoadInstrumentSamplesText(uint64_t(std::max(instrument->GetCountSamples(library), 0)));
    e.SizeText = LoadInstrumentKiloText(uint64_t(std::max(instrument->GetSamplesSize(library), 0)));
  }
  return entries;
}

std::vector<FileBrowser::TFileBrowserEntry> LoadInstrumentBankEntries() {
  TEngineInstrumentBank& bank = *LoadInstrumentBankReader;
  // Here the bank counts from 0 while row 0 is "..", so row i shows instrument i - 1. Preview and
  // Enter subtract the same 1.
  std::vector<FileBrowser::TFileBrowserEntry> entries(bank.Instruments.size() + 1);
  entries[0].Name = entries[0].Title = "..";
  entries[0].Type = DirCache::ftDIRECTORY;
  for (size_t i = 1; i < entries.size(); ++i) {
    FileBrowser::TFileBrowserEntry& e = entries[i];
    e.Name = LoadInstrumentTrackFileName;
    e.DateText = LoadInstrumentDateText;
    e.TimeText = LoadInstrumentTimeText;
    const TDLSInstrument& instrument = bank.Instruments[i - 1];
    e.Type = instrument.RegionCount > 0 ? DirCache::ftINSTRUMENT : DirCache::ftINSTRUMENTUNKNOWN;
    // An instrument without regions has nothing to play; its row stays so that the numbering
    // holds.
    if (instrument.RegionCount == 0) continue;
    uint32_t count = 0;
    uint64_t size = 0;
    bank.GetInstrumentSampleInfo(uint32_t(i - 1), 32, count, size);
    e.Title = instrument.Name;
    e.KindText = LoadInstrumentSamplesText(count);
    e.SizeText = LoadInstrumentKiloText(size);
  }
  return entries;
}

void LoadInstrumentOnListDrawItem(TCustomControl*, int32_t Index, int32_t X, int32_t Y, int32_t, int32_t, uint32_t Fg,
                                  uint32_t Bg, bool Selected, bool Focused) {
  // Drawn before the early return, so rows below the end of the list show the dividers too.
  for (int32_t column : {30, 44, 55}) Globals::DrawChar(LibraryPage::ListDivider, column, Y, 2, Bg);
  if (Index < 0) return;
  FileBrowser::TFileBrowserEntry e;
  std::string item;
  // False when the row is no entry of the browser; its plain item text then stands in for the
  // title.
  const bool within = LibraryPage::RowEntry(*LoadInstrumentBrowser, *PageLoadInstrumentFileListBox, Index, e, item);
  std::string title = within ? LibraryPage::RowTitle(e) : item, kind = within ? e.KindText : "";
  const std::string size = within && e.Type != DirCache::ftDIRECTORY ? e.SizeText : "";
  const uint32_t colour =
      within ? LibraryPage::RowColour(e.Type, Selected, Focused,
                                      {DirCache::ftINSTRUMENT, DirCache::ftSOUNDBANK, DirCache::ftADLIBBANK},
                                      DirCache::ftINSTRUMENTUNKNOWN)
             : Selected && Focused ? Fg : 1;
  if (within && (e.Type == DirCache::ftSOUNDBANK || e.Type == DirCache::ftADLIBBANK))
    title = LibraryPage::FramedLabel("SoundBank", 8);
  if (within && e.Type == DirCache::ftLIBRARY) kind = LoadInstrumentModuleLabel();
  if (within && e.Type == DirCache::ftSOUNDBANK) kind = LoadInstrumentBankLabel();
  Globals::DrawTextLen(title, 25, X, Y, colour, Bg);
  Globals::DrawTextLen(item, 13, X + 26, Y, colour, Bg);
  Globals::DrawTextLen(kind, 12, 45, Y, colour, Bg);
  // The kind text may take 12 columns from 45 on and so cover the divider at 55. The dividers are
  // therefore drawn again after it, and the size follows from column 56.
  for (int32_t column : {30, 44, 55}) Globals::DrawChar(LibraryPage::ListDivider, column, Y, 2, Bg);
  Globals::DrawTextLen(size, 6, 56, Y, colour, Bg);
  LibraryPage::DrawRowNumber(Index, Y);
}

bool LoadInstrumentKeyProc(TCustomControl*, CPAL::PKeySym Key) {
  // In a listing the rows are instruments, so the delete key must not reach the folder's files
  // behind them.
  if (LoadInstrumentInLibrary || LoadInstrumentInBank) return false;
  return LibraryPage::DeleteKey(Key, *LoadInstrumentBrowser, PageLoadInstrumentFileListBox,
                                [] { ReinitPageLoadInstrument(true); });
}

// The page's controls (each wired by the page itself).
const CustomControls::TControlMaker LoadInstrumentMake{[] { return LoadInstrumentControls.get(); }, {}, {}};

void LoadInstrumentLayout() {
  // The screen height in text rows; the divisor is kept at 1 or more in case no font height is
  // set. At 50 rows the heights come out as 37, 35, 34 and 32, those given at creation, and the
  // bank text stands on row 49. Each list is two rows shorter than its box, leaving the frame
  // visible.
  const int32_t rows = Globals::MainScreen.Height / std::max(GlobalData::FontHeight, 1);
  LoadInstrumentBoxes[0]->Height = rows - 13;
  PageLoadInstrumentFileListBox->Height = rows - 15;
  LoadInstrumentBoxes[1]->Height = rows - 16;
  PageLoadInstrumentDriveListBox->Height = rows - 18;
  LoadInstrumentSongBankText->Y = std::max(rows - 1, 0);
}

// The song's own sound bank: the MIDI import's full convert asks it for instruments after the bank
// of the file itself and before the General MIDI bank found at start-up. Named by the bank's own
// name, else by its file name.
std::string LoadInstrumentSongBankCaption() {
  const TEngineInstrumentBank* bank = Globals::Track ? Globals::Track->InstrumentBank.get() : nullptr;
  return "Song's own sound bank: " + (bank != nullptr ? bank->Name : std::string("none"));
}

// Alt-B: the DLS or SF2 bank under the cursor, or the one being browsed, becomes the song's own;
// a file that does not open as a bank with at least one instrument leaves the song's bank as it was.
void LoadInstrumentTakeSongBank() {
  // An opened song or AdLib bank is no DLS or SF2 bank, so the key has no effect there.
  if (!Globals::Track || LoadInstrumentInLibrary) return;
  std::string name, path;
  if (LoadInstrumentInBank) {
    name = LoadInstrumentTrackFileName;
    LoadInstrumentBrowser->Enter();
    path = LoadInstrumentBrowser->ListedDirectory + name;
    LoadInstrumentBrowser->Leave();
  } else {
    FileBrowser::TFileBrowserEntry e;
    std::string folder;
    const int32_t i = LibraryPage::SelectedRow(PageLoadInstrumentFileListBox);
    if (i < 0 || !LoadInstrumentSelected(i, e, folder) || e.Type != DirCache::ftSOUNDBANK) {
      Globals::ShowFlash("Only a DLS or SF2 sound bank can be the song's own bank", 1000);
      return;
    }
    name = e.Name;
    path = folder + e.Name;
  }
  // A reader of its own, not the page's: ownership passes to the song, while the page's reader may
  // still be listing the same bank.
  auto bank = std::make_unique<TEngineInstrumentBank>();
  TKavoFileStream file(path);
  bool opened = false;
  try {
    // The order matters: Open is tried only on an open file, and the instruments are counted only
    // after a successful Open.
    opened = file.IsOpen() && bank->Open(file) && !bank->Instruments.empty();
  } catch (const std::exception&) {
    opened = false;
  }
  if (!opened) {
    Globals::ShowFlash("Not a usable sound bank: " + name + "; the song keeps its own bank", 1500);
    return;
  }
  // A blank name would leave the caption empty, so the file name takes its place.
  if (KavoUtils::Trim(bank->Name).empty()) bank->Name = name;
  {
    // Not part of the song file: the song stays unmodified.
    Globals::TAudioLockGuard lock;
    // The move also frees the song's former bank, so it has to happen while the lock is held.
    Globals::Track->InstrumentBank = std::move(bank);
  }
  Globals::ShowFlash(LoadInstrumentSongBankCaption(), 1000);
  Globals::DoRedraw = true;
}

// Alt-C: the song has no bank of its own any more.
void LoadInstrumentDropSongBank() {
  if (!Globals::Track) return;
  {
    Globals::TAudioLockGuard lock;
    Globals::Track->InstrumentBank.reset();
  }
  Globals::ShowFlash(LoadInstrumentSongBankCaption(), 1000);
  Globals::DoRedraw = true;
}

void LoadInstrumentFolderEnter(const FileBrowser::TFileBrowserEntry& E, const std::string& Full, int32_t I) {
  FileBrowser::TFileBrowser& b = *LoadInstrumentBrowser;
  const int32_t d = PageLoadInstrumentCurrentSlot();
  switch (E.Type) {
    case DirCache::ftINSTRUMENT: {
      if (d == 0 || !Globals::Track) return;
      // Slot d is used in the scratch song too, so the instrument already carries the right number
      // when it is copied.
      auto scratch = LoadInstrumentScratch();
      if (!LoadInstrumentReadFile(*scratch, d, 1, Full, E.Name)) return;
      LoadInstrumentInto(d, *scratch->Instruments[size_t(d)], *scratch);
      return;
    }
    case DirCache::ftLIBRARY:
      if (LoadInstrumentOpen(E.Name, Full, [](TKavoStream& File) {
            LoadInstrumentLibrary->LoadFileName = LoadInstrumentBrowser->ListedDirectory + LoadInstrumentTrackFileName;
            return LoadInstrumentLibrary->Load(File);
          })) {
        // The mode changes only after a successful load; otherwise the folder stays listed.
        LoadInstrumentInLibrary = true;
        LoadInstrumentBankInstruments = 0;
        ReinitPageLoadInstrument(true);
      }
      return;
    case DirCache::ftSOUNDBANK:
      if (LoadInstrumentOpen(E.Name, Full, [](TKavoStream& File) { return LoadInstrumentBankReader->Open(File); })) {
        LoadInstrumentInBank = true;
        ReinitPageLoadInstrument(true);
      }
      return;
    // An AdLib bank is read whole into the library song from slot 1 up, so from here on it is
    // browsed in library mode, like a song.
    case DirCache::ftADLIBBANK: {
      // Kept outside the lambda because LoadInstrumentOpen passes on just yes or no. It stays 0 if
      // the file cannot be opened or the reader throws.
      int32_t count = 0;
      LoadInstrumentOpen(E.Name, Full, [&](TKavoStream& File) {
        Globals::TAudioLockGuard lock;
        // Instruments of an earlier library would otherwise remain in the slots this bank does not
        // fill.
        LoadInstrumentLibrary->Clear();
        count = LoadInstrumentLibrary->LadeAdlibInstrumente(File, E.Name, 1);
        return count > 0;
      });
      LoadInstrumentBankInstruments = count;
      if (count < 1) return;
      LoadInstrumentInLibrary = true;
      ReinitPageLoadInstrument(true);
      Globals::ShowFlash(std::to_string(count) +
                             (count >= 511 ? " instruments, which is as many as there is room for" : " instruments"),
                         1000);
      return;
    }
    case DirCache::ftDIRECTORY:
      return LibraryPage::OpenFolder(b, E.Name, ReinitPageLoadInstrument, LoadInstrumentPreview);
    case DirCache::ftUNKNOWN:
      // While the browser is active, a row at or past its counter is still waiting for its check,
      // so no verdict is given on it.
      if (b.Active && I >= b.Counter) return;  // not identified yet
      Dialog::CreateInvalidModuleFileDialog(E.Name);
      return;
    default: return;
  }
}

}  // namespace

// This and the next three accessors return null before initialisation and after the page is done.
FileBrowser::TFileBrowser* Browser() { return LoadInstrumentBrowser.get(); }
TCustomControlList* Controls() { return LoadInstrumentControls.get(); }
TEngineTrack* PageLoadInstrumentTrack() { return LoadInstrumentLibrary.get(); }
TEngineInstrumentBank* PageLoadInstrumentBank() { return LoadInstrumentBankReader.get(); }
bool InLibrary() { return LoadInstrumentInLibrary; }
bool InBank() { return LoadInstrumentInBank; }

int32_t PageLoadInstrumentCurrentSlot() { return PageInstrumentList::PageInstrumentListCurrentInstrumentNr(); }

void InitPageLoadInstrument() {
  // The browser doubles as the mark of a finished setup, so repeated calls cost nothing and keep
  // the current folder and mode.
  if (LoadInstrumentBrowser) return;
  LoadInstrumentInLibrary = LoadInstrumentInBank = false;
  LoadInstrumentBankInstruments = 0;
  LoadInstrumentLibrary = std::make_unique<TEngineTrack>();
  LoadInstrumentLibrary->ModularDataLoadable = false;  // a library never reads a routing graph or opens plug-ins
  LoadInstrumentBankReader = std::make_unique<TEngineInstrumentBank>();
  LoadInstrumentBrowser = std::make_unique<FileBrowser::TFileBrowser>(LoadInstrumentIdentify);
  LoadInstrumentBrowser->Directory = Globals::InstrumentsPath;
  LoadInstrumentControls = std::make_unique<TCustomControlList>();
  LoadInstrumentBoxes[0] = LoadInstrumentMake.Make<TCustomBox>(4, 12, 59, 37);
  LoadInstrumentBoxes[1] = LoadInstrumentMake.Make<TCustomBox>(63, 15, 10, 34);
  for (TCustomControl* box : LoadInstrumentBoxes) box->BoxStyle = bsThickSunken, box->BoxColor = 0;
  const auto text = [](int32_t X, int32_t Y, const char* Caption) {
    auto* t = LoadInstrumentMake.Make<TCustomText>(X, Y, int32_t(std::strlen(Caption)), 1);
    t->Caption = Caption;
    t->TextColor = 0;
    t->BackColor = 2;
    return t;
  };
  text(64, 13, "Available");
  text(64, 14, "Samples: ");
  PageLoadInstrumentSamplesContentText = text(73, 14, "000");
  // Created empty and with width 0; the draw routine sets caption and width each time.
  LoadInstrumentSongBankText = text(4, 49, "");
  const auto lists = LibraryPage::MakeBrowserLists(
      LoadInstrumentMake, *LoadInstrumentBrowser, {5, 13, 57, 35, 64, 16, 8, 32}, PageLoadInstrumentProc,
      PageLoadInstrumentEnterProc, LoadInstrumentKeyProc, LoadInstrumentOnListDrawItem);
  PageLoadInstrumentFileListBox = lists.Files;
  PageLoadInstrumentDriveListBox = lists.Drives;
  PageLoadInstrumentFileListBox->TakeFocus();
}

void DonePageLoadInstrument() {
  LoadInstrumentBrowser.reset();  // stops and joins the check thread before the controls go
  LoadInstrumentControls.reset();
  LoadInstrumentLibrary.reset();
  LoadInstrumentBankReader.reset();
  LoadInstrumentBoxes.fill(nullptr);
  LoadInstrumentSongBankText = nullptr;
  // These pointed into the control list just freed. Null also makes the selection callback ignore
  // late calls.
  PageLoadInstrumentFileListBox = PageLoadInstrumentDriveListBox = PageLoadInstrumentSamplesContentText = nullptr;
  LoadInstrumentInLibrary = LoadInstrumentInBank = false;
  LoadInstrumentBankInstruments = 0;
  LoadInstrumentTrackFileName.clear();
}

void EnterPageLoadInstrument() {
  InitPageLoadInstrument();
  Globals::CurrentPage = pnLoadInstrument;
  // The modes survive leaving the page, so a return can find the library or bank still open.
  LibraryPage::EnterFolder(*LoadInstrumentBrowser, LoadInstrumentInLibrary || LoadInstrumentInBank,
                           ReinitPageLoadInstrument);
}

void ReinitPageLoadInstrument(bool Force) {
  InitPageLoadInstrument();
  FileBrowser::TFileBrowser& b = *LoadInstrumentBrowser;
  b.Reinit = false;
  // Left empty in folder mode, which is how Relist can tell a folder from a ready-made listing.
  std::function<std::vector<FileBrowser::TFileBrowserEntry>()> entries;
  if (LoadInstrumentInLibrary) entries = LoadInstrumentLibraryEntries;
  else if (LoadInstrumentInBank) entries = LoadInstrumentBankEntries;
  LibraryPage::Relist(b, Force, entries, PageLoadInstrumentFileListBox);
}

// Instrument must belong to the library song, because Assign is given that song as the source of
// its samples. The lock is taken directly instead of through ChangeSong, as a preview is no edit
// of the song.
void SubReinitPageLoadInstrumentInfo(const TEngineInstrument* Instrument) {
  if (!Globals::Track) return;
  Globals::TAudioLockGuard lock;
  try {
    TEngineTrack& song = *Globals::Track;
    auto& slot = song.Instruments[PreviewInstrument];
    // The former preview's samples leave before the new ones arrive, so moving through a list does
    // not fill the song up.
    if (slot) slot->RemoveSamples(song);
    else slot = std::make_unique<TEngineInstrument>(PreviewInstrument);
    song.InstrumentReset(slot.get());
    slot->Clear();
    // Samples are placed from PreviewInstrument upwards, beyond the 255 sample slots the user
    // works with.
    if (Instrument != nullptr) slot->Assign(*Instrument, LoadInstrumentLibrary.get(), &song, PreviewInstrument, true);
  } catch (const std::exception&) {
  }
}

// Runs on a change of selection. Rows without an instrument empty the preview, so what is heard
// matches the cursor. Exceptions from readers end here, leaving the page usable.
void PageLoadInstrumentProc(TCustomControl* Sender) {
  if (Sender != PageLoadInstrumentFileListBox || !LoadInstrumentBrowser) return;
  const int32_t i = LibraryPage::SelectedRow(PageLoadInstrumentFileListBox);
  if (i < 0) return;
  FileBrowser::TFileBrowser& b = *LoadInstrumentBrowser;
  TEngineTrack& library = *LoadInstrumentLibrary;
  try {
    if (LoadInstrumentInLibrary) {
      // Library rows are copied straight from their own slot. An AdLib bank can reach past the
      // preview slot's number, so that slot may hold a real instrument in this mode and must not
      // be dropped.
      SubReinitPageLoadInstrumentInfo(i == 0 || i > 511 ? nullptr : library.Instruments[size_t(i)].get());
      return;
    }
    if (LoadInstrumentInBank) {
      if (i == 0) return LoadInstrumentEmptyPreview();
      LoadInstrumentDropLibraryPreview();
      LoadInstrumentBankReader->ExtractInstrument(&library, PreviewInstrument, uint32_t(i - 1), 0, true);
      auto& built = library.Instruments[PreviewInstrument];
      // An extraction that yields nothing still gets an empty instrument, so the preview is
      // cleared instead of kept.
      if (!built) built = std::make_unique<TEngineInstrument>(PreviewInstrument);
      SubReinitPageLoadInstrumentInfo(built.get());
      LoadInstrumentDropLibraryPreview();
      return;
    }
    FileBrowser::TFileBrowserEntry e;
    std::string folder;
    const bool within = LoadInstrumentSelected(i, e, folder);
    // Files known as instruments are read, and so are rows the browser stopped before reaching:
    // once it is inactive their type will not come any more, so reading is the only way to find
    // out.
    if (within && (e.Type == DirCache::ftINSTRUMENT || (!b.Active && i >= b.Counter))) {
      LoadInstrumentDropLibraryPreview();
      if (LoadInstrumentReadFile(library, PreviewInstrument, PreviewInstrument, folder + e.Name, e.Name))
        SubReinitPageLoadInstrumentInfo(library.Instruments[PreviewInstrument].get());
      else
        LoadInstrumentEmptyPreview();
      // Runs after success and failure alike, since a failed read also leaves an object in the
      // slot.
      LoadInstrumentDropLibraryPreview();
    } else {
      LoadInstrumentEmptyPreview();
    }
  } catch (const std::exception&) {
  }
}

// Handles Enter in both lists. In the file list it opens, loads or leaves depending on mode and
// row; without a current slot (0) nothing is loaded.
void PageLoadInstrumentEnterProc(TCustomControl* Sender) {
  if (!LoadInstrumentBrowser) return;
  FileBrowser::TFileBrowser& b = *LoadInstrumentBrowser;
  if (Sender == PageLoadInstrumentDriveListBox) {
    // Ends either mode before the drive changes and tells whether there was one. Both exchanges
    // run as separate steps, so both flags are cleared in any case.
    const auto leave = [] {
      const bool wasLibrary = LoadInstrumentInLibrary.exchange(false), wasBank = LoadInstrumentInBank.exchange(false);
      if (wasLibrary) LoadInstrumentBankInstruments = 0;
      return wasLibrary || wasBank;
    };
    LibraryPage::EnterDrive(b, Sender, leave, ReinitPageLoadInstrument, LoadInstrumentPreview);
    return;
  }
  // Guards against an Enter that arrives after the page has changed, for instance once a load has
  // switched to the instrument list.
  if (Sender != PageLoadInstrumentFileListBox || Globals::CurrentPage != pnLoadInstrument) return;
  const int32_t i = LibraryPage::SelectedRow(PageLoadInstrumentFileListBox);
  if (i < 0) return;
  const int32_t d = PageLoadInstrumentCurrentSlot();
  try {
    if (LoadInstrumentInLibrary || LoadInstrumentInBank) {
      if (i == 0) return LoadInstrumentLeaveMode();
      if (d == 0 || !Globals::Track) return;
      if (LoadInstrumentInLibrary) {
        // Row and instrument number are the same here, so the upper limit protects the array
        // access; an empty slot gives null and is ignored.
        const TEngineInstrument* source = i <= 511 ? LoadInstrumentLibrary->Instruments[size_t(i)].get() : nullptr;
        if (source != nullptr) LoadInstrumentInto(d, *source, *LoadInstrumentLibrary);
        return;
      }
      // Rows count from 1, so a row equal to the size is still the last instrument.
      if (size_t(i) > LoadInstrumentBankReader->Instruments.size()) return;
      auto scratch = LoadInstrumentScratch();
      // A failed extraction ends here, before the user's slot has been touched.
      if (!LoadInstrumentBankReader->ExtractInstrument(scratch.get(), uint32_t(d), uint32_t(i - 1), 0, true)) return;
      LoadInstrumentInto(d, *scratch->Instruments[size_t(d)], *scratch);
      return;
    }
    FileBrowser::TFileBrowserEntry e;
    std::string folder;
    // The row has no entry in the browser, so the dialog can name it only by the text in the list.
    if (!LoadInstrumentSelected(i, e, folder)) {
      Dialog::CreateInvalidModuleFileDialog(PageLoadInstrumentFileListBox->Items[size_t(i)]);
      return;
    }
    LoadInstrumentFolderEnter(e, folder + e.Name, i);
  } catch (const std::exception&) {
  }
}

void DrawPageLoadInstrument() {
  InitPageLoadInstrument();
  LibraryPage::BeginDraw(*LoadInstrumentBrowser, "Instrument Library (Ctrl-F4)",
                         LoadInstrumentInLibrary || LoadInstrumentInBank, ReinitPageLoadInstrument,
                         PageLoadInstrumentFileListBox);
  // Counts the sample slots 1 to 255 that hold something; one that exists but is empty counts as
  // free. With 12 used, the page shows 243.
  int32_t used = 0;
  if (Globals::Track)
    for (size_t s = 1; s <= 255; ++s)
      if (const TEngineSample* sample = Globals::Track->Samples[s].get(); sample != nullptr && !sample->IstLeer()) ++used;
  PageLoadInstrumentSamplesContentText->Caption = std::to_string(255 - used);
  PageLoadInstrumentSamplesContentText->Width = int32_t(PageLoadInstrumentSamplesContentText->Caption.size());
  // Cut to the screen's width less 5 columns, and to nothing on a very narrow screen, where the
  // difference would be negative and become huge in the cast.
  LoadInstrumentSongBankText->Caption =
      LoadInstrumentSongBankCaption().substr(0, size_t(std::max(PageFrame::ScreenColumns() - 5, 0)));
  LoadInstrumentSongBankText->Width = int32_t(LoadInstrumentSongBankText->Caption.size());
  // Repeated on every draw, so the lists follow a change of window or font size.
  LoadInstrumentLayout();
  LoadInstrumentControls->Draw();
}

// Alt-B and Alt-C count on key press, not from MIDI, and without Ctrl or Shift. Everything else
// goes to the shared page keys, together with the preview slot those keys play.
bool PageLoadInstrumentHandleKeyPress(CPAL::PKeySym Key) {
  const uint32_t mods = Key->Modifiers;
  if (!Key->IsMIDI && Key->Pressed && LoadInstrumentBrowser && (mods & CPAL::ModAltMetaMode) != 0 &&
      (mods & (CPAL::ModCtrl | CPAL::ModShift)) == 0 && (Key->Sym == 'b' || Key->Sym == 'c')) {
    if (Key->Sym == 'b') LoadInstrumentTakeSongBank();
    else LoadInstrumentDropSongBank();
    return true;
  }
  return LibraryPage::PageKey(Key, LoadInstrumentTarget, LoadInstrumentControls.get());
}

void PageLoadInstrumentHandleMouse(int32_t X, int32_t Y, int32_t Button) {
  LibraryPage::PageMouse(LoadInstrumentControls.get(), X, Y, Button);
}

}  // namespace PageLoadInstrument
