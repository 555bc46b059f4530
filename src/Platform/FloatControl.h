#pragma once
// The calling thread's floating-point control: rounding mode, precision mode and exception mask.
//
// On x86-64 every double operation runs on SSE2 registers, which always round to binary64; the
// x87 precision control field has no effect on such code. The precision mode is therefore
// reported as Double and setting it changes nothing (the request is accepted and ignored).
// Rounding mode and exception mask act on the real floating-point environment (fenv.h), which
// covers both the SSE control register and the x87 control word.

#include <cstdint>

namespace Platform {

enum class TFloatRoundingMode : uint8_t { Nearest, Down, Up, Truncate };

// The x87 names: Single (24-bit), Reserved, Double (53-bit), Extended (64-bit).
enum class TFloatPrecisionMode : uint8_t { Single, Reserved, Double, Extended };

// One bit per exception; a set bit means the exception is masked (no trap, default result).
enum TFloatExceptionBits : uint8_t {
  feInvalidOp = 1 << 0,
  feDenormalized = 1 << 1,
  feZeroDivide = 1 << 2,
  feOverflow = 1 << 3,
  feUnderflow = 1 << 4,
  fePrecision = 1 << 5,
};
using TFloatExceptionMask = uint8_t;
inline constexpr TFloatExceptionMask AllFloatExceptions = 0x3F;

TFloatRoundingMode GetRoundingMode();
// Returns the mode in force before the call.
TFloatRoundingMode SetRoundingMode(TFloatRoundingMode mode);

TFloatPrecisionMode GetPrecisionMode();
TFloatPrecisionMode SetPrecisionMode(TFloatPrecisionMode mode);

TFloatExceptionMask GetExceptionMask();
// Returns the mask in force before the call. The denormal-operand exception has no trap switch
// in fenv.h and is always reported as masked.
TFloatExceptionMask SetExceptionMask(TFloatExceptionMask mask);

// For the duration of a block: all exceptions masked, double precision, round to nearest; the
// caller's settings come back on leaving the block.
class TFloatControlScope {
public:
  TFloatControlScope();
  ~TFloatControlScope();
  TFloatControlScope(const TFloatControlScope&) = delete;
  TFloatControlScope& operator=(const TFloatControlScope&) = delete;

private:
  TFloatRoundingMode rounding_;
  TFloatPrecisionMode precision_;
  TFloatExceptionMask mask_;
};

}  // namespace Platform
