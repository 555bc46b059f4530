#pragma once
// What the sample and instrument library pages share: the preview of their preview slot from the
// computer keyboard and MIDI input on the play channel, the move into a listed folder, the file
// and drive lists with their rows, the tests of the check thread, and the page's entry, relisting,
// keys and mouse; each page gives only what differs (its slot, its item types, its listings).

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "System/CPAL.h"
#include "Internal/Toolkit/CustomControls.h"

class TKavoStream;
class TEngineChannel;
class TEngineTrack;


namespace CustomControls {
class TControlMaker;
}

namespace FileBrowser {
class TFileBrowser;
struct TFileBrowserEntry;
}

namespace LibraryPage {

// The glyph that frames the labels of the list rows ("Directory", "Library", ...).
inline constexpr uint8_t LabelGlyph = 154;
// The column divider of the list rows.
inline constexpr uint8_t ListDivider = 168;

// A page's preview slot as the pending notes name it.
struct TPreviewTarget {
  uint16_t Number;    // the slot: sample 257 or instrument 260
  bool SampleNumber;  // the number names a sample, not an instrument
  uint8_t OffNote;    // what a MIDI note-off plays: enNoteCut or enNoteOff
  // The preview slot exists in the song.
  bool (*SlotExists)(const TEngineTrack& Song);
  // The voice plays the preview slot.
  bool (*PlaysSlot)(const TEngineChannel& Voice);
};

// Word framed by Count glyphs on each side.
std::string FramedLabel(const std::string& Word, int32_t Count);
// The row number of a list entry: the last three hex digits at column 1, colour 0 on 2.
void DrawRowNumber(int32_t Index, int32_t Row);

// The folder a list entry named Name leads to from Directory: "/" (or "\") the root, ".." the
// parent, else the subfolder.
std::string FolderOf(const std::string& Directory, const std::string& Name);

// A copy of entry I of the listing (taken under the thread's lock) and the listed folder; false
// when I lies outside the listing.
bool SelectedEntry(FileBrowser::TFileBrowser& Browser, int32_t I, FileBrowser::TFileBrowserEntry& Entry,
                   std::string& Folder);
// The listed folder + the name of entry I, or "" outside the listing.
std::string SelectedPath(FileBrowser::TFileBrowser& Browser, int32_t I);
// Puts the listing's names into List and selects the first.
void FillList(FileBrowser::TFileBrowser& Browser, TCustomControl* List);
// Lists the folder again (Reread), or, with Shown given, parks the thread and shows those entries;
// false, with the "couldn't suspended" message, when the thread could not be paused.
bool Relist(FileBrowser::TFileBrowser& Browser, bool Force);
bool Relist(FileBrowser::TFileBrowser& Browser, std::vector<FileBrowser::TFileBrowserEntry> Shown);
bool IsFile(const std::string& Path);

// The song's track voices that exist, the ones a preview can play on.
int32_t PlayVoiceCount(const TEngineTrack& Song);
// Moves Globals::PlayChannel on by one (wrapping at the song's track voices) and flashes it.
void AdvancePlayChannel(const TEngineTrack& Song);
// The page's key handling: a MIDI note plays or releases the preview (any MIDI event is taken
// while the slot exists), Alt+N toggles multichannel playback, then the control list, then a
// note key of the computer keyboard plays the preview.
bool HandlePreviewKey(CPAL::PKeySym Key, const TPreviewTarget& Target, TCustomControlList& Controls);
// The keyboard preview: the character's note from the current octave on the play channel; false
// when the key is no note key, the slot is missing or the play channel lies outside the song.
bool PlayPreviewKey(uint32_t Character, const TPreviewTarget& Target);

// The first Count bytes of Stream (read from its start) hold Tag at offset At.
bool BytesAre(TKavoStream& Stream, int32_t Count, int32_t At, const char* Tag);
// Marks Entry a library (with its format, tracker and title) when File is a song of a loadable
// format; true then.
bool IdentifySong(TKavoStream& File, FileBrowser::TFileBrowserEntry& Entry);

// The file list's selection, -1 without a list.
int32_t Selection(const TCustomControl* List);
// The selection when it names a row of the list, else -1.
int32_t SelectedRow(const TCustomControl* List);

// The file list and the drive list of a page: the file list takes the page's selection change,
// keys, Enter and row drawing; the drive list the drives of Browser, the selection change and Enter.
struct TBrowserLists {
  TCustomControl *Files = nullptr, *Drives = nullptr;
};
struct TBrowserListsPlace {
  int32_t FilesX, FilesY, FilesWidth, FilesHeight, DrivesX, DrivesY, DrivesWidth, DrivesHeight;
};
TBrowserLists MakeBrowserLists(const CustomControls::TControlMaker& Make, FileBrowser::TFileBrowser& Browser,
                               const TBrowserListsPlace& Place, TCustomControlProc OnChange,
                               TCustomControlProc OnEnter, TCustomControlKeyProc OnKey,
                               TCustomControlDrawItemProc OnDrawItem);

// A row of the file list: the entry (when Index lies within the listing), its name or, outside
// the listing, the list's own item; false outside the listing.
bool RowEntry(FileBrowser::TFileBrowser& Browser, const TCustomControl& List, int32_t Index,
              FileBrowser::TFileBrowserEntry& Entry, std::string& Item);
// The title a row shows: framed "Directory" and "Library", else the entry's title.
std::string RowTitle(const FileBrowser::TFileBrowserEntry& Entry);
// The colour of a listed row: 2 unidentified, 5 folder, 3 library or one of the page's Items, 7 the
// page's Missing (an empty slot of a library), 4 any other; 0 when selected and focused (or
// selected and unidentified).
uint32_t RowColour(uint8_t Type, bool Selected, bool Focused, std::initializer_list<uint8_t> Items, uint8_t Missing);

// The Delete key on the file list outside a library: asks, deletes the selected file, relists.
bool DeleteKey(CPAL::PKeySym Key, FileBrowser::TFileBrowser& Browser, const TCustomControl* List,
               std::function<void()> Relisted);

// Enters a page: outside a library (InLibrary false) it lists the song's folder, else the one last
// shown, else the home folder; Reinit relists.
void EnterFolder(FileBrowser::TFileBrowser& Browser, bool InLibrary, const std::function<void(bool)>& Reinit);
// Lists the page again: Library (when set) gives the entries of an opened library, else the
// folder is read; without Force only when the folder changed. The list then shows the listing.
void Relist(FileBrowser::TFileBrowser& Browser, bool Force,
            const std::function<std::vector<FileBrowser::TFileBrowserEntry>()>& Library, TCustomControl* List);

// Enter on a folder row: moves into it, relists (Reinit) and previews the new selection (Preview).
void OpenFolder(FileBrowser::TFileBrowser& Browser, const std::string& Name, const std::function<void(bool)>& Reinit,
                const std::function<void()>& Preview);
// Enter on the drive list: the drive Drives selects becomes the folder; LeaveLibrary closes an
// opened library (true when one was open, which forces the relisting); then as OpenFolder. False
// when there is no such drive.
bool EnterDrive(FileBrowser::TFileBrowser& Browser, const TCustomControl* Drives,
                const std::function<bool()>& LeaveLibrary, const std::function<void(bool)>& Reinit,
                const std::function<void()>& Preview);
// What a page's drawing starts with: its title and help page, the first listing of its folder
// (outside a library) and the selection the check thread reads.
void BeginDraw(FileBrowser::TFileBrowser& Browser, const char* Title, bool InLibrary,
               const std::function<void(bool)>& Reinit, const TCustomControl* List);

// The page's keys (HandlePreviewKey) and mouse, nothing without controls.
bool PageKey(CPAL::PKeySym Key, const TPreviewTarget& Target, TCustomControlList* Controls);
void PageMouse(TCustomControlList* Controls, int32_t X, int32_t Y, int32_t Button);

}  // namespace LibraryPage
