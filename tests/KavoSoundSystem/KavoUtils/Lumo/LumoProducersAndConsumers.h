#pragma once
// A stress harness for the multi-producer multi-consumer containers: Threads producers put
// PerThread items each (producer p, number i packed as p << 32 | i) while Threads consumers take
// them until all are taken. Every item must come out exactly once; with Fifo, the items of one
// producer must come out in the order it put them in. Put may refuse (full), Take may find none.
#include "KavoUtils/Lumo/Lumo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

template <class Put, class Take>
void LumoExchangeBetweenThreads(int Threads, int PerThread, bool Fifo, Put&& put, Take&& take) {
  std::vector<std::atomic<int>> seen(static_cast<size_t>(Threads * PerThread));
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < Threads; ++p)
    threads.emplace_back([&, p] {
      for (int i = 0; i < PerThread;) {
        if (put(TLumoInt64(p) << 32 | i))
          ++i;
        else
          TLumo::Yield();
      }
    });
  for (int c = 0; c < Threads; ++c)
    threads.emplace_back([&] {
      std::vector<int> last(static_cast<size_t>(Threads), -1);
      while (taken.load() < Threads * PerThread) {
        TLumoInt64 item;
        if (!take(item)) {
          TLumo::Yield();
          continue;
        }
        taken++;
        const int p = static_cast<int>(item >> 32), i = static_cast<int>(item & 0xFFFFFFFF);
        if (Fifo) EXPECT_GT(i, last[static_cast<size_t>(p)]);
        last[static_cast<size_t>(p)] = i;
        seen[static_cast<size_t>(p * PerThread + i)]++;
      }
    });
  for (auto& t : threads) t.join();
  for (size_t k = 0; k < seen.size(); ++k) ASSERT_EQ(seen[k].load(), 1) << k;
}
