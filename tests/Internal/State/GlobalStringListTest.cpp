/*
 * Exercises a string list whose entries hold a text, optionally read as "name=value", together
 * with a number. Lookups, bad indexes and overlong texts are covered, each on a fresh list.
 */
#include "Internal/State/GlobalStringList.h"

#include <gtest/gtest.h>

#include <string>

// Own scope: the test executables compile their files in batches.
namespace globalStringListTestUnit {

namespace {

TEST(GlobalStringListTest, EntriesNamesValuesAndNumbers) {
  Globals::TStringList list;
  list.Add("plain", 7);
  // The name ends at the first "=", so the stored "mode=a=b" gives the value "a=b".
  list.AddWithValue("mode", "a=b");
  list.Add("Mode=x", 1);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.IndexOf("plain"), 0);
  EXPECT_EQ(list.IndexOf("PLAIN"), -1);
  EXPECT_EQ(list.IndexOfName("mode"), 1);
  // Names are compared with letter case, so entry 1 is passed over.
  EXPECT_EQ(list.IndexOfName("Mode"), 2);
  EXPECT_EQ(list.IndexOfName("plain"), -1);  // no "=": no name part
  EXPECT_EQ(list.GeNameEntry(1), "mode");
  EXPECT_EQ(list.GetValueEntry(1), "a=b");
  EXPECT_EQ(list.GeNameEntry(0), "");
  EXPECT_EQ(list.GetValueEntry(0), "");
  EXPECT_EQ(list.GetNumberEntry(0), 7);
  EXPECT_EQ(list.GetNumberEntry(1), 0);
  list.SetNumberEntry(1, 5);
  EXPECT_EQ(list.GetNumberEntry(1), 5);

  // Out of range: reads give nothing, writes are ignored.
  list.SetEntry(3, "x");
  list.SetNumberEntry(-1, 9);
  EXPECT_EQ(list.GetEntry(3), "");
  EXPECT_EQ(list.GeNameEntry(-1), "");
  EXPECT_EQ(list.GetValueEntry(3), "");
  EXPECT_EQ(list.GetNumberEntry(3), 0);
  EXPECT_EQ(list.Count(), 3);

  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(GlobalStringListTest, EntriesAreCutTo255Bytes) {
  Globals::TStringList list;
  list.Add(std::string(300, 'a'), 0);
  EXPECT_EQ(list.GetEntry(0), std::string(255, 'a'));
  list.SetEntry(0, std::string(256, 'b'));
  EXPECT_EQ(list.GetEntry(0), std::string(255, 'b'));
  // The limit applies to the joined text: 250 name bytes and the "=" leave 255 - 251 = 4 bytes of
  // the value.
  list.AddWithValue(std::string(250, 'n'), "value");
  EXPECT_EQ(list.GetEntry(1), std::string(250, 'n') + "=valu");
}

}  // namespace

}  // namespace globalStringListTestUnit
