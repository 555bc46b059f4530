#pragma once
// The text and number routines that the user interface uses everywhere. Strings are byte strings
// (UTF-8 is treated as bytes). Where KavoUtils already has a routine with the same behaviour, the
// name is taken over from there.

#include <cstdint>
#include <string>
#include <string_view>

#include "KavoUtils/KavoUtils.h"

namespace Globals {

// Bytes 0..32 off both ends.
using KavoUtils::Trim;
// ASCII letters only.
using KavoUtils::LowerCase;
using KavoUtils::UpperCase;
// Wildcard match, case-sensitive: "*", "?", "[set]" with "^" and ranges "x-y".
using KavoUtils::MatchPattern;

std::string IntToStr(int32_t Value);
// IntToStr with "0" put in front of the whole text (a minus sign included) until it is at least
// Digits long: (-7, 3) gives "0-7".
std::string IntToStrEx(int32_t Value, int32_t Digits);
// A play time as hours (as many digits as needed), minutes and seconds: 3725 gives "1:02:05";
// a negative time counts as 0.
std::string HoursMinutesSeconds(int64_t Seconds);

// The number syntax of the settings and the command line: optional blanks and tabs, an optional
// sign, then decimal digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X", octal after
// "&", binary after "%"; nothing after the digits. The value must fit a signed 32-bit integer.
bool TryStrToInt(std::string_view S, int32_t& Value);
// 0 when S is no such number.
int32_t StrToInt(std::string_view S);

inline int32_t GetMin(int32_t A, int32_t B) { return A < B ? A : B; }
inline int32_t GetMax(int32_t A, int32_t B) { return A > B ? A : B; }
float Floor(float X);
float Ceil(float X);
// Folds an angle beyond +-360 back into that range, keeping its sign; +-360 itself stays.
void TrimAngle(float& Angle);

}  // namespace Globals

namespace GlobalData {

// A colour of the settings: three bytes and their packed value R * 65536 + G * 256 + B.
struct TColor {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  uint32_t Value = 0;
};

// Takes the text before the first byte of Delimiters off the front of S, together with the whole
// run of delimiters after it; without a delimiter all of S is taken and S becomes empty.
std::string Parsing(std::string& S, std::string_view Delimiters);

}  // namespace GlobalData
