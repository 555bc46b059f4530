// The bounded and unbounded stacks and queues on one thread: record sizes, capacity, order, the
// record the first push takes, capacity 0, item size 0, and the unbounded queue as its base.
#include "KavoUtils/Lumo/LumoStacksAndQueues.h"

#include <gtest/gtest.h>

// Own scope: the test executables compile their files in batches.
namespace lumoStacksAndQueuesTestUnit {

namespace {

TEST(LumoStacksAndQueues, RecordSizes) {
  // The sizes fit 8 bytes beside the item, rounded up to a multiple of 16 when packed and of 64
  // when cache-line aligned: 9 + 8 = 17 gives 32 or 64, and 57 + 8 = 65 gives 80 or 128.
  struct Row {
    TLumoInt32 itemSize, packed, cacheLine;
  };
  for (const Row& row : {Row{0, 16, 64}, Row{8, 16, 64}, Row{9, 32, 64}, Row{56, 64, 64}, Row{57, 80, 128}}) {
    EXPECT_EQ(TLumoBoundedStack(1, row.itemSize, false).GetInternalItemSize(), row.packed) << row.itemSize;
    EXPECT_EQ(TLumoBoundedQueue(1, row.itemSize, true).GetInternalItemSize(), row.cacheLine) << row.itemSize;
  }
  EXPECT_THROW(TLumoBoundedStack(-1, 8, false), std::invalid_argument);
  EXPECT_THROW(TLumoBoundedQueue(4, -1, false), std::invalid_argument);
  EXPECT_THROW(TLumoUnboundedStack(-1, false), std::invalid_argument);
  // The count is not negative, so it is no invalid argument. But 134217728 records of 16 bytes
  // make 2147483648, one more than a signed 32-bit size can hold.
  EXPECT_THROW(TLumoBoundedStack(1 << 27, 8, false), std::bad_alloc);  // 2^31 bytes of records
}

TEST(LumoStacksAndQueues, BoundedStack) {
  TLumoBoundedStack stack(3, sizeof(int), false);
  EXPECT_TRUE(stack.IsEmpty());
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(stack.Push(&i));
  // Looks at the record directly: of the indices 0..2, the first push took 2.
  EXPECT_EQ(*static_cast<int*>(stack.GetRecord(2)->Data()), 1) << "the first item goes into the last record";
  const int four = 4;
  EXPECT_FALSE(stack.Push(&four));
  EXPECT_TRUE(stack.IsFull());
  int item = 0;
  for (int expected : {3, 2, 1}) {
    EXPECT_TRUE(stack.Pop(&item));
    EXPECT_EQ(item, expected);
  }
  item = -1;
  EXPECT_FALSE(stack.Pop(&item));
  EXPECT_EQ(item, -1);
  EXPECT_TRUE(stack.IsEmpty());
  EXPECT_FALSE(stack.IsFull());
}

TEST(LumoStacksAndQueues, BoundedQueue) {
  TLumoBoundedQueue queue(3, sizeof(int), true);
  EXPECT_TRUE(queue.IsEmpty());
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(queue.Enqueue(&i));
  const int four = 4;
  EXPECT_FALSE(queue.Enqueue(&four));
  EXPECT_TRUE(queue.IsFull());
  int item = 0;
  EXPECT_TRUE(queue.Dequeue(&item));
  EXPECT_EQ(item, 1);
  // The Dequeue above freed one record, so the item refused before now fits. It must come out
  // behind 2 and 3, although it takes a place used earlier.
  EXPECT_TRUE(queue.Enqueue(&four));
  for (int expected : {2, 3, 4}) {
    EXPECT_TRUE(queue.Dequeue(&item));
    EXPECT_EQ(item, expected);
  }
  item = -1;
  EXPECT_FALSE(queue.Dequeue(&item));
  EXPECT_EQ(item, -1);
}

TEST(LumoStacksAndQueues, CapacityAndItemSizeZero) {
  TLumoBoundedStack stack(0, 4, false);
  TLumoBoundedQueue queue(0, 4, false);
  const int x = 1;
  // With no records at all, full and empty hold together, and neither a push nor an enqueue can
  // succeed.
  EXPECT_TRUE(stack.IsFull());
  EXPECT_TRUE(stack.IsEmpty());
  EXPECT_FALSE(stack.Push(&x));
  EXPECT_TRUE(queue.IsFull());
  EXPECT_TRUE(queue.IsEmpty());
  EXPECT_FALSE(queue.Enqueue(&x));

  // Items of size 0 carry no data, so null pointers will do, but each push still allows exactly
  // one pop.
  TLumoBoundedStack s0(2, 0, false);
  TLumoBoundedQueue q0(2, 0, false);
  TLumoUnboundedStack u0(0, false);
  EXPECT_TRUE(s0.Push(nullptr));
  EXPECT_TRUE(s0.Pop(nullptr));
  EXPECT_TRUE(q0.Enqueue(nullptr));
  EXPECT_TRUE(q0.Dequeue(nullptr));
  EXPECT_TRUE(u0.Push(nullptr));
  EXPECT_TRUE(u0.Pop(nullptr));
  EXPECT_FALSE(u0.Pop(nullptr));
}

TEST(LumoStacksAndQueues, UnboundedStack) {
  // Items left on the stack are freed by the destructor (the leak checker sees it).
  TLumoUnboundedStack stack(sizeof(double), true);
  for (int i = 0; i < 100; ++i) {
    // Multiples of 0.5 are exact in binary, so the popped values can be compared with plain
    // equality.
    const double d = i * 0.5;
    EXPECT_TRUE(stack.Push(&d));
  }
  double d = 0;
  // Takes 50 of the 100 items, newest first, and leaves 0..49 for the destructor.
  for (int i = 99; i >= 50; --i) {
    EXPECT_TRUE(stack.Pop(&d));
    EXPECT_EQ(d, i * 0.5);
  }
  EXPECT_FALSE(stack.IsEmpty());
}

TEST(LumoStacksAndQueues, UnboundedQueueIsTheLockFreeQueue) {
  TLumoUnboundedQueue queue(sizeof(int), false);
  // A node takes 64 bytes even for a 4-byte item and with the flag false, where a packed stack
  // record would take 16.
  EXPECT_EQ(queue.GetNodeSize(), 64);
  // There is no capacity to run into, so no result is checked here, unlike with the bounded queue.
  for (int i = 0; i < 10; ++i) queue.Enqueue(&i);
  int item;
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(queue.Dequeue(&item));
    EXPECT_EQ(item, i);
  }
  EXPECT_TRUE(queue.IsEmpty());
}

}  // namespace

}  // namespace lumoStacksAndQueuesTestUnit
