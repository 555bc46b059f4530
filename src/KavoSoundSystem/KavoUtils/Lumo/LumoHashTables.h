#pragma once
// Typed forms of the thread-safe hash table: TLumoHashTable<TKey, TValue> keeps a key and a value
// as C++ objects in each slot. Keys are std::string (hashed by LumoHashString) or plain values
// whose bytes are their identity (hashed by LumoHashBytes and compared bytewise).
//   TLumoStringHashTable<TValue>: string keys;
//   TLumoStringStringHashTable: string keys and values.
// All concurrency, growth and deletion behaviour is that of TLumoThreadSafeHashTable. A value
// handed out by GetKeyValue is a copy of its own and stays valid after the key is deleted or the
// table grows.

#include "KavoUtils/Lumo/LumoThreadSafeHashTable.h"

#include <cstring>
#include <new>
#include <string>
#include <type_traits>

template <class TKey, class TValue> class TLumoHashTable : public TLumoThreadSafeHashTable {
  static constexpr bool StringKey = std::is_same_v<TKey, std::string>;
  static_assert(StringKey || (std::is_trivially_copyable_v<TKey> && std::has_unique_object_representations_v<TKey>),
                "keys are strings or values whose bytes are their identity");

  struct Cell {
    TKey Key;
    TValue Value;
  };
  // Slot data begins 12 bytes into a slot, and slots start at multiples of 16: the cell goes to the
  // first offset past the live flag where it is aligned.
  static_assert(alignof(Cell) <= 16);
  static constexpr TLumoInt32 CellOffset = [] {
    TLumoInt32 o = 1;
    while ((12 + o) % static_cast<TLumoInt32>(alignof(Cell)) != 0) ++o;
    return o;
  }();

  // Zero data (never initialized) and finalized data both read as not live.
  static bool& Live(void* Item) { return *static_cast<bool*>(Item); }
  static Cell& At(void* Item) { return *std::launder(reinterpret_cast<Cell*>(static_cast<unsigned char*>(Item) + CellOffset)); }
  static const Cell& At(const void* Item) { return At(const_cast<void*>(Item)); }

public:
  explicit TLumoHashTable(bool CacheLineAligned = false)
      : TLumoThreadSafeHashTable(CellOffset + static_cast<TLumoInt32>(sizeof(Cell)), CacheLineAligned) {}
  ~TLumoHashTable() override { FreeStates(); }

  bool GetKeyValue(const TKey& Key, TValue& Value) {
    if constexpr (std::is_same_v<TValue, std::string>) Value.clear();
    return TLumoThreadSafeHashTable::GetKeyValue(&Key, &Value);
  }
  bool SetKeyValue(const TKey& Key, const TValue& Value) { return TLumoThreadSafeHashTable::SetKeyValue(&Key, &Value); }
  bool DeleteKey(const TKey& Key) { return TLumoThreadSafeHashTable::DeleteKey(&Key); }

  void InitializeItem(void* Item) override {
    new (static_cast<unsigned char*>(Item) + CellOffset) Cell{};
    Live(Item) = true;
  }
  void FinalizeItem(void* Item) override {
    if (!Live(Item)) return;
    At(Item).~Cell();
    Live(Item) = false;
  }
  void CopyItem(const void* Source, void* Destination) override { At(Destination) = At(Source); }
  void GetKey(const void* Item, void* Key) override { *static_cast<TKey*>(Key) = At(Item).Key; }
  void SetKey(void* Item, const void* Key) override { At(Item).Key = *static_cast<const TKey*>(Key); }
  void GetValue(const void* Item, void* Value) override { *static_cast<TValue*>(Value) = At(Item).Value; }
  void SetValue(void* Item, const void* Value) override { At(Item).Value = *static_cast<const TValue*>(Value); }
  TLumoUInt32 HashKey(const void* Key) override {
    if constexpr (StringKey)
      return LumoHashString(*static_cast<const std::string*>(Key));
    else
      return LumoHashBytes(Key, sizeof(TKey));
  }
  bool CompareKey(const void* Item, const void* Key) override {
    if constexpr (StringKey)
      return At(Item).Key == *static_cast<const std::string*>(Key);
    else
      return std::memcmp(&At(Item).Key, Key, sizeof(TKey)) == 0;
  }
};

template <class TValue> using TLumoStringHashTable = TLumoHashTable<std::string, TValue>;
using TLumoStringStringHashTable = TLumoHashTable<std::string, std::string>;
