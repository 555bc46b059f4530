// The temporary file sits beside the target and not in a folder for temporary files because the
// rename is atomic only within one file system.

#include "KavoUtils/KavoSaveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <climits>
#include <csignal>
#include <mutex>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>

#include "KavoUtils/KavoStream.h"

namespace {

using TWrite = std::function<bool(TKavoStream&)>;

bool Report(std::string* Why, const std::string& Text) {
  if (Why != nullptr) *Why = Text;
  return false;
}

bool ReportErrno(std::string* Why, const char* What, int Error) {
  return Report(Why, std::string(What) + ": " + std::strerror(Error != 0 ? Error : EIO));
}

bool CallWrite(const TWrite& Write, TKavoStream& Stream, std::string* Why) {
  try {
    if (Write(Stream)) return true;
  } catch (const std::exception& e) {
    return Report(Why, std::string("the content could not be made: ") + e.what());
  }
  return Report(Why, "the content could not be made");
}

// Copies the finished memory stream into the file; false on a short write.
bool CopyInto(TKavoStream& Content, TKavoFileStream& File) {
  Content.Seek(0);
  return File.Append(Content) == Content.Size() && !File.Failed();
}

// A device or pipe that exists is written in place: the direct form streams into it, the other
// form copies the content finished in memory.
bool WriteInPlace(const std::string& FileName, const TWrite& Write, bool Direct, std::string* Why) {
  TKavoStream content;
  if (!Direct && !CallWrite(Write, content, Why)) return false;
  TKavoFileStream file(FileName, TKavoFileStream::TMode::WriteExisting);
  errno = 0;
  if (!file.IsOpen()) return ReportErrno(Why, "cannot open for writing", errno == 0 ? ENXIO : errno);
  if (Direct) {
    std::string failure;
    errno = 0;
    const bool made = CallWrite(Write, file, &failure);
    if (file.Failed()) return ReportErrno(Why, "write failed", file.FailedError());
    return made || Report(Why, failure);
  }
  if (!CopyInto(content, file)) return ReportErrno(Why, "write failed", file.FailedError());
  return true;
}

// --- Temporary files removed when a signal ends the process ---

// A slot holds the name of a temporary file while it exists: 0 free, 1 being filled, 2 in use.
// Owner is the process that made it: a child forked meanwhile inherits the slots but must not
// remove its parent's file when it ends.
struct TPendingFile {
  std::atomic<int> State{0};
  pid_t Owner = 0;
  char Name[PATH_MAX] = {};
};
std::array<TPendingFile, 16> PendingFiles;

// The signals whose default action ends the process: they get the removal handler only where the
// process has none of its own (a program that handles SIGTERM itself stops its save and removes
// the file through the failed save).
constexpr int EndingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT,   SIGPIPE, SIGALRM, SIGTERM,  SIGUSR1, SIGUSR2,
                                 SIGPOLL, SIGPROF,   SIGVTALRM, SIGXCPU, SIGXFSZ, SIGSTKFLT, SIGPWR};
// A crash ends the process whatever handler it has (a sanitizer's reports and ends): the removal
// comes first, then the handler that was there, or the default action.
constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

// What each signal did before the removal handler took it; given back when the handler has run.
std::array<struct sigaction, NSIG> PreviousActions{};

// A fault the processor raised for an instruction comes again when the handler returns, now to
// the action given back, with what it says of the fault; any other signal is sent again.
bool ComesAgain(int Signal, const siginfo_t* Info) {
  const bool fault = Signal == SIGSEGV || Signal == SIGBUS || Signal == SIGILL || Signal == SIGFPE;
  return fault && Info != nullptr && Info->si_code > 0;
}

extern "C" void RemovePendingFilesAndEnd(int Signal, siginfo_t* Info, void*) {
  const int saved = errno;
  const pid_t self = ::getpid();
  for (TPendingFile& pending : PendingFiles)
    if (pending.State.load() == 2 && pending.Owner == self) ::unlink(pending.Name);
  ::sigaction(Signal, &PreviousActions[size_t(Signal)], nullptr);
  if (!ComesAgain(Signal, Info)) ::raise(Signal);
  errno = saved;
}

void InstallRemovalHandler(int Signal, bool OverOwnHandler) {
  struct sigaction current {};
  if (::sigaction(Signal, nullptr, &current) != 0) return;
  const bool own = (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL;
  if (own && !OverOwnHandler) return;
  PreviousActions[size_t(Signal)] = current;
  struct sigaction removal {};
  removal.sa_sigaction = RemovePendingFilesAndEnd;
  // On the alternate stack where there is one (a sanitizer sets one up), so that a crash from a
  // stack overflow still removes the file.
  removal.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&removal.sa_mask);
  ::sigaction(Signal, &removal, nullptr);
}

void InstallRemovalHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const int signal : EndingSignals) InstallRemovalHandler(signal, false);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) InstallRemovalHandler(signal, false);
    for (const int signal : CrashSignals) InstallRemovalHandler(signal, true);
  });
}

// Holds a temporary file's name in a slot while the file exists (nothing when all slots are taken
// or the name does not fit: the file is then removed by the save alone). The name is held before
// the file is made, so that no moment passes in which the file exists and a signal would leave it.
class TPendingRemoval {
public:
  TPendingRemoval() = default;
  ~TPendingRemoval() { Release(); }
  TPendingRemoval(const TPendingRemoval&) = delete;
  TPendingRemoval& operator=(const TPendingRemoval&) = delete;

  void Hold(const std::string& Temporary) {
    // Kept whole, so that the removal holds whatever the working folder is by then.
    std::string name = Temporary;
    if (name.empty() || name[0] != '/') {
      std::array<char, PATH_MAX> folder{};
      if (::getcwd(folder.data(), folder.size()) == nullptr) return Release();
      name = std::string(folder.data()) + "/" + name;
    }
    if (name.size() >= PATH_MAX) return Release();
    InstallRemovalHandlers();
    if (slot_ == nullptr) {
      for (TPendingFile& pending : PendingFiles) {
        int free = 0;
        if (pending.State.compare_exchange_strong(free, 1)) {
          slot_ = &pending;
          break;
        }
      }
      if (slot_ == nullptr) return;
    }
    slot_->State.store(1);
    std::memcpy(slot_->Name, name.c_str(), name.size() + 1);
    slot_->Owner = ::getpid();
    slot_->State.store(2);
  }
  void Release() {
    if (slot_ != nullptr) slot_->State.store(0);
    slot_ = nullptr;
  }

private:
  TPendingFile* slot_ = nullptr;
};

// FileName with a suffix no other save uses at the same time. The file name part is shortened
// (never inside a UTF-8 character) where the suffix would take it past the folder's longest name.
std::string TemporaryName(const std::string& FileName, int Attempt) {
  static std::atomic<uint32_t> counter{0};
  const std::string suffix = ".saving-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                             std::to_string(Attempt);
  const size_t slash = FileName.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : FileName.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
  long longest = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  if (longest <= 0) longest = NAME_MAX;
  const size_t room = size_t(longest) > suffix.size() ? size_t(longest) - suffix.size() : 0;
  if (name.size() > room) {
    size_t cut = room;
    while (cut > 0 && (static_cast<uint8_t>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return folder + name + suffix;
}

// A symbolic link is followed to the file it names, which is then replaced while the link stays
// (so /dev/stdout redirected into a file writes that file, and never replaces the link itself). A
// link to a name that does not exist yet leads to that name, link by link (a relative link from its
// own folder). Empty, with errno, when the links loop.
std::string LinkTarget(const std::string& FileName) {
  struct stat link {};
  if (::lstat(FileName.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return FileName;
  struct stat target {};
  if (::stat(FileName.c_str(), &target) == 0) {
    // An existing file: its real name. A device or pipe behind a link of /proc (/dev/stdout) has
    // none; it is opened through the link.
    char* resolved = ::realpath(FileName.c_str(), nullptr);
    if (resolved == nullptr) return FileName;
    std::string name = resolved;
    std::free(resolved);
    return name;
  }
  if (errno == ELOOP) return {};
  std::string name = FileName;
  for (int depth = 0; depth < 40; ++depth) {
    if (::lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return name;
    std::array<char, PATH_MAX> text{};
    const ssize_t length = ::readlink(name.c_str(), text.data(), text.size());
    if (length <= 0 || size_t(length) >= text.size()) return {};
    std::string next(text.data(), size_t(length));
    const size_t slash = name.rfind('/');
    if (next[0] != '/' && slash != std::string::npos) next = name.substr(0, slash + 1) + next;
    name = std::move(next);
  }
  errno = ELOOP;
  return {};
}

// Creates a new file named after FileName with a suffix no other save uses at the same time,
// held by Removal from before it exists. A name taken already is one this process never made (the
// suffix holds its number): the leftover of an earlier process of the same number.
std::unique_ptr<TKavoFileStream> CreateUniqueFile(const std::string& FileName, std::string& Created,
                                                  TPendingRemoval& Removal) {
  std::unique_ptr<TKavoFileStream> file;
  for (int attempt = 0; attempt < 100; ++attempt) {
    Created = TemporaryName(FileName, attempt);
    Removal.Hold(Created);
    errno = 0;
    file = std::make_unique<TKavoFileStream>(Created, TKavoFileStream::TMode::CreateExclusive);
    if (file->IsOpen()) return file;
    const int error = errno;
    Removal.Release();
    errno = error;
    if (error != EEXIST) break;
  }
  return file;
}

// A file the user may not write (chmod -w) is read-only here although its folder would let the
// rename replace it. Judged as the system judges a write: by the owner's bits for the owner, the
// group's and the others' (and access lists) through the system for anyone else; root may write
// anything, so for root the file is read-only when its bits let nobody write it.
bool IsReadOnly(const std::string& FileName, const struct stat& File) {
  const uid_t user = ::geteuid();
  if (user == 0) return (File.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  if (user == File.st_uid) return (File.st_mode & S_IWUSR) == 0;
  return ::faccessat(AT_FDCWD, FileName.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

// The step the seam holds, else the stream's own.
bool Step(const std::atomic<SaveFileSeam::TStep>& Seam, bool (TKavoFileStream::*Own)(), TKavoFileStream& File) {
  const SaveFileSeam::TStep step = Seam.load();
  return step != nullptr ? step(File) : (File.*Own)();
}

bool Save(const std::string& LinkOrFileName, const TWrite& Write, bool Direct, std::string* Why,
          const std::string& Input) {
  errno = 0;
  const std::string FileName = LinkTarget(LinkOrFileName);
  if (FileName.empty()) return ReportErrno(Why, "cannot follow the link", errno != 0 ? errno : ELOOP);
  // Checked before anything is made or written: the input stays as it is.
  if (!Input.empty() && IsSameFile(Input, FileName))
    return Report(Why, "it is the input file " + Input + ": choose another output");
  struct stat target {};
  const bool exists = ::stat(FileName.c_str(), &target) == 0;
  if (exists && !S_ISREG(target.st_mode)) {
    if (S_ISDIR(target.st_mode)) return ReportErrno(Why, "cannot write", EISDIR);
    return WriteInPlace(FileName, Write, Direct, Why);
  }
  if (exists && IsReadOnly(FileName, target))
    return Report(Why, "the file is read-only (allow writing to it with chmod u+w, or save under another name)");

  // Built in memory first unless the caller asked otherwise: a failing build then never touches
  // the disk.
  TKavoStream content;
  if (!Direct && !CallWrite(Write, content, Why)) return false;

  std::string temporary;
  TPendingRemoval removal;
  std::unique_ptr<TKavoFileStream> file = CreateUniqueFile(FileName, temporary, removal);
  if (!file->IsOpen()) return ReportErrno(Why, "cannot create the temporary file", errno);

  std::string failure;
  bool ok = Direct ? CallWrite(Write, *file, &failure) : true;
  // A refused write is the reason even when the writer then gave up because of it; the reason is
  // the one the refused write gave, whatever the writer called after it.
  if (Direct ? file->Failed() : !CopyInto(content, *file)) {
    ok = false;
    ReportErrno(&failure, "write failed", file->FailedError());
  }
  // The saved file keeps the permissions of the one it replaces.
  if (ok && exists) ::chmod(temporary.c_str(), target.st_mode & 07777);
  // A disk may refuse the bytes only now: the temporary file then replaces nothing.
  errno = 0;
  if (ok && !Step(SaveFileSeam::Flush, &TKavoFileStream::Flush, *file)) {
    ok = false;
    failure = std::string("flush failed: ") + std::strerror(errno != 0 ? errno : EIO);
  }
  errno = 0;
  if (!Step(SaveFileSeam::Close, &TKavoFileStream::Close, *file) && ok) {
    ok = false;
    failure = std::string("close failed: ") + std::strerror(errno != 0 ? errno : EIO);
  }
  if (ok && std::rename(temporary.c_str(), FileName.c_str()) != 0) {
    ok = false;
    failure = std::string("rename failed: ") + std::strerror(errno);
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    return Report(Why, failure);
  }
  return true;
}

}  // namespace

bool SaveFileReplacing(const std::string& FileName, const TWrite& Write, std::string* Why, const std::string& Input) {
  return Save(FileName, Write, false, Why, Input);
}

bool SaveFileReplacingDirect(const std::string& FileName, const TWrite& Write, std::string* Why,
                             const std::string& Input) {
  return Save(FileName, Write, true, Why, Input);
}

bool ReplacesAFile(const std::string& FileName) {
  struct stat target {};
  return ::stat(FileName.c_str(), &target) == 0 && S_ISREG(target.st_mode);
}

bool IsSameFile(const std::string& First, const std::string& Second) {
  struct stat first {}, second {};
  return ::stat(First.c_str(), &first) == 0 && ::stat(Second.c_str(), &second) == 0 && S_ISREG(first.st_mode) &&
         S_ISREG(second.st_mode) && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::unique_ptr<TKavoFileStream> CreateScratchFile(const std::string& FileName, std::string* Why) {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  const std::string fallback = error ? std::string("/tmp/scratch") : (folder / "scratch").string();
  // A device or pipe target (/dev/stdout) has no folder of files beside it.
  const std::string target = LinkTarget(FileName);
  struct stat status {};
  const bool device = ::stat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
  int reason = 0;
  for (const std::string& beside : {device ? fallback : target, fallback}) {
    std::string created;
    TPendingRemoval removal;
    std::unique_ptr<TKavoFileStream> file = CreateUniqueFile(beside, created, removal);
    if (file->IsOpen()) {
      ::unlink(created.c_str());
      return file;
    }
    if (reason == 0) reason = errno;
  }
  ReportErrno(Why, "cannot create a scratch file", reason);
  return nullptr;
}
