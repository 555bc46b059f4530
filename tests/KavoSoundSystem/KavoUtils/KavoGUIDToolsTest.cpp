/*
 * Checks the conversions of numbers and GUIDs to text and back. The table rows are formatted,
 * compared with the expected text and parsed again, so one row covers both directions. Parsing
 * reports no error: malformed GUID text yields the zero GUID, and the comparison function that
 * detects this gets a test of its own.
 */
#include "KavoUtils/KavoGUIDTools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KavoUtils/KavoUtils.h"

// Own scope: the test executables compile their files in batches.
namespace kavoGUIDToolsTestUnit {

namespace {

using namespace KavoGUIDTools;

// d4 needs at least eight elements, as the loop reads eight without checking the size.
TGUID MakeGUID(uint32_t d1, uint16_t d2, uint16_t d3, std::vector<uint8_t> d4) {
  TGUID guid;
  guid.D1 = d1;
  guid.D2 = d2;
  guid.D3 = d3;
  for (int i = 0; i < 8; ++i) guid.D4[i] = d4[i];
  return guid;
}

// A zero result cannot be told from the valid text of the zero GUID.
bool IsZero(const TGUID& guid) { return AreGUIDsEqual(guid, TGUID{}); }

TEST(KavoGUIDTools, HexText) {
  struct Row {
    uint32_t value;
    int digits;
    std::string text;
  };
  // digits is a minimum width: 0x1A with 1 digit stays "1A", and 0 with 0 digits gives an empty
  // text, which parses back to 0.
  const std::vector<Row> rows = {
      {0, 0, ""},           {0, 2, "00"},           {0x1A, 1, "1A"},
      {0xABC, 8, "00000ABC"}, {0xFFFFFFFF, 4, "FFFFFFFF"}, {1, 8, "00000001"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(HexToString(row.value, row.digits), row.text);
    EXPECT_EQ(StringToHex(row.text), row.value) << row.text;
  }
  EXPECT_EQ(StringToHex("ffffffff"), 0xFFFFFFFFu);
  EXPECT_EQ(StringToHex("zz"), 0u);
  // An invalid character counts as a zero digit and does not end the number: 1 * 16 + 0 = 0x10.
  EXPECT_EQ(StringToHex("1z"), 0x10u);
}

TEST(KavoGUIDTools, GUIDText) {
  struct Row {
    TGUID guid;
    std::string text;
  };
  // The first three fields print as numbers, while D4 prints byte by byte with a dash after its
  // second byte, so 4, 5, 6 become "0405-06".
  const std::vector<Row> rows = {
      {MakeGUID(1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}), "{00000001-0002-0003-0405-060708090A0B}"},
      {TGUID{}, "{00000000-0000-0000-0000-000000000000}"},
      {MakeGUID(0xFFFFFFFF, 0xFFFF, 0xFFFF, {255, 255, 255, 255, 255, 255, 255, 255}),
       "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"},
      {MakeGUID(0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}),
       "{6B29FC40-CA47-1067-B31D-00DD010662DA}"},
  };
  for (const Row& row : rows) {
    const std::string text = GUIDToString(row.guid);
    EXPECT_EQ(text, row.text);
    // 32 digits, 4 dashes and 2 braces.
    EXPECT_EQ(text.size(), 38u);
    EXPECT_TRUE(AreGUIDsEqual(StringToGUID(text), row.guid)) << text;
    EXPECT_TRUE(AreGUIDsEqual(StringToGUID(KavoUtils::LowerCase(text)), row.guid)) << text;
  }
}

TEST(KavoGUIDTools, MalformedTextGivesTheZeroGUID) {
  const std::string good = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";
  // If the good text itself gave zero, the checks below would prove nothing.
  ASSERT_FALSE(IsZero(StringToGUID(good)));
  // Several rows keep the full 38 characters, so a length check alone would not reject them; the
  // last one has its first dash one place early.
  const std::vector<std::string> bad = {
      "",
      good.substr(0, 37),                               // 37 characters
      good + "}",                                       // 39 characters
      "(6B29FC40-CA47-1067-B31D-00DD010662DA)",         // wrong braces
      "{6B29FC40-CA47-1067-B31D-00DD010662DA ",
      "{6B29FC40CCA47-1067-B31D-00DD010662DA}",         // "-" missing at position 10
      "{6B29FC40-CA47-1067-B31D000DD010662DA}",         // "-" missing at position 25
      "{6B29FC4-0CA47-1067-B31D-00DD010662DA}",
  };
  for (const std::string& text : bad) EXPECT_TRUE(IsZero(StringToGUID(text))) << text;
}

TEST(KavoGUIDTools, AreGUIDsEqualLooksAtEveryByte) {
  const TGUID base = MakeGUID(1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11});
  EXPECT_TRUE(AreGUIDsEqual(base, base));
  // Fields 0 to 2 are D1 to D3, and 3 to 10 map to D4[0] to D4[7]. Each round flips a single bit,
  // so a skipped field would compare as equal.
  for (int field = 0; field < 11; ++field) {
    TGUID other = base;
    if (field == 0) other.D1 ^= 0x80000000u;
    if (field == 1) other.D2 ^= 1;
    if (field == 2) other.D3 ^= 0x100;
    if (field >= 3) other.D4[field - 3] ^= 0x40;
    EXPECT_FALSE(AreGUIDsEqual(base, other)) << field;
  }
}

}  // namespace

}  // namespace kavoGUIDToolsTestUnit
