#pragma once
// TKavoZeroedArray: a fixed number of zeroed values that costs memory only where it is used. A
// large array takes whole pages from the system (Platform/ZeroedPages.h), which come zeroed
// without being written, so a buffer sized for the largest block maps only the pages that its
// blocks reach; std::vector's zero fill writes every page at once, and each page written is a
// page fault. calloc would do the same only as long as the heap maps its large blocks anew: once
// a large block has been freed, the allocator keeps such blocks for reuse and calloc writes zeros
// over all of it. Buffers sized for the worst case (the mixer's, the routing graph's, a sample's
// guard areas) thus cost a process no start-up time and no memory for the part that a song never
// reaches. Small arrays come from calloc. Under AddressSanitizer every array does, so that a read
// or write past its end is reported.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

#include "Platform/ZeroedPages.h"

template <typename T>
class TKavoZeroedArray {
  static_assert(std::is_trivial_v<T>, "all-zero bytes must be the value zero");

public:
  // Arrays of at least this many bytes take whole pages of their own.
#if defined(__SANITIZE_ADDRESS__)
  static constexpr size_t PagesFrom = SIZE_MAX;
#else
  static constexpr size_t PagesFrom = 64 * 1024;
#endif

  TKavoZeroedArray() = default;
  // Count zeros (none for 0); throws std::bad_alloc when the memory is not there.
  explicit TKavoZeroedArray(size_t Count) : Count(Count) {
    if (Count == 0) return;
    if (Count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    Storage = static_cast<T*>(Paged() ? Platform::MapZeroedPages(Count * sizeof(T)) : std::calloc(Count, sizeof(T)));
    if (Storage == nullptr) throw std::bad_alloc();
  }
  TKavoZeroedArray(TKavoZeroedArray&& Other) noexcept
      : Storage(std::exchange(Other.Storage, nullptr)), Count(std::exchange(Other.Count, 0)) {}
  TKavoZeroedArray& operator=(TKavoZeroedArray&& Other) noexcept {
    if (this != &Other) {
      Release();
      Storage = std::exchange(Other.Storage, nullptr);
      Count = std::exchange(Other.Count, 0);
    }
    return *this;
  }
  TKavoZeroedArray(const TKavoZeroedArray&) = delete;
  TKavoZeroedArray& operator=(const TKavoZeroedArray&) = delete;
  ~TKavoZeroedArray() { Release(); }

  T* data() { return Storage; }
  const T* data() const { return Storage; }
  size_t size() const { return Count; }
  bool empty() const { return Count == 0; }
  T& operator[](size_t Index) { return Storage[Index]; }
  const T& operator[](size_t Index) const { return Storage[Index]; }
  T* begin() { return Storage; }
  T* end() { return Storage + Count; }
  const T* begin() const { return Storage; }
  const T* end() const { return Storage + Count; }

private:
  bool Paged() const { return Count * sizeof(T) >= PagesFrom; }
  void Release() {
    if (Storage == nullptr) return;
    if (Paged()) Platform::UnmapPages(Storage, Count * sizeof(T));
    else std::free(Storage);
    Storage = nullptr;
  }

  T* Storage = nullptr;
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
