/*
 * Keeps the modifier mask in step with key events and serves ticks and sleeps from a replaceable
 * clock. MakeShellKeySym copies a shell event into a record; ProcessKeySym then updates ModState,
 * stamps the record with it and calls the handler. ModState carries over between events, so they
 * must be passed in the order they happened.
 */
#include "System/CPAL.h"

#include <cmath>

#include "Platform/Clock.h"
#include "Platform/Shell.h"

namespace CPAL {

namespace {

Platform::TClock* TheClock = nullptr;
TKeyHandler KeyHandler;

// Chosen anew on each call, so SetClock takes effect at once; the clock it was given must outlive
// its use here.
Platform::TClock& Clock() { return TheClock != nullptr ? *TheClock : Platform::SystemClock(); }

// The mask bit a modifier key holds down; 0 for every other symbol.
uint32_t ModifierBit(uint32_t Sym) {
  switch (Sym) {
    case ksRightShift: return kmRightShift;
    case ksLeftShift: return kmLeftShift;
    case ksRightCtrl: return kmRightCtrl;
    case ksLeftCtrl: return kmLeftCtrl;
    case ksRightAlt: return kmRightAlt;
    case ksLeftAlt: return kmLeftAlt;
    case ksRightMeta: return kmRightMeta;
    case ksLeftMeta: return kmLeftMeta;
    case ksMode: return kmMode;
    default: return 0;
  }
}

// The mask bit a lock key toggles; 0 for every other symbol.
uint32_t LockBit(uint32_t Sym) {
  if (Sym == ksNumLock) return kmNum;
  if (Sym == ksCapsLock) return kmCaps;
  return 0;
}

}  // namespace

void SetClock(Platform::TClock* Clock) { TheClock = Clock; }

void SetKeyHandler(TKeyHandler Handler) { KeyHandler = std::move(Handler); }

bool IsNoteOffKey(const TKeySym* Key) {
  if (Key == nullptr || !Key->Pressed || Key->IsMIDI) return false;
  // Signed 64-bit, so a scan code below the offset turns negative instead of wrapping. With an
  // offset of 8, code 21 gives 13 and matches.
  const int64_t code = int64_t(Key->ScanCode) - KeyScanCodeOffset;
  return code == 13 || code == 41 || code == 43;
}

// Wraps to 0 after 2^32 ms, about 49.7 days; unsigned subtraction of two values still gives the
// right span across one wrap.
uint32_t GetTicks() { return uint32_t(Clock().Milliseconds()); }

int64_t GetSuperTicks() { return int64_t(Clock().Milliseconds()); }

int64_t GetSuperTickFrequency() { return ProgramTimerFrequency != 0 ? ProgramTimerFrequency : 1; }

int64_t ConvertSuperTicksToMs(int64_t Ticks) {
  if constexpr (ProgramTimerFrequency == 0) return Ticks;
  // Wide enough that no tick count overflows on the way.
  return int64_t(__int128(Ticks) * 1000 / ProgramTimerFrequency);
}

void Delay(uint32_t Milliseconds) { Clock().Sleep(Milliseconds); }

uint32_t GetModState() { return ModState; }

TKeySym MakeShellKeySym(const Platform::TShellKey& Key) {
  TKeySym record;
  record.Pressed = Key.Pressed;
  record.IsRepeat = Key.IsRepeat;
  record.Sym = Key.Sym;
  record.Unicode = Key.Unicode;
  record.ScanCode = Key.ScanCode;
  return record;
}

bool ProcessKeySym(TKeySym Key) {
  const uint32_t sym = Key.Sym & ~KeyUpFlag;
  if (Key.Pressed) {
    // Copied before the key's own bit is added: Left Shift pressed alone reports 0, and the key
    // after it reports 0x0001.
    Key.Modifiers = ModState;
    if (const uint32_t lock = LockBit(sym)) {
      ModState ^= lock;
      Key.Pressed = (ModState & lock) != 0;
      // A lock turned off arrives as a release, with the release bit a handler tests.
      if (!Key.Pressed) {
        Key.Sym = sym | KeyUpFlag;
        Key.Unicode = 0;
      }
      Key.Modifiers = ModState;
    } else {
      ModState |= ModifierBit(sym);
    }
  } else {
    // The press has already reported the toggle, on or off, so the physical release carries no
    // news.
    if (LockBit(sym) != 0) return false;
    ModState &= ~ModifierBit(sym);
    Key.Modifiers = ModState;
  }
  // The handler gets a pointer to this local copy, valid only during the call, and its result is
  // ignored.
  if (KeyHandler) KeyHandler(&Key);
  return true;
}

float Tan(float X) { return float(std::sin(double(X)) / std::cos(double(X))); }

}  // namespace CPAL
