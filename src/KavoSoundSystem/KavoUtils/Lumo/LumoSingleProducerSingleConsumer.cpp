/*
 * Copies bytes or fixed-size items through a circular array, each side loading both indices,
 * copying, and only then storing its own index. That last store is the hand-over: it tells the
 * other side that data is ready or that space may be reused. All byte transfers go through
 * Transfer, which differs by strength only in how it treats too little room. The byte ring adds a
 * lock word for Clear, while the queue relies on the indices alone.
 */
#include "KavoUtils/Lumo/LumoSingleProducerSingleConsumer.h"

#include "KavoUtils/Lumo/Lumo.h"
#include "KavoUtils/Lumo/LumoReadWriteLock.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// Sequentially consistent loads and stores: the store hands the bytes before it over, the load
// makes the other side's bytes visible before this side touches them.
TLumoInt32 LoadIndex(const TLumoInt32& Index) { return __atomic_load_n(&Index, __ATOMIC_SEQ_CST); }
void StoreIndex(TLumoInt32& Index, TLumoInt32 Value) { __atomic_store_n(&Index, Value, __ATOMIC_SEQ_CST); }

// Each factor is tested by itself because two negative ones would give a positive product. The
// array starts zeroed.
std::unique_ptr<unsigned char[]> ZeroBytes(TLumoInt64 Count, TLumoInt64 Size) {
  if (Count < 0 || Size < 0) throw std::invalid_argument("negative ring size");
  return std::make_unique<unsigned char[]>(static_cast<size_t>(Count * Size));  // at most 2^62
}

}  // namespace

// ---- Ring buffer ----

TLumoSingleProducerSingleConsumerRingBuffer::TLumoSingleProducerSingleConsumerRingBuffer(TLumoInt32 Size)
    : Data(ZeroBytes(Size, 1)), Size(Size) {}

// Writes both sides' indices, which is allowed only while no transfer holds a share of State.
void TLumoSingleProducerSingleConsumerRingBuffer::Clear() {
  TLumoWriteLockScope exclusive(State);
  StoreIndex(ReadIndex, 0);
  StoreIndex(WriteIndex, 0);
}

TLumoInt32 TLumoSingleProducerSingleConsumerRingBuffer::Transfer(bool Reading, void* ReadBuffer, const void* WriteBuffer,
                                                                 TLumoInt32 Count, TStrength Strength) {
  // A Count equal to Size passes here: the all-or-nothing calls then move nothing, the partial
  // ones up to Size - 1 bytes.
  if (Count <= 0 || Count > Size) return 0;
  // At most Size - 1 bytes are ever buffered or free.
  if (Strength == TStrength::Blocking && Count >= Size) return 0;
  // Producer and consumer can hold their shares at the same time, so they never block each other
  // here.
  TLumoReadLockScope share(State);
  TLumoInt32 r, w;
  TLumoInt64 room;
  for (;;) {
    // Both indices are loaded afresh in every round, since a Clear let in below sets them to 0.
    r = LoadIndex(ReadIndex);
    w = LoadIndex(WriteIndex);
    room = Reading ? LumoRingUsed(r, w, Size) : LumoRingFree(r, w, Size);
    if (Strength != TStrength::Blocking || room >= Count) break;
    // A Clear waiting for the exclusive side would wait for ever, and lock the other side out
    // meanwhile: nothing has moved yet, so step aside until it is done.
    if (GetState() & 1) {
      TLumoMultipleReaderSingleWriterSpinLock::ReleaseRead(State);
      TLumoMultipleReaderSingleWriterSpinLock::AcquireRead(State);
    } else {
      TLumo::Yield();
    }
  }
  // A blocking transfer leaves the loop with room for all of Count, so the minimum is Count
  // itself.
  const TLumoInt32 n = Strength == TStrength::AllOrNothing ? (room >= Count ? Count : 0)
                                                           : static_cast<TLumoInt32>(std::min<TLumoInt64>(Count, room));
  if (n <= 0) return 0;
  const TLumoInt32 p = Reading ? r : w;
  // The part up to the array's end goes first, the rest continues at position 0. With Size 8, r 6
  // and w 3, 5 bytes are in use; reading them copies 2 from position 6 and 3 from position 0, and
  // the index becomes 11 - 8 = 3, equal to w: empty.
  const TLumoInt32 first = std::min(n, Size - p);
  unsigned char* ring = Data.get();
  if (Reading) {
    auto* to = static_cast<unsigned char*>(ReadBuffer);
    std::memcpy(to, ring + p, static_cast<size_t>(first));
    std::memcpy(to + first, ring, static_cast<size_t>(n - first));
  } else {
    const auto* from = static_cast<const unsigned char*>(WriteBuffer);
    std::memcpy(ring + p, from, static_cast<size_t>(first));
    std::memcpy(ring, from + first, static_cast<size_t>(n - first));
  }
  const TLumoInt32 next = p + n >= Size ? p + n - Size : p + n;
  // Must follow the copies: stored earlier, it would let the consumer read bytes not yet written,
  // or the producer overwrite bytes not yet read.
  StoreIndex(Reading ? ReadIndex : WriteIndex, next);
  return n;
}

TLumoInt32 TLumoSingleProducerSingleConsumerRingBuffer::Read(void* Buffer, TLumoInt32 Count) {
  return Transfer(true, Buffer, nullptr, Count, TStrength::Blocking);
}
TLumoInt32 TLumoSingleProducerSingleConsumerRingBuffer::TryRead(void* Buffer, TLumoInt32 Count) {
  return Transfer(true, Buffer, nullptr, Count, TStrength::AllOrNothing);
}
TLumoInt32 TLumoSingleProducerSingleConsumerRingBuffer::ReadAsMuchAsPossible(void* Buffer, TLumoInt32 Count) {
  return Transfer(true, Buffer, nullptr, Count, TStrength::Partial);
}
TLumoInt32 TLumoSingleProducerSingleConsumerRingBuffer::Write(const void* Buffer, TLumoInt32 Count) {
  return Transfer(false, nullptr, Buffer, Count, TStrength::Blocking);
}
TLumoInt32 TLumoSingleProducerSingleConsumerRingBuffer::TryWrite(const void* Buffer, TLumoInt32 Count) {
  return Transfer(false, nullptr, Buffer, Count, TStrength::AllOrNothing);
}
TLumoInt32 TLumoSingleProducerSingleConsumerRingBuffer::WriteAsMuchAsPossible(const void* Buffer, TLumoInt32 Count) {
  return Transfer(false, nullptr, Buffer, Count, TStrength::Partial);
}

// The producer can only add bytes meanwhile, so the consumer finds at least this many unless a
// Clear comes in between.
TLumoInt32 TLumoSingleProducerSingleConsumerRingBuffer::AvailableForRead() {
  TLumoReadLockScope share(State);
  return static_cast<TLumoInt32>(LumoRingUsed(LoadIndex(ReadIndex), LoadIndex(WriteIndex), Size));
}

TLumoInt32 TLumoSingleProducerSingleConsumerRingBuffer::AvailableForWrite() {
  TLumoReadLockScope share(State);
  // A ring of Size 0 computes -1 free positions, reported as 0.
  return static_cast<TLumoInt32>(std::max<TLumoInt64>(0, LumoRingFree(LoadIndex(ReadIndex), LoadIndex(WriteIndex), Size)));
}

// ---- Bounded queue ----

TLumoSingleProducerSingleConsumerBoundedQueue::TLumoSingleProducerSingleConsumerBoundedQueue(TLumoInt32 Size,
                                                                                             TLumoInt32 ItemSize)
    : Data(ZeroBytes(Size, ItemSize)),
      Size(Size),
      ItemSize(ItemSize) {}

// With Size 4, r 1 and w 3 one slot is free; filling it wraps WriteIndex to 0, and the next call
// finds 1 - 0 - 1 = 0 free and refuses.
bool TLumoSingleProducerSingleConsumerBoundedQueue::Enqueue(const void* Item) {
  const TLumoInt32 r = LoadIndex(ReadIndex), w = LoadIndex(WriteIndex);
  if (LumoRingFree(r, w, Size) <= 0) return false;
  // The offset is computed in 64 bits, as index times item size can exceed 32. Items of 0 bytes
  // are only counted.
  if (ItemSize > 0) std::memcpy(Data.get() + TLumoInt64(w) * ItemSize, Item, static_cast<size_t>(ItemSize));
  StoreIndex(WriteIndex, w + 1 == Size ? 0 : w + 1);
  return true;
}

bool TLumoSingleProducerSingleConsumerBoundedQueue::Dequeue(void* Item) {
  const TLumoInt32 r = LoadIndex(ReadIndex), w = LoadIndex(WriteIndex);
  if (LumoRingUsed(r, w, Size) <= 0) return false;
  if (ItemSize > 0) std::memcpy(Item, Data.get() + TLumoInt64(r) * ItemSize, static_cast<size_t>(ItemSize));
  // Gives the slot back to the producer, so the item must have been copied out by now.
  StoreIndex(ReadIndex, r + 1 == Size ? 0 : r + 1);
  return true;
}

TLumoInt32 TLumoSingleProducerSingleConsumerBoundedQueue::AvailableForEnqueue() {
  return static_cast<TLumoInt32>(std::max<TLumoInt64>(0, LumoRingFree(LoadIndex(ReadIndex), LoadIndex(WriteIndex), Size)));
}

TLumoInt32 TLumoSingleProducerSingleConsumerBoundedQueue::AvailableForDequeue() {
  return static_cast<TLumoInt32>(LumoRingUsed(LoadIndex(ReadIndex), LoadIndex(WriteIndex), Size));
}
