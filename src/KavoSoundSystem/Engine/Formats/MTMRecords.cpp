/*
 * Recognises MultiTracker headers and unpacks the header, the sample header and the packed track
 * cell. The first two decode from a span of their own, while the cell decoder moves the caller's
 * reader on by three bytes, so repeated calls walk through a track.
 */
#include "Engine/Formats/MTMRecords.h"

namespace MTMRecords {

// CanRead comes first so that the At calls stay inside the header. Byte 26 is LastPattern, a
// highest number and not a count, hence 240 for 241 patterns; byte 33 is Channels.
bool TMTMFileHeader::Test(std::span<const uint8_t> bytes) {
  const TKavoRecordReader in(bytes);
  return in.CanRead(Size) && in.TextAt(0, Signature) && in.At(26) <= 240 && in.At(33) <= MaxChannels;
}

TMTMFileHeader TMTMFileHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TMTMFileHeader h;
  in.Skip(3);
  h.Version = in.U8();
  h.Title = in.FixedText(20);
  h.Tracks = in.U16();
  h.LastPattern = in.U8();
  h.LastOrder = in.U8();
  h.CommentLength = in.U16();
  h.Samples = in.U8();
  h.Attribute = in.U8();
  h.BeatsPerTrack = in.U8();
  h.Channels = in.U8();
  in.Bytes(h.Panning);
  return h;
}

TMTMSampleHeader TMTMSampleHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TMTMSampleHeader s;
  s.Name = in.FixedText(22);
  s.Length = in.U32();
  s.LoopStart = in.U32();
  s.LoopEnd = in.U32();
  s.FineTune = in.U8();
  s.Volume = in.U8();
  s.Attribute = in.U8();
  return s;
}

TMTMTrackCell TMTMTrackCell::Decode(TKavoRecordReader& in) {
  const uint8_t b0 = in.U8(), b1 = in.U8(), b2 = in.U8();
  TMTMTrackCell cell;
  cell.Note = uint8_t(b0 >> 2);
  // The instrument straddles two bytes: 0x61 0x2A gives note 24, instrument 1 * 16 + 2 = 18 and
  // effect 10.
  cell.Instrument = uint8_t((b0 & 3) * 16 + (b1 >> 4));
  cell.Effect = uint8_t(b1 & 15);
  cell.Parameter = b2;
  return cell;
}

}  // namespace MTMRecords
