/*
 * Pins down how TPointerList grows, pads, removes and searches, and that it ignores requests
 * outside its limits. Slots copies the list out through GetCount and GetItem, so a whole content
 * can be compared at once. Each test builds its own list and its steps run in sequence, so an
 * expected content depends on the calls above it.
 */
#include "Internal/State/PointerList.h"

#include <gtest/gtest.h>

#include <vector>

// Own scope: the test executables compile their files in batches.
namespace pointerListTestUnit {

namespace {

// Turns a small number into a pointer value to compare; it points at nothing, so the tests must
// not dereference it.
void* P(intptr_t n) { return reinterpret_cast<void*>(n); }

std::vector<void*> Slots(const TPointerList& list) {
  std::vector<void*> slots;
  for (int32_t i = 0; i < list.GetCount(); ++i) slots.push_back(list.GetItem(i));
  return slots;
}

TEST(PointerListTest, GrowthRuleStepsByFourThenSixteenThenAQuarter) {
  TPointerList list;
  std::vector<int32_t> capacities;
  for (int32_t i = 0; i < 120; ++i) {
    EXPECT_EQ(list.Add(P(i + 1)), i);
    if (capacities.empty() || capacities.back() != list.GetCapacity()) capacities.push_back(list.GetCapacity());
  }
  // From 12 the step is 16 up to 76; then a quarter, rounded down: 76 + 19 = 95, 95 + 23 = 118,
  // 118 + 29 = 147.
  EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118, 147}));

  TPointerList thirteen;
  for (int32_t i = 0; i < 13; ++i) thirteen.Add(P(i + 1));
  EXPECT_EQ(thirteen.GetCapacity(), 28);
  thirteen.Clear();
  EXPECT_EQ(thirteen.GetCount(), 0);
  EXPECT_EQ(thirteen.GetCapacity(), 0);
}

TEST(PointerListTest, InsertPadsWithNullBeyondTheEnd) {
  TPointerList list;
  for (intptr_t i = 1; i <= 3; ++i) list.Add(P(i));
  list.Insert(5, P(9));
  EXPECT_EQ(Slots(list), (std::vector<void*>{P(1), P(2), P(3), nullptr, nullptr, P(9)}));
  list.Insert(1, P(7));
  EXPECT_EQ(Slots(list), (std::vector<void*>{P(1), P(7), P(2), P(3), nullptr, nullptr, P(9)}));
  list.Insert(7, P(8));  // at Count: an append
  // A negative index inserts nothing, so Count stays at the 8 reached by the append.
  list.Insert(-1, P(6));
  EXPECT_EQ(list.GetCount(), 8);
  EXPECT_EQ(list.GetItem(7), P(8));
}

TEST(PointerListTest, RemovalSearchAndInvalidIndices) {
  TPointerList list;
  for (intptr_t i : {1, 2, 3, 2}) list.Add(P(i));
  EXPECT_EQ(list.IndexOf(P(2)), 1);
  // Only the first of the two equal pointers goes; the later one moves down to index 2.
  EXPECT_EQ(list.Remove(P(2)), 1);
  EXPECT_EQ(Slots(list), (std::vector<void*>{P(1), P(3), P(2)}));
  EXPECT_EQ(list.Remove(P(5)), -1);
  list.Exchange(0, 2);
  EXPECT_EQ(Slots(list), (std::vector<void*>{P(2), P(3), P(1)}));
  // With three entries, index 3 is one past the end, so these three calls must leave the order
  // alone.
  list.Exchange(0, 3);
  list.Delete(3);
  list.Delete(-1);
  EXPECT_EQ(Slots(list), (std::vector<void*>{P(2), P(3), P(1)}));
  list.Delete(0);
  EXPECT_EQ(Slots(list), (std::vector<void*>{P(3), P(1)}));
  EXPECT_EQ(list.GetItem(2), nullptr);
  EXPECT_EQ(list.GetItemPointer(-1), nullptr);
  ASSERT_NE(list.GetItemPointer(1), nullptr);
  *list.GetItemPointer(1) = P(4);
  EXPECT_EQ(list.Find(P(4)), 1);
  list.SetItem(5, P(5));
  EXPECT_EQ(list.GetCount(), 2);
}

TEST(PointerListTest, CountAndCapacityRequestsOutsideTheLimitsAreIgnored) {
  TPointerList list;
  list.SetCount(3);
  EXPECT_EQ(Slots(list), (std::vector<void*>{nullptr, nullptr, nullptr}));
  list.SetCount(-1);
  list.SetCount(TPointerList::MaxListSize + 1);
  list.SetCapacity(TPointerList::MaxListSize + 1);
  list.SetCapacity(2);  // below Count
  EXPECT_EQ(list.GetCount(), 3);
  // SetCount on an empty list reserves exactly 3, not the 4 that the first Add would.
  EXPECT_EQ(list.GetCapacity(), 3);
  list.SetCount(1);  // shrinking keeps the block
  EXPECT_EQ(list.GetCapacity(), 3);
  list.SetItem(0, P(1));
  list.SetCount(3);  // regrown slots are null again
  EXPECT_EQ(Slots(list), (std::vector<void*>{P(1), nullptr, nullptr}));
}

}  // namespace

}  // namespace pointerListTestUnit
