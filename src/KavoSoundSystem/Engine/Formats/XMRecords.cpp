/*
 * Converts XM and XI file records to and from plain structs, and translates volume column bytes
 * and envelopes into the engine's own form and back. A Decode walks a reader over the bytes in
 * file order and its Encode writes the fields in that same order, so the two have to change
 * together. Signatures and the 0x1A byte are skipped on reading and written as constants, so a
 * caller that needs the signature checked runs Test first. The instrument body works on the
 * caller's reader or writer, because XM and XI files hold it at different offsets, while the other
 * records start at the front of their own span.
 */
#include "Engine/Formats/XMRecords.h"

#include <algorithm>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Samples/EngineEnvelope.h"

namespace XMRecords {

// Both directions search this table from the top and take the first match, by Nibble when reading
// and by Command when writing. Scale is also used as a divisor, so it must not be 0, and Offset
// has to stay below Scale for the division to give back x.
const std::array<TXMVolumeColumnCommand, 10> VolumeColumnCommands{{
    {0x6, evcVolumeSlideDown, 1, 0},
    {0x7, evcVolumeSlideUp, 1, 0},
    {0x8, evcFineVolumeSlideDown, 1, 0},
    {0x9, evcFineVolumeSlideUp, 1, 0},
    {0xA, evcVibratoSpeed, 16, 0},
    {0xB, evcSetVibrato, 1, 0},
    {0xC, evcPanning, 4, 2},
    {0xD, evcPanningSlideLeft, 1, 0},
    {0xE, evcPanningSlideRight, 1, 0},
    {0xF, evcTonePortamento, 16, 0},
}};

// Bytes below 0x10 and from 0x51 to 0x5F match neither the volume range nor a row, so they leave
// with evcNone and the raw byte as value. The byte 0x35 sets volume 37.
void VolumeColumnFromXM(uint8_t byte, uint16_t& command, uint8_t& value) {
  command = evcNone;
  value = byte;
  if (byte >= 0x10 && byte <= 0x50) {
    command = evcVolume;
    value = uint8_t(byte - 0x10);
    return;
  }
  for (const TXMVolumeColumnCommand& row : VolumeColumnCommands) {
    if (row.Nibble == byte >> 4) {
      command = row.Command;
      // 0xC3 gives 3 * 4 + 2 = 14 and 0xF7 gives 7 * 16 = 112. The largest result is 15 * 16 =
      // 240, so the cast loses nothing.
      value = uint8_t((byte & 15) * row.Scale + row.Offset);
      return;
    }
  }
}

// Commands without a volume column form, evcNone among them, give 0, so a raw byte kept beside
// evcNone is not written back. Volumes above 64 are cut to 64, which is stored as 0x50.
uint8_t VolumeColumnToXM(uint16_t command, uint8_t value) {
  // The two vibrato commands share FastTracker 2's speed (A) and depth (B) nibbles: a value the
  // other nibble stores exactly goes there.
  if (command == evcVolume) return uint8_t(std::min<int>(value, 64) + 0x10);
  // A speed value of 5 has an empty high nibble and would become 0xA0 through the table, so it is
  // stored as 0xB5. The next line does the reverse: evcSetVibrato with 0x70 becomes 0xA7. A value
  // that uses both nibbles goes on to the table and keeps just the nibble of its own command.
  if (command == evcVibratoSpeed && (value & 15) != 0 && value <= 15) return uint8_t(0xB0 + value);
  if (command == evcSetVibrato && (value & 15) == 0 && value != 0) return uint8_t(0xA0 + value / 16);
  for (const TXMVolumeColumnCommand& row : VolumeColumnCommands) {
    if (row.Command != command) continue;
    // Integer division drops the offset by itself: panning 14 gives 14 / 4 = 3, the x it came
    // from. Scaled values are cut to 15, so panning 64 gives 15 and not 16, while unscaled ones
    // keep their low nibble.
    const int x = row.Scale == 1 ? value & 15 : std::min(value / row.Scale, 15);
    return uint8_t(row.Nibble * 16 + x);
  }
  return 0;
}

TXMFileHeader TXMFileHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TXMFileHeader h;
  in.Skip(17);
  h.SongName = in.FixedText(20);
  in.Skip(1);
  h.TrackerName = in.FixedText(20);
  h.Version = in.U16();
  // The fields before this one take 17 + 20 + 1 + 20 + 2 = 60 bytes, so this is the offset from
  // which the header size is counted.
  h.HeaderSize = in.U32();
  h.SongLength = in.U16();
  h.RestartPosition = in.U16();
  h.Channels = in.U16();
  h.PatternCount = in.U16();
  h.InstrumentCount = in.U16();
  h.Flags = in.U16();
  h.Speed = in.U16();
  h.Tempo = in.U16();
  in.Bytes(h.Orders);
  return h;
}

void TXMFileHeader::Encode(std::span<uint8_t> bytes) const {
  TKavoRecordWriter out(bytes);
  out.FixedText(Signature, Signature.size());
  out.FixedText(SongName, 20);
  out.U8(0x1A);
  out.FixedText(TrackerName, 20);
  out.U16(Version);
  out.U32(HeaderSize);
  out.U16(SongLength);
  out.U16(RestartPosition);
  out.U16(Channels);
  out.U16(PatternCount);
  out.U16(InstrumentCount);
  out.U16(Flags);
  out.U16(Speed);
  out.U16(Tempo);
  // The whole 256-byte table is written whatever SongLength says, so the span needs room for Size
  // bytes.
  out.Bytes(Orders);
}

TXMPatternHeader TXMPatternHeader::Decode(std::span<const uint8_t> bytes, uint16_t version) {
  TKavoRecordReader in(bytes);
  TXMPatternHeader h;
  h.HeaderLength = in.U32();
  h.Packing = in.U8();
  // The sum is made as an int before the cast, so the old form's 0xFF means 256 rows and 0x3F
  // means 64.
  h.Rows = Size(version) == 9 ? in.U16() : uint16_t(in.U8() + 1);
  h.PackedSize = in.U16();
  return h;
}

void TXMPatternHeader::Encode(std::span<uint8_t> bytes) const {
  TKavoRecordWriter out(bytes);
  out.U32(HeaderLength);
  out.U8(Packing);
  out.U16(Rows);
  out.U16(PackedSize);
}

TXMInstrumentHead TXMInstrumentHead::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TXMInstrumentHead h;
  h.HeaderSize = in.U32();
  h.Name = in.FixedText(22);
  h.Type = in.U8();
  h.SampleCount = in.U16();
  return h;
}

void TXMInstrumentHead::Encode(std::span<uint8_t> bytes) const {
  TKavoRecordWriter out(bytes);
  out.U32(HeaderSize);
  out.FixedText(Name, 22);
  out.U8(Type);
  out.U16(SampleCount);
}

// Fills all 12 places of the engine envelope, those past PointCount included, so no earlier
// contents stay in them.
void TXMEnvelope::ToEngine(TEngineEnvelope& envelope) const {
  for (size_t i = 0; i < size_t(EnvelopePoints); ++i) {
    uint16_t tick = Ticks[i];
    envelope.Values[i] = uint8_t(Values[i]);
    // The comparison uses the position already rebuilt, not the raw tick, so high bytes carry on
    // from point to point. After 240 a tick of 16 becomes 16, still too small, and then 272; after
    // 300 a tick of 64 becomes 320 at once.
    if (i > 0 && tick < envelope.Positions[i - 1]) {
      const uint16_t previous = envelope.Positions[i - 1];
      tick = uint16_t((tick & 0xFF) + (previous & 0xFF00));
      if (tick < previous) tick = uint16_t(tick + 0x100);
    }
    envelope.Positions[i] = tick;
  }
  envelope.PointCount = std::min<uint16_t>(PointCount, EnvelopePoints);
  // The record has a single sustain point, so both ends of the engine's sustain range get it.
  // FromEngine writes the start alone, and a wider range shrinks to its first point.
  envelope.SustainStart = envelope.SustainEnd = Sustain;
  envelope.LoopStart = LoopStart;
  envelope.LoopEnd = LoopEnd;
  envelope.Active = (Flags & 1) != 0 && PointCount != 0;
  envelope.SustainLoop = (Flags & 2) != 0;
  envelope.Loop = (Flags & 4) != 0;
}

TXMEnvelope TXMEnvelope::FromEngine(const TEngineEnvelope& envelope) {
  TXMEnvelope e;
  for (size_t i = 0; i < size_t(EnvelopePoints); ++i) {
    e.Ticks[i] = envelope.Positions[i];
    e.Values[i] = envelope.Values[i];
  }
  e.PointCount = uint8_t(std::min<int>(envelope.PointCount, EnvelopePoints));
  e.Sustain = uint8_t(envelope.SustainStart);
  e.LoopStart = uint8_t(envelope.LoopStart);
  e.LoopEnd = uint8_t(envelope.LoopEnd);
  e.Flags = uint8_t((envelope.Active ? 1 : 0) | (envelope.SustainLoop ? 2 : 0) | (envelope.Loop ? 4 : 0));
  return e;
}

// Ticks and values alternate, all of the volume envelope before the panning one. The point counts
// then stand side by side, as do the flags, while the sustain and loop points are grouped by
// envelope. That makes 96 + 96 + 16 = 208 bytes.
TXMInstrumentBody TXMInstrumentBody::Decode(TKavoRecordReader& in) {
  TXMInstrumentBody b;
  in.Bytes(b.Keymap);
  for (TXMEnvelope* e : {&b.Volume, &b.Panning})
    for (size_t i = 0; i < size_t(EnvelopePoints); ++i) {
      e->Ticks[i] = in.U16();
      e->Values[i] = in.U16();
    }
  b.Volume.PointCount = in.U8();
  b.Panning.PointCount = in.U8();
  for (TXMEnvelope* e : {&b.Volume, &b.Panning}) {
    e->Sustain = in.U8();
    e->LoopStart = in.U8();
    e->LoopEnd = in.U8();
  }
  b.Volume.Flags = in.U8();
  b.Panning.Flags = in.U8();
  b.VibratoType = in.U8();
  b.VibratoSweep = in.U8();
  b.VibratoDepth = in.U8();
  b.VibratoRate = in.U8();
  b.FadeOut = in.U16();
  return b;
}

void TXMInstrumentBody::Encode(TKavoRecordWriter& out) const {
  out.Bytes(Keymap);
  for (const TXMEnvelope* e : {&Volume, &Panning})
    for (size_t i = 0; i < size_t(EnvelopePoints); ++i) {
      out.U16(e->Ticks[i]);
      out.U16(e->Values[i]);
    }
  out.U8(Volume.PointCount);
  out.U8(Panning.PointCount);
  for (const TXMEnvelope* e : {&Volume, &Panning}) {
    out.U8(e->Sustain);
    out.U8(e->LoopStart);
    out.U8(e->LoopEnd);
  }
  out.U8(Volume.Flags);
  out.U8(Panning.Flags);
  out.U8(VibratoType);
  out.U8(VibratoSweep);
  out.U8(VibratoDepth);
  out.U8(VibratoRate);
  out.U16(FadeOut);
}

TXMInstrumentMIDI TXMInstrumentMIDI::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TXMInstrumentMIDI m;
  m.Enabled = in.U8();
  m.Channel = in.U8();
  m.Program = in.U16();
  m.PitchWheelRange = in.U16();
  m.Mute = in.U8();
  return m;
}

void TXMInstrumentMIDI::Encode(std::span<uint8_t> bytes) const {
  TKavoRecordWriter out(bytes);
  out.U8(Enabled);
  out.U8(Channel);
  out.U16(Program);
  out.U16(PitchWheelRange);
  out.U8(Mute);
}

TXMSampleHeader TXMSampleHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TXMSampleHeader h;
  h.Length = in.U32();
  h.LoopStart = in.U32();
  h.LoopLength = in.U32();
  h.Volume = in.U8();
  h.FineTune = in.S8();
  h.Type = in.U8();
  h.Panning = in.U8();
  h.RelativeNote = in.S8();
  h.Reserved = in.U8();
  h.Name = in.FixedText(22);
  return h;
}

void TXMSampleHeader::Encode(std::span<uint8_t> bytes) const {
  TKavoRecordWriter out(bytes);
  out.U32(Length);
  out.U32(LoopStart);
  out.U32(LoopLength);
  out.U8(Volume);
  // The cast keeps the bit pattern, so -1 is stored as 0xFF and the signed read in Decode gives -1
  // again.
  out.U8(uint8_t(FineTune));
  out.U8(Type);
  out.U8(Panning);
  out.U8(uint8_t(RelativeNote));
  out.U8(Reserved);
  out.FixedText(Name, 22);
}

TXIHead TXIHead::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TXIHead h;
  // The skipped signature is 21 bytes long; with the fields after it the head ends at offset 66,
  // where the instrument body begins.
  in.Skip(21);
  h.Name = in.FixedText(22);
  in.Skip(1);
  h.TrackerName = in.FixedText(20);
  h.Version = in.U16();
  return h;
}

void TXIHead::Encode(std::span<uint8_t> bytes) const {
  TKavoRecordWriter out(bytes);
  out.FixedText("Extended Instrument: ", 21);
  out.FixedText(Name, 22);
  out.U8(0x1A);
  out.FixedText(TrackerName, 20);
  out.U16(Version);
}

}  // namespace XMRecords
