// Flash messages with a fake clock, the software mouse cursor's picture and distance rule, and a
// whole page holding every control, drawn by the CPU device and kept as a PNG to look at.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "ToolkitScreen.h"

namespace {

using kavotest::TCellWant;

// Checks the toolkit's drawing by comparing finished frames with fixed expectations, as cells of
// an 80 by 50 text screen and as single pixels. A test that draws sets fields in Globals or builds
// controls on List, draws through Frame, then reads Text, ExpectCell or Picture, which hold the
// latest frame only. Flash timing depends on Clock, which moves only when a test advances it. The
// distance and colour mixing test calls its functions directly, without a frame.
class ToolkitPageTest : public kavotest::ToolkitInput {
protected:
  // A frame of the status line as the frame composition draws it: check, then draw.
  void FlashFrame() {
    Globals::CheckFlash();
    Frame([] { Globals::DrawFlash(); });
  }
  // Gives the palette entry in the 32-bit form that Picture.At and the rendered cursor pixels are
  // compared with.
  uint32_t PaletteColour(int Index) const { return Globals::PaletteLookUp[size_t(Index)]; }
};

TEST_F(ToolkitPageTest, FlashStaysItsDurationFromTheFirstFrame) {
  Clock.Advance(4000);  // ticks 5000
  Globals::ShowFlash("abc", 1000);
  FlashFrame();
  // The NUL is appended separately because a string built from the literal "abc\0" would end at
  // the c. It stands for the empty glyph that follows the text.
  EXPECT_EQ(Text(2, 9, 4), std::string("abc") + '\0');
  ExpectCell(2, 9, {'a', 0, 2});
  // The bar has 61 columns, 2 to 62: room for 60 characters and one blank. A blank cell has a
  // background but no foreground layer, hence the -1.
  ExpectCell(62, 9, {0, -1, 2});
  ExpectCell(63, 9, {0, -1, -1});
  // Exactly 1000 ticks after the first frame the message still shows; it takes 1001 to end it.
  Clock.Advance(1000);  // 6000
  FlashFrame();
  EXPECT_EQ(Text(2, 9, 3), "abc");
  Clock.Advance(1);  // 6001
  FlashFrame();
  EXPECT_FALSE(Globals::FlashActive);
  ExpectCell(2, 9, {0, -1, -1});
}

TEST_F(ToolkitPageTest, FlashShowsSixtyCharactersAndTheLastRequest) {
  Globals::ShowFlash("first", 5000);
  // Of these 70 characters the first 60 fill columns 2 to 61. The second request also replaces the
  // duration of 5000 with 0.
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

TEST_F(ToolkitPageTest, CursorDistanceAndColourMixing) {
  // Distances are negative inside the arrow and positive outside. Here the left edge at x = 0 is
  // nearest, so half a pixel inside gives -0.5.
  EXPECT_NEAR(Globals::MouseCursorDistance(0.5f, 5), -0.5f, 1e-5);
  EXPECT_NEAR(Globals::MouseCursorDistance(-1, 5), 1.0f, 1e-5);
  EXPECT_NEAR(Globals::MouseCursorDistance(8, 10), -1.0f, 1e-5) << "one pixel above the edge at y = 11";
  // The corner is 2 across and 1 down from the point, so the distance is the root of 4 + 1.
  EXPECT_NEAR(Globals::MouseCursorDistance(5, 10), -std::sqrt(5.0f), 1e-5) << "nearest: the corner (7, 11)";
  EXPECT_GT(Globals::MouseCursorDistance(20, 20), 0);
  // The two alphas differ, yet the expected colours are built without any, so the input alpha must
  // not show in the mix.
  const uint32_t a = CPAL::MapRGBA(10, 20, 30, 255), b = CPAL::MapRGBA(110, 220, 31, 7);
  EXPECT_EQ(Globals::MixMouseColor(a, b, 0), CPAL::MapRGB(10, 20, 30));
  EXPECT_EQ(Globals::MixMouseColor(a, b, 1), CPAL::MapRGB(110, 220, 31));
  EXPECT_EQ(Globals::MixMouseColor(a, b, 0.5f), CPAL::MapRGB(60, 120, 31)) << "30.5 rounds to even or up";
}

TEST_F(ToolkitPageTest, CursorPictureAndDrawing) {
  Globals::InitMouseCursor();
  ASSERT_FALSE(Globals::MouseCursorHighRes);
  ASSERT_EQ(Globals::MouseCursorScale, 4);
  ASSERT_NE(Globals::MouseCursorTexture, nullptr);
  EXPECT_NE(Globals::MouseTransparentColor, 0u);
  const std::vector<uint32_t> px = Globals::RenderMouseCursor();
  ASSERT_EQ(px.size(), 128u * 128u);
  // At scale 4 one cursor pixel covers 4 by 4 texels: y = 9 falls in row 9 / 4 = 2, and x = 5, 9
  // and 13 fall in columns 1, 2 and 3.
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
    // With the hardware cursor DrawMouse must leave the picture alone, so the ground colour shows
    // even at the hot spot.
    if (hardware) {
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
  Globals::MouseCursorScale = 8;
  const std::vector<uint32_t> smooth = Globals::RenderMouseCursor();
  ASSERT_EQ(smooth.size(), 256u * 256u);
  // Takes cursor units rather than texels: at(3, 9) reads row 72, column 24 of the 256 by 256
  // picture.
  const auto at = [&](float X, float Y) { return smooth[size_t(Y * 8) * 256 + size_t(X * 8)]; };
  EXPECT_EQ(at(3, 9), PaletteColour(11));
  // Only the colour is compared, since smoothing gives the edge a partial alpha, which the next
  // check bounds.
  EXPECT_EQ(at(0, 8) & 0xFFFFFF, PaletteColour(0) & 0xFFFFFF);
  EXPECT_GE(at(0, 8) >> 24, 128u);
  EXPECT_EQ(at(20, 20), 0u);
  // Globals outlives the test and SetUp does not reset these fields, so they are put back by hand
  // for whatever runs next.
  Globals::MouseCursorHighRes = false;
  Globals::MouseCursorScale = 4;
  Globals::MouseActive = false;
  Frame([] { Globals::DrawMouse(); });
  EXPECT_EQ(Picture.At(100, 60) & 0xFFFFFF, 0u) << "pointer outside the window";
  Globals::DoneMouseCursor();
}

// Every control on one page, as a page of the program would set them up.
TEST_F(ToolkitPageTest, APageOfEveryControl) {
  const auto text = [&](int X, int Y, const std::string& Caption, int Colour = 0) {
    // Passing &List is what puts a control on the page; nothing else here hands it over to
    // List.Draw.
    auto* t = new TCustomText(&List);
    t->X = X, t->Y = Y, t->Caption = Caption, t->TextColor = Colour;
    return t;
  };
  auto* back = new TCustomBox(&List);
  back->X = 1, back->Y = 12, back->Width = 78, back->Height = 37, back->BoxStyle = 17, back->BoxColor = 2;
  text(3, 13, "Buttons");
  // The caption is centred: 4 letters in a width of 8 start at column 3 + 2 = 5, where the
  // landmark check looks for them.
  CustomControls::CreateButton(&List, 3, 14, 8, 2, "Play", nullptr, -1);
  auto* pressed = CustomControls::CreateButton(&List, 13, 14, 8, 2, "Stop", nullptr, -1);
  pressed->Pressed = true;
  for (int i = 0; i < 3; ++i) {
    auto* t = new TCustomToggleButton(&List);
    t->X = 23 + i * 7, t->Y = 14, t->Width = 6, t->Height = 2, t->Caption = std::string("Tab") + char('1' + i);
    t->Pressed = i == 0;
  }
  text(3, 18, "Toggle");
  auto* tg = new TCustomToggle(&List);
  tg->X = 12, tg->Y = 18, tg->Width = 3, tg->Height = 1, tg->Checked = true;
  text(3, 19, "Wave");
  auto* mt = new TCustomMultiToggle(&List);
  // Value is an index from 0 into Items, so 1 shows "Square" and Max is the last index, 2.
  mt->X = 12, mt->Y = 19, mt->Width = 8, mt->Height = 1, mt->Max = 2, mt->Value = 1;
  mt->Items = {"Sine", "Square", "Noise"};
  text(3, 21, "Volume");
  auto* vol = new TCustomThumbbar(&List);
  vol->X = 12, vol->Y = 21, vol->Width = 17, vol->Height = 1, vol->Max = 64, vol->Value = 40;
  text(3, 22, "Panning");
  auto* pan = new TCustomThumbbar(&List);
  // The number stands one column clear of the bar, at 12 + 17 + 1 = 30, and 128 reads "80" in
  // hexadecimal.
  pan->X = 12, pan->Y = 22, pan->Width = 17, pan->Height = 1, pan->Max = 255, pan->Value = 128, pan->HexValue = true;
  text(3, 23, "Filter");
  auto* flt = new TCustomThumbbar(&List);
  flt->X = 12, flt->Y = 23, flt->Width = 17, flt->Height = 1, flt->Max = 127, flt->MinText = "Off";
  text(3, 25, "Name");
  auto* name = new TCustomEdit(&List);
  name->X = 12, name->Y = 25, name->Width = 20, name->Height = 1, name->Text = "Kick drum 909";
  // The mark covers "Kic", so the landmark at column 12 expects the K in the marked colours.
  name->CursorPos = 5, name->MarkStart = 0, name->MarkEnd = 3;
  auto* rule = new TCustomLine(&List);
  rule->X = 3, rule->Y = 27, rule->Width = 30, rule->LineChar = char(154), rule->TextColor = 1;
  text(3, 28, "Message");
  auto* memo = new TCustomMemo(&List);
  memo->X = 3, memo->Y = 29, memo->Width = 30, memo->Height = 6;
  memo->Text = "Composed in KavoTracker\r\rFour channels, 125 BPM\rGreetings to everyone";
  // The first line has 23 characters and two breaks follow, so the third line starts at offset 25
  // and 30 is the c of "channels".
  memo->CursorPos = 30;
  text(3, 36, "Help");
  auto* help = new TCustomFixedMemo(&List);
  help->X = 3, help->Y = 37, help->Width = 30, help->Height = 10;
  // The leading # selects the line's look and is not drawn: the landmark check finds the K in the
  // memo's first column.
  help->Text = "#Keys\r Tab moves between controls\r%\r!Playback\r F5 plays the song\r?Hint\r|Press F1 for help";
  text(44, 13, "Files");
  auto* files = new TCustomListBox(&List);
  files->X = 44, files->Y = 14, files->Width = 32, files->Height = 12;
  for (const char* f : {"acid.mod", "chip.xm", "demo.it", "funk.s3m", "intro.mod", "loop.xm", "outro.it"})
    files->Items.push_back(f);
  // Counted from 0, this is "demo.it", drawn at row 14 + 2 = 16 in the selection's colours.
  files->ItemIndex = 2;
  auto* dlg = new TCustomDialogBox(&List);
  dlg->X = 44, dlg->Y = 30, dlg->Width = 32, dlg->Height = 10, dlg->Caption = "Save changes?";
  CustomControls::CreateButton(&List, 48, 35, 8, 2, "Yes", nullptr, -1);
  CustomControls::CreateButton(&List, 63, 35, 8, 2, " No", nullptr, -1);
  List.FocusedControl = name;

  Globals::ShowFlash("Every control of the toolkit", 1000);
  Globals::CheckFlash();
  Globals::InitMouseCursor();
  // The middle of cell (51, 17), with cells of 8 by 8 pixels, which puts the pointer over the file
  // list.
  Globals::Mouse = {51 * 8 + 4, 17 * 8 + 4, 0};
  Globals::MouseActive = true;
  // Order matters: the fill covers the whole screen and so comes first, and the pointer comes last
  // to lie on top of the controls.
  Frame([&] {
    Globals::DrawFillChars(0, 0, 79, 49, 2);
    Globals::DrawTextMiddle("KavoTracker control toolkit", 2, 3, 2);
    for (int c = 0; c < 80; ++c) Globals::DrawChar(Globals::TitleRuleGlyph, c, 11, 1, 2);
    // Overwrites columns 35 to 44 of the rule just drawn, so it has to follow the loop.
    Globals::DrawText(" Controls ", 35, 11, 3, 2);
    for (int i = 0; i < 4; ++i) Globals::DrawVUMeter(3, 4 + i, 24, 16 * (i + 1), 5, 4);
    Globals::DrawFlash();
    List.Draw();
    Globals::DrawMouse();
  });
  Globals::DoneMouseCursor();
  // Without the variable the PNG goes into the current directory.
  const char* out = std::getenv("KAVO_TEST_OUTPUT_DIR");
  const std::string path = std::string(out ? out : ".") + "/ToolkitPage.png";
  EXPECT_TRUE(ScreenCapture::SavePNG(path, Picture)) << path;

  // A few landmarks of the page, as the drawing rules place them.
  EXPECT_EQ(Text(5, 15, 4), "Play");
  ExpectCell(13, 14, {139, 1, 2});  // pressed: sunken
  EXPECT_EQ(Text(12, 18, 2), "On");
  EXPECT_EQ(Text(12, 19, 6), "Square");
  EXPECT_EQ(Text(30, 22, 2), "80");
  EXPECT_EQ(Text(12, 23, 3), "Off");
  ExpectCell(12, 25, {'K', 3, 8});
  ExpectCell(44, 16, {'d', 5, 1});
  EXPECT_EQ(Text(44, 14, 8), "acid.mod");
  // The 13 letters are centred in the width of 32: 44 + 19 / 2 = 53, rounded down.
  EXPECT_EQ(Text(53, 32, 13), "Save changes?");
  EXPECT_EQ(Text(2, 9, 7), "Every c");
  ExpectCell(3, 37, {'K', 1, 0});
}

}  // namespace
