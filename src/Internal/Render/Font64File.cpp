#include "Internal/Render/Font64File.h"

#include <algorithm>
#include <cstddef>
#include <memory>

namespace Font64File {
namespace {

constexpr int32_t Scale = GlyphSize / 8;  // output pixels per source pixel
constexpr int32_t Samples = 4;            // samples per output pixel along each axis
constexpr int32_t SubSteps = Scale * Samples;

}  // namespace

TGlyph64 UpscaleGlyph(const uint8_t* Rows) {
  auto bit = [&](int32_t x, int32_t y) {
    x = std::clamp(x, 0, 7);
    y = std::clamp(y, 0, 7);
    return (Rows[y] >> (7 - x)) & 1;
  };
  // For each source pixel and each of its corners (0 top-left, 1 top-right, 2 bottom-left,
  // 3 bottom-right): the value of the corner triangle. The Scale2x rule decides it: when the two
  // pixels beside the corner agree with each other, and each differs from the pixel opposite it,
  // the corner takes their value. That fills the inner corner between two pixels that touch only
  // diagonally and cuts the outer corner of a one-pixel step, while lines, blocks and lone pixels
  // keep their square shape.
  std::array<std::array<uint8_t, 4>, 64> corner{};
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const int32_t b = bit(x, y - 1), d = bit(x - 1, y), e = bit(x, y), f = bit(x + 1, y), h = bit(x, y + 1);
      const bool rounded = b != h && d != f;
      auto& c = corner[size_t(y * 8 + x)];
      c[0] = uint8_t(rounded && d == b ? d : e);
      c[1] = uint8_t(rounded && b == f ? f : e);
      c[2] = uint8_t(rounded && d == h ? d : e);
      c[3] = uint8_t(rounded && h == f ? f : e);
    }
  // Each output pixel is the share of its Samples x Samples sample points that are set. A sample
  // at sub-position (u, v) of its source pixel (0..SubSteps-1 each) lies in a corner triangle
  // when it is nearer the corner than the line joining the midpoints of the corner's two sides.
  TGlyph64 glyph;
  for (int32_t y = 0; y < GlyphSize; ++y)
    for (int32_t x = 0; x < GlyphSize; ++x) {
      const int32_t sx = x / Scale, sy = y / Scale;
      const auto& c = corner[size_t(sy * 8 + sx)];
      const uint8_t e = uint8_t(bit(sx, sy));
      int32_t set = 0;
      for (int32_t j = 0; j < Samples; ++j)
        for (int32_t i = 0; i < Samples; ++i) {
          const int32_t u = (x % Scale) * Samples + i, v = (y % Scale) * Samples + j;
          const bool right = u >= SubSteps / 2, bottom = v >= SubSteps / 2;
          const int32_t du = right ? SubSteps - 1 - u : u, dv = bottom ? SubSteps - 1 - v : v;
          const bool inCorner = du + dv < SubSteps / 2 - 1;
          set += inCorner ? c[size_t(int32_t(bottom) * 2 + int32_t(right))] : e;
        }
      glyph[size_t(y * GlyphSize + x)] = uint8_t((set * 255 + Samples * Samples / 2) / (Samples * Samples));
    }
  return glyph;
}

const TFont64Data& Font64Data() {
  static const std::unique_ptr<const TFont64Data> data = [] {
    auto font = std::make_unique<TFont64Data>();
    for (int32_t c = 0; c < FontFile::GlyphCount; ++c) {
      const TGlyph64 glyph = UpscaleGlyph(&FontFile::FontData.Data[size_t(c) * FontFile::GlyphRows]);
      std::copy(glyph.begin(), glyph.end(), font->begin() + ptrdiff_t(c) * GlyphBytes);
    }
    return font;
  }();
  return *data;
}

}  // namespace Font64File
