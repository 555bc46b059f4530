#pragma once
// The engine's library of small free routines: note names and the note-entry keyboard map,
// hexadecimal and base-36 text, trimming, byte order, the 16-bit pseudo-random generator, carry
// and 128-bit arithmetic, rounding and clipping, finetune and frequency conversions, DLS units,
// decibel text, envelope interpolation, filter curves, dithering, denormal removal and a thin
// dynamic-library wrapper.
//
// Float-to-integer conversions saturate at the int32 range and give 0 for NaN, as the conversion
// instructions of the machine the formats were tuned on do, so no input value is undefined.

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/EngineConstants.h"

namespace EngineFunctions {

// --- Unit state -------------------------------------------------------------------------------

// The random generator's state (starts at 123). Atomic so that the mixer and the GUI may both
// draw numbers; a single thread gets the same sequence in every run.
extern std::atomic<uint32_t> Rand16Wert;
// The note-entry keyboard layout of Char2Note: 0, 1 or 2. The settings change it.
extern std::atomic<int32_t> KeyboardType;

inline constexpr double LN10 = 2.302585092994046;
inline constexpr double DivLN10 = 1.0 / LN10;

// Start-up of the unit: logs "Initializing functions..." and puts the random generator and the
// keyboard layout to their start values. The program entry calls it once; nothing depends on it
// having run, since the state starts at those values anyway.
void InitEngineFunctions();

// --- Note names and note entry ----------------------------------------------------------------

// The notes (TEngineNote, EngineConstants.h): semitone name and octave digit ("C-0" .. "B-9");
// a cut "^^^"; an off "==="; a fade from 128 up "~~~"; anything else "...".
std::string Note3C(uint8_t Note);
// As Note3C with a cut "cut", an off "off" and a fade from 128 up "fade".
std::string XMLNote(uint8_t Note);
// Maps an upper-case key to a semitone (0..11) and adds its octave offset to Octave; the keys of
// note cut, fade and off give that note value (enNoteCut, enNoteFade, enNoteOff) as the
// semitone and set Octave to -1. False, with nothing changed, for a key outside the current
// layout; true without change for a layout outside 0..2.
bool Char2Note(uint8_t Key, int32_t& Semitone, int32_t& Octave);

// --- Text -------------------------------------------------------------------------------------

std::string Hex2C(uint8_t Value);
std::string Hex2Str(uint8_t Value);
std::string Hex4C(uint16_t Value);
// Upper-case digits without leading zeros; "-" and the magnitude's digits for negative values.
std::string HexToStr(int32_t Value);
// Upper-case digits padded with "0" to at least 8.
std::string LongWordToHex(uint32_t Value);
// Digits most significant first; any character that is not a hexadecimal digit counts as 0.
uint32_t HexToLongWord(const std::string& Text);
// 1..26 "A".."Z", 27..36 "0".."9", else "?".
std::string Abc(int32_t Value);
// 0..9 "0".."9", 10..37 the characters from "A" on; anything else the character 0.
std::string Ext36(int32_t Value);
// "0".."9" 0..9, letters of either case 10..35, anything else 0.
uint8_t Ext36ToByte(char Character);

// Removes characters with codes 0..32 from both ends (Trim) or the end (TrimRight).
std::string Trim(const std::string& s);
std::string TrimRight(const std::string& s);
// Cuts the string at its first character 0.
std::string TrimNull(const std::string& s);
// Cuts before the last character 0, then turns every remaining character 0 into a blank.
std::string TrimMaybeNull(const std::string& s);
std::string TrimPadded(const std::string& s);
// ASCII letters only.
std::string UpperCase(const std::string& s);
std::string LowerCase(const std::string& s);

// A MIDI macro text.
using TMIDIString = std::array<char, 32>;
// True when the 32 characters, trimmed as by Trim, leave nothing.
bool IsMIDIStringEmpty(const TMIDIString& Text);

// --- Byte order (the machine is little-endian) ------------------------------------------------

uint16_t SwapWordLittleEndian(uint16_t Value);
uint32_t SwapDWordLittleEndian(uint32_t Value);
uint16_t SwapWordBigEndian(uint16_t Value);
uint32_t SwapDWordBigEndian(uint32_t Value);
uint16_t Swap16(uint16_t Value);
uint32_t Swap32(uint32_t Value);
void SwapLittleEndianData16(uint16_t& Value);
void SwapLittleEndianData32(uint32_t& Value);
void SwapBigEndianData16(uint16_t& Value);
void SwapBigEndianData32(uint32_t& Value);

// --- Random numbers ---------------------------------------------------------------------------

// state := state * 123 (mod 2^32) with its two low bytes exchanged and the rest dropped.
uint16_t Rand16();
uint8_t Rand8();
uint32_t Rand32();

// --- Integer arithmetic -----------------------------------------------------------------------

struct TInt128 {
  uint64_t Hi = 0;
  uint64_t Lo = 0;
};

// a + b + Carry; Carry := bit 32 of the exact sum.
uint32_t AddWithCarry(uint32_t a, uint32_t b, uint32_t& Carry);
// Low 32 bits of a * b + Carry; Carry := the high 32 bits.
uint32_t MultiplyWithCarry(uint32_t a, uint32_t b, uint32_t& Carry);
// (Remainder:a) / b, unsigned; Remainder := the new remainder. Throws std::domain_error for b = 0.
uint32_t DivideWithRemainder(uint32_t a, uint32_t b, uint32_t& Remainder);
void Int64ToUInt128(TInt128& Result, int64_t Value);
// Shift-and-subtract division; the remainder is dropped. Correct for divisors below 2^63.
void UInt128Div64(TInt128& Quotient, const TInt128& Numerator, uint64_t Divisor);
// The smallest power of two >= x for 1 <= x <= 2^63; 0 gives 0.
uint64_t RoundUpToPowerOfTwo(uint64_t x);
// a * b div c with the product exact; c = 0 gives -1.
int64_t MulDiv(int64_t a, int64_t b, int64_t c);
// (a * b + c div 2) div c; c = 0 gives -1.
int64_t MulDivRound(int64_t a, int64_t b, int64_t c);
// MulDivRound(a, b, c), plus d when that equals a; c = 0 gives -1.
int64_t MulDivRoundForceAddIfEqual(int64_t a, int64_t b, int64_t c, int64_t d);
int64_t IntegerMinMaxClipping(int64_t v, int64_t min, int64_t max);

// --- Floating point ---------------------------------------------------------------------------

double Pow(double x, double y);
double Power(double x, double y);
double Log2(double x);
double Log10(double x);
float Log10Single(float x);
float ConvToDB(float x);
// One decimal ("-6.0"); "-Inf." for x <= 0.
std::string ConvToDBString(float x);
float FastSqrt(float x);
float Floor(float x);
// The true ceiling.
float Ceil(float x);
int32_t TruncSingle(float x);
int32_t TruncDouble(double x);
// Rounding to the nearest integer, halves to even. Inline, as the mixer and the export round every
// sample: adding and taking away 1.5 x 2^52 leaves a double below 2^51 without fraction bits,
// rounded as nearbyint rounds in the default rounding mode, with no library call. Beyond the
// 32-bit range (infinities too) the result holds at INT32_MAX or INT32_MIN (the shift never
// changes the sign of a larger value); NaN gives 0. No branch, so loops over samples vectorise.
inline int32_t RoundSingle(float x) {
  const double v = x;
  constexpr double shift = 6755399441055744.0;
  const double r = (v + shift) - shift;
  double held = r < -2147483648.0 ? -2147483648.0 : r;
  held = held > 2147483647.0 ? 2147483647.0 : held;
  return static_cast<int32_t>(v == v ? held : 0.0);
}
int32_t RoundDouble(double x);
int32_t FloatToInt16(float x);
// Truncation toward zero from the float's bits; 0 for |x| >= 2^31, infinities and NaN.
int32_t SoftTrunc(float x);
// The same for audio-range values (|x| < 2^24).
int32_t SoftTruncDSP(float x);
float FAbs(float x);
// Branch-free clamp: (|x - lo| + lo + hi - |x - hi|) * 0.5. Inline so that loops over a buffer
// vectorise.
inline float Clip(float x, float lo, float hi) { return (std::fabs(x - lo) + lo + hi - std::fabs(x - hi)) * 0.5f; }
float FUndenormalize(float x);
// x := 0 when its exponent field is 0 (zero or denormal) or 255 (infinity or NaN).
void KillDenormal(float& x);
void SIMDFlushToZero();
// The direction of the vector (x, y) in degrees: 0 along +x, 90 along +y, 180 along -x, -90
// along -y, 0 for the null vector; in the quadrants a, 180 - a, -a and 180 + a with
// a = atan(|y / x|).
double Atan(double x, double y);

// --- Tuning and MIDI units --------------------------------------------------------------------

int32_t Mod2XMFinetune(int32_t f);
int32_t XM2MODFinetune(int32_t f);
// Transpose in semitones and finetune in 1/128 semitone to a base frequency in Hz, and back.
int32_t TransposeZuFrequenz(int32_t Transpose, int32_t Finetune);
int32_t FrequenzZuTranspose(double Hz);
// DLS units: time cents and relative gain (1/65536 cent, 1/655360 dB).
int32_t MIDITimeCentsToMilliseconds(int32_t TimeCents);
int32_t MIDIRelativeGainToLinear(int32_t Gain);
int32_t MIDIRelativeLinearToGain(int32_t Linear);
// v clamped to 127; v^2 * 65536 div 16129 (127 gives 65536).
int32_t MIDIToLinearVolume(int32_t v);
float MIDIToLinearVolumeFloat(int32_t v);

// --- Interpolation (t runs from 0 at y1 to 1 at y2) -------------------------------------------

float CosineInterpolate(float t, float y1, float y2);
float CubicInterpolate(float t, float y0, float y1, float y2, float y3);
float HermiteInterpolate(float t, float y0, float y1, float y2, float y3, float tension, float bias);

// --- Windowed-sinc resampling ----------------------------------------------------------------

// The Blackman window over -1..1 (0 outside) and sin(pi x) / (pi x).
double BlackmanWindow(double X);
double Sinc(double X);
// Phases x Taps coefficients of a Blackman-windowed sinc, phase-major, each phase summing to 1;
// Cutoff is the pass band as a share of the source's half rate (below 1 low-passes before
// decimating).
std::vector<float> SincTable(int32_t Taps, int32_t Phases, double Cutoff);
// Channel Channel of interleaved frames at position P through a table of SincTable; reads beyond
// either end repeat the first or the last frame.
float SincFetch(const float* Data, int32_t Frames, int32_t Channels, int32_t Channel, int32_t Taps, int32_t Phases,
                const float* Table, double P);
// One channel of values resampled by Ratio (new frames per old) into NewFrames by a windowed sinc of
// Taps taps (of the new frames, when fewer), low-passed to the lower of the two rates, so that
// shortening it drops the highs it can no longer hold instead of folding them back.
std::vector<float> ResampleFrames(const std::vector<float>& Values, double Ratio, uint32_t NewFrames, int32_t Taps);

// --- Filter curves (argument 0..127) ----------------------------------------------------------

float CalculateCutoff(float x);
float CalculateResonance(float x);
float CalculateBandwidth(float x);

// --- Memory -----------------------------------------------------------------------------------

void FastFillChar(void* Buffer, int64_t Count, uint8_t Value);
// True for Count <= 0.
bool AreBytesEqual(const void* a, const void* b, int64_t Count);

// --- Dynamic libraries (handles are pointer-sized, 0 for none) --------------------------------

uintptr_t LoadLibrary(const std::string& Path);
void* GetProcAddress(uintptr_t Handle, const char* Name);
bool FreeLibrary(uintptr_t Handle);

// --- Dither -----------------------------------------------------------------------------------

struct TEngineDitherInstance;
using TEngineDitherProcess = int32_t (*)(TEngineDitherInstance& Instance, float x);

struct TEngineDitherInstance {
  uint32_t Maximum = 0;  // 2^(bits - 1) - 1
  float NewerRandom = 0;
  float OlderRandom = 0;
  float Scale = 0;  // the maximum as a float
  float Step = 0;   // 1 / maximum
  float DitherAmplitude = 0;
  float Offset = 0;
  float Shaping = 0;
  float Error1 = 0;
  float Error2 = 0;
  uint32_t RandomState = 0;
  int32_t Carry = 0;
  TEngineDitherProcess Process = nullptr;
};

TEngineDitherInstance DitherInit(int32_t Bits, float Shaping, bool Enabled);
int32_t DitherProcess(TEngineDitherInstance& Instance, float x);
// x * scale rounded to the nearest integer.
int32_t DitherProcessMainRound(TEngineDitherInstance& Instance, float x);
// Noise-shaped triangular dither.
int32_t DitherProcessMain(TEngineDitherInstance& Instance, float x);
// 8-bit output (-128..127) from the 16-bit shaped dither.
int32_t DitherProcessMain8Bit(TEngineDitherInstance& Instance, float x);

}  // namespace EngineFunctions
