#pragma once
// The core of the growable pointer lists (TKavoClassList, TEngineList): the slots, the count and
// the routines that place, move and find items in them. Each list keeps its own capacity rule and
// count bound in its SetCount, which the core calls whenever the count changes; a count the list
// refuses leaves the list as it was.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

template <class TItem, class TList>
class TKavoListCore {
public:
  int32_t Count() const { return count_; }
  int32_t Capacity() const { return static_cast<int32_t>(items_.size()); }

  // The index of the added item; -1 when the list cannot grow.
  int32_t Add(TItem* Item) {
    const int32_t index = count_;
    List().SetCount(count_ + 1);
    if (count_ != index + 1) return -1;
    items_[static_cast<size_t>(index)] = Item;
    return index;
  }
  // Beyond the end, the gap is filled with null references and the item lands at Index.
  void Insert(int32_t Index, TItem* Item) {
    if (Index < 0) return;
    if (Index < count_) {
      const int32_t old = count_;
      List().SetCount(count_ + 1);
      if (count_ != old + 1) return;
      std::move_backward(items_.begin() + Index, items_.begin() + old, items_.begin() + old + 1);
      items_[static_cast<size_t>(Index)] = Item;
    } else {
      if (Index > count_) List().SetCount(Index);
      if (count_ == Index) Add(Item);
    }
  }
  void Delete(int32_t Index) {
    if (!InRange(Index)) return;
    std::move(items_.begin() + Index + 1, items_.begin() + count_, items_.begin() + Index);
    List().SetCount(count_ - 1);
  }
  // The index the item had; -1 when it was not in the list.
  int32_t Remove(const TItem* Item) {
    const int32_t index = IndexOf(Item);
    if (index >= 0) Delete(index);
    return index;
  }
  // The last item, taken out; null when the list is empty.
  TItem* Pop() {
    if (count_ == 0) return nullptr;
    TItem* item = items_[static_cast<size_t>(count_ - 1)];
    Delete(count_ - 1);
    return item;
  }
  int32_t IndexOf(const TItem* Item) const {
    for (int32_t i = 0; i < count_; ++i)
      if (items_[static_cast<size_t>(i)] == Item) return i;
    return -1;
  }
  int32_t Find(const TItem* Item) const { return IndexOf(Item); }
  void Exchange(int32_t Index1, int32_t Index2) {
    if (InRange(Index1) && InRange(Index2))
      std::swap(items_[static_cast<size_t>(Index1)], items_[static_cast<size_t>(Index2)]);
  }
  TItem* GetItem(int32_t Index) const { return InRange(Index) ? items_[static_cast<size_t>(Index)] : nullptr; }
  void SetItem(int32_t Index, TItem* Item) {
    if (InRange(Index)) items_[static_cast<size_t>(Index)] = Item;
  }
  // The address of a slot; valid until the next change of the capacity.
  TItem** GetItemPointer(int32_t Index) { return InRange(Index) ? &items_[static_cast<size_t>(Index)] : nullptr; }

protected:
  bool InRange(int32_t Index) const { return Index >= 0 && Index < count_; }
  // Gives the list NewCapacity slots (new ones null), returning the memory of dropped ones.
  void ResizeSlots(int32_t NewCapacity) {
    items_.resize(static_cast<size_t>(NewCapacity), nullptr);
    if (items_.capacity() > items_.size()) items_.shrink_to_fit();
  }

  // items_.size() is the capacity; slots at and above count_ are not part of the list.
  std::vector<TItem*> items_;
  int32_t count_ = 0;

private:
  TList& List() { return static_cast<TList&>(*this); }
};
