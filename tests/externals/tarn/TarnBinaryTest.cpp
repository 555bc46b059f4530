// The binary form: the worked byte layout, round trips, and hostile input.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "Dovel.h"
#include "Tarn.h"

// Own scope: the test executables compile their files in batches.
namespace tarnBinaryTestUnit {

namespace {

// Starts from a fresh stream, so the result holds the bytes of this one item and can be compared
// whole.
std::vector<uint8_t> Save(const TTarnItem* item) {
  Platform::TMemoryByteStream s;
  TTarn::SaveBinaryToStream(&s, item);
  return s.Data();
}

// Reads one item from the front of the bytes. Anything left behind it is not checked here, so a
// test that cares about the full length compares a second save with the input.
std::unique_ptr<TTarnItem> Load(const std::vector<uint8_t>& bytes) {
  Platform::TMemoryByteStream s(bytes);
  return TTarn::LoadBinaryFromStream(&s);
}

// Turns the stream error into its text, so a table row can be checked with a plain comparison.
// Another exception type is not caught and fails the calling test.
std::string ReadError(const std::vector<uint8_t>& bytes) {
  try {
    Load(bytes);
  } catch (const Platform::EInOutError& e) {
    return e.what();
  }
  return "no error";
}

// A stream that accepts only a few bytes.
class TShortStream final : public Platform::TByteStream {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  // Takes what still fits and reports that amount instead of throwing: with 3 bytes of room, a
  // request for 5 returns 3 and the next one returns 0. The caller has to notice the short count
  // itself.
  int64_t Write(const void*, int64_t count) override {
    const int64_t n = std::min<int64_t>(count, room_);
    room_ -= n;
    return n;
  }
  int64_t Seek(int64_t, Platform::SeekOrigin) override { return 0; }
  int64_t Position() const override { return 0; }
  int64_t Size() const override { return 0; }

private:
  int64_t room_ = 3;
};

}  // namespace

TEST(TarnBinaryTests, WorkedLayout) {
  const std::vector<uint8_t> expected = {0x02, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x61, 0x01,
                                         0x04, 0x00, 0x00, 0x00, 0x03, 0xFF, 0x04, 0x00, 0x00, 0x00, 0x00,
                                         0x00, 0x00, 0xF8, 0x3F, 0x05, 0x01, 0x00, 0x00, 0x00, 0x78, 0x00};
  auto tree = TTarn::Parse(R"({"a":[true,1.5,"x",null]})");
  // The same bytes serve as expected output here and as input below. A layout change made in both
  // the writer and the reader would survive a round trip but fails this test.
  EXPECT_EQ(Save(tree.get()), expected);
  // The temporary tree lives until the end of the full expression, so the raw pointer stays valid
  // while the text is written.
  EXPECT_EQ(TTarn::Stringify(Load(expected).get()), R"({"a":[true,1.5,"x",null]})");
}

TEST(TarnBinaryTests, RoundTripsKeepBitsBytesAndOrder) {
  auto tree = TTarn::Parse(R"({"k":"v","k":[[],{},{"":""}],"e":"\u00e9\ud83d\ude00","n":-0,"z":[1e-320,1.7976931348623157e308]})");
  auto* o = static_cast<TTarnItemObject*>(tree.get());
  // Fetched by position because "k" occurs twice and a lookup by key would find the string "v" at
  // index 0. This array starts with three items, so the four added next land at indexes 3 to 6.
  auto* arr = static_cast<TTarnItemArray*>(o->GetValue(1));
  arr->Add(std::make_unique<TTarnItemNumber>(std::numeric_limits<double>::quiet_NaN()));
  arr->Add(std::make_unique<TTarnItemNumber>(-INFINITY));
  arr->Add(nullptr);  // absent: saved as null, loaded as a null item
  // The plain base item reports Unknown, not Null, yet it also comes back as a null item, at index
  // 6.
  arr->Add(std::make_unique<TTarnItem>());
  // Zero bytes, a byte that is not valid UTF-8 and a length above 255 show that the string is
  // stored by length and unconverted.
  std::string binaryString(300, '\0');
  binaryString[7] = '\xFF';
  o->Add("bytes", std::make_unique<TTarnItemString>(binaryString));

  const std::vector<uint8_t> bytes = Save(tree.get());
  auto back = Load(bytes);
  // Bytes are compared because the JSON text would hide differences: it writes -0 as 0. The trees
  // themselves differ, since the absent child is now a real null item, but both forms save alike.
  EXPECT_EQ(Save(back.get()), bytes);
  auto* backArray = static_cast<TTarnItemArray*>(static_cast<TTarnItemObject*>(back.get())->GetValue(1));
  ASSERT_EQ(backArray->Count(), 7);
  EXPECT_TRUE(std::isnan(TTarn::GetNumber(backArray->GetValue(3), 0)));
  EXPECT_EQ(TTarn::GetNumber(backArray->GetValue(4), 0), -INFINITY);
  ASSERT_NE(backArray->GetValue(5), nullptr);
  EXPECT_EQ(backArray->GetValue(5)->ItemType(), TTarnItemType::Null);
  EXPECT_EQ(backArray->GetValue(6)->ItemType(), TTarnItemType::Null);
  // -0 compares equal to 0, so the sign bit has to be tested on its own.
  EXPECT_TRUE(std::signbit(TTarn::GetNumber(static_cast<TTarnItemObject*>(back.get())->GetProperty("n"), 0)));
  EXPECT_EQ(TTarn::GetString(static_cast<TTarnItemObject*>(back.get())->GetProperty("bytes"), ""), binaryString);

  // Random numbers keep their exact bits.
  std::mt19937_64 rng(4);
  TTarnItemArray numbers;
  // Random bit patterns can include NaNs and subnormal values. The generator has a fixed seed, so
  // a failure repeats with the same numbers.
  for (int i = 0; i < 500; ++i) numbers.Add(std::make_unique<TTarnItemNumber>(Dovel::DoubleFromBits(rng())));
  auto loaded = Load(Save(&numbers));
  // The comparison is on bits, since a NaN is unequal even to itself and differing NaN payloads
  // would go unseen.
  for (int i = 0; i < 500; ++i)
    ASSERT_EQ(Dovel::DoubleBits(static_cast<TTarnItemNumber*>(static_cast<TTarnItemArray*>(loaded.get())->GetValue(i))->Value),
              Dovel::DoubleBits(numbers.GetValue(i) ? static_cast<TTarnItemNumber*>(numbers.GetValue(i))->Value : 0));
}

TEST(TarnBinaryTests, ItemsFollowEachOtherInOneStream) {
  Platform::TMemoryByteStream s;
  TTarnItemBoolean t(true);
  TTarnItemString x("x");
  TTarn::SaveBinaryToStream(&s, &t);
  TTarn::SaveBinaryToStream(&s, &x);
  TTarn::SaveBinaryToStream(&s, nullptr);  // writes nothing
  TTarn::SaveBinaryToStream(nullptr, &t);
  // Writing leaves the position behind the last item, so the stream must be rewound before
  // reading.
  s.Seek(0, Platform::SeekOrigin::Begin);
  EXPECT_EQ(TTarn::Stringify(TTarn::LoadBinaryFromStream(&s).get()), "true");
  EXPECT_EQ(TTarn::Stringify(TTarn::LoadBinaryFromStream(&s).get()), "\"x\"");
  // Running out of bytes before a tag is a normal end and gives null. Running out after a tag is
  // an error, as the table in the next test shows.
  EXPECT_EQ(TTarn::LoadBinaryFromStream(&s), nullptr);
  EXPECT_EQ(TTarn::LoadBinaryFromStream(nullptr), nullptr);
}

TEST(TarnBinaryTests, BadInputRaisesReadErrors) {
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // The short rows end at different points: inside a count, inside a number, or between items. The
  // huge rows announce 2147483647 bytes or items with at most two bytes behind them, and must end
  // in the same read error rather than a failed allocation.
  const Row rows[] = {
      {"unknown tag", {0x07}},
      {"string cut short", {0x05, 0x03, 0x00, 0x00, 0x00, 'a', 'b'}},
      {"count cut short", {0x01, 0x02, 0x00}},
      {"array missing items", {0x01, 0x02, 0x00, 0x00, 0x00, 0x00}},
      {"number cut short", {0x04, 0x00, 0x00}},
      {"boolean without byte", {0x03}},
      {"huge key length", {0x02, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x00}},
      {"huge string length", {0x05, 0xFF, 0xFF, 0xFF, 0x7F}},
      {"huge count", {0x01, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00}},
  };
  for (const Row& r : rows) EXPECT_EQ(ReadError(r.bytes), "Stream read error") << r.name;

  // Boolean bytes other than FF read as true and are written back as FF.
  auto b = Load({0x03, 0x80});
  EXPECT_EQ(Save(b.get()), (std::vector<uint8_t>{0x03, 0xFF}));
  EXPECT_EQ(Save(Load({0x03, 0x01}).get()), (std::vector<uint8_t>{0x03, 0xFF}));
  // Non-positive counts and lengths give empty containers and strings.
  EXPECT_EQ(TTarn::Stringify(Load({0x01, 0xFF, 0xFF, 0xFF, 0xFF}).get()), "[]");
  // The key length is -2 as a signed 32-bit value. It consumes no key bytes, so the 0x00 that
  // follows is read as the member's null value.
  EXPECT_EQ(TTarn::Stringify(Load({0x02, 0x01, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0x00}).get()), R"({"":null})");
  // The smallest 32-bit value, -2147483648, is the edge case: negating it would overflow.
  EXPECT_EQ(TTarn::Stringify(Load({0x05, 0x00, 0x00, 0x00, 0x80}).get()), R"("")");

  TShortStream shortStream;
  TTarnItemString s("long enough");
  try {
    TTarn::SaveBinaryToStream(&shortStream, &s);
    // Reached only if the save returned normally. It also leaves the test function at once.
    FAIL() << "no error";
  } catch (const Platform::EInOutError& e) {
    EXPECT_STREQ(e.what(), "Stream write error");
  }
}

TEST(TarnBinaryTests, DeepNestingLoadsWithoutRecursion) {
  std::vector<uint8_t> bytes;
  // Each step opens an array with one item, so 200000 steps give a million bytes and as many
  // levels as steps. The nesting limit of the JSON reader does not apply to this form.
  for (int i = 0; i < 200000; ++i) bytes.insert(bytes.end(), {0x01, 0x01, 0x00, 0x00, 0x00});
  // The innermost array still needs its one item; without this byte the load would end in a read
  // error.
  bytes.push_back(0x00);
  auto tree = Load(bytes);
  ASSERT_NE(tree, nullptr);
  // Saving has to cope with the same depth, and so does the destructor when the tree goes out of
  // scope.
  EXPECT_EQ(Save(tree.get()), bytes);
}

}  // namespace tarnBinaryTestUnit
