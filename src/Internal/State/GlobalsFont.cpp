// Screen font selection ("font.cfg" beside the application, else the built-in font) and the GUI
// data start-up.

#include <algorithm>
#include <fstream>
#include <iterator>

#include "Internal/State/Globals.h"

namespace Globals {

namespace {

// The most of "font.cfg" that is ever looked at: the largest QXTF file image.
constexpr size_t FontFileLimit = QXTF::FileImageSize;

void ReadFontFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) return;
  std::vector<uint8_t> bytes(FontFileLimit + 1);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  bytes.resize(size_t(in.gcount()));
  if (QXTF::CheckQXTF(bytes)) {
    QXTFFont = std::make_unique<QXTF::TQXTFFont>();
    QXTF::LoadQXTF(bytes, *QXTFFont);
    IsQXTF = true;
    return;
  }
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
  QXTFFont.reset();
  try {
    ReadFontFile(ApplicationPath + "font.cfg");
  } catch (...) {
    // A font file that cannot be read counts as no font file.
    Font = FontFile::TFont{};
  }
  if (Font.Version != FontFile::UsableFontVersion && !IsQXTF) Font = FontFile::FontData;
  if (Font.Version != FontFile::UsableFontVersion && !IsQXTF) return false;
  if (IsQXTF) {
    GlobalData::FontWidth = QXTFFont->Header.Width;
    GlobalData::FontHeight = QXTFFont->Header.Height;
    GlobalData::FontHalfWidth = GlobalData::FontWidth / 2;
    MasterScreen = {80 * GlobalData::FontWidth, 50 * GlobalData::FontHeight, MasterScreen.Value};
    MainScreen = MasterScreen;
  } else {
    // A raw font has 8 x 8 cells (also when a QXTF font was chosen before).
    GlobalData::FontWidth = GlobalData::FontHeight = 8;
    GlobalData::FontHalfWidth = 4;
  }
  return true;
}

void InitGUIData() {
  InitPalette(-1);
  InitSplash();
  InitMouseCursor();
}

void InitGUIEngine(bool) { InitGUIData(); }

void InitGlobalData() {}

}  // namespace Globals
