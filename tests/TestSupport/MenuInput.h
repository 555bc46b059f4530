#pragma once
// Scripted input for the menu tests: the toolkit screen and the window-less shell, with keys and
// mouse events sent to one menu's handlers the way the program's dispatch delivers them (a key's
// release carries the release bit; a move while the left button is held repeats button 1), a
// song behind the silent device for the playback entries, and a PNG of a frame kept as a test
// output.

#include <cstdlib>
#include <memory>
#include <string>

#include "Engine/Devices/EngineSound.h"
#include "Engine/Playback/EngineTrack.h"
#include "ToolkitScreen.h"

namespace kavotest {

class MenuInput : public ToolkitInput {
protected:
  using TKeyRoute = void (*)(CPAL::PKeySym);
  using TMouseRoute = void (*)(int32_t, int32_t, int32_t);

  void Route(TKeyRoute Keys, TMouseRoute Mouse) {
    KeyRoute = Keys;
    MouseRoute = Mouse;
    CPAL::SetKeyHandler([this](CPAL::PKeySym K) {
      if (KeyRoute != nullptr) KeyRoute(K);
      return true;
    });
  }

  void SetUp() override {
    ToolkitInput::SetUp();
    Globals::Track = std::make_unique<TEngineTrack>();
    Globals::Track->SetTrackChannels(4);
    Globals::Track->Playing = false;
    Globals::Sound = std::make_unique<TEngineSound>(nullptr);
    Globals::CurrentPage = pnEmpty;
    Globals::SongFile.TrackFileName.clear();
    Globals::ToSave.clear();
    Globals::DoSaveTrack = false;
    Globals::TrackPaused = false;
    Globals::MouseActive = true;
  }
  void TearDown() override {
    EXPECT_EQ(Globals::Sound->LockCount.load(), 0) << "an audio lock was not released";
    Globals::Sound.reset();
    Globals::Track.reset();
    Globals::MouseActive = false;
    ToolkitInput::TearDown();
  }

  void MousePosition(int32_t X, int32_t Y) override {
    MX = X;
    MY = Y;
    if (MouseRoute != nullptr) MouseRoute(X, Y, Held);
  }
  void MouseButton(int32_t Button) override {
    if (Button >= 1 && Button <= 3) Held = Button;
    if (Button < 0 && Button >= -3) Held = 0;
    if (MouseRoute != nullptr) MouseRoute(MX, MY, Button);
  }

  // One key stroke: the press, then the release with its release bit, with the modifier keys held
  // around it (a mask of CPAL::ModShift, ModCtrl, ModAlt bits).
  void Stroke(uint32_t Sym, uint32_t Mods = 0) {
    Hold(Sym, Mods);
    Shell.PushKey({Sym | CPAL::KeyUpFlag, 0, 0, 0, false, false});
    ReleaseMods(Mods);
    Shell.ProgramHandleEvents();
  }
  // The press alone (the key stays down).
  void Hold(uint32_t Sym, uint32_t Mods = 0) {
    if (Mods & CPAL::ModShift) Shell.PushKey({CPAL::ksLeftShift, 0, 0, 0, true, false});
    if (Mods & CPAL::ModCtrl) Shell.PushKey({CPAL::ksLeftCtrl, 0, 0, 0, true, false});
    if (Mods & CPAL::ModAlt) Shell.PushKey({CPAL::ksLeftAlt, 0, 0, 0, true, false});
    Shell.PushKey({Sym, 0, 0, 0, true, false});
    Shell.ProgramHandleEvents();
  }
  void ReleaseMods(uint32_t Mods) {
    if (Mods & CPAL::ModAlt) Shell.PushKey({CPAL::ksLeftAlt | CPAL::KeyUpFlag, 0, 0, 0, false, false});
    if (Mods & CPAL::ModCtrl) Shell.PushKey({CPAL::ksLeftCtrl | CPAL::KeyUpFlag, 0, 0, 0, false, false});
    if (Mods & CPAL::ModShift) Shell.PushKey({CPAL::ksLeftShift | CPAL::KeyUpFlag, 0, 0, 0, false, false});
  }
  void Release(uint32_t Sym) {
    Shell.PushKey({Sym | CPAL::KeyUpFlag, 0, 0, 0, false, false});
    Shell.ProgramHandleEvents();
  }
  void Strokes(uint32_t Sym, int Count) {
    for (int i = 0; i < Count; ++i) Stroke(Sym);
  }
  void MoveTo(int32_t X, int32_t Y) {
    Shell.PushMouseMove(X, Y);
    Shell.ProgramHandleEvents();
  }
  void Press(int32_t X, int32_t Y, int32_t Button = 1) {
    Shell.PushMouse(X, Y, {Button});
    Shell.ProgramHandleEvents();
  }
  void ReleaseAt(int32_t X, int32_t Y, int32_t Button = 1) {
    Shell.PushMouse(X, Y, {-Button, 0});
    Shell.ProgramHandleEvents();
  }

  void SavePNG(const std::string& Name) {
    const char* out = std::getenv("KAVO_TEST_OUTPUT_DIR");
    const std::string path = std::string(out ? out : ".") + "/" + Name;
    EXPECT_TRUE(ScreenCapture::SavePNG(path, Picture)) << path;
  }

  // The picture's pixel as a palette index; -1 when it is no palette colour.
  int PaletteAt(int32_t X, int32_t Y) const {
    const uint32_t p = Picture.At(X, Y);
    for (int i = 0; i < 16; ++i) {
      const TPaletteRGBA& c = Globals::PaletteRGBAs[size_t(i)];
      const uint32_t want = uint32_t(c.R * 255.0f + 0.5f) | uint32_t(c.G * 255.0f + 0.5f) << 8 |
                            uint32_t(c.B * 255.0f + 0.5f) << 16 | 0xFF000000u;
      if (p == want) return i;
    }
    return -1;
  }

  // Whether some pixel of the rectangle has palette colour Colour.
  bool AnyPixel(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int Colour) const {
    for (int32_t y = Y1; y < Y2; ++y)
      for (int32_t x = X1; x < X2; ++x)
        if (PaletteAt(x, y) == Colour) return true;
    return false;
  }

  TKeyRoute KeyRoute = nullptr;
  TMouseRoute MouseRoute = nullptr;
};

}  // namespace kavotest
