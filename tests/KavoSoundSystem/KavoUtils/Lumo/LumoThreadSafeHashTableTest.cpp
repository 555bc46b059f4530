// The thread-safe hash table and its typed forms on one thread: slot sizes and first states, the
// load factor, the probe sequence, the two hash functions, growth, where a new key goes after a
// delete, misses, Clear, and that every object a slot held is released.
#include "KavoUtils/Lumo/LumoHashTables.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>

// Own scope: the test executables compile their files in batches.
namespace lumoThreadSafeHashTableTestUnit {

namespace {

TEST(LumoThreadSafeHashTable, SlotSizesAndFirstState) {
  struct Row {
    TLumoInt32 dataSize;
    bool cacheLine;
    TLumoInt32 itemSize, slots;
  };
  const Row rows[] = {{16, false, 32, 128}, {16, true, 64, 64}, {0, false, 16, 256}, {240, false, 256, 16},
                      {32, false, 48, 128}, {64, false, 80, 64}, {112, false, 128, 32}};
  for (const Row& row : rows) {
    TLumoThreadSafeHashTable table(row.dataSize, row.cacheLine);
    EXPECT_EQ(table.GetItemSize(), row.itemSize) << row.dataSize;
    EXPECT_EQ(table.GetCurrentSize(), row.slots) << row.dataSize;
    EXPECT_EQ(table.GetGeneration(), 0);
  }
  EXPECT_THROW(TLumoThreadSafeHashTable(-1, false), std::invalid_argument);
}

TEST(LumoThreadSafeHashTable, GrowLoadFactor) {
  TLumoThreadSafeHashTable table(0, false);
  EXPECT_EQ(table.GetGrowLoadFactor(), 0.7578125f);
  struct Row {
    float set, got;
  };
  // 0 and less would fail every load check and grow for ever: the least is 1/128.
  for (const Row& row : {Row{0.5f, 0.5f}, Row{0.3f, 0.296875f}, Row{2.0f, 1.0f}, Row{0.0f, 0.0078125f},
                         Row{-1.0f, 0.0078125f}, Row{1.0f / 256, 0.0078125f}, Row{3.0f / 256, 0.015625f}})
  {
    table.SetGrowLoadFactor(row.set);
    EXPECT_EQ(table.GetGrowLoadFactor(), row.got) << row.set;
  }
}

TEST(LumoThreadSafeHashTable, ProbeSequence) {
  // 256 slots: hash 0x80000001 starts in slot 128 and steps by 3.
  EXPECT_EQ(TLumoThreadSafeHashTable::ProbeStart(0x80000001u, 8), 128u);
  EXPECT_EQ(TLumoThreadSafeHashTable::ProbeStep(0x80000001u, 8), 3u);
}

TEST(LumoThreadSafeHashTable, HashFunctions) {
  EXPECT_EQ(LumoHashBytes("abc", 3), 0x1BEE015Bu);
  EXPECT_EQ(LumoHashString("abc"), 0x100310A3u);
  EXPECT_EQ(LumoHashString(""), 0xFFFFFFFFu);
  EXPECT_EQ(LumoHashString("xx1234567"), LumoHashString("yyy1234567")) << "the last seven bytes decide";
  EXPECT_NE(LumoHashBytes("", 0), 0u);
  EXPECT_NE(LumoHashBytes("abcdefghijk", 11), LumoHashBytes("abcdefghijj", 11));
}

// Keys are their own hash codes, so tests can place them.
class Placed : public TLumoHashTable<TLumoUInt32, TLumoUInt32> {
public:
  TLumoUInt32 HashKey(const void* Key) override { return *static_cast<const TLumoUInt32*>(Key); }
};

TEST(LumoThreadSafeHashTable, NewKeyTakesTheEmptySlotAfterADeletedOne) {
  Placed table;  // 128 slots: the top 7 bits choose the start
  ASSERT_EQ(table.GetCurrentSize(), 128);
  const TLumoUInt32 a = 0x02000000, b = 0x02000001, c = 0x02000002;  // all start at 1; steps 1, 3, 5
  table.SetKeyValue(a, 10);
  table.SetKeyValue(b, 20);
  EXPECT_EQ(table.GetSlotStatus(1), 1);
  EXPECT_EQ(table.GetSlotStatus(4), 1);
  EXPECT_TRUE(table.DeleteKey(a));
  EXPECT_EQ(table.GetSlotStatus(1), -1);
  table.SetKeyValue(c, 30);
  EXPECT_EQ(table.GetSlotStatus(6), 1);
  EXPECT_EQ(table.GetSlotStatus(1), -1);
  TLumoUInt32 v = 0;
  EXPECT_TRUE(table.GetKeyValue(b, v));
  EXPECT_EQ(v, 20u);
  EXPECT_TRUE(table.GetKeyValue(c, v));
  EXPECT_EQ(v, 30u);
  EXPECT_FALSE(table.GetKeyValue(a, v));
  EXPECT_EQ(table.GetCurrentCount(), 2);
}

// When no empty slot is left in a key's sequence, deleted slots are reused, and a key is found
// again rather than placed twice.
TEST(LumoThreadSafeHashTable, DeletedSlotsReused) {
  Placed table;
  table.SetGrowLoadFactor(1.0f);
  for (TLumoUInt32 k = 0; k < 128; ++k) table.SetKeyValue(k << 25, k);  // start k, step 1: one per slot
  ASSERT_EQ(table.GetCurrentSize(), 128);
  for (TLumoUInt32 k = 0; k < 128; ++k) EXPECT_TRUE(table.DeleteKey(k << 25));
  EXPECT_EQ(table.GetCurrentCount(), 0);
  for (int round = 0; round < 2; ++round)
    for (TLumoUInt32 k = 0; k < 100; ++k) EXPECT_TRUE(table.SetKeyValue((k << 25) | 1, k + round));
  EXPECT_EQ(table.GetCurrentCount(), 100);
  EXPECT_EQ(table.GetCurrentSize(), 128);
  TLumoUInt32 v = 0;
  EXPECT_TRUE(table.GetKeyValue((7u << 25) | 1, v));
  EXPECT_EQ(v, 8u);
}

struct Big {
  std::array<char, 224> Bytes{};
};

TEST(LumoThreadSafeHashTable, Growth) {
  TLumoHashTable<TLumoUInt32, Big> table;
  ASSERT_EQ(table.GetItemSize(), 256);
  ASSERT_EQ(table.GetCurrentSize(), 16);
  Big value;
  for (TLumoUInt32 k = 0; k < 12; ++k) {
    value.Bytes[0] = static_cast<char>(k);
    table.SetKeyValue(k, value);
  }
  EXPECT_EQ(table.GetCurrentSize(), 16);
  // At the limit, replacing a present key grows the state first.
  value.Bytes[0] = 99;
  table.SetKeyValue(3, value);
  EXPECT_EQ(table.GetCurrentSize(), 32);
  EXPECT_EQ(table.GetGeneration(), 1);
  EXPECT_EQ(table.CountLiveStates(), 1) << "the old state was freed by the set that left it";
  EXPECT_EQ(table.GetCurrentCount(), 12);
  for (TLumoUInt32 k = 0; k < 12; ++k) {
    Big got;
    ASSERT_TRUE(table.GetKeyValue(k, got));
    EXPECT_EQ(got.Bytes[0], k == 3 ? 99 : static_cast<char>(k));
  }
  // Up to the next limit: 24 keys in 32 slots, the 25th grows again.
  for (TLumoUInt32 k = 12; k < 25; ++k) table.SetKeyValue(k, value);
  EXPECT_EQ(table.GetCurrentSize(), 64);
  EXPECT_EQ(table.GetCurrentCount(), 25);
}

TEST(LumoThreadSafeHashTable, MissesAndClear) {
  TLumoHashTable<TLumoUInt32, TLumoUInt64> table;
  TLumoUInt64 v = 77;
  EXPECT_FALSE(table.GetKeyValue(5, v));
  EXPECT_EQ(v, 77u);
  EXPECT_FALSE(table.DeleteKey(5));
  EXPECT_TRUE(table.SetKeyValue(5, 0x1122334455667788ull));
  EXPECT_TRUE(table.GetKeyValue(5, v));
  EXPECT_EQ(v, 0x1122334455667788ull);
  EXPECT_TRUE(table.DeleteKey(5));
  EXPECT_FALSE(table.DeleteKey(5));
  for (TLumoUInt32 k = 0; k < 50; ++k) table.SetKeyValue(k, k);
  table.Clear();
  EXPECT_EQ(table.GetCurrentCount(), 0);
  EXPECT_FALSE(table.GetKeyValue(7, v));
  EXPECT_TRUE(table.SetKeyValue(7, 8));
  EXPECT_TRUE(table.GetKeyValue(7, v));
  EXPECT_EQ(v, 8u);
}

TEST(LumoThreadSafeHashTable, StringKeys) {
  TLumoStringHashTable<int> table;
  // Same hash, two entries.
  table.SetKeyValue("xx1234567", 1);
  table.SetKeyValue("yyy1234567", 2);
  table.SetKeyValue("", 3);
  int v = 0;
  EXPECT_TRUE(table.GetKeyValue("xx1234567", v));
  EXPECT_EQ(v, 1);
  EXPECT_TRUE(table.GetKeyValue("yyy1234567", v));
  EXPECT_EQ(v, 2);
  EXPECT_TRUE(table.GetKeyValue("", v));
  EXPECT_EQ(v, 3);
  EXPECT_EQ(table.GetCurrentCount(), 3);

  TLumoStringStringHashTable strings;
  std::string value = "left over";
  EXPECT_FALSE(strings.GetKeyValue("absent", value));
  EXPECT_EQ(value, "");
  strings.SetKeyValue("key", std::string(100, 'a'));
  strings.SetKeyValue("key", "replaced");
  EXPECT_TRUE(strings.GetKeyValue("key", value));
  EXPECT_EQ(value, "replaced");
  EXPECT_TRUE(strings.DeleteKey("key"));
  EXPECT_EQ(value, "replaced") << "a copy of its own";
}

// Every value object a slot held is destroyed: on replacement, delete, grow (the old state) and
// destruction of the table.
struct Tracked {
  static inline int live = 0;
  int n = 0;
  Tracked() { ++live; }
  Tracked(int n) : n(n) { ++live; }
  Tracked(const Tracked& o) : n(o.n) { ++live; }
  Tracked& operator=(const Tracked&) = default;
  ~Tracked() { --live; }
};

TEST(LumoThreadSafeHashTable, ObjectsReleased) {
  {
    TLumoHashTable<TLumoUInt32, Tracked> table;
    for (TLumoUInt32 k = 0; k < 500; ++k) table.SetKeyValue(k, Tracked(static_cast<int>(k)));
    for (TLumoUInt32 k = 0; k < 500; k += 3) table.DeleteKey(k);
    EXPECT_EQ(Tracked::live, table.GetCurrentCount());
    Tracked t;
    EXPECT_TRUE(table.GetKeyValue(499, t));
    EXPECT_EQ(t.n, 499);
  }
  EXPECT_EQ(Tracked::live, 0);
}

// A grow whose copy raises leaves the table as it was: same state, same generation, and later
// sets neither start again for ever nor lose anything. A load factor of 0 is raised to 1/128, so
// sets still end.
struct Fragile {
  static inline bool failCopies = false;
  int n = 0;
  Fragile() = default;
  Fragile(int n) : n(n) {}
  Fragile(const Fragile& o) : n(o.n) {}
  Fragile& operator=(const Fragile& o) {
    if (failCopies) throw std::runtime_error("copy refused");
    n = o.n;
    return *this;
  }
};

TEST(LumoThreadSafeHashTable, FailedGrowUndone) {
  TLumoHashTable<TLumoUInt32, Fragile> table;
  const TLumoInt32 size = table.GetCurrentSize();
  const TLumoInt32 limit = size * 97 / 128;
  for (TLumoInt32 k = 0; k < limit; ++k) table.SetKeyValue(static_cast<TLumoUInt32>(k), Fragile(k));
  Fragile::failCopies = true;
  EXPECT_THROW(table.SetKeyValue(999, Fragile(999)), std::runtime_error);
  Fragile::failCopies = false;
  EXPECT_EQ(table.GetGeneration(), 0);
  EXPECT_EQ(table.GetCurrentSize(), size);
  EXPECT_EQ(table.CountLiveStates(), 1);
  EXPECT_TRUE(table.SetKeyValue(999, Fragile(999)));
  EXPECT_EQ(table.GetGeneration(), 1);
  for (TLumoInt32 k = 0; k < limit; ++k) {
    Fragile f;
    ASSERT_TRUE(table.GetKeyValue(static_cast<TLumoUInt32>(k), f));
    EXPECT_EQ(f.n, k);
  }

  TLumoHashTable<TLumoUInt32, TLumoUInt32> zero;
  zero.SetGrowLoadFactor(0.0f);
  for (TLumoUInt32 k = 0; k < 3; ++k) EXPECT_TRUE(zero.SetKeyValue(k, k));
  EXPECT_EQ(zero.GetCurrentCount(), 3);
}

}  // namespace

}  // namespace lumoThreadSafeHashTableTestUnit
