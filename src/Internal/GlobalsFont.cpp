// Screen font selection ("font.cfg" beside the application, else the built-in font) and the GUI
// data start-up.

#include <algorithm>
#include <fstream>
#include <iterator>

#include "Globals.h"

namespace Globals {

namespace {

// The most of "font.cfg" that is ever looked at: the largest QXTF file image.
constexpr size_t FontFileLimit = 32782;

void ReadFontFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) return;
  std::vector<uint8_t> bytes(FontFileLimit + 1);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  bytes.resize(size_t(in.gcount()));
  // A raw font is recognised by its exact size; anything else is left alone.
  if (bytes.size() == 2048) {
    std::copy_n(bytes.begin(), 2048, Font.Data.begin());
    Font.Version = FontFile::UsableFontVersion;
  } else if (bytes.size() == 2050) {
    std::copy_n(bytes.begin(), 2048, Font.Data.begin());
    Font.Version = {bytes[2048], bytes[2049]};
  } else if (bytes.size() == 4096) {
    // 8 x 16 glyphs halved: each row is the OR of two.
    for (size_t g = 0; g < 256; ++g)
      for (size_t r = 0; r < 8; ++r) Font.Data[g * 8 + r] = bytes[g * 16 + 2 * r] | bytes[g * 16 + 2 * r + 1];
    Font.Version = FontFile::UsableFontVersion;
  }
}

}  // namespace

bool InitFont(const std::string& ApplicationPath) {
  Font = FontFile::TFont{};
  IsQXTF = false;
  QXTFGlyphs.clear();
  try {
    ReadFontFile(ApplicationPath + "font.cfg");
  } catch (...) {
    // A font file that cannot be read counts as no font file.
    Font = FontFile::TFont{};
  }
  if (Font.Version != FontFile::UsableFontVersion && !IsQXTF) Font = FontFile::FontData;
  if (Font.Version != FontFile::UsableFontVersion && !IsQXTF) return false;
  return true;
}

void InitGUIData() {
  InitSplash();
}

void InitGUIEngine(bool) { InitGUIData(); }

void InitGlobalData() {}

}  // namespace Globals
