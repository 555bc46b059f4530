// One producer thread and one consumer thread: every byte and item arrives once and in order
// through the ring and the queue with their wraps, whatever the transfer strength; a Clear while
// a blocking Read waits for bytes returns, and the Read then completes.
#include "KavoUtils/Lumo/LumoSingleProducerSingleConsumer.h"

#include "KavoUtils/Lumo/Lumo.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// Own scope: the test executables compile their files in batches.
namespace lumoSingleProducerSingleConsumerConcurrencyTestUnit {

namespace {

constexpr int Total = 20000;

TEST(LumoSingleProducerSingleConsumerConcurrency, RingCarriesTheStreamInOrder) {
  for (int strength = 0; strength < 3; ++strength) {
    TLumoSingleProducerSingleConsumerRingBuffer ring(251);  // odd: chunks wrap at every position
    std::vector<unsigned char> received;
    received.reserve(Total);
    std::thread consumer([&] {
      unsigned char chunk[17];
      while (received.size() < Total) {
        const TLumoInt32 want = static_cast<TLumoInt32>(std::min<size_t>(1 + received.size() % 17, Total - received.size()));
        TLumoInt32 n = 0;
        if (strength == 0)
          n = ring.Read(chunk, want);
        else if (strength == 1)
          n = ring.TryRead(chunk, want);
        else
          n = ring.ReadAsMuchAsPossible(chunk, want);
        received.insert(received.end(), chunk, chunk + n);
        if (n == 0) TLumo::Yield();
      }
    });
    unsigned char chunk[13];
    for (int sent = 0; sent < Total;) {
      const TLumoInt32 want = std::min(1 + sent % 13, Total - sent);
      for (int i = 0; i < want; ++i) chunk[i] = static_cast<unsigned char>((sent + i) * 7);
      TLumoInt32 n = 0;
      if (strength == 0)
        n = ring.Write(chunk, want);
      else if (strength == 1)
        n = ring.TryWrite(chunk, want);
      else
        n = ring.WriteAsMuchAsPossible(chunk, want);
      sent += n;
      if (n == 0) TLumo::Yield();
    }
    consumer.join();
    for (int i = 0; i < Total; ++i) ASSERT_EQ(received[static_cast<size_t>(i)], static_cast<unsigned char>(i * 7)) << i;
  }
}

TEST(LumoSingleProducerSingleConsumerConcurrency, QueueCarriesItemsInOrder) {
  struct Item {
    TLumoInt64 value, check;
  };
  TLumoSingleProducerSingleConsumerBoundedQueue queue(31, sizeof(Item));
  std::thread consumer([&] {
    Item item;
    for (TLumoInt64 expected = 0; expected < Total;) {
      if (!queue.Dequeue(&item)) {
        TLumo::Yield();
        continue;
      }
      ASSERT_EQ(item.value, expected);
      ASSERT_EQ(item.check, ~expected);
      ++expected;
    }
    EXPECT_TRUE(queue.IsEmpty());
  });
  for (TLumoInt64 i = 0; i < Total;) {
    const Item item{i, ~i};
    if (queue.Enqueue(&item))
      ++i;
    else
      TLumo::Yield();
  }
  consumer.join();
}

TEST(LumoSingleProducerSingleConsumerConcurrency, ClearWhileAReadWaits) {
  TLumoSingleProducerSingleConsumerRingBuffer ring(16);
  unsigned char got[4] = {};
  TLumoInt32 n = -1;
  std::thread consumer([&] { n = ring.Read(got, 4); });
  while (ring.GetState() == 0) TLumo::Yield();  // the Read holds its share and waits for bytes
  ring.Clear();
  const unsigned char bytes[4] = {1, 2, 3, 4};
  EXPECT_EQ(ring.Write(bytes, 4), 4);
  consumer.join();
  EXPECT_EQ(n, 4);
  EXPECT_EQ(got[3], 4);
}

}  // namespace

}  // namespace lumoSingleProducerSingleConsumerConcurrencyTestUnit
