/*
 * Decodes ZIP member data and also holds the shrink compressor and the CRC-32. Compressed bytes
 * pass from a TInput through TBitInput, which hands out bits, to a decoder that writes into a
 * TWindow; the window sends its bytes to the TOutput each time it fills and once more at the end.
 * Running past the input does not stop a decoder at once: zero bits come back and a flag is
 * raised, which the decoders test. After a failure, windows that were already flushed stay in the
 * sink. The CRC functions are separate and need the order InitCRC32, UpdateCRC32, DoneCRC32.
 */
#include "KavoUtils/KavoZIPCodec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace {

// Runs each byte value through eight single-bit CRC steps, so that UpdateCRC32 can replace eight
// steps by one lookup.
constexpr std::array<uint32_t, 256> MakeCRC32Table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

}  // namespace

// Being constexpr, the table is a compile-time constant and is ready before dynamic initialisers
// run.
constexpr std::array<uint32_t, 256> CRC32Table = MakeCRC32Table();

void InitCRC32(uint32_t& CRC) { CRC = 0xFFFFFFFFu; }

// CRC holds the raw running value between calls, so data fed in several pieces gives the same
// result as one call over the whole. A Count of zero or less leaves it unchanged.
void UpdateCRC32(uint32_t& CRC, const void* Data, int64_t Count) {
  const uint8_t* p = static_cast<const uint8_t*>(Data);
  uint32_t c = CRC;
  for (int64_t i = 0; i < Count; ++i) c = (c >> 8) ^ CRC32Table[(c ^ p[i]) & 0xFF];
  CRC = c;
}

// The inversion ends the calculation, and the result must not be passed to UpdateCRC32 again. With
// no data, 0xFFFFFFFF becomes 0.
void DoneCRC32(uint32_t& CRC) { CRC = ~CRC; }

namespace KavoZIPCodec {

int32_t TSpanInput::Read(uint8_t* Buffer, int32_t Count) {
  if (Count <= 0 || Position >= Data.size()) return 0;
  // Position never passes the end, so the subtraction cannot wrap; a request larger than the rest
  // gets just the rest.
  const size_t n = std::min<size_t>(size_t(Count), Data.size() - Position);
  std::memcpy(Buffer, Data.data() + Position, n);
  Position += n;
  return int32_t(n);
}

bool TVectorOutput::Write(const uint8_t* Data, size_t Count) {
  // Measures the room left instead of adding Count to the size, which could overflow. With a Limit
  // of 40,000 and 50,000 bytes arriving from a window, the first 32,768 are stored and the
  // remaining 17,232 are refused as a whole.
  if (Count > Limit - Target.size()) return false;
  Target.insert(Target.end(), Data, Data + Count);
  return true;
}

uint8_t TBitInput::NextByte() {
  // SourceEnded latches the end, so the source is not asked again after it has returned 0 or less.
  if (BufferPosition == BufferEnd && !SourceEnded) {
    const int32_t n = Source.Read(Buffer, int32_t(sizeof(Buffer)));
    if (n <= 0) {
      SourceEnded = true;
    } else {
      BufferPosition = 0;
      BufferEnd = n;
      Pulled += n;
    }
  }
  if (BufferPosition < BufferEnd) return Buffer[BufferPosition++];
  // The invented zero byte is counted in Pad, which lets DumpBits tell real bits from padding.
  // Looking ahead past the end is therefore harmless; only consuming padding marks the input as
  // exhausted.
  Pad += 8;
  return 0;
}

int64_t TBitInput::ReadBytes(uint8_t* Destination, int64_t N) {
  int64_t done = 0;
  // Whole bytes that earlier look-ahead moved into Bits come first in the stream, so they must be
  // delivered before the buffer is touched. Subtracting Pad keeps invented zeros out of the
  // result.
  while (done < N && Count - Pad >= 8) {
    Destination[done++] = uint8_t(Bits);
    Bits >>= 8;
    Count -= 8;
  }
  while (done < N) {
    if (BufferPosition == BufferEnd) {
      const int32_t n = SourceEnded ? 0 : Source.Read(Buffer, int32_t(sizeof(Buffer)));
      if (n <= 0) {
        SourceEnded = true;
        Exhausted = true;
        return done;
      }
      BufferPosition = 0;
      BufferEnd = n;
      Pulled += n;
    }
    // The rest is copied straight from the buffer, bypassing Bits, and the buffer is refilled as
    // often as N needs.
    const int64_t n = std::min<int64_t>(N - done, BufferEnd - BufferPosition);
    std::memcpy(Destination + done, Buffer + BufferPosition, size_t(n));
    BufferPosition += int32_t(n);
    done += n;
  }
  return done;
}

namespace {

// Must stay a power of two, because Copy wraps positions with WindowSize - 1 as a mask.
constexpr int WindowSize = 32768;

// The sliding dictionary: output goes into the window, which is flushed to the sink whenever it
// is full and once at the end.
class TWindow {
public:
  explicit TWindow(TOutput& Out, bool StrictDistances = false)
      : Data(new uint8_t[WindowSize]()), Out(Out), Strict(StrictDistances) {}

  bool Put(uint8_t Byte) {
    ++Total;
    Data[Pos++] = Byte;
    // Flushing as soon as the window is full keeps Pos below WindowSize between calls, so the next
    // store is in range.
    return Pos < WindowSize || Flush();
  }
  bool Flush() {
    // Only Pos is reset and the bytes stay in place, so after a flush Copy can still reach back
    // into the previous 32,768 bytes.
    if (Pos > 0 && !Out.Write(Data.get(), Pos)) return false;
    Pos = 0;
    return true;
  }
  // Takes Length bytes that follow on a byte boundary in the input.
  bool FillFrom(TBitInput& In, int64_t Length) {
    while (Length > 0) {
      // Bytes go through the window rather than directly to the sink, so later matches can refer
      // to them.
      const uint32_t n = uint32_t(std::min<int64_t>(Length, WindowSize - Pos));
      if (In.ReadBytes(Data.get() + Pos, n) != n) return false;
      Pos += n;
      Total += n;
      Length -= n;
      if (Pos == WindowSize && !Flush()) return false;
    }
    return true;
  }
  // Copies Length bytes from Distance (1..32,768) back, forwards, so short distances repeat.
  bool Copy(uint32_t Distance, uint32_t Length) {
    // Tested before Total grows, since a match may start only in bytes that existed before it.
    if (Strict && Distance > Total) return false;
    Total += Length;
    uint32_t src = (Pos + WindowSize - Distance) & (WindowSize - 1);
    while (Length > 0) {
      // Each run ends where the source or the destination reaches the window's edge. With Pos 10,
      // Distance 18 and Length 20, src is 32,760: the first run takes 8 bytes, then src wraps to 0
      // and the second run takes 12.
      const uint32_t n = std::min({Length, uint32_t(WindowSize) - Pos, uint32_t(WindowSize) - src});
      // The source runs into bytes that this run is still writing. With Distance 3 and Length 8
      // the three bytes must repeat, which needs a forward byte loop; memmove would copy the old
      // contents instead.
      if (src < Pos && Pos - src < n) {
        uint8_t* d = Data.get() + Pos;
        const uint8_t* s = Data.get() + src;
        for (uint32_t i = 0; i < n; ++i) d[i] = s[i];
      } else {
        std::memmove(Data.get() + Pos, Data.get() + src, n);
      }
      Pos += n;
      src = (src + n) & (WindowSize - 1);
      Length -= n;
      if (Pos == WindowSize && !Flush()) return false;
    }
    return true;
  }

private:
  std::unique_ptr<uint8_t[]> Data;
  uint32_t Pos = 0;
  TOutput& Out;
  bool Strict;
  uint64_t Total = 0;  // bytes produced so far
};

// Mirrors the low Length bits, so 110 becomes 011. Codes are built from their first bit down,
// while the reader delivers the first bit lowest.
uint32_t ReverseBits(uint32_t Code, int Length) {
  uint32_t r = 0;
  for (int i = 0; i < Length; ++i) {
    r = (r << 1) | (Code & 1);
    Code >>= 1;
  }
  return r;
}

// One symbol through a table. Implode codes are stored with their bits inverted.
inline uint16_t DecodeSymbol(TBitInput& In, const THuffmanTable& T, bool Invert) {
  // 16 bits cover the longest code HuffmanTreeBuild accepts, so the root and the sub-table lookup
  // both work without another refill.
  In.NeedBits(16);
  uint32_t index = In.PeekBits(T.RootBits);
  if (Invert) index ^= (1u << T.RootBits) - 1;
  const THuffmanEntry* e = &T.Entries[index];
  // A link entry uses up all root bits, then the following SubBits select the final entry. An
  // index with no code yields NoSymbol and uses one bit, so callers have to check the symbol.
  if (e->SubBits != 0) {
    In.DumpBits(T.RootBits);
    uint32_t sub = In.PeekBits(e->SubBits);
    if (Invert) sub ^= (1u << e->SubBits) - 1;
    e = &T.Entries[e->SubIndex + sub];
  }
  In.DumpBits(e->Bits);
  return e->Symbol;
}

}  // namespace

// Builds a canonical code from its lengths, then a root table of 2^RootBits entries with
// sub-tables appended for longer codes. A length of 0 means the symbol has no code. When the
// result is 2, Table is left as it was.
int HuffmanTreeBuild(const uint8_t* Lengths, int Count, int RootBits, THuffmanTable& Table) {
  int count[17] = {};
  for (int i = 0; i < Count; ++i) {
    if (Lengths[i] > 16) return 2;
    ++count[Lengths[i]];
  }
  count[0] = 0;
  int32_t left = 1;
  for (int len = 1; len <= 16; ++len) {
    // left counts the codes still free at this length: it doubles with each added bit and drops by
    // the codes used. Lengths 1, 2, 2 give 1, then 0, which is complete; 1, 1, 1 gives -1, which
    // is over-subscribed.
    left = (left << 1) - count[len];
    if (left < 0) return 2;
  }
  uint32_t next[17] = {};
  // The first code of each length follows the last shorter one, with a bit appended. Lengths 1, 2,
  // 2 give the codes 0, 10 and 11.
  for (int len = 2; len <= 16; ++len) next[len] = (next[len - 1] + uint32_t(count[len - 1])) << 1;

  Table.RootBits = RootBits;
  // Starts with each entry as a missing code, so gaps of an incomplete code decode to NoSymbol.
  Table.Entries.assign(size_t(1) << RootBits, THuffmanEntry{NoSymbol, 1, 0, 0});
  const uint32_t rootMask = (1u << RootBits) - 1;

  // Codes (bit-reversed, as they arrive least significant bit first) and sub-table widths.
  std::vector<uint32_t> reversed(size_t(Count), 0);
  std::vector<uint8_t> subWidth(size_t(1) << RootBits, 0);
  uint32_t codes[17];
  std::memcpy(codes, next, sizeof(codes));
  for (int i = 0; i < Count; ++i) {
    const int len = Lengths[i];
    if (len == 0) continue;
    reversed[size_t(i)] = ReverseBits(codes[len]++, len);
    if (len > RootBits) {
      uint8_t& w = subWidth[reversed[size_t(i)] & rootMask];
      // Long codes with the same root bits share one sub-table, which must be wide enough for the
      // longest of them.
      w = std::max<uint8_t>(w, uint8_t(len - RootBits));
    }
  }
  for (uint32_t r = 0; r <= rootMask; ++r) {
    if (subWidth[r] == 0) continue;
    const size_t start = Table.Entries.size();
    // The link is written before the resize, and SubIndex is an index rather than a pointer, so it
    // stays valid when Entries reallocates.
    Table.Entries[r] = THuffmanEntry{NoSymbol, uint8_t(RootBits), subWidth[r], uint32_t(start)};
    Table.Entries.resize(start + (size_t(1) << subWidth[r]), THuffmanEntry{NoSymbol, 1, 0, 0});
  }
  for (int i = 0; i < Count; ++i) {
    const int len = Lengths[i];
    if (len == 0) continue;
    const uint32_t code = reversed[size_t(i)];
    if (len <= RootBits) {
      // The index bits above a short code belong to whatever follows it, so each combination gets
      // the same entry. A 3-bit code in a 7-bit table fills 16 entries, 8 apart.
      for (uint32_t k = code; k <= rootMask; k += 1u << len)
        Table.Entries[k] = THuffmanEntry{uint16_t(i), uint8_t(len), 0, 0};
    } else {
      // Holding a reference is fine here because Entries no longer grows in this loop.
      const THuffmanEntry& link = Table.Entries[code & rootMask];
      const int subLen = len - RootBits;
      for (uint32_t k = code >> RootBits; k < (1u << link.SubBits); k += 1u << subLen)
        Table.Entries[link.SubIndex + k] = THuffmanEntry{uint16_t(i), uint8_t(subLen), 0, 0};
    }
  }
  return left > 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Stored

bool CopyStored(TBitInput& In, TOutput& Out, int64_t CompressedSize) {
  TWindow window(Out);
  return window.FillFrom(In, CompressedSize) && window.Flush();
}

// ---------------------------------------------------------------------------------------------
// Shrunk: LZW with codes of 9 to 13 bits; code 256 announces a control code (1: the code size
// grows, 2: partial clear of the leaf strings).

namespace {

constexpr int ShrinkFirstCode = 257;
constexpr int ShrinkLastCode = 8192;

class TUnshrinker {
public:
  TUnshrinker(TBitInput& In, TOutput& Out) : In(In), Window(Out) {
    // A negative Prefix marks a free code and holds the next free one, negated; a value of 0 or
    // more marks a defined string. At first 257 leads to 258 and so on, until 8193 ends the list.
    for (int i = ShrinkFirstCode; i <= ShrinkLastCode; ++i) Prefix[i] = -(i + 1);
  }

  bool Run(int64_t CompressedSize) {
    int codeSize = 9;
    // The budget counts bits, so padding at the end is not read as a code. Three bytes give 24
    // bits: 15 remain after the first code and 6 after the second, too few for a third.
    int64_t budget = CompressedSize * 8 - 9;
    // A first code above 255 is taken as the byte of its low 8 bits, so that the strings built
    // on it stay inside the tables.
    int32_t previous = int32_t(In.GetBits(9) & 0xFF);
    if (!Window.Put(uint8_t(previous))) return false;
    while (budget >= codeSize) {
      const int32_t code = int32_t(In.GetBits(codeSize));
      budget -= codeSize;
      if (code == 256) {
        const uint32_t control = In.GetBits(codeSize);
        budget -= codeSize;
        if (control == 1) {
          // The size may grow four times, from 9 to 13 bits; a fifth request fails.
          if (++codeSize > 13) return false;
        } else if (control == 2) {
          ClearLeafNodes();
        } else {
          return false;
        }
        continue;
      }
      uint8_t first;
      if (code < 256) {
        first = uint8_t(code);
        if (!Window.Put(first)) return false;
      } else if (Prefix[code] < 0) {
        // The code being defined by this very step: the previous string plus its first byte.
        if (code != NextFree || !WriteString(previous, first) || !Window.Put(first)) return false;
      } else if (!WriteString(code, first)) {
        return false;
      }
      // Takes the head of the free list and defines it as the previous string plus the first byte
      // of the current one. This comes after the output because that byte is known only then. With
      // no free code left, nothing is added.
      if (NextFree <= ShrinkLastCode) {
        const int32_t f = NextFree;
        NextFree = -Prefix[f];
        Prefix[f] = previous;
        Suffix[f] = first;
      }
      previous = code;
      if (In.IsExhausted()) return false;
    }
    return Window.Flush() && !In.IsExhausted();
  }

private:
  // Writes the string of Code, first byte first, through the decode stack.
  bool WriteString(int32_t Code, uint8_t& First) {
    // The chain yields the last byte first, so the stack is filled from its end downwards. Partial
    // clearing can free a code and then reuse it with itself as prefix; the sp test ends such a
    // loop with a failure.
    size_t sp = Stack.size();
    while (Code > 255) {
      if (Code > ShrinkLastCode || Code == 256 || Prefix[Code] < 0 || sp == 0) return false;
      Stack[--sp] = Suffix[Code];
      Code = Prefix[Code];
    }
    if (sp == 0) return false;
    Stack[--sp] = uint8_t(Code);
    First = Stack[sp];
    for (size_t i = sp; i < Stack.size(); ++i)
      if (!Window.Put(Stack[i])) return false;
    return true;
  }

  // Frees every code that is no other code's prefix, lowest first.
  void ClearLeafNodes() {
    const int32_t end = std::min(NextFree, ShrinkLastCode + 1);
    std::vector<bool> leaf(ShrinkLastCode + 1, false);
    for (int32_t c = ShrinkFirstCode; c < end; ++c) leaf[size_t(c)] = true;
    for (int32_t c = ShrinkFirstCode; c < end; ++c)
      if (Prefix[c] >= ShrinkFirstCode) leaf[size_t(Prefix[c])] = false;
    int32_t head = NextFree;
    // Going downwards and pushing each code in front leaves the lowest free code at the head, the
    // order in which TShrinker hands codes out.
    for (int32_t c = end - 1; c >= ShrinkFirstCode; --c) {
      if (leaf[size_t(c)] || Prefix[c] < 0) {
        Prefix[c] = -head;
        head = c;
      }
    }
    NextFree = head;
  }

  TBitInput& In;
  TWindow Window;
  std::array<int32_t, ShrinkLastCode + 1> Prefix{};
  std::array<uint8_t, ShrinkLastCode + 1> Suffix{};
  std::array<uint8_t, 8193> Stack{};
  int32_t NextFree = ShrinkFirstCode;
};

}  // namespace

bool Unshrink(TBitInput& In, TOutput& Out, int64_t CompressedSize) {
  auto decoder = std::make_unique<TUnshrinker>(In, Out);
  return decoder->Run(CompressedSize);
}

// ---------------------------------------------------------------------------------------------
// Imploded: Shannon-Fano coded literals (optional), match lengths and distance high bits.

namespace {

// Reads one tree description: a count byte, then (count + 1) bytes of (values - 1, length - 1)
// nibbles. The lengths must fill the tree exactly and give a complete code.
bool GetTree(TBitInput& In, int Codes, int RootBits, THuffmanTable& Table) {
  uint8_t lengths[256] = {};
  // The count byte holds one less than the number of description bytes. A description byte of 0x25
  // then means three values with codes of 6 bits.
  const int n = int(In.GetBits(8)) + 1;
  int k = 0;
  for (int i = 0; i < n; ++i) {
    const uint32_t b = In.GetBits(8);
    const int values = int(b >> 4) + 1;
    const uint8_t bits = uint8_t((b & 15) + 1);
    if (k + values > Codes) return false;
    for (int j = 0; j < values; ++j) lengths[k++] = bits;
  }
  if (k != Codes || In.IsExhausted()) return false;
  return HuffmanTreeBuild(lengths, Codes, RootBits, Table) == 0;
}

}  // namespace

bool Explode(TBitInput& In, TOutput& Out, uint16_t Flags, int64_t CompressedSize,
             int64_t UncompressedSize) {
  const bool literalTree = (Flags & 4) != 0;
  const int lowBits = (Flags & 2) ? 7 : 6;
  const uint32_t minMatch = literalTree ? 3 : 2;
  THuffmanTable literals, lengths, distances;
  if (literalTree && !GetTree(In, 256, 9, literals)) return false;
  if (!GetTree(In, 64, 7, lengths)) return false;
  // The number of root bits affects only the table's layout, not the decoded symbols.
  if (!GetTree(In, 64, CompressedSize > 200000 ? 8 : 7, distances)) return false;

  TWindow window(Out);
  int64_t owed = UncompressedSize;
  while (owed > 0 && !In.IsExhausted()) {
    if (In.GetBits(1)) {
      uint32_t literal;
      if (literalTree) {
        literal = DecodeSymbol(In, literals, true);
        if (literal == NoSymbol) return false;
      } else {
        literal = In.GetBits(8);
      }
      if (!window.Put(uint8_t(literal))) return false;
      --owed;
    } else {
      const uint32_t low = In.GetBits(lowBits);
      const uint16_t high = DecodeSymbol(In, distances, true);
      if (high == NoSymbol) return false;
      uint32_t length = DecodeSymbol(In, lengths, true);
      if (length == NoSymbol) return false;
      // 63 announces an extra byte, so with a minimum match of 3 the longest match is 63 + 255 + 3
      // = 321 bytes.
      if (length == 63) length += In.GetBits(8);
      length += minMatch;
      // The member's size bounds the output: a last match is cut at it.
      if (int64_t(length) > owed) length = uint32_t(owed);
      // With 6 low bits, high 2 and low 5 give 2 * 64 + 5 + 1 = 134. The added 1 makes the
      // smallest distance 1.
      if (!window.Copy(((uint32_t(high) << lowBits) | low) + 1, length)) return false;
      owed -= length;
    }
  }
  return window.Flush() && !In.IsExhausted();
}

// ---------------------------------------------------------------------------------------------
// Deflated (RFC 1951)

namespace {

constexpr uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr int LiteralRootBits = 10;
constexpr int DistanceRootBits = 8;

struct TFixedTables {
  THuffmanTable Literals, Distances;
  TFixedTables() {
    uint8_t l[288];
    for (int i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    HuffmanTreeBuild(l, 288, LiteralRootBits, Literals);
    uint8_t d[30];
    // 30 of the 32 possible 5-bit codes are used. The two others decode to NoSymbol, which
    // InflateCodes refuses.
    std::fill(std::begin(d), std::end(d), uint8_t(5));
    HuffmanTreeBuild(d, 30, DistanceRootBits, Distances);
  }
};

// The tables are built on the first call and shared by all later ones.
const TFixedTables& FixedTables() {
  static const TFixedTables tables;
  return tables;
}

bool InflateCodes(TBitInput& In, TWindow& Window, const THuffmanTable& Literals,
                  const THuffmanTable& Distances) {
  for (;;) {
    const uint16_t symbol = DecodeSymbol(In, Literals, false);
    // Missing input reads as zeros, and seven zero bits are the end-of-block symbol of the fixed
    // code, so a cut stream must be caught before the symbol is used.
    if (In.IsExhausted()) return false;
    if (symbol < 256) {
      if (!Window.Put(uint8_t(symbol))) return false;
      continue;
    }
    if (symbol == 256) return true;
    if (symbol > 285) return false;  // NoSymbol, 286, 287
    const int li = symbol - 257;
    // Symbol 266 has base 13 and one extra bit, giving a length of 13 or 14.
    const uint32_t length = LengthBase[li] + In.GetBits(LengthExtra[li]);
    const uint16_t d = DecodeSymbol(In, Distances, false);
    if (d >= 30) return false;
    const uint32_t distance = DistanceBase[d] + In.GetBits(DistanceExtra[d]);
    if (In.IsExhausted() || !Window.Copy(distance, length)) return false;
  }
}

bool InflateStored(TBitInput& In, TWindow& Window) {
  // The length fields start on a byte boundary, and FillFrom needs one too; after these 32 bits
  // the input is still aligned.
  In.AlignToByte();
  const uint32_t len = In.GetBits(16);
  const uint32_t nlen = In.GetBits(16);
  if (len != (~nlen & 0xFFFF) || In.IsExhausted()) return false;
  return Window.FillFrom(In, len);
}

bool InflateDynamic(TBitInput& In, TWindow& Window) {
  const int hlit = int(In.GetBits(5)) + 257;
  const int hdist = int(In.GetBits(5)) + 1;
  const int hclen = int(In.GetBits(4)) + 4;
  if (hlit > 288 || hdist > 32) return false;
  uint8_t codeLengths[19] = {};
  for (int i = 0; i < hclen; ++i) codeLengths[CodeLengthOrder[i]] = uint8_t(In.GetBits(3));
  THuffmanTable codeLengthTable;
  if (HuffmanTreeBuild(codeLengths, 19, 7, codeLengthTable) != 0) return false;

  // Literal and distance lengths share one array because a repeat may run across the border
  // between them.
  uint8_t lengths[288 + 32] = {};
  const int total = hlit + hdist;
  int i = 0;
  while (i < total) {
    const uint16_t symbol = DecodeSymbol(In, codeLengthTable, false);
    if (In.IsExhausted() || symbol == NoSymbol) return false;
    if (symbol < 16) {
      lengths[i++] = uint8_t(symbol);
      continue;
    }
    uint8_t value = 0;
    int repeat;
    if (symbol == 16) {
      // Symbol 16 repeats the previous length, so it cannot come first.
      if (i == 0) return false;
      value = lengths[i - 1];
      repeat = 3 + int(In.GetBits(2));
    } else if (symbol == 17) {
      repeat = 3 + int(In.GetBits(3));
    } else {
      repeat = 11 + int(In.GetBits(7));
    }
    if (i + repeat > total) return false;
    while (repeat-- > 0) lengths[i++] = value;
  }
  THuffmanTable literals, distances;
  if (HuffmanTreeBuild(lengths, hlit, LiteralRootBits, literals) != 0) return false;
  // An incomplete distance code is accepted, such as a single code or none at all in a block of
  // literals; using a missing code fails later in InflateCodes.
  if (HuffmanTreeBuild(lengths + hlit, hdist, DistanceRootBits, distances) > 1) return false;
  return InflateCodes(In, Window, literals, distances);
}

}  // namespace

bool Inflate(TBitInput& In, TOutput& Out, bool StrictDistances) {
  // One window serves all blocks, so a match can reach back into earlier blocks.
  TWindow window(Out, StrictDistances);
  for (;;) {
    const uint32_t last = In.GetBits(1);
    const uint32_t type = In.GetBits(2);
    bool ok;
    switch (type) {
      case 0:
        ok = InflateStored(In, window);
        break;
      case 1:
        ok = InflateCodes(In, window, FixedTables().Literals, FixedTables().Distances);
        break;
      case 2:
        ok = InflateDynamic(In, window);
        break;
      default:
        ok = false;
    }
    if (!ok || In.IsExhausted()) return false;
    if (last) break;
  }
  return window.Flush();
}

// Output is emptied first, and after a failure it may hold the windows that were already accepted.
bool InflateBuffer(std::span<const uint8_t> Data, std::vector<uint8_t>& Output, size_t Limit) {
  Output.clear();
  TSpanInput input(Data);
  TBitInput bits(input);
  TVectorOutput out(Output, Limit);
  return Inflate(bits, out);
}

// ---------------------------------------------------------------------------------------------
// Shrink compressor

namespace {

// Grows a tree of strings in which each code keeps its first child, its next sibling and its last
// byte. Current is the longest known string matching the pending input; its code goes out when the
// next byte does not extend it. Codes must be assigned and freed in the same order as in
// TUnshrinker, since the output carries only codes.
class TShrinker {
public:
  explicit TShrinker(std::vector<uint8_t>& Out) : Out(Out) {
    for (int i = 0; i < 256; ++i) Suffix[size_t(i)] = uint8_t(i);
    FreeList.reserve(ShrinkLastCode - ShrinkFirstCode);
    for (uint32_t c = ShrinkFirstCode; c < ShrinkLastCode; ++c) FreeList.push_back(c);
  }

  void ProcessSuffix(uint8_t C) {
    if (First) {
      First = false;
      Current = C;
      return;
    }
    // TableFull is set by an add, after which Current is a plain byte, and it is acted on at the
    // next byte. Current is therefore below 256 here and cannot be freed by TableClear.
    if (TableFull) {
      // The decoder defines each string one code later than this side. Current must go out before
      // the clear so that the decoder has the last string too.
      PutCode(uint32_t(Current));
      PutCode(256);
      PutCode(2);
      TableClear();
      TableAdd(Current, C);
      Current = C;
      return;
    }
    const int32_t child = TableLookup(Current, C);
    if (child >= 0) {
      Current = child;
      return;
    }
    PutCode(uint32_t(Current));
    TableAdd(Current, C);
    Current = C;
    // Widens the codes before the first one that needs it is assigned. Once 511 is taken, 512 is
    // next, so the size becomes 10 bits and HighestCode 1,023.
    if (FreeIndex < FreeList.size() && FreeList[FreeIndex] > HighestCode && CodeSize < 13) {
      PutCode(256);
      PutCode(1);
      ++CodeSize;
      HighestCode = (1u << CodeSize) - 1;
    }
  }

  void Finish() {
    // Empty input produces no output at all.
    if (First) return;
    PutCode(uint32_t(Current));
    // The unused high bits of the last byte are zero, and being fewer than 8 they are too few for
    // the decoder to take as a code.
    if (BitCount > 0) Out.push_back(uint8_t(BitBuffer));
  }

private:
  int32_t TableLookup(int32_t Code, uint8_t C) const {
    for (int32_t ch = FirstChild[size_t(Code)]; ch >= 0; ch = NextSibling[size_t(ch)])
      if (Suffix[size_t(ch)] == C) return ch;
    return -1;
  }

  void TableAdd(int32_t PrefixCode, uint8_t C) {
    if (FreeIndex >= FreeList.size()) return;
    const int32_t code = int32_t(FreeList[FreeIndex++]);
    FirstChild[size_t(code)] = -1;
    NextSibling[size_t(code)] = -1;
    Suffix[size_t(code)] = C;
    // Walks to the end of the prefix's child list and hangs the new code there.
    int32_t* link = &FirstChild[size_t(PrefixCode)];
    while (*link >= 0) link = &NextSibling[size_t(*link)];
    *link = code;
    if (FreeIndex == FreeList.size()) TableFull = true;
  }

  // Releases exactly the strings that are leaves now, and hands them out next, lowest first.
  void TableClear() {
    std::vector<bool> freed(ShrinkLastCode, false);
    std::vector<int32_t> pending;
    for (int32_t b = 0; b < 256; ++b) {
      pending.push_back(b);
      while (!pending.empty()) {
        const int32_t code = pending.back();
        pending.pop_back();
        int32_t* link = &FirstChild[size_t(code)];
        while (*link >= 0) {
          const int32_t ch = *link;
          // A leaf is unlinked in place, so link then already refers to the next sibling. A node
          // with children is kept and visited later; even if it loses them all, it stays until
          // another clear.
          if (FirstChild[size_t(ch)] < 0) {
            *link = NextSibling[size_t(ch)];
            NextSibling[size_t(ch)] = -1;
            freed[size_t(ch)] = true;
          } else {
            pending.push_back(ch);
            link = &NextSibling[size_t(ch)];
          }
        }
      }
    }
    // Rebuilt in ascending order to match the decoder's free list.
    FreeList.clear();
    for (uint32_t c = ShrinkFirstCode; c < ShrinkLastCode; ++c)
      if (freed[c]) FreeList.push_back(c);
    FreeIndex = 0;
    if (!FreeList.empty()) TableFull = false;
  }

  void PutCode(uint32_t Code) {
    // At most 7 bits wait here and a code has at most 13, so 32 bits are enough.
    BitBuffer |= Code << BitCount;
    BitCount += CodeSize;
    while (BitCount >= 8) {
      Out.push_back(uint8_t(BitBuffer));
      BitBuffer >>= 8;
      BitCount -= 8;
    }
  }

  std::vector<uint8_t>& Out;
  // Filled with -1 as the end mark, because 0 is a valid code.
  std::array<int32_t, ShrinkLastCode> FirstChild = MakeFilled();
  std::array<int32_t, ShrinkLastCode> NextSibling = MakeFilled();
  std::array<uint8_t, ShrinkLastCode> Suffix{};
  std::vector<uint32_t> FreeList;
  size_t FreeIndex = 0;
  bool TableFull = false;
  int32_t Current = 0;
  int CodeSize = 9;
  uint32_t HighestCode = 511;
  uint32_t BitBuffer = 0;
  int BitCount = 0;
  bool First = true;

  static std::array<int32_t, ShrinkLastCode> MakeFilled() {
    std::array<int32_t, ShrinkLastCode> a;
    a.fill(-1);
    return a;
  }
};

}  // namespace

void Shrink(std::span<const uint8_t> Data, std::vector<uint8_t>& Output) {
  // The tables take over 70 KB, so the object lives on the heap rather than the stack.
  auto shrinker = std::make_unique<TShrinker>(Output);
  for (uint8_t c : Data) shrinker->ProcessSuffix(c);
  shrinker->Finish();
}

}  // namespace KavoZIPCodec
