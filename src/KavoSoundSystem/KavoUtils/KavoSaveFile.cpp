// The temporary file sits beside the target and not in a folder for temporary files because the
// rename is atomic only within one file system.

#include "KavoSaveFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>

#include "KavoStream.h"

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

// A device or pipe that exists is written in place, from content finished in memory.
bool WriteInPlace(const std::string& FileName, const TWrite& Write, std::string* Why) {
  TKavoStream content;
  if (!CallWrite(Write, content, Why)) return false;
  TKavoFileStream file(FileName, TKavoFileStream::TMode::WriteExisting);
  errno = 0;
  if (!file.IsOpen()) return ReportErrno(Why, "cannot open for writing", errno == 0 ? ENXIO : errno);
  if (!CopyInto(content, file)) return ReportErrno(Why, "write failed", errno);
  return true;
}

std::string TemporaryName(const std::string& FileName, int Attempt) {
  static std::atomic<uint32_t> counter{0};
  return FileName + ".saving-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(Attempt);
}

// A symbolic link is followed to the file it names, which is then replaced while the link stays
// (so /dev/stdout redirected into a file writes that file, and never replaces the link itself).
std::string LinkTarget(const std::string& FileName) {
  struct stat link {};
  if (::lstat(FileName.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return FileName;
  char* resolved = ::realpath(FileName.c_str(), nullptr);
  if (resolved == nullptr) return FileName;
  std::string target = resolved;
  std::free(resolved);
  return target;
}

// Creates a new file named after FileName with a suffix no other save uses at the same time.
std::unique_ptr<TKavoFileStream> CreateUniqueFile(const std::string& FileName, std::string& Created) {
  std::unique_ptr<TKavoFileStream> file;
  for (int attempt = 0; attempt < 100; ++attempt) {
    Created = TemporaryName(FileName, attempt);
    errno = 0;
    file = std::make_unique<TKavoFileStream>(Created, TKavoFileStream::TMode::CreateExclusive);
    if (file->IsOpen() || errno != EEXIST) break;
  }
  return file;
}

bool Save(const std::string& LinkOrFileName, const TWrite& Write, bool Direct, std::string* Why) {
  const std::string FileName = LinkTarget(LinkOrFileName);
  struct stat target {};
  const bool exists = ::stat(FileName.c_str(), &target) == 0;
  if (exists && !S_ISREG(target.st_mode)) {
    if (S_ISDIR(target.st_mode)) return ReportErrno(Why, "cannot write", EISDIR);
    return WriteInPlace(FileName, Write, Why);
  }

  // Built in memory first unless the caller asked otherwise: a failing build then never touches
  // the disk.
  TKavoStream content;
  if (!Direct && !CallWrite(Write, content, Why)) return false;

  std::string temporary;
  std::unique_ptr<TKavoFileStream> file = CreateUniqueFile(FileName, temporary);
  if (!file->IsOpen()) return ReportErrno(Why, "cannot create the temporary file", errno);

  std::string failure;
  errno = 0;
  bool ok = Direct ? CallWrite(Write, *file, &failure) : true;
  // A refused write is the reason even when the writer then gave up because of it.
  if (Direct ? file->Failed() : !CopyInto(content, *file)) {
    ok = false;
    failure = std::string("write failed: ") + std::strerror(errno != 0 ? errno : EIO);
  }
  // The saved file keeps the permissions of the one it replaces.
  if (ok && exists) ::chmod(temporary.c_str(), target.st_mode & 07777);
  errno = 0;
  if (!file->FlushAndClose() && ok) {
    ok = false;
    failure = std::string("flush failed: ") + std::strerror(errno != 0 ? errno : EIO);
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

bool SaveFileReplacing(const std::string& FileName, const TWrite& Write, std::string* Why) {
  return Save(FileName, Write, false, Why);
}

bool SaveFileReplacingDirect(const std::string& FileName, const TWrite& Write, std::string* Why) {
  return Save(FileName, Write, true, Why);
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
    std::unique_ptr<TKavoFileStream> file = CreateUniqueFile(beside, created);
    if (file->IsOpen()) {
      ::unlink(created.c_str());
      return file;
    }
    if (reason == 0) reason = errno;
  }
  ReportErrno(Why, "cannot create a scratch file", reason);
  return nullptr;
}
