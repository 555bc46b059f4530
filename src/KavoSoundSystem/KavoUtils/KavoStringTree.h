#pragma once
// A character trie from byte-string keys to unsigned 64-bit values. One node per key character,
// siblings in a doubly linked list sorted by the character taken as an unsigned byte, and a flag
// on the node where a key ends. Keys are compared byte by byte (any byte, 0 included), case-
// sensitively. Nodes are never removed one by one: deleting a key only clears its flag, and all
// nodes go together in Clear.
//
// An optional cache of the 32 most recently found or stored keys sits in front of the trie; it is
// off unless the owner sets UseHashCache.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

struct TKavoStringTreeNode;
using PKavoStringTreeNode = TKavoStringTreeNode*;

struct TKavoStringTreeNode {
  char Character = 0;
  uint64_t Value = 0;
  bool HasValue = false;
  PKavoStringTreeNode Parent = nullptr;
  PKavoStringTreeNode FirstChild = nullptr;       // smallest character of the next level
  PKavoStringTreeNode PreviousSibling = nullptr;  // next smaller character
  PKavoStringTreeNode NextSibling = nullptr;      // next larger character
};

constexpr int KavoStringHashCacheSize = 32;
using TKavoStringHashes = std::array<uint32_t, KavoStringHashCacheSize>;
using TKavoStringHashStrings = std::array<std::string, KavoStringHashCacheSize>;
using TKavoStringHashNodes = std::array<PKavoStringTreeNode, KavoStringHashCacheSize>;

class TKavoStringTree {
public:
  TKavoStringTree();
  ~TKavoStringTree();
  TKavoStringTree(const TKavoStringTree&) = delete;
  TKavoStringTree& operator=(const TKavoStringTree&) = delete;

  // Releases every node and empties the cache.
  void Clear();
  // Stores Value under Key. False for an empty key, and when the key already holds a value and
  // Replace is false (the old value stays); true when the value was stored.
  bool Add(std::string_view Key, uint64_t Value, bool Replace);
  // True with Value set when Key holds a value; Value is untouched otherwise.
  bool Find(std::string_view Key, uint64_t& Value);
  // True when Key held a value, which is now gone.
  bool Delete(std::string_view Key);
  // Debugging aid: one line per downward path, indented by the depth where it branches off.
  void Dump(std::ostream& out) const;
  void Dump() const;

  PKavoStringTreeNode Root = nullptr;
  TKavoStringHashes Hashes{};
  TKavoStringHashStrings HashStrings;
  TKavoStringHashNodes HashNodes{};
  bool UseHashCache = false;

private:
  // The node where Key ends, or nil when the walk finds no such node (no node is created).
  PKavoStringTreeNode FindNode(std::string_view Key) const;
  // The node where Key ends, creating the missing nodes on the way.
  PKavoStringTreeNode MakeNode(std::string_view Key);
  // A cached node for Key, or nil.
  PKavoStringTreeNode CacheLookup(std::string_view Key) const;
  void CacheEnter(std::string_view Key, PKavoStringTreeNode Node);
};

// Hash of the lookup cache: h = rotate_left(h, 19) + byte, modulo 2^32, from h = 0.
uint32_t HashString(std::string_view Key);
// A node with that character and every other field 0 or nil.
PKavoStringTreeNode CreateStringTreeNode(char Character);
// Frees the node, its FirstChild subtree and its NextSibling chain; nil does nothing.
void DestroyStringTreeNode(PKavoStringTreeNode Node);
