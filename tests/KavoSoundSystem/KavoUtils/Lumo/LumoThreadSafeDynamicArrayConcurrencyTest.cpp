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

// Pairs copied one half at a time with a pause of a few microseconds between the halves, as a
// subclass of the array may copy its items: another thread's copy of the same item (on the other
// core, or after a preemption) then falls in the middle of one often, so an item written or read
// without its slot's lock shows torn within a short run.
class TSlowPairs : public TLumoThreadSafeDynamicArray {
public:
  TSlowPairs() : TLumoThreadSafeDynamicArray(static_cast<TLumoInt32>(sizeof(Pair)), false) {}
  void CopyItem(const void* Source, void* Destination) override {
    const auto* from = static_cast<const Pair*>(Source);
    auto* to = static_cast<Pair*>(Destination);
    to->value = from->value;
    for (volatile int pause = 0; pause < 2000; ++pause) {
    }
    to->check = from->check;
  }
  bool GetItem(TLumoInt32 Index, Pair& Item) { return TLumoThreadSafeDynamicArray::GetItem(Index, &Item); }
  bool SetItem(TLumoInt32 Index, const Pair& Item) { return TLumoThreadSafeDynamicArray::SetItem(Index, &Item); }
  TLumoInt32 Push(const Pair& Item) { return TLumoThreadSafeDynamicArray::Push(&Item); }
  bool Pop(Pair& Item) { return TLumoThreadSafeDynamicArray::Pop(&Item); }
};

// The writers go on until the readers have read ReadsWhileWriting items, so every counted read
// happened while items were being replaced, however the threads were scheduled: readers started
// last may not run at all before the writers' own rounds end on a loaded machine.
TEST(LumoThreadSafeDynamicArrayConcurrency, ItemsStayWhole) {
  constexpr TLumoInt32 Fixed = 64;
  constexpr long ReadsWhileWriting = 20000;
  TSlowPairs a;
  for (TLumoInt32 i = 0; i < Fixed; ++i) a.Push(Pair{i, ~TLumoInt64(i)});
  std::atomic<bool> stop{false};
  std::atomic<long> reads{0}, torn{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w)
    threads.emplace_back([&, w] {
      for (TLumoInt64 k = 0; k < 3000 || reads.load() < ReadsWhileWriting; ++k)
        a.SetItem(static_cast<TLumoInt32>((k * 7 + w) % Fixed), Pair{k, ~k});
    });
  // A torn item is counted, not asserted here: the reader goes on, so the writers' count is reached.
  for (int r = 0; r < 2; ++r)
    threads.emplace_back([&] {
      while (!stop.load()) {
        for (TLumoInt32 i = 0; i < Fixed; i += 5) {
          Pair p{};
          if (a.GetItem(i, p)) {
            if (p.check != ~p.value) torn++;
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
  EXPECT_GE(reads.load(), ReadsWhileWriting);
  EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
  ASSERT_EQ(a.GetSize(), Fixed);
  for (TLumoInt32 i = 0; i < Fixed; ++i) {
    Pair p{};
    ASSERT_TRUE(a.GetItem(i, p));
    EXPECT_EQ(p.check, ~p.value) << i;
  }
}

}  // namespace

}  // namespace lumoThreadSafeDynamicArrayConcurrencyTestUnit
