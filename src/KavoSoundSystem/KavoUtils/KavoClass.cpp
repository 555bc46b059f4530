#include "KavoClass.h"

#include <algorithm>
#include <utility>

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

void TKavoClassList::ClearNoFree() { SetCount(0); }

void TKavoClassList::ClearWithFree() {
  for (int32_t i = 0; i < count_; ++i) {
    delete items_[static_cast<size_t>(i)];
    items_[static_cast<size_t>(i)] = nullptr;
  }
  SetCount(0);
}

void TKavoClassList::SetCapacity(int32_t NewCapacity) {
  if (NewCapacity == Capacity() || NewCapacity < 0 || NewCapacity >= MaxCount) return;
  items_.resize(static_cast<size_t>(NewCapacity), nullptr);
  if (items_.capacity() > items_.size()) items_.shrink_to_fit();
}

void TKavoClassList::SetOptimalCapacity(int32_t NewCount) {
  if (NewCount < 0 || NewCount >= MaxCount) return;
  const int64_t rounded = (int64_t{NewCount} + CapacityMask + CapacityReserve) & ~int64_t{CapacityMask};
  if (rounded < MaxCount) SetCapacity(static_cast<int32_t>(rounded));
}

void TKavoClassList::SetCount(int32_t NewCount) {
  if (NewCount < 0 || NewCount >= MaxCount) return;
  SetOptimalCapacity(NewCount);
  // A mask or reserve that gives too little room (or a refused capacity) must not let the
  // count run past the slots.
  if (NewCount > Capacity()) return;
  for (int32_t i = count_; i < NewCount; ++i) items_[static_cast<size_t>(i)] = nullptr;
  count_ = NewCount;
}

int32_t TKavoClassList::Add(TKavoClass* Item) {
  const int32_t index = count_;
  SetCount(count_ + 1);
  if (count_ != index + 1) return -1;
  items_[static_cast<size_t>(index)] = Item;
  return index;
}

int32_t TKavoClassList::AddList(const TKavoClassList& Other) {
  const int32_t n = Other.count_;
  if (n == 0) return -1;
  const int32_t first = count_;
  for (int32_t i = 0; i < n; ++i) Add(Other.items_[static_cast<size_t>(i)]);
  return first;
}

TKavoClass* TKavoClassList::NewClass() {
  auto* item = new TKavoClass();
  Add(item);
  return item;
}

void TKavoClassList::Insert(int32_t Index, TKavoClass* Item) {
  if (Index < 0) return;
  if (Index < count_) {
    const int32_t old = count_;
    SetCount(count_ + 1);
    if (count_ != old + 1) return;
    std::move_backward(items_.begin() + Index, items_.begin() + old, items_.begin() + old + 1);
    items_[static_cast<size_t>(Index)] = Item;
  } else {
    if (Index > count_) SetCount(Index);
    if (count_ == Index) Add(Item);
  }
}

void TKavoClassList::Delete(int32_t Index) {
  if (!InRange(Index)) return;
  std::move(items_.begin() + Index + 1, items_.begin() + count_, items_.begin() + Index);
  SetCount(count_ - 1);
}

void TKavoClassList::DeleteClass(int32_t Index) {
  if (!InRange(Index)) return;
  delete items_[static_cast<size_t>(Index)];
  items_[static_cast<size_t>(Index)] = nullptr;
  Delete(Index);
}

int32_t TKavoClassList::Remove(TKavoClass* Item) {
  const int32_t index = Find(Item);
  if (index >= 0) Delete(index);
  return index;
}

int32_t TKavoClassList::RemoveClass(TKavoClass* Item) {
  const int32_t index = Remove(Item);
  if (index >= 0) delete Item;
  return index;
}

int32_t TKavoClassList::Find(const TKavoClass* Item) const {
  for (int32_t i = 0; i < count_; ++i) {
    if (items_[static_cast<size_t>(i)] == Item) return i;
  }
  return -1;
}

void TKavoClassList::Exchange(int32_t Index1, int32_t Index2) {
  if (!InRange(Index1) || !InRange(Index2)) return;
  std::swap(items_[static_cast<size_t>(Index1)], items_[static_cast<size_t>(Index2)]);
}

bool TKavoClassList::Pop(TKavoClass*& Item) {
  if (count_ == 0) return false;
  Item = items_[static_cast<size_t>(count_ - 1)];
  Delete(count_ - 1);
  return true;
}

TKavoClass* TKavoClassList::Pop() {
  TKavoClass* item = nullptr;
  Pop(item);
  return item;
}

TKavoClass* TKavoClassList::Last() const { return count_ > 0 ? items_[static_cast<size_t>(count_ - 1)] : nullptr; }

TKavoClass* TKavoClassList::GetItem(int32_t Index) const {
  return InRange(Index) ? items_[static_cast<size_t>(Index)] : nullptr;
}

void TKavoClassList::SetItem(int32_t Index, TKavoClass* Item) {
  if (InRange(Index)) items_[static_cast<size_t>(Index)] = Item;
}

TKavoClass** TKavoClassList::GetItemPointer(int32_t Index) {
  return InRange(Index) ? &items_[static_cast<size_t>(Index)] : nullptr;
}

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

int32_t TKavoClassLinkedList::Count() const {
  int32_t n = 0;
  for (const TKavoClass* item = First; item != nullptr; item = item->Next) ++n;
  return n;
}
