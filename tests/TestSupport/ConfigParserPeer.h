#pragma once
// Python's configparser as the peer reader of settings files: every value of a file in file order.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace kavotest {

struct TConfigValue {
  std::string Section, Key, Value;
};

// The values configparser reads from File ("=" the only delimiter, no comments, no interpolation,
// names kept as written, bytes as Latin-1); a file it refuses fails the calling test.
inline std::vector<TConfigValue> ReadWithConfigParser(const std::filesystem::path& File) {
  static constexpr const char* Reader = R"(import configparser, sys
p = configparser.RawConfigParser(delimiters=('=',), comment_prefixes=(), strict=True,
                                 interpolation=None)
p.optionxform = str
with open(sys.argv[1], encoding='latin-1', newline='') as f:
    p.read_file(f)
out = sys.stdout.buffer
for s in p.sections():
    for k, v in p.items(s):
        out.write((s + '\t' + k + '\t' + v + '\n').encode('latin-1'))
)";
  const std::filesystem::path script = File.parent_path() / "configparser-read.py";
  WriteFileBytes(script, std::vector<uint8_t>(Reader, Reader + std::char_traits<char>::length(Reader)));
  std::string output;
  EXPECT_EQ(RunCommand("python3 '" + script.string() + "' '" + File.string() + "'", &output), 0) << File;
  std::filesystem::remove(script);
  std::vector<TConfigValue> values;
  size_t start = 0;
  while (start < output.size()) {
    const size_t end = std::min(output.find('\n', start), output.size());
    const std::string line = output.substr(start, end - start);
    const size_t a = line.find('\t'), b = line.find('\t', a + 1);
    if (a != std::string::npos && b != std::string::npos)
      values.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
    start = end + 1;
  }
  return values;
}

// The value of Section/Key, or "(absent)".
inline std::string ConfigValue(const std::vector<TConfigValue>& Values, const std::string& Section,
                               const std::string& Key) {
  for (const TConfigValue& v : Values)
    if (v.Section == Section && v.Key == Key) return v.Value;
  return "(absent)";
}

}  // namespace kavotest
