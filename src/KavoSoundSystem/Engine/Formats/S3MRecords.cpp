/*
 * Converts the S3M module and instrument headers between their fixed byte layout and structs.
 * Decode and Encode walk the same fields in the same order and widths, so a change to one needs
 * the same change in the other. Neither Decode checks a signature: the module header's is skipped,
 * the instrument header's is kept for the caller.
 */
#include "Engine/Formats/S3MRecords.h"

namespace S3MRecords {

TS3MFileHeader TS3MFileHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TS3MFileHeader h;
  h.SongName = in.FixedText(28);
  h.Marker = in.U8();
  h.FileType = in.U8();
  in.Skip(2);
  h.OrderCount = in.U16();
  h.InstrumentCount = in.U16();
  h.PatternCount = in.U16();
  h.Flags = in.U16();
  h.CreatedWith = in.U16();
  h.SampleFormat = in.U16();
  in.Skip(4);  // "SCRM"
  h.GlobalVolume = in.U8();
  h.InitialSpeed = in.U8();
  h.InitialTempo = in.U8();
  h.MasterVolume = in.U8();
  h.UltraClick = in.U8();
  h.DefaultPanning = in.U8();
  in.Skip(8);
  h.Special = in.U16();
  // The fields before this take 64 bytes, so the 32 channel bytes end at 96, the record size.
  in.Bytes(h.ChannelSettings);
  return h;
}

void TS3MFileHeader::Encode(std::span<uint8_t> bytes) const {
  TKavoRecordWriter out(bytes);
  out.FixedText(SongName, 28);
  out.U8(Marker);
  out.U8(FileType);
  out.U16(0);
  out.U16(OrderCount);
  out.U16(InstrumentCount);
  out.U16(PatternCount);
  out.U16(Flags);
  out.U16(CreatedWith);
  out.U16(SampleFormat);
  out.FixedText(Signature, Signature.size());
  out.U8(GlobalVolume);
  out.U8(InitialSpeed);
  out.U8(InitialTempo);
  out.U8(MasterVolume);
  out.U8(UltraClick);
  out.U8(DefaultPanning);
  out.FixedText("", 8);
  out.U16(Special);
  out.Bytes(ChannelSettings);
}

TS3MSampleHeader TS3MSampleHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TS3MSampleHeader h;
  h.Type = in.U8();
  h.FileName = in.FixedText(12);
  h.DataPointerHigh = in.U8();
  h.DataPointerLow = in.U16();
  // At reads by absolute position and leaves the reader at 16, so the same 12 bytes are read again
  // below as the length and loop fields.
  for (size_t i = 0; i < h.AdlibRegisters.size(); ++i) h.AdlibRegisters[i] = in.At(16 + i);
  h.Length = in.U32();
  h.LoopStart = in.U32();
  h.LoopEnd = in.U32();
  h.Volume = in.U8();
  h.Reserved = in.U8();
  h.Pack = in.U8();
  h.Flags = in.U8();
  h.C2Speed = in.U32();
  in.Skip(4);
  h.GUSAddress = in.U16();
  in.Skip(6);
  h.Name = in.FixedText(28);
  // This lies at byte 76, where IsSample and IsAdlib look for it.
  h.Signature = in.FixedText(4);
  return h;
}

void TS3MSampleHeader::Encode(std::span<uint8_t> bytes) const {
  TKavoRecordWriter out(bytes);
  out.U8(Type);
  out.FixedText(FileName, 12);
  out.U8(DataPointerHigh);
  out.U16(DataPointerLow);
  out.U32(Length);
  out.U32(LoopStart);
  out.U32(LoopEnd);
  out.U8(Volume);
  out.U8(Reserved);
  out.U8(Pack);
  out.U8(Flags);
  out.U32(C2Speed);
  out.FixedText("", 4);
  out.U16(GUSAddress);
  out.FixedText("", 6);
  out.FixedText(Name, 28);
  out.FixedText(Signature.empty() ? std::string("SCRS") : Signature, 4);
}

}  // namespace S3MRecords
