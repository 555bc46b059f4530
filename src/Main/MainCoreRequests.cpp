// The song requests that pages, menus and keys leave for the main loop: load, save, clear (and the
// export, in MainCoreExport.cpp). Each runs after the frame that showed its status dialog.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogNewSong.h"
#include "Dialogs/DialogWAVExportOptions.h"
#include "Internal/State/GlobalFiles.h"
#include "Internal/State/GlobalStrings.h"
#include "Internal/State/DirCache.h"
#include "Engine/EngineUtils.h"
#include "Engine/Formats/FormatChecker.h"
#include "Engine/Formats/FormatTable.h"
#include "Engine/Graph/EngineModularManager.h"
#include "SDL/Logger.h"
#include "Internal/State/Globals.h"
#include "KavoUtils/KavoSaveFile.h"
#include "KavoUtils/KavoZIP.h"
#include "Main/MainCore.h"
#include "Main/MainCoreSongHold.h"
#include "Pages/PageLoadSaveModule.h"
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

// The type whose writer a save of a song of type Type uses: a written format's its own, every
// other type the native one (the format table's writers).
TEngineTrackType WrittenType(TEngineTrackType Type) { return SavedFormatRow(Type).Type; }

void LoadRequest() {
  TEngineTrack& song = *Globals::Track;
  // The song's file by its whole path: a relative name would point elsewhere for the recovery of
  // a later start, and the save and export pages open in the song's folder.
  const std::string asked = Globals::AbsolutePath(Globals::ToLoad);
  Globals::ToLoad.clear();
  LastLoadGaveSong = false;
  // A file that loads nothing is said before anything of the song goes: the song, its changes and
  // its recovery file stay as they were. (The file is loaded on trial first, into a song of its
  // own: what a reader refuses is found before the song is cleared.)
  {
    TEngineLoadFailureKind kind = TEngineLoadFailureKind::None;
    std::string why;
    if (!TEngineTrack::ProbeFile(asked, true, kind, why)) {
      PageLoadSaveModule::SayLoadRefusal(asked, kind, why);
      EngineUtils::AddLog("Song not loaded: " + asked + ": " + why);
      return;
    }
  }
  const bool hadChanges = song.Modified;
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
    loaded = song.LoadFromFile(asked);
    why = song.LoadFailure;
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
    PageLoadSaveModule::SayLoadRefusal(asked, kind, why);
    EngineUtils::AddLog("Song not loaded: " + asked + ": " + why);
    // The song went, and its file with it.
    Globals::SongFile = {};
    // The song the file passed the check for and still did not load went: its changes stay in the
    // recovery file for the next start to offer.
    if (hadChanges) SetRecoveryAside();
  } else {
    LastLoadGaveSong = true;
    EngineUtils::AddLog("Song loaded: " + asked + " (\"" + song.Name + "\")");
    // The song goes by the name the loader gave it (the native extension, for a song converted at
    // load). A song from an archive inside the archive cannot be written back into it: it is named
    // after the archive with its own type's extension, as a song converted at load is.
    const std::string name =
        song.LoadNested ? Globals::ChangeFileExt(asked, DefaultExtension(song.TrackType)) : song.LoadFileName;
    // What the file holds: the song's own format, unless the loader converted the song (and gave it
    // another name) or took it from an archive inside the archive.
    const bool converted = name != asked && !song.LoadNested;
    Globals::SongFile = {.TrackFileName = name,
                         .OwnFile = song.OwnFile,
                         .Path = asked,
                         .Holds = converted || WrittenType(song.TrackType) != song.TrackType ? ettNone : song.TrackType,
                         .Archive = !song.ZIPMember.empty() || song.LoadNested,
                         .Nested = song.LoadNested,
                         .Cut = song.LoadCut ? song.LoadNotice : std::string(),
                         .Stamp = StampOf(asked),
                         .ZIPFile = song.ZIPMember.empty() ? std::string() : song.LoadFileName,
                         .ZIPMember = song.ZIPMember};
    Globals::CurrentPage = pnEmpty;
    ResetEditorPosition();
    SayLoadNotice(asked, song.LoadNotice, song.LoadCut);
    SayMissingPlugins(song);
  }
  song.AktualisiereTrackLaenge();
  song.AktualisiereAnzahlVariablen();
  song.AktualisiereDaten();
  // A song converted at load (the loader gave it the native name) is as the user opened it: it
  // counts as edited only once the user edits it. A load that failed leaves an empty song that
  // nobody edited: nothing of it is kept or asked about.
  song.Modified = false;
  hold.reset();
  SongReplacedInEditors();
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

// The song in the stream as the target's name asks, zipped for a zipped name: as the member Member
// into Archive, the archive that is there with every member it holds, else alone in a new archive.
// The writer works on a copy of the song: a save leaves the song as it is. False when the writer
// or the archive failed.
bool WriteSongFile(TEngineTrack& Song, const std::string& Extension, TKavoStream& Stream, TKavoZIP* Archive,
                   const std::string& Member) {
  const TSongWriter writer = SaveWriterOverride ? SaveWriterOverride : SongWriter(Song.TrackType, Extension);
  std::string why;
  if (!WriteSongFromCopy(Song, writer, Stream, why)) {
    EngineUtils::AddLog("Song not written: " + why);
    return false;
  }
  if (!IsZippedExtension(Extension)) return true;
  TKavoZIP alone;
  TKavoZIP& archive = Archive != nullptr ? *Archive : alone;
  Stream.Seek(0);
  if (!archive.SetFile(Member, Stream, 10)) return false;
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
  } else if (IsZippedExtension(extension)) {
    const auto zipped = std::ranges::find_if(WrittenFormatRows(), [&extension](const TFormatRow* row) {
      return !row->Zipped.empty() && extension.substr(1) == row->Zipped;
    });
    if (zipped != WrittenFormatRows().end())
      extension = "." + std::string(FirstExtension(**zipped));
    else
      extension.pop_back();
  }
  // The formats the program writes, by the first name of their rows.
  for (const TFormatRow* row : WrittenFormatRows())
    if (extension == "." + std::string(FirstExtension(*row))) return {row->Type, {}};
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
    std::string names;
    for (const TFormatRow* row : WrittenFormatRows())
      names += (names.empty() ? "" : ", ") + Globals::UpperCase(std::string(FirstExtension(*row)));
    if (const size_t last = names.rfind(", "); last != std::string::npos) names.replace(last, 2, " or ");
    return {ettNone, "Save in " + Globals::UpperCase(extension.substr(1)) + " format is not possible! Songs are saved as " +
                         names + "."};
  }
  return {};
}

// Whether a song of type Song is written in the format of type Asked: the native writer takes
// every type without a writer of its own.
bool WrittenAs(TEngineTrackType Song, TEngineTrackType Asked) { return WrittenType(Song) == Asked; }

// The name a format goes by in the questions: "MOD", "S3M", "XM", "IT", "QXT".
std::string FormatName(TEngineTrackType Type) {
  return Globals::UpperCase(DefaultExtension(WrittenType(Type)).substr(1));
}

// FileName with the extension of the format a song of type Type is written in, zipped where the
// name is: tune.mod gives tune.xm for an XM song, tune.mdz tune.xmz, tune.mod.zip tune.xm.zip.
std::string FittingName(const std::string& FileName, TEngineTrackType Type) {
  const std::string extension = Globals::ExtractFileExt(FileName);
  const std::string lower = Globals::LowerCase(extension);
  const std::string own = DefaultExtension(WrittenType(Type));
  if (lower == ".zip")
    return Globals::ChangeFileExt(FileName.substr(0, FileName.size() - extension.size()), own) + extension;
  if (IsZippedExtension(lower)) return Globals::ChangeFileExt(FileName, "." + ZippedExtension(SavedFormatRow(Type)));
  return Globals::ChangeFileExt(FileName, own);
}

// A save request as the page and the keys leave one.
void RequestSave(const std::string& FileName, bool Quick) {
  Globals::ToSave = FileName;
  Globals::DoSaveTrack = true;
  Globals::QuickSave = Quick;
}

// The file the user answered "Overwrite" for: the next save there asks nothing more.
std::string OverwriteConfirmed;
// The file the user chose to save the song into without its routing graph: the next save there
// does not ask about it again.
std::string GraphLossConfirmed;

// A question answered so that nothing is saved: said, and the step that waited for the save
// (the unsaved-changes question's) is dropped.
void NotSaved(const std::string& FileName) {
  Globals::ShowFlash("Not saved: " + Globals::ExtractFileName(FileName), 3000);
  Globals::AfterSave = nullptr;
}

// The save page, opened in FileName's folder with its name, for the user to choose another.
void SaveAsOnThePage(const std::string& FileName) {
  if (const std::string folder = Globals::ExtractFilePath(FileName); !folder.empty())
    PageLoadSaveModule::SetPageLoadSaveModuleDirectory(folder);
  ShowPage(pnSaveModule);
  if (PageLoadSaveModule::PageLoadSaveModuleFileNameEdit != nullptr) {
    PageLoadSaveModule::PageLoadSaveModuleFileNameEdit->Text = Globals::ExtractFileName(FileName);
    PageLoadSaveModule::PageLoadSaveModuleFileNameEdit->CursorPos =
        int32_t(PageLoadSaveModule::PageLoadSaveModuleFileNameEdit->Text.size());
  }
}

// What the song's own file holds, in words.
std::string HoldsText() {
  const Globals::TSongFileRecord& own = Globals::SongFile;
  std::string what = own.Holds == ettNone ? std::string("a song in a format this program does not write")
                                          : "the song in " + FormatName(own.Holds) + " format";
  return own.Archive ? "a ZIP archive with " + what + " as a member" : what;
}

// Why a save of the song to FileName, written in the format of type Writes (in a ZIP archive when
// Zipped), must ask before it writes; empty when it need not. A quick save asks unless the file
// is not there, or is the song's own, unchanged since it was loaded or saved, and holds the format
// written. A save the save page asked for (its questions named the file) asks for what those did
// not say: the file changed on disk, or holds more than the song.
std::vector<std::string> OverwriteConcerns(const std::string& FileName, TEngineTrackType Writes, bool Zipped,
                                           bool Quick) {
  const Globals::TSongFileRecord& own = Globals::SongFile;
  std::vector<std::string> rows;
  if (!ReplacesAFile(FileName)) return rows;
  if (own.Path.empty() || !IsSameFile(FileName, own.Path)) {
    if (Quick)
      rows.push_back(own.Path.empty() ? std::string("It is not the song's file: the song has none yet.")
                                      : "It is not the song's file, " + Globals::ExtractFileName(own.Path) +
                                            ", but another one.");
    return rows;
  }
  if (StampOf(FileName) != own.Stamp)
    rows.push_back("It changed on disk since the song was loaded or saved (another program wrote it?): what it holds "
                   "now would be lost.");
  if (!own.Cut.empty())
    rows.push_back("It holds more than the song: " + own.Cut + ". Saved over it, the file loses the rest.");
  if (Quick && (own.Holds != Writes || own.Archive != Zipped)) rows.push_back("It holds " + HoldsText() + ".");
  return rows;
}

// The answer to a question before a save writes into FileName (its buttons: the write, "Save
// as...", Cancel): the write saves, and the next save there asks nothing more; "Save as..." opens
// the save page for another name; Cancel or Escape saves nothing.
void TakeWriteAnswer(const std::string& FileName, bool Quick, int32_t Answer, bool LossConfirmed) {
  if (Answer == 1) {
    OverwriteConfirmed = FileName;
    // A loss of the graph the user accepted before this question holds for the save it asks.
    if (LossConfirmed) GraphLossConfirmed = FileName;
    RequestSave(FileName, Quick);
  } else if (Answer == 2) {
    SaveAsOnThePage(FileName);
  } else {
    NotSaved(FileName);
  }
}

// The question before a save writes over FileName, with the concerns that raise it; Cancel is
// focused. "Save as..." opens the save page for another name.
void AskOverwrite(const std::string& FileName, TEngineTrackType Writes, bool Zipped, std::vector<std::string> Rows,
                  bool Quick, bool LossConfirmed) {
  Rows.push_back("Overwritten, it holds this song in " + FormatName(Writes) + " format" +
                 (Zipped ? " in a ZIP archive." : "."));
  Dialog::CreateChoiceDialog(
      "File already exists: " + Globals::ExtractFileName(FileName) + ". Overwrite it?", Rows,
      {"Overwrite", "Save as...", "Cancel"},
      [FileName, Quick, LossConfirmed](int32_t Answer) { TakeWriteAnswer(FileName, Quick, Answer, LossConfirmed); },
      2);
}

// The song a member of an archive holds as the file browser's detector finds it, in words (its
// title and the program that made it); empty when it holds none.
std::string MemberSong(const TKavoZIPFile& File) {
  TKavoStream data;
  data.Assign(*File.Stream);
  data.SetGrowOnSeek(false);
  TEngineTrackType type = ettNone;
  std::string tracker, title;
  FormatChecker::CheckModule(data, type, tracker, title, File.FileName);
  if (type == ettNone) return {};
  title = Globals::Trim(title);
  return (title.empty() ? std::string("a song") : "the song \"" + title + "\"") +
         (tracker.empty() ? std::string() : " (" + tracker + ")");
}

// The question before a save puts the song into an archive that is there, with the concerns that
// raise it besides: it names the member the song goes in as, added (the archive's songs named) or
// replacing one (what that one holds named, Cancel focused), and says that the other members stay.
// "Save as..." opens the save page for another name.
void AskIntoArchive(const std::string& FileName, TKavoZIP& Archive, const std::string& Member,
                    std::vector<std::string> Rows, bool Quick, bool LossConfirmed) {
  const std::string name = Globals::ExtractFileName(FileName);
  const std::string writes = "this song in " + FormatName(Globals::Track->TrackType) + " format";
  const TKavoZIPFile* held = Archive.FindFile(Member);
  int32_t others = 0;
  std::vector<std::string> songs;
  for (int32_t i = 0; i < Archive.Files.Count(); ++i) {
    const TKavoZIPFile* file = Archive.Files.GetItem(i);
    if (file == nullptr || file == held) continue;
    ++others;
    if (held == nullptr && !MemberSong(*file).empty()) songs.push_back(file->FileName);
  }
  const std::string rest = others == 0   ? std::string()
                           : others == 1 ? "The archive's other member stays as it is."
                                         : "The archive's " + std::to_string(others) + " other members stay as they are.";
  std::string caption, action;
  if (held != nullptr) {
    caption = "Replace the member " + held->FileName + " of " + name + "?";
    action = "Replace " + held->FileName;
    const std::string song = MemberSong(*held);
    Rows.push_back(held->FileName + " holds " +
                   (song.empty() ? TEngineTrack::ByteCountText(held->Stream->Size()) + " that are no song this program reads"
                                 : song) +
                   "; replaced, it holds " + writes + ".");
  } else {
    caption = "Add " + Member + " to " + name + "?";
    action = "Add " + Member;
    if (!songs.empty()) {
      // Three named at most, so that the question stays on the screen.
      if (songs.size() > 3) {
        const size_t more = songs.size() - 2;
        songs.resize(2);
        songs.push_back(std::to_string(more) + " more");
      }
      std::string listed;
      for (size_t i = 0; i < songs.size(); ++i)
        listed += (i == 0 ? "" : i + 1 == songs.size() ? " and " : ", ") + songs[i];
      Rows.push_back(name + " holds " + (songs.size() == 1 ? "the song " : "the songs ") + listed + ".");
    }
    Rows.push_back("Added, " + Member + " holds " + writes +
                   (KavoZIPNamedAfter(Member, name) ? ", which " + name + " loads from then on: it is named after the archive." : "."));
  }
  if (!rest.empty()) Rows.push_back(rest);
  Dialog::CreateChoiceDialog(
      caption, Rows, {action, "Save as...", "Cancel"},
      [FileName, Quick, LossConfirmed](int32_t Answer) { TakeWriteAnswer(FileName, Quick, Answer, LossConfirmed); },
      held != nullptr ? 2 : 0);
}

// The question before a save converts the song to the format its file name names (Named): it
// names both formats and what the conversion loses, and offers the name of the song's own format
// (focused), the conversion, or nothing.
void AskConversion(const std::string& FileName, TEngineTrackType Named, bool Quick) {
  const TEngineTrack& song = *Globals::Track;
  const std::string name = Globals::ExtractFileName(FileName);
  const std::string named = FormatName(Named), own = FormatName(song.TrackType);
  const std::string fitting = FittingName(FileName, song.TrackType);
  // The song's own file, whose content and name disagree (an XM file named .mod).
  const Globals::TSongFileRecord& file = Globals::SongFile;
  const bool holdsSong =
      !file.Path.empty() && IsSameFile(FileName, file.Path) && file.Holds == WrittenType(song.TrackType);
  const std::string caption = holdsSong ? name + " holds the song in " + own + " format, its name says " + named + "."
                                        : name + " names the " + named + " format, the song is " + own + ".";
  std::vector<std::string> rows = {"Converted to " + named + ", the song " +
                                   PageVariables::ConversionLosses(song, Named) + ".",
                                   "Saved as " + Globals::ExtractFileName(fitting) + ", the song stays " + own +
                                       (holdsSong ? " and " + name + " as it is." : ".")};
  Dialog::CreateChoiceDialog(
      caption, rows, {"Save as " + Globals::ExtractFileName(fitting), "Convert to " + named, "Cancel"},
      [FileName, fitting, Named, Quick](int32_t Answer) {
        if (Answer == 1) {
          // A file of that name is asked about as any other.
          RequestSave(fitting, true);
        } else if (Answer == 2) {
          PageVariables::ConvertWithoutAsking(Named, [FileName, Quick](bool Converted) {
            if (Converted) RequestSave(FileName, Quick);
            else NotSaved(FileName);
          });
        } else {
          NotSaved(FileName);
        }
      },
      0);
}

// The question before a save writes the song in a format that holds no routing graph: it names what
// the file loses (the plug-ins by name) and offers the native format (focused; the song is
// converted to it, as the conversion page converts, and saved under the native name), the save
// without the graph, or nothing. The song keeps its graph whatever the answer.
void AskGraphLoss(const std::string& FileName, const TGraphLoss& Loss, bool Quick) {
  const std::string own = FormatName(Globals::Track->TrackType);
  const std::string native = FittingName(FileName, ettQXT);
  const size_t count = Loss.Plugins.size();
  std::string what = "the routing graph";
  if (count > 0) {
    what += " with its " + (count == 1 ? std::string("plug-in ") : std::to_string(count) + " plug-ins ");
    for (size_t i = 0; i < count; ++i)
      what += (i == 0 ? "" : i + 1 == count ? " and " : ", ") + ("\"" + Loss.Plugins[i] + "\"");
  }
  const std::string them = count > 1 ? "them" : "it";
  const std::vector<std::string> rows = {
      own + " files hold none: saved as " + own + ", the file loses " + what + "; the song here keeps " + them + ".",
      "Converted to QXT and saved as " + Globals::ExtractFileName(native) + ", the file holds all of the song."};
  Dialog::CreateChoiceDialog(
      Globals::ExtractFileName(FileName) + " cannot hold the song's routing graph.", rows,
      {"Save as " + Globals::ExtractFileName(native), "Save as " + own + " without " + them, "Cancel"},
      [FileName, native, Quick](int32_t Answer) {
        if (Answer == 1) {
          PageVariables::ConvertWithoutAsking(ettQXT, [native](bool Converted) {
            if (Converted) RequestSave(native, true);
            else NotSaved(native);
          });
        } else if (Answer == 2) {
          GraphLossConfirmed = FileName;
          RequestSave(FileName, Quick);
        } else {
          NotSaved(FileName);
        }
      },
      0);
}

// False when the save waits for the answer to a question.
bool SaveRequest() {
  TEngineTrack& song = *Globals::Track;
  const bool quick = std::exchange(Globals::QuickSave, false);
  const std::string confirmed = std::exchange(OverwriteConfirmed, std::string());
  const std::string lossConfirmed = std::exchange(GraphLossConfirmed, std::string());
  // The song's file changes only once the song is saved there: every way out before that leaves
  // it as it was.
  std::string fileName = std::exchange(Globals::ToSave, std::string());
  // Only the file-name part counts: a folder with a dot in its name gives no extension.
  if (Globals::ExtractFileName(fileName).find('.') == std::string::npos) fileName += DefaultExtension(song.TrackType);
  const std::string extension = Globals::LowerCase(Globals::ExtractFileExt(fileName));
  const TSaveFormat format = SaveFormatOfName(fileName);
  if (!format.Refusal.empty()) {
    Dialog::CreateOKDialog(format.Refusal);
    return true;
  }
  if (format.Type != ettNone && !WrittenAs(song.TrackType, format.Type)) {
    // A file named for one format holds that format: the song is converted first, once the user
    // has chosen that over keeping its own format, and saved once it is.
    AskConversion(fileName, format.Type, quick);
    return false;
  }
  // A song from an archive inside the archive: a save there would leave the archive holding the
  // song alone.
  const Globals::TSongFileRecord& own = Globals::SongFile;
  if (own.Nested && IsSameFile(fileName, own.Path)) {
    ShowPage(pnSaveModule);
    Dialog::CreateOKDialog("Could not save the song into " + Globals::ExtractFileName(fileName) +
                           ": it came from an archive inside that archive, where a save cannot put it back. The "
                           "archive stays as it is: save the song under another name.");
    return false;
  }
  // What the file cannot hold of the song is said first: the save writes it only once the user
  // has chosen so (the song keeps it).
  if (fileName != lossConfirmed)
    if (const TGraphLoss loss = GraphLostIn(song, song.TrackType); loss.Any) {
      AskGraphLoss(fileName, loss, quick);
      return false;
    }
  // A song saved into an archive goes in beside the archive's other members: as the member it came
  // from into the archive it was loaded from, else as the member named after the archive (which
  // replaces a member of that name). Where the archive cannot be read whole, nothing is written:
  // the song waits on the save page for another name, and a quick save asks for one from now on.
  std::unique_ptr<TKavoZIP> archive;
  const bool ownArchive = !own.ZIPMember.empty() && IsSameFile(fileName, own.ZIPFile);
  const std::string member = ownArchive ? own.ZIPMember : ZIPMemberName(fileName, song.TrackType);
  if (IsZippedExtension(extension) && (ownArchive || KavoZIPFileHoldsArchive(fileName))) {
    archive = std::make_unique<TKavoZIP>();
    std::string why;
    if (!ReadArchiveToKeep(fileName, *archive, why)) {
      Globals::SongFile.OwnFile = false;
      ShowPage(pnSaveModule);
      Dialog::CreateOKDialog("Could not save the song into " + Globals::ExtractFileName(fileName) + ": " + why +
                             ". The archive stays as it is: save the song under another name.");
      return false;
    }
  }
  if (fileName != confirmed) {
    std::vector<std::string> concerns =
        OverwriteConcerns(fileName, WrittenType(song.TrackType), IsZippedExtension(extension), quick);
    // The save page asks nothing before a save into an archive that is there: this question says
    // what the save does to it, unless the song goes back into its own member of it.
    if (archive != nullptr && (!concerns.empty() || (!quick && !ownArchive))) {
      AskIntoArchive(fileName, *archive, member, std::move(concerns), quick, fileName == lossConfirmed);
      return false;
    }
    if (!concerns.empty()) {
      AskOverwrite(fileName, WrittenType(song.TrackType), IsZippedExtension(extension), std::move(concerns), quick,
                   fileName == lossConfirmed);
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
          contentMade = WriteSongFile(song, extension, stream, archive.get(), member);
        } catch (...) {
          contentMade = false;
        }
        return contentMade;
      },
      &why);
  if (!saved) {
    // The song stays unsaved, under the name it had.
    if (attempted && !contentMade)
      Dialog::CreateOKDialog("FATAL ERROR: Exception at saving!");
    else
      Dialog::CreateOKDialog("Could not save " + Globals::ExtractFileName(fileName) + ": " + why);
    return true;
  }
  song.Modified = false;
  // The archive the song was loaded from stays its archive: a later save into it still puts the
  // song back as its member.
  Globals::SongFile = {.TrackFileName = fileName,
                       .OwnFile = true,
                       .Path = Globals::AbsolutePath(fileName),
                       .Holds = WrittenType(song.TrackType),
                       .Archive = IsZippedExtension(extension),
                       .Nested = false,
                       .Cut = {},
                       .Stamp = StampOf(fileName),
                       .ZIPFile = own.ZIPFile,
                       .ZIPMember = own.ZIPMember};
  // Sizes and ages no file has: the browser identifies the written file again.
  DirCache::GetDirCacheItem(fileName, -123, -456);
  return true;
}

void ClearRequest() {
  try {
    DialogNewSong::NewSongDoClear();
    // The new song has no file of its own.
    Globals::SongFile = {};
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

// What the load had to do without: why the song will be silent (a MIDI file through plug-in 0,
// with where to change it; no General MIDI bank), or what of a file cut short is missing.
void SayLoadNotice(const std::string& FileName, const std::string& Notice, bool Cut) {
  if (Notice.empty() || Notice == LoadNoticeSaid) return;
  LoadNoticeSaid = Notice;
  std::string detail = Notice + ".";
  if (Notice == TEngineTrack::PluginZeroNotice)
    detail += " \"Full convert\" is on the settings page (Shift-F5, MIDI Import); load the file again after.";
  // A quick save would write the cut song over the whole file: it asks for a name instead.
  if (Cut) detail += " Ctrl+S asks for a name, so that the file keeps what was cut.";
  const bool silent = Notice == TEngineTrack::PluginZeroNotice || Notice == TEngineTrack::NoBankNotice;
  const bool several = Notice.starts_with(TEngineTrack::SeveralSongsNotice);
  Dialog::CreateOKDialogWithDetail("\"" + Globals::ExtractFileName(FileName) +
                                       (several ? "\" holds more than one song"
                                        : silent ? "\" plays silent"
                                                 : "\" is not whole"),
                                   detail);
}

Globals::TFileStamp StampOf(const std::string& Path) {
  struct stat status {};
  if (::stat(Path.c_str(), &status) != 0) return {};
  return {uint64_t(status.st_dev), uint64_t(status.st_ino), int64_t(status.st_size), int64_t(status.st_mtim.tv_sec),
          int64_t(status.st_mtim.tv_nsec)};
}

TGraphLoss GraphLostIn(const TEngineTrack& Song, TEngineTrackType Type) {
  TGraphLoss loss;
  if (WrittenType(Type) == ettQXT || !Song.ModularManager) return loss;
  for (int32_t i = 0; i < Song.ModularManager->Count(); ++i) {
    const TEngineModularOperator* op = Song.ModularManager->GetItem(i);
    if (op == nullptr || op->Kind() == emkMaster || op->Kind() == emkFinalOut || op->IsWireNode()) continue;
    loss.Any = true;
    const TEngineModularKind kind = op->Kind();
    if (kind == emkEffect || kind == emkInstrument || kind == emkInternalEffect || kind == emkInternalInstrument)
      loss.Plugins.push_back(AsPlugin(op)->PluginLabel());
  }
  return loss;
}

std::string DefaultExtension(TEngineTrackType Type) { return "." + std::string(FirstExtension(SavedFormatRow(Type))); }

TSongWriter SongWriter(TEngineTrackType Type, const std::string& Extension) {
  const TFormatRow& row = SavedFormatRow(Type);
  if (row.Type == ettQXT && Extension == ".qxtxml") return &TEngineTrack::SpeichereQXT;
  return row.Writer;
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
    Globals::QuickSave = false;
    // The save page stays while the conversion's question is open.
    if (done && Globals::CurrentPage == pnSaveModule) Globals::CurrentPage = pnEmpty;
    // The song browser shows the new or changed file.
    if (const TPageEntry* page = PageEntry(pnSaveModule); page->RefillPage != nullptr) page->RefillPage(true);
    // A save may change the song's type, which the help of the pattern editor follows.
    if (const TPageEntry* page = PageEntry(pnHelp); page->RefillPage != nullptr) page->RefillPage(true);
    AfterRequest();
    // The unsaved-changes question's "Save": its step follows once the song is saved (a failed
    // save has said why and leaves everything else as it was); it waits while the save asks.
    if (Globals::AfterSave && done) {
      if (Globals::Track && !Globals::Track->Modified) afterSave = std::move(Globals::AfterSave);
      Globals::AfterSave = nullptr;
    }
  }
  // A step waiting for a save that is no longer under way (its question closed, the save page
  // left without saving) is not taken by some later save.
  if (Globals::AfterSave && !Globals::DoSaveTrack && Dialog::DialogCount == 0 && Globals::CurrentPage != pnSaveModule)
    Globals::AfterSave = nullptr;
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
