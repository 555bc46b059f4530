#pragma once
// What the command-line tools share for their arguments: --help answers with the usage on standard
// output (status 0); a value a tool cannot use is refused with a message and the usage on standard
// error and status 2. Numbers are read whole: "12abc", "", "1e30" for an integer, "inf" or "nan"
// for a number, and anything outside the tool's range are refused, never wrapped or cut.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace kavotool {

// Whether an argument asks for the usage.
inline bool AsksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  return false;
}

inline int PrintUsage(const char* usage) {
  std::fputs(usage, stdout);
  return 0;
}

// "TOOL: MESSAGE", then the usage, on standard error; the status of a refused command line.
inline int Refuse(const char* tool, const std::string& message, const char* usage) {
  std::fprintf(stderr, "%s: %s\n%s", tool, message.c_str(), usage);
  return 2;
}

// A whole decimal integer from Minimum to Maximum.
inline std::optional<int64_t> Integer(const char* text, int64_t minimum, int64_t maximum) {
  if (text == nullptr) return std::nullopt;
  const char* end = text + std::strlen(text);
  int64_t value = 0;
  const auto [at, error] = std::from_chars(text, end, value);
  if (error != std::errc() || at != end || at == text || value < minimum || value > maximum) return std::nullopt;
  return value;
}

// A whole finite decimal number (an exponent allowed) from Minimum to Maximum.
inline std::optional<double> Number(const char* text, double minimum, double maximum) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  const char* end = text + std::strlen(text);
  double value = 0.0;
  const auto [at, error] = std::from_chars(text, end, value);
  if (error != std::errc() || at != end || !std::isfinite(value) || value < minimum || value > maximum)
    return std::nullopt;
  return value;
}

// "--rate: not a number from 8000 to 384000: abc"
inline std::string BadValue(const char* option, const char* value, const std::string& wanted) {
  return std::string(option) + ": not " + wanted + ": " + (value != nullptr ? value : "(missing)");
}

}  // namespace kavotool
