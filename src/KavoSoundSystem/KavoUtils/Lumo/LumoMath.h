#pragma once
// Integer bit operations in 32-bit, 64-bit and native (64-bit) forms, four counting routines and
// the De Bruijn lookup constants. Every operation returns a fixed value for a zero argument (see
// each one); none of them asks the processor about zero.

#include "KavoUtils/Lumo/LumoAtomic.h"

#include <array>

namespace LumoDeBruijn {

// entry[((2^k * multiplier) mod 2^W) >> (W - log2 W)] = k
template <class T, size_t N> constexpr std::array<TLumoUInt32, N> ForwardTable(T multiplier) {
  std::array<TLumoUInt32, N> t{};
  constexpr int shift = N == 32 ? 27 : 58;
  for (size_t k = 0; k < N; ++k) t[static_cast<size_t>((static_cast<T>(T(1) << k) * multiplier) >> shift)] = static_cast<TLumoUInt32>(k);
  return t;
}

// entry[(((2^(k+1) - 1) * multiplier) mod 2^W) >> (W - log2 W)] = k
template <class T, size_t N> constexpr std::array<TLumoUInt32, N> ReverseTable(T multiplier) {
  std::array<TLumoUInt32, N> t{};
  constexpr int shift = N == 32 ? 27 : 58;
  for (size_t k = 0; k < N; ++k) {
    const T smeared = k + 1 == N ? ~T(0) : static_cast<T>((T(1) << (k + 1)) - 1);
    t[static_cast<size_t>(static_cast<T>(smeared * multiplier) >> shift)] = static_cast<TLumoUInt32>(k);
  }
  return t;
}

template <size_t N> constexpr std::array<TLumoUInt32, N> Complement(const std::array<TLumoUInt32, N>& t) {
  std::array<TLumoUInt32, N> r{};
  for (size_t i = 0; i < N; ++i) r[i] = static_cast<TLumoUInt32>(N - 1) - t[i];
  return r;
}

}  // namespace LumoDeBruijn

inline constexpr auto LumoCTZDeBruijn32Table = LumoDeBruijn::ForwardTable<TLumoUInt32, 32>(0x077CB531u);
inline constexpr auto LumoBSFDeBruijn32Table = LumoCTZDeBruijn32Table;
inline constexpr auto LumoBSRDeBruijn32Table = LumoDeBruijn::ReverseTable<TLumoUInt32, 32>(0x07C4ACDDu);
inline constexpr auto LumoCLZDeBruijn32Table = LumoDeBruijn::Complement(LumoBSRDeBruijn32Table);
inline constexpr TLumoUInt64 LumoCTZDeBruijn64Multiplicator = 0x07EDD5E59A4E28C2ull;
inline constexpr auto LumoCTZDeBruijn64Table = LumoDeBruijn::ForwardTable<TLumoUInt64, 64>(LumoCTZDeBruijn64Multiplicator);
inline constexpr TLumoUInt64 LumoBSFDeBruijn64Multiplicator = 0x03F79D71B4CB0A89ull;
inline constexpr auto LumoBSFDeBruijn64Table = LumoDeBruijn::ForwardTable<TLumoUInt64, 64>(LumoBSFDeBruijn64Multiplicator);
inline constexpr TLumoUInt64 LumoBSRDeBruijn64Multiplicator = 0x03F79D71B4CB0A89ull;
inline constexpr auto LumoBSRDeBruijn64Table = LumoDeBruijn::ReverseTable<TLumoUInt64, 64>(LumoBSRDeBruijn64Multiplicator);
inline constexpr TLumoUInt64 LumoCLZDeBruijn64Multiplicator = 0x03F79D71B4CB0A89ull;
inline constexpr auto LumoCLZDeBruijn64Table = LumoDeBruijn::Complement(LumoBSRDeBruijn64Table);

class TLumoMath {
public:
  TLumoMath() = delete;

  static constexpr TLumoInt32 PopulationCount32(TLumoUInt32 v) { return __builtin_popcount(v); }
  static constexpr TLumoInt32 PopulationCount64(TLumoUInt64 v) { return __builtin_popcountll(v); }
  static constexpr TLumoInt32 PopulationCount(TLumoUInt64 v) { return PopulationCount64(v); }

  // Index of the lowest set bit; 255 for 0.
  static constexpr TLumoInt32 BitScanForward32(TLumoUInt32 v) { return v ? __builtin_ctz(v) : 255; }
  static constexpr TLumoInt32 BitScanForward64(TLumoUInt64 v) { return v ? __builtin_ctzll(v) : 255; }
  static constexpr TLumoInt32 BitScanForward(TLumoUInt64 v) { return BitScanForward64(v); }
  // Index of the highest set bit; 255 for 0.
  static constexpr TLumoInt32 BitScanReverse32(TLumoUInt32 v) { return v ? 31 - __builtin_clz(v) : 255; }
  static constexpr TLumoInt32 BitScanReverse64(TLumoUInt64 v) { return v ? 63 - __builtin_clzll(v) : 255; }
  static constexpr TLumoInt32 BitScanReverse(TLumoUInt64 v) { return BitScanReverse64(v); }
  // Leading zero bits; 0 (not the width) for 0.
  static constexpr TLumoInt32 CountLeadingZeros32(TLumoUInt32 v) { return v ? __builtin_clz(v) : 0; }
  static constexpr TLumoInt32 CountLeadingZeros64(TLumoUInt64 v) { return v ? __builtin_clzll(v) : 0; }
  static constexpr TLumoInt32 CountLeadingZeros(TLumoUInt64 v) { return CountLeadingZeros64(v); }
  // Trailing zero bits; the width for 0.
  static constexpr TLumoInt32 CountTrailingZeros32(TLumoUInt32 v) { return v ? __builtin_ctz(v) : 32; }
  static constexpr TLumoInt32 CountTrailingZeros64(TLumoUInt64 v) { return v ? __builtin_ctzll(v) : 64; }
  static constexpr TLumoInt32 CountTrailingZeros(TLumoUInt64 v) { return CountTrailingZeros64(v); }
  // Index of the lowest set bit; -1 for 0.
  static constexpr TLumoInt32 FindFirstSetBit32(TLumoUInt32 v) { return v ? __builtin_ctz(v) : -1; }
  static constexpr TLumoInt32 FindFirstSetBit64(TLumoUInt64 v) { return v ? __builtin_ctzll(v) : -1; }
  static constexpr TLumoInt32 FindFirstSetBit(TLumoUInt64 v) { return FindFirstSetBit64(v); }

  // The smallest power of two >= v, wrapping: 0 gives 0, and anything above the top bit gives 0.
  static constexpr TLumoUInt32 RoundUpToPowerOfTwo32(TLumoUInt32 v) {
    v -= 1;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1;
  }
  static constexpr TLumoUInt64 RoundUpToPowerOfTwo64(TLumoUInt64 v) {
    v -= 1;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    v |= v >> 32;
    return v + 1;
  }
  static constexpr TLumoUInt64 RoundUpToPowerOfTwo(TLumoUInt64 v) { return RoundUpToPowerOfTwo64(v); }

  // Value unchanged when (Value and (Alignment - 1)) is 0, else (Value + Alignment) and not
  // (Alignment - 1), wrapping. For a power-of-two alignment: the next multiple above the value.
  static constexpr TLumoUInt32 RoundUpToMask32(TLumoUInt32 Value, TLumoUInt32 Alignment) {
    const TLumoUInt32 mask = Alignment - 1;
    return (Value & mask) == 0 ? Value : (Value + Alignment) & ~mask;
  }
  static constexpr TLumoUInt64 RoundUpToMask64(TLumoUInt64 Value, TLumoUInt64 Alignment) {
    const TLumoUInt64 mask = Alignment - 1;
    return (Value & mask) == 0 ? Value : (Value + Alignment) & ~mask;
  }
  static constexpr TLumoUInt64 RoundUpToMask(TLumoUInt64 Value, TLumoUInt64 Alignment) {
    return RoundUpToMask64(Value, Alignment);
  }
};

constexpr TLumoUInt32 CTZDWord(TLumoUInt32 v) { return static_cast<TLumoUInt32>(TLumoMath::CountTrailingZeros32(v)); }
constexpr TLumoUInt32 CLZDWord(TLumoUInt32 v) { return static_cast<TLumoUInt32>(TLumoMath::CountLeadingZeros32(v)); }
constexpr TLumoUInt32 CTZQWord(TLumoUInt64 v) { return static_cast<TLumoUInt32>(TLumoMath::CountTrailingZeros64(v)); }
constexpr TLumoUInt32 CLZQWord(TLumoUInt64 v) { return static_cast<TLumoUInt32>(TLumoMath::CountLeadingZeros64(v)); }
