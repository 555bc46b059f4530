// Key and mouse dispatch: who gets a key or mouse event, in a fixed order. Modal things first
// (dialogs, then the classic, top and popup menus), then the program-wide keys, then the page shown,
// and last the keys a page leaves (the classic menu on Escape, octave and instrument on the keypad).
// The window's size and the mouse reach the program here and become text-screen pixels.

#include <algorithm>
#include <cstdio>

#include "Internal/Toolkit/CustomMenu.h"
#include "Internal/Toolkit/CustomPopupMenu.h"
#include "Internal/Toolkit/CustomTopMenu.h"
#include "Internal/Toolkit/Dialog.h"
#include "Internal/State/GlobalStrings.h"
#include "Internal/State/DirCache.h"
#include "Internal/State/Globals.h"
#include "Main/MainCore.h"
#include "Pages/PageInstrumentList.h"
#include "Pages/PageSampleList.h"
#include "Pages/PageSettings.h"
#include "Pages/PageVariables.h"

namespace MainCore {

using namespace CPAL;

// Only the three masks count, so other modifier bits do not stop a match. Alt together with Ctrl
// or Shift gives Other, a class no row of ProgramKeyTable has, so such a key passes the table by
// and reaches the menus or the page.
TKeyClass KeyClass(uint32_t Modifiers) {
  const bool shift = Modifiers & ModShift, ctrl = Modifiers & ModCtrl, alt = Modifiers & ModAltMetaMode;
  if (alt) return ctrl || shift ? TKeyClass::Other : TKeyClass::Alt;
  if (ctrl) return shift ? TKeyClass::CtrlShift : TKeyClass::Ctrl;
  return shift ? TKeyClass::Shift : TKeyClass::Plain;
}

namespace {

// N counts from 1 as on the keyboard, so KeysF(1) is ksF1 itself. It relies on the function key
// symbols being consecutive.
constexpr uint32_t KeysF(int N) { return ksF1 + uint32_t(N) - 1; }

void KeysFlash(const std::string& Text) { Globals::ShowFlash(Text, 1000); }

// ---- the window's size: the window gets the content size the screen records ask for.

void KeysSetWindowSize(int32_t Width, int32_t Height) {
  Platform::TShell* shell = Globals::ProgramShell;
  if (shell == nullptr) return;
  int32_t x = 0, y = 0;
  // The geometry call below sets place and size together, so the present place is read first and
  // goes back unchanged where nothing has to move.
  shell->ProgramGetWindowPosition(x, y);
  const int32_t width = std::clamp(Width, Globals::MinWindowSize, Globals::MaxWindowSize);
  const int32_t height = std::clamp(Height, Globals::MinWindowSize, Globals::MaxWindowSize);
  // A window that fits the screen is moved onto it where it would reach past its edge.
  Platform::TShellRect desk;
  if (shell->ProgramGetDesktopArea(desk)) {
    // With a desktop from 0 to 1920, a window 800 wide at x = 1500 moves to 1120. The test also
    // keeps the bounds of std::clamp in order: for a window wider than the desktop the upper bound
    // would lie below the lower one, which std::clamp does not allow. Such a window keeps its
    // place.
    if (width <= desk.Width) x = std::clamp(x, desk.X, desk.X + desk.Width - width);
    if (height <= desk.Height) y = std::clamp(y, desk.Y, desk.Y + desk.Height - height);
  }
  shell->ProgramSetWindowGeometry(x, y, width, height);
}

// Takes its size from Globals::Screen, so callers must store the new size there first. The
// clamping in KeysSetWindowSize is not written back to the record here.
void ProgramCorrectSize() { KeysSetWindowSize(Globals::Screen.Width, Globals::Screen.Height); }
void ProgramResetSize() { KeysSetWindowSize(Globals::MasterScreen.Width, Globals::MasterScreen.Height); }

// The window takes the master screen's aspect, keeping its shorter side.
void KeysCorrectAspect() {
  TScreen& s = Globals::Screen;
  const TScreen& master = Globals::MasterScreen;
  // Either master side may become the divisor below, so both must be above zero.
  if (master.Width <= 0 || master.Height <= 0) return;
  // With a master of 640 by 400, a window of 1000 by 800 keeps its height and becomes 1280 wide,
  // while one of 600 by 900 keeps its width and becomes 375 high. Equal sides keep the height. The
  // product is taken in 64 bits so that it cannot overflow.
  if (s.Width < s.Height) s.Height = int32_t(int64_t(s.Width) * master.Height / master.Width);
  else s.Width = int32_t(int64_t(master.Width) * s.Height / master.Height);
  // A value for the meantime: LayoutScreen works MainScreen out anew on every Draw.
  Globals::MainScreen = s;
  ProgramCorrectSize();
}

void KeysScale(float Step) {
  // LayoutScreen reads ScreenScale in adaptive mode only, so in the other modes a step would show
  // nothing.
  if (!Globals::AdaptiveMode) {
    KeysFlash("No scale change possible. Adaptive mode is not active.");
    return;
  }
  Globals::SetScreenScale(Globals::ScreenScale + Step);
  char text[32];
  // The scale is read back after SetScreenScale, so the message shows the value in force rather
  // than the one asked for.
  std::snprintf(text, sizeof text, "%.2f", double(Globals::ScreenScale));
  KeysFlash(std::string("Text mode scale: ") + text);
}
void KeysScaleUp() { KeysScale(0.25f); }
void KeysScaleDown() { KeysScale(-0.25f); }

void KeysResetZoom() {
  // Only the destination is set. AdvanceEffects notices the difference and eases ZoomFactor
  // towards it over 1000 ticks.
  Globals::DestZoomFactor = 0;
  KeysFlash("Zoom factor reseted");
}

void KeysSizeCorrected() {
  KeysCorrectAspect();
  KeysFlash("Size corrected");
}

void KeysSizeDoubled() {
  // Capped at the largest window, so that repeated doubling cannot overflow.
  TScreen& s = Globals::Screen;
  int32_t width = std::min(s.Width * 2, Globals::MaxWindowSize), height = std::min(s.Height * 2, Globals::MaxWindowSize);
  // The doubled window stays on the screen: where it would not fit, it takes the largest size of
  // its shape that does.
  Platform::TShellRect desk;
  // The order of the tests matters: desk is read only after ProgramGetDesktopArea has filled it.
  // Without a shell, or without a usable desktop size, the doubled size counts as fitting.
  const bool fits = Globals::ProgramShell == nullptr || !Globals::ProgramShell->ProgramGetDesktopArea(desk) ||
                    desk.Width < 1 || desk.Height < 1 || (width <= desk.Width && height <= desk.Height);
  if (!fits) {
    // The smaller ratio keeps both sides within the desktop. A doubled size of 2560 by 2400 on a
    // desktop of 1920 by 1200 gives ratios of 0.75 and 0.5, so the window becomes 1280 by 1200.
    // The minimum size still wins over the desktop.
    const double scale = std::min(double(desk.Width) / width, double(desk.Height) / height);
    width = std::max(int32_t(width * scale), Globals::MinWindowSize);
    height = std::max(int32_t(height * scale), Globals::MinWindowSize);
  }
  // Only the size changes; Value is carried over. Screen must hold the new size before
  // ProgramCorrectSize runs, because that reads it from there.
  Globals::MainScreen = {width, height, s.Value};
  s = Globals::MainScreen;
  ProgramCorrectSize();
  KeysFlash(fits ? "Size doubled" : "Size as large as the screen allows");
}

void KeysToggleStartEndEffects() {
  Globals::DoStartEndEffects = !Globals::DoStartEndEffects;
  KeysFlash(Globals::DoStartEndEffects ? "Start end effects are now enabled" : "Start end effects are now disabled");
}

void KeysToggleFBOInterpolation() {
  Globals::DoFBOTextureInterpolation = !Globals::DoFBOTextureInterpolation;
  KeysFlash(Globals::DoFBOTextureInterpolation ? "FBO texture interpolation is now enabled"
                                               : "FBO texture interpolation is now disabled");
  Globals::ApplyScreenFrameFiltering();
}

void KeysToggleHighResolutionFont() {
  Globals::SetHighResolutionFont(!Globals::UseHighResolutionFont);
  PageSettings::UpdatePageSettingsFontToggle();
  // The message follows what came of the request, not the request itself: the setting can be on
  // while the atlas is not an array, and then the old font stays in use.
  if (Globals::SpriteAtlasIsArray) KeysFlash("High resolution font is now enabled");
  else if (Globals::UseHighResolutionFont) KeysFlash("High resolution font is not to be had here, staying oldschool");
  else KeysFlash("High resolution font is now disabled");
}

void KeysToggleResizeMode() {
  // LayoutScreen tests AdaptiveMode before ResizeMode, so a change made here would have no effect
  // on the layout.
  if (Globals::AdaptiveMode) {
    KeysFlash("No resize mode change possible. Adaptive mode is active.");
    return;
  }
  Globals::ResizeMode = !Globals::ResizeMode;
  if (Globals::ResizeMode) {
    KeysFlash("Resize mode: Resize");
    if (IsFullScreen) return;
    TScreen& s = Globals::Screen;
    // The lower limit of 1 keeps the remainders and divisions below from dividing by zero when no
    // font size is set.
    const int32_t fw = std::max(GlobalData::FontWidth, 1), fh = std::max(GlobalData::FontHeight, 1);
    // The window shrinks to whole character cells, so that no strip is left over at the edges.
    // With a font of 8 by 16, 1003 by 620 becomes 1000 by 608.
    if (s.Width % fw != 0 || s.Height % fh != 0) {
      s.Width = s.Width / fw * fw;
      s.Height = s.Height / fh * fh;
      ProgramCorrectSize();
    }
  } else {
    KeysFlash("Resize mode: Rescale");
    // In this mode LayoutScreen scales the master screen evenly and centres it, so a window of
    // another shape would show empty margins. Taking the master's aspect removes them.
    if (!IsFullScreen) KeysCorrectAspect();
  }
}

void KeysResetSize() {
  Globals::Screen = Globals::MasterScreen;
  ProgramResetSize();
  KeysFlash("Size reseted");
}

void KeysToggleTextureInterpolation() {
  Globals::DoTextureInterpolation = !Globals::DoTextureInterpolation;
  KeysFlash(Globals::DoTextureInterpolation ? "Texture interpolation is now enabled"
                                            : "Texture interpolation is now disabled");
  Globals::ApplyTextureFiltering();
}

void KeysReset3DRotation() {
  // AdvanceEffects does the turning back, over 1000 ticks and by the square of the time left: an
  // angle of 40 is down to 10 when half the time is gone. It clears the flag at the end.
  Globals::DoReset3DRotation = true;
  Globals::DoAutomatic3DRotation = false;
  KeysFlash("3D rotation reseted");
}

void KeysToggleAutomatic3DRotation() {
  Globals::DoAutomatic3DRotation = !Globals::DoAutomatic3DRotation;
  if (Globals::DoAutomatic3DRotation) {
    // A pending reset must go, since AdvanceEffects switches the automatic rotation off again for
    // as long as DoReset3DRotation is set.
    Globals::DoReset3DRotation = false;
    KeysFlash("Automatic 3D rotation is now enabled");
  } else {
    KeysFlash("Automatic 3D rotation is now disabled");
    Globals::DoReset3DRotation = true;
  }
}

// ---- song speed and global volume, under the audio lock

void KeysSpeed(int32_t Step) {
  if (!Globals::Track) return;
  int32_t speed = 0;
  {
    // The lock covers just the change and the copy of the result; the message is built after it is
    // released, so the audio side is not held up by it.
    Globals::TAudioLockGuard lock;
    TEngineTrack& t = *Globals::Track;
    // With the steps of one used here the speed stays within 1 to 255. At either end nothing
    // changes, but the message still shows the value.
    if ((Step < 0 && t.Speed > 1) || (Step > 0 && t.Speed < 255)) t.Speed += Step;
    speed = t.Speed;
  }
  KeysFlash("Speed set to " + std::to_string(speed) + " frames per row");
}
void KeysSpeedDown() { KeysSpeed(-1); }
void KeysSpeedUp() { KeysSpeed(1); }

void KeysGlobalVolume(int32_t Step) {
  if (!Globals::Track) return;
  int32_t volume = 0;
  {
    Globals::TAudioLockGuard lock;
    TEngineTrack& t = *Globals::Track;
    t.GlobalVolume = t.GlobalVolume + Step;
    if (t.GlobalVolume < 0) t.GlobalVolume = 0;
    // The top of the range is 256, not 255: 254 and a step of 2 gives 256, and a further step
    // gives 258, which comes back to 256. The message halves the value, so full volume reads as
    // 128.
    if (t.GlobalVolume > 255) t.GlobalVolume = 256;
    volume = t.GlobalVolume;
  }
  KeysFlash("Global volume set to " + std::to_string(volume / 2));
}
void KeysGlobalVolumeDown() { KeysGlobalVolume(-2); }
void KeysGlobalVolumeUp() { KeysGlobalVolume(2); }

// The channel is a template argument because a table row holds a function without parameters; each
// instantiation is one such function.
template <int Channel>
void KeysToggleMute() {
  // Channel counts from 1 as the keys do, while the toggle takes an index from 0. Keys beyond the
  // number of channels that can be muted do nothing.
  if (Globals::ChannelMuteCount(false) >= Channel) Globals::ToggleChannelMute(Channel - 1, false);
}

// ---- pages

template <TPageNumber Page>
void KeysShowPage() {
  EnterPage(Page);
}

// Shift+F4 steps through the instrument pages of the OPL3 instruments.
void KeysShowOPL3InstrumentPage() {
  const int32_t page = Globals::CurrentPage;
  // The cycle runs from the extended OPL3 page to the LDS page, then to the instrument list and
  // round again. From any other page it starts at the extended OPL3 page.
  ShowPage(page == pnInstrumentExtendedOPL3 ? pnInstrumentLDS
                                              : page == pnInstrumentLDS ? pnInstrumentList : pnInstrumentExtendedOPL3);
}

// F3 on the sample list switches its sub-pages.
void KeysShowSampleList() {
  // The flip needs a page number of 0 or 1. It happens only when the list is already shown, so
  // coming from another page brings back the sub-page used last. The row for this key has no
  // ElsePage, since the key must act on the page itself.
  if (Globals::CurrentPage == pnSampleList)
    PageSampleList::PageSampleListPageNr = 1 - PageSampleList::PageSampleListPageNr;
  EnterPage(pnSampleList);
}

// ---- keys that act whatever is open

void KeysRebuildGUI() {
  Globals::InitGUIEngine(true);
  // The cache is emptied before the load pages refill, so that their lists are not built from its
  // old contents.
  DirCache::ClearDirCache();
  for (const int32_t number : {pnLoadModule, pnLoadSample, pnLoadInstrument})
    if (const TPageEntry* page = PageEntry(number); page->RefillPage != nullptr) page->RefillPage(true);
}

void KeysToggleMouse() {
  Globals::MouseActive = !Globals::MouseActive;
  // Button 0 stands for no button held. After switching off, HandleMouse returns at once; after
  // switching on, it takes up the position that was still being tracked meanwhile.
  HandleMouse(Globals::Mouse.X, Globals::Mouse.Y, 0);
}

constexpr TKeyClass Plain = TKeyClass::Plain, Shift = TKeyClass::Shift, Ctrl = TKeyClass::Ctrl,
                    CtrlShift = TKeyClass::CtrlShift, Alt = TKeyClass::Alt;
constexpr TKeyReach Always = TKeyReach::Always, Free = TKeyReach::Free;

// Each row gives the key symbol, the modifier class, the reach, whether it acts in a window only,
// the page that gets the key instead (-1 for none) and the action. KeysDispatch stops at the first
// row that fits, so a second row with the same symbol, class and reach would never run. Letters
// are listed in lower case, also with Shift.
constexpr TProgramKey ProgramKeyTable[] = {
    // Before dialogs and menus.
    {'d', Ctrl, Always, false, -1, Globals::ToggleFullscreen},
    {'e', Ctrl, Always, false, -1, KeysRebuildGUI},
    {'m', Ctrl, Always, false, -1, KeysToggleMouse},
    {'q', Ctrl, Always, false, -1, RequestQuit},
    {ksReturn, Alt, Always, false, -1, Globals::ToggleFullscreen},
    // Screen, zoom and rotation.
    {'+', CtrlShift, Free, false, -1, KeysScaleUp},
    {'=', CtrlShift, Free, false, -1, KeysScaleUp},
    {ksKeypadPlus, CtrlShift, Free, false, -1, KeysScaleUp},
    {'-', CtrlShift, Free, false, -1, KeysScaleDown},
    {ksKeypadMinus, CtrlShift, Free, false, -1, KeysScaleDown},
    {'a', CtrlShift, Free, false, -1, KeysResetZoom},
    {'c', CtrlShift, Free, true, -1, KeysSizeCorrected},
    {'d', CtrlShift, Free, true, -1, KeysSizeDoubled},
    {'e', CtrlShift, Free, false, -1, KeysToggleStartEndEffects},
    {'f', CtrlShift, Free, false, -1, KeysToggleFBOInterpolation},
    {'h', CtrlShift, Free, false, -1, KeysToggleHighResolutionFont},
    {'r', CtrlShift, Free, false, -1, KeysToggleResizeMode},
    {'s', CtrlShift, Free, false, -1, KeysResetSize},
    {'t', CtrlShift, Free, false, -1, KeysToggleTextureInterpolation},
    {'v', CtrlShift, Free, false, -1, Globals::ToggleHeaderMeter},
    {'x', CtrlShift, Free, false, -1, KeysReset3DRotation},
    {'y', CtrlShift, Free, false, -1, KeysToggleAutomatic3DRotation},
    // Song.
    {'g', Ctrl, Free, false, -1, Dialog::ShowReloadSamplesDialog},
    {'i', Ctrl, Free, false, -1, CustomMenu::ReinitSoundcard},
    {'n', Ctrl, Free, false, -1, CustomMenu::ShowNewSong},
    {'p', Ctrl, Free, false, -1, Dialog::ShowTrackDurationDialog},
    {'s', Ctrl, Free, false, -1, CustomMenu::SaveCurrent},
    {ksKeypadDivide, Ctrl, Free, false, -1, KeysSpeedDown},
    {ksKeypadDivide, Alt, Free, false, -1, KeysGlobalVolumeDown},
    {ksKeypadMultiply, Ctrl, Free, false, -1, KeysSpeedUp},
    {ksKeypadMultiply, Alt, Free, false, -1, KeysGlobalVolumeUp},
    {KeysF(1), Alt, Free, false, -1, KeysToggleMute<1>},
    {KeysF(2), Alt, Free, false, -1, KeysToggleMute<2>},
    {KeysF(3), Alt, Free, false, -1, KeysToggleMute<3>},
    {KeysF(4), Alt, Free, false, -1, KeysToggleMute<4>},
    {KeysF(5), Alt, Free, false, -1, KeysToggleMute<5>},
    {KeysF(6), Alt, Free, false, -1, KeysToggleMute<6>},
    {KeysF(7), Alt, Free, false, -1, KeysToggleMute<7>},
    {KeysF(8), Alt, Free, false, -1, KeysToggleMute<8>},
    // Pages and transport.
    {KeysF(1), Plain, Free, false, pnHelp, KeysShowPage<pnHelp>},
    {KeysF(1), Shift, Free, false, pnMIDIScreen, KeysShowPage<pnMIDIScreen>},
    {KeysF(1), Ctrl, Free, false, pnAbout, KeysShowPage<pnAbout>},
    {KeysF(2), Plain, Free, false, pnPatternEditor, KeysShowPage<pnPatternEditor>},
    {KeysF(3), Plain, Free, false, -1, KeysShowSampleList},
    {KeysF(3), Shift, Free, false, -1, KeysShowPage<pnSampleEditor>},
    {KeysF(3), Ctrl, Free, false, pnLoadSample, KeysShowPage<pnLoadSample>},
    {KeysF(4), Plain, Free, false, -1, KeysShowPage<pnInstrumentList>},
    {KeysF(4), Shift, Free, false, -1, KeysShowOPL3InstrumentPage},
    {KeysF(4), Ctrl, Free, false, pnLoadInstrument, KeysShowPage<pnLoadInstrument>},
    {KeysF(5), Plain, Free, false, -1, CustomMenu::ShowInfoPage},
    {KeysF(5), Shift, Free, false, pnSettings, KeysShowPage<pnSettings>},
    {KeysF(5), Ctrl, Free, false, -1, Globals::DoPlaySong},
    {KeysF(6), Plain, Free, false, -1, Globals::DoPlayPattern},
    {KeysF(6), Shift, Free, false, -1, Globals::DoPlayAtOrder},
    {KeysF(6), Ctrl, Free, false, -1, Globals::DoPlayPatternAt},
    {KeysF(7), Plain, Free, false, -1, Globals::DoPlayAt},
    {KeysF(8), Plain, Free, false, -1, Globals::DoStopPlayback},
    {KeysF(8), Shift, Free, false, -1, Globals::DoPauseToggle},
    {KeysF(9), Plain, Free, false, pnLoadModule, KeysShowPage<pnLoadModule>},
    {KeysF(9), Shift, Free, false, pnMessageEditor, KeysShowPage<pnMessageEditor>},
    {KeysF(9), Ctrl, Free, false, pnModularEditor, KeysShowPage<pnModularEditor>},
    {KeysF(10), Plain, Free, false, pnSaveModule, KeysShowPage<pnSaveModule>},
    {KeysF(10), Shift, Free, false, pnExportModule, KeysShowPage<pnExportModule>},
    {KeysF(11), Plain, Free, false, pnOrderEditor, KeysShowPage<pnOrderEditor>},
    {KeysF(11), Ctrl, Free, false, -1, KeysShowPage<pnSystemInfo>},
    {KeysF(12), Plain, Free, false, -1, ::PageVariables::PageVariablesF12},
    {KeysF(12), Ctrl, Free, false, pnPalette, KeysShowPage<pnPalette>},
};

// The row of Reach that Key matches, when it acts; else the key goes on.
bool KeysDispatch(const TKeySym& Key, TKeyReach Reach) {
  const TKeyClass cls = KeyClass(Key.Modifiers);
  for (const TProgramKey& row : ProgramKeyTable) {
    // The class must match exactly: Ctrl+Shift+S finds the row that resets the size and never the
    // Ctrl+S row that saves.
    if (row.Reach != Reach || row.Sym != Key.Sym || row.Class != cls) continue;
    // On its own page the key is left to the page: F2 in the pattern editor goes on to that page's
    // key handler instead of entering the page again.
    if (row.ElsePage >= 0 && Globals::CurrentPage == row.ElsePage) return false;
    // In full screen a window-only key does nothing but still counts as used, so it does not reach
    // the page as something else.
    if (!(row.WindowOnly && IsFullScreen)) row.Action();
    return true;
  }
  return false;
}

// The keys a page leaves: the menus on Escape, octave and instrument on the keypad.
void KeysFallback(const TKeySym& Key) {
  const TKeyClass cls = KeyClass(Key.Modifiers);
  if (Key.Sym == ksEscape && cls == TKeyClass::Plain && CustomMenu::MenuCount == 0) CustomMenu::ShowMainMenu();
  if (Key.Sym == ksEscape && cls == TKeyClass::Shift) {
    // HandleKeyPress offers keys to the classic menu before the top menu, so an open classic menu
    // would take the keys meant for the top menu.
    CustomMenu::MenuCount = 0;
    CustomTopMenu::ShowTopMainMenu();
  }
  TEditorPosition& p = Globals::EditorPosition;
  // Octave wraps within 0 to 9 and instrument within 0 to 255: one step down from octave 0 gives
  // 9. With Ctrl or Alt the same two keys are rows of ProgramKeyTable for speed and volume and do
  // not get this far.
  if (Key.Sym == ksKeypadDivide && cls == TKeyClass::Plain) p.Octave = p.Octave <= 0 ? 9 : p.Octave - 1;
  if (Key.Sym == ksKeypadDivide && cls == TKeyClass::Shift) p.Instrument = p.Instrument <= 0 ? 255 : p.Instrument - 1;
  if (Key.Sym == ksKeypadMultiply && cls == TKeyClass::Plain) p.Octave = p.Octave >= 9 ? 0 : p.Octave + 1;
  if (Key.Sym == ksKeypadMultiply && cls == TKeyClass::Shift) p.Instrument = p.Instrument >= 255 ? 0 : p.Instrument + 1;
}

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const TProgramKey> ProgramKeys() { return ProgramKeyTable; }

void RequestQuit() { Dialog::ShowQuitDialog(); }

void HandleKeyPress(PKeySym Key) {
  if (Key == nullptr) return;
  Globals::DoRedraw = true;
  // MIDI events go straight to the page shown, even while a dialog or menu is open, and never
  // trigger program keys or the fallback.
  if (!Key->IsMIDI) {
    if (KeysDispatch(*Key, TKeyReach::Always)) return;
    if (Dialog::DialogCount > 0) {
      Dialog::DialogHandleKeyPress(Key);
      return;
    }
    if (CustomMenu::MenuCount > 0) {
      CustomMenu::MenuHandleKeyPress(Key);
      return;
    }
    if (CustomTopMenu::TopMenuActive || CustomTopMenu::TopMenuVisible || CustomTopMenu::TopMenuCount > 0) {
      CustomTopMenu::TopMenuHandleKeyPress(Key);
      return;
    }
    if (CustomPopupMenu::PopupMenuActive || CustomPopupMenu::PopupMenuCount > 0) {
      CustomPopupMenu::PopupMenuHandleKeyPress(Key);
      return;
    }
    // The Free rows are tried only for symbols above 42, the code of '*'. Their lowest character
    // is '+' with 43; a Free row for a symbol of 42 or less, such as the space bar, would never
    // act.
    if (Key->Sym > 42 && KeysDispatch(*Key, TKeyReach::Free)) return;
  }
  const TPageEntry* page = PageEntry(Globals::CurrentPage);
  // A page without a key handler counts as not having used the key, so Escape and the keypad still
  // work there.
  const bool used = page != nullptr && page->HandleKey != nullptr && page->HandleKey(Key);
  if (!used && !Key->IsMIDI) KeysFallback(*Key);
  // Asked for a second time because Draw clears the flag: if a handler had a frame drawn while it
  // ran, its last changes would otherwise wait for another reason to redraw.
  Globals::DoRedraw = true;
}

void HandleMouse(int32_t X, int32_t Y, int32_t Button) {
  if (!Globals::MouseActive) return;
  Globals::ZoomX = float(X);
  Globals::ZoomY = float(Y);
  // The Ctrl gestures come before dialogs and menus, so the view can be turned and zoomed while
  // those are open. Ctrl with no button held falls through to the ordinary handling.
  if (GetModState() & ModCtrl) {
    switch (Button) {
      case 1:
        // A reset still running would overwrite the angles in the next AdvanceEffects and undo the
        // drag.
        Globals::DoReset3DRotation = false;
        // The angles change by one unit for each pixel moved since the last event: from x = 100 to
        // 130 adds 30. Storing the position afterwards makes the next event count from here.
        Globals::RotationGradX += float(X - MainOldMouseX);
        Globals::RotationGradY += float(Y - MainOldMouseY);
        Globals::TrimAngle(Globals::RotationGradX);
        Globals::TrimAngle(Globals::RotationGradY);
        MainOldMouseX = X;
        MainOldMouseY = Y;
        return;
      case 2:
        Globals::DestZoomFactor = 0;
        return;
      case 3:
        Globals::DoAutomatic3DRotation = false;
        Globals::DoReset3DRotation = true;
        MainOldMouseX = X;
        MainOldMouseY = Y;
        return;
      case 4:
      case 5:
        // Buttons 4 and 5 step the destination by a tenth within 0 to 1, and AdvanceEffects eases
        // the visible zoom after it.
        Globals::DestZoomFactor = std::clamp(Globals::DestZoomFactor + (Button == 4 ? 0.1f : -0.1f), 0.0f, 1.0f);
        return;
      default:
        break;
    }
  }
  // Kept up to date on ordinary events too, so that a Ctrl drag starts from where the pointer is
  // and the picture does not jump.
  MainOldMouseX = X;
  MainOldMouseY = Y;
  if (Dialog::DialogCount > 0) {
    Dialog::DialogHandleMouse(X, Y, Button);
    return;
  }
  if (CustomMenu::MenuCount > 0) {
    CustomMenu::MenuHandleMouse(X, Y, Button);
    return;
  }
  // Noted before the handlers run, because this very event may close the popup. The event still
  // belonged to it and must not reach the page underneath.
  const bool popupWasOpen = CustomPopupMenu::PopupMenuActive || CustomPopupMenu::PopupMenuCount > 0;
  // Both handlers get the event even when nothing is open. The test after them also catches a menu
  // that this event has just opened.
  CustomTopMenu::TopMenuHandleMouse(X, Y, Button);
  CustomPopupMenu::PopupMenuHandleMouse(X, Y, Button);
  if (popupWasOpen || CustomTopMenu::TopMenuActive || CustomTopMenu::TopMenuVisible || CustomTopMenu::TopMenuCount > 0 ||
      CustomPopupMenu::PopupMenuActive || CustomPopupMenu::PopupMenuCount > 0)
    return;
  // A left press in the header meter corner toggles it once; the press held there is the corner's.
  const bool inCorner = Globals::HeaderMeterHit(X / std::max(GlobalData::FontWidth, 1),
                                                Y / std::max(GlobalData::FontHeight, 1));
  // The flag is set by a left press anywhere, so dragging into the corner with the button held
  // does not toggle the meter.
  if (Button == 1 && !HeaderMeterMouseDown) {
    HeaderMeterMouseDown = true;
    if (inCorner) {
      Globals::ToggleHeaderMeter();
      return;
    }
  } else if (Button == 1) {
    // While the button stays down, events in the corner are kept from the page, which would
    // otherwise see a drag whose press it never got.
    if (inCorner) return;
  } else {
    HeaderMeterMouseDown = false;
  }
  const TPageEntry* page = PageEntry(Globals::CurrentPage);
  if (page != nullptr && page->HandleMouse != nullptr) page->HandleMouse(X, Y, Button);
}

void MainCoreResize(int32_t Width, int32_t Height) {
  Globals::Screen.Width = Width;
  Globals::Screen.Height = Height;
  // The size is kept twice and both must agree: LayoutScreen works from RealScreenWidth and
  // RealScreenHeight, while Draw compares the back buffer with Globals::Screen.
  RealScreenWidth = Width;
  RealScreenHeight = Height;
  Globals::ResizeWindow(Width, Height);
  Globals::DoRedraw = true;
}

void MainCoreSetMousePosition(int32_t X, int32_t Y) {
  const TScreen& work = Globals::WorkScreen;
  // Before the first layout the work screen may have no size, and the divisions below would divide
  // by zero.
  if (work.Width == 0 || work.Height == 0) return;
  // This reverses the placing done by LayoutScreen. With an offset of 100, a work screen 1280 wide
  // and a main screen 640 wide, x = 740 becomes 320. Nothing is clamped: a pointer in the left
  // margin at x = 50 gives -25, so handlers must expect values outside the screen.
  const int32_t mx = int32_t(int64_t(X - Globals::ScreenOffsetX) * Globals::MainScreen.Width / work.Width);
  const int32_t my = int32_t(int64_t(Y - Globals::ScreenOffsetY) * Globals::MainScreen.Height / work.Height);
  // On an enlarged picture several window pixels share one screen pixel; moves within it are
  // dropped and cause no redraw.
  if (mx == Globals::Mouse.X && my == Globals::Mouse.Y) return;
  Globals::Mouse.X = mx;
  Globals::Mouse.Y = my;
  HandleMouse(mx, my, Globals::Mouse.Button);
  Globals::DoRedraw = true;
}

void MainCoreSetMouseButton(int32_t Button) {
  // Only a change of button is passed on. It is handled at the position stored last, so a new
  // position has to be set before the button.
  if (Button == Globals::Mouse.Button) return;
  Globals::Mouse.Button = Button;
  HandleMouse(Globals::Mouse.X, Globals::Mouse.Y, Button);
  Globals::DoRedraw = true;
}

}  // namespace MainCore
