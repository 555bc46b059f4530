/*
 * Copies items as bytes into records and passes those records between lock-free containers. In the
 * bounded stack and queue a record circulates: TakeFilled pops it off the pool's free stack and
 * fills it, the container holds it, and Empty copies the item out and puts it back. The unbounded
 * stack allocates a record per push and hands popped ones to its reclaimer.
 */
#include "KavoUtils/Lumo/LumoStacksAndQueues.h"

#include "KavoUtils/Lumo/LumoMath.h"

#include <cstring>
#include <stdexcept>

namespace {

// A Count of 0 never reaches memcpy, so zero-size items may come with null pointers.
void CopyBytes(void* Destination, const void* Source, TLumoInt32 Count) {
  if (Count > 0) std::memcpy(Destination, Source, static_cast<size_t>(Count));
}

}  // namespace

TLumoInt32 LumoStackItemRecordSize(TLumoInt32 ItemSize, bool CacheLineAligned) {
  if (ItemSize < 0) throw std::invalid_argument("negative item size");
  // The sum is formed in 64 bits, so a huge ItemSize cannot wrap before the size test. With 8-byte
  // pointers an ItemSize of 20 needs 28 bytes: 32 when rounded to 16, 64 when rounded to 64.
  const TLumoUInt64 size = TLumoMath::RoundUpToMask64(TLumoUInt64(ItemSize) + sizeof(void*), CacheLineAligned ? 64 : 16);
  if (size > 0x7FFFFFFF) throw std::bad_alloc();
  return static_cast<TLumoInt32>(size);
}

// ---- Record pool of the bounded containers ----

TLumoBoundedItemPool::TLumoBoundedItemPool(TLumoInt32 MaximalCount, TLumoInt32 ItemSize, bool CacheLineAligned)
    : MaximalCount(MaximalCount),
      ItemSize(ItemSize),
      InternalItemSize(LumoStackItemRecordSize(ItemSize, CacheLineAligned)),
      Data(static_cast<unsigned char*>(TLumoMemory::AllocateAlignedArray(MaximalCount, InternalItemSize, 64))) {
  for (TLumoInt32 i = 0; i < MaximalCount; ++i) FreeStack.Push(GetRecord(i));
}

TLumoBoundedItemPool::~TLumoBoundedItemPool() { TLumoMemory::FreeAlignedMemory(Data); }

PLumoBoundedStackItem TLumoBoundedItemPool::TakeFilled(const void* Item) {
  auto* record = static_cast<PLumoBoundedStackItem>(FreeStack.Pop());
  if (record != nullptr) CopyBytes(record->Data(), Item, ItemSize);
  return record;
}

void TLumoBoundedItemPool::Empty(PLumoBoundedStackItem Record, void* Item) {
  // The copy must come first: once the record is on the free stack, another thread's TakeFilled
  // may overwrite it.
  CopyBytes(Item, Record->Data(), ItemSize);
  FreeStack.Push(Record);
}

// ---- Bounded stack and queue ----

bool TLumoBoundedStack::Push(const void* Item) {
  PLumoBoundedStackItem record = Pool.TakeFilled(Item);
  if (record == nullptr) return false;
  Stack.Push(record);
  return true;
}

bool TLumoBoundedStack::Pop(void* Item) {
  auto* record = static_cast<PLumoBoundedStackItem>(Stack.Pop());
  if (record == nullptr) return false;
  Pool.Empty(record, Item);
  return true;
}

bool TLumoBoundedQueue::Enqueue(const void* Item) {
  PLumoBoundedQueueItem record = Pool.TakeFilled(Item);
  if (record == nullptr) return false;
  // The queue's items are pointers, so it is given the address of the local variable that holds
  // the record's address.
  Queue.Enqueue(&record);
  return true;
}

bool TLumoBoundedQueue::Dequeue(void* Item) {
  PLumoBoundedQueueItem record = nullptr;
  if (!Queue.Dequeue(&record)) return false;
  Pool.Empty(record, Item);
  return true;
}

// ---- Unbounded stack ----

TLumoUnboundedStack::TLumoUnboundedStack(TLumoInt32 ItemSize, bool CacheLineAligned)
    : ItemSize(ItemSize),
      CacheLineAligned(CacheLineAligned),
      RecordSize(LumoStackItemRecordSize(ItemSize, CacheLineAligned)),
      Reclaimer(offsetof(TLumoUnboundedStackItem, Next)) {}

// Records are freed at once, without the reclaimer, so no other thread may still be using the
// stack.
TLumoUnboundedStack::~TLumoUnboundedStack() {
  while (void* record = Stack.Pop()) TLumoMemory::FreeAlignedMemory(record);
}

bool TLumoUnboundedStack::Push(const void* Item) {
  auto* record = TLumoMemory::Allocate<TLumoUnboundedStackItem>(RecordSize, CacheLineAligned ? 64 : 16);
  CopyBytes(record->Data(), Item, ItemSize);
  Stack.Push(record);
  return true;
}

bool TLumoUnboundedStack::Pop(void* Item) {
  // Opened before the pop, because Stack.Pop may read the link word of a record that another
  // popper is retiring.
  TLumoNodeReclaimer::Scope inside(Reclaimer);
  auto* record = static_cast<PLumoUnboundedStackItem>(Stack.Pop());
  if (record == nullptr) return false;
  CopyBytes(Item, record->Data(), ItemSize);
  Reclaimer.Retire(record);
  return true;
}
