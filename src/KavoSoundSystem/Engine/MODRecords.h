#pragma once
// The ProTracker file records, decoded and encoded in one place: the module header (title, 15 or
// 31 sample headers, the order list and, in the 31-sample form, the tag that names the channels)
// and its 30-byte big-endian sample header. The MOD loader and writer read them from here.
//
// Texts are kept as their fixed-width bytes, zero bytes included, since the readers trim them.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "KavoRecordReader.h"

namespace MODRecords {

struct TMODSampleHeader {
  static constexpr size_t Size = 30;
  std::string Name;  // 22 bytes
  uint16_t LengthWords = 0;
  uint8_t FineTune = 0;  // low nibble: 0..7 up, 8..15 = −8..−1
  uint8_t Volume = 0;
  uint16_t LoopStartWords = 0, LoopLengthWords = 0;
  static TMODSampleHeader Decode(TKavoRecordReader& in);
  void Encode(TKavoRecordWriter& out) const;
};

struct TMODFileHeader {
  static constexpr size_t Size = 1084;         // 31 samples and the tag
  static constexpr size_t FifteenSize = 600;   // 15 samples, no tag
  static constexpr size_t TagOffset = 1080;
  std::string Title;  // 20 bytes
  std::vector<TMODSampleHeader> Samples;  // 15 or 31
  uint8_t SongLength = 0, Restart = 0;
  std::array<uint8_t, 128> Orders{};
  std::string Tag;  // 4 bytes; empty in the 15-sample form
  static TMODFileHeader Decode(std::span<const uint8_t> bytes, int32_t sampleCount);
  // The 15-sample form when Samples holds 15 headers; the tag only in the 31-sample form.
  void Encode(std::span<uint8_t> bytes) const;
  static size_t OrderOffset(int32_t sampleCount) { return 20 + size_t(sampleCount) * TMODSampleHeader::Size; }
};

}  // namespace MODRecords
