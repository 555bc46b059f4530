// Build in memory, write a temporary file in the target's folder, flush it, rename it over the
// target. The rename is atomic within one file system, which is why the temporary file sits
// beside the target and not in a folder for temporary files.

#include "KavoSaveFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <vector>

#include "KavoStream.h"

namespace {

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= size_t(written);
  }
  return true;
}

}  // namespace

bool SaveFileReplacing(const std::string& FileName, const std::function<bool(TKavoStream&)>& Write) {
  TKavoStream content;
  try {
    if (!Write(content)) return false;
  } catch (const std::exception&) {
    return false;
  }
  const int32_t size = content.Size();
  std::vector<uint8_t> bytes(size_t(size > 0 ? size : 0));
  if (!bytes.empty() && content.ReadAt(0, bytes.data(), size) != size) return false;

  std::string temporary = FileName + ".saving-XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && std::rename(temporary.c_str(), FileName.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}
