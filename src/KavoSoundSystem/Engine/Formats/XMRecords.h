#pragma once
// The FastTracker 2 file records, each decoded and encoded in one place: the module header, the
// instrument header (its 29-byte head, the 208-byte body the XI files share, the MIDI extension
// some trackers add), the 12-point envelopes and the 40-byte sample header. The XM loader and
// writer and the XI files read them from here; what each makes of a field stays with it.
//
// Texts are kept as their fixed-width bytes, zero bytes included, since the readers trim them.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "KavoUtils/KavoRecordReader.h"

class TEngineEnvelope;

namespace XMRecords {

inline constexpr int32_t EnvelopePoints = 12;
inline constexpr int32_t KeymapKeys = 96;
// A cell's note byte: 1..96 the notes C-0..B-7, KeyOffNote the key-off.
inline constexpr uint8_t KeyOffNote = 97;

// The volume column: 0x10..0x50 set the volume 0..64; a high nibble of 6..F is a command whose
// low nibble x gives the song's volume command the value x * Scale + Offset. The loader, the
// writer and the players read the commands from this one table.
struct TXMVolumeColumnCommand {
  uint8_t Nibble;
  uint16_t Command;  // TEngineVolumeCommand
  uint8_t Scale;
  uint8_t Offset;
};
extern const std::array<TXMVolumeColumnCommand, 10> VolumeColumnCommands;

// The song's volume command and value of a volume column byte (no command: both 0, the byte
// kept as the value), and the byte that stores a command and value.
void VolumeColumnFromXM(uint8_t byte, uint16_t& command, uint8_t& value);
uint8_t VolumeColumnToXM(uint16_t command, uint8_t value);

// Module header flags.
enum : uint16_t { XMFlagLinearSlides = 1, XMFlagExtendedFilterRange = 0x1000, XMFlagNoFilterOptimization = 0x8000 };

struct TXMFileHeader {
  // The fixed part and the whole 256-entry order table; a writer stores only SongLength entries.
  static constexpr size_t FixedSize = 80;
  static constexpr size_t Size = FixedSize + 256;
  std::string SongName;     // 20 bytes
  std::string TrackerName;  // 20 bytes
  uint16_t Version = 0;
  uint32_t HeaderSize = 0;  // counted from offset 60
  uint16_t SongLength = 0, RestartPosition = 0, Channels = 0, PatternCount = 0, InstrumentCount = 0;
  uint16_t Flags = 0, Speed = 0, Tempo = 0;
  std::array<uint8_t, 256> Orders{};

  static constexpr std::string_view Signature{"Extended Module: "};
  static bool Test(std::span<const uint8_t> bytes) { return TKavoRecordReader(bytes).TextAt(0, Signature); }
  static TXMFileHeader Decode(std::span<const uint8_t> bytes);
  void Encode(std::span<uint8_t> bytes) const;
};

// A pattern's header: 9 bytes, or 8 (rows as a count − 1 in one byte) up to version 0x0102.
struct TXMPatternHeader {
  uint32_t HeaderLength = 0;
  uint8_t Packing = 0;
  uint16_t Rows = 0;
  uint16_t PackedSize = 0;
  static size_t Size(uint16_t version) { return version <= 0x0102 ? 8 : 9; }
  static TXMPatternHeader Decode(std::span<const uint8_t> bytes, uint16_t version);
  void Encode(std::span<uint8_t> bytes) const;  // the 9-byte form
};

struct TXMInstrumentHead {
  static constexpr size_t Size = 29;
  uint32_t HeaderSize = 0;  // the whole instrument header, this head included
  std::string Name;         // 22 bytes
  uint8_t Type = 0;         // some trackers keep the MIDI program here
  uint16_t SampleCount = 0;
  static TXMInstrumentHead Decode(std::span<const uint8_t> bytes);
  void Encode(std::span<uint8_t> bytes) const;
};

struct TXMEnvelope {
  std::array<uint16_t, EnvelopePoints> Ticks{}, Values{};
  uint8_t PointCount = 0, Sustain = 0, LoopStart = 0, LoopEnd = 0, Flags = 0;  // 1 on, 2 sustain, 4 loop
  // Points, count and flags as the song keeps them; each reader adds its own checks of the loop
  // points. Files that kept only the low byte of a tick continue from the previous point's high
  // byte; the count is held to the 12 points the record holds, and an envelope without points is off.
  void ToEngine(TEngineEnvelope& envelope) const;
  static TXMEnvelope FromEngine(const TEngineEnvelope& envelope);
};

// The instrument header from the key map to the fade-out: bytes 33..240 of an XM instrument
// header, 66..273 of an XI file.
struct TXMInstrumentBody {
  static constexpr size_t Size = 208;
  std::array<uint8_t, KeymapKeys> Keymap{};  // the instrument's own sample number of each key
  TXMEnvelope Volume, Panning;
  uint8_t VibratoType = 0, VibratoSweep = 0, VibratoDepth = 0, VibratoRate = 0;
  uint16_t FadeOut = 0;
  static TXMInstrumentBody Decode(TKavoRecordReader& in);
  void Encode(TKavoRecordWriter& out) const;
};

// The MIDI settings that ModPlug-era trackers keep behind the body.
struct TXMInstrumentMIDI {
  static constexpr size_t Size = 7;
  uint8_t Enabled = 0, Channel = 0;  // channel 0..15
  uint16_t Program = 0, PitchWheelRange = 0;
  uint8_t Mute = 0;
  static TXMInstrumentMIDI Decode(std::span<const uint8_t> bytes);
  void Encode(std::span<uint8_t> bytes) const;
};

struct TXMSampleHeader {
  static constexpr size_t Size = 40;
  static constexpr uint8_t ADPCMMark = 0xAD;  // in Reserved: 4-bit ADPCM data (ModPlug)
  uint32_t Length = 0, LoopStart = 0, LoopLength = 0;  // in bytes
  uint8_t Volume = 0;
  int8_t FineTune = 0;
  uint8_t Type = 0;  // 1 forward loop, 2 ping-pong loop, 0x10 16 bits, 0x20 stereo
  uint8_t Panning = 0;
  int8_t RelativeNote = 0;
  uint8_t Reserved = 0;
  std::string Name;  // 22 bytes
  static TXMSampleHeader Decode(std::span<const uint8_t> bytes);
  void Encode(std::span<uint8_t> bytes) const;
};

// The head of an XI instrument file: signature, name, 0x1A, tracker name, version.
struct TXIHead {
  static constexpr size_t Size = 66;
  static constexpr uint16_t StoredVersion = 0x0102;
  std::string Name;         // 22 bytes
  std::string TrackerName;  // 20 bytes
  uint16_t Version = 0;
  static bool Test(std::span<const uint8_t> bytes) {
    return TKavoRecordReader(bytes).TextAt(0, "Extended Instrument: ");
  }
  static TXIHead Decode(std::span<const uint8_t> bytes);
  void Encode(std::span<uint8_t> bytes) const;
};

}  // namespace XMRecords
