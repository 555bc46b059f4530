#pragma once
// Replaces the global operator new and delete with ones that keep the live and peak bytes of
// every C++ allocation, so that a test can bound what a reader allocates for a hostile file.
// The replacements are definitions: include this header in one source file of a test only.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kavotest {

inline std::atomic<int64_t> LiveBytes{0};
inline std::atomic<int64_t> PeakBytes{0};

namespace peakallocation {
constexpr size_t SizeHeader = alignof(std::max_align_t);

inline void* CountedAllocate(size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + SizeHeader));
  if (!block) throw std::bad_alloc();
  std::memcpy(block, &size, sizeof size);
  const int64_t live = LiveBytes += int64_t(size);
  int64_t peak = PeakBytes.load();
  while (live > peak && !PeakBytes.compare_exchange_weak(peak, live)) {
  }
  return block + SizeHeader;
}

inline void CountedFree(void* pointer) noexcept {
  if (!pointer) return;
  auto* block = static_cast<unsigned char*>(pointer) - SizeHeader;
  size_t size;
  std::memcpy(&size, block, sizeof size);
  LiveBytes -= int64_t(size);
  std::free(block);
}
}  // namespace peakallocation

// The most bytes live at once while Work ran, beyond those live before it.
template <typename F>
int64_t PeakBytesOf(F&& Work) {
  const int64_t start = LiveBytes.load();
  PeakBytes = start;
  Work();
  return PeakBytes.load() - start;
}

}  // namespace kavotest

void* operator new(size_t size) { return kavotest::peakallocation::CountedAllocate(size); }
void* operator new[](size_t size) { return kavotest::peakallocation::CountedAllocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return kavotest::peakallocation::CountedAllocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* pointer) noexcept { kavotest::peakallocation::CountedFree(pointer); }
void operator delete[](void* pointer) noexcept { kavotest::peakallocation::CountedFree(pointer); }
void operator delete(void* pointer, size_t) noexcept { kavotest::peakallocation::CountedFree(pointer); }
void operator delete[](void* pointer, size_t) noexcept { kavotest::peakallocation::CountedFree(pointer); }
