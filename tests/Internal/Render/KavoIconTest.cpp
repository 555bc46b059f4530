// The icon images: the built-in PNG decodes (checked against ImageMagick's decode), each size is
// the alpha-weighted area average of its source box (computed here independently from
// ImageMagick's pixels), and sizes are kept for later requests.
#include "Internal/Render/KavoIcon.h"

#include <gtest/gtest.h>

#include "ImagePeers.h"
#include "Internal/Render/KavoPNG.h"
#include "Internal/Render/KavoTrackerIconData.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace kavoIconTestUnit {

namespace {

using imagepeers::Bytes;

// The source as ImageMagick decodes it.
const Bytes& MagickSource() {
  static const Bytes pixels = [] {
    kavotest::TempDir dir;
    const auto path = dir / "icon.png";
    const auto& data = KavoTrackerIconData::KavoTrackerIconPNGData;
    kavotest::WriteFileBytes(path, Bytes(data.begin(), data.end()));
    return imagepeers::MagickRGBA(path, 8);
  }();
  return pixels;
}

// Output pixel (x, y) of size s from the 512 x 512 source: the box from floor(i * 512 / s) to
// ceil((i + 1) * 512 / s), at least one pixel; colours weighted by alpha.
Bytes Expected(const Bytes& source, int s) {
  constexpr int N = 512;
  Bytes out;
  auto box = [s](int i, int& a, int& b) {
    a = i * N / s;
    b = ((i + 1) * N + s - 1) / s;
    if (b > N) b = N;
    if (b < a + 1) b = a + 1;
  };
  for (int y = 0; y < s; ++y)
    for (int x = 0; x < s; ++x) {
      int y0, y1, x0, x1;
      box(y, y0, y1);
      box(x, x0, x1);
      uint64_t a = 0, c[3] = {};
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx) {
          const uint8_t* p = &source[(size_t(sy) * N + size_t(sx)) * 4];
          a += p[3];
          for (int k = 0; k < 3; ++k) c[k] += uint64_t(p[k]) * p[3];
        }
      for (int k = 0; k < 3; ++k) out.push_back(a ? uint8_t(c[k] / a) : 0);
      out.push_back(uint8_t(a / uint64_t((y1 - y0) * (x1 - x0))));
    }
  return out;
}

TEST(KavoIcon, TheBuiltInIconIsA512RGBAImage) {
  KAVO_REQUIRE_PROGRAM("convert");
  Bytes pixels;
  int32_t w, h;
  TvxPNGPixelFormat format;
  ASSERT_TRUE(KavoPNG::LoadPNGImage(KavoTrackerIconData::KavoTrackerIconPNGData, pixels, w, h, false, format));
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, 512);
  EXPECT_EQ(format, TvxPNGPixelFormat::R8G8B8A8);
  EXPECT_TRUE(pixels == MagickSource());
  // Transparent corners (carrying a colour) and an opaque middle.
  EXPECT_EQ(pixels[3], 0);
  EXPECT_NE(pixels[0] | pixels[1] | pixels[2], 0);
  EXPECT_EQ(pixels[(256 * 512 + 256) * 4 + 3], 255);
  EXPECT_TRUE(KavoIcon::KavoIconAvailable());
}

TEST(KavoIcon, SizesAreAreaAveragesOfTheSource) {
  KAVO_REQUIRE_PROGRAM("convert");
  // 512: the source itself, with fully transparent pixels turned black.
  for (int size : {512, 16, 48, 64, 1000}) {
    SCOPED_TRACE(size);
    const uint8_t* image = KavoIcon::KavoIconRGBA(size);
    ASSERT_NE(image, nullptr);
    const Bytes expected = Expected(MagickSource(), size);
    EXPECT_TRUE(Bytes(image, image + expected.size()) == expected);
  }
  const uint8_t* source = KavoIcon::KavoIconRGBA(512);
  for (size_t i = 0; i < MagickSource().size(); i += 4) {
    const uint8_t* m = &MagickSource()[i];
    if (m[3] == 0) {
      ASSERT_EQ(source[i] | source[i + 1] | source[i + 2] | source[i + 3], 0) << i;
    } else {
      ASSERT_TRUE(std::equal(m, m + 4, source + i)) << i;
    }
  }
}

TEST(KavoIcon, SizesAreKeptAndBadSizesGiveNull) {
  for (int32_t size : KavoIcon::KavoIconSizes) {
    const uint8_t* first = KavoIcon::KavoIconRGBA(size);
    ASSERT_NE(first, nullptr);
    KavoIcon::KavoIconRGBA(size + 1);  // other entries join the cache
    EXPECT_EQ(KavoIcon::KavoIconRGBA(size), first);
  }
  EXPECT_EQ(KavoIcon::KavoIconRGBA(0), nullptr);
  EXPECT_EQ(KavoIcon::KavoIconRGBA(-5), nullptr);
  EXPECT_EQ(KavoIcon::KavoIconRGBA(KavoIcon::MaxIconSize + 1), nullptr);
}

TEST(KavoIcon, AnUnusableSourceGivesNoImages) {
  const Bytes garbage = {1, 2, 3};
  KavoIcon::TKavoIconImages broken(garbage);
  EXPECT_FALSE(broken.Available());
  EXPECT_EQ(broken.RGBA(16), nullptr);
  EXPECT_EQ(broken.RGBA(16), nullptr);

  // A 16-bit PNG decodes, but only 8-bit RGBA serves as a source.
  const uint16_t pixel[4] = {1, 2, 3, 4};
  Bytes wide;
  ASSERT_TRUE(KavoPNG::SavePNGImage(pixel, 1, 1, wide, TvxPNGPixelFormat::R16G16B16A16, true));
  KavoIcon::TKavoIconImages sixteen(wide);
  EXPECT_FALSE(sixteen.Available());
  EXPECT_EQ(sixteen.RGBA(1), nullptr);
}

TEST(KavoIcon, DoneFreesEverythingForGood) {
  KavoIcon::TKavoIconImages images(KavoTrackerIconData::KavoTrackerIconPNGData);
  ASSERT_NE(images.RGBA(32), nullptr);
  images.Done();
  EXPECT_FALSE(images.Available());
  EXPECT_EQ(images.RGBA(32), nullptr);
}

}  // namespace

}  // namespace kavoIconTestUnit
