#pragma once
// The Imago Orpheus file records, decoded in one place: the 832-byte module header ("IM10") with
// its 32 channel records and order list, the 4-byte pattern header, the 384-byte instrument
// ("II10") with its three envelopes, and the 64-byte sample header ("IS10"). The IMF loader and
// the format detector read them from here; each keeps its own limits on the counts.
//
// Texts are kept as their fixed-width bytes, zero bytes included, since the readers trim them.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "KavoUtils/KavoRecordReader.h"

namespace IMFRecords {

struct TIMFChannel {
  static constexpr size_t Size = 16;
  std::string Name;  // 12 bytes
  uint8_t Chorus = 0, Reverb = 0, Panning = 0;
  uint8_t Status = 0;  // 0 on, 1 muted, 2 disabled
};

struct TIMFFileHeader {
  static constexpr size_t SignatureAt = 60;
  static constexpr std::string_view Signature{"IM10"};
  static constexpr size_t Size = 832;
  static constexpr size_t Channels = 32, OrderCount = 256;
  std::string Title;  // 32 bytes
  uint16_t Orders = 0, Patterns = 0, Instruments = 0;
  uint16_t Flags = 0;  // bit 0: linear slides
  uint8_t Speed = 0, Tempo = 0, Master = 0, Amplify = 0;
  std::array<TIMFChannel, Channels> ChannelRecords{};
  std::array<uint8_t, OrderCount> OrderList{};  // 255: no pattern
  // "IM10" and a whole header.
  static bool Test(std::span<const uint8_t> bytes);
  static TIMFFileHeader Decode(std::span<const uint8_t> bytes);
};

struct TIMFPatternHeader {
  static constexpr size_t Size = 4;
  uint16_t Length = 0;  // of the whole pattern, these four bytes included
  uint16_t Rows = 0;
  static TIMFPatternHeader Decode(std::span<const uint8_t> bytes);
};

struct TIMFEnvelope {
  static constexpr size_t Points = 16;
  std::array<uint16_t, Points> Ticks{};
  std::array<uint16_t, Points> Values{};
  uint8_t PointCount = 0, Sustain = 0, LoopStart = 0, LoopEnd = 0;
  uint8_t Flags = 0;  // bit 0 on, bit 1 sustain, bit 2 loop
};

struct TIMFInstrument {
  static constexpr size_t Size = 384;
  static constexpr size_t MapSize = 120;
  // Volume, panning and filter.
  static constexpr size_t EnvelopeCount = 3;
  std::string Name;  // 32 bytes
  std::array<uint8_t, MapSize> SampleMap{};  // per note: the instrument's own sample index
  std::array<TIMFEnvelope, EnvelopeCount> Envelopes{};
  uint16_t FadeOut = 0, Samples = 0;
  static bool Test(std::span<const uint8_t> bytes) { return TKavoRecordReader(bytes).TextAt(380, "II10"); }
  static TIMFInstrument Decode(std::span<const uint8_t> bytes);
};

struct TIMFSampleHeader {
  static constexpr size_t Size = 64;
  static constexpr uint8_t FlagLoop = 1, FlagPingPong = 2, Flag16Bit = 4, FlagPanning = 8;
  std::string FileName;  // 13 bytes
  uint32_t Length = 0, LoopStart = 0, LoopEnd = 0;  // in bytes
  uint32_t C5Speed = 0;
  uint8_t Volume = 0, Panning = 0, Flags = 0;
  static bool Test(std::span<const uint8_t> bytes) { return TKavoRecordReader(bytes).TextAt(60, "IS10"); }
  static TIMFSampleHeader Decode(std::span<const uint8_t> bytes);
};

}  // namespace IMFRecords
