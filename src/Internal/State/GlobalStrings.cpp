/*
 * Converts between numbers and text, folds angles and splits delimited strings for the user
 * interface. TryStrToInt does the parsing that StrToInt wraps, and IntToStrEx pads the fields of
 * the play time.
 */
#include "Internal/State/GlobalStrings.h"

#include <cmath>

namespace Globals {

std::string IntToStr(int32_t Value) { return KavoUtils::IntToStr(Value); }

std::string IntToStrEx(int32_t Value, int32_t Digits) {
  std::string text = IntToStr(Value);
  // Compared as signed 64-bit values, so that a negative Digits adds nothing instead of turning
  // into a huge size.
  if (int64_t(text.size()) < Digits) text.insert(0, size_t(Digits) - text.size(), '0');
  return text;
}

std::string HoursMinutesSeconds(int64_t Seconds) {
  const int64_t s = Seconds < 0 ? 0 : Seconds;
  // Minutes and seconds are reduced below 60 before they are narrowed to 32 bits; the hours stay
  // 64-bit.
  return std::to_string(s / 3600) + ":" + IntToStrEx(int32_t((s / 60) % 60), 2) + ":" + IntToStrEx(int32_t(s % 60), 2);
}

namespace {

// The value of a digit character in any base up to 16, or 16 for a non-digit.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 16;
}

}  // namespace

bool TryStrToInt(std::string_view S, int32_t& Value) {
  size_t i = 0;
  while (i < S.size() && (S[i] == ' ' || S[i] == '\t')) ++i;
  bool negative = false;
  // The sign stands before the base prefix: "-$10" gives -16, while "$-10" is refused.
  if (i < S.size() && (S[i] == '+' || S[i] == '-')) negative = S[i++] == '-';
  int base = 10;
  if (i < S.size()) {
    const char c = S[i];
    if (c == '$' || c == 'x' || c == 'X') {
      base = 16;
      i += 1;
    } else if (c == '&') {
      base = 8;
      i += 1;
    } else if (c == '%') {
      base = 2;
      i += 1;
    } else if (c == '0' && i + 1 < S.size() && (S[i + 1] == 'x' || S[i + 1] == 'X')) {
      base = 16;
      i += 2;
    }
  }
  // Refuses blank text, a lone sign and a prefix without digits.
  if (i == S.size()) return false;
  // The negative range reaches one further: "-2147483648" is accepted, "2147483648" is not.
  const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  uint64_t magnitude = 0;
  for (; i < S.size(); ++i) {
    const int digit = DigitValue(S[i]);
    // DigitValue's 16 for a non-digit is at least as large as every base, so this one test refuses
    // both stray characters and digits too high for the base.
    if (digit >= base) return false;
    magnitude = magnitude * uint64_t(base) + uint64_t(digit);
    // Testing after each digit keeps the magnitude small enough that the next multiplication
    // cannot overflow 64 bits, however long the text.
    if (magnitude > limit) return false;
  }
  Value = negative ? int32_t(0 - int64_t(magnitude)) : int32_t(magnitude);
  return true;
}

int32_t StrToInt(std::string_view S) {
  int32_t value = 0;
  return TryStrToInt(S, value) ? value : 0;
}

float Floor(float X) { return std::floor(X); }

float Ceil(float X) { return std::ceil(X); }

void TrimAngle(float& Angle) {
  if (Angle < -360.0f) {
    // The whole turns are dropped and the fraction kept: -450 is 1.25 turns, which leaves -90.
    const float turns = -Angle / 360.0f;
    Angle = -((turns - std::trunc(turns)) * 360.0f);
  } else if (Angle > 360.0f) {
    const float turns = Angle / 360.0f;
    Angle = (turns - std::trunc(turns)) * 360.0f;
  }
}

}  // namespace Globals

namespace GlobalData {

std::string Parsing(std::string& S, std::string_view Delimiters) {
  return KavoUtils::Parse(S, KavoUtils::MakeCharSet(Delimiters), true);
}

}  // namespace GlobalData
