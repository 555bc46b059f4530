#pragma once
// A growable array of fixed-size items that any number of threads may use at once. Items live in
// up to 30 buckets of doubling size (8, 16, 32, ... slots); growing adds buckets and never moves an
// item, and finding an index costs one bit scan.
//
// A reader/writer spin lock word guards the structure: GetItem and SetItem share it, Push, Pop,
// SetSize and Clear hold it alone. Every slot carries a lock word of its own in the same format,
// so that readers and writers of one item are ordered without holding up the others. Lock order:
// the array's word, then at most one slot's.
//
// Item storage is prepared, released and copied by three virtual operations, which do nothing
// here (TLumoDynamicArray below copies bytes). C++ calls no override from a constructor or
// destructor: the slots of bucket 0 reach a subclass zero-filled rather than initialized, and a
// subclass whose items own something calls ReleaseBuckets() in its own destructor so that its
// FinalizeItem sees every slot.

#include "KavoUtils/Lumo/LumoAtomic.h"

#include <array>
#include <cstring>
#include <stdexcept>
#include <type_traits>

// Declared for callers; no operation raises it (an index out of range is a false result).
class ELumoDynamicArrayOutOfBounds : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

using TLumoThreadSafeDynamicArrayBuckets = std::array<void*, 30>;
using PLumoThreadSafeDynamicArrayBuckets = TLumoThreadSafeDynamicArrayBuckets*;

class TLumoThreadSafeDynamicArray {
public:
  static constexpr TLumoInt32 MaximumBuckets = 30;

  // ItemSize 0 or more (std::invalid_argument otherwise). Slots are the item, its lock word at the
  // next multiple of 4, rounded up to a multiple of 8 (of 64 with CacheLineAligned).
  TLumoThreadSafeDynamicArray(TLumoInt32 ItemSize, bool CacheLineAligned);
  TLumoThreadSafeDynamicArray(const TLumoThreadSafeDynamicArray&) = delete;
  TLumoThreadSafeDynamicArray& operator=(const TLumoThreadSafeDynamicArray&) = delete;
  virtual ~TLumoThreadSafeDynamicArray();

  // Moves the end to NewSize (0 or more; std::invalid_argument otherwise). Items that leave are
  // finalized and their slots zero-filled; new indices keep what their slots hold. No lock is
  // taken when the size is NewSize already. std::bad_alloc when a bucket passes 2^31 bytes.
  void SetSize(TLumoInt32 NewSize);
  // Copies the item at Index into Item; false when Index is out of range.
  bool GetItem(TLumoInt32 Index, void* Item);
  // Copies Item into the item at Index; false when Index is out of range.
  bool SetItem(TLumoInt32 Index, const void* Item);
  // Appends a copy of Item; returns its index.
  TLumoInt32 Push(const void* Item);
  // Moves the last item into Item and removes it; false, leaving Item untouched, when empty.
  bool Pop(void* Item);
  virtual void Clear() { SetSize(0); }

  virtual void InitializeItem(void* Item);
  virtual void FinalizeItem(void* Item);
  virtual void CopyItem(const void* Source, void* Destination);

  TLumoInt32 GetSize() const { return __atomic_load_n(&Size, __ATOMIC_SEQ_CST); }
  TLumoInt32 GetItemSize() const { return ItemSize; }
  TLumoInt32 GetItemLockOffset() const { return ItemLockOffset; }
  TLumoInt32 GetItemStride() const { return ItemStride; }
  TLumoInt32 GetCountBuckets() const { return __atomic_load_n(&CountBuckets, __ATOMIC_SEQ_CST); }
  void* GetBucket(TLumoInt32 Bucket) const { return __atomic_load_n(&Buckets[static_cast<size_t>(Bucket)], __ATOMIC_SEQ_CST); }
  // The bucket of an index, and the number of buckets up to and including that of index n.
  static TLumoInt32 BucketOfIndex(TLumoInt32 Index);
  static TLumoInt32 SlotOfIndex(TLumoInt32 Index);
  static TLumoInt32 BucketsThrough(TLumoInt32 n) { return BucketOfIndex(n) + 1; }

protected:
  // Releases every bucket, finalizing all of its slots.
  void ReleaseBuckets();

private:
  unsigned char* SlotAddress(TLumoInt32 Index) const;
  TLumoInt32& SlotLock(unsigned char* Slot) const { return *reinterpret_cast<TLumoInt32*>(Slot + ItemLockOffset); }
  void AllocateBucket(TLumoInt32 Bucket);
  void ReleaseBucket(TLumoInt32 Bucket);
  // Makes the buckets exactly 0 .. Count - 1.
  void SetCountBuckets(TLumoInt32 Count);
  void RemoveItem(TLumoInt32 Index);

  TLumoInt32 Size = 0;
  const TLumoInt32 ItemSize;
  const TLumoInt32 ItemLockOffset;
  const TLumoInt32 ItemStride;
  TLumoInt32 CountBuckets = 0;
  alignas(64) TLumoInt32 Lock = 0;
  TLumoThreadSafeDynamicArrayBuckets Buckets{};
};

// The ready-to-use form for items of type T, copied as bytes.
template <class T> class TLumoDynamicArray : public TLumoThreadSafeDynamicArray {
  static_assert(std::is_trivially_copyable_v<T>);

public:
  explicit TLumoDynamicArray(bool CacheLineAligned = false)
      : TLumoThreadSafeDynamicArray(static_cast<TLumoInt32>(sizeof(T)), CacheLineAligned) {}

  void CopyItem(const void* Source, void* Destination) override { std::memmove(Destination, Source, sizeof(T)); }

  bool GetItem(TLumoInt32 Index, T& Item) { return TLumoThreadSafeDynamicArray::GetItem(Index, &Item); }
  bool SetItem(TLumoInt32 Index, const T& Item) { return TLumoThreadSafeDynamicArray::SetItem(Index, &Item); }
  TLumoInt32 Push(const T& Item) { return TLumoThreadSafeDynamicArray::Push(&Item); }
  bool Pop(T& Item) { return TLumoThreadSafeDynamicArray::Pop(&Item); }
};
