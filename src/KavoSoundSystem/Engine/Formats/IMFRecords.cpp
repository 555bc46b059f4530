/*
 * Unpacks Imago Orpheus records from raw bytes into plain structs, reading the fields in file
 * order and stepping over bytes that are not kept. The decoders look at no signature, so a record
 * that has a Test should pass it first. Counts, positions and flags come out as read, and the
 * caller has to limit them before using them as an index or a size.
 */
#include "Engine/Formats/IMFRecords.h"

namespace IMFRecords {

bool TIMFFileHeader::Test(std::span<const uint8_t> bytes) {
  const TKavoRecordReader in(bytes);
  return in.CanRead(Size) && in.TextAt(SignatureAt, Signature);
}

TIMFFileHeader TIMFFileHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TIMFFileHeader h;
  h.Title = in.FixedText(32);
  h.Orders = in.U16();
  h.Patterns = in.U16();
  h.Instruments = in.U16();
  h.Flags = in.U16();
  in.Skip(8);
  h.Speed = in.U8();
  h.Tempo = in.U8();
  h.Master = in.U8();
  h.Amplify = in.U8();
  // Passes the signature at 60; 32 channel records of 16 bytes and 256 orders then end exactly at
  // 832.
  in.Seek(64);
  for (TIMFChannel& c : h.ChannelRecords) {
    c.Name = in.FixedText(12);
    c.Chorus = in.U8();
    c.Reverb = in.U8();
    c.Panning = in.U8();
    c.Status = in.U8();
  }
  in.Bytes(h.OrderList);
  return h;
}

TIMFPatternHeader TIMFPatternHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TIMFPatternHeader p;
  p.Length = in.U16();
  p.Rows = in.U16();
  return p;
}

TIMFInstrument TIMFInstrument::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TIMFInstrument i;
  i.Name = in.FixedText(32);
  in.Bytes(i.SampleMap);
  in.Seek(160);
  for (TIMFEnvelope& e : i.Envelopes)
    for (size_t k = 0; k < TIMFEnvelope::Points; ++k) {
      e.Ticks[k] = in.U16();
      e.Values[k] = in.U16();
    }
  // The points of all three envelopes come first (bytes 160 to 351), then three 8-byte blocks of
  // settings, hence two loops.
  for (TIMFEnvelope& e : i.Envelopes) {
    e.PointCount = in.U8();
    e.Sustain = in.U8();
    e.LoopStart = in.U8();
    e.LoopEnd = in.U8();
    e.Flags = in.U8();
    in.Skip(3);
  }
  i.FadeOut = in.U16();
  i.Samples = in.U16();
  return i;
}

TIMFSampleHeader TIMFSampleHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TIMFSampleHeader s;
  s.FileName = in.FixedText(13);
  in.Skip(3);
  s.Length = in.U32();
  s.LoopStart = in.U32();
  s.LoopEnd = in.U32();
  s.C5Speed = in.U32();
  s.Volume = in.U8();
  s.Panning = in.U8();
  in.Seek(48);
  s.Flags = in.U8();
  return s;
}

}  // namespace IMFRecords
