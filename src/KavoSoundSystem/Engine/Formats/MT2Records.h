#pragma once
// The MadTracker 2 file records, decoded in one place: the module header ("MT20"), the drum data,
// the chunk head of the extra data, the pattern header and its cells, the drum cell, the
// automation envelope, the instrument header and its envelopes, the sample header, the sample
// group and the head of an external sample. The MT2 loader and the format detector read them from
// here.
//
// Texts are kept as their fixed-width bytes, zero bytes included, since the readers trim them.
// Files after version 2.1 carry a longer instrument header, an envelope mask and a second word in
// each automation head.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "Engine/Playback/EngineEffects.h"
#include "KavoUtils/KavoRecordReader.h"

namespace MT2Records {

inline constexpr uint16_t MT2LastOldVersion = 0x0201;

struct TMT2FileHeader {
  static constexpr std::string_view Signature{"MT20"};
  static constexpr size_t Size = 382;
  static constexpr size_t OrderCount = 256;
  static constexpr uint32_t FlagPackedPatterns = 1, FlagAutomation = 2, FlagDrumAutomation = 8,
                            FlagMasterAutomation = 16;
  uint32_t UserID = 0;
  uint16_t Version = 0;      // major in the high byte
  std::string TrackerName;   // 32 bytes
  std::string Title;         // 64 bytes
  uint16_t Positions = 0, RestartPosition = 0, Patterns = 0, Tracks = 0;
  uint16_t SamplesPerTick = 0;  // at 44.1 kHz
  uint8_t TicksPerLine = 0, LinesPerBeat = 0;
  uint32_t Flags = 0;
  uint16_t Instruments = 0, Samples = 0;
  std::array<uint8_t, OrderCount> Orders{};
  bool NewLayout() const { return Version > MT2LastOldVersion; }
  // "MT20" and a whole header.
  static bool Test(std::span<const uint8_t> bytes);
  static TMT2FileHeader Decode(std::span<const uint8_t> bytes);
};

struct TMT2DrumData {
  static constexpr size_t Size = 274;
  static constexpr size_t Channels = 8, OrderCount = 256;
  uint16_t Patterns = 0;
  std::array<uint16_t, Channels> Samples{};
  std::array<uint8_t, OrderCount> Orders{};
  static TMT2DrumData Decode(std::span<const uint8_t> bytes);
};

// The head of one chunk of the extra data: a four-letter tag and the length of what follows.
struct TMT2ChunkHeader {
  static constexpr size_t Size = 8;
  std::string Tag;  // 4 bytes
  uint32_t Length = 0;
  static TMT2ChunkHeader Decode(std::span<const uint8_t> bytes);
};

// One track's record in the "TRKS" chunk; only its volume is taken.
struct TMT2TrackSettings {
  static constexpr size_t Size = 1030;
  uint16_t Volume = 0;  // 0..65535
  static TMT2TrackSettings Decode(std::span<const uint8_t> bytes);
};

struct TMT2PatternHeader {
  static constexpr size_t Size = 6;
  static constexpr uint16_t MaxRows = 256;
  uint16_t Rows = 0;
  uint32_t DataLength = 0;  // stored data is padded to an even length
  int64_t PaddedLength() const { return (int64_t(DataLength) + 1) & ~int64_t(1); }
  static TMT2PatternHeader Decode(std::span<const uint8_t> bytes);
};

// A pattern cell: seven bytes (note, instrument, volume, panning, command, two parameters). A
// packed pattern stores only the bytes whose bits are set in the cell's flag byte; the others
// read as 0.
inline constexpr size_t MT2CommandSize = 7;
inline constexpr uint8_t MT2AllCommandBytes = 0x7F;
TMT2Command DecodeMT2Command(TKavoRecordReader& in, uint8_t present = MT2AllCommandBytes);

// A drum pattern cell.
struct TMT2DrumCell {
  static constexpr size_t Size = 4;
  static constexpr uint8_t FlagPlays = 0x80;
  uint8_t Flags = 0;
  uint8_t Volume = 0;   // 0..128
  uint8_t Panning = 0;  // 128 the middle
  static TMT2DrumCell Decode(TKavoRecordReader& in);
};

// One automation envelope: a point count and 64 points of row position and value.
struct TMT2AutomationEnvelope {
  static constexpr size_t Size = 260;
  static constexpr size_t Points = 64;
  uint32_t PointCount = 0;
  std::array<uint16_t, Points> Positions{};
  std::array<uint16_t, Points> Values{};
  static TMT2AutomationEnvelope Decode(std::span<const uint8_t> bytes);
};

// An instrument envelope: settings (flags, point count, sustain point, loop start, loop end, 3
// spare bytes), then 16 points of tick and value.
struct TMT2Envelope {
  static constexpr size_t SettingsSize = 8, PointsSize = 64, Size = SettingsSize + PointsSize;
  static constexpr size_t Points = 16;
  uint8_t Flags = 0;  // bit 0 on, bit 1 sustain, bit 2 loop
  uint8_t PointCount = 0, Sustain = 0, LoopStart = 0, LoopEnd = 0;
  std::array<uint16_t, Points> Ticks{};
  std::array<uint8_t, Points> Values{};
  static TMT2Envelope Decode(std::span<const uint8_t> settings, std::span<const uint8_t> points);
  static TMT2Envelope Decode(std::span<const uint8_t> bytes);
  // Files up to version 2.1 store volume and panning together: both settings, then both point
  // lists.
  static constexpr size_t OldPairSize = 2 * Size;
  static std::array<TMT2Envelope, 2> DecodeOldPair(std::span<const uint8_t> bytes);
};

struct TMT2InstrumentHeader {
  // Every instrument slot starts with the name and the length of the data behind it.
  static constexpr size_t HeadSize = 36;
  static constexpr size_t OldSize = 144, NewSize = 148;
  // The next slot's head starts this many bytes behind the end of the data the length counts.
  static constexpr int64_t OldTail = 36, NewTail = 40;
  static constexpr size_t MapSize = 96;
  std::string Name;  // 32 bytes
  uint32_t DataLength = 0;
  uint16_t Groups = 0;
  std::array<uint8_t, MapSize> GroupMap{};  // per note from C-1: its sample group
  uint8_t VibratoType = 0, VibratoSweep = 0, VibratoDepth = 0, VibratoRate = 0;
  uint16_t FadeOut = 0;
  uint16_t NoteActions = 0;  // bits 0..1 new note action, 8..9 duplicate check, 12..13 duplicate action
  uint16_t EnvelopeMask = 0;  // newer files: which of volume, panning, pitch, filter follow
  static size_t HeaderSize(bool newLayout) { return newLayout ? NewSize : OldSize; }
  static int64_t Tail(bool newLayout) { return newLayout ? NewTail : OldTail; }
  // Reads a head alone as well: the fields beyond it are then 0.
  static TMT2InstrumentHeader Decode(std::span<const uint8_t> bytes);
};

struct TMT2SampleHeader {
  static constexpr size_t Size = 62;
  // Every sample slot starts with the name and the length of the data behind it.
  static constexpr size_t HeadSize = 36;
  // As for instruments, the next slot's head starts this many bytes behind the counted data.
  static constexpr int64_t Tail = 36;
  static constexpr uint8_t FlagExternal = 1 | 4;
  static constexpr uint8_t LoopForward = 1, LoopPingPong = 2;
  static constexpr uint8_t BaseNote = 49;  // C-5: the note the frequency is given for
  std::string Name;  // 32 bytes
  uint32_t DataLength = 0;
  uint32_t Bytes = 0;
  uint32_t Frequency = 0;
  uint8_t Depth = 0;     // 1: 8-bit, 2: 16-bit
  uint8_t Channels = 0;  // 1 or 2
  uint8_t Flags = 0, LoopType = 0;
  uint32_t LoopStart = 0, LoopEnd = 0;
  uint16_t Volume = 0;  // 0..32768
  uint8_t Panning = 0;  // 128 the middle
  uint8_t Note = 0;     // the note that plays the sample at its frequency
  bool Wide() const { return Depth == 2; }
  bool Stereo() const { return Channels == 2; }
  // Reads a head alone as well: the fields beyond it are then 0.
  static TMT2SampleHeader Decode(std::span<const uint8_t> bytes);
};

// A sample group of an instrument: the sample its notes play and its tuning.
struct TMT2SampleGroup {
  static constexpr size_t Size = 8;
  uint8_t Sample = 0;  // from 0
  int8_t FineTune = 0;  // in 128ths of a semitone
  static TMT2SampleGroup Decode(std::span<const uint8_t> bytes);
};

// What stands in place of the data of a sample kept in a file of its own; its name follows.
struct TMT2ExternalSample {
  static constexpr size_t Size = 16;
  uint32_t NameLength = 0;
  static TMT2ExternalSample Decode(std::span<const uint8_t> bytes);
};

}  // namespace MT2Records
