// The song requests that pages, menus and keys leave for the main loop: load, save, clear (and the
// export, in MainCoreExport.cpp). Each runs after the frame that showed its status dialog.

#include "Dialog.h"
#include "DialogNewSong.h"
#include "DialogWAVExportOptions.h"
#include "GlobalFiles.h"
#include "GlobalStrings.h"
#include "DirCache.h"
#include "Globals.h"
#include "KavoSaveFile.h"
#include "KavoZIP.h"
#include "MainCore.h"
#include "MainCoreSongHold.h"

namespace MainCore {

namespace {

// The pattern editors' undo snapshots name pattern numbers of the song they were taken from: a
// loaded or cleared song starts them afresh, and the display style suits its type. The pages that
// keep a copy of song data in their fields (the message, the MIDI macros) show the new song's. The
// extended OPL3 page's undo steps name instruments, tables and riffs of the song that went, and the
// sample editor's undo copies name sample numbers the same way. The help page rebuilds for the new type.
// The sample list shows the new song's values at once, not after the cursor moves.
void SongReplacedInEditors() {
  for (const int32_t number : {PagePatternEditor, PageVariables, PageMessageEditor, PageMIDIOutputConfiguration,
                               PageMIDIScreen, PageInstrumentExtendedOPL3, PageSampleEditor, PageHelp,
                               PageSampleList})
    if (const TPageEntry* page = PageEntry(number); page != nullptr && page->RefillPage != nullptr)
      page->RefillPage(true);
}

void LoadRequest() {
  TEngineTrack& song = *Globals::Track;
  Globals::CurrentTrackFileName = Globals::ToLoad;
  if (song.Playing) {
    {
      Globals::TAudioLockGuard audio;
      Globals::TMIDIThreadLockGuard midi;
      if (Globals::Sound) Globals::Sound->ResetMIDI();
      song.Playing = false;
      song.ForceReset();
    }
    // The device and the MIDI outputs fall silent before the song goes.
    CPAL::Delay(125);
  }
  const TSongHold hold;

  bool loaded = false;
  std::string why;
  try {
    loaded = song.LoadFromFile(Globals::CurrentTrackFileName);
    why = song.LoadFailure;
    if (loaded) {
      Globals::CurrentTrackFileName = song.LoadFileName;
      song.TrackFileName = Globals::CurrentTrackFileName;
    }
  } catch (...) {
    // The loader's exception is dropped: the file counts as one no loader took.
    why = "a reader stopped with an error";
    try {
      song.Clear();
      song.TrackType = ettNone;
    } catch (...) {
      Dialog::CreateOKDialog("FATAL ERROR: Exception at loading!");
    }
  }
  song.CheckPatterns();
  // A file that cannot be read counts as one no loader took.
  if (!loaded || song.TrackType == ettNone) {
    song.Clear();
    song.TrackType = ettNone;
    Dialog::CreateInvalidModuleFileDialog(Globals::CurrentTrackFileName, why);
    Globals::CurrentTrackFileName.clear();
  } else {
    song.TrackFileName = Globals::CurrentTrackFileName;
    Globals::CurrentPage = 0;
    ResetEditorPosition();
    // What the load had to do without (no General MIDI bank) is said once a run.
    static std::string saidNotice;
    if (!song.LoadNotice.empty() && song.LoadNotice != saidNotice) {
      saidNotice = song.LoadNotice;
      Globals::ShowFlash(song.LoadNotice, 3000);
    }
  }
  song.AktualisiereTrackLaenge();
  song.AktualisiereAnzahlVariablen();
  song.AktualisiereDaten();
  // A loader that converted the song gave it another name: it has not been saved as such.
  song.Modified = Globals::CurrentTrackFileName != Globals::ToLoad;
  Globals::ToLoad.clear();
  SongReplacedInEditors();
}

// ".zip", and the zipped-module names that end in z (mdz, s3z, xmz, itz).
bool IsZippedName(const std::string& Extension) {
  return Extension == ".zip" || (!Extension.empty() && Extension.back() == 'z');
}

// The member a zipped save holds: the archive's file name without its last extension, with the
// type's own extension when it is then left without one (tune.xmz holds tune.xm, tune.mod.zip
// holds tune.mod).
std::string ZIPMemberName(const std::string& FileName, TEngineTrackType Type) {
  std::string member = Globals::ExtractFileName(FileName);
  member.resize(member.size() - Globals::ExtractFileExt(member).size());
  if (Globals::ExtractFileExt(member).empty()) member += DefaultExtension(Type);
  return member;
}

// The song in the stream as the target's name asks, zipped for a zipped name; false when the
// writer or the archive failed.
bool WriteSongFile(TEngineTrack& Song, const std::string& FileName, const std::string& Extension,
                   TKavoStream& Stream) {
  const TSongWriter writer = SaveWriterOverride ? SaveWriterOverride : SongWriter(Song.TrackType, Extension);
  bool written = false;
  {
    Globals::TAudioLockGuard audio;
    Globals::TMIDIThreadLockGuard midi;
    Song.CheckPatterns();
    written = writer(Song, Stream);
  }
  if (!written) return false;
  if (!IsZippedName(Extension)) return true;
  TKavoZIP archive;
  Stream.Seek(0);
  if (!archive.SetFile(ZIPMemberName(FileName, Song.TrackType), Stream, 10)) return false;
  Stream.Clear();
  return archive.WriteArchive(Stream);
}

void SaveRequest() {
  TEngineTrack& song = *Globals::Track;
  const std::string previousName = Globals::CurrentTrackFileName;
  Globals::CurrentTrackFileName = Globals::ToSave;
  Globals::ToSave.clear();
  // Only the file-name part counts: a folder with a dot in its name gives no extension.
  if (Globals::ExtractFileName(Globals::CurrentTrackFileName).find('.') == std::string::npos)
    Globals::CurrentTrackFileName += DefaultExtension(song.TrackType);
  const std::string fileName = Globals::CurrentTrackFileName;
  const std::string extension = Globals::LowerCase(Globals::ExtractFileExt(fileName));
  if (extension == ".mt2") {
    // Not saved there, so not the song's file either.
    Globals::CurrentTrackFileName = previousName;
    Dialog::CreateOKDialog("Save in MadTracker format is not possible!");
    return;
  }

  // The file is replaced only once the song and its archive are whole in memory and every byte
  // reached the disk: a failed save leaves the old file as it was.
  bool attempted = false, contentMade = false;
  std::string why;
  const bool saved = SaveFileReplacing(
      fileName,
      [&](TKavoStream& stream) {
        attempted = true;
        try {
          contentMade = WriteSongFile(song, fileName, extension, stream);
        } catch (...) {
          contentMade = false;
        }
        return contentMade;
      },
      &why);
  if (!saved) {
    // The song stays unsaved, under the name it had.
    Globals::CurrentTrackFileName = previousName;
    if (attempted && !contentMade)
      Dialog::CreateOKDialog("FATAL ERROR: Exception at saving!");
    else
      Dialog::CreateOKDialog("Could not save " + Globals::ExtractFileName(fileName) + ": " + why);
    return;
  }
  song.OwnFile = true;
  song.Modified = false;
  // Sizes and ages no file has: the browser identifies the written file again.
  DirCache::GetDirCacheItem(fileName, -123, -456);
}

void ClearRequest() {
  try {
    DialogNewSong::NewSongDoClear();
    Globals::TAudioLockGuard audio;
    Globals::Track->ForceReset();
    Globals::Track->Modified = false;
  } catch (...) {
    Dialog::CreateOKDialog("FATAL ERROR: Exception at clearing!");
  }
  ResetEditorPosition();
  SongReplacedInEditors();
}

}  // namespace

std::string DefaultExtension(TEngineTrackType Type) {
  switch (Type) {
    case ettMOD: return ".mod";
    case ettS3M: return ".s3m";
    case ettXM: return ".xm";
    case ettIT: return ".it";
    default: return ".qxt";
  }
}

TSongWriter SongWriter(TEngineTrackType Type, const std::string& Extension) {
  switch (Type) {
    case ettMOD: return &TEngineTrack::SpeichereMOD;
    case ettS3M: return &TEngineTrack::SpeichereS3M;
    case ettXM: return &TEngineTrack::SpeichereXM;
    case ettIT: return &TEngineTrack::SpeichereIT;
    default: return Extension == ".qxtxml" ? &TEngineTrack::SpeichereQXT : &TEngineTrack::SpeichereOldQXT;
  }
}


void AfterRequest() {
  Globals::DoRedraw = true;
  Globals::DoRedrawWithDelayRelease = true;
  Globals::DoRedrawWithDelayReleaseTime = Globals::ProgramShell ? Globals::ProgramShell->ProgramGetTicks() : 0;
}

void ResetEditorPosition() {
  const TEnginePatternOrder& orders = Globals::Track->PatternOrder;
  int32_t pattern = orders.HolePatternOrderWert(255);
  for (uint16_t i = 0; i < 256; ++i)
    if (orders.HolePatternOrderWert(i) < Globals::FirstMarkerPattern) {
      pattern = orders.HolePatternOrderWert(i);
      break;
    }
  Globals::EditorPosition.Pattern = pattern;
  Globals::EditorPosition.Row = 0;
  Globals::EditorPosition.Order = 0;
  Globals::EditorPosition.Instrument = 1;
  Globals::PlaybackMarkActive = false;
}

void ProcessLoadSavePrev() {
  if (Globals::DoLoadTrack) Dialog::CreateStatusDialog("Loading...");
  if (Globals::DoSaveTrack) Dialog::CreateStatusDialog("Saving...");
  if (Globals::DoNewSong) Dialog::CreateStatusDialog("Clearing...");
  if (Globals::DoExportTrack) {
    if (Globals::ExportFormat == 1)
      Dialog::CreateStatusDialog("Exporting...");
    else
      DialogWAVExportOptions::ShowDialogWAVExportProgress();
  }
}

void ProcessLoadSaveAfter() {
  const bool ready = Globals::Track && Globals::TrackMixer;
  if (Globals::DoLoadTrack) {
    Dialog::DialogDestroy();
    if (!Globals::ToLoad.empty() && ready) LoadRequest();
    Globals::DoLoadTrack = false;
    AfterRequest();
  }
  if (Globals::DoSaveTrack) {
    Dialog::DialogDestroy();
    if (!Globals::ToSave.empty() && ready) SaveRequest();
    if (Globals::CurrentPage == 3) Globals::CurrentPage = 0;
    // The song browser shows the new or changed file.
    if (const TPageEntry* page = PageEntry(PageSaveModule); page->RefillPage != nullptr) page->RefillPage(true);
    // A save may change the song's type, which the help of the pattern editor follows.
    if (const TPageEntry* page = PageEntry(PageHelp); page->RefillPage != nullptr) page->RefillPage(true);
    Globals::DoSaveTrack = false;
    AfterRequest();
    // The quit question's "Save": the program ends once the song is saved (a failed save has
    // said why and leaves the program running).
    if (Globals::QuitAfterSave) {
      Globals::QuitAfterSave = false;
      if (Globals::Track && !Globals::Track->Modified) Dialog::QuitDialogResult(1);
    }
  }
  if (Globals::DoNewSong) {
    Dialog::DialogDestroy();
    if (ready) ClearRequest();
    Globals::DoNewSong = false;
    AfterRequest();
  }
  if (Globals::DoExportTrack) ProcessExportTrack();
}

}  // namespace MainCore
