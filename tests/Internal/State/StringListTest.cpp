/*
 * Checks TStringList, whose slots hold either a string with an object or nothing at all. Strings
 * reads an empty slot as "", so the tests turn to IndexOf or GetObject where the difference
 * matters. Sorting is checked on chosen lists and then against a plain exchange loop on random
 * ones. The remaining tests cover appending one list to another and the trip through a text file.
 */
#include "Internal/State/StringList.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace stringListTestUnit {

namespace {

using StringList::TStringList;

std::vector<std::string> Strings(const TStringList& list) {
  std::vector<std::string> strings;
  for (int32_t i = 0; i < list.GetCount(); ++i) strings.push_back(list.GetItem(i));
  return strings;
}

TStringList Make(std::initializer_list<const char*> items) {
  TStringList list;
  for (const char* item : items) list.Add(item);
  return list;
}

TEST(StringListTest, InsertDeleteAndSearches) {
  int a = 0, b = 0;
  TStringList list = Make({"a", "b", "c"});
  list.Insert(1, "x");
  EXPECT_EQ(Strings(list), (std::vector<std::string>{"a", "x", "b", "c"}));
  list.SetObject(2, &a);
  list.InsertObject(6, "z", &b);  // pads slots 4 and 5
  EXPECT_EQ(Strings(list), (std::vector<std::string>{"a", "x", "b", "c", "", "", "z"}));
  EXPECT_EQ(list.IndexOf(""), -1);  // empty slots are skipped
  EXPECT_EQ(list.IndexOfObject(&b), 6);
  // A null object matches the first entry added without one, here "a" at 0.
  EXPECT_EQ(list.IndexOfObject(nullptr), 0);
  EXPECT_EQ(list.Remove("b"), 2);
  // The object leaves together with its string: &a was attached to "b", which has just been
  // removed.
  EXPECT_EQ(list.IndexOfObject(&a), -1);
  // "z" was inserted at 6 and moved down to 5 when "b" went.
  EXPECT_EQ(list.RemoveObject(&b), 5);
  EXPECT_EQ(Strings(list), (std::vector<std::string>{"a", "x", "c", "", ""}));
  EXPECT_EQ(list.Find("c"), 2);
  EXPECT_EQ(list.Remove("B"), -1);
  list.SetItem(4, "e");  // an empty slot gets an entry
  EXPECT_EQ(list.IndexOf("e"), 4);
  EXPECT_EQ(list.GetObject(3), nullptr);
  EXPECT_EQ(list.GetItem(9), "");
}

TEST(StringListTest, SortIsByBytesAndStable) {
  int first = 0, second = 0;
  TStringList list;
  list.Add("b");
  list.AddObject("a", &first);
  list.Add("ab");
  list.AddObject("a", &second);
  list.Add("\xE4");  // bytes compare unsigned: above every ASCII letter
  list.Add("B");
  list.SetSorted(true);
  EXPECT_TRUE(list.Sorted);
  // "B" (0x42) comes before "a" (0x61), and the two equal "a" entries keep the order they were
  // added in, which only their objects can show.
  EXPECT_EQ(Strings(list), (std::vector<std::string>{"B", "a", "a", "ab", "b", "\xE4"}));
  EXPECT_EQ(list.GetObject(1), &first);
  EXPECT_EQ(list.GetObject(2), &second);
  list.Add("0");  // not kept in order when added
  EXPECT_EQ(list.GetItem(6), "0");
}

TEST(StringListTest, SortNeverMovesAnEntryAcrossAnEmptySlot) {
  TStringList list = Make({"d", "c"});
  // Makes slot 2 empty, so "b" and "a" land at 3 and 4. Each side of the gap is then sorted by
  // itself, and "a" does not pass it to reach the front.
  list.SetCount(3);
  list.Add("b");
  list.Add("a");
  list.Sort();
  EXPECT_EQ(Strings(list), (std::vector<std::string>{"c", "d", "", "a", "b"}));
  EXPECT_EQ(list.IndexOf(""), -1);
}

TEST(StringListTest, SortGivesTheOrderOfRepeatedNeighbourExchanges) {
  // The fixed seed gives the same lists on every run, so a failing round can be repeated.
  std::mt19937 random(3);
  for (int round = 0; round < 300; ++round) {
    // Slots as the list holds them: a string with its object, or an empty slot.
    std::vector<std::optional<std::pair<std::string, intptr_t>>> slots(random() % 12);
    for (size_t i = 0; i < slots.size(); ++i) {
      if (random() % 5 == 0) continue;
      // Strings of at most two characters out of three make duplicates frequent, which puts the
      // order of equal entries to the test.
      std::string text(random() % 3, ' ');
      for (char& c : text) c = "ab\xFF"[random() % 3];
      // The object is the slot number plus one, so it is never null and tells equal strings apart.
      slots[i] = std::make_pair(text, intptr_t(i + 1));
    }
    TStringList list;
    for (size_t i = 0; i < slots.size(); ++i) {
      if (slots[i]) {
        list.InsertObject(int32_t(i), slots[i]->first, reinterpret_cast<void*>(slots[i]->second));
      } else {
        // The list holds i slots at this point, so a count of i + 1 appends one empty slot.
        list.SetCount(int32_t(i) + 1);
      }
    }
    list.Sort();

    // The rule itself: scanning from 0, exchange two present neighbours out of order and start
    // again, until a scan finds none.
    for (bool exchanged = true; exchanged;) {
      exchanged = false;
      for (size_t i = 0; i + 1 < slots.size() && !exchanged; ++i) {
        // The strict comparison leaves equal neighbours in place, and std::string compares char as
        // unsigned, so 0xFF ranks above the letters. An empty slot on either side blocks the
        // exchange.
        if (slots[i] && slots[i + 1] && slots[i + 1]->first < slots[i]->first) {
          std::swap(slots[i], slots[i + 1]);
          exchanged = true;
        }
      }
    }
    ASSERT_EQ(list.GetCount(), int32_t(slots.size()));
    for (size_t i = 0; i < slots.size(); ++i) {
      EXPECT_EQ(list.GetItem(int32_t(i)), slots[i] ? slots[i]->first : "") << round << " " << i;
      EXPECT_EQ(list.GetObject(int32_t(i)), slots[i] ? reinterpret_cast<void*>(slots[i]->second) : nullptr);
    }
  }
}

TEST(StringListTest, AddStringsCopiesStringsAndObjects) {
  int o = 0;
  TStringList other = Make({"x"});
  other.SetObject(0, &o);
  other.SetCount(2);
  TStringList list = Make({"a"});
  list.AddStrings(&other);
  list.AddStrings(nullptr);
  EXPECT_EQ(Strings(list), (std::vector<std::string>{"a", "x", ""}));
  EXPECT_EQ(list.GetObject(1), &o);
  // Adding a list to itself doubles it from 3 to 6; a loop that reread the growing count would not
  // end.
  list.AddStrings(&list);
  EXPECT_EQ(list.GetCount(), 6);
}

TEST(StringListTest, LineFilesRoundTrip) {
  kavotest::TempDir dir;
  const std::string name = (dir / "lines.txt").string();
  // Mixes a CR LF end, a bare LF and a last line with no end; all three must load as plain entries
  // without a stray CR.
  kavotest::WriteFileBytes(name, {'o', 'n', 'e', 13, 10, 't', 'w', 'o', 10, 't', 'h', 'r', 'e', 'e'});
  TStringList list;
  ASSERT_TRUE(list.LoadFromFile(name));
  EXPECT_EQ(Strings(list), (std::vector<std::string>{"one", "two", "three"}));

  list.SetCount(4);  // an empty slot is not written
  ASSERT_TRUE(list.SaveToFile(name));
  // Saving puts CR LF after every entry, the last included, whatever ends the loaded file had.
  const std::string expected = "one\r\ntwo\r\nthree\r\n";
  EXPECT_EQ(kavotest::ReadFileBytes(name), std::vector<uint8_t>(expected.begin(), expected.end()));

  TStringList again;
  ASSERT_TRUE(again.LoadFromFile(name));  // the final line end adds no entry
  EXPECT_EQ(Strings(again), (std::vector<std::string>{"one", "two", "three"}));

  EXPECT_FALSE(again.LoadFromFile((dir / "missing.txt").string()));
  // A failed load still empties the list, which held three entries before.
  EXPECT_EQ(again.GetCount(), 0);
}

TEST(StringListTest, SaveIntoAMissingFolderFails) {
  kavotest::TempDir dir;
  TStringList list = Make({"new"});
  // Saving does not create the folder; it reports the failure through its result.
  EXPECT_FALSE(list.SaveToFile((dir / "no-such-folder" / "x.txt").string()));
}

}  // namespace

}  // namespace stringListTestUnit
