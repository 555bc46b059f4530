/*
 * Wraps dlopen, dlsym and dlclose, and checks an ELF file's length against its own program headers
 * before loading it. DynamicLibraryOpen runs that check first and calls the loader only when it
 * finds nothing to object to. Either kind of failure leaves its text in a string kept per thread,
 * which DynamicLibraryLastError returns.
 */
#include "Platform/DynamicLibrary.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace Platform {

namespace {
// A successful open does not clear this, so it has meaning only after an open that returned 0.
thread_local std::string LastOpenError;

// The parts of the ELF file header and program headers the check reads, at their offsets for the
// 32-bit and the 64-bit class (little-endian data only, the byte order of this platform).
constexpr uint8_t ELFMagic[4] = {0x7F, 'E', 'L', 'F'};
constexpr size_t ELFClassAt = 4, ELFDataAt = 5;
constexpr uint8_t ELFClass32 = 1, ELFClass64 = 2, ELFDataLittle = 1;
constexpr uint32_t ProgramLoad = 1;  // PT_LOAD
struct TELFLayout {
  size_t HeaderSize, ProgramTableAt, EntrySizeAt, EntryCountAt;  // in the file header
  size_t OffsetAt, FileSizeAt, FieldSize;                         // in a program header
};
constexpr TELFLayout ELF32{52, 0x1C, 0x2A, 0x2C, 0x04, 0x10, 4};
constexpr TELFLayout ELF64{64, 0x20, 0x36, 0x38, 0x08, 0x20, 8};

// The highest byte is taken first: 34 12 with Count 2 gives 0x12, then 0x1234.
uint64_t LittleEndian(const uint8_t* Bytes, size_t Count) {
  uint64_t value = 0;
  for (size_t i = Count; i-- > 0;) value = (value << 8) | Bytes[i];
  return value;
}

std::string CutShortText(uint64_t Size, uint64_t Needed) {
  return "the file is cut short: it holds " + std::to_string(Size) + " bytes, its code reaches to byte " +
         std::to_string(Needed);
}
}  // namespace

std::string DynamicLibraryCutShort(const std::string& path) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // No verdict on a path that cannot be opened: dlopen then tries it, searching its library path
  // when the name has no slash, and reports its own error.
  if (file < 0) return {};
  struct stat status {};
  std::string reason;
  uint8_t header[64] = {};
  if (::fstat(file, &status) == 0 && S_ISREG(status.st_mode)) {
    const auto size = static_cast<uint64_t>(status.st_size);
    const ssize_t got = ::pread(file, header, sizeof header, 0);
    // Six bytes reach just past the class and data bytes tested here.
    const bool elf = got >= 6 && std::memcmp(header, ELFMagic, sizeof ELFMagic) == 0 &&
                     header[ELFDataAt] == ELFDataLittle &&
                     (header[ELFClassAt] == ELFClass32 || header[ELFClassAt] == ELFClass64);
    // For a file that is not ELF this choice means nothing; both branches below require elf.
    const TELFLayout& layout = header[ELFClassAt] == ELFClass64 ? ELF64 : ELF32;
    if (elf && static_cast<size_t>(got) < layout.HeaderSize) {
      reason = CutShortText(size, layout.HeaderSize);
    } else if (elf) {
      const uint64_t table = LittleEndian(header + layout.ProgramTableAt, layout.FieldSize);
      const uint64_t entrySize = LittleEndian(header + layout.EntrySizeAt, 2);
      const uint64_t entries = LittleEndian(header + layout.EntryCountAt, 2);
      // At most 65535 entries of at most 65535 bytes: no sum here overflows.
      const uint64_t tableEnd = table > size ? UINT64_MAX : table + entrySize * entries;
      if (tableEnd > size) {
        reason = CutShortText(size, tableEnd);
      } else if (entrySize >= layout.FileSizeAt + layout.FieldSize) {
        std::vector<uint8_t> entry(static_cast<size_t>(entrySize));
        uint64_t reach = 0;
        for (uint64_t i = 0; i < entries; ++i) {
          if (::pread(file, entry.data(), entry.size(), static_cast<off_t>(table + i * entrySize)) !=
              static_cast<ssize_t>(entry.size()))
            break;
          // The type is the first four bytes in both classes. Other kinds of segment do not count
          // towards the reach.
          if (LittleEndian(entry.data(), 4) != ProgramLoad) continue;
          const uint64_t offset = LittleEndian(entry.data() + layout.OffsetAt, layout.FieldSize);
          const uint64_t length = LittleEndian(entry.data() + layout.FileSizeAt, layout.FieldSize);
          // The furthest segment end decides: offset 4096 with length 1280 reaches 5376, so a file
          // of 4608 bytes is refused. A sum that would overflow becomes UINT64_MAX, which also
          // exceeds the file size.
          reach = std::max(reach, offset > UINT64_MAX - length ? UINT64_MAX : offset + length);
        }
        if (reach > size) reason = CutShortText(size, reach);
      }
    }
  }
  ::close(file);
  return reason;
}

uintptr_t DynamicLibraryOpen(const std::string& path) {
  if (std::string reason = DynamicLibraryCutShort(path); !reason.empty()) {
    LastOpenError = path + ": " + reason;
    return 0;
  }
  void* handle = ::dlopen(path.c_str(), RTLD_LAZY);
  if (!handle) {
    // Called once and kept, because dlerror clears the error it returns.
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
  // The loader counts opens, so the library stays loaded while another open of it is outstanding.
  return ::dlclose(reinterpret_cast<void*>(handle)) == 0;
}

}  // namespace Platform
