// Writing the song from a copy of it: the child of a fork holds the process as it was, the song
// with it, and writes from there, so that whatever a writer changes on its way (a module writer
// converts the song to its format's form, which drops the routing graph of a MOD or an S3M) is
// the child's and never reaches the song being edited. The save and the recovery file both
// write so.
//
// The child holds this one thread: a plug-in's threads are not there, so it calls no plug-in
// (the slots write the settings they kept, which KeepPluginSettings brings up to date first), and
// it takes no lock. Should its copy be unusable (a lock held by a thread it does not have), its
// alarm ends it, and the caller is told the write did not finish.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePluginExternal.h"
#include "Internal/State/Globals.h"
#include "Main/MainCore.h"

namespace MainCore {

namespace {

// Writes Count bytes whole (a pipe takes them piecewise).
bool WriteAll(int File, const uint8_t* Data, size_t Count) {
  while (Count > 0) {
    const ssize_t n = ::write(File, Data, Count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    Data += n;
    Count -= size_t(n);
  }
  return true;
}

}  // namespace

void KeepPluginSettings(TEngineTrack& Song) {
  if (!Song.ModularManager) return;
  // Writing the graph has every plug-in slot keep the settings it wrote.
  TKavoStream scratch;
  Song.ModularManager->Save(scratch);
}

pid_t ForkSongCopy(bool InSignalHandler, unsigned Seconds) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  const pid_t child = InSignalHandler ? ::_Fork() : ::fork();
#else
  const pid_t child = ::fork();
#endif
  if (child == 0) {
    for (const int signal : FatalSignals) ::signal(signal, SIG_DFL);
    ::alarm(Seconds);
    HoldExternalPluginCalls();
  }
  return child;
}

pid_t ForkCopyOfSong(TEngineTrack& Song, unsigned Seconds, int& ForkError, const std::function<void()>& Child) {
  // The settings the child writes are the plug-ins' now; the child copies the song whole, so the
  // audio and MIDI threads are kept out of it meanwhile. The child ends inside Child: the locks
  // are the parent's thread's, which the child may not give back.
  Globals::TAudioLockGuard audio;
  Globals::TMIDIThreadLockGuard midi;
  KeepPluginSettings(Song);
  const pid_t child = ForkSongCopy(false, Seconds);
  ForkError = errno;
  if (child == 0) {
    Child();
    ::_exit(1);
  }
  return child;
}

bool AwaitSongCopy(pid_t Child, unsigned Seconds, bool* Ended) {
  if (Ended != nullptr) *Ended = false;
  if (Child < 0) return false;
  for (unsigned waited = 0; waited < Seconds * 100; ++waited) {
    int status = 0;
    const pid_t ended = ::waitpid(Child, &status, WNOHANG);
    if (ended == Child) {
      if (Ended != nullptr) *Ended = true;
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (ended < 0 && errno != EINTR) return false;
    const timespec pause{0, 10'000'000};
    ::nanosleep(&pause, nullptr);
  }
  ::kill(Child, SIGKILL);
  const bool reaped = ::waitpid(Child, nullptr, 0) == Child;
  if (Ended != nullptr) *Ended = reaped;
  return false;
}

bool WriteSongFromCopy(TEngineTrack& Song, const TSongWriter& Writer, TKavoStream& Stream, std::string& Why) {
  int bytes[2] = {-1, -1};
  if (::pipe2(bytes, O_CLOEXEC) != 0) {
    Why = std::strerror(errno);
    return false;
  }
  int forkError = 0;
  const pid_t child = ForkCopyOfSong(Song, SongCopySeconds, forkError, [&] {
    // The alarm ends the child alone: the handler of the save under way would remove the parent's
    // temporary file.
    ::signal(SIGALRM, SIG_DFL);
    ::close(bytes[0]);
    TKavoStream written;
    bool ok = false;
    try {
      Song.CheckPatterns();
      ok = Writer(Song, written);
    } catch (...) {
      ok = false;
    }
    // The length first: the parent tells a whole song from one cut off by the child's end.
    const uint64_t size = ok ? uint64_t(written.Size()) : 0;
    ok = ok && WriteAll(bytes[1], reinterpret_cast<const uint8_t*>(&size), sizeof size) &&
         WriteAll(bytes[1], written.Data(), size_t(size));
    ::_exit(ok ? 0 : 1);
  });
  ::close(bytes[1]);
  if (child < 0) {
    ::close(bytes[0]);
    Why = "no process to write it: " + std::string(std::strerror(forkError));
    return false;
  }
  // Read while the child writes (a pipe holds little): the length, then the bytes; the child's end
  // closes the pipe.
  const auto readSome = [&](uint8_t* Into, size_t Count) {
    for (;;) {
      const ssize_t n = ::read(bytes[0], Into, Count);
      if (n < 0 && errno == EINTR) continue;
      return n < 0 ? ssize_t(0) : n;
    }
  };
  uint8_t header[sizeof(uint64_t)];
  size_t got = 0;
  while (got < sizeof header)
    if (const ssize_t n = readSome(header + got, sizeof header - got); n > 0) got += size_t(n);
    else break;
  uint64_t size = 0;
  std::memcpy(&size, header, sizeof size);
  bool whole = got == sizeof header && size <= uint64_t(INT32_MAX);
  Stream.Clear();
  uint8_t block[65536];
  while (whole) {
    const ssize_t n = readSome(block, sizeof block);
    if (n <= 0) break;
    whole = uint64_t(Stream.Size()) + uint64_t(n) <= size && Stream.Write(block, int32_t(n)) == int32_t(n);
  }
  ::close(bytes[0]);
  const bool ended = AwaitSongCopy(child, SongCopySeconds, nullptr);
  if (!ended || !whole || uint64_t(Stream.Size()) != size) {
    Why = "the writer did not finish it";
    Stream.Clear();
    return false;
  }
  return true;
}

}  // namespace MainCore
