// Header, chunk and track-event reading of Standard MIDI Files.

#include "Engine/Formats/MIDI/EngineMIDIFile.h"

#include <algorithm>

#include "KavoUtils/KavoRecordReader.h"
#include "Engine/Samples/RIFFRecords.h"

namespace {

// Data bytes of a channel message by the status's high nibble.
constexpr uint8_t ChannelDataBytes[16] = {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 1, 1, 2, 0};

}  // namespace

// Offsets are fixed: the tag takes bytes 0 to 3, the length follows at 4, and the three 16-bit
// fields at 8, 10 and 12. The tag is not checked here, so callers run Test first.
TMIDIFileHeader TMIDIFileHeader::Decode(std::span<const uint8_t> bytes) {
  const TKavoRecordReader fields(bytes);
  TMIDIFileHeader header;
  header.Length = fields.U32BEAt(4);
  header.Format = fields.U16BEAt(8);
  header.TrackCount = fields.U16BEAt(10);
  const uint16_t division = fields.U16BEAt(12);
  header.TimeCode = (division & 0x8000) != 0;
  // The high byte holds the frame rate as a negative 8-bit number, the low byte the ticks per
  // frame. 0xE728 gives 256 - 231 = 25 frames times 40 ticks, a Division of 1000.
  if (header.TimeCode)
    header.Division = int32_t(division & 0xFF) * (256 - (division >> 8));
  else
    header.Division = division;
  return header;
}

bool TMIDIFileHeader::Test(std::span<const uint8_t> bytes) { return TKavoRecordReader(bytes).TextAt(0, Signature); }

bool ReadMIDIFileHeader(TKavoStream& stream, TMIDIFileHeader& header) {
  uint8_t bytes[TMIDIFileHeader::Size];
  // On failure the header keeps its old contents, but the stream has already moved.
  if (stream.Read(bytes, int32_t(sizeof bytes)) != int32_t(sizeof bytes) || !TMIDIFileHeader::Test(bytes)) return false;
  header = TMIDIFileHeader::Decode(bytes);
  return true;
}

bool ReadMIDIChunkHeader(TKavoStream& stream, std::string& tag, uint32_t& length) {
  uint8_t bytes[RIFFRecords::TRIFFChunkHeader::Size];
  if (stream.Read(bytes, int32_t(sizeof bytes)) != int32_t(sizeof bytes)) return false;
  // The IFF chunk header: a four-character id and a big-endian length.
  const RIFFRecords::TRIFFChunkHeader chunk = RIFFRecords::TRIFFChunkHeader::DecodeBigEndian(bytes);
  tag = chunk.Id;
  length = chunk.DataSize;
  return true;
}

std::vector<uint8_t> ReadMIDIChunkBody(TKavoStream& stream, uint32_t length) {
  const int64_t left = std::max<int64_t>(0, int64_t(stream.Size()) - stream.Position());
  std::vector<uint8_t> body(size_t(std::min<int64_t>(length, left)));
  // Read may deliver less than asked or a negative error count; the body shrinks to what really
  // arrived, so no zero filler is parsed as events.
  if (!body.empty()) body.resize(size_t(std::max(0, stream.Read(body.data(), int32_t(body.size())))));
  return body;
}

bool SkipMIDIChunk(TKavoStream& stream, uint32_t length) {
  // The sum is made in 64 bits, as a 32-bit length could wrap and send the walk backwards.
  const int64_t end = int64_t(stream.Position()) + length;
  if (end > stream.Size()) return false;
  stream.Seek(end);
  return true;
}

uint32_t TMIDITrackReader::LimitToTrackRest(uint32_t count) const {
  const size_t left = Position < Track.size() ? Track.size() - Position : 0;
  return uint32_t(std::min<size_t>(count, left));
}

uint8_t TMIDITrackReader::PeekTrackByte() const { return Position < Track.size() ? Track[Position] : 0; }

uint8_t TMIDITrackReader::TakeTrackByte() { return Position < Track.size() ? Track[Position++] : 0; }

// Reads a variable-length number, seven bits per byte, the high bit meaning that more follow: 0x81
// 0x48 gives 1 * 128 + 72 = 200. A number cut off by the track's end returns the bits read so far.
uint32_t TMIDITrackReader::GetVa() {
  uint32_t value = 0;
  while (Position < Track.size()) {
    const uint8_t b = Track[Position++];
    value = (value << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) break;
  }
  return value;
}

// The delta takes at least one byte while the track has any left, so a loop until AtEnd finishes
// even on statuses that carry no data.
TMIDITrackEvent TMIDITrackReader::Next() {
  TMIDITrackEvent event;
  event.Delta = GetVa();
  // A byte below 0x80 is left in place: it is the first data byte of an event that repeats the
  // last status.
  if (PeekTrackByte() & 0x80) RunningStatus = TakeTrackByte();
  event.Status = RunningStatus;
  const uint8_t status = event.Status;
  if (status == 0xF0 || status == 0xF7) {
    // The limit keeps Bytes plus Length inside the track buffer, so callers may copy the range
    // unchecked.
    event.Length = LimitToTrackRest(GetVa());
    event.Bytes = Track.data() + Position;
    Position += event.Length;
  } else if (status == 0xF1 || status == 0xF3) {
    event.Data[0] = TakeTrackByte();
  } else if (status == 0xF2) {
    event.Data[0] = TakeTrackByte();
    event.Data[1] = TakeTrackByte();
  } else if (status == 0xFF) {
    event.Data[0] = TakeTrackByte();
    event.Length = LimitToTrackRest(GetVa());
    event.Bytes = Track.data() + Position;
    // Taking the three tempo bytes already moves Position past them, so Length is not added on
    // this path.
    if (event.Data[0] == MIDIMetaTempo) {
      event.Data[1] = TakeTrackByte();
      event.Data[2] = TakeTrackByte();
      event.Data[3] = TakeTrackByte();
    } else if (event.Data[0] != MIDIMetaEndOfTrack) {
      Position += event.Length;
    }
  } else if (status >= 0x80 && status < 0xF0) {
    for (uint8_t i = 0; i < ChannelDataBytes[status >> 4]; ++i) event.Data[i] = TakeTrackByte();
  }
  return event;
}
