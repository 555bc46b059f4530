#pragma once
// Ready-made stacks and queues of fixed-size items on the lock-free stack and queue, safe for any
// number of threads at once:
// - TLumoBoundedStack and TLumoBoundedQueue: at most MaximalCount items, whose records are
//   allocated once in one array; free records wait on a stack of their own;
// - TLumoUnboundedStack: one record allocated per pushed item;
// - TLumoUnboundedQueue: the lock-free queue under its own name.
// The first three copy items as plain bytes.
//
// Moving an item takes two atomic steps (take a record from one container, put it on the other);
// in between the record is on neither, so IsFull can be true with fewer than MaximalCount items
// stored and IsEmpty true while an item is on its way in.

#include "KavoUtils/Lumo/LumoAtomic.h"
#include "KavoUtils/Lumo/LumoNodeReclaimer.h"
#include "KavoUtils/Lumo/LumoThreadSafeQueue.h"
#include "KavoUtils/Lumo/LumoThreadSafeStack.h"

// The record of every item: the link word used while it is on a stack, then the item's storage.
struct TLumoBoundedStackItem {
  void* Next;
  void* Data() { return reinterpret_cast<unsigned char*>(this) + sizeof(void*); }
};
using TLumoUnboundedStackItem = TLumoBoundedStackItem;
using TLumoBoundedQueueItem = TLumoBoundedStackItem;
using PLumoBoundedStackItem = TLumoBoundedStackItem*;
using PLumoUnboundedStackItem = TLumoUnboundedStackItem*;
using PLumoBoundedQueueItem = TLumoBoundedQueueItem*;

// Bytes of a record for ItemSize bytes: ItemSize + 8 rounded up to a multiple of 64 (with
// CacheLineAligned) or of 16. std::invalid_argument for a negative item size.
TLumoInt32 LumoStackItemRecordSize(TLumoInt32 ItemSize, bool CacheLineAligned);

// The record array and free stack that both bounded containers draw from. Records stay in the
// array until destruction, so a thread that reads the link word of a record another thread has
// just taken reads valid memory (and the tag of the stack top fails its exchange).
class TLumoBoundedItemPool {
public:
  // MaximalCount and ItemSize 0 or more (std::invalid_argument otherwise); std::bad_alloc when
  // the array passes 2^31 bytes. All records start on the free stack, the last one on top.
  TLumoBoundedItemPool(TLumoInt32 MaximalCount, TLumoInt32 ItemSize, bool CacheLineAligned);
  TLumoBoundedItemPool(const TLumoBoundedItemPool&) = delete;
  TLumoBoundedItemPool& operator=(const TLumoBoundedItemPool&) = delete;
  ~TLumoBoundedItemPool();

  // A free record holding a copy of Item, or nil when none is free.
  PLumoBoundedStackItem TakeFilled(const void* Item);
  // Copies the record's item into Item and gives the record back.
  void Empty(PLumoBoundedStackItem Record, void* Item);
  bool IsExhausted() const { return FreeStack.IsEmpty(); }
  PLumoBoundedStackItem GetRecord(TLumoInt32 Index) const {
    return reinterpret_cast<PLumoBoundedStackItem>(Data + TLumoInt64(Index) * InternalItemSize);
  }

  const TLumoInt32 MaximalCount;
  const TLumoInt32 ItemSize;
  const TLumoInt32 InternalItemSize;

private:
  TLumoThreadSafeStack FreeStack;
  unsigned char* Data;
};

class TLumoBoundedStack {
public:
  TLumoBoundedStack(TLumoInt32 MaximalCount, TLumoInt32 ItemSize, bool CacheLineAligned)
      : Pool(MaximalCount, ItemSize, CacheLineAligned) {}

  bool IsEmpty() const { return Stack.IsEmpty(); }
  bool IsFull() const { return Pool.IsExhausted(); }
  // Stores a copy of ItemSize bytes from Item on top; false when no record is free.
  bool Push(const void* Item);
  // Moves the top item into Item; false, leaving Item untouched, when empty.
  bool Pop(void* Item);

  TLumoInt32 GetMaximalCount() const { return Pool.MaximalCount; }
  TLumoInt32 GetItemSize() const { return Pool.ItemSize; }
  TLumoInt32 GetInternalItemSize() const { return Pool.InternalItemSize; }
  PLumoBoundedStackItem GetRecord(TLumoInt32 Index) const { return Pool.GetRecord(Index); }

private:
  TLumoBoundedItemPool Pool;
  TLumoThreadSafeStack Stack;
};

class TLumoBoundedQueue {
public:
  TLumoBoundedQueue(TLumoInt32 MaximalCount, TLumoInt32 ItemSize, bool CacheLineAligned)
      : Pool(MaximalCount, ItemSize, CacheLineAligned), Queue(sizeof(void*), CacheLineAligned) {}

  bool IsEmpty() const { return Queue.IsEmpty(); }
  bool IsFull() const { return Pool.IsExhausted(); }
  // Appends a copy of ItemSize bytes from Item; false when no record is free.
  bool Enqueue(const void* Item);
  // Moves the front item into Item; false, leaving Item untouched, when empty.
  bool Dequeue(void* Item);

  TLumoInt32 GetMaximalCount() const { return Pool.MaximalCount; }
  TLumoInt32 GetItemSize() const { return Pool.ItemSize; }
  TLumoInt32 GetInternalItemSize() const { return Pool.InternalItemSize; }

private:
  TLumoBoundedItemPool Pool;
  TLumoThreadSafeQueue Queue;  // the addresses of the records that hold items, oldest first
};

// Popped records are retired rather than freed at once, since another popper that read the same
// top may still read the record's link word; they are freed once no operation that might have
// seen them is running (TLumoNodeReclaimer), and a tagged top makes that popper's exchange fail.
class TLumoUnboundedStack {
public:
  // ItemSize 0 or more (std::invalid_argument otherwise).
  TLumoUnboundedStack(TLumoInt32 ItemSize, bool CacheLineAligned);
  TLumoUnboundedStack(const TLumoUnboundedStack&) = delete;
  TLumoUnboundedStack& operator=(const TLumoUnboundedStack&) = delete;
  // Frees every record still on the stack.
  ~TLumoUnboundedStack();

  bool IsEmpty() const { return Stack.IsEmpty(); }
  // Stores a copy of ItemSize bytes from Item on top; always true.
  bool Push(const void* Item);
  // Moves the top item into Item; false, leaving Item untouched, when empty.
  bool Pop(void* Item);

  TLumoInt32 GetItemSize() const { return ItemSize; }
  bool IsCacheLineAligned() const { return CacheLineAligned; }

private:
  const TLumoInt32 ItemSize;
  const bool CacheLineAligned;
  const TLumoInt32 RecordSize;
  TLumoThreadSafeStack Stack;
  TLumoNodeReclaimer Reclaimer;
};

class TLumoUnboundedQueue : public TLumoThreadSafeQueue {
public:
  using TLumoThreadSafeQueue::TLumoThreadSafeQueue;
};
