#pragma once
// The RIFF records the sample and bank files share, each decoded and encoded in one place: the
// chunk header and the form that opens a file, the WAVE format ("fmt "), the sampler chunk
// ("smpl") and its loops, the program's own sample settings ("xtra"), the DLS wave sample
// ("wsmp") and its loop, the DLS instrument, region, wave link and articulation records, and the
// SoundFont 2 preset, instrument and sample headers. The WAV reader and writer, the song's WAV
// export, the RIFF MIDI reader and the sound bank reader all read them from here; what each makes
// of a field stays with it.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "KavoUtils/KavoRecordReader.h"

namespace RIFFRecords {

inline constexpr uint16_t WaveFormatPCM = 1;
inline constexpr uint16_t WaveFormatFloat = 3;
inline constexpr uint16_t WaveFormatIMAADPCM = 17;
inline constexpr uint16_t WaveFormatExtensible = 65534;
// The sub-format GUID of the extensible format after its first two bytes (the format tag).
inline constexpr std::array<uint8_t, 14> ExtensibleGUIDTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// A chunk's four-character id and the size of its data (little-endian in RIFF, big-endian in the
// IFF "FORM" files that carry a DLS bank).
struct TRIFFChunkHeader {
  static constexpr size_t Size = 8;
  std::string Id;  // 4 bytes
  uint32_t DataSize = 0;

  bool Is(std::string_view id) const { return Id == id; }
  static TRIFFChunkHeader Decode(std::span<const uint8_t> bytes);
  static TRIFFChunkHeader DecodeBigEndian(std::span<const uint8_t> bytes);
  void Encode(std::span<uint8_t> bytes) const;
};

// A "RIFF" or "LIST" chunk header and the form id that opens its data.
struct TRIFFFormHeader {
  static constexpr size_t Size = 12;
  static constexpr size_t FormAt = 8;
  static constexpr std::string_view MIDIForm{"RMID"};  // a RIFF-wrapped MIDI file
  TRIFFChunkHeader Chunk;
  std::string Form;  // 4 bytes

  static TRIFFFormHeader Decode(std::span<const uint8_t> bytes);
  void Encode(std::span<uint8_t> bytes) const;
};

// "fmt " (or "pcm "): the 16 bytes every format has, and the sub-format of the 40-byte extensible
// form.
struct TWaveFormat {
  static constexpr size_t Size = 16;
  static constexpr size_t ExtensibleSize = 40;
  uint16_t Tag = 0, Channels = 0;
  uint32_t SampleRate = 0, ByteRate = 0;
  uint16_t BlockAlign = 0, BitsPerSample = 0;
  uint16_t SubFormat = 0;                   // extensible only: the GUID's first two bytes
  std::array<uint8_t, 14> SubFormatTail{};  // extensible only: the rest of the GUID

  // bytes: Size bytes, or ExtensibleSize for the sub-format.
  static TWaveFormat Decode(std::span<const uint8_t> bytes);
  void Encode(std::span<uint8_t> bytes) const;  // the 16-byte form
};

// "smpl": the sampler header, followed by LoopCount loop records.
struct TWaveSampler {
  static constexpr size_t Size = 36;
  uint32_t Manufacturer = 0, Product = 0;
  uint32_t SamplePeriod = 0;  // nanoseconds
  uint32_t UnityNote = 0, PitchFraction = 0, SMPTEFormat = 0, SMPTEOffset = 0;
  uint32_t LoopCount = 0, SamplerData = 0;

  static TWaveSampler Decode(std::span<const uint8_t> bytes);
  void Encode(std::span<uint8_t> bytes) const;
};

struct TWaveSamplerLoop {
  static constexpr size_t Size = 24;
  static constexpr uint32_t Forward = 0, PingPong = 1, Backward = 2;
  uint32_t CuePoint = 0, Type = 0;
  uint32_t Start = 0, End = 0;  // End: the last frame played
  uint32_t Fraction = 0, PlayCount = 0;

  static TWaveSamplerLoop Decode(std::span<const uint8_t> bytes);
  void Encode(std::span<uint8_t> bytes) const;
};

// "xtra": the settings a WAV file cannot otherwise hold; a longer chunk adds the 32-byte name.
struct TWaveExtra {
  static constexpr size_t Size = 16;
  static constexpr size_t SizeWithName = Size + 32;
  // Flags.
  static constexpr uint32_t Bit16 = 1, Loop = 2, PingPongLoop = 4, SustainLoop = 8, PingPongSustainLoop = 16,
                            PanningActive = 32, Stereo = 64, BackwardLoop = 128, BackwardSustainLoop = 256;
  static constexpr int ResamplingShift = 9;  // four bits of the resampling method
  uint32_t Flags = 0;
  uint16_t Panning = 0, Volume = 0, GlobalVolume = 0;
  uint8_t VibratoWaveform = 0, VibratoRate = 0, VibratoDepth = 0, VibratoSpeed = 0;

  static TWaveExtra Decode(std::span<const uint8_t> bytes);
  void Encode(std::span<uint8_t> bytes) const;
};

// "wsmp" of a DLS region or wave: its header (StructureSize bytes; loops follow it) and one loop.
struct TDLSWaveSample {
  static constexpr size_t Size = 20;
  uint32_t StructureSize = 0;
  uint16_t UnityNote = 0;
  int16_t FineTune = 0;
  int32_t Gain = 0;  // relative gain, 1/655360 dB
  uint32_t Options = 0, LoopCount = 0;

  static TDLSWaveSample Decode(std::span<const uint8_t> bytes);
};

struct TDLSWaveSampleLoop {
  static constexpr size_t Size = 16;
  uint32_t StructureSize = 0, Type = 0, Start = 0, Length = 0;

  static TDLSWaveSampleLoop Decode(std::span<const uint8_t> bytes);
};

// DLS "insh": the instrument's region count, bank (with the drum kit bit) and program.
struct TDLSInstrumentHeader {
  static constexpr size_t Size = 12;
  uint32_t Regions = 0, Bank = 0, Program = 0;

  static TDLSInstrumentHeader Decode(std::span<const uint8_t> bytes);
};

// DLS "rgnh": the key and velocity ranges, the options and the key group.
struct TDLSRegionHeader {
  static constexpr size_t Size = 12;
  uint16_t KeyLow = 0, KeyHigh = 0, VelocityLow = 0, VelocityHigh = 0, Options = 0, KeyGroup = 0;

  static TDLSRegionHeader Decode(std::span<const uint8_t> bytes);
};

// DLS "wlnk": the region's wave, as an index of the pool table.
struct TDLSWaveLink {
  static constexpr size_t Size = 12;
  uint16_t Options = 0, PhaseGroup = 0;
  uint32_t Channel = 0, TableIndex = 0;

  static TDLSWaveLink Decode(std::span<const uint8_t> bytes);
};

// The header of DLS "art1" and "ptbl": StructureSize bytes, then Count connections or offsets.
struct TDLSListHeader {
  static constexpr size_t Size = 8;
  uint32_t StructureSize = 0, Count = 0;

  static TDLSListHeader Decode(std::span<const uint8_t> bytes);
};

// One DLS articulation connection.
struct TDLSConnection {
  static constexpr size_t Size = 12;
  uint16_t Source = 0, Control = 0, Destination = 0, Transform = 0;
  int32_t Scale = 0;

  static TDLSConnection Decode(std::span<const uint8_t> bytes);
};

// SoundFont 2 "phdr" record.
struct TSF2PresetHeader {
  static constexpr size_t Size = 38;
  std::string Name;  // 20 bytes
  uint16_t Preset = 0, Bank = 0, FirstZone = 0;

  static TSF2PresetHeader Decode(std::span<const uint8_t> bytes);
};

// SoundFont 2 "inst" record.
struct TSF2InstrumentHeader {
  static constexpr size_t Size = 22;
  std::string Name;  // 20 bytes
  uint16_t FirstZone = 0;

  static TSF2InstrumentHeader Decode(std::span<const uint8_t> bytes);
};

// SoundFont 2 "shdr" record; positions count 16-bit frames from the start of "smpl".
struct TSF2SampleHeader {
  static constexpr size_t Size = 46;
  std::string Name;  // 20 bytes
  uint32_t Start = 0, End = 0, LoopStart = 0, LoopEnd = 0, SampleRate = 0;
  uint8_t OriginalPitch = 0;
  int8_t PitchCorrection = 0;
  uint16_t SampleLink = 0, SampleType = 0;

  static TSF2SampleHeader Decode(std::span<const uint8_t> bytes);
};

// SoundFont 2 "pbag"/"ibag" and "pgen"/"igen" records: two 16-bit values each.
inline constexpr size_t SF2BagSize = 4;
inline constexpr size_t SF2GenSize = 4;

}  // namespace RIFFRecords
