/*
 * Recognises a Scream Tracker 2 module and unpacks its head and pattern cells. The file header
 * decoder reads its sample headers through the sample decoder on one shared reader, so each must
 * end exactly on its record's boundary. Test is separate, and Decode does not call it.
 */
#include "Engine/Formats/STMRecords.h"

#include "Engine/EngineFunctions.h"

namespace STMRecords {

TSTMSampleHeader TSTMSampleHeader::Decode(TKavoRecordReader& in) {
  const size_t start = in.Position();
  TSTMSampleHeader s;
  s.FileName = in.FixedText(14);
  s.DataParagraph = in.U16();
  s.Length = in.U16();
  s.LoopStart = in.U16();
  s.LoopEnd = in.U16();
  s.Volume = in.U8();
  in.Skip(1);
  s.C3Frequency = in.U16();
  // The fields end at byte 26; the jump to 32 puts the reader on the next sample header.
  in.Seek(start + Size);
  return s;
}

bool TSTMFileHeader::Test(std::span<const uint8_t> bytes) {
  const TKavoRecordReader in(bytes);
  if (!in.CanRead(Size)) return false;
  const std::string tracker = EngineFunctions::UpperCase(in.FixedTextAt(20, 8));
  return (tracker == "!SCREAM!" || tracker == "BMOD2STM") && in.At(28) == DOSEndOfFile && in.At(29) == FileTypeModule;
}

TSTMFileHeader TSTMFileHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TSTMFileHeader h;
  h.Title = in.FixedText(20);
  h.Tracker = in.FixedText(8);
  h.EndOfFile = in.U8();
  h.FileType = in.U8();
  h.VersionMajor = in.U8();
  h.VersionMinor = in.U8();
  h.Tempo = in.U8();
  h.Patterns = in.U8();
  h.GlobalVolume = in.U8();
  // The sample headers start at 48 and take 31 * 32 bytes, so the orders run from 1040 to 1168.
  in.Seek(48);
  for (TSTMSampleHeader& s : h.SampleHeaders) s = TSTMSampleHeader::Decode(in);
  in.Bytes(h.Orders);
  return h;
}

TSTMPatternCell TSTMPatternCell::Decode(TKavoRecordReader& in) {
  const uint8_t b0 = in.U8(), b1 = in.U8(), b2 = in.U8(), b3 = in.U8();
  TSTMPatternCell cell;
  cell.Note = b0;
  cell.Instrument = uint8_t(b1 >> 3);
  // The low three bits come from b1, the rest from b2's high nibble: b1 = 0x0D and b2 = 0x73 give
  // 5 + 56 = 61, with instrument 1 and command 3.
  cell.Volume = uint8_t((b1 & 7) + ((b2 & 0xF0) >> 1));
  cell.Command = uint8_t(b2 & 15);
  cell.Parameter = b3;
  return cell;
}

}  // namespace STMRecords
