#pragma once
// The text screen of the toolkit tests: the CPU device set up as at start-up, every frame read
// back as cells (glyph, foreground and background palette indexes) through the cell capture.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CellCapture.h"
#include "Globals.h"
#include "RHI/KavoRHI.h"
#include "ScreenCapture.h"

namespace kavotest {

inline std::array<TKavoSpriteBatchColor, 16> ScreenPaletteColours() {
  std::array<TKavoSpriteBatchColor, 16> p;
  for (size_t i = 0; i < 16; ++i)
    p[i] = {Globals::PaletteRGBAs[i].R, Globals::PaletteRGBAs[i].G, Globals::PaletteRGBAs[i].B, 1.0f};
  return p;
}

// What a cell should show; -1 for a layer that was not drawn.
struct TCellWant {
  int Glyph, Fg, Bg;
};

class ToolkitScreen : public ::testing::Test {
protected:
  void SetUp() override {
    Globals::UseHighResolutionFont = false;
    Globals::DoTextureInterpolation = false;
    Globals::DoFBOTextureInterpolation = false;
    Globals::Palette = PredefinedPalettes[DefaultPredefinedPalette].Palette;
    Globals::InitPalette(-1);
    ASSERT_TRUE(Globals::InitFont("/nonexistent/"));
    ScreenCapture::Open();
    ASSERT_NE(KavoRHI::RHI, nullptr);
  }
  void TearDown() override { ScreenCapture::Close(); }

  // Draws one frame and reads its cells; the picture is kept for pixel checks and PNGs.
  void Frame(const std::function<void()>& Draw) {
    Cells = std::make_unique<TCellCapture>(ScreenPaletteColours(), 80, 50);
    // Only the page's quads: the frame's own copy of the screen target onto the window is left out.
    ASSERT_TRUE(ScreenCapture::Frame(
        [&] {
          Cells->Attach(*Globals::SpriteAtlasBatch);
          Draw();
          Globals::FlushBatchSprites();
          Cells->Detach();
        },
        Picture));
  }

  std::string Text(int C, int R, int N) const { return Cells->Text(C, R, N); }
  const TCapturedCell& Cell(int C, int R) const { return Cells->Cell(C, R); }
  void ExpectCell(int C, int R, TCellWant W, const std::string& Why = {}) const {
    const TCapturedCell& c = Cell(C, R);
    EXPECT_EQ(int(c.Glyph), W.Glyph) << Why << " glyph at " << C << "," << R;
    EXPECT_EQ(c.Fg, W.Fg) << Why << " foreground at " << C << "," << R;
    EXPECT_EQ(c.Bg, W.Bg) << Why << " background at " << C << "," << R;
  }

  std::unique_ptr<TCellCapture> Cells;
  ScreenCapture::TPicture Picture;
};

}  // namespace kavotest
