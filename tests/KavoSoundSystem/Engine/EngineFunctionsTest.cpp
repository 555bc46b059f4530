/*
 * Pins the engine's helper functions and the XML name tables to exact results, mostly by running
 * small tables of inputs and expected outputs through them. The tests do not build on one another,
 * but two engine globals are shared: KeyboardType, which the key tests put back to 0, and
 * Rand16Wert, which the random test sets before a sequence. Values that carry state, such as
 * carries, remainders and dither instances, are local to a test, and there the order of the calls
 * matters. The rows concentrate on limits: zero, negative, overflowing and not-a-number input.
 */
#include "Engine/EngineFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "Engine/EngineConstants.h"

// Own scope: the test executables compile their files in batches.
namespace engineFunctionsTestUnit {

namespace EF = EngineFunctions;

namespace {

// Notes count semitones from 1, twelve to the octave: 49 = 1 + 4 * 12 is C-4, and 14 = 1 + 12 + 1
// is C#1. The rows sit on the edges of the ranges: 120 is the last named note, 121 and 127 show as
// empty, 128 and 253 as fade, and 254 and 255 have marks of their own.
TEST(EngineFunctions, NoteNames) {
  struct Row {
    uint8_t note;
    const char* note3c;
    const char* xml;
  };
  const Row rows[] = {{1, "C-0", "C-0"},   {49, "C-4", "C-4"},   {120, "B-9", "B-9"}, {121, "...", "..."},
                      {0, "...", "..."},   {127, "...", "..."},  {128, "~~~", "fade"}, {200, "~~~", "fade"},
                      {253, "~~~", "fade"}, {254, "^^^", "cut"}, {255, "===", "off"},  {14, "C#1", "C#1"}};
  for (const Row& r : rows) {
    // The braces turn the byte into an int for the failure message; a uint8_t would be printed as
    // a character.
    EXPECT_EQ(EF::Note3C(r.note), r.note3c) << int{r.note};
    EXPECT_EQ(EF::XMLNote(r.note), r.xml) << int{r.note};
  }
}

TEST(EngineFunctions, Char2NoteFollowsTheKeyboardLayout) {
  struct Row {
    int32_t layout;
    uint8_t key;
    bool mapped;
    int32_t semitone;
    int32_t octave;  // starting from octave 4
  };
  // Layout 3 has no map of its own: the call returns true yet leaves both outputs as they were
  // passed, so the result alone does not tell that a note was written.
  const Row rows[] = {
      {0, 'Q', true, 0, 5},    {0, 'Z', true, 0, 4},    {0, 'M', true, 11, 4},   {0, 'P', true, 4, 6},
      {0, '1', true, 254, -1}, {0, 221, true, 253, -1}, {0, 222, true, 255, -1}, {0, 'L', false, -7, 4},
      {0, 'A', false, -7, 4},  {1, 'Y', true, 0, 4},    {1, 'Z', true, 9, 5},    {1, 'S', true, 1, 4},
      {2, 'W', true, 0, 4},    {2, 'Z', true, 2, 5},    {2, 'A', true, 0, 5},    {2, 'K', true, 11, 4},
      {2, 'Q', false, -7, 4},  {2, 'M', false, -7, 4},  {2, 'Y', true, 9, 5},    {3, 'Q', true, -7, 4},
  };
  for (const Row& r : rows) {
    EF::KeyboardType = r.layout;
    // No expected note has semitone -7, so finding it after the call shows that the output was
    // left alone. The octave is input as well as output: it holds the base octave going in.
    int32_t semitone = -7;
    int32_t octave = 4;
    EXPECT_EQ(EF::Char2Note(r.key, semitone, octave), r.mapped) << r.layout << " " << r.key;
    EXPECT_EQ(semitone, r.semitone) << r.layout << " " << r.key;
    EXPECT_EQ(octave, r.octave) << r.layout << " " << r.key;
  }
  // The layout is global to the process, so it goes back to 0 for later tests. The checks above
  // are EXPECT, which does not leave the test early, so this line is reached after a failure too.
  EF::KeyboardType = 0;
}

// The whole note-key map of each layout, written as the keyboard lies: the lower two letter rows
// are one octave of a piano (the white keys on the bottom row, the black ones in the row above,
// between them), the digit row and the letter row below it the next octave and a half. A blank is
// a key between two white keys that has no black key (E-F, B-C). The note-cut key 1 and the codes
// 221 (fade) and 222 (off) give special notes; every other key gives nothing and changes nothing.
TEST(EngineFunctions, Char2NoteWholeMapOfEachLayout) {
  struct TLayout {
    int32_t Type;
    // A key's place in its string decides its note, so the blanks in the black rows must stay to
    // keep the later keys aligned with their white neighbours.
    const char *White, *Black, *UpperWhite, *UpperBlack;  // the black keys: the one after each white key
  };
  const TLayout layouts[] = {
      {0, "ZXCVBNM", "SD GHJ", "QWERTYUIOP", "23 567 90"},
      {1, "YXCVBNM", "SD GHJ", "QWERTZUIOP", "23 567 90"},
      {2, "WXCVBNK", "SD GHJ", "AZERTYUIOP", "23 567 90"},
  };
  constexpr int32_t WhiteSemitones[] = {0, 2, 4, 5, 7, 9, 11};
  for (const TLayout& layout : layouts) {
    SCOPED_TRACE(::testing::Message() << "layout " << layout.Type);
    std::map<uint8_t, std::pair<int32_t, int32_t>> expected;  // key -> semitone, octave offset
    // Past seven white keys the octave rises by one. In the upper row P has index 9, so its
    // semitone is WhiteSemitones[2] = 4 and its offset 1 + 1 = 2, which is octave 6 from a base of
    // 4.
    auto octave = [&](const char* white, const char* black, int32_t first) {
      for (size_t i = 0; white[i] != 0; ++i) {
        const int32_t semitone = WhiteSemitones[i % 7], offset = first + int32_t(i / 7);
        expected[uint8_t(white[i])] = {semitone, offset};
        // The black rows are one character shorter than the white ones. Without the length test
        // the last white key would read the terminating null, which is not a blank, and record key
        // code 0 as a note.
        if (i < std::strlen(black) && black[i] != ' ') expected[uint8_t(black[i])] = {semitone + 1, offset};
      }
    };
    octave(layout.White, layout.Black, 0);
    octave(layout.UpperWhite, layout.UpperBlack, 1);
    expected['1'] = {254, -1};
    expected[221] = {253, -1};  // the fade the pattern editor writes too
    expected[222] = {255, -1};
    // 7 white and 5 black keys below, 10 and 7 above, and 3 special keys make 32. A key typed
    // twice in a layout would overwrite its first entry and lower this count.
    EXPECT_EQ(expected.size(), 32u);
    EF::KeyboardType = layout.Type;
    // The counter is wider than a byte because a uint8_t would wrap from 255 to 0 and the loop
    // would not end.
    for (int32_t code = 0; code < 256; ++code) {
      int32_t semitone = -7, octave = 4;
      const bool mapped = EF::Char2Note(uint8_t(code), semitone, octave);
      const auto found = expected.find(uint8_t(code));
      EXPECT_EQ(mapped, found != expected.end()) << "key " << code;
      if (found == expected.end()) {
        EXPECT_EQ(semitone, -7) << "key " << code;
        EXPECT_EQ(octave, 4) << "key " << code;
      } else {
        EXPECT_EQ(semitone, found->second.first) << "key " << char(code);
        // Special notes set the octave to -1 whatever was passed; for the others the offset is
        // added to the 4 passed in.
        EXPECT_EQ(octave, found->second.second < 0 ? -1 : 4 + found->second.second) << "key " << char(code);
      }
    }
  }
  EF::KeyboardType = 0;
}

TEST(EngineFunctions, HexadecimalAndBase36Text) {
  EXPECT_EQ(EF::HexToStr(255), "FF");
  EXPECT_EQ(EF::HexToStr(-255), "-FF");
  EXPECT_EQ(EF::HexToStr(0), "0");
  // The magnitude, 2^31, does not fit in an int32_t, so negating the value in that type before
  // converting it would overflow.
  EXPECT_EQ(EF::HexToStr(INT32_MIN), "-80000000");
  EXPECT_EQ(EF::LongWordToHex(255), "000000FF");
  EXPECT_EQ(EF::LongWordToHex(0xDEADBEEF), "DEADBEEF");
  EXPECT_EQ(EF::Hex2C(0xAB), "AB");
  EXPECT_EQ(EF::Hex2Str(0x0C), "0C");
  EXPECT_EQ(EF::Hex4C(0x1F), "001F");
  EXPECT_EQ(EF::HexToLongWord("1f"), 31u);
  EXPECT_EQ(EF::HexToLongWord("1g"), 16u);  // a non-digit counts as 0
  EXPECT_EQ(EF::HexToLongWord(""), 0u);
  // Abc counts from 1, letters before digits: 1 to 26 are A to Z, 27 to 36 are 0 to 9. Ext36 below
  // counts from 0 and puts the digits first, so the two are not interchangeable.
  EXPECT_EQ(EF::Abc(1), "A");
  EXPECT_EQ(EF::Abc(26), "Z");
  EXPECT_EQ(EF::Abc(27), "0");
  EXPECT_EQ(EF::Abc(36), "9");
  EXPECT_EQ(EF::Abc(37), "?");
  EXPECT_EQ(EF::Ext36(9), "9");
  EXPECT_EQ(EF::Ext36(35), "Z");
  EXPECT_EQ(EF::Ext36(36), "[");
  EXPECT_EQ(EF::Ext36(37), "\\");
  // Past its last character Ext36 gives one null character, not an empty string. The expected
  // value is built by length because a literal would end at that null.
  EXPECT_EQ(EF::Ext36(38), std::string(1, '\0'));
  EXPECT_EQ(EF::Ext36ToByte('z'), 35);
  EXPECT_EQ(EF::Ext36ToByte('A'), 10);
  EXPECT_EQ(EF::Ext36ToByte('-'), 0);
}

TEST(EngineFunctions, Trimming) {
  // The lengths are passed explicitly, or the strings would end at their first null. TrimNull cuts
  // there, while TrimPadded turns an inner null into a space and drops the trailing one.
  EXPECT_EQ(EF::TrimNull(std::string("AB\0CD", 5)), "AB");
  EXPECT_EQ(EF::TrimPadded(std::string("AB\0CD\0", 6)), "AB CD");
  EXPECT_EQ(EF::TrimMaybeNull("ABC"), "ABC");
  EXPECT_EQ(EF::Trim(std::string(" \t x y \0", 8)), "x y");
  EXPECT_EQ(EF::TrimRight(" x \r\n"), " x");
  // Only ASCII letters change case; the bytes 0xE4 and 0xC4 pass through, so the result does not
  // depend on a locale or code page.
  EXPECT_EQ(EF::UpperCase("aZ\xe4q"), "AZ\xe4Q");
  EXPECT_EQ(EF::LowerCase("aZ\xc4Q"), "az\xc4q");
  EF::TMIDIString blank{};
  EXPECT_TRUE(EF::IsMIDIStringEmpty(blank));
  blank.fill(' ');
  EXPECT_TRUE(EF::IsMIDIStringEmpty(blank));
  // A single character at index 31 is enough to make the string count as filled, so the test for
  // emptiness must look that far.
  blank[31] = 'F';
  EXPECT_FALSE(EF::IsMIDIStringEmpty(blank));
}

// The expected values hold on a little-endian processor, where the little-endian conversions
// change nothing and the big-endian ones exchange the bytes. The Data variants convert their
// argument in place.
TEST(EngineFunctions, ByteOrder) {
  EXPECT_EQ(EF::Swap16(0x1234), 0x3412);
  EXPECT_EQ(EF::Swap32(0x12345678), 0x78563412u);
  EXPECT_EQ(EF::SwapWordBigEndian(0x1234), 0x3412);
  EXPECT_EQ(EF::SwapDWordBigEndian(0x12345678), 0x78563412u);
  EXPECT_EQ(EF::SwapWordLittleEndian(0x1234), 0x1234);
  EXPECT_EQ(EF::SwapDWordLittleEndian(0x12345678), 0x12345678u);
  uint16_t w = 0x1234;
  uint32_t d = 0x12345678;
  EF::SwapLittleEndianData16(w);
  EF::SwapLittleEndianData32(d);
  EXPECT_EQ(w, 0x1234);
  EXPECT_EQ(d, 0x12345678u);
  EF::SwapBigEndianData16(w);
  EF::SwapBigEndianData32(d);
  EXPECT_EQ(w, 0x3412);
  EXPECT_EQ(d, 0x78563412u);
}

TEST(EngineFunctions, RandomSequenceFromTheStartValue) {
  EF::Rand16Wert = 123;
  EXPECT_EQ(EF::Rand16(), 0x193B);  // 123 * 123 = 0x3B19, bytes exchanged
  // The values follow from multiplying the last one by 123, keeping the low 16 bits and exchanging
  // their bytes: 0x193B * 123 = 794457, whose low word 0x1F59 becomes 0x591F.
  EXPECT_EQ(EF::Rand16(), 0x591F);
  EXPECT_EQ(EF::Rand8(), 0xD1);     // low byte of 0xE5D1
  EXPECT_EQ(EF::Rand16(), 0x6B6B);
  EF::Rand16Wert = 123;
  // Rand32 takes two 16-bit steps and puts the first in the high half: 0x193B, then 0x591F, as in
  // the sequence above.
  EXPECT_EQ(EF::Rand32(), 0x193B591Fu);
}

TEST(EngineFunctions, CarryAndWideArithmetic) {
  uint32_t carry = 1;
  // The carry is both input and output: 0xFFFFFFFF + 1 + 1 = 0x100000001 leaves 1 and carries 1,
  // which the next call adds to 2 + 3.
  EXPECT_EQ(EF::AddWithCarry(0xFFFFFFFFu, 1, carry), 1u);
  EXPECT_EQ(carry, 1u);
  EXPECT_EQ(EF::AddWithCarry(2, 3, carry), 6u);
  EXPECT_EQ(carry, 0u);
  carry = 0xFFFFFFFFu;
  // The incoming carry is added to the full product: (2^32 - 1)^2 + (2^32 - 1) = (2^32 - 1) *
  // 2^32, so the low word is 0 and the high word is all ones. This is the largest case, and it
  // still fits 64 bits.
  EXPECT_EQ(EF::MultiplyWithCarry(0xFFFFFFFFu, 0xFFFFFFFFu, carry), 0u);
  EXPECT_EQ(carry, 0xFFFFFFFFu);
  uint32_t remainder = 1;
  // The incoming remainder is the high word of the dividend: (2^32 + 1) / 2 = 0x80000000,
  // remainder 1. That lets a long division pass it from word to word.
  EXPECT_EQ(EF::DivideWithRemainder(1, 2, remainder), 0x80000000u);
  EXPECT_EQ(remainder, 1u);
  EXPECT_THROW(EF::DivideWithRemainder(1, 0, remainder), std::domain_error);

  EF::TInt128 n;
  EF::Int64ToUInt128(n, -1);
  // The sign is not extended into the high word: -1 becomes 2^64 - 1.
  EXPECT_EQ(n.Hi, 0u);
  EXPECT_EQ(n.Lo, UINT64_MAX);
  n.Hi = 1;
  n.Lo = 0;
  EF::TInt128 q;
  EF::UInt128Div64(q, n, 3);  // 2^64 / 3
  EXPECT_EQ(q.Hi, 0u);
  EXPECT_EQ(q.Lo, 0x5555555555555555u);
  n.Hi = 7;
  EF::UInt128Div64(q, n, 1);
  EXPECT_EQ(q.Hi, 7u);

  // Zero stays zero and exact powers stay as they are. 2^63 is the largest power of two a uint64_t
  // can hold.
  const uint64_t powers[][2] = {{0, 0}, {1, 1}, {3, 4}, {1024, 1024}, {1025, 2048}, {uint64_t{1} << 63, uint64_t{1} << 63}};
  for (const auto& p : powers) EXPECT_EQ(EF::RoundUpToPowerOfTwo(p[0]), p[1]) << p[0];
}

TEST(EngineFunctions, MulDivFamily) {
  struct Row {
    int64_t a, b, c;
    int64_t mulDiv, mulDivRound;
  };
  // A zero divisor gives -1. The rounded results agree with adding half the divisor before
  // truncating: (7 + 1) / 2 = 4, but (-7 + 1) / 2 = -3, so halves go upward, not away from zero.
  // INT64_MAX * 2 / 2 comes back exact, which needs a product wider than 64 bits.
  const Row rows[] = {
      {5, 3, 0, -1, -1},   {7, 1, 2, 3, 4},     {-7, 1, 2, -3, -3},  {10, 10, -1, -100, -100},
      {1, 1, 3, 0, 0},     {2, 1, 3, 0, 1},     {INT64_MAX, 2, 2, INT64_MAX, INT64_MAX},
      {44100, 1000, 44100, 1000, 1000},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(EF::MulDiv(r.a, r.b, r.c), r.mulDiv) << r.a << "*" << r.b << "/" << r.c;
    EXPECT_EQ(EF::MulDivRound(r.a, r.b, r.c), r.mulDivRound) << r.a << "*" << r.b << "/" << r.c;
  }
  // 10 * 1 / 1 gives back the first argument, so the last argument is added and makes 11. With 20
  // the value has already moved and nothing is added.
  EXPECT_EQ(EF::MulDivRoundForceAddIfEqual(10, 1, 1, 1), 11);
  EXPECT_EQ(EF::MulDivRoundForceAddIfEqual(10, 2, 1, 1), 20);
  EXPECT_EQ(EF::MulDivRoundForceAddIfEqual(10, 2, 0, 1), -1);
  EXPECT_EQ(EF::IntegerMinMaxClipping(5, 0, 3), 3);
  EXPECT_EQ(EF::IntegerMinMaxClipping(-5, 0, 3), 0);
  EXPECT_EQ(EF::IntegerMinMaxClipping(2, 0, 3), 2);
}

// RoundSingle rounds without a library call; the C library's nearbyint (halves to even in the
// default rounding mode) is the reference over every half and whole step up to 2^12, a sweep of
// float magnitudes through the int32 range, and the edges of that range.
TEST(EngineFunctions, RoundSingleMatchesTheLibraryRounding) {
  // A double holds each float and both int32 limits exactly, so the range can be tested before the
  // cast, which is undefined outside it. Not-a-number is taken out first because it fails both
  // comparisons and would reach the cast.
  auto reference = [](float x) -> int32_t {
    const double r = std::nearbyint(static_cast<double>(x));
    if (std::isnan(r)) return 0;
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(r);
  };
  std::vector<float> values;
  for (int32_t k = -8192; k <= 8192; ++k) {
    values.push_back(static_cast<float>(k) * 0.5f);
    // The neighbours on both sides of a half must round differently from the half itself: 2.5 goes
    // to 2, but the next float above it goes to 3.
    values.push_back(std::nextafter(static_cast<float>(k) * 0.5f, 1e30f));
    values.push_back(std::nextafter(static_cast<float>(k) * 0.5f, -1e30f));
  }
  // Growing by a factor spreads the values evenly over the magnitudes, in about 360 000 steps. The
  // end at 4e9 lies past 2^31, so saturation is swept as well.
  for (float x = 1e-6f; x < 4e9f; x *= 1.0001f) {
    values.push_back(x);
    values.push_back(-x);
  }
  // 2147483520 is the largest float below 2^31, and the literal 2147483647.0f itself rounds up to
  // 2^31. 8388607.5 is the largest float with a fraction, and 0.49999997 is the float just below a
  // half, where adding 0.5 and truncating can wrongly give 1.
  for (const float x : {2147483520.0f, 2147483647.0f, 2147483648.0f, -2147483520.0f, -2147483648.0f, -2147483904.0f,
                        8388607.5f, -8388607.5f, 4194303.5f, 0.49999997f, -0.49999997f, -0.0f,
                        // Far outside the range, where the rounding shift is lost in the value.
                        4503599627370496.0f, -4503599627370496.0f, 6755399441055744.0f, -6755399441055744.0f,
                        1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
    values.push_back(x);
  for (const float x : values) ASSERT_EQ(EF::RoundSingle(x), reference(x)) << x;
}

TEST(EngineFunctions, FloatToIntegerConversions) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    float x;
    int32_t softTrunc, roundSingle, truncSingle;
  };
  // The functions part ways outside the int32 range: SoftTrunc gives 0 from 2^31 on and also at
  // -2^31, while RoundSingle and TruncSingle stop at the nearest limit. Not-a-number gives 0 in
  // all three.
  const Row rows[] = {
      {3.7f, 3, 4, 3},        {-3.7f, -3, -4, -3},   {2.5f, 2, 2, 2},          {-2.5f, -2, -2, -2},
      {3.5f, 3, 4, 3},        {0.5f, 0, 0, 0},       {2147483520.0f, 2147483520, 2147483520, 2147483520},
      {2147483648.0f, 0, INT32_MAX, INT32_MAX},       {-2147483648.0f, 0, INT32_MIN, INT32_MIN},
      {inf, 0, INT32_MAX, INT32_MAX},                 {nan, 0, 0, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(EF::SoftTrunc(r.x), r.softTrunc) << r.x;
    EXPECT_EQ(EF::RoundSingle(r.x), r.roundSingle) << r.x;
    EXPECT_EQ(EF::TruncSingle(r.x), r.truncSingle) << r.x;
  }
  EXPECT_EQ(EF::SoftTruncDSP(-1234.9f), -1234);
  EXPECT_EQ(EF::RoundDouble(1e20), INT32_MAX);
  EXPECT_EQ(EF::TruncDouble(-2.9), -2);
  EXPECT_EQ(EF::FloatToInt16(1.0f), 32767);
  EXPECT_EQ(EF::FloatToInt16(-0.5f), -16384);  // -16383.5 to even
  EXPECT_EQ(EF::Floor(-1.5f), -2.0f);
  EXPECT_EQ(EF::Floor(-2.0f), -2.0f);
  EXPECT_EQ(EF::Floor(2.7f), 2.0f);
  EXPECT_EQ(EF::Ceil(2.0f), 2.0f);
  EXPECT_EQ(EF::Ceil(2.1f), 3.0f);
}

TEST(EngineFunctions, FloatHelpers) {
  EXPECT_EQ(EF::ConvToDBString(0.0f), "-Inf.");
  EXPECT_EQ(EF::ConvToDBString(-1.0f), "-Inf.");
  EXPECT_EQ(EF::ConvToDBString(1.0f), "0.0");
  // 20 * log10(0.5) = -6.02, shown with one decimal. Zero and negative input have no logarithm and
  // give the text for minus infinity.
  EXPECT_EQ(EF::ConvToDBString(0.5f), "-6.0");
  EXPECT_EQ(EF::ConvToDBString(10.0f), "20.0");
  EXPECT_NEAR(EF::Log2(8.0), 3.0, 1e-15);
  EXPECT_NEAR(EF::Log10(1000.0), 3.0, 1e-15);
  EXPECT_NEAR(EF::Pow(2.0, 10.0), 1024.0, 1e-9);
  for (const float x : {0.25f, 2.0f, 4.0f, 1000.0f}) EXPECT_NEAR(EF::FastSqrt(x), std::sqrt(x), std::sqrt(x) * 0.005f) << x;

  float denormal = std::numeric_limits<float>::denorm_min();
  float infinity = std::numeric_limits<float>::infinity();
  float tiny = 1e-30f;
  // KillDenormal works in place and clears infinity too. 1e-30 is small but still a normal float,
  // so it stays; FUndenormalize below already cuts at 1e-16.
  EF::KillDenormal(denormal);
  EF::KillDenormal(infinity);
  EF::KillDenormal(tiny);
  EXPECT_EQ(denormal, 0.0f);
  EXPECT_EQ(infinity, 0.0f);
  EXPECT_EQ(tiny, 1e-30f);
  EXPECT_EQ(EF::FUndenormalize(1e-16f), 0.0f);
  EXPECT_EQ(EF::FUndenormalize(1e-14f), 1e-14f);
  EXPECT_EQ(EF::Clip(2.0f, -1.0f, 1.0f), 1.0f);
  EXPECT_EQ(EF::Clip(-3.0f, -1.0f, 1.0f), -1.0f);
  EXPECT_EQ(EF::Clip(0.25f, -1.0f, 1.0f), 0.25f);
  EXPECT_EQ(EF::FAbs(-2.5f), 2.5f);
}

// The direction in degrees, consistent on the axes with the quadrant formulas.
TEST(EngineFunctions, AtanGivesTheDirectionOnAxesAndQuadrants) {
  struct Row {
    double x, y, degrees;
  };
  // Atan takes x before y, the reverse of std::atan2. Its range differs too: the lower left
  // quadrant continues past 180, so (-1, -1) gives 225, not -135, while straight down is -90.
  const Row rows[] = {{1, 0, 0},   {0, 1, 90},    {-1, 0, 180}, {0, -1, -90}, {0, 0, 0},
                      {1, 1, 45},  {-1, 1, 135},  {1, -1, -45}, {-1, -1, 225}};
  for (const Row& r : rows) EXPECT_NEAR(EF::Atan(r.x, r.y), r.degrees, 1e-6) << r.x << "," << r.y;
}

TEST(EngineFunctions, TuningAndMIDIUnits) {
  // The four-bit value is signed in steps of 16: 7 gives 7 * 16 = 112 and 8 gives (8 - 16) * 16 =
  // -128. Input outside 0 to 15 is clamped first, so 20 acts as 15.
  const int32_t modToXM[][2] = {{0, 0}, {7, 112}, {8, -128}, {15, -16}, {20, -16}, {-3, 0}};
  for (const auto& r : modToXM) EXPECT_EQ(EF::Mod2XMFinetune(r[0]), r[1]) << r[0];
  // The way back divides by 16 toward zero, so -15 gives 0 and 127 gives 7; -200 is clamped to
  // -128.
  const int32_t xmToMod[][2] = {{-128, 8}, {-16, 15}, {112, 7}, {127, 7}, {-15, 0}, {-200, 8}};
  for (const auto& r : xmToMod) EXPECT_EQ(EF::XM2MODFinetune(r[0]), r[1]) << r[0];

  EXPECT_EQ(EF::TransposeZuFrequenz(12, 0), 16726);
  EXPECT_EQ(EF::TransposeZuFrequenz(0, 0), 8363);
  // An octave up gives 1536 = 12 * 128, so the result counts 128 steps per semitone, whereas
  // TransposeZuFrequenz takes whole semitones as its first argument.
  EXPECT_EQ(EF::FrequenzZuTranspose(16726), 1536);
  EXPECT_EQ(EF::FrequenzZuTranspose(8363), 0);

  EXPECT_EQ(EF::MIDIToLinearVolume(127), 65536);
  EXPECT_EQ(EF::MIDIToLinearVolume(200), 65536);
  // The curve is a square: 65536 * (64 / 127)^2 = 16643.03, cut to a whole number. Values above
  // 127 act as 127.
  EXPECT_EQ(EF::MIDIToLinearVolume(64), 16643);
  EXPECT_EQ(EF::MIDIToLinearVolume(0), 0);
  EXPECT_NEAR(EF::MIDIToLinearVolumeFloat(127), 65536.0f, 0.01f);

  EXPECT_EQ(EF::MIDITimeCentsToMilliseconds(INT32_MIN), 0);
  EXPECT_EQ(EF::MIDITimeCentsToMilliseconds(0), 1000);
  // Time is in 1/65536 of a cent: 78643200 / 65536 = 1200 cents, one doubling of 1000 ms. Ten
  // doublings would be 1024 seconds and are capped at 32767 ms, while INT32_MIN stands for no time
  // at all.
  EXPECT_EQ(EF::MIDITimeCentsToMilliseconds(78643200), 2000);
  EXPECT_EQ(EF::MIDITimeCentsToMilliseconds(78643200 * 10), 32767);
  EXPECT_EQ(EF::MIDIRelativeGainToLinear(0), 65536);
  // Gain is in 1/65536 of a tenth of a decibel: -13107200 / 65536 = -200, or -20 dB, a factor of
  // 0.1, and 6553.6 is cut to 6553. The way back has a floor for silence: -62914560 / 65536 =
  // -960, or -96 dB.
  EXPECT_EQ(EF::MIDIRelativeGainToLinear(-13107200), 6553);
  EXPECT_EQ(EF::MIDIRelativeLinearToGain(65536), 0);
  EXPECT_EQ(EF::MIDIRelativeLinearToGain(0), -62914560);

  EXPECT_FLOAT_EQ(EF::CalculateCutoff(127), 13030.0f);
  EXPECT_FLOAT_EQ(EF::CalculateResonance(127), 150.1f);
  EXPECT_FLOAT_EQ(EF::CalculateBandwidth(0), 0.1f);
  EXPECT_FLOAT_EQ(EF::CalculateBandwidth(127), 4.1f);
}

TEST(EngineFunctions, Interpolation) {
  EXPECT_FLOAT_EQ(EF::CosineInterpolate(0.0f, 2.0f, 4.0f), 2.0f);
  EXPECT_FLOAT_EQ(EF::CosineInterpolate(0.5f, 2.0f, 4.0f), 3.0f);
  EXPECT_FLOAT_EQ(EF::CosineInterpolate(1.0f, 2.0f, 4.0f), 4.0f);
  // The cubic passes through y1 and y2 but does not follow a straight line between them:
  // a0 = 2, a1 = -3, a2 = 2 for the points 0, 1, 2, 3.
  EXPECT_FLOAT_EQ(EF::CubicInterpolate(0.0f, 0.0f, 1.0f, 2.0f, 3.0f), 1.0f);
  EXPECT_FLOAT_EQ(EF::CubicInterpolate(1.0f, 0.0f, 1.0f, 2.0f, 3.0f), 2.0f);
  // With a3 = y1 = 1 the polynomial gives 2 * 0.015625 - 3 * 0.0625 + 2 * 0.25 + 1 = 1.34375,
  // where a straight line would give 1.25.
  EXPECT_FLOAT_EQ(EF::CubicInterpolate(0.25f, 0.0f, 1.0f, 2.0f, 3.0f), 1.34375f);
  // Hermite with tension and bias 0 follows the line.
  EXPECT_FLOAT_EQ(EF::HermiteInterpolate(0.25f, 0.0f, 1.0f, 2.0f, 3.0f, 0.0f, 0.0f), 1.25f);
}

TEST(EngineFunctions, MemoryHelpers) {
  uint8_t a[4] = {1, 2, 3, 4};
  uint8_t b[4] = {1, 2, 9, 4};
  EXPECT_FALSE(EF::AreBytesEqual(a, b, 4));
  EXPECT_TRUE(EF::AreBytesEqual(a, b, 2));
  EXPECT_TRUE(EF::AreBytesEqual(a, b, 0));
  // A negative count acts as zero, both here and in the fill below; taken as an unsigned size it
  // would run far past the arrays.
  EXPECT_TRUE(EF::AreBytesEqual(a, b, -3));
  EF::FastFillChar(a, 3, 7);
  EXPECT_EQ(a[2], 7);
  EXPECT_EQ(a[3], 4);
  EF::FastFillChar(a, -1, 0);
  EXPECT_EQ(a[0], 7);
}

TEST(EngineFunctions, DynamicLibraries) {
  const uintptr_t handle = EF::LoadLibrary("libm.so.6");
  ASSERT_NE(handle, 0u);
  using TCos = double (*)(double);
  // The function must be called before FreeLibrary, since its address may no longer be valid once
  // the library is unloaded.
  auto cosine = reinterpret_cast<TCos>(EF::GetProcAddress(handle, "cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(EF::GetProcAddress(handle, "no_such_symbol_here"), nullptr);
  EXPECT_TRUE(EF::FreeLibrary(handle));
  EXPECT_EQ(EF::LoadLibrary("/nonexistent/libnothing.so"), 0u);
  EXPECT_EQ(EF::GetProcAddress(0, "cos"), nullptr);
  EXPECT_FALSE(EF::FreeLibrary(0));
}

TEST(EngineFunctions, DitherRoutineAndRangeFollowBitsAndSwitch) {
  struct Row {
    int32_t bits;
    bool enabled;
    EF::TEngineDitherProcess process;
    uint32_t maximum;
  };
  // Maximum is 2^(bits - 1) - 1, so 12 bits give 2047. The exception is dithered 8-bit output,
  // which works at 16-bit scale and keeps 32767. Depths of 4 and 12 bits are only rounded, even
  // with dither switched on.
  const Row rows[] = {
      {16, true, EF::DitherProcessMain, 32767},       {8, true, EF::DitherProcessMain8Bit, 32767},
      {8, false, EF::DitherProcessMainRound, 127},    {24, false, EF::DitherProcessMainRound, 8388607},
      {24, true, EF::DitherProcessMain, 8388607},     {12, true, EF::DitherProcessMainRound, 2047},
      {4, true, EF::DitherProcessMainRound, 7},       {32, true, EF::DitherProcessMain, 0x7FFFFFFF},
  };
  for (const Row& r : rows) {
    const EF::TEngineDitherInstance d = EF::DitherInit(r.bits, 0.5f, r.enabled);
    EXPECT_EQ(d.Process, r.process) << r.bits;
    EXPECT_EQ(d.Maximum, r.maximum) << r.bits;
    EXPECT_EQ(d.RandomState, 0xCDEF4567u);
    EXPECT_EQ(d.Shaping, 0.5f);
  }
  // 0x7FFFFFFF has no exact float and would round up to 2^31, so full scale would overflow an
  // int32_t. The scale is therefore the largest float below 2^31.
  EXPECT_EQ(EF::DitherInit(32, 0, true).Scale, 2147483520.0f);
  EXPECT_FLOAT_EQ(EF::DitherInit(16, 0, true).Step, 1.0f / 32767.0f);
}

TEST(EngineFunctions, ShapedDitherIsUnbiasedAndStaysNearTheSignal) {
  for (const float shaping : {0.0f, 0.5f}) {
    // One instance serves the whole run, so noise and shaping carry over from sample to sample; a
    // new one for each shaping value starts both runs from the same random state.
    EF::TEngineDitherInstance d = EF::DitherInit(16, shaping, true);
    const float x = 0.3f;
    double sum = 0;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
      const int32_t out = EF::DitherProcess(d, x);
      EXPECT_LE(std::abs(out - 9830), 4) << i;
      sum += out;
    }
    // The target is 0.3 * 32767 = 9830.1. Single samples may be off by up to 4 steps, but noise
    // with an offset of its own would show in the mean of 20000.
    EXPECT_NEAR(sum / n, 0.3 * 32767, 0.2) << shaping;
  }
  EF::TEngineDitherInstance silence = EF::DitherInit(16, 0.0f, true);
  for (int i = 0; i < 1000; ++i) {
    const int32_t out = EF::DitherProcess(silence, 0.0f);
    EXPECT_TRUE(out >= -1 && out <= 1) << out;
  }
  EF::TEngineDitherInstance round = EF::DitherInit(16, 0.0f, false);
  EXPECT_EQ(EF::DitherProcess(round, 0.5f), 16384);  // 16383.5 to even
  // Full scale is symmetric when rounding: -1.0 gives -32767, and -32768 is not reached, unlike
  // the -128 of the 8-bit dither below.
  EXPECT_EQ(EF::DitherProcess(round, -1.0f), -32767);
}

TEST(EngineFunctions, EightBitDitherCoversTheSignedByteRange) {
  EF::TEngineDitherInstance d = EF::DitherInit(8, 0.0f, true);
  EXPECT_EQ(EF::DitherProcess(d, 1.0f), 127);
  EXPECT_EQ(EF::DitherProcess(d, -1.0f), -128);
  for (int i = 0; i < 100; ++i) {
    const int32_t out = EF::DitherProcess(d, 0.0f);
    // 32640 is 127.5 * 256, exactly between two bytes, so the noise decides which one is taken;
    // less 128 that is -1 or 0.
    EXPECT_TRUE(out == -1 || out == 0) << out;  // 16-bit silence sits at 32640 + v, byte 127 or 128
  }
}

TEST(EngineConstants, XMLNamesOfEffectsAndVolumeCommands) {
  struct Row {
    int32_t number;
    const char* effect;
    const char* volCmd;
  };
  // The same number can mean different things in the two columns, as 13 does. An empty name means
  // that the number has none, also for -1. The second set of opl3 names lies 72 above the first
  // (216 and 288, 265 and 337), and rows on both sides of the range ends catch a shifted table.
  const Row rows[] = {
      {0, "none", "none"},
      {13, "chnvol", "portadown"},
      {14, "chnvolslide", ""},
      {51, "filterresonanresonanceglide", ""},
      {61, "fractionalbpm", ""},
      {62, "", ""},
      {72, "", "speed"},
      {76, "", "posjmp"},
      {77, "", ""},
      {215, "", ""},
      {216, "opl3modulatorlevel", "opl3modulatorlevel"},
      {235, "opl3vibratovolslide", "opl3vibrato"},
      {236, "opl3retrig", ""},
      {265, "opl3stoprunning", ""},
      {266, "", ""},
      {288, "opl3modulatorlevel2", "opl3modulatorlevel2"},
      {300, "opl3restartenvelope2", "opl3freqslidewideup2"},
      {307, "opl3vibratovolslide2", "opl3vibrato2"},
      {308, "opl3retrig2", ""},
      {337, "opl3stoprunning2", ""},
      {338, "", ""},
      {-1, "", ""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(EngineConstants::EffectXMLName(r.number), r.effect) << r.number;
    EXPECT_EQ(EngineConstants::VolCmdXMLName(r.number), r.volCmd) << r.number;
  }
  // This is 2^32, one more than 32 bits can hold, so arithmetic with it needs 64-bit integers.
  EXPECT_EQ(EngineConstants::PositionFactor, 4294967296LL);
}

}  // namespace

}  // namespace engineFunctionsTestUnit
