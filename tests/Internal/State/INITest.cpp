#include "Internal/State/INI.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace iNITestUnit {

namespace {

class INITest : public ::testing::Test {
protected:
  std::string Name() const { return (dir / "config.ini").string(); }
  kavotest::TempDir dir;
};

TEST_F(INITest, LookupRules) {
  kavotest::WriteFileText(Name(),
            "top=before any header\n"
            "[Global]\n"
            "key = 12 \n"
            "empty=\n"
            "Key=1\n"
            "value=0x1F\n"
            "bad=abc\n"
            "a=b=c\n"
            "key=13\n"
            "\n"
            " [global]\n"
            "hidden=1\n"
            "[audio]\n"
            "rate=44100\n"
            "[global]\n"
            "late=1\n");
  TINI ini(Name());
  EXPECT_EQ(ini.ReadInteger("global", "key", -1), 12);
  EXPECT_EQ(ini.ReadString("GLOBAL", "key", "d"), "12");
  EXPECT_EQ(ini.ReadString("global", "empty", "d"), "d");
  EXPECT_EQ(ini.ReadInteger("global", "Key", -1), 1);
  EXPECT_EQ(ini.ReadInteger("global", "KEY", -1), -1);  // key names keep their case
  EXPECT_EQ(ini.ReadInteger("global", "value", -1), 31);
  EXPECT_EQ(ini.ReadInteger("global", "bad", -1), -1);
  EXPECT_EQ(ini.ReadString("global", "a", ""), "b=c");
  // " [global]" is not found by name but ends the section; a repeated section is never read.
  EXPECT_EQ(ini.ReadString("global", "hidden", "none"), "none");
  EXPECT_EQ(ini.ReadString("global", "late", "none"), "none");
  EXPECT_EQ(ini.ReadString("global", "top", "none"), "none");
  EXPECT_EQ(ini.ReadInteger("audio", "rate", 0), 44100);
  EXPECT_EQ(ini.ReadInteger("missing", "rate", 5), 5);
  EXPECT_TRUE(ini.ReadBool("global", "Key", false));
  EXPECT_TRUE(ini.ReadBool("global", "nothing", true));
  EXPECT_FALSE(ini.ReadBool("global", "bad", false));
  EXPECT_TRUE(ini.IsValueExist("global", "key"));
  EXPECT_FALSE(ini.IsValueExist("global", "empty"));
  EXPECT_FALSE(ini.IsValueExist("audio", "key"));

  std::vector<std::string> strings{"stale"};
  ini.ReadSections(strings);
  EXPECT_EQ(strings, (std::vector<std::string>{"Global", "global", "audio", "global"}));
  ini.ReadSection("global", strings);
  EXPECT_EQ(strings, (std::vector<std::string>{"key", "empty", "Key", "value", "bad", "a", "key"}));
  ini.ReadSectionValues("audio", strings);
  EXPECT_EQ(strings, (std::vector<std::string>{"rate=44100"}));
  ini.ReadSection("missing", strings);
  EXPECT_TRUE(strings.empty());
}

TEST_F(INITest, ReadColor) {
  kavotest::WriteFileText(Name(),
            "[palette]\n"
            "c1=255, 128,0\n"
            "c2= 1 ,,2,3 \n"
            "c3=256,-1,7\n"
            "c4=1,2\n"
            "c5=1,x,3\n"
            "c6=1,2,3,4\n");
  TINI ini(Name());
  GlobalData::TColor fallback;
  fallback.Value = 0xABCDEF;
  const GlobalData::TColor c1 = ini.ReadColor("palette", "c1", fallback);
  EXPECT_EQ(c1.R, 255);
  EXPECT_EQ(c1.G, 128);
  EXPECT_EQ(c1.B, 0);
  EXPECT_EQ(c1.Value, 255u * 65536 + 128u * 256);
  EXPECT_EQ(ini.ReadColor("palette", "c2", fallback).Value, 0x010203u);
  const GlobalData::TColor c3 = ini.ReadColor("palette", "c3", fallback);  // low bytes
  EXPECT_EQ(c3.R, 0);
  EXPECT_EQ(c3.G, 255);
  EXPECT_EQ(c3.B, 7);
  EXPECT_EQ(ini.ReadColor("palette", "c6", fallback).Value, 0x010203u);  // the rest is not read
  for (const char* key : {"c4", "c5", "missing"}) {
    EXPECT_EQ(ini.ReadColor("palette", key, fallback).Value, 0xABCDEFu) << key;
  }
}

TEST_F(INITest, WritingKeepsEveryOtherLineByteForByte) {
  const std::string original =
      "; settings of the tracker\n"
      "orphan = before the first header\n"
      "[global]\n"
      "  spaced   =   value with  blanks  \n"
      "# a comment = not a key for us either\n"
      "last=1\n"
      "\n"
      "[audio]\n"
      "rate=44100\n";
  kavotest::WriteFileText(Name(), original);
  {
    TINI ini(Name());
    // A new key goes above the blank line that ends the section.
    EXPECT_TRUE(ini.WriteString("global", "new", "x"));
    EXPECT_EQ(kavotest::ReadFileText(Name()),
              "; settings of the tracker\n"
              "orphan = before the first header\n"
              "[global]\n"
              "  spaced   =   value with  blanks  \n"
              "# a comment = not a key for us either\n"
              "last=1\n"
              "new=x\n"
              "\n"
              "[audio]\n"
              "rate=44100\n");
    // An existing key is replaced as a whole line, without blanks around "=".
    ini.WriteInteger("global", "spaced", -5);
    ini.WriteBool("audio", "on", true);  // no blank line: goes at the section's end
    ini.WriteString("new section", "k", "v");
    ini.WriteString("empty section", "", "ignored");
    ini.WriteString("global", "", "ignored");
  }
  EXPECT_EQ(kavotest::ReadFileText(Name()),
            "; settings of the tracker\n"
            "orphan = before the first header\n"
            "[global]\n"
            "spaced=-5\n"
            "# a comment = not a key for us either\n"
            "last=1\n"
            "new=x\n"
            "\n"
            "[audio]\n"
            "rate=44100\n"
            "on=1\n"
            "\n"
            "[new section]\n"
            "k=v\n"
            "\n"
            "[empty section]\n");
}

TEST_F(INITest, DeleteKeyAndEraseSection) {
  kavotest::WriteFileText(Name(), "[a]\nx=1\ny=2\nx=3\n\n[b]\nz=1\n[c]\nw=1\n");
  TINI ini(Name());
  ini.DeleteKey("a", "x");
  ini.DeleteKey("a", "missing");
  ini.DeleteKey("missing", "x");
  EXPECT_EQ(ini.ReadInteger("a", "x", 0), 3);
  ini.EraseSection("b");
  ini.EraseSection("missing");
  EXPECT_EQ(ini.GetLines(), (std::vector<std::string>{"[a]", "y=2", "x=3", "", "", "[c]", "w=1"}));
  ini.EraseSection("A");  // the first line: no empty line takes its place
  EXPECT_EQ(ini.GetLines(), (std::vector<std::string>{"[c]", "w=1"}));
  // Neither saves: the file is still the old one until the object goes.
  EXPECT_EQ(kavotest::ReadFileText(Name()), "[a]\nx=1\ny=2\nx=3\n\n[b]\nz=1\n[c]\nw=1\n");
}

TEST_F(INITest, LineEndsAndTheFileOnDisk) {
  kavotest::WriteFileText(Name(), "[a]\r\nx=1\r\ny=2\rz=3");  // CR LF, CR, and no line end at the end
  {
    TINI ini(Name());
    EXPECT_EQ(ini.GetLines(), (std::vector<std::string>{"[a]", "x=1", "y=2", "z=3"}));
    EXPECT_EQ(ini.ReadInteger("a", "z", 0), 3);
  }
  EXPECT_EQ(kavotest::ReadFileText(Name()), "[a]\nx=1\ny=2\nz=3\n");  // written back with LF

  // A file that already holds exactly these bytes is not written again.
  struct stat before {}, after {};
  ASSERT_EQ(::stat(Name().c_str(), &before), 0);
  {
    TINI ini(Name());
    ini.WriteString("a", "x", "1");
  }
  ASSERT_EQ(::stat(Name().c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);

  // A read of an absent file creates it, empty, when the object goes.
  const std::string fresh = (dir / "fresh.ini").string();
  {
    TINI ini(fresh);
    EXPECT_EQ(ini.ReadInteger("global", "configured", 0), 0);
    EXPECT_FALSE(std::filesystem::exists(fresh));
  }
  EXPECT_TRUE(std::filesystem::exists(fresh));
  EXPECT_EQ(kavotest::ReadFileText(fresh), "");
}

TEST_F(INITest, LineBreaksInWrittenTextsCannotAddLines) {
  {
    TINI ini(Name());
    ini.WriteString("paths", "last", "/music/evil\n[audio]\nmode=0");
    ini.WriteString("a\r\nb", "k", "v");
  }
  TINI ini(Name());
  EXPECT_EQ(ini.ReadString("paths", "last", ""), "/music/evil [audio] mode=0");
  EXPECT_EQ(ini.ReadString("audio", "mode", "none"), "none");
  EXPECT_EQ(ini.ReadString("a  b", "k", ""), "v");
}

TEST_F(INITest, FailuresAreReportedNotRaised) {
  // A folder that does not exist: writes fail, reads give defaults, the object goes quietly.
  {
    TINI ini((dir / "missing" / "config.ini").string());
    EXPECT_FALSE(ini.WriteString("a", "b", "c"));
    EXPECT_EQ(ini.ReadString("a", "b", "d"), "c");  // the lines still hold it
  }
  // A name that exists but cannot be read as a file is never written over.
  const std::filesystem::path folder = dir / "folder.ini";
  std::filesystem::create_directory(folder);
  kavotest::WriteFileBytes(folder / "inside", {1});
  {
    TINI ini(folder.string());
    EXPECT_FALSE(ini.LoadFromFile());
    EXPECT_FALSE(ini.WriteString("a", "b", "c"));
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(std::filesystem::exists(folder / "inside"));

  // Without a file name nothing is read or written.
  TINI memory("");
  EXPECT_TRUE(memory.WriteString("a", "b", "c"));
  EXPECT_EQ(memory.ReadString("a", "b", ""), "c");
}

TEST_F(INITest, DamagedFilesReadWithoutHarm) {
  std::mt19937 random(1234);
  std::vector<std::string> texts;
  std::string binary;
  for (int i = 0; i < 200000; ++i) binary.push_back(char(random()));
  texts.push_back(binary);
  texts.push_back("[a]\nkey=" + std::string(4 << 20, 'v') + "\n[" + std::string(100000, 'b'));
  texts.push_back(std::string("[a]\0\nk\0y=1\n[\0]\n=\n[]\n[\n]\n", 24));
  texts.push_back("\r\n\r\n\r\r\n\n[x]\r\n=\r\n==\r\nk=\r");
  for (const auto& file : kavotest::CorpusFiles("broken")) {
    const std::vector<uint8_t> bytes = kavotest::ReadFileBytes(file);
    texts.emplace_back(bytes.begin(), bytes.end());
    if (texts.size() > 40) break;
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    kavotest::WriteFileText(Name(), texts[i]);
    TINI ini(Name());
    std::vector<std::string> sections;
    ini.ReadSections(sections);
    std::vector<std::string> values;
    for (const std::string& section : sections) {
      ini.ReadSectionValues(section, values);
      ini.ReadSection(section, values);
      ini.ReadInteger(section, "key", 0);
      ini.ReadColor(section, "key", {});
    }
    ini.WriteString("a", "key", "1");
    EXPECT_EQ(ini.ReadInteger("a", "key", 0), 1) << "text " << i;
  }
}

}  // namespace

}  // namespace iNITestUnit
