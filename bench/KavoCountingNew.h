#pragma once
// Replaces the global operator new and delete with ones that count every allocation, for the
// render benchmark and the mixer's allocation test. The replacements are definitions, not inline:
// include this header in one source file of an executable only.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace kavocount {

// Heap allocations made through operator new (any form) since the program started.
inline std::atomic<int64_t> Allocations{0};

}  // namespace kavocount

void* operator new(std::size_t size) {
  kavocount::Allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  kavocount::Allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
