/*
 * Splits the kernel's NUL-separated copy of the command line into a cached list and looks up
 * switches in it.
 */
#include "ProcessArguments.h"

#include <fstream>
#include <iterator>

namespace Platform {

namespace {

std::vector<std::string> ReadCommandLine() {
  std::vector<std::string> arguments;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  if (!in) return arguments;
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // NUL-separated, with a NUL after the last argument.
  size_t start = 0;
  while (start < all.size()) {
    // For the bytes "prog", NUL, "-log", NUL the ends found are 4 and 9; start then reaches 10,
    // the size, so the final NUL adds no empty argument, while an empty argument between two NULs
    // is kept.
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    arguments.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only A to Z are folded, so 'L' (76) becomes 'l' (108) whatever the locale, and other bytes
    // must match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

const std::vector<std::string>& ProcessArguments() {
  static const std::vector<std::string> arguments = ReadCommandLine();
  return arguments;
}

bool HasProcessSwitch(const std::string& Switch) {
  const std::vector<std::string>& arguments = ProcessArguments();
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (EqualIgnoringCase(arguments[i], Switch)) return true;
  }
  return false;
}

}  // namespace Platform
