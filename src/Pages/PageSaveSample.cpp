/*
 * Lets the user write the current sample as a WAV file. One TBrowserSavePage, built on first use,
 * does the browsing, drawing and input, and the functions here feed it callbacks and forward to
 * it. Showing the page proposes a name; saving goes through PageSaveSampleDoSave, which completes
 * the name and asks, and then PageSaveSampleWriteFile, which writes and moves on to the sample
 * list page. The shared control pointers have to follow the page object whenever it is built or
 * dropped.
 */
#include "Pages/PageSaveSample.h"

#include <memory>

#include "Pages/BrowserSavePage.h"
#include "Internal/Toolkit/Dialog.h"
#include "Engine/Samples/EngineSample.h"
#include "Internal/State/GlobalFiles.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoUtils.h"
#include "Pages/PageExportModule.h"
#include "Pages/PageSampleList.h"

namespace PageSaveSample {

// Borrowed from SaveSamplePage and null while it does not exist.
TCustomControl *PageSaveSampleFileListBox = nullptr, *PageSaveSampleFileNameEdit = nullptr,
               *PageSaveSampleDirectoryEdit = nullptr, *PageSaveSampleFilterEdit = nullptr;

namespace {

std::unique_ptr<BrowserSavePage::TBrowserSavePage> SaveSamplePage;

// The listed WAV files are described like the export page's.
void SaveSampleIdentify(const std::string& Path, const std::string&, uint8_t& Type, std::string& Tracker,
                        std::string& Title) {
  // The results are cleared before the open check, so a file that cannot be opened yields type 0
  // and empty texts.
  TKavoFileStream file(Path);
  Type = 0;
  Tracker.clear();
  Title.clear();
  if (file.IsOpen()) PageExportModule::PageExportModuleCheckWAVFile(file, Tracker, Title);
}

// Called after both building and dropping the page: without a page it sets null, so no pointer
// outlives its control.
void SaveSampleShareControls() {
  BrowserSavePage::TBrowserSavePage* p = SaveSamplePage.get();
  PageSaveSampleFileListBox = p ? p->FileListBox : nullptr;
  PageSaveSampleFileNameEdit = p ? p->FileNameEdit : nullptr;
  PageSaveSampleDirectoryEdit = p ? p->DirectoryEdit : nullptr;
  PageSaveSampleFilterEdit = p ? p->FilterEdit : nullptr;
}

// Null without a song, for a slot outside 1..255 and for an empty slot.
TEngineSample* SaveSampleCurrent() {
  const int32_t n = CurrentSampleNumber();
  if (!Globals::Track || n < 1 || n > 255) return nullptr;
  return Globals::Track->Samples[size_t(n)].get();
}

}  // namespace

int32_t CurrentSampleNumber() { return PageSampleList::PageSampleListCurrentSampleNr(); }

std::string CorrectWAVExtension(const std::string& Name) {
  // "Kick.WAV" comes back untouched, while "kick.aif" becomes "kick.wav".
  if (KavoUtils::LowerCase(KavoUtils::ExtractFileExt(Name)) == ".wav") return Name;
  return KavoUtils::ChangeFileExt(Name, ".wav");
}

FileBrowser::TFileBrowser* Browser() { return SaveSamplePage ? &SaveSamplePage->Browser : nullptr; }

void InitPageSaveSample() {
  if (SaveSamplePage) return;
  SaveSamplePage = std::make_unique<BrowserSavePage::TBrowserSavePage>(BrowserSavePage::TBrowserSavePageSetup{
      "Save Sample", "", {}, SaveSampleIdentify, [] { return Globals::SamplesPath; },
      [] { return std::string("*.WAV"); }, [](int32_t) {}, CorrectWAVExtension, PageSaveSampleDoSave});
  SaveSampleShareControls();
}

void DonePageSaveSample() {
  SaveSamplePage.reset();
  SaveSampleShareControls();
}

void EnterPageSaveSampleMode() {
  Globals::CurrentPage = pnSaveSample;
  ShowInitPageSaveSample();
}

void ShowInitPageSaveSample() {
  InitPageSaveSample();
  // Used when there is no sample to take a name from: slot 7 gives "sample7", shown as
  // "sample7.wav".
  const std::string fallback = "sample" + std::to_string(CurrentSampleNumber());
  const TEngineSample* sample = SaveSampleCurrent();
  const std::string name =
      sample != nullptr ? BrowserSavePage::ProposedFileName(sample->FileName, sample->Name, fallback) : fallback;
  SaveSamplePage->Show(CorrectWAVExtension(name), 0);
}

bool ReinitPageSaveSample(bool Force) {
  InitPageSaveSample();
  return SaveSamplePage->Reinit(Force);
}

void RefillPageSaveSample(bool Force) {
  if (SaveSamplePage) SaveSamplePage->Reinit(Force);
}

void DrawPageSaveSample() {
  InitPageSaveSample();
  SaveSamplePage->Draw();
}

bool PageSaveSampleHandleKeyPress(CPAL::PKeySym Key) { return SaveSamplePage && SaveSamplePage->HandleKey(Key); }

void PageSaveSampleHandleMouse(int32_t X, int32_t Y, int32_t Button) {
  if (SaveSamplePage) SaveSamplePage->HandleMouse(X, Y, Button);
}

void PageSaveSampleDoSave(const std::string& Name) {
  const std::string name = KavoUtils::Trim(Name);
  if (name.empty() || !SaveSamplePage) return;
  // The write is passed on as a callback, so nothing after this call may assume that the file
  // exists.
  BrowserSavePage::WriteAfterAsking(SaveSamplePage->TargetPath(CorrectWAVExtension(name)), PageSaveSampleWriteFile);
}

void PageSaveSampleWriteFile(const std::string& Path) {
  const int32_t n = CurrentSampleNumber();
  // An invalid slot ends silently, whereas a valid slot with no data gets the dialog; in both
  // cases this page stays current.
  if (n < 1 || n > 255) return;
  TEngineSample* sample = SaveSampleCurrent();
  if (sample == nullptr || sample->Length == 0) {
    Dialog::CreateOKDialog("There is no sample to save!");
    return;
  }
  std::string why;
  if (BrowserSavePage::WriteFileReplacingLocked(
          Path, [sample](TKavoStream& Stream) { return sample->SchreibeWAVSample(Stream); }, &why)) {
    // The sample takes over the new file name only after a successful write, and without the
    // folder.
    Globals::ChangeSong([&](TEngineTrack&) { sample->FileName = KavoUtils::ExtractFileName(Path); });
  } else {
    BrowserSavePage::ShowWriteFailure("Saving of the sample failed!", Path, why);
  }
  // Reached after success and after a failed write alike.
  Globals::CurrentPage = pnSampleList;
  Globals::DoRedraw = true;
}

}  // namespace PageSaveSample
