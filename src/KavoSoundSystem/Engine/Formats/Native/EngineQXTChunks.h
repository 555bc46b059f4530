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

#include "Engine/Plugins/EngineAutomation.h"
#include "Engine/Samples/EngineEnvelope.h"
#include "Engine/Playback/EnginePattern.h"

class TEngineInstrument;
class TEngineSample;
class TEngineTrack;
class TKavoStream;

namespace EngineQXT {

using TTag = std::array<char, 4>;
// A chunk tag from its four letters: Tag("NAME").
constexpr TTag Tag(const char* text) { return {text[0], text[1], text[2], text[3]}; }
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

// The part of an instrument envelope both generations store alike: the point count, the loop and
// sustain loop indexes (Words), the swing (a Word holding the byte), the pitch centre and
// separation. The reader answers the count as stored.
void WriteEnvelopeHead(TChunkWriter& out, const TEngineEnvelope& envelope, uint16_t count);
uint16_t ReadEnvelopeHead(TChunkReader& in, TEngineEnvelope& envelope);
// Switches off a loop or sustain loop whose points are not all there, so playback never looks up
// a point the envelope does not have.
void CheckEnvelopeLoops(TEngineEnvelope& envelope);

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
// Only the "QXTF" generation stores the null filter switch; "QXTM" has the eleven flags above.
inline constexpr uint8_t InfoNullFilterBit = 13;

// --- Chunks both generations share (EngineQXTSharedChunks.cpp) ---
// The "QXTF" format and its older "QXTM" generation carry these payloads alike; only their
// automation block differs, so the readers and writers that hold envelopes take the block's.

using TReadAutomationBlock = void (*)(TChunkReader&, TEngineAutomationEnvelope&);
using TWriteAutomationBlock = void (*)(TChunkWriter&, TEngineAutomationEnvelope&);
// Frames the open chunk under the 4-character tag.
using TFlushChunk = std::function<void(const char* tag)>;

// The song's channel and drum channel counts, held to the lengths of its channel arrays.
int32_t SongChannels(const TEngineTrack& song);
int32_t SongDrumChannels(const TEngineTrack& song);

// A LongWord size, then that many bytes: "ITHI", "MPEQ" and each block of "MPFX".
void ReadStreamBytes(TChunkReader& in, TKavoStream& target);
void WriteStreamBytes(TChunkWriter& out, TKavoStream& stream);

// The framing of both generations: an 8-byte header (the signature, the declared total size),
// then chunks (tag, LongWord length, payload). WalkChunks checks the header, then hands each
// chunk's payload (what the file still holds of it) and the count of file bytes behind the chunk
// to onChunk, which answers whether to go on. A further chunk is read only while the declared
// size, counted over the chunks read so far, leaves room for its header, and while the stream
// holds one; a payload that runs past the end of the stream is the last.
enum class TChunkWalk : uint8_t {
  NotThisFormat,  // fewer than 8 bytes, or another signature
  HeaderCut,      // a chunk header ended early
  Stopped,        // onChunk answered false
  Ended,          // the declared size or the stream ran out
};
using TChunkVisitor = std::function<bool(const TTag& tag, std::span<const uint8_t> payload, uint64_t bytesAfter)>;
TChunkWalk WalkChunks(TKavoStream& stream, const TTag& signature, const TChunkVisitor& onChunk);
// The chunks of one tag in a file of this framing, walked as WalkChunks walks them: how many, and
// the bytes of their payloads together (what the file holds of them).
struct TChunkTally {
  uint64_t Count = 0;
  uint64_t Bytes = 0;
};
TChunkTally TallyChunks(TKavoStream& stream, const TTag& signature, const TTag& tag);

// "NAME", "AUTH", "CORI" (Strings) and "MESS" (a BigString), each when its text is not empty.
void WriteSongTexts(TEngineTrack& song, TChunkWriter& block, const TFlushChunk& flush);
// "MIDI": the 153 macro texts of 32 bytes, raw. A short payload leaves the missing macros empty;
// reading sets the song's embedded-configuration switch.
void ReadMIDIConfig(TEngineTrack& song, TChunkReader& in);
void WriteMIDIConfig(const TEngineTrack& song, TChunkWriter& out);

// The song's sample or instrument of that number (1..255), created when the song has none, cleared.
TEngineSample& ClearedSample(TEngineTrack& song, int32_t number);
TEngineInstrument& ClearedInstrument(TEngineTrack& song, int32_t number);

// An instrument from its name to its note map: name, file name, new-note action, duplicate check
// and action, global volume, fade-out (a Word), panning switch and panning, filter cut-off and
// resonance, MIDI channel, program and bank, drum key, then the note and sample of notes 1..120
// (the sample's low 8 bits).
void ReadInstrumentHead(TChunkReader& in, TEngineInstrument& instrument);
void WriteInstrumentHead(TChunkWriter& out, const TEngineInstrument& instrument);

// A sample's flags byte: loop, sustain loop, their ping-pong, panning switch, float data, and
// the backward directions of both loops.
uint8_t SampleFlags(const TEngineSample& sample);
void SetSampleFlags(TEngineSample& sample, uint8_t flags);
// A sample's shape: length, loop, sustain loop and base frequency (LongWords; 0 reads as 8363),
// panning, volume and global volume (Words), vibrato waveform, speed, depth and rate, channels
// and bits (Bytes).
void ReadSampleShape(TChunkReader& in, TEngineSample& sample);
void WriteSampleShape(TChunkWriter& out, const TEngineSample& sample);

// "MODU", "MPDC", "MPID", "EMPI": the graph reads its own payloads, unless the song's
// modular-loading switch is off. "MODU" sets graphRead whether or not it was read; "EMPI" after
// it applies the plug-in identities at once, before it leaves them for the graph reader.
void ReadModularData(TEngineTrack& song, TChunkReader& in, bool& graphRead);
void ReadModularDataMPDC(TEngineTrack& song, TChunkReader& in);
void ReadModularDataMPID(TEngineTrack& song, TChunkReader& in);
void ReadModularDataEMPI(TEngineTrack& song, TChunkReader& in, bool graphRead);
// "EMPI", "MODU", "MPDC", "MPID", in this order.
void WriteGraphChunks(TEngineTrack& song, TChunkWriter& block, const TFlushChunk& flush);

// "PLAU", "MCAU": a LongWord count, then per automation its header and its envelopes of patterns
// 0..k-1; envelopes past the 240 pattern slots are read and dropped. A plug-in automation whose
// plug-in number names no plug-in operator holding a plug-in is read and dropped.
void ReadPluginAutomations(TEngineTrack& song, TChunkReader& in, TReadAutomationBlock block);
void ReadMIDIControllerAutomations(TEngineTrack& song, TChunkReader& in, TReadAutomationBlock block);
// "PLEF": a LongWord count, then plug-in number, parameter, effect code, smooth; bindings whose
// plug-in is not in the graph are dropped.
void ReadPluginEffects(TEngineTrack& song, TChunkReader& in);
// Each when the song has any: "PLAU", "PLEF", "MCAU".
void WritePluginAutomations(TEngineTrack& song, TChunkWriter& block, const TFlushChunk& flush,
                            TWriteAutomationBlock write);
void WritePluginEffects(TEngineTrack& song, TChunkWriter& block, const TFlushChunk& flush);
void WriteMIDIControllerAutomations(TEngineTrack& song, TChunkWriter& block, const TFlushChunk& flush,
                                    TWriteAutomationBlock write);

// "MPFX" (100 blocks) and "MPCF" (the plug-in routing values of channels 0..63).
void ReadModPlugFX(TEngineTrack& song, TChunkReader& in);
void ReadModPlugFXChannels(TEngineTrack& song, TChunkReader& in);
// Both, when one of the 100 blocks holds data.
void WriteModPlugFX(TEngineTrack& song, TChunkWriter& block, const TFlushChunk& flush);

// "DPNA" (drum pattern, name), "DPCH" (drum pattern, drum channel, steps) and "DPAU" (drum
// pattern, drum channel, five envelopes); drum patterns 0..240, drum channels below the count.
void ReadDrumPatternName(TEngineTrack& song, TChunkReader& in);
void ReadDrumPatternChannel(TEngineTrack& song, TChunkReader& in);
// False when the drum channel has no automation record to take the envelopes.
bool ReadDrumPatternAutomations(TEngineTrack& song, TChunkReader& in, TReadAutomationBlock block);
// Per drum pattern 0..239: "DPNA" when its name is not blank; per drum pattern and drum channel:
// "DPCH" for the non-empty steps, then (after all "DPCH") "DPAU" when an envelope has nodes.
void WriteDrumPatternNames(TEngineTrack& song, TChunkWriter& block, const TFlushChunk& flush);
void WriteDrumPatternChannels(TEngineTrack& song, TChunkWriter& block, const TFlushChunk& flush);
void WriteDrumPatternAutomations(TEngineTrack& song, TChunkWriter& block, const TFlushChunk& flush,
                                 TWriteAutomationBlock write);

// A reader's dispatch table: each tag with the member that reads its payload.
template <typename Reader>
struct TChunkHandler {
  TTag Tag;
  void (Reader::*Read)(TChunkReader&);
};
// Runs the table's reader of the tag on the payload; false for a tag the table does not hold.
template <typename Reader, size_t N>
bool DispatchChunk(Reader& reader, const std::array<TChunkHandler<Reader>, N>& table, const TTag& tag,
                   std::span<const uint8_t> payload) {
  for (const TChunkHandler<Reader>& handler : table)
    if (handler.Tag == tag) {
      TChunkReader in(payload);
      (reader.*handler.Read)(in);
      return true;
    }
  return false;
}

// The song part of "INFO" that both generations store alike: the flags word (the switches of
// InfoFlags, with extra the generation's own bits), initial speed and tempo (Bytes), stereo
// separation (a Word holding the byte), global volume, mixing volume and restart position
// (Words). The reader sets the switches, the tempo limits 1..255 with fractions 0 and the tempo
// fraction 0, and answers the flags word.
void WriteInfoSettings(TChunkWriter& out, const TEngineTrack& song, uint16_t extra);
uint16_t ReadInfoSettings(TChunkReader& in, TEngineTrack& song);
// The channel counts of "INFO": 1..256 channels, and 0..256 drum channels, no more than
// drumLimit (the drum channels the file's drum chunks describe).
void SetInfoChannels(TEngineTrack& song, uint64_t channels, uint64_t drums, uint64_t drumLimit);

// What the song readers of both generations share: the song being filled, the chunk readers
// whose payloads are alike, and the reading state. A reader derives from it, adds its own chunk
// readers and lists all of them in its dispatch table.
class TSongChunkReader {
public:
  TSongChunkReader(TEngineTrack& song, TReadAutomationBlock automation) : Song(song), Automation(automation) {}

  // The drum channels the file's drum channel chunks describe, counted before the chunks are
  // read: each drum channel costs the song about a megabyte of drum patterns and their
  // automations, so the count of "INFO" is held to it.
  uint64_t DrumChannelsDescribed = 0;
  bool Failed = false;  // the load fails after the current chunk

protected:
  void ReadName(TChunkReader& in);
  void ReadAuthor(TChunkReader& in);
  void ReadCopyright(TChunkReader& in);
  void ReadMessage(TChunkReader& in);
  void ReadMIDIConfig(TChunkReader& in) { EngineQXT::ReadMIDIConfig(Song, in); }
  void ReadModularData(TChunkReader& in) { EngineQXT::ReadModularData(Song, in, GraphRead); }
  void ReadModularDataMPDC(TChunkReader& in) { EngineQXT::ReadModularDataMPDC(Song, in); }
  void ReadModularDataMPID(TChunkReader& in) { EngineQXT::ReadModularDataMPID(Song, in); }
  void ReadModularDataEMPI(TChunkReader& in) { EngineQXT::ReadModularDataEMPI(Song, in, GraphRead); }
  void ReadPluginAutomations(TChunkReader& in) { EngineQXT::ReadPluginAutomations(Song, in, Automation); }
  void ReadPluginEffects(TChunkReader& in) { EngineQXT::ReadPluginEffects(Song, in); }
  void ReadITHistory(TChunkReader& in);
  void ReadModPlugEQFX(TChunkReader& in);
  void ReadModPlugFX(TChunkReader& in) { EngineQXT::ReadModPlugFX(Song, in); }
  void ReadModPlugFXChannels(TChunkReader& in) { EngineQXT::ReadModPlugFXChannels(Song, in); }
  void ReadDrumPatternName(TChunkReader& in) { EngineQXT::ReadDrumPatternName(Song, in); }
  void ReadDrumPatternChannel(TChunkReader& in) { EngineQXT::ReadDrumPatternChannel(Song, in); }
  // An automation block with no record to go into fails the load.
  void ReadDrumPatternAutomations(TChunkReader& in) {
    if (!EngineQXT::ReadDrumPatternAutomations(Song, in, Automation)) Failed = true;
  }
  void ReadMIDIControllerAutomations(TChunkReader& in) {
    EngineQXT::ReadMIDIControllerAutomations(Song, in, Automation);
  }

  TEngineTrack& Song;
  TReadAutomationBlock Automation;
  bool GraphRead = false;
};

// What the song writers of both generations share: the song, the output, the open chunk and
// whether every byte went out.
class TSongChunkWriter {
public:
  TSongChunkWriter(TEngineTrack& song, TKavoStream& output) : Song(song), Output(output) {}

protected:
  // Frames the open chunk into the output and starts a fresh one.
  void Flush(const char* tag);
  TFlushChunk Flusher() {
    return [this](const char* tag) { Flush(tag); };
  }

  TEngineTrack& Song;
  TKavoStream& Output;
  TChunkWriter Block;
  bool Ok = true;
};

// --- OPL3 chunks (EngineQXTOPL3.cpp) ---

// One FM switch of the "OPLD" chunk: switch word (0 or 1), bit, and the song field it holds.
struct TOPL3Switch {
  uint8_t Word;
  uint8_t Bit;
  bool (*Get)(const TEngineTrack&);
  void (*Set)(TEngineTrack&, bool);
};
extern const std::array<TOPL3Switch, 46> OPL3Switches;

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
