/*
 * Reads folders into sorted, filtered lists and identifies their files in the background, with a
 * check thread for each TFileBrowser. Reread and ShowEntries pause that thread and hand a new list
 * to Install, which swaps it in under the thread's lock, raises Generation and, if the list is to
 * be visited, wakes the thread. The thread then steps Counter through Entries, identifies those of
 * type 0 with the lock released, and stores the answers in the directory cache and the entry.
 * Active, Free and Reinit carry the signals between page and thread: work to do, please pause,
 * refresh the information. The free functions supply texts, drives, parent folders and the delete
 * questions.
 */
#include "Pages/FileBrowser.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "Internal/Toolkit/Dialog.h"
#include "Internal/State/DirCache.h"
#include "Engine/EngineUtils.h"
#include "Engine/Formats/FormatChecker.h"
#include "Internal/State/GlobalFiles.h"
#include "Internal/State/Globals.h"
#include "KavoUtils/KavoUtils.h"

namespace FileBrowser {

namespace {

// Indexed by tm_mon, which counts from 0 for January; the fixed words keep the text independent of
// the locale.
constexpr std::array<const char*, 12> BrowserMonthNames = {"January", "February", "March",     "April",
                                                           "May",     "June",     "July",      "August",
                                                           "September", "October", "November", "December"};
// Starts with Sunday because tm_wday is 0 on that day.
constexpr std::array<const char*, 7> BrowserDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                        "Thursday", "Friday", "Saturday"};

// A name longer than one character that starts with "." but not "..".
bool BrowserHiddenName(const std::string& Name) { return Name.size() > 1 && Name[0] == '.' && Name[1] != '.'; }

template <class T, class Name>
void BrowserQuickSort(std::vector<T>& Items, int32_t L, int32_t R, Name NameOf) {
  // An empty list arrives with R = -1 and must leave before the pivot is read.
  if (L < 0 || R < 0) return;
  int32_t i = L, j = R;
  // A copy, not a reference: the swaps below can move the pivot item away. For c, a, b the pivot
  // is "a"; the first pass swaps c and a, leaving i = 1 and j = 0, so only the right part c, b is
  // sorted again, giving a, b, c.
  const std::string pivot = NameOf(Items[size_t((L + R) / 2)]);
  while (i <= j) {
    while (Globals::CompareFileNames(NameOf(Items[size_t(i)]), pivot) < 0) ++i;
    while (Globals::CompareFileNames(NameOf(Items[size_t(j)]), pivot) > 0) --j;
    // Items equal to the pivot are swapped as well. Stepping both indices after each swap is what
    // guarantees progress.
    if (i <= j) {
      if (i != j) std::swap(Items[size_t(i)], Items[size_t(j)]);
      ++i, --j;
    }
  }
  if (L < j) BrowserQuickSort(Items, L, j, NameOf);
  if (i < R) BrowserQuickSort(Items, i, R, NameOf);
}

// Quicksort followed by an insertion pass. When the first has left the names in order, the second
// compares each item once with its left neighbour and puts it back in place.
template <class T, class Name>
void BrowserSort(std::vector<T>& Items, Name NameOf) {
  BrowserQuickSort(Items, 0, int32_t(Items.size()) - 1, NameOf);
  for (size_t i = 1; i < Items.size(); ++i) {
    // Lifted out first, because the loop below moves larger items up by one and overwrites this
    // slot.
    T lifted = std::move(Items[i]);
    size_t j = i;
    for (; j > 0 && Globals::CompareFileNames(NameOf(Items[j - 1]), NameOf(lifted)) > 0; --j)
      Items[j] = std::move(Items[j - 1]);
    Items[j] = std::move(lifted);
  }
}

// The entries of a folder with what stat (following links) says of them; a folder that cannot be
// read gives none.
template <class Visit>
void BrowserWalk(const std::string& Directory, Visit OnEntry) {
  // Names are appended to Directory as they are, so it must end with a separator or be empty,
  // which means the current folder.
  DIR* dir = opendir(Directory.empty() ? "." : Directory.c_str());
  if (dir == nullptr) return;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || BrowserHiddenName(name)) continue;
    struct stat st {};
    if (stat((Directory + name).c_str(), &st) != 0) continue;  // broken link, vanished entry
    // Entries come in the order of readdir, which promises none; callers sort what they collect.
    OnEntry(name, st);
  }
  closedir(dir);
}

}  // namespace

// Tries the patterns one after another and ignores case by raising both sides to capitals. For
// "Kick.aif" and "*.wav;*.aif", "*.WAV" fails, the rest becomes "*.aif", and "*.AIF" matches. An
// empty filter matches nothing, which is why Reread turns a blank one into "*".
bool FilterMatches(const std::string& Name, const std::string& Filter) {
  const std::string name = KavoUtils::UpperCase(KavoUtils::Trim(Name));
  std::string rest = Filter;
  while (!rest.empty()) {
    size_t cut = rest.find(',');
    if (cut == std::string::npos) cut = rest.find(';');
    std::string pattern;
    if (cut == std::string::npos) {
      pattern = KavoUtils::UpperCase(KavoUtils::Trim(rest));
      rest.clear();
    } else {
      pattern = KavoUtils::UpperCase(KavoUtils::Trim(std::string_view(rest).substr(0, cut)));
      rest = KavoUtils::Trim(std::string_view(rest).substr(cut + 1));
    }
    if (KavoUtils::MatchPattern(name, pattern)) return true;
  }
  return false;
}

void SortFileEntries(std::vector<TFileBrowserEntry>& Entries) {
  BrowserSort(Entries, [](const TFileBrowserEntry& e) -> const std::string& { return e.Name; });
}

void SortNames(std::vector<std::string>& Names) {
  BrowserSort(Names, [](const std::string& n) -> const std::string& { return n; });
}

std::string FileSizeText(int64_t Size) { return std::to_string(Size) + " bytes"; }

// Gives local time: tm_mon 0 is January and tm_year 100 the year 2000. If the time cannot be
// converted the text is empty, and InfoValue then shows a word in its place.
std::string FileDateText(std::time_t Time) {
  std::tm t{};
  if (localtime_r(&Time, &t) == nullptr) return {};
  return std::string(BrowserMonthNames[size_t(t.tm_mon) % 12]) + " " + std::to_string(t.tm_mday) + ", " +
         std::to_string(t.tm_year + 1900) + " (" + BrowserDayNames[size_t(t.tm_wday) % 7] + ")";
}

// Uses a twelve-hour clock: hour 13 gives "01" with "pm", while hours 0 and 12 both give "00" and
// differ by "am" and "pm". The text takes ten characters and its end mark, which fits the buffer
// of 16.
std::string FileTimeText(std::time_t Time) {
  std::tm t{};
  if (localtime_r(&Time, &t) == nullptr) return {};
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "%02d:%02d:%02d%s", t.tm_hour % 12, t.tm_min, t.tm_sec,
                t.tm_hour < 12 ? "am" : "pm");
  return text.data();
}

// Type 5 has no case of its own and shares the default colour with the values above 6.
int32_t FileTypeColor(uint8_t Type) {
  switch (Type) {
    case 0: return 7;
    case 1: return 2;
    case 2: return 5;
    case 3: return 6;
    case 4: return 12;
    case 6: return 3;
    default: return 4;
  }
}

std::vector<TFileBrowserEntry> ListFiles(const std::string& Directory, const std::string& Filter) {
  const std::string folder = Globals::CorrectFilePath(Directory);
  std::vector<TFileBrowserEntry> entries;
  BrowserWalk(folder, [&](const std::string& name, const struct stat& st) {
    // stat has followed links, so a link to a regular file is listed too. A name without a dot is
    // left out whatever the filter says.
    if (!S_ISREG(st.st_mode) || name.find('.') == std::string::npos || !FilterMatches(name, Filter)) return;
    TFileBrowserEntry e;
    e.Name = name;
    // Age and size are cut to their low 32 bits, the form the cache is asked with; Visit stores
    // these same values, so both sides agree. The size text below uses the full size.
    e.Age = int32_t(uint32_t(uint64_t(st.st_mtime)));
    e.Size = int32_t(uint32_t(uint64_t(st.st_size)));
    // On a hit the entry gets its type here, and the check thread does not open the file again. On
    // a miss the type stays as it was for Visit to find out.
    if (const auto cached = DirCache::GetDirCacheItem(folder + name, e.Age, e.Size)) {
      e.Type = cached->TrackType;
      e.Tracker = cached->TrackerName;
      e.Title = cached->Title;
    }
    e.SizeText = FileSizeText(int64_t(st.st_size));
    e.DateText = FileDateText(st.st_mtime);
    e.TimeText = FileTimeText(st.st_mtime);
    entries.push_back(std::move(e));
  });
  SortFileEntries(entries);
  return entries;
}

std::vector<TFileBrowserEntry> ListFolder(const std::string& Directory) {
  const std::string folder = Globals::CorrectFilePath(Directory);
  // Sorted by a one-character group prefix before the name: "/", "..", folders, files.
  std::vector<std::pair<std::string, TFileBrowserEntry>> keyed;
  // Builds one row and its sort key. The title starts as the file name and gives way to a cached
  // one.
  const auto add = [&](const std::string& name, const struct stat& st, char group) {
    TFileBrowserEntry e;
    e.Name = name;
    e.Age = int32_t(uint32_t(uint64_t(st.st_mtime)));
    e.Size = int32_t(uint32_t(uint64_t(st.st_size)));
    e.Type = S_ISDIR(st.st_mode) ? DirCache::ftDIRECTORY : DirCache::ftUNKNOWN;
    e.Title = name;
    if (const auto cached = DirCache::GetDirCacheItem(folder + name, e.Age, e.Size)) {
      // A cached kind is taken only for what is not a folder, so a folder keeps its type.
      if (e.Type == DirCache::ftUNKNOWN) e.Type = cached->Kind, e.TrackType = cached->TrackType;
      e.Tracker = cached->TrackerName;
      e.Title = cached->Title;
    }
    // Whole units of 1024 bytes, rounded down: 2047 gives "1k". The unsigned cast keeps a size
    // with the top bit set from reading as negative.
    e.SizeText = std::to_string(uint32_t(e.Size) / 1024) + "k";
    e.DateText = FileDateText(st.st_mtime);
    e.TimeText = FileTimeText(st.st_mtime);
    // Built with a length of one, so that group 0 becomes a real first character and not the end
    // of a C string.
    keyed.emplace_back(std::string(1, group) + name, std::move(e));
  };
  struct stat st {};
  if (folder.size() > 3) {
    // BrowserWalk leaves out "." and "..", so these two rows are added by hand; "/" shows the date
    // of the folder itself and ".." that of its parent.
    if (stat((folder + ".").c_str(), &st) == 0) add("/", st, 0);
    if (stat((folder + "..").c_str(), &st) == 0) add("..", st, 1);
  }
  // Devices, sockets and pipes fall in neither branch and are not shown.
  BrowserWalk(folder, [&](const std::string& name, const struct stat& entry) {
    if (S_ISDIR(entry.st_mode)) add(name, entry, 2);
    else if (S_ISREG(entry.st_mode)) add(name, entry, 3);
  });
  BrowserSort(keyed, [](const auto& k) -> const std::string& { return k.first; });
  std::vector<TFileBrowserEntry> entries;
  entries.reserve(keyed.size());
  for (auto& k : keyed) entries.push_back(std::move(k.second));
  return entries;
}

std::vector<std::string> ListDirectories(const std::string& Directory) {
  std::vector<std::string> names;
  BrowserWalk(Globals::CorrectFilePath(Directory), [&](const std::string& name, const struct stat& st) {
    if (S_ISDIR(st.st_mode)) names.push_back(name);
  });
  SortNames(names);
  // Inserted after sorting, so the two stay on top whatever the folders are called.
  names.insert(names.begin(), {"/", ".."});
  return names;
}

bool AskDeleteFile(CPAL::PKeySym Key, std::function<std::string()> SelectedPath, std::function<void()> Reread) {
  // Returns true once the first question is opened, which says that the key was taken, not that a
  // file is gone. With Shift, Ctrl or Alt held the key is left to others.
  if (Key->Sym != 127 || (Key->Modifiers & (CPAL::ModShift | CPAL::ModCtrl | CPAL::ModAltMetaMode)) != 0) return false;
  Dialog::CreateOKCancelDialog(
      "Delete file?",
      [SelectedPath, Reread](int32_t Value) {
        if (Value != 1) return;
        Dialog::CreateOKCancelDialog(
            "Do you REALLY want to delete this file?",
            [SelectedPath, Reread](int32_t Really) {
              if (Really != 1) return;
              // Asked for only after the second OK, so it names the row selected at that moment.
              // An empty path deletes nothing, but the list is still reread.
              const std::string path = SelectedPath();
              struct stat st {};
              // lstat looks at a link itself, not at its target: a link to a folder can be
              // removed, a real folder is left alone.
              if (!path.empty() && lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(path.c_str());
              Reread();
            },
            true);
      },
      false);
  return true;
}

// "/a/b/" loses its last separator, then everything behind the one before, giving "/a/". "/" is
// too short to be cut and stays as it is.
std::string ParentDirectory(const std::string& Directory) {
  std::string d = Directory;
  if (d.size() > 1 && (d.back() == '/' || d.back() == '\\')) d.pop_back();
  const size_t cut = d.find_last_of("/\\");
  if (cut != std::string::npos) d.resize(cut + 1);
  return Globals::CorrectFilePath(d);
}

namespace {

// A field of a mount table line with its octal escapes (space, tab, newline, backslash) read back.
std::string DriveUnescape(std::string_view Field) {
  std::string out;
  for (size_t i = 0; i < Field.size(); ++i) {
    const auto octal = [&](size_t k) { return k < Field.size() && Field[k] >= '0' && Field[k] <= '7'; };
    if (Field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space. Skipping three here and one in the loop
      // passes the four characters; a backslash without three octal digits is copied as it stands.
      out += char((Field[i + 1] - '0') * 64 + (Field[i + 2] - '0') * 8 + (Field[i + 3] - '0'));
      i += 3;
    } else {
      out += Field[i];
    }
  }
  return out;
}

// Something must follow the prefix: "/mnt/usb" counts, "/mnt/" alone does not.
bool DriveIsRemovablePlace(const std::string& Path) {
  for (const char* place : {"/media/", "/run/media/", "/mnt/"})
    if (Path.starts_with(place) && Path.size() > std::string_view(place).size()) return true;
  return false;
}

}  // namespace

// Works on text passed in and reads no file itself. "/" comes first, then the home folder, then
// the removable places in the order of the table.
std::vector<TFileBrowserDrive> DrivesFromMounts(std::string_view MountsText, const std::string& Home) {
  std::vector<TFileBrowserDrive> drives{{"/", "/"}};
  // Skips a path that is already listed, so the first caption wins. Both sides go through
  // CorrectFilePath, so a missing last separator does not hide a duplicate.
  const auto add = [&](std::string Caption, std::string Path) {
    if (Path.size() > 1 && Path.back() == '/') Path.pop_back();
    for (const TFileBrowserDrive& d : drives)
      if (Globals::CorrectFilePath(d.Path) == Globals::CorrectFilePath(Path)) return;
    drives.push_back({std::move(Caption), std::move(Path)});
  };
  if (!Home.empty()) add("Home", Home);
  size_t at = 0;
  while (at < MountsText.size()) {
    size_t end = MountsText.find('\n', at);
    if (end == std::string_view::npos) end = MountsText.size();
    const std::string_view line = MountsText.substr(at, end - at);
    // Moved on before the tests below, because their continue would otherwise meet the same line
    // again without end.
    at = end + 1;
    // "device mount-point type options dump pass": the second field.
    const size_t first = line.find(' ');
    if (first == std::string_view::npos) continue;
    const size_t second = line.find(' ', first + 1);
    const std::string path = DriveUnescape(line.substr(first + 1, second == std::string_view::npos
                                                                        ? std::string_view::npos
                                                                        : second - first - 1));
    if (!DriveIsRemovablePlace(path)) continue;
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    // The caption is the last folder name: "/media/me/MY\040STICK" becomes "MY STICK". Trailing
    // slashes are gone by now, as they would leave it empty.
    add(trimmed.substr(trimmed.find_last_of('/') + 1), trimmed);
  }
  return drives;
}

std::vector<TFileBrowserDrive> ListDrives() {
  std::string mounts;
  // The mount table is a few kilobytes; a limit keeps a strange one from growing without end.
  constexpr size_t MountsLimit = size_t(1) << 20;
  // Read in pieces until the end, since files under /proc do not report their length beforehand.
  // If it cannot be opened, "/" and the home folder are still offered.
  if (std::FILE* file = std::fopen("/proc/self/mounts", "r")) {
    char buffer[4096];
    size_t n = 0;
    while (mounts.size() < MountsLimit && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0) mounts.append(buffer, n);
    std::fclose(file);
  }
  return DrivesFromMounts(mounts, EngineUtils::HomeFolder());
}

// The captions keep the order of Drives, so a row of the list is the index ChooseDrive expects.
std::vector<std::string> TFileBrowser::ReadDrives() {
  Drives = ListDrives();
  std::vector<std::string> captions;
  for (const TFileBrowserDrive& d : Drives) captions.push_back(d.Caption);
  return captions;
}

// Only sets Directory; the caller has to reread to show it.
bool TFileBrowser::ChooseDrive(int32_t Index) {
  if (Index < 0 || size_t(Index) >= Drives.size()) return false;
  Directory = Globals::CorrectFilePath(Drives[size_t(Index)].Path);
  return true;
}

// Visits the listed files from the counter on; parks when the list is done or the page asks. A
// resume is a flag set under the park lock, so one that comes before the thread waits is kept.
class TFileBrowserCheckThread final : public TEngineThread {
public:
  explicit TFileBrowserCheckThread(TFileBrowser& Browser) : TEngineThread(true), Browser(Browser) {}

  void Wake() {
    std::lock_guard guard(ParkLock);
    WakePending = true;
    ParkSignal.notify_all();
  }
  bool IsParked() const { return ParkedFlag.load(); }
  void Stop() {
    // Terminate comes before Wake, so that a thread leaving Park already finds itself stopped and
    // does not park again.
    Terminate();
    Wake();
  }

protected:
  void Execute() override {
    Browser.Free = false;
    while (!Stopping()) {
      // Active is set by Install when there is a list to visit, and cleared by Visit after the
      // last entry.
      if (Browser.Active) {
        const bool opened = Visit();
        // Free is the page's wish to change the list. Clearing Active and Free is the answer Pause
        // waits for, so from here the page may install a new list and call Wake before Park is
        // reached; the pending flag then lets Park return at once.
        if (Browser.Free) {
          Browser.Active = false;
          Browser.Free = false;
          Browser.Reinit = true;
          Park();
        }
        // Waits longer after a file was opened than after an entry whose type was known, so cached
        // entries pass quickly.
        std::this_thread::sleep_for(std::chrono::milliseconds(opened ? 10 : 1));
      } else {
        // The list is finished: the page is told to refresh, as a value may change from
        // "Unchecked" to "Unknown".
        Browser.Reinit = true;
        Browser.Free = false;
        Park();
        // Park also returns when the browser is being destroyed, and then nothing more may be
        // visited.
        if (Stopping()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        Browser.Free = false;
      }
    }
  }

private:
  bool Stopping() const { return Terminated() || FormatChecker::TerminateTracker.load(); }

  // Sleeps until woken or terminated. The condition is tested again after each wake-up, and
  // clearing WakePending makes one Wake release one Park.
  void Park() {
    std::unique_lock lock(ParkLock);
    ParkedFlag = true;
    ParkSignal.wait(lock, [this] { return WakePending || Terminated(); });
    WakePending = false;
    ParkedFlag = false;
  }

  // One visit of the file at the counter; true when the file was opened.
  bool Visit() {
    bool opened = false;
    // Index, generation and count are read together under the lock, so they belong to the same
    // list.
    ThreadEnter();
    const int32_t index = Browser.Counter;
    const uint32_t generation = Browser.Generation;
    const int32_t count = int32_t(Browser.Entries.size());
    if (index >= 0 && index < count && !Stopping() && !Browser.Free) {
      // A copy, because the lock is released during identification and Install may replace Entries
      // meanwhile.
      TFileBrowserEntry entry = Browser.Entries[size_t(index)];
      const std::string path = Browser.ListedDirectory + entry.Name;
      if (entry.Type == 0) {
        const bool folderListing = bool(Browser.IdentifyEntry);
        // Reading the file may take long; with the lock released the page can go on drawing and
        // searching its list.
        ThreadLeave();
        // An error in one file must not end the thread. The entry keeps whatever was filled in so
        // far and is recorded like an answered one.
        try {
          if (folderListing) Browser.IdentifyEntry(path, entry);
          else Browser.Identify(path, entry.Name, entry.Type, entry.Tracker, entry.Title);
        } catch (...) {
        }
        opened = true;
        ThreadEnter();
        // An unchanged generation shows that the list is still the one the entry was copied from;
        // otherwise nothing is stored.
        if (generation == Browser.Generation) {
          DirCache::TDirCacheItem item;
          const auto old = DirCache::GetDirCacheItem(path, entry.Age, entry.Size);
          item.Valid = true;
          item.TrackerName = entry.Tracker;
          item.Title = entry.Title;
          // A folder listing stores the kind it found. A file listing knows only the track type,
          // so it keeps the kind of an existing record and otherwise chooses from Kinds by whether
          // a type was found.
          if (folderListing) item.Kind = entry.Type;
          else item.Kind = old ? old->Kind : entry.Type != 0 ? Browser.Kinds.Identified : Browser.Kinds.Unidentified;
          // ListFiles reads this back as the entry's type, while ListFolder takes its type from
          // Kind.
          item.TrackType = folderListing ? entry.TrackType : entry.Type;
          item.Size = entry.Size;
          item.Age = entry.Age;
          DirCache::PutDirCacheItem(path, item);
        }
      }
      // The list may have been rebuilt while the file was read: the answer then belongs to no entry.
      if (generation == Browser.Generation && index < int32_t(Browser.Entries.size())) {
        // Only what identification can change is written back; name, size and dates stay as
        // listed.
        TFileBrowserEntry& target = Browser.Entries[size_t(index)];
        target.Type = entry.Type;
        target.TrackType = entry.TrackType;
        target.Tracker = std::move(entry.Tracker);
        target.Title = std::move(entry.Title);
        target.KindText = std::move(entry.KindText);
        Globals::RedrawFromWorker();  // the list shows what was found
      }
    }
    // After a change of list Counter already belongs to the new one and must not be moved from
    // here.
    if (generation == Browser.Generation) {
      // The row shown in the information fields has just been visited, so they need filling again.
      if (Browser.Selection == index) {
        Browser.Reinit = true;
        Globals::RedrawFromWorker();
      }
      const int32_t next = index + 1;
      // With three entries, index 2 gives next 3 and ends the run. An empty list ends here too, on
      // its first visit.
      if (next >= int32_t(Browser.Entries.size())) {
        Browser.Active = false;
        Browser.Counter = 0;
      } else {
        Browser.Counter = next;
      }
    }
    ThreadLeave();
    return opened;
  }

  TFileBrowser& Browser;
  std::mutex ParkLock;
  std::condition_variable ParkSignal;
  // Guarded by ParkLock, unlike ParkedFlag, which is atomic because IsParked reads it without the
  // lock.
  bool WakePending = false;
  std::atomic<bool> ParkedFlag{false};
};

TFileBrowser::TFileBrowser(TFileBrowserIdentify IdentifyProc, TFileBrowserKinds FileKinds)
    : Identify(std::move(IdentifyProc)), Kinds(FileKinds) {
  // Identify and Kinds are set before the thread exists, since its visits use them.
  Thread = TEngineThread::Create<TFileBrowserCheckThread>(*this);
  Thread->Resume();
}

// Leaves the plain Identify routine empty. Visit and Reread test IdentifyEntry to tell a folder
// listing from a file listing.
TFileBrowser::TFileBrowser(TFileBrowserIdentifyEntry Identify) : IdentifyEntry(std::move(Identify)) {
  Thread = TEngineThread::Create<TFileBrowserCheckThread>(*this);
  Thread->Resume();
}

// The thread works on this object's fields, so it must have ended before they go. WaitFor
// therefore lasts as long as a file still being identified.
TFileBrowser::~TFileBrowser() {
  Reinit = false;
  Thread->Stop();
  Thread->WaitFor();
  Thread.reset();
}

bool TFileBrowser::Parked() const { return Thread->IsParked(); }

void TFileBrowser::Enter() { Thread->Enter(); }
void TFileBrowser::Leave() { Thread->Leave(); }

// Counter is the next row to visit: at 5, rows 0 to 4 are done. Once Active is off no row counts
// as unvisited.
bool TFileBrowser::Unvisited(int32_t Index) const { return Active && Index >= Counter; }

// A blank value reads "Unchecked" while the thread has yet to reach the row, and "Unknown" after
// that.
std::string TFileBrowser::InfoValue(const std::string& Value, int32_t Index) const {
  if (!KavoUtils::Trim(Value).empty()) return Value;
  return Unvisited(Index) ? "Unchecked" : "Unknown";
}

std::array<std::string, 4> TFileBrowser::SelectInfo(int32_t Index) {
  // Set before the texts are read, so that a visit to this row finishing later asks for a refresh.
  Selection = Index;
  Enter();
  const bool within = Index >= 0 && Index < int32_t(Entries.size());
  // Stands in for an index outside the list. The reference below is good only under the lock; the
  // returned strings are copies.
  const TFileBrowserEntry none;
  const TFileBrowserEntry& e = within ? Entries[size_t(Index)] : none;
  std::array<std::string, 4> values{InfoValue(e.Tracker, Index), InfoValue(e.SizeText, Index),
                                    InfoValue(e.DateText, Index), InfoValue(e.TimeText, Index)};
  Leave();
  return values;
}

bool TFileBrowser::RereadTyped(bool Force, const std::string& TypedDirectory, const std::string& TypedName,
                               bool& Relisted) {
  // Kept for the comparison at the end, because Reread overwrites the members when it lists anew.
  const std::string oldDirectory = OldDirectory, oldFilter = OldFilter;
  Relisted = false;
  // Done before the folder test, as the folder may have been typed in the name field. The name
  // then holds no separator, so the second call inside Reread finds no folder part to add again.
  TakeTypedPath();
  // A folder that is not there is said, and the listing stays where it was (a first listing shows
  // it empty).
  if (!Directory.empty() && Directory != OldDirectory && !Globals::IsFolder(Directory)) {
    Globals::ShowFlash("No such folder: " + Globals::CorrectFilePath(Directory), 3000);
    if (!OldDirectory.empty()) {
      Directory = OldDirectory;
      return false;
    }
  }
  if (!Reread(Force)) {
    Dialog::CreateOKDialog("The directory reader thread couldn't suspended. Please try again!");
    // Puts the texts of the fields back, so that Browser and the page agree and the same input can
    // be tried again.
    Directory = TypedDirectory;
    FileName = TypedName;
    return false;
  }
  Relisted = OldDirectory != oldDirectory || OldFilter != oldFilter || Force;
  return true;
}

// True when the list may be replaced: the thread has no work, is parked, or has answered the
// request within PauseLimitMs.
bool TFileBrowser::Pause() {
  if (!Active || Parked()) return true;
  const auto start = std::chrono::steady_clock::now();
  Enter();
  Free = true;
  Leave();
  const auto elapsed = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  };
  // Ends on the first sign that the thread has let go: Active cleared, Free cleared, or parked.
  while (Active && Free && elapsed() < int64_t(PauseLimitMs) && !Parked())
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // After a timeout Free stays set, so the thread still parks once its current file is done and a
  // later try can succeed.
  return !(Active && Free && !Parked());
}

// Moves a folder typed in the name field into Directory. In "/a/", "b/c.wav" gives "/a/b/" and
// "c.wav"; "/x/c.wav" gives "/x/" and "c.wav".
void TFileBrowser::TakeTypedPath() {
  Directory = Globals::HomeExpanded(Directory);
  FileName = Globals::HomeExpanded(FileName);
  if (FileName.find_first_of("/\\") == std::string::npos) return;
  const std::string folder = KavoUtils::ExtractFilePath(FileName);
  // A name that starts with "/" (or a drive letter) is a whole path; any other is taken within
  // the listed folder.
  if (FileName[0] == '/' || (FileName.size() > 1 && FileName[1] == ':'))
    Directory = Globals::CorrectFilePath(folder);
  else
    Directory = Globals::CorrectFilePath(Globals::CorrectFilePath(Directory) + Globals::CorrectFilePath(folder));
  // Shortened last, because the choice above looks at the first characters of the full text.
  FileName = KavoUtils::ExtractFileName(FileName);
}

bool TFileBrowser::Reread(bool Force) {
  Reinit = false;
  TakeTypedPath();
  if (KavoUtils::Trim(Filter).empty()) Filter = "*";
  // Nothing to do: the thread is left running and the list stays as it is.
  if (Directory == OldDirectory && Filter == OldFilter && !Force) return true;
  // Comes before the old values are replaced, so a failed pause leaves them and the next call
  // tries the listing again.
  if (!Pause()) return false;
  OldDirectory = Directory;
  OldFilter = Filter;
  // Read outside the lock: the walk and the cache lookups may take a while on a large folder, and
  // the thread only needs the lock for the list it is visiting.
  if (IdentifyEntry) {
    // Folders are rows of this list themselves, so no separate folder names are passed.
    Install(ListFolder(Directory), {}, true);
  } else {
    std::vector<TFileBrowserEntry> files = ListFiles(Directory, Filter);
    Install(std::move(files), ListDirectories(Directory), true);
  }
  return true;
}

// Shows a ready-made list without visiting it. OldDirectory and OldFilter stay as they were, so
// returning to the same folder with the same filter needs a forced Reread.
bool TFileBrowser::ShowEntries(std::vector<TFileBrowserEntry> Shown) {
  Reinit = false;
  if (!Pause()) return false;
  Install(std::move(Shown), {}, false);
  return true;
}

void TFileBrowser::Install(std::vector<TFileBrowserEntry> Listed, std::vector<std::string> Folders, bool Visit) {
  Enter();
  // Raised under the lock, so a visit that is reading a file finds another number afterwards and
  // drops its answer.
  ++Generation;
  Active = false;
  Counter = 0;
  Entries = std::move(Listed);
  ListedDirectory = Globals::CorrectFilePath(Directory);
  Directories = std::move(Folders);
  Selection = 0;
  Reinit = false;
  // Set last: Execute tests Active without the lock, and the list and Counter must be ready by
  // then.
  Active = Visit;
  Leave();
  // Called after Leave, so the woken thread does not run straight into a held lock. Without it a
  // parked thread would not notice the new list.
  if (Visit) Thread->Wake();
}

}  // namespace FileBrowser
