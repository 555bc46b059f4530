#include "Internal/Render/KavoDeflate.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "KavoUtils/KavoZIPCodec.h"

namespace KavoDeflate {

namespace {

using KavoZIPCodec::DistanceBase;
using KavoZIPCodec::DistanceExtra;
using KavoZIPCodec::LengthBase;
using KavoZIPCodec::LengthExtra;

constexpr uint32_t WindowSize = 32768;
constexpr uint32_t MaxDistance = WindowSize - 1;
constexpr uint32_t MaxMatch = 258;
constexpr uint32_t HashSize = 65536;

// The row of the length table (symbol 257 + row) for each length 0..258; rows are filled in
// order, so 258 ends up in the row of its own symbol 285 rather than in 284's range.
constexpr std::array<uint8_t, MaxMatch + 1> LengthCodesLookupTable = [] {
  std::array<uint8_t, MaxMatch + 1> t{};
  for (uint32_t row = 0; row < 29; ++row) {
    const uint32_t last = row == 28 ? MaxMatch : LengthBase[row] + (1u << LengthExtra[row]) - 1;
    for (uint32_t l = LengthBase[row]; l <= last && l <= MaxMatch; ++l) t[l] = uint8_t(row);
  }
  return t;
}();

// The distance symbol for each distance 0..32768.
constexpr std::array<uint8_t, WindowSize + 1> DistanceCodesLookupTable = [] {
  std::array<uint8_t, WindowSize + 1> t{};
  for (uint32_t row = 0; row < 30; ++row)
    for (uint32_t d = DistanceBase[row]; d < DistanceBase[row] + (1u << DistanceExtra[row]); ++d)
      t[d] = uint8_t(row);
  return t;
}();

struct TFixedCode {
  uint16_t Bits;  // the code with its bit order reversed: the bit stream carries it first bit first
  uint8_t Length;
};

constexpr uint16_t Reverse(uint32_t Code, int Length) {
  uint32_t r = 0;
  for (int i = 0; i < Length; ++i) r |= ((Code >> i) & 1u) << (Length - 1 - i);
  return uint16_t(r);
}

// The fixed literal/length code of RFC 1951 (3.2.6).
constexpr std::array<TFixedCode, 288> FixedCodes = [] {
  std::array<TFixedCode, 288> t{};
  for (uint32_t s = 0; s < 288; ++s) {
    if (s < 144) t[s] = {Reverse(0x30 + s, 8), 8};
    else if (s < 256) t[s] = {Reverse(0x190 + s - 144, 9), 9};
    else if (s < 280) t[s] = {Reverse(s - 256, 7), 7};
    else t[s] = {Reverse(0xC0 + s - 280, 8), 8};
  }
  return t;
}();

// For a word with exactly one bit set, the index of the byte holding it (looked up by the top
// five bits of its product with a de Bruijn sequence).
constexpr uint32_t DeBruijn = 0x077CB531u;
constexpr std::array<uint8_t, 32> MultiplyDeBruijnBytePosition = [] {
  std::array<uint8_t, 32> t{};
  for (uint32_t b = 0; b < 32; ++b) t[((1u << b) * DeBruijn) >> 27] = uint8_t(b >> 3);
  return t;
}();

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);  // the host is little-endian, as the byte-position lookup assumes
  return v;
}

inline uint32_t Hash(const uint8_t* p) {
  const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  return (v * 0x1E35A7BDu) >> 16;
}

void PutBigEndian32(std::vector<uint8_t>& Out, uint32_t V) {
  const uint8_t b[4] = {uint8_t(V >> 24), uint8_t(V >> 16), uint8_t(V >> 8), uint8_t(V)};
  Out.insert(Out.end(), b, b + 4);
}

class TBitWriter {
public:
  explicit TBitWriter(std::vector<uint8_t>& Out) : Out(Out) {}
  void Put(uint32_t Bits, int Count) {
    Buffer |= uint64_t(Bits) << Used;
    Used += Count;
    while (Used >= 8) {
      Out.push_back(uint8_t(Buffer));
      Buffer >>= 8;
      Used -= 8;
    }
  }
  // Writes out a last partial byte; its unused high bits are zero.
  void Flush() {
    if (Used > 0) Out.push_back(uint8_t(Buffer));
    Buffer = 0;
    Used = 0;
  }

private:
  std::vector<uint8_t>& Out;
  uint64_t Buffer = 0;
  int Used = 0;
};

// Positions are kept as position + 1 in TPos: 32 bits for any input below 4 GiB, which halves
// the tables that every call zero-fills.
template <typename TPos>
class TCompressor {
public:
  TCompressor(std::span<const uint8_t> Input, std::vector<uint8_t>& Out, TvxDeflateMode Mode)
      : In(Input.data()),
        Size(Input.size()),
        Bits(Out),
        Mode(Mode),
        Head(new TPos[HashSize]()),
        Chain(new TPos[WindowSize]()) {}

  void Run() {
    Bits.Put(1, 1);  // final block
    Bits.Put(1, 2);  // fixed codes
    const int ordinal = int(Mode);
    const uint32_t maxSteps = 1u << ordinal;
    const int shift = ordinal + 23;
    // Misses so far, scaled so that a literal run grows by one per 2^shift misses; Slow (shift
    // 32) always emits single literals.
    uint32_t misses = shift < 32 ? 1u << shift : 0;
    const uint64_t limit = Size > 4 ? Size - 4 : 0;  // no match starts at or after this
    uint64_t pos = 0;
    while (pos < limit) {
      const uint32_t h = Hash(In + pos);
      const uint64_t previousHead = Head[h];
      uint64_t bestLength = 1, bestDistance = 0;
      uint64_t candidate = previousHead;  // stored positions are position + 1; 0 is none
      for (uint32_t steps = 0; candidate != 0;) {
        const uint64_t c = candidate - 1;
        if (c >= pos || pos - c > MaxDistance) break;
        if (std::memcmp(In + c, In + pos, 3) == 0 && bestLength <= Size - pos &&
            In[c + bestLength - 1] == In[pos + bestLength - 1]) {
          uint64_t length = 3;
          while (pos + length + 3 < Size) {
            const uint32_t diff = Load32(In + pos + length) ^ Load32(In + c + length);
            if (diff != 0) {
              length += MultiplyDeBruijnBytePosition[((diff & (0u - diff)) * DeBruijn) >> 27];
              break;
            }
            length += 4;
          }
          if (length > bestLength) {
            bestLength = length;
            bestDistance = pos - c;
          }
        }
        if (++steps >= maxSteps) break;
        candidate = Chain[c % WindowSize];
      }
      uint64_t advance;
      if (bestDistance > 0 && bestLength > 1) {
        EmitCopy(bestLength, uint32_t(bestDistance));
        advance = bestLength;
      } else if (shift < 32) {
        const uint64_t run = misses >> shift;
        advance = 0;
        do EmitLiteral(In[pos + advance++]);
        while (advance < run && pos + advance < limit);
        if (misses != 0xFFFFFFFFu) ++misses;
      } else {
        EmitLiteral(In[pos]);
        advance = 1;
      }
      Head[h] = TPos(pos + 1);
      Chain[pos % WindowSize] = TPos(previousHead);
      for (uint64_t p = pos + 1; p < pos + advance && p < limit; ++p) {
        const uint32_t hp = Hash(In + p);
        Chain[p % WindowSize] = Head[hp];
        Head[hp] = TPos(p + 1);
      }
      pos += advance;
    }
    for (; pos < Size; ++pos) EmitLiteral(In[pos]);
    Bits.Put(FixedCodes[256].Bits, FixedCodes[256].Length);
    Bits.Flush();
  }

private:
  void EmitLiteral(uint8_t Byte) { Bits.Put(FixedCodes[Byte].Bits, FixedCodes[Byte].Length); }

  // Long copies go out in pieces of at most 258, none shorter than 3, all at the same distance.
  void EmitCopy(uint64_t Length, uint32_t Distance) {
    const uint32_t distanceRow = DistanceCodesLookupTable[Distance];
    while (Length > 0) {
      const uint32_t piece =
          Length <= MaxMatch ? uint32_t(Length) : Length < MaxMatch + 3 ? uint32_t(Length - 3) : MaxMatch;
      const uint32_t row = LengthCodesLookupTable[piece];
      const TFixedCode& code = FixedCodes[257 + row];
      Bits.Put(code.Bits, code.Length);
      Bits.Put(piece - LengthBase[row], LengthExtra[row]);
      Bits.Put(Reverse(distanceRow, 5), 5);
      Bits.Put(Distance - DistanceBase[distanceRow], DistanceExtra[distanceRow]);
      Length -= piece;
    }
  }

  const uint8_t* In;
  uint64_t Size;
  TBitWriter Bits;
  TvxDeflateMode Mode;
  std::unique_ptr<TPos[]> Head;   // per hash: the latest position + 1 with that hash
  std::unique_ptr<TPos[]> Chain;  // per position mod 32,768: the previous head + 1
};

void StoreBlocks(std::span<const uint8_t> Input, std::vector<uint8_t>& Out) {
  size_t pos = 0;
  do {
    const size_t n = std::min<size_t>(Input.size() - pos, 65535);
    const bool last = pos + n == Input.size();
    const uint8_t header[5] = {uint8_t(last ? 1 : 0), uint8_t(n), uint8_t(n >> 8), uint8_t(~n),
                               uint8_t(~n >> 8)};
    Out.insert(Out.end(), header, header + 5);
    Out.insert(Out.end(), Input.begin() + ptrdiff_t(pos), Input.begin() + ptrdiff_t(pos + n));
    pos += n;
  } while (pos < Input.size());
}

}  // namespace

uint32_t Adler32(std::span<const uint8_t> Data, uint32_t Adler) {
  constexpr uint32_t Base = 65521;
  constexpr size_t MaxRun = 5552;  // the most bytes before the sums could overflow 32 bits
  uint32_t a = Adler & 0xFFFF, b = Adler >> 16;
  for (size_t i = 0; i < Data.size();) {
    const size_t end = std::min(Data.size(), i + MaxRun);
    for (; i < end; ++i) {
      a += Data[i];
      b += a;
    }
    a %= Base;
    b %= Base;
  }
  return b << 16 | a;
}

bool DoDeflate(std::span<const uint8_t> Input, std::vector<uint8_t>& Output, TvxDeflateMode Mode,
               bool WithZLibFraming) {
  Output.clear();
  if (WithZLibFraming) {
    // Compression method 8 with a 32 KiB window; the level bits say "default" for the fixed-code
    // modes and "fastest" for stored blocks.
    Output.push_back(0x78);
    Output.push_back(Mode == TvxDeflateMode::None ? 0x01 : 0x9C);
  }
  if (Mode == TvxDeflateMode::None) {
    StoreBlocks(Input, Output);
  } else {
    Output.reserve(Output.size() + Input.size() / 2 + 16);
    if (Input.size() < UINT32_MAX)
      TCompressor<uint32_t>(Input, Output, Mode).Run();
    else
      TCompressor<uint64_t>(Input, Output, Mode).Run();
  }
  if (WithZLibFraming) PutBigEndian32(Output, Adler32(Input));
  Output.shrink_to_fit();
  return !Output.empty();
}

bool DoInflate(std::span<const uint8_t> Input, std::vector<uint8_t>& Output, bool WithZLibFraming,
               size_t Limit) {
  Output.clear();
  std::span<const uint8_t> data = Input;
  uint32_t expected = 0;
  if (WithZLibFraming) {
    if (Input.size() < 6) return false;
    const uint32_t header = uint32_t(Input[0]) << 8 | Input[1];
    if (header % 31 != 0 || (Input[0] & 0x0F) != 8 || (Input[0] >> 4) > 7 || (Input[1] & 0x20) != 0)
      return false;
    data = Input.subspan(2, Input.size() - 6);
    const uint8_t* t = Input.data() + Input.size() - 4;
    expected = uint32_t(t[0]) << 24 | uint32_t(t[1]) << 16 | uint32_t(t[2]) << 8 | t[3];
  }
  try {
    KavoZIPCodec::TSpanInput source(data);
    auto bits = std::make_unique<KavoZIPCodec::TBitInput>(source);
    KavoZIPCodec::TVectorOutput sink(Output, Limit);
    const bool ok = KavoZIPCodec::Inflate(*bits, sink, true) &&
                    (!WithZLibFraming || Adler32(Output) == expected);
    if (ok) {
      Output.shrink_to_fit();
      return true;
    }
  } catch (const std::bad_alloc&) {
  }
  Output.clear();
  Output.shrink_to_fit();
  return false;
}

}  // namespace KavoDeflate
