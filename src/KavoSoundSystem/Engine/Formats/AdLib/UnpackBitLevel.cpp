/*
 * Turns packed bytes back into plain data with three unrelated decoders, each reached through one
 * free function at the end of its section. That function checks the arguments, builds a decoder
 * for a single run and returns the number of bytes written, or 0 for arguments it refuses. Input
 * position, bit buffer and code tables live in the decoder object, so calls share no state. Input
 * past the end reads as zeros and writing stops at the caller's length, so a cut stream yields a
 * shorter or wrong result rather than an error code. ApackDecoder copies matches from the
 * destination itself; the other two keep a separate window.
 */
#include "Engine/Formats/AdLib/UnpackBitLevel.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace EngineTrack {

// ---------------------------------------------------------------------------------------------
// aPack. Intentionally the dialect AdLib Tracker II wrote: after a match there is no separate
// state, so gamma value 2 always means "the last distance again" and every other value counts
// from 3.

namespace {

// Flag bits choose the token: 0 is a literal, 10 a match with gamma-coded distance, 110 a one-byte
// short match, 111 a single byte. Flag bits and whole bytes are drawn from one input position, so
// the order of the read calls is part of the format.
class ApackDecoder {
public:
  ApackDecoder(const uint8_t* aSource, int32_t aSourceLength, uint8_t* aDestination, int32_t aDestinationLength)
      : Source(aSource), SourceLength(aSourceLength), Destination(aDestination), DestinationLength(aDestinationLength) {}

  int32_t Run() {
    Emit(NextByte());
    bool finished = false;
    // The reader also counts the zero bytes it makes up past the end, so this test stops a stream
    // that has no end marker.
    while (!finished && Output < DestinationLength &&
           InputPosition <= static_cast<int64_t>(SourceLength) + 4) {
      if (GetBit() == 0) {
        // A literal must come from the source itself: zeros read past a truncated end are not
        // invented into the output.
        if (InputPosition >= SourceLength) break;
        Emit(NextByte());
      } else if (GetBit() == 0) {
        const uint32_t e = GetEliasNumber();
        uint64_t distance, length;
        if (e == 2) {
          distance = LastDistance;
          length = GetEliasNumber();
        } else {
          // Here e is at least 3, so the subtraction cannot wrap. With e = 8 and a next byte of 0
          // the distance is 5 * 256 = 1280.
          distance = uint64_t(e - 3) * 256 + NextByte();
          length = GetEliasNumber();
          // The smallest gamma value is 2, so the shortest copy is 4 bytes below distance 128, 2
          // up to 1279, 3 from 1280 and 4 from 32000. The repeat branch above takes its length
          // unadjusted.
          if (distance >= 32000)
            length += 2;
          else if (distance >= 1280)
            length += 1;
          if (distance < 128) length += 2;
          LastDistance = distance;
        }
        finished = !CopyBack(distance, length);
      } else if (GetBit() == 0) {
        const uint32_t b = NextByte();
        // Seven bits of distance and one of length: 0x0B gives distance 5 and length 3.
        const uint64_t distance = b >> 1;
        const uint64_t length = 2 + (b & 1);
        if (distance == 0) {
          finished = true;  // end marker
        } else {
          finished = !CopyBack(distance, length);
          LastDistance = distance;
        }
      } else {
        // Four bits, highest first, reach 1 to 15 bytes back. This token leaves LastDistance
        // alone, unlike the two match forms above.
        uint32_t distance = 0;
        for (int i = 0; i < 4; ++i) distance = (distance << 1) | GetBit();
        if (distance == 0)
          Emit(0);
        else
          finished = !CopyBack(distance, 1);
      }
    }
    return Output;
  }

private:
  uint32_t NextByte() {
    const uint32_t value = InputPosition < SourceLength ? Source[InputPosition] : 0;
    ++InputPosition;
    return value;
  }

  // Tag holds the unread bits with a single 1 below them as a marker. When the shift leaves 0, the
  // bit just taken was that marker, so a new byte is loaded and the marker goes in beneath it. For
  // 0xA0 the call returns 1 and leaves Tag at 0x41.
  uint32_t GetBit() {
    uint32_t bit = (Tag >> 7) & 1;
    Tag = (Tag << 1) & 0xFF;
    if (Tag == 0) {
      const uint32_t b = NextByte();
      const uint32_t carried = bit;
      bit = (b >> 7) & 1;
      Tag = (((b & 0x7F) << 1) + carried) & 0xFF;
    }
    return bit;
  }

  // Reads pairs of a value bit and a continue bit behind a leading 1, so the result is at least 2.
  // Bits 1, 1, 0, 0 give 3, then 6. Past the end of the input the zero bits end the loop.
  uint32_t GetEliasNumber() {
    uint32_t value = 1;
    do {
      value = value * 2 + GetBit();
    } while (GetBit() == 1);
    return value;
  }

  // Goes byte by byte because source and target may overlap: distance 1 repeats the last byte
  // aLength times. A distance of 0 or one reaching before the output returns false, which ends
  // Run; a copy too long for the destination is only clipped.
  bool CopyBack(uint64_t aDistance, uint64_t aLength) {
    if (aDistance < 1 || aDistance > static_cast<uint64_t>(Output)) return false;
    for (uint64_t i = 0; i < aLength && Output < DestinationLength; ++i) {
      Destination[Output] = Destination[Output - aDistance];
      ++Output;
    }
    return true;
  }

  void Emit(uint32_t aValue) {
    if (Output < DestinationLength) Destination[Output++] = static_cast<uint8_t>(aValue);
  }

  const uint8_t* Source;
  int64_t SourceLength;
  uint8_t* Destination;
  int32_t DestinationLength;
  int64_t InputPosition = 0;
  int32_t Output = 0;
  // Just the marker bit, so the first GetBit call loads a byte.
  uint32_t Tag = 0x80;
  // Stays 0 until a match sets it, so a repeat token before that fails in CopyBack.
  uint64_t LastDistance = 0;
};

}  // namespace

// An end marker, a bad distance and a cut source all return the bytes written so far; only the
// count can tell a caller that data is short.
int32_t ApackUnpack(const uint8_t* Source, int32_t SourceLength, uint8_t* Destination,
                    int32_t DestinationLength) {
  if (Source == nullptr || Destination == nullptr || SourceLength <= 0 || DestinationLength <= 0)
    return 0;
  return ApackDecoder(Source, SourceLength, Destination, DestinationLength).Run();
}

// ---------------------------------------------------------------------------------------------
// LZH: static-Huffman LZ77 in blocks, each with its own code tables (LHA family structure).

namespace {

constexpr int LzhCharacters = 511;      // 0..255 bytes, 256..510 match lengths 2..256
constexpr int LzhLengthCodes = 19;
constexpr int LzhPositions = 15;
constexpr int LzhTreeSize = 2 * LzhCharacters - 1;  // 1,021 nodes

// Run decodes one window at a time and copies it out. Below it, DecodeBuffer asks DecodeCharacter
// for symbols, which reads new code tables whenever a block is used up, and DecodePosition for
// match distances. A false result from either sets Failed, and Run then returns what it has.
class LzhDecoder {
public:
  LzhDecoder(const uint8_t* aSource, int32_t aSourceLength) : Source(aSource), SourceLength(aSourceLength) {}

  int32_t Run(uint8_t* aDestination, int32_t aDestinationLength) {
    // The header takes five bytes: the window choice, then the size, low byte first. LzhUnpack
    // makes sure they are there.
    const int32_t windowSize = Source[0] ? 16384 : 8192;
    const uint32_t declared = Source[1] | (Source[2] << 8) | (Source[3] << 16) | (uint32_t(Source[4]) << 24);
    const int32_t size = static_cast<int32_t>(declared);
    // A declared size of 2^31 or more is negative by now and is refused too.
    if (size < 1 || size > aDestinationLength) return 0;
    Window.assign(static_cast<size_t>(windowSize), 0);
    WindowMask = static_cast<uint32_t>(windowSize - 1);
    InputPosition = 5;
    FillBitBuffer(16);

    int32_t out = 0;
    int32_t remaining = size;
    while (remaining > 0 && !Failed) {
      // Only the last piece may be shorter than the window. A full piece ends exactly at the wrap,
      // so the next one starts at index 0 with the old contents still in place as history.
      const int32_t piece = std::min(windowSize, remaining);
      const int32_t decoded = DecodeBuffer(piece);
      const int32_t copy = std::min(decoded, aDestinationLength - out);
      std::copy(Window.begin(), Window.begin() + copy, aDestination + out);
      out += copy;
      remaining -= piece;
    }
    return out;
  }

private:
  // Drops aCount bits and refills, so that BitBuffer again holds the next 16 bits with the first
  // at the top. SubBitBuffer keeps its used upper bits; they land on equal bits already in
  // BitBuffer, so the OR does no harm. A count of 0 changes nothing.
  void FillBitBuffer(int aCount) {
    BitBuffer = (BitBuffer << aCount) & 0xFFFF;
    while (aCount > BitCount) {
      aCount -= BitCount;
      BitBuffer = (BitBuffer | (SubBitBuffer << aCount)) & 0xFFFF;
      if (InputPosition < SourceLength) {
        SubBitBuffer = Source[InputPosition];
        ++InputPosition;
      } else {
        SubBitBuffer = 0;
        InputPosition = SourceLength + 1;
      }
      BitCount = 8;
    }
    BitCount -= aCount;
    BitBuffer = (BitBuffer | (SubBitBuffer >> BitCount)) & 0xFFFF;
  }

  uint32_t GetBits(int aCount) {
    const uint32_t value = BitBuffer >> (16 - aCount);
    FillBitBuffer(aCount);
    return value;
  }

  // Builds the lookup table (and tree for codes longer than aTableBits). Fails, instead of
  // writing outside its arrays, on code sets no encoder produces.
  bool MakeTable(int aSymbols, const uint8_t* aLengths, int aTableBits, uint16_t* aTable, int aTableSize) {
    // Codes are canonical and kept left-aligned in 16 bits: shorter ones come first, and equal
    // lengths follow symbol order. Lengths 1, 2, 2 with an 8-bit table give symbol 0 entries
    // 0..127, symbol 1 entries 128..191 and symbol 2 entries 192..255.
    uint32_t count[17] = {};
    uint32_t start[18] = {};
    uint32_t weight[17] = {};
    for (int i = 0; i < aSymbols; ++i) {
      if (aLengths[i] > 16) return false;
      ++count[aLengths[i]];
    }
    start[1] = 0;
    for (int i = 1; i <= 16; ++i) start[i + 1] = (start[i] + (count[i] << (16 - i))) & 0xFFFF;
    const int jutBits = 16 - aTableBits;
    for (int i = 1; i <= aTableBits; ++i) {
      start[i] >>= jutBits;
      weight[i] = 1u << (aTableBits - i);
    }
    for (int i = aTableBits + 1; i <= 16; ++i) weight[i] = 1u << (16 - i);
    uint32_t i = start[aTableBits + 1] >> jutBits;
    const uint32_t full = 1u << aTableBits;
    if (i != 0 && i != full)
      for (; i < full; ++i) aTable[i] = 0;

    // Tree nodes are numbered from aSymbols up, so a table or child value below that is a finished
    // symbol and the rest are nodes. WalkTree relies on this split.
    int available = aSymbols;
    const uint32_t mask = 1u << (15 - aTableBits);
    for (int symbol = 0; symbol < aSymbols; ++symbol) {
      const int length = aLengths[symbol];
      if (length == 0) continue;
      uint32_t code = start[length];
      const uint32_t next = code + weight[length];
      if (length <= aTableBits) {
        for (uint32_t k = code; k < next && k < static_cast<uint32_t>(aTableSize); ++k)
          aTable[k] = static_cast<uint16_t>(symbol);
      } else {
        // The top aTableBits bits select the entry and the rest steer through the tree, 1 to the
        // right. With 12 table bits, the 14-bit code 0xABC8 uses entry 0xABC, then goes right,
        // then left.
        const uint32_t index = code >> jutBits;
        if (index >= static_cast<uint32_t>(aTableSize)) return false;
        uint16_t* p = &aTable[index];
        for (int level = length - aTableBits; level != 0; --level) {
          if (*p == 0) {
            if (available >= LzhTreeSize) return false;
            Right[available] = Left[available] = 0;
            *p = static_cast<uint16_t>(available++);
          }
          if (*p >= LzhTreeSize) return false;
          p = (code & mask) ? &Right[*p] : &Left[*p];
          code <<= 1;
        }
        *p = static_cast<uint16_t>(symbol);
      }
      start[length] = next;
    }
    return true;
  }

  // Follows the tree below a lookup entry: aMask is the first buffer bit below the lookup bits.
  bool WalkTree(uint32_t& aSymbol, uint32_t aLimit, uint32_t aMask) {
    while (aSymbol >= aLimit) {
      // The mask runs out after the sixteenth bit, so a damaged tree with a loop cannot hold the
      // walk here.
      if (aMask == 0 || aSymbol >= LzhTreeSize) return false;
      aSymbol = (BitBuffer & aMask) ? Right[aSymbol] : Left[aSymbol];
      aMask >>= 1;
    }
    return true;
  }

  // Reads code lengths for a small alphabet and builds PositionTable. A count of 0 means one
  // symbol fills the whole table with length 0, so decoding it uses no bits.
  bool ReadPositionLength(int aCount, int aWidth, int aSpecial) {
    const uint32_t n = GetBits(aWidth);
    if (n == 0) {
      const uint32_t c = GetBits(aWidth);
      if (c >= static_cast<uint32_t>(aCount)) return false;
      std::fill(PositionLengths.begin(), PositionLengths.end(), 0);
      std::fill(PositionTable.begin(), PositionTable.end(), static_cast<uint16_t>(c));
      return true;
    }
    uint32_t i = 0;
    while (i < n) {
      // Three bits give lengths 0 to 6. For 7 and up, further 1 bits add one each and a 0 ends
      // them: 111110 is length 9 and takes 9 - 3 = 6 bits. Lengths above 16 are stored here and
      // refused by MakeTable.
      uint32_t c = BitBuffer >> 13;
      if (c == 7) {
        uint32_t mask = 1u << 12;
        while (mask & BitBuffer) {
          mask >>= 1;
          ++c;
        }
      }
      FillBitBuffer(c < 7 ? 3 : static_cast<int>(c) - 3);
      if (i < LzhLengthCodes) PositionLengths[i] = static_cast<uint8_t>(c);
      ++i;
      // After the length numbered aSpecial, two bits tell how many zero lengths follow, 0 to 3.
      // Passing -1 turns this off.
      if (static_cast<int>(i) == aSpecial) {
        const uint32_t zeros = GetBits(2);
        for (uint32_t k = 0; k < zeros; ++k, ++i)
          if (i < LzhLengthCodes) PositionLengths[i] = 0;
      }
    }
    for (; i < static_cast<uint32_t>(aCount); ++i) PositionLengths[i] = 0;
    return MakeTable(aCount, PositionLengths.data(), 8, PositionTable.data(), 256);
  }

  // Needs PositionTable to hold the code for the length codes, so it must run between the two
  // ReadPositionLength calls of a block.
  bool ReadCharacterLength() {
    const uint32_t n = GetBits(16);
    if (n == 0) {
      const uint32_t c = GetBits(16);
      if (c >= static_cast<uint32_t>(LzhCharacters)) return false;
      std::fill(CharacterLengths.begin(), CharacterLengths.end(), 0);
      std::fill(CharacterTable.begin(), CharacterTable.end(), static_cast<uint16_t>(c));
      return true;
    }
    uint32_t i = 0;
    while (i < n) {
      uint32_t c = PositionTable[BitBuffer >> 8];
      if (!WalkTree(c, LzhLengthCodes, 1u << 7)) return false;
      FillBitBuffer(PositionLengths[c]);
      if (c <= 2) {
        // Codes 0, 1 and 2 stand for runs of 1, 3 to 18, and 20 or more zero lengths; a higher
        // code c is the length c - 2.
        uint32_t zeros = c == 0 ? 1 : c == 1 ? GetBits(4) + 3 : GetBits(16) + 20;
        // Zero lengths beyond the last symbol are not stored: skip them in one step.
        for (; zeros > 0 && i < static_cast<uint32_t>(LzhCharacters); --zeros) CharacterLengths[i++] = 0;
        i += zeros;
      } else {
        if (i < static_cast<uint32_t>(LzhCharacters)) CharacterLengths[i] = static_cast<uint8_t>(c - 2);
        ++i;
      }
    }
    for (; i < static_cast<uint32_t>(LzhCharacters); ++i) CharacterLengths[i] = 0;
    return MakeTable(LzhCharacters, CharacterLengths.data(), 12, CharacterTable.data(), 4096);
  }

  bool DecodeCharacter(uint32_t& aSymbol) {
    if (BlockSize == 0) {
      BlockSize = GetBits(16);
      if (!ReadPositionLength(LzhLengthCodes, 15, 3) || !ReadCharacterLength() ||
          !ReadPositionLength(LzhPositions, 14, -1))
        return false;
    }
    // A stored block size of 0 wraps to 65535 here, so such a block holds 65536 symbols.
    BlockSize = (BlockSize - 1) & 0xFFFF;
    uint32_t j = CharacterTable[BitBuffer >> 4];
    if (!WalkTree(j, LzhCharacters, 1u << 3)) return false;
    FillBitBuffer(CharacterLengths[j]);
    aSymbol = j;
    return true;
  }

  bool DecodePosition(uint32_t& aDistance) {
    uint32_t j = PositionTable[BitBuffer >> 8];
    if (!WalkTree(j, LzhPositions, 1u << 7)) return false;
    FillBitBuffer(PositionLengths[j]);
    // Code j gives the top bit and j - 1 more bits follow: j = 4 covers 8 to 15. The largest, 14,
    // ends at 16383, the reach of the bigger window.
    aDistance = j == 0 ? 0 : (1u << (j - 1)) + GetBits(static_cast<int>(j) - 1);
    return true;
  }

  // Fills the window from index 0 with aCount bytes; a match crossing the end carries over.
  int32_t DecodeBuffer(int32_t aCount) {
    int32_t r = 0;
    // Finishes a match that the last call had to cut at its end, before any new symbol is read.
    while (PendingLength > 0) {
      --PendingLength;
      Window[r] = Window[PendingFrom];
      PendingFrom = (PendingFrom + 1) & WindowMask;
      if (++r == aCount) return r;
    }
    while (true) {
      uint32_t symbol;
      if (!DecodeCharacter(symbol)) {
        Failed = true;
        return r;
      }
      if (symbol <= 255) {
        Window[r] = static_cast<uint8_t>(symbol);
        if (++r == aCount) return r;
        continue;
      }
      uint32_t distance;
      if (!DecodePosition(distance)) {
        Failed = true;
        return r;
      }
      // Symbol 256 means length 2 and 510 means 256.
      PendingLength = symbol - 254;
      // Distance 0 is the byte just before r. The mask wraps backwards: with an 8192-byte window,
      // r = 5 and distance 7 give 8189.
      PendingFrom = (static_cast<uint32_t>(r) - distance - 1) & WindowMask;
      while (PendingLength > 0) {
        --PendingLength;
        Window[r] = Window[PendingFrom];
        PendingFrom = (PendingFrom + 1) & WindowMask;
        if (++r == aCount) return r;
      }
    }
  }

  const uint8_t* Source;
  int32_t SourceLength;
  int32_t InputPosition = 0;
  uint32_t BitBuffer = 0;
  uint32_t SubBitBuffer = 0;
  int BitCount = 0;
  uint32_t BlockSize = 0;
  uint32_t PendingLength = 0;
  uint32_t PendingFrom = 0;
  uint32_t WindowMask = 0;
  bool Failed = false;
  std::vector<uint8_t> Window;
  std::array<uint8_t, LzhCharacters> CharacterLengths{};
  std::array<uint16_t, 4096> CharacterTable{};
  std::array<uint8_t, LzhLengthCodes> PositionLengths{};
  // Serves two codes in each block, first that of the code lengths and then that of the match
  // positions; the second overwrites the first.
  std::array<uint16_t, 256> PositionTable{};
  std::array<uint16_t, LzhTreeSize> Left{};
  std::array<uint16_t, LzhTreeSize> Right{};
};

}  // namespace

int32_t LzhUnpack(const uint8_t* Source, int32_t SourceLength, uint8_t* Destination,
                  int32_t DestinationLength) {
  if (Source == nullptr || Destination == nullptr || SourceLength < 5 || DestinationLength <= 0)
    return 0;
  // The decoder carries about 13 KB of tables, which this keeps off the stack.
  auto decoder = std::make_unique<LzhDecoder>(Source, SourceLength);
  return decoder->Run(Destination, DestinationLength);
}

// ---------------------------------------------------------------------------------------------
// Sixpack: adaptive Huffman coding of 1,775 symbols over LZ77 copies in a 21,644-byte window.

namespace {

constexpr int SixpackMaxFrequency = 2000;
constexpr int SixpackTerminate = 256;
constexpr int SixpackFirstCode = 257;
constexpr int SixpackCodesPerRange = 253;
constexpr int SixpackMaxChar = 1774;
constexpr int SixpackSuccMax = 1775;
constexpr int SixpackTwiceMax = 3549;
constexpr int SixpackRoot = 1;
constexpr int SixpackWindowSize = 21644;
constexpr std::array<int, 6> SixpackCopyBits = {4, 6, 8, 10, 12, 14};
// Each range starts where the one before it ends: 0 + 2^4 = 16, 16 + 2^6 = 80, and so on.
constexpr std::array<int, 6> SixpackCopyMinimum = {0, 16, 80, 336, 1360, 5456};

// The code tree changes after each symbol, so it must pass through the same steps as the one in
// the packer: tie handling, update order and the moment of halving all affect how later bits are
// read.
class SixpackDecoder {
public:
  SixpackDecoder(const uint8_t* aSource, int32_t aSourceLength) : Source(aSource), SourceLength(aSourceLength) {
    InitialiseTree();
  }

  int32_t Run(uint8_t* aDestination, int32_t aDestinationLength) {
    std::vector<uint8_t> window(SixpackWindowSize, 0);
    int32_t windowPos = 0;
    int32_t out = 0;
    while (out < aDestinationLength && InputPosition <= static_cast<int64_t>(SourceLength) + 2) {
      const int symbol = Uncompress();
      if (symbol == SixpackTerminate) break;
      if (symbol < 256) {
        aDestination[out++] = static_cast<uint8_t>(symbol);
        window[windowPos] = static_cast<uint8_t>(symbol);
        windowPos = (windowPos + 1) % SixpackWindowSize;
        continue;
      }
      // Symbol 600 gives t = 343, so range 1 and length 90 + 3 = 93. If its six extra bits read 5,
      // the distance is 5 + 93 + 16 = 114. Since the length is part of the distance, source and
      // target never overlap.
      const int t = symbol - SixpackFirstCode;
      const int range = t / SixpackCodesPerRange;
      const int length = t % SixpackCodesPerRange + 3;
      if (range > 5) break;
      const int distance = static_cast<int>(InputCode(SixpackCopyBits[range])) + length + SixpackCopyMinimum[range];
      int readPos = windowPos - distance;
      if (readPos < 0) readPos += SixpackWindowSize;
      // The last range can reach further back than the window is long, so one wrap may not be
      // enough.
      if (readPos < 0 || readPos >= SixpackWindowSize) break;
      for (int k = 0; k < length && out < aDestinationLength; ++k) {
        const uint8_t value = window[readPos];
        aDestination[out++] = value;
        window[windowPos] = value;
        readPos = (readPos + 1) % SixpackWindowSize;
        windowPos = (windowPos + 1) % SixpackWindowSize;
      }
    }
    return out;
  }

private:
  // Takes input as 16-bit words, low byte first, and hands out the highest bit first: bytes 0x34
  // 0x12 start with 0, 0, 0, 1.
  uint32_t NextBit() {
    if (BitCount == 0) {
      uint32_t word = 0;
      if (InputPosition < SourceLength) word |= Source[InputPosition];
      if (InputPosition + 1 < SourceLength) word |= uint32_t(Source[InputPosition + 1]) << 8;
      InputPosition += 2;
      BitBuffer = word;
      BitCount = 16;
    }
    --BitCount;
    const uint32_t bit = (BitBuffer >> 15) & 1;
    BitBuffer = (BitBuffer << 1) & 0xFFFF;
    return bit;
  }

  // Here the first bit read is the lowest: 1, 0, 1, 0 gives 5.
  uint32_t InputCode(int aBits) {
    uint32_t code = 0;
    for (int i = 0; i < aBits; ++i)
      if (NextBit()) code |= 1u << i;
    return code;
  }

  // Starts with a balanced tree in which node i has children 2i and 2i + 1. Nodes 1 to 1774 are
  // inner ones; the leaf of symbol s is 1775 + s.
  void InitialiseTree() {
    for (int i = 2; i <= SixpackTwiceMax; ++i) {
      Dad[i] = static_cast<uint16_t>(i / 2);
      Frequency[i] = 1;
    }
    for (int i = 1; i <= SixpackMaxChar; ++i) {
      LeftChild[i] = static_cast<uint16_t>(2 * i);
      RightChild[i] = static_cast<uint16_t>(2 * i + 1);
    }
  }

  uint16_t Sibling(uint16_t aNode) const {
    const uint16_t parent = Dad[aNode];
    return LeftChild[parent] == aNode ? RightChild[parent] : LeftChild[parent];
  }

  // Takes two siblings and sums pairs up to the root.
  void UpdateFrequency(uint16_t a, uint16_t b) {
    do {
      Frequency[Dad[a]] = static_cast<uint16_t>(Frequency[a] + Frequency[b]);
      a = Dad[a];
      if (a != SixpackRoot) b = Sibling(a);
    } while (a != SixpackRoot);
    // Halving rounds each count down by itself, so a parent may differ from the sum of its
    // children until an update next passes through it.
    if (Frequency[SixpackRoot] == SixpackMaxFrequency)
      for (int i = 1; i <= SixpackTwiceMax; ++i) Frequency[i] >>= 1;
  }

  // Counts the symbol, then climbs one level at a time, comparing each node with its parent's
  // sibling and swapping the two if the lower one is strictly more frequent. Frequent symbols thus
  // move towards the root and get shorter codes.
  void UpdateModel(int aSymbol) {
    uint16_t a = static_cast<uint16_t>(aSymbol + SixpackSuccMax);
    ++Frequency[a];
    if (Dad[a] == SixpackRoot) return;
    UpdateFrequency(a, Sibling(a));
    while (Dad[a] != SixpackRoot) {
      const uint16_t p = Dad[a];
      const uint16_t g = Dad[p];
      const uint16_t b = LeftChild[g] == p ? RightChild[g] : LeftChild[g];
      if (Frequency[a] > Frequency[b]) {
        if (LeftChild[g] == b)
          LeftChild[g] = a;
        else
          RightChild[g] = a;
        uint16_t newSibling;
        if (LeftChild[p] == a) {
          LeftChild[p] = b;
          newSibling = RightChild[p];
        } else {
          RightChild[p] = b;
          newSibling = LeftChild[p];
        }
        Dad[a] = g;
        Dad[b] = p;
        // All links must be in place by now, because the sums are found through Dad and Sibling.
        UpdateFrequency(b, newSibling);
        // The node moved down now sits under p, so the step below leads to p and no level is
        // skipped.
        a = b;
      }
      a = Dad[a];
    }
  }

  int Uncompress() {
    uint32_t a = SixpackRoot;
    do {
      a = NextBit() ? RightChild[a] : LeftChild[a];
    } while (a <= SixpackMaxChar);
    const int symbol = static_cast<int>(a) - SixpackSuccMax;
    // The model also learns the end symbol and the copy symbols, before Run acts on them.
    UpdateModel(symbol);
    return symbol;
  }

  const uint8_t* Source;
  int64_t SourceLength;
  int64_t InputPosition = 0;
  uint32_t BitBuffer = 0;
  int BitCount = 0;
  std::array<uint16_t, SixpackMaxChar + 1> LeftChild{};
  std::array<uint16_t, SixpackMaxChar + 1> RightChild{};
  std::array<uint16_t, SixpackTwiceMax + 1> Dad{};
  std::array<uint16_t, SixpackTwiceMax + 1> Frequency{};
};

}  // namespace

// The count returned does not show whether the end symbol, a full destination or the end of the
// source stopped the run.
int32_t SixpackUnpack(const uint8_t* Source, int32_t SourceLength, uint8_t* Destination,
                      int32_t DestinationLength) {
  if (Source == nullptr || Destination == nullptr || SourceLength <= 0 || DestinationLength <= 0)
    return 0;
  auto decoder = std::make_unique<SixpackDecoder>(Source, SourceLength);
  return decoder->Run(Destination, DestinationLength);
}

}  // namespace EngineTrack
