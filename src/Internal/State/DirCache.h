#pragma once
// The directory cache: what the browser pages' check threads found out about each file (its
// format, program and title), keyed by the file's full path, so that a folder shown again need not
// be identified again. An entry counts only while the file's size and age are those recorded. It
// can be kept across runs in "dircache.dat" in the user's data folder.
//
// One lock inside the cache orders the check threads against the main loop's invalidations and
// clears; lookups therefore hand out copies, never pointers into the cache.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace DirCache {

enum TFileType : uint8_t {
  ftUNKNOWN = 0,
  ftDIRECTORY = 1,
  ftLIBRARY = 2,
  ftSAMPLE = 3,
  ftSAMPLEUNKNOWN = 4,
  ftINSTRUMENT = 5,
  ftINSTRUMENTUNKNOWN = 6,
  ftSOUNDBANK = 7,
  ftADLIBBANK = 8,
};

// The record as the file stores it: valid byte, two length-prefixed texts of up to 255 bytes, kind,
// track type, size and age (signed 32-bit little-endian): 523 bytes.
constexpr int32_t DirCacheItemSize = 523;
constexpr int32_t DirCacheTextSize = 255;
constexpr std::array<char, 4> DirCacheTag{'Q', 'X', 'D', 'C'};

struct TDirCacheItem {
  bool Valid = false;
  std::string TrackerName, Title;  // at most 255 bytes each; longer texts are cut when encoded
  uint8_t Kind = ftUNKNOWN;
  uint8_t TrackType = 0;
  int32_t Size = 0;
  int32_t Age = 0;

  std::array<uint8_t, DirCacheItemSize> Encode() const;
  static TDirCacheItem Decode(const std::array<uint8_t, DirCacheItemSize>& Bytes);
};

// The cache file's full path (set by InitDirCache).
std::string CacheFileName();
bool Initialized();

// Creates the cache and reads CacheFolder + "dircache.dat" when it is there (a wrong tag or record
// size: ignored; a truncated file: every whole entry before the break).
void InitDirCache(const std::string& CacheFolder);
// Writes the cache file when Globals::DoSaveDirCache is set (replacing the old file only when the
// whole new one was written), then empties and closes the cache.
void DoneDirCache();
void ClearDirCache();
// The record stored under FileName (case-insensitive, first match) when its age and size are these
// and it is valid; a record whose age or size differs is marked invalid and none is answered.
std::optional<TDirCacheItem> GetDirCacheItem(std::string_view FileName, int32_t Age, int32_t Size);
// Stores Item under FileName: over the matching entry (whose key takes this spelling), else in the
// first invalid slot, else in a new entry.
void PutDirCacheItem(std::string_view FileName, const TDirCacheItem& Item);
// The number of entries, valid or not.
int32_t DirCacheCount();

}  // namespace DirCache

namespace Globals {

// The ordering of the browser lists: position by position on the mapped characters (unsigned), a
// prefix first; -1, 0 or 1.
int32_t CompareFileNames(std::string_view A, std::string_view B);
// "\" becomes "/", a..z become A..Z, every other byte stays.
uint8_t NormalizeFileNameCharForCompare(uint8_t C);

}  // namespace Globals
