/*
 * Wraps a POSIX file descriptor for untyped reading and writing. The opening methods differ only
 * in the flags they hand to OpenWith, which stores the descriptor once its checks have passed.
 * Failures go through Fail, which keeps an errno value until TakeError collects it; a later
 * failure replaces an earlier one. A negative descriptor means closed, and operations on it fail
 * with EBADF.
 */
#include "Platform/FileAccess.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

TUntypedFile::~TUntypedFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Returns false so that callers can write "return Fail(...)". An error of 0 becomes EIO, since 0
// means that nothing is pending.
bool TUntypedFile::Fail(int error) {
  pendingError_ = error != 0 ? error : EIO;
  return false;
}

bool TUntypedFile::OpenWith(const std::string& fileName, int flags) {
  if (fd_ >= 0) Close();
  int fd;
  do {
    fd = ::open(fileName.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // If fstat failed, st is still zeroed and not a directory, so errno is taken. It is saved
    // before close, which may change it.
    const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return Fail(error);
  }
  // Opened without blocking so that a FIFO cannot hold the caller up; reads and writes block as
  // usual afterwards.
  if ((flags & O_NONBLOCK) != 0) {
    const int status = ::fcntl(fd, F_GETFL);
    // Takes away only the non-blocking flag and keeps the other status flags.
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
      const int error = errno;
      ::close(fd);
      return Fail(error);
    }
  }
  fd_ = fd;
  return true;
}

bool TUntypedFile::OpenRead(const std::string& fileName) { return OpenWith(fileName, O_RDONLY | O_NONBLOCK); }

bool TUntypedFile::Create(const std::string& fileName) { return OpenWith(fileName, O_RDWR | O_CREAT | O_TRUNC); }

// Fails with EEXIST when the name is already there, instead of emptying the file as Create does.
bool TUntypedFile::CreateExclusive(const std::string& fileName) {
  return OpenWith(fileName, O_RDWR | O_CREAT | O_EXCL);
}

// Neither creates nor truncates: the file must exist, and bytes not overwritten stay.
bool TUntypedFile::OpenWrite(const std::string& fileName) { return OpenWith(fileName, O_WRONLY | O_NONBLOCK); }

bool TUntypedFile::Flush() {
  if (fd_ < 0) return Fail(EBADF);
  if (::fsync(fd_) != 0) return Fail(errno);
  return true;
}

// False means either another kind of file or a failure; only the pending error tells them apart.
bool TUntypedFile::IsRegular() {
  if (fd_ < 0) return Fail(EBADF);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return Fail(errno);
  return S_ISREG(st.st_mode);
}

bool TUntypedFile::Close() {
  if (fd_ < 0) return Fail(EBADF);
  const int fd = fd_;
  // Cleared first, so the object counts as closed whatever close reports.
  fd_ = -1;
  // After close() the descriptor is released even when it reports EINTR; never retry it.
  if (::close(fd) != 0 && errno != EINTR) return Fail(errno);
  return true;
}

int64_t TUntypedFile::BlockRead(void* buffer, int64_t count) {
  if (fd_ < 0) {
    Fail(EBADF);
    return -1;
  }
  if (count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  // One read may return less than asked, as pipes do: for 100 bytes it may bring 60, and the next
  // round asks for the other 40.
  while (done < count) {
    const ssize_t n = ::read(fd_, out + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      { Fail(errno); return -1; }
    }
    // The end of the file is no error; the caller sees a count smaller than it asked for.
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t TUntypedFile::BlockWrite(const void* buffer, int64_t count) {
  if (fd_ < 0) {
    Fail(EBADF);
    return -1;
  }
  if (count <= 0) return 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd_, in + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      { Fail(errno); return -1; }
    }
    // Without progress the loop would never end, so a write of 0 bytes counts as a failure.
    if (n == 0) { Fail(EIO); return -1; }
    done += n;
  }
  return done;
}

bool TUntypedFile::Seek(int64_t position) {
  if (fd_ < 0) return Fail(EBADF);
  if (position < 0) return Fail(EINVAL);
  // A position past the end is accepted; the file grows only when something is written there.
  if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) return Fail(errno);
  return true;
}

int64_t TUntypedFile::Position() {
  if (fd_ < 0) {
    Fail(EBADF);
    return -1;
  }
  const off_t p = ::lseek(fd_, 0, SEEK_CUR);
  if (p < 0) { Fail(errno); return -1; }
  return p;
}

int64_t TUntypedFile::Size() {
  if (fd_ < 0) {
    Fail(EBADF);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0) { Fail(errno); return -1; }
  return st.st_size;
}

// Reading the error also clears it, so each one is reported once.
int TUntypedFile::TakeError() {
  const int error = pendingError_;
  pendingError_ = 0;
  return error;
}

}  // namespace Platform
