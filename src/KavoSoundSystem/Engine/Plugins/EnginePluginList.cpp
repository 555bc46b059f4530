/*
 * Keeps a list of plug-in files that is filled from a cache stream or by a folder pass. LoadCache
 * brings items in with Found unset; AddFile then confirms those whose size and time still match,
 * and opens the plug-in only for new or changed files. SaveCache first drops what no pass has
 * confirmed, so a cache that is loaded and saved with no pass between is written with no items.
 * NameIndex maps the upper-case file name to a position in Items and has to be rebuilt when
 * positions shift.
 */
#include "Engine/Plugins/EnginePluginList.h"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Platform/DirectorySearch.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EnginePluginScanner.h"
#include "Engine/EngineUtils.h"
#include "KavoUtils/KavoSaveFile.h"
#include "KavoUtils/KavoStream.h"

std::unique_ptr<TEnginePluginList> PluginList;

namespace {

constexpr uint8_t PluginListSignature[8] = {'Q', 'X', 'P', 'C', 1, 0, 0, 0};

std::string PluginListUpper(std::string Text) {
  // toupper takes only unsigned char values and EOF, so a char that may be negative, such as a
  // byte of a UTF-8 name, is cast first.
  for (char& c : Text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return Text;
}

// Fields of the cache; each read reports whether it arrived whole, and a string's length is
// bounded by the bytes left.
struct TPluginListReader {
  TKavoStream& Stream;
  bool Int32(int32_t& Value) {
    uint8_t b[4];
    if (Stream.Read(b, 4) != 4) return false;
    // The lowest byte comes first: 2C 01 00 00 gives 44 + 1 * 256 = 300. The casts keep a high top
    // byte from being shifted into the sign bit of an int.
    Value = static_cast<int32_t>(b[0] | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
                                 static_cast<uint32_t>(b[3]) << 24);
    return true;
  }
  bool Byte(uint8_t& Value) { return Stream.Read(&Value, 1) == 1; }
  bool Text(std::string& Value) {
    int32_t length = 0;
    // Checked before the string is sized, so that a damaged length cannot ask for a huge block:
    // with 10 bytes left, a length of 11 is refused.
    if (!Int32(length) || length < 0 || length > Stream.Size() - Stream.Position()) return false;
    Value.assign(static_cast<size_t>(length), '\0');
    return length == 0 || Stream.Read(Value.data(), length) == length;
  }
};

}  // namespace

TEnginePluginListItem* TEnginePluginList::GetItem(int32_t Index) {
  return Index >= 0 && Index < Count() ? Items[static_cast<size_t>(Index)].get() : nullptr;
}

// The returned pointer stays valid while the list grows, since Items holds owning pointers;
// Cleanup may free the item.
TEnginePluginListItem* TEnginePluginList::NewClass() {
  Items.push_back(std::make_unique<TEnginePluginListItem>());
  return Items.back().get();
}

void TEnginePluginList::RebuildStringTree() {
  NameIndex.Clear();
  for (int32_t i = 0; i < Count(); ++i)
    NameIndex.Add(PluginListUpper(Items[static_cast<size_t>(i)]->FileName), static_cast<uint64_t>(i), true);
}

bool TEnginePluginList::LoadCache(TKavoStream* Stream) {
  if (!Stream || Stream->Size() == 0) return false;
  uint8_t signature[8];
  if (Stream->Read(signature, 8) != 8) return false;
  // The comparison covers the bytes before the first zero of each side: "QXPC" and the byte 1.
  if (std::memcmp(signature, PluginListSignature, 5) != 0) return false;
  TPluginListReader in{*Stream};
  int32_t count = 0;
  if (!in.Int32(count)) return false;
  bool complete = true;
  for (; count >= 1 && Stream->Position() < Stream->Size(); --count) {
    TEnginePluginListItem& item = *NewClass();
    if (!in.Text(item.FileName) || !in.Int32(item.Size) || !in.Int32(item.Time) || !in.Byte(item.Flags) ||
        !in.Int32(item.Code) || !in.Text(item.Name) || !in.Text(item.Vendor)) {
      complete = false;
      break;
    }
  }
  // Also done after a failed read, so that the items before it can be found by name.
  RebuildStringTree();
  // A stream that ends after 2 of 3 items leaves count at 1 and gives false, yet both items stay
  // listed.
  return complete && count <= 0;
}

bool TEnginePluginList::LoadCacheFile(const std::string& FileName) {
  TKavoFileStream file(FileName);
  if (!file.IsOpen()) return false;
  TKavoStream stream;
  stream.Assign(file);
  // LoadCache reads from the current position, which has to be that of the signature.
  stream.Seek(0);
  return LoadCache(&stream);
}

bool TEnginePluginList::SaveCache(TKavoStream* Stream) {
  if (!Stream) return false;
  // Must precede Count() below, so that the count written matches the items that follow.
  Cleanup();
  bool ok = Stream->Write(PluginListSignature, 8) == 8 && Stream->WriteLongInt(Count()) == 4;
  const auto text = [&](const std::string& Value) {
    ok = ok && Stream->WriteLongInt(static_cast<int32_t>(Value.size())) == 4;
    if (!Value.empty()) Stream->Write(Value.data(), static_cast<int32_t>(Value.size()));
  };
  for (const auto& item : Items) {
    text(item->FileName);
    ok = ok && Stream->WriteLongInt(item->Size) == 4 && Stream->WriteLongInt(item->Time) == 4 &&
         Stream->WriteByte(item->Flags) == 1 && Stream->WriteLongInt(item->Code) == 4;
    text(item->Name);
    text(item->Vendor);
  }
  return ok;
}

bool TEnginePluginList::SaveCacheFile(const std::string& FileName) {
  return SaveFileReplacing(FileName, [this](TKavoStream& file) { return SaveCache(&file); });
}

void TEnginePluginList::AddRecursiveDirectory(std::string Dir, const std::string& Mask) {
  // An empty Dir becomes "/", the root folder.
  if (Dir.empty() || Dir.back() != '/') Dir += '/';
  std::vector<std::string> folders;
  Platform::TDirectorySearch search;
  if (search.Open(Dir) != 0) return;
  Platform::TDirectoryEntry entry;
  while (search.Next(entry)) {
    if (entry.Name == "." || entry.Name == "..") continue;
    // Folders are entered whatever their name; Mask applies to file names only.
    if (entry.IsDirectory)
      folders.push_back(Dir + entry.Name);
    else if (fnmatch(Mask.c_str(), entry.Name.c_str(), 0) == 0)
      AddFile(Dir + entry.Name, entry);
  }
  for (const std::string& folder : folders) AddRecursiveDirectory(folder, Mask);
}

void TEnginePluginList::AddFile(const std::string& FileName, const Platform::TDirectoryEntry& Entry) {
  const std::string key = PluginListUpper(FileName);
  const auto size = static_cast<int32_t>(Entry.Size);
  const int32_t time = PluginScanPackTime(Entry.ModificationTime);
  uint64_t index = 0;
  TEnginePluginListItem* item = NameIndex.Find(key, index) ? GetItem(static_cast<int32_t>(index)) : nullptr;
  if (item && item->Size == size && item->Time == time) {
    item->Found = true;
    return;
  }
  if (!item) {
    item = NewClass();
    NameIndex.Add(key, static_cast<uint64_t>(Count() - 1), true);
  }
  item->FileName = FileName;
  item->Size = size;
  item->Time = time;
  item->Found = false;
  try {
    // The slot lives only inside this try block, so what the item needs is copied out of it here.
    TEnginePlugin slot;
    item->Found = slot.Init(FileName);
    if (item->Found && slot.Kind == eptQXP && slot.QXPHost && slot.QXPHost->Plugin) {
      item->Code = slot.Code;
      item->Name = slot.Name.empty() ? key : slot.Name;
      PQXPPlugin plugin = slot.QXPHost->Plugin;
      int32_t length = 0;
      // The first call, without a buffer, asks for the length; the second fills Vendor, already
      // sized to it.
      plugin->GetVendorName(plugin, nullptr, &length);
      item->Vendor.assign(static_cast<size_t>(std::max(0, length)), '\0');
      if (length > 0) plugin->GetVendorName(plugin, item->Vendor.data(), &length);
      item->Flags = slot.IsInstrument ? 17 : 16;
    } else if (item->Found) {
      item->Name = key;
      item->Flags = 0;
    }
  } catch (...) {
    // The item stays listed until the next Cleanup drops it.
    item->Found = false;
  }
}

void TEnginePluginList::Cleanup() {
  Items.erase(std::remove_if(Items.begin(), Items.end(), [](const auto& item) { return !item->Found; }), Items.end());
  // Erasing item 1 of 0 to 2 moves item 2 to position 1, while the index still says 2.
  RebuildStringTree();
}

void InitPlugins() {
  // A repeated call keeps the existing list and its items.
  if (PluginList) return;
  EngineUtils::AddLog("Initializing general plugin host engine...");
  PluginList = std::make_unique<TEnginePluginList>();
}

void DonePlugins() {
  if (!PluginList) return;
  EngineUtils::AddLog("Deinitializing general plugin host engine...");
  PluginList.reset();
}
