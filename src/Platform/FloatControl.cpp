/*
 * Translates between the rounding and exception types of the header and the fenv.h environment.
 * Each setter returns the setting it replaces, and TFloatControlScope relies on that: its
 * constructor stores the three old settings while it installs its own, and its destructor hands
 * them back to the same setters.
 */
#include "Platform/FloatControl.h"

#include <cfenv>

namespace Platform {

namespace {

int ToFenvRounding(TFloatRoundingMode mode) {
  switch (mode) {
    case TFloatRoundingMode::Down: return FE_DOWNWARD;
    case TFloatRoundingMode::Up: return FE_UPWARD;
    case TFloatRoundingMode::Truncate: return FE_TOWARDZERO;
    case TFloatRoundingMode::Nearest: break;
  }
  return FE_TONEAREST;
}

struct ExceptionBit {
  TFloatExceptionMask bit;
  int fenv;
};
constexpr ExceptionBit ExceptionBits[] = {
    {feInvalidOp, FE_INVALID}, {feZeroDivide, FE_DIVBYZERO}, {feOverflow, FE_OVERFLOW},
    {feUnderflow, FE_UNDERFLOW}, {fePrecision, FE_INEXACT},
};

}  // namespace

TFloatRoundingMode GetRoundingMode() {
  switch (std::fegetround()) {
    case FE_DOWNWARD: return TFloatRoundingMode::Down;
    case FE_UPWARD: return TFloatRoundingMode::Up;
    case FE_TOWARDZERO: return TFloatRoundingMode::Truncate;
    default: return TFloatRoundingMode::Nearest;
  }
}

TFloatRoundingMode SetRoundingMode(TFloatRoundingMode mode) {
  const TFloatRoundingMode old = GetRoundingMode();
  std::fesetround(ToFenvRounding(mode));
  return old;
}

TFloatPrecisionMode GetPrecisionMode() { return TFloatPrecisionMode::Double; }

TFloatPrecisionMode SetPrecisionMode(TFloatPrecisionMode) { return TFloatPrecisionMode::Double; }

// fegetexcept reports the exceptions that trap, the opposite of a mask, so a bit is set where the
// trap is off. With no traps enabled the result is 0x3F.
TFloatExceptionMask GetExceptionMask() {
  const int enabled = fegetexcept();
  TFloatExceptionMask mask = feDenormalized;
  for (const ExceptionBit& e : ExceptionBits)
    if ((enabled & e.fenv) == 0) mask |= e.bit;
  return mask;
}

TFloatExceptionMask SetExceptionMask(TFloatExceptionMask mask) {
  const TFloatExceptionMask old = GetExceptionMask();
  int enable = 0, disable = 0;
  // Sorts each exception into one of two sets. Mask 0x3B lacks only feZeroDivide (4), so
  // FE_DIVBYZERO goes to enable and the other four to disable.
  for (const ExceptionBit& e : ExceptionBits) (mask & e.bit ? disable : enable) |= e.fenv;
  fedisableexcept(disable);
  if (enable) {
    // A flag still pending from earlier work must not trap once its exception is unmasked.
    std::feclearexcept(enable);
    feenableexcept(enable);
  }
  return old;
}

TFloatControlScope::TFloatControlScope()
    : rounding_(SetRoundingMode(TFloatRoundingMode::Nearest)),
      precision_(SetPrecisionMode(TFloatPrecisionMode::Double)),
      mask_(SetExceptionMask(AllFloatExceptions)) {}

TFloatControlScope::~TFloatControlScope() {
  // Flags raised inside the block are cleared by SetExceptionMask for every exception it unmasks,
  // so they do not trap here.
  SetExceptionMask(mask_);
  SetPrecisionMode(precision_);
  SetRoundingMode(rounding_);
}

}  // namespace Platform
