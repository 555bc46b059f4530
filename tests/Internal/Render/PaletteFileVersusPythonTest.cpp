// Palette files meet an independent JSON implementation (Python's json module): a palette we
// write reads there with its name, range and colours, and a document Python writes (indented,
// with non-ASCII escapes, extra members, a range of 63) reads here with the expected colours.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Internal/Render/PaletteFile.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace paletteFileVersusPythonTestUnit {

using namespace kavotest;

namespace {

std::string Python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

TEST(PaletteFileVersusPython, OurFileReadsInPython) {
  KAVO_REQUIRE_PROGRAM("python3");
  TempDir dir;
  const std::string file = (dir / "Pine.json").string();
  const TPredefinedPalette& pine = PredefinedPalettes[4];
  ASSERT_TRUE(PaletteFile::SavePaletteToFile(file, pine.Palette, pine.Name));
  const std::string script = (dir / "read.py").string();
  const std::string code =
      "import json, sys\n"
      "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
      "assert list(d.keys()) == ['name', 'range', 'colors'], d.keys()\n"
      "print(d['name'], d['range'], len(d['colors']), ' '.join('%d,%d,%d' % tuple(c) for c in d['colors']))\n";
  WriteFileBytes(script, std::vector<uint8_t>(code.begin(), code.end()));
  std::string output;
  ASSERT_EQ(RunCommand(Python() + " " + script + " " + file, &output), 0) << output;
  std::string expected = "Pine Colours 255 16";
  for (const TPaletteRGB& c : pine.Palette)
    expected += " " + std::to_string(c.R) + "," + std::to_string(c.G) + "," + std::to_string(c.B);
  EXPECT_EQ(output, expected + "\n");
}

TEST(PaletteFileVersusPython, PythonsFileReadsHere) {
  KAVO_REQUIRE_PROGRAM("python3");
  TempDir dir;
  const std::string file = (dir / "made.json").string();
  const std::string script = (dir / "write.py").string();
  // Colour k is (k, 2k, 63 - k) of 63; a string entry in place 3.
  const std::string code =
      "import json, sys\n"
      "colors = [[k, 2 * k, 63 - k] for k in range(16)]\n"
      "colors[3] = '#0A0B0C'\n"
      "doc = {'comment': 'caf\\u00e9', 'name': ' Night ', 'range': 63, 'colors': colors}\n"
      "json.dump(doc, open(sys.argv[1], 'w'), indent=4)\n";
  WriteFileBytes(script, std::vector<uint8_t>(code.begin(), code.end()));
  ASSERT_EQ(RunCommand(Python() + " " + script + " " + file), 0);
  TPalette p;
  std::string name;
  ASSERT_TRUE(PaletteFile::LoadPaletteFromFile(file, p, name));
  EXPECT_EQ(name, "Night");
  EXPECT_EQ(p[0], (TPaletteRGB{0, 0, 255}));
  EXPECT_EQ(p[3], (TPaletteRGB{10, 11, 12}));
  // 10, 20, 53 of 63: 10 * 255 div 63 = 40, 20 * 255 div 63 = 80, 53 * 255 div 63 = 214.
  EXPECT_EQ(p[10], (TPaletteRGB{40, 80, 214}));
}

}  // namespace

}  // namespace paletteFileVersusPythonTestUnit
