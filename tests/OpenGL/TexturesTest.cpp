// TTexture: how images are cut into device textures, and that a strip-wise blit of a wide image
// puts every column where it belongs.

#include <gtest/gtest.h>

#include <cstring>

#include "Internal/Toolkit/CustomControls.h"
#include "Internal/State/Globals.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "OpenGL/Textures.h"

// Own scope: the test executables compile their files in batches.
namespace texturesTestUnit {

namespace {

// Checks TTexture first without a device, through the sizes it computes and the pixels it holds in
// memory, then with one, by reading back captured frames. The drawing tests share global state:
// the font is initialised first, then the capture opened, and the capture is closed at the end.
// The device-less test relies on that closing, since it requires the global RHI pointer to be
// null.
TEST(TexturesTest, ImagesAreCutIntoTexturesOfAtMost256) {
  // Mode 0 is a single texture, 1 cuts along the width, 2 along the height. A side of 176 needs a
  // 256 texture, yet the tile keeps the image's own 176 x 32.
  const struct { int w, h, size, count, mode, tileW, tileH; bool ok; } cases[] = {
      {128, 128, 128, 1, 0, 128, 128, true}, {176, 32, 256, 1, 0, 176, 32, true},
      {640, 100, 256, 2, 1, 256, 100, true}, {100, 640, 256, 2, 2, 100, 256, true}};
  for (const auto& c : cases) {
    TTexture t(c.w, c.h, 32);
    EXPECT_EQ(t.TextureSize, c.size) << c.w << "x" << c.h;
    EXPECT_EQ(t.TextureCount, c.count) << c.w << "x" << c.h;
    EXPECT_EQ(int(t.TileMode), c.mode) << c.w << "x" << c.h;
    EXPECT_EQ(t.TileWidth, c.tileW);
    EXPECT_EQ(t.TileHeight, c.tileH);
  }
  // Both sides exceed 256, and an image is cut in one direction only.
  TTexture big(300, 300, 32);
  EXPECT_FALSE(big.CalculateChop());
  EXPECT_FALSE(big.Upload(false));  // never uploaded, never drawn
}

TEST(TexturesTest, PixelsLinesAndColourKey) {
  TTexture t(16, 8, 32);
  // Columns -1 and 16 lie just outside the width of 16; the whole buffer is checked because a
  // stray write could land in another row.
  t.SetPixel(-1, 0, 1);
  t.SetPixel(16, 0, 1);
  for (uint8_t b : t.Pixels) ASSERT_EQ(b, 0);
  t.Line(0, 0, 10, 3, 0xFF0000FFu);
  auto px = [&](int x, int y) {
    uint32_t v;
    std::memcpy(&v, t.Pixels.data() + y * t.Pitch + x * 4, 4);
    return v;
  };
  EXPECT_EQ(px(0, 0), 0xFF0000FFu);
  EXPECT_EQ(px(10, 3), 0xFF0000FFu);
  t.FillRect({12, 0, 2, 2}, 0x11223344u);
  // Pixels equal to the key become fully zero and blending is switched on; the line's colour
  // differs and stays.
  t.SetColorKey(0x11223344u);
  EXPECT_EQ(px(12, 0), 0u);
  EXPECT_EQ(px(10, 3), 0xFF0000FFu);
  EXPECT_TRUE(t.Blending);
}

TEST(TexturesTest, WithoutADeviceNothingIsUploadedOrDrawn) {
  ASSERT_EQ(KavoRHI::RHI, nullptr);
  EXPECT_EQ(Globals::MakeTexture(16, 16, 1, nullptr), nullptr);
  TTexture t(64, 64, 32);
  EXPECT_FALSE(t.Upload(false));
  // Blit reports success even though nothing was uploaded.
  EXPECT_TRUE(t.Blit({0, 0, 64, 64}, {0, 0, 64, 64}));
  EXPECT_FALSE(t.Uploaded);
  // 70000 pixels of 4 bytes make 280000 bytes a row, above 65535. SetPixel must then cope with an
  // empty buffer even for a column inside the width.
  TTexture wide(70000, 1, 32);  // rows too long for the 16-bit pitch: no pixels at all
  EXPECT_TRUE(wide.Pixels.empty());
  wide.SetPixel(5, 0, 1);
}

TEST(TexturesTest, AWideImageIsBlittedInThreeStripsSideBySide) {
  Globals::UseHighResolutionFont = false;
  ASSERT_TRUE(Globals::InitFont("/nonexistent/"));
  ScreenCapture::Open();
  {
    // 640 x 100: each column x has red = x mod 256 and green = x div 256, so every screen pixel
    // tells which image column it shows.
    TTexture t(640, 100, 32);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 640; ++x) t.SetPixel(x, y, uint32_t(x % 256) | (uint32_t(x / 256) << 8) | 0xFF000000u);
    // The comparison below is exact, so mixing neighbouring columns would fail it, above all at
    // the strip edges 256 and 512.
    t.SamplerOverride = Globals::SamplerHard.get();
    ScreenCapture::TPicture picture;
    ASSERT_TRUE(ScreenCapture::Frame([&] { t.Blit({0, 0, 640, 100}, {0, 50, 640, 100}); }, picture));
    // 640 holds two full strips of 256; the remaining 128 columns are the third, which this count
    // leaves out.
    EXPECT_EQ(t.TextureCount, 2);
    for (int x = 0; x < 640; ++x)
      for (int y : {50, 99, 149}) {
        // Column 600, for example, gives red 88 and green 2, so 0xFF000258.
        const uint32_t expected = uint32_t(x % 256) | (uint32_t(x / 256) << 8) | 0xFF000000u;
        ASSERT_EQ(picture.At(x, y), expected) << x << "," << y;
      }
    // The blit covers rows 50 to 149; the rows next to it stay black.
    EXPECT_EQ(picture.At(5, 49), 0xFF000000u);
    EXPECT_EQ(picture.At(5, 150), 0xFF000000u);
  }
  ScreenCapture::Close();
}

TEST(TexturesTest, ACanvasControlShowsItsTextureOverTheCellsBeforeIt) {
  Globals::UseHighResolutionFont = false;
  ASSERT_TRUE(Globals::InitFont("/nonexistent/"));
  ScreenCapture::Open();
  {
    TTexture t(16, 8, 32);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) t.SetPixel(x, y, x < 8 ? 0xFF0000FFu : 0xFF00FF00u);
    t.SamplerOverride = Globals::SamplerHard.get();
    TCustomControlList list;
    auto* canvas = new TCustomCanvas(&list);
    canvas->X = 2, canvas->Y = 3, canvas->Width = 2, canvas->Height = 1;
    canvas->SourceRect = {0, 0, 16, 8};
    ScreenCapture::TPicture picture;
    const auto frame = [&] {
      Globals::DrawFillChars(0, 0, 79, 49, 1);
      list.Draw();
    };
    ASSERT_TRUE(ScreenCapture::Frame(frame, picture));
    const uint32_t ground = Globals::PaletteLookUp[1];
    EXPECT_EQ(picture.At(17, 25), ground) << "no texture: nothing drawn";
    // The texture is declared before the list, so it outlives the canvas pointing to it.
    canvas->Texture = &t;
    ASSERT_TRUE(ScreenCapture::Frame(frame, picture));
    // Cells are 8 x 8 pixels, so the canvas covers x 16 to 31 and y 24 to 31.
    EXPECT_EQ(picture.At(16, 24), 0xFF0000FFu);
    EXPECT_EQ(picture.At(31, 31), 0xFF00FF00u);
    EXPECT_EQ(picture.At(32, 24), ground);
    EXPECT_EQ(picture.At(16, 23), ground);
  }
  ScreenCapture::Close();
}

}  // namespace

}  // namespace texturesTestUnit
