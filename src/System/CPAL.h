#pragma once
// The key event layer between the window shell and everything that reacts to input: the one
// record in which every key event and every live MIDI note reaches a handler, the numbering of its
// key symbols and modifier bits, the current modifier state, and the tick, sleep and colour
// packing services that the user interface uses.
//
// Key symbols are the classic SDL 1.2 numbers. Scan codes are the key codes of the Linux input
// interface (KEY_ESC = 1, KEY_1 = 2, ..., KEY_102ND = 86); code that compares a scan code with a
// fixed value subtracts KeyScanCodeOffset first.

#include <cstdint>
#include <functional>

namespace Platform {
class TClock;
struct TShellKey;
}

namespace CPAL {

struct TKeySym {
  bool Pressed = false;   // key press or MIDI note-on
  bool IsMIDI = false;    // the MIDI fields are in use, not a key
  bool IsRepeat = false;  // a press made by keyboard auto-repeat
  uint32_t Modifiers = 0;
  uint32_t Sym = 0;       // with KeyUpFlag for a release; 0 for a key without a symbol
  uint32_t Unicode = 0;   // the first character a press types; 0 for releases
  uint32_t ScanCode = 0;
  int32_t MIDIChannel = 0;
  int32_t MIDIStatus = 0;  // 128 note off, 144 note on, 224 pitch bend
  int32_t MIDINote = 0;    // for a pitch bend: the 14-bit bend value (MIDIValue)
  int32_t MIDIVelocity = 0;

  int32_t MIDIValue() const { return MIDINote; }
  void SetMIDIValue(int32_t Value) { MIDINote = Value; }
};
using PKeySym = TKeySym*;

// Set in Sym for a key release.
constexpr uint32_t KeyUpFlag = 0x40000000;

// Modifier mask bits.
enum TKeyModifier : uint32_t {
  kmLeftShift = 0x0001,
  kmRightShift = 0x0002,
  kmLeftCtrl = 0x0040,
  kmRightCtrl = 0x0080,
  kmLeftAlt = 0x0100,
  kmRightAlt = 0x0200,
  kmLeftMeta = 0x0400,
  kmRightMeta = 0x0800,
  kmNum = 0x1000,   // Num Lock on
  kmCaps = 0x2000,  // Caps Lock on
  kmMode = 0x4000,  // the Fn key
};
// The groups handlers test.
constexpr uint32_t ModShift = kmLeftShift | kmRightShift;
constexpr uint32_t ModCtrl = kmLeftCtrl | kmRightCtrl;
constexpr uint32_t ModAlt = kmLeftAlt | kmRightAlt;
constexpr uint32_t ModMeta = kmLeftMeta | kmRightMeta;
constexpr uint32_t ModAltMetaMode = ModAlt | ModMeta | kmMode;

// The key symbols the system produces or tests. Printable keys use the unshifted US character of
// the key at that position (letters always lower case); digits 48..57 and letters 97..122 are
// their characters.
enum TKeySymbol : uint32_t {
  ksBackspace = 8,
  ksTab = 9,
  ksReturn = 13,
  ksEscape = 27,
  ksSpace = 32,
  ksQuote = 39,
  ksComma = 44,
  ksMinus = 45,
  ksPeriod = 46,
  ksSlash = 47,
  ks0 = 48,
  ksSemicolon = 59,
  ksLess = 60,  // the extra key left of Z on ISO keyboards
  ksEquals = 61,
  ksLeftBracket = 91,
  ksBackslash = 92,
  ksRightBracket = 93,
  ksBackquote = 96,
  ksA = 97,
  ksZ = 122,
  ksDelete = 127,
  ksKeypad0 = 256,  // .. 265 keypad 9
  ksKeypadPeriod = 266,
  ksKeypadDivide = 267,
  ksKeypadMultiply = 268,
  ksKeypadMinus = 269,
  ksKeypadPlus = 270,
  ksKeypadEnter = 271,
  ksKeypadEquals = 272,
  ksUp = 273,
  ksDown = 274,
  ksRight = 275,
  ksLeft = 276,
  ksInsert = 277,
  ksHome = 278,
  ksEnd = 279,
  ksPageUp = 280,
  ksPageDown = 281,
  ksF1 = 282,  // .. 296 F15
  ksF15 = 296,
  ksNumLock = 300,
  ksCapsLock = 301,
  ksScrollLock = 302,
  ksRightShift = 303,
  ksLeftShift = 304,
  ksRightCtrl = 305,
  ksLeftCtrl = 306,
  ksRightAlt = 307,
  ksLeftAlt = 308,
  ksRightMeta = 309,
  ksLeftMeta = 310,
  ksMode = 313,
  ksHelp = 315,
};

// A rectangle of the pixel drawing primitive.
struct TCPALRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
};

// The kind of native window a plug-in editor is handed.
enum TCPALPluginWindowKind : int32_t { cpwkNone = 0, cpwkX11 = 2, cpwkWayland = 3 };

// Current modifier mask; 0 at start.
inline uint32_t ModState = 0;
inline bool IsFullScreen = false;
// Drawable size of the main window in device pixels.
inline int32_t RealScreenWidth = 0;
inline int32_t RealScreenHeight = 0;
// Subtracted from scan codes before they are compared with fixed codes; the shell sets it.
inline int32_t KeyScanCodeOffset = 0;

// Super ticks per second: they are milliseconds.
constexpr int64_t ProgramTimerFrequency = 1000;

// The ticks and the sleep come from this clock (the process's monotonic clock unless a test puts
// another in; null puts the process's clock back).
void SetClock(Platform::TClock* Clock);

// Where finished key records go: the program's key dispatch, set at start-up. Without one, key
// records are dropped.
using TKeyHandler = std::function<bool(PKeySym)>;
void SetKeyHandler(TKeyHandler Handler);

// A key press of the key right of "-", the key left of "1" or the backslash key: the editors enter
// a note-off with it.
bool IsNoteOffKey(const TKeySym* Key);
// Milliseconds, cut to 32 bits.
uint32_t GetTicks();
int64_t GetSuperTicks();
int64_t GetSuperTickFrequency();
int64_t ConvertSuperTicksToMs(int64_t Ticks);
void Delay(uint32_t Milliseconds);
// R + G * 256 + B * 65536 (+ A * 16777216).
constexpr uint32_t MapRGB(uint8_t R, uint8_t G, uint8_t B) { return R + G * 256u + B * 65536u; }
constexpr uint32_t MapRGBA(uint8_t R, uint8_t G, uint8_t B, uint8_t A) { return MapRGB(R, G, B) + A * 16777216u; }
uint32_t GetModState();
// Key entry for shells that report modifier keys as ordinary key events: keeps ModState up to
// date, fills Modifiers and hands the record to the key handler. A release of Num Lock or Caps
// Lock is dropped (false); every other record is delivered (true).
bool ProcessKeySym(TKeySym Key);
// The record of a key event as a window shell delivers it (the modifiers are ProcessKeySym's).
TKeySym MakeShellKeySym(const Platform::TShellKey& Key);
// sin(X) / cos(X) in double precision.
float Tan(float X);

}  // namespace CPAL
