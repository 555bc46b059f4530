// The stacks and queues with several threads pushing and popping at once: every item comes out
// exactly once; the queues keep each producer's order; the unbounded stack frees its records
// while other poppers may still be reading them (the sanitizers watch the reclamation).
#include "KavoUtils/Lumo/LumoStacksAndQueues.h"

#include "LumoProducersAndConsumers.h"

// Own scope: the test executables compile their files in batches.
namespace lumoStacksAndQueuesConcurrencyTestUnit {

namespace {

constexpr int QueueThreads = 3, PerThread = 1500;

TEST(LumoStacksAndQueuesConcurrency, EveryItemOnce) {
  {
    TLumoBoundedStack stack(16, sizeof(TLumoInt64), false);
    LumoExchangeBetweenThreads(QueueThreads, PerThread, false, [&](TLumoInt64 v) { return stack.Push(&v); },
                               [&](TLumoInt64& v) { return stack.Pop(&v); });
    EXPECT_TRUE(stack.IsEmpty());
  }
  {
    TLumoBoundedQueue queue(16, sizeof(TLumoInt64), true);
    LumoExchangeBetweenThreads(QueueThreads, PerThread, true, [&](TLumoInt64 v) { return queue.Enqueue(&v); },
                               [&](TLumoInt64& v) { return queue.Dequeue(&v); });
    EXPECT_TRUE(queue.IsEmpty());
  }
  {
    TLumoUnboundedStack stack(sizeof(TLumoInt64), false);
    LumoExchangeBetweenThreads(QueueThreads, PerThread, false, [&](TLumoInt64 v) { return stack.Push(&v); },
                               [&](TLumoInt64& v) { return stack.Pop(&v); });
    EXPECT_TRUE(stack.IsEmpty());
  }
  {
    TLumoUnboundedQueue queue(sizeof(TLumoInt64), false);
    LumoExchangeBetweenThreads(
        QueueThreads, PerThread, true,
        [&](TLumoInt64 v) {
          queue.Enqueue(&v);
          return true;
        },
        [&](TLumoInt64& v) { return queue.Dequeue(&v); });
  }
}

}  // namespace

}  // namespace lumoStacksAndQueuesConcurrencyTestUnit
