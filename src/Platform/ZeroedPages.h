#pragma once
// Zeroed memory straight from the system, in whole pages: the pages are mapped on first touch and
// come zeroed, so nothing is written up front and a page never touched never counts towards the
// process's memory. The heap's calloc gives that only while its large blocks are mapped anew;
// once the allocator keeps freed large blocks for reuse, calloc writes zeros over every byte.

#include <cstddef>

namespace Platform {

// Bytes of zeros (rounded up to whole pages), or null when the system has no room (or for 0).
void* MapZeroedPages(size_t Bytes);
// Returns what MapZeroedPages(Bytes) gave (null is ignored).
void UnmapPages(void* Pages, size_t Bytes);

}  // namespace Platform
