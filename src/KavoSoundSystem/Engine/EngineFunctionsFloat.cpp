// EngineFunctions: floating-point routines, tuning and MIDI units, interpolation, filter curves
// and the output dither.
#include <bit>
#include <cmath>
#include <cstdio>

#include "Engine/EngineFunctions.h"

namespace EngineFunctions {

namespace {

// Nine digits only, so Atan(1, 1) comes out about 1e-8 below 45; compare angles with a tolerance.
constexpr double DegreesPerRadian = 57.2957795;

// Truncation toward zero that saturates at the int32 range and gives 0 for NaN.
int32_t SaturatedInt32(double v) {
  // NaN must be caught here, since it fails both comparisons below and would reach the cast, which
  // is undefined for it and for values out of range.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Truncation from the float's bits, for exponents up to MaxExponent; larger magnitudes give 0.
int32_t TruncFromBits(float x, int maxExponent) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127;
  // A negative exponent means a magnitude below 1. With a limit of 30 the shifted mantissa stays
  // below 2^31, so the sign can be applied without overflow.
  if (exponent < 0 || exponent > maxExponent) return 0;
  const uint32_t mantissa = (bits & 0x7FFFFFu) | 0x800000u;
  // The mantissa is an integer scaled by 2^23, so the shift drops the fraction bits: 5.75 has
  // exponent 2 and mantissa 0xB80000, and shifting right by 21 leaves 5.
  const uint32_t magnitude = exponent >= 23 ? mantissa << (exponent - 23) : mantissa >> (23 - exponent);
  return (bits & 0x80000000u) != 0 ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
}

}  // namespace

// --- Floating point ---------------------------------------------------------------------------

double Pow(double x, double y) { return std::exp(y * std::log(x)); }

// Going through exp and log makes a negative base give NaN even for whole exponents. A zero base
// gives 0 for positive y, but NaN for y = 0, where std::pow gives 1.
double Power(double x, double y) { return Pow(x, y); }

double Log2(double x) { return std::log(x) / 0.6931471805599453; }

double Log10(double x) { return std::log(x) / 2.302585092994046; }

float Log10Single(float x) { return static_cast<float>(std::log(static_cast<double>(x)) * DivLN10); }

float ConvToDB(float x) { return 20.0f * Log10Single(x); }

std::string ConvToDBString(float x) {
  // Written as a negation so that NaN takes this exit too.
  if (!(x > 0.0f)) return "-Inf.";
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(ConvToDB(x)));
  return text;
}

float FastSqrt(float x) {
  // Halving the float's bits and subtracting them from a constant estimates 1 / sqrt(x). The
  // return line refines that with one Newton step and multiplies by x: 4 gives an estimate of
  // 0.483 and a result near 1.997. Zero gives exactly 0.
  const uint32_t bits = (0xBE6EB50Cu - std::bit_cast<uint32_t>(x)) >> 1;
  const double y = std::bit_cast<float>(bits);
  const double v = x;
  return static_cast<float>(v * 0.5 * y * (3.0 - v * y * y));
}

float Floor(float x) {
  const float t = std::trunc(x);
  // Truncation moves negative fractions up, so they need one step down: -1.5 truncates to -1, then
  // becomes -2.
  return t > x ? t - 1.0f : t;
}

float Ceil(float x) { return std::ceil(x); }

int32_t TruncSingle(float x) { return SaturatedInt32(x); }

int32_t TruncDouble(double x) { return SaturatedInt32(x); }

int32_t RoundDouble(double x) { return SaturatedInt32(std::nearbyint(x)); }

// Full scale is symmetric, 1.0 to 32767 and -1.0 to -32767. Nothing limits the result to 16 bits:
// 2.0 gives 65534.
int32_t FloatToInt16(float x) { return RoundSingle(x * 32767.0f); }

int32_t SoftTrunc(float x) { return TruncFromBits(x, 30); }

// Audio values stay below 2^24; larger ones take the general path rather than shifting too far.
int32_t SoftTruncDSP(float x) { return TruncFromBits(x, 30); }

float FAbs(float x) { return std::fabs(x); }

// The threshold lies far above the denormal range, so tiny normal values become 0 too. Unlike in
// KillDenormal, infinity and NaN pass through.
float FUndenormalize(float x) { return std::fabs(x) < 1e-15f ? 0.0f : x; }

void KillDenormal(float& x) {
  const uint32_t exponent = (std::bit_cast<uint32_t>(x) >> 23) & 0xFF;
  if (exponent == 0 || exponent == 255) x = 0.0f;
}

void SIMDFlushToZero() {}

double Atan(double x, double y) {
  // The axes are settled first, which keeps x = 0 out of the division below. Arguments are x then
  // y, the reverse of std::atan2, and results run past 180: (-1, -1) gives about 225.
  if (y == 0.0) return x < 0.0 ? 180.0 : 0.0;
  if (x == 0.0) return y > 0.0 ? 90.0 : -90.0;
  const double a = std::atan(std::fabs(y / x)) * DegreesPerRadian;
  if (x > 0.0) return y > 0.0 ? a : -a;
  return y > 0.0 ? 180.0 - a : 180.0 + a;
}

// --- Tuning and MIDI units --------------------------------------------------------------------

int32_t Mod2XMFinetune(int32_t f) {
  if (f < 0) f = 0;
  if (f > 15) f = 15;
  // The values 8..15 are the negative half of a four-bit signed number: 15 becomes -1 and returns
  // -16, while 7 returns 112.
  if (f >= 8) f -= 16;
  return f * 16;
}

int32_t XM2MODFinetune(int32_t f) {
  // Division truncates toward zero, so -15..15 all give 0; -16 gives -1, returned as 15. Results
  // of Mod2XMFinetune convert back exactly.
  int32_t v = f / 16;
  if (v < -8) v = -8;
  if (v > 7) v = 7;
  return v < 0 ? v + 16 : v;
}

int32_t TransposeZuFrequenz(int32_t Transpose, int32_t Finetune) {
  // An octave is 12 * 128 = 1536 finetune steps, so Transpose 12 with Finetune 0 doubles 8363 to
  // 16726.
  const double exponent = (static_cast<double>(Transpose) * 128.0 + Finetune) / 1536.0;
  return RoundDouble(8363.0 * std::pow(2.0, exponent));
}

// The result is one combined count of 1/128 semitones, not whole semitones: 16726 Hz gives 1536.
// Zero Hz saturates at INT32_MIN.
int32_t FrequenzZuTranspose(double Hz) { return RoundDouble(1536.0 * Log2(Hz / 8363.0)); }

int32_t MIDITimeCentsToMilliseconds(int32_t TimeCents) {
  if (TimeCents == INT32_MIN) return 0;
  // The divisor is 1200 cents times 65536, one octave: 0 gives 1000 ms and -78643200 gives 500.
  const int32_t ms = SoftTrunc(static_cast<float>(1000.0 * std::pow(2.0, TimeCents / 78643200.0)));
  return static_cast<int32_t>(IntegerMinMaxClipping(ms, -32767, 32767));
}

int32_t MIDIRelativeGainToLinear(int32_t Gain) {
  // The divisor is 20 * 655360, so the gain is an amplitude ratio: -20 dB, or -13107200, gives
  // 6553.
  return SoftTrunc(static_cast<float>(65536.0 * std::pow(10.0, Gain / 13107200.0)));
}

int32_t MIDIRelativeLinearToGain(int32_t Linear) {
  // The logarithm has no finite value here, so silence is reported as -96 dB (96 * 655360).
  if (Linear <= 0) return -62914560;
  return SoftTrunc(static_cast<float>(13107200.0 * Log10(Linear / 65536.0)));
}

namespace {
int64_t ClampedMIDIValue(int32_t v) { return IntegerMinMaxClipping(v, -127, 127); }
}  // namespace

int32_t MIDIToLinearVolume(int32_t v) {
  const int64_t c = ClampedMIDIValue(v);
  // Squaring drops the sign, so -64 and 64 both give 16643.
  return static_cast<int32_t>(c * c * 65536 / 16129);
}

float MIDIToLinearVolumeFloat(int32_t v) {
  const auto c = static_cast<double>(ClampedMIDIValue(v));
  // The last factor is 1 / 16129, so this is the same curve without the integer truncation.
  return static_cast<float>(c * c * 65536.0 * 6.2000124000248e-05);
}

// --- Interpolation ----------------------------------------------------------------------------

float CosineInterpolate(float t, float y1, float y2) {
  // The weight starts and ends with zero slope, which avoids corners at the points: t = 0.25 gives
  // about 0.146.
  const float w = static_cast<float>((1.0 - std::cos(static_cast<double>(t) * 3.141592653589793)) / 2.0);
  return y1 * (1.0f - w) + y2 * w;
}

float CubicInterpolate(float t, float y0, float y1, float y2, float y3) {
  const float a0 = y3 - y2 - y0 + y1;
  const float a1 = y0 - y1 - a0;
  const float a2 = y2 - y0;
  const float t2 = t * t;
  // At t = 1 the coefficients cancel to y2, so neighbouring segments join without a jump.
  return a0 * t2 * t + a1 * t2 + a2 * t + y1;
}

float HermiteInterpolate(float t, float y0, float y1, float y2, float y3, float tension, float bias) {
  const float t2 = t * t;
  const float t3 = t2 * t;
  // The tangents m0 and m1 average the differences on either side of y1 and y2 when tension and
  // bias are 0. Tension 1 flattens both; bias 1 uses only the earlier difference.
  const float m0 = (y1 - y0) * (1.0f + bias) * (1.0f - tension) / 2.0f +
                   (y2 - y1) * (1.0f - bias) * (1.0f - tension) / 2.0f;
  const float m1 = (y2 - y1) * (1.0f + bias) * (1.0f - tension) / 2.0f +
                   (y3 - y2) * (1.0f - bias) * (1.0f - tension) / 2.0f;
  const float a0 = 2.0f * t3 - 3.0f * t2 + 1.0f;
  const float a1 = t3 - 2.0f * t2 + t;
  const float a2 = t3 - t2;
  const float a3 = -2.0f * t3 + 3.0f * t2;
  return a0 * y1 + a1 * m0 + a2 * m1 + a3 * y2;
}

// --- Filter curves ----------------------------------------------------------------------------

float CalculateCutoff(float x) { return static_cast<float>(Power((x + 5.0) / 132.0, 1.7) * 13000.0 + 30.0); }

// The fourth power keeps the lower half shallow: 0 gives 0.1, 64 about 9.8 and 127 gives 150.1.
float CalculateResonance(float x) { return static_cast<float>(Power(x / 127.0, 4.0) * 150.0 + 0.1); }

float CalculateBandwidth(float x) { return static_cast<float>(Power(x / 127.0, 4.0) * 4.0 + 0.1); }

// --- Dither -----------------------------------------------------------------------------------

TEngineDitherInstance DitherInit(int32_t Bits, float Shaping, bool Enabled) {
  TEngineDitherInstance instance;
  if (!Enabled) {
    instance.Process = DitherProcessMainRound;
  } else if (Bits < 0 || Bits >= 16) {
    instance.Process = DitherProcessMain;
  } else if (Bits == 8) {
    instance.Process = DitherProcessMain8Bit;
    // The dither runs at 16-bit scale, and DitherProcessMain8Bit reduces its result afterwards.
    Bits = 16;
  } else {
    instance.Process = DitherProcessMainRound;
  }
  // The shift count wraps at 32 as the shift instruction does, so every Bits gives a value.
  instance.Maximum = static_cast<uint32_t>((uint64_t{1} << ((Bits - 1) & 31)) - 1);
  // Converting 0x7FFFFFFF to float would round up to 2^31, which does not fit an int32_t; this is
  // the largest float below it.
  instance.Scale = instance.Maximum >= 0x7FFFFF80u ? 2147483520.0f : static_cast<float>(instance.Maximum);
  instance.Step = static_cast<float>(1.0 / instance.Maximum);
  instance.DitherAmplitude = instance.Step;
  instance.Offset = instance.Step * 0.5f;
  instance.Shaping = Shaping;
  // The fixed seed gives every new instance the same noise sequence, so output is repeatable.
  instance.RandomState = 0xCDEF4567u;
  return instance;
}

int32_t DitherProcess(TEngineDitherInstance& Instance, float x) {
  // A default-constructed instance has no Process and a Scale of 0, so finite input gives 0.
  if (Instance.Process == nullptr) return DitherProcessMainRound(Instance, x);
  return Instance.Process(Instance, x);
}

int32_t DitherProcessMainRound(TEngineDitherInstance& Instance, float x) { return RoundSingle(x * Instance.Scale); }

int32_t DitherProcessMain(TEngineDitherInstance& Instance, float x) {
  Instance.OlderRandom = Instance.NewerRandom;
  Instance.RandomState = Instance.RandomState * 5390977u + 51590961u;
  // These bits form a float from 2 up to just below 4, so the next line yields noise in 0..1.
  // Subtracting the previous draw makes it triangular between -1 and 1.
  const float f = std::bit_cast<float>((Instance.RandomState & 0x7FFFFFu) | 0x40000000u);
  Instance.NewerRandom = std::fabs(f - 3.0f);
  // With Shaping 1 the two past errors form a second-order difference, pushing quantising noise
  // toward high frequencies; 0 turns the feedback off.
  x = static_cast<float>(x + static_cast<double>(Instance.Shaping) *
                                 (2.0 * Instance.Error1 - static_cast<double>(Instance.Error2)));
  const auto sum = static_cast<float>(
      static_cast<double>(x) + Instance.Offset +
      static_cast<double>(Instance.DitherAmplitude) * (static_cast<double>(Instance.NewerRandom) - Instance.OlderRandom));
  const float t = Clip(sum, -1.0f, 1.0f);
  int32_t out = SaturatedInt32(static_cast<double>(t) * Instance.Scale);
  // Truncation plus this step rounds negatives down, which with the half-step Offset amounts to
  // rounding to nearest: -2.3 becomes -3. At 16 bits, t = -1 reaches -32768.
  if (t < 0.0f) out -= 1;
  // The older error must be saved before Error1 is overwritten. The new one is measured against x
  // after feedback but before dither and clipping, so both are included in it.
  Instance.Error2 = Instance.Error1;
  Instance.Error1 = static_cast<float>(static_cast<double>(x) - static_cast<double>(Instance.Step) * out);
  return out;
}

int32_t DitherProcessMain8Bit(TEngineDitherInstance& Instance, float x) {
  const int32_t v = DitherProcessMain(Instance, x);
  const int32_t b = v + 32640;
  const int32_t byte = b < 0 ? 0 : b > 65535 ? 255 : b >> 8;
  // Flipping the top bit turns the unsigned byte into a signed one: 0 becomes -128 and 255 becomes
  // 127.
  return static_cast<int8_t>(static_cast<uint8_t>(byte ^ 0x80));
}

}  // namespace EngineFunctions
