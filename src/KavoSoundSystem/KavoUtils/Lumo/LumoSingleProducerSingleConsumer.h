#pragma once
// Rings between one producer thread and one consumer thread: a byte ring with blocking, trying and
// partial transfers, and a bounded queue of fixed-size items that never waits. The producer alone
// moves WriteIndex, the consumer alone ReadIndex; one position always stays free so that a full
// ring differs from an empty one (a ring of Size positions holds at most Size - 1).

#include "KavoUtils/Lumo/LumoAtomic.h"

#include <memory>

// Positions in use and free for the indices r and w of a ring of Size positions (in 64 bits:
// Size + w - r cannot wrap). The two add up to Size - 1.
constexpr TLumoInt64 LumoRingUsed(TLumoInt32 r, TLumoInt32 w, TLumoInt32 Size) {
  return w >= r ? TLumoInt64(w) - r : TLumoInt64(Size) + w - r;
}
constexpr TLumoInt64 LumoRingFree(TLumoInt32 r, TLumoInt32 w, TLumoInt32 Size) {
  return w >= r ? TLumoInt64(r) + Size - w - 1 : TLumoInt64(r) - w - 1;
}

// A byte ring. Transfers of every strength hold the shared side of the lock word State, which
// only keeps Clear (its exclusive side) apart from them. Producer: Write, TryWrite,
// WriteAsMuchAsPossible, AvailableForWrite. Consumer: Read, TryRead, ReadAsMuchAsPossible,
// AvailableForRead. Each role from one thread at a time; Clear from any thread.
class TLumoSingleProducerSingleConsumerRingBuffer {
public:
  // Size bytes (0 or more; std::invalid_argument for a negative size).
  explicit TLumoSingleProducerSingleConsumerRingBuffer(TLumoInt32 Size);
  TLumoSingleProducerSingleConsumerRingBuffer(const TLumoSingleProducerSingleConsumerRingBuffer&) = delete;
  TLumoSingleProducerSingleConsumerRingBuffer& operator=(const TLumoSingleProducerSingleConsumerRingBuffer&) = delete;

  // Empties the ring (both indices to 0; the bytes stay). Waits until every transfer in progress
  // has left; a blocking transfer that is still waiting for room steps aside for it.
  void Clear();
  // Every transfer returns the bytes moved, 0 for a Count of 0 or less or above Size.
  // Waits (yielding) until Count bytes can move; a Count of Size or more could never be satisfied
  // and returns 0.
  TLumoInt32 Read(void* Buffer, TLumoInt32 Count);
  TLumoInt32 Write(const void* Buffer, TLumoInt32 Count);
  // All or nothing.
  TLumoInt32 TryRead(void* Buffer, TLumoInt32 Count);
  TLumoInt32 TryWrite(const void* Buffer, TLumoInt32 Count);
  // As much as the ring has or has room for, up to Count.
  TLumoInt32 ReadAsMuchAsPossible(void* Buffer, TLumoInt32 Count);
  TLumoInt32 WriteAsMuchAsPossible(const void* Buffer, TLumoInt32 Count);
  TLumoInt32 AvailableForRead();
  TLumoInt32 AvailableForWrite();

  TLumoInt32 GetSize() const { return Size; }
  TLumoInt32 GetReadIndex() const { return __atomic_load_n(&ReadIndex, __ATOMIC_SEQ_CST); }
  TLumoInt32 GetWriteIndex() const { return __atomic_load_n(&WriteIndex, __ATOMIC_SEQ_CST); }
  TLumoInt32 GetState() const { return __atomic_load_n(&State, __ATOMIC_SEQ_CST); }

private:
  enum class TStrength { Blocking, AllOrNothing, Partial };
  // Reads into ReadBuffer (Reading) or writes from WriteBuffer.
  TLumoInt32 Transfer(bool Reading, void* ReadBuffer, const void* WriteBuffer, TLumoInt32 Count, TStrength Strength);

  alignas(64) TLumoInt32 ReadIndex = 0;
  alignas(64) TLumoInt32 WriteIndex = 0;
  alignas(64) std::unique_ptr<unsigned char[]> Data;
  const TLumoInt32 Size;
  TLumoInt32 State = 0;
};

// A bounded queue of ItemSize-byte items. Enqueue and AvailableForEnqueue are the producer's,
// Dequeue and AvailableForDequeue the consumer's; no operation waits or takes a lock.
class TLumoSingleProducerSingleConsumerBoundedQueue {
public:
  // Size slots of ItemSize bytes (both 0 or more; std::invalid_argument otherwise).
  TLumoSingleProducerSingleConsumerBoundedQueue(TLumoInt32 Size, TLumoInt32 ItemSize);
  TLumoSingleProducerSingleConsumerBoundedQueue(const TLumoSingleProducerSingleConsumerBoundedQueue&) = delete;
  TLumoSingleProducerSingleConsumerBoundedQueue& operator=(const TLumoSingleProducerSingleConsumerBoundedQueue&) = delete;

  // Copies ItemSize bytes from Item; false, copying nothing, when no slot is free.
  bool Enqueue(const void* Item);
  // Copies the oldest item into Item; false, leaving Item untouched, when nothing is queued.
  bool Dequeue(void* Item);
  TLumoInt32 AvailableForEnqueue();
  TLumoInt32 AvailableForDequeue();
  // Snapshots from either side: no slot free (Enqueue would refuse), no item queued (Dequeue
  // would refuse).
  bool IsFull() { return AvailableForEnqueue() == 0; }
  bool IsEmpty() { return AvailableForDequeue() == 0; }

  TLumoInt32 GetSize() const { return Size; }
  TLumoInt32 GetItemSize() const { return ItemSize; }
  TLumoInt32 GetReadIndex() const { return __atomic_load_n(&ReadIndex, __ATOMIC_SEQ_CST); }
  TLumoInt32 GetWriteIndex() const { return __atomic_load_n(&WriteIndex, __ATOMIC_SEQ_CST); }

private:
  alignas(64) TLumoInt32 ReadIndex = 0;
  alignas(64) TLumoInt32 WriteIndex = 0;
  alignas(64) std::unique_ptr<unsigned char[]> Data;
  const TLumoInt32 Size;
  const TLumoInt32 ItemSize;
};
