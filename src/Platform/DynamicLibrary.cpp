#include "DynamicLibrary.h"

#include <dlfcn.h>

namespace Platform {

uintptr_t DynamicLibraryOpen(const std::string& path) {
  return reinterpret_cast<uintptr_t>(::dlopen(path.c_str(), RTLD_LAZY));
}

void* DynamicLibrarySymbol(uintptr_t handle, const char* name) {
  if (handle == 0 || name == nullptr) return nullptr;
  return ::dlsym(reinterpret_cast<void*>(handle), name);
}

bool DynamicLibraryClose(uintptr_t handle) {
  if (handle == 0) return false;
  return ::dlclose(reinterpret_cast<void*>(handle)) == 0;
}

}  // namespace Platform
