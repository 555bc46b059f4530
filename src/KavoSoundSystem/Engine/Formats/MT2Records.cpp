/*
 * Turns the raw bytes of MadTracker 2 records into plain structs, one decoder per record. Fields
 * are taken strictly in stored order, so the order of the statements is the file layout and must
 * not be rearranged. Most decoders wrap a span in a reader of their own; the pattern command and
 * the drum cell instead advance a reader the caller shares between cells. The envelope decoders
 * all end in the one that takes settings and points as two spans.
 */
#include "Engine/Formats/MT2Records.h"

#include <algorithm>

namespace MT2Records {

// The length is tested as well as the signature: 381 bytes starting with "MT20" are refused.
bool TMT2FileHeader::Test(std::span<const uint8_t> bytes) {
  const TKavoRecordReader in(bytes);
  return in.CanRead(Size) && in.TextAt(0, Signature);
}

TMT2FileHeader TMT2FileHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TMT2FileHeader h;
  // Steps over the signature, which is Test's business and is not checked again here.
  in.Skip(4);
  h.UserID = in.U32();
  h.Version = in.U16();
  h.TrackerName = in.FixedText(32);
  h.Title = in.FixedText(64);
  h.Positions = in.U16();
  h.RestartPosition = in.U16();
  h.Patterns = in.U16();
  h.Tracks = in.U16();
  h.SamplesPerTick = in.U16();
  h.TicksPerLine = in.U8();
  h.LinesPerBeat = in.U8();
  h.Flags = in.U32();
  h.Instruments = in.U16();
  h.Samples = in.U16();
  // The fields before this end at byte 126, so the 256 orders fill the record up to its 382 bytes.
  in.Bytes(h.Orders);
  return h;
}

TMT2DrumData TMT2DrumData::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TMT2DrumData d;
  d.Patterns = in.U16();
  for (uint16_t& sample : d.Samples) sample = in.U16();
  in.Bytes(d.Orders);
  return d;
}

TMT2ChunkHeader TMT2ChunkHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TMT2ChunkHeader c;
  c.Tag = in.FixedText(4);
  c.Length = in.U32();
  return c;
}

TMT2TrackSettings TMT2TrackSettings::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TMT2TrackSettings t;
  t.Volume = in.U16();
  return t;
}

TMT2PatternHeader TMT2PatternHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TMT2PatternHeader p;
  p.Rows = in.U16();
  p.DataLength = in.U32();
  return p;
}

// Bit i of present decides whether byte i is in the stream; a missing byte consumes nothing. With
// present 0x05 two bytes are read, into b[0] and b[2], and the other five stay 0.
TMT2Command DecodeMT2Command(TKavoRecordReader& in, uint8_t present) {
  std::array<uint8_t, MT2CommandSize> b{};
  for (size_t i = 0; i < b.size(); ++i)
    if (present & (1u << i)) b[i] = in.U8();
  return TMT2Command{b[0], b[1], b[2], b[3], b[4], b[5], b[6]};
}

TMT2DrumCell TMT2DrumCell::Decode(TKavoRecordReader& in) {
  const size_t start = in.Position();
  TMT2DrumCell c;
  c.Flags = in.U8();
  c.Volume = in.U8();
  c.Panning = in.U8();
  // Only three of the four bytes are read, so the seek puts the shared reader on the next cell.
  in.Seek(start + Size);
  return c;
}

TMT2AutomationEnvelope TMT2AutomationEnvelope::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TMT2AutomationEnvelope e;
  e.PointCount = in.U32();
  // All 64 points are read whatever PointCount says, and PointCount is kept as stored.
  for (size_t i = 0; i < Points; ++i) {
    e.Positions[i] = in.U16();
    e.Values[i] = in.U16();
  }
  return e;
}

TMT2Envelope TMT2Envelope::Decode(std::span<const uint8_t> settings, std::span<const uint8_t> points) {
  TKavoRecordReader in(settings);
  TMT2Envelope e;
  e.Flags = in.U8();
  e.PointCount = in.U8();
  e.Sustain = in.U8();
  e.LoopStart = in.U8();
  e.LoopEnd = in.U8();
  TKavoRecordReader p(points);
  for (size_t i = 0; i < Points; ++i) {
    e.Ticks[i] = p.U16();
    e.Values[i] = p.U8();
    // A point takes four bytes: the tick word, the value and one unused byte, so 16 points make 64
    // bytes.
    p.Skip(1);
  }
  return e;
}

TMT2Envelope TMT2Envelope::Decode(std::span<const uint8_t> bytes) {
  // Limits the split because first() and subspan() require it to lie within the span; five bytes
  // give short settings and no points.
  const size_t split = std::min(bytes.size(), SettingsSize);
  return Decode(bytes.first(split), bytes.subspan(split));
}

std::array<TMT2Envelope, 2> TMT2Envelope::DecodeOldPair(std::span<const uint8_t> bytes) {
  // The zeroed copy always has 144 bytes, so the fixed offsets below stay in range and bytes
  // absent from a short input decode as 0.
  std::array<uint8_t, OldPairSize> b{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), b.size()), b.begin());
  const std::span<const uint8_t> all(b);
  // Settings lie at 0 and 8, point lists at 16 and 80.
  return {Decode(all.subspan(0, SettingsSize), all.subspan(2 * SettingsSize, PointsSize)),
          Decode(all.subspan(SettingsSize, SettingsSize), all.subspan(2 * SettingsSize + PointsSize, PointsSize))};
}

TMT2InstrumentHeader TMT2InstrumentHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TMT2InstrumentHeader h;
  h.Name = in.FixedText(32);
  h.DataLength = in.U32();
  h.Groups = in.U16();
  in.Bytes(h.GroupMap);
  h.VibratoType = in.U8();
  h.VibratoSweep = in.U8();
  h.VibratoDepth = in.U8();
  h.VibratoRate = in.U8();
  h.FadeOut = in.U16();
  h.NoteActions = in.U16();
  // An old header of 144 bytes ends after these two bytes; the mask exists only in the longer one.
  in.Skip(2);
  h.EnvelopeMask = in.U16();
  return h;
}

TMT2SampleHeader TMT2SampleHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TMT2SampleHeader s;
  s.Name = in.FixedText(32);
  s.DataLength = in.U32();
  s.Bytes = in.U32();
  s.Frequency = in.U32();
  s.Depth = in.U8();
  s.Channels = in.U8();
  s.Flags = in.U8();
  s.LoopType = in.U8();
  s.LoopStart = in.U32();
  s.LoopEnd = in.U32();
  s.Volume = in.U16();
  s.Panning = in.U8();
  s.Note = in.U8();
  return s;
}

TMT2SampleGroup TMT2SampleGroup::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TMT2SampleGroup g;
  g.Sample = in.U8();
  in.Skip(1);
  g.FineTune = in.S8();
  return g;
}

TMT2ExternalSample TMT2ExternalSample::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TMT2ExternalSample e;
  e.NameLength = in.U32();
  return e;
}

}  // namespace MT2Records
