// The item tree: containers, growth, lookup by key, deep copy, merge and deep destruction.

#include <gtest/gtest.h>

#include "Tarn.h"

// Own scope: the test executables compile their files in batches.
namespace tarnItemTestUnit {

namespace {

std::unique_ptr<TTarnItem> Num(double v) { return std::make_unique<TTarnItemNumber>(v); }
std::unique_ptr<TTarnItem> Str(const std::string& v) { return std::make_unique<TTarnItemString>(v); }

// Parses with no mode flags, so the texts in these tests must be strict JSON or the call throws.
std::unique_ptr<TTarnItem> Json(const std::string& text) { return TTarn::Parse(text); }
std::string Text(const TTarnItem* item) { return TTarn::Stringify(item); }

}  // namespace

TEST(TarnItemTests, KindsCarryTheirTags) {
  EXPECT_EQ(TTarnItem().ItemType(), TTarnItemType::Unknown);
  EXPECT_EQ(TTarnItemNull().ItemType(), TTarnItemType::Null);
  EXPECT_EQ(TTarnItemBoolean(true).ItemType(), TTarnItemType::Boolean_);
  EXPECT_EQ(TTarnItemNumber(1).ItemType(), TTarnItemType::Number);
  EXPECT_EQ(TTarnItemString("x").ItemType(), TTarnItemType::String_);
  EXPECT_EQ(TTarnItemObject().ItemType(), TTarnItemType::Object_);
  EXPECT_EQ(TTarnItemArray().ItemType(), TTarnItemType::Array_);
}

TEST(TarnItemTests, RepeatedKeysKeepOrderAndFirstMatchWins) {
  TTarnItemObject o;
  o.Add("a", Num(1));
  o.Add("a", Num(2));
  EXPECT_EQ(o.Count(), 2);
  EXPECT_EQ(TTarn::GetNumber(o.GetProperty("a"), 0), 1);
  // Deleting by key removes the first match and leaves the rest, so the second "a" becomes the one
  // that lookups find.
  o.Delete("a");
  EXPECT_EQ(o.Count(), 1);
  EXPECT_EQ(TTarn::GetNumber(o.GetProperty("a"), 0), 2);
  EXPECT_EQ(o.GetKeyIndex("missing"), -1);
  EXPECT_EQ(o.GetProperty("missing"), nullptr);
}

TEST(TarnItemTests, StorageGrowsToTwiceTheCount) {
  TTarnItemArray a;
  TTarnItemObject o;
  // The lengths fit one rule: when the new count reaches the length, the length becomes twice the
  // count. Count 1 gives 2, count 2 gives 4, count 3 still fits, count 4 gives 8 and count 5 fits.
  const int64_t expected[] = {2, 4, 4, 8, 8};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(a.Add(Num(i)), i);
    // The repeated key shows that growth follows the number of members, not of distinct keys.
    o.Add("k", Num(i));
    EXPECT_EQ(a.StorageLength(), expected[i]) << i;
    EXPECT_EQ(o.StorageLength(), expected[i]) << i;
  }
  a.Clear();
  EXPECT_EQ(a.Count(), 0);
  // Clearing gives the storage back too, instead of keeping it for later additions.
  EXPECT_EQ(a.StorageLength(), 0);
}

TEST(TarnItemTests, OutOfRangeIndexesAreHarmless) {
  auto tree = Json(R"({"a":1,"b":2})");
  auto* o = static_cast<TTarnItemObject*>(tree.get());
  EXPECT_EQ(o->GetKey(-1), "");
  EXPECT_EQ(o->GetKey(o->Count()), "");
  EXPECT_EQ(o->GetValue(o->Count()), nullptr);
  o->Delete(o->Count());
  // An index beyond the two members is ignored; it neither appends a member nor pads the object.
  o->SetKey(5, "x");
  EXPECT_EQ(Text(o), R"({"a":1,"b":2})");
  // SetProperty with an absent key stores nothing; the value stays the caller's.
  std::unique_ptr<TTarnItem> back = o->SetProperty("c", Num(3));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Text(o), R"({"a":1,"b":2})");
  // SetValue hands back the replaced value.
  std::unique_ptr<TTarnItem> old = o->SetProperty("a", Str("x"));
  // A non-null result can therefore mean a refused value or a replaced one, and the pointer alone
  // does not tell the caller which.
  EXPECT_EQ(TTarn::GetNumber(old.get(), 0), 1);
  EXPECT_EQ(Text(o), R"({"a":"x","b":2})");
  // Renaming keeps the member's value and place.
  o->SetKey(1, "c");
  EXPECT_EQ(Text(o), R"({"a":"x","c":2})");

  auto arr = Json("[1,2,3]");
  auto* a = static_cast<TTarnItemArray*>(arr.get());
  a->Delete(0);
  EXPECT_EQ(Text(a), "[2,3]");
  // Later items move down after a deletion: index 1 now holds the 3, so the 2 remains.
  a->Delete(1);
  EXPECT_EQ(Text(a), "[2]");
  a->Delete(-1);
  EXPECT_EQ(a->GetValue(1), nullptr);
  EXPECT_NE(a->SetValue(7, Num(1)), nullptr);
}

TEST(TarnItemTests, EnumeratorsWalkInOrder) {
  auto tree = Json(R"({"x":1,"y":[true,null]})");
  auto* o = static_cast<TTarnItemObject*>(tree.get());
  std::string keys;
  // An enumerator starts before the first entry, so MoveNext must succeed before GetCurrent is
  // used. For objects the current entry carries the key.
  for (auto e = o->GetEnumerator(); e.MoveNext();) keys += e.GetCurrent()->Key;
  EXPECT_EQ(keys, "xy");
  int n = 0;
  for (auto e = static_cast<TTarnItemArray*>(o->GetProperty("y"))->GetEnumerator(); e.MoveNext();) {
    // A null in the text becomes an item of its own, so the pointer is set for it as well.
    EXPECT_NE(e.GetCurrent(), nullptr);
    ++n;
  }
  EXPECT_EQ(n, 2);
}

TEST(TarnItemTests, CloneIsDeepAndKeepsAbsentChildren) {
  auto tree = Json(R"({"a":[1,{"b":"c"}],"a":false,"n":null})");
  auto* o = static_cast<TTarnItemObject*>(tree.get());
  // Adds a child that is absent, which parsing does not produce, to see whether the copy keeps it.
  static_cast<TTarnItemArray*>(o->GetValue(0))->Add(nullptr);
  auto copy = tree->Clone();
  EXPECT_EQ(Text(copy.get()), Text(tree.get()));
  EXPECT_EQ(Text(copy.get()), R"({"a":[1,{"b":"c"},null],"a":false,"n":null})");
  // If the copy shared nodes with the original, emptying it would show in the original's text.
  static_cast<TTarnItemObject*>(copy.get())->Clear();
  EXPECT_EQ(Text(tree.get()), R"({"a":[1,{"b":"c"},null],"a":false,"n":null})");
  auto again = tree->Clone();
  auto* copiedArray = static_cast<TTarnItemArray*>(static_cast<TTarnItemObject*>(again.get())->GetValue(0));
  EXPECT_EQ(copiedArray->Count(), 3);
  // Absent children and null items are both written as null, so equal texts do not prove this; the
  // pointer has to be checked.
  EXPECT_EQ(copiedArray->GetValue(2), nullptr);
}

TEST(TarnItemTests, MergeWorkedExamples) {
  struct Row {
    const char* target;
    const char* source;
    bool force;
    const char* result;
  };
  // Objects merge member by member and arrays append without removing duplicates, so [1] and [1,2]
  // give [1,1,2]. Scalars of one kind take the source's value. When the kinds of a member differ,
  // the target's value stays unless the force flag is set: "s" survives a 5 in the second row and
  // is replaced in the third.
  const Row rows[] = {
      {R"({"a":1,"b":{"x":1}})", R"({"b":{"y":2},"c":[1]})", false, R"({"a":1,"b":{"x":1,"y":2},"c":[1]})"},
      {R"({"a":"s"})", R"({"a":5})", false, R"({"a":"s"})"},
      {R"({"a":"s"})", R"({"a":5})", true, R"({"a":5})"},
      {"[1]", "[1,2]", false, "[1,1,2]"},
      {R"({"a":{"b":[1]}})", R"({"a":{"b":[{"c":true}]}})", false, R"({"a":{"b":[1,{"c":true}]}})"},
      {"7", "8", false, "8"},
      {"\"x\"", "\"y\"", false, "\"y\""},
      {"null", "null", false, "null"},
  };
  for (const Row& r : rows) {
    auto target = Json(r.target);
    auto source = Json(r.source);
    target->Merge(source.get(), r.force ? MergeFlag(ForceObjectPropertyValueDestinationType) : 0);
    EXPECT_EQ(Text(target.get()), r.result) << r.target << " <- " << r.source;
    // The source is parsed again for a reference text. Merging must copy out of the source, not
    // move its nodes.
    EXPECT_EQ(Text(source.get()), Text(Json(r.source).get())) << "the source is unchanged";
  }
}

TEST(TarnItemTests, MergeFailuresAndSkippedMembers) {
  TTarnItemString s("x");
  TTarnItemNumber n(5);
  try {
    // At the top level a difference in kind throws, whereas inside an object without the force
    // flag the member is left alone. The target keeps its value, as checked below.
    s.Merge(&n, 0);
    FAIL() << "no error";
  } catch (const ETarnMergeError& e) {
    EXPECT_STREQ(e.what(), "Incompatible data type");
  }
  EXPECT_THROW(n.Merge(nullptr, 0), ETarnMergeError);
  EXPECT_THROW(TTarnItemObject().Merge(&n, 0), ETarnMergeError);
  EXPECT_EQ(s.Value, "x");
  // The base item takes anything and changes nothing.
  TTarnItem base;
  base.Merge(&n, 0);
  base.Merge(nullptr, 0);

  // A source member with an absent value is skipped, even under a new key.
  TTarnItemObject target, source;
  source.Add("new", nullptr);
  source.Add("k", Num(1));
  target.Merge(&source, MergeFlag(ForceObjectPropertyValueDestinationType));
  EXPECT_EQ(Text(&target), R"({"k":1})");
  // Under the force flag an absent target value is replaced.
  TTarnItemObject withAbsent;
  withAbsent.Add("k", nullptr);
  // The key exists although its value is absent, so without the flag this is not treated as a new
  // member and the 1 is not taken over.
  withAbsent.Merge(&source, 0);
  EXPECT_EQ(Text(&withAbsent), R"({"k":null})");
  withAbsent.Merge(&source, MergeFlag(ForceObjectPropertyValueDestinationType));
  EXPECT_EQ(Text(&withAbsent), R"({"k":1})");
}

TEST(TarnItemTests, DeepTreesAreDestroyedCopiedAndMergedWithoutRecursion) {
  // Built by code, far deeper than the reader accepts.
  auto root = std::make_unique<TTarnItemArray>();
  TTarnItemArray* at = root.get();
  for (int i = 0; i < 100000; ++i) {
    auto next = std::make_unique<TTarnItemArray>();
    // The raw pointer is taken before the move, because next is empty afterwards. The parent owns
    // the new array, and the pointer just marks where the next level goes.
    TTarnItemArray* raw = next.get();
    at->Add(std::move(next));
    at = raw;
  }
  auto copy = root->Clone();
  TTarnItemArray target;
  target.Merge(copy.get(), 0);
  EXPECT_EQ(target.Count(), 1);
  const std::string text = TTarn::Stringify(root.get());
  // The root and its 100000 descendants each write two brackets, 200002 characters in all.
  EXPECT_EQ(text.size(), size_t(2 * 100001));
  // The original goes first, so the copy must not depend on it. The merged target is a third deep
  // tree, destroyed when the test returns.
  root.reset();
  copy.reset();
}

}  // namespace tarnItemTestUnit
