#pragma once
// TKavoZeroedArray: a fixed number of zeroed values that costs memory only where it is used. The
// storage comes from calloc, which hands out memory fresh from the system without writing it (it
// is zero already), so a buffer sized for the largest block maps only the pages that its blocks
// reach; std::vector's zero fill writes every page at once, and each page written is a page fault.
// Buffers sized for the worst case (the mixer's, the routing graph's, a sample's guard areas) thus
// cost a process no start-up time for the part that a song never reaches.

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

template <typename T>
class TKavoZeroedArray {
  static_assert(std::is_trivial_v<T>, "all-zero bytes must be the value zero");

public:
  TKavoZeroedArray() = default;
  // Count zeros (none for 0); throws std::bad_alloc when the memory is not there.
  explicit TKavoZeroedArray(size_t Count) : Count(Count) {
    if (Count == 0) return;
    Storage.reset(static_cast<T*>(std::calloc(Count, sizeof(T))));
    if (!Storage) throw std::bad_alloc();
  }
  TKavoZeroedArray(TKavoZeroedArray&& Other) noexcept
      : Storage(std::move(Other.Storage)), Count(std::exchange(Other.Count, 0)) {}
  TKavoZeroedArray& operator=(TKavoZeroedArray&& Other) noexcept {
    Storage = std::move(Other.Storage);
    Count = std::exchange(Other.Count, 0);
    return *this;
  }

  T* data() { return Storage.get(); }
  const T* data() const { return Storage.get(); }
  size_t size() const { return Count; }
  bool empty() const { return Count == 0; }
  T& operator[](size_t Index) { return Storage[Index]; }
  const T& operator[](size_t Index) const { return Storage[Index]; }

private:
  struct TFree {
    void operator()(T* Values) const { std::free(Values); }
  };
  std::unique_ptr<T[], TFree> Storage;
  size_t Count = 0;
};

// The distance, in values, from one channel to the next in one block of planar channel buffers of
// Count values each: at least Count, and whole 4 KiB pages plus half a page and a cache line, so
// that a frame of one channel never lies at the same place in its page as a nearby frame of the
// next. A processor first matches a load against the stores still in flight by the low twelve bits
// of the address: a loop that goes through two channels side by side (left, right, left, ...) over
// buffers a whole number of pages apart waits on stores it does not depend on.
template <typename T>
constexpr size_t PlanarStride(size_t Count) {
  constexpr size_t Page = 4096;
  constexpr size_t Offset = Page / 2 + 64;
  static_assert(Page % sizeof(T) == 0 && Offset % sizeof(T) == 0);
  const size_t pages = (Count * sizeof(T) + Page - 1) / Page * Page;
  return (pages + Offset) / sizeof(T);
}
