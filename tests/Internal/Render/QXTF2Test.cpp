// QXTF2 glyph data files: the header check, writing and reading back, and files that are cut
// short, lie about their size or are too big for the format failing without allocating.

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "KavoUtils/KavoStream.h"
#include "Internal/Render/QXTF2.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace qXTF2TestUnit {

using namespace QXTF2;
using namespace kavotest;

namespace {

// Assembles 14-byte headers and glyph blocks by hand and compares the QXTF2 functions against
// them. The header bytes serve three ways: as input to the field check, as the expected start of a
// written file, and as the front of damaged streams. Multi-byte fields are laid out low byte
// first, and the size is taken as given, so a header can contradict its own width and height.
std::vector<uint8_t> Header(const char* Signature, int32_t Width, int32_t Height, uint32_t Size) {
  return {uint8_t(Signature[0]), uint8_t(Signature[1]), uint8_t(Signature[2]), uint8_t(Signature[3]),
          uint8_t(Width), uint8_t(Height), 1, 0, 2, 0,
          uint8_t(Size), uint8_t(Size >> 8), uint8_t(Size >> 16), uint8_t(Size >> 24)};
}

// Each glyph set takes Width * Height * 256 bytes. Byte i holds (i + 3) mod 256, so the values run
// 3 to 255, wrap to 0 at index 253, and a shift of one byte shows up in a comparison.
TQXTF2Data Glyphs(int32_t Width, int32_t Height) {
  TQXTF2Data d(size_t(Width * Height * 256));
  std::iota(d.begin(), d.end(), uint8_t(3));
  return d;
}

TEST(QXTF2, HeaderCheck) {
  struct TCase {
    std::vector<uint8_t> Bytes;
    bool Valid;
  };
  // The refused 65-wide and 0-wide headers carry a size that matches their dimensions, so only the
  // dimension limit can reject them.
  const TCase cases[] = {
      {Header("QXT2", 64, 64, 64 * 64 * 256), true}, {Header("QXT2", 1, 1, 256), true},
      {Header("QXT2", 16, 8, 16 * 8 * 256), true},   {Header("QXT2", 64, 64, 64 * 64 * 256 - 1), false},
      {Header("QXT2", 65, 64, 65 * 64 * 256), false}, {Header("QXT2", 0, 8, 0), false},
      {Header("QXTF", 8, 8, 8 * 8 * 256), false},
  };
  for (const TCase& c : cases) {
    QXTF::TFontFileHeader h;
    // Decoding must succeed for the refused headers too, so that the verdict comes from CheckQXTF2
    // alone.
    ASSERT_TRUE(QXTF::DecodeFontFileHeader(c.Bytes, h));
    EXPECT_EQ(CheckQXTF2(h), c.Valid) << int(h.Width) << "x" << int(h.Height) << " size " << h.Size;
  }
}

TEST(QXTF2, WrittenFilesReadBack) {
  TempDir dir;
  // All passes write to the same name, so the 270-byte file of the 1 x 1 set must fully replace
  // the 1,048,590 bytes before it.
  for (const auto& [w, h] : {std::pair{64, 64}, {1, 1}, {12, 20}}) {
    const std::string name = (dir / "glyphs.qx2").string();
    const TQXTF2Data data = Glyphs(w, h);
    ASSERT_TRUE(SaveQXTF2ToFile(name, w, h, data, 0x10005, -1));
    const std::vector<uint8_t> bytes = ReadFileBytes(name);
    // Must stop the test on a mismatch, because the next line slices off 14 bytes.
    ASSERT_EQ(bytes.size(), 14 + data.size());
    const std::vector<uint8_t> header(bytes.begin(), bytes.begin() + 14);
    // ValueA and ValueB keep their low 16 bits.
    std::vector<uint8_t> expected = Header("QXT2", w, h, uint32_t(data.size()));
    // 0x10005 is cut to 0x0005, stored as 05 00, and -1 becomes FF FF.
    expected[6] = 0x05, expected[7] = 0x00, expected[8] = 0xFF, expected[9] = 0xFF;
    EXPECT_EQ(header, expected);

    int32_t width = -1, height = -1;
    TQXTF2Data back;
    ASSERT_TRUE(LoadQXTF2FromFile(name, width, height, back));
    EXPECT_EQ(width, w);
    EXPECT_EQ(height, h);
    EXPECT_EQ(back, data);
  }
  // A 64 x 64 set is 1,048,590 bytes on disk.
  const std::string big = (dir / "big.qx2").string();
  ASSERT_TRUE(SaveQXTF2ToFile(big, 64, 64, Glyphs(64, 64), 0, 0));
  EXPECT_EQ(ReadFileBytes(big).size(), 1048590u);
}

TEST(QXTF2, WritingRefusesDataOfTheWrongSize) {
  TempDir dir;
  const std::string name = (dir / "glyphs.qx2").string();
  ASSERT_TRUE(SaveQXTF2ToFile(name, 2, 2, Glyphs(2, 2), 0, 0));
  TQXTF2Data shortData = Glyphs(2, 2);
  // Leaves 1023 bytes where 2 x 2 needs 1024.
  shortData.pop_back();
  EXPECT_FALSE(SaveQXTF2ToFile(name, 2, 2, shortData, 0, 0));
  EXPECT_FALSE(SaveQXTF2ToFile(name, 65, 1, TQXTF2Data(65 * 256), 0, 0));
  EXPECT_FALSE(SaveQXTF2ToFile(name, 0, 1, {}, 0, 0));
  // The file written first is untouched.
  EXPECT_EQ(ReadFileBytes(name).size(), 14u + 2 * 2 * 256);
  EXPECT_FALSE(SaveQXTF2ToFile((dir / "missing" / "g.qx2").string(), 2, 2, Glyphs(2, 2), 0, 0));
}

TEST(QXTF2, BadFilesFailCleanly) {
  const TQXTF2Data data = Glyphs(4, 4);
  auto file = [&](std::vector<uint8_t> header, size_t dataBytes) {
    // The cap keeps the copy inside the 4096 bytes of data.
    header.insert(header.end(), data.begin(), data.begin() + ptrdiff_t(std::min(dataBytes, data.size())));
    return header;
  };
  struct TCase {
    std::vector<uint8_t> Bytes;
    bool Valid;
    const char* Why;
  };
  std::vector<uint8_t> extra = file(Header("QXT2", 4, 4, 4096), 4096);
  extra.push_back(9);
  std::vector<uint8_t> headerOnly = Header("QXT2", 4, 4, 4096);
  // Ends the header just before its size field, which fills bytes 10 to 13.
  headerOnly.resize(10);
  const TCase cases[] = {
      {file(Header("QXT2", 4, 4, 4096), 4096), true, "whole"},
      {extra, true, "extra bytes after the data"},
      {file(Header("QXT2", 4, 4, 4096), 4095), false, "data one byte short"},
      {file(Header("QXT2", 64, 64, 64 * 64 * 256), 4096), false, "header promises a megabyte"},
      {file(Header("QXT2", 4, 4, 0xFFFFFFFF), 4096), false, "lying size"},
      {headerOnly, false, "header cut short"},
      {{}, false, "empty"},
  };
  for (const TCase& c : cases) {
    TKavoStream s;
    s.Write(c.Bytes.data(), int32_t(c.Bytes.size()));
    int32_t w = 7, h = 7;
    // Starts with storage and non-zero dimensions, so a failed load has to reset them actively;
    // clear() alone would keep the capacity.
    TQXTF2Data d(5, 1);
    EXPECT_EQ(LoadQXTF2FromStream(s, w, h, d), c.Valid) << c.Why;
    if (c.Valid) {
      EXPECT_EQ(d, data) << c.Why;
    } else {
      EXPECT_EQ(w, 0) << c.Why;
      EXPECT_EQ(h, 0) << c.Why;
      EXPECT_TRUE(d.empty()) << c.Why;
      EXPECT_EQ(d.capacity(), 0u) << c.Why << ": nothing kept allocated";
    }
  }
  int32_t w = 1, h = 1;
  TQXTF2Data d;
  EXPECT_FALSE(LoadQXTF2FromFile("/nonexistent/glyphs.qx2", w, h, d));
  EXPECT_EQ(w, 0);
}

}  // namespace

}  // namespace qXTF2TestUnit
