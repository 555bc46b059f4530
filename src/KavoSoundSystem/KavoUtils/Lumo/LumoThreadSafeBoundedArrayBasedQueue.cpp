/*
 * Implements a bounded queue for many producers and consumers on a ring of slots, without locks.
 * EnqueuePosition and DequeuePosition only count upwards, and a slot's Sequence tells which
 * position it is ready for: equal to the position means free for a producer, one more means filled
 * for a consumer. A thread claims a position by compare-exchange, copies the item, then stores the
 * new Sequence, which hands the slot to the other side.
 */
#include "KavoUtils/Lumo/LumoThreadSafeBoundedArrayBasedQueue.h"

#include "KavoUtils/Lumo/LumoMath.h"

#include <cstring>
#include <memory>

namespace {

// A count of 1 is raised to 2, because with one slot the Sequence 1 would mean both filled for
// position 0 and free for position 1.
TLumoUInt32 CheckedCapacity(TLumoUInt32 MaximalCount) {
  if (MaximalCount == 0 || TLumoMath::RoundUpToPowerOfTwo32(MaximalCount) != MaximalCount)
    throw ELumoThreadSafeBoundedArrayBasedQueue("Maximum count must be power of two");
  return MaximalCount < 2 ? 2 : MaximalCount;
}

TLumoInt64 SlotSizeFor(TLumoUInt32 ItemSize, bool CacheLineAligned) {
  // The 4 extra bytes hold Sequence. An ItemSize of 22 needs 26 bytes, rounded up to 32, or to 64
  // with CacheLineAligned.
  return static_cast<TLumoInt64>(TLumoMath::RoundUpToMask64(TLumoUInt64(ItemSize) + 4, CacheLineAligned ? 64 : 8));
}

// The signed difference stays right when positions wrap past 2^32: for a = 2 and b = 0xFFFFFFFF it
// is 3.
TLumoInt32 Difference(TLumoUInt32 a, TLumoUInt32 b) { return static_cast<TLumoInt32>(a - b); }

TLumoUInt32 Load(const TLumoUInt32& v) { return __atomic_load_n(&v, __ATOMIC_SEQ_CST); }

}  // namespace

TLumoThreadSafeBoundedArrayBasedQueue::TLumoThreadSafeBoundedArrayBasedQueue(TLumoUInt32 MaximalCount,
                                                                             TLumoUInt32 ItemSize,
                                                                             bool CacheLineAligned)
    : MaximalCount(CheckedCapacity(MaximalCount)), Mask(this->MaximalCount - 1), ItemSize(ItemSize) {
  const TLumoInt64 slotSize = SlotSizeFor(ItemSize, CacheLineAligned);
  if (slotSize > 0x7FFFFFFF) throw std::bad_alloc();
  SlotSize = static_cast<TLumoUInt32>(slotSize);
  Data = static_cast<unsigned char*>(TLumoMemory::AllocateAlignedArray(this->MaximalCount, slotSize, 64));
  for (TLumoUInt32 i = 0; i < this->MaximalCount; ++i) GetSlot(i)->Sequence = i;
  TLumoMemoryBarrier::Sync();
}

TLumoThreadSafeBoundedArrayBasedQueue::~TLumoThreadSafeBoundedArrayBasedQueue() {
  for (TLumoUInt32 i = 0; i < MaximalCount; ++i) FinalizeItem(GetSlot(i)->Data());
  TLumoMemory::FreeAlignedMemory(Data);
}

void TLumoThreadSafeBoundedArrayBasedQueue::InitializeItem(void*) {}

void TLumoThreadSafeBoundedArrayBasedQueue::FinalizeItem(void*) {}

void TLumoThreadSafeBoundedArrayBasedQueue::CopyItem(const void* Source, void* Destination) {
  if (ItemSize != 0) std::memmove(Destination, Source, ItemSize);
}

TLumoThreadSafeBoundedArrayBasedQueueItemNode* TLumoThreadSafeBoundedArrayBasedQueue::GetSlot(TLumoUInt32 Position) const {
  // With 8 slots, position 13 lands in slot 13 & 7 = 5. The power-of-two capacity keeps this
  // mapping continuous when the position wraps to 0.
  return reinterpret_cast<TLumoThreadSafeBoundedArrayBasedQueueItemNode*>(Data +
                                                                          TLumoUInt64(Position & Mask) * SlotSize);
}

bool TLumoThreadSafeBoundedArrayBasedQueue::Enqueue(const void* Item) {
  TLumoUInt32 pos = Load(EnqueuePosition);
  TLumoThreadSafeBoundedArrayBasedQueueItemNode* slot;
  for (;;) {
    slot = GetSlot(pos);
    // With 4 slots and pos 5, slot 1 is read: Sequence 5 means free, 2 means position 1's item is
    // still there (difference -3, full), and 6 means another producer has already filled it, so
    // pos is out of date.
    const TLumoInt32 dif = Difference(__atomic_load_n(&slot->Sequence, __ATOMIC_ACQUIRE), pos);
    if (dif == 0) {
      // On a lost exchange the slot is read again until its winner has published it.
      TLumoUInt32 expected = pos;
      if (__atomic_compare_exchange_n(&EnqueuePosition, &expected, pos + 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
        break;
    } else if (dif < 0) {
      return false;  // the slot still holds the item of the previous lap
    } else {
      pos = Load(EnqueuePosition);
    }
  }
  InitializeItem(slot->Data());
  CopyItem(Item, slot->Data());
  // Must follow the copy: this store makes the slot visible to consumers as filled.
  __atomic_store_n(&slot->Sequence, pos + 1, __ATOMIC_SEQ_CST);
  return true;
}

bool TLumoThreadSafeBoundedArrayBasedQueue::Dequeue(void* Item) {
  TLumoUInt32 pos = Load(DequeuePosition);
  TLumoThreadSafeBoundedArrayBasedQueueItemNode* slot;
  for (;;) {
    slot = GetSlot(pos);
    // A slot that a producer has claimed but not yet published also gives a negative difference,
    // so Dequeue can return false although later slots are filled.
    const TLumoInt32 dif = Difference(__atomic_load_n(&slot->Sequence, __ATOMIC_ACQUIRE), pos + 1);
    if (dif == 0) {
      TLumoUInt32 expected = pos;
      if (__atomic_compare_exchange_n(&DequeuePosition, &expected, pos + 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
        break;
    } else if (dif < 0) {
      return false;  // not filled for this position yet
    } else {
      pos = Load(DequeuePosition);
    }
  }
  CopyItem(slot->Data(), Item);
  FinalizeItem(slot->Data());
  // Frees the slot for the next lap: with 4 slots, position 1 leaves Sequence 5, the next position
  // that maps to this slot. It comes last, since a producer may overwrite the item from then on.
  __atomic_store_n(&slot->Sequence, pos + MaximalCount, __ATOMIC_SEQ_CST);
  return true;
}

bool TLumoThreadSafeBoundedArrayBasedQueue::IsEmpty() const {
  // Claims nothing, so with other threads active the answer may be out of date on return.
  const TLumoUInt32 pos = Load(DequeuePosition);
  return Difference(__atomic_load_n(&GetSlot(pos)->Sequence, __ATOMIC_ACQUIRE), pos + 1) < 0;
}

bool TLumoThreadSafeBoundedArrayBasedQueue::IsFull() const {
  const TLumoUInt32 pos = Load(EnqueuePosition);
  return Difference(__atomic_load_n(&GetSlot(pos)->Sequence, __ATOMIC_ACQUIRE), pos) < 0;
}

void TLumoThreadSafeBoundedArrayBasedQueue::Clear() {
  const std::unique_ptr<void, void (*)(void*)> buffer(TLumoMemory::AllocateAlignedArray(1, ItemSize, 16),
                                                      TLumoMemory::FreeAlignedMemory);
  // The buffer is initialized once and finalized after each item, so FinalizeItem must leave it
  // fit for CopyItem to write to again.
  InitializeItem(buffer.get());
  while (Dequeue(buffer.get())) FinalizeItem(buffer.get());
}
