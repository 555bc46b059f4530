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
#include <fstream>
#include <new>
#include <string>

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

// The process's resident memory in bytes (a field of /proc/self/status: "VmRSS" now, "VmHWM" the
// most since the last reset), 0 where it cannot be read. It sees what the counting operator new
// does not: blocks from malloc and realloc (a stream's memory).
inline int64_t ResidentBytes(const char* Field) {
  std::ifstream status("/proc/self/status");
  const std::string name = std::string(Field) + ":";
  for (std::string line; std::getline(status, line);)
    if (line.rfind(name, 0) == 0) return std::atoll(line.c_str() + name.size()) * 1024;
  return 0;
}

// Starts the resident peak again from the resident size now; false when the system did not let it.
inline bool ResetResidentPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
  const int64_t now = ResidentBytes("VmRSS");
  return now > 0 && ResidentBytes("VmHWM") <= now + (1 << 20);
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
