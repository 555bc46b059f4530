/*
 * Wraps anonymous private mappings; no size is recorded, so the caller must keep Bytes and pass it
 * again to unmap.
 */
#include "Platform/ZeroedPages.h"

#include <sys/mman.h>

namespace Platform {

void* MapZeroedPages(size_t Bytes) {
  if (Bytes == 0) return nullptr;
  void* pages = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return pages == MAP_FAILED ? nullptr : pages;
}

void UnmapPages(void* Pages, size_t Bytes) {
  if (Pages != nullptr && Bytes != 0) munmap(Pages, Bytes);
}

}  // namespace Platform
