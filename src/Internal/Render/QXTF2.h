#pragma once
// QXTF2, the program's file format for 256 greyscale glyphs of up to 64 x 64 pixels, one coverage
// byte per pixel (the layout of the built-in high-resolution font, Font64File). A 14-byte header
// as in QXTF with the signature "QXT2", Width and Height 1..64 and Size exactly Width x Height x
// 256, then Size bytes: the glyphs in character order, Width x Height bytes each. The glyph bytes
// are an opaque block here.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "KavoUtils/KavoUtils.h"
#include "Internal/Render/QXTF.h"

class TKavoStream;

namespace QXTF2 {

using TQXTF2Signature = QXTF::TQXTFSignature;
inline constexpr TQXTF2Signature QXTF2Signature{'Q', 'X', 'T', '2'};
using TQXTF2Header = QXTF::TFontFileHeader;
using TQXTF2Data = std::vector<uint8_t>;

constexpr int32_t MaxGlyphSize = 64;

bool CheckQXTF2(const TQXTF2Header& Header);

// Reads a QXTF2 file from the stream's start. On success Width, Height and Data hold the glyphs
// (extra bytes after them are ignored). On failure (no valid header, fewer bytes than the header
// promises, a short read) Width and Height are 0, Data is empty and nothing beyond the header was
// allocated. Never raises.
bool LoadQXTF2FromStream(TKavoStream& Stream, int32_t& Width, int32_t& Height, TQXTF2Data& Data);
// The same on a file; false when it does not exist or cannot be opened.
bool LoadQXTF2FromFile(const std::string& FileName, int32_t& Width, int32_t& Height, TQXTF2Data& Data);

// Writes a QXTF2 file with ValueA and ValueB (their low 16 bits) in the header. False without
// writing anything unless Width and Height lie in 1..64 and Data holds Width x Height x 256 bytes.
// An existing file is replaced only when the whole new file was written; a failed save leaves it
// as it was.
bool SaveQXTF2ToFile(const std::string& FileName, int32_t Width, int32_t Height, const TQXTF2Data& Data,
                     int32_t ValueA, int32_t ValueB);

// Byte-order routines of the module (file order is host order).
using KavoUtils::SwapWordLittleEndian;
inline uint32_t SwapLongWordLittleEndian(uint32_t Value) { return KavoUtils::SwapDWordLittleEndian(Value); }

}  // namespace QXTF2
