// A whole page holding every control, drawn by the CPU device and kept as a PNG to look at, with
// a few landmarks checked by the drawing rules.

#include <gtest/gtest.h>

#include <cstdlib>

#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace customControlsPageTestUnit {

namespace {

// Builds a screen page in the fixture's List, with control states such as pressed, checked,
// focused and marked set straight on the fields instead of through input events. The flash message
// and the mouse pointer come from Globals, so they are prepared before the single Frame call that
// draws everything in layers. That frame leaves Picture, which is saved as a PNG, and the cells
// that Text and ExpectCell read afterwards. Moving a control therefore means moving its landmark
// at the end.
class CustomControlsPageTest : public kavotest::ToolkitInput {};

// Every control on one page, as a page of the program would set them up.
TEST_F(CustomControlsPageTest, APageOfEveryControl) {
  const auto text = [&](int X, int Y, const std::string& Caption, int Colour = 0) {
    auto* t = new TCustomText(&List);
    t->X = X, t->Y = Y, t->Caption = Caption, t->TextColor = Colour;
    return t;
  };
  // Covers columns 1 to 78 and rows 12 to 48, and is made first so that it stands before the
  // controls on it in the list.
  auto* back = new TCustomBox(&List);
  back->X = 1, back->Y = 12, back->Width = 78, back->Height = 37, back->BoxStyle = bsThickSunken, back->BoxColor = 2;
  text(3, 13, "Buttons");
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
  mt->X = 12, mt->Y = 19, mt->Width = 8, mt->Height = 1, mt->Max = 2, mt->Value = 1;
  mt->Items = {"Sine", "Square", "Noise"};
  text(3, 21, "Volume");
  auto* vol = new TCustomThumbbar(&List);
  vol->X = 12, vol->Y = 21, vol->Width = 17, vol->Height = 1, vol->Max = 64, vol->Value = 40;
  text(3, 22, "Panning");
  auto* pan = new TCustomThumbbar(&List);
  // 128 reads 80 in hexadecimal, shown one column past the bar: 12 + 17 + 1 = 30, where the
  // landmark looks for it.
  pan->X = 12, pan->Y = 22, pan->Width = 17, pan->Height = 1, pan->Max = 255, pan->Value = 128, pan->HexValue = true;
  text(3, 23, "Filter");
  auto* flt = new TCustomThumbbar(&List);
  flt->X = 12, flt->Y = 23, flt->Width = 17, flt->Height = 1, flt->Max = 127, flt->MinText = "Off";
  text(3, 25, "Name");
  auto* name = new TCustomEdit(&List);
  name->X = 12, name->Y = 25, name->Width = 20, name->Height = 1, name->Text = "Kick drum 909";
  name->CursorPos = 5, name->MarkStart = 0, name->MarkEnd = 3;
  auto* rule = new TCustomLine(&List);
  rule->X = 3, rule->Y = 27, rule->Width = 30, rule->LineChar = char(154), rule->TextColor = 1;
  text(3, 28, "Message");
  auto* memo = new TCustomMemo(&List);
  memo->X = 3, memo->Y = 29, memo->Width = 30, memo->Height = 6;
  memo->Text = "Composed in KavoTracker\r\rFour channels, 125 BPM\rGreetings to everyone";
  memo->CursorPos = 30;
  text(3, 36, "Help");
  auto* help = new TCustomFixedMemo(&List);
  help->X = 3, help->Y = 37, help->Width = 30, help->Height = 10;
  // Lines are separated by \r, and a leading '#' is a marker that is not drawn: the landmark finds
  // the K of "Keys" in the memo's first column.
  help->Text = "#Keys\r Tab moves between controls\r%\r!Playback\r F5 plays the song\r?Hint\r|Press F1 for help";
  text(44, 13, "Files");
  auto* files = new TCustomListBox(&List);
  files->X = 44, files->Y = 14, files->Width = 32, files->Height = 12;
  for (const char* f : {"acid.mod", "chip.xm", "demo.it", "funk.s3m", "intro.mod", "loop.xm", "outro.it"})
    files->Items.push_back(f);
  // Row 14 + 2 = 16 holds "demo.it"; the focus is on the name field, so the landmark expects the
  // unfocused selection colours, 5 on 1.
  files->ItemIndex = 2;
  auto* dlg = new TCustomDialogBox(&List);
  // The title is centred: 44 + (32 - 13) div 2 = column 53, two rows below the top edge.
  dlg->X = 44, dlg->Y = 30, dlg->Width = 32, dlg->Height = 10, dlg->Caption = "Save changes?";
  CustomControls::CreateButton(&List, 48, 35, 8, 2, "Yes", nullptr, -1);
  CustomControls::CreateButton(&List, 63, 35, 8, 2, " No", nullptr, -1);
  List.FocusedControl = name;

  Globals::ShowFlash("Every control of the toolkit", 1000);
  Globals::CheckFlash();
  Globals::InitMouseCursor();
  // Mouse positions are pixels: 412, 140 is the middle of column 51, row 17, over the file list
  // but clear of the checked cells.
  Globals::Mouse = {51 * 8 + 4, 17 * 8 + 4, 0};
  Globals::MouseActive = true;
  // Later calls draw over earlier ones: the fill must come first, the " Controls " title after the
  // rule it interrupts, and the pointer last.
  Frame([&] {
    Globals::DrawFillChars(0, 0, 79, 49, 2);
    Globals::DrawTextMiddle("KavoTracker control toolkit", 2, 3, 2);
    for (int c = 0; c < 80; ++c) Globals::DrawChar(Globals::TitleRuleGlyph, c, 11, 1, 2);
    Globals::DrawText(" Controls ", 35, 11, 3, 2);
    for (int i = 0; i < 4; ++i) Globals::DrawVUMeter(3, 4 + i, 24, 16 * (i + 1), 5, 4);
    Globals::DrawFlash();
    List.Draw();
    Globals::DrawMouse();
  });
  Globals::DoneMouseCursor();
  const char* out = std::getenv("KAVO_TEST_OUTPUT_DIR");
  const std::string path = std::string(out ? out : ".") + "/ToolkitPage.png";
  // Saved before the landmarks are checked, so the picture is there to look at when one of them
  // fails.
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
  EXPECT_EQ(Text(53, 32, 13), "Save changes?");
  EXPECT_EQ(Text(2, 9, 7), "Every c");
  ExpectCell(3, 37, {'K', 1, 0});
}

}  // namespace

}  // namespace customControlsPageTestUnit
