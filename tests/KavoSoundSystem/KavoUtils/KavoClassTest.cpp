/*
 * Exercises an object base class and two containers of pointers to it: an array list whose
 * capacity moves in steps, and a doubly linked list that chains items through their own Previous
 * and Next fields. Ownership is the rule that ties the tests together: Clear and the destructors
 * free items when ClearType is set, while RemoveClass frees the item it takes out even from a list
 * without ClearType. Items on the stack therefore go only into lists that leave ClearType alone,
 * and a type that counts its living objects shows what was freed.
 */
#include "KavoUtils/KavoClass.h"

#include <gtest/gtest.h>

#include <vector>

// Own scope: the test executables compile their files in batches.
namespace kavoClassTestUnit {

namespace {

// Counts how many objects of it are alive, so ownership shows.
struct TCounted : TKavoClass {
  // Holds a reference to the test's counter, so the counter has to be declared before the lists
  // and objects that use it.
  explicit TCounted(int& alive) : alive_(alive) { ++alive_; }
  // The lists delete through a TKavoClass pointer; the count drops only because the base
  // destructor is virtual.
  ~TCounted() override { --alive_; }
  int& alive_;
};

TEST(KavoClass, CoreComesFromCurrentKavoCore) {
  TKavoClass a;
  EXPECT_EQ(a.Core, nullptr);
  EXPECT_EQ(a.Previous, nullptr);
  EXPECT_EQ(a.Next, nullptr);
}

// Capacity = (Count + CapacityMask + CapacityReserve) AND NOT CapacityMask after every change.
TEST(KavoClassList, CapacityStepsFollowMaskAndReserve) {
  // counts and capacities run in parallel and need the same length, since one index reads both.
  struct Row {
    int32_t mask;
    int32_t reserve;
    std::vector<int32_t> counts;      // SetCount steps, applied in order
    std::vector<int32_t> capacities;  // capacity after each step
  };
  // With mask 511 and reserve 0, a count of 513 gives 513 + 511 = 1024, which the mask leaves at
  // 1024; going back to 512 gives 1023, masked to 512. A reserve of 1 moves each step one item
  // earlier, so 512 items already need 1024 and an empty list holds 512.
  const Row rows[] = {
      {511, 0, {0, 1, 513, 512, 0}, {0, 512, 1024, 512, 0}},
      {511, 1, {0, 511, 512, 1023, 1024}, {512, 512, 1024, 1024, 1536}},
      {15, 0, {1, 16, 17, 0}, {16, 16, 32, 0}},
  };
  for (const Row& r : rows) {
    TKavoClassList list;
    list.CapacityMask = r.mask;
    list.CapacityReserve = r.reserve;
    for (size_t i = 0; i < r.counts.size(); ++i) {
      list.SetCount(r.counts[i]);
      EXPECT_EQ(list.Count(), r.counts[i]);
      EXPECT_EQ(list.Capacity(), r.capacities[i]) << "mask " << r.mask << " step " << i;
    }
  }
}

TEST(KavoClassList, CapacityFollowsAddsAndDeletes) {
  TKavoClassList list;
  EXPECT_EQ(list.Capacity(), 0);
  TKavoClass item;
  list.Add(&item);
  EXPECT_EQ(list.Capacity(), 512);
  // Adding the same pointer again is allowed. The 512 further adds bring the count to 513, one
  // more than the first step holds.
  for (int i = 1; i < 513; ++i) list.Add(&item);
  EXPECT_EQ(list.Capacity(), 1024);
  list.Delete(0);
  EXPECT_EQ(list.Count(), 512);
  EXPECT_EQ(list.Capacity(), 512);

  TKavoClassList reserved;
  reserved.CapacityReserve = 1;
  // The count stays 0, but SetCount still recomputes the capacity: (0 + 511 + 1) masked is 512.
  reserved.SetCount(0);
  EXPECT_EQ(reserved.Capacity(), 512);
  for (int i = 0; i < 512; ++i) reserved.Add(&item);
  EXPECT_EQ(reserved.Capacity(), 1024);

  list.SetCount(TKavoClassList::MaxCount);  // refused
  EXPECT_EQ(list.Count(), 512);
  list.SetCount(-1);
  EXPECT_EQ(list.Count(), 512);
}

TEST(KavoClassList, InsertDeleteAndFind) {
  TKavoClass a, b, x;
  TKavoClassList list;
  list.Add(&a);
  list.Add(&b);
  // Inserting beyond the end fills the gap with null: two items and index 5 give a count of 6,
  // with slots 2 to 4 empty.
  list.Insert(5, &x);
  ASSERT_EQ(list.Count(), 6);
  EXPECT_EQ(list.GetItem(0), &a);
  EXPECT_EQ(list.GetItem(1), &b);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(list.GetItem(i), nullptr);
  EXPECT_EQ(list.GetItem(5), &x);
  // An index out of range also gives null, so only Count tells an empty slot from a bad index.
  EXPECT_EQ(list.GetItem(6), nullptr);
  EXPECT_EQ(list.GetItem(-1), nullptr);

  // x is now in the list twice, at 1 and 6. Find and Remove take the first one, after which the
  // other slides back to 5.
  list.Insert(1, &x);
  EXPECT_EQ(list.Find(&x), 1);
  EXPECT_EQ(list.IndexOf(&b), 2);
  EXPECT_EQ(list.Remove(&x), 1);
  EXPECT_EQ(list.Find(&x), 5);
  EXPECT_EQ(list.Remove(&list), -1);
  // Unlike an index beyond the end, a negative one is ignored by Insert; Delete and Exchange
  // ignore bad indices as well.
  list.Insert(-1, &x);
  list.Delete(99);
  list.Exchange(0, 99);
  EXPECT_EQ(list.Count(), 6);
  list.Exchange(0, 1);
  EXPECT_EQ(list.GetItem(0), &b);
  list.SetItem(2, &a);
  EXPECT_EQ(list.GetItem(2), &a);
  EXPECT_EQ(*list.GetItemPointer(2), &a);
  EXPECT_EQ(list.GetItemPointer(6), nullptr);
}

TEST(KavoClassList, InsertAtFrontOfAFullStepShiftsEverything) {
  std::vector<TKavoClass> items(512);
  TKavoClassList list;
  // With 511 items the insert fills the 512-slot step exactly, so everything moves up by one
  // without any growth.
  for (int i = 0; i < 511; ++i) list.Add(&items[static_cast<size_t>(i)]);
  list.Insert(0, &items[511]);
  ASSERT_EQ(list.Count(), 512);
  EXPECT_EQ(list.Capacity(), 512);
  EXPECT_EQ(list.GetItem(0), &items[511]);
  for (int i = 1; i < 512; ++i) EXPECT_EQ(list.GetItem(i), &items[static_cast<size_t>(i - 1)]);
}

TEST(KavoClassList, ClearFreesOnlyWhenOwning) {
  int alive = 0;
  {
    TKavoClassList list;
    TCounted a(alive), b(alive);
    list.Add(&a);
    list.Add(&b);
    list.Clear();
    EXPECT_EQ(alive, 2);
    EXPECT_EQ(list.Count(), 0);
  }
  EXPECT_EQ(alive, 0);
  {
    TKavoClassList owning;
    owning.ClearType = true;
    owning.Add(new TCounted(alive));
    // Null slots are legal in an owning list and count as items, so DeleteClass(2) frees the
    // second object and leaves three slots with two objects.
    owning.Add(nullptr);
    owning.Add(new TCounted(alive));
    owning.Add(new TCounted(alive));
    owning.DeleteClass(2);
    EXPECT_EQ(alive, 2);
    EXPECT_EQ(owning.Count(), 3);
    owning.Clear();
    EXPECT_EQ(alive, 0);
    owning.Add(new TCounted(alive));
  }
  EXPECT_EQ(alive, 0);  // the owning list's destructor freed the last one
}

TEST(KavoClassList, RemoveClassFreesOnlyItemsInTheList) {
  int alive = 0;
  TKavoClassList list;
  auto* in = new TCounted(alive);
  // Lives on the stack, so RemoveClass must not delete a pointer that it fails to find.
  TCounted out(alive);
  list.Add(in);
  EXPECT_EQ(list.RemoveClass(&out), -1);
  EXPECT_EQ(alive, 2);
  EXPECT_EQ(list.RemoveClass(in), 0);
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(list.Count(), 0);
}

TEST(KavoClassList, AddListPopAndLast) {
  TKavoClass a, b;
  TKavoClassList list, empty;
  EXPECT_EQ(list.AddList(empty), -1);
  list.Add(&a);
  list.Add(&b);
  // The source grows while it is being read, so the append has to stop after the two items present
  // at the start.
  EXPECT_EQ(list.AddList(list), 2);  // into itself: doubles
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.GetItem(2), &a);
  EXPECT_EQ(list.GetItem(3), &b);
  EXPECT_EQ(list.Last(), &b);
  TKavoClass* item = nullptr;
  EXPECT_TRUE(list.Pop(item));
  EXPECT_EQ(item, &b);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(empty.Pop(), nullptr);
  // A failed Pop leaves the caller's variable untouched, which the preset &a shows.
  item = &a;
  EXPECT_FALSE(empty.Pop(item));
  EXPECT_EQ(item, &a);
  EXPECT_EQ(empty.Last(), nullptr);

  TKavoClassList owning;
  owning.ClearType = true;
  TKavoClass* made = owning.NewClass();
  EXPECT_EQ(owning.GetItem(0), made);
}

TEST(KavoClassLinkedList, PushPopAndRemove) {
  TKavoClass a, b, c;
  TKavoClassLinkedList list;
  list.Push(&a);
  list.Push(&b);
  list.Push(&c);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.First, &a);
  EXPECT_EQ(b.Previous, &a);
  EXPECT_EQ(b.Next, &c);
  // Removing from the middle joins the neighbours and also clears the item's own links.
  list.Remove(&b);
  EXPECT_EQ(a.Next, &c);
  EXPECT_EQ(c.Previous, &a);
  EXPECT_EQ(b.Next, nullptr);
  EXPECT_EQ(list.Pop(), &c);
  EXPECT_EQ(list.Last, &a);
  TKavoClass* item = nullptr;
  EXPECT_TRUE(list.Pop(item));
  EXPECT_EQ(item, &a);
  EXPECT_FALSE(list.Pop(item));
  EXPECT_EQ(list.First, nullptr);
  EXPECT_EQ(list.Last, nullptr);
}

TEST(KavoClassLinkedList, AddLinkedListMovesTheChain) {
  TKavoClass a, b, c;
  TKavoClassLinkedList one, two, empty;
  one.Add(&a);
  // Appending an empty chain must not overwrite Last with null.
  one.AddLinkedList(empty);
  EXPECT_EQ(one.First, &a);
  EXPECT_EQ(one.Last, &a);
  two.Add(&b);
  two.Add(&c);
  // The items move instead of being copied, leaving the source without a First. From here on empty
  // holds b and c, and the next call joins them behind a.
  empty.AddLinkedList(two);
  EXPECT_EQ(empty.First, &b);
  EXPECT_EQ(empty.Last, &c);
  EXPECT_EQ(two.First, nullptr);
  one.AddLinkedList(empty);
  EXPECT_EQ(one.Count(), 3);
  EXPECT_EQ(a.Next, &b);
  EXPECT_EQ(b.Previous, &a);
  EXPECT_EQ(one.Last, &c);
  one.ClearNoFree();
  EXPECT_EQ(a.Next, nullptr);
  EXPECT_EQ(c.Previous, nullptr);
}

TEST(KavoClassLinkedList, OwningClearFreesEveryItem) {
  int alive = 0;
  {
    TKavoClassLinkedList list;
    list.ClearType = true;
    list.Add(new TCounted(alive));
    list.Add(new TCounted(alive));
    auto* last = new TCounted(alive);
    list.Add(last);
    // Frees the item and must unlink it too, or the list's destructor would delete it a second
    // time.
    list.RemoveClass(last);
    EXPECT_EQ(alive, 2);
  }
  EXPECT_EQ(alive, 0);
}

}  // namespace

}  // namespace kavoClassTestUnit
