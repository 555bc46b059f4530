// The thread-safe dynamic array under concurrent use: pushes from several threads keep every
// value once; readers never see a half-written item while writers replace items and other threads
// push and pop at the end.
#include "KavoUtils/Lumo/LumoThreadSafeDynamicArray.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// Own scope: the test executables compile their files in batches.
namespace lumoThreadSafeDynamicArrayConcurrencyTestUnit {

namespace {

TEST(LumoThreadSafeDynamicArrayConcurrency, ConcurrentPushes) {
  constexpr int Threads = 4, PerThread = 2000;
  TLumoDynamicArray<TLumoInt32> a(true);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < PerThread; ++i) a.Push(t * PerThread + i);
    });
  for (auto& t : threads) t.join();
  ASSERT_EQ(a.GetSize(), Threads * PerThread);
  std::vector<int> seen(Threads * PerThread);
  for (TLumoInt32 i = 0; i < a.GetSize(); ++i) {
    TLumoInt32 v;
    ASSERT_TRUE(a.GetItem(i, v));
    seen[static_cast<size_t>(v)]++;
  }
  for (int s : seen) ASSERT_EQ(s, 1);
}

struct Pair {
  TLumoInt64 value, check;  // check is always ~value in a whole item
};

TEST(LumoThreadSafeDynamicArrayConcurrency, ItemsStayWhole) {
  constexpr TLumoInt32 Fixed = 64;
  TLumoDynamicArray<Pair> a(false);
  for (TLumoInt32 i = 0; i < Fixed; ++i) a.Push(Pair{i, ~TLumoInt64(i)});
  std::atomic<bool> stop{false};
  std::atomic<long> reads{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w)
    threads.emplace_back([&, w] {
      for (TLumoInt64 k = 0; k < 3000; ++k) a.SetItem(static_cast<TLumoInt32>((k * 7 + w) % Fixed), Pair{k, ~k});
    });
  for (int r = 0; r < 2; ++r)
    threads.emplace_back([&] {
      while (!stop.load()) {
        for (TLumoInt32 i = 0; i < Fixed; i += 5) {
          Pair p{};
          if (a.GetItem(i, p)) {
            ASSERT_EQ(p.check, ~p.value);
            reads++;
          }
        }
      }
    });
  // The end moves while the first Fixed items are read and written.
  threads.emplace_back([&] {
    for (int k = 0; k < 300; ++k) {
      for (int j = 0; j < 20; ++j) a.Push(Pair{j, ~TLumoInt64(j)});
      Pair p{};
      for (int j = 0; j < 20; ++j) ASSERT_TRUE(a.Pop(p));
      ASSERT_EQ(p.check, ~p.value);
    }
  });
  threads[0].join();
  threads[1].join();
  threads[4].join();
  stop = true;
  threads[2].join();
  threads[3].join();
  EXPECT_EQ(a.GetSize(), Fixed);
  EXPECT_GT(reads.load(), 0);
}

}  // namespace

}  // namespace lumoThreadSafeDynamicArrayConcurrencyTestUnit
