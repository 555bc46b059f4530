/*
 * Tables and single checks for the text and number helpers: wildcard matching, integer parsing and
 * printing, trimming, letter case, field splitting, rounding and angle folding. Nearly all are
 * pure functions of their arguments; the field splitter and the angle folder change their argument
 * in place, so those tests look at the variable after the call.
 */
#include "Internal/State/GlobalStrings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

// Own scope: the test executables compile their files in batches.
namespace globalStringsTestUnit {

namespace {

TEST(GlobalStringsTest, MatchPattern) {
  struct Row {
    const char* Name;
    const char* Pattern;
    bool Matches;
  };
  // The pattern must cover the whole name: "*b" fails on "abc" because "c" is left over. A
  // malformed set makes the match fail; it is not taken as literal text.
  const Row rows[] = {
      {"song.it", "*.it", true},
      {"Song.IT", "*.it", false},  // letter case counts
      {"a1", "[a-c][0-9]", true},
      {"d1", "[^a-c]?", true},
      {"b1", "[^a-c]?", false},
      {"", "[^a]", false},  // a set never matches the end of the name
      {"", "", true},
      {"", "*", true},
      {"", "?", false},
      {"abc", "", false},
      {"abc", "a*", true},
      {"abc", "*c", true},
      {"abc", "*b", false},
      {"a.b.c", "*.*.*", true},
      {"aXbXc", "a*b*c", true},
      {"ab", "a*b*c", false},
      {"x", "[", false},     // "[" at the end of the pattern
      {"[", "[[]", false},   // "[" right after "["
      {"]", "[]]", false},   // "]" right after "["
      {"b", "[abc", false},  // no closing "]"
      {"b", "*[abc", false},
      {"-", "[a-]", false},  // the range runs from "a" to "]" and the set is left unclosed
      {"\xE9", "[\x80-\xFF]", true},  // ranges compare unsigned bytes
      {"mod.tune", "mod.*", true},
      {"tune.mod", "mod.*", false},
      {"a?c", "a[?]c", true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Globals::MatchPattern(row.Name, row.Pattern), row.Matches) << row.Name << " ~ " << row.Pattern;
  }
}

TEST(GlobalStringsTest, NumberSyntax) {
  struct Row {
    const char* Text;
    bool Valid;
    int32_t Value;
  };
  // The sign comes before the base prefix, so "-$10" is -16. Hexadecimal text is held to the
  // signed range as well: "$80000000" is refused and does not wrap to a negative number.
  const Row rows[] = {
      {"12", true, 12},
      {" \t-12", true, -12},
      {"+7", true, 7},
      {"0x1F", true, 31},
      {"0X1f", true, 31},
      {"$ff", true, 255},
      {"x10", true, 16},
      {"X10", true, 16},
      {"-$10", true, -16},
      {"&17", true, 15},
      {"%101", true, 5},
      {"007", true, 7},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"$7FFFFFFF", true, 2147483647},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"$80000000", false, 0},
      {"", false, 0},
      {"  ", false, 0},
      {"-", false, 0},
      {"0x", false, 0},
      {"$", false, 0},
      {"abc", false, 0},
      {"12 ", false, 0},  // nothing may follow the digits
      {"1 2", false, 0},
      {"&8", false, 0},
      {"%2", false, 0},
      {"1e3", false, 0},
      {"0x1G", false, 0},
      {"--1", false, 0},
  };
  for (const Row& row : rows) {
    int32_t value = -99;
    EXPECT_EQ(Globals::TryStrToInt(row.Text, value), row.Valid) << '"' << row.Text << '"';
    // What the variable holds after a refused text is left open, so it is compared for valid rows
    // only.
    if (row.Valid) {
      EXPECT_EQ(value, row.Value) << row.Text;
    }
    // StrToInt has no way to report failure and returns 0, which is why the refused rows carry the
    // value 0.
    EXPECT_EQ(Globals::StrToInt(row.Text), row.Value) << row.Text;
  }
}

TEST(GlobalStringsTest, IntToStrAndPadding) {
  EXPECT_EQ(Globals::IntToStr(-42), "-42");
  EXPECT_EQ(Globals::IntToStr(INT32_MIN), "-2147483648");
  EXPECT_EQ(Globals::IntToStrEx(7, 3), "007");
  // The zeros go in front of the finished text, sign included: "-7" has two characters, so width 3
  // adds one zero.
  EXPECT_EQ(Globals::IntToStrEx(-7, 3), "0-7");
  EXPECT_EQ(Globals::IntToStrEx(1234, 2), "1234");
  EXPECT_EQ(Globals::IntToStrEx(5, -1), "5");
}

TEST(GlobalStringsTest, TextRoutines) {
  EXPECT_EQ(Globals::Trim(std::string("\x01 \tab c\x20\x1f", 8)), "ab c");
  // The explicit length keeps the zero bytes in the string; a plain literal would end at the
  // first.
  EXPECT_EQ(Globals::Trim(std::string("\0x\0", 3)), "x");
  // "{" follows "z" and "@" precedes "A" in ASCII, so they catch a letter range that is one too
  // wide. Bytes above 127 stay as they are.
  EXPECT_EQ(Globals::UpperCase("abz\xE4{"), "ABZ\xE4{");
  EXPECT_EQ(Globals::LowerCase("ABZ\xC4@"), "abz\xC4@");
}

TEST(GlobalStringsTest, ParsingTakesTheFieldAndTheDelimiterRun) {
  std::string text = "10, 20,,30";
  EXPECT_EQ(GlobalData::Parsing(text, ","), "10");
  EXPECT_EQ(text, " 20,,30");
  EXPECT_EQ(GlobalData::Parsing(text, ","), " 20");
  // Both commas went with the field, so an empty field between delimiters is never returned.
  EXPECT_EQ(text, "30");
  EXPECT_EQ(GlobalData::Parsing(text, ","), "30");
  EXPECT_EQ(text, "");
  std::string two = "a; b";
  EXPECT_EQ(GlobalData::Parsing(two, "; "), "a");
  EXPECT_EQ(two, "b");
}

TEST(GlobalStringsTest, Numbers) {
  EXPECT_EQ(Globals::GetMin(-3, 2), -3);
  EXPECT_EQ(Globals::GetMax(-3, 2), 2);
  EXPECT_EQ(Globals::Ceil(2.0f), 2.0f);
  EXPECT_EQ(Globals::Ceil(2.5f), 3.0f);
  // Negative halves separate rounding up or down from cutting off the fraction, which would give
  // -2 for both.
  EXPECT_EQ(Globals::Ceil(-2.5f), -2.0f);
  EXPECT_EQ(Globals::Floor(-2.5f), -3.0f);
  EXPECT_EQ(Globals::Floor(2.5f), 2.0f);

  struct Row {
    float In, Out;
  };
  // Single precision: 370 / 360 keeps about seven digits, so the folded angles are near, not at,
  // their exact values.
  const Row rows[] = {{370, 10}, {-370, -10}, {360, 360}, {-360, -360}, {725, 5}, {-725, -5}, {45, 45}, {0, 0}};
  // Folding keeps the sign and leaves exactly 360 and -360 alone: 725 loses two turns and becomes
  // 5, -725 becomes -5.
  for (const Row& row : rows) {
    float angle = row.In;
    Globals::TrimAngle(angle);
    EXPECT_NEAR(angle, row.Out, 1e-3) << row.In;
  }
}

}  // namespace

}  // namespace globalStringsTestUnit
