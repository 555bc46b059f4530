// Reads a hostile settings file, edits it and writes it back: every lookup must stay inside the
// lines, a written key must read back, and a saved file must load into the same lines.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Internal/State/INI.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  char name[] = "/tmp/kavo-ini-fuzz-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) return 0;
  const bool written = ::write(fd, data, size) == ssize_t(size);
  ::close(fd);
  if (written) {
    std::vector<std::string> lines;
    {
      TINI ini(name);
      std::vector<std::string> sections, values;
      ini.ReadSections(sections);
      for (const std::string& section : sections) {
        ini.ReadSectionValues(section, values);
        for (const std::string& value : values) ini.ReadInteger(section, value.substr(0, value.find('=')), 0);
        ini.ReadColor(section, "color", {});
      }
      const std::string section = sections.empty() ? "fuzz" : sections.back();
      ini.WriteString(section, "fuzz key", "fuzz value");
      if (ini.ReadString(section, "fuzz key", "") != "fuzz value") std::abort();
      if (!sections.empty()) ini.EraseSection(sections.front());
      lines = ini.GetLines();
    }
    TINI reread(name);
    if (reread.GetLines() != lines) std::abort();
  }
  std::remove(name);
  return 0;
}
