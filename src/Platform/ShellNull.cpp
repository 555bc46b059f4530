/*
 * Plays a scripted event queue into the listener and keeps window, picture and plug-in window
 * state in plain members instead of a window system. The Push methods append to one queue, which
 * ProgramHandleEvents drains in order, but only between ProgramInit, which sets the listener, and
 * ProgramDone or a quit event. Resizes, geometry changes and full screen all update the same
 * window rectangle and report its new size to the listener. Plug-in windows are entries in a
 * table, addressed by index + 1.
 */
#include "Platform/ShellNull.h"

#include <algorithm>

namespace Platform {

namespace {
// A window side is never reported below 16 pixels, nor above what a device can draw.
int32_t ClampSide(int32_t v) { return std::clamp(v, 16, 16384); }
}  // namespace

TShellNull::TShellNull(TClock& Clock, TShellRect Desktop) : Clock(Clock), Desktop(Desktop) {}

void TShellNull::PushKey(const TShellKey& Key) { Events.push_back(Key); }
void TShellNull::PushMouseMove(int32_t X, int32_t Y) { Events.push_back(TMouse{X, Y, {}}); }
// Queues two events at the same spot: for button 1 the codes are 1 in the first, then -1 and 0 in
// the second.
void TShellNull::PushClick(int32_t X, int32_t Y, int32_t Button) {
  Events.push_back(TMouse{X, Y, {Button}});
  Events.push_back(TMouse{X, Y, {-Button, 0}});
}
void TShellNull::PushMouse(int32_t X, int32_t Y, std::vector<int32_t> Buttons) {
  Events.push_back(TMouse{X, Y, std::move(Buttons)});
}
void TShellNull::PushWheel(int32_t X, int32_t Y, int32_t DeltaY) {
  // A positive delta gives 5, -5, 0 and a negative one 4, -4, 0; the size of the delta is ignored,
  // so one call is one wheel step.
  const int32_t b = DeltaY > 0 ? 5 : 4;
  Events.push_back(TMouse{X, Y, DeltaY == 0 ? std::vector<int32_t>{} : std::vector<int32_t>{b, -b, 0}});
}
void TShellNull::PushResize(int32_t Width, int32_t Height) { Events.push_back(TResize{Width, Height}); }
void TShellNull::PushQuit() { Events.push_back(TQuit{}); }
void TShellNull::PushCloseRequest() { Events.push_back(TCloseRequest{}); }

void TShellNull::PushExposed() { Events.push_back(TExposed{}); }

void TShellNull::ProgramPresentPixels(const uint32_t* Pixels, int32_t Width, int32_t Height) {
  if (!Pixels || Width <= 0 || Height <= 0) return;
  // The product is taken in size_t so that large sides do not overflow 32 bits.
  Presented.assign(Pixels, Pixels + size_t(Width) * size_t(Height));
  PresentedWidth = Width;
  PresentedHeight = Height;
}

bool TShellNull::ProgramInit(TShellListener& L, int32_t Width, int32_t Height) {
  Listener = &L;
  // Centred on the desktop: 800 by 600 on 1920 by 1080 lands at 560, 240. A window larger than the
  // desktop gets a negative position.
  Window = {(Desktop.Width - ClampSide(Width)) / 2, (Desktop.Height - ClampSide(Height)) / 2, ClampSide(Width),
            ClampSide(Height)};
  Running = true;
  Listener->Resize(Window.Width, Window.Height);
  return true;
}

bool TShellNull::ProgramDone() {
  PluginWindowDoneAll();
  Running = false;
  Listener = nullptr;
  return true;
}

bool TShellNull::ProgramHandleEvents() {
  // Runs before the queue is looked at, so events the hook pushes are delivered in this same call.
  if (OnHandleEvents) OnHandleEvents();
  while (Running && Listener && !Events.empty()) {
    // Taken off the queue before it is dispatched, because the listener may push further events
    // while handling this one; those are drained by this loop too.
    TEvent e = std::move(Events.front());
    Events.pop_front();
    if (auto* k = std::get_if<TShellKey>(&e)) {
      ModState = k->Modifiers;
      TShellKey key = *k;
      if (!key.Pressed) {
        // The script gives the plain symbol and the release mark is added here: 0x61 released
        // arrives as 0x40000061, with no character.
        key.Sym |= 0x40000000u;
        key.Unicode = 0;
      }
      Listener->KeyPress(key);
    } else if (auto* m = std::get_if<TMouse>(&e)) {
      Listener->MousePosition(m->X, m->Y);
      for (int32_t b : m->Buttons) Listener->MouseButton(b);
    } else if (auto* r = std::get_if<TResize>(&e)) {
      Window.Width = ClampSide(r->Width);
      Window.Height = ClampSide(r->Height);
      Listener->Resize(Window.Width, Window.Height);
    } else if (std::holds_alternative<TCloseRequest>(e)) {
      Listener->CloseRequest();
    } else if (std::holds_alternative<TExposed>(e)) {
      Listener->Exposed();
    } else {
      // What remains is the quit event. It ends the loop, so events queued behind it stay
      // undelivered.
      Running = false;
    }
  }
  return Running;
}

bool TShellNull::ProgramWaitEvents(uint32_t Milliseconds) {
  if (!WaitsForEvents) return false;
  WaitsAsked.push_back(Milliseconds);
  return true;
}

void TShellNull::ProgramDelay(uint32_t Milliseconds) {
  // A fake clock is moved forward at once, so a scripted run spends no real time here.
  if (auto* fake = dynamic_cast<TClockFake*>(&Clock)) fake->Advance(Milliseconds);
  else Clock.Sleep(Milliseconds);
}

bool TShellNull::ProgramGetWindowPosition(int32_t& X, int32_t& Y) {
  if (!Running) return false;
  X = Window.X;
  Y = Window.Y;
  return true;
}

void TShellNull::ProgramSetWindowGeometry(int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  if (!Running) return;
  Window = {X, Y, ClampSide(Width), ClampSide(Height)};
  if (Listener) Listener->Resize(Window.Width, Window.Height);
}

bool TShellNull::ProgramGetDesktopArea(TShellRect& Area) {
  Area = Desktop;
  return true;
}

void TShellNull::SetFullScreen(bool On) {
  if (!Running || On == FullScreen) return;
  FullScreen = On;
  // Saved only on entering; the early return above keeps a repeated request from overwriting the
  // saved rectangle with the desktop's.
  if (On) WindowBeforeFullScreen = Window;
  Window = On ? Desktop : WindowBeforeFullScreen;
  if (Listener) Listener->Resize(Window.Width, Window.Height);
}

int32_t TShellNull::PluginWindowOpen(const std::string& Title, int32_t Width, int32_t Height) {
  TPluginWindow w{true, false, Title, std::max(Width, 1), std::max(Height, 1)};
  return PluginWindowPlace(PluginWindows, w);
}

bool TShellNull::PluginWindowValid(int32_t Handle) {
  return PluginWindowInUse(PluginWindows, Handle);
}

void TShellNull::PluginWindowClose(int32_t Handle) {
  if (!PluginWindowValid(Handle)) return;
  // The entry stays in the table, so its title and size can still be read until PluginWindowPlace
  // gives the handle out again.
  PluginWindows[size_t(Handle) - 1].InUse = false;
  PluginWindows[size_t(Handle) - 1].CloseRequested = true;
}

// True for a handle that was never given out or is already closed, and also for an open window
// whose close was requested; the latter remains valid until PluginWindowClose.
bool TShellNull::PluginWindowIsClosed(int32_t Handle) {
  return !PluginWindowValid(Handle) || PluginWindows[size_t(Handle) - 1].CloseRequested;
}

void TShellNull::PluginWindowSetTitle(int32_t Handle, const std::string& Title) {
  if (PluginWindowValid(Handle)) PluginWindows[size_t(Handle) - 1].Title = Title;
}

void TShellNull::PluginWindowSetSize(int32_t Handle, int32_t Width, int32_t Height) {
  if (!PluginWindowValid(Handle)) return;
  PluginWindows[size_t(Handle) - 1].Width = std::max(Width, 1);
  PluginWindows[size_t(Handle) - 1].Height = std::max(Height, 1);
}

void TShellNull::PluginWindowDoneAll() {
  for (size_t i = 0; i < PluginWindows.size(); ++i) PluginWindowClose(int32_t(i) + 1);
  // Emptying the table makes handles start again at 1, so none from before may be kept.
  PluginWindows.clear();
}

std::string TShellNull::PluginWindowTitle(int32_t Handle) const {
  // Checks only the range, not InUse, so a closed window can still be inspected.
  return Handle >= 1 && size_t(Handle) <= PluginWindows.size() ? PluginWindows[size_t(Handle) - 1].Title : "";
}

std::pair<int32_t, int32_t> TShellNull::PluginWindowSize(int32_t Handle) const {
  if (Handle < 1 || size_t(Handle) > PluginWindows.size()) return {0, 0};
  return {PluginWindows[size_t(Handle) - 1].Width, PluginWindows[size_t(Handle) - 1].Height};
}

void TShellNull::RequestPluginWindowClose(int32_t Handle) {
  if (PluginWindowValid(Handle)) PluginWindows[size_t(Handle) - 1].CloseRequested = true;
}

}  // namespace Platform
