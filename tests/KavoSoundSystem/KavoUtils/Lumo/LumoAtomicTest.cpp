// Atomic operations on each width (wrap-around, old and new values), the 128-bit records, aligned
// memory and the memory swap.
#include "KavoUtils/Lumo/LumoAtomic.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <new>

// Own scope: the test executables compile their files in batches.
namespace lumoAtomicTestUnit {

namespace {

// Drives the atomic helpers, the aligned allocator and the byte swap from a single thread, so it
// pins down results and return values rather than behaviour under contention. Each atomic check
// looks at two things: what the call returns and what it leaves in the target. The next call often
// starts from that leftover value, so reordering statements inside a test changes the expected
// numbers. The memory tests pair each successful allocation with its free and look at the bytes
// around the returned pointer.
TEST(LumoInterlocked, ArithmeticWrapsAndReturnsTheRightValue) {
  TLumoInt32 i32 = INT32_MAX;
  EXPECT_EQ(TLumoInterlocked::Increment(i32), INT32_MIN);
  EXPECT_EQ(i32, INT32_MIN);
  EXPECT_EQ(TLumoInterlocked::Decrement(i32), INT32_MAX);

  TLumoUInt32 u32 = 0;
  EXPECT_EQ(TLumoInterlocked::Decrement(u32), 4294967295u);
  EXPECT_EQ(u32, 4294967295u);
  EXPECT_EQ(TLumoInterlocked::Increment(u32), 0u);

  TLumoInt64 i64 = INT64_MAX;
  EXPECT_EQ(TLumoInterlocked::Increment(i64), INT64_MIN);
  TLumoUInt64 u64 = 0;
  EXPECT_EQ(TLumoInterlocked::Decrement(u64), UINT64_MAX);

  TLumoInt32 t = 5;
  // Add and Sub return the value from before the operation (5, while t becomes 8), unlike
  // Increment and Decrement above, which return the new one.
  EXPECT_EQ(TLumoInterlocked::Add(t, 3), 5);
  EXPECT_EQ(t, 8);
  t = 5;
  EXPECT_EQ(TLumoInterlocked::Sub(t, 3), 5);
  EXPECT_EQ(t, 2);
  t = INT32_MIN;
  EXPECT_EQ(TLumoInterlocked::Sub(t, INT32_MIN), INT32_MIN);  // the negation of INT32_MIN wraps to itself
  EXPECT_EQ(t, 0);
  TLumoUInt64 big = 1;
  EXPECT_EQ(TLumoInterlocked::Sub(big, TLumoUInt64(2)), 1u);
  EXPECT_EQ(big, UINT64_MAX);
}

TEST(LumoInterlocked, BitwiseOperations) {
  TLumoInt32 v = 0xF0;
  // Each step works on the previous result: 0xF0 & 0x3C = 0x30, 0x30 | 0x03 = 0x33, 0x33 ^ 0xFF =
  // 0xCC. The returned value is the one before the step.
  EXPECT_EQ(TLumoInterlocked::ExchangeBitwiseAnd(v, 0x3C), 0xF0);
  EXPECT_EQ(v, 0x30);
  EXPECT_EQ(TLumoInterlocked::ExchangeBitwiseOr(v, 0x03), 0x30);
  EXPECT_EQ(v, 0x33);
  EXPECT_EQ(TLumoInterlocked::ExchangeBitwiseXor(v, 0xFF), 0x33);
  EXPECT_EQ(v, 0xCC);

  TLumoUInt64 w = 0x0123456789ABCDEFull;
  // Applying the same mask twice must restore the word. The check in between rules out an
  // operation that does nothing.
  TLumoInterlocked::BitwiseXor(w, TLumoUInt64(0xFFFF0000FFFF0000ull));
  EXPECT_NE(w, 0x0123456789ABCDEFull);
  TLumoInterlocked::BitwiseXor(w, TLumoUInt64(0xFFFF0000FFFF0000ull));
  EXPECT_EQ(w, 0x0123456789ABCDEFull);
  TLumoInterlocked::BitwiseAnd(w, TLumoUInt64(0xFF));
  EXPECT_EQ(w, 0xEFu);
  TLumoInterlocked::BitwiseOr(w, TLumoUInt64(0x100));
  EXPECT_EQ(w, 0x1EFu);
}

TEST(LumoInterlocked, ExchangeAndCompareExchange) {
  TLumoInt64 v = 10;
  EXPECT_EQ(TLumoInterlocked::Exchange(v, TLumoInt64(20)), 10);
  // The new value comes before the comparand. The result is the value found in either case, so a
  // caller detects success by comparing it with the comparand.
  EXPECT_EQ(TLumoInterlocked::CompareExchange(v, TLumoInt64(30), TLumoInt64(99)), 20);  // comparand differs
  EXPECT_EQ(v, 20);
  EXPECT_EQ(TLumoInterlocked::CompareExchange(v, TLumoInt64(30), TLumoInt64(20)), 20);
  EXPECT_EQ(v, 30);
  EXPECT_EQ(TLumoInterlocked::Write(v, TLumoInt64(40)), 30);
  EXPECT_EQ(TLumoInterlocked::Read(v), 40);

  // 32-bit Booleans compare their whole bit pattern.
  TLumoBool32 b = LumoBool32True;
  // A comparand of 1 must not match LumoBool32True, although both count as true. A match would
  // store 0 and fail the next check.
  EXPECT_EQ(TLumoInterlocked::CompareExchange(b, TLumoBool32(0), TLumoBool32(1)), LumoBool32True);
  EXPECT_EQ(b, LumoBool32True);

  int x = 0, y = 0;
  int* p = &x;
  EXPECT_EQ(TLumoInterlocked::Exchange(p, &y), &x);
  // p holds &y here, so the comparand &x fails and p stays. The TLumoAtomic call below takes its
  // arguments in the same order and succeeds with &y.
  EXPECT_EQ(TLumoInterlocked::CompareExchange(p, &x, &x), &y);
  EXPECT_EQ(p, &y);
  EXPECT_EQ(TLumoAtomic::CompareExchange(p, &x, &y), &y);
  EXPECT_EQ(p, &x);
}

TEST(LumoInterlocked, Int64Record) {
  TLumoInt64Record r = TLumoInt64Record::FromValue(-2);
  EXPECT_EQ(r.Lo, 0xFFFFFFFEu);
  EXPECT_EQ(r.Hi, 0xFFFFFFFFu);
  // Lo comes first in the initializer, so {1, 2} is 2 * 2^32 + 1.
  const TLumoInt64Record n{1, 2};
  EXPECT_EQ(n.Value(), 0x200000001ll);
  EXPECT_EQ(TLumoInterlocked::CompareExchange(r, n, TLumoInt64Record{}), TLumoInt64Record::FromValue(-2));
  EXPECT_EQ(r.Value(), -2);
  EXPECT_EQ(TLumoInterlocked::CompareExchange(r, n, TLumoInt64Record::FromValue(-2)).Value(), -2);
  EXPECT_EQ(r, n);
  EXPECT_EQ(TLumoInterlocked::Write(r, TLumoInt64Record{}), n);
  EXPECT_EQ(TLumoInterlocked::Read(r).Value(), 0);
}

TEST(LumoInterlocked, Int128Record) {
  struct Row {
    TLumoInt128Record start, newValue;
  };
  // Whatever the bit patterns of the halves, a successful exchange leaves exactly the new value.
  const Row rows[] = {
      {{0, 0}, {1, 0}},
      {{0, 0}, {0, 1}},
      {{1, 2}, {~0ull, ~0ull}},
      {{~0ull, 0}, {0x8000000000000000ull, 0x7FFFFFFFFFFFFFFFull}},
  };
  for (const Row& row : rows) {
    TLumoInt128Record target = row.start;
    // Differs from the start value in one bit of the high half only, so a comparison that looked
    // at the low half alone would wrongly succeed.
    const TLumoInt128Record wrong{row.start.Lo, row.start.Hi ^ 1};
    EXPECT_EQ(TLumoInterlocked::CompareExchange(target, row.newValue, wrong), row.start);
    EXPECT_EQ(target, row.start);
    EXPECT_EQ(InterlockedCompareExchange128(target, row.newValue, row.start), row.start);
    EXPECT_EQ(target, row.newValue);
    // Puts the start value back, and the return value shows that the exchange before it had stored
    // both halves.
    EXPECT_EQ(TLumoInterlocked::Write(target, row.start), row.newValue);
    EXPECT_EQ(TLumoInterlocked::Read(target), row.start);
    EXPECT_EQ(target, row.start);
  }
  TLumoInt128Record zero{};
  EXPECT_EQ(TLumoInterlocked::Read(zero), TLumoInt128Record{});
  EXPECT_EQ(zero, TLumoInt128Record{});

  // A 16-byte compare-exchange needs a 16-byte aligned target, which an array of 64-bit integers
  // does not guarantee by itself.
  alignas(16) TLumoInt64 raw[2] = {5, 6};
  TLumoInt64 comparand[2] = {5, 6};
  TLumoInt64 old[2] = {0, 0};
  // The high half of the new value is passed before the low half, so 8 lands in raw[1] and 7 in
  // raw[0]. The previous pair comes back through old.
  _InterlockedCompareExchange128(raw, 8, 7, comparand, old);
  EXPECT_EQ(raw[0], 7);  // low half first
  EXPECT_EQ(raw[1], 8);
  EXPECT_EQ(old[0], 5);
  EXPECT_EQ(old[1], 6);
}

TEST(LumoMemory, AlignedBlocksAreZeroFilledAndAligned) {
  struct Row {
    TLumoInt32 size, alignment, expectedAlignment;
  };
  // An alignment that is no power of two goes up to the next one: 48 to 64, 3 to 4. Size 0 still
  // has to yield a pointer that can be freed.
  const Row rows[] = {{100, 64, 64}, {100, 48, 64}, {1, 16, 16}, {1000, 128, 128}, {0, 16, 16}, {33, 3, 4}};
  for (const Row& row : rows) {
    void* p = nullptr;
    TLumoMemory::AllocateAlignedMemory(p, row.size, row.alignment);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<TLumoPtrUInt>(p) % static_cast<TLumoPtrUInt>(row.expectedAlignment), 0u);
    const auto* bytes = static_cast<const unsigned char*>(p);
    for (TLumoInt32 i = 0; i < row.size; ++i) ASSERT_EQ(bytes[i], 0) << i;
    std::memset(p, 0xAB, static_cast<size_t>(row.size));  // the whole area is usable
    TLumoMemory::FreeAlignedMemory(p);
  }
}

TEST(LumoMemory, AlignmentZeroOrOneStartsEightBytesIntoTheBlock) {
  for (TLumoInt32 alignment : {0, 1}) {
    void* p = nullptr;
    TLumoMemory::AllocateAlignedMemory(p, 24, alignment);
    void* block;
    // The 8 bytes just below the returned pointer hold the address of the underlying block, so
    // code that writes below p destroys it.
    std::memcpy(&block, static_cast<char*>(p) - 8, sizeof block);
    EXPECT_EQ(static_cast<char*>(p) - static_cast<char*>(block), 8);
    TLumoMemory::FreeAlignedMemory(p);
  }
  TLumoMemory::FreeAlignedMemory(nullptr);
}

TEST(LumoMemory, RefusedRequestLeavesThePointer) {
  int marker = 0;
  void* p = &marker;
  // The pointer is passed by reference, so a refused request could overwrite it. The marker
  // address shows that it is left alone.
  EXPECT_THROW(TLumoMemory::AllocateAlignedMemory(p, -1, 16), std::bad_alloc);
  EXPECT_EQ(p, &marker);
  EXPECT_THROW(TLumoMemory::AllocateAlignedMemory(p, 16, -16), std::bad_alloc);
  EXPECT_EQ(p, &marker);
}

// A size close to the 32-bit limit plus the alignment slack must not wrap to a small block.
TEST(LumoMemory, LargeSizeDoesNotWrap) {
  void* p = nullptr;
  // 2147483647 + 128 = 2147483775 no longer fits a signed 32-bit integer, so the total has to be
  // computed in a wider type.
  TLumoMemory::AllocateAlignedMemory(p, INT32_MAX, 128);
  ASSERT_NE(p, nullptr);
  // Touches the last byte of the area, which would lie far outside a block whose size had wrapped.
  static_cast<unsigned char*>(p)[INT32_MAX - 1] = 1;
  TLumoMemory::FreeAlignedMemory(p);
}

TEST(LumoMemorySwap, SwapsWordsThenBytes) {
  struct Row {
    TLumoInt32 count;
    int swapped;  // bytes that change hands
  };
  // 7 and 3 leave a tail of single bytes after the whole words, 8 leaves none, and a negative
  // count swaps nothing.
  const Row rows[] = {{7, 7}, {8, 8}, {3, 3}, {0, 0}, {-1, 0}};
  for (const Row& row : rows) {
    unsigned char a[12], b[12];
    for (int i = 0; i < 12; ++i) {
      a[i] = static_cast<unsigned char>(i);
      b[i] = static_cast<unsigned char>(100 + i);
    }
    MemorySwap(a + 1, b + 1, row.count);  // unaligned on purpose
    for (int i = 0; i < 12; ++i) {
      // For count 7, indices 1 to 7 change hands, while 0 and 8 to 11 act as guards against writes
      // outside the range.
      const bool inside = i >= 1 && i < 1 + row.swapped;
      EXPECT_EQ(a[i], inside ? 100 + i : i) << row.count << ":" << i;
      EXPECT_EQ(b[i], inside ? i : 100 + i) << row.count << ":" << i;
    }
  }
  unsigned char same[5] = {1, 2, 3, 4, 5};
  // Both arguments are the same area, where a swap built on XOR would leave zeros.
  MemorySwap(same, same, 5);
  EXPECT_EQ(std::memcmp(same, "\1\2\3\4\5", 5), 0);
}

}  // namespace

}  // namespace lumoAtomicTestUnit
