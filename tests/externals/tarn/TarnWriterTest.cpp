// The JSON writer, the string-literal writer, the typed getters, and round trips through text.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "Dovel.h"
#include "Tarn.h"

// Own scope: the test executables compile their files in batches.
namespace tarnWriterTestUnit {

namespace {

// Returns the base-class pointer, so the result fits a row's item field as well as an Add call,
// and the caller owns it.
std::unique_ptr<TTarnItem> WriterNum(double v) { return std::make_unique<TTarnItemNumber>(v); }

// The worked tree: a = 1, b = [1,2], c = {}.
std::unique_ptr<TTarnItemObject> WorkedTree() {
  // Members are added in the order a, b, c, and the expected texts list them in that order, so
  // reordering the Add calls would break the comparisons.
  auto o = std::make_unique<TTarnItemObject>();
  o->Add("a", WriterNum(1));
  auto b = std::make_unique<TTarnItemArray>();
  b->Add(WriterNum(1));
  b->Add(WriterNum(2));
  // The array is filled first because the move hands it to the object and leaves b null.
  o->Add("b", std::move(b));
  o->Add("c", std::make_unique<TTarnItemObject>());
  return o;
}

}  // namespace

TEST(TarnWriterTests, CompactAndFormattedLayouts) {
  auto tree = WorkedTree();
  EXPECT_EQ(TTarn::Stringify(tree.get(), false, ModeFlag(UnquotedKeys)), "{a:1,b:[1,2],c:{}}");
  EXPECT_EQ(TTarn::Stringify(tree.get()), R"({"a":1,"b":[1,2],"c":{}})");
  // Each level indents by two spaces, and a closing bracket lines up with its container's
  // contents, not with the line that opened it: the elements of b and their closing bracket both
  // stand at four spaces.
  EXPECT_EQ(TTarn::Stringify(tree.get(), true, ModeFlag(UnquotedKeys)),
            "{\r\n  a: 1,\r\n  b: [\r\n    1,\r\n    2\r\n    ],\r\n  c: {\r\n    }\r\n  }");
  // Thirteen characters cover the brace, the line end, two spaces, "a = 1," and the next line end.
  EXPECT_EQ(TTarn::Stringify(tree.get(), true, ModeFlag(UnquotedKeys) | ModeFlag(EqualsForColon)).substr(0, 13),
            "{\r\n  a = 1,\r\n");
  EXPECT_EQ(TTarn::Stringify(tree.get(), false, ModeFlag(UnquotedKeys) | ModeFlag(EqualsForColon)),
            "{a=1,b=[1,2],c={}}");
  // The text without commas is parsed under the same flag and compared in compact form, which
  // shows that nothing was lost or merged.
  const std::string noCommas = TTarn::Stringify(tree.get(), true, ModeFlag(OptionalCommas));
  EXPECT_EQ(noCommas.find(','), std::string::npos);
  EXPECT_EQ(TTarn::Stringify(TTarn::Parse(noCommas, ModeFlag(OptionalCommas)).get()), TTarn::Stringify(tree.get()));

  TTarnItemArray empty;
  // Formatted output breaks the line before the closing bracket even when there are no elements.
  EXPECT_EQ(TTarn::Stringify(&empty, true), "[\r\n  ]");
  EXPECT_EQ(TTarn::Stringify(&empty), "[]");
  // A root placed at level 1 is indented one unit further.
  EXPECT_EQ(TTarn::Stringify(&empty, true, 0, 1), "[\r\n    ]");

  // Implicit root: no braces; formatted output ends with a line end and two spaces.
  EXPECT_EQ(TTarn::Stringify(tree.get(), false, ModeFlag(ImplicitRootObject) | ModeFlag(UnquotedKeys)),
            "a:1,b:[1,2],c:{}");
  EXPECT_EQ(TTarn::Stringify(tree.get(), true, ModeFlag(ImplicitRootObject) | ModeFlag(UnquotedKeys)).substr(0, 9),
            "a: 1,\r\nb:");
  EXPECT_EQ(TTarn::Stringify(tree.get(), true, ModeFlag(ImplicitRootObject)).substr(
                TTarn::Stringify(tree.get(), true, ModeFlag(ImplicitRootObject)).size() - 4),
            "\r\n  ");
  TTarnItemObject emptyObject;
  // Without braces an empty root would leave no text at all, so null is written in its place.
  EXPECT_EQ(TTarn::Stringify(&emptyObject, false, ModeFlag(ImplicitRootObject)), "null");
}

TEST(TarnWriterTests, ScalarsAndAbsentItems) {
  struct Row {
    std::unique_ptr<TTarnItem> item;
    const char* text;
  };
  // A plain array is filled in place because the rows hold unique_ptr members and cannot be
  // copied. Among the numbers, negative zero loses its sign, and 2^63, one above the int64_t
  // maximum, is written as that maximum, 9223372036854775807. NaN and the infinities become quoted
  // strings.
  Row rows[] = {
      {nullptr, "null"},
      {std::make_unique<TTarnItemNull>(), "null"},
      {std::make_unique<TTarnItem>(), "null"},
      {std::make_unique<TTarnItemBoolean>(true), "true"},
      {std::make_unique<TTarnItemBoolean>(false), "false"},
      {WriterNum(3.0), "3"},
      {WriterNum(-0.0), "0"},
      {WriterNum(1.0e15), "1000000000000000"},
      {WriterNum(std::ldexp(1.0, 63)), "9223372036854775807"},
      {WriterNum(-std::ldexp(1.0, 63)), "-9223372036854775808"},
      {WriterNum(0.5), "0.5"},
      {WriterNum(1.0e300), "1e+300"},
      {WriterNum(-1.5e-7), "-1.5e-7"},
      {WriterNum(std::numeric_limits<double>::quiet_NaN()), "\"NaN\""},
      {WriterNum(-std::numeric_limits<double>::quiet_NaN()), "\"-NaN\""},
      {WriterNum(INFINITY), "\"Infinity\""},
      {WriterNum(-INFINITY), "\"-Infinity\""},
  };
  for (const Row& r : rows) EXPECT_EQ(TTarn::Stringify(r.item.get()), r.text);
  TTarnItemArray withAbsent;
  // A null pointer is accepted as an element and keeps its place in the array.
  withAbsent.Add(nullptr);
  withAbsent.Add(std::make_unique<TTarnItem>());
  EXPECT_EQ(TTarn::Stringify(&withAbsent), "[null,null]");
}

TEST(TarnWriterTests, StringQuoteEscapes) {
  struct Row {
    // A std::string rather than a C string, since one row contains a zero byte and passes its
    // length explicitly.
    std::string in;
    std::string out;
  };
  const Row rows[] = {
      {"A\t~", R"("A\t\u007e")"},
      {"\xC3\xA9", R"("\u00e9")"},
      {"\xF0\x9F\x98\x80", R"("\ud83d\ude00")"},
      {"\xEE\x80\x80", R"("\ue000")"},
      {"\xEF\xBF\xBF", R"("\ufffd")"},
      {"\xEF\xBF\xBC", R"("\ufffc")"},
      {"\xFF", R"("\u00ff")"},
      {"\xC3(", R"("\u00c3(")"},
      {std::string("\x00\x0B\x1F\x7F", 4), R"("\u0000\u000b\u001f\u007f")"},
      {"\b\f\n\r\"\\/", R"("\b\f\n\r\"\\/")"},
      {"", R"("")"},
  };
  for (const Row& r : rows) EXPECT_EQ(TTarn::StringQuote(r.in), r.out);
}

TEST(TarnWriterTests, TreesRoundTripThroughText) {
  // These texts must already be in the writer's compact form, with lowercase hex escapes and no
  // spaces, because the output is compared with them literally. The repeated key "a" checks that
  // both members survive in order.
  const char* documents[] = {
      R"({"name":"Palette \u00e9","colors":[0,1,2,255],"flags":{"on":true,"off":false,"none":null},"a":"1","a":"2"})",
      R"([[],{},[[{"k":[]}]],"\u0000\u001f\ud83d\ude00"])",
  };
  for (const char* d : documents) {
    auto tree = TTarn::Parse(d);
    const std::string compact = TTarn::Stringify(tree.get());
    EXPECT_EQ(compact, d);
    const std::string formatted = TTarn::Stringify(tree.get(), true);
    EXPECT_EQ(TTarn::Stringify(TTarn::Parse(formatted).get()), compact);
    const TTarnModeFlags flags = ModeFlag(UnquotedKeys) | ModeFlag(EqualsForColon);
    // The same flags serve writing and parsing, and the final comparison uses the default layout.
    EXPECT_EQ(TTarn::Stringify(TTarn::Parse(TTarn::Stringify(tree.get(), true, flags), flags).get()), compact);
  }
  // Any finite double survives text (the writer prints the shortest round-trip digits).
  std::mt19937_64 rng(8);
  TTarnItemArray numbers;
  std::vector<double> values;
  for (int i = 0; i < 2000; ++i) {
    double x;
    // Random bit patterns reach very small and very large magnitudes as well as ordinary values.
    // Patterns with all exponent bits set are infinities or NaN and are drawn again. The fixed
    // seed repeats the same sequence on each run.
    do x = Dovel::DoubleFromBits(rng()); while (!std::isfinite(x));
    values.push_back(x);
    numbers.Add(WriterNum(x));
  }
  auto back = TTarn::Parse(TTarn::Stringify(&numbers));
  // The pointer is borrowed from back, which must stay alive while the elements are read.
  auto* a = static_cast<TTarnItemArray*>(back.get());
  // Stops the test on a wrong count, before the loop indexes the elements.
  ASSERT_EQ(a->Count(), 2000);
  for (int i = 0; i < 2000; ++i)
    ASSERT_EQ(TTarn::GetNumber(a->GetValue(i), 0), values[size_t(i)]);
  // Non-finite numbers come back as strings.
  TTarnItemArray odd;
  odd.Add(WriterNum(INFINITY));
  // The parsed tree is a temporary that dies at the end of this statement, so the element pointer
  // must not be kept.
  EXPECT_EQ(TTarn::GetString(static_cast<TTarnItemArray*>(TTarn::Parse(TTarn::Stringify(&odd)).get())->GetValue(0), "?"),
            "Infinity");
}

TEST(TarnWriterTests, StringifyToStreamWritesAtThePosition) {
  Platform::TMemoryByteStream stream;
  // Two bytes already in the stream must remain in front of the written text.
  stream.Write("xy", 2);
  TTarnItemBoolean t(true);
  TTarn::StringifyToStream(stream, &t);
  EXPECT_EQ(std::string(stream.Data().begin(), stream.Data().end()), "xytrue");
}

TEST(TarnGetterTests, EveryMismatchGivesTheDefault) {
  const std::unique_ptr<TTarnItem> absent;
  TTarnItemNull null;
  TTarnItemObject object;
  TTarnItemArray array;
  TTarnItem unknown;
  // Covers a null pointer, the null, object and array kinds, and a plain base-class item.
  const std::vector<const TTarnItem*> items = {absent.get(), &null, &object, &array, &unknown};
  for (const TTarnItem* item : items) {
    EXPECT_EQ(TTarn::GetNumber(item, 4.5), 4.5);
    EXPECT_EQ(TTarn::GetInt64(item, -7), -7);
    EXPECT_EQ(TTarn::GetUInt64(item, 9), 9u);
    EXPECT_EQ(TTarn::GetString(item, "dflt"), "dflt");
    EXPECT_TRUE(TTarn::GetBoolean(item, true));
    EXPECT_FALSE(TTarn::GetBoolean(item, false));
  }
  // Strings that do not convert to an integer, and to a number.
  for (const char* text : {"abc", "1.5 ", "", "12x", "99999999999999999999", "--1", " 1", "1.5", "+"}) {
    // "1.5" is a valid number but not an integer, so it is missing from the second list. The
    // twenty nines exceed even the uint64_t maximum.
    TTarnItemString s(text);
    EXPECT_EQ(TTarn::GetInt64(&s, -7), -7) << text;
    EXPECT_EQ(TTarn::GetUInt64(&s, 9), 9u) << text;
  }
  for (const char* text : {"abc", "1.5 ", "12x", "1.2.3"}) {
    TTarnItemString s(text);
    EXPECT_EQ(TTarn::GetNumber(&s, 4.5), 4.5) << text;
  }
  TTarnItemString minus("-1");
  // A negative string gives the default here, whereas the number -1 wraps around in the conversion
  // test below.
  EXPECT_EQ(TTarn::GetUInt64(&minus, 9), 9u);
}

TEST(TarnGetterTests, ConversionsBetweenKinds) {
  TTarnItemNumber n(-2.7), big(1e30), nan(std::numeric_limits<double>::quiet_NaN()), minusOne(-1), zero(0), e21(1e21);
  // The fraction is cut towards zero, too large a value is clamped to the maximum, and NaN gives 0
  // rather than the default 5.
  EXPECT_EQ(TTarn::GetInt64(&n, 0), -2);
  EXPECT_EQ(TTarn::GetInt64(&big, 0), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(TTarn::GetInt64(&nan, 5), 0);
  EXPECT_EQ(TTarn::GetUInt64(&minusOne, 0), 18446744073709551615ull);
  // The exponent form differs from Stringify, which writes a lowercase e and a plus sign.
  EXPECT_EQ(TTarn::GetString(&e21, ""), "1E21");
  EXPECT_EQ(TTarn::GetString(&n, ""), "-2.7");
  EXPECT_TRUE(TTarn::GetBoolean(&nan, false));
  EXPECT_FALSE(TTarn::GetBoolean(&zero, true));
  EXPECT_TRUE(TTarn::GetBoolean(&n, false));

  TTarnItemBoolean t(true), f(false);
  EXPECT_EQ(TTarn::GetInt64(&t, 5), 1);
  EXPECT_EQ(TTarn::GetUInt64(&f, 5), 0u);
  EXPECT_EQ(TTarn::GetNumber(&t, 5), 1.0);
  EXPECT_EQ(TTarn::GetString(&f, ""), "false");

  struct BoolRow {
    const char* text;
    bool value;
  };
  // Among these strings, "0" and the spellings of false in different case read as false; the empty
  // string and "00" read as true.
  for (const BoolRow& r : {BoolRow{"False", false}, BoolRow{"FALSE", false}, BoolRow{"0", false},
                           BoolRow{"no", true}, BoolRow{"", true}, BoolRow{"00", true}, BoolRow{"true", true}}) {
    TTarnItemString s(r.text);
    // The default is the opposite of the expected value, so falling back to it would fail the row.
    EXPECT_EQ(TTarn::GetBoolean(&s, !r.value), r.value) << r.text;
  }
  // Hexadecimal text is accepted for a number: 0x1A is 16 + 10 = 26. The two integer limits must
  // be read exactly; going through a double would round 2^64 - 1.
  TTarnItemString number("0x1A"), int64("-9223372036854775808"), uint64("18446744073709551615");
  EXPECT_EQ(TTarn::GetNumber(&number, 0), 26);
  EXPECT_EQ(TTarn::GetInt64(&int64, 0), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(TTarn::GetUInt64(&uint64, 0), std::numeric_limits<uint64_t>::max());
  TTarnItemString plain("42");
  EXPECT_EQ(TTarn::GetInt64(&plain, 0), 42);
  EXPECT_EQ(TTarn::GetString(&plain, ""), "42");
}

}  // namespace tarnWriterTestUnit
