/*
 * Walks one folder with readdir and fills an entry from each name's file status; Open, Close and
 * the destructor all release the stream held before, so an object has at most one folder open.
 */
#include "Platform/DirectorySearch.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace Platform {

TDirectorySearch::~TDirectorySearch() { Close(); }

int TDirectorySearch::Open(const std::string& folder) {
  Close();
  DIR* dir = ::opendir(folder.c_str());
  // The caller reads 0 as success, so a failure must not return an errno of 0.
  if (dir == nullptr) return errno != 0 ? errno : ENOENT;
  dir_ = dir;
  return 0;
}

bool TDirectorySearch::Next(TDirectoryEntry& entry) {
  if (dir_ == nullptr) return false;
  DIR* dir = static_cast<DIR*>(dir_);
  for (;;) {
    const dirent* found = ::readdir(dir);
    if (found == nullptr) return false;
    struct stat st {};
    // A link is taken as what it points to; a dangling one as the link itself.
    if (::fstatat(::dirfd(dir), found->d_name, &st, 0) != 0 &&
        ::fstatat(::dirfd(dir), found->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;
    }
    entry.Name = found->d_name;
    entry.IsDirectory = S_ISDIR(st.st_mode);
    entry.IsRegular = S_ISREG(st.st_mode);
    entry.OwnerWritable = (st.st_mode & S_IWUSR) != 0;
    // Devices, FIFOs and sockets get 0 too, not only directories.
    entry.Size = entry.IsRegular ? static_cast<int64_t>(st.st_size) : 0;
    entry.ModificationTime = static_cast<int64_t>(st.st_mtime);
    return true;
  }
}

void TDirectorySearch::Close() {
  if (dir_ != nullptr) ::closedir(static_cast<DIR*>(dir_));
  // Cleared so that a second Close, or the destructor after it, does not close the stream twice.
  dir_ = nullptr;
}

}  // namespace Platform
