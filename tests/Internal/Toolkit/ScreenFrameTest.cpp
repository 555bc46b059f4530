// Whole frames of the text screen through the CPU renderer: the picture read back must show each
// cell's glyph bits (8 x 8 font, drawn at twice the size into the screen target and scaled back
// into the window) in the palette's colours; the cell capture must read the same screen back.

#include <gtest/gtest.h>

#include <cstdlib>

#include "Internal/Toolkit/CellCapture.h"
#include "Internal/Render/FontFile.h"
#include "Internal/State/Globals.h"
#include "RHI/KavoRHISoft.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestPage.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace screenFrameTestUnit {

namespace {

using namespace TestPage;

class ScreenFrameTest : public ::testing::Test {
protected:
  void SetUp() override {
    Globals::UseHighResolutionFont = false;
    Globals::DoTextureInterpolation = false;
    Globals::DoFBOTextureInterpolation = false;
    ASSERT_TRUE(Globals::InitFont("/nonexistent/"));
    ScreenCapture::Open();
    ASSERT_NE(KavoRHI::RHI, nullptr);
  }
  void TearDown() override { ScreenCapture::Close(); }
};

TEST_F(ScreenFrameTest, EveryPixelShowsTheGlyphBitsInThePaletteColours) {
  ScreenCapture::TPicture picture;
  ASSERT_TRUE(ScreenCapture::Frame([&] { DrawPage(); }, picture));
  ASSERT_EQ(picture.Width, 640);
  ASSERT_EQ(picture.Height, 400);
  EXPECT_EQ(Globals::ScreenRenderTarget->Width, 1280);  // supersampled twice

  const char* out = std::getenv("KAVO_TEST_OUTPUT_DIR");
  const std::string path = std::string(out ? out : ".") + "/ScreenFrameTest.png";
  EXPECT_TRUE(ScreenCapture::SavePNG(path, picture)) << path;

  int wrong = 0;
  for (int r = 0; r < 50; ++r) {
    for (int c = 0; c < 80; ++c) {
      const TPageCell p = PageCell(c, r);
      for (int y = 0; y < 8; ++y) {
        const uint8_t bits = FontFile::GlyphRow(FontFile::FontData.Data, p.Glyph, y);
        for (int x = 0; x < 8; ++x) {
          const uint32_t expected = Pixel((bits >> (7 - x)) & 1 ? p.Fg : p.Bg);
          const uint32_t got = picture.At(c * 8 + x, r * 8 + y);
          if (got != expected && ++wrong <= 5)
            ADD_FAILURE() << "cell " << c << "," << r << " glyph " << int(p.Glyph) << " pixel " << x << "," << y
                          << std::hex << " got " << got << " expected " << expected;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(ScreenFrameTest, CellCaptureReadsTheTextAndColoursBack) {
  TCellCapture capture(PaletteColors(), 80, 50);
  capture.Attach(*Globals::SpriteAtlasBatch);
  ScreenCapture::TPicture picture;
  ASSERT_TRUE(ScreenCapture::Frame([&] { DrawPage(); }, picture));
  capture.Detach();
  EXPECT_EQ(capture.Text(2, 1, 11), "KavoTracker");
  EXPECT_EQ(capture.Text(2, 2, 16), "Render test page");
  for (int r = 0; r < 50; ++r)
    for (int c = 0; c < 80; ++c) {
      const TPageCell p = PageCell(c, r);
      const TCapturedCell& got = capture.Cell(c, r);
      ASSERT_EQ(got, (TCapturedCell{p.Glyph, p.Fg, p.Bg})) << c << "," << r;
    }
  // Only the window pass's quad of the whole screen target is no cell.
  EXPECT_EQ(capture.Unrecognised, 1);
}

TEST_F(ScreenFrameTest, AFullScreenOfCellsIsOneDrawPerBatchRun) {
  auto* cb = static_cast<TKavoRHICommandBufferSoft*>(KavoRHI::RHI->BeginFrame());
  ASSERT_NE(cb, nullptr);
  KavoRHI::RHICommandBuffer = cb;
  cb->BeginRenderPass(KavoRHIClearPass(Globals::ScreenRenderTarget.get(), {0, 0, 0, 1}));
  Globals::GLStart();
  const uint64_t before = cb->DrawCalls;
  // 8192 quads fill the batch's vertex array exactly: one draw after the last, none before.
  for (int i = 0; i < 8192; ++i) {
    Globals::DrawChar(0, i % 80, (i / 80) % 50, Globals::ColourNone, 2);
    if (i < 8191) ASSERT_EQ(cb->DrawCalls, before) << i;
  }
  EXPECT_EQ(cb->DrawCalls, before + 1);
  EXPECT_EQ(Globals::SpriteAtlasBatch->VertexCount, 0);
  Globals::DrawChar(0, 0, 0, Globals::ColourNone, 3);  // the 8193rd starts a new run
  EXPECT_EQ(Globals::SpriteAtlasBatch->VertexCount, 4);
  Globals::FlushBatchSprites();
  EXPECT_EQ(cb->DrawCalls, before + 2);
  KavoRHI::RHI->EndFrame();
  KavoRHI::RHICommandBuffer = nullptr;
}

TEST_F(ScreenFrameTest, AFifthFullBatchInOneFrameFindsNoRoomAndTheNextFrameHasItAgain) {
  auto* cb = static_cast<TKavoRHICommandBufferSoft*>(KavoRHI::RHI->BeginFrame());
  KavoRHI::RHICommandBuffer = cb;
  cb->BeginRenderPass(KavoRHIClearPass(Globals::ScreenRenderTarget.get(), {0, 0, 0, 1}));
  Globals::GLStart();
  const uint64_t before = cb->DrawCalls;
  // The stream buffer's half for a frame holds four full vertex arrays.
  for (int i = 0; i < 5 * 8192; ++i) Globals::DrawChar(0, 0, 0, Globals::ColourNone, 1);
  EXPECT_EQ(cb->DrawCalls, before + 4);
  KavoRHI::RHI->EndFrame();
  cb = static_cast<TKavoRHICommandBufferSoft*>(KavoRHI::RHI->BeginFrame());
  KavoRHI::RHICommandBuffer = cb;
  cb->BeginRenderPass(KavoRHIClearPass(Globals::ScreenRenderTarget.get(), {0, 0, 0, 1}));
  const uint64_t next = cb->DrawCalls;
  for (int i = 0; i < 8192; ++i) Globals::DrawChar(0, 0, 0, Globals::ColourNone, 1);
  EXPECT_EQ(cb->DrawCalls, next + 1);
  Globals::FlushBatchSprites();
  KavoRHI::RHI->EndFrame();
  KavoRHI::RHICommandBuffer = nullptr;
}

TEST_F(ScreenFrameTest, APointOfSizeOneCoversExactlyOnePixel) {
  ScreenCapture::TPicture picture;
  ASSERT_TRUE(ScreenCapture::Frame(
      [&] {
        // In screen pixels; the target is twice the size, so the point covers 2 x 2 there and
        // one pixel of the window.
        Globals::BeginBatchPoints();
        Globals::PointBatch->Draw(Globals::PointBatch1PxRHITexture.get(), 5, 7, 1, {1, 1, 1, 1});
        Globals::EndBatchPoints();
      },
      picture));
  for (int y = 5; y < 10; ++y)
    for (int x = 3; x < 8; ++x)
      EXPECT_EQ(picture.At(x, y), (x == 5 && y == 7) ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
}

TEST_F(ScreenFrameTest, FallingInTheScreenShrinksOverTheSplash) {
  Globals::GLStart();
  EXPECT_FALSE(Globals::UseFX);
  Globals::RotationGradX = 1e-11f;  // still counts as no rotation
  Globals::GLStart();
  EXPECT_FALSE(Globals::UseFX);
  Globals::RotationGradX = 0;
  Globals::FallInTime = 500;
  ScreenCapture::TPicture picture;
  ASSERT_TRUE(ScreenCapture::Frame([&] { DrawPage(); }, picture));
  EXPECT_TRUE(Globals::UseFX);
  Globals::FallInTime = 0;
  // Half way in, the screen is pushed back and scaled to half towards its top-left corner, and
  // tilted: the window's corners show the splash (opaque, not the black of the clear colour);
  // (280, 170) lies inside the screen's picture, whose corners the transform puts at about
  // (228, 143), (320, 143), (319, 201) and (178, 200).
  const uint32_t corner = picture.At(2, 2);
  EXPECT_NE(corner, 0xFF000000u);
  EXPECT_EQ(corner >> 24, 0xFFu);
  bool pageColour = false;
  for (int i = 0; i < 16; ++i) pageColour |= picture.At(280, 170) == Pixel(i);
  EXPECT_TRUE(pageColour) << std::hex << picture.At(280, 170);
  const char* out = std::getenv("KAVO_TEST_OUTPUT_DIR");
  EXPECT_TRUE(ScreenCapture::SavePNG(std::string(out ? out : ".") + "/ScreenFrameFallIn.png", picture));
}

// The high-resolution font: every glyph a layer of the array atlas; the capture reads the layer.
TEST_F(ScreenFrameTest, HighResolutionGlyphsComeFromTheArrayAtlas) {
  Globals::DoTextureInterpolation = true;
  Globals::SetHighResolutionFont(true);
  ASSERT_TRUE(Globals::SpriteAtlasIsArray);
  TCellCapture capture(PaletteColors(), 80, 50);
  capture.Attach(*Globals::SpriteAtlasBatch);
  ScreenCapture::TPicture picture;
  ASSERT_TRUE(ScreenCapture::Frame([&] { DrawPage(); }, picture));
  capture.Detach();
  EXPECT_EQ(capture.Text(2, 1, 11), "KavoTracker");
  EXPECT_EQ(capture.Cell(5, 20), (TCapturedCell{PageCell(5, 20).Glyph, PageCell(5, 20).Fg, PageCell(5, 20).Bg}));
  // A full block shows only its foreground; an empty glyph only its background.
  ASSERT_TRUE(ScreenCapture::Frame(
      [&] {
        Globals::DrawChar(219, 10, 10, 4, 2);
        Globals::DrawChar(0, 11, 10, 4, 2);
      },
      picture));
  EXPECT_EQ(picture.At(84, 84), Pixel(4));
  EXPECT_EQ(picture.At(92, 84), Pixel(2));
  const char* out = std::getenv("KAVO_TEST_OUTPUT_DIR");
  ASSERT_TRUE(ScreenCapture::Frame([&] { DrawPage(); }, picture));
  EXPECT_TRUE(ScreenCapture::SavePNG(std::string(out ? out : ".") + "/ScreenFrameHighResolution.png", picture));
  Globals::SetHighResolutionFont(false);
}

}  // namespace

}  // namespace screenFrameTestUnit
