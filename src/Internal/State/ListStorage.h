#pragma once
// The slot block shared by the application's list containers (TPointerList, StringList's
// TStringList, TFastStringList): Capacity slots allocated, the first Count of them in use, and one
// growth rule. The slots beyond Count keep whatever they hold until the block is reallocated, so
// an owning slot type (std::unique_ptr) frees them then.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <typename TSlot>
class TListStorage {
public:
  // Neither Count nor Capacity may leave 0..MaxListSize; requests outside it are ignored.
  static constexpr int32_t MaxListSize = 268435454;

  // The capacity after one growth step from Capacity: by 4 up to 8, by 16 up to 64, then by a
  // quarter (0, 4, 8, 12, 28, 44, 60, 76, 95, 118, ...).
  static constexpr int32_t GrownCapacity(int32_t Capacity) {
    int64_t grown = Capacity;
    if (Capacity <= 8) {
      grown += 4;
    } else if (Capacity <= 64) {
      grown += 16;
    } else {
      grown += Capacity / 4;
    }
    return grown > MaxListSize ? MaxListSize : int32_t(grown);
  }

  int32_t GetCount() const { return Count; }
  int32_t GetCapacity() const { return int32_t(Items.size()); }
  bool ValidIndex(int32_t I) const { return I >= 0 && I < Count; }

  // Callers keep N >= Count; a smaller N would drop slots in use and is ignored.
  void SetCapacity(int32_t N) {
    if (N < 0 || N > MaxListSize || N < Count) return;
    // One block of exactly N slots, as the growth rule counts them.
    std::vector<TSlot> block(static_cast<size_t>(N));
    std::move(Items.begin(), Items.begin() + std::min<ptrdiff_t>(N, ptrdiff_t(Items.size())), block.begin());
    Items.swap(block);
  }

  // Growing fills the new slots with empty ones; shrinking only lowers Count (the removal
  // operations move entries down first).
  void SetCount(int32_t N) {
    if (N < 0 || N > MaxListSize) return;
    if (N > Count) {
      if (N > GetCapacity()) SetCapacity(N);
      for (int32_t i = Count; i < N; ++i) Items[size_t(i)] = TSlot{};
    }
    Count = N;
  }

protected:
  // Releases the block: Count and Capacity 0.
  void ClearStorage() {
    Items.clear();
    Items.shrink_to_fit();
    Count = 0;
  }

  // Makes room for one more slot; false when the list is at its size limit.
  bool GrowForAppend() {
    if (Count < GetCapacity()) return true;
    if (Count >= MaxListSize) return false;
    SetCapacity(GrownCapacity(GetCapacity()));
    return Count < GetCapacity();
  }

  // Appends Slot; the new index, or -1 at the size limit.
  int32_t AppendSlot(TSlot Slot) {
    if (!GrowForAppend()) return -1;
    Items[size_t(Count)] = std::move(Slot);
    return Count++;
  }

  // Inserts at a valid index I: the slots from I move up by one.
  void InsertSlot(int32_t I, TSlot Slot) {
    if (!GrowForAppend()) return;
    for (int32_t j = Count; j > I; --j) Items[size_t(j)] = std::move(Items[size_t(j - 1)]);
    Items[size_t(I)] = std::move(Slot);
    ++Count;
  }

  // Removes a valid index I: the later slots move down, Count drops by one.
  void DeleteSlot(int32_t I) {
    Items[size_t(I)] = TSlot{};
    for (int32_t j = I; j + 1 < Count; ++j) Items[size_t(j)] = std::move(Items[size_t(j + 1)]);
    Items[size_t(Count - 1)] = TSlot{};
    SetCount(Count - 1);
  }

  void ExchangeSlots(int32_t I, int32_t J) {
    if (ValidIndex(I) && ValidIndex(J)) std::swap(Items[size_t(I)], Items[size_t(J)]);
  }

  std::vector<TSlot> Items;  // Capacity slots
  int32_t Count = 0;
};
