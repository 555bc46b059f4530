/*
 * Turns the fixed-size records of RIFF, DLS and SoundFont 2 files into plain structs and, for the
 * chunk, form and WAVE records, back into bytes. Each function sets a reader or writer on the
 * caller's span and takes the fields in file order, so the order and width of the statements are
 * the file layout itself. Encode has to mirror its Decode step by step. Nothing is shared between
 * calls and no field is checked here; ids, counts and ranges are left to the callers.
 */
#include "Engine/Samples/RIFFRecords.h"

namespace RIFFRecords {

TRIFFChunkHeader TRIFFChunkHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TRIFFChunkHeader h;
  h.Id = in.FixedText(4);
  h.DataSize = in.U32();
  return h;
}

// Differs from Decode only in the byte order of the size: the size bytes 00 00 01 00 give 256 here
// and 65536 there.
TRIFFChunkHeader TRIFFChunkHeader::DecodeBigEndian(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TRIFFChunkHeader h;
  h.Id = in.FixedText(4);
  h.DataSize = in.U32BE();
  return h;
}

void TRIFFChunkHeader::Encode(std::span<uint8_t> bytes) const {
  TKavoRecordWriter out(bytes);
  out.FixedText(Id, 4);
  out.U32(DataSize);
}

TRIFFFormHeader TRIFFFormHeader::Decode(std::span<const uint8_t> bytes) {
  TRIFFFormHeader h;
  h.Chunk = TRIFFChunkHeader::Decode(bytes);
  // Decode above worked on its own reader, so the form id is fetched by its absolute offset 8,
  // behind the id and the size.
  h.Form = TKavoRecordReader(bytes).FixedTextAt(TRIFFChunkHeader::Size, 4);
  return h;
}

void TRIFFFormHeader::Encode(std::span<uint8_t> bytes) const {
  Chunk.Encode(bytes);
  TKavoRecordWriter out(bytes);
  // The new writer starts at the front of the span again; without the seek the form id would
  // overwrite the chunk id.
  out.Seek(TRIFFChunkHeader::Size);
  out.FixedText(Form, 4);
}

TWaveFormat TWaveFormat::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TWaveFormat f;
  f.Tag = in.U16();
  f.Channels = in.U16();
  f.SampleRate = in.U32();
  f.ByteRate = in.U32();
  f.BlockAlign = in.U16();
  f.BitsPerSample = in.U16();
  // The length of the span decides, not Tag: a 16-byte or 18-byte format leaves SubFormat and its
  // tail at zero, while 40 bytes fill them whatever the tag says.
  if (bytes.size() >= ExtensibleSize) {
    // Bytes 16 to 23 are passed over and not kept; the two tag bytes and the 14 tail bytes then
    // end exactly at 40.
    in.Seek(24);
    f.SubFormat = in.U16();
    in.Bytes(f.SubFormatTail);
  }
  return f;
}

// Leaves out SubFormat and SubFormatTail, so an extensible format does not survive a decode and
// encode round trip.
void TWaveFormat::Encode(std::span<uint8_t> bytes) const {
  TKavoRecordWriter out(bytes);
  out.U16(Tag);
  out.U16(Channels);
  out.U32(SampleRate);
  out.U32(ByteRate);
  out.U16(BlockAlign);
  out.U16(BitsPerSample);
}

// Nine 32-bit fields make up the 36 bytes of Size; the loop records start right behind them and
// are decoded one at a time by TWaveSamplerLoop.
TWaveSampler TWaveSampler::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TWaveSampler s;
  s.Manufacturer = in.U32();
  s.Product = in.U32();
  s.SamplePeriod = in.U32();
  s.UnityNote = in.U32();
  s.PitchFraction = in.U32();
  s.SMPTEFormat = in.U32();
  s.SMPTEOffset = in.U32();
  s.LoopCount = in.U32();
  s.SamplerData = in.U32();
  return s;
}

void TWaveSampler::Encode(std::span<uint8_t> bytes) const {
  TKavoRecordWriter out(bytes);
  out.U32(Manufacturer);
  out.U32(Product);
  out.U32(SamplePeriod);
  out.U32(UnityNote);
  out.U32(PitchFraction);
  out.U32(SMPTEFormat);
  out.U32(SMPTEOffset);
  out.U32(LoopCount);
  out.U32(SamplerData);
}

TWaveSamplerLoop TWaveSamplerLoop::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TWaveSamplerLoop l;
  l.CuePoint = in.U32();
  l.Type = in.U32();
  l.Start = in.U32();
  l.End = in.U32();
  l.Fraction = in.U32();
  l.PlayCount = in.U32();
  return l;
}

void TWaveSamplerLoop::Encode(std::span<uint8_t> bytes) const {
  TKavoRecordWriter out(bytes);
  out.U32(CuePoint);
  out.U32(Type);
  out.U32(Start);
  out.U32(End);
  out.U32(Fraction);
  out.U32(PlayCount);
}

TWaveExtra TWaveExtra::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TWaveExtra x;
  x.Flags = in.U32();
  x.Panning = in.U16();
  x.Volume = in.U16();
  x.GlobalVolume = in.U16();
  // Two bytes that are not kept; without the skip the vibrato bytes would be taken from offset 10
  // instead of 12.
  in.Skip(2);
  x.VibratoWaveform = in.U8();
  x.VibratoRate = in.U8();
  x.VibratoDepth = in.U8();
  x.VibratoSpeed = in.U8();
  return x;
}

void TWaveExtra::Encode(std::span<uint8_t> bytes) const {
  TKavoRecordWriter out(bytes);
  out.U32(Flags);
  out.U16(Panning);
  out.U16(Volume);
  out.U16(GlobalVolume);
  // Fills the two bytes that Decode skips, which keeps the record at 16 bytes.
  out.U16(0);
  out.U8(VibratoWaveform);
  out.U8(VibratoRate);
  out.U8(VibratoDepth);
  out.U8(VibratoSpeed);
}

TDLSWaveSample TDLSWaveSample::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TDLSWaveSample w;
  w.StructureSize = in.U32();
  w.UnityNote = in.U16();
  // Read unsigned and then reinterpreted as signed: 0xFFCE becomes -50. Gain below is handled the
  // same way.
  w.FineTune = int16_t(in.U16());
  w.Gain = int32_t(in.U32());
  w.Options = in.U32();
  w.LoopCount = in.U32();
  return w;
}

TDLSWaveSampleLoop TDLSWaveSampleLoop::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TDLSWaveSampleLoop l;
  l.StructureSize = in.U32();
  l.Type = in.U32();
  l.Start = in.U32();
  l.Length = in.U32();
  return l;
}

TDLSInstrumentHeader TDLSInstrumentHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TDLSInstrumentHeader h;
  h.Regions = in.U32();
  h.Bank = in.U32();
  h.Program = in.U32();
  return h;
}

TDLSRegionHeader TDLSRegionHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TDLSRegionHeader h;
  h.KeyLow = in.U16();
  h.KeyHigh = in.U16();
  h.VelocityLow = in.U16();
  h.VelocityHigh = in.U16();
  h.Options = in.U16();
  h.KeyGroup = in.U16();
  return h;
}

TDLSWaveLink TDLSWaveLink::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TDLSWaveLink l;
  l.Options = in.U16();
  l.PhaseGroup = in.U16();
  l.Channel = in.U32();
  l.TableIndex = in.U32();
  return l;
}

TDLSListHeader TDLSListHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TDLSListHeader h;
  h.StructureSize = in.U32();
  h.Count = in.U32();
  return h;
}

TDLSConnection TDLSConnection::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TDLSConnection c;
  c.Source = in.U16();
  c.Control = in.U16();
  c.Destination = in.U16();
  c.Transform = in.U16();
  // A signed value in the file: 0xFFFFFFFF is -1, not a huge scale.
  c.Scale = int32_t(in.U32());
  return c;
}

TSF2PresetHeader TSF2PresetHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TSF2PresetHeader p;
  // The name takes its full 20 bytes however short the text is, so the numbers start at offset 20.
  // Only 26 of the record's 38 bytes are read; the last 12 are not kept.
  p.Name = in.FixedText(20);
  p.Preset = in.U16();
  p.Bank = in.U16();
  p.FirstZone = in.U16();
  return p;
}

TSF2InstrumentHeader TSF2InstrumentHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TSF2InstrumentHeader i;
  i.Name = in.FixedText(20);
  i.FirstZone = in.U16();
  return i;
}

TSF2SampleHeader TSF2SampleHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TSF2SampleHeader s;
  s.Name = in.FixedText(20);
  s.Start = in.U32();
  s.End = in.U32();
  s.LoopStart = in.U32();
  s.LoopEnd = in.U32();
  s.SampleRate = in.U32();
  s.OriginalPitch = in.U8();
  s.PitchCorrection = in.S8();
  s.SampleLink = in.U16();
  s.SampleType = in.U16();
  return s;
}

}  // namespace RIFFRecords
