// The queue on one thread: order, empty results, node sizes, tags, Clear and the item operations.
#include "KavoUtils/Lumo/LumoThreadSafeQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

// Own scope: the test executables compile their files in batches.
namespace lumoThreadSafeQueueTestUnit {

namespace {

// The rows fit one rule: add 32 bytes to the item size and round up to a power of two, with 64 as
// the least size for aligned queues. For example 32 + 32 = 64 stays 64, 33 + 32 = 65 becomes 128,
// and 97 + 32 = 129 becomes 256.
TEST(LumoThreadSafeQueue, NodeSizes) {
  struct Row {
    TLumoInt32 itemSize;
    bool aligned;
    TLumoInt32 nodeSize;
  };
  const Row rows[] = {
      {0, false, 32}, {0, true, 64}, {8, false, 64}, {8, true, 64}, {32, false, 64},
      {33, false, 128}, {33, true, 128}, {96, false, 128}, {97, true, 256},
  };
  for (const Row& r : rows) {
    TLumoThreadSafeQueue q(r.itemSize, r.aligned);
    EXPECT_EQ(q.GetNodeSize(), r.nodeSize) << r.itemSize << (r.aligned ? " aligned" : "");
  }
  // Sizes the constructor must refuse. 0x40000000 + 32 rounded up would be 2^31, which no longer
  // fits a signed 32-bit size.
  EXPECT_THROW(TLumoThreadSafeQueue(-1, false), std::invalid_argument);
  EXPECT_THROW(TLumoThreadSafeQueue(0x40000000, false), std::invalid_argument);
}

TEST(LumoThreadSafeQueue, FirstInFirstOut) {
  TLumoThreadSafeQueue q(sizeof(TLumoInt64), false);
  EXPECT_TRUE(q.IsEmpty());
  TLumoInt64 out = -7;
  EXPECT_FALSE(q.Dequeue(&out));
  EXPECT_EQ(out, -7);  // untouched
  // The address of the loop counter is passed each time, so reading back 1 to 100 also proves that
  // Enqueue copies the value and does not keep the pointer.
  for (TLumoInt64 i = 1; i <= 100; ++i) q.Enqueue(&i);
  EXPECT_FALSE(q.IsEmpty());
  for (TLumoInt64 i = 1; i <= 100; ++i) {
    ASSERT_TRUE(q.Dequeue(&out));
    EXPECT_EQ(out, i);
  }
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_FALSE(q.Dequeue(&out));
}

TEST(LumoThreadSafeQueue, TagsCountEnqueuesAndDequeues) {
  TLumoThreadSafeQueue q(4, true);
  EXPECT_EQ(q.GetHead(), q.GetTail());
  const TLumoInt32 item = 5;
  // Three enqueues take the tail tag to 3 and one dequeue takes the head tag to 1; the two tags
  // meet again only when as many items went out as came in.
  for (int i = 0; i < 3; ++i) q.Enqueue(&item);
  TLumoInt32 out;
  q.Dequeue(&out);
  EXPECT_EQ(q.GetTail().TagValue, 3u);
  EXPECT_EQ(q.GetHead().TagValue, 1u);
  q.Dequeue(&out);
  q.Dequeue(&out);
  EXPECT_EQ(q.GetHead(), q.GetTail());  // empty exactly when pointer and tag agree
  // Clear runs with an item still queued and the tail tag at 4, so the zeros below come from a
  // reset and not from draining.
  q.Enqueue(&item);
  q.Clear();
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_EQ(q.GetHead().TagValue, 0u);
  EXPECT_EQ(q.GetTail().TagValue, 0u);
  EXPECT_FALSE(q.Dequeue(&out));
}

TEST(LumoThreadSafeQueue, ItemSizeZeroCopiesNothing) {
  TLumoThreadSafeQueue q(0, false);
  unsigned char marker = 0x5A;
  q.Enqueue(&marker);
  // With no bytes to copy, null is a valid source and destination, yet both enqueues still count
  // as items: two dequeues succeed and the third fails.
  q.Enqueue(nullptr);
  EXPECT_TRUE(q.Dequeue(&marker));
  EXPECT_TRUE(q.Dequeue(nullptr));
  EXPECT_EQ(marker, 0x5A);
  EXPECT_FALSE(q.Dequeue(&marker));
}

TEST(LumoThreadSafeQueue, NodesAreAligned) {
  // Large items whose addresses would show a misaligned node.
  TLumoThreadSafeQueue q(200, true);
  unsigned char item[200];
  for (int i = 0; i < 200; ++i) item[i] = static_cast<unsigned char>(i);
  q.Enqueue(item);
  q.Enqueue(item);
  // With two items queued and none taken, tail and head are different nodes, so two separate
  // allocations are checked.
  EXPECT_EQ(reinterpret_cast<TLumoPtrUInt>(q.GetTail().PointerValue) % 64, 0u);
  EXPECT_EQ(reinterpret_cast<TLumoPtrUInt>(q.GetHead().PointerValue) % 64, 0u);
  unsigned char out[200] = {};
  EXPECT_TRUE(q.Dequeue(out));
  EXPECT_EQ(std::memcmp(out, item, 200), 0);
}

// Counts the item operations.
class CountingQueue : public TLumoThreadSafeQueue {
public:
  CountingQueue() : TLumoThreadSafeQueue(sizeof(int), false) {}
  // Clear has to run here: once the base destructor runs, virtual calls no longer reach the
  // overrides of this class.
  ~CountingQueue() override { Clear(); }
  void InitializeItem(void* Item) override {
    ++initialized;
    TLumoThreadSafeQueue::InitializeItem(Item);
  }
  void FinalizeItem(void* Item) override {
    ++finalized;
    TLumoThreadSafeQueue::FinalizeItem(Item);
  }
  void CopyItem(const void* Source, void* Destination) override {
    ++copied;
    TLumoThreadSafeQueue::CopyItem(Source, Destination);
  }
  // These start at zero after the base constructor has finished, so the dummy node made there is
  // not counted.
  int initialized = 0, finalized = 0, copied = 0;
};

TEST(LumoThreadSafeQueue, ItemOperationCounts) {
  struct Row {
    int enqueued, dequeued;
  };
  const Row rows[] = {{0, 0}, {5, 5}, {5, 2}, {1, 0}};
  for (const Row& r : rows) {
    CountingQueue q;
    for (int i = 0; i < r.enqueued; ++i) q.Enqueue(&i);
    int out;
    for (int i = 0; i < r.dequeued; ++i) ASSERT_TRUE(q.Dequeue(&out));
    // Each enqueue initializes and copies once, each dequeue copies and finalizes once. For {5, 2}
    // that is 5 initialized, 7 copied and 2 finalized; Clear then brings them to 7, 10 and 9.
    EXPECT_EQ(q.initialized, r.enqueued);
    EXPECT_EQ(q.copied, r.enqueued + r.dequeued);
    EXPECT_EQ(q.finalized, r.dequeued);
    // Clear: a temporary buffer and the new dummy are initialized; each item left is copied out
    // and finalized twice (in its node and in the buffer); the old dummy is finalized.
    const int left = r.enqueued - r.dequeued;
    q.Clear();
    EXPECT_EQ(q.initialized, r.enqueued + 2) << r.enqueued << "/" << r.dequeued;
    EXPECT_EQ(q.copied, r.enqueued + r.dequeued + left);
    EXPECT_EQ(q.finalized, r.dequeued + 2 * left + 1);
  }
}

// A throwing item copy leaves the queue as it was.
class ThrowingQueue : public TLumoThreadSafeQueue {
public:
  ThrowingQueue() : TLumoThreadSafeQueue(sizeof(int), false) {}
  void CopyItem(const void* Source, void* Destination) override {
    // The throw comes before the base copy, so nothing has been written to the destination.
    // Dequeue copies through here too, but only non-negative items ever get into the queue.
    if (*static_cast<const int*>(Source) < 0) throw std::runtime_error("bad item");
    TLumoThreadSafeQueue::CopyItem(Source, Destination);
  }
};

TEST(LumoThreadSafeQueue, ThrowingCopyOnEnqueueChangesNothing) {
  ThrowingQueue q;
  const int bad = -1, good = 3;
  EXPECT_THROW(q.Enqueue(&bad), std::runtime_error);
  EXPECT_TRUE(q.IsEmpty());
  // A tag still at 0 shows that the failed node was never linked in; the good item afterwards
  // shows that the queue still works.
  EXPECT_EQ(q.GetTail().TagValue, 0u);
  q.Enqueue(&good);
  int out = 0;
  EXPECT_TRUE(q.Dequeue(&out));
  EXPECT_EQ(out, 3);
}

}  // namespace

}  // namespace lumoThreadSafeQueueTestUnit
