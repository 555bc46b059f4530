// Drives the reading side of a stream filled by Assign with positions and lengths taken from the
// input itself, as a loader does with a hostile file: no operation may grow the stream, allocate
// beyond what it holds, or read outside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "KavoUtils/KavoStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  TKavoStream file;
  file.SetString(std::string(reinterpret_cast<const char*>(data), size));
  TKavoStream s;
  if (s.Assign(file) != static_cast<int32_t>(size)) std::abort();
  const int64_t capacity = s.Capacity();

  size_t at = 0;
  auto next32 = [&]() {
    uint32_t v = 0;
    for (int i = 0; i < 4 && at < size; ++i) v |= uint32_t{data[at++]} << (8 * i);
    return v;
  };
  uint8_t buffer[64];
  while (at < size) {
    const uint8_t op = data[at++];
    const uint32_t arg = next32();
    switch (op % 10) {
      case 0: s.Seek(arg); break;
      case 1: s.Seek(static_cast<int32_t>(arg), op / 10 % 3); break;
      case 2: {
        const std::string text = s.ReadString();
        if (text.size() > size) std::abort();
        break;
      }
      case 3: s.ReadLine(); break;
      case 4: s.ReadBits(static_cast<uint8_t>(arg)); break;
      case 5: s.ReadBitsSigned(static_cast<uint8_t>(arg)); break;
      case 6: s.ReadInt64(); break;
      case 7: s.GetByte(arg); break;
      case 8: s.ReadAt(arg, buffer, static_cast<int32_t>(op % sizeof buffer)); break;
      default: s.Read(buffer, static_cast<int32_t>(arg % sizeof buffer)); break;
    }
    if (s.Size() != static_cast<int32_t>(size) || s.Capacity() != capacity) std::abort();
    if (s.Position() < 0 || s.Position() > s.Size()) std::abort();
  }
  return 0;
}
