#pragma once
// Impulse Tracker sample compression (the IT 2.14 scheme and its IT 2.15 variant that codes second
// differences) over plain buffers. TEngineSample::LeseITSamplePacked and SchreibePackedITSample
// are built on these.
//
// Layout: all blocks of channel 0, then those of channel 1. A block is a 16-bit little-endian
// byte count L and L bytes of bit fields, least significant bit first, carrying up to 32768 (8-bit)
// or 16384 (16-bit) values; every block starts with fresh decoder state.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ITSampleCompression {

struct TParameters {
  uint32_t DefaultWidth;  // and the largest
  uint32_t FetchBits;     // width-change bits after an escape at widths 1..6
  int32_t LowerBorder;
  int32_t UpperBorder;
  uint32_t BlockValues;
};

constexpr TParameters ITCompressionType8Bit{9, 3, -4, 3, 32768};
constexpr TParameters ITCompressionType16Bit{17, 4, -8, 7, 16384};

struct TUnpackResult {
  size_t BytesRead = 0;     // block headers and block bytes taken from the input
  bool Complete = false;    // every value of every channel was decoded without a damaged block
  bool RanOut = false;      // the input ended before the last value (a file cut short within it)
  uint32_t Blocks = 0;      // blocks decoded
  uint32_t TightBlocks = 0; // blocks whose last value ended in the block's last byte
};

// Decodes valuesPerChannel values per channel into out (interleaved frames of 1 or 2 bytes per
// value, little-endian), which the caller has zero-filled. Decoding stops at the end of the input
// or at the first damaged block; values not decoded stay as they are.
TUnpackResult Unpack(const uint8_t* in, size_t size, uint8_t* out, uint64_t valuesPerChannel, uint32_t channels,
                     bool bit16, bool it215);

// Encodes the interleaved values (int8 or int16 as int32) of `channels` channels. False when a
// block cannot be encoded (the bytes are then unusable).
bool Pack(const std::vector<int32_t>& values, uint32_t channels, bool bit16, bool it215, std::vector<uint8_t>& out);

}  // namespace ITSampleCompression
