#pragma once
// The bytes of a Standard MIDI File: the "MThd" header and the events of one track chunk. The MIDI
// import and the format detector read tracks through the same reader; every read is bounded by
// the chunk (a byte past its end reads as 0 and consumes nothing), so a damaged file can only end
// a track early.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "KavoUtils/KavoStream.h"

class TEngineInstrument;
class TEngineTrack;

// The header chunk: "MThd", its length, the format, the track count and the division (all
// big-endian).
struct TMIDIFileHeader {
  static constexpr size_t Size = 14;
  static constexpr std::string_view Signature{"MThd"};
  uint32_t Length = 0;  // of the header chunk's data: the first track chunk follows at 8 + Length
  uint16_t Format = 0;
  uint16_t TrackCount = 0;
  bool TimeCode = false;  // the division counts frames of a time code
  int32_t Division = 0;  // ticks per quarter note; time-code divisions converted to ticks per second
  // The fields of the file's first Size bytes (a byte past the end reads as 0).
  static TMIDIFileHeader Decode(std::span<const uint8_t> bytes);
  static bool Test(std::span<const uint8_t> bytes);
};

// Reads the 14 header bytes at the stream's position (the stated header length is not used by the
// MIDI import). False on a short read or another tag.
bool ReadMIDIFileHeader(TKavoStream& stream, TMIDIFileHeader& header);

// One event of a track: its delta time, the status after running status, up to four data bytes
// and the bytes attached to a system exclusive or meta event (pointing into the track buffer).
struct TMIDITrackEvent {
  uint32_t Delta = 0;
  uint8_t Status = 0;
  uint8_t Data[4] = {0, 0, 0, 0};  // meta: [0] = type; tempo: [1..3] = the three tempo bytes
  const uint8_t* Bytes = nullptr;
  uint32_t Length = 0;
};

class TMIDITrackReader {
public:
  explicit TMIDITrackReader(const std::vector<uint8_t>& track) : Track(track) {}
  bool AtEnd() const { return Position >= Track.size(); }
  // Parses the next event. An end-of-track meta event is returned like any other; the caller stops.
  TMIDITrackEvent Next();
  // The tracker's helpers, bounded by the chunk.
  uint32_t GetVa();
  uint8_t TakeTrackByte();
  uint8_t PeekTrackByte() const;
  uint32_t LimitToTrackRest(uint32_t count) const;
  void Skip(uint32_t count) { Position += LimitToTrackRest(count); }

private:
  const std::vector<uint8_t>& Track;
  size_t Position = 0;
  uint8_t RunningStatus = 0;
};

// Reads the next chunk header (tag and big-endian length); false on a short read.
bool ReadMIDIChunkHeader(TKavoStream& stream, std::string& tag, uint32_t& length);
// Reads a track chunk's body of the stated length, cut to what the stream still holds.
std::vector<uint8_t> ReadMIDIChunkBody(TKavoStream& stream, uint32_t length);
// Skips a chunk body: false when its end lies beyond the stream (the walk stops there).
bool SkipMIDIChunk(TKavoStream& stream, uint32_t length);

constexpr uint8_t MIDIMetaEndOfTrack = 0x2F;
constexpr uint8_t MIDIMetaTempo = 0x51;
constexpr uint8_t MIDIMetaSequencerSpecific = 0x7F;
constexpr uint8_t MIDIMetaTrackName = 0x03;

// Whether the MIDI export writes the notes of an instrument: one with a MIDI program (0..127) and
// a MIDI channel the file has (0 takes the track's own); the notes of any other are left out.
bool MIDIExportWritesNotesOf(const TEngineInstrument& Instrument);

// What a MIDI export of the song holds: of the instruments whose notes the song's patterns play,
// by number, those the export writes and those it leaves out (no MIDI program).
struct TMIDIExportReach {
  std::vector<int32_t> Written;
  std::vector<int32_t> LeftOut;
};
TMIDIExportReach MIDIExportReach(const TEngineTrack& Song);
