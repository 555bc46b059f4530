#pragma once
// The text screen of the toolkit tests: the CPU device set up as at start-up, every frame read
// back as cells (glyph, foreground and background palette indexes) through the cell capture.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Internal/Toolkit/CellCapture.h"
#include "Internal/State/Globals.h"
#include "RHI/KavoRHI.h"
#include "Internal/Toolkit/ScreenCapture.h"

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

#include "System/CPAL.h"
#include "Internal/Toolkit/CustomControls.h"
#include "Platform/Clock.h"
#include "Platform/ShellNull.h"

namespace kavotest {

// Scripted input through the window-less shell: key events become key records in the key-event
// layer (modifier keys pressed and released around the key, as a keyboard sends them) and reach
// the control list; the pointer and buttons reach it as (X, Y, Button) in screen pixels, a held
// left button repeating 1 with every move.
// A key as a person types it: the key (with the character it types, and the keyboard's own code
// where a binding reads it), pressed and released Presses times while the modifier keys (a mask of
// CPAL::ModShift, ModCtrl, ModAlt bits) are held.
struct TKeyStroke {
  uint32_t Sym = 0, Unicode = 0, Mods = 0, ScanCode = 0;
  int32_t Presses = 1;
};

class ToolkitInput : public ToolkitScreen, public Platform::TShellListener {
protected:
  void SetUp() override {
    ToolkitScreen::SetUp();
    CPAL::ModState = 0;
    CPAL::SetClock(&Clock);
    CPAL::SetKeyHandler([this](CPAL::PKeySym K) { return List.HandleKey(K); });
    Shell.ProgramInit(*this, 640, 400);
    Globals::ProgramShell = &Shell;
    CustomControls::EditInsertMode = true;
    Globals::InitFlash();
  }
  void TearDown() override {
    Globals::ProgramShell = nullptr;
    CPAL::SetKeyHandler(nullptr);
    CPAL::SetClock(nullptr);
    CPAL::ModState = 0;
    ToolkitScreen::TearDown();
  }

  void KeyPress(const Platform::TShellKey& K) override { CPAL::ProcessKeySym(CPAL::MakeShellKeySym(K)); }
  void MousePosition(int32_t X, int32_t Y) override {
    MX = X;
    MY = Y;
    List.HandleMouse(X, Y, Held);
  }
  void MouseButton(int32_t Button) override {
    if (Button >= 1 && Button <= 3) Held = Button;
    if (Button < 0 && Button >= -3) Held = 0;
    List.HandleMouse(MX, MY, Button);
  }
  void Resize(int32_t, int32_t) override {}

  // A key pressed and released Presses times while its modifier keys are held around all of them.
  void Key(const TKeyStroke& S) {
    std::vector<uint32_t> mods;
    if (S.Mods & CPAL::ModShift) mods.push_back(CPAL::ksLeftShift);
    if (S.Mods & CPAL::ModCtrl) mods.push_back(CPAL::ksLeftCtrl);
    if (S.Mods & CPAL::ModAlt) mods.push_back(CPAL::ksLeftAlt);
    for (uint32_t m : mods) Shell.PushKey({m, 0, 0, 0, true, false});
    for (int32_t press = 0; press < S.Presses; ++press) {
      Shell.PushKey({S.Sym, S.Unicode, S.ScanCode, 0, true, false});
      Shell.PushKey({S.Sym, 0, S.ScanCode, 0, false, false});
    }
    for (uint32_t m : mods) Shell.PushKey({m, 0, 0, 0, false, false});
    Shell.ProgramHandleEvents();
  }
  // One key stroke with the modifier keys held around it.
  void Key(uint32_t Sym, uint32_t Unicode = 0, uint32_t Mods = 0) { Key(TKeyStroke{Sym, Unicode, Mods}); }
  void Type(const std::string& Text) {
    for (char c : Text) Key(uint32_t(uint8_t(c)), uint32_t(uint8_t(c)));
  }
  // Clicks and drags at cell positions (the pixel a little inside the cell).
  static int32_t PX(int32_t Column) { return Column * 8 + 3; }
  static int32_t PY(int32_t Row) { return Row * 8 + 3; }
  void Click(int32_t X, int32_t Y, int32_t Button = 1) {
    Shell.PushClick(X, Y, Button);
    Shell.ProgramHandleEvents();
  }
  void Drag(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    Shell.PushMouse(X1, Y1, {1});
    Shell.PushMouseMove(X2, Y2);
    Shell.PushMouse(X2, Y2, {-1, 0});
    Shell.ProgramHandleEvents();
  }
  void Wheel(int32_t X, int32_t Y, int32_t Delta) {
    Shell.PushWheel(X, Y, Delta);
    Shell.ProgramHandleEvents();
  }
  void DrawList() {
    Frame([&] { List.Draw(); });
  }

  Platform::TClockFake Clock{1000};
  Platform::TShellNull Shell{Clock};
  TCustomControlList List;
  int32_t MX = 0, MY = 0, Held = 0;
};

}  // namespace kavotest
