#pragma once
// Replaces the global operator new and delete with ones that count every allocation and the bytes
// held, for the render benchmark, the mixer's allocation test and the load memory tests. The
// replacements are definitions, not inline: include this header in one source file of an
// executable only.

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace kavocount {

// Heap allocations made through operator new (any form) since the program started.
inline std::atomic<int64_t> Allocations{0};
// Bytes held by blocks from operator new now, and the most held at once since the last ResetPeak.
inline std::atomic<int64_t> LiveBytes{0};
inline std::atomic<int64_t> PeakBytes{0};

inline void ResetPeak() { PeakBytes.store(LiveBytes.load(std::memory_order_relaxed), std::memory_order_relaxed); }

inline void* Counted(void* p) {
  if (p == nullptr) return p;
  Allocations.fetch_add(1, std::memory_order_relaxed);
  // The usable size is what delete gives back, so the two sides always balance.
  const int64_t live = LiveBytes.fetch_add(int64_t(malloc_usable_size(p)), std::memory_order_relaxed) +
                       int64_t(malloc_usable_size(p));
  int64_t peak = PeakBytes.load(std::memory_order_relaxed);
  while (live > peak && !PeakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
  return p;
}

inline void Release(void* p) {
  if (p == nullptr) return;
  LiveBytes.fetch_sub(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace kavocount

void* operator new(std::size_t size) {
  if (void* p = std::malloc(size == 0 ? 1 : size)) return kavocount::Counted(p);
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return kavocount::Counted(std::malloc(size == 0 ? 1 : size));
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { kavocount::Release(p); }
void operator delete[](void* p) noexcept { kavocount::Release(p); }
void operator delete(void* p, std::size_t) noexcept { kavocount::Release(p); }
void operator delete[](void* p, std::size_t) noexcept { kavocount::Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { kavocount::Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { kavocount::Release(p); }
