/*
 * Each entry lives in an array slot, and a trie maps its string to that slot's index. Adding and
 * renaming update both, so lookup by string does not walk the array, while lookup by object does.
 */
#include "Internal/State/FastStringList.h"

#include <cstdlib>

TFastStringListClass::~TFastStringListClass() { std::free(Obj); }

void TFastStringList::Clear() {
  ClearStorage();
  Tree.Clear();
}

int32_t TFastStringList::AddObject(std::string_view S, void* O) {
  uint64_t known = 0;
  // A duplicate is refused before the storage is asked to grow.
  if (Tree.Find(S, known) || !GrowForAppend()) return -1;
  auto entry = std::make_unique<TFastStringListClass>();
  entry->Str = S;
  entry->Obj = O;
  const int32_t index = AppendSlot(std::move(entry));
  Tree.Add(S, uint64_t(index), false);
  return index;
}

int32_t TFastStringList::IndexOf(std::string_view S) const {
  uint64_t index = 0;
  return Tree.Find(S, index) ? int32_t(index) : -1;
}

int32_t TFastStringList::IndexOfObject(void* O) const {
  for (int32_t i = 0; i < Count; ++i) {
    if (Items[size_t(i)] && Items[size_t(i)]->Obj == O) return i;
  }
  return -1;
}

std::string TFastStringList::GetItem(int32_t I) const {
  return ValidIndex(I) && Items[size_t(I)] ? Items[size_t(I)]->Str : std::string();
}

void* TFastStringList::GetObject(int32_t I) const {
  return ValidIndex(I) && Items[size_t(I)] ? Items[size_t(I)]->Obj : nullptr;
}

void TFastStringList::SetItem(int32_t I, std::string_view S) {
  if (!ValidIndex(I)) return;
  auto& entry = Items[size_t(I)];
  if (!entry) entry = std::make_unique<TFastStringListClass>();
  // The old string leaves the trie only when it still leads here.
  uint64_t mapped = 0;
  // With "a" at 0 and entry 1 renamed to "a", the trie answers 1. Renaming entry 0 must then leave
  // that mapping alone, or entry 1 could no longer be found.
  if (Tree.Find(entry->Str, mapped) && mapped == uint64_t(I)) Tree.Delete(entry->Str);
  entry->Str = S;
  Tree.Add(S, uint64_t(I), true);
}
