/*
 * Expands packed blocks into a caller's buffer with four independent decoders. RDC and LZSS repeat
 * earlier bytes, found by distance or by ring position, while LZW and CFF rebuild a dictionary in
 * step with the codes they read. In those two, the order of reading, adding an entry and widening
 * the code is part of the format: one step out of place misreads the codes that follow. CffUnpack
 * hands its work to a CffDecoder made for that one call.
 */
#include "Engine/Formats/AdLib/UnpackLZ.h"

#include <algorithm>
#include <array>
#include <vector>

namespace EngineTrack {

// ---------------------------------------------------------------------------------------------
// RDC: 16-bit control words (most significant bit first) choose between literal bytes and
// commands: short and long runs of one value, short and long back-references.

int32_t RdcUnpack(const uint8_t* Source, int32_t SourceLength, uint8_t* Destination,
                  int32_t DestinationLength) {
  if (Source == nullptr || Destination == nullptr || SourceLength <= 0 || DestinationLength <= 0)
    return 0;
  int32_t in = 0;
  int32_t out = 0;
  uint32_t control = 0;
  uint32_t mask = 0;
  auto put = [&](uint8_t value) {
    if (out < DestinationLength) Destination[out++] = value;
  };
  while (in < SourceLength) {
    // The mask starts at 0 and falls back to 0 after 16 items, so both the first pass and each
    // used-up word load a new control word.
    mask >>= 1;
    if (mask == 0) {
      if (SourceLength - in < 2) break;
      control = Source[in] | (Source[in + 1] << 8);
      in += 2;
      mask = 0x8000;
      if (in >= SourceLength) break;
    }
    if ((control & mask) == 0) {
      if (out >= DestinationLength) break;
      Destination[out++] = Source[in++];
      continue;
    }
    const uint8_t command = Source[in++];
    const uint32_t kind = command >> 4;
    const uint32_t low = command & 0x0F;
    if (kind == 0) {  // short run
      if (SourceLength - in < 1) break;
      const uint8_t value = Source[in++];
      for (uint32_t i = 0; i < low + 3; ++i) put(value);
    } else if (kind == 1) {  // long run
      if (SourceLength - in < 2) break;
      // Starts where the short run's 3 to 18 ends: 19 up to 15 + 16 * 255 + 19 = 4114.
      const uint32_t count = low + 16u * Source[in] + 19;
      const uint8_t value = Source[in + 1];
      in += 2;
      for (uint32_t i = 0; i < count && out < DestinationLength; ++i) put(value);
    } else {  // copies: long (kind 2) or short (kind 3..15, count = kind)
      uint32_t distance, count;
      if (kind == 2) {
        if (SourceLength - in < 2) break;
        distance = low + 3 + 16u * Source[in];
        count = Source[in + 1] + 16u;
        in += 2;
      } else {
        if (SourceLength - in < 1) break;
        // Command 0x52 followed by 0x01 has kind 5 and low 2: distance 2 + 3 + 16 = 21, count 5.
        // Kinds 0 to 2 are taken, so a short copy has at least three bytes.
        distance = low + 3 + 16u * Source[in];
        count = kind;
        in += 1;
      }
      // A distance beyond the bytes written so far would read before the start of Destination.
      if (distance > static_cast<uint32_t>(out)) break;
      for (uint32_t i = 0; i < count && out < DestinationLength; ++i) {
        // Reads and writes one byte at a time, so a count above the distance repeats the bytes
        // just copied.
        Destination[out] = Destination[out - distance];
        ++out;
      }
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// LZSS with a 4,096-byte ring: a flag byte (least significant bit first) announces eight items,
// literals or (12-bit ring position, 4-bit length - 3) pairs.

int32_t LzssUnpack(const uint8_t* Source, int32_t SourceLength, uint8_t* Destination,
                   int32_t DestinationLength) {
  if (Source == nullptr || Destination == nullptr || SourceLength <= 0 || DestinationLength <= 0)
    return 0;
  constexpr uint32_t RingSize = 4096;
  // Zero-filled because a pair may name ring positions that no output has reached yet.
  std::vector<uint8_t> ring(RingSize, 0);
  // Pairs hold absolute ring positions, so this start value is part of the format: 4078, leaving
  // room for one longest match of 18 bytes.
  uint32_t ringPos = RingSize - 18;
  uint32_t flags = 0;
  int32_t in = 0;
  int32_t out = 0;
  while (out < DestinationLength) {
    flags >>= 1;
    if ((flags & 0x100) == 0) {
      if (in >= SourceLength) break;
      // The set upper bits count the items: bit 8 stays set for seven shifts and clears on the
      // eighth, which loads the next flag byte.
      flags = Source[in++] | 0xFF00u;
    }
    if (flags & 1) {
      if (in >= SourceLength) break;
      const uint8_t value = Source[in++];
      Destination[out++] = value;
      ring[ringPos] = value;
      ringPos = (ringPos + 1) & (RingSize - 1);
    } else {
      if (SourceLength - in < 2) break;
      const uint32_t b0 = Source[in];
      const uint32_t b1 = Source[in + 1];
      in += 2;
      // The bytes 0xEE and 0xF2 give position 0xFEE = 4078, where the first output byte is stored,
      // and length 5.
      const uint32_t position = b0 | ((b1 & 0xF0) << 4);
      const uint32_t length = (b1 & 0x0F) + 3;
      for (uint32_t k = 0; k < length && out < DestinationLength; ++k) {
        const uint8_t value = ring[(position + k) & (RingSize - 1)];
        Destination[out++] = value;
        // Stored at once, since a match may run into bytes that it has itself just produced.
        ring[ringPos] = value;
        ringPos = (ringPos + 1) & (RingSize - 1);
      }
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// LZW with codes of 9 to 14 bits, least significant bit first; 256 resets, 257 ends.

int32_t LzwUnpack(const uint8_t* Source, int32_t SourceLength, uint8_t* Destination,
                  int32_t DestinationLength) {
  if (Source == nullptr || Destination == nullptr || SourceLength <= 0 || DestinationLength <= 0)
    return 0;
  constexpr uint32_t MaxCode = 21844;
  constexpr size_t StackSize = 65536;
  struct Entry { uint16_t Prefix; uint8_t Character; };
  std::vector<Entry> dictionary(MaxCode + 1, Entry{0, 0});
  std::vector<uint8_t> stack(StackSize);

  uint64_t bitPosition = 0;
  auto readCode = [&](uint32_t width) {
    const uint64_t byte = bitPosition >> 3;
    uint32_t value = 0;
    // Three bytes are enough: the widest code has 14 bits and starts at most 7 bits into a byte.
    for (uint32_t i = 0; i < 3; ++i)
      if (byte + i < static_cast<uint64_t>(SourceLength)) value |= uint32_t(Source[byte + i]) << (8 * i);
    const uint32_t code = (value >> (bitPosition & 7)) & ((1u << width) - 1);
    bitPosition += width;
    return code;
  };

  uint32_t width = 9;
  uint32_t capacity = 512;
  uint32_t nextCode = 258;
  uint32_t previous = 0;
  uint8_t last = 0;
  int32_t out = 0;
  while (out < DestinationLength && (bitPosition >> 3) < static_cast<uint64_t>(SourceLength)) {
    uint32_t code = readCode(width);
    if (code == 257) break;
    if (code == 256) {
      width = 9;
      capacity = 512;
      nextCode = 258;
      // The first code after a reset is written as it is and adds no entry, as there is no earlier
      // string to extend.
      previous = readCode(width);
      last = static_cast<uint8_t>(previous);
      Destination[out++] = last;
      continue;
    }
    const uint32_t current = code;
    size_t depth = 0;
    // The code may name the entry that this very step is about to add. Its string is the previous
    // one plus that string's first byte, so last is pushed first and comes out last. After a
    // reset, codes 65 and 258 give 65, then 65 65.
    if (code >= nextCode) {
      code = previous;
      stack[depth++] = last;
    }
    bool stop = false;
    while (code > 255) {
      // The depth limit also ends prefix chains that loop. If code 300 arrives while nextCode is
      // 299, entry 300 later gets itself as prefix.
      if (code > MaxCode || depth >= StackSize) {
        stop = true;
        break;
      }
      stack[depth++] = dictionary[code].Character;
      code = dictionary[code].Prefix;
    }
    if (stop || depth >= StackSize) break;
    last = static_cast<uint8_t>(code);
    stack[depth++] = last;
    while (depth > 0 && out < DestinationLength) Destination[out++] = stack[--depth];
    if (nextCode > MaxCode) break;
    // The new entry is the previous string plus the first byte of the current one, so it can be
    // filled only after the current code is expanded.
    dictionary[nextCode].Prefix = static_cast<uint16_t>(previous);
    dictionary[nextCode].Character = last;
    ++nextCode;
    // Keeps the code as read, since code itself has been walked down to a single byte.
    previous = current;
    // Once entry 511 is stored, nextCode is 512 and the next code is read with 10 bits.
    if (nextCode >= capacity && width < 14) {
      ++width;
      capacity <<= 1;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// CFF: LZW over a dictionary of strings of up to 240 bytes, codes of 9 to 32 bits; code 0 ends,
// 1 resets, 2 widens the codes, 3 repeats recent output.

namespace {

struct TCFFString {
  int32_t Length = 0;
  std::array<uint8_t, 240> Data{};
  // Bytes beyond 240 are dropped, so Length stays a valid bound for Data.
  void Append(uint8_t aValue) {
    if (Length < 240) Data[Length++] = aValue;
  }
};

class CffDecoder {
public:
  CffDecoder(const uint8_t* aSource, int32_t aSourceLength, uint8_t* aDestination, int32_t aDestinationLength)
      : Source(aSource), SourceLength(aSourceLength), Destination(aDestination), DestinationLength(aDestinationLength) {
    Dictionary.reserve(256);
  }

  int32_t Run() {
    Startup();
    // InputPosition counts fetched bytes. When it equals SourceLength, Bits may still hold a whole
    // code, so the loop goes on.
    while (InputPosition <= static_cast<uint64_t>(SourceLength)) {
      const uint32_t code = ReadCode();
      if (code == 0) break;
      if (code == 1) {
        // The width must be back at 9 before Startup reads the first code of the new dictionary.
        Width = 9;
        Dictionary.clear();
        Startup();
      } else if (code == 2) {
        if (Width < 32) ++Width;
      } else if (code == 3) {
        Repeat();
      } else {
        if (code < 260 + Dictionary.size()) {
          const TCFFString translated = Translate(code);
          if (Current.Length < 240 && translated.Length > 0) Current.Append(translated.Data[0]);
        } else if (Current.Length < 240 && Current.Length > 0) {
          // The code names the entry about to be added, so Current is extended with its own first
          // byte. With an empty dictionary, codes 69 and 260 give 65, then 65 65.
          Current.Append(Current.Data[0]);
        }
        if (Current.Length < 240 && Dictionary.size() < 32768) Dictionary.push_back(Current);
        // Translated only after the push, because code may be the entry just added.
        Current = Translate(code);
        Write(Current);
      }
    }
    return Output;
  }

private:
  uint32_t ReadCode() {
    // At most 31 bits are held before a byte is added, so Bits never needs more than 39 of its 64.
    // Bytes past the end count as 0 and still advance InputPosition, which lets Run finish.
    while (HeldBits < Width) {
      const uint64_t byte = InputPosition < static_cast<uint64_t>(SourceLength) ? Source[InputPosition] : 0;
      Bits |= byte << HeldBits;
      HeldBits += 8;
      ++InputPosition;
    }
    const uint32_t code = static_cast<uint32_t>(Bits & ((uint64_t(1) << Width) - 1));
    Bits >>= Width;
    HeldBits -= Width;
    return code;
  }

  TCFFString Translate(uint32_t aCode) const {
    TCFFString result;
    if (aCode < 260) {
      // Codes 4 to 259 stand for the byte values 0 to 255; dictionary entries start at 260.
      result.Append(static_cast<uint8_t>(aCode - 4));
    } else if (aCode - 260 < Dictionary.size()) {
      result = Dictionary[aCode - 260];
    }
    return result;
  }

  void Write(const TCFFString& aString) {
    for (int32_t i = 0; i < aString.Length && Output < DestinationLength; ++i) Destination[Output++] = aString.Data[i];
  }

  void Startup() {
    Current = Translate(ReadCode());
    Write(Current);
  }

  // Repeats the last 1 to 4 bytes count times. Two 2-bit fields give the distance less one and the
  // width of count: 4, 8, 16 or 32 bits. Fields 1 and 0 with count 5 repeat the last two bytes
  // five times, 10 bytes in all.
  void Repeat() {
    const uint32_t saved = Width;
    Width = 2;
    const uint64_t distance = ReadCode() + 1;
    Width = 4u << ReadCode();
    const uint64_t count = ReadCode();
    // Restored before Startup, which reads its code at the normal width.
    Width = saved;
    const uint64_t total = distance * count;
    for (uint64_t i = 0; i < total; ++i) {
      if (Output >= DestinationLength || static_cast<uint64_t>(Output) < distance) break;
      Destination[Output] = Destination[Output - distance];
      ++Output;
    }
    Startup();
  }

  const uint8_t* Source;
  int32_t SourceLength;
  uint8_t* Destination;
  int32_t DestinationLength;
  uint64_t InputPosition = 0;
  uint64_t Bits = 0;
  uint32_t HeldBits = 0;
  uint32_t Width = 9;
  int32_t Output = 0;
  std::vector<TCFFString> Dictionary;
  TCFFString Current;
};

}  // namespace

int32_t CffUnpack(const uint8_t* Source, int32_t SourceLength, uint8_t* Destination,
                  int32_t DestinationLength) {
  if (Source == nullptr || Destination == nullptr || SourceLength <= 0 || DestinationLength <= 0)
    return 0;
  return CffDecoder(Source, SourceLength, Destination, DestinationLength).Run();
}

}  // namespace EngineTrack
