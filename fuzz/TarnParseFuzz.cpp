// Any bytes: the reader either builds a tree or raises ETarnSyntaxError; a tree written out
// reads back to the same text, and its binary form loads back to the same tree.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "Tarn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const TTarnModeFlags flags = data[0] & 0x7F;
  std::unique_ptr<TTarnItem> tree;
  try {
    tree = TTarn::Parse(text, flags);
  } catch (const ETarnSyntaxError&) {
    return 0;
  }
  const std::string written = TTarn::Stringify(tree.get());
  if (TTarn::Stringify(TTarn::Parse(written).get()) != written) std::abort();
  Platform::TMemoryByteStream s;
  TTarn::SaveBinaryToStream(&s, tree.get());
  s.Seek(0, Platform::SeekOrigin::Begin);
  if (TTarn::Stringify(TTarn::LoadBinaryFromStream(&s).get()) != written) std::abort();
  // The binary loader on the raw input must fail cleanly or succeed.
  Platform::TMemoryByteStream raw(data, int64_t(size));
  try {
    TTarn::LoadBinaryFromStream(&raw);
  } catch (const Platform::EInOutError&) {
  }
  return 0;
}
