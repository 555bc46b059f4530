#pragma once
// QXTF, the program's bitmap font format for the text screen: 256 monochrome glyphs of one size up
// to 32 x 32 pixels, one bit per pixel, behind a 14-byte header. The header layout is shared with
// the greyscale glyph format QXTF2.
//
// File layout (little-endian): signature "QXTF" (4), Width (1, 1..32), Height (1, 1..32), ValueA
// (2) and ValueB (2) carried along unread, Size (4, exactly Width x Height x 32, at most 32768),
// then Size bytes of glyph bits: the glyphs in character order, each Height rows of Width bits,
// top row and left pixel first, most significant bit first and packed across rows and glyphs.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "KavoUtils/KavoUtils.h"

namespace QXTF {

using TQXTFSignature = std::array<char, 4>;
inline constexpr TQXTFSignature QXTFSignature{'Q', 'X', 'T', 'F'};

constexpr int32_t HeaderSize = 14;
constexpr int32_t MaxGlyphSize = 32;
constexpr int32_t MaxDataSize = 32768;
constexpr int32_t FileImageSize = HeaderSize + MaxDataSize;  // 32,782
constexpr int32_t GlyphCount = 256;

// The 14-byte header of QXTF and QXTF2 files, fields in host order.
struct TFontFileHeader {
  TQXTFSignature Signature{};
  uint8_t Width = 0;
  uint8_t Height = 0;
  uint16_t ValueA = 0;
  uint16_t ValueB = 0;
  uint32_t Size = 0;
};

// The header at the start of Bytes; false when fewer than 14 bytes are there.
bool DecodeFontFileHeader(std::span<const uint8_t> Bytes, TFontFileHeader& Header);
std::array<uint8_t, HeaderSize> EncodeFontFileHeader(const TFontFileHeader& Header);

using TQXTFData = std::array<uint8_t, MaxDataSize>;

// The file image: header and glyph bytes (bytes past Size are zero after a load).
struct TQXTF : TFontFileHeader {
  TQXTFData Data{};
};

// Unpacked glyphs: for each character a 32 x 32 grid, row-major.
using TQXTFFontData = std::array<bool, GlyphCount * MaxGlyphSize * MaxGlyphSize>;
constexpr size_t GlyphCell(int32_t Char, int32_t Y, int32_t X) {
  return size_t(Char) * MaxGlyphSize * MaxGlyphSize + size_t(Y) * MaxGlyphSize + size_t(X);
}

// About 290 KB: hold it on the heap.
struct TQXTFFont {
  TQXTF Header;
  TQXTFFontData Glyphs{};
};

// True when Data starts with a QXTF header of a size 1..32 in both directions whose Size is
// Width x Height x 32, and Data holds all of those glyph bytes.
bool CheckQXTF(std::span<const uint8_t> Data);
// When CheckQXTF(Data) holds: Font.Header := the header and glyph bytes, and the glyph bits are
// unpacked into Font.Glyphs (cells outside Width x Height keep their values). Otherwise Font is
// left as it was.
void LoadQXTF(std::span<const uint8_t> Data, TQXTFFont& Font);
// Packs Font into Data: Font.Header is copied, the glyphs of its Width x Height are packed over
// the glyph bytes, the signature and Size = Width x Height x 32 are set. A header whose Width or
// Height lies outside 1..32 cannot be packed: false, and Data is left as it was.
bool SaveQXTF(const TQXTFFont& Font, TQXTF& Data);
// The file form of Data: the header and its Size glyph bytes (at most 32768 of them).
std::vector<uint8_t> QXTFFileBytes(const TQXTF& Data);

// The module's byte-order routines (the host is little-endian).
using KavoUtils::SwapBigEndianData16;
using KavoUtils::SwapBigEndianData32;
using KavoUtils::SwapDWordBigEndian;
using KavoUtils::SwapDWordLittleEndian;
using KavoUtils::SwapLittleEndianData16;
using KavoUtils::SwapLittleEndianData32;
using KavoUtils::SwapWordBigEndian;
using KavoUtils::SwapWordLittleEndian;

}  // namespace QXTF
