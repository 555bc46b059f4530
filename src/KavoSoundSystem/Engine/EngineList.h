#pragma once
// TEngineList: a growable array of untyped references with power-of-two capacity steps. It does
// not own what the references point to. No lock; one owner thread at a time.

#include <cstdint>
#include <vector>

class TEngineList {
public:
  static constexpr int32_t MaxCapacity = 268435454;

  TEngineList() = default;
  ~TEngineList() = default;
  TEngineList(const TEngineList&) = delete;
  TEngineList& operator=(const TEngineList&) = delete;

  void Clear() { SetCount(0); }
  // Unchanged for the current capacity, a negative one or one above MaxCapacity.
  void SetCapacity(int32_t NewCapacity);
  // The smallest power of two >= (Count + 1024) with its low ten bits cleared.
  void SetOptimalCapacity(int32_t NewCount);
  void SetCount(int32_t NewCount);

  int32_t Add(void* Item);
  // Beyond the end, the gap is filled with null references and the item lands at Index.
  void Insert(int32_t Index, void* Item);
  void Delete(int32_t Index);
  int32_t Remove(const void* Item);
  void* Pop();
  int32_t IndexOf(const void* Item) const;
  int32_t Find(const void* Item) const { return IndexOf(Item); }
  void Exchange(int32_t Index1, int32_t Index2);
  void* GetItem(int32_t Index) const;
  void SetItem(int32_t Index, void* Item);
  void** GetItemPointer(int32_t Index);

  int32_t Count() const { return count_; }
  int32_t Capacity() const { return static_cast<int32_t>(items_.size()); }

private:
  bool InRange(int32_t Index) const { return Index >= 0 && Index < count_; }

  std::vector<void*> items_;  // size() is the capacity; slots from count_ on hold null
  int32_t count_ = 0;
};
