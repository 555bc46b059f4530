/*
 * Keeps count_ apart from the vector's size, which serves as the capacity, and passes every change
 * of length through SetCount. Growing and shrinking therefore share one path: SetCount nulls
 * dropped slots, picks a capacity and only then moves count_. A refused size leaves count_ as it
 * was, which is how Add and Insert detect failure.
 */
#include "EngineList.h"

#include <algorithm>
#include <utility>

#include "EngineFunctions.h"

void TEngineList::SetCapacity(int32_t NewCapacity) {
  if (NewCapacity == Capacity() || NewCapacity < 0 || NewCapacity > MaxCapacity) return;
  items_.resize(static_cast<size_t>(NewCapacity), nullptr);
  // resize alone keeps the old storage after a shrink, so the surplus is asked back here.
  if (items_.capacity() > items_.size()) items_.shrink_to_fit();
}

void TEngineList::SetOptimalCapacity(int32_t NewCount) {
  if (NewCount < 0 || NewCount > MaxCapacity) return;
  // Leaves at least one spare slot: 0 and 1023 both give 1024, 1024 gives 2048, and 2048 gives
  // 3072, which rounds up to 4096.
  const uint64_t steps = (static_cast<uint64_t>(NewCount) + 1024) & ~uint64_t{1023};
  const uint64_t capacity = EngineFunctions::RoundUpToPowerOfTwo(steps);
  if (capacity <= static_cast<uint64_t>(MaxCapacity)) SetCapacity(static_cast<int32_t>(capacity));
}

void TEngineList::SetCount(int32_t NewCount) {
  if (NewCount < 0 || NewCount > MaxCapacity) return;
  // Lowered counts give their slots back to null before a shrink may drop them.
  for (int32_t i = NewCount; i < count_; ++i) items_[static_cast<size_t>(i)] = nullptr;
  SetOptimalCapacity(NewCount);
  // Counts whose power-of-two capacity would pass the bound are refused.
  if (NewCount > Capacity()) return;
  count_ = NewCount;
}

int32_t TEngineList::Add(void* Item) {
  const int32_t index = count_;
  SetCount(count_ + 1);
  // An unchanged count means SetCount refused the growth, so nothing has been stored.
  if (count_ != index + 1) return -1;
  items_[static_cast<size_t>(index)] = Item;
  return index;
}

void TEngineList::Insert(int32_t Index, void* Item) {
  if (Index < 0) return;
  if (Index < count_) {
    const int32_t old = count_;
    SetCount(count_ + 1);
    if (count_ != old + 1) return;
    // The ranges overlap, so the tail moves last element first: inserting x at 1 in a, b, c gives
    // a, b, b, c and then a, x, b, c.
    std::move_backward(items_.begin() + Index, items_.begin() + old, items_.begin() + old + 1);
    items_[static_cast<size_t>(Index)] = Item;
  } else {
    if (Index > count_) SetCount(Index);
    if (count_ == Index) Add(Item);
  }
}

void TEngineList::Delete(int32_t Index) {
  if (!InRange(Index)) return;
  // Closing the gap leaves the last reference in two slots; SetCount then nulls the spare one.
  std::move(items_.begin() + Index + 1, items_.begin() + count_, items_.begin() + Index);
  SetCount(count_ - 1);
}

int32_t TEngineList::Remove(const void* Item) {
  const int32_t index = IndexOf(Item);
  if (index >= 0) Delete(index);
  return index;
}

void* TEngineList::Pop() {
  if (count_ == 0) return nullptr;
  // Read before Delete, which nulls this slot.
  void* item = items_[static_cast<size_t>(count_ - 1)];
  Delete(count_ - 1);
  return item;
}

int32_t TEngineList::IndexOf(const void* Item) const {
  for (int32_t i = 0; i < count_; ++i) {
    if (items_[static_cast<size_t>(i)] == Item) return i;
  }
  return -1;
}

void TEngineList::Exchange(int32_t Index1, int32_t Index2) {
  if (InRange(Index1) && InRange(Index2)) std::swap(items_[static_cast<size_t>(Index1)], items_[static_cast<size_t>(Index2)]);
}

void* TEngineList::GetItem(int32_t Index) const { return InRange(Index) ? items_[static_cast<size_t>(Index)] : nullptr; }

void TEngineList::SetItem(int32_t Index, void* Item) {
  if (InRange(Index)) items_[static_cast<size_t>(Index)] = Item;
}

// The pointer addresses the slot, not the item: a capacity change invalidates it, and Insert or
// Delete may put another item there.
void** TEngineList::GetItemPointer(int32_t Index) {
  return InRange(Index) ? &items_[static_cast<size_t>(Index)] : nullptr;
}
