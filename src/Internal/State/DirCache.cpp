/*
 * Keeps records about files in memory, loads them from dircache.dat in InitDirCache and writes
 * them back in DoneDirCache. GetDirCacheItem returns a record only while age and size still match,
 * and otherwise marks it invalid; PutDirCacheItem overwrites the record with the same key, else
 * reuses an invalid one, else appends. All of this works on one shared TDirCacheState, and each
 * function that uses it holds Lock throughout, so the state's own methods expect the lock to be
 * held already. The file name comparison at the end does not use the cache.
 */
#include "Internal/State/DirCache.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Internal/State/GlobalsSettings.h"
#include "KavoUtils/KavoSaveFile.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoUtils.h"

namespace DirCache {

namespace {

// Byte 0 is the valid flag and the first text starts at 1, so each text field spans 256 bytes (257
// - 1 and 513 - 257): a length byte and room for 255 characters. The last field, Age, ends at 519
// + 4 = 523. Moving an offset changes the file format.
constexpr int32_t DirCacheTitleOffset = 257, DirCacheKindOffset = 513, DirCacheTypeOffset = 514,
                  DirCacheSizeOffset = 515, DirCacheAgeOffset = 519;

// Longer text is cut to DirCacheTextSize bytes. Bytes after a shorter text are not touched; they
// are zero because Encode starts from a cleared array.
void DirCachePutText(std::array<uint8_t, DirCacheItemSize>& Bytes, int32_t At, const std::string& Text) {
  const size_t n = std::min<size_t>(Text.size(), DirCacheTextSize);
  Bytes[size_t(At)] = uint8_t(n);
  std::memcpy(Bytes.data() + At + 1, Text.data(), n);
}

// A length byte is at most 255, so even a damaged record is read no further than its own field:
// for the title, 257 + 255 = 512, just before the kind.
std::string DirCacheGetText(const std::array<uint8_t, DirCacheItemSize>& Bytes, int32_t At) {
  return std::string(reinterpret_cast<const char*>(Bytes.data()) + At + 1, Bytes[size_t(At)]);
}

// Writes the lowest byte first on any host; -2 becomes FE FF FF FF. The unsigned copy keeps the
// shifts free of sign extension.
void DirCachePutInt(std::array<uint8_t, DirCacheItemSize>& Bytes, int32_t At, int32_t Value) {
  const auto v = uint32_t(Value);
  for (int32_t i = 0; i < 4; ++i) Bytes[size_t(At + i)] = uint8_t(v >> (8 * i));
}

int32_t DirCacheGetInt(const std::array<uint8_t, DirCacheItemSize>& Bytes, int32_t At) {
  uint32_t v = 0;
  for (int32_t i = 0; i < 4; ++i) v |= uint32_t(Bytes[size_t(At + i)]) << (8 * i);
  return int32_t(v);
}

// The entries in insertion order, with an index from the upper-cased key to the positions that
// carry it (the first is the one that counts) and the positions of the invalid records, so that
// neither lookups nor slot reuse walk the whole list.
struct TDirCacheState {
  std::mutex Lock;
  bool Initialized = false;
  std::string FileName;
  std::vector<std::pair<std::string, TDirCacheItem>> Entries;
  // Positions stay correct because entries are never removed one by one, only overwritten in place
  // or cleared together with both indexes.
  std::unordered_map<std::string, std::set<size_t>> ByKey;
  std::set<size_t> Invalid;

  void Reset() {
    Entries.clear();
    ByKey.clear();
    Invalid.clear();
  }
  // Gives the lowest position for the key, ignoring case. A key can have several positions, since
  // InitDirCache appends what it reads without looking for duplicates.
  std::optional<size_t> Find(std::string_view Key) const {
    const auto it = ByKey.find(KavoUtils::UpperCase(Key));
    if (it == ByKey.end() || it->second.empty()) return std::nullopt;
    return *it->second.begin();
  }
  // Has to follow each change of an entry's Valid flag; otherwise PutDirCacheItem could overwrite
  // a valid record or pass over a free one.
  void SetValidity(size_t Index) {
    if (Entries[Index].second.Valid)
      Invalid.erase(Index);
    else
      Invalid.insert(Index);
  }
  void Append(std::string Key, TDirCacheItem Item) {
    const size_t index = Entries.size();
    // Indexed before the key is moved into Entries, after which its contents can no longer be
    // relied on.
    ByKey[KavoUtils::UpperCase(Key)].insert(index);
    Entries.emplace_back(std::move(Key), std::move(Item));
    SetValidity(index);
  }
  // Removes the position under the old key before adding it under the new one. When both keys
  // match apart from case, the position ends up where it was and only the stored spelling changes.
  void Rekey(size_t Index, std::string_view Key) {
    const std::string oldUpper = KavoUtils::UpperCase(Entries[Index].first);
    auto it = ByKey.find(oldUpper);
    if (it != ByKey.end()) {
      it->second.erase(Index);
      if (it->second.empty()) ByKey.erase(it);
    }
    Entries[Index].first = std::string(Key);
    ByKey[KavoUtils::UpperCase(Key)].insert(Index);
  }
};

TDirCacheState& DirCacheState() {
  static TDirCacheState state;
  return state;
}

// Cuts the texts as Encode would, so a record reads the same before and after a save and reload.
TDirCacheItem DirCacheTrimmed(const TDirCacheItem& Item) {
  TDirCacheItem copy = Item;
  if (copy.TrackerName.size() > size_t(DirCacheTextSize)) copy.TrackerName.resize(DirCacheTextSize);
  if (copy.Title.size() > size_t(DirCacheTextSize)) copy.Title.resize(DirCacheTextSize);
  return copy;
}

}  // namespace

std::array<uint8_t, DirCacheItemSize> TDirCacheItem::Encode() const {
  std::array<uint8_t, DirCacheItemSize> bytes{};
  bytes[0] = Valid ? 1 : 0;
  DirCachePutText(bytes, 1, TrackerName);
  DirCachePutText(bytes, DirCacheTitleOffset, Title);
  bytes[DirCacheKindOffset] = Kind;
  bytes[DirCacheTypeOffset] = TrackType;
  DirCachePutInt(bytes, DirCacheSizeOffset, Size);
  DirCachePutInt(bytes, DirCacheAgeOffset, Age);
  return bytes;
}

TDirCacheItem TDirCacheItem::Decode(const std::array<uint8_t, DirCacheItemSize>& Bytes) {
  TDirCacheItem item;
  item.Valid = Bytes[0] != 0;
  item.TrackerName = DirCacheGetText(Bytes, 1);
  item.Title = DirCacheGetText(Bytes, DirCacheTitleOffset);
  item.Kind = Bytes[DirCacheKindOffset];
  item.TrackType = Bytes[DirCacheTypeOffset];
  item.Size = DirCacheGetInt(Bytes, DirCacheSizeOffset);
  item.Age = DirCacheGetInt(Bytes, DirCacheAgeOffset);
  return item;
}

std::string CacheFileName() {
  TDirCacheState& s = DirCacheState();
  std::lock_guard guard(s.Lock);
  return s.FileName;
}

bool Initialized() {
  TDirCacheState& s = DirCacheState();
  std::lock_guard guard(s.Lock);
  return s.Initialized;
}

void InitDirCache(const std::string& CacheFolder) {
  TDirCacheState& s = DirCacheState();
  std::lock_guard guard(s.Lock);
  s.Reset();
  // Set before the file is looked at: a missing file, a wrong tag or a different record size still
  // leaves a usable, empty cache.
  s.Initialized = true;
  s.FileName = CacheFolder + "dircache.dat";
  if (!KavoUtils::FileExists(s.FileName)) return;
  TKavoFileStream file(s.FileName);
  std::array<char, 4> tag{};
  if (file.Read(tag.data(), 4) != 4 || tag != DirCacheTag) return;
  if (int32_t(file.ReadDWord()) != DirCacheItemSize) return;
  // ReadString never allocates more than the bytes left, and each entry consumes at least its
  // length word, so a damaged file ends the loop after at most its size in steps.
  while (file.Position() < file.Size()) {
    std::string key = file.ReadString();
    std::array<uint8_t, DirCacheItemSize> bytes{};
    // A record cut off at the end of the file is dropped, and the entries read before it are kept.
    if (file.Read(bytes.data(), DirCacheItemSize) != DirCacheItemSize) break;
    s.Append(std::move(key), TDirCacheItem::Decode(bytes));
  }
}

void DoneDirCache() {
  TDirCacheState& s = DirCacheState();
  std::lock_guard guard(s.Lock);
  // A second call stops here, so it cannot replace the saved file with an empty list.
  if (!s.Initialized) return;
  if (Globals::DoSaveDirCache) {
    // Written whole beside the old file first: a full disk leaves the last good cache in place.
    SaveFileReplacing(s.FileName, [&s](TKavoStream& out) {
      if (out.Write(DirCacheTag.data(), 4) != 4 || out.WriteDWord(DirCacheItemSize) != 4) return false;
      // Invalid records are written too, with their flag, so their slots can be reused after the
      // next load.
      for (const auto& [key, item] : s.Entries) {
        const auto bytes = item.Encode();
        if (out.WriteDataString(key) != int32_t(4 + key.size())) return false;
        if (out.Write(bytes.data(), DirCacheItemSize) != DirCacheItemSize) return false;
      }
      return true;
    });
  }
  s.Reset();
  s.Initialized = false;
}

void ClearDirCache() {
  TDirCacheState& s = DirCacheState();
  std::lock_guard guard(s.Lock);
  // Only the entries go; the file name and the initialized state remain, and the file on disk is
  // not touched here.
  if (s.Initialized) s.Reset();
}

std::optional<TDirCacheItem> GetDirCacheItem(std::string_view FileName, int32_t Age, int32_t Size) {
  TDirCacheState& s = DirCacheState();
  std::lock_guard guard(s.Lock);
  if (!s.Initialized) return std::nullopt;
  const auto index = s.Find(FileName);
  if (!index) return std::nullopt;
  TDirCacheItem& item = s.Entries[*index].second;
  if (item.Age == Age && item.Size == Size && item.Valid) return item;
  // The stale record stays in the list, but its slot is now free for another file. With Size 500
  // stored, asking for 600 invalidates it, and a later request for 500 misses as well.
  item.Valid = false;
  s.SetValidity(*index);
  return std::nullopt;
}

void PutDirCacheItem(std::string_view FileName, const TDirCacheItem& Item) {
  TDirCacheState& s = DirCacheState();
  std::lock_guard guard(s.Lock);
  if (!s.Initialized) return;
  std::optional<size_t> index = s.Find(FileName);
  // With entry 0 valid and entry 1 invalid, a new key takes position 1 and the count stays at 2,
  // which keeps the list from growing while free slots exist.
  if (!index && !s.Invalid.empty()) index = *s.Invalid.begin();
  if (!index) {
    s.Append(std::string(FileName), DirCacheTrimmed(Item));
    return;
  }
  s.Rekey(*index, FileName);
  s.Entries[*index].second = DirCacheTrimmed(Item);
  // The slot may have been invalid until now; this takes it off the free list, or puts it there if
  // the new item is itself invalid.
  s.SetValidity(*index);
}

int32_t DirCacheCount() {
  TDirCacheState& s = DirCacheState();
  std::lock_guard guard(s.Lock);
  return int32_t(s.Entries.size());
}

}  // namespace DirCache

namespace Globals {

// Only ASCII letters are folded; bytes from 128 up, such as those of UTF-8 sequences, pass
// unchanged.
uint8_t NormalizeFileNameCharForCompare(uint8_t C) {
  if (C == '\\') return '/';
  if (C >= 'a' && C <= 'z') return uint8_t(C - 'a' + 'A');
  return C;
}

// Orders names by normalized bytes, so "a\B" and "A/b" give 0. If one name is the start of the
// other, the shorter sorts first: "AB" before "abc". Comparing as uint8_t places bytes from 128 up
// after ASCII, whether or not char is signed.
int32_t CompareFileNames(std::string_view A, std::string_view B) {
  if (A == B) return 0;
  const size_t n = std::min(A.size(), B.size());
  for (size_t i = 0; i < n; ++i) {
    const uint8_t a = NormalizeFileNameCharForCompare(uint8_t(A[i]));
    const uint8_t b = NormalizeFileNameCharForCompare(uint8_t(B[i]));
    if (a != b) return a < b ? -1 : 1;
  }
  if (A.size() == B.size()) return 0;
  return A.size() < B.size() ? -1 : 1;
}

}  // namespace Globals
