/*
 * Decodes the icon's PNG at most once and scales it on request to square images that stay cached.
 * RGBA looks through Entries first, loads the source if that was not yet tried, and has MakeSize
 * compute the missing size. SourceTried records the attempt whatever its outcome; Done leaves it
 * set, so later requests find no source and give null.
 */
#include "Internal/Render/KavoIcon.h"

#include <algorithm>

#include "Internal/Render/KavoPNG.h"
#include "Internal/Render/KavoTrackerIconData.h"

namespace KavoIcon {

void TKavoIconImages::LoadSource() {
  SourceTried = true;
  std::vector<uint8_t> pixels;
  int32_t w = 0, h = 0;
  TvxPNGPixelFormat format;
  if (KavoPNG::LoadPNGImage(SourcePNG, pixels, w, h, false, format) && w > 0 && h > 0 &&
      format == TvxPNGPixelFormat::R8G8B8A8) {
    SourceData = std::move(pixels);
    SourceWidth = w;
    SourceHeight = h;
  }
}

bool TKavoIconImages::Available() {
  if (!SourceTried) LoadSource();
  return !SourceData.empty();
}

// Each output pixel averages the source box it covers; a box is at least one source pixel wide
// and high, so larger sizes repeat source pixels and blend neighbours at box edges.
std::unique_ptr<uint8_t[]> TKavoIconImages::MakeSize(int32_t Size) const {
  if (SourceData.empty() || Size <= 0 || Size > MaxIconSize) return nullptr;
  const uint64_t S = uint64_t(Size), W = uint64_t(SourceWidth), H = uint64_t(SourceHeight);
  auto out = std::make_unique<uint8_t[]>(size_t(S * S * 4));
  // Source range from first up to but excluding last, with the end rounded up so that partly
  // covered pixels count whole. From 256 pixels to 48, index 0 takes 0 to 5 and index 1 takes 5 to
  // 10, sharing pixel 5.
  auto span = [S](uint64_t i, uint64_t N, uint64_t& first, uint64_t& last) {
    first = i * N / S;
    last = std::max(first + 1, std::min(N, ((i + 1) * N + S - 1) / S));
  };
  for (uint64_t y = 0; y < S; ++y) {
    uint64_t y0, y1;
    span(y, H, y0, y1);
    for (uint64_t x = 0; x < S; ++x) {
      uint64_t x0, x1;
      span(x, W, x0, x1);
      uint64_t a = 0, r = 0, g = 0, b = 0;
      for (uint64_t sy = y0; sy < y1; ++sy)
        for (uint64_t sx = x0; sx < x1; ++sx) {
          const uint8_t* p = SourceData.data() + (sy * W + sx) * 4;
          a += p[3];
          r += uint64_t(p[0]) * p[3];
          g += uint64_t(p[1]) * p[3];
          b += uint64_t(p[2]) * p[3];
        }
      uint8_t* o = out.get() + (y * S + x) * 4;
      // Dividing by the alpha sum undoes the weighting: an opaque 255 beside a transparent pixel
      // stays 255, with alpha 127.
      o[0] = a ? uint8_t(r / a) : 0;
      o[1] = a ? uint8_t(g / a) : 0;
      o[2] = a ? uint8_t(b / a) : 0;
      o[3] = uint8_t(a / ((y1 - y0) * (x1 - x0)));
    }
  }
  return out;
}

const uint8_t* TKavoIconImages::RGBA(int32_t Size) {
  if (Size <= 0) return nullptr;
  for (const TIconEntry& e : Entries)
    if (e.Size == Size) return e.Data.get();
  if (!SourceTried) LoadSource();
  // A null result is kept too. Growing the vector moves only the owning pointers, so pixels handed
  // out earlier stay in place.
  Entries.push_back({Size, MakeSize(Size)});
  return Entries.back().Data.get();
}

void TKavoIconImages::Done() {
  Entries.clear();
  std::vector<uint8_t>().swap(SourceData);
  SourceWidth = SourceHeight = 0;
  SourceTried = true;
}

namespace {
TKavoIconImages& BuiltIn() {
  static TKavoIconImages images(KavoTrackerIconData::KavoTrackerIconPNGData);
  return images;
}
}  // namespace

const uint8_t* KavoIconRGBA(int32_t Size) { return BuiltIn().RGBA(Size); }
bool KavoIconAvailable() { return BuiltIn().Available(); }
void DoneIcon() { BuiltIn().Done(); }

}  // namespace KavoIcon
