// The JSON reader: accept/reject cases in the manner of the public JSON conformance suites,
// error positions, dialect flags, encodings, nesting bound and the stream entry point.
//
// Deliberate deviations from strict RFC 8259 acceptance, all listed in the tables below:
// - comments, unquoted keys, optional commas, '=' separators, raw control characters in strings
//   and hexadecimal numbers are accepted only under their mode flags;
// - text without a byte-order mark is read as Latin-1, so raw UTF-8 bytes become one character
//   per byte (the writer emits pure ASCII, so its own output reads the same either way);
// - lone surrogate escapes are kept (they become U+FFFD in the UTF-8 value);
// - numbers beyond the double range read as +-Infinity or 0;
// - containers nested deeper than 1000 levels are refused.

#include <gtest/gtest.h>

#include <cmath>

#include "Tarn.h"

// Own scope: the test executables compile their files in batches.
namespace tarnReaderTestUnit {

namespace {

// Compares trees through their compact text. Syntax errors pass through to the caller, which lets
// the tests assert on them.
std::string Roundtrip(const std::string& text, TTarnModeFlags flags = 0) {
  return TTarn::Stringify(TTarn::Parse(text, flags).get());
}

// Returns 0 when the text is accepted; this cannot be mistaken for an error in the tables, whose
// positions start at 1. The message is checked against the Position field on the way, so both must
// report the same number.
int64_t ErrorPosition(const std::string& text, TTarnModeFlags flags = 0,
                      TTarnEncoding encoding = TTarnEncoding::AutomaticDetection) {
  try {
    TTarn::Parse(text, flags, encoding);
  } catch (const ETarnSyntaxError& e) {
    EXPECT_EQ(std::string(e.what()), "Parser error at byte position " + std::to_string(e.Position));
    return e.Position;
  }
  return 0;
}

// The text must hold a single string at its top level, because the cast does not check the item's
// kind.
std::string StringValue(const std::string& text, TTarnModeFlags flags = 0) {
  auto item = TTarn::Parse(text, flags);
  return static_cast<TTarnItemString*>(item.get())->Value;
}

// The three bytes count towards error positions, which is why the marked rows below lie 3 higher
// than their unmarked twins.
const std::string Bom = "\xEF\xBB\xBF";

}  // namespace

TEST(TarnReaderTests, AcceptedDocuments) {
  struct Row {
    const char* name;
    std::string text;
    const char* written;  // compact output of the tree that was read
  };
  // The output is often not the input: -0 loses its sign, an overflowing number becomes the string
  // "Infinity", an escaped slash is written plain, and characters outside ASCII become lower-case
  // escapes. A null in the last column means that the text just has to parse.
  const Row rows[] = {
      {"y_array_empty", "[]", "[]"},
      {"y_object_empty", "{}", "{}"},
      {"y_array_nested", "[[[]]]", "[[[]]]"},
      {"y_structure_whitespace", " \t\r\n[ 1 , 2 ]\n", "[1,2]"},
      {"y_literals", "[true, false, null]", "[true,false,null]"},
      {"y_number_negative_zero", "[-0]", "[0]"},
      {"y_number_exponent", "[0.5e+3, 1E22, 1e-2, -1.25E-1]", "[500,1e+22,0.01,-0.125]"},
      {"y_number_huge_exp", "[1e1000]", "[\"Infinity\"]"},
      {"y_number_tiny", "[1e-1000]", "[0]"},
      {"y_scalar_string", "\"abc\"", "\"abc\""},
      {"y_scalar_number", " 123 ", "123"},
      {"y_scalar_null", "null", "null"},
      {"y_string_escapes", R"(["\"\\\/\b\f\n\r\t"])", R"(["\"\\/\b\f\n\r\t"])"},
      {"y_string_unicode_escapes", R"(["\u0060\u012a\u12AB"])", R"(["`\u012a\u12ab"])"},
      {"y_string_surrogate_pair", R"(["\ud83d\ude00"])", R"(["\ud83d\ude00"])"},
      {"y_string_escaped_nul", R"(["\u0000"])", R"(["\u0000"])"},
      {"y_string_empty", R"([""])", R"([""])"},
      {"y_object_empty_key", R"({"":0})", R"({"":0})"},
      {"y_object_duplicated_key", R"({"a":"b","a":"c"})", R"({"a":"b","a":"c"})"},
      {"y_string_utf8_with_bom", Bom + "[\"\xC3\xA9\"]", R"(["\u00e9"])"},
      {"y_string_latin1_without_bom", "[\"\xE9\"]", R"(["\u00e9"])"},
      {"i_string_lone_surrogate", R"(["\uD800"])", R"(["\ufffd"])"},
      {"i_structure_1000_nested", std::string(1000, '[') + std::string(1000, ']'), nullptr},
  };
  for (const Row& r : rows) {
    std::string written;
    // The variable is declared outside the macro so that the text is still there for the
    // comparison. A throw ends the test here, before an empty result is compared.
    ASSERT_NO_THROW(written = Roundtrip(r.text)) << r.name;
    if (r.written) {
      EXPECT_EQ(written, r.written) << r.name;
    }
  }
}

TEST(TarnReaderTests, RejectedDocuments) {
  struct Row {
    const char* name;
    std::string text;
  };
  // All rows run without mode flags. Several of them, such as the comment, the unquoted key and
  // the hexadecimal number, are valid once their flag is set. The last row is one level deeper
  // than the deepest accepted document.
  const Row rows[] = {
      {"n_array_trailing_comma", "[1,]"},     {"n_object_trailing_comma", R"({"a":1,})"},
      {"n_number_leading_zero", "[01]"},      {"n_number_minus_alone", "[-]"},
      {"n_number_dot_first", "[.5]"},         {"n_number_dot_last", "[1.]"},
      {"n_number_dot_exponent", "[1.e5]"},    {"n_number_exponent_alone", "[1e]"},
      {"n_number_plus", "[+1]"},              {"n_number_nan", "[NaN]"},
      {"n_number_infinity", "[Infinity]"},    {"n_number_hex", "[0x1F]"},
      {"n_number_minus_leading_zero", "[-01]"}, {"n_string_single_quote", "['a']"},
      {"n_string_escape_v", R"(["\v"])"},     {"n_string_escape_x", R"(["\x41"])"},
      {"n_string_escape_quote", R"(["\'"])"}, {"n_string_short_unicode", R"(["\u12"])"},
      {"n_string_raw_tab", "[\"a\tb\"]"},     {"n_string_raw_newline", "[\"a\nb\"]"},
      {"n_string_unterminated", "[\"abc"},    {"n_string_escape_at_end", "[\"\\"},
      {"n_array_missing_comma", "[1 2]"},     {"n_array_double_comma", "[1,,2]"},
      {"n_array_leading_comma", "[,1]"},      {"n_array_unclosed", "[1"},
      {"n_array_extra_close", "[1]]"},        {"n_object_missing_colon", R"({"a" 1})"},
      {"n_object_unquoted_key", "{a:1}"},     {"n_object_missing_comma", R"({"a":1 "b":2})"},
      {"n_object_comma_only", "{,}"},         {"n_object_equals", R"({"a"=1})"},
      {"n_literal_truncated", "[tru]"},       {"n_literal_null_short", "[nul]"},
      {"n_literal_trailing_letters", "[truex]"}, {"n_structure_empty", ""},
      {"n_structure_blank", "  "},            {"n_structure_close_only", "]"},
      {"n_structure_trailing_text", R"({"a":1}x)"}, {"n_structure_two_values", "1 2"},
      {"n_comment_without_flag", "/* c */ [1]"}, {"n_structure_vertical_tab", "\v[1]"},
      {"n_structure_bom_with_explicit_encoding", Bom + "[1]"},
      {"n_structure_1001_nested", std::string(1001, '[') + std::string(1001, ']')},
  };
  for (const Row& r : rows) {
    // The encoding hangs on the row's name, so renaming that row would silently change what it
    // tests. A mark is skipped under automatic detection; with an explicit encoding it is an
    // ordinary character that no JSON value can start with.
    const TTarnEncoding encoding = std::string(r.name) == "n_structure_bom_with_explicit_encoding"
                                       ? TTarnEncoding::UTF8
                                       : TTarnEncoding::AutomaticDetection;
    EXPECT_THROW(TTarn::Parse(r.text, 0, encoding), ETarnSyntaxError) << r.name;
  }
}

TEST(TarnReaderTests, ErrorPositions) {
  struct Row {
    std::string text;
    TTarnModeFlags flags;
    int64_t position;
  };
  // Positions count bytes from 1 and point one past the offending character. In "[1,]" the bracket
  // is byte 4, so 5 is reported; in "[1] /x" the x is byte 6, giving 7. If the text just ends, the
  // position is one past its last byte: 3 for "[1" and 1 for empty text.
  const Row rows[] = {
      {"[1,]", 0, 5},
      {"[1", 0, 3},
      {"x", 0, 2},
      {"", 0, 1},
      {"", ModeFlag(ImplicitRootObject), 1},
      {Bom + "[1,]", 0, 8},
      {Bom + "[1", 0, 6},
      {Bom + "x", 0, 5},
      {"0x1F", 0, 3},
      {"[1] /x", ModeFlag(Comments), 7},
  };
  for (const Row& r : rows) EXPECT_EQ(ErrorPosition(r.text, r.flags), r.position) << r.text;
  // The mark itself is the offending character here. It fills bytes 1 to 3, so the position is 4.
  EXPECT_EQ(ErrorPosition(Bom + "[1]", 0, TTarnEncoding::UTF8), 4);
}

TEST(TarnReaderTests, DialectFlags) {
  // One flag allows members without surrounding braces, the other allows bare keys; these texts
  // need both.
  const TTarnModeFlags implicitBare = ModeFlag(ImplicitRootObject) | ModeFlag(UnquotedKeys);
  EXPECT_EQ(Roundtrip("a: 1, b: 2", implicitBare), R"({"a":1,"b":2})");
  // The closing comma is tolerated just at the level of the implicit root. The arrays and braced
  // objects inside it stay strict, as the next checks show.
  EXPECT_EQ(Roundtrip("a: 1, b: 2,", implicitBare), R"({"a":1,"b":2})");
  // A bare key may begin with a digit, so it is not bound to the usual rules for identifiers.
  EXPECT_EQ(Roundtrip("9_x: [1]", implicitBare), R"({"9_x":[1]})");
  EXPECT_THROW(TTarn::Parse("a: [1,]", implicitBare), ETarnSyntaxError);
  EXPECT_THROW(TTarn::Parse("a: {b:1,}", implicitBare), ETarnSyntaxError);
  EXPECT_THROW(TTarn::Parse("a: 1 b: 2", implicitBare), ETarnSyntaxError);
  EXPECT_EQ(Roundtrip("a: 1 b: 2", implicitBare | ModeFlag(OptionalCommas)), R"({"a":1,"b":2})");

  EXPECT_EQ(Roundtrip("[1 2 3]", ModeFlag(OptionalCommas)), "[1,2,3]");
  EXPECT_EQ(Roundtrip(R"({"a":1 "b":2})", ModeFlag(OptionalCommas)), R"({"a":1,"b":2})");
  EXPECT_EQ(Roundtrip(R"({"a" = 1})", ModeFlag(EqualsForColon)), R"({"a":1})");
  // The flag swaps the separator rather than adding one: a colon is refused while it is set.
  EXPECT_THROW(TTarn::Parse(R"({"a":1})", ModeFlag(EqualsForColon)), ETarnSyntaxError);
  // Digits after the point are hexadecimal too, so .8 is 8/16 and 0x1f.8 is 31.5. A prefix without
  // digits reads as 0.
  EXPECT_EQ(Roundtrip("[0x1F, 0x1f.8, -0X10, 0x]", ModeFlag(HexadecimalNumbers)), "[31,31.5,-16,0]");
  EXPECT_EQ(StringValue("\"a\tb\nc\"", ModeFlag(MultilineStrings)), "a\tb\nc");

  const TTarnModeFlags comments = ModeFlag(Comments);
  EXPECT_EQ(Roundtrip("/* a */ [1, // b\n 2 /**/] // end", comments), "[1,2]");
  // A block comment that is still open at the end of the text is accepted.
  EXPECT_EQ(Roundtrip("[1] /* never closed", comments), "[1]");
  EXPECT_EQ(Roundtrip("[1] /*/ still a comment ]", comments), "[1]");
  EXPECT_EQ(Roundtrip("[1]\r// line\r", comments), "[1]");
  // A single slash starts neither kind of comment and is an error even at the end.
  EXPECT_THROW(TTarn::Parse("[1] /", comments), ETarnSyntaxError);
}

TEST(TarnReaderTests, NumbersAndStrings) {
  auto negativeZero = TTarn::Parse("-0");
  EXPECT_TRUE(std::signbit(static_cast<TTarnItemNumber*>(negativeZero.get())->Value));
  EXPECT_EQ(TTarn::GetNumber(TTarn::Parse("0.5e+3").get(), 0), 500);
  // The digits alone exceed the double range, but the exponent brings the value back to 10^10.
  // Converting the digits first and scaling afterwards would give infinity.
  EXPECT_EQ(TTarn::GetNumber(TTarn::Parse("1" + std::string(10010, '0') + "e-10000").get(), 0), 1e10);

  EXPECT_EQ(StringValue(R"("\u00e9")"), "\xC3\xA9");
  EXPECT_EQ(StringValue("\"\xE9\""), "\xC3\xA9");
  // Without a mark each byte is one Latin-1 character, so the two bytes become two characters of
  // two UTF-8 bytes each. With the mark, in the next check, they are one character.
  EXPECT_EQ(StringValue("\"\xC3\xA9\""), "\xC3\x83\xC2\xA9");
  EXPECT_EQ(StringValue(Bom + "\"\xC3\xA9\""), "\xC3\xA9");
  EXPECT_EQ(StringValue(R"("\ud83d\ude00")"), "\xF0\x9F\x98\x80");
  // Half a pair has no UTF-8 form, so the value holds U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(StringValue(R"("\ud83d")"), "\xEF\xBF\xBD");
  // A malformed UTF-8 byte under a UTF-8 mark is read as its own value.
  EXPECT_EQ(StringValue(Bom + "\"\xFF\""), "\xC3\xBF");
}

TEST(TarnReaderTests, ByteOrderMarksSelectTheEncoding) {
  // Builds the mark and then two bytes per unit, high byte first if big is set. Characters above
  // U+FFFF are already surrogate pairs in the argument, so the reader has to join them.
  auto utf16 = [](const std::u16string& s, bool big) {
    std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : s) {
      const char hi = char(c >> 8), lo = char(c & 0xFF);
      out += big ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
  };
  EXPECT_EQ(StringValue(utf16(u"\"\u00e9\U0001F600\"", false)), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(StringValue(utf16(u"\"\u00e9\U0001F600\"", true)), "\xC3\xA9\xF0\x9F\x98\x80");
  // A high surrogate followed by a letter: U+FFFD, then the letter.
  std::u16string broken = u"\"xA\"";
  // Index 1 is the x after the opening quote. It becomes a high surrogate with no low one behind
  // it.
  broken[1] = char16_t(0xD83D);
  // The literal is split because a hexadecimal escape takes as many digits as follow, and the A
  // would be read as part of it.
  EXPECT_EQ(StringValue(utf16(broken, false)), "\xEF\xBF\xBD" "A");
  // UTF-32 little and big endian.
  std::string le = std::string("\xFF\xFE\x00\x00", 4), be = std::string("\x00\x00\xFE\xFF", 4);
  // The marks above are built with an explicit length, since they contain zero bytes that would
  // end a plain C string. Each character is then added as four bytes, lowest first for one text
  // and highest first for the other.
  for (char32_t c : std::u32string(U"\"\U0001F600\"")) {
    for (int i = 0; i < 4; ++i) le += char((c >> (8 * i)) & 0xFF);
    for (int i = 3; i >= 0; --i) be += char((c >> (8 * i)) & 0xFF);
  }
  // This mark begins with the two bytes of the UTF-16 little-endian mark, so detection must look
  // at all four bytes before settling on UTF-16.
  EXPECT_EQ(StringValue(le), "\xF0\x9F\x98\x80");
  EXPECT_EQ(StringValue(be), "\xF0\x9F\x98\x80");
  // An incomplete unit at the end stops decoding one byte on.
  EXPECT_EQ(ErrorPosition(utf16(u"[1", false) + "\x5D"), 8);
}

TEST(TarnReaderTests, DeepNestingIsRefusedNotOverflowed) {
  // About a million open brackets, far past the limit. The position checked below shows that
  // reading stops at the first excess bracket instead of running through the whole text.
  const std::string megabyte(1 << 20, '[');
  try {
    TTarn::Parse(megabyte);
    FAIL() << "no error";
  } catch (const ETarnSyntaxError& e) {
    // Reported while the first bracket too many is examined: one past its byte.
    EXPECT_EQ(e.Position, TTarn::MaxNestingDepth + 2);
  }
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  // Nesting through member values must count as well. The text is never closed and would be
  // refused anyway, so the point is that it ends in a syntax error and not in an exhausted stack.
  EXPECT_THROW(TTarn::Parse(objects), ETarnSyntaxError);
  EXPECT_THROW(TTarn::Parse(std::string(5000, '[') + "]", ModeFlag(Comments)), ETarnSyntaxError);
}

TEST(TarnReaderTests, Utf8DecoderIsStrict) {
  struct Row {
    std::string bytes;
    uint32_t codePoint;
    int32_t advance;
  };
  // The last column is the number of bytes consumed. A malformed sequence yields its first byte as
  // the value and advances by 1, so decoding can go on with the next byte: C0 80 gives 0xC0, not
  // U+0000.
  const Row rows[] = {
      {"A", 0x41, 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\xC0\x80", 0xC0, 1},          // overlong
      {"\xE0\x80\x80", 0xE0, 1},      // overlong
      {"\xED\xA0\x80", 0xED, 1},      // encoded surrogate
      {"\xF4\x90\x80\x80", 0xF4, 1},  // above U+10FFFF
      {"\xE2\x82", 0xE2, 1},          // cut short
      {"\x80", 0x80, 1},              // stray continuation byte
      {"\xFF", 0xFF, 1},
  };
  for (const Row& r : rows) {
    // The index counts from 1, so a valid first position is 1 and the last one equals the length.
    int32_t index = 1;
    const auto* b = reinterpret_cast<const uint8_t*>(r.bytes.data());
    EXPECT_EQ(Tarn::GetNextUTF8Char(b, int32_t(r.bytes.size()), index), r.codePoint);
    EXPECT_EQ(index, 1 + r.advance);
  }
  const uint8_t abc[] = {'a', 'b'};
  // For a length of 2, indexes 0 and 3 lie just outside the range. The result is 0 and the index
  // stays put, so a loop that relies on the index moving must check the range itself.
  int32_t index = 0;
  EXPECT_EQ(Tarn::GetNextUTF8Char(abc, 2, index), 0u);
  EXPECT_EQ(index, 0);
  index = 3;
  EXPECT_EQ(Tarn::GetNextUTF8Char(abc, 2, index), 0u);
  EXPECT_EQ(index, 3);
  // The halves are in the wrong order, low before high, so they do not form a pair and each
  // becomes its own U+FFFD.
  EXPECT_EQ(Tarn::ConvertUTF16ToUTF8(u"\xDE00\xD83D"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

namespace {

// A stream that cannot seek.
class TStuckStream final : public Platform::TByteStream {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t) override { return 0; }
  // Reports position 7 whatever was asked for. A caller that wants the start can see from the
  // result that it did not get there.
  int64_t Seek(int64_t, Platform::SeekOrigin) override { return 7; }
  int64_t Position() const override { return 7; }
  // A size above zero keeps the stream from looking empty, which would be a different case.
  int64_t Size() const override { return 10; }
};

}  // namespace

TEST(TarnReaderTests, StreamEntryReadsFromTheStart) {
  // The view is a temporary, but its data points into a string literal, which lasts for the whole
  // program. The text is 11 bytes long.
  Platform::TMemoryByteStream stream(std::string_view(R"({"k":[1,2]})").data(), 11);
  // Offset 5 is the opening bracket of the array. Reading on from there would give [1,2]} and fail
  // on the brace, so the expected text proves that the parser rewinds.
  stream.Seek(5, Platform::SeekOrigin::Begin);
  EXPECT_EQ(TTarn::Stringify(TTarn::Parse(stream).get()), R"({"k":[1,2]})");
  TStuckStream stuck;
  try {
    TTarn::Parse(stuck);
    FAIL() << "no error";
  } catch (const Platform::EInOutError& e) {
    EXPECT_STREQ(e.what(), "Stream seek error");
  }
  Platform::TMemoryByteStream empty;
  // An empty stream counts as empty text and gives a syntax error, not a stream error.
  EXPECT_THROW(TTarn::Parse(empty), ETarnSyntaxError);
}

}  // namespace tarnReaderTestUnit
