#pragma once
// Reading the entries of one folder, one at a time, with what the directory search needs to know
// of each: its kind, whether its owner may write it, its size and modification time. Matching
// names against a mask and choosing by attributes is left to the caller.

#include <cstdint>
#include <string>

namespace Platform {

struct TDirectoryEntry {
  std::string Name;             // without the folder
  bool IsDirectory = false;     // a symbolic link counts as what it points to
  bool IsRegular = false;
  bool OwnerWritable = false;
  int64_t Size = 0;             // bytes; 0 for directories
  int64_t ModificationTime = 0; // seconds since 1970-01-01 UTC
};

class TDirectorySearch {
public:
  TDirectorySearch() = default;
  ~TDirectorySearch();
  TDirectorySearch(const TDirectorySearch&) = delete;
  TDirectorySearch& operator=(const TDirectorySearch&) = delete;

  // Starts reading a folder (closing one that was open); 0 on success, else an errno value.
  int Open(const std::string& folder);
  // The next entry, "." and ".." included; false at the end or when nothing is open. Entries
  // that vanish between listing and inspection are skipped.
  bool Next(TDirectoryEntry& entry);
  void Close();
  bool IsOpen() const { return dir_ != nullptr; }

private:
  void* dir_ = nullptr;  // DIR*
};

}  // namespace Platform
