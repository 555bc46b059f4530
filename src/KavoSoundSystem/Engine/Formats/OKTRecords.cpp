/*
 * Reads the Oktalyzer records field by field from the caller's reader and leaves it just behind
 * each record, so that records can be decoded in a row.
 */
#include "Engine/Formats/OKTRecords.h"

namespace OKTRecords {

TOKTChannelModes TOKTChannelModes::Decode(TKavoRecordReader& in) {
  TOKTChannelModes m;
  for (uint8_t& mode : m.Modes) mode = uint8_t(in.U16BE());
  return m;
}

TOKTSampleHeader TOKTSampleHeader::Decode(TKavoRecordReader& in) {
  const size_t start = in.Position();
  TOKTSampleHeader s;
  s.Name = in.FixedText(20);
  s.Length = in.U32BE();
  s.RepeatStart = in.U16BE();
  s.RepeatLength = in.U16BE();
  in.Skip(1);
  s.Volume = in.U8();
  s.Mode = in.U16BE();
  // The fields take 20 + 4 + 2 + 2 + 1 + 1 + 2 = 32 bytes, the whole record.
  in.Seek(start + Size);
  return s;
}

TOKTPatternCell TOKTPatternCell::Decode(TKavoRecordReader& in) {
  TOKTPatternCell cell;
  cell.Note = in.U8();
  cell.Sample = in.U8();
  cell.Effect = in.U8();
  cell.Parameter = in.U8();
  return cell;
}

}  // namespace OKTRecords
