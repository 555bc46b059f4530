// A file written by TINI, read by Python's configparser: the same sections, keys and values.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Internal/State/INI.h"
#include "ConfigParserPeer.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace iNIVersusConfigParserTestUnit {

namespace {

TEST(INIVersusConfigParserTest, WrittenFileReadsBackEqual) {
  KAVO_REQUIRE_PROGRAM("python3");
  kavotest::TempDir dir;
  const std::string name = (dir / "config.ini").string();
  using TValues = std::map<std::pair<std::string, std::string>, std::string>;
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

  TValues read;
  for (const kavotest::TConfigValue& v : kavotest::ReadWithConfigParser(name)) read[{v.Section, v.Key}] = v.Value;
  EXPECT_EQ(read, expected);

  TINI again(name);
  for (const auto& [where, value] : expected) {
    EXPECT_EQ(again.ReadString(where.first, where.second, "<default>"), value.empty() ? "<default>" : value);
  }
}

}  // namespace

}  // namespace iNIVersusConfigParserTestUnit
