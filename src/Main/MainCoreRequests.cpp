// The song requests that pages, menus and keys leave for the main loop: load, save, clear (and the
// export, in MainCoreExport.cpp). Each runs after the frame that showed its status dialog.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogNewSong.h"
#include "Dialogs/DialogWAVExportOptions.h"
#include "Internal/State/GlobalFiles.h"
#include "Internal/State/GlobalStrings.h"
#include "Internal/State/DirCache.h"
#include "Engine/EngineUtils.h"
#include "Engine/Formats/FormatTable.h"
#include "Engine/Graph/EngineModularManager.h"
#include "SDL/Logger.h"
#include "Internal/State/Globals.h"
#include "KavoUtils/KavoSaveFile.h"
#include "KavoUtils/KavoZIP.h"
#include "Main/MainCore.h"
#include "Main/MainCoreSongHold.h"
#include "Pages/PageVariables.h"

namespace MainCore {

namespace {

// The pattern editors' undo snapshots name pattern numbers of the song they were taken from: a
// loaded or cleared song starts them afresh, and the display style suits its type. The pages that
// keep a copy of song data in their fields (the message, the MIDI macros) show the new song's. The
// extended OPL3 page's undo steps name instruments, tables and riffs of the song that went, and the
// sample editor's undo copies name sample numbers the same way. The help page rebuilds for the new type.
// The sample list shows the new song's values at once, not after the cursor moves.
void SongReplacedInEditors() {
  for (const int32_t number : {pnPatternEditor, pnVariables, pnMessageEditor, pnMIDIOutputConfiguration,
                               pnMIDIScreen, pnInstrumentExtendedOPL3, pnSampleEditor, pnHelp,
                               pnSampleList})
    if (const TPageEntry* page = PageEntry(number); page != nullptr && page->RefillPage != nullptr)
      page->RefillPage(true);
}

// The song's plug-ins that did not open, by name: in the log each with its reason, and on the
// screen until a key, since the song sounds other than it should without them.
void SayMissingPlugins(const TEngineTrack& Song) {
  if (!Song.ModularManager) return;
  const auto missing = Song.ModularManager->MissingPlugins();
  if (missing.empty()) return;
  std::string names;
  for (const auto& plugin : missing) {
    EngineUtils::AddLog(plugin.Report());
    if (Logger::Log) Logger::Log->LogWarning(plugin.Report(), "Plugins");
    names += (names.empty() ? "\"" : ", \"") + plugin.Name + "\"";
  }
  if (missing.size() == 1)
    Dialog::CreateOKDialogWithDetail(missing.front().Report(),
                                     "The song plays without it; its settings are kept and saved with the song.");
  else
    Dialog::CreateOKDialogWithDetail(std::to_string(missing.size()) + " plugins of the song are not loaded: " + names,
                                     "The song plays without them; their settings are kept and saved with the song. "
                                     "The log says why.");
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
  // Given back before the editors refill: their refills take the audio lock, which comes before
  // the MIDI clock's lock that the hold keeps.
  std::optional<TSongHold> hold;
  hold.emplace();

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
  // A file that cannot be read counts as one no loader took; the headline says what it is.
  if (!loaded || song.TrackType == ettNone) {
    const TEngineLoadFailureKind kind = song.LoadFailureKind;
    song.Clear();
    song.TrackType = ettNone;
    Dialog::CreateLoadRefusalDialog(Globals::CurrentTrackFileName, kind, why);
    EngineUtils::AddLog("Song not loaded: " + Globals::ToLoad + ": " + why);
    Globals::CurrentTrackFileName.clear();
  } else {
    EngineUtils::AddLog("Song loaded: " + Globals::ToLoad + " (\"" + song.Name + "\")");
    song.TrackFileName = Globals::CurrentTrackFileName;
    Globals::CurrentPage = pnEmpty;
    ResetEditorPosition();
    // What the load had to do without is said once a run: why the song will be silent (a MIDI file
    // through plug-in 0, with where to change it; no General MIDI bank), or what of a file cut short
    // is missing.
    if (!song.LoadNotice.empty() && song.LoadNotice != LoadNoticeSaid) {
      LoadNoticeSaid = song.LoadNotice;
      std::string detail = song.LoadNotice + ".";
      if (song.LoadNotice == TEngineTrack::PluginZeroNotice)
        detail += " \"Full convert\" is on the settings page (Shift-F5, MIDI Import); load the file again after.";
      // A quick save would write the cut song over the whole file: it asks for a name instead.
      if (song.LoadCut) detail += " Ctrl+S asks for a name, so that the file keeps what was cut.";
      const bool silent =
          song.LoadNotice == TEngineTrack::PluginZeroNotice || song.LoadNotice == TEngineTrack::NoBankNotice;
      Dialog::CreateOKDialogWithDetail("\"" + Globals::ExtractFileName(Globals::ToLoad) +
                                           (silent ? "\" plays silent" : "\" is not whole"),
                                       detail);
    }
    SayMissingPlugins(song);
  }
  song.AktualisiereTrackLaenge();
  song.AktualisiereAnzahlVariablen();
  song.AktualisiereDaten();
  // A loader that converted the song gave it another name: it has not been saved as such. A load
  // that failed leaves an empty song that nobody edited: nothing of it is kept or asked about.
  song.Modified = !Globals::CurrentTrackFileName.empty() && Globals::CurrentTrackFileName != Globals::ToLoad;
  Globals::ToLoad.clear();
  hold.reset();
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

// The song in the stream as the target's name asks, zipped for a zipped name: into Archive as the
// song's own member where the song goes back into the archive it came from, else alone in a new
// archive. False when the writer or the archive failed.
bool WriteSongFile(TEngineTrack& Song, const std::string& FileName, const std::string& Extension,
                   TKavoStream& Stream, TKavoZIP* Archive) {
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
  TKavoZIP alone;
  TKavoZIP& archive = Archive != nullptr ? *Archive : alone;
  Stream.Seek(0);
  if (!archive.SetFile(Archive != nullptr ? Song.ZIPMember : ZIPMemberName(FileName, Song.TrackType), Stream, 10))
    return false;
  Stream.Clear();
  return archive.WriteArchive(Stream);
}

// The archive a song from it goes back into, with every member: false, with the reason, when the
// archive cannot be read whole (a member that cannot be unpacked, a directory it does not match),
// since writing it again would lose what could not be read.
bool ReadArchiveToKeep(const std::string& FileName, TKavoZIP& Archive, std::string& Why) {
  errno = 0;
  TKavoFileStream file(FileName);
  if (!file.IsOpen()) {
    Why = std::string("it cannot be read: ") + std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  if (int64_t(file.Size()) > TEngineTrack::MaxLoadFileSize) {
    Why = "it is larger than the largest file the program reads";
    return false;
  }
  TKavoStream bytes;
  bytes.Assign(file);
  if (file.Failed()) {
    Why = std::string("it cannot be read: ") + std::strerror(file.FailedError());
    return false;
  }
  return Archive.ReadArchiveWhole(bytes, TEngineTrack::MaxLoadFileSize, &Why);
}

// What a file name asks a save for: the type whose writer makes the format its extension names
// (ettQXT for the native formats), ettNone when the extension names no song format (the song is
// written in its own), or a refusal that says why nothing can be written under that name.
struct TSaveFormat {
  TEngineTrackType Type = ettNone;
  std::string Refusal;
};

TSaveFormat SaveFormatOfName(const std::string& FileName) {
  std::string name = Globals::LowerCase(Globals::ExtractFileName(FileName));
  std::string extension = Globals::ExtractFileExt(name);
  // A zipped song is named by the member the archive holds: tune.mod.zip and tune.mdz hold a MOD.
  if (extension == ".zip") {
    name.resize(name.size() - extension.size());
    extension = Globals::ExtractFileExt(name);
  } else if (extension == ".mdz") {
    extension = ".mod";
  } else if (extension == ".s3z") {
    extension = ".s3m";
  } else if (IsZippedName(extension)) {
    extension.pop_back();
  }
  static constexpr std::pair<const char*, TEngineTrackType> written[] = {
      {".mod", ettMOD}, {".s3m", ettS3M}, {".xm", ettXM}, {".it", ettIT}, {".qxt", ettQXT}};
  for (const auto& [ext, type] : written)
    if (extension == ext) return {type, {}};
  // The native song's ZIP-of-XML generation has a writer but no reader: a song saved so could not
  // be opened again.
  if (extension == ".qxtxml")
    return {ettNone, "Save in QXTXML format is not possible! This program cannot open such a file again; .qxt is "
                     "its own song format."};
  // Formats the export page writes from the song.
  static constexpr std::pair<const char*, const char*> exported[] = {
      {".mid", "MIDI"}, {".midi", "MIDI"}, {".rmi", "MIDI"}, {".wav", "WAV"}, {".raw", "AdLib RAW"}};
  for (const auto& [ext, format] : exported)
    if (extension == ext)
      return {ettNone, std::string("Save in ") + format + " format is not possible! The export page (Shift-F10) writes " +
                           format + " files."};
  // Formats the program reads but does not write: the refusal names the formats it writes.
  if (extension.size() > 1 && std::ranges::find(SongExtensions(), extension.substr(1)) != SongExtensions().end()) {
    std::vector<TEngineTrackType> types;
    std::string names;
    for (const auto& [ext, type] : written) {
      if (std::ranges::find(types, type) != types.end()) continue;
      types.push_back(type);
      names += (names.empty() ? "" : ", ") + Globals::UpperCase(std::string(ext + 1));
    }
    if (const size_t last = names.rfind(", "); last != std::string::npos) names.replace(last, 2, " or ");
    return {ettNone, "Save in " + Globals::UpperCase(extension.substr(1)) + " format is not possible! Songs are saved as " +
                         names + "."};
  }
  return {};
}

// Whether a song of type Song is written in the format of type Asked: the native writer takes
// every type but the four tracker formats.
bool WrittenAs(TEngineTrackType Song, TEngineTrackType Asked) {
  const bool tracker = Song == ettMOD || Song == ettS3M || Song == ettXM || Song == ettIT;
  return Asked == ettQXT ? !tracker : Song == Asked;
}

// False when the save waits for the answer to the conversion's questions.
bool SaveRequest() {
  TEngineTrack& song = *Globals::Track;
  const std::string previousName = Globals::CurrentTrackFileName;
  Globals::CurrentTrackFileName = Globals::ToSave;
  Globals::ToSave.clear();
  // Only the file-name part counts: a folder with a dot in its name gives no extension.
  if (Globals::ExtractFileName(Globals::CurrentTrackFileName).find('.') == std::string::npos)
    Globals::CurrentTrackFileName += DefaultExtension(song.TrackType);
  const std::string fileName = Globals::CurrentTrackFileName;
  const std::string extension = Globals::LowerCase(Globals::ExtractFileExt(fileName));
  const TSaveFormat format = SaveFormatOfName(fileName);
  if (!format.Refusal.empty()) {
    // Not saved there, so not the song's file either.
    Globals::CurrentTrackFileName = previousName;
    Dialog::CreateOKDialog(format.Refusal);
    return true;
  }
  if (format.Type != ettNone && !WrittenAs(song.TrackType, format.Type)) {
    // A file named for one format holds that format: the song is converted first, with the
    // questions the conversion always asks, and saved once it is.
    Globals::CurrentTrackFileName = previousName;
    PageVariables::DoConvert(format.Type, [fileName, format](bool Converted) {
      if (Converted) {
        Globals::ToSave = fileName;
        Globals::DoSaveTrack = true;
      } else {
        Globals::ShowFlash("Not saved: " + Globals::ExtractFileName(fileName) + " names the " +
                               Globals::UpperCase(PageVariables::TrackTypeExtension(format.Type).substr(1)) +
                               " format",
                           3000);
      }
    });
    return false;
  }

  // A song from an archive goes back into it as the member it came from, beside the archive's other
  // members. Where the archive cannot be read whole, nothing is written: the song waits on the save
  // page for another name, and a quick save asks for one from now on.
  std::unique_ptr<TKavoZIP> archive;
  if (IsZippedName(extension) && !song.ZIPMember.empty() && IsSameFile(fileName, song.LoadFileName)) {
    archive = std::make_unique<TKavoZIP>();
    std::string why;
    if (!ReadArchiveToKeep(fileName, *archive, why)) {
      Globals::CurrentTrackFileName = previousName;
      song.OwnFile = false;
      ShowPage(pnSaveModule);
      Dialog::CreateOKDialog("Could not save the song into " + Globals::ExtractFileName(fileName) + ": " + why +
                             ". The archive stays as it is: save the song under another name.");
      return false;
    }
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
          contentMade = WriteSongFile(song, fileName, extension, stream, archive.get());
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
    return true;
  }
  song.OwnFile = true;
  song.Modified = false;
  // Sizes and ages no file has: the browser identifies the written file again.
  DirCache::GetDirCacheItem(fileName, -123, -456);
  return true;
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
  // The step a save was asked for, taken after this pass's requests: a request it raises shows its
  // status dialog in the next pass.
  std::function<void()> afterSave;
  if (Globals::DoLoadTrack) {
    Dialog::DialogDestroy();
    if (!Globals::ToLoad.empty() && ready) LoadRequest();
    Globals::DoLoadTrack = false;
    AfterRequest();
  }
  if (Globals::DoSaveTrack) {
    Dialog::DialogDestroy();
    Globals::DoSaveTrack = false;
    const bool done = Globals::ToSave.empty() || !ready || SaveRequest();
    // The save page stays while the conversion's question is open.
    if (done && Globals::CurrentPage == pnSaveModule) Globals::CurrentPage = pnEmpty;
    // The song browser shows the new or changed file.
    if (const TPageEntry* page = PageEntry(pnSaveModule); page->RefillPage != nullptr) page->RefillPage(true);
    // A save may change the song's type, which the help of the pattern editor follows.
    if (const TPageEntry* page = PageEntry(pnHelp); page->RefillPage != nullptr) page->RefillPage(true);
    AfterRequest();
    // The unsaved-changes question's "Save": its step follows once the song is saved (a failed
    // save has said why and leaves everything else as it was).
    if (Globals::AfterSave) {
      if (Globals::Track && !Globals::Track->Modified) afterSave = std::move(Globals::AfterSave);
      Globals::AfterSave = nullptr;
    }
  }
  if (Globals::DoNewSong) {
    Dialog::DialogDestroy();
    if (ready) ClearRequest();
    Globals::DoNewSong = false;
    AfterRequest();
  }
  if (Globals::DoExportTrack) ProcessExportTrack();
  if (afterSave) afterSave();
}

}  // namespace MainCore
