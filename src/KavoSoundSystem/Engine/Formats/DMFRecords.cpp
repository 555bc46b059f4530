/*
 * Turns raw record bytes into structs through a reader that moves forward field by field, so the
 * order of the assignments is the file layout and must not change.
 */
#include "Engine/Formats/DMFRecords.h"

namespace DMFRecords {

bool TDMFFileHeader::Test(std::span<const uint8_t> bytes) {
  const TKavoRecordReader in(bytes);
  // The length test comes first, so the signature and the version byte are looked at only when the
  // whole header is present.
  return in.CanRead(Size) && in.TextAt(0, Signature) && in.At(4) >= 1 && in.At(4) <= 15;
}

// Reads 4 + 1 + 8 + 30 + 20 = 63 bytes; the last three of the record are left unread.
TDMFFileHeader TDMFFileHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  in.Skip(4);
  TDMFFileHeader h;
  h.Version = in.U8();
  h.Tracker = in.FixedText(8);
  h.Title = in.FixedText(30);
  h.Composer = in.FixedText(20);
  return h;
}

TDMFPatternHeader TDMFPatternHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TDMFPatternHeader p;
  p.Tracks = in.U8();
  p.Beat = in.U8();
  p.Rows = in.U16();
  p.DataLength = in.U32();
  return p;
}

TDMFSampleHeader TDMFSampleHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TDMFSampleHeader s;
  s.Length = in.U32();
  s.LoopStart = in.U32();
  s.LoopEnd = in.U32();
  s.C3Frequency = in.U16();
  s.Volume = in.U8();
  s.Flags = in.U8();
  return s;
}

}  // namespace DMFRecords
