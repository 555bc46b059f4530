#pragma once
// TEnginePluginList: the older in-process catalogue of internal plug-in library files with its
// cache "plugincache.dat". Start-up creates the global list and loads the cache; nothing else reads
// it. The folder pass and the cache writer define how a cache came about.
//
// Cache file (little-endian; a string is an int32 byte count and the bytes):
//   "QXPC", int32 1, int32 item count, then per item: FileName (string), Size (int32),
//   Time (int32), Flags (1 byte: 16 effect, 17 instrument, 0 not an internal plug-in),
//   Code (int32), Name (string), Vendor (string).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KavoUtils/KavoStringTree.h"

class TKavoStream;
namespace Platform {
struct TDirectoryEntry;
}

struct TEnginePluginListItem {
  bool Found = false;
  std::string FileName;
  int32_t Size = -1;
  int32_t Time = -1;
  uint8_t Flags = 0;
  int32_t Code = 0;
  std::string Name;
  std::string Vendor;
};

class TEnginePluginList {
public:
  TEnginePluginList() = default;
  TEnginePluginList(const TEnginePluginList&) = delete;
  TEnginePluginList& operator=(const TEnginePluginList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  TEnginePluginListItem* GetItem(int32_t Index);
  // Appends a new item; the name index is not updated.
  TEnginePluginListItem* NewClass();
  void RebuildStringTree();
  // Appends the cache's items; true only when every counted item was read.
  bool LoadCache(TKavoStream* Stream);
  bool LoadCacheFile(const std::string& FileName);
  bool SaveCache(TKavoStream* Stream);
  bool SaveCacheFile(const std::string& FileName);
  void AddRecursiveDirectory(std::string Dir, const std::string& Mask);
  void AddFile(const std::string& FileName, const Platform::TDirectoryEntry& Entry);
  // Drops every item not Found, then rebuilds the name index.
  void Cleanup();

private:
  std::vector<std::unique_ptr<TEnginePluginListItem>> Items;
  TKavoStringTree NameIndex;
};

extern std::unique_ptr<TEnginePluginList> PluginList;
void InitPlugins();
void DonePlugins();
