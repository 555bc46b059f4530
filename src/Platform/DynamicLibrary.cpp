#include "DynamicLibrary.h"

#include <dlfcn.h>

namespace Platform {

namespace {
thread_local std::string LastOpenError;
}

uintptr_t DynamicLibraryOpen(const std::string& path) {
  void* handle = ::dlopen(path.c_str(), RTLD_LAZY);
  if (!handle) {
    const char* message = ::dlerror();
    LastOpenError = message ? message : "the library could not be loaded";
  }
  return reinterpret_cast<uintptr_t>(handle);
}

std::string DynamicLibraryLastError() { return LastOpenError; }

void* DynamicLibrarySymbol(uintptr_t handle, const char* name) {
  if (handle == 0 || name == nullptr) return nullptr;
  return ::dlsym(reinterpret_cast<void*>(handle), name);
}

bool DynamicLibraryClose(uintptr_t handle) {
  if (handle == 0) return false;
  return ::dlclose(reinterpret_cast<void*>(handle)) == 0;
}

}  // namespace Platform
