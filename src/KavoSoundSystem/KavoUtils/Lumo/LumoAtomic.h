#pragma once
// The lowest layer of the job library: its integer and pointer types, the wide atomic records and
// the tagged pointer, atomic operations, memory barriers and zero-filled aligned memory.
//
// Every read-modify-write here is sequentially consistent. The 128-bit operations use the
// processor's paired compare-and-swap (cmpxchg16b, the library is built with -mcx16) on a record
// that starts at a multiple of 16 bytes.

#include <cstddef>
#include <cstdint>
#include <concepts>
#include <type_traits>

using TLumoInt8 = int8_t;
using TLumoUInt8 = uint8_t;
using TLumoInt16 = int16_t;
using TLumoUInt16 = uint16_t;
using TLumoInt32 = int32_t;
using TLumoUInt32 = uint32_t;
using TLumoInt64 = int64_t;
using TLumoUInt64 = uint64_t;
using TLumoPtrInt = intptr_t;
using TLumoPtrUInt = uintptr_t;
using TLumoNativeInt = int64_t;
using TLumoNativeUInt = uint64_t;
using TLumoSizeInt = int64_t;
using TLumoSizeUInt = uint64_t;
using TLumoBoolean = bool;
// Booleans of a fixed width: any non-zero value is true. The 32-bit form is compared and exchanged
// as its whole bit pattern, so a stored -1 differs from a comparand of 1.
using TLumoBool8 = int8_t;
using TLumoBool16 = int16_t;
using TLumoBool32 = int32_t;

using PLumoInt8 = TLumoInt8*;
using PLumoUInt8 = TLumoUInt8*;
using PLumoInt16 = TLumoInt16*;
using PLumoUInt16 = TLumoUInt16*;
using PLumoInt32 = TLumoInt32*;
using PLumoUInt32 = TLumoUInt32*;
using PLumoInt64 = TLumoInt64*;
using PLumoUInt64 = TLumoUInt64*;
using PLumoPtrInt = TLumoPtrInt*;
using PLumoPtrUInt = TLumoPtrUInt*;
using PLumoBool32 = TLumoBool32*;

constexpr TLumoBool32 LumoBool32True = -1;
constexpr TLumoBool32 LumoBool32False = 0;

// Lo is the less significant half, Hi the more significant: Value = Hi * 2^32 + Lo.
struct alignas(8) TLumoInt64Record {
  TLumoUInt32 Lo = 0;
  TLumoUInt32 Hi = 0;

  TLumoInt64 Value() const { return static_cast<TLumoInt64>((static_cast<TLumoUInt64>(Hi) << 32) | Lo); }
  static TLumoInt64Record FromValue(TLumoInt64 v) {
    return {static_cast<TLumoUInt32>(static_cast<TLumoUInt64>(v)),
            static_cast<TLumoUInt32>(static_cast<TLumoUInt64>(v) >> 32)};
  }
  friend bool operator==(const TLumoInt64Record&, const TLumoInt64Record&) = default;
};

// The unit of every 128-bit atomic operation; Lo comes first in memory.
struct alignas(16) TLumoInt128Record {
  TLumoUInt64 Lo = 0;
  TLumoUInt64 Hi = 0;
  friend bool operator==(const TLumoInt128Record&, const TLumoInt128Record&) = default;
};

// A pointer (in the Lo half) and a 64-bit tag (in the Hi half), replaced together by one 128-bit
// compare-exchange so that a stale pair fails even when the same address has come back.
struct alignas(16) TLumoTaggedPointer {
  void* PointerValue = nullptr;
  TLumoUInt64 TagValue = 0;

  TLumoInt128Record Value() const { return {reinterpret_cast<TLumoUInt64>(PointerValue), TagValue}; }
  static TLumoTaggedPointer FromValue(const TLumoInt128Record& r) {
    return {reinterpret_cast<void*>(r.Lo), r.Hi};
  }
  friend bool operator==(const TLumoTaggedPointer&, const TLumoTaggedPointer&) = default;
};

static_assert(sizeof(TLumoInt64Record) == 8);
static_assert(sizeof(TLumoInt128Record) == 16 && alignof(TLumoInt128Record) == 16);
static_assert(sizeof(TLumoTaggedPointer) == 16 && alignof(TLumoTaggedPointer) == 16);

using PLumoInt64Record = TLumoInt64Record*;
using PLumoInt128Record = TLumoInt128Record*;
using PLumoTaggedPointer = TLumoTaggedPointer*;

// The 128-bit compare-exchange: compares the 16 bytes at Target with Comparand and, if equal,
// stores NewValue; returns the 16 bytes found at Target in every case.
TLumoInt128Record InterlockedCompareExchange128(TLumoInt128Record& Target, TLumoInt128Record NewValue,
                                                TLumoInt128Record Comparand);
// The same on raw halves: writes the value found to OldValue (16 bytes).
void _InterlockedCompareExchange128(PLumoInt64 Target, TLumoInt64 NewHigh, TLumoInt64 NewLow,
                                    PLumoInt64 Comparand, PLumoInt64 OldValue);
// A full barrier.
void FallbackMemoryBarrier();
// Exchanges the contents of two areas of Count bytes (unaligned allowed; Count <= 0 does nothing).
void MemorySwap(void* A, void* B, TLumoInt32 Count);

// Tagged-pointer forms of the 128-bit operations, used by the lock-free containers.
TLumoTaggedPointer LumoCompareExchangeTagged(TLumoTaggedPointer& Target, TLumoTaggedPointer NewValue,
                                             TLumoTaggedPointer Comparand);
TLumoTaggedPointer LumoReadTagged(TLumoTaggedPointer& Target);
void LumoWriteTagged(TLumoTaggedPointer& Target, TLumoTaggedPointer Value);

template <class T>
concept LumoAtomicInteger = std::same_as<T, TLumoInt32> || std::same_as<T, TLumoUInt32> ||
                            std::same_as<T, TLumoInt64> || std::same_as<T, TLumoUInt64>;

// Atomic operations on a target passed by reference. Arithmetic wraps at the width of the type.
class TLumoInterlocked {
public:
  TLumoInterlocked() = delete;

  // Return the new value.
  template <LumoAtomicInteger T> static T Increment(T& Target) { return Wrap(Target, T(1)); }
  template <LumoAtomicInteger T> static T Decrement(T& Target) { return Wrap(Target, T(0) - T(1)); }
  // Return the old value.
  template <LumoAtomicInteger T> static T Add(T& Target, T Value) {
    return __atomic_fetch_add(&Target, Value, __ATOMIC_SEQ_CST);
  }
  template <LumoAtomicInteger T> static T Sub(T& Target, T Value) {
    return __atomic_fetch_add(&Target, Negate(Value), __ATOMIC_SEQ_CST);
  }
  template <LumoAtomicInteger T> static void BitwiseAnd(T& Target, T Value) {
    __atomic_fetch_and(&Target, Value, __ATOMIC_SEQ_CST);
  }
  template <LumoAtomicInteger T> static void BitwiseOr(T& Target, T Value) {
    __atomic_fetch_or(&Target, Value, __ATOMIC_SEQ_CST);
  }
  template <LumoAtomicInteger T> static void BitwiseXor(T& Target, T Value) {
    __atomic_fetch_xor(&Target, Value, __ATOMIC_SEQ_CST);
  }
  template <LumoAtomicInteger T> static T ExchangeBitwiseAnd(T& Target, T Value) {
    return __atomic_fetch_and(&Target, Value, __ATOMIC_SEQ_CST);
  }
  template <LumoAtomicInteger T> static T ExchangeBitwiseOr(T& Target, T Value) {
    return __atomic_fetch_or(&Target, Value, __ATOMIC_SEQ_CST);
  }
  template <LumoAtomicInteger T> static T ExchangeBitwiseXor(T& Target, T Value) {
    return __atomic_fetch_xor(&Target, Value, __ATOMIC_SEQ_CST);
  }

  // Integers (and 32-bit Booleans, which share the 32-bit form), pointers and object references.
  template <class T>
    requires LumoAtomicInteger<T> || std::is_pointer_v<T>
  static T Exchange(T& Target, T Value) {
    return __atomic_exchange_n(&Target, Value, __ATOMIC_SEQ_CST);
  }
  // Returns the old value; the target took NewValue exactly when the old value equals Comparand.
  template <class T>
    requires LumoAtomicInteger<T> || std::is_pointer_v<T>
  static T CompareExchange(T& Target, T NewValue, T Comparand) {
    __atomic_compare_exchange_n(&Target, &Comparand, NewValue, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return Comparand;
  }
  template <class T>
    requires LumoAtomicInteger<T> || std::is_pointer_v<T>
  static T Read(T& Target) {
    return __atomic_load_n(&Target, __ATOMIC_SEQ_CST);
  }
  // Returns the old value.
  template <class T>
    requires LumoAtomicInteger<T> || std::is_pointer_v<T>
  static T Write(T& Target, T Value) {
    return Exchange(Target, Value);
  }

  static TLumoInt64Record CompareExchange(TLumoInt64Record& Target, TLumoInt64Record NewValue,
                                          TLumoInt64Record Comparand);
  static TLumoInt64Record Read(TLumoInt64Record& Target);
  static TLumoInt64Record Write(TLumoInt64Record& Target, TLumoInt64Record Value);

  static TLumoInt128Record CompareExchange(TLumoInt128Record& Target, TLumoInt128Record NewValue,
                                           TLumoInt128Record Comparand) {
    return InterlockedCompareExchange128(Target, NewValue, Comparand);
  }
  // A compare-exchange with zeros: never changes the target.
  static TLumoInt128Record Read(TLumoInt128Record& Target) {
    return InterlockedCompareExchange128(Target, {}, {});
  }
  static TLumoInt128Record Write(TLumoInt128Record& Target, TLumoInt128Record Value);

private:
  template <LumoAtomicInteger T> static T Negate(T v) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(U(0) - static_cast<U>(v));
  }
  template <LumoAtomicInteger T> static T Wrap(T& Target, T Delta) {
    return __atomic_add_fetch(&Target, Delta, __ATOMIC_SEQ_CST);
  }
};

class TLumoAtomic : public TLumoInterlocked {};

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer does not take fences; no algorithm of the library synchronises through a fence
// alone, so there a locked read-modify-write of a private word serves as the full barrier.
inline void LumoFence(int) {
  static TLumoInt32 word;
  __atomic_fetch_add(&word, 0, __ATOMIC_SEQ_CST);
}
#else
inline void LumoFence(int order) { __atomic_thread_fence(order); }
#endif

class TLumoMemoryBarrier {
public:
  TLumoMemoryBarrier() = delete;
  static void Read() { LumoFence(__ATOMIC_ACQUIRE); }
  // x86-64 and Arm keep data-dependent loads in order by themselves.
  static void ReadDependency() { __atomic_signal_fence(__ATOMIC_SEQ_CST); }
  static void ReadWrite() { LumoFence(__ATOMIC_SEQ_CST); }
  static void Write() { LumoFence(__ATOMIC_RELEASE); }
  static void Sync() { LumoFence(__ATOMIC_SEQ_CST); }
};

class TLumoMemory {
public:
  TLumoMemory() = delete;
  // Sets P to a zero-filled area of at least Size bytes at a multiple of Alignment (rounded up to
  // a power of two). Throws std::bad_alloc, leaving P unchanged, when the memory cannot be had or
  // when Size or Alignment is negative.
  static void AllocateAlignedMemory(void*& P, TLumoInt32 Size, TLumoInt32 Alignment);
  // Frees an area from AllocateAlignedMemory; nil is ignored; P itself is left unchanged.
  static void FreeAlignedMemory(void* P);
  // An area for Count elements of Size bytes each, as AllocateAlignedMemory gives it. Throws
  // std::invalid_argument for a negative count or size, std::bad_alloc when the product (taken in
  // 64 bits) passes the largest block AllocateAlignedMemory takes.
  static void* AllocateAlignedArray(TLumoInt64 Count, TLumoInt64 Size, TLumoInt32 Alignment);
  static void Barrier() { TLumoMemoryBarrier::ReadWrite(); }

  template <class T> static T* Allocate(TLumoInt32 Size, TLumoInt32 Alignment) {
    void* p = nullptr;
    AllocateAlignedMemory(p, Size, Alignment);
    return static_cast<T*>(p);
  }
};
