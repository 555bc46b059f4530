#pragma once
// The Scream Tracker 3 file records, each decoded and encoded in one place: the module header
// ("SCRM") and the instrument header ("SCRS" for a sample, "SCRI" for an AdLib instrument). The
// S3M loader and writer, the S3I files and the format detector read them from here; what each
// makes of a field stays with it.
//
// Texts are kept as their fixed-width bytes, zero bytes included, since the readers trim them.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "KavoUtils/KavoRecordReader.h"

namespace S3MRecords {

// Module header flags.
enum : uint16_t { S3MFlagVolumeZeroOptimization = 8, S3MFlagAmigaLimits = 16, S3MFlagFastVolumeSlides = 64 };
// The "default panning" byte that announces the 32-byte panning table behind the parapointers.
inline constexpr uint8_t S3MPanningTablePresent = 252;
// A panning table entry with this bit holds its channel's panning in the low nibble; without it the
// channel plays at its kind's side, which this engine takes as these pannings.
inline constexpr uint8_t S3MPanningEntrySet = 0x20;
inline constexpr uint32_t S3MLeftChannelPanning = 64, S3MRightChannelPanning = 192;
// A panning table entry's 16 steps: the step nearest a panning of 0..256, and a step's panning.
constexpr uint8_t S3MPanningStep(uint32_t panning) { return uint8_t((panning * 15 + 128) >> 8); }
constexpr uint32_t S3MStepPanning(uint8_t step) { return (uint32_t(step & 15) * 256 + 8) / 15; }
// A packed cell's note byte: the octave in the high nibble and the semitone in the low one, or
// one of these marks.
inline constexpr uint8_t S3MNoteCut = 254, S3MNoNote = 255;
// Scream Tracker mixes a mono song at 8/11 of a stereo one's level (Sound Blaster).
inline constexpr double S3MMonoMixLevel = 8.0 / 11.0;

struct TS3MFileHeader {
  static constexpr size_t Size = 96;
  // FileType of a Scream Tracker 3 module.
  static constexpr uint8_t S3MType = 16;
  // CreatedWith of Scream Tracker 3.20, the first version that keeps a global volume of 0 and
  // slides the volume only from the second tick; songs of earlier versions do neither.
  static constexpr uint16_t TrackerST3_20 = 0x1320;
  // The channel kind, bits 0..6 of a ChannelSettings byte (bit 7: the channel is off): up to
  // ChannelLeftLast a left channel, up to ChannelRightLast a right one, then the AdLib channels
  // from ChannelAdlibFirst (melody A1..A9, drums B..H) up to ChannelAdlibLast.
  static constexpr uint8_t ChannelLeftLast = 7, ChannelRightLast = 15, ChannelAdlibFirst = 16, ChannelAdlibLast = 31;
  static constexpr uint8_t ChannelOff = 0x80;

  std::string SongName;  // 28 bytes
  uint8_t Marker = 0x1A, FileType = S3MType;
  uint16_t OrderCount = 0, InstrumentCount = 0, PatternCount = 0, Flags = 0, CreatedWith = 0;
  uint16_t SampleFormat = 0;  // 1 signed, 2 unsigned
  uint8_t GlobalVolume = 0, InitialSpeed = 0, InitialTempo = 0;
  uint8_t MasterVolume = 0;  // bit 7: stereo
  uint8_t UltraClick = 0, DefaultPanning = 0;
  uint16_t Special = 0;
  std::array<uint8_t, 32> ChannelSettings{};

  static constexpr size_t SignatureAt = 44;
  static constexpr std::string_view Signature{"SCRM"};
  static bool Test(std::span<const uint8_t> bytes) { return TKavoRecordReader(bytes).TextAt(SignatureAt, Signature); }
  static TS3MFileHeader Decode(std::span<const uint8_t> bytes);
  void Encode(std::span<uint8_t> bytes) const;
};

// A sample ("SCRS", type 1) or an AdLib instrument ("SCRI", types 2..7), whose 12 operator
// registers take the place of the length and loop fields.
struct TS3MSampleHeader {
  static constexpr size_t Size = 80;
  // Type: a sample, an AdLib melody instrument, then the AdLib drums (bass drum .. hi-hat).
  static constexpr uint8_t TypeSample = 1, TypeAdlibMelody = 2, TypeAdlibBassDrum = 3, TypeAdlibLast = 7;
  // Flags.
  static constexpr uint8_t FlagLoop = 1, FlagStereo = 2, FlagBit16 = 4;
  static constexpr uint8_t PackADPCM = 4;

  uint8_t Type = 0;
  std::string FileName;  // 12 bytes
  uint8_t DataPointerHigh = 0;
  uint16_t DataPointerLow = 0;  // the data's position in 16-byte paragraphs, high byte first
  uint32_t Length = 0, LoopStart = 0, LoopEnd = 0;
  std::array<uint8_t, 12> AdlibRegisters{};  // the same 12 bytes as Length..LoopEnd
  uint8_t Volume = 0, Reserved = 0, Pack = 0, Flags = 0;
  uint32_t C2Speed = 0;
  // Where Scream Tracker kept the sample in a Gravis UltraSound's memory; 1 or 0 when the song
  // was saved with a Sound Blaster.
  uint16_t GUSAddress = 0;
  std::string Name;       // 28 bytes
  std::string Signature;  // 4 bytes

  static bool IsSample(std::span<const uint8_t> bytes) { return TKavoRecordReader(bytes).TextAt(76, "SCRS"); }
  static bool IsAdlib(std::span<const uint8_t> bytes) { return TKavoRecordReader(bytes).TextAt(76, "SCRI"); }
  static TS3MSampleHeader Decode(std::span<const uint8_t> bytes);
  // Writes the sample fields (not AdlibRegisters) and the signature, "SCRS" when empty.
  void Encode(std::span<uint8_t> bytes) const;
  int64_t DataOffset() const { return (int64_t(DataPointerHigh) * 65536 + DataPointerLow) * 16; }
  void SetDataParagraph(int64_t paragraph) {
    DataPointerHigh = uint8_t(paragraph >> 16);
    DataPointerLow = uint16_t(paragraph);
  }
};

}  // namespace S3MRecords
