#pragma once
// Diagnostic lines on the process's standard output; the render back-ends, the screen set-up and
// the sound set-up report through it. Header-only so that the render layer below this library
// can use it without a link cycle.

#include <cstdio>
#include <string>

inline void KavoConsoleWriteln(const std::string& Text) {
  std::fwrite(Text.data(), 1, Text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}
