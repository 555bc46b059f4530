#pragma once
// A concurrent open-addressing hash table with double hashing over a power-of-two number of slots.
// Each slot holds DataSize bytes (key and value together) after a 12-byte head: a reader/writer
// lock word, a status (0 empty, 1 used, -1 deleted) and the key's hash code. How keys and values
// are laid out, copied, released, hashed and compared is left to nine virtual item operations,
// which do nothing here; the typed tables of LumoHashTables.h fill them in.
//
// The slots live in a state (one slot array with its size, mask and count). Operations take a
// reference on the current state and lock only the slot they read or write. A grow builds a state
// of twice the size, copies the used slots, publishes it, and gives up the old one, which the last
// operation still on it frees. A generation number tells a set or delete that a grow began while
// it worked, so it does its work again on the new state; lookups may answer from the old one.
//
// Lock order: the grow lock, then the state-list lock, then one slot's lock word.
//
// C++ calls no override from a constructor or destructor: the slots of the first state reach a
// subclass zero-filled rather than initialized (FinalizeItem must accept zero data and data it has
// finalized before), and a subclass whose data owns something calls FreeStates() in its own
// destructor.

#include "KavoUtils/Lumo/LumoAtomic.h"

#include <string_view>

struct TLumoThreadSafeHashTableState {
  TLumoThreadSafeHashTableState* Previous;
  TLumoThreadSafeHashTableState* Next;
  TLumoInt32 ReferenceCounter;  // 1 while current, plus 1 per operation working on it
  TLumoInt32 Generation;
  TLumoInt32 Size;  // slots: a power of two, at least 16
  TLumoInt32 Mask;
  TLumoInt32 LogSize;
  TLumoInt32 Count;  // used slots
  void* Items;       // nil once the state is freed
  // Held while a set reuses a deleted slot: such sets of one key must not land in two slots.
  TLumoInt32 ReuseLock;
};
using PLumoThreadSafeHashTableState = TLumoThreadSafeHashTableState*;

struct TLumoThreadSafeHashTableItem {
  TLumoInt32 Lock;
  TLumoInt32 Status;  // 0 empty (never used in this state), 1 used, -1 deleted
  TLumoUInt32 HashCode;
  void* Data() { return reinterpret_cast<unsigned char*>(this) + 12; }
};
using PLumoThreadSafeHashTableItem = TLumoThreadSafeHashTableItem*;

class TLumoThreadSafeHashTable {
public:
  // DataSize 0 or more (std::invalid_argument otherwise). Slots are DataSize + 16 bytes rounded
  // up to a multiple of 16 (of 64 with CacheLineAligned). The first state takes about 4 KiB.
  TLumoThreadSafeHashTable(TLumoInt32 DataSize, bool CacheLineAligned);
  TLumoThreadSafeHashTable(const TLumoThreadSafeHashTable&) = delete;
  TLumoThreadSafeHashTable& operator=(const TLumoThreadSafeHashTable&) = delete;
  virtual ~TLumoThreadSafeHashTable();

  // True with the stored value copied to Value; false, Value untouched, when the key is absent.
  bool GetKeyValue(const void* Key, void* Value);
  // Inserts the key or replaces its value; grows the table when needed. Returns true.
  // std::bad_alloc when a grow cannot get its slot array (the table stays as it was).
  bool SetKeyValue(const void* Key, const void* Value);
  // True when the key was present and is removed.
  bool DeleteKey(const void* Key);
  // Removes every key present when it begins; keys set meanwhile by other threads may stay.
  void Clear();
  float GetGrowLoadFactor() const;
  // Value x 128 rounded (halves to even), clamped to 1 .. 128 units of 1/128: a factor of 0
  // would grow the table for ever.
  void SetGrowLoadFactor(float Value);

  virtual void InitializeItem(void* Item);
  virtual void FinalizeItem(void* Item);
  virtual void CopyItem(const void* Source, void* Destination);
  virtual void GetKey(const void* Item, void* Key);
  virtual void SetKey(void* Item, const void* Key);
  virtual void GetValue(const void* Item, void* Value);
  virtual void SetValue(void* Item, const void* Value);
  virtual TLumoUInt32 HashKey(const void* Key);
  virtual bool CompareKey(const void* Item, const void* Key);

  TLumoInt32 GetDataSize() const { return DataSize; }
  TLumoInt32 GetItemSize() const { return ItemSize; }
  TLumoInt32 GetGeneration() const { return __atomic_load_n(&Generation, __ATOMIC_SEQ_CST); }
  // Slots and used slots of the current state, and the states still in the list (snapshots).
  TLumoInt32 GetCurrentSize();
  TLumoInt32 GetCurrentCount();
  TLumoInt32 CountLiveStates();
  // The status of slot Index of the current state (0 empty, 1 used, -1 deleted).
  TLumoInt32 GetSlotStatus(TLumoUInt32 Index);
  // The probe sequence of a hash code in a state of 2^LogSize slots.
  static TLumoUInt32 ProbeStart(TLumoUInt32 HashCode, TLumoInt32 LogSize);
  static TLumoUInt32 ProbeStep(TLumoUInt32 HashCode, TLumoInt32 LogSize);

protected:
  // Frees every state, finalizing all of its slots.
  void FreeStates();

private:
  class StateReference;
  enum class TFill { Insert, Reuse };

  PLumoThreadSafeHashTableState CreateState(TLumoInt32 Size, TLumoInt32 Generation);
  PLumoThreadSafeHashTableState AcquireState();
  void ReleaseState(PLumoThreadSafeHashTableState State);
  // Finalizes and frees the slot array of a state no operation holds; the record stays.
  void FreeStateItems(PLumoThreadSafeHashTableState State);
  bool UnderGrowLoadFactor(PLumoThreadSafeHashTableState State) const;
  bool SetKeyValueOnState(PLumoThreadSafeHashTableState State, TLumoUInt32 Hash, const void* Key, const void* Value);
  // Under the slot's write side: the slot holds this key now.
  bool HoldsKey(PLumoThreadSafeHashTableItem Slot, TLumoUInt32 Hash, const void* Key);
  void Fill(PLumoThreadSafeHashTableState State, PLumoThreadSafeHashTableItem Slot, TLumoUInt32 Hash, const void* Key,
            const void* Value);
  void Remove(PLumoThreadSafeHashTableState State, PLumoThreadSafeHashTableItem Slot);
  // Doubles Seen if it is still the current state.
  void Grow(PLumoThreadSafeHashTableState Seen);
  PLumoThreadSafeHashTableItem Slot(PLumoThreadSafeHashTableState State, TLumoUInt32 Index) const {
    return reinterpret_cast<PLumoThreadSafeHashTableItem>(static_cast<unsigned char*>(State->Items) +
                                                          TLumoInt64(Index) * ItemSize);
  }

  alignas(64) TLumoInt32 StateListLock = 0;
  alignas(64) TLumoInt32 GrowLock = 0;
  const TLumoInt32 DataSize;
  const TLumoInt32 ItemSize;
  TLumoInt32 GrowLoadFactor = 97;
  PLumoThreadSafeHashTableState FirstState = nullptr;
  PLumoThreadSafeHashTableState CurrentState = nullptr;
  TLumoInt32 Generation = 0;
};

// The hash of KeySize raw bytes (never 0).
TLumoUInt32 LumoHashBytes(const void* Key, TLumoUInt32 KeySize);
// The hash of a string's bytes (never 0); a string of seven or more bytes hashes by its last seven.
TLumoUInt32 LumoHashString(std::string_view Text);
