// The stacks and queues with several threads pushing and popping at once: every item comes out
// exactly once; the queues keep each producer's order; the unbounded stack frees its records
// while other poppers may still be reading them (the sanitizers watch the reclamation).
#include "LumoStacksAndQueues.h"

#include "Lumo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr int Threads = 3, PerThread = 1500;

// Threads producers and Threads consumers; put(item) may refuse (full), take(item) may find none.
void Exchange(const std::function<bool(TLumoInt64)>& put, const std::function<bool(TLumoInt64&)>& take, bool fifo) {
  std::vector<std::atomic<int>> seen(Threads * PerThread);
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
      std::vector<int> last(Threads, -1);
      while (taken.load() < Threads * PerThread) {
        TLumoInt64 item;
        if (!take(item)) {
          TLumo::Yield();
          continue;
        }
        taken++;
        const int p = static_cast<int>(item >> 32), i = static_cast<int>(item & 0xFFFFFFFF);
        if (fifo) EXPECT_GT(i, last[static_cast<size_t>(p)]);
        last[static_cast<size_t>(p)] = i;
        seen[static_cast<size_t>(p * PerThread + i)]++;
      }
    });
  for (auto& t : threads) t.join();
  for (size_t k = 0; k < seen.size(); ++k) ASSERT_EQ(seen[k].load(), 1) << k;
}

TEST(LumoStacksAndQueuesConcurrency, EveryItemOnce) {
  {
    TLumoBoundedStack stack(16, sizeof(TLumoInt64), false);
    Exchange([&](TLumoInt64 v) { return stack.Push(&v); }, [&](TLumoInt64& v) { return stack.Pop(&v); }, false);
    EXPECT_TRUE(stack.IsEmpty());
  }
  {
    TLumoBoundedQueue queue(16, sizeof(TLumoInt64), true);
    Exchange([&](TLumoInt64 v) { return queue.Enqueue(&v); }, [&](TLumoInt64& v) { return queue.Dequeue(&v); }, true);
    EXPECT_TRUE(queue.IsEmpty());
  }
  {
    TLumoUnboundedStack stack(sizeof(TLumoInt64), false);
    Exchange([&](TLumoInt64 v) { return stack.Push(&v); }, [&](TLumoInt64& v) { return stack.Pop(&v); }, false);
    EXPECT_TRUE(stack.IsEmpty());
  }
  {
    TLumoUnboundedQueue queue(sizeof(TLumoInt64), false);
    Exchange([&](TLumoInt64 v) {
      queue.Enqueue(&v);
      return true;
    }, [&](TLumoInt64& v) { return queue.Dequeue(&v); }, true);
  }
}

}  // namespace
