/*
 * Tests a trie that maps byte strings to 64-bit numbers, seen from outside through its operations
 * and from inside through its node links and hash cache arrays. One ordered table of steps runs on
 * a tree without the cache and again with it, so both ways of looking up must give the same
 * answers. A random run compares the tree with a std::map, and the remaining cases fix node
 * counts, sibling order, cache order, release and the dump format. ExpectWellFormed is the shared
 * check of the links after a tree has been changed.
 */
#include "KavoUtils/KavoStringTree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Own scope: the test executables compile their files in batches.
namespace kavoStringTreeTestUnit {

namespace {

using namespace std::string_literals;

// Counts the node, its later siblings and everything below them, so passing Root counts the whole
// trie and null gives 0. The pending list replaces recursion, and in a well-formed trie each node
// is pushed once, by its parent or by its previous sibling.
size_t CountNodes(PKavoStringTreeNode node) {
  size_t count = 0;
  std::vector<PKavoStringTreeNode> pending;
  if (node != nullptr) pending.push_back(node);
  while (!pending.empty()) {
    PKavoStringTreeNode n = pending.back();
    pending.pop_back();
    ++count;
    if (n->FirstChild != nullptr) pending.push_back(n->FirstChild);
    if (n->NextSibling != nullptr) pending.push_back(n->NextSibling);
  }
  return count;
}

// Checks the trie's invariants on every sibling list: ascending unsigned characters, no
// duplicates, consistent back links and a shared parent whose FirstChild is the list's head.
void ExpectWellFormed(const TKavoStringTree& tree) {
  // Holds the head of each sibling list still to be checked. Lists are queued, not single nodes,
  // because the parent and order rules apply to a list as a whole.
  std::vector<PKavoStringTreeNode> heads;
  if (tree.Root != nullptr) {
    EXPECT_EQ(tree.Root->Parent, nullptr);
    heads.push_back(tree.Root);
  }
  while (!heads.empty()) {
    PKavoStringTreeNode head = heads.back();
    heads.pop_back();
    EXPECT_EQ(head->PreviousSibling, nullptr);
    // Top-level nodes have no parent, so there is no FirstChild to compare for them.
    if (head->Parent != nullptr) {
      EXPECT_EQ(head->Parent->FirstChild, head);
    }
    for (PKavoStringTreeNode n = head; n != nullptr; n = n->NextSibling) {
      EXPECT_EQ(n->Parent, head->Parent);
      if (n->NextSibling != nullptr) {
        // The cast matters where char is signed: there 0xFF would compare as -1 and sort before
        // 'a'. The strict comparison also rejects duplicates.
        EXPECT_LT(static_cast<uint8_t>(n->Character), static_cast<uint8_t>(n->NextSibling->Character));
        EXPECT_EQ(n->NextSibling->PreviousSibling, n);
      }
      if (n->FirstChild != nullptr) {
        EXPECT_EQ(n->FirstChild->Parent, n);
        heads.push_back(n->FirstChild);
      }
    }
  }
}

enum class Op { Add, Find, Delete };

// One operation with its arguments and its expected outcome. Fields that an operation doesn't use,
// such as value for Delete, are filled with 0 or false.
struct Step {
  Op op;
  std::string key;
  uint64_t value;  // Add: value to store; Find: value expected on success
  // Passed to Add only: whether a value already stored under the key may be overwritten.
  bool replace;
  // The expected return value of the operation.
  bool result;
};

// The worked cases: overwrites, prefixes and longer keys that are absent, deletion and re-adding,
// and keys made of arbitrary bytes.
const std::vector<Step> kSteps = {
    {Op::Add, "", 5, true, false},
    {Op::Find, "", 0, false, false},
    {Op::Delete, "", 0, false, false},
    {Op::Add, "abc", 1, false, true},
    {Op::Add, "abc", 2, false, false},
    {Op::Find, "abc", 1, false, true},
    {Op::Add, "abc", 2, true, true},
    {Op::Find, "abc", 2, false, true},
    {Op::Find, "ab", 0, false, false},
    {Op::Find, "abcd", 0, false, false},
    {Op::Find, "b", 0, false, false},
    {Op::Delete, "ab", 0, false, false},
    {Op::Add, "ab", 7, false, true},
    {Op::Find, "ab", 7, false, true},
    {Op::Find, "abc", 2, false, true},
    {Op::Delete, "abc", 0, false, true},
    {Op::Delete, "abc", 0, false, false},
    {Op::Find, "abc", 0, false, false},
    {Op::Find, "ab", 7, false, true},
    {Op::Add, "abc", 3, false, true},
    {Op::Find, "abc", 3, false, true},
    {Op::Add, "A", 10, false, true},
    {Op::Add, "a", 11, false, true},
    {Op::Find, "A", 10, false, true},
    {Op::Find, "a", 11, false, true},
    {Op::Add, "a\0b"s, 12, false, true},
    {Op::Add, "a\0"s, 13, false, true},
    {Op::Add, "\xff\x80"s, 14, false, true},
    {Op::Find, "a\0b"s, 12, false, true},
    {Op::Find, "a\0"s, 13, false, true},
    {Op::Find, "a\0c"s, 0, false, false},
    {Op::Find, "\xff\x80"s, 14, false, true},
    {Op::Find, "\xff"s, 0, false, false},
    {Op::Add, "big", UINT64_MAX, false, true},
    {Op::Find, "big", UINT64_MAX, false, true},
};

// Expects an empty tree, because the steps build on each other. Step 3 stores 1 under "abc", step
// 4 may not replace it, so step 5 still reads 1, and only step 6 with replace set makes step 7
// read 2.
void RunSteps(TKavoStringTree& tree) {
  for (size_t i = 0; i < kSteps.size(); ++i) {
    const Step& s = kSteps[i];
    // All steps share the same few expectations, so without the trace a failure would not tell
    // which step it came from.
    SCOPED_TRACE("step " + std::to_string(i) + " key '" + s.key + "'");
    switch (s.op) {
      case Op::Add:
        EXPECT_EQ(tree.Add(s.key, s.value, s.replace), s.result);
        break;
      case Op::Find: {
        // No step stores this number, so a Find that writes to its output on a miss is noticed.
        uint64_t value = 0xDEADBEEF;
        EXPECT_EQ(tree.Find(s.key, value), s.result);
        EXPECT_EQ(value, s.result ? s.value : 0xDEADBEEF);  // untouched on a miss
        break;
      }
      case Op::Delete:
        EXPECT_EQ(tree.Delete(s.key), s.result);
        break;
    }
  }
  // The links are checked once, after the last step; a failure here does not tell which step broke
  // them.
  ExpectWellFormed(tree);
}

TEST(KavoStringTree, OperationsWithoutCache) {
  TKavoStringTree tree;
  EXPECT_FALSE(tree.UseHashCache);
  RunSteps(tree);
}

TEST(KavoStringTree, OperationsWithCacheGiveTheSameAnswers) {
  TKavoStringTree tree;
  // Has to be set before the first step so that the whole table runs with the cache on.
  tree.UseHashCache = true;
  RunSteps(tree);
  // Proves that the cache was really filled; otherwise this test would only repeat the one without
  // it.
  EXPECT_NE(tree.Hashes[0], 0u);
}

TEST(KavoStringTree, EmptyKeyCreatesNothing) {
  TKavoStringTree tree;
  // Even with replace set the empty key is refused, since it has no character that a node could
  // carry.
  EXPECT_FALSE(tree.Add("", 1, true));
  EXPECT_EQ(tree.Root, nullptr);
}

TEST(KavoStringTree, PrefixOfStoredKeyCreatesNoNode) {
  TKavoStringTree tree;
  ASSERT_TRUE(tree.Add("abc", 1, false));
  // One node per byte: a, b and c. Adding "ab" afterwards ends on the existing second node, which
  // only receives a value, so the count stays 3.
  EXPECT_EQ(CountNodes(tree.Root), 3u);
  EXPECT_TRUE(tree.Add("ab", 2, false));
  EXPECT_EQ(CountNodes(tree.Root), 3u);
  // Deleting leaves the nodes in place.
  EXPECT_TRUE(tree.Delete("abc"));
  EXPECT_EQ(CountNodes(tree.Root), 3u);
}

TEST(KavoStringTree, TopLevelSiblingsAreSorted) {
  struct Row {
    std::vector<std::string> keys;
    std::string order;  // expected characters of the top level, from Root along NextSibling
  };
  // Each key is a single byte and so becomes one top-level node. The expected text "\x01" "a"
  // "\x80" is split because a hex escape takes every hex digit that follows, and "\x01a" would be
  // one byte. The s suffix keeps the bytes after a leading NUL.
  const std::vector<Row> rows = {
      {{"b", "a", "c"}, "abc"},
      {{"c", "b", "a"}, "abc"},
      {{"a", "c", "b"}, "abc"},
      {{"\x80", "a", "\x01"}, "\x01" "a" "\x80"},
      {{"z", "\xff", "\x00"s, "m"}, "\x00mz\xff"s},
  };
  for (const Row& row : rows) {
    TKavoStringTree tree;
    for (const std::string& key : row.keys) ASSERT_TRUE(tree.Add(key, 1, false));
    std::string order;
    for (PKavoStringTreeNode n = tree.Root; n != nullptr; n = n->NextSibling) order += n->Character;
    EXPECT_EQ(order, row.order);
    ExpectWellFormed(tree);
  }
}

TEST(KavoStringTree, AgreesWithAMapOnManyKeys) {
  // The fixed seed gives the same sequence on every run, so a failure can be repeated.
  std::mt19937 random(1234);
  std::map<std::string, uint64_t> model;
  TKavoStringTree tree;
  for (int i = 0; i < 3000; ++i) {
    // One to four characters from an alphabet of four make only 4 + 16 + 64 + 256 = 340 different
    // keys, so 3000 rounds often meet a key again, as well as its prefixes and extensions.
    std::string key(1 + random() % 4, ' ');
    // The literal holds a, b, NUL and 0xFF, so embedded zeros and bytes above 127 are covered too.
    for (char& c : key) c = static_cast<char>("ab\0\xff"[random() % 4]);
    const uint64_t value = random();
    const bool replace = random() % 2 == 0;
    const int action = static_cast<int>(random() % 3);
    if (action == 0) {
      const bool had = model.count(key) != 0;
      // Add must succeed exactly when the key holds no value or may be replaced; the model is
      // updated under the same condition.
      EXPECT_EQ(tree.Add(key, value, replace), !had || replace);
      if (!had || replace) model[key] = value;
    } else if (action == 1) {
      EXPECT_EQ(tree.Delete(key), model.erase(key) != 0);
    } else {
      uint64_t found = 0;
      const auto it = model.find(key);
      EXPECT_EQ(tree.Find(key, found), it != model.end());
      if (it != model.end()) {
        EXPECT_EQ(found, it->second);
      }
    }
  }
  ExpectWellFormed(tree);
}

TEST(KavoStringTree, HashString) {
  // A single byte hashes to its unsigned value, so 0xFF gives 255. A lone NUL therefore has the
  // same hash as the empty string, 0, which the cache scan treats specially.
  const std::vector<std::pair<std::string, uint32_t>> rows = {
      {"", 0u},
      {"a", 97u},
      {"abc", 51386531u},
      {"\x00"s, 0u},
      {"\xff"s, 255u},
  };
  for (const auto& [key, hash] : rows) EXPECT_EQ(HashString(key), hash) << key;
}

TEST(KavoStringTree, CacheKeepsTheMostRecentKeysFirst) {
  TKavoStringTree tree;
  tree.UseHashCache = true;
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(tree.Add("key" + std::to_string(i), i, false));
  // Entries 0..31 hold keys 39 down to 8; the older ones dropped out.
  for (int i = 0; i < KavoStringHashCacheSize; ++i) {
    // The three arrays run in parallel: index i describes one key by its text, its hash and its
    // node. Entry 0 is key39 and entry 31 is key8.
    EXPECT_EQ(tree.HashStrings[i], "key" + std::to_string(39 - i));
    EXPECT_EQ(tree.Hashes[i], HashString(tree.HashStrings[i]));
    ASSERT_NE(tree.HashNodes[i], nullptr);
    EXPECT_EQ(tree.HashNodes[i]->Value, static_cast<uint64_t>(39 - i));
  }
  // A hit does not move its entry; a key found by the walk enters at the front.
  uint64_t value = 0;
  // key20 sits at index 19 and is answered from there, while key0 was pushed out long ago and must
  // be found in the trie. Only the second lookup shifts the entries, which moves key39 to index 1.
  EXPECT_TRUE(tree.Find("key20", value));
  EXPECT_EQ(tree.HashStrings[0], "key39");
  EXPECT_TRUE(tree.Find("key0", value));
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(tree.HashStrings[0], "key0");
  EXPECT_EQ(tree.HashStrings[1], "key39");
  // A deleted key stays cached, but its node answers as the walk would.
  EXPECT_TRUE(tree.Delete("key39"));
  EXPECT_FALSE(tree.Find("key39", value));
  EXPECT_FALSE(tree.Delete("key39"));
  // key0 still holds its value 0, so an Add without replace is refused; a stored 0 is not the same
  // as no value.
  EXPECT_FALSE(tree.Add("key0", 5, false));
  // key39 has lost its value, so Add needs no replace although its entry and node still exist.
  EXPECT_TRUE(tree.Add("key39", 6, false));
  EXPECT_TRUE(tree.Find("key39", value));
  EXPECT_EQ(value, 6u);
}

TEST(KavoStringTree, KeyWithHashZeroEndsTheCacheScan) {
  TKavoStringTree tree;
  tree.UseHashCache = true;
  ASSERT_TRUE(tree.Add("x", 1, false));
  // The new entry goes to the front and pushes "x" to index 1, behind a hash of 0 where the scan
  // stops.
  ASSERT_TRUE(tree.Add("\x00"s, 2, false));  // hashes to 0
  EXPECT_EQ(tree.Hashes[0], 0u);
  EXPECT_EQ(tree.HashStrings[1], "x");
  // Both are still found, by the walk.
  uint64_t value = 0;
  EXPECT_TRUE(tree.Find("x", value));
  EXPECT_EQ(value, 1u);
  EXPECT_TRUE(tree.Find("\x00"s, value));
  EXPECT_EQ(value, 2u);
}

TEST(KavoStringTree, ClearReleasesEverything) {
  TKavoStringTree tree;
  tree.UseHashCache = true;
  ASSERT_TRUE(tree.Add("abc", 1, false));
  ASSERT_TRUE(tree.Add("abd", 2, false));
  tree.Clear();
  EXPECT_EQ(tree.Root, nullptr);
  // The cache must be emptied together with the nodes, or its entries would keep pointing at
  // released memory and the Find below could follow them.
  for (int i = 0; i < KavoStringHashCacheSize; ++i) {
    EXPECT_EQ(tree.Hashes[i], 0u);
    EXPECT_EQ(tree.HashNodes[i], nullptr);
    EXPECT_TRUE(tree.HashStrings[i].empty());
  }
  uint64_t value = 0;
  EXPECT_FALSE(tree.Find("abc", value));
  // Succeeds without replace only because the old value is gone, and shows that a cleared tree can
  // be used again.
  EXPECT_TRUE(tree.Add("abc", 3, false));
}

// Keys from outside (ZIP member names) may be very long; releasing them must not recurse once
// per character.
TEST(KavoStringTree, ClearOfVeryLongKeysDoesNotExhaustTheStack) {
  TKavoStringTree tree;
  // Every byte adds one level, so this key alone makes a chain a million nodes deep.
  const std::string longKey(1'000'000, 'k');
  ASSERT_TRUE(tree.Add(longKey, 1, false));
  // Shares the first 500,000 nodes and then branches off, so the release also meets a sibling in
  // the middle of the deep chain.
  ASSERT_TRUE(tree.Add(longKey.substr(0, 500'000) + "z", 2, false));
  uint64_t value = 0;
  EXPECT_TRUE(tree.Find(longKey, value));
  EXPECT_EQ(value, 1u);
  tree.Clear();
  EXPECT_EQ(tree.Root, nullptr);
  DestroyStringTreeNode(nullptr);
}

TEST(KavoStringTree, DumpWritesOneLinePerPath) {
  struct Row {
    std::vector<std::string> keys;
    std::string text;
  };
  // A line starts at each branch, with spaces in place of the characters shared with the path
  // above: "abd" after "abc" prints two spaces and d. A stored key that is a prefix of another
  // gets no line of its own, so "b" and "bx" together print as bx.
  const std::vector<Row> rows = {
      {{}, ""},
      {{"abc"}, "abc\n"},
      {{"abc", "abd", "b"}, "abc\n  d\nb\n"},
      {{"ab", "ac", "b", "bx", "c"}, "ab\n c\nbx\nc\n"},
  };
  for (const Row& row : rows) {
    TKavoStringTree tree;
    for (const std::string& key : row.keys) ASSERT_TRUE(tree.Add(key, 1, false));
    std::ostringstream out;
    tree.Dump(out);
    EXPECT_EQ(out.str(), row.text);
  }
}

TEST(KavoStringTree, CreateStringTreeNodeIsEmpty) {
  // The node belongs to no tree, so the test has to release it itself at the end.
  PKavoStringTreeNode node = CreateStringTreeNode('q');
  EXPECT_EQ(node->Character, 'q');
  EXPECT_EQ(node->Value, 0u);
  EXPECT_FALSE(node->HasValue);
  EXPECT_EQ(node->Parent, nullptr);
  EXPECT_EQ(node->FirstChild, nullptr);
  EXPECT_EQ(node->PreviousSibling, nullptr);
  EXPECT_EQ(node->NextSibling, nullptr);
  DestroyStringTreeNode(node);
}

}  // namespace

}  // namespace kavoStringTreeTestUnit
