#pragma once
// Dynamic loading of shared libraries. Handles are opaque pointer-sized values (0: none) passed
// between the three routines at full width.

#include <cstdint>
#include <string>

namespace Platform {

// Opens the library with lazy binding; 0 on failure.
uintptr_t DynamicLibraryOpen(const std::string& path);
// The dynamic loader's message for the calling thread's last failed open (empty before one).
std::string DynamicLibraryLastError();
// The address of the named symbol, or null (also for handle 0).
void* DynamicLibrarySymbol(uintptr_t handle, const char* name);
// Closes the library; true when the handle was not 0 and closing succeeded.
bool DynamicLibraryClose(uintptr_t handle);

}  // namespace Platform
