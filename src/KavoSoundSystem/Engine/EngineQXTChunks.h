#pragma once
// The building blocks of the chunked native song format ("QXTF" songs, "QXTI" instrument files):
// the reader of one chunk's payload copy, the writer's chunk buffer, the packed pattern cells and
// high bytes, automation blocks, instrument envelopes and the flag tables of the "INFO" chunk.
// The song's reader (LoadOldQXT.cpp) and writer (SaveOldQXT.cpp) are built from these.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "EngineAutomation.h"
#include "EngineEnvelope.h"
#include "EnginePattern.h"

class TEngineInstrument;
class TEngineTrack;
class TKavoStream;

namespace EngineQXT {

using TTag = std::array<char, 4>;
inline constexpr TTag SongSignature{'Q', 'X', 'T', 'F'};
inline constexpr size_t ChunkHeaderSize = 8;
inline constexpr int32_t HighestNumber = 255;  // sample and instrument numbers 1..255
inline constexpr uint16_t InfoVersion = 1;

// Reads one chunk's payload copy. A number with fewer bytes left than its width reads as 0 and a
// text whose length runs past the end reads as empty; either way the rest of the payload is used
// up, so a short payload never shifts anything after it.
class TChunkReader {
public:
  explicit TChunkReader(std::span<const uint8_t> payload) : Payload(payload) {}

  uint8_t Byte() { return uint8_t(Number(1)); }
  int8_t ShortInt() { return int8_t(Number(1)); }
  bool Boolean() { return Number(1) != 0; }
  uint16_t Word() { return uint16_t(Number(2)); }
  uint32_t LongWord() { return uint32_t(Number(4)); }
  int32_t LongInt() { return int32_t(uint32_t(Number(4))); }
  std::string String() { return Text(Byte()); }
  std::string BigString() { return Text(LongWord()); }
  // Up to count bytes (fewer at the end).
  std::span<const uint8_t> Bytes(uint64_t count);
  void Skip(uint64_t count) { Bytes(count); }
  size_t Left() const { return Payload.size() - Position; }

private:
  uint64_t Number(size_t width);
  std::string Text(uint64_t length);

  std::span<const uint8_t> Payload;
  size_t Position = 0;
};

// The writer's chunk buffer: one open chunk at a time, framed into the output by Flush.
class TChunkWriter {
public:
  void Byte(uint8_t value) { Data.push_back(value); }
  void ShortInt(int8_t value) { Byte(uint8_t(value)); }
  void Boolean(bool value) { Byte(value ? 1 : 0); }
  void Word(uint16_t value);
  void LongWord(uint32_t value);
  void LongInt(int32_t value) { LongWord(uint32_t(value)); }
  // A Byte length and at most the first 255 bytes of the text.
  void String(std::string_view text);
  // A LongWord length and the whole text.
  void BigString(std::string_view text);
  void Bytes(std::span<const uint8_t> bytes) { Data.insert(Data.end(), bytes.begin(), bytes.end()); }

  std::vector<uint8_t> Data;
};

// Writes one chunk: the tag, the payload length as a LongWord, the payload. False when the
// output took fewer bytes.
bool WriteChunk(TKavoStream& output, const TTag& tag, std::span<const uint8_t> payload);

// Packed pattern cells, in storage order (cell index = channel × rows + row). The packer compares
// the effect parameter by its low byte only; the high bytes of the parameter and of the volume
// command go into the two high-byte streams below.
std::vector<uint8_t> PackPatternCells(std::span<const TEnginePatternNote> cells);
// Fills every cell; data that ends early repeats the current cell into the rest.
void UnpackPatternCells(std::span<const uint8_t> data, std::span<TEnginePatternNote> cells);

enum class THighByteField : uint8_t { EffectParameter, VolumeCommand };
std::vector<uint8_t> PackHighBytes(std::span<const TEnginePatternNote> cells, THighByteField field);
// Replaces only the high byte of the field in every cell; the low bytes stay.
void UnpackHighBytes(std::span<const uint8_t> data, std::span<TEnginePatternNote> cells, THighByteField field);
// The most bytes the packed form of this many cells can take (flags, all fields, a count).
constexpr uint64_t MaxPackedBytes(uint64_t cells) { return cells * 11 + 16; }
// The most cells that this many packed bytes can describe (every group a flags byte with a count
// of 255), so a row count from a file never sizes a pattern the data could not fill.
constexpr uint64_t MaxCellsOfPackedBytes(uint64_t bytes) { return bytes * 128 + 255; }

// One automation envelope: Word count, Byte flags (default kind, bit 7: node kinds follow), the
// node positions, values and kinds. The writer cuts a count above 256 in the envelope itself.
void WriteAutomation(TChunkWriter& out, TEngineAutomationEnvelope& envelope);
// Reads every node of the block and keeps the first 256.
void ReadAutomation(TChunkReader& in, TEngineAutomationEnvelope& envelope);

// An instrument envelope inside "INST".
void WriteEnvelope(TChunkWriter& out, const TEngineEnvelope& envelope);
// Keeps the first 256 points; a loop or sustain loop whose points are not all there is switched
// off, so playback never looks up a point the envelope does not have.
void ReadEnvelope(TChunkReader& in, TEngineEnvelope& envelope);

// The song switches of the "INFO" flags word (bit 15, pattern compression, is handled apart).
struct TInfoFlag {
  uint8_t Bit;
  bool TEngineTrack::*Field;
};
extern const std::array<TInfoFlag, 11> InfoFlags;
inline constexpr uint8_t InfoCompressionBit = 15;

// --- OPL3 chunks (EngineQXTOPL3.cpp) ---

// One FM switch of the "OPLD" chunk: switch word (0 or 1), bit, and the song field it holds.
struct TOPL3Switch {
  uint8_t Word;
  uint8_t Bit;
  bool (*Get)(const TEngineTrack&);
  void (*Set)(TEngineTrack&, bool);
};
extern const std::array<TOPL3Switch, 46> OPL3Switches;

// Frames the open chunk under the 4-character tag.
using TFlushChunk = std::function<void(const char* tag)>;
// "OPLC", "OPLD", "OPLS", "OPL4", "OPLV" (mask), "OPLW", "OPLP", "OPLT", "CHFM", each under its
// condition.
void WriteOPL3SongChunks(TEngineTrack& song, TChunkWriter& block, const TFlushChunk& flush);
// "OPL3", "OPLF", "OPRI", "OPLK", "OPLM" of one instrument, each when it holds something.
void WriteInstrumentOPL3Chunks(int32_t number, const TEngineInstrument& instrument, TChunkWriter& block,
                               const TFlushChunk& flush);
// "OPLA" and "OPLV" (table) per table in use, "OPLR" per riff with lines.
void WriteOPL3Tables(TEngineTrack& song, TChunkWriter& block, const TFlushChunk& flush);
// Reads any OPL3 chunk ("OPLV" by its payload: four bytes are the mask, more a vibrato table);
// false for a tag that is not one.
bool ReadOPL3Chunk(TEngineTrack& song, const TTag& tag, std::span<const uint8_t> payload);
// After loading: an instrument-mode song with FM instruments whose channels have no FM voices
// gets voices 1..18 for the first channels that play FM instruments.
void RepairMissingOPL3ChannelAssignment(TEngineTrack& song);
inline constexpr uint8_t MaxFMVoice = 18;

}  // namespace EngineQXT
