#pragma once
// Dynamic loading of shared libraries. Handles are opaque pointer-sized values (0: none) passed
// between the three routines at full width.

#include <cstdint>
#include <string>

namespace Platform {

// Opens the library with lazy binding; 0 on failure. An ELF file that ends before the end of a
// segment it asks to be mapped (a file cut short) is refused before the loader sees it: the loader
// would map pages beyond the end of the file, and the first touch of one ends the process with
// SIGBUS.
uintptr_t DynamicLibraryOpen(const std::string& path);
// Why the ELF file at path cannot be mapped whole ("the file is cut short: ..."); empty when it can
// or when it is no ELF file of this byte order (the loader then says why it refuses it).
std::string DynamicLibraryCutShort(const std::string& path);
// The dynamic loader's message for the calling thread's last failed open (empty before one).
std::string DynamicLibraryLastError();
// The address of the named symbol, or null (also for handle 0).
void* DynamicLibrarySymbol(uintptr_t handle, const char* name);
// Closes the library; true when the handle was not 0 and closing succeeded.
bool DynamicLibraryClose(uintptr_t handle);

}  // namespace Platform
