#pragma once
// X11 key events into key records. The window shell hands over what an X key event carries; the
// key symbol comes from the event's keysym through one table, the scan code is the X keycode - 8
// (the Linux input key code), and the modifier state is kept by CPAL::ProcessKeySym from the
// modifier keys' own presses and releases.
//
// The keysym values are those of the X Window System protocol's keysym encoding; no X header is
// needed here.

#include <cstdint>

#include "System/CPAL.h"

namespace CPAL {

struct TX11KeyEvent {
  // The key's keysym without Shift (XLookupKeysym with index 0): the symbol of the key itself.
  uint32_t KeySym = 0;
  uint32_t KeyCode = 0;  // X keycode, 8..255
  // The event's modifier state (the state just before the event).
  uint32_t State = 0;
  bool Pressed = false;
  bool IsRepeat = false;
  // The first character the press types (from the X input method or XLookupString); 0 for none.
  uint32_t Unicode = 0;
};

// X modifier state bits that the core protocol fixes (Mod1..Mod5 depend on the keyboard map).
constexpr uint32_t X11ShiftMask = 1u << 0;
constexpr uint32_t X11LockMask = 1u << 1;
constexpr uint32_t X11ControlMask = 1u << 2;

struct TX11KeyRow {
  uint32_t KeySym;
  uint32_t Sym;
};

// Keysyms of capital letters (0x41..0x5A) name the same keys as the small letters and are looked
// up as those.
inline constexpr TX11KeyRow X11KeyTable[] = {
    // Keys that type characters: the keysym is the character.
    {0x0020, ksSpace}, {0x0027, ksQuote}, {0x002C, ksComma}, {0x002D, ksMinus}, {0x002E, ksPeriod},
    {0x002F, ksSlash}, {0x0030, 48}, {0x0031, 49}, {0x0032, 50}, {0x0033, 51}, {0x0034, 52},
    {0x0035, 53}, {0x0036, 54}, {0x0037, 55}, {0x0038, 56}, {0x0039, 57}, {0x003B, ksSemicolon},
    {0x003C, ksLess}, {0x003D, ksEquals}, {0x005B, ksLeftBracket}, {0x005C, ksBackslash},
    {0x005D, ksRightBracket}, {0x0060, ksBackquote}, {0x0061, 97}, {0x0062, 98}, {0x0063, 99},
    {0x0064, 100}, {0x0065, 101}, {0x0066, 102}, {0x0067, 103}, {0x0068, 104}, {0x0069, 105},
    {0x006A, 106}, {0x006B, 107}, {0x006C, 108}, {0x006D, 109}, {0x006E, 110}, {0x006F, 111},
    {0x0070, 112}, {0x0071, 113}, {0x0072, 114}, {0x0073, 115}, {0x0074, 116}, {0x0075, 117},
    {0x0076, 118}, {0x0077, 119}, {0x0078, 120}, {0x0079, 121}, {0x007A, 122},
    // BackSpace, Tab, Return, Escape, Delete.
    {0xFF08, ksBackspace}, {0xFF09, ksTab}, {0xFF0D, ksReturn}, {0xFF1B, ksEscape}, {0xFFFF, ksDelete},
    // Home, Left, Up, Right, Down, Prior, Next, End, Insert, Help.
    {0xFF50, ksHome}, {0xFF51, ksLeft}, {0xFF52, ksUp}, {0xFF53, ksRight}, {0xFF54, ksDown},
    {0xFF55, ksPageUp}, {0xFF56, ksPageDown}, {0xFF57, ksEnd}, {0xFF63, ksInsert}, {0xFF6A, ksHelp},
    // Keypad digits KP_0..KP_9, and the same keys with Num Lock off (KP_Insert, KP_End, KP_Down,
    // KP_Next, KP_Left, KP_Begin, KP_Right, KP_Home, KP_Up, KP_Prior): a keypad key keeps its
    // symbol whatever Num Lock says.
    {0xFFB0, 256}, {0xFFB1, 257}, {0xFFB2, 258}, {0xFFB3, 259}, {0xFFB4, 260}, {0xFFB5, 261},
    {0xFFB6, 262}, {0xFFB7, 263}, {0xFFB8, 264}, {0xFFB9, 265},
    {0xFF9E, 256}, {0xFF9C, 257}, {0xFF99, 258}, {0xFF9B, 259}, {0xFF96, 260}, {0xFF9D, 261},
    {0xFF98, 262}, {0xFF95, 263}, {0xFF97, 264}, {0xFF9A, 265},
    // KP_Decimal, KP_Delete and KP_Separator (the decimal key of some layouts), KP_Divide,
    // KP_Multiply, KP_Subtract, KP_Add, KP_Enter, KP_Equal.
    {0xFFAE, ksKeypadPeriod}, {0xFF9F, ksKeypadPeriod}, {0xFFAC, ksKeypadPeriod},
    {0xFFAF, ksKeypadDivide}, {0xFFAA, ksKeypadMultiply}, {0xFFAD, ksKeypadMinus},
    {0xFFAB, ksKeypadPlus}, {0xFF8D, ksKeypadEnter}, {0xFFBD, ksKeypadEquals},
    // F1..F15.
    {0xFFBE, 282}, {0xFFBF, 283}, {0xFFC0, 284}, {0xFFC1, 285}, {0xFFC2, 286}, {0xFFC3, 287},
    {0xFFC4, 288}, {0xFFC5, 289}, {0xFFC6, 290}, {0xFFC7, 291}, {0xFFC8, 292}, {0xFFC9, 293},
    {0xFFCA, 294}, {0xFFCB, 295}, {0xFFCC, 296},
    // Num_Lock, Caps_Lock, Scroll_Lock.
    {0xFF7F, ksNumLock}, {0xFFE5, ksCapsLock}, {0xFF14, ksScrollLock},
    // Shift_R, Shift_L, Control_R, Control_L; Alt_R and ISO_Level3_Shift (the right Alt key of
    // most layouts), Alt_L; Meta_R and Super_R, Meta_L and Super_L; Mode_switch.
    {0xFFE2, ksRightShift}, {0xFFE1, ksLeftShift}, {0xFFE4, ksRightCtrl}, {0xFFE3, ksLeftCtrl},
    {0xFFEA, ksRightAlt}, {0xFE03, ksRightAlt}, {0xFFE9, ksLeftAlt},
    {0xFFE8, ksRightMeta}, {0xFFEC, ksRightMeta}, {0xFFE7, ksLeftMeta}, {0xFFEB, ksLeftMeta},
    {0xFF7E, ksMode},
};

// The character keys by position: the scan code and the symbol of the unshifted US character of
// the key there. A key whose keysym has no row above (a letter of another script, a dead key,
// "&" on the digit row of a French layout) takes its symbol from here, so that its bindings still
// work where the same key sits on a US keyboard.
struct TX11PositionRow {
  uint32_t ScanCode;
  uint32_t Sym;
};
inline constexpr TX11PositionRow X11PositionTable[] = {
    {30, 97}, {48, 98}, {46, 99}, {32, 100}, {18, 101}, {33, 102}, {34, 103}, {35, 104}, {23, 105},
    {36, 106}, {37, 107}, {38, 108}, {50, 109}, {49, 110}, {24, 111}, {25, 112}, {16, 113}, {19, 114},
    {31, 115}, {20, 116}, {22, 117}, {47, 118}, {17, 119}, {45, 120}, {21, 121}, {44, 122},
    {11, 48}, {2, 49}, {3, 50}, {4, 51}, {5, 52}, {6, 53}, {7, 54}, {8, 55}, {9, 56}, {10, 57},
    {12, ksMinus}, {13, ksEquals}, {41, ksBackquote}, {26, ksLeftBracket}, {27, ksRightBracket},
    {39, ksSemicolon}, {40, ksQuote}, {43, ksBackslash}, {51, ksComma}, {52, ksPeriod}, {53, ksSlash},
    {86, ksLess},
};

// The key symbol of a keysym; 0 when the table has no row for it.
uint32_t X11KeySymToSym(uint32_t KeySym);
// The Linux input key code of an X keycode; 0 below 8.
uint32_t X11KeyCodeToScanCode(uint32_t KeyCode);

// The symbol of a character key by its scan code; 0 for other keys.
uint32_t X11PositionToSym(uint32_t ScanCode);

// The record of one X key event, before the modifier state is applied: Sym (with KeyUpFlag for a
// release; from the keysym, else from the key's position), Unicode (only for presses), ScanCode,
// Pressed, IsRepeat.
TKeySym MakeX11KeySym(const TX11KeyEvent& Event);

// The shell's entry for every X key press and release: first corrects a modifier state that
// missed a transition (a Shift or Ctrl released, or Caps Lock switched, while another window had
// the keyboard) from the event's state, then CPAL::ProcessKeySym. Its result.
bool ProcessX11Key(const TX11KeyEvent& Event);

}  // namespace CPAL
