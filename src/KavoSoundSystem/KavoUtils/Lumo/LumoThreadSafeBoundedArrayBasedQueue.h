#pragma once
// A bounded first-in first-out queue of fixed-size items for many producers and many consumers,
// without locks and without allocation after construction (Vyukov's bounded ring): a power-of-two
// array of slots, each with a sequence number, and two free-running 32-bit positions claimed by
// compare-exchange.
//
// For the slot of position p the sequence number is p while it waits for the enqueue of p, p + 1
// while it holds that item, and p + capacity once the item is dequeued. All position arithmetic
// wraps at 2^32; differences are read as signed 32-bit values.
//
// Items go through three virtual operations. C++ calls no override from a constructor or
// destructor: slots start zero-filled, every Enqueue initializes its slot before copying into it,
// and a subclass whose items own something calls Clear() in its own destructor so that its
// FinalizeItem sees the items left.

#include "KavoUtils/Lumo/LumoAtomic.h"

#include <stdexcept>

class ELumoThreadSafeBoundedArrayBasedQueue : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct TLumoThreadSafeBoundedArrayBasedQueueItemNode {
  TLumoUInt32 Sequence;
  // ItemSize bytes of item storage follow directly.
  void* Data() { return reinterpret_cast<unsigned char*>(this) + sizeof(TLumoUInt32); }
};

class TLumoThreadSafeBoundedArrayBasedQueue {
public:
  // MaximalCount must be a power of two (ELumoThreadSafeBoundedArrayBasedQueue "Maximum count must
  // be power of two" otherwise, 0 included). A capacity of 1 is raised to 2: with one slot a full
  // slot cannot be told from a free one. Slots are ItemSize + 4 bytes rounded up to a multiple of
  // 8 (of 64 with CacheLineAligned); std::bad_alloc when the array passes 2^31 bytes.
  TLumoThreadSafeBoundedArrayBasedQueue(TLumoUInt32 MaximalCount, TLumoUInt32 ItemSize, bool CacheLineAligned);
  TLumoThreadSafeBoundedArrayBasedQueue(const TLumoThreadSafeBoundedArrayBasedQueue&) = delete;
  TLumoThreadSafeBoundedArrayBasedQueue& operator=(const TLumoThreadSafeBoundedArrayBasedQueue&) = delete;
  virtual ~TLumoThreadSafeBoundedArrayBasedQueue();

  // Dequeues and finalizes every item present; positions are not reset.
  void Clear();
  // Snapshots.
  bool IsEmpty() const;
  bool IsFull() const;
  // Copies ItemSize bytes from Item in; false when the queue is full.
  bool Enqueue(const void* Item);
  // Moves the front item into Item; false, leaving Item untouched, when empty.
  bool Dequeue(void* Item);

  virtual void InitializeItem(void* Item);
  virtual void FinalizeItem(void* Item);
  virtual void CopyItem(const void* Source, void* Destination);

  TLumoUInt32 GetMaximalCount() const { return MaximalCount; }
  TLumoUInt32 GetItemSize() const { return ItemSize; }
  TLumoUInt32 GetSlotSize() const { return SlotSize; }
  TLumoUInt32 GetEnqueuePosition() const { return __atomic_load_n(&EnqueuePosition, __ATOMIC_SEQ_CST); }
  TLumoUInt32 GetDequeuePosition() const { return __atomic_load_n(&DequeuePosition, __ATOMIC_SEQ_CST); }
  // The slot of a position (for inspection).
  TLumoThreadSafeBoundedArrayBasedQueueItemNode* GetSlot(TLumoUInt32 Position) const;

private:
  unsigned char* Data = nullptr;
  TLumoUInt32 MaximalCount;
  TLumoUInt32 Mask;
  TLumoUInt32 ItemSize;
  TLumoUInt32 SlotSize;
  alignas(64) TLumoUInt32 EnqueuePosition = 0;
  alignas(64) TLumoUInt32 DequeuePosition = 0;
};

class TLumoBoundedArrayBasedQueue : public TLumoThreadSafeBoundedArrayBasedQueue {
public:
  using TLumoThreadSafeBoundedArrayBasedQueue::TLumoThreadSafeBoundedArrayBasedQueue;
};
