#include "KavoUtils/KavoStringTree.h"

#include <algorithm>
#include <bit>
#include <iostream>
#include <utility>
#include <vector>

namespace {

// Siblings are ordered by the character taken as an unsigned byte.
inline uint8_t UnsignedByte(char c) { return static_cast<uint8_t>(c); }

}  // namespace

uint32_t HashString(std::string_view Key) {
  uint32_t h = 0;
  for (const char c : Key) h = std::rotl(h, 19) + UnsignedByte(c);
  return h;
}

PKavoStringTreeNode CreateStringTreeNode(char Character) {
  PKavoStringTreeNode node = new TKavoStringTreeNode;
  node->Character = Character;
  return node;
}

void DestroyStringTreeNode(PKavoStringTreeNode Node) {
  // Keys from outside (ZIP member names) can be tens of kilobytes long, so the subtree is
  // released with an explicit stack rather than by recursion along children and siblings.
  if (Node == nullptr) return;
  std::vector<PKavoStringTreeNode> pending{Node};
  while (!pending.empty()) {
    PKavoStringTreeNode node = pending.back();
    pending.pop_back();
    if (node->FirstChild != nullptr) pending.push_back(node->FirstChild);
    if (node->NextSibling != nullptr) pending.push_back(node->NextSibling);
    delete node;
  }
}

TKavoStringTree::TKavoStringTree() = default;

TKavoStringTree::~TKavoStringTree() { Clear(); }

void TKavoStringTree::Clear() {
  DestroyStringTreeNode(Root);
  Root = nullptr;
  Hashes.fill(0);
  HashNodes.fill(nullptr);
  for (std::string& key : HashStrings) key.clear();
}

PKavoStringTreeNode TKavoStringTree::FindNode(std::string_view Key) const {
  PKavoStringTreeNode node = nullptr;
  PKavoStringTreeNode level = Root;
  for (const char c : Key) {
    PKavoStringTreeNode sibling = level;
    while (sibling != nullptr && sibling->Character != c) sibling = sibling->NextSibling;
    if (sibling == nullptr) return nullptr;
    node = sibling;
    level = sibling->FirstChild;
  }
  return node;
}

PKavoStringTreeNode TKavoStringTree::MakeNode(std::string_view Key) {
  PKavoStringTreeNode current = nullptr;  // node of the previous character; nil on the top level
  PKavoStringTreeNode level = Root;       // first node of the level being searched
  for (size_t i = 0; i < Key.size(); ++i) {
    const uint8_t c = UnsignedByte(Key[i]);
    if (level == nullptr) {
      // Nothing below: the rest of the key becomes a chain of first children.
      for (; i < Key.size(); ++i) {
        PKavoStringTreeNode node = CreateStringTreeNode(Key[i]);
        node->Parent = current;
        if (current != nullptr) {
          current->FirstChild = node;
        } else {
          Root = node;
        }
        current = node;
      }
      return current;
    }
    PKavoStringTreeNode node = level;
    while (UnsignedByte(node->Character) < c && node->NextSibling != nullptr) node = node->NextSibling;
    if (UnsignedByte(node->Character) == c) {
      current = node;
      level = node->FirstChild;
      continue;
    }
    PKavoStringTreeNode fresh = CreateStringTreeNode(Key[i]);
    fresh->Parent = node->Parent;
    if (UnsignedByte(node->Character) < c) {
      // node is the last sibling and still smaller: append.
      fresh->PreviousSibling = node;
      node->NextSibling = fresh;
    } else {
      fresh->NextSibling = node;
      fresh->PreviousSibling = node->PreviousSibling;
      if (node->PreviousSibling != nullptr) {
        node->PreviousSibling->NextSibling = fresh;
      } else if (node->Parent != nullptr) {
        node->Parent->FirstChild = fresh;
      } else {
        Root = fresh;
      }
      node->PreviousSibling = fresh;
    }
    current = fresh;
    level = nullptr;
  }
  return current;
}

PKavoStringTreeNode TKavoStringTree::CacheLookup(std::string_view Key) const {
  const uint32_t hash = HashString(Key);
  for (int i = 0; i < KavoStringHashCacheSize; ++i) {
    if (Hashes[i] == 0) break;
    if (Hashes[i] == hash && HashNodes[i] != nullptr && HashStrings[i] == Key) return HashNodes[i];
  }
  return nullptr;
}

void TKavoStringTree::CacheEnter(std::string_view Key, PKavoStringTreeNode Node) {
  // Most recent first; the oldest entry drops out. A key whose hash is 0 ends the used entries
  // for later scans, so it and the entries behind it are then found by the walk only.
  std::move_backward(Hashes.begin(), Hashes.end() - 1, Hashes.end());
  std::move_backward(HashStrings.begin(), HashStrings.end() - 1, HashStrings.end());
  std::move_backward(HashNodes.begin(), HashNodes.end() - 1, HashNodes.end());
  Hashes[0] = HashString(Key);
  HashStrings[0] = std::string(Key);
  HashNodes[0] = Node;
}

bool TKavoStringTree::Add(std::string_view Key, uint64_t Value, bool Replace) {
  if (Key.empty()) return false;
  PKavoStringTreeNode node = UseHashCache ? CacheLookup(Key) : nullptr;
  const bool cached = node != nullptr;
  if (!cached) node = MakeNode(Key);
  if (node->HasValue && !Replace) return false;
  if (UseHashCache && !cached) CacheEnter(Key, node);
  node->Value = Value;
  node->HasValue = true;
  return true;
}

bool TKavoStringTree::Find(std::string_view Key, uint64_t& Value) {
  if (Key.empty()) return false;
  PKavoStringTreeNode node = UseHashCache ? CacheLookup(Key) : nullptr;
  const bool cached = node != nullptr;
  if (!cached) node = FindNode(Key);
  if (node == nullptr || !node->HasValue) return false;
  if (UseHashCache && !cached) CacheEnter(Key, node);
  Value = node->Value;
  return true;
}

bool TKavoStringTree::Delete(std::string_view Key) {
  if (Key.empty()) return false;
  PKavoStringTreeNode node = UseHashCache ? CacheLookup(Key) : nullptr;
  const bool cached = node != nullptr;
  if (!cached) node = FindNode(Key);
  if (node == nullptr || !node->HasValue) return false;
  if (UseHashCache && !cached) CacheEnter(Key, node);
  node->HasValue = false;
  return true;
}

void TKavoStringTree::Dump(std::ostream& out) const {
  // Each pending entry starts a line: a sibling list's later member and the depth it sits at.
  // The deepest branch is printed first, as a depth-first walk would.
  std::vector<std::pair<PKavoStringTreeNode, size_t>> pending;
  if (Root != nullptr) pending.emplace_back(Root, 0);
  std::vector<std::pair<PKavoStringTreeNode, size_t>> branches;
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    std::string line(depth, ' ');
    branches.clear();
    for (size_t d = depth; node != nullptr; node = node->FirstChild, ++d) {
      line += node->Character;
      if (node->NextSibling != nullptr) branches.emplace_back(node->NextSibling, d);
    }
    out << line << '\n';
    pending.insert(pending.end(), branches.begin(), branches.end());
  }
}

void TKavoStringTree::Dump() const { Dump(std::cout); }
