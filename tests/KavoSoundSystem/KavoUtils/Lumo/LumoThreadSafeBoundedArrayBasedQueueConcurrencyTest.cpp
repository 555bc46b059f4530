// The bounded array-based queue with several producers and consumers on a small ring: every item
// comes out exactly once, and the items of one producer come out in the order it put them in.
#include "LumoThreadSafeBoundedArrayBasedQueue.h"

#include "Lumo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(LumoThreadSafeBoundedArrayBasedQueueConcurrency, EveryItemOnceInProducerOrder) {
  constexpr int Producers = 3, Consumers = 3, PerProducer = 2500;
  for (bool cacheLine : {false, true}) {
    TLumoThreadSafeBoundedArrayBasedQueue q(8, sizeof(TLumoInt64), cacheLine);
    std::vector<std::atomic<int>> seen(Producers * PerProducer);
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < Producers; ++p)
      threads.emplace_back([&, p] {
        for (int i = 0; i < PerProducer;) {
          const TLumoInt64 item = TLumoInt64(p) << 32 | i;
          if (q.Enqueue(&item))
            ++i;
          else
            TLumo::Yield();
        }
      });
    for (int c = 0; c < Consumers; ++c)
      threads.emplace_back([&] {
        std::vector<int> last(Producers, -1);
        while (taken.load() < Producers * PerProducer) {
          TLumoInt64 item;
          if (!q.Dequeue(&item)) {
            TLumo::Yield();
            continue;
          }
          taken++;
          const int p = static_cast<int>(item >> 32), i = static_cast<int>(item & 0xFFFFFFFF);
          EXPECT_GT(i, last[static_cast<size_t>(p)]);
          last[static_cast<size_t>(p)] = i;
          seen[static_cast<size_t>(p * PerProducer + i)]++;
        }
      });
    for (auto& t : threads) t.join();
    for (size_t k = 0; k < seen.size(); ++k) ASSERT_EQ(seen[k].load(), 1) << k;
    EXPECT_TRUE(q.IsEmpty());
  }
}

}  // namespace
