/*
 * Stores items by index in buckets that double in size, and keeps the bucket count in step with
 * the item count. Push and SetSize add buckets before they need them and Pop and SetSize release
 * them at the end, while GetItem and SetItem only compute an address and copy under the slot's
 * lock. Size, CountBuckets and the bucket pointers change under the write side of Lock once the
 * array is shared; construction and ReleaseBuckets take no lock, so the caller must then have the
 * array to itself.
 */
#include "KavoUtils/Lumo/LumoThreadSafeDynamicArray.h"

#include "KavoUtils/Lumo/LumoMath.h"
#include "KavoUtils/Lumo/LumoReadWriteLock.h"

#include <memory>

namespace {

TLumoInt32 CheckedItemSize(TLumoInt32 ItemSize) {
  if (ItemSize < 0) throw std::invalid_argument("TLumoThreadSafeDynamicArray: negative item size");
  return ItemSize;
}

TLumoInt32 LockOffsetFor(TLumoInt32 ItemSize) {
  const TLumoUInt64 offset = TLumoMath::RoundUpToMask64(static_cast<TLumoUInt64>(CheckedItemSize(ItemSize)), 4);
  // The limit leaves room for StrideFor to add the lock word and round up to 64 within 32 signed
  // bits.
  if (offset > 0x7FFFFF00) throw std::bad_alloc();
  return static_cast<TLumoInt32>(offset);
}

TLumoInt32 StrideFor(TLumoInt32 LockOffset, bool CacheLineAligned) {
  // Item size 6 puts the lock word at 8, so 12 bytes are needed and the stride is 16, or 64 when
  // cache line aligned.
  return static_cast<TLumoInt32>(TLumoMath::RoundUpToMask64(TLumoUInt64(LockOffset) + 4, CacheLineAligned ? 64 : 8));
}

TLumoInt32 Load(const TLumoInt32& v) { return __atomic_load_n(&v, __ATOMIC_SEQ_CST); }
void Store(TLumoInt32& v, TLumoInt32 value) { __atomic_store_n(&v, value, __ATOMIC_SEQ_CST); }

}  // namespace

TLumoThreadSafeDynamicArray::TLumoThreadSafeDynamicArray(TLumoInt32 ItemSize, bool CacheLineAligned)
    : ItemSize(ItemSize), ItemLockOffset(LockOffsetFor(ItemSize)), ItemStride(StrideFor(ItemLockOffset, CacheLineAligned)) {
  AllocateBucket(0);
  CountBuckets = 1;
  TLumoMemoryBarrier::Sync();
}

TLumoThreadSafeDynamicArray::~TLumoThreadSafeDynamicArray() { ReleaseBuckets(); }

void TLumoThreadSafeDynamicArray::ReleaseBuckets() {
  TLumoMemoryBarrier::Sync();
  // Tries all the buckets, whatever CountBuckets says; those released before are null and are
  // skipped, so a second call from the base destructor does nothing.
  for (TLumoInt32 b = 0; b < MaximumBuckets; ++b) ReleaseBucket(b);
  Store(CountBuckets, 0);
}

void TLumoThreadSafeDynamicArray::InitializeItem(void*) {}

void TLumoThreadSafeDynamicArray::FinalizeItem(void*) {}

void TLumoThreadSafeDynamicArray::CopyItem(const void*, void*) {}

// Index i lives in bucket msb(i + 8) - 3, at slot (i + 8) with its highest bit cleared.
TLumoInt32 TLumoThreadSafeDynamicArray::BucketOfIndex(TLumoInt32 Index) {
  // Index 20 gives 28, whose highest bit is 4: bucket 1, slot 28 - 16 = 12. Adding 8 makes bucket
  // 0 start at index 0 with 8 slots.
  return TLumoMath::BitScanReverse32(static_cast<TLumoUInt32>(Index) + 8) - 3;
}

TLumoInt32 TLumoThreadSafeDynamicArray::SlotOfIndex(TLumoInt32 Index) {
  const TLumoUInt32 v = static_cast<TLumoUInt32>(Index) + 8;
  return static_cast<TLumoInt32>(v - (1u << TLumoMath::BitScanReverse32(v)));
}

unsigned char* TLumoThreadSafeDynamicArray::SlotAddress(TLumoInt32 Index) const {
  auto* bucket = static_cast<unsigned char*>(GetBucket(BucketOfIndex(Index)));
  return bucket == nullptr ? nullptr : bucket + TLumoInt64(SlotOfIndex(Index)) * ItemStride;
}

void TLumoThreadSafeDynamicArray::AllocateBucket(TLumoInt32 Bucket) {
  const TLumoInt64 slots = TLumoInt64(8) << Bucket;
  // Freed again when an InitializeItem raises.
  std::unique_ptr<void, void (*)(void*)> block(TLumoMemory::AllocateAlignedArray(slots, ItemStride, 64),
                                               TLumoMemory::FreeAlignedMemory);
  auto* base = static_cast<unsigned char*>(block.get());
  for (TLumoInt64 s = 0; s < slots; ++s) {
    InitializeItem(base + s * ItemStride);
    SlotLock(base + s * ItemStride) = 0;
  }
  // Published only once every slot is prepared.
  __atomic_store_n(&Buckets[static_cast<size_t>(Bucket)], block.release(), __ATOMIC_SEQ_CST);
}

void TLumoThreadSafeDynamicArray::ReleaseBucket(TLumoInt32 Bucket) {
  auto* base = static_cast<unsigned char*>(
      __atomic_exchange_n(&Buckets[static_cast<size_t>(Bucket)], static_cast<void*>(nullptr), __ATOMIC_SEQ_CST));
  if (base == nullptr) return;
  const std::unique_ptr<void, void (*)(void*)> block(base, TLumoMemory::FreeAlignedMemory);
  const TLumoInt64 slots = TLumoInt64(8) << Bucket;
  // Runs on unused slots too, so FinalizeItem must accept zero-filled storage as well as
  // initialized items.
  for (TLumoInt64 s = 0; s < slots; ++s) FinalizeItem(base + s * ItemStride);
}

void TLumoThreadSafeDynamicArray::SetCountBuckets(TLumoInt32 Count) {
  for (TLumoInt32 b = Load(CountBuckets); b < Count; ++b) {
    AllocateBucket(b);
    // Counted one by one, so that the count matches the buckets that exist if a later allocation
    // raises.
    Store(CountBuckets, b + 1);
  }
  for (TLumoInt32 b = Load(CountBuckets) - 1; b >= Count; --b) {
    ReleaseBucket(b);
    Store(CountBuckets, b);
  }
}

// Under the write side of Lock.
void TLumoThreadSafeDynamicArray::RemoveItem(TLumoInt32 Index) {
  if (unsigned char* slot = SlotAddress(Index)) {
    FinalizeItem(slot);
    // Also clears the slot's lock word, so nobody may hold that lock here.
    std::memset(slot, 0, static_cast<size_t>(ItemStride));
  }
}

void TLumoThreadSafeDynamicArray::SetSize(TLumoInt32 NewSize) {
  if (NewSize < 0) throw std::invalid_argument("TLumoThreadSafeDynamicArray: negative size");
  if (Load(Size) == NewSize) return;
  TLumoWriteLockScope exclusive(Lock);
  const TLumoInt32 size = Load(Size);
  if (size == NewSize) return;
  for (TLumoInt32 i = size - 1; i >= NewSize; --i) RemoveItem(i);
  // Keeps the bucket of index NewSize itself, one past the last item: size 8 has two buckets
  // though bucket 0 holds all 8 items.
  SetCountBuckets(BucketsThrough(NewSize));
  Store(Size, NewSize);
}

bool TLumoThreadSafeDynamicArray::GetItem(TLumoInt32 Index, void* Item) {
  if (Index < 0 || Index >= Load(Size)) return false;
  TLumoReadLockScope shared(Lock);
  // The first look took no lock; the array may have shrunk before the shared lock was gained.
  if (Index >= Load(Size)) return false;
  unsigned char* slot = SlotAddress(Index);
  TLumoReadLockScope reading(SlotLock(slot));
  CopyItem(slot, Item);
  return true;
}

bool TLumoThreadSafeDynamicArray::SetItem(TLumoInt32 Index, const void* Item) {
  if (Index < 0 || Index >= Load(Size)) return false;
  TLumoReadLockScope shared(Lock);
  if (Index >= Load(Size)) return false;
  unsigned char* slot = SlotAddress(Index);
  TLumoWriteLockScope writing(SlotLock(slot));
  CopyItem(Item, slot);
  return true;
}

TLumoInt32 TLumoThreadSafeDynamicArray::Push(const void* Item) {
  TLumoWriteLockScope exclusive(Lock);
  const TLumoInt32 i = Load(Size);
  // The size after this push would not fit a signed 32-bit value.
  if (i == 0x7FFFFFFF) throw std::bad_alloc();
  if (Load(CountBuckets) < BucketsThrough(i)) SetCountBuckets(BucketsThrough(i));
  Store(Size, i + 1);
  unsigned char* slot = SlotAddress(i);
  // A slot vacated earlier is zero-filled, so it must be initialized again before the copy.
  InitializeItem(slot);
  TLumoWriteLockScope writing(SlotLock(slot));
  CopyItem(Item, slot);
  return i;
}

bool TLumoThreadSafeDynamicArray::Pop(void* Item) {
  if (Load(Size) <= 0) return false;
  TLumoWriteLockScope exclusive(Lock);
  const TLumoInt32 size = Load(Size);
  if (size <= 0) return false;
  const TLumoInt32 i = size - 1;
  unsigned char* slot = SlotAddress(i);
  {
    // This scope must end before RemoveItem zeroes the lock word it holds.
    TLumoReadLockScope reading(SlotLock(slot));
    CopyItem(slot, Item);
  }
  RemoveItem(i);
  // Going from 9 items to 8 keeps bucket 1; going to 7 releases it. Pushes and pops around a
  // bucket's edge thus don't allocate each time.
  if (BucketsThrough(i) < Load(CountBuckets)) SetCountBuckets(BucketsThrough(i));
  Store(Size, i);
  return true;
}
