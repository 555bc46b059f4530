/*
 * Reads and writes the module header in one forward pass, so the order of the calls is the file
 * layout, and each Decode and its Encode must list the same fields with the same widths. The
 * sample count alone picks the form: 15 headers give 20 + 15 × 30 + 130 = 600 bytes, 31 give 950 +
 * 130 + 4 = 1084.
 */
#include "MODRecords.h"

namespace MODRecords {

TMODSampleHeader TMODSampleHeader::Decode(TKavoRecordReader& in) {
  TMODSampleHeader h;
  h.Name = in.FixedText(22);
  h.LengthWords = in.U16BE();
  h.FineTune = in.U8();
  h.Volume = in.U8();
  h.LoopStartWords = in.U16BE();
  h.LoopLengthWords = in.U16BE();
  return h;
}

void TMODSampleHeader::Encode(TKavoRecordWriter& out) const {
  out.FixedText(Name, 22);
  out.U16BE(LengthWords);
  out.U8(FineTune);
  out.U8(Volume);
  out.U16BE(LoopStartWords);
  out.U16BE(LoopLengthWords);
}

TMODFileHeader TMODFileHeader::Decode(std::span<const uint8_t> bytes, int32_t sampleCount) {
  TKavoRecordReader in(bytes);
  TMODFileHeader h;
  h.Title = in.FixedText(20);
  for (int32_t s = 0; s < sampleCount; ++s) h.Samples.push_back(TMODSampleHeader::Decode(in));
  h.SongLength = in.U8();
  h.Restart = in.U8();
  in.Bytes(h.Orders);
  // Tested for exactly 31, because in the shorter form pattern data follows the order list
  // directly.
  if (sampleCount == 31) h.Tag = in.FixedText(4);
  return h;
}

void TMODFileHeader::Encode(std::span<uint8_t> bytes) const {
  TKavoRecordWriter out(bytes);
  out.FixedText(Title, 20);
  for (const TMODSampleHeader& sample : Samples) sample.Encode(out);
  out.U8(SongLength);
  out.U8(Restart);
  out.Bytes(Orders);
  if (Samples.size() == 31) out.FixedText(Tag, 4);
}

}  // namespace MODRecords
