/*
 * Builds a key record from an X key event and feeds it to ProcessKeySym. ProcessX11Key aligns
 * ModState with the event's state first, because ProcessKeySym then applies the change made by the
 * key itself.
 */
#include "System/CPALX11.h"

namespace CPAL {

uint32_t X11KeySymToSym(uint32_t KeySym) {
  // For example 0x41 becomes 0x61, which the table maps to 97.
  if (KeySym >= 0x41 && KeySym <= 0x5A) KeySym += 0x20;
  for (const TX11KeyRow& row : X11KeyTable) {
    if (row.KeySym == KeySym) return row.Sym;
  }
  return 0;
}

uint32_t X11PositionToSym(uint32_t ScanCode) {
  for (const TX11PositionRow& row : X11PositionTable) {
    if (row.ScanCode == ScanCode) return row.Sym;
  }
  return 0;
}

uint32_t X11KeyCodeToScanCode(uint32_t KeyCode) { return KeyCode >= 8 ? KeyCode - 8 : 0; }

TKeySym MakeX11KeySym(const TX11KeyEvent& Event) {
  TKeySym key;
  key.Pressed = Event.Pressed;
  key.IsRepeat = Event.IsRepeat;
  key.ScanCode = X11KeyCodeToScanCode(Event.KeyCode);
  key.Sym = X11KeySymToSym(Event.KeySym);
  // Has to come before KeyUpFlag is added, since a flagged Sym is no longer 0.
  if (key.Sym == 0) key.Sym = X11PositionToSym(key.ScanCode);
  if (Event.Pressed) {
    key.Unicode = Event.Unicode;
  } else {
    key.Sym |= KeyUpFlag;
  }
  return key;
}

namespace {

// A modifier group that the X state shows released loses its bits; one shown held but missing
// from ModState gains its left bit.
void SyncGroup(bool Held, uint32_t Group, uint32_t LeftBit) {
  if (!Held) {
    ModState &= ~Group;
  } else if ((ModState & Group) == 0) {
    // The X state doesn't tell left from right, so a right bit already set is kept.
    ModState |= LeftBit;
  }
}

}  // namespace

bool ProcessX11Key(const TX11KeyEvent& Event) {
  SyncGroup((Event.State & X11ShiftMask) != 0, ModShift, kmLeftShift);
  SyncGroup((Event.State & X11ControlMask) != 0, ModCtrl, kmLeftCtrl);
  // The state predates the event: a press switching Caps Lock on clears kmCaps here, and
  // ProcessKeySym then sets it.
  if ((Event.State & X11LockMask) != 0) {
    ModState |= kmCaps;
  } else {
    ModState &= ~kmCaps;
  }
  return ProcessKeySym(MakeX11KeySym(Event));
}

}  // namespace CPAL
