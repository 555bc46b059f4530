// A file written by TINI, read by Python's configparser: the same sections, keys and values.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "INI.h"
#include "TestSupport.h"

namespace {

// Prints "section\tkey\tvalue" per value, bytes kept as they are.
constexpr const char* Reader = R"(import configparser, sys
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

// Writes settings with TINI, has a Python script parse the file and print each value as a
// tab-separated line, and compares the map rebuilt from that output. A second TINI object then
// reads the same file.
TEST(INIVersusConfigParserTest, WrittenFileReadsBackEqual) {
  KAVO_REQUIRE_PROGRAM("python3");
  kavotest::TempDir dir;
  const std::string name = (dir / "config.ini").string();
  using TValues = std::map<std::pair<std::string, std::string>, std::string>;
  // The values include further equals signs, a percent sign, mixed case, inner spaces, an empty
  // string and the byte E4, which the Latin-1 reader passes through unchanged.
  const TValues written = {
      {{"global", "configured"}, "1"},
      {{"global", "keyboardtype"}, "2"},
      {{"global", "Mixed Case Key"}, "Mixed Case Value"},
      {{"global", "equation"}, "a=b=c"},
      {{"global", "percent"}, "100%"},
      {{"audio", "device"}, "hw:0,0"},
      {{"audio", "hex"}, "0x1F"},
      {{"directories", "modules"}, "/home/user/music/old \xE4 mods/"},
      {{"palette", "color0"}, "255, 128,0"},
      {{"screen", "empty"}, ""},
  };
  {
    TINI ini(name);
    for (const auto& [where, value] : written) ASSERT_TRUE(ini.WriteString(where.first, where.second, value));
    // Rewrites in place and inserts among existing keys.
    ASSERT_TRUE(ini.WriteString("global", "keyboardtype", "1"));
  }
  TValues expected = written;
  expected[{"global", "keyboardtype"}] = "1";

  kavotest::WriteFileBytes(dir / "read.py", std::vector<uint8_t>(Reader, Reader + std::char_traits<char>::length(Reader)));
  std::string output;
  // The parser is strict and raises an error on a repeated section or key, so status 0 also shows
  // that the rewrite left no duplicate.
  ASSERT_EQ(kavotest::RunCommand("python3 '" + (dir / "read.py").string() + "' '" + name + "'", &output), 0);
  TValues read;
  size_t start = 0;
  while (start < output.size()) {
    const size_t end = output.find('\n', start);
    const std::string line = output.substr(start, end - start);
    const size_t tab1 = line.find('\t');
    const size_t tab2 = line.find('\t', tab1 + 1);
    ASSERT_NE(tab2, std::string::npos) << line;
    // For an empty value the second tab ends the line, and substr at the line's length gives an
    // empty string.
    read[{line.substr(0, tab1), line.substr(tab1 + 1, tab2 - tab1 - 1)}] = line.substr(tab2 + 1);
    start = end + 1;
  }
  EXPECT_EQ(read, expected);

  TINI again(name);
  for (const auto& [where, value] : expected) {
    // ReadString returns the default for a key stored with an empty value, whereas Python reports
    // the empty string.
    EXPECT_EQ(again.ReadString(where.first, where.second, "<default>"), value.empty() ? "<default>" : value);
  }
}

}  // namespace
