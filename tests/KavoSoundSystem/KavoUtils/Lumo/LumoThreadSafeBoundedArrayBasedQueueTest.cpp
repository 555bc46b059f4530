// The bounded array-based queue on one thread: the capacity check, slot sizes, full and empty
// answers, order, reuse of slots, Clear, and the calls of the item operations.
#include "KavoUtils/Lumo/LumoThreadSafeBoundedArrayBasedQueue.h"

#include <gtest/gtest.h>

#include <string>

// Own scope: the test executables compile their files in batches.
namespace lumoThreadSafeBoundedArrayBasedQueueTestUnit {

namespace {

TEST(LumoThreadSafeBoundedArrayBasedQueue, Capacity) {
  for (TLumoUInt32 bad : {0u, 3u, 5u, 6u, 1000u}) {
    try {
      // The constructor has to throw; getting past it is the failure.
      TLumoThreadSafeBoundedArrayBasedQueue q(bad, 4, false);
      ADD_FAILURE() << bad << " accepted";
    } catch (const ELumoThreadSafeBoundedArrayBasedQueue& e) {
      EXPECT_EQ(std::string(e.what()), "Maximum count must be power of two");
    }
  }
  EXPECT_THROW(TLumoBoundedArrayBasedQueue(12, 4, false), ELumoThreadSafeBoundedArrayBasedQueue);
  struct Row {
    TLumoUInt32 asked, capacity;
  };
  // 1 is a power of two and is accepted, but the ring gets 2 slots.
  for (const Row& row : {Row{2, 2}, Row{4, 4}, Row{1024, 1024}, Row{1, 2}}) {
    TLumoThreadSafeBoundedArrayBasedQueue q(row.asked, 4, false);
    EXPECT_EQ(q.GetMaximalCount(), row.capacity) << row.asked;
    // stored is both the next item and the count: it puts in 0, 1, 2 and so on until the queue
    // refuses, so it ends as the number accepted and item i must come out as i.
    TLumoUInt32 stored = 0;
    while (q.Enqueue(&stored)) ++stored;
    EXPECT_EQ(stored, row.capacity) << row.asked;
    for (TLumoUInt32 i = 0; i < row.capacity; ++i) {
      // No stored item has this value, so a Dequeue that answers true without writing is noticed.
      TLumoUInt32 item = ~0u;
      EXPECT_TRUE(q.Dequeue(&item));
      EXPECT_EQ(item, i);
    }
    EXPECT_TRUE(q.IsEmpty());
  }
}

TEST(LumoThreadSafeBoundedArrayBasedQueue, SlotSizes) {
  struct Row {
    TLumoUInt32 itemSize, packed, cacheLine;
  };
  // The expected sizes equal the item size plus 4, rounded up to a multiple of 8 or of 64: 5 + 4 =
  // 9 gives 16 and 64, 61 + 4 = 65 gives 72 and 128.
  for (const Row& row : {Row{0, 8, 64}, Row{4, 8, 64}, Row{5, 16, 64}, Row{61, 72, 128}}) {
    EXPECT_EQ(TLumoThreadSafeBoundedArrayBasedQueue(2, row.itemSize, false).GetSlotSize(), row.packed) << row.itemSize;
    EXPECT_EQ(TLumoThreadSafeBoundedArrayBasedQueue(2, row.itemSize, true).GetSlotSize(), row.cacheLine) << row.itemSize;
  }
  // The count is a power of two, so the capacity check passes and the failure comes from the size:
  // 2^28 slots of 72 bytes are 18 GiB.
  EXPECT_THROW(TLumoThreadSafeBoundedArrayBasedQueue(1u << 28, 64, false), std::bad_alloc);
}

TEST(LumoThreadSafeBoundedArrayBasedQueue, FullAndEmpty) {
  TLumoThreadSafeBoundedArrayBasedQueue q(4, sizeof(int), false);
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_FALSE(q.IsFull());
  // The mark must survive, since a Dequeue from an empty queue leaves the caller's buffer alone.
  int item = -7;
  EXPECT_FALSE(q.Dequeue(&item));
  EXPECT_EQ(item, -7);
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(q.Enqueue(&i));
  EXPECT_TRUE(q.IsFull());
  const int five = 5;
  EXPECT_FALSE(q.Enqueue(&five));
  EXPECT_TRUE(q.Dequeue(&item));
  EXPECT_EQ(item, 1);
  EXPECT_FALSE(q.IsFull());
  EXPECT_TRUE(q.Enqueue(&five));
  // Positions keep counting up and wrap only when a slot is looked up: with 4 slots, 4 mod 4 is 0.
  EXPECT_EQ(q.GetSlot(4), q.GetSlot(0)) << "position 4 goes into slot 0 again";
  for (int expected : {2, 3, 4, 5}) {
    EXPECT_TRUE(q.Dequeue(&item));
    EXPECT_EQ(item, expected);
  }
  EXPECT_TRUE(q.IsEmpty());
}

TEST(LumoThreadSafeBoundedArrayBasedQueue, ClearKeepsPositions) {
  TLumoThreadSafeBoundedArrayBasedQueue q(8, sizeof(int), true);
  for (int i = 0; i < 5; ++i) q.Enqueue(&i);
  int item;
  q.Dequeue(&item);
  // Five items in and one out put the positions at 5 and 1. Clear brings the dequeue position up
  // to 5 instead of setting both back to 0.
  q.Clear();
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_EQ(q.GetEnqueuePosition(), 5u);
  EXPECT_EQ(q.GetDequeuePosition(), 5u);
  const int x = 42;
  EXPECT_TRUE(q.Enqueue(&x));
  EXPECT_TRUE(q.Dequeue(&item));
  EXPECT_EQ(item, 42);
}

// With no bytes to copy, null is accepted as the item, and the queue still counts: two entries
// fill it and a third is refused.
TEST(LumoThreadSafeBoundedArrayBasedQueue, ZeroItemSize) {
  TLumoThreadSafeBoundedArrayBasedQueue q(2, 0, false);
  EXPECT_TRUE(q.Enqueue(nullptr));
  EXPECT_TRUE(q.Enqueue(nullptr));
  EXPECT_FALSE(q.Enqueue(nullptr));
  EXPECT_TRUE(q.Dequeue(nullptr));
  EXPECT_TRUE(q.Dequeue(nullptr));
  EXPECT_FALSE(q.Dequeue(nullptr));
}

// A subclass that counts its item operations; it clears itself in its destructor so that its
// FinalizeItem sees the items left.
class CountingQueue : public TLumoThreadSafeBoundedArrayBasedQueue {
public:
  CountingQueue() : TLumoThreadSafeBoundedArrayBasedQueue(4, sizeof(int), false) {}
  // Once the base class destructor runs, virtual calls no longer reach this class, so the items
  // left must be cleared here to be counted.
  ~CountingQueue() override { Clear(); }
  void InitializeItem(void*) override { ++initialized; }
  void FinalizeItem(void*) override { ++finalized; }
  void CopyItem(const void* Source, void* Destination) override {
    ++copied;
    // The base version moves the bytes; counting alone would leave the destination unwritten.
    TLumoThreadSafeBoundedArrayBasedQueue::CopyItem(Source, Destination);
  }
  // Static, so that the totals can still be read after the queue is destroyed.
  static inline int initialized = 0, finalized = 0, copied = 0;
};

TEST(LumoThreadSafeBoundedArrayBasedQueue, ItemOperations) {
  {
    CountingQueue q;
    for (int i = 0; i < 3; ++i) q.Enqueue(&i);
    int item;
    q.Dequeue(&item);
    // Each Enqueue initializes its slot and copies in, and the Dequeue copies out and finalizes
    // the slot: 3 initializations, 3 + 1 = 4 copies, 1 finalization.
    EXPECT_EQ(CountingQueue::initialized, 3);
    EXPECT_EQ(CountingQueue::copied, 4);
    EXPECT_EQ(CountingQueue::finalized, 1);
  }
  // Clear: one buffer initialized; two items copied out, each finalized in its slot and in the
  // buffer.
  EXPECT_EQ(CountingQueue::initialized, 4);
  EXPECT_EQ(CountingQueue::copied, 6);
  // One from the Dequeue above plus two for each of the two items left: 1 + 2 * 2 = 5.
  EXPECT_EQ(CountingQueue::finalized, 5);
}

}  // namespace

}  // namespace lumoThreadSafeBoundedArrayBasedQueueTestUnit
