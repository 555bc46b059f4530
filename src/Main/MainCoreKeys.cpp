#include <array>

#include "Globals.h"
#include "MainCore.h"

namespace MainCore {

namespace {

using namespace CPAL;

// The modifier classes the program-wide keys are matched with.
enum class TKeyClass : uint8_t { Plain, Shift, Ctrl, CtrlShift, Alt, Other };

TKeyClass KeyClass(uint32_t Modifiers) {
  const bool shift = Modifiers & ModShift, ctrl = Modifiers & ModCtrl, alt = Modifiers & ModAltMetaMode;
  if (alt) return ctrl || shift ? TKeyClass::Other : TKeyClass::Alt;
  if (ctrl) return shift ? TKeyClass::CtrlShift : TKeyClass::Ctrl;
  return shift ? TKeyClass::Shift : TKeyClass::Plain;
}

constexpr uint32_t F(int N) { return ksF1 + uint32_t(N) - 1; }

// F8: playback stops where it is.
void StopPlayback() {
  if (Globals::Track) {
    Globals::TAudioLockGuard lock;
    if (Globals::Sound) Globals::Sound->ResetMIDI();
    Globals::Track->Playing = false;
    Globals::Track->ForceReset();
  }
  Globals::TrackPaused = false;
}

// Ctrl+F5: the whole song from its start.
void PlaySongFromStart() {
  if (Globals::Track) {
    Globals::TAudioLockGuard lock;
    if (Globals::Sound) Globals::Sound->ResetMIDI();
    Globals::Track->ForceReset();
    Globals::Track->PlayInit();
    Globals::Track->CurrentOrder = -1;
    Globals::Track->NextRow = 0;
    Globals::Track->NextOrder = 0;
    Globals::Track->PatternPlayMode = false;
    Globals::Track->Playing = true;
  }
  Globals::TrackPaused = false;
}

// F5: the info page, starting the song when nothing plays.
void ShowInfoPage() {
  Globals::CurrentPage = 1;
  if (Globals::Track && !Globals::Track->Playing) PlaySongFromStart();
}

struct TProgramKey {
  uint32_t Sym;
  TKeyClass Class;
  void (*Action)();
};

// The program-wide keys built so far; the rest of the table (pages, screen, zoom, channel mutes)
// joins with the pages they lead to.
constexpr std::array<TProgramKey, 8> ProgramKeys{{
    {F(5), TKeyClass::Plain, ShowInfoPage},
    {F(5), TKeyClass::Ctrl, PlaySongFromStart},
    {F(6), TKeyClass::Plain, Globals::DoPlayPattern},
    {F(6), TKeyClass::Shift, Globals::DoPlayAtOrder},
    {F(6), TKeyClass::Ctrl, Globals::DoPlayPatternAt},
    {F(7), TKeyClass::Plain, Globals::DoPlayAt},
    {F(8), TKeyClass::Plain, StopPlayback},
    {F(8), TKeyClass::Shift, Globals::DoPauseToggle},
}};

// Keys that act whatever is open (dialogs and menus included).
constexpr std::array<TProgramKey, 3> AlwaysKeys{{
    {'d', TKeyClass::Ctrl, Globals::ToggleFullscreen},
    {'q', TKeyClass::Ctrl, RequestQuit},
    {ksReturn, TKeyClass::Alt, Globals::ToggleFullscreen},
}};

template <size_t N>
bool Dispatch(const std::array<TProgramKey, N>& Table, const TKeySym& Key) {
  const TKeyClass cls = KeyClass(Key.Modifiers);
  for (const TProgramKey& row : Table)
    if (row.Sym == Key.Sym && row.Class == cls) {
      row.Action();
      return true;
    }
  return false;
}

// The keys a page leaves: octave and instrument on the keypad.
void FallbackKey(const TKeySym& Key) {
  const TKeyClass cls = KeyClass(Key.Modifiers);
  TEditorPosition& p = Globals::EditorPosition;
  if (Key.Sym == ksKeypadDivide && cls == TKeyClass::Plain) p.Octave = p.Octave <= 0 ? 9 : p.Octave - 1;
  if (Key.Sym == ksKeypadDivide && cls == TKeyClass::Shift) p.Instrument = p.Instrument <= 0 ? 255 : p.Instrument - 1;
  if (Key.Sym == ksKeypadMultiply && cls == TKeyClass::Plain) p.Octave = p.Octave >= 9 ? 0 : p.Octave + 1;
  if (Key.Sym == ksKeypadMultiply && cls == TKeyClass::Shift) p.Instrument = p.Instrument >= 255 ? 0 : p.Instrument + 1;
}

}  // namespace

bool HandleProgramKey(const TKeySym& Key) {
  if (Key.Sym <= 42) return false;
  return Dispatch(ProgramKeys, Key);
}

void RequestQuit() { Globals::TerminateTracker = true; }

void HandleKeyPress(PKeySym Key) {
  if (Key == nullptr) return;
  Globals::DoRedraw = true;
  if (!Key->IsMIDI) {
    if (Dispatch(AlwaysKeys, *Key)) return;
    if (HandleProgramKey(*Key)) return;
  }
  const TPageEntry* page = PageEntry(Globals::CurrentPage);
  const bool used = page != nullptr && page->HandleKey != nullptr && page->HandleKey(Key);
  if (!used && !Key->IsMIDI) FallbackKey(*Key);
  Globals::DoRedraw = true;
}

void HandleMouse(int32_t X, int32_t Y, int32_t) {
  if (!Globals::MouseActive) return;
  Globals::ZoomX = float(X);
  Globals::ZoomY = float(Y);
  MainOldMouseX = X;
  MainOldMouseY = Y;
}

void MainCoreResize(int32_t Width, int32_t Height) {
  Globals::Screen.Width = Width;
  Globals::Screen.Height = Height;
  Globals::WorkScreen = Globals::Screen;
  Globals::ResizeWindow(Width, Height);
  Globals::DoRedraw = true;
}

void MainCoreSetMousePosition(int32_t X, int32_t Y) {
  const TScreen& work = Globals::WorkScreen;
  if (work.Width == 0 || work.Height == 0) return;
  const int32_t mx = int32_t(int64_t(X) * Globals::MainScreen.Width / work.Width);
  const int32_t my = int32_t(int64_t(Y) * Globals::MainScreen.Height / work.Height);
  if (mx == Globals::Mouse.X && my == Globals::Mouse.Y) return;
  Globals::Mouse.X = mx;
  Globals::Mouse.Y = my;
  HandleMouse(mx, my, Globals::Mouse.Button);
  Globals::DoRedraw = true;
}

void MainCoreSetMouseButton(int32_t Button) {
  if (Button == Globals::Mouse.Button) return;
  Globals::Mouse.Button = Button;
  HandleMouse(Globals::Mouse.X, Globals::Mouse.Y, Button);
  Globals::DoRedraw = true;
}

}  // namespace MainCore
