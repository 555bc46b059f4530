/*
 * Runs the sample library page: it lists folders, lets a thread classify the files, and turns a
 * selected or entered row into a sample in the song. Selecting a row goes through
 * PageLoadSampleProc to SubReinitPageLoadSampleInfo, which fills the info fields and copies the
 * sample into the preview slot. Enter goes through PageLoadSampleEnterProc, which copies into the
 * current slot, opens a folder, or loads a song whose samples then replace the folder listing.
 * LoadSampleInLibrary decides which of the two listings a row number refers to. InitPageLoadSample
 * has to run before the rest; entering, relisting and drawing call it themselves.
 */
#include "Pages/PageLoadSample.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>

#include "Internal/Toolkit/ControlMaker.h"
#include "Internal/Toolkit/CustomControls.h"
#include "Internal/Toolkit/Dialog.h"
#include "Internal/State/DirCache.h"
#include "Engine/Playback/EngineChannel.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Pages/FileBrowser.h"
#include "Internal/State/GlobalFiles.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoUtils.h"
#include "Pages/LibraryPage.h"
#include "Pages/PageSampleList.h"
#include "Engine/Mixer/EngineInterpolation.h"

namespace PageLoadSample {

// Indexed by the if... field constants. The pointers are set in InitPageLoadSample and nulled in
// DonePageLoadSample; a null entry 0 tells SubReinitPageLoadSampleInfo that the page is not built.
std::array<TCustomControl*, InfoFieldCount> PageLoadSampleInfoContent{};
TCustomControl *PageLoadSampleFileListBox = nullptr, *PageLoadSampleDriveListBox = nullptr;

namespace {

struct TLoadSampleInfoLayout {
  const char* Label;
  int32_t LabelX, Row;
};
// The order must follow the field constants, because InitPageLoadSample looks up a value's row
// here by its field number. LabelX right-aligns the label against its value frame: the upper
// labels end on column 62 (Speed: 58 + 5 - 1), those from Default Volume down on column 61
// (FineTune: 54 + 8 - 1). A longer label needs a smaller LabelX.
constexpr std::array<TLoadSampleInfoLayout, InfoFieldCount> LoadSampleInfoLayout{{
    {"Filename", 55, 13},       {"Speed", 58, 14},         {"Loop", 59, 15},          {"LoopBeg", 56, 16},
    {"LoopEnd", 56, 17},        {"SusLoop", 56, 18},       {"SusLBeg", 56, 19},       {"SusLEnd", 56, 20},
    {"Quality", 56, 21},        {"Length", 57, 22},        {"Default Volume", 48, 32}, {"Global Volume", 49, 33},
    {"Pan Active", 52, 35},     {"Default Pan", 51, 36},   {"Vibrato Type", 50, 38},  {"Vibrato Speed", 49, 39},
    {"Vibrato Depth", 49, 40},  {"Vibrato Rate", 50, 41},  {"Relative Note", 49, 43}, {"FineTune", 54, 44},
    {"Resampling", 52, 46},
}};
// The thumb bars' ranges, by field.
struct TLoadSampleRange {
  int32_t Field, Min, Max;
};
// Besides setting up the bars, this table tells SubReinitPageLoadSampleInfo which fields to zero
// when there is no sample, so a new thumb bar field belongs here too, with 0 inside its range.
constexpr std::array<TLoadSampleRange, 8> LoadSampleRanges{{{ifDefaultVolume, 0, 64},
                                                            {ifGlobalVolume, 0, 64},
                                                            {ifDefaultPan, 0, 64},
                                                            {ifVibratoSpeed, 0, 64},
                                                            {ifVibratoDepth, 0, 32},
                                                            {ifVibratoRate, 0, 255},
                                                            {ifRelativeNote, -128, 127},
                                                            {ifFineTune, -128, 127}}};
// Indexed by a sample's ResamplingMethod; a method beyond the end is shown as empty text.
const std::vector<std::string> LoadSampleResamplingNames = SampleInterpolationCaptions();
// The frames: file list, drive list, upper values, canvas, settings, four value frames, resampling.
// The settings frame ends on row 49 so that the page shows whole on the default 80 x 50 screen:
// the value frames share their border rows and the frame's blank rows are gone.
struct TLoadSampleBox {
  int32_t X, Y, W, H;
  TBoxStyle Style;
  int32_t Fill;
};
// The file list frame has height 0 here because LoadSampleLayout sets it at each draw. Shared
// borders mean that one frame starts on the row where the previous one ends: the volume frame
// covers rows 31 to 34 and the panning frame starts on row 34, leaving rows 32 and 33 for the two
// volumes.
constexpr std::array<TLoadSampleBox, 10> LoadSampleBoxLayout{{{4, 12, 41, 0, bsThickSunken, 0},
                                                               {45, 12, 10, 12, bsThickSunken, 0},
                                                               {63, 12, 15, 12, bsThickSunken, 0},
                                                               {45, 24, 33, 6, bsThinSunken, 0},
                                                               {45, 30, 33, 20, bsThinSunken, 2},
                                                               {62, 31, 11, 4, bsThinSunken, 0},
                                                               {62, 34, 11, 4, bsThinSunken, 0},
                                                               {62, 37, 11, 6, bsThinSunken, 0},
                                                               {62, 42, 11, 4, bsThinSunken, 0},
                                                               {62, 45, 14, 3, bsThinSunken, 0}}};

std::unique_ptr<FileBrowser::TFileBrowser> LoadSampleBrowser;
std::unique_ptr<TCustomControlList> LoadSampleControls;
std::unique_ptr<TEngineTrack> LoadSampleLibrary;
std::array<TCustomControl*, 10> LoadSampleBoxes{};
// Atomic because LoadSampleIdentify reads it on the check thread while the page's handlers change
// it.
std::atomic<bool> LoadSampleInLibrary{false};
// File name of the song opened as a library; it becomes the name column of the library's rows.
std::string LoadSampleTrackFileName;

bool LoadSampleSlotExists(const TEngineTrack& Song) { return Song.Samples[PreviewSample] != nullptr; }
// Compares the index stored in the sample, which is why LoadSamplePreviewSlot must create the slot
// with PreviewSample as its index.
bool LoadSamplePlaysSlot(const TEngineChannel& Voice) {
  return Voice.Sample != nullptr && Voice.Sample->Index == PreviewSample;
}
// Describes the preview slot to the shared key handling in LibraryPage, which is given it with
// every key press.
constexpr LibraryPage::TPreviewTarget LoadSampleTarget{PreviewSample, true, enNoteCut, LoadSampleSlotExists,
                                                       LoadSamplePlaysSlot};

// A RIFF container holds its size in bytes 4 to 7, so the two tags at 0 and 8 are compared
// separately.
bool LoadSampleIsWAV(TKavoStream& File) {
  return LibraryPage::BytesAre(File, 12, 0, "RIFF") && LibraryPage::BytesAre(File, 12, 8, "WAVE");
}

// What the check thread learns of one file: a song of any loadable format, or a sample file by
// its tag (WAV, IT sample, S3M sample, FLAC, Ogg).
void LoadSampleIdentify(const std::string& Path, FileBrowser::TFileBrowserEntry& Entry) {
  // Library rows are samples in memory, not files in the folder, so there is nothing to open for
  // them.
  if (LoadSampleInLibrary) return;
  TKavoFileStream file(Path);
  // The song test comes first; a file it accepts is not tested for the sample tags below.
  if (!file.IsOpen() || LibraryPage::IdentifySong(file, Entry)) return;
  if (LoadSampleIsWAV(file) || LibraryPage::BytesAre(file, 80, 0, "IMPS") ||
      LibraryPage::BytesAre(file, 80, 76, "SCRS") || LibraryPage::BytesAre(file, 4, 0, "fLaC") ||
      LibraryPage::BytesAre(file, 4, 0, "OggS"))
    Entry.Type = DirCache::ftSAMPLE;
}

bool LoadSampleSelected(int32_t I, FileBrowser::TFileBrowserEntry& Entry, std::string& Folder) {
  return LibraryPage::SelectedEntry(*LoadSampleBrowser, I, Entry, Folder);
}

// The sample file at Path read into a new sample; null when no reader takes it.
std::unique_ptr<TEngineSample> LoadSampleRead(const std::string& Path, bool* IsWAV = nullptr) {
  TKavoFileStream file(Path);
  if (!file.IsOpen()) return nullptr;
  auto sample = std::make_unique<TEngineSample>(0);
  if (!sample->LeseSampleDatei(file)) return nullptr;
  if (IsWAV) *IsWAV = LoadSampleIsWAV(file);
  return sample;
}

// The preview slot of the song, created when missing; call under the audio lock.
TEngineSample& LoadSamplePreviewSlot(TEngineTrack& Song) {
  auto& slot = Song.Samples[PreviewSample];
  if (!slot) slot = std::make_unique<TEngineSample>(PreviewSample);
  return *slot;
}

// Replaces slot D of the song with Source under the audio lock and shows the sample list.
void LoadSampleInto(int32_t D, const TEngineSample& Source, const std::string& FileName) {
  Globals::ChangeSong([&](TEngineTrack& song) {
    auto& slot = song.Samples[size_t(D)];
    if (!slot) slot = std::make_unique<TEngineSample>(D);
    song.SampleReset(slot.get());
    slot->Assign(&Source);
    if (!FileName.empty()) slot->FileName = FileName;
    slot->Berichtigen(true);
  });
  Globals::CurrentPage = pnSampleList;  // the sample list page
  PageSampleList::ReinitPageSampleList(true, true);
}

void LoadSampleText(int32_t Field, const std::string& Text) { PageLoadSampleInfoContent[size_t(Field)]->Caption = Text; }
void LoadSampleValue(int32_t Field, int32_t Value) { PageLoadSampleInfoContent[size_t(Field)]->Value = Value; }

// On is tested first, so direction flags still set on a disabled loop do not show. With On set,
// PingPong alone gives "On Ping Pong" and neither flag gives "On Forwards".
std::string LoadSampleLoopText(bool On, bool PingPong, bool Backwards) {
  if (!On) return "Off";
  if (!PingPong && !Backwards) return "On Forwards";
  if (PingPong && !Backwards) return "On Ping Pong";
  if (Backwards && !PingPong) return "On Backwards";
  return "Off";
}

// The in-library flag is set only after a successful load: a missing, unreadable or rejected file,
// or a reader that throws, leaves the folder listing in place. The forced relist then swaps the
// folder's rows for the song's samples.
void LoadSampleOpenLibrary(const std::string& Name, const std::string& Full) {
  LoadSampleTrackFileName = Name;
  if (!LibraryPage::IsFile(Full)) return;
  TKavoFileStream file(Full);
  if (!file.IsOpen()) return;
  TEngineTrack& library = *LoadSampleLibrary;
  library.LoadFileName = Full;
  bool loaded = false;
  try {
    loaded = library.Load(file);
  } catch (const std::exception&) {
    loaded = false;
  }
  if (!loaded) return;
  LoadSampleInLibrary = true;
  ReinitPageLoadSample(true);
}

// Goes back from the song's samples to the folder. The flag is cleared first, so that the relist
// and the preview at the end treat rows as files again.
void LoadSampleLeaveLibrary() {
  LoadSampleInLibrary = false;
  {
    // The inner block frees the lock before the relist and the preview, since previewing takes it
    // again in SubReinitPageLoadSampleInfo. The preview slot is emptied together with the library
    // so that no library sample stays playable.
    Globals::TAudioLockGuard lock;
    LoadSampleLibrary->Clear();
    if (Globals::Track) {
      TEngineSample& preview = LoadSamplePreviewSlot(*Globals::Track);
      Globals::Track->SampleReset(&preview);
      preview.Clear();
      preview.Berichtigen(true);
      PageLoadSampleCanvasRedraw(&preview);
    }
  }
  ReinitPageLoadSample(true);
  PageLoadSampleProc(PageLoadSampleFileListBox);
}

// The library listing entries: ".." and the song's samples 1 to 255.
std::vector<FileBrowser::TFileBrowserEntry> LoadSampleLibraryEntries() {
  // The row number doubles as the sample number: row 7 is Samples[7], and row 0, which has no
  // sample, serves as "..". Empty slots therefore keep a row, typed ftSAMPLEUNKNOWN; dropping them
  // would shift the numbers that the select and Enter handlers use as an index.
  std::vector<FileBrowser::TFileBrowserEntry> entries(256);
  entries[0].Name = entries[0].Title = "..";
  entries[0].Type = DirCache::ftDIRECTORY;
  for (size_t i = 1; i < entries.size(); ++i) {
    const TEngineSample* s = LoadSampleLibrary->Samples[i].get();
    entries[i].Name = LoadSampleTrackFileName;
    entries[i].Type = s ? DirCache::ftSAMPLE : DirCache::ftSAMPLEUNKNOWN;
    entries[i].Title = s ? s->Name : "";
  }
  return entries;
}

// Draws one row as title, divider and name. With the list at column 5, the 25 title characters
// fill columns 5 to 29, the divider stands on column 30 and the 13 name characters start on column
// 31. The divider column is fixed, so it must be changed along with the list's position.
void LoadSampleOnListDrawItem(TCustomControl*, int32_t Index, int32_t X, int32_t Y, int32_t, int32_t, uint32_t Fg,
                              uint32_t Bg, bool Selected, bool Focused) {
  Globals::DrawChar(LibraryPage::ListDivider, 30, Y, 2, Bg);
  // A negative index has no entry behind it; such a row gets just the divider.
  if (Index < 0) return;
  FileBrowser::TFileBrowserEntry e;
  std::string item;
  // When no entry backs the row, the list's own text is used for both columns.
  const bool within = LibraryPage::RowEntry(*LoadSampleBrowser, *PageLoadSampleFileListBox, Index, e, item);
  const std::string title = within ? LibraryPage::RowTitle(e) : item;
  const uint32_t colour = within ? LibraryPage::RowColour(e.Type, Selected, Focused, {DirCache::ftSAMPLE},
                                                          DirCache::ftSAMPLEUNKNOWN)
                                 : Selected && Focused ? Fg : 1;
  Globals::DrawTextLen(title, 25, X, Y, colour, Bg);
  Globals::DrawChar(LibraryPage::ListDivider, 30, Y, 2, Bg);
  Globals::DrawTextLen(item, 13, X + 26, Y, colour, Bg);
  LibraryPage::DrawRowNumber(Index, Y);
}

// Deleting is refused inside a library, where a row stands for a sample of the loaded song and not
// for a file on disk.
bool LoadSampleKeyProc(TCustomControl*, CPAL::PKeySym Key) {
  if (LoadSampleInLibrary) return false;
  return LibraryPage::DeleteKey(Key, *LoadSampleBrowser, PageLoadSampleFileListBox, [] { ReinitPageLoadSample(true); });
}

// The page's controls (each wired by the page itself).
const CustomControls::TControlMaker LoadSampleMake{[] { return LoadSampleControls.get(); }, {}, {}};

// Fits the file list to the window height. With 800 pixels and a 16 pixel font there are 50 rows,
// so the frame gets 37 (rows 12 to 48) and the list inside it 35 (rows 13 to 47). The lower bound
// of 1 keeps an unset font height from dividing by zero.
void LoadSampleLayout() {
  const int32_t rows = Globals::MainScreen.Height / std::max(GlobalData::FontHeight, 1);
  LoadSampleBoxes[0]->Height = rows - 13;
  PageLoadSampleFileListBox->Height = rows - 15;
}

// Previews the file list's selection.
void LoadSamplePreview() { PageLoadSampleProc(PageLoadSampleFileListBox); }

}  // namespace

FileBrowser::TFileBrowser* Browser() { return LoadSampleBrowser.get(); }
TCustomControlList* Controls() { return LoadSampleControls.get(); }
TEngineTrack* PageLoadSampleTrack() { return LoadSampleLibrary.get(); }
bool InLibrary() { return LoadSampleInLibrary; }

// Builds the page once; an existing browser makes later calls return at once, which lets the other
// entry points call it freely. The browser is created before the lists, which are made from it.
void InitPageLoadSample() {
  if (LoadSampleBrowser) return;
  LoadSampleInLibrary = false;
  LoadSampleLibrary = std::make_unique<TEngineTrack>();
  LoadSampleLibrary->ModularDataLoadable = false;  // a library never reads a routing graph or opens plug-ins
  LoadSampleBrowser = std::make_unique<FileBrowser::TFileBrowser>(LoadSampleIdentify);
  LoadSampleBrowser->Directory = Globals::SamplesPath;
  LoadSampleControls = std::make_unique<TCustomControlList>();
  for (size_t i = 0; i < LoadSampleBoxes.size(); ++i) {
    const TLoadSampleBox& l = LoadSampleBoxLayout[i];
    LoadSampleBoxes[i] = LoadSampleMake.Make<TCustomBox>(l.X, l.Y, l.W, l.H);
    LoadSampleBoxes[i]->BoxStyle = l.Style;
    LoadSampleBoxes[i]->BoxColor = l.Fill;
  }
  for (const TLoadSampleInfoLayout& l : LoadSampleInfoLayout) {
    auto* t = LoadSampleMake.Make<TCustomText>(l.LabelX, l.Row, int32_t(std::strlen(l.Label)), 1);
    t->Caption = l.Label;
    t->TextColor = 0;
    t->BackColor = 2;
  }
  // Chooses the control by field: text up to Length and for vibrato type and resampling, a toggle
  // for Pan Active, a thumb bar otherwise. Widths are those of the surrounding frame less its two
  // borders: 15 gives 13, 11 gives 9, and 14 gives 12 for resampling.
  for (int32_t f = 0; f < InfoFieldCount; ++f) {
    const int32_t row = LoadSampleInfoLayout[size_t(f)].Row;
    TCustomControl* c = nullptr;
    if (f <= ifLength || f == ifVibratoType || f == ifResampling) {
      c = f <= ifLength ? LoadSampleMake.Make<TCustomText>(64, row, 13, 1)
                        : LoadSampleMake.Make<TCustomText>(63, row, f == ifResampling ? 12 : 9, 1);
      c->TextColor = 2;
      c->BackColor = 0;
    } else if (f == ifPanActive) {
      c = LoadSampleMake.Make<TCustomToggle>(63, row, 9, 1);
    } else {
      c = LoadSampleMake.Make<TCustomThumbbar>(63, row, 9, 1);
      for (const TLoadSampleRange& r : LoadSampleRanges)
        if (r.Field == f) c->Min = r.Min, c->Max = r.Max;
    }
    // The fields are for display, so they take neither input nor focus. PageLoadSampleProc ignores
    // them as senders, since it reacts to the file list alone.
    c->Enabled = false;
    c->TabStop = false;
    c->OnChange = PageLoadSampleProc;
    PageLoadSampleInfoContent[size_t(f)] = c;
  }
  const auto lists = LibraryPage::MakeBrowserLists(LoadSampleMake, *LoadSampleBrowser, {5, 13, 39, 35, 46, 13, 8, 10},
                                                   PageLoadSampleProc, PageLoadSampleEnterProc, LoadSampleKeyProc,
                                                   LoadSampleOnListDrawItem);
  PageLoadSampleFileListBox = lists.Files;
  PageLoadSampleDriveListBox = lists.Drives;
  PageLoadSampleCanvas = LoadSampleMake.Make<TCustomCanvas>(CanvasColumn, CanvasRow, CanvasWidth, CanvasHeight);
  PageLoadSampleFileListBox->TakeFocus();
  // Comes last because it writes to the fields and canvas made above; it starts the page with
  // empty fields and an empty preview slot.
  SubReinitPageLoadSampleInfo(nullptr);
}

void DonePageLoadSample() {
  LoadSampleBrowser.reset();  // stops and joins the check thread before the controls go
  DonePageLoadSampleCanvas();
  LoadSampleControls.reset();
  LoadSampleLibrary.reset();
  // These pointers refer to controls that went with the control list, so they must be cleared
  // here; the null entries also make SubReinitPageLoadSampleInfo return early until the next Init.
  LoadSampleBoxes.fill(nullptr);
  PageLoadSampleInfoContent.fill(nullptr);
  PageLoadSampleFileListBox = PageLoadSampleDriveListBox = nullptr;
  PageLoadSampleCanvas = nullptr;
  LoadSampleInLibrary = false;
  LoadSampleTrackFileName.clear();
}

// LoadSampleInLibrary is passed on unchanged, so a library left open is still open when the page
// is entered again.
void EnterPageLoadSample() {
  InitPageLoadSample();
  Globals::CurrentPage = pnLoadSample;
  LibraryPage::EnterFolder(*LoadSampleBrowser, LoadSampleInLibrary, ReinitPageLoadSample);
}

// Picks the source of the rows: inside a library the function that builds them from the song,
// otherwise an empty function, which leaves the listing to the browser's folder.
void ReinitPageLoadSample(bool Force) {
  InitPageLoadSample();
  LibraryPage::Relist(*LoadSampleBrowser, Force,
                      LoadSampleInLibrary ? std::function(LoadSampleLibraryEntries) : nullptr,
                      PageLoadSampleFileListBox);
}

// Works in two steps: it shows Sample in the info fields, then copies it into the song's preview
// slot. Null blanks the fields and empties the slot. The preview gets its own contents because
// Sample may not outlive the call: PageLoadSampleProc passes one that it frees right afterwards.
void SubReinitPageLoadSampleInfo(const TEngineSample* Sample) {
  if (PageLoadSampleInfoContent[0] == nullptr) return;
  TCustomControl* vibrato = PageLoadSampleInfoContent[ifVibratoType];
  // Reset on each call, as the control is reused and a previous sample with waveform 1 would
  // otherwise leave it mirrored.
  vibrato->Mirrored = false;
  if (Sample != nullptr) {
    const TEngineSample& s = *Sample;
    LoadSampleText(ifFilename, s.FileName);
    LoadSampleText(ifSpeed, std::to_string(s.BaseFrequency));
    LoadSampleText(ifLoop, LoadSampleLoopText(s.Loop, s.PingPongLoop, s.BackwardLoop));
    LoadSampleText(ifLoopBeg, std::to_string(s.LoopStart));
    LoadSampleText(ifLoopEnd, std::to_string(s.LoopEnd));
    LoadSampleText(ifSusLoop, LoadSampleLoopText(s.SustainLoop, s.PingPongSustainLoop, s.BackwardSustainLoop));
    LoadSampleText(ifSusLBeg, std::to_string(s.SustainLoopStart));
    LoadSampleText(ifSusLEnd, std::to_string(s.SustainLoopEnd));
    LoadSampleText(ifQuality, s.Length > 0 ? std::string(s.FloatingPoint ? "IEEE " : "") + std::to_string(s.Bits) +
                                                 " Bit " + (s.Channels == 2 ? "Stereo" : "Mono")
                                           : "No sample");
    LoadSampleText(ifLength, std::to_string(s.Length));
    // Dividing by 4 brings the engine's volume to the bar's 0 to 64 scale: 128 shows as 32.
    // Panning below is scaled the same way, while the global volume is shown undivided.
    LoadSampleValue(ifDefaultVolume, s.Volume / 4);
    LoadSampleValue(ifGlobalVolume, s.GlobalVolume);
    PageLoadSampleInfoContent[ifPanActive]->Checked = s.PanningActive;
    LoadSampleValue(ifDefaultPan, s.Panning / 4);
    static constexpr std::array<const char*, 5> vibratoGlyphs{"\xB9\xBA", "\xBE\xBD", "\xBD\xBE", "\xBB\xBC", "Random"};
    // A waveform number past the five captions shows empty text instead of reading beyond the
    // array.
    LoadSampleText(ifVibratoType, s.VibratoWaveform < vibratoGlyphs.size() ? vibratoGlyphs[s.VibratoWaveform] : "");
    vibrato->Mirrored = s.VibratoWaveform == 1;
    LoadSampleValue(ifVibratoSpeed, s.VibratoSpeed);
    LoadSampleValue(ifVibratoDepth, s.VibratoDepth);
    LoadSampleValue(ifVibratoRate, s.VibratoRate);
    LoadSampleValue(ifRelativeNote, s.Transpose);
    LoadSampleValue(ifFineTune, s.FineTune);
    LoadSampleText(ifResampling,
                   s.ResamplingMethod < LoadSampleResamplingNames.size() ? LoadSampleResamplingNames[s.ResamplingMethod] : "");
  } else {
    for (int32_t f : {ifFilename, ifSpeed, ifLoop, ifLoopBeg, ifLoopEnd, ifSusLoop, ifSusLBeg, ifSusLEnd, ifLength,
                      ifVibratoType, ifResampling})
      LoadSampleText(f, "");
    LoadSampleText(ifQuality, "No sample");
    for (const TLoadSampleRange& r : LoadSampleRanges) LoadSampleValue(r.Field, 0);
    PageLoadSampleInfoContent[ifPanActive]->Checked = false;
  }
  // Without a song there is no preview slot, so the fields are updated and the rest is skipped.
  if (!Globals::Track) return;
  // The audio side plays from this slot, so the reset, the clearing and the copy happen under one
  // lock, and a half-filled sample is not heard. Clearing first is what leaves the slot empty when
  // Sample is null.
  Globals::TAudioLockGuard lock;
  TEngineSample& preview = LoadSamplePreviewSlot(*Globals::Track);
  Globals::Track->SampleReset(&preview);
  preview.Clear();
  if (Sample != nullptr) preview.Assign(Sample);
  preview.Berichtigen(true);
  PageLoadSampleCanvasRedraw(&preview);
}

// Previews the selected row. In a library, "..", a row past 255 and an empty slot all pass null
// and so clear the preview. In a folder, a file that no reader takes does the same, because
// LoadSampleRead then returns null.
void PageLoadSampleProc(TCustomControl* Sender) {
  if (Sender != PageLoadSampleFileListBox || !LoadSampleBrowser) return;
  const int32_t i = LibraryPage::SelectedRow(PageLoadSampleFileListBox);
  if (i < 0) return;
  FileBrowser::TFileBrowser& b = *LoadSampleBrowser;
  try {
    if (LoadSampleInLibrary) {
      SubReinitPageLoadSampleInfo(i == 0 || i > 255 ? nullptr : LoadSampleLibrary->Samples[size_t(i)].get());
      return;
    }
    FileBrowser::TFileBrowserEntry e;
    std::string folder;
    const bool within = LoadSampleSelected(i, e, folder);
    // Once the thread has passed, every selected entry is tried as a sample.
    if (within && (e.Type == DirCache::ftSAMPLE || (i >= b.Counter && !b.Active))) {
      // Held in a local variable so that it lives until the preview copy is done. If reading
      // throws, the fields and the preview slot keep their previous contents.
      const auto sample = LoadSampleRead(folder + e.Name);
      SubReinitPageLoadSampleInfo(sample.get());
    } else {
      SubReinitPageLoadSampleInfo(nullptr);
    }
  } catch (const std::exception&) {
  }
}

// Carries out Enter on either list. For the file list the result depends on the row's type, and
// samples go to the slot selected on the sample list page.
void PageLoadSampleEnterProc(TCustomControl* Sender) {
  if (!LoadSampleBrowser) return;
  FileBrowser::TFileBrowser& b = *LoadSampleBrowser;
  if (Sender == PageLoadSampleDriveListBox) {
    // The exchange closes the library and reports in one step whether one was open.
    LibraryPage::EnterDrive(
        b, Sender, [] { return LoadSampleInLibrary.exchange(false); }, ReinitPageLoadSample, LoadSamplePreview);
    return;
  }
  if (Sender != PageLoadSampleFileListBox || Globals::CurrentPage != pnLoadSample) return;
  const int32_t i = LibraryPage::SelectedRow(PageLoadSampleFileListBox);
  if (i < 0) return;
  const int32_t d = PageSampleList::PageSampleListCurrentSampleNr();
  if (LoadSampleInLibrary) {
    if (i == 0) return LoadSampleLeaveLibrary();
    // Row and sample number are the same here, so the row indexes the library directly. An empty
    // slot, a target outside 1 to 255 or a missing song makes Enter do nothing. The library stays
    // open after a copy.
    const TEngineSample* source = i <= 255 ? LoadSampleLibrary->Samples[size_t(i)].get() : nullptr;
    if (d >= 1 && d <= 255 && source != nullptr && Globals::Track) LoadSampleInto(d, *source, "");
    return;
  }
  FileBrowser::TFileBrowserEntry e;
  std::string folder;
  if (!LoadSampleSelected(i, e, folder)) {
    Dialog::CreateInvalidModuleFileDialog(PageLoadSampleFileListBox->Items[size_t(i)]);
    return;
  }
  // Counter is how far the check thread has come. While it runs with Counter at 10, Enter on an
  // unknown row 12 is ignored, whereas an unknown row 5 has been checked and gets the invalid file
  // dialog below.
  if (e.Type == DirCache::ftUNKNOWN && b.Active && b.Counter <= i) return;  // not identified yet
  const std::string full = folder + e.Name;
  switch (e.Type) {
    case DirCache::ftSAMPLE: {
      if (d < 1 || d > 255 || !Globals::Track) return;
      // Read first: a file that fails to load leaves the slot as it was.
      bool wav = false;
      const auto sample = LoadSampleRead(full, &wav);
      if (!sample) return;
      // A file without a name of its own (a WAV, a FLAC) names the sample after itself.
      if (KavoUtils::Trim(sample->Name).empty())
        sample->Name = e.Name.substr(0, e.Name.size() - KavoUtils::ExtractFileExt(e.Name).size());
      // For a WAV the name on disk becomes the slot's file name; for the other formats the empty
      // string keeps the one the sample brought along.
      LoadSampleInto(d, *sample, wav ? e.Name : "");
      return;
    }
    case DirCache::ftLIBRARY: return LoadSampleOpenLibrary(e.Name, full);
    case DirCache::ftDIRECTORY: return LibraryPage::OpenFolder(b, e.Name, ReinitPageLoadSample, LoadSamplePreview);
    case DirCache::ftUNKNOWN: Dialog::CreateInvalidModuleFileDialog(e.Name); return;
    default: return;
  }
}

// The layout is set before the controls draw, so a changed window height takes effect in the same
// frame. The position lines come last because they lie on top of the canvas, which the control
// list would otherwise paint over them.
void DrawPageLoadSample() {
  InitPageLoadSample();
  LibraryPage::BeginDraw(*LoadSampleBrowser, "Sample Library (Ctrl-F3)", LoadSampleInLibrary, ReinitPageLoadSample,
                         PageLoadSampleFileListBox);
  DoPageLoadSampleCanvas();
  LoadSampleLayout();
  LoadSampleControls->Draw();
  PageLoadSampleCanvasDrawPositionLines();
}

bool PageLoadSampleHandleKeyPress(CPAL::PKeySym Key) {
  return LibraryPage::PageKey(Key, LoadSampleTarget, LoadSampleControls.get());
}

void PageLoadSampleHandleMouse(int32_t X, int32_t Y, int32_t Button) {
  LibraryPage::PageMouse(LoadSampleControls.get(), X, Y, Button);
}

}  // namespace PageLoadSample
