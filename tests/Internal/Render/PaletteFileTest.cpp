// Palette files: documents and loose colour lists read into palettes with the scaling the format
// gives, written palettes read back equal, and text that is no palette refused without harm.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Engine/EngineUtils.h"
#include "Internal/Render/PaletteFile.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace paletteFileTestUnit {

using namespace PaletteFile;
using namespace kavotest;

namespace {

TPalette Ramp() {
  TPalette p;
  for (size_t i = 0; i < p.size(); ++i) p[i] = {uint8_t(i * 16), uint8_t(255 - i), uint8_t(i * 7 + 3)};
  return p;
}

// A document with Count colour arrays [k, 2k, 3k] and the given range member ("" for none).
std::string Document(int32_t Count, const std::string& Range, const std::string& Name = "Test") {
  std::string text = "{\"name\": \"" + Name + "\", " + (Range.empty() ? "" : "\"range\": " + Range + ", ") + "\"colors\": [";
  for (int32_t k = 0; k < Count; ++k)
    text += (k ? ", [" : "[") + std::to_string(k) + ", " + std::to_string(2 * k) + ", " + std::to_string(3 * k) + "]";
  return text + "]}";
}

TEST(PaletteFile, ComponentScaling) {
  struct TCase {
    int64_t Value, Range;
    int32_t Expected;
  };
  const TCase cases[] = {
      {63, 63, 255}, {32, 63, 129}, {0, 63, 0},   {100, 255, 100}, {300, 255, 255},  {-5, 255, 0},
      {70, 63, 255}, {50, 0, 50},   {50, -3, 50}, {1, 1, 255},     {INT64_MAX, INT64_MAX, 255},
      {INT64_MAX / 2, INT64_MAX, 127},
  };
  for (const TCase& c : cases) EXPECT_EQ(ScaleComponent(c.Value, c.Range), c.Expected) << c.Value << " of " << c.Range;
}

TEST(PaletteFile, ColourStrings) {
  struct TCase {
    const char* Text;
    bool Valid;
    TPaletteRGB Color;
  };
  const TCase cases[] = {
      {"#0f0", true, {0, 255, 0}},       {"00FF00", true, {0, 255, 0}},     {" \t#A0b1C2\n", true, {160, 177, 194}},
      {"#12345", false, {}},             {"#1234567", false, {}},           {"12G456", false, {}},
      {"", false, {}},                   {"#", false, {}},                  {"fff", true, {255, 255, 255}},
  };
  for (const TCase& c : cases) {
    TPaletteRGB color{9, 9, 9};
    EXPECT_EQ(HexStringToColor(c.Text, color), c.Valid) << c.Text;
    EXPECT_EQ(color, c.Color) << c.Text;
  }
  EXPECT_EQ(ColorToHexString({0, 171, 255}), "#00ABFF");
  EXPECT_EQ(PaletteFileNameOf("My palette #2: blue/green"), "My palette _2_ blue_green");
}

TEST(PaletteFile, DocumentsLoad) {
  TPalette p;
  std::string name;
  // Range 63: components scale by 255 div 63; the name is trimmed.
  ASSERT_TRUE(PaletteFromText(Document(16, "63", "  Dusk "), p, name));
  EXPECT_EQ(name, "Dusk");
  EXPECT_EQ(p[1], (TPaletteRGB{4, 8, 12}));       // 1, 2, 3 of 63
  EXPECT_EQ(p[15], (TPaletteRGB{60, 121, 182}));  // 15, 30, 45 of 63
  // More than 16 entries, no range, comments, strings as entries, extra components.
  std::string text = "// exported\n{\"colors\": [\"#102030\", \"0f0\", [1,2,3,4]";
  for (int32_t k = 3; k < 20; ++k) text += ", [" + std::to_string(k) + ",0,0] /* c */";
  text += "], \"name\": \"x\"}";
  ASSERT_TRUE(PaletteFromText(text, p, name));
  EXPECT_EQ(p[0], (TPaletteRGB{16, 32, 48}));
  EXPECT_EQ(p[1], (TPaletteRGB{0, 255, 0}));
  EXPECT_EQ(p[2], (TPaletteRGB{1, 2, 3}));
  EXPECT_EQ(p[15], (TPaletteRGB{15, 0, 0}));
  // A bare array of entries: range 255, no name.
  std::string bare = "[";
  for (int32_t k = 0; k < 16; ++k) bare += (k ? ",\"#" : "\"#") + std::string(6, "0123456789ABCDEF"[k]) + "\"";
  ASSERT_TRUE(PaletteFromText(bare + "]", p, name));
  EXPECT_EQ(name, "");
  EXPECT_EQ(p[10], (TPaletteRGB{170, 170, 170}));
  // An unusable range counts as 255.
  for (const char* range : {"0", "-4", "\"wide\"", "null"}) {
    ASSERT_TRUE(PaletteFromText(Document(16, range), p, name)) << range;
    EXPECT_EQ(p[5], (TPaletteRGB{5, 10, 15})) << range;
  }
}

TEST(PaletteFile, LooseTextLoads) {
  TPalette p;
  std::string name;
  // Sixteen codes among other words; three-digit codes need the "#".
  std::string codes = "Palette: ";
  for (int32_t k = 0; k < 15; ++k) codes += "colour " + std::to_string(k) + " = 0a0b" + "0123456789ABCDEF"[k] + "0, ";
  codes += "skipped: 0F0 and 1234567 and #1234567; last #f00";
  ASSERT_TRUE(PaletteFromText(codes, p, name));
  EXPECT_EQ(p[3], (TPaletteRGB{10, 11, 48}));
  EXPECT_EQ(p[15], (TPaletteRGB{255, 0, 0}));

  // 48 numbers of at most 63 are 6-bit values: 63 gives 255.
  std::string sixBit;
  for (int32_t k = 0; k < 48; ++k) sixBit += std::to_string(k == 0 ? 63 : k % 2 ? 32 : 0) + (k % 3 == 2 ? "\n" : ", ");
  ASSERT_TRUE(PaletteFromText(sixBit, p, name));
  EXPECT_EQ(p[0], (TPaletteRGB{255, 129, 0}));
  // One number of 64 makes them all 8-bit values.
  std::string eightBit = "64" + sixBit.substr(2);
  ASSERT_TRUE(PaletteFromText(eightBit, p, name));
  EXPECT_EQ(p[0], (TPaletteRGB{64, 32, 0}));
  EXPECT_EQ(p[1], (TPaletteRGB{32, 0, 32}));
  // A minus sign is an ordinary character.
  std::string minus = "-" + eightBit;
  ASSERT_TRUE(PaletteFromText(minus, p, name));
  EXPECT_EQ(p[0], (TPaletteRGB{64, 32, 0}));
}

TEST(PaletteFile, TextThatIsNoPaletteIsRefused) {
  std::string fortySevenNumbers;
  for (int32_t k = 0; k < 47; ++k) fortySevenNumbers += "7 ";
  const std::string cases[] = {
      "",
      "garbage without colours",
      Document(15, "255"),              // 15 entries: neither 16 codes nor 48 numbers
      Document(16, "255").substr(0, 60),  // cut short
      fortySevenNumbers,
      "{\"colors\": [[1,2]" + std::string(15 * 8, ' ') + "]}",
      std::string(5000, '['),
      "{\"colors\": 5}",
  };
  for (const std::string& text : cases) {
    TPalette p = Ramp();
    std::string name = "old";
    EXPECT_FALSE(PaletteFromText(text, p, name)) << text.substr(0, 80);
    EXPECT_EQ(name, "") << text.substr(0, 80);
    // The palette is cleared first, then refused text leaves at most a document's first entries.
    EXPECT_EQ(p[15], TPaletteRGB{}) << text.substr(0, 80);
    TPalette loose = Ramp();
    EXPECT_FALSE(PaletteFromLooseText(text, loose));
    EXPECT_EQ(loose, Ramp()) << "loose text changes the palette only on success";
  }
}

TEST(PaletteFile, WrittenPalettesReadBackEqual) {
  TempDir dir;
  const std::string file = (dir / "new" / "folder" / "Sunset.json").string();
  ASSERT_TRUE(SavePaletteToFile(file, Ramp(), "Sunset 2"));
  TPalette p;
  std::string name;
  ASSERT_TRUE(LoadPaletteFromFile(file, p, name));
  EXPECT_EQ(p, Ramp());
  EXPECT_EQ(name, "Sunset 2");
  // The compact form reads back too, and a file without a name is named after itself.
  for (const TPredefinedPalette& predefined : PredefinedPalettes) {
    ASSERT_TRUE(PaletteFromText(PaletteToText(predefined.Palette, predefined.Name, false), p, name));
    EXPECT_EQ(p, predefined.Palette);
    EXPECT_EQ(name, predefined.Name);
  }
  const std::string unnamed = (dir / "Forest.json").string();
  WriteFileBytes(unnamed, {'[', ']'});
  EXPECT_FALSE(LoadPaletteFromFile(unnamed, p, name));
  std::string text = PaletteToText(Ramp(), "", true);
  WriteFileBytes(unnamed, std::vector<uint8_t>(text.begin(), text.end()));
  ASSERT_TRUE(LoadPaletteFromFile(unnamed, p, name));
  EXPECT_EQ(name, "Forest");
  EXPECT_FALSE(LoadPaletteFromFile((dir / "missing.json").string(), p, name));
  EXPECT_EQ(p, TPalette{});
}

TEST(PaletteFile, WrittenDocumentHasTheFormatsMembers) {
  const std::string text = PaletteToText(PredefinedPalettes[0].Palette, "Light Blue", false);
  EXPECT_EQ(text.substr(0, 44), "{\"name\":\"Light Blue\",\"range\":255,\"colors\":[[");
  EXPECT_NE(text.find("[40,101,182]"), std::string::npos);
}

TEST(PaletteFile, FoldersBesideTheProgramAndInTheDataFolder) {
  // The test program's own folder stands for the application's.
  const std::string program = std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/";
  EXPECT_EQ(PaletteDirectory(), program + "palettes/");
  EXPECT_EQ(PaletteUserDirectory(), EngineUtils::EngineWritableDataPath() + "palettes/");
}

}  // namespace

}  // namespace paletteFileTestUnit
