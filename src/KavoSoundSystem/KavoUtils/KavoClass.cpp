/*
 * Holds engine objects in two containers, a pointer array and a chain through the objects' own
 * links. In the array, every change of the count runs through SetCount, which first picks a
 * rounded capacity and then moves the count, so adding and deleting share one growth rule. The
 * chain needs no memory of its own, but an object can be in just one chain at a time. Both
 * destructors go through Clear, so the value of ClearType at that moment decides whether the
 * objects are freed.
 */
#include "KavoUtils/KavoClass.h"

TKavoClass::TKavoClass() : Core(CurrentKavoCore) {}

TKavoClass::~TKavoClass() = default;

// ---------------------------------------------------------------------------------------------
// TKavoClassList

TKavoClassList::TKavoClassList() = default;

TKavoClassList::~TKavoClassList() {
  Clear();
  items_.clear();
}

void TKavoClassList::Clear() {
  if (ClearType) {
    ClearWithFree();
  } else {
    ClearNoFree();
  }
}

// With the default mask and reserve this also gives back the slot memory, as a count of 0 rounds
// to a capacity of 0.
void TKavoClassList::ClearNoFree() { SetCount(0); }

// Every slot is deleted, so an owned item may stand in the list only once.
void TKavoClassList::ClearWithFree() {
  for (int32_t i = 0; i < count_; ++i) {
    delete items_[static_cast<size_t>(i)];
    items_[static_cast<size_t>(i)] = nullptr;
  }
  SetCount(0);
}

// The count is not adjusted here, so outside SetCount callers must not ask for fewer slots than
// Count().
void TKavoClassList::SetCapacity(int32_t NewCapacity) {
  if (NewCapacity == Capacity() || NewCapacity < 0 || NewCapacity >= MaxCount) return;
  ResizeSlots(NewCapacity);
}

void TKavoClassList::SetOptimalCapacity(int32_t NewCount) {
  if (NewCount < 0 || NewCount >= MaxCount) return;
  // Rounds up to a multiple of CapacityMask + 1, which works when the mask is a power of two less
  // one. With 511, counts 1 and 512 give 512 slots and 513 gives 1024. The sum is 64-bit so that a
  // large reserve cannot overflow it.
  const int64_t rounded = (int64_t{NewCount} + CapacityMask + CapacityReserve) & ~int64_t{CapacityMask};
  if (rounded < MaxCount) SetCapacity(static_cast<int32_t>(rounded));
}

void TKavoClassList::SetCount(int32_t NewCount) {
  if (NewCount < 0 || NewCount >= MaxCount) return;
  SetOptimalCapacity(NewCount);
  // A mask or reserve that gives too little room (or a refused capacity) must not let the
  // count run past the slots.
  if (NewCount > Capacity()) return;
  // Slots above the old count may still hold pointers of removed items, so they are cleared before
  // they become part of the list. Shrinking skips this loop and frees no object.
  for (int32_t i = count_; i < NewCount; ++i) items_[static_cast<size_t>(i)] = nullptr;
  count_ = NewCount;
}

int32_t TKavoClassList::AddList(const TKavoClassList& Other) {
  const int32_t n = Other.count_;
  if (n == 0) return -1;
  const int32_t first = count_;
  // Only pointers are copied, so at most one of the two lists may own the items. The slot is
  // looked up anew in each pass because Add can move the storage when a list adds itself.
  for (int32_t i = 0; i < n; ++i) Add(Other.items_[static_cast<size_t>(i)]);
  return first;
}

TKavoClass* TKavoClassList::NewClass() {
  auto* item = new TKavoClass();
  Add(item);
  return item;
}

// Frees the item whatever ClearType says.
void TKavoClassList::DeleteClass(int32_t Index) {
  if (!InRange(Index)) return;
  delete items_[static_cast<size_t>(Index)];
  items_[static_cast<size_t>(Index)] = nullptr;
  Delete(Index);
}

int32_t TKavoClassList::RemoveClass(TKavoClass* Item) {
  const int32_t index = Remove(Item);
  // An item that was not found is left alive.
  if (index >= 0) delete Item;
  return index;
}

// The result tells an empty list from a stored null, which the other Pop cannot do.
bool TKavoClassList::Pop(TKavoClass*& Item) {
  if (count_ == 0) return false;
  Item = Pop();
  return true;
}

TKavoClass* TKavoClassList::Last() const { return count_ > 0 ? items_[static_cast<size_t>(count_ - 1)] : nullptr; }

// ---------------------------------------------------------------------------------------------
// TKavoClassLinkedList

TKavoClassLinkedList::TKavoClassLinkedList() { ClearNoFree(); }

TKavoClassLinkedList::~TKavoClassLinkedList() { Clear(); }

void TKavoClassLinkedList::Clear() {
  if (ClearType) {
    ClearWithFree();
  } else {
    ClearNoFree();
  }
}

void TKavoClassLinkedList::ClearNoFree() {
  TKavoClass* item = First;
  while (item != nullptr) {
    // The successor is read before the links are cleared; otherwise the walk would end here.
    TKavoClass* next = item->Next;
    item->Previous = nullptr;
    item->Next = nullptr;
    item = next;
  }
  First = nullptr;
  Last = nullptr;
}

void TKavoClassLinkedList::ClearWithFree() {
  TKavoClass* item = First;
  while (item != nullptr) {
    TKavoClass* next = item->Next;
    item->Previous = nullptr;
    item->Next = nullptr;
    delete item;
    item = next;
  }
  First = nullptr;
  Last = nullptr;
}

// Item must not be in a chain already, since its links are overwritten.
void TKavoClassLinkedList::Add(TKavoClass* Item) {
  if (Item == nullptr) return;
  Item->Next = nullptr;
  Item->Previous = Last;
  if (Last != nullptr) {
    Last->Next = Item;
  } else {
    First = Item;
  }
  Last = Item;
}

// Joins the two ends without visiting the items. The test against this list keeps it from emptying
// itself.
void TKavoClassLinkedList::AddLinkedList(TKavoClassLinkedList& Other) {
  if (&Other == this || Other.First == nullptr) return;
  if (First == nullptr) {
    First = Other.First;
  } else {
    Last->Next = Other.First;
    Other.First->Previous = Last;
  }
  Last = Other.Last;
  Other.First = nullptr;
  Other.Last = nullptr;
}

// With A, B, C, removing B links A to C both ways; removing a sole item leaves both ends null.
void TKavoClassLinkedList::Remove(TKavoClass* Item) {
  if (Item == nullptr) return;
  if (First == Item) First = Item->Next;
  if (Last == Item) Last = Item->Previous;
  if (Item->Previous != nullptr) Item->Previous->Next = Item->Next;
  if (Item->Next != nullptr) Item->Next->Previous = Item->Previous;
  Item->Previous = nullptr;
  Item->Next = nullptr;
}

void TKavoClassLinkedList::RemoveClass(TKavoClass* Item) {
  if (Item == nullptr) return;
  Remove(Item);
  delete Item;
}

// The item is unlinked but not freed; that passes to the caller.
bool TKavoClassLinkedList::Pop(TKavoClass*& Item) {
  if (Last == nullptr) return false;
  Item = Last;
  Remove(Item);
  return true;
}

TKavoClass* TKavoClassLinkedList::Pop() {
  TKavoClass* item = nullptr;
  Pop(item);
  return item;
}

// Walks the whole chain, as no count is stored.
int32_t TKavoClassLinkedList::Count() const {
  int32_t n = 0;
  for (const TKavoClass* item = First; item != nullptr; item = item->Next) ++n;
  return n;
}
