#pragma once
// Untyped file access: an open file addressed in bytes, with block reads and writes, seek,
// position and size. Errors are not thrown: a failing call records a pending error code that
// the caller fetches and clears with TakeError(), and every call reports its own failure in its
// result as well (false, -1 or a short count).

#include <cstdint>
#include <string>

namespace Platform {

class TUntypedFile {
public:
  TUntypedFile() = default;
  ~TUntypedFile();
  TUntypedFile(const TUntypedFile&) = delete;
  TUntypedFile& operator=(const TUntypedFile&) = delete;

  // Opens an existing file for reading only. Closes a file that was open before. A FIFO opens at
  // once even without a writer (reading it then ends at once).
  bool OpenRead(const std::string& fileName);
  // Creates the file, or truncates an existing one to 0 bytes, open for reading and writing.
  bool Create(const std::string& fileName);
  // Creates a file that must not exist yet (EEXIST otherwise), open for reading and writing.
  bool CreateExclusive(const std::string& fileName);
  // Opens an existing file for writing without truncating it: for devices and pipes. A FIFO
  // without a reader fails at once (ENXIO) instead of waiting for one.
  bool OpenWrite(const std::string& fileName);
  // Forces the written bytes to the disk (fsync).
  bool Flush();
  // Whether the open file is a regular file (not a pipe, socket or device).
  bool IsRegular();
  // Closes the file; false (and a pending error) when no file was open or closing failed.
  bool Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Reads up to count bytes at the file position; returns the number read (fewer only at the
  // end of the file), or -1 on an error (a file that is not open included).
  int64_t BlockRead(void* buffer, int64_t count);
  // Writes count bytes at the file position; returns the number written, or -1 on an error.
  int64_t BlockWrite(const void* buffer, int64_t count);
  // Moves the file position to an absolute byte offset (0 or more).
  bool Seek(int64_t position);
  // The file position and the file size, or -1 on an error.
  int64_t Position();
  int64_t Size();

  // The pending error (an errno value, 0 when there is none); fetching it clears it.
  int TakeError();

private:
  bool Fail(int error);
  bool OpenWith(const std::string& fileName, int flags);

  int fd_ = -1;
  int pendingError_ = 0;
};

}  // namespace Platform
