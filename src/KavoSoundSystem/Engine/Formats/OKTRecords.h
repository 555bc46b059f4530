#pragma once
// The Oktalyzer file records, decoded in one place: the channel modes, the 32-byte sample header
// and the 4-byte pattern cell. All numbers are big-endian; the chunks that hold them have the
// big-endian form of RIFF's chunk header (RIFFRecords.h).
//
// Texts are kept as their fixed-width bytes, zero bytes included, since the readers trim them.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "KavoUtils/KavoRecordReader.h"

namespace OKTRecords {

inline constexpr std::string_view Signature{"OKTASONG"};
inline constexpr size_t SignatureSize = Signature.size();

// The "CMOD" chunk: one word per Amiga channel, whose low byte is 1 when the channel is split into
// a pair. Missing words read as 0.
struct TOKTChannelModes {
  static constexpr size_t Size = 8;
  std::array<uint8_t, 4> Modes{};
  static TOKTChannelModes Decode(TKavoRecordReader& in);
};

struct TOKTSampleHeader {
  static constexpr size_t Size = 32;
  std::string Name;  // 20 bytes
  uint32_t Length = 0;  // in bytes
  uint16_t RepeatStart = 0, RepeatLength = 0;
  uint8_t Volume = 0;  // 0 .. 64
  uint16_t Mode = 0;
  static TOKTSampleHeader Decode(TKavoRecordReader& in);
};

struct TOKTPatternCell {
  static constexpr size_t Size = 4;
  uint8_t Note = 0;  // 0: none
  uint8_t Sample = 0, Effect = 0, Parameter = 0;
  static TOKTPatternCell Decode(TKavoRecordReader& in);
};

}  // namespace OKTRecords
