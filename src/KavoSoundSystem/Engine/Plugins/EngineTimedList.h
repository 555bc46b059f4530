#pragma once
// The list operations that MIDI event lists and callback lists share: owning lists of items with
// a signed 32-bit Time, appended as copies with shifted or rescaled times, and sorted stably.
// Clear keeps the items it takes out as spares that NewClass and the appends hand out again, so a
// list that is filled and emptied over and over (the events of one render block) stops taking
// memory from the heap once it has held its largest count.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/EngineFunctions.h"
#include "KavoUtils/KavoClass.h"

template <typename TItem>
class TEngineTimedList : public TKavoClassList {
public:
  TEngineTimedList() {
    ClearType = true;
    CapacityReserve = 1;
    SetCount(0);
  }

  // Set by the constructor; kept for the list's record layout, nothing reads it.
  bool Flag = true;

  TItem* GetItem(int32_t Index) const { return static_cast<TItem*>(TKavoClassList::GetItem(Index)); }
  void SetItem(int32_t Index, TItem* Item) { TKavoClassList::SetItem(Index, Item); }

  // Creates an empty item (an emptied spare), appends it and returns it.
  TItem* NewClass() {
    if (Spares.empty()) AddSpares();
    TItem* item = Spares.back().release();
    Spares.pop_back();
    // An item that can be emptied keeping its storage is; otherwise it is cleared.
    if constexpr (requires { item->Reset(); })
      item->Reset();
    else
      item->Clear();
    Add(item);
    return item;
  }

  // Empties the list; its items become spares for later NewClass calls instead of being freed.
  // A list that does not own its items (ClearType false) only forgets them.
  void Clear() {
    if (!ClearType) {
      ClearNoFree();
      return;
    }
    const int32_t n = Count();
    // The spare store grows before any item leaves the list, so that a failing allocation frees
    // nothing twice.
    const size_t needed = Spares.size() + static_cast<size_t>(n);
    if (Spares.capacity() < needed) Spares.reserve(std::max(needed, 2 * Spares.capacity()));
    for (int32_t i = 0; i < n; ++i) {
      if (TItem* item = GetItem(i)) {
        SetItem(i, nullptr);
        Spares.emplace_back(item);
      }
    }
    ClearNoFree();
  }

  // Copies of Other's items, in order, with Time + Offset.
  void Append(const TEngineTimedList& Other, int32_t Offset) {
    AppendShifted(Other, Offset);
  }

  // Copies placed after this list's latest time m (0 when empty or all negative): Time + Offset + m.
  void AppendAtEnd(const TEngineTimedList& Other, int32_t Offset) {
    int64_t latest = 0;
    for (int32_t i = 0; i < Count(); ++i) {
      if (const TItem* item = GetItem(i)) latest = std::max<int64_t>(latest, item->Time);
    }
    AppendShifted(Other, int64_t{Offset} + latest);
  }

  // Copies with Time := MulDivRound(Time + Offset, 1000, Rate): sample positions at Rate become
  // milliseconds; Rate 0 gives -1.
  void AppendEx(const TEngineTimedList& Other, int32_t Rate, int32_t Offset) {
    const int32_t n = Other.Count();
    for (int32_t i = 0; i < n; ++i) {
      const TItem* source = Other.GetItem(i);
      if (source == nullptr) continue;
      TItem* copy = NewClass();
      copy->Assign(*source);
      copy->Time = static_cast<int32_t>(EngineFunctions::MulDivRound(int64_t{source->Time} + Offset, 1000, Rate));
    }
  }

  // Ascending by Time; equal times keep their insertion order.
  void Sort() {
    SortBy([](const TItem& a, const TItem& b) { return a.Time < b.Time; });
  }

protected:
  // Stable sort of the slots by a strict order on the items (null slots stay in front).
  template <typename TLess>
  void SortBy(TLess less) {
    if (Count() < 2) return;
    TKavoClass** first = GetItemPointer(0);
    std::stable_sort(first, first + Count(), [&](TKavoClass* a, TKavoClass* b) {
      if (a == nullptr || b == nullptr) return a == nullptr && b != nullptr;
      return less(static_cast<const TItem&>(*a), static_cast<const TItem&>(*b));
    });
  }

private:
  // New spares come in batches as large as the list (so that its items double), at least
  // SpareBatchMin and at most SpareBatchMax (a long list read from a file is not doubled at once).
  static constexpr size_t SpareBatchMin = 32;
  static constexpr size_t SpareBatchMax = 4096;

  std::vector<std::unique_ptr<TItem>> Spares;  // emptied items waiting to be handed out again

  // Called with no spare left. Batches keep the heap out of a list that is filled and emptied
  // over and over once it has seen its usual number of items; the store is sized so that Clear
  // can take back every item without growing it.
  void AddSpares() {
    const size_t count = static_cast<size_t>(Count());
    const size_t total = count + std::clamp(count, SpareBatchMin, SpareBatchMax);
    if (Spares.capacity() < total) Spares.reserve(std::max(total, 2 * Spares.capacity()));
    for (size_t i = count; i < total; ++i) Spares.push_back(std::make_unique<TItem>());
  }

  void AppendShifted(const TEngineTimedList& Other, int64_t Shift) {
    // The count is taken first so that a list may append itself.
    const int32_t n = Other.Count();
    for (int32_t i = 0; i < n; ++i) {
      const TItem* source = Other.GetItem(i);
      if (source == nullptr) continue;
      TItem* copy = NewClass();
      copy->Assign(*source);
      copy->Time = static_cast<int32_t>(static_cast<uint32_t>(source->Time + Shift));
    }
  }
};
