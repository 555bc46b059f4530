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
//   last edits into it. The file is the native format, whose writer converts a song of another
//   type: such a song is written by a child process from its copy (as below), so that the song
//   being edited keeps its type and all that the conversion would change.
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
// Each running program takes one of a few slots of the data folder ("recovery.qxt", then
// "recovery-2.qxt" ...) with a lock that the system lets go of however the process ends: a second
// program does not overwrite the first one's file, and a start finds the file that a program no
// longer running left in its slot, and offers it (Load / Discard) before anything else.
//
// A crash inside a plug-in's code names the plug-in (TPluginCallMark): the handler writes its
// record beside the file ("recovery.plugin" beside "recovery.qxt"), the offer names it and can load
// the song with that plug-in switched off (not opened, its settings kept and saved with the song),
// so that the song does not crash again the moment it plays.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "Internal/Toolkit/Dialog.h"
#include "Engine/Plugins/EnginePluginExternal.h"
#include "Engine/EngineUtils.h"
#include "Internal/State/Globals.h"
#include "KavoUtils/KavoSaveFile.h"
#include "SDL/Logger.h"
#include "Main/MainCore.h"

namespace MainCore {

namespace {

constexpr int32_t RecoverySlots = 8;
// After the first edit the file does not hold yet; longer when writing the song takes long.
constexpr uint32_t RecoveryDelayMS = 1000;
constexpr uint32_t RecoveryLongestDelayMS = 30000;
// The writing child's own bound (an alarm), and the time its parent allows beyond it: the alarm
// ends a hanging child through the save's signal handler, which removes the temporary file; only a
// child that does not end even then is killed.
constexpr unsigned RecoveryChildSeconds = 10;
constexpr unsigned RecoveryChildGraceSeconds = 2;

struct TRecovery {
  std::string FileName;  // empty: this run keeps no recovery file
  int LockFile = -1;
  bool OfferOpen = false;  // the offer of an earlier run's file waits for its answer
  bool Loading = false;    // the offered file is being loaded
  bool Written = false;    // the file holds this run's song
  uint32_t WrittenEdits = 0;
  bool Waiting = false;  // an edit the file does not hold, seen at WaitingSince
  uint32_t WaitingSince = 0;
  uint32_t Delay = RecoveryDelayMS;
  bool SaidFailure = false;
  TPluginCrashRecord Crashed;  // the plug-in that crashed the run the offered file is from
};
TRecovery Recovery;

// What the fatal-signal handler reads: the file's name while this run holds its slot.
char CrashFileName[PATH_MAX] = {};
char CrashPluginFileName[PATH_MAX] = {};
std::atomic<bool> CrashHandled{false};
constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

std::string SlotFileName(int32_t Slot, const char* Extension) {
  const std::string base = Slot == 0 ? std::string("recovery") : "recovery-" + std::to_string(Slot + 1);
  return Globals::ApplicationDataPath + base + Extension;
}

void RecoveryLog(const std::string& Text) {
  EngineUtils::AddLog(Text);
  if (Logger::Log) Logger::Log->LogWarning(Text, "Recovery");
}

// Forks a child that writes the song into FileName from its copy and ends there, so that what the
// writer changes (the native writer converts a song of another type to the native one) is the
// child's copy, never the user's song. Without a lock and without calling any plug-in: the slots
// write the state they last saved. InSignalHandler: only async-signal-safe calls on this side
// (_Fork); else fork, whose handlers leave the allocator usable in the child. The child writes the
// reason of a failure into WhyPipe (unless -1). The child's id; -1 when there is none.
pid_t ForkRecoveryWriter(TEngineTrack& Song, const char* FileName, bool InSignalHandler, int WhyPipe) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  const pid_t child = InSignalHandler ? ::_Fork() : ::fork();
#else
  const pid_t child = ::fork();
#endif
  if (child == 0) {
    for (const int signal : FatalSignals) ::signal(signal, SIG_DFL);
    ::alarm(RecoveryChildSeconds);
    HoldExternalPluginCalls();
    std::string why;
    const bool written =
        SaveFileReplacing(FileName, [&Song](TKavoStream& Stream) { return Song.SpeichereOldQXT(Stream); }, &why);
    if (!written && WhyPipe >= 0) (void)!::write(WhyPipe, why.data(), std::min<size_t>(why.size(), PIPE_BUF));
    ::_exit(written ? 0 : 1);
  }
  return child;
}

// Waits for the writing child until its alarm has ended it, with some grace (then kills it);
// whether it wrote the file. Only async-signal-safe calls.
bool AwaitRecoveryWriter(pid_t Child) {
  if (Child < 0) return false;
  for (unsigned waited = 0; waited < (RecoveryChildSeconds + RecoveryChildGraceSeconds) * 100; ++waited) {
    int status = 0;
    const pid_t ended = ::waitpid(Child, &status, WNOHANG);
    if (ended == Child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (ended < 0 && errno != EINTR) return false;
    const timespec pause{0, 10'000'000};
    ::nanosleep(&pause, nullptr);
  }
  ::kill(Child, SIGKILL);
  ::waitpid(Child, nullptr, 0);
  return false;
}

// Writes the song into the recovery file from the child of a fork (the fatal-signal handler's way).
void WriteRecoveryFromChild(TEngineTrack& Song) {
  AwaitRecoveryWriter(ForkRecoveryWriter(Song, CrashFileName, true, -1));
}

// The native writer converts a song of another type (a module of a tracker format, the empty song
// a failed load leaves) to the native one: such a song is written by a child from its copy, so that
// keeping the file never changes the song the user edits.
bool WriteRecoveryFileFromCopy(TEngineTrack& Song, std::string& Why) {
  int whyPipe[2] = {-1, -1};
  if (::pipe2(whyPipe, O_CLOEXEC) != 0) {
    Why = std::strerror(errno);
    return false;
  }
  pid_t child = -1;
  int forkError = 0;
  {
    // The child copies the song whole: the audio and MIDI threads are kept out of it meanwhile.
    Globals::TAudioLockGuard audio;
    Globals::TMIDIThreadLockGuard midi;
    child = ForkRecoveryWriter(Song, Recovery.FileName.c_str(), false, whyPipe[1]);
    forkError = errno;
  }
  ::close(whyPipe[1]);
  const bool written = AwaitRecoveryWriter(child);
  if (!written) {
    char reason[PIPE_BUF];
    const ssize_t n = child < 0 ? 0 : ::read(whyPipe[0], reason, sizeof reason);
    Why = child < 0 ? "no process to write it: " + std::string(std::strerror(forkError))
          : n > 0   ? std::string(reason, size_t(n))
                    : "the process writing it did not finish it";
  }
  ::close(whyPipe[0]);
  return written;
}

bool WriteRecoveryFile(TEngineTrack& Song) {
  const uint32_t start = CPAL::GetTicks();
  std::string why;
  // Only building the song in memory holds the locks; the disk write does not.
  const bool written = Song.TrackType != ettQXT ? WriteRecoveryFileFromCopy(Song, why)
                                                : SaveFileReplacing(
                                                      Recovery.FileName,
                                                      [&Song](TKavoStream& Stream) {
                                                        Globals::TAudioLockGuard audio;
                                                        Globals::TMIDIThreadLockGuard midi;
                                                        return Song.SpeichereOldQXT(Stream);
                                                      },
                                                      &why);
  // A song that takes long to write is written less often: the writes take at most a fifth of the
  // time while edits go on.
  Recovery.Delay = std::clamp<uint32_t>((CPAL::GetTicks() - start) * 5, RecoveryDelayMS, RecoveryLongestDelayMS);
  if (!written && !Recovery.SaidFailure) {
    Recovery.SaidFailure = true;
    RecoveryLog("The recovery file " + Recovery.FileName + " could not be written: " + why);
  }
  return written;
}

void RemoveRecoveryFile() {
  ::unlink(Recovery.FileName.c_str());
  ::unlink(CrashPluginFileName);
  Recovery.Written = false;
  Recovery.Waiting = false;
}

void OfferRecovery() {
  std::vector<std::string> detail = {"They were kept: load the song as it was, or discard it?"};
  std::vector<std::string> choices = {"Load", "Discard"};
  // The plug-in that crashed: "Load, plugin off" loads the song without it.
  const bool named = !Recovery.Crashed.Path.empty();
  if (named) {
    detail.push_back("The plugin \"" + Recovery.Crashed.Name + "\" crashed it: it can stay off.");
    choices.insert(choices.begin() + 1, "Load, plugin off");
  }
  Dialog::CreateChoiceDialog("KavoTracker ended before the song's changes were saved.", detail, choices,
                             [named](int32_t Answer) {
                               if (Answer == 0) {
                                 // Escape is no answer: the file stays until the user chooses.
                                 OfferRecovery();
                                 return;
                               }
                               Recovery.OfferOpen = false;
                               if (Answer == (named ? 3 : 2)) {
                                 RemoveRecoveryFile();
                                 return;
                               }
                               if (named && Answer == 2) HoldPluginOff(Recovery.Crashed.Path, Recovery.Crashed.Ident);
                               Recovery.Loading = true;
                               Globals::ToLoad = Recovery.FileName;
                               Globals::DoLoadTrack = true;
                             },
                             0);
}

// The loaded recovery file is the song with unsaved changes and without a file of its own: a save
// asks for a name, and the recovery file stays until the song is saved.
void RecoveryLoaded(TEngineTrack& Song) {
  Recovery.Loading = false;
  // The plug-in held off stays off in this song only; the record has had its say.
  ReleaseHeldPlugins();
  ::unlink(CrashPluginFileName);
  Recovery.Crashed = {};
  if (Song.TrackType == ettNone) return;  // the load said why
  Globals::CurrentTrackFileName.clear();
  Song.TrackFileName.clear();
  Song.OwnFile = false;
  Song.Modified = true;
  Recovery.Written = true;
  Recovery.WrittenEdits = Song.Modified.Edits();
  Globals::ShowFlash("The recovered song is loaded: save it to keep it", 3000);
}

extern "C" void OnFatalSignal(int Signal) {
  const int saved = errno;
  if (!CrashHandled.exchange(true)) {
    // The plug-in whose code crashed, on standard error and beside the recovery file.
    WritePluginCrashLine(2, "KavoTracker: ", Signal);
    TEngineTrack* song = Globals::Track.get();
    if (CrashFileName[0] != 0 && song != nullptr && song->Modified) {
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

std::string RecoveryFileName() { return Recovery.FileName; }

void InitRecovery() {
  Recovery = TRecovery{};
  for (int32_t slot = 0; slot < RecoverySlots; ++slot) {
    const int lock = ::open(SlotFileName(slot, ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) break;
    if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
      Recovery.LockFile = lock;
      Recovery.FileName = SlotFileName(slot, ".qxt");
      const std::string crashed = SlotFileName(slot, ".plugin");
      if (crashed.size() < sizeof CrashPluginFileName)
        std::memcpy(CrashPluginFileName, crashed.c_str(), crashed.size() + 1);
      break;
    }
    ::close(lock);
  }
  if (Recovery.FileName.empty()) {
    RecoveryLog("No recovery file for this run: every slot of the data folder " + Globals::ApplicationDataPath +
                " is taken or cannot be made");
    return;
  }
  if (Recovery.FileName.size() < sizeof CrashFileName) {
    std::memcpy(CrashFileName, Recovery.FileName.c_str(), Recovery.FileName.size() + 1);
    CrashHandled = false;
  }
  struct stat status {};
  if (::stat(Recovery.FileName.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    Recovery.Crashed = ReadPluginCrashRecord(CrashPluginFileName);
    Recovery.OfferOpen = true;
    OfferRecovery();
  } else {
    // A record without its song names nothing to recover.
    ::unlink(CrashPluginFileName);
  }
}

void KeepRecoveryFile() {
  if (Recovery.FileName.empty() || Recovery.OfferOpen || !Globals::Track) return;
  // A request under way changes or holds the song; its end is looked at in the next pass.
  if (Globals::DoLoadTrack || Globals::DoSaveTrack || Globals::DoNewSong || Globals::DoExportTrack) return;
  TEngineTrack& song = *Globals::Track;
  if (Recovery.Loading) {
    RecoveryLoaded(song);
    return;
  }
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
  if (WriteRecoveryFile(song)) {
    Recovery.Written = true;
    Recovery.WrittenEdits = edits;
  }
}

void DoneRecovery() {
  if (Recovery.FileName.empty()) return;
  // An offer not answered leaves the earlier run's file for the next start.
  if (!Recovery.OfferOpen && !Recovery.Loading && Globals::Track) {
    TEngineTrack& song = *Globals::Track;
    if (!song.Modified) {
      if (Recovery.Written) RemoveRecoveryFile();
    } else if (!Recovery.Written || song.Modified.Edits() != Recovery.WrittenEdits) {
      WriteRecoveryFile(song);
    }
  }
  CrashFileName[0] = 0;
  CrashPluginFileName[0] = 0;
  ::close(Recovery.LockFile);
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
