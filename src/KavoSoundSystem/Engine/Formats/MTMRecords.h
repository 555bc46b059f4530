#pragma once
// The MultiTracker file records, decoded in one place: the 66-byte module header and its 37-byte
// sample header. The MTM loader and the format detector read them from here; the header test is
// the one both use to accept a file.
//
// Texts are kept as their fixed-width bytes, zero bytes included, since the readers trim them.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "KavoUtils/KavoRecordReader.h"

namespace MTMRecords {

struct TMTMFileHeader {
  static constexpr std::string_view Signature{"MTM"};
  static constexpr size_t Size = 66;
  static constexpr int32_t MaxChannels = 32;
  uint8_t Version = 0;  // high nibble major, low nibble minor
  std::string Title;    // 20 bytes
  uint16_t Tracks = 0;
  uint8_t LastPattern = 0, LastOrder = 0;
  uint16_t CommentLength = 0;
  uint8_t Samples = 0, Attribute = 0, BeatsPerTrack = 0, Channels = 0;
  std::array<uint8_t, MaxChannels> Panning{};  // low nibble: 0 left .. 15 right
  // "MTM", at most 241 patterns and 32 channels.
  static bool Test(std::span<const uint8_t> bytes);
  static TMTMFileHeader Decode(std::span<const uint8_t> bytes);
};

struct TMTMSampleHeader {
  static constexpr size_t Size = 37;
  std::string Name;  // 22 bytes
  uint32_t Length = 0, LoopStart = 0, LoopEnd = 0;
  uint8_t FineTune = 0, Volume = 0, Attribute = 0;  // attribute bit 0: 16-bit data
  static TMTMSampleHeader Decode(std::span<const uint8_t> bytes);
};

// One stored cell of a 64-row track: six bits note, six bits instrument, four bits effect and
// its parameter.
struct TMTMTrackCell {
  static constexpr size_t Size = 3;
  static constexpr size_t TrackSize = 64 * Size;
  uint8_t Note = 0;  // 0: none
  uint8_t Instrument = 0, Effect = 0, Parameter = 0;
  static TMTMTrackCell Decode(TKavoRecordReader& in);
};

}  // namespace MTMRecords
