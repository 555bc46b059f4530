/*
 * Edits the pointer list by index or by address: Insert and Delete ignore negative indexes, and
 * searches run upward from slot 0, so the first of equal pointers is found.
 */
#include "Internal/State/PointerList.h"

void TPointerList::Insert(int32_t I, void* P) {
  if (I < 0) return;
  if (I < Count) {
    InsertSlot(I, P);
    return;
  }
  if (I > Count) SetCount(I);
  Add(P);
}

void TPointerList::Delete(int32_t I) {
  if (ValidIndex(I)) DeleteSlot(I);
}

int32_t TPointerList::Remove(void* P) {
  const int32_t index = IndexOf(P);
  if (index >= 0) DeleteSlot(index);
  return index;
}

int32_t TPointerList::IndexOf(void* P) const {
  for (int32_t i = 0; i < Count; ++i) {
    if (Items[size_t(i)] == P) return i;
  }
  return -1;
}
