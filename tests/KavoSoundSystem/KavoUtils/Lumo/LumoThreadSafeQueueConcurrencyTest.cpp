// The queue under many producers and many consumers: every item comes out exactly once, each
// producer's items in order; nodes are reclaimed while consumers still race over them (a node
// freed too early shows as a use-after-free under AddressSanitizer and as a race under
// ThreadSanitizer); items that own heap memory are copied and finalized exactly once.
#include "KavoUtils/Lumo/Lumo.h"
#include "KavoUtils/Lumo/LumoThreadSafeQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

// Own scope: the test executables compile their files in batches.
namespace lumoThreadSafeQueueConcurrencyTestUnit {

namespace {

struct Item {
  TLumoInt32 producer;
  TLumoInt32 sequence;
  TLumoInt64 check;  // derived from the other two: a torn or stale copy shows here
};

TLumoInt64 CheckOf(TLumoInt32 producer, TLumoInt32 sequence) {
  return (static_cast<TLumoInt64>(producer) << 40) ^ (static_cast<TLumoInt64>(sequence) * 2654435761);
}

void RunProducersAndConsumers(TLumoThreadSafeQueue& q, int producers, int consumers, int perProducer) {
  const long total = long(producers) * perProducer;
  std::vector<std::vector<unsigned char>> seen(static_cast<size_t>(producers),
                                               std::vector<unsigned char>(static_cast<size_t>(perProducer)));
  std::atomic<long> consumed{0};
  std::atomic<int> outOfOrder{0}, corrupt{0}, duplicates{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < consumers; ++c)
    threads.emplace_back([&] {
      std::vector<TLumoInt32> last(static_cast<size_t>(producers), -1);
      std::vector<std::pair<int, int>> mine;
      while (consumed.load() < total) {
        Item item;
        if (!q.Dequeue(&item)) continue;
        ++consumed;
        if (item.producer < 0 || item.producer >= producers || item.sequence < 0 ||
            item.sequence >= perProducer || item.check != CheckOf(item.producer, item.sequence)) {
          ++corrupt;
          continue;
        }
        // One consumer sees each producer's items in the order they were enqueued.
        if (item.sequence <= last[static_cast<size_t>(item.producer)]) ++outOfOrder;
        last[static_cast<size_t>(item.producer)] = item.sequence;
        mine.emplace_back(item.producer, item.sequence);
      }
      for (auto [p, s] : mine)
        if (__atomic_fetch_add(&seen[static_cast<size_t>(p)][static_cast<size_t>(s)], 1, __ATOMIC_RELAXED) != 0)
          ++duplicates;
    });
  for (int p = 0; p < producers; ++p)
    threads.emplace_back([&, p] {
      for (TLumoInt32 s = 0; s < perProducer; ++s) {
        const Item item{p, s, CheckOf(p, s)};
        q.Enqueue(&item);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(corrupt.load(), 0);
  EXPECT_EQ(outOfOrder.load(), 0);
  EXPECT_EQ(duplicates.load(), 0);
  EXPECT_EQ(consumed.load(), total);
  for (auto& row : seen)
    for (unsigned char n : row) ASSERT_EQ(n, 1);
  EXPECT_TRUE(q.IsEmpty());
}

TEST(LumoThreadSafeQueueConcurrency, ManyProducersManyConsumers) {
  TLumoThreadSafeQueue q(sizeof(Item), false);
  RunProducersAndConsumers(q, 3, 3, 20000);
  EXPECT_EQ(q.GetHead(), q.GetTail());
  EXPECT_EQ(q.GetTail().TagValue, 60000u);
}

TEST(LumoThreadSafeQueueConcurrency, OneProducerSeveralConsumers) {
  TLumoThreadSafeQueue q(sizeof(Item), true);
  RunProducersAndConsumers(q, 1, 4, 40000);
}

TEST(LumoThreadSafeQueueConcurrency, SeveralProducersOneConsumer) {
  TLumoThreadSafeQueue q(sizeof(Item), false);
  RunProducersAndConsumers(q, 4, 1, 10000);
}

// Items hold a pointer to a heap block of their own: copies are deep, finalizing frees and clears.
// Every block must be freed exactly once (a double free or a leak shows under AddressSanitizer).
class OwningQueue : public TLumoThreadSafeQueue {
public:
  OwningQueue() : TLumoThreadSafeQueue(sizeof(TLumoInt64*), false) {}
  ~OwningQueue() override { Clear(); }
  void FinalizeItem(void* Item) override {
    auto** slot = static_cast<TLumoInt64**>(Item);
    delete *slot;
    *slot = nullptr;
  }
  void CopyItem(const void* Source, void* Destination) override {
    auto* const* from = static_cast<TLumoInt64* const*>(Source);
    auto** to = static_cast<TLumoInt64**>(Destination);
    *to = *from ? new TLumoInt64(**from) : nullptr;
  }
};

TEST(LumoThreadSafeQueueConcurrency, OwningItemsAreCopiedAndFreedOnce) {
  constexpr int Producers = 2, Consumers = 2, PerProducer = 10000;
  std::atomic<TLumoInt64> sum{0};
  std::atomic<long> consumed{0}, taken{0};
  {
    OwningQueue q;
    std::vector<std::thread> threads;
    for (int c = 0; c < Consumers; ++c)
      threads.emplace_back([&] {
        // Each consumer takes items while tickets last.
        while (taken.fetch_add(1) < Producers * PerProducer / 2) {
          TLumoInt64* value = nullptr;
          while (!q.Dequeue(&value)) TLumo::Yield();
          ++consumed;
          sum += *value;
          delete value;
        }
      });
    for (int p = 0; p < Producers; ++p)
      threads.emplace_back([&] {
        for (TLumoInt64 i = 1; i <= PerProducer; ++i) {
          TLumoInt64 local = i;
          TLumoInt64* item = &local;
          q.Enqueue(&item);
        }
      });
    for (auto& t : threads) t.join();
    // Half the items are still queued: the destructor's Clear finalizes them.
  }
  EXPECT_EQ(consumed.load(), Producers * PerProducer / 2);
  EXPECT_GT(sum.load(), 0);
}

}  // namespace

}  // namespace lumoThreadSafeQueueConcurrencyTestUnit
