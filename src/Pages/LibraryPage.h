#pragma once
// What the sample and instrument library pages share: the preview of their preview slot from the
// computer keyboard and MIDI input on the play channel, the move into a listed folder, and the
// framed labels and row numbers of their file lists.

#include <cstdint>
#include <string>
#include <vector>

#include "CPAL.h"

class TCustomControlList;
class TEngineChannel;
class TEngineTrack;

class TCustomControl;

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
  uint8_t OffNote;    // what a MIDI note-off plays: 254 (cut) or 255 (off)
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
bool IsFolder(const std::string& Path);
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

}  // namespace LibraryPage
