#pragma once
// A growable array of untyped pointers that the list does not own.

#include "Internal/State/ListStorage.h"

class TPointerList : public TListStorage<void*> {
public:
  void Clear() { ClearStorage(); }

  // Stores P at the end; the old Count (-1 when the list is at its size limit).
  int32_t Add(void* P) { return AppendSlot(P); }
  // Index Count appends; an index beyond it first pads with null slots; a negative one does
  // nothing.
  void Insert(int32_t I, void* P);
  void Delete(int32_t I);
  // Deletes the first slot equal to P; its index, or -1.
  int32_t Remove(void* P);
  int32_t Find(void* P) const { return IndexOf(P); }
  int32_t IndexOf(void* P) const;
  void Exchange(int32_t I, int32_t J) { ExchangeSlots(I, J); }

  void* GetItem(int32_t I) const { return ValidIndex(I) ? Items[size_t(I)] : nullptr; }
  void SetItem(int32_t I, void* P) {
    if (ValidIndex(I)) Items[size_t(I)] = P;
  }
  void** GetItemPointer(int32_t I) { return ValidIndex(I) ? &Items[size_t(I)] : nullptr; }
};
