#pragma once
// The ZIP member codecs: the decoders of the stored, shrunk, imploded and deflated methods, the
// shrink compressor, and the archive CRC-32. They work on a byte source and a byte sink, so the
// archive container drives them over its streams and tests and benchmarks over plain buffers.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// CRC-32 of the ZIP format (reflected polynomial 0xEDB88320), kept by the caller.
void InitCRC32(uint32_t& CRC);
void UpdateCRC32(uint32_t& CRC, const void* Data, int64_t Count);
void DoneCRC32(uint32_t& CRC);

namespace KavoZIPCodec {

// Where a decoder takes the member's compressed bytes from.
class TInput {
public:
  virtual ~TInput() = default;
  // Up to Count bytes into Buffer; 0 at the end of the member's data.
  virtual int32_t Read(uint8_t* Buffer, int32_t Count) = 0;
};

// A buffer as input.
class TSpanInput final : public TInput {
public:
  explicit TSpanInput(std::span<const uint8_t> Data) : Data(Data) {}
  int32_t Read(uint8_t* Buffer, int32_t Count) override;

private:
  std::span<const uint8_t> Data;
  size_t Position = 0;
};

// Where a decoder leaves its output. Write refuses (false) what it cannot take whole, which
// fails the member: this is how an output bound stops a bomb.
class TOutput {
public:
  virtual ~TOutput() = default;
  virtual bool Write(const uint8_t* Data, size_t Count) = 0;
};

// A vector as output, refusing to grow beyond Limit bytes.
class TVectorOutput final : public TOutput {
public:
  TVectorOutput(std::vector<uint8_t>& Target, size_t Limit) : Target(Target), Limit(Limit) {}
  bool Write(const uint8_t* Data, size_t Count) override;

private:
  std::vector<uint8_t>& Target;
  size_t Limit;
};

// Least-significant-bit-first reader over a TInput with a 4,096-byte buffer. Reading past the
// end of the input yields zero bits and sets Exhausted once such a bit is consumed.
class TBitInput {
public:
  explicit TBitInput(TInput& Source) : Source(Source) {}

  // Makes at least N (<= 32) bits valid.
  void NeedBits(int N) {
    while (Count < N) {
      Bits |= uint64_t(NextByte()) << Count;
      Count += 8;
    }
  }
  uint32_t PeekBits(int N) const { return uint32_t(Bits & ((uint64_t(1) << N) - 1)); }
  void DumpBits(int N) {
    Bits >>= N;
    Count -= N;
    if (Count < Pad) {
      Exhausted = true;
      Pad = Count > 0 ? Count : 0;
    }
  }
  uint32_t GetBits(int N) {
    NeedBits(N);
    const uint32_t v = PeekBits(N);
    DumpBits(N);
    return v;
  }
  // Drops the bits up to the next byte boundary.
  void AlignToByte() { DumpBits(Count & 7); }
  // Copies up to N bytes that follow on a byte boundary (call AlignToByte first); returns how
  // many there were. A shortfall sets Exhausted.
  int64_t ReadBytes(uint8_t* Destination, int64_t N);
  bool IsExhausted() const { return Exhausted; }
  // Bytes of the input taken by the decoder so far (valid on a byte boundary).
  int64_t ConsumedBytes() const { return Pulled - (BufferEnd - BufferPosition) - (Count - Pad) / 8; }

private:
  uint8_t NextByte();

  TInput& Source;
  uint64_t Bits = 0;
  int Count = 0;
  int Pad = 0;  // zero bits at the top of Bits that lie beyond the input
  bool Exhausted = false;
  bool SourceEnded = false;
  int64_t Pulled = 0;
  int32_t BufferPosition = 0;
  int32_t BufferEnd = 0;
  uint8_t Buffer[4096];
};

// Decoders. Each returns true when the member's data was decoded to its end; a refused write, a
// code that does not exist or input that ran out gives false. The sliding dictionary is a
// zero-filled 32,768-byte window, so distances before the member's first byte copy zeros.
bool CopyStored(TBitInput& In, TOutput& Out, int64_t CompressedSize);
bool Unshrink(TBitInput& In, TOutput& Out, int64_t CompressedSize);
// Flags: the member's general-purpose flags (bit 1: 8K dictionary, bit 2: literal tree).
bool Explode(TBitInput& In, TOutput& Out, uint16_t Flags, int64_t CompressedSize,
             int64_t UncompressedSize);
// With StrictDistances a copy from before the stream's first byte fails the stream instead of
// copying the window's zeros.
bool Inflate(TBitInput& In, TOutput& Out, bool StrictDistances = false);

// The length and distance rows of RFC 1951: the base of each symbol and its extra bits
// (length symbols 257 to 285, distance symbols 0 to 29).
inline constexpr uint16_t LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr uint16_t DistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                       33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                       1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr uint8_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                       6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Raw deflate data (RFC 1951) in a buffer to at most Limit bytes.
bool InflateBuffer(std::span<const uint8_t> Data, std::vector<uint8_t>& Output, size_t Limit);

// The shrink compressor: dynamic LZW with partial clearing; appends to Output.
void Shrink(std::span<const uint8_t> Data, std::vector<uint8_t>& Output);

// Canonical decoding table of one code (exposed for the tests of its rules).
struct THuffmanEntry {
  uint16_t Symbol;  // the decoded value; NoSymbol for a code that does not exist
  uint8_t Bits;     // bits of this level that the code uses
  uint8_t SubBits;  // > 0: the entry links to a sub-table of that many index bits
  uint32_t SubIndex;
};
inline constexpr uint16_t NoSymbol = 0xFFFF;
struct THuffmanTable {
  std::vector<THuffmanEntry> Entries;
  int RootBits = 0;
};
// 0 complete, 1 incomplete, 2 invalid lengths (over-subscribed or longer than 16 bits).
int HuffmanTreeBuild(const uint8_t* Lengths, int Count, int RootBits, THuffmanTable& Table);

}  // namespace KavoZIPCodec
