#pragma once
// The X-Tracker DMF file records, decoded in one place: the 66-byte module header and the fixed
// parts of a pattern and of a sample header. All numbers are little-endian; the chunks that hold
// them have RIFF's chunk header (RIFFRecords.h). The DMF loader and the format detector read them from here; the header test is
// the one both use to accept a file.
//
// Texts are kept as their fixed-width bytes, zero bytes included, since the readers trim them.

#include <cstdint>
#include <span>
#include <string>

#include "KavoUtils/KavoRecordReader.h"

namespace DMFRecords {

struct TDMFFileHeader {
  static constexpr std::string_view Signature{"DDMF"};
  static constexpr size_t Size = 66;
  uint8_t Version = 0;    // 1 .. 15
  std::string Tracker;    // 8 bytes, "XTRACKER" for X-Tracker's own files
  std::string Title;      // 30 bytes
  std::string Composer;   // 20 bytes
  // "DDMF" and a version of 1 to 15.
  static bool Test(std::span<const uint8_t> bytes);
  static TDMFFileHeader Decode(std::span<const uint8_t> bytes);
};

// What precedes a pattern's packed tracks in the "PATT" chunk.
struct TDMFPatternHeader {
  static constexpr size_t Size = 8;
  uint8_t Tracks = 0;
  uint8_t Beat = 0;  // high nibble: rows per beat
  uint16_t Rows = 0;
  uint32_t DataLength = 0;  // bytes of packed tracks that follow
  static TDMFPatternHeader Decode(std::span<const uint8_t> bytes);
};

// The fixed part of a sample header in the "SMPI" chunk, after its counted name.
struct TDMFSampleHeader {
  static constexpr size_t Size = 16;
  uint32_t Length = 0;  // in bytes
  uint32_t LoopStart = 0, LoopEnd = 0;
  uint16_t C3Frequency = 0;
  uint8_t Volume = 0;  // 0: full
  uint8_t Flags = 0;   // bit 0 loop, bit 1 16-bit, bits 2-3 packing, bit 4 stereo
  static TDMFSampleHeader Decode(std::span<const uint8_t> bytes);
};

}  // namespace DMFRecords
