/*
 * Checks a growable list of untyped pointers: how its storage follows the count, and what the
 * calls do at or beyond its ends. Out-of-range calls leave the list as it was or answer null or
 * -1, except that inserting past the end lengthens it and fills the gap with null. In the last
 * test the order of the entries carries over from call to call.
 */
#include "Engine/Playback/EngineList.h"

#include <gtest/gtest.h>

#include <vector>

// Own scope: the test executables compile their files in batches.
namespace engineListTestUnit {

namespace {

TEST(EngineList, CapacityGrowsInPowerOfTwoSteps) {
  // The capacity is the smallest power of two above the count and at least 1024, so 1024 entries
  // already need 2048 and a count of 0 shrinks it back to 1024.
  struct Row {
    int32_t count;
    int32_t capacity;
  };
  // Counts set in this order on one list.
  const Row rows[] = {{1, 1024}, {1023, 1024}, {1024, 2048}, {3000, 4096}, {0, 1024}};
  TEngineList list;
  EXPECT_EQ(list.Capacity(), 0);
  for (const Row& r : rows) {
    list.SetCount(r.count);
    EXPECT_EQ(list.Count(), r.count);
    EXPECT_EQ(list.Capacity(), r.capacity) << r.count;
  }
  list.SetCount(-1);
  list.SetCount(TEngineList::MaxCapacity + 1);
  EXPECT_EQ(list.Count(), 0);
}

TEST(EngineList, AddsFollowTheSteps) {
  int x = 0;
  TEngineList list;
  list.Add(&x);
  EXPECT_EQ(list.Capacity(), 1024);
  for (int i = 1; i < 1024; ++i) list.Add(&x);
  EXPECT_EQ(list.Capacity(), 2048);
  list.SetCount(0);
  EXPECT_EQ(list.Capacity(), 1024);
}

TEST(EngineList, InsertDeleteRemoveAndPop) {
  int a = 0, b = 0, c = 0, x = 0;
  TEngineList list;
  list.Add(&a);
  list.Add(&b);
  list.Add(&c);
  list.Insert(1, &x);
  EXPECT_EQ((std::vector<void*>{list.GetItem(0), list.GetItem(1), list.GetItem(2), list.GetItem(3)}),
            (std::vector<void*>{&a, &x, &b, &c}));
  TEngineList single;
  single.Add(&a);
  single.Insert(5, &x);
  ASSERT_EQ(single.Count(), 6);
  EXPECT_EQ(single.GetItem(0), &a);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(single.GetItem(i), nullptr);
  EXPECT_EQ(single.GetItem(5), &x);
  single.Insert(-1, &x);
  EXPECT_EQ(single.Count(), 6);

  EXPECT_EQ(list.Remove(&x), 1);
  EXPECT_EQ(list.Remove(&x), -1);
  EXPECT_EQ(list.IndexOf(&c), 2);
  list.Exchange(0, 2);
  EXPECT_EQ(list.GetItem(0), &c);
  list.Exchange(0, 3);  // out of range: nothing
  EXPECT_EQ(list.GetItem(0), &c);
  list.Delete(7);
  EXPECT_EQ(list.Count(), 3);
  // The exchange left c, b, a, so the last entry is a.
  EXPECT_EQ(list.Pop(), &a);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetItem(2), nullptr);
  EXPECT_EQ(list.GetItemPointer(2), nullptr);
  list.SetItem(1, &x);
  EXPECT_EQ(*list.GetItemPointer(1), &x);
  TEngineList empty;
  EXPECT_EQ(empty.Pop(), nullptr);
}

}  // namespace

}  // namespace engineListTestUnit
