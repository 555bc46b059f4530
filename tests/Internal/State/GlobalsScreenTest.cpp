// Screen set-up, glyph atlas and screen font selection: the tables and sizes the screen is built
// from, and what bad fonts and window sizes turn into.

#include <gtest/gtest.h>

#include "Internal/Render/FontFile.h"
#include "Internal/State/Globals.h"
#include "RHI/KavoRHISoft.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace globalsScreenTestUnit {

namespace {

// Checks how the screen is built up: ratio table and chosen ratio, pixel size, supersampling,
// font, glyph atlas and drawable size. InitFont settles the cell size, and ScreenCapture::Open
// then builds the atlas from the font and cell size in force, so the tests set these before
// opening. The results are read from Globals, the atlas texels or the CPU device. Since Globals
// outlive a test, those that change the ratio, scale or cell size set them back for the tests that
// follow.
TEST(GlobalsScreenTest, RatioTableHas37EntriesInTheListedOrderWithThe16To10Default) {
  // A ratio, then its screen in cells. Each listed screen is the smallest whole multiple of its
  // ratio with at least 80 columns and 50 rows: 16:9 times 5 gives 80 x 45, too few rows, so times
  // 6 gives 96 x 54.
  struct Row { int w, h, cols, rows; };
  // Every entry as the screen set-up lists it (pixels are cells x 8).
  const Row expected[37] = {{1, 1, 80, 80},   {1, 2, 80, 160},  {2, 1, 100, 50},  {2, 3, 80, 120},  {3, 2, 81, 54},
                            {3, 4, 81, 108},  {3, 5, 81, 135},  {4, 3, 80, 60},   {4, 5, 80, 100},  {5, 3, 85, 51},
                            {5, 4, 80, 64},   {5, 7, 80, 112},  {5, 8, 80, 128},  {5, 9, 80, 144},  {5, 16, 80, 256},
                            {7, 5, 84, 60},   {8, 5, 80, 50},   {9, 5, 90, 50},   {9, 14, 81, 126}, {9, 16, 81, 144},
                            {10, 16, 80, 128}, {11, 13, 88, 104}, {11, 25, 88, 200}, {12, 25, 84, 175}, {13, 11, 91, 77},
                            {14, 9, 84, 54},  {16, 5, 160, 50}, {16, 9, 96, 54},  {16, 10, 80, 50}, {16, 25, 80, 125},
                            {17, 19, 85, 95}, {19, 17, 95, 85}, {19, 21, 95, 105}, {21, 19, 84, 76}, {25, 11, 125, 55},
                            {25, 12, 125, 60}, {25, 16, 100, 64}};
  Globals::CalculateScreenRatios();
  ASSERT_EQ(Globals::ScreenRatios.size(), 37u);
  for (int i = 0; i < 37; ++i) {
    const TScreenRatio& r = Globals::ScreenRatios[size_t(i)];
    EXPECT_EQ(r.RatioWidth, expected[i].w) << i;
    EXPECT_EQ(r.RatioHeight, expected[i].h) << i;
    EXPECT_EQ(r.Columns, expected[i].cols) << i;
    EXPECT_EQ(r.Rows, expected[i].rows) << i;
    EXPECT_EQ(r.Screen, (TScreen{expected[i].cols * 8, expected[i].rows * 8, 0})) << i;
  }
  EXPECT_EQ(Globals::CurrentScreenRatio, 28);
}

TEST(GlobalsScreenTest, SelectScreenRatioTakesTheExactRatioElseTheNearest) {
  Globals::CalculateScreenRatios();
  // 8:5 and 16:10 have the same shape and both give 80 x 50, yet each must find its own entry.
  // 17:10 is not listed and goes to 16:10, one off in width, although the quotient of 5:3 (1.667)
  // is closer to 1.7 than that of 16:10 (1.6).
  const struct { int w, h, entry; } cases[] = {{16, 10, 28}, {4, 3, 7}, {17, 10, 28}, {8, 5, 16}};
  for (const auto& c : cases) {
    Globals::SelectScreenRatio(c.w, c.h);
    EXPECT_EQ(Globals::CurrentScreenRatio, c.entry) << c.w << ":" << c.h;
  }
  Globals::SelectScreenRatio(4, 3);
  EXPECT_EQ(Globals::MasterScreen, (TScreen{640, 480, 0}));
  EXPECT_EQ(Globals::MasterColumns, 80);
  EXPECT_EQ(Globals::MasterRows, 60);
  // A new ratio changes the size of the screen, so the framebuffers have to be made again.
  EXPECT_TRUE(Globals::DoReinitFramebuffers);
  Globals::SelectScreenRatio(16, 10);
  Globals::MasterColumns = 80;
  Globals::MasterRows = 50;
}

TEST(GlobalsScreenTest, SupersamplingKeepsTheTargetWithin2048) {
  // Both sides times the factor must fit, and 2048 itself still does: 512 x 4 = 2048. 1280 x 2 =
  // 2560 is too wide, so 1 remains. For 640 the factor is 2, though 3 would also fit with 1920.
  const struct { int w, h, factor; } cases[] = {{640, 400, 2}, {1280, 400, 1}, {400, 300, 4}, {512, 512, 4}};
  const TScreen saved = Globals::MainScreen;
  for (const auto& c : cases) {
    Globals::MainScreen = {c.w, c.h, 8};
    EXPECT_EQ(Globals::FBOSuperSamplingFactor(), c.factor) << c.w << "x" << c.h;
  }
  Globals::MainScreen = saved;
}

TEST(GlobalsScreenTest, ScreenScaleIsClamped) {
  // The accepted range is 0.5 to 8; a value outside it becomes the nearer limit instead of being
  // refused.
  Globals::SetScreenScale(0.25f);
  EXPECT_EQ(Globals::ScreenScale, 0.5f);
  Globals::SetScreenScale(20);
  EXPECT_EQ(Globals::ScreenScale, 8.0f);
  Globals::SetScreenScale(1);
}

TEST(GlobalsScreenTest, LineAndPointTexturesHaveTheListedTexels) {
  const auto line = Globals::LineTextureValues();
  const auto point = Globals::PointTextureValues();
  auto at = [](const std::vector<uint8_t>& v, int x, int y) { return int(v[size_t(y) * 256 + x]); };
  EXPECT_EQ(at(line, 127, 127), 255);
  EXPECT_EQ(at(line, 0, 127), 80);
  // The line texture is not symmetric in x and y: 80 at the middle of the left edge, 214 at the
  // middle of the top edge. Exchanged axes would show here.
  EXPECT_EQ(at(line, 127, 0), 214);
  EXPECT_EQ(at(line, 0, 0), 0);
  EXPECT_EQ(at(point, 0, 127), 255);
  EXPECT_EQ(at(point, 0, 0), 250);
}

class GlobalsAtlasTest : public ::testing::Test {
protected:
  // One of the tests sets a 12 x 16 cell, which would otherwise carry over into the next atlas.
  void TearDown() override {
    ScreenCapture::Close();
    GlobalData::FontWidth = GlobalData::FontHeight = 8;
  }
};

TEST_F(GlobalsAtlasTest, EightByEightFontGivesThe592AtlasIn1024WithItsSolidTexel) {
  // A folder without font.cfg is no error: InitFont succeeds with the built-in 8 x 8 font.
  ASSERT_TRUE(Globals::InitFont("/nonexistent/"));
  Globals::UseHighResolutionFont = false;
  ScreenCapture::Open();
  // Sixteen slots of 36 texels make 576, and 16 more texels leave room for the solid block. A slot
  // is a 32-texel glyph with a border of 2 on each side. The texture is rounded up to 1024, which
  // is therefore the row pitch of the data.
  EXPECT_EQ(Globals::SpriteAtlasTextureWidth, 592);
  EXPECT_EQ(Globals::SpriteAtlasTextureHeight, 592);
  EXPECT_EQ(Globals::SpriteAtlasTextureWidthPow2, 1024);
  EXPECT_EQ(Globals::SpriteAtlasTextureHeightPow2, 1024);
  EXPECT_EQ(Globals::SpriteAtlasTextureXFactor, 36);
  EXPECT_EQ(Globals::SpriteAtlasTextureYFactor, 36);
  EXPECT_EQ(Globals::SpriteAtlasTextureSolidX, 588);
  EXPECT_EQ(Globals::SpriteAtlasTextureSolidY, 588);
  const auto& data = Globals::SpriteAtlasTextureData;
  // The solid block reaches two texels from its centre at 588, so 586 is still set and 585 is not.
  EXPECT_EQ(data[588u * 1024 + 588], 0xFFFFFFFFu);
  EXPECT_EQ(data[586u * 1024 + 586], 0xFFFFFFFFu);
  EXPECT_EQ(data[585u * 1024 + 585], 0u);
  // 'A' sits at (38, 146), 32 x 32 texels: each font pixel is a 4 x 4 block there, and the
  // slot's border copies the glyph's edge one texel outwards.
  for (int l = 0; l < 32; ++l)
    for (int m = 0; m < 32; ++m) {
      // The highest bit of a row byte is the leftmost pixel: m = 0 to 3 reads bit 7, m = 28 to 31
      // reads bit 0. 'A' is code 65, hence slot column 1, row 4: 36 + 2 = 38 and 4 x 36 + 2 = 146.
      const bool set = (FontFile::GlyphRow(FontFile::FontData.Data, 'A', l / 4) >> (7 - m / 4)) & 1;
      ASSERT_EQ(data[size_t(146 + l) * 1024 + 38 + m], set ? 0xFFFFFFFFu : 0u) << m << "," << l;
    }
  for (int l = 0; l < 32; ++l) EXPECT_EQ(data[size_t(146 + l) * 1024 + 37], data[size_t(146 + l) * 1024 + 38]);
  EXPECT_EQ(Globals::SpriteAtlasRHITexture->MipLevels, 3);
  // The CPU device holds the array atlas too; the plain mode stays chosen.
  EXPECT_TRUE(Globals::SpriteAtlasArrayAvailable);
  EXPECT_FALSE(Globals::SpriteAtlasIsArray);
  // The switch works while the screen is open. The batch texture has to change along with the
  // character width, or texture coordinates for one atlas would be used on the other.
  Globals::SetHighResolutionFont(true);
  EXPECT_TRUE(Globals::SpriteAtlasIsArray);
  EXPECT_EQ(Globals::SpriteAtlasTextureCharWidth, 64);
  EXPECT_EQ(Globals::SpriteAtlasBatchTexture.Texture, Globals::SpriteAtlasArrayRHITexture.get());
  EXPECT_EQ(Globals::SpriteAtlasArrayRHITexture->Layers, 257);
  // Seven levels take a 64-texel layer down to a single texel.
  EXPECT_EQ(Globals::SpriteAtlasArrayRHITexture->MipLevels, 7);
  Globals::SetHighResolutionFont(false);
  EXPECT_EQ(Globals::SpriteAtlasTextureCharWidth, 32);
  EXPECT_EQ(Globals::SpriteAtlasBatchTexture.Width, 1024);
}

TEST_F(GlobalsAtlasTest, ARawFontOfAnotherCellSizeGivesEmptyGlyphs) {
  ASSERT_TRUE(Globals::InitFont("/nonexistent/"));
  // Must follow InitFont, which sets the cell size back to 8 x 8 for the built-in font.
  GlobalData::FontWidth = 12;
  GlobalData::FontHeight = 16;
  ScreenCapture::Open();
  const auto& data = Globals::SpriteAtlasTextureData;
  size_t set = 0;
  for (uint32_t v : data) set += v != 0;
  // 5 x 5 texels.
  EXPECT_EQ(set, 25u);  // only the solid block
}

// font.cfg beside the application: raw fonts by their size, everything else falls back.
TEST(GlobalsFontTest, FontFileIsTakenByItsSizeElseTheBuiltInFont) {
  kavotest::TempDir dir;
  const std::string folder = dir.Path().string() + "/";
  // InitFont must report success whatever the file holds, since a file it does not accept leads to
  // the built-in font.
  auto withFile = [&](const std::vector<uint8_t>& bytes) {
    kavotest::WriteFileBytes(dir / "font.cfg", bytes);
    EXPECT_TRUE(Globals::InitFont(folder));
  };
  // 2048 bytes are 256 glyphs of 8 rows, one byte per row.
  std::vector<uint8_t> raw(2048, 0x55);
  withFile(raw);
  EXPECT_EQ(Globals::Font.Data[0], 0x55);
  EXPECT_EQ(Globals::Font.Version, FontFile::UsableFontVersion);

  // 4096 bytes are 256 glyphs of 16 rows. Each pair of rows is joined by OR into one: 0x80 and
  // 0x01 become 0x81 in the first row of glyph 7, at byte 7 x 8 = 56.
  std::vector<uint8_t> tall(4096, 0);
  tall[16 * 7] = 0x80;  // glyph 7, rows 0 and 1
  tall[16 * 7 + 1] = 0x01;
  withFile(tall);
  EXPECT_EQ(Globals::Font.Data[7 * 8], 0x81);

  std::vector<uint8_t> badVersion(2050, 0x11);
  withFile(badVersion);
  // The tall font was loaded just before, so this also shows that a refused file does not leave
  // the previous font in place.
  EXPECT_EQ(Globals::Font.Data, FontFile::FontData.Data);

  withFile(std::vector<uint8_t>(3000, 0x22));
  EXPECT_EQ(Globals::Font.Data, FontFile::FontData.Data);
  withFile({});
  EXPECT_EQ(Globals::Font.Data, FontFile::FontData.Data);
  EXPECT_TRUE(Globals::InitFont("/nonexistent/"));
  EXPECT_EQ(Globals::Font.Data, FontFile::FontData.Data);
  EXPECT_EQ(GlobalData::FontWidth, 8);
  EXPECT_EQ(GlobalData::FontHeight, 8);
}

// A QXTF font of 12 x 16 glyphs: cells of 12 x 16 pixels, half cells of 6, an 80 x 50 screen of
// 960 x 800; its atlas slots are 52 x 68 and hold its glyph bits four times enlarged.
TEST(GlobalsFontTest, QXTFFontSetsTheCellSizeAndFillsTheAtlas) {
  QXTF::TQXTFFont font;
  font.Header.Width = 12;
  font.Header.Height = 16;
  font.Glyphs[QXTF::GlyphCell('A', 0, 0)] = true;
  // The arguments are character, row and column, so the two set pixels are opposite corners of the
  // 12 x 16 glyph.
  font.Glyphs[QXTF::GlyphCell('A', 15, 11)] = true;
  QXTF::TQXTF image;
  ASSERT_TRUE(QXTF::SaveQXTF(font, image));
  kavotest::TempDir dir;
  kavotest::WriteFileBytes(dir / "font.cfg", QXTF::QXTFFileBytes(image));
  ASSERT_TRUE(Globals::InitFont(dir.Path().string() + "/"));
  EXPECT_TRUE(Globals::IsQXTF);
  EXPECT_EQ(GlobalData::FontWidth, 12);
  EXPECT_EQ(GlobalData::FontHeight, 16);
  EXPECT_EQ(GlobalData::FontHalfWidth, 6);
  EXPECT_EQ(Globals::MasterScreen.Width, 960);
  EXPECT_EQ(Globals::MasterScreen.Height, 800);
  Globals::UseHighResolutionFont = true;
  Globals::SpriteAtlasArrayAvailable = false;
  ScreenCapture::Open();
  EXPECT_FALSE(Globals::SpriteAtlasArrayAvailable);  // no array atlas for a QXTF font
  // 12 x 4 + 4 = 52 and 16 x 4 + 4 = 68: four texels per font pixel plus the border of 2 on both
  // sides.
  EXPECT_EQ(Globals::SpriteAtlasTextureXFactor, 52);
  EXPECT_EQ(Globals::SpriteAtlasTextureYFactor, 68);
  const auto& data = Globals::SpriteAtlasTextureData;
  const size_t pitch = size_t(Globals::SpriteAtlasTextureWidthPow2);
  const size_t gx = 52 * ('A' % 16) + 2, gy = 68 * ('A' / 16) + 2;
  EXPECT_EQ(data[gy * pitch + gx], 0xFFFFFFFFu);
  EXPECT_EQ(data[(gy + 3) * pitch + gx + 3], 0xFFFFFFFFu);
  // Offset 4 is already font pixel (1, 1), which is clear; offsets 0 to 3 belong to the set
  // corner.
  EXPECT_EQ(data[(gy + 4) * pitch + gx + 4], 0u);
  // The last texel of row 15, column 11: 15 x 4 + 3 = 63 down and 11 x 4 + 3 = 47 across.
  EXPECT_EQ(data[(gy + 63) * pitch + gx + 47], 0xFFFFFFFFu);
  ScreenCapture::Close();
  ASSERT_TRUE(Globals::InitFont("/nonexistent/"));
  EXPECT_EQ(GlobalData::FontWidth, 8);
  Globals::InitScreen();
}

TEST(GlobalsScreenTest, WindowSizesAreClampedOnTheirWayToTheDevice) {
  ScreenCapture::Open();
  ASSERT_NE(KavoRHI::RHI, nullptr);
  // Width and height are limited separately to 16 to 16384: -5 x 300 becomes 16 x 300. 800 x 600
  // has to stay last, because the back buffer checks below expect its width.
  const struct { int w, h, ew, eh; } cases[] = {{0, 0, 16, 16}, {100000, 100000, 16384, 16384}, {-5, 300, 16, 300}, {800, 600, 800, 600}};
  // The cast is unchecked and relies on ScreenCapture::Open having set up the CPU device.
  auto* device = static_cast<TKavoRHIDeviceSoft*>(KavoRHI::RHI.get());
  for (const auto& c : cases) {
    Globals::ResizeWindow(c.w, c.h);
    EXPECT_EQ(device->DrawableWidth, c.ew) << c.w;
    EXPECT_EQ(device->DrawableHeight, c.eh) << c.h;
  }
  ASSERT_NE(KavoRHI::RHI->BeginFrame(), nullptr);
  EXPECT_EQ(KavoRHI::RHI->AcquireBackBuffer()->Width, 800);
  KavoRHI::RHI->EndFrame();
  // The device keeps its last size when asked for nothing.
  KavoRHI::RHI->Resize(0, 0);
  // Resize was called on the device itself, past the limits of ResizeWindow, so 0 x 0 arrives
  // unchanged and must be ignored rather than become 16 x 16.
  ASSERT_NE(KavoRHI::RHI->BeginFrame(), nullptr);
  EXPECT_EQ(KavoRHI::RHI->AcquireBackBuffer()->Width, 800);
  KavoRHI::RHI->EndFrame();
  ScreenCapture::Close();
}

}  // namespace

}  // namespace globalsScreenTestUnit
