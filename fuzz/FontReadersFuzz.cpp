// Hostile input for the font and palette readers: the bytes as a QXTF font, as a QXTF2 glyph file
// and as palette text. None may read outside the input, allocate beyond what it justifies, or
// report success on something the format does not allow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "KavoUtils/KavoStream.h"
#include "Internal/Render/PaletteFile.h"
#include "Internal/Render/QXTF.h"
#include "Internal/Render/QXTF2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (2u << 20)) return 0;
  const std::span<const uint8_t> bytes(data, size);

  static auto font = std::make_unique<QXTF::TQXTFFont>();
  if (QXTF::CheckQXTF(bytes)) {
    QXTF::LoadQXTF(bytes, *font);
    if (font->Header.Width < 1 || font->Header.Width > 32 || size < 14 + font->Header.Size) std::abort();
  }

  TKavoStream stream;
  stream.Write(data, int32_t(size));
  int32_t width = 0, height = 0;
  QXTF2::TQXTF2Data glyphs;
  if (QXTF2::LoadQXTF2FromStream(stream, width, height, glyphs)) {
    if (glyphs.size() != size_t(width) * size_t(height) * 256 || glyphs.size() + 14 > size) std::abort();
  } else if (width != 0 || height != 0 || !glyphs.empty()) {
    std::abort();
  }

  TPalette palette;
  std::string name;
  PaletteFile::PaletteFromText(std::string(reinterpret_cast<const char*>(data), size), palette, name);
  return 0;
}
