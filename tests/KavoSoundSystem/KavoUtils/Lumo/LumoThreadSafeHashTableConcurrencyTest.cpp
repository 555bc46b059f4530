// The thread-safe hash table under concurrent sets, lookups and deletes: growth while others
// write and read loses nothing; sets of the same keys from several threads leave each key in one
// slot, also when deleted slots are being reused; string values stay whole.
#include "KavoUtils/Lumo/LumoHashTables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// Own scope: the test executables compile their files in batches.
namespace lumoThreadSafeHashTableConcurrencyTestUnit {

namespace {

constexpr int TableThreads = 4;

TEST(LumoThreadSafeHashTableConcurrency, GrowWhileWritingAndReading) {
  constexpr TLumoUInt32 PerThread = 1500;
  TLumoHashTable<TLumoUInt32, TLumoUInt64> table;  // starts at 128 slots, grows several times
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < TableThreads; ++t)
    threads.emplace_back([&, t] {
      for (TLumoUInt32 i = 0; i < PerThread; ++i) {
        const TLumoUInt32 key = static_cast<TLumoUInt32>(t) * PerThread + i;
        table.SetKeyValue(key, TLumoUInt64(key) * 3);
        if (i % 3 == 0) EXPECT_TRUE(table.DeleteKey(key));
      }
    });
  std::thread reader([&] {
    while (!done.load())
      for (TLumoUInt32 key = 0; key < TableThreads * PerThread; key += 37) {
        TLumoUInt64 v;
        if (table.GetKeyValue(key, v)) ASSERT_EQ(v, TLumoUInt64(key) * 3);
      }
  });
  for (auto& t : threads) t.join();
  done = true;
  reader.join();
  int present = 0;
  for (TLumoUInt32 key = 0; key < TableThreads * PerThread; ++key) {
    TLumoUInt64 v = 0;
    const bool expected = (key % PerThread) % 3 != 0;
    ASSERT_EQ(table.GetKeyValue(key, v), expected) << key;
    if (expected) {
      ASSERT_EQ(v, TLumoUInt64(key) * 3);
      ++present;
    }
  }
  EXPECT_EQ(table.GetCurrentCount(), present);
  EXPECT_EQ(table.CountLiveStates(), 1);
}

// Keys are their own hash codes: all of them share one probe start, so every set walks the same
// slots, and with the table held at one size the deleted slots fill the sequences.
class Crowded : public TLumoHashTable<TLumoUInt32, TLumoUInt32> {
public:
  TLumoUInt32 HashKey(const void* Key) override { return (*static_cast<const TLumoUInt32*>(Key) << 1) | 0x40000000u; }
};

TEST(LumoThreadSafeHashTableConcurrency, OneSlotPerKey) {
  Crowded table;
  table.SetGrowLoadFactor(1.0f);
  constexpr TLumoUInt32 Keys = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < TableThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 60; ++round)
        for (TLumoUInt32 k = 0; k < Keys; ++k) {
          const TLumoUInt32 key = (k * 7 + static_cast<TLumoUInt32>(t) + static_cast<TLumoUInt32>(round)) % Keys;
          table.SetKeyValue(key, key + 1000);
          if ((k + static_cast<TLumoUInt32>(round)) % 5 == 0) table.DeleteKey(key);
          // Keys beyond the shared ones leave deleted slots behind.
          const TLumoUInt32 passing = 1000 + static_cast<TLumoUInt32>(t) * 100000 + static_cast<TLumoUInt32>(round) * 100 + k;
          table.SetKeyValue(passing, 0);
          table.DeleteKey(passing);
        }
    });
  for (auto& t : threads) t.join();
  ASSERT_EQ(table.GetCurrentSize(), 128);
  int empty = 0;
  for (TLumoUInt32 i = 0; i < 128; ++i) empty += table.GetSlotStatus(i) == 0;
  EXPECT_EQ(empty, 0) << "the sets ended up reusing deleted slots";
  for (TLumoUInt32 k = 0; k < Keys; ++k) table.SetKeyValue(k, k + 1000);
  EXPECT_EQ(table.GetCurrentCount(), static_cast<TLumoInt32>(Keys)) << "each key in one slot";
  for (TLumoUInt32 k = 0; k < Keys; ++k) {
    EXPECT_TRUE(table.DeleteKey(k));
    EXPECT_FALSE(table.DeleteKey(k)) << "no second copy of key " << k;
  }
  EXPECT_EQ(table.GetCurrentCount(), 0);
}

TEST(LumoThreadSafeHashTableConcurrency, StringsStayWhole) {
  TLumoStringStringHashTable table;
  std::vector<std::thread> threads;
  for (int t = 0; t < TableThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 400; ++i) {
        const std::string key = "key" + std::to_string(i % 50);
        if (t % 2 == 0) {
          table.SetKeyValue(key, std::string(static_cast<size_t>(20 + i % 30), static_cast<char>('a' + i % 26)));
        } else {
          std::string value;
          if (table.GetKeyValue(key, value)) {
            ASSERT_FALSE(value.empty());
            ASSERT_EQ(value.find_first_not_of(value[0]), std::string::npos) << value;
          }
          if (i % 7 == 0) table.DeleteKey(key);
        }
      }
    });
  for (auto& t : threads) t.join();
}

}  // namespace

}  // namespace lumoThreadSafeHashTableConcurrencyTestUnit
