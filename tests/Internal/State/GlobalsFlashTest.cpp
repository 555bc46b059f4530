// Flash messages with a fake clock, and the software mouse cursor's picture, distance rule and
// drawing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace globalsFlashTestUnit {

namespace {

using kavotest::TCellWant;

// Drives the flash message and the software mouse cursor through the CPU renderer and checks the
// cells or pixels that come out. Time comes from the fake Clock, so a message ages only when a
// test advances it. The cursor is checked in three stages: the signed distance to the arrow's
// edge, the picture rendered from the current form and scale, and the frame with that picture
// drawn at the mouse position. These settings are Globals shared by the tests, so the cursor test
// puts the form and scale back at its end.
class GlobalsFlashTest : public kavotest::ToolkitInput {
protected:
  // A frame of the status line as the frame composition draws it: check, then draw.
  void FlashFrame() {
    // The check comes first so that a message whose time is over is already inactive when the
    // frame is drawn; the other way round it would show for one frame more.
    Globals::CheckFlash();
    Frame([] { Globals::DrawFlash(); });
  }
  uint32_t PaletteColour(int Index) const { return Globals::PaletteLookUp[size_t(Index)]; }
};

TEST_F(GlobalsFlashTest, FlashStaysItsDurationFromTheFirstFrame) {
  Clock.Advance(4000);  // ticks 5000
  Globals::ShowFlash("abc", 1000);
  FlashFrame();
  EXPECT_EQ(Text(2, 9, 4), std::string("abc") + '\0');
  ExpectCell(2, 9, {'a', 0, 2});
  // The field covers columns 2 to 62, room for 60 characters and one blank; column 63 keeps no
  // background because nothing is drawn there.
  ExpectCell(62, 9, {0, -1, 2});
  ExpectCell(63, 9, {0, -1, -1});
  Clock.Advance(1000);  // 6000
  FlashFrame();
  EXPECT_EQ(Text(2, 9, 3), "abc");
  // The end is exclusive: at 6000 exactly 1000 ticks have passed and the text still shows, at 6001
  // it is gone.
  Clock.Advance(1);  // 6001
  FlashFrame();
  EXPECT_FALSE(Globals::FlashActive);
  ExpectCell(2, 9, {0, -1, -1});
}

TEST_F(GlobalsFlashTest, FlashShowsSixtyCharactersAndTheLastRequest) {
  Globals::ShowFlash("first", 5000);
  // 70 characters are cut to the first 60, so none of the digits appear.
  Globals::ShowFlash(std::string(60, 'x') + "0123456789", 0);
  FlashFrame();
  EXPECT_EQ(Text(2, 9, 60), std::string(60, 'x'));
  ExpectCell(62, 9, {0, -1, 2});
  EXPECT_EQ(Globals::FlashDuration, 0u);
  FlashFrame();
  EXPECT_TRUE(Globals::FlashActive) << "duration 0: shown while the tick has not moved";
  Clock.Advance(1);
  FlashFrame();
  EXPECT_FALSE(Globals::FlashActive);
}

TEST_F(GlobalsFlashTest, CursorDistanceAndColourMixing) {
  // Negative means inside the arrow. Its left edge is x = 0, so 0.5 gives -0.5 and -1 gives 1.
  EXPECT_NEAR(Globals::MouseCursorDistance(0.5f, 5), -0.5f, 1e-5);
  EXPECT_NEAR(Globals::MouseCursorDistance(-1, 5), 1.0f, 1e-5);
  EXPECT_NEAR(Globals::MouseCursorDistance(8, 10), -1.0f, 1e-5) << "one pixel above the edge at y = 11";
  EXPECT_NEAR(Globals::MouseCursorDistance(5, 10), -std::sqrt(5.0f), 1e-5) << "nearest: the corner (7, 11)";
  EXPECT_GT(Globals::MouseCursorDistance(20, 20), 0);
  // The differing alphas, 255 and 7, have no part in the expected mixes.
  const uint32_t a = CPAL::MapRGBA(10, 20, 30, 255), b = CPAL::MapRGBA(110, 220, 31, 7);
  EXPECT_EQ(Globals::MixMouseColor(a, b, 0), CPAL::MapRGB(10, 20, 30));
  EXPECT_EQ(Globals::MixMouseColor(a, b, 1), CPAL::MapRGB(110, 220, 31));
  EXPECT_EQ(Globals::MixMouseColor(a, b, 0.5f), CPAL::MapRGB(60, 120, 31)) << "30.5 rounds to even or up";
}

TEST_F(GlobalsFlashTest, CursorPictureAndDrawing) {
  Globals::InitMouseCursor();
  ASSERT_FALSE(Globals::MouseCursorHighRes);
  ASSERT_EQ(Globals::MouseCursorScale, 4);
  ASSERT_NE(Globals::MouseCursorTexture, nullptr);
  EXPECT_NE(Globals::MouseTransparentColor, 0u);
  const std::vector<uint32_t> px = Globals::RenderMouseCursor();
  ASSERT_EQ(px.size(), 128u * 128u);
  // At scale 4 a cursor pixel is a 4 x 4 block: texel (5, 9) lies in column 5 / 4 = 1, row 9 / 4 =
  // 2.
  EXPECT_EQ(px[9 * 128 + 5], PaletteColour(11)) << "row 2, column 1: inside";
  EXPECT_EQ(px[9 * 128 + 9], PaletteColour(0)) << "row 2, column 2: outline";
  EXPECT_EQ(px[9 * 128 + 13] >> 24, 0u) << "right of the arrow: transparent";

  Globals::Mouse = {100, 60, 0};
  for (bool hardware : {true, false}) {
    Globals::UseHardwareCursor = hardware;
    Globals::MouseActive = true;
    Frame([] {
      Globals::DrawFillChars(0, 0, 79, 49, 2);
      Globals::DrawMouse();
    });
    const uint32_t ground = PaletteColour(2);
    if (hardware) {
      // With the hardware cursor the frame must keep its ground colour even at the hot spot.
      EXPECT_EQ(Picture.At(100, 60), ground);
      continue;
    }
    EXPECT_EQ(Picture.At(100, 60), PaletteColour(0)) << "the tip is the hot spot";
    EXPECT_EQ(Picture.At(101, 65), PaletteColour(11));
    EXPECT_EQ(Picture.At(99, 60), ground);
    EXPECT_EQ(Picture.At(110, 70), PaletteColour(0)) << "row 10, column 10: outline";
    EXPECT_EQ(Picture.At(115, 62), ground) << "right of the arrow";
  }
  Globals::UseHardwareCursor = false;

  // Smooth form: deep inside the arrow the inside colour, on its left edge the outline colour
  // at half coverage or more, far outside nothing.
  Globals::MouseCursorHighRes = true;
  // RenderMouseCursor reads form and scale when called, so no new InitMouseCursor is needed; 256
  // texels a side are again 32 cursor pixels.
  Globals::MouseCursorScale = 8;
  const std::vector<uint32_t> smooth = Globals::RenderMouseCursor();
  ASSERT_EQ(smooth.size(), 256u * 256u);
  // Takes cursor pixels, not texels: (3, 9) reads column 24 of row 72.
  const auto at = [&](float X, float Y) { return smooth[size_t(Y * 8) * 256 + size_t(X * 8)]; };
  EXPECT_EQ(at(3, 9), PaletteColour(11));
  EXPECT_EQ(at(0, 8) & 0xFFFFFF, PaletteColour(0) & 0xFFFFFF);
  EXPECT_GE(at(0, 8) >> 24, 128u);
  EXPECT_EQ(at(20, 20), 0u);
  Globals::MouseCursorHighRes = false;
  Globals::MouseCursorScale = 4;
  Globals::MouseActive = false;
  Frame([] { Globals::DrawMouse(); });
  EXPECT_EQ(Picture.At(100, 60) & 0xFFFFFF, 0u) << "pointer outside the window";
  Globals::DoneMouseCursor();
}

}  // namespace

}  // namespace globalsFlashTestUnit
