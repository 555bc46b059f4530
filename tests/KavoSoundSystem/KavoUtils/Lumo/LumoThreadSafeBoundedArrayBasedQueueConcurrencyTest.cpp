// The bounded array-based queue with several producers and consumers on a small ring: every item
// comes out exactly once, and the items of one producer come out in the order it put them in.
#include "KavoUtils/Lumo/LumoThreadSafeBoundedArrayBasedQueue.h"

#include "LumoProducersAndConsumers.h"

// Own scope: the test executables compile their files in batches.
namespace lumoThreadSafeBoundedArrayBasedQueueConcurrencyTestUnit {

namespace {

TEST(LumoThreadSafeBoundedArrayBasedQueueConcurrency, EveryItemOnceInProducerOrder) {
  for (bool cacheLine : {false, true}) {
    TLumoThreadSafeBoundedArrayBasedQueue q(8, sizeof(TLumoInt64), cacheLine);
    LumoExchangeBetweenThreads(3, 2500, true, [&](TLumoInt64 v) { return q.Enqueue(&v); },
                               [&](TLumoInt64& v) { return q.Dequeue(&v); });
    EXPECT_TRUE(q.IsEmpty());
  }
}

}  // namespace

}  // namespace lumoThreadSafeBoundedArrayBasedQueueConcurrencyTestUnit
