// The single-producer single-consumer byte ring and bounded queue on one thread: counts, the wrap
// at the end of the ring, the three transfer strengths, the refused counts, Clear, and the full
// and empty answers of the queue.
#include "KavoUtils/Lumo/LumoSingleProducerSingleConsumer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

// Own scope: the test executables compile their files in batches.
namespace lumoSingleProducerSingleConsumerTestUnit {

namespace {

// An ascending run starting at first, so a lost, repeated or misplaced byte shows up when vectors
// are compared. The values are unsigned char and would go on from 255 to 0.
std::vector<unsigned char> Bytes(int n, int first) {
  std::vector<unsigned char> v(static_cast<size_t>(n));
  std::iota(v.begin(), v.end(), static_cast<unsigned char>(first));
  return v;
}

// A ring of size 16 holds at most 15 bytes: one position stays free, so that equal indices can
// mean empty.
TEST(LumoSingleProducerSingleConsumerRingBuffer, FillAndRefuse) {
  TLumoSingleProducerSingleConsumerRingBuffer ring(16);
  EXPECT_EQ(ring.AvailableForRead(), 0);
  EXPECT_EQ(ring.AvailableForWrite(), 15);
  const auto bytes = Bytes(15, 1);
  EXPECT_EQ(ring.Write(bytes.data(), 15), 15);
  EXPECT_EQ(ring.AvailableForWrite(), 0);
  EXPECT_EQ(ring.AvailableForRead(), 15);
  // With no room left, TryWrite refuses its whole request, and WriteAsMuchAsPossible has no part
  // of its request that it could move. Both answer 0, and the read below shows that the stored
  // bytes were not overwritten.
  EXPECT_EQ(ring.TryWrite(bytes.data(), 1), 0);
  EXPECT_EQ(ring.WriteAsMuchAsPossible(bytes.data(), 4), 0);
  std::vector<unsigned char> out(15);
  EXPECT_EQ(ring.TryRead(out.data(), 15), 15);
  EXPECT_EQ(out, bytes);
}

TEST(LumoSingleProducerSingleConsumerRingBuffer, WrapsAtTheEnd) {
  TLumoSingleProducerSingleConsumerRingBuffer ring(16);
  std::vector<unsigned char> out(10);
  EXPECT_EQ(ring.Write(Bytes(10, 1).data(), 10), 10);
  // This read has to empty the ring before the next write: with 10 of the 15 usable bytes taken,
  // only 5 more would fit. It also leaves both indices at 10, which makes the next 10 bytes cross
  // the end.
  EXPECT_EQ(ring.Read(out.data(), 10), 10);
  EXPECT_EQ(ring.Write(Bytes(10, 50).data(), 10), 10);  // 6 bytes at 10..15, 4 at 0..3
  // 10 + 10 = 20, less the ring size of 16, is 4.
  EXPECT_EQ(ring.GetWriteIndex(), 4);
  EXPECT_EQ(ring.AvailableForRead(), 10);
  EXPECT_EQ(ring.Read(out.data(), 10), 10);
  EXPECT_EQ(out, Bytes(10, 50));
  EXPECT_EQ(ring.GetReadIndex(), 4);
  // Ending exactly at the end of the ring: index back to 0.
  EXPECT_EQ(ring.Write(Bytes(12, 0).data(), 12), 12);
  EXPECT_EQ(ring.GetWriteIndex(), 0);
  // The 12 bytes lie at 4..15. Taking 10 moves the read index to 14, and the next call gets the 2
  // that remain, fewer than the 10 it asks for.
  EXPECT_EQ(ring.ReadAsMuchAsPossible(out.data(), 10), 10);
  EXPECT_EQ(ring.GetReadIndex(), 14);
  EXPECT_EQ(ring.ReadAsMuchAsPossible(out.data(), 10), 2);
  EXPECT_EQ(ring.GetReadIndex(), 0);
}

TEST(LumoSingleProducerSingleConsumerRingBuffer, CountsThatMoveNothing) {
  // Size 8 gives room for 7 bytes, and 5 are stored before the rows run.
  TLumoSingleProducerSingleConsumerRingBuffer ring(8);
  std::vector<unsigned char> buffer(16, 0xAA);
  ASSERT_EQ(ring.Write(buffer.data(), 5), 5);
  struct Row {
    const char* what;
    TLumoInt32 count;
    // A pointer to member lets one loop drive the three read strengths, which share a signature.
    TLumoInt32 (TLumoSingleProducerSingleConsumerRingBuffer::*read)(void*, TLumoInt32);
    TLumoInt32 expected;
  };
  using R = TLumoSingleProducerSingleConsumerRingBuffer;
  // The rows share one ring, so their order matters: the last row is the one that takes bytes, and
  // the rows before it need all 5 still there. The limits differ too: Read refuses 8 because at
  // most 7 bytes can ever be present, while ReadAsMuchAsPossible accepts 8 and refuses from 9.
  const Row rows[] = {
      {"Read of 0", 0, &R::Read, 0},
      {"Read of a negative count", -3, &R::Read, 0},
      {"Read of the ring size: could never be satisfied", 8, &R::Read, 0},
      {"Read above the ring size", 9, &R::Read, 0},
      {"TryRead above what is there", 6, &R::TryRead, 0},
      {"ReadAsMuchAsPossible above the ring size", 9, &R::ReadAsMuchAsPossible, 0},
      {"ReadAsMuchAsPossible of the ring size takes what is there", 8, &R::ReadAsMuchAsPossible, 5},
  };
  for (const Row& row : rows) {
    const TLumoInt32 before = ring.AvailableForRead();
    const TLumoInt32 n = (ring.*row.read)(buffer.data(), row.count);
    EXPECT_EQ(n, row.expected) << row.what;
    // A refused count must leave the ring as it was, 5 - 0 = 5; the last row empties it, 5 - 5 =
    // 0.
    EXPECT_EQ(ring.AvailableForRead(), before - n) << row.what;
  }
  // The ring is empty by now, so the refusal comes from the count itself: 8 bytes cannot fit into
  // 7 usable positions, however long the call waited.
  EXPECT_EQ(ring.Write(buffer.data(), 8), 0) << "Write of the ring size";
  EXPECT_EQ(ring.Write(buffer.data(), 0), 0);
  EXPECT_EQ(ring.AvailableForWrite(), 7);
}

TEST(LumoSingleProducerSingleConsumerRingBuffer, ClearAndTinyRings) {
  TLumoSingleProducerSingleConsumerRingBuffer ring(16);
  ring.Write(Bytes(9, 0).data(), 9);
  // Clear drops the 9 unread bytes and sets both indices to 0, rather than moving the read index
  // up to 9.
  ring.Clear();
  EXPECT_EQ(ring.AvailableForRead(), 0);
  EXPECT_EQ(ring.AvailableForWrite(), 15);
  EXPECT_EQ(ring.GetReadIndex(), 0);
  EXPECT_EQ(ring.GetWriteIndex(), 0);

  // Size 1 has just the position that stays free, and size 0 has none, so neither can hold a byte.
  // The blocking Write must return 0 here as well; waiting for room would never end.
  for (TLumoInt32 size : {0, 1}) {
    TLumoSingleProducerSingleConsumerRingBuffer tiny(size);
    unsigned char b = 1;
    EXPECT_EQ(tiny.AvailableForWrite(), 0) << size;
    EXPECT_EQ(tiny.TryWrite(&b, 1), 0) << size;
    EXPECT_EQ(tiny.WriteAsMuchAsPossible(&b, 1), 0) << size;
    EXPECT_EQ(tiny.Write(&b, 1), 0) << size;
  }
  EXPECT_THROW(TLumoSingleProducerSingleConsumerRingBuffer(-1), std::invalid_argument);
}

TEST(LumoSingleProducerSingleConsumerBoundedQueue, FullAndEmpty) {
  // Four slots hold three items, by the same rule of one free place as in the ring.
  TLumoSingleProducerSingleConsumerBoundedQueue queue(4, sizeof(TLumoInt32));
  // A new queue is empty, not full.
  EXPECT_TRUE(queue.IsEmpty());
  EXPECT_FALSE(queue.IsFull());
  // The -1 shows that a failed Dequeue leaves the caller's item untouched.
  TLumoInt32 item = -1;
  EXPECT_FALSE(queue.Dequeue(&item));
  EXPECT_EQ(item, -1);
  for (TLumoInt32 i = 1; i <= 3; ++i) {
    EXPECT_TRUE(queue.Enqueue(&i));
    EXPECT_FALSE(queue.IsEmpty());
    // Full is reported at the third item and not before.
    EXPECT_EQ(queue.IsFull(), i == 3) << i;
  }
  const TLumoInt32 four = 4;
  EXPECT_FALSE(queue.Enqueue(&four));
  EXPECT_EQ(queue.AvailableForEnqueue(), 0);
  EXPECT_EQ(queue.AvailableForDequeue(), 3);
  for (TLumoInt32 i = 1; i <= 3; ++i) {
    EXPECT_TRUE(queue.Dequeue(&item));
    EXPECT_EQ(item, i);
    EXPECT_FALSE(queue.IsFull());
  }
  EXPECT_TRUE(queue.IsEmpty());
  // Across the wrap from the last slot to slot 0.
  for (TLumoInt32 i = 10; i <= 12; ++i) EXPECT_TRUE(queue.Enqueue(&i));
  // Six items have gone in so far, and 6 modulo 4 is 2: the last three took slots 3, 0 and 1.
  EXPECT_EQ(queue.GetWriteIndex(), 2);
  EXPECT_TRUE(queue.IsFull());
  for (TLumoInt32 i = 10; i <= 12; ++i) {
    EXPECT_TRUE(queue.Dequeue(&item));
    EXPECT_EQ(item, i);
  }
  // The state in which the indices are equal is the empty one.
  EXPECT_EQ(queue.GetReadIndex(), queue.GetWriteIndex());
  EXPECT_TRUE(queue.IsEmpty());
  EXPECT_FALSE(queue.IsFull());
}

TEST(LumoSingleProducerSingleConsumerBoundedQueue, EdgeSizes) {
  // A single slot is the one kept free, so this queue is full and empty at once.
  TLumoSingleProducerSingleConsumerBoundedQueue one(1, 4);
  const TLumoInt32 x = 5;
  EXPECT_EQ(one.AvailableForEnqueue(), 0);
  EXPECT_FALSE(one.Enqueue(&x));
  EXPECT_TRUE(one.IsFull());
  EXPECT_TRUE(one.IsEmpty());

  // With item size 0 there is nothing to copy and a null pointer is accepted, yet the queue still
  // counts: three slots take two items, and the third Enqueue fails.
  TLumoSingleProducerSingleConsumerBoundedQueue none(3, 0);
  EXPECT_TRUE(none.Enqueue(nullptr));
  EXPECT_TRUE(none.Enqueue(nullptr));
  EXPECT_FALSE(none.Enqueue(nullptr));
  EXPECT_TRUE(none.Dequeue(nullptr));
  EXPECT_TRUE(none.Dequeue(nullptr));
  EXPECT_FALSE(none.Dequeue(nullptr));

  // Either argument being negative is enough for the constructor to throw.
  EXPECT_THROW(TLumoSingleProducerSingleConsumerBoundedQueue(-1, 4), std::invalid_argument);
  EXPECT_THROW(TLumoSingleProducerSingleConsumerBoundedQueue(4, -1), std::invalid_argument);
}

}  // namespace

}  // namespace lumoSingleProducerSingleConsumerTestUnit
