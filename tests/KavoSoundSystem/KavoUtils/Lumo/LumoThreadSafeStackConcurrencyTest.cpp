// The tagged stack under contention: threads pop entries of a shared pool and push them back at
// once, so the same entry keeps coming back on top (the ABA case the tag exists for) and poppers
// keep reading the link words of entries that others have just taken.
#include "KavoUtils/Lumo/Lumo.h"
#include "KavoUtils/Lumo/LumoThreadSafeStack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// Own scope: the test executables compile their files in batches.
namespace lumoThreadSafeStackConcurrencyTestUnit {

namespace {

struct Entry {
  void* link = nullptr;
  std::atomic<int> owners{0};
  long uses = 0;  // written plainly by the owner: two owners at once are a data race
};

TEST(LumoThreadSafeStackConcurrency, EachEntryHasOneOwnerAtATime) {
  constexpr int Threads = 4, Rounds = 20000, PoolSize = 8;
  std::vector<Entry> pool(PoolSize);
  TLumoThreadSafeStack stack;
  for (Entry& e : pool) stack.Push(&e);
  std::atomic<int> doubleOwned{0};
  std::atomic<long> taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&, t] {
      Entry* held[2];
      for (int i = 0; i < Rounds; ++i) {
        // Hold one or two entries, so the top changes under the other poppers in both ways.
        const int want = 1 + (i + t) % 2;
        int count = 0;
        while (count < want) {
          auto* e = static_cast<Entry*>(stack.Pop());
          if (e == nullptr) break;
          if (e->owners.fetch_add(1) != 0) ++doubleOwned;
          ++e->uses;
          held[count++] = e;
        }
        taken += count;
        while (count > 0) {
          Entry* e = held[--count];
          e->owners.fetch_sub(1);
          stack.Push(e);
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(doubleOwned.load(), 0);

  // Every entry is back exactly once, and every use was counted.
  int back = 0;
  long uses = 0;
  while (auto* e = static_cast<Entry*>(stack.Pop())) {
    ++back;
    uses += e->uses;
    e->uses = -1000000;  // a second appearance would show in the sum
  }
  EXPECT_EQ(back, PoolSize);
  EXPECT_EQ(uses, taken.load());
  EXPECT_EQ(stack.GetHead().TagValue % 2, 0u);  // as many pops as pushes
}

}  // namespace

}  // namespace lumoThreadSafeStackConcurrencyTestUnit
