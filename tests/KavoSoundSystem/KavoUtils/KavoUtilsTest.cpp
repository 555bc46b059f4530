/*
 * Tests a library of free functions for text, numbers, file names, directory search, raw memory
 * and byte order. Most cases are tables of inputs and expected results, run in a loop that prints
 * the input when a row fails. MatchPattern is also compared with a slow, literal matcher on random
 * patterns. The directory tests share a fixture that fills a temporary folder, and they follow the
 * search protocol: FindFirst, then FindNext until it returns something other than 0, then
 * FindClose.
 */
#include "KavoUtils/KavoUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace kavoUtilsTestUnit {

namespace {

using namespace KavoUtils;
using namespace std::string_literals;

// --- Tokens and strings ---

TEST(KavoUtilsText, Parse) {
  // Parse returns the token and cuts it, with its separator, off the front of the text it is
  // given; rest is what must remain in that text.
  struct Row {
    std::string text, separators;
    bool skipRepeated;
    std::string token, rest;
  };
  // skipRepeated decides how much goes with the token: from "a,,b" it removes both commas and
  // leaves "b", without it one comma stays in ",b". With a set of separators the run may be mixed,
  // so "; ;" disappears as a whole. A text without any separator is used up completely.
  const std::vector<Row> rows = {
      {"a,,b", ",", true, "a", "b"},
      {"a,,b", ",", false, "a", ",b"},
      {"abc", ",", true, "abc", ""},
      {"", ",", true, "", ""},
      {",x", ",", false, "", "x"},
      {"a; ;b;", "; ", true, "a", "b;"},
      {"a\0b"s, "\0"s, false, "a", "b"},
      {"x\xff\xffy", "\xff", true, "x", "y"},
  };
  for (const Row& row : rows) {
    std::string text = row.text;
    EXPECT_EQ(Parse(text, MakeCharSet(row.separators), row.skipRepeated), row.token) << row.text;
    EXPECT_EQ(text, row.rest) << row.text;
    // The overload for a single character must agree with the one for a set. It needs a fresh
    // copy, as the first call has already consumed the text.
    if (row.separators.size() == 1) {
      std::string again = row.text;
      EXPECT_EQ(Parse(again, row.separators[0], row.skipRepeated), row.token) << row.text;
      EXPECT_EQ(again, row.rest) << row.text;
    }
  }
}

TEST(KavoUtilsText, StrLCopyAndStrPCopy) {
  char dest[16];
  // The filler makes any byte written past the expected end visible.
  std::memset(dest, 'X', sizeof dest);
  // Count given: exactly that many bytes, terminator not looked for.
  EXPECT_EQ(StrLCopy(dest, "ab\0cd", 4), dest);
  // Four bytes are copied across the embedded NUL and a terminator is added after them, so five
  // bytes change and the sixth is still X.
  EXPECT_EQ(std::memcmp(dest, "ab\0c\0", 5), 0);
  EXPECT_EQ(dest[5], 'X');
  // Count 0: up to the terminator.
  StrLCopy(dest, "hello", 0);
  EXPECT_STREQ(dest, "hello");
  StrPCopy(dest, "tune");
  EXPECT_STREQ(dest, "tune");
  std::memset(dest, 'X', sizeof dest);
  StrPCopy(dest, "");
  EXPECT_EQ(dest[0], 0);
}

TEST(KavoUtilsText, TrimAndCase) {
  struct Row {
    std::string text, both, left, right;
  };
  // Everything from 0 up to the space, 32, is trimmed, control characters and NUL included. Bytes
  // from 128 up must be compared as unsigned, or they would count as smaller than a space and be
  // cut off.
  const std::vector<Row> rows = {
      {"  a b  ", "a b", "a b  ", "  a b"},
      {"\x01\t a\n\x20", "a", "a\n\x20", "\x01\t a"},
      {"\0x\0"s, "x", "x\0"s, "\0x"s},
      {"\x80 \xa0", "\x80 \xa0", "\x80 \xa0", "\x80 \xa0"},  // bytes above 32 stay
      {"   ", "", "", ""},
      {"", "", "", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Trim(row.text), row.both);
    EXPECT_EQ(TrimLeft(row.text), row.left);
    EXPECT_EQ(TrimRight(row.text), row.right);
  }
  // Covers the neighbours of both letter ranges, @ and [ as well as ` and {, which must not
  // change. Case conversion is limited to ASCII, so the bytes 0xE4 and 0xC4 stay as they are.
  EXPECT_EQ(UpperCase("abz@[`{AZ\xe4\xc4"), "ABZ@[`{AZ\xe4\xc4");
  EXPECT_EQ(LowerCase("ABZ@[`{az\xe4\xc4"), "abz@[`{az\xe4\xc4");
  EXPECT_EQ(UpCase('q'), 'Q');
  EXPECT_EQ(UpCase('{'), '{');
  EXPECT_EQ(LoCase('Q'), 'q');
  EXPECT_EQ(LoCase('@'), '@');
}

TEST(KavoUtilsText, StringReplace) {
  // once and all are the expected return values, which tell whether anything was replaced; the
  // other two are the texts afterwards.
  struct Row {
    std::string text, search, replacement;
    bool once;
    std::string afterOnce;
    bool all;
    std::string afterAll;
  };
  // StringReplaceAll searches the changed text again: "aab" becomes "ab" and then "b". With a
  // replacement that contains the search text this would never end, so such a call changes nothing
  // and returns false, and so does an empty search text.
  const std::vector<Row> rows = {
      {"aab", "ab", "b", true, "ab", true, "b"},       // the second pass finds the new "ab"
      {"aab", "ab", "xab", false, "aab", false, "aab"},  // Search inside Replacement
      {"abc", "", "x", false, "abc", false, "abc"},
      {"abc", "d", "x", false, "abc", false, "abc"},
      {"a.b.c", ".", "::", true, "a::b.c", true, "a::b::c"},
      {"xyx", "x", "", true, "yx", true, "y"},
  };
  for (const Row& row : rows) {
    std::string once = row.text;
    EXPECT_EQ(StringReplace(once, row.search, row.replacement), row.once) << row.text;
    EXPECT_EQ(once, row.afterOnce);
    std::string all = row.text;
    EXPECT_EQ(StringReplaceAll(all, row.search, row.replacement), row.all) << row.text;
    EXPECT_EQ(all, row.afterAll);
  }
}

TEST(KavoUtilsText, MatchPattern) {
  struct Row {
    const char* text;
    const char* pattern;
    bool match;
  };
  // Matching is case-sensitive and must cover the whole text. Inside a set, the character after a
  // dash is taken as the end of the range whatever it is. In "[a-]b]" the range a..] is empty, b
  // is a further member and the second bracket closes the set.
  const std::vector<Row> rows = {
      {"a.wav", "*.wav", true},
      {".wav", "*.wav", true},
      {"a.WAV", "*.wav", false},
      {"b1.x", "[a-c]?.x", true},
      {"d1.x", "[a-c]?.x", false},
      {"7up", "[^0-9]*", false},
      {"up7", "[^0-9]*", true},
      {"abc", "abc[", false},
      {"abc[", "abc[", false},
      {"", "[^a]", false},
      {"b", "[^a]", true},
      {"", "", true},
      {"a", "", false},
      {"", "*", true},
      {"anything", "*", true},
      {"", "?", false},
      {"ab", "a?", true},
      {"ab", "a??", false},
      {"abc", "a*c", true},
      {"abcbc", "a*bc", true},
      {"abcbd", "a*bc", false},
      {"aXbXc", "*X*X*", true},
      {"aXb", "*X*X*", false},
      {"abc", "a**c", true},
      {"x", "[x", false},   // set not closed
      {"x", "[[x]", false},  // "[" right after "["
      {"]", "[]]", false},   // "]" right after "["
      {"q", "[^]", true},    // an empty negated set takes any one character
      {"-", "[a-]", false},  // the range a..] swallows the closing bracket
      {"b", "[a-]b]", true},
      {"]", "[a-]]", false},  // a..] is empty: "]" comes before "a"
      {"]", "[+-]]", true},
      {"a", "[+-]]", false},
      {"5", "[0-9a-f]", true},
      {"e", "[0-9a-f]", true},
      {"g", "[0-9a-f]", false},
      {"-", "[-a]", true},
      {"\xe4", "[\x80-\xff]", true},  // ranges compare unsigned bytes
      {"a", "[z-a]", false},
      {"song.mod", "*.[mM][oO][dD]", true},
      {"song.MOD", "*.[mM][oO][dD]", true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(MatchPattern(row.text, row.pattern), row.match)
        << "'" << row.text << "' against '" << row.pattern << "'";
  }
}

// The matching rules taken literally: a star tries every later position of the text, one by
// one, and then the end of the text. Sets are matched as MatchPattern must match them.
bool LiteralMatch(const uint8_t* t, const uint8_t* p) {
  // Each turn consumes one pattern element; only a star calls the function again.
  for (;;) {
    // Tested first, so the branches below can rely on a pattern character being there.
    if (*p == 0) return *t == 0;
    if (*p == '*') {
      if (p[1] == 0) return true;
      for (const uint8_t* s = t; *s != 0; ++s) {
        if (LiteralMatch(s, p + 1)) return true;
      }
      // No position inside the text worked, so the rest of the pattern has to match the empty
      // remainder. With an empty text and the pattern "**" the loop above does nothing and the
      // second star then accepts.
      t += std::strlen(reinterpret_cast<const char*>(t));
      ++p;
      continue;
    }
    if (*p == '?') {
      if (*t == 0) return false;
      ++t;
      ++p;
      continue;
    }
    if (*p == '[') {
      ++p;
      // A set that starts with a bracket, or ends right here, makes the whole pattern fail. The
      // check comes before the ^ is skipped, so "[^]" passes it and becomes a negated set without
      // members.
      if (*p == 0 || *p == '[' || *p == ']') return false;
      const bool negate = *p == '^';
      if (negate) ++p;
      bool member = false;
      // The whole set is read even after a member has matched, because the pattern pointer must
      // end up on the closing bracket and a set that is never closed must fail.
      while (*p != ']') {
        if (*p == 0) return false;
        const uint8_t first = *p++;
        // A dash counts as a range sign only after a first character. In "[-a]" the dash itself is
        // that first character and so an ordinary member.
        if (*p == '-') {
          ++p;
          if (*p == 0) return false;
          // Takes any character as the upper end, the closing bracket too. In "[a-]" this uses up
          // the bracket, and the loop then runs into the end of the pattern and fails.
          const uint8_t last = *p++;
          member = member || (*t >= first && *t <= last);
        } else {
          member = member || *t == first;
        }
      }
      // The end of the text has to be refused explicitly: 0 is never a member, so a negated set
      // would otherwise accept it and step past the terminator.
      if (*t == 0 || member == negate) return false;
      ++t;
      ++p;
      continue;
    }
    // The pattern character is not 0 here, so a text that has already ended fails as well.
    if (*p != *t) return false;
    ++t;
    ++p;
  }
}

TEST(KavoUtilsText, MatchPatternAgreesWithTheLiteralRules) {
  std::mt19937 random(99);
  // The star is listed twice to make it twice as likely as each other character. Most random
  // patterns would otherwise contain few of the elements that are hard to match.
  const std::string patternAlphabet = "ab**?[]^-";
  const std::string textAlphabet = "ab-]^";
  for (int i = 0; i < 30000; ++i) {
    // At most 8 pattern and 6 text characters keep the literal matcher quick, although it tries
    // every split at each star.
    std::string pattern(random() % 9, ' ');
    for (char& c : pattern) c = patternAlphabet[random() % patternAlphabet.size()];
    std::string text(random() % 7, ' ');
    for (char& c : text) c = textAlphabet[random() % textAlphabet.size()];
    const bool expected = LiteralMatch(reinterpret_cast<const uint8_t*>(text.c_str()),
                                       reinterpret_cast<const uint8_t*>(pattern.c_str()));
    ASSERT_EQ(MatchPattern(text, pattern), expected) << "'" << text << "' against '" << pattern << "'";
  }
}

TEST(KavoUtilsText, MatchPatternManyStarsStaysFast) {
  // Backtracking over every star would take exponential time here.
  const std::string text(2000, 'a');
  const std::string pattern = "*a*a*a*a*a*a*a*a*a*a*a*a*b";
  // The text has no b, so the mismatch shows only at the last star, after all the others have
  // found a place. Adding a b, as below, turns the same pattern into a match.
  EXPECT_FALSE(MatchPattern(text, pattern));
  EXPECT_TRUE(MatchPattern(text + "b", pattern));
}

// --- Numbers and text ---

TEST(KavoUtilsNumbers, IntToStrAndStrToInt) {
  // Both directions are tested with these rows, up to the ends of the signed 64-bit range. The
  // smallest value has no positive counterpart, so it can't be handled by negating it first.
  const std::vector<std::pair<int64_t, std::string>> texts = {
      {0, "0"},
      {-1, "-1"},
      {1234567890123, "1234567890123"},
      {std::numeric_limits<int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
  };
  for (const auto& [value, text] : texts) {
    EXPECT_EQ(IntToStr(value), text);
    EXPECT_EQ(StrToInt(text), value);
  }
  // Leading blanks and a sign are accepted, but anything after the digits makes the result 0, even
  // one space. Numbers out of range also give 0 and are not clamped, so a caller can't tell a
  // failure from a real 0.
  const std::vector<std::pair<std::string, int64_t>> reads = {
      {"  42", 42},
      {"\t-3", -3},
      {"+7", 7},
      {"12a", 0},
      {"42 ", 0},
      {"", 0},
      {"-", 0},
      {" ", 0},
      {"9223372036854775808", 0},
      {"-9223372036854775809", 0},
      {"99999999999999999999999", 0},
      {"0x10", 0},
  };
  for (const auto& [text, value] : reads) EXPECT_EQ(StrToInt(text), value) << text;
}

TEST(KavoUtilsNumbers, FloatToStr) {
  // Integral values that fit a signed 64-bit integer are written as plain integers, which also
  // drops the sign of -0.0. Everything else gets 17 significant digits and an exponent of three
  // digits. The limit is not symmetric: -2^63 still fits, while 2^63 does not.
  const std::vector<std::pair<double, std::string>> rows = {
      {3.0, "3"},
      {-0.0, "0"},
      {-42.0, "-42"},
      {1.5, "1.5000000000000000E+000"},
      {0.1, "1.0000000000000001E-001"},
      {-0.75, "-7.5000000000000000E-001"},
      {123.456, "1.2345600000000000E+002"},
      {1.0 / 3.0, "3.3333333333333331E-001"},
      {5e-324, "4.9406564584124654E-324"},
      {1.7976931348623157e308, "1.7976931348623157E+308"},
      {-1e-300, "-1.0000000000000000E-300"},
      // Integral values beyond the signed 64-bit range take the exponential form.
      {1e300, "1.0000000000000001E+300"},
      {1e22, "1.0000000000000000E+022"},
      {9223372036854775808.0, "9.2233720368547758E+018"},
      {-9223372036854775808.0, "-9223372036854775808"},
      {9223372036854774784.0, "9223372036854774784"},  // the largest double below 2^63
      {std::numeric_limits<double>::quiet_NaN(), "Nan"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const auto& [value, text] : rows) EXPECT_EQ(FloatToStr(value), text);
}

TEST(KavoUtilsNumbers, FloatTextRoundTrips) {
  const std::vector<double> values = {0.1,     -2.5e-7,   1e300,   5e-324, 1.7976931348623157e308,
                                      1.0 / 3, 12345678.9, -1e22,  2.0,    -9223372036854775808.0,
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity()};
  for (const double value : values) {
    // Compares exactly, not within a tolerance: 17 significant digits are enough to identify every
    // double.
    EXPECT_EQ(StrToFloat(FloatToStr(value)), value) << FloatToStr(value);
  }
  // NaN is unequal to everything, itself included, so it can't be a row of the table above.
  EXPECT_TRUE(std::isnan(StrToFloat(FloatToStr(std::nan("")))));
}

TEST(KavoUtilsNumbers, StrToFloat) {
  // Leading spaces are skipped, but a leading newline is not. Trailing characters and hexadecimal
  // text give 0, whereas a number too large for a double gives infinity.
  const std::vector<std::pair<std::string, double>> rows = {
      {"1.5", 1.5},     {"  2", 2.0},   {"+3", 3.0},   {"-1.5E+000", -1.5}, {"1e-3", 0.001},
      {".5", 0.5},      {"abc", 0.0},   {"", 0.0},     {"1.5x", 0.0},       {"1.5 ", 0.0},
      {"0x10", 0.0},    {"\n1", 0.0},   {"1e999", std::numeric_limits<double>::infinity()},
  };
  for (const auto& [text, value] : rows) EXPECT_EQ(StrToFloat(text), value) << text;
}

TEST(KavoUtilsNumbers, HexText) {
  // DecToHex writes no leading zeros, which leaves an empty text for 0; the functions for a fixed
  // width pad with zeros. Negative numbers appear as their 64-bit two's complement.
  EXPECT_EQ(DecToHex(0), "");
  EXPECT_EQ(DecToHex(255), "FF");
  EXPECT_EQ(DecToHex(0x1F600), "1F600");
  EXPECT_EQ(DecToHex(-1), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(ByteToHex(0), "00");
  EXPECT_EQ(ByteToHex(0xAB), "AB");
  EXPECT_EQ(WordToHex(0x1A), "001A");
  EXPECT_EQ(WordToHex(0xFFFF), "FFFF");
  EXPECT_EQ(LongWordToHex(1), "00000001");
  EXPECT_EQ(LongWordToHex(0xDEADBEEF), "DEADBEEF");

  struct Row {
    std::string text;
    int64_t dec;
    uint8_t byte;
    uint16_t word;
    uint32_t longWord;
  };
  // The narrower functions keep the low bits of the same number: "123456789" gives 0x89 as a byte
  // and 0x6789 as a word. A character that is no digit still takes up a place, so "1G" is 1 * 16 +
  // 0 = 0x10.
  const std::vector<Row> rows = {
      {"001A", 0x1A, 0x1A, 0x1A, 0x1A},
      {"1G", 0x10, 0x10, 0x10, 0x10},  // a non-digit counts as 0
      {"", 0, 0, 0, 0},
      {"aBc", 0xABC, 0xBC, 0xABC, 0xABC},
      {"123456789", 0x123456789, 0x89, 0x6789, 0x23456789},
      {"FFFFFFFFFFFFFFFF", -1, 0xFF, 0xFFFF, 0xFFFFFFFF},
      {"1FFFFFFFFFFFFFFFF", -1, 0xFF, 0xFFFF, 0xFFFFFFFF},  // only the low 64 bits stay
  };
  for (const Row& row : rows) {
    EXPECT_EQ(HexToDec(row.text), row.dec) << row.text;
    EXPECT_EQ(HexToByte(row.text), row.byte) << row.text;
    EXPECT_EQ(HexToWord(row.text), row.word) << row.text;
    EXPECT_EQ(HexToLongWord(row.text), row.longWord) << row.text;
  }
  for (const uint16_t value : {0, 1, 0x1A, 0xBEEF}) EXPECT_EQ(HexToWord(WordToHex(value)), value);
  // Includes -2, which becomes sixteen digits and must come back negative.
  for (const int64_t value : {int64_t{1}, int64_t{0x7FFF}, int64_t{-2}}) {
    EXPECT_EQ(HexToDec(DecToHex(value)), value);
  }
}

TEST(KavoUtilsNumbers, Addresses) {
  const std::vector<std::pair<std::string, int32_t>> rows = {
      {"192.168.0.1", static_cast<int32_t>(0x0100A8C0)},
      {"0.0.0.0", 0},
      {"255.255.255.255", -1},
      {"1.2.3.4.5", 0x04030201},  // text after the fourth part is ignored
      {"1.2.3", 0},
      {"1.2.3.256", 0},
      {"1..3.4", 0},
      {"a.2.3.4", 0},
      {"1.2.3.4x", 0},
      {"1.2.3.", 0},
      {"", 0},
  };
  for (const auto& [text, value] : rows) EXPECT_EQ(StrToAddr(text), value) << text;
  for (const std::string text : {"192.168.0.1", "10.0.0.255", "255.255.255.255", "0.0.0.0"}) {
    EXPECT_EQ(AddrToStr(StrToAddr(text)), text);
  }
  EXPECT_EQ(StrToAddr("192.168.0.1") & 0xFF, 192);
  EXPECT_EQ((StrToAddr("192.168.0.1") >> 24) & 0xFF, 1);
}

// --- File names ---

TEST(KavoUtilsFileNames, Parts) {
  struct Row {
    std::string name, ext, fileName, path;
  };
  // A slash, a backslash and a colon all end the folder part, on every platform. The path keeps
  // its last separator, so path and file name together give the name again. Only a dot after the
  // last separator starts an extension, which is why "a.b/c" has none, while ".config" is all
  // extension.
  const std::vector<Row> rows = {
      {"a.b/c", "", "c", "a.b/"},
      {"dir/.config", ".config", ".config", "dir/"},
      {"name.", ".", "name.", ""},
      {"file.txt", ".txt", "file.txt", ""},
      {"/x/y/file.txt", ".txt", "file.txt", "/x/y/"},
      {"C:\\SAMPLES\\KICK.WAV", ".WAV", "KICK.WAV", "C:\\SAMPLES\\"},
      {"disk:song.tar.gz", ".gz", "song.tar.gz", "disk:"},
      {"dir/", "", "", "dir/"},
      {"", "", "", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ExtractFileExt(row.name), row.ext) << row.name;
    EXPECT_EQ(ExtractFileName(row.name), row.fileName) << row.name;
    EXPECT_EQ(ExtractFilePath(row.name), row.path) << row.name;
  }
  struct Change {
    std::string name, extension, result;
  };
  // The new extension is given with its dot, and an empty one removes the old. Only the last
  // extension is exchanged, and "dir/.config" loses its whole file name because that counts as the
  // extension.
  const std::vector<Change> changes = {
      {"song.mod", ".it", "song.it"},
      {"a.b/c", ".x", "a.b/c.x"},
      {"name.", ".x", "name.x"},
      {"dir/.config", ".bak", "dir/.bak"},
      {"file", "", "file"},
      {"archive.tar.gz", "", "archive.tar"},
  };
  for (const Change& change : changes) {
    EXPECT_EQ(ChangeFileExt(change.name, change.extension), change.result) << change.name;
  }
}

TEST(KavoUtilsFileNames, FileExists) {
  kavotest::TempDir dir;
  kavotest::WriteFileBytes(dir / "there.txt", {1, 2, 3});
  std::filesystem::create_directory(dir / "folder");
  EXPECT_TRUE(FileExists((dir / "there.txt").string()));
  EXPECT_FALSE(FileExists((dir / "missing.txt").string()));
  // A folder exists as a path but does not count as a file.
  EXPECT_FALSE(FileExists((dir / "folder").string()));
  EXPECT_FALSE(FileExists(""));
}

// --- Directory search ---

class KavoUtilsFind : public ::testing::Test {
protected:
  // Each entry serves one filter: an empty file, an extension in capitals, a name hidden by its
  // leading dot and a folder whose own name fits *.wav. The file inside that folder must appear
  // only when the mask names the folder, because the search does not descend.
  void SetUp() override {
    kavotest::WriteFileBytes(dir_ / "a.wav", {1, 2, 3, 4, 5});
    kavotest::WriteFileBytes(dir_ / "b.wav", {});
    kavotest::WriteFileBytes(dir_ / "c.WAV", {1});
    kavotest::WriteFileBytes(dir_ / "d.txt", {1, 2});
    kavotest::WriteFileBytes(dir_ / ".hidden.wav", {1});
    std::filesystem::create_directory(dir_ / "sub.wav");
    kavotest::WriteFileBytes(dir_ / "sub.wav" / "inner.wav", {1});
  }

  // Every name the search finds, sorted; the result of FindFirst in *first.
  std::vector<std::string> Names(const std::string& mask, int32_t attr, int32_t* first = nullptr) {
    // Runs a complete search. FindFirst already delivers the first match, so the name is stored
    // before FindNext moves on, and the record is closed even if nothing was found.
    std::vector<std::string> names;
    TSearchRec record;
    int32_t result = FindFirst(mask, attr, record);
    if (first != nullptr) *first = result;
    while (result == 0) {
      names.push_back(record.Name);
      result = FindNext(record);
    }
    FindClose(record);
    // The order of directory entries is not defined, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string In(const std::string& pattern) const { return (dir_ / pattern).string(); }

  kavotest::TempDir dir_;
};

TEST_F(KavoUtilsFind, MasksAndAttributes) {
  struct Row {
    std::string pattern;
    int32_t attr;
    std::vector<std::string> names;
  };
  // The attributes add to the result and do not restrict it: ordinary files are found with every
  // value here, and faHidden or faDirectory lets further entries in. The entries "." and ".."
  // count as folders and match "*" once faAnyFile is given.
  const std::vector<Row> rows = {
      {"*.wav", 0, {"a.wav", "b.wav"}},
      {"*.wav", faHidden, {".hidden.wav", "a.wav", "b.wav"}},
      {"*.wav", faDirectory, {"a.wav", "b.wav", "sub.wav"}},
      {"*.wav", faAnyFile, {".hidden.wav", "a.wav", "b.wav", "sub.wav"}},
      {"[ab].wav", 0, {"a.wav", "b.wav"}},
      {"?.WAV", 0, {"c.WAV"}},
      {"d.txt", 0, {"d.txt"}},
      {"*", 0, {"a.wav", "b.wav", "c.WAV", "d.txt"}},
      {"*.*", 0, {"a.wav", "b.wav", "c.WAV", "d.txt"}},
      {"*", faAnyFile, {".", "..", ".hidden.wav", "a.wav", "b.wav", "c.WAV", "d.txt", "sub.wav"}},
      {"sub.wav/*", 0, {"inner.wav"}},
  };
  for (const Row& row : rows) {
    int32_t first = -1;
    EXPECT_EQ(Names(In(row.pattern), row.attr, &first), row.names) << row.pattern;
    EXPECT_EQ(first, 0) << row.pattern;
  }
}

TEST_F(KavoUtilsFind, NothingFound) {
  // Starts at 0, the value for success, so the check below fails unless the search reports a
  // failure. A missing folder is reported in the same way as a mask without matches.
  int32_t first = 0;
  EXPECT_TRUE(Names(In("*.xm"), faAnyFile, &first).empty());
  EXPECT_NE(first, 0);
  EXPECT_TRUE(Names(In("no-such-folder/*"), faAnyFile, &first).empty());
  EXPECT_NE(first, 0);
}

TEST_F(KavoUtilsFind, RecordCarriesSizeAttributesAndTime) {
  ::chmod(In("d.txt").c_str(), 0444);
  TSearchRec record;
  // A mask without wildcards finds just the one file, so the next FindNext is already at the end.
  ASSERT_EQ(FindFirst(In("a.wav"), 0, record), 0);
  EXPECT_EQ(record.Name, "a.wav");
  EXPECT_EQ(record.Size, 5);
  EXPECT_EQ(record.Attr & (faDirectory | faReadOnly | faHidden), 0);
  EXPECT_GT(record.Time, 0);
  EXPECT_NE(FindNext(record), 0);
  EXPECT_NE(FindNext(record), 0);  // stays at the end

  // FindFirst on a used record starts over.
  ASSERT_EQ(FindFirst(In("sub.wav"), faDirectory, record), 0);
  EXPECT_NE(record.Attr & faDirectory, 0);
  // A folder reports size 0, whatever the file system stores for it.
  EXPECT_EQ(record.Size, 0);
  ASSERT_EQ(FindFirst(In("d.txt"), 0, record), 0);
  // Set because the mode 0444 given above leaves no write permission.
  EXPECT_NE(record.Attr & faReadOnly, 0);
  ASSERT_EQ(FindFirst(In(".hidden.wav"), faHidden, record), 0);
  EXPECT_NE(record.Attr & faHidden, 0);

  FindClose(record);
  // A closed record answers like one at its end.
  EXPECT_NE(FindNext(record), 0);
}

TEST(KavoUtilsFindRelative, MaskWithoutFolderSearchesTheCurrentFolder) {
  kavotest::TempDir dir;
  kavotest::WriteFileBytes(dir / "only.mod", {1});
  // The current folder belongs to the whole process, so it is remembered and put back before
  // anything is checked; otherwise later tests would run in the temporary folder.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  TSearchRec record;
  const int32_t result = FindFirst("*.mod", 0, record);
  // Copied while the search is still open, so the check doesn't depend on what FindClose leaves in
  // the record.
  const std::string name = record.Name;
  FindClose(record);
  std::filesystem::current_path(previous);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(name, "only.mod");
}

// --- Memory, numbers and byte order ---

TEST(KavoUtilsMemory, FillAndCompare) {
  uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The arguments are address, count and value, so bytes 2 to 5 are filled and the neighbours on
  // both sides must survive.
  FastFillChar(bytes + 2, 4, 0xEE);
  const uint8_t filled[8] = {1, 2, 0xEE, 0xEE, 0xEE, 0xEE, 7, 8};
  EXPECT_EQ(std::memcmp(bytes, filled, 8), 0);
  // A count of zero or less must write nothing.
  FastFillChar(bytes, 0, 0);
  FastFillChar(bytes, -5, 0);
  EXPECT_EQ(std::memcmp(bytes, filled, 8), 0);

  const uint8_t other[8] = {1, 2, 0xEE, 0xEE, 0xEE, 0xEE, 7, 9};
  // The arrays differ only in their last byte, so the result depends on whether the count reaches
  // it.
  EXPECT_TRUE(AreBytesEqual(bytes, other, 7));
  EXPECT_FALSE(AreBytesEqual(bytes, other, 8));
  EXPECT_TRUE(AreBytesEqual(bytes, other, 0));
  // With a count of zero or less the result is true and the pointers must not be read.
  EXPECT_TRUE(AreBytesEqual(nullptr, nullptr, -1));
}

TEST(KavoUtilsMemory, NoteDuration) {
  struct Row {
    int32_t shift, base, dots, duration;
  };
  // The duration starts as base shifted left by shift, and each dot adds half of the previous
  // addend, rounded towards zero. For 5 with three dots that is 5 + 2 + 1 + 0 = 8. The row with a
  // billion dots requires the loop to stop once the addend is 0.
  const std::vector<Row> rows = {
      {2, 3, 2, 21},  // 12 + 6 + 3
      {0, 4, 0, 4},
      {0, 4, 1, 6},
      {3, 1, 3, 15},  // 8 + 4 + 2 + 1
      {0, 1, 5, 1},   // the addend is 0 from the start
      {0, 5, 3, 8},   // 5 + 2 + 1 (+ 0)
      {0, -4, 1, -6},
      {4, 3, 1000000000, 94},  // 48 + 24 + 12 + 6 + 3 + 1, then the addend is 0
  };
  for (const Row& row : rows) {
    EXPECT_EQ(GetNoteDuration(row.shift, row.base, row.dots), row.duration)
        << row.shift << " " << row.base << " " << row.dots;
  }
}

TEST(KavoUtilsMemory, GreatestCommonDivisor) {
  struct Row {
    int32_t a, b, gcd;
  };
  // If either number is 0 the result is 1 and not the other number, so no row expects 0. For 44100
  // and 48000 the remainders are 3900, 1200 and 300, and 300 divides 1200 evenly.
  const std::vector<Row> rows = {
      {12, 18, 6},   {18, 12, 6}, {0, 5, 1}, {5, 0, 1}, {0, 0, 1}, {7, 7, 7}, {1, 2147483647, 1},
      {2147483646, 2, 2}, {44100, 48000, 300},
      {-12, 18, 6},  // outside the contract; must still end
  };
  for (const Row& row : rows) EXPECT_EQ(GCD(row.a, row.b), row.gcd) << row.a << " " << row.b;
  EXPECT_EQ(FAbs(-1.5f), 1.5f);
  EXPECT_EQ(FAbs(2.0f), 2.0f);
}

TEST(KavoUtilsMemory, ByteOrder) {
  EXPECT_EQ(Swap16(0x1234), 0x3412);
  EXPECT_EQ(Swap32(0x12345678u), 0x78563412u);

  // Fields as they lie in a file: a big-endian and a little-endian 16- and 32-bit value.
  const uint8_t big16[2] = {0x12, 0x34};
  const uint8_t big32[4] = {0x12, 0x34, 0x56, 0x78};
  uint16_t word;
  uint32_t dword;
  // Copies the bytes as they lie in memory, so the number in word depends on the host: 0x3412 on a
  // little-endian one. The functions below turn it into the value that the file meant.
  std::memcpy(&word, big16, 2);
  std::memcpy(&dword, big32, 4);
  EXPECT_EQ(SwapWordBigEndian(word), 0x1234);
  EXPECT_EQ(SwapDWordBigEndian(dword), 0x12345678u);
  EXPECT_EQ(SwapWordLittleEndian(word), 0x3412);
  EXPECT_EQ(SwapDWordLittleEndian(dword), 0x78563412u);

  // The extra byte at the end shows whether the swap touches more than its two bytes.
  uint8_t field16[3] = {0x12, 0x34, 0x99};
  // The bytes expected here belong to a little-endian host, where big-endian data is reversed and
  // little-endian data stays as it is.
  SwapBigEndianData16(field16);
  EXPECT_EQ(field16[0], 0x34);
  EXPECT_EQ(field16[1], 0x12);
  EXPECT_EQ(field16[2], 0x99);
  SwapLittleEndianData16(field16);
  EXPECT_EQ(field16[0], 0x34);

  uint8_t field32[5] = {0x12, 0x34, 0x56, 0x78, 0x99};
  SwapBigEndianData32(field32 + 0);
  const uint8_t swapped[5] = {0x78, 0x56, 0x34, 0x12, 0x99};
  EXPECT_EQ(std::memcmp(field32, swapped, 5), 0);
  SwapLittleEndianData32(field32);
  EXPECT_EQ(std::memcmp(field32, swapped, 5), 0);

  // Unaligned fields are fine.
  uint8_t unaligned[5] = {0, 0xAA, 0xBB, 0xCC, 0xDD};
  // Starting one byte into the array, the field has no guaranteed 32-bit alignment, so the
  // function must not depend on it.
  SwapBigEndianData32(unaligned + 1);
  EXPECT_EQ(unaligned[1], 0xDD);
  EXPECT_EQ(unaligned[4], 0xAA);
}

TEST(KavoUtilsMemory, HalvesOfWiderValues) {
  const uint64_t value = 0x1122334455667788ull;
  Int64Rec halves;
  // The record is laid over the bytes of the number, so Lo is the low half only if the order of
  // its fields fits the host's byte order.
  std::memcpy(&halves, &value, sizeof halves);
  EXPECT_EQ(halves.Lo, 0x55667788u);
  EXPECT_EQ(halves.Hi, 0x11223344u);
  const uint32_t word = 0xAABBCCDDu;
  LongRec parts;
  std::memcpy(&parts, &word, sizeof parts);
  EXPECT_EQ(parts.Lo, 0xCCDD);
  EXPECT_EQ(parts.Hi, 0xAABB);
}

}  // namespace

}  // namespace kavoUtilsTestUnit
