// The recovery file: the song with its unsaved edits, kept in the data folder so that no work is
// lost when the program ends without the song saved (a crash, a plug-in that takes the process
// down, a signal, a power cut). It never replaces the user's song file.
//
// Two ways keep it, one over the other:
// - The main loop writes it shortly (RecoveryDelayMS) after an edit while the song has unsaved
//   changes, through the temporary-file path of every save (a write that fails or is cut short
//   leaves the last one whole), and removes it once the song is saved, cleared or replaced, or the
//   user quits discarding the changes. It is the floor: it holds whatever way the process ends,
//   SIGKILL and a power cut included. The end of the program by a signal or the window writes the
//   last edits into it. A module of a format the program writes (MOD, S3M, XM, IT) is kept in that
//   format, so that the recovered song plays and saves as the module did, unless the song holds
//   what that format cannot (a routing graph, plug-ins): such a song, and every other song, is
//   kept in the native format. The writers change the song they write (a module writer converts
//   it to its format's form, the native one converts a song of another type), so the song is
//   written by a child process from its copy (MainCoreSongCopy.cpp), and the song being edited
//   stays as it was.
// - A fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) adds the edits of the last moments.
//   A signal handler may not write a song: the writer allocates, and the crashing thread may hold
//   the audio lock or the allocator's, or have stopped in the middle of anything. So the handler
//   only forks (_Fork, which is safe there) and waits a bounded time. The child, a copy of the
//   process holding this one thread, writes the song from its copy without taking a lock and
//   without calling any plug-in (the slots write the state they last saved), and ends. Should the
//   copy be unusable (a lock held by a thread the child does not have, a damaged heap), the child
//   hangs or dies: its alarm ends it after RecoveryChildSeconds (its parent kills it soon after if
//   it lingers), and the main loop's file stays whole, since the child replaces it only with a
//   complete one.
//
// Each running program takes one of a few slots of the data folder ("recovery", then "recovery-2"
// ...) with a lock that the system lets go of however the process ends (a writing child holds it
// too, as it inherits the lock's descriptor): a second program does not overwrite the first one's
// file. A slot holds the song file ("recovery.xm", "recovery.qxt" ...) and an info file beside it
// ("recovery.info": what the song file does not hold, the file the song came from). A start offers
// every slot that a program no longer running left a song in, one after the other, each naming the
// song and its file, before anything else; temporary files of writers no longer running are removed
// from the slots it can lock.
//
// A crash inside a plug-in's code names the plug-in (TPluginCallMark): the handler writes its
// record into the slot beside the song ("recovery.plugin"), the slot's offer names it and can load
// the song with that plug-in switched off (not opened, its settings kept and saved with the song),
// so that the song does not crash again the moment it plays.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Internal/Toolkit/Dialog.h"
#include "Engine/Formats/FormatChecker.h"
#include "Engine/Formats/FormatTable.h"
#include "Engine/Plugins/EnginePluginExternal.h"
#include "Engine/EngineUtils.h"
#include "Internal/State/GlobalFiles.h"
#include "Internal/State/Globals.h"
#include "KavoUtils/KavoSaveFile.h"
#include "SDL/Logger.h"
#include "Main/MainCore.h"
#include "Pages/PageLoadSaveModule.h"

namespace MainCore {

namespace {

constexpr int32_t RecoverySlots = 8;
// After the first edit the file does not hold yet; longer when writing the song takes long.
constexpr uint32_t RecoveryDelayMS = 1000;
constexpr uint32_t RecoveryLongestDelayMS = 30000;
// The writing child's own bound (an alarm), and the time its parent allows beyond it: the alarm
// ends a hanging child through the save's signal handler, which removes its temporary file; only a
// child that does not end even then is killed (and its temporary file removed by the parent).
constexpr unsigned RecoveryChildSeconds = 10;
constexpr unsigned RecoveryChildGraceSeconds = 2;

// The formats a slot's song file is in, the formats the program writes: the native one (every song
// of older versions) first, then the modules' own.
std::vector<std::string> SlotSongExtensions() {
  std::vector<std::string> extensions{DefaultExtension(ettQXT)};
  for (const TFormatRow* row : WrittenFormatRows())
    if (row->Type != ettQXT) extensions.push_back(DefaultExtension(row->Type));
  return extensions;
}
constexpr const char* InfoExtension = ".info";
// The record of the plug-in whose code crashed the run the slot's song is from.
constexpr const char* CrashRecordExtension = ".plugin";
// Nothing of an info file beyond this is read: it holds a file name or two.
constexpr size_t InfoLimit = 64 * 1024;

// A slot's info file holds beside the song file what the song file does not say: the song's file
// as the run knew it (Globals::SongFile), as lines of "key=value"; a key this program does not know
// is passed over. "file": the name the song goes by, absolute; empty for a new song. "archive" and
// "member": the archive the song was loaded from and its member that held the song, so that a save
// into that archive puts the song back beside its other members. "source", "holds", "zipped",
// "nested", "stamp", "cut": the file the song was loaded from or saved to, so that a save over it
// asks what it would have asked in that run (the file changed on disk since, a sample the load cut).

constexpr const char* OfferCaption = "KavoTracker ended before the song's changes were saved.";

// A slot left by a program no longer running, waiting for its answer: the offer and the slot's
// lock, held meanwhile so that no other program offers it too.
struct TWaitingOffer {
  TRecoveryOffer Offer;
  int LockFile = -1;
  TPluginCrashRecord Crashed;  // the plug-in that crashed the run the slot's song is from; Path empty: none
};

struct TRecovery {
  int32_t Slot = -1;  // this run's slot; -1: it keeps no recovery file (yet)
  int LockFile = -1;
  std::string FileName;  // the song file the slot holds for this run (when Written)
  std::vector<TWaitingOffer> Offers;  // the first is shown
  bool OfferOpen = false;             // its dialog waits for the answer
  std::optional<TWaitingOffer> Loading;  // the offer whose song is being loaded
  bool Written = false;  // the slot holds this run's song
  uint32_t WrittenEdits = 0;
  bool Waiting = false;  // an edit the file does not hold, seen at WaitingSince
  uint32_t WaitingSince = 0;
  uint32_t Delay = RecoveryDelayMS;
  bool SaidFailure = false;
};
TRecovery Recovery;

// What the fatal-signal handler reads: the slot's name, and its plug-in crash record's, while this
// run holds one.
char CrashSlotBase[PATH_MAX] = {};
char CrashPluginFileName[PATH_MAX] = {};
std::atomic<bool> CrashHandled{false};

std::string SlotBaseName(int32_t Slot) {
  return Slot == 0 ? std::string("recovery") : "recovery-" + std::to_string(Slot + 1);
}
std::string SlotBase(int32_t Slot) { return Globals::ApplicationDataPath + SlotBaseName(Slot); }

void RecoveryLog(const std::string& Text) {
  EngineUtils::AddLog(Text);
  if (Logger::Log) Logger::Log->LogWarning(Text, "Recovery");
}

// Logged, and said on the screen, once a run: unsaved changes are no longer kept for a crash. (The
// main loop tries again after each edit.)
void SayRecoveryFailure(const std::string& Headline, const std::string& Why) {
  if (Recovery.SaidFailure) return;
  Recovery.SaidFailure = true;
  RecoveryLog(Headline + ": " + Why);
  Dialog::CreateOKDialogWithDetail(Headline, Why + ". Unsaved changes are not kept for a crash: save the song to keep them.");
}

bool IsRegularFile(const std::string& Name, struct stat* Status = nullptr) {
  struct stat status {};
  if (::stat(Name.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  if (Status != nullptr) *Status = status;
  return true;
}

// The slot's song file written last; empty when it holds none.
std::string NewestSongFile(const std::string& Base) {
  std::string newest;
  struct timespec newestTime {};
  for (const std::string& extension : SlotSongExtensions()) {
    struct stat status {};
    const std::string name = Base + extension;
    if (!IsRegularFile(name, &status) || status.st_size <= 0) continue;
    const bool later = newest.empty() || status.st_mtim.tv_sec > newestTime.tv_sec ||
                       (status.st_mtim.tv_sec == newestTime.tv_sec && status.st_mtim.tv_nsec > newestTime.tv_nsec);
    if (later) {
      newest = name;
      newestTime = status.st_mtim;
    }
  }
  return newest;
}

// Removes the slot's song files but Keep, and its info and plug-in crash record when no song file
// is kept.
void RemoveSlotFiles(const std::string& Base, const std::string& Keep = {}) {
  for (const std::string& extension : SlotSongExtensions())
    if (Base + extension != Keep) ::unlink((Base + extension).c_str());
  if (!Keep.empty()) return;
  ::unlink((Base + InfoExtension).c_str());
  ::unlink((Base + CrashRecordExtension).c_str());
}

// Removes the temporary files that writers of the slot left (named after the file they were to
// replace, ".saving-", the writer's process number, "-"): all of them when Writer is 0 (the caller
// holds the slot's lock, so no writer of it runs), else those of that writer, which has ended.
void RemoveWriterLeftovers(const std::string& Base, pid_t Writer) {
  const std::string folder = Globals::ExtractFilePath(Base);
  const std::string slot = Globals::ExtractFileName(Base);
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> leftovers;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    std::vector<std::string> prefixes;
    for (const std::string& extension : SlotSongExtensions()) prefixes.push_back(slot + extension + ".saving-");
    prefixes.push_back(slot + InfoExtension + ".saving-");
    for (const std::string& prefix : prefixes) {
      if (name.substr(0, prefix.size()) != prefix) continue;
      if (Writer != 0 && name.substr(prefix.size()).rfind(std::to_string(Writer) + "-", 0) != 0) continue;
      leftovers.emplace_back(name);
    }
  }
  ::closedir(dir);
  for (const std::string& name : leftovers) {
    RecoveryLog("Removed " + name + ", left in the data folder by a recovery write that did not end");
    ::unlink((folder + name).c_str());
  }
}

// In a value of the info file "\" and a line break are written as "\\" and "\n".
std::string EscapeInfoValue(const std::string& Value) {
  std::string text;
  for (const char c : Value) {
    if (c == '\\') text += "\\\\";
    else if (c == '\n') text += "\\n";
    else text += c;
  }
  return text;
}

std::string InfoText(const Globals::TSongFileRecord& File) {
  std::string text = "file=" + EscapeInfoValue(Globals::AbsolutePath(File.TrackFileName)) + "\n";
  if (!File.ZIPMember.empty())
    text += "archive=" + EscapeInfoValue(File.ZIPFile) + "\nmember=" + EscapeInfoValue(File.ZIPMember) + "\n";
  if (!File.Path.empty()) {
    const Globals::TFileStamp& stamp = File.Stamp;
    text += "source=" + EscapeInfoValue(File.Path) + "\nholds=" + std::to_string(int(File.Holds)) +
            "\nzipped=" + (File.Archive ? "1" : "0") + "\nnested=" + (File.Nested ? "1" : "0") + "\nstamp=" +
            std::to_string(stamp.Device) + " " + std::to_string(stamp.Inode) + " " + std::to_string(stamp.Size) + " " +
            std::to_string(stamp.Seconds) + " " + std::to_string(stamp.Nanoseconds) + "\n";
    if (!File.Cut.empty()) text += "cut=" + EscapeInfoValue(File.Cut) + "\n";
  }
  return text;
}

// The numbers of a "stamp" value; a value that does not hold five numbers gives no stamp.
Globals::TFileStamp ParseStamp(std::string_view Text) {
  int64_t numbers[5] = {};
  for (int64_t& number : numbers) {
    while (!Text.empty() && Text.front() == ' ') Text.remove_prefix(1);
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), number);
    if (error != std::errc()) return {};
    Text.remove_prefix(size_t(end - Text.data()));
  }
  return {uint64_t(numbers[0]), uint64_t(numbers[1]), numbers[2], numbers[3], numbers[4]};
}

Globals::TSongFileRecord ParseInfo(std::string_view Text) {
  Globals::TSongFileRecord info;
  while (!Text.empty()) {
    const size_t end = std::min(Text.find('\n'), Text.size());
    const std::string_view line = Text.substr(0, end);
    Text.remove_prefix(std::min(end + 1, Text.size()));
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string value;
    for (size_t i = equals + 1; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        ++i;
        value += line[i] == 'n' ? '\n' : line[i];
      } else {
        value += line[i];
      }
    }
    const std::string_view key = line.substr(0, equals);
    if (key == "file") info.TrackFileName = value;
    else if (key == "archive") info.ZIPFile = value;
    else if (key == "member") info.ZIPMember = value;
    else if (key == "source") info.Path = value;
    else if (key == "holds") info.Holds = TEngineTrackType(std::clamp(std::atoi(value.c_str()), 0, int(ettAMF0)));
    else if (key == "zipped") info.Archive = value == "1";
    else if (key == "nested") info.Nested = value == "1";
    else if (key == "stamp") info.Stamp = ParseStamp(value);
    else if (key == "cut") info.Cut = value;
  }
  // What stands beside no file says nothing; an archive without its member, or a member without
  // its archive, names no place for the song.
  if (info.Path.empty()) {
    Globals::TSongFileRecord named;
    named.TrackFileName = std::move(info.TrackFileName);
    named.ZIPFile = std::move(info.ZIPFile);
    named.ZIPMember = std::move(info.ZIPMember);
    info = std::move(named);
  }
  if (info.ZIPFile.empty() || info.ZIPMember.empty()) {
    info.ZIPFile.clear();
    info.ZIPMember.clear();
  }
  return info;
}

Globals::TSongFileRecord ReadInfo(const std::string& Base) {
  const int file = ::open((Base + InfoExtension).c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return {};
  std::string text(InfoLimit, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(file, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  ::close(file);
  text.resize(got);
  return ParseInfo(text);
}

// The type whose format the slot keeps the song in: the song's own where its format holds all the
// song holds, else (a routing graph in a MOD, say) the native one.
TEngineTrackType KeptType(const TEngineTrack& Song) {
  return GraphLostIn(Song, Song.TrackType).Any ? ettQXT : Song.TrackType;
}

// The song in its slot, written by the child of a fork from its copy without a lock, as the save
// of the song would build it: the song file in the format KeptType names, then the info beside it
// (removed where it cannot be written: a stale one would name another song's file); the slot's
// song files of other formats go once the song is written.
bool WriteSlot(TEngineTrack& Song, const std::string& Base, std::string& Why) {
  const TEngineTrackType type = KeptType(Song);
  const std::string fileName = Base + DefaultExtension(type);
  const TSongWriter writer = SongWriter(type, DefaultExtension(type));
  const bool written = SaveFileReplacing(
      fileName,
      [&](TKavoStream& Stream) {
        Song.CheckPatterns();
        return writer(Song, Stream);
      },
      &Why);
  if (!written) return false;
  const std::string info = InfoText(Globals::SongFile);
  if (!SaveFileReplacing(Base + InfoExtension, [&info](TKavoStream& Stream) {
        return Stream.Write(info.data(), int32_t(info.size())) == int32_t(info.size());
      }))
    ::unlink((Base + InfoExtension).c_str());
  RemoveSlotFiles(Base, fileName);
  return true;
}

// In the child of a fork: writes the song into the slot Base from its copy and ends there, so that
// what the writer changes is the child's copy, never the user's song. Without a lock and without
// calling any plug-in: the slots write the state they last saved. The reason of a failure goes
// into WhyPipe (unless -1).
[[noreturn]] void WriteSlotAndEnd(TEngineTrack& Song, const char* Base, int WhyPipe) {
  std::string why;
  const bool written = WriteSlot(Song, Base, why);
  if (!written && WhyPipe >= 0) (void)!::write(WhyPipe, why.data(), std::min<size_t>(why.size(), PIPE_BUF));
  ::_exit(written ? 0 : 1);
}

// Writes the song into the recovery file from the child of a fork (the fatal-signal handler's way).
void WriteRecoveryFromChild(TEngineTrack& Song) {
  const pid_t child = ForkSongCopy(true, RecoveryChildSeconds);
  if (child == 0) WriteSlotAndEnd(Song, CrashSlotBase, -1);
  AwaitSongCopy(child, RecoveryChildSeconds + RecoveryChildGraceSeconds, nullptr);
}

// The song is written by a child from its copy, so that keeping the file never changes the song
// the user edits; the plug-ins' settings it writes are theirs now.
bool WriteRecoveryFileFromCopy(TEngineTrack& Song, const std::string& Base, std::string& Why) {
  int whyPipe[2] = {-1, -1};
  if (::pipe2(whyPipe, O_CLOEXEC) != 0) {
    Why = std::strerror(errno);
    return false;
  }
  int forkError = 0;
  const pid_t child =
      ForkCopyOfSong(Song, RecoveryChildSeconds, forkError, [&] { WriteSlotAndEnd(Song, Base.c_str(), whyPipe[1]); });
  ::close(whyPipe[1]);
  bool ended = false;
  const bool written = AwaitSongCopy(child, RecoveryChildSeconds + RecoveryChildGraceSeconds, &ended);
  if (!written) {
    char reason[PIPE_BUF];
    const ssize_t n = child < 0 ? 0 : ::read(whyPipe[0], reason, sizeof reason);
    Why = child < 0 ? "no process to write it: " + std::string(std::strerror(forkError))
          : n > 0   ? std::string(reason, size_t(n))
                    : "the process writing it did not finish it";
    // A child that was killed, or died, could not remove its temporary file.
    if (ended) RemoveWriterLeftovers(Base, child);
  }
  ::close(whyPipe[0]);
  return written;
}

bool WriteRecoveryFile(TEngineTrack& Song) {
  const uint32_t start = CPAL::GetTicks();
  const std::string base = SlotBase(Recovery.Slot);
  std::string why;
  const std::string fileName = base + DefaultExtension(KeptType(Song));
  const bool written = WriteRecoveryFileFromCopy(Song, base, why);
  // A song that takes long to write is written less often: the writes take at most a fifth of the
  // time while edits go on.
  Recovery.Delay = std::clamp<uint32_t>((CPAL::GetTicks() - start) * 5, RecoveryDelayMS, RecoveryLongestDelayMS);
  if (written) {
    Recovery.FileName = fileName;
    Recovery.Written = true;
    Recovery.WrittenEdits = Song.Modified.Edits();
  } else {
    SayRecoveryFailure("The recovery file could not be written", fileName + ": " + why);
  }
  return written;
}

// Writes the edits the file does not hold yet.
void KeepEditsNow(TEngineTrack& Song) {
  if (Recovery.Slot >= 0 && Song.Modified && (!Recovery.Written || Song.Modified.Edits() != Recovery.WrittenEdits))
    WriteRecoveryFile(Song);
}

void RemoveRecoveryFile() {
  RemoveSlotFiles(SlotBase(Recovery.Slot));
  Recovery.Written = false;
  Recovery.Waiting = false;
}

// This run's slot becomes Slot (held by LockFile), holding nothing of this run yet.
void TakeSlot(int32_t Slot, int LockFile) {
  Recovery.Slot = Slot;
  Recovery.LockFile = LockFile;
  Recovery.FileName.clear();
  Recovery.Written = false;
  Recovery.Waiting = false;
  const std::string base = SlotBase(Slot);
  const std::string record = base + CrashRecordExtension;
  if (record.size() < sizeof CrashPluginFileName) {
    std::memcpy(CrashSlotBase, base.c_str(), base.size() + 1);
    std::memcpy(CrashPluginFileName, record.c_str(), record.size() + 1);
    CrashHandled = false;
  }
}

// Lets go of this run's slot; the song file it holds stays for a later start to offer.
void LeaveSlot() {
  if (Recovery.Slot < 0) return;
  CrashSlotBase[0] = 0;
  CrashPluginFileName[0] = 0;
  ::close(Recovery.LockFile);
  Recovery.Slot = -1;
  Recovery.LockFile = -1;
  Recovery.FileName.clear();
  Recovery.Written = false;
  Recovery.Waiting = false;
}

// Locks a slot that no running program holds, making its lock file when Create says so; -1, with
// errno, when the lock file is not there or cannot be made, or another program holds the lock
// (errno EWOULDBLOCK).
int LockSlot(int32_t Slot, bool Create) {
  const int lock = ::open((SlotBase(Slot) + ".lock").c_str(), O_RDWR | O_CLOEXEC | (Create ? O_CREAT : 0), 0600);
  if (lock < 0) return -1;
  if (::flock(lock, LOCK_EX | LOCK_NB) == 0) return lock;
  const int error = errno;
  ::close(lock);
  errno = error;
  return -1;
}

// Takes the first slot that no running program holds and no song fills; false, with Why, when
// there is none.
bool TakeFreeSlot(std::string& Why) {
  int lockError = 0;
  for (int32_t slot = 0; slot < RecoverySlots; ++slot) {
    const int lock = LockSlot(slot, true);
    if (lock < 0) {
      if (errno != EWOULDBLOCK && lockError == 0) lockError = errno;
      continue;
    }
    if (NewestSongFile(SlotBase(slot)).empty()) {
      RemoveWriterLeftovers(SlotBase(slot), 0);
      RemoveSlotFiles(SlotBase(slot));
      TakeSlot(slot, lock);
      return true;
    }
    ::close(lock);
  }
  Why = lockError != 0 ? "the data folder " + Globals::ApplicationDataPath + " takes no file: " + std::strerror(lockError)
                       : "every place for one in the data folder " + Globals::ApplicationDataPath + " is taken";
  return false;
}

std::string FitRow(const std::string& Text, size_t Room) {
  return Text.size() <= Room ? Text : "..." + Text.substr(Text.size() - (Room - 3));
}

TRecoveryOffer ReadOffer(int32_t Slot) {
  TRecoveryOffer offer;
  offer.Slot = Slot;
  offer.FileName = NewestSongFile(SlotBase(Slot));
  offer.File = ReadInfo(SlotBase(Slot));
  struct stat status {};
  if (::stat(offer.FileName.c_str(), &status) == 0) offer.Time = status.st_mtime;
  TKavoFileStream file(offer.FileName);
  if (file.IsOpen()) {
    TEngineTrackType type = ettNone;
    std::string tracker;
    FormatChecker::CheckModule(file, type, tracker, offer.SongName, offer.FileName);
  }
  return offer;
}

void ShowFirstOffer();

void OnOfferAnswer(int32_t Answer) {
  if (Recovery.Offers.empty()) return;
  if (Answer == 0) {
    // Escape is no answer: the file stays until the user chooses.
    ShowFirstOffer();
    return;
  }
  TWaitingOffer offer = Recovery.Offers.front();
  Recovery.Offers.erase(Recovery.Offers.begin());
  Recovery.OfferOpen = false;
  // With a plug-in named as the crash's: 1 Load, 2 Load with it off, 3 Discard; else 1 Load, 2 Discard.
  const bool named = !offer.Crashed.Path.empty();
  if (Answer == (named ? 3 : 2)) {
    RemoveSlotFiles(SlotBase(offer.Offer.Slot));
    RecoveryLog("Recovered song discarded: " + offer.Offer.FileName);
    // A run without a slot of its own takes the one now empty.
    if (Recovery.Slot < 0) TakeSlot(offer.Offer.Slot, offer.LockFile);
    else ::close(offer.LockFile);
    ShowFirstOffer();
    return;
  }
  // A song kept in this run's slot (one loaded from an earlier offer) stays there with its edits,
  // for a later start to offer.
  if (Recovery.Written) {
    if (Globals::Track) KeepEditsNow(*Globals::Track);
    LeaveSlot();
  }
  if (named && Answer == 2) HoldPluginOff(offer.Crashed.Path, offer.Crashed.Ident);
  Recovery.Loading = offer;
  Globals::ToLoad = offer.Offer.FileName;
  Globals::DoLoadTrack = true;
}

// Offers the first waiting slot; when none waits, this run makes sure of a slot of its own.
void ShowFirstOffer() {
  if (Recovery.Offers.empty()) {
    Recovery.OfferOpen = false;
    std::string why;
    if (Recovery.Slot < 0 && !TakeFreeSlot(why)) SayRecoveryFailure("No recovery file for this run", why);
    return;
  }
  Recovery.OfferOpen = true;
  const TRecoveryOffer& offer = Recovery.Offers.front().Offer;
  const TPluginCrashRecord& crashed = Recovery.Offers.front().Crashed;
  // The rows fit the widest dialog.
  constexpr size_t room = size_t(Dialog::DialogMaxWidth - 9);
  std::vector<std::string> detail;
  detail.push_back(FitRow("Song: " + (offer.SongName.empty() ? std::string("(no title)") : "\"" + offer.SongName + "\""), room));
  const std::string& name = offer.File.TrackFileName;
  detail.push_back(name.empty() ? std::string("File: none, a new song") : FitRow("File: " + name, room));
  if (offer.Time != 0) {
    std::tm local{};
    char when[32] = {};
    if (::localtime_r(&offer.Time, &local) != nullptr && std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local) > 0)
      detail.push_back(std::string("Kept: ") + when);
  }
  detail.push_back("They were kept: load the song as it was, or discard it?");
  std::vector<std::string> choices = {"Load", "Discard"};
  // The plug-in that crashed: "Load, plugin off" loads the song without it.
  if (!crashed.Path.empty()) {
    detail.push_back(FitRow("The plugin \"" + crashed.Name + "\" crashed it: it can stay off.", room));
    choices.insert(choices.begin() + 1, "Load, plugin off");
  }
  if (Recovery.Written)
    detail.push_back("The song loaded now stays in its recovery file for the next start.");
  if (Recovery.Offers.size() > 1)
    detail.push_back(std::to_string(Recovery.Offers.size() - 1) + " more kept song" +
                     (Recovery.Offers.size() > 2 ? "s follow." : " follows."));
  Dialog::CreateChoiceDialog(OfferCaption, detail, choices, OnOfferAnswer, 0);
}

// The loaded recovery file is the song with unsaved changes, under the name of its file: a save
// asks where, and the recovery file stays (now this run's) until the song is saved.
void RecoveryLoaded(TEngineTrack& Song) {
  TWaitingOffer offer = *Recovery.Loading;
  Recovery.Loading.reset();
  // The plug-in held off stays off in this song only.
  ReleaseHeldPlugins();
  if (!LastLoadGaveSong) {
    // The load said why; the file (and the record of a plug-in that crashed) stays whole for a
    // later start.
    ::close(offer.LockFile);
    ShowFirstOffer();
    return;
  }
  // The record has had its say.
  ::unlink((SlotBase(offer.Offer.Slot) + CrashRecordExtension).c_str());
  // This run's slot, which holds nothing of it, gives way to the loaded one.
  LeaveSlot();
  TakeSlot(offer.Offer.Slot, offer.LockFile);
  // The song's file as the run that kept it knew it: the song goes by its name, a song from an
  // archive's member goes back into that member when it is saved into the archive, a sample its
  // load cut is said again, a save over the file asks first, and a quick save asks where (the
  // info holds no OwnFile).
  Globals::SongFile = offer.Offer.File;
  const Globals::TSongFileRecord& file = Globals::SongFile;
  Song.Modified = true;
  if (!file.Cut.empty()) SayLoadNotice(file.Path, file.Cut, true);
  Recovery.FileName = offer.Offer.FileName;
  Recovery.Written = true;
  Recovery.WrittenEdits = Song.Modified.Edits();
  // The save page opens in the song's folder.
  const std::string folder = Globals::ExtractFilePath(file.TrackFileName);
  struct stat status {};
  if (!folder.empty() && ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
    PageLoadSaveModule::SetPageLoadSaveModuleDirectory(folder);
  Globals::ShowFlash("The recovered song is loaded: save it to keep it", 3000);
  ShowFirstOffer();
}

extern "C" void OnFatalSignal(int Signal) {
  const int saved = errno;
  if (!CrashHandled.exchange(true)) {
    // The plug-in whose code crashed, on standard error and beside the recovery file.
    WritePluginCrashLine(2, "KavoTracker: ", Signal);
    TEngineTrack* song = Globals::Track.get();
    if (CrashSlotBase[0] != 0 && song != nullptr && song->Modified) {
      WritePluginCrashRecord(CrashPluginFileName);
      WriteRecoveryFromChild(*song);
    }
  }
  // The default action ends the process as the signal asked once the handler returns (a fault
  // repeats its instruction; a raised signal is pending until then).
  ::signal(Signal, SIG_DFL);
  ::raise(Signal);
  errno = saved;
}

}  // namespace

std::string RecoveryFileName() {
  if (Recovery.Slot < 0) return {};
  return SlotBase(Recovery.Slot) + DefaultExtension(Globals::Track ? KeptType(*Globals::Track) : ettQXT);
}

std::vector<TRecoveryOffer> RecoveryOffers() {
  std::vector<TRecoveryOffer> offers;
  for (const TWaitingOffer& waiting : Recovery.Offers) offers.push_back(waiting.Offer);
  return offers;
}

void InitRecovery() {
  Recovery = TRecovery{};
  CrashSlotBase[0] = 0;
  CrashPluginFileName[0] = 0;
  // Every slot no running program holds: one that a program left a song in is offered, the first
  // empty one is this run's (its lock file made where it is missing; no other is made), and the
  // temporary files of every one are removed.
  for (int32_t slot = 0; slot < RecoverySlots; ++slot) {
    const std::string base = SlotBase(slot);
    const int lock = LockSlot(slot, Recovery.Slot < 0 || !NewestSongFile(base).empty());
    if (lock < 0) continue;
    RemoveWriterLeftovers(base, 0);
    if (!NewestSongFile(base).empty()) {
      Recovery.Offers.push_back({ReadOffer(slot), lock, ReadPluginCrashRecord(base + CrashRecordExtension)});
    } else if (Recovery.Slot < 0) {
      RemoveSlotFiles(base);
      TakeSlot(slot, lock);
    } else {
      // A record without its song names nothing to recover.
      ::unlink((base + CrashRecordExtension).c_str());
      ::close(lock);
    }
  }
  ShowFirstOffer();
}

void SetRecoveryAside() {
  if (Recovery.Slot < 0 || !Recovery.Written) return;
  RecoveryLog("The song's unsaved changes stay in " + Recovery.FileName + " for the next start");
  LeaveSlot();
  std::string why;
  if (!TakeFreeSlot(why)) SayRecoveryFailure("No recovery file for this run", why);
}

void KeepRecoveryFile() {
  if (!Globals::Track) return;
  // A request under way changes or holds the song; its end is looked at in the next pass.
  if (Globals::DoLoadTrack || Globals::DoSaveTrack || Globals::DoNewSong || Globals::DoExportTrack) return;
  TEngineTrack& song = *Globals::Track;
  if (Recovery.Loading) {
    RecoveryLoaded(song);
    return;
  }
  if (Recovery.Slot < 0 || Recovery.OfferOpen) return;
  if (!song.Modified) {
    if (Recovery.Written) RemoveRecoveryFile();
    Recovery.Waiting = false;
    return;
  }
  const uint32_t edits = song.Modified.Edits();
  if (Recovery.Written && edits == Recovery.WrittenEdits) return;
  const uint32_t now = CPAL::GetTicks();
  if (!Recovery.Waiting) {
    Recovery.Waiting = true;
    Recovery.WaitingSince = now;
  }
  if (now - Recovery.WaitingSince < Recovery.Delay) return;
  Recovery.Waiting = false;
  WriteRecoveryFile(song);
}

void DoneRecovery() {
  // An offer not answered leaves the earlier run's file for the next start.
  if (!Recovery.OfferOpen && !Recovery.Loading && Recovery.Slot >= 0 && Globals::Track) {
    TEngineTrack& song = *Globals::Track;
    if (!song.Modified) {
      if (Recovery.Written) RemoveRecoveryFile();
    } else {
      KeepEditsNow(song);
    }
  }
  for (const TWaitingOffer& waiting : Recovery.Offers) ::close(waiting.LockFile);
  if (Recovery.Loading) ::close(Recovery.Loading->LockFile);
  LeaveSlot();
  Recovery = TRecovery{};
}

void InstallCrashRecovery() {
  struct sigaction action {};
  action.sa_handler = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  // A second fault, in the handler itself, ends the process at once.
  action.sa_flags = SA_RESETHAND;
  for (const int signal : FatalSignals) ::sigaction(signal, &action, nullptr);
}

}  // namespace MainCore
