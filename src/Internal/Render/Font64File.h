#pragma once
// The built-in high-resolution font: 256 glyphs of 64 x 64 coverage bytes (0 transparent ... 255
// opaque), glyph after glyph, rows top to bottom. It is derived from the built-in 8 x 8 font on
// first use, so its megabyte never sits in the source tree or the executable.

#include <array>
#include <cstdint>

#include "Internal/Render/FontFile.h"

namespace Font64File {

constexpr int32_t GlyphSize = 64;
constexpr int32_t GlyphBytes = GlyphSize * GlyphSize;
using TFont64Data = std::array<uint8_t, FontFile::GlyphCount * GlyphBytes>;
using TGlyph64 = std::array<uint8_t, GlyphBytes>;

// Upscales one 8 x 8 glyph (eight row bytes, bit 7 leftmost) to 64 x 64 coverage. Every source
// pixel becomes an 8 x 8 square, except that where two pixels touch only at a corner (a step of a
// diagonal) the inner corner between them is filled and the outer corners of the step are cut by
// a triangle reaching to the middle of the pixel's sides, the Scale2x rule drawn as 45-degree edges;
// the result is sampled 4 x 4 per output pixel, which antialiases those edges. Straight lines,
// blocks and lone pixels stay square and solid. Pixels beyond the cell's edge count as copies of
// the edge pixels, so lines that leave the cell keep their shape up to the edge.
TGlyph64 UpscaleGlyph(const uint8_t* Rows);

// The built-in high-resolution font, made from FontFile::FontData on the first call (thread-safe).
const TFont64Data& Font64Data();

}  // namespace Font64File
