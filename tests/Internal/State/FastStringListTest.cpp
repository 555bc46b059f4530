#include "Internal/State/FastStringList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Own scope: the test executables compile their files in batches.
namespace fastStringListTestUnit {

namespace {

TEST(FastStringListTest, StringsAreDistinctAndFoundByString) {
  TFastStringList list;
  EXPECT_EQ(list.Add("kick"), 0);
  EXPECT_EQ(list.Add("kick"), -1);
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.Add("Kick"), 1);  // letter case counts
  EXPECT_EQ(list.Add("snare"), 2);
  EXPECT_EQ(list.Find("snare"), 2);
  EXPECT_EQ(list.IndexOf("Kick"), 1);
  EXPECT_EQ(list.IndexOf("kic"), -1);
  EXPECT_EQ(list.GetItem(2), "snare");
  EXPECT_EQ(list.GetItem(3), "");
}

TEST(FastStringListTest, EmptyStringsAreAddedEveryTimeAndNeverFound) {
  TFastStringList list;
  EXPECT_EQ(list.Add(""), 0);
  EXPECT_EQ(list.Add(""), 1);
  EXPECT_EQ(list.Find(""), -1);
}

TEST(FastStringListTest, SetItemRenamesInTheIndex) {
  TFastStringList list;
  list.Add("a");
  list.Add("b");
  list.SetItem(0, "c");
  EXPECT_EQ(list.Find("a"), -1);
  EXPECT_EQ(list.Find("c"), 0);
  EXPECT_EQ(list.Add("a"), 2);
  // Renaming onto a taken string moves the lookup to the renamed entry.
  list.SetItem(1, "c");
  EXPECT_EQ(list.Find("c"), 1);
  EXPECT_EQ(list.Find("b"), -1);
  // The first entry still reads "c" but its old string no longer leads to it; renaming it again
  // must not take "c" away from entry 1.
  list.SetItem(0, "d");
  EXPECT_EQ(list.Find("c"), 1);
  EXPECT_EQ(list.Find("d"), 0);
  list.SetItem(7, "x");
  EXPECT_EQ(list.Find("x"), -1);
}

TEST(FastStringListTest, EntriesOwnTheirBlocks) {
  TFastStringList list;
  void* block = std::malloc(16);
  EXPECT_EQ(list.AddObject("a", block), 0);
  EXPECT_EQ(list.GetObject(0), block);
  EXPECT_EQ(list.IndexOfObject(block), 0);
  void* refused = std::malloc(8);
  EXPECT_EQ(list.AddObject("a", refused), -1);  // stays the caller's
  std::free(refused);
  for (int i = 0; i < 100; ++i) list.AddObject(std::to_string(i), std::malloc(4));
  EXPECT_EQ(list.Find("99"), 100);
  list.Clear();  // the sanitizer's leak check sees every block freed
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.Find("a"), -1);
  EXPECT_EQ(list.Add("a"), 0);
}

}  // namespace

}  // namespace fastStringListTestUnit
