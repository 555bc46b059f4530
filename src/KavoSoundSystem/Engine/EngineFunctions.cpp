// EngineFunctions: unit state, note names and note entry, text, byte order, random numbers,
// integer arithmetic, memory and dynamic libraries. The floating-point routines and the dither
// are in EngineFunctionsFloat.cpp.
#include "Engine/EngineFunctions.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <numbers>
#include <stdexcept>

#include "Platform/DynamicLibrary.h"
#include "Engine/EngineUtils.h"

namespace EngineFunctions {

std::atomic<uint32_t> Rand16Wert{123};
std::atomic<int32_t> KeyboardType{0};

// Storing 123 again restarts the Rand16 sequence, so the draws after each call repeat in the same
// order; the note-entry layout goes back to QWERTY.
void InitEngineFunctions() {
  EngineUtils::AddLog("Initializing functions...");
  Rand16Wert.store(123, std::memory_order_relaxed);
  KeyboardType.store(0, std::memory_order_relaxed);
}

// --- Note names and note entry ----------------------------------------------------------------

namespace {

constexpr const char* SemitoneNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                           "F#", "G-", "G#", "A-", "A#", "B-"};

// One key of the note-entry map; Note -1 marks a key that a layout takes away.
struct TNoteKey {
  uint8_t Key;
  int16_t Note;
  int8_t Octave;  // offset added to the caller's octave; -1 for the special notes (set, not added)
};

constexpr uint8_t KeyFade = 221;
constexpr uint8_t KeyOff = 222;

constexpr TNoteKey NoteKeysQWERTY[] = {
    {'Z', 0, 0},  {'S', 1, 0},  {'X', 2, 0},  {'D', 3, 0},  {'C', 4, 0},  {'V', 5, 0},
    {'G', 6, 0},  {'B', 7, 0},  {'H', 8, 0},  {'N', 9, 0},  {'J', 10, 0}, {'M', 11, 0},
    {'Q', 0, 1},  {'2', 1, 1},  {'W', 2, 1},  {'3', 3, 1},  {'E', 4, 1},  {'R', 5, 1},
    {'5', 6, 1},  {'T', 7, 1},  {'6', 8, 1},  {'Y', 9, 1},  {'7', 10, 1}, {'U', 11, 1},
    {'I', 0, 2},  {'9', 1, 2},  {'O', 2, 2},  {'0', 3, 2},  {'P', 4, 2},
    {'1', enNoteCut, -1}, {KeyFade, enNoteFade, -1}, {KeyOff, enNoteOff, -1},
};
// Differences of the other layouts from QWERTY.
constexpr TNoteKey NoteKeysQWERTZ[] = {{'Y', 0, 0}, {'Z', 9, 1}};
// Q and M need their -1 entries: without them the search would fall through to the QWERTY map,
// where Q plays a C and M a B.
constexpr TNoteKey NoteKeysAZERTY[] = {{'W', 0, 0},  {'Z', 2, 1},  {'A', 0, 1},
                                       {'K', 11, 0}, {'Q', -1, 0}, {'M', -1, 0}};

template <size_t N>
const TNoteKey* FindKey(const TNoteKey (&keys)[N], uint8_t key) {
  for (const TNoteKey& k : keys) {
    if (k.Key == key) return &k;
  }
  return nullptr;
}

// Note must lie in 1..120, which keeps the octave to one digit. Note 61 gives n = 60, so semitone
// 0 and octave 5: "C-5".
std::string NoteName(uint8_t note) {
  const int n = note - 1;
  return std::string(SemitoneNames[n % 12]) + static_cast<char>('0' + n / 12);
}

}  // namespace

// Cut (254) and off (255) must be tested before the >= 128 case, which would otherwise show them
// as fades.
std::string Note3C(uint8_t Note) {
  if (Note >= enFirstNote && Note <= enLastNote) return NoteName(Note);
  if (Note == enNoteCut) return "^^^";
  if (Note == enNoteOff) return "===";
  if (Note >= 128) return "~~~";
  return "...";
}

std::string XMLNote(uint8_t Note) {
  if (Note >= enFirstNote && Note <= enLastNote) return NoteName(Note);
  if (Note == enNoteCut) return "cut";
  if (Note == enNoteOff) return "off";
  if (Note >= 128) return "fade";
  return "...";
}

// Octave carries the caller's base octave in and the resulting octave out: with 4 going in on
// QWERTY, 'W' gives semitone 2 and octave 5. For a cut, fade or off, Semitone receives the note
// byte itself and Octave becomes -1, so callers must test for that first. When the result is
// false, neither is changed.
bool Char2Note(uint8_t Key, int32_t& Semitone, int32_t& Octave) {
  const int32_t layout = KeyboardType.load(std::memory_order_relaxed);
  if (layout < 0 || layout > 2) return true;
  const TNoteKey* found = nullptr;
  // The layout's own entries are searched first so that they override the QWERTY ones; keys it
  // does not list fall back to QWERTY.
  if (layout == 1) found = FindKey(NoteKeysQWERTZ, Key);
  if (layout == 2) found = FindKey(NoteKeysAZERTY, Key);
  if (found == nullptr) found = FindKey(NoteKeysQWERTY, Key);
  if (found == nullptr || found->Note < 0) return false;
  Semitone = found->Note;
  if (found->Octave < 0) {
    Octave = -1;
  } else {
    Octave += found->Octave;
  }
  return true;
}

// --- Text -------------------------------------------------------------------------------------

namespace {
constexpr char HexDigits[] = "0123456789ABCDEF";

// The loop body runs at least once, so zero still yields a digit. The minimum only pads: 10 with
// minimum 2 gives "0A", and longer values are never cut.
std::string HexDigitsOf(uint64_t value, int minimum) {
  std::string digits;
  do {
    digits.insert(digits.begin(), HexDigits[value & 15]);
    value >>= 4;
  } while (value != 0);
  if (static_cast<int>(digits.size()) < minimum) digits.insert(0, static_cast<size_t>(minimum) - digits.size(), '0');
  return digits;
}

// The cast matters where char is signed: bytes from 128 up would be negative and count as blank.
// Control characters and the zero byte do count.
bool IsBlank(char c) { return static_cast<uint8_t>(c) <= 32; }
}  // namespace

std::string Hex2C(uint8_t Value) { return HexDigitsOf(Value, 2); }

std::string Hex2Str(uint8_t Value) { return HexDigitsOf(Value, 2); }

std::string Hex4C(uint16_t Value) { return HexDigitsOf(Value, 4); }

std::string HexToStr(int32_t Value) {
  // Subtracting in unsigned arithmetic gives the magnitude even for the lowest int32_t, which has
  // no positive counterpart; -26 becomes "-1A".
  if (Value < 0) return "-" + HexDigitsOf(0u - static_cast<uint32_t>(Value), 1);
  return HexDigitsOf(static_cast<uint32_t>(Value), 1);
}

std::string LongWordToHex(uint32_t Value) { return HexDigitsOf(Value, 8); }

// Nothing is rejected: a character that is no hex digit shifts in a zero digit, an empty text
// gives 0, and of more than eight characters the last eight decide the result.
uint32_t HexToLongWord(const std::string& Text) {
  uint32_t result = 0;
  for (const char c : Text) {
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
    if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
    result = (result << 4) | digit;
  }
  return result;
}

// Letters come first: 1 is "A", 26 "Z", then 27 is "0" and 36 "9".
std::string Abc(int32_t Value) {
  if (Value >= 1 && Value <= 26) return std::string(1, static_cast<char>('A' + Value - 1));
  if (Value >= 27 && Value <= 36) return std::string(1, static_cast<char>('0' + Value - 27));
  return "?";
}

std::string Ext36(int32_t Value) {
  if (Value >= 0 && Value <= 9) return std::string(1, static_cast<char>('0' + Value));
  if (Value >= 10 && Value <= 37) return std::string(1, static_cast<char>('A' + Value - 10));
  return std::string(1, '\0');
}

// Both letter cases are read alike. An unknown character gives 0, which a caller cannot tell from
// the digit '0'.
uint8_t Ext36ToByte(char Character) {
  if (Character >= '0' && Character <= '9') return static_cast<uint8_t>(Character - '0');
  if (Character >= 'A' && Character <= 'Z') return static_cast<uint8_t>(Character - 'A' + 10);
  if (Character >= 'a' && Character <= 'z') return static_cast<uint8_t>(Character - 'a' + 10);
  return 0;
}

std::string Trim(const std::string& s) {
  size_t begin = 0;
  size_t end = s.size();
  while (begin < end && IsBlank(s[begin])) ++begin;
  while (end > begin && IsBlank(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

std::string TrimRight(const std::string& s) {
  size_t end = s.size();
  while (end > 0 && IsBlank(s[end - 1])) --end;
  return s.substr(0, end);
}

std::string TrimNull(const std::string& s) {
  const size_t zero = s.find('\0');
  return zero == std::string::npos ? s : s.substr(0, zero);
}

// Cuts at the last zero byte, not the first, and turns those before it into spaces: "AB", zero,
// "CD", zero, "x" becomes "AB CD". TrimNull would keep just "AB".
std::string TrimMaybeNull(const std::string& s) {
  const size_t last = s.rfind('\0');
  std::string result = last == std::string::npos ? s : s.substr(0, last);
  for (char& c : result) {
    if (c == '\0') c = ' ';
  }
  return result;
}

std::string TrimPadded(const std::string& s) { return TrimMaybeNull(s); }

// Touches a to z only, so bytes of multi-byte UTF-8 characters pass through unchanged.
std::string UpperCase(const std::string& s) {
  std::string result = s;
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return result;
}

std::string LowerCase(const std::string& s) {
  std::string result = s;
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return result;
}

// The whole of Text is looked at, so a visible character after a zero byte still makes it not
// empty.
bool IsMIDIStringEmpty(const TMIDIString& Text) {
  for (const char c : Text) {
    if (!IsBlank(c)) return false;
  }
  return true;
}

// --- Byte order -------------------------------------------------------------------------------

uint16_t SwapWordLittleEndian(uint16_t Value) { return Value; }

// The little-endian routines pass values through unchanged and the big-endian ones swap, which
// holds only on a little-endian machine.
uint32_t SwapDWordLittleEndian(uint32_t Value) { return Value; }

uint16_t Swap16(uint16_t Value) { return static_cast<uint16_t>((Value >> 8) | (Value << 8)); }

// Each byte moves to its mirrored place: 0x12345678 becomes 0x78563412.
uint32_t Swap32(uint32_t Value) {
  return (Value >> 24) | ((Value >> 8) & 0xFF00u) | ((Value << 8) & 0xFF0000u) | (Value << 24);
}

uint16_t SwapWordBigEndian(uint16_t Value) { return Swap16(Value); }

uint32_t SwapDWordBigEndian(uint32_t Value) { return Swap32(Value); }

void SwapLittleEndianData16(uint16_t&) {}

void SwapLittleEndianData32(uint32_t&) {}

void SwapBigEndianData16(uint16_t& Value) { Value = Swap16(Value); }

void SwapBigEndianData32(uint32_t& Value) { Value = Swap32(Value); }

// --- Random numbers ---------------------------------------------------------------------------

uint16_t Rand16() {
  uint32_t state = Rand16Wert.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    // The next state is the low 16 bits of state x 123 with their two bytes swapped: 123 gives
    // 15129 = 0x3B19, hence 0x193B. As 123 is odd, a nonzero 16-bit state never turns into 0,
    // where the sequence would stick.
    const uint32_t product = state * 123u;
    next = ((product & 0xFFu) << 8) | ((product >> 8) & 0xFFu);
  } while (!Rand16Wert.compare_exchange_weak(state, next, std::memory_order_relaxed));
  return static_cast<uint16_t>(next);
}

uint8_t Rand8() { return static_cast<uint8_t>(Rand16()); }

uint32_t Rand32() {
  // Drawn in a statement of its own because the operands of | have no fixed order; the first draw
  // is thus sure to be the high half.
  const uint32_t high = Rand16();
  return (high << 16) | Rand16();
}

// --- Integer arithmetic -----------------------------------------------------------------------

uint32_t AddWithCarry(uint32_t a, uint32_t b, uint32_t& Carry) {
  // For numbers of several words, start at the lowest word with Carry 0 and pass it on: 0xFFFFFFFF
  // + 1 gives 0 and leaves Carry 1.
  const uint64_t sum = uint64_t{a} + b + Carry;
  Carry = static_cast<uint32_t>((sum >> 32) & 1);
  return static_cast<uint32_t>(sum);
}

uint32_t MultiplyWithCarry(uint32_t a, uint32_t b, uint32_t& Carry) {
  // Cannot overflow: the largest product plus the largest carry is (2^32 - 1) x 2^32, still below
  // 2^64.
  const uint64_t product = uint64_t{a} * b + Carry;
  Carry = static_cast<uint32_t>(product >> 32);
  return static_cast<uint32_t>(product);
}

uint32_t DivideWithRemainder(uint32_t a, uint32_t b, uint32_t& Remainder) {
  if (b == 0) throw std::domain_error("DivideWithRemainder: division by zero");
  // Works from the highest word down, with Remainder starting at 0 and handed on. It then stays
  // below b, which is what makes the quotient fit 32 bits. Remainder 1, a 0 and b 2 give
  // 0x80000000, remainder 0.
  const uint64_t n = (uint64_t{Remainder} << 32) | a;
  Remainder = static_cast<uint32_t>(n % b);
  return static_cast<uint32_t>(n / b);
}

void Int64ToUInt128(TInt128& Result, int64_t Value) {
  // The high half is cleared, not sign-extended, so a negative Value is read as a large unsigned
  // number.
  Result.Hi = 0;
  Result.Lo = static_cast<uint64_t>(Value);
}

// Binary long division from the top bit down: each step brings one numerator bit into the
// remainder and sets the quotient bit where the divisor fits. For 7 / 2 the remainder runs 1, 3 -
// 2 = 1, 3 - 2 = 1, giving binary 011 = 3.
void UInt128Div64(TInt128& Quotient, const TInt128& Numerator, uint64_t Divisor) {
  TInt128 q;
  uint64_t remainder = 0;
  for (int bit = 127; bit >= 0; --bit) {
    const uint64_t next = bit >= 64 ? (Numerator.Hi >> (bit - 64)) & 1 : (Numerator.Lo >> bit) & 1;
    remainder = (remainder << 1) | next;
    if (remainder >= Divisor) {
      remainder -= Divisor;
      if (bit >= 64) {
        q.Hi |= uint64_t{1} << (bit - 64);
      } else {
        q.Lo |= uint64_t{1} << bit;
      }
    }
  }
  // Written only at the end, so Quotient may be the same object as Numerator.
  Quotient = q;
}

uint64_t RoundUpToPowerOfTwo(uint64_t x) {
  if (x == 0) return 0;
  // Taking one off first keeps an exact power as it is: 16 stays 16, while 20 becomes 19, fills up
  // to 31 and ends as 32. Above 2^63 the final addition wraps to 0.
  x -= 1;
  x |= x >> 1;
  x |= x >> 2;
  x |= x >> 4;
  x |= x >> 8;
  x |= x >> 16;
  x |= x >> 32;
  return x + 1;
}

// The products are exact in 128 bits; results keep their low 64 bits.
int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
  // The -1 for a zero divisor is also a possible true result, so callers that need to tell them
  // apart must check c themselves.
  if (c == 0) return -1;
  const __int128 product = static_cast<__int128>(a) * b;
  return static_cast<int64_t>(product / c);
}

int64_t MulDivRound(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return -1;
  // Half the divisor is added before the truncating division, which rounds to nearest for products
  // of 0 or more and a positive c: 7 x 1 / 2 becomes 8 / 2 = 4.
  const __int128 product = static_cast<__int128>(a) * b + c / 2;
  return static_cast<int64_t>(product / c);
}

int64_t MulDivRoundForceAddIfEqual(int64_t a, int64_t b, int64_t c, int64_t d) {
  if (c == 0) return -1;
  const int64_t t = MulDivRound(a, b, c);
  // Adds d when scaling left a as it was: (100, 5, 5, 1) gives 101. The sum is unsigned because
  // signed overflow would be undefined.
  return t == a ? static_cast<int64_t>(static_cast<uint64_t>(t) + static_cast<uint64_t>(d)) : t;
}

int64_t IntegerMinMaxClipping(int64_t v, int64_t min, int64_t max) {
  if (v < min) return min;
  if (v > max) return max;
  return v;
}

// --- Memory -----------------------------------------------------------------------------------

void FastFillChar(void* Buffer, int64_t Count, uint8_t Value) {
  // The check must come before the cast, which would turn a negative Count into a huge size.
  if (Count > 0) std::memset(Buffer, Value, static_cast<size_t>(Count));
}

bool AreBytesEqual(const void* a, const void* b, int64_t Count) {
  // A Count of zero or less compares as equal without reading either pointer.
  return Count <= 0 || std::memcmp(a, b, static_cast<size_t>(Count)) == 0;
}

// --- Dynamic libraries ------------------------------------------------------------------------

uintptr_t LoadLibrary(const std::string& Path) { return Platform::DynamicLibraryOpen(Path); }

void* GetProcAddress(uintptr_t Handle, const char* Name) { return Platform::DynamicLibrarySymbol(Handle, Name); }

bool FreeLibrary(uintptr_t Handle) { return Platform::DynamicLibraryClose(Handle); }

// --- Windowed-sinc resampling

double BlackmanWindow(double X) {
  if (X < -1.0 || X > 1.0) return 0.0;
  // The terms give 1 at X = 0 and 0.42 - 0.5 + 0.08 = 0 at both ends, so the window meets the zero
  // outside without a step.
  return 0.42 + 0.5 * std::cos(std::numbers::pi * X) + 0.08 * std::cos(2.0 * std::numbers::pi * X);
}

double Sinc(double X) {
  // The quotient would be 0 / 0 at X = 0; its limit there is 1.
  if (std::fabs(X) < 1e-9) return 1.0;
  return std::sin(std::numbers::pi * X) / (std::numbers::pi * X);
}

// Builds one row of Taps coefficients per phase, a phase being a fraction p / Phases of the way
// between two frames. SincFetch relies on this layout and must be given the same Taps and Phases.
std::vector<float> SincTable(int32_t Taps, int32_t Phases, double Cutoff) {
  std::vector<float> table;
  if (Taps <= 0 || Phases <= 0) return table;
  table.resize(static_cast<size_t>(Phases) * Taps);
  const int32_t h = Taps / 2;
  std::vector<double> phase(static_cast<size_t>(Taps));
  for (int32_t p = 0; p < Phases; ++p) {
    double sum = 0.0;
    for (int32_t j = 0; j < Taps; ++j) {
      // Distance of tap j from the read point, in source frames: with 4 taps, phase 0 gives -1, 0,
      // 1, 2 and the halfway phase -1.5, -0.5, 0.5, 1.5.
      const double d = j - h + 1 - static_cast<double>(p) / Phases;
      phase[static_cast<size_t>(j)] = Sinc(d * Cutoff) * BlackmanWindow(h > 0 ? d / h : 0.0);
      sum += phase[static_cast<size_t>(j)];
    }
    // Scaling each row to a sum of 1 keeps a constant signal at its level in every phase. A sum
    // close to zero is left unscaled so as not to blow up the row.
    const double scale = std::fabs(sum) > 1e-9 ? 1.0 / sum : 1.0;
    for (int32_t j = 0; j < Taps; ++j)
      table[static_cast<size_t>(p) * Taps + j] = static_cast<float>(phase[static_cast<size_t>(j)] * scale);
  }
  return table;
}

float SincFetch(const float* Data, int32_t Frames, int32_t Channels, int32_t Channel, int32_t Taps, int32_t Phases,
                const float* Table, double P) {
  if (!Data || Frames <= 0 || Channels <= 0 || !Table || Taps <= 0 || Phases <= 0) return 0.0f;
  // Floor, unlike a cast, rounds down for negative P too, so the fraction is not negative.
  const double fl = std::floor(P);
  const int64_t f = static_cast<int64_t>(fl);
  // P = 2.75 with 512 phases picks row 384. The clamp is needed for a tiny negative P, whose
  // fraction can round to exactly 1 and would select a row past the table.
  const int32_t phase = std::clamp(static_cast<int32_t>((P - fl) * Phases), 0, Phases - 1);
  const float* coefficients = Table + static_cast<size_t>(phase) * Taps;
  double sum = 0.0;
  for (int32_t j = 0; j < Taps; ++j) {
    // The offset matches the distances in SincTable. Taps that reach beyond either end repeat the
    // first or last frame.
    const int64_t i = std::clamp<int64_t>(f + j - Taps / 2 + 1, 0, Frames - 1);
    sum += static_cast<double>(Data[i * Channels + Channel]) * coefficients[j];
  }
  return static_cast<float>(sum);
}

std::vector<float> ResampleFrames(const std::vector<float>& Values, double Ratio, uint32_t NewFrames, int32_t Taps) {
  constexpr int32_t Phases = 512;
  std::vector<float> out(NewFrames, 0.0f);
  // Written as !(Ratio > 0) so that a NaN ratio also returns the silent buffer.
  if (Values.empty() || NewFrames == 0 || !(Ratio > 0)) return out;
  const double step = 1.0 / Ratio;
  // Shortening, the filter spans as many of the new frames as of the old: its band edge is as steep.
  const int32_t taps = static_cast<int32_t>(std::min(std::ceil(Taps * std::max(step, 1.0)), 4096.0));
  // When shortening, the cutoff drops with the ratio to keep out what the new rate cannot carry:
  // Ratio 0.5 gives step 2, twice the taps and cutoff 0.5.
  const std::vector<float> table = SincTable(taps, Phases, step > 1.0 ? 1.0 / step : 1.0);
  const int32_t frames = static_cast<int32_t>(std::min<size_t>(Values.size(), INT32_MAX));
  // Each position is worked out from i instead of by adding step up, so rounding errors do not
  // build up: with Ratio 2, frame 3 reads at 1.5. Frames beyond the input's end settle on its last
  // value.
  for (uint32_t i = 0; i < NewFrames; ++i)
    out[i] = SincFetch(Values.data(), frames, 1, 0, taps, Phases, table.data(), i * step);
  return out;
}

}  // namespace EngineFunctions
