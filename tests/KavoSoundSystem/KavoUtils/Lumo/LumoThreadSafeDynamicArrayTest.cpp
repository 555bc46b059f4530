// The thread-safe dynamic array on one thread: slot layout, where an index lives, bucket growth and
// release through Push, Pop and SetSize, the item operations' calls, out-of-range answers, and the
// base class that moves no bytes.
#include "KavoUtils/Lumo/LumoThreadSafeDynamicArray.h"

#include <gtest/gtest.h>

// Own scope: the test executables compile their files in batches.
namespace lumoThreadSafeDynamicArrayTestUnit {

namespace {

TEST(LumoThreadSafeDynamicArray, SlotLayout) {
  struct Row {
    TLumoInt32 itemSize, lockOffset, stride, cacheLineStride;
  };
  for (const Row& row : {Row{1, 4, 8, 64}, Row{5, 8, 16, 64}, Row{60, 60, 64, 64}, Row{61, 64, 72, 128}, Row{0, 0, 8, 64}}) {
    TLumoThreadSafeDynamicArray packed(row.itemSize, false), aligned(row.itemSize, true);
    EXPECT_EQ(packed.GetItemLockOffset(), row.lockOffset) << row.itemSize;
    EXPECT_EQ(packed.GetItemStride(), row.stride) << row.itemSize;
    EXPECT_EQ(aligned.GetItemStride(), row.cacheLineStride) << row.itemSize;
  }
  EXPECT_THROW(TLumoThreadSafeDynamicArray(-1, false), std::invalid_argument);
}

TEST(LumoThreadSafeDynamicArray, WhereAnIndexLives) {
  struct Row {
    TLumoInt32 index, bucket, slot, bucketsThrough;
  };
  const Row rows[] = {{0, 0, 0, 1}, {7, 0, 7, 1}, {8, 1, 0, 2}, {23, 1, 15, 2}, {24, 2, 0, 3},
                      {55, 2, 31, 3}, {56, 3, 0, 4}, {120, 4, 0, 5}, {0x7FFFFFFF, 28, 7, 29}};
  for (const Row& row : rows) {
    EXPECT_EQ(TLumoThreadSafeDynamicArray::BucketOfIndex(row.index), row.bucket) << row.index;
    EXPECT_EQ(TLumoThreadSafeDynamicArray::SlotOfIndex(row.index), row.slot) << row.index;
    EXPECT_EQ(TLumoThreadSafeDynamicArray::BucketsThrough(row.index), row.bucketsThrough) << row.index;
  }
}

// Counts what the item operations see; releases its buckets itself so its FinalizeItem runs.
class Counting : public TLumoDynamicArray<TLumoInt64> {
public:
  ~Counting() override { ReleaseBuckets(); }
  void InitializeItem(void*) override { ++initialized; }
  void FinalizeItem(void*) override { ++finalized; }
  int initialized = 0, finalized = 0;
};

TEST(LumoThreadSafeDynamicArray, PushAndPopGrowAndReleaseBuckets) {
  Counting a;
  EXPECT_EQ(a.GetSize(), 0);
  EXPECT_EQ(a.GetCountBuckets(), 1);
  TLumoInt64 item = -1;
  EXPECT_FALSE(a.GetItem(0, item));
  EXPECT_FALSE(a.Pop(item));
  EXPECT_EQ(item, -1);
  for (TLumoInt64 i = 0; i < 24; ++i) {
    EXPECT_EQ(a.Push(i * 10), i);
    EXPECT_EQ(a.GetCountBuckets(), i < 8 ? 1 : 2) << "after pushing index " << i;
  }
  // Bucket 1 (16 slots): allocated by the ninth push; plus one initialization per push.
  EXPECT_EQ(a.initialized, 16 + 24);
  EXPECT_NE(a.GetBucket(1), nullptr);
  for (TLumoInt64 i = 23; i >= 8; --i) {
    EXPECT_TRUE(a.Pop(item));
    EXPECT_EQ(item, i * 10);
  }
  EXPECT_EQ(a.GetCountBuckets(), 2);
  a.finalized = 0;
  EXPECT_TRUE(a.Pop(item));  // size 8 -> 7
  EXPECT_EQ(item, 70);
  EXPECT_EQ(a.GetCountBuckets(), 1);
  EXPECT_EQ(a.GetBucket(1), nullptr);
  EXPECT_EQ(a.finalized, 1 + 16) << "the popped item, then every slot of bucket 1";
  for (TLumoInt32 i = 0; i < 7; ++i) {
    EXPECT_TRUE(a.GetItem(i, item));
    EXPECT_EQ(item, i * 10);
  }
}

TEST(LumoThreadSafeDynamicArray, SetSize) {
  Counting a;
  a.SetSize(8);
  EXPECT_EQ(a.GetCountBuckets(), 2) << "the bucket of the next free index exists too";
  a.SetSize(7);
  EXPECT_EQ(a.GetCountBuckets(), 1);
  a.SetSize(200);  // index 200 lies in bucket 4
  EXPECT_EQ(a.GetCountBuckets(), 5);
  for (TLumoInt32 i = 0; i < 200; ++i) EXPECT_TRUE(a.SetItem(i, TLumoInt64(i) + 1));
  a.finalized = 0;
  a.Clear();
  EXPECT_EQ(a.GetSize(), 0);
  EXPECT_EQ(a.GetCountBuckets(), 1);
  EXPECT_NE(a.GetBucket(0), nullptr);
  // 200 items, then the slots of buckets 4 down to 1 (128 + 64 + 32 + 16).
  EXPECT_EQ(a.finalized, 200 + 240);
  // Growing again: the slots of bucket 0 were zero-filled, not initialized again.
  a.SetSize(3);
  TLumoInt64 item = -1;
  EXPECT_TRUE(a.GetItem(2, item));
  EXPECT_EQ(item, 0);
  EXPECT_THROW(a.SetSize(-1), std::invalid_argument);
}

TEST(LumoThreadSafeDynamicArray, OutOfRange) {
  TLumoDynamicArray<int> a;
  a.Push(5);
  int item = -1;
  EXPECT_FALSE(a.GetItem(-1, item));
  EXPECT_FALSE(a.GetItem(1, item));
  EXPECT_FALSE(a.SetItem(1, 9));
  EXPECT_FALSE(a.SetItem(-1, 9));
  EXPECT_EQ(item, -1);
  EXPECT_TRUE(a.SetItem(0, 9));
  EXPECT_TRUE(a.GetItem(0, item));
  EXPECT_EQ(item, 9);
}

TEST(LumoThreadSafeDynamicArray, BaseClassMovesNoBytes) {
  TLumoThreadSafeDynamicArray a(4, false);
  int item = 123;
  EXPECT_EQ(a.Push(&item), 0);
  item = 77;
  EXPECT_TRUE(a.GetItem(0, &item));
  EXPECT_EQ(item, 77);
  EXPECT_TRUE(a.Pop(&item));
  EXPECT_EQ(item, 77);

  TLumoThreadSafeDynamicArray empty(0, false);
  EXPECT_EQ(empty.Push(nullptr), 0);
  EXPECT_TRUE(empty.GetItem(0, nullptr));
  EXPECT_TRUE(empty.Pop(nullptr));
  EXPECT_FALSE(empty.Pop(nullptr));
}

}  // namespace

}  // namespace lumoThreadSafeDynamicArrayTestUnit
