#pragma once
// The program's icon as square RGBA images of any size (for a window system's application icon).
// The built-in PNG is decoded on the first request; each size is area-averaged from it, weighting
// colours by alpha so that transparent pixels do not darken the edges, and kept for later requests.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace KavoIcon {

// The standard sizes callers ask for.
inline constexpr std::array<int32_t, 6> KavoIconSizes = {16, 32, 48, 64, 128, 256};

// Larger requests give null: an icon of 8192 x 8192 already takes 256 MiB.
inline constexpr int32_t MaxIconSize = 8192;

// The icon images made from one PNG source: not synchronised, meant for the main thread.
class TKavoIconImages {
public:
  explicit TKavoIconImages(std::span<const uint8_t> SourcePNG) : SourcePNG(SourcePNG) {}

  // Size x Size pixels of four bytes (red, green, blue, alpha), rows top to bottom, owned here
  // and stable until Done; null for Size <= 0, above MaxIconSize, or when the source cannot be decoded as 8-bit RGBA.
  const uint8_t* RGBA(int32_t Size);
  bool Available();
  // Frees every image and the source pixels; the source is not decoded again.
  void Done();

private:
  struct TIconEntry {
    int32_t Size;
    std::unique_ptr<uint8_t[]> Data;
  };
  void LoadSource();
  std::unique_ptr<uint8_t[]> MakeSize(int32_t Size) const;

  std::span<const uint8_t> SourcePNG;
  std::vector<uint8_t> SourceData;
  int32_t SourceWidth = 0, SourceHeight = 0;
  bool SourceTried = false;
  std::vector<TIconEntry> Entries;
};

// The built-in icon's images.
const uint8_t* KavoIconRGBA(int32_t Size);
bool KavoIconAvailable();
void DoneIcon();

}  // namespace KavoIcon
