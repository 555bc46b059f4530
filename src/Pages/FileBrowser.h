#pragma once
// The file browser family's shared part: the listing of one folder through a filter (sorted by
// Globals::CompareFileNames, with what the directory cache knows), the folder list, and the check
// thread that identifies the listed files one by one in the background. Each browser page holds
// one TFileBrowser and adds its controls, its identification and its file action.

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "System/CPAL.h"
#include "Engine/EngineThread.h"

namespace FileBrowser {

// One listed file: its name as the file system gave it and what is known of it.
struct TFileBrowserEntry {
  std::string Name;
  int32_t Age = 0;   // modification time, seconds since 1970, low 32 bits
  int32_t Size = 0;  // bytes, low 32 bits
  uint8_t Type = 0;  // TEngineTrackType (TFileType in a folder listing); 0 = not identified (yet)
  uint8_t TrackType = 0;  // folder listing: the TEngineTrackType of a song
  std::string Tracker, Title, SizeText, DateText, TimeText;
  std::string KindText;  // folder listing: what the page shows in its kind column
};

// Whether the upper-cased, trimmed Name matches one of Filter's patterns (split at "," or, when the
// filter has none, at ";").
bool FilterMatches(const std::string& Name, const std::string& Filter);
// The browser's ordering: a quicksort over the whole range, then one insertion pass.
void SortFileEntries(std::vector<TFileBrowserEntry>& Entries);
void SortNames(std::vector<std::string>& Names);
// "1234 bytes"; "January 5, 2025 (Sunday)"; "00:30:00pm" (local time).
std::string FileSizeText(int64_t Size);
std::string FileDateText(std::time_t Time);
std::string FileTimeText(std::time_t Time);
// The list colour of a file of this track type.
int32_t FileTypeColor(uint8_t Type);

// The regular files (links followed, hidden and special entries left out) of Directory whose name
// holds a dot and matches Filter, sorted, each with what the directory cache still knows of it.
std::vector<TFileBrowserEntry> ListFiles(const std::string& Directory, const std::string& Filter);
// "/", "..", then the sorted subfolders (links to folders included, hidden ones not).
std::vector<std::string> ListDirectories(const std::string& Directory);
// The library pages' one list of a folder: "/" and ".." (only when Directory is longer than three
// characters), the subfolders, then every regular file whatever its name, each group sorted. Type
// is a DirCache::TFileType: folders ftDIRECTORY, files the cached kind or ftUNKNOWN; Title is the
// cached title or the name; SizeText is the size in kilobytes ("12k").
std::vector<TFileBrowserEntry> ListFolder(const std::string& Directory);
// The Delete key on a browser's file list: "Delete file?" (OK focused), then "Do you REALLY want
// to delete this file?" (Cancel focused); two OKs delete the file at SelectedPath() (never a
// folder: some lists show folders beside the files) and run Reread. False for any other key.
bool AskDeleteFile(CPAL::PKeySym Key, std::function<std::string()> SelectedPath, std::function<void()> Reread);
// The folder above Directory ("/" stays "/").
std::string ParentDirectory(const std::string& Directory);

// One row of the browsers' drive list: where a person starts looking on this system.
struct TFileBrowserDrive {
  std::string Caption, Path;
  bool operator==(const TFileBrowserDrive&) const = default;
};
// The drive list of a Linux system: the root "/", the home folder "Home" (when Home is not empty),
// then the mount points under /media, /run/media and /mnt named by MountsText (the text of
// /proc/self/mounts; octal escapes such as "\040" read back), each once, captioned by its last
// folder name.
std::vector<TFileBrowserDrive> DrivesFromMounts(std::string_view MountsText, const std::string& Home);
// DrivesFromMounts over this process's mount table and home folder.
std::vector<TFileBrowserDrive> ListDrives();

class TFileBrowserCheckThread;

// Answers type, tracker name and title of the file at Path (shown as Name); may throw.
using TFileBrowserIdentify =
    std::function<void(const std::string& Path, const std::string& Name, uint8_t& Type, std::string& Tracker,
                       std::string& Title)>;
// A folder listing's identification: fills Type (TFileType), TrackType, Tracker, Title and
// KindText of the entry of the file at Path; may throw.
using TFileBrowserIdentifyEntry = std::function<void(const std::string& Path, TFileBrowserEntry& Entry)>;
// The directory cache kind stored for an identified file (type not 0) and for one that is not.
struct TFileBrowserKinds {
  uint8_t Identified, Unidentified;
};

// The listing state of one page and its check thread. The page's thread reads and writes Entries
// only while it holds the thread's lock; the page takes the same lock (Enter/Leave) around the
// rebuild and around drawing.
class TFileBrowser {
public:
  TFileBrowser(TFileBrowserIdentify Identify, TFileBrowserKinds Kinds);
  // A browser of folder listings (ListFolder): the thread visits the entries of type ftUNKNOWN and
  // stores the kind and track type IdentifyEntry found in the directory cache.
  explicit TFileBrowser(TFileBrowserIdentifyEntry IdentifyEntry);
  ~TFileBrowser();
  TFileBrowser(const TFileBrowser&) = delete;
  TFileBrowser& operator=(const TFileBrowser&) = delete;

  // Reads the folder again when the folder or the filter changed since the last reread, or when
  // Force is set; false (nothing reread) when the check thread could not be paused in 3 s.
  bool Reread(bool Force);
  // A path typed into the file name moves the folder: a name that starts with "/" is a whole path,
  // a leading "~" the home folder (in the folder too), any other path lies within the folder; the
  // file name keeps its last piece.
  void TakeTypedPath();
  // Parks the check thread and shows Shown in place of the folder; the thread stays parked until
  // the next reread. False (nothing changed) when the thread could not be paused in 3 s.
  bool ShowEntries(std::vector<TFileBrowserEntry> Shown);
  // The value shown for an info field of entry Index: Value, or "Unchecked" / "Unknown" when empty.
  std::string InfoValue(const std::string& Value, int32_t Index) const;
  // The thread has not visited entry Index yet.
  bool Unvisited(int32_t Index) const;
  // Selects entry Index and answers its four info fields (tracker, size, date, time) as shown,
  // read under the lock the check thread writes them under.
  std::array<std::string, 4> SelectInfo(int32_t Index);
  // Reread for a page with typed folder and file name: when the thread could not be paused, says
  // so in a dialog and keeps what was typed for the next try (false); a typed folder that does not
  // exist is said in the status line and the listing stays (false). Relisted: the folder or the
  // filter changed, or Force, so the page fills its lists again.
  bool RereadTyped(bool Force, const std::string& TypedDirectory, const std::string& TypedName, bool& Relisted);

  void Enter();
  void Leave();

  // Reads the drive list again; its captions, for the page's drive list box.
  std::vector<std::string> ReadDrives();
  // Drive Index of the last ReadDrives becomes the folder; false when there is no such drive.
  bool ChooseDrive(int32_t Index);

  // Page state, on the main thread.
  std::string Directory, FileName, Filter, OldDirectory, OldFilter;
  std::vector<TFileBrowserEntry> Entries;  // guarded by the thread's lock
  std::string ListedDirectory;             // the folder of Entries, guarded likewise
  std::vector<std::string> Directories;
  std::vector<TFileBrowserDrive> Drives;

  // Shared with the check thread.
  std::atomic<bool> Active{false};     // files left to visit in the current list
  std::atomic<int32_t> Counter{0};     // the next file to visit
  std::atomic<bool> Free{false};       // the page asks the thread to park
  std::atomic<bool> Reinit{false};     // the info fields must be refreshed
  std::atomic<int32_t> Selection{0};   // the file list's selection, for Reinit
  std::atomic<uint32_t> Generation{0};  // bumped by every rebuild: late results of an old list are dropped

  bool Parked() const;
  // Test hook: stands in for the page's pause wait limit (3000 ms).
  uint32_t PauseLimitMs = 3000;

private:
  friend class TFileBrowserCheckThread;
  bool Pause();
  void Install(std::vector<TFileBrowserEntry> Listed, std::vector<std::string> Folders, bool Visit);
  TFileBrowserIdentify Identify;
  TFileBrowserIdentifyEntry IdentifyEntry;
  TFileBrowserKinds Kinds{};
  TEngineThreadPtr<TFileBrowserCheckThread> Thread;
};

}  // namespace FileBrowser
