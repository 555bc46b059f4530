/*
 * Reads the packed 669 records through a moving cursor, so the order of the reads is the file
 * layout: 2 + 108 + 3 + 3 * 128 bytes make up the 497 of the module header.
 */
#include "Engine/Formats/669Records.h"

namespace Records669 {

bool T669FileHeader::Test(std::span<const uint8_t> bytes) {
  const TKavoRecordReader in(bytes);
  return in.CanRead(Size) && (in.TextAt(0, "if") || in.TextAt(0, "JN"));
}

T669FileHeader T669FileHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  T669FileHeader h;
  h.Extended = in.TextAt(0, "JN");
  in.Skip(2);
  h.Message = in.FixedText(108);
  h.Samples = in.U8();
  h.Patterns = in.U8();
  h.RestartPosition = in.U8();
  in.Bytes(h.Orders);
  in.Bytes(h.Speeds);
  in.Bytes(h.Breaks);
  return h;
}

T669SampleHeader T669SampleHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  T669SampleHeader s;
  s.FileName = in.FixedText(13);
  s.Length = in.U32();
  s.LoopStart = in.U32();
  s.LoopEnd = in.U32();
  return s;
}

T669PatternCell T669PatternCell::Decode(TKavoRecordReader& in) {
  const uint8_t b0 = in.U8(), b1 = in.U8(), b2 = in.U8();
  T669PatternCell cell;
  cell.First = b0;
  cell.Note = uint8_t(b0 >> 2);
  // The number straddles two bytes: 0x05 and 0x23 give 1 << 4 | 2 = 18, and leave note 1 and
  // volume 3.
  cell.Instrument = uint8_t((b0 & 3) << 4 | b1 >> 4);
  cell.Volume = uint8_t(b1 & 15);
  cell.CommandByte = b2;
  cell.Command = uint8_t(b2 >> 4);
  cell.Value = uint8_t(b2 & 15);
  return cell;
}

}  // namespace Records669
