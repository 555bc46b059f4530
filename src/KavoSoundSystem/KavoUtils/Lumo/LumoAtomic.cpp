/*
 * Provides sequentially consistent atomics on 16-byte and 8-byte records, along with aligned
 * zeroed allocation and a byte-wise swap. The 128-bit operations, plain reads and writes included,
 * are built on one compare-exchange, Cas128, with Pack and Unpack converting between records and
 * integers. Blocks from AllocateAlignedMemory carry their original address just before the
 * returned pointer, so they must be freed with FreeAlignedMemory, not free.
 */
#include "KavoUtils/Lumo/LumoAtomic.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace {

// May_alias permits access to the records as integers despite strict aliasing. The alignment is a
// promise the caller must keep: cmpxchg16b faults on a target that is not 16-byte aligned.
typedef unsigned __int128 UInt128Alias __attribute__((__may_alias__, __aligned__(16)));
typedef TLumoUInt64 UInt64Alias __attribute__((__may_alias__, __aligned__(8)));

// Cas128 compares raw memory, so the integer must have the record's byte image: Lo in the low
// half, Hi in the high half.
unsigned __int128 Pack(const TLumoInt128Record& r) {
  return (static_cast<unsigned __int128>(r.Hi) << 64) | r.Lo;
}

TLumoInt128Record Unpack(unsigned __int128 v) {
  return {static_cast<TLumoUInt64>(v), static_cast<TLumoUInt64>(v >> 64)};
}

unsigned __int128 Cas128(void* target, unsigned __int128 comparand, unsigned __int128 newValue) {
  // With -mcx16 this is one lock cmpxchg16b: sequentially consistent, and lock-free.
  return __sync_val_compare_and_swap(static_cast<UInt128Alias*>(target), comparand, newValue);
}

}  // namespace

TLumoInt128Record InterlockedCompareExchange128(TLumoInt128Record& Target, TLumoInt128Record NewValue,
                                                TLumoInt128Record Comparand) {
  TLumoInt128Record result;
  _InterlockedCompareExchange128(reinterpret_cast<PLumoInt64>(&Target), static_cast<TLumoInt64>(NewValue.Hi),
                                 static_cast<TLumoInt64>(NewValue.Lo), reinterpret_cast<PLumoInt64>(&Comparand),
                                 reinterpret_cast<PLumoInt64>(&result));
  return result;
}

// Reports success only through OldValue, which equals the comparand exactly when the exchange took
// place. Comparand is copied before OldValue is written, so both may name the same memory. Only
// Target needs 16-byte alignment.
void _InterlockedCompareExchange128(PLumoInt64 Target, TLumoInt64 NewHigh, TLumoInt64 NewLow, PLumoInt64 Comparand,
                                    PLumoInt64 OldValue) {
  TLumoInt128Record comparand;
  std::memcpy(static_cast<void*>(&comparand), Comparand, sizeof comparand);
  const TLumoInt128Record newValue{static_cast<TLumoUInt64>(NewLow), static_cast<TLumoUInt64>(NewHigh)};
  const TLumoInt128Record old = Unpack(Cas128(Target, Pack(comparand), Pack(newValue)));
  std::memcpy(OldValue, static_cast<const void*>(&old), sizeof old);
}

void FallbackMemoryBarrier() { LumoFence(__ATOMIC_SEQ_CST); }

TLumoTaggedPointer LumoCompareExchangeTagged(TLumoTaggedPointer& Target, TLumoTaggedPointer NewValue,
                                             TLumoTaggedPointer Comparand) {
  return TLumoTaggedPointer::FromValue(Unpack(Cas128(&Target, Pack(Comparand.Value()), Pack(NewValue.Value()))));
}

TLumoTaggedPointer LumoReadTagged(TLumoTaggedPointer& Target) {
  // Exchanging zero for zero never changes the value but returns all 16 bytes as one atomic
  // snapshot. The target must still be writable memory.
  return TLumoTaggedPointer::FromValue(Unpack(Cas128(&Target, 0, 0)));
}

void LumoWriteTagged(TLumoTaggedPointer& Target, TLumoTaggedPointer Value) {
  unsigned __int128 expected = 0;
  const unsigned __int128 desired = Pack(Value.Value());
  // If the target holds 5, the first pass expects 0, fails and learns 5; the second succeeds
  // unless another thread changed the value in between.
  for (;;) {
    const unsigned __int128 found = Cas128(&Target, expected, desired);
    if (found == expected) return;
    expected = found;
  }
}

TLumoInt64Record TLumoInterlocked::CompareExchange(TLumoInt64Record& Target, TLumoInt64Record NewValue,
                                                   TLumoInt64Record Comparand) {
  TLumoUInt64 expected = static_cast<TLumoUInt64>(Comparand.Value());
  __atomic_compare_exchange_n(reinterpret_cast<UInt64Alias*>(&Target), &expected,
                              static_cast<TLumoUInt64>(NewValue.Value()), false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  // On failure the builtin stored the value it found in expected; on success expected still equals
  // the comparand. Either way this is the old value.
  return TLumoInt64Record::FromValue(static_cast<TLumoInt64>(expected));
}

TLumoInt64Record TLumoInterlocked::Read(TLumoInt64Record& Target) {
  return TLumoInt64Record::FromValue(
      static_cast<TLumoInt64>(__atomic_load_n(reinterpret_cast<UInt64Alias*>(&Target), __ATOMIC_SEQ_CST)));
}

TLumoInt64Record TLumoInterlocked::Write(TLumoInt64Record& Target, TLumoInt64Record Value) {
  return TLumoInt64Record::FromValue(static_cast<TLumoInt64>(__atomic_exchange_n(
      reinterpret_cast<UInt64Alias*>(&Target), static_cast<TLumoUInt64>(Value.Value()), __ATOMIC_SEQ_CST)));
}

TLumoInt128Record TLumoInterlocked::Write(TLumoInt128Record& Target, TLumoInt128Record Value) {
  // The first guess (zeros) costs one failed exchange at most; the value found is the next guess.
  unsigned __int128 old = 0;
  for (;;) {
    const unsigned __int128 found = Cas128(&Target, old, Pack(Value));
    if (found == old) return Unpack(old);
    old = found;
  }
}

void TLumoMemory::AllocateAlignedMemory(void*& P, TLumoInt32 Size, TLumoInt32 Alignment) {
  if (Size < 0 || Alignment < 0) throw std::bad_alloc();
  TLumoUInt64 alignment = static_cast<TLumoUInt32>(Alignment);
  // Rounds up to a power of two by copying the highest set bit of alignment - 1 into every lower
  // bit: 24 gives 23, then 31, then 32. Zero passes the test unchanged and later means no
  // adjustment.
  if ((alignment & (alignment - 1)) != 0) {
    TLumoUInt64 v = alignment - 1;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    v |= v >> 32;
    alignment = static_cast<TLumoUInt32>(v + 1);
  }
  // Sizes are summed in 64 bits: a 32-bit sum could wrap to a small block.
  const TLumoUInt64 total = static_cast<TLumoUInt64>(Size) + 2 * alignment + sizeof(void*);
  void* block = std::calloc(1, static_cast<size_t>(total));
  if (block == nullptr) throw std::bad_alloc();
  TLumoPtrUInt a = reinterpret_cast<TLumoPtrUInt>(block) + sizeof(void*);
  // With a block at 0x1010 and alignment 64, a starts at 0x1018, is 24 past a boundary and moves
  // up 40 to 0x1040; the block address then goes to 0x1038. Starting one pointer past the block
  // guarantees room for that slot.
  if (alignment > 1 && (a & (alignment - 1)) != 0) a += alignment - (a & (alignment - 1));
  std::memcpy(reinterpret_cast<void*>(a - sizeof(void*)), &block, sizeof block);
  P = reinterpret_cast<void*>(a);
}

void* TLumoMemory::AllocateAlignedArray(TLumoInt64 Count, TLumoInt64 Size, TLumoInt32 Alignment) {
  if (Count < 0 || Size < 0) throw std::invalid_argument("TLumoMemory: negative count or size");
  // Dividing the limit avoids overflow in the product: for Size 16 the largest Count is 134217727.
  // The total must fit the 32-bit size parameter.
  if (Size != 0 && Count > std::numeric_limits<TLumoInt32>::max() / Size) throw std::bad_alloc();
  void* p = nullptr;
  AllocateAlignedMemory(p, static_cast<TLumoInt32>(Count * Size), Alignment);
  return p;
}

void TLumoMemory::FreeAlignedMemory(void* P) {
  if (P == nullptr) return;
  void* block;
  std::memcpy(&block, static_cast<char*>(P) - sizeof(void*), sizeof block);
  std::free(block);
}

void MemorySwap(void* A, void* B, TLumoInt32 Count) {
  auto* a = static_cast<unsigned char*>(A);
  auto* b = static_cast<unsigned char*>(B);
  if (Count <= 0 || a == b) return;
  TLumoInt32 i = 0;
  // Swaps four bytes at a time, then the rest singly: a Count of 10 takes two groups and two
  // single bytes. Memcpy makes unaligned addresses valid, but the two ranges must not partly
  // overlap.
  for (; Count - i >= 4; i += 4) {
    unsigned char t[4];
    std::memcpy(t, a + i, 4);
    std::memcpy(a + i, b + i, 4);
    std::memcpy(b + i, t, 4);
  }
  for (; i < Count; ++i) {
    const unsigned char t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}
