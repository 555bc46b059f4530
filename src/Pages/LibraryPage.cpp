/*
 * Gives the pages that browse files and audition them their shared listing, drawing and key
 * handling. A folder, drive or parent step changes the browser's Directory and then calls the
 * page's Reinit; the Relist functions refresh the entries and FillList copies their names into the
 * list box. Rows are read back as copies taken under the browser's lock, since the check thread
 * fills in entries meanwhile. Keys go to the controls first, and an unclaimed one becomes a note
 * left on the song voice that Globals::PlayChannel selects, written under the audio lock.
 */
#include "Pages/LibraryPage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include <cstring>

#include "Internal/Toolkit/ControlMaker.h"
#include "Internal/Toolkit/CustomControls.h"
#include "Internal/State/DirCache.h"
#include "Internal/State/GlobalFiles.h"
#include "Internal/Toolkit/Dialog.h"
#include "Engine/Playback/EngineChannel.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/FormatChecker.h"
#include "KavoUtils/KavoStream.h"
#include "Pages/FileBrowser.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"

namespace LibraryPage {

namespace {

// The voice PlayChannel names, or null when it lies outside the song's track voices.
TEngineChannel* LibraryPlayVoice(TEngineTrack& Song) {
  // The negative test comes first because the later cast to size_t would turn -1 into a huge
  // index.
  const int32_t c = Globals::PlayChannel;
  if (c < 0 || c >= Song.TrackChannelsCount || size_t(c) >= Song.TrackChannels.size()) return nullptr;
  return Song.TrackChannels[size_t(c)].get();
}

// Leaves Note for Voice; a stopped song starts its next row at the next tick, so it sounds at once.
void LibraryQueue(TEngineTrack& Song, TEngineChannel& Voice, const TPreviewTarget& Target, uint8_t Note,
                  uint16_t Instrument, uint16_t VolumeCommand, uint8_t Volume) {
  // Callers hold the audio lock, so the cell and its pending flag change together.
  Voice.LiveCell = TEnginePlayNote{Note, Instrument, VolumeCommand, Volume, NoCellPanning, NoCellFilter, 0, 0};
  Voice.LiveCellPending = true;
  Voice.NoInstrumentMode = Target.SampleNumber;
  if (!Song.Playing) Song.TickCounter = Song.Speed;
}

// Handles note off (status 128) and note on (144) and ignores other messages. MIDI notes count
// from 0 but cells from 1, so note 60 is queued as 61.
void LibraryMIDI(CPAL::PKeySym Key, const TPreviewTarget& Target, TEngineTrack& Song) {
  const bool off = Key->MIDIStatus == 128, on = Key->MIDIStatus == 144;
  if (!off && !on) return;
  const uint8_t keyNote = uint8_t(std::clamp(Key->MIDINote, 0, 127) + 1);
  // With multichannel playback each note on moves PlayChannel, so the released note may sit on any
  // voice. All are searched, and only those still sounding this slot with this note get the off
  // note.
  if (off && Globals::MultiChannelPlayback) {
    Globals::TAudioLockGuard lock;
    for (int32_t c = 0; c < Song.TrackChannelsCount && size_t(c) < Song.TrackChannels.size(); ++c) {
      TEngineChannel* voice = Song.TrackChannels[size_t(c)].get();
      if (voice != nullptr && voice->SampleLength != 0 && Target.PlaysSlot(*voice) && voice->LastPlayedNote == keyNote)
        LibraryQueue(Song, *voice, Target, Target.OffNote, 0, 0, 0);
    }
    return;
  }
  // A release counts only while its note is the voice's last one: hold C, press D, let go of C,
  // and D keeps sounding.
  if (off) {
    const TEngineChannel* voice = LibraryPlayVoice(Song);
    if (voice == nullptr || voice->LastPlayedNote != keyNote) return;
  }
  if (on && Globals::MultiChannelPlayback) AdvancePlayChannel(Song);
  uint16_t command = 0;
  uint8_t volume = 0;
  // Velocity 0 to 127 is scaled to volume 0 to 64: 127 gives 128 / 2 = 64, 100 gives 101 / 2 = 50.
  // Without the setting, command and volume both stay 0.
  if (Globals::MIDIInRecordVelocity) {
    command = 1;
    volume = uint8_t(std::min((std::clamp(Key->MIDIVelocity, 0, 127) + 1) / 2, 64));
  }
  Globals::TAudioLockGuard lock;
  // A play channel outside the song's voices is never written to.
  if (TEngineChannel* voice = LibraryPlayVoice(Song))
    LibraryQueue(Song, *voice, Target, off ? Target.OffNote : keyNote, Target.Number, command, volume);
}

}  // namespace

// Puts Count glyphs on each side of Word; a negative Count gives no frame.
std::string FramedLabel(const std::string& Word, int32_t Count) {
  const std::string frame(size_t(std::max(Count, 0)), char(LabelGlyph));
  return frame + Word + frame;
}

// Keeps the last three of four hex digits: row 300 is 012C and shows as 12C. Numbers wrap after
// 4095.
void DrawRowNumber(int32_t Index, int32_t Row) {
  const std::string hex = EngineFunctions::Hex2C(uint8_t((Index >> 8) & 0xFF)) + EngineFunctions::Hex2C(uint8_t(Index & 0xFF));
  Globals::DrawTextLen(hex.substr(1), 3, 1, Row, 0, 2);
}

std::string FolderOf(const std::string& Directory, const std::string& Name) {
  if (Name == "/" || Name == "\\") return "/";
  if (Name == "..") return FileBrowser::ParentDirectory(Directory);
  return Globals::CorrectFilePath(Globals::CorrectFilePath(Directory) + Name);
}

// Entry and Folder are copied in one hold of the lock, so they belong to the same listing. Folder
// is ListedDirectory, as Directory may already name a folder not yet read. Outside the list Entry
// is left untouched, but Folder is still set.
bool SelectedEntry(FileBrowser::TFileBrowser& Browser, int32_t I, FileBrowser::TFileBrowserEntry& Entry,
                   std::string& Folder) {
  Browser.Enter();
  const bool within = I >= 0 && I < int32_t(Browser.Entries.size());
  if (within) Entry = Browser.Entries[size_t(I)];
  Folder = Browser.ListedDirectory;
  Browser.Leave();
  return within;
}

std::string SelectedPath(FileBrowser::TFileBrowser& Browser, int32_t I) {
  FileBrowser::TFileBrowserEntry e;
  std::string folder;
  return SelectedEntry(Browser, I, e, folder) ? folder + e.Name : std::string();
}

// The selection goes to row 0 even when the list is empty; SelectedRow turns that case into -1.
void FillList(FileBrowser::TFileBrowser& Browser, TCustomControl* List) {
  Browser.Enter();
  List->Items.clear();
  for (const auto& e : Browser.Entries) List->Items.push_back(e.Name);
  Browser.Leave();
  List->ItemIndex = 0;
  List->TopIndex = 0;
}

namespace {
bool LibraryRelisted(bool Done) {
  if (!Done) Dialog::CreateOKDialog("The directory reader thread couldn't suspended. Please try again!");
  return Done;
}
}  // namespace

bool Relist(FileBrowser::TFileBrowser& Browser, bool Force) { return LibraryRelisted(Browser.Reread(Force)); }

bool Relist(FileBrowser::TFileBrowser& Browser, std::vector<FileBrowser::TFileBrowserEntry> Shown) {
  if (!LibraryRelisted(Browser.ShowEntries(std::move(Shown)))) return false;
  // Marks the shown entries as the listing of Directory, so an unforced relist leaves them alone
  // until Directory changes. After a failed pause it is not set, and the next call tries again.
  Browser.OldDirectory = Browser.Directory;
  return true;
}

// stat follows links, so a link to a regular file counts; a folder or a missing path does not.
bool IsFile(const std::string& Path) {
  struct stat st {};
  return stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int32_t PlayVoiceCount(const TEngineTrack& Song) {
  return std::min<int32_t>(Song.TrackChannelCount, static_cast<int32_t>(Song.TrackChannels.size()));
}

// Steps round the voices: with four, 3 goes back to 0, and a negative channel starts at 0. A song
// without voices returns early, which also avoids a division by zero.
void AdvancePlayChannel(const TEngineTrack& Song) {
  const int32_t count = PlayVoiceCount(Song);
  if (count <= 0) return;
  Globals::PlayChannel = Globals::PlayChannel < 0 ? 0 : (Globals::PlayChannel + 1) % count;
  Globals::ShowFlash("Using channel " + EngineFunctions::Hex2C(uint8_t(Globals::PlayChannel)) + " for playback", 1000);
}

bool PlayPreviewKey(uint32_t Character, const TPreviewTarget& Target) {
  if (!Globals::Track || !Target.SlotExists(*Globals::Track)) return false;
  TEngineTrack& song = *Globals::Track;
  // Tested before any advance, so a PlayChannel outside the voices refuses the note instead of
  // being moved into range.
  if (LibraryPlayVoice(song) == nullptr) return false;
  Globals::TAudioLockGuard lock;
  int32_t octave = Globals::EditorPosition.Octave, semitone = 0;
  if (!EngineFunctions::Char2Note(uint8_t(std::toupper(int(Character & 0x7F))), semitone, octave)) return false;
  // Notes count from 1: octave 5, semitone 0 gives 61, the same number MIDI note 60 gets.
  const int32_t note = octave * 12 + semitone + 1;
  if (note < 1 || note > 120) return false;  // the cut, fade and off keys name no note to play
  // Advances only once the key is known to be a note, so other keys don't use up a channel. The
  // voice must then be looked up again.
  if (Globals::MultiChannelPlayback) AdvancePlayChannel(song);
  TEngineChannel* voice = LibraryPlayVoice(song);
  if (voice == nullptr) return false;
  LibraryQueue(song, *voice, Target, uint8_t(note), Target.Number, 0, 0);
  return true;
}

// MIDI input goes to the song when the target slot exists, otherwise to the controls. The result
// tells whether a MIDI message, the Alt+N toggle or a control took the key; a key that merely
// played a preview note still answers false.
bool HandlePreviewKey(CPAL::PKeySym Key, const TPreviewTarget& Target, TCustomControlList& Controls) {
  if (Key->IsMIDI) {
    if (!Globals::Track || !Target.SlotExists(*Globals::Track)) return Controls.HandleKey(Key);
    LibraryMIDI(Key, Target, *Globals::Track);
    return true;
  }
  const uint32_t mods = Key->Modifiers;
  if (Key->Sym == 'n' && (mods & (CPAL::ModCtrl | CPAL::ModShift)) == 0 && (mods & CPAL::ModAltMetaMode) != 0) {
    Globals::MultiChannelPlayback = !Globals::MultiChannelPlayback;
    Globals::ShowFlash(Globals::MultiChannelPlayback ? "Multichannel playback enabled" : "Multichannel playback disabled",
                       1000);
    Globals::DoRedraw = true;
    return true;
  }
  const bool taken = Controls.HandleKey(Key);
  // Key repeats are skipped so that a held key does not restart its note.
  if (!taken && (mods & CPAL::ModCtrl) == 0 && Key->Unicode >= 1 && Key->Unicode <= 127 && !Key->IsRepeat)
    PlayPreviewKey(Key->Unicode, Target);
  return taken;
}

// Compares Tag with the stream's bytes from offset At, after reading Count bytes from the start.
// The caller must keep At plus the tag's length within Count: with Count 8 and At 4, a four-letter
// tag covers bytes 4 to 7. A shorter stream answers false.
bool BytesAre(TKavoStream& Stream, int32_t Count, int32_t At, const char* Tag) {
  std::vector<uint8_t> bytes(static_cast<size_t>(Count));
  Stream.Seek(0);
  if (Stream.Read(bytes.data(), Count) != Count) return false;
  return std::memcmp(bytes.data() + At, Tag, std::strlen(Tag)) == 0;
}

// Entry is written only when a song format is recognised, so after false the caller can go on to
// test other kinds.
bool IdentifySong(TKavoStream& File, FileBrowser::TFileBrowserEntry& Entry) {
  TEngineTrackType type = ettNone;
  std::string tracker, title;
  FormatChecker::CheckModule(File, type, tracker, title, "");
  if (type == ettNone) return false;
  Entry.Type = DirCache::ftLIBRARY;
  Entry.TrackType = uint8_t(type);
  Entry.Tracker = tracker;
  Entry.Title = title;
  return true;
}

int32_t Selection(const TCustomControl* List) { return List ? List->ItemIndex : -1; }

// Unlike Selection, answers -1 for an index with no item behind it.
int32_t SelectedRow(const TCustomControl* List) {
  const int32_t i = Selection(List);
  return i >= 0 && i < int32_t(List->Items.size()) ? i : -1;
}

TBrowserLists MakeBrowserLists(const CustomControls::TControlMaker& Make, FileBrowser::TFileBrowser& Browser,
                               const TBrowserListsPlace& Place, TCustomControlProc OnChange,
                               TCustomControlProc OnEnter, TCustomControlKeyProc OnKey,
                               TCustomControlDrawItemProc OnDrawItem) {
  TBrowserLists lists;
  lists.Files = Make.Make<TCustomListBox>(Place.FilesX, Place.FilesY, Place.FilesWidth, Place.FilesHeight);
  // The files list gets copies of OnChange and OnEnter because the drives list needs them too;
  // they are moved only at their last use.
  lists.Files->OnChange = OnChange;
  lists.Files->OnKey = std::move(OnKey);
  lists.Files->OnEnter = OnEnter;
  lists.Files->OnDrawItem = std::move(OnDrawItem);
  lists.Drives = Make.Make<TCustomListBox>(Place.DrivesX, Place.DrivesY, Place.DrivesWidth, Place.DrivesHeight);
  lists.Drives->Items = Browser.ReadDrives();
  lists.Drives->OnChange = std::move(OnChange);
  lists.Drives->OnEnter = std::move(OnEnter);
  return lists;
}

// When the browser has no entry at Index, the text comes from the list box's own items, and false
// tells the caller that Entry was not filled.
bool RowEntry(FileBrowser::TFileBrowser& Browser, const TCustomControl& List, int32_t Index,
              FileBrowser::TFileBrowserEntry& Entry, std::string& Item) {
  std::string folder;
  const bool within = SelectedEntry(Browser, Index, Entry, folder);
  Item = within ? Entry.Name : "";
  if (!within && Index < int32_t(List.Items.size())) Item = List.Items[size_t(Index)];
  return within;
}

// The counts make both labels equally wide: 8 + 9 + 8 and 9 + 7 + 9 are 25 characters.
std::string RowTitle(const FileBrowser::TFileBrowserEntry& Entry) {
  if (Entry.Type == DirCache::ftDIRECTORY) return FramedLabel("Directory", 8);
  if (Entry.Type == DirCache::ftLIBRARY) return FramedLabel("Library", 9);
  return Entry.Title;
}

// The order of tests decides: a selected row of known kind keeps its kind's colour while the list
// lacks focus, so a directory stays 5, but an unidentified one turns 0 with or without focus.
uint32_t RowColour(uint8_t Type, bool Selected, bool Focused, std::initializer_list<uint8_t> Items, uint8_t Missing) {
  if ((Selected && Focused) || (Selected && Type == DirCache::ftUNKNOWN)) return 0;
  if (Type == DirCache::ftUNKNOWN) return 2;
  if (Type == DirCache::ftDIRECTORY) return 5;
  if (Type == DirCache::ftLIBRARY || std::find(Items.begin(), Items.end(), Type) != Items.end()) return 3;
  return Type == Missing ? 7 : 4;
}

// The path is worked out when the dialog code asks for it, so Browser and List must outlive that
// call.
bool DeleteKey(CPAL::PKeySym Key, FileBrowser::TFileBrowser& Browser, const TCustomControl* List,
               std::function<void()> Relisted) {
  return FileBrowser::AskDeleteFile(
      Key, [&Browser, List] { return SelectedPath(Browser, Selection(List)); }, std::move(Relisted));
}

void EnterFolder(FileBrowser::TFileBrowser& Browser, bool InLibrary, const std::function<void(bool)>& Reinit) {
  if (!InLibrary) {
    Browser.Directory = Globals::StartFolder(Browser.Directory);
    Reinit(false);
  }
  Globals::DoRedraw = true;
}

void Relist(FileBrowser::TFileBrowser& Browser, bool Force,
            const std::function<std::vector<FileBrowser::TFileBrowserEntry>()>& Library, TCustomControl* List) {
  // Only the folder is compared here; a changed filter alone needs Force to get through.
  if (Browser.Directory == Browser.OldDirectory && !Force) return;
  try {
    if (Library) {
      if (!Relist(Browser, Library())) return;
    } else {
      // A folder that does not exist leaves the old rows and OldDirectory in place.
      if (!Globals::IsFolder(Globals::CorrectFilePath(Browser.Directory)) || !Relist(Browser, Force)) return;
    }
    FillList(Browser, List);
  } catch (const std::exception&) {
  }
}

void OpenFolder(FileBrowser::TFileBrowser& Browser, const std::string& Name, const std::function<void(bool)>& Reinit,
                const std::function<void()>& Preview) {
  // Directory must change before Reinit reads it, and Preview comes last so that it sees the new
  // listing.
  Browser.Directory = FolderOf(Browser.Directory, Name);
  Reinit(false);
  Preview();
}

bool EnterDrive(FileBrowser::TFileBrowser& Browser, const TCustomControl* Drives,
                const std::function<bool()>& LeaveLibrary, const std::function<void(bool)>& Reinit,
                const std::function<void()>& Preview) {
  // A row without a drive changes nothing, and LeaveLibrary is not called. Its answer is handed to
  // Reinit.
  if (!Browser.ChooseDrive(Drives->ItemIndex)) return false;
  Reinit(LeaveLibrary());
  Preview();
  return true;
}

void BeginDraw(FileBrowser::TFileBrowser& Browser, const char* Title, bool InLibrary,
               const std::function<void(bool)>& Reinit, const TCustomControl* List) {
  Globals::ActivePage = Title;
  Globals::HelpPage = Globals::CurrentPage;
  // An empty OldDirectory means nothing has been listed yet, so the first draw starts the listing.
  // Selection is published afterwards because filling the list can move it.
  if (Browser.OldDirectory.empty() && !InLibrary) Reinit(false);
  Browser.Selection = Selection(List);
}

// An exception from a control or the preview ends here, and the key counts as not taken.
bool PageKey(CPAL::PKeySym Key, const TPreviewTarget& Target, TCustomControlList* Controls) {
  if (!Controls) return false;
  try {
    return HandlePreviewKey(Key, Target, *Controls);
  } catch (const std::exception&) {
  }
  return false;
}

void PageMouse(TCustomControlList* Controls, int32_t X, int32_t Y, int32_t Button) {
  if (Controls) Controls->HandleMouse(X, Y, Button);
}

}  // namespace LibraryPage
