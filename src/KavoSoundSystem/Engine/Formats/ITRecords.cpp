/*
 * Converts Impulse Tracker records between file bytes, plain structs and the engine's instruments,
 * samples and envelopes. Loading runs Decode and then ToEngine, saving runs FromEngine and then
 * Encode, so each pair has to agree on field order and scaling. The conversions to and from the
 * engine do not cover every field; the caller supplies the rest. The last part judges from a
 * file's version numbers which program wrote it and which playing rules follow. From the same
 * tests it picks the version numbers a saved song carries, so that reading it back gives the rules
 * it was saved with.
 */
#include "Engine/Formats/ITRecords.h"

#include <algorithm>

#include "Engine/EngineConstants.h"
#include "Engine/Samples/EngineEnvelope.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"

namespace ITRecords {

// Reads the 192 bytes in file order. The signature is skipped without a look, so the caller has to
// have tested it.
TITFileHeader TITFileHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TITFileHeader h;
  in.Skip(4);
  h.SongName = in.FixedText(26);
  h.HighlightMinor = in.U8();
  h.HighlightMajor = in.U8();
  h.OrderCount = in.U16();
  h.InstrumentCount = in.U16();
  h.SampleCount = in.U16();
  h.PatternCount = in.U16();
  h.CreatedWith = in.U16();
  h.CompatibleWith = in.U16();
  h.Flags = in.U16();
  h.Special = in.U16();
  h.GlobalVolume = in.U8();
  h.MixVolume = in.U8();
  h.InitialSpeed = in.U8();
  h.InitialTempo = in.U8();
  h.PanSeparation = in.U8();
  h.PitchWheelDepth = in.U8();
  h.MessageLength = in.U16();
  h.MessageOffset = in.U32();
  h.Reserved = in.U32();
  in.Bytes(h.ChannelPanning);
  in.Bytes(h.ChannelVolume);
  return h;
}

// Mirrors Decode field by field; a width or an order changed in one and not in the other shifts
// every field behind it.
void TITFileHeader::Encode(std::span<uint8_t> bytes) const {
  TKavoRecordWriter out(bytes);
  out.FixedText(Signature, Signature.size());
  out.FixedText(SongName, 26);
  out.U8(HighlightMinor);
  out.U8(HighlightMajor);
  out.U16(OrderCount);
  out.U16(InstrumentCount);
  out.U16(SampleCount);
  out.U16(PatternCount);
  out.U16(CreatedWith);
  out.U16(CompatibleWith);
  out.U16(Flags);
  out.U16(Special);
  out.U8(GlobalVolume);
  out.U8(MixVolume);
  out.U8(InitialSpeed);
  out.U8(InitialTempo);
  out.U8(PanSeparation);
  out.U8(PitchWheelDepth);
  out.U16(MessageLength);
  out.U32(MessageOffset);
  out.U32(Reserved);
  out.Bytes(ChannelPanning);
  out.Bytes(ChannelVolume);
}

// Works on the caller's reader instead of a span because an instrument holds three envelopes back
// to back. Each takes 82 bytes: 6 of settings, 25 nodes of 3 bytes (value, then tick) and 1 of
// padding.
TITEnvelope TITEnvelope::Decode(TKavoRecordReader& in) {
  TITEnvelope e;
  e.Flags = in.U8();
  e.NodeCount = in.U8();
  e.LoopStart = in.U8();
  e.LoopEnd = in.U8();
  e.SustainStart = in.U8();
  e.SustainEnd = in.U8();
  for (size_t i = 0; i < size_t(EnvelopeNodes); ++i) {
    e.Values[i] = in.U8();
    e.Ticks[i] = in.U16();
  }
  // Without this step the next envelope would be read one byte early.
  in.Skip(1);
  return e;
}

void TITEnvelope::Encode(TKavoRecordWriter& out) const {
  out.U8(Flags);
  out.U8(NodeCount);
  out.U8(LoopStart);
  out.U8(LoopEnd);
  out.U8(SustainStart);
  out.U8(SustainEnd);
  for (size_t i = 0; i < size_t(EnvelopeNodes); ++i) {
    out.U8(Values[i]);
    out.U16(Ticks[i]);
  }
  out.U8(0);
}

// Switches a loop off when either of its ends lies outside the 25 nodes, so that playback does not
// follow it beyond them. The positions themselves stay as read, and the two kinds of loop are
// judged separately.
void CheckEnvelopeLoops(TEngineEnvelope& envelope) {
  if (envelope.LoopStart >= EnvelopeNodes || envelope.LoopEnd >= EnvelopeNodes) envelope.Loop = false;
  if (envelope.SustainStart >= EnvelopeNodes || envelope.SustainEnd >= EnvelopeNodes) envelope.SustainLoop = false;
}

// Only the low four flag bits are taken here; bit 7 of the pitch envelope is left to the
// instrument's ToEngine. All 25 nodes are copied, whatever the node count says.
void TITEnvelope::ToEngine(TEngineEnvelope& envelope, bool centred) const {
  envelope.Active = (Flags & 1) != 0;
  envelope.Loop = (Flags & 2) != 0;
  envelope.SustainLoop = (Flags & 4) != 0;
  envelope.Carry = (Flags & 8) != 0;
  envelope.PointCount = std::min<uint16_t>(NodeCount, EnvelopeNodes);
  envelope.LoopStart = LoopStart;
  envelope.LoopEnd = LoopEnd;
  envelope.SustainStart = SustainStart;
  envelope.SustainEnd = SustainEnd;
  for (size_t i = 0; i < size_t(EnvelopeNodes); ++i) {
    // Centred envelopes hold signed values from -32 to 32 in the file and 0 to 64 in the engine.
    // The byte 224 (-32) gives 256, which the cast wraps to 0; a plain 0 becomes 32, the middle.
    envelope.Values[i] = uint8_t(centred ? Values[i] + 32 : Values[i]);
    envelope.Positions[i] = Ticks[i];
  }
  CheckEnvelopeLoops(envelope);
}

// The reverse of ToEngine, with the same meaning of centred: an engine value of 0 becomes -32,
// stored as the byte 224.
TITEnvelope TITEnvelope::FromEngine(const TEngineEnvelope& envelope, bool centred) {
  TITEnvelope e;
  e.Flags = uint8_t((envelope.Active ? 1 : 0) | (envelope.Loop ? 2 : 0) | (envelope.SustainLoop ? 4 : 0) |
                    (envelope.Carry ? 8 : 0));
  // The record holds 25 nodes; a longer envelope is cut to them.
  e.NodeCount = uint8_t(std::min<int>(envelope.PointCount, EnvelopeNodes));
  e.LoopStart = uint8_t(envelope.LoopStart);
  e.LoopEnd = uint8_t(envelope.LoopEnd);
  e.SustainStart = uint8_t(envelope.SustainStart);
  e.SustainEnd = uint8_t(envelope.SustainEnd);
  for (size_t i = 0; i < size_t(EnvelopeNodes); ++i) {
    e.Values[i] = uint8_t(centred ? int(envelope.Values[i]) - 32 : envelope.Values[i]);
    e.Ticks[i] = envelope.Positions[i];
  }
  return e;
}

// Reads the instrument layout that carries three full envelopes; TITOldInstrumentHeader reads the
// earlier one, which differs from byte 17 on.
TITInstrumentHeader TITInstrumentHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TITInstrumentHeader h;
  in.Skip(4);
  h.FileName = in.FixedText(12);
  in.Skip(1);
  h.NewNoteAction = in.U8();
  h.DuplicateCheckType = in.U8();
  h.DuplicateCheckAction = in.U8();
  h.FadeOut = in.U16();
  h.PitchPanSeparation = in.U8();
  h.PitchPanCenter = in.U8();
  h.GlobalVolume = in.U8();
  h.DefaultPanning = in.U8();
  h.RandomVolume = in.U8();
  h.RandomPanning = in.U8();
  h.TrackerVersion = in.U16();
  h.SampleCount = in.U8();
  in.Skip(1);
  h.Name = in.FixedText(26);
  h.FilterCutoff = in.U8();
  h.FilterResonance = in.U8();
  h.MIDIChannel = in.U8();
  h.MIDIProgram = in.U8();
  h.MIDIBankLow = in.U8();
  h.MIDIBankHigh = in.U8();
  // Note and sample alternate key by key, so both have to be read in the same pass.
  for (size_t k = 0; k < size_t(KeyboardKeys); ++k) {
    h.KeyboardNotes[k] = in.U8();
    h.KeyboardSamples[k] = in.U8();
  }
  h.VolumeEnvelope = TITEnvelope::Decode(in);
  h.PanningEnvelope = TITEnvelope::Decode(in);
  h.PitchEnvelope = TITEnvelope::Decode(in);
  return h;
}

void TITInstrumentHeader::Encode(std::span<uint8_t> bytes) const {
  TKavoRecordWriter out(bytes);
  out.FixedText("IMPI", 4);
  out.FixedText(FileName, 12);
  out.U8(0);
  out.U8(NewNoteAction);
  out.U8(DuplicateCheckType);
  out.U8(DuplicateCheckAction);
  out.U16(FadeOut);
  out.U8(PitchPanSeparation);
  out.U8(PitchPanCenter);
  out.U8(GlobalVolume);
  out.U8(DefaultPanning);
  out.U8(RandomVolume);
  out.U8(RandomPanning);
  out.U16(TrackerVersion);
  out.U8(SampleCount);
  out.U8(0);
  out.FixedText(Name, 26);
  out.U8(FilterCutoff);
  out.U8(FilterResonance);
  out.U8(MIDIChannel);
  out.U8(MIDIProgram);
  out.U8(MIDIBankLow);
  out.U8(MIDIBankHigh);
  for (size_t k = 0; k < size_t(KeyboardKeys); ++k) {
    out.U8(KeyboardNotes[k]);
    out.U8(KeyboardSamples[k]);
  }
  VolumeEnvelope.Encode(out);
  PanningEnvelope.Encode(out);
  PitchEnvelope.Encode(out);
  // Four closing bytes bring the record to its full 554 bytes; Decode stops before them.
  out.U32(0);
}

// Fills the engine's instrument from the record, scaling and limiting as it goes. The names are
// not copied here, nor are the tracker version and the sample count.
void TITInstrumentHeader::ToEngine(TEngineInstrument& instrument) const {
  instrument.MIDIProgram = MIDIProgram;
  instrument.MIDIChannel = MIDIChannel;
  // Seven bits from each byte make the bank: high 1 and low 5 give 133. The top bit of each byte
  // is kept apart as 0x4000 (low) and 0x8000 (high), so that FromEngine can tell such a byte from
  // a real bank number.
  instrument.MIDIBank = uint16_t((MIDIBankHigh & 127) * 128 + (MIDIBankLow & 127) + ((MIDIBankLow & 128) ? 0x4000 : 0) +
                                 ((MIDIBankHigh & 128) ? 0x8000 : 0));
  // The engine counts fade-out 32 times finer than the file: 256 becomes 8192, and FromEngine
  // divides it back.
  instrument.FadeOut = int32_t(FadeOut) * 32;
  instrument.GlobalVolume = std::min<int32_t>(GlobalVolume, 128);
  for (size_t k = 0; k < size_t(KeyboardKeys); ++k) {
    instrument.NoteMapper.Samples[k] = KeyboardSamples[k];
    // Engine notes start at 1 because 0 means none, so the file's note 60 becomes 61.
    const uint8_t note = KeyboardNotes[k];
    // IT's note cut and note off are the song's own values; the rest from 128 up is no note.
    instrument.NoteMapper.Notes[k] = note < 128 ? uint8_t(note + 1) : (note >= enNoteCut ? note : 0);
  }
  VolumeEnvelope.ToEngine(instrument.VolumeEnvelope, false);
  PanningEnvelope.ToEngine(instrument.PanningEnvelope, true);
  PitchEnvelope.ToEngine(instrument.PitchEnvelope, true);
  // The pitch envelope's top flag bit turns it into a filter envelope; the shared envelope
  // conversion does not read it.
  instrument.PitchEnvelopeAsFilter = (PitchEnvelope.Flags & 128) != 0;
  instrument.NewNoteAction = NewNoteAction;
  instrument.DuplicateCheckType = DuplicateCheckType;
  instrument.DuplicateNoteAction = DuplicateCheckAction;
  instrument.PanningEnvelope.Center = PitchPanCenter;
  instrument.PanningEnvelope.Separation = int8_t(PitchPanSeparation);
  instrument.FilterCutoff = FilterCutoff;
  instrument.FilterResonance = FilterResonance;
  instrument.VolumeEnvelope.Swing = RandomVolume;
  instrument.PanningEnvelope.Swing = RandomPanning;
  // The file's 0 to 64 becomes 0 to 256. A larger value, such as 100 (400), is put in the centre
  // instead of at the right edge.
  instrument.Panning = uint16_t((DefaultPanning & 127) * 4);
  if (instrument.Panning > 256) instrument.Panning = 128;
  // In an instrument the top bit switches the panning off; in a sample header the same bit
  // switches it on.
  instrument.PanningActive = DefaultPanning < 128;
}

// Undoes ToEngine's scaling. The keyboard table, the tracker version and the sample count are not
// set here and keep the struct's defaults until the caller fills them in.
TITInstrumentHeader TITInstrumentHeader::FromEngine(const TEngineInstrument& instrument) {
  TITInstrumentHeader h;
  h.FileName = instrument.FileName;
  h.NewNoteAction = instrument.NewNoteAction;
  h.DuplicateCheckType = instrument.DuplicateCheckType;
  h.DuplicateCheckAction = instrument.DuplicateNoteAction;
  h.FadeOut = uint16_t(instrument.FadeOut / 32);
  h.PitchPanSeparation = uint8_t(instrument.PanningEnvelope.Separation);
  h.PitchPanCenter = instrument.PanningEnvelope.Center;
  h.GlobalVolume = uint8_t(instrument.GlobalVolume);
  // Panning 128 with panning active gives 32; inactive it gives 160, the same value with the "off"
  // bit.
  h.DefaultPanning = uint8_t(instrument.Panning / 4 | (instrument.PanningActive ? 0 : 0x80));
  h.RandomVolume = instrument.VolumeEnvelope.Swing;
  h.RandomPanning = instrument.PanningEnvelope.Swing;
  h.Name = instrument.Name;
  h.FilterCutoff = instrument.FilterCutoff;
  h.FilterResonance = instrument.FilterResonance;
  h.MIDIChannel = instrument.MIDIChannel;
  h.MIDIProgram = instrument.MIDIProgram;
  // A marked byte is written as 255 whatever its lower bits were, while an unmarked bank 133
  // splits back into low 5 and high 1.
  h.MIDIBankLow = (instrument.MIDIBank & 0x4000) ? 255 : uint8_t(instrument.MIDIBank & 127);
  h.MIDIBankHigh = (instrument.MIDIBank & 0x8000) ? 255 : uint8_t((instrument.MIDIBank / 128) & 127);
  h.VolumeEnvelope = TITEnvelope::FromEngine(instrument.VolumeEnvelope, false);
  h.PanningEnvelope = TITEnvelope::FromEngine(instrument.PanningEnvelope, true);
  h.PitchEnvelope = TITEnvelope::FromEngine(instrument.PitchEnvelope, true);
  // Has to follow the assignment above, which replaces the whole envelope and its flags.
  if (instrument.PitchEnvelopeAsFilter) h.PitchEnvelope.Flags |= 128;
  return h;
}

// Reads the older instrument layout: a single envelope, whose settings stand near the start and
// whose nodes stand at the very end. Seeking to fixed offsets passes over the fields that are not
// kept.
TITOldInstrumentHeader TITOldInstrumentHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TITOldInstrumentHeader h;
  in.Seek(17);
  h.EnvelopeFlags = in.U8();
  h.LoopStart = in.U8();
  h.LoopEnd = in.U8();
  h.SustainStart = in.U8();
  h.SustainEnd = in.U8();
  in.Skip(2);
  h.FadeOut = in.U16();
  h.NewNoteAction = in.U8();
  h.DuplicateNoteCheck = in.U8();
  in.Seek(64);
  for (size_t k = 0; k < size_t(KeyboardKeys); ++k) {
    h.KeyboardNotes[k] = in.U8();
    h.KeyboardSamples[k] = in.U8();
  }
  in.Seek(504);  // behind the 200 envelope values the editor drew
  // Here a node is two bytes with the tick first, the reverse of TITEnvelope's order, and the tick
  // is one byte wide.
  for (size_t n = 0; n < size_t(EnvelopeNodes); ++n) {
    h.NodeTicks[n] = in.U8();
    h.NodeValues[n] = in.U8();
  }
  return h;
}

// Reads the 80-byte sample header. DataOffset tells where the sample's data stands in the file;
// this function does not touch the data.
TITSampleHeader TITSampleHeader::Decode(std::span<const uint8_t> bytes) {
  TKavoRecordReader in(bytes);
  TITSampleHeader h;
  in.Skip(4);
  h.FileName = in.FixedText(12);
  in.Skip(1);
  h.GlobalVolume = in.U8();
  h.Flags = in.U8();
  h.Volume = in.U8();
  h.Name = in.FixedText(26);
  h.Conversion = in.U8();
  h.DefaultPanning = in.U8();
  h.Length = in.U32();
  h.LoopStart = in.U32();
  h.LoopEnd = in.U32();
  h.C5Speed = in.U32();
  h.SustainStart = in.U32();
  h.SustainEnd = in.U32();
  h.DataOffset = in.U32();
  h.VibratoSpeed = in.U8();
  h.VibratoDepth = in.U8();
  h.VibratoRate = in.U8();
  h.VibratoType = in.U8();
  return h;
}

// Flags and DataOffset are written as they stand, so both have to be final by now: the flags from
// DataFlags, the offset from wherever the data goes.
void TITSampleHeader::Encode(std::span<uint8_t> bytes) const {
  TKavoRecordWriter out(bytes);
  out.FixedText("IMPS", 4);
  out.FixedText(FileName, 12);
  out.U8(0);
  out.U8(GlobalVolume);
  out.U8(Flags);
  out.U8(Volume);
  out.FixedText(Name, 26);
  out.U8(Conversion);
  out.U8(DefaultPanning);
  out.U32(Length);
  out.U32(LoopStart);
  out.U32(LoopEnd);
  out.U32(C5Speed);
  out.U32(SustainStart);
  out.U32(SustainEnd);
  out.U32(DataOffset);
  out.U8(VibratoSpeed);
  out.U8(VibratoDepth);
  out.U8(VibratoRate);
  out.U8(VibratoType);
}

// Takes over volumes, panning, loops and vibrato only. Names, length, frequency and the data
// format are left to the caller.
void TITSampleHeader::ToEngine(TEngineSample& sample) const {
  sample.GlobalVolume = std::min<uint16_t>(GlobalVolume, 64);
  // Volume 64 becomes the engine's full 256; anything higher is held there.
  sample.Volume = std::min<uint16_t>(uint16_t(Volume * 4), 256);
  sample.Loop = (Flags & Loop) != 0;
  sample.SustainLoop = (Flags & SustainLoop) != 0;
  sample.PingPongLoop = (Flags & PingPongLoop) != 0;
  sample.PingPongSustainLoop = (Flags & PingPongSustainLoop) != 0;
  sample.Panning = std::min<uint16_t>(uint16_t((DefaultPanning & 127) * 4), 256);
  sample.PanningActive = (DefaultPanning & 128) != 0;
  sample.LoopStart = LoopStart;
  // Keeps the loop from running past the sample: with a length of 1000, a loop end of 1200 becomes
  // 1000.
  sample.LoopEnd = std::min(LoopEnd, Length);
  sample.SustainLoopStart = SustainStart;
  sample.SustainLoopEnd = SustainEnd;
  sample.VibratoSpeed = VibratoSpeed;
  sample.VibratoDepth = VibratoDepth;
  sample.VibratoRate = VibratoRate;
  // The mask keeps the table index within 0 to 7 whatever byte the file holds.
  sample.VibratoWaveform = VibratoITToXM[VibratoType & 7];
}

// Undoes ToEngine and adds the names, the length and the frequency. Flags, Conversion and
// DataOffset depend on how the data is stored, so they are not set here.
TITSampleHeader TITSampleHeader::FromEngine(const TEngineSample& sample) {
  TITSampleHeader h;
  h.FileName = sample.FileName;
  h.GlobalVolume = uint8_t(sample.GlobalVolume);
  h.Volume = uint8_t(sample.Volume / 4);
  h.Name = sample.Name;
  // Held to the centre's range so that a stray value cannot set the "panning on" bit.
  h.DefaultPanning = uint8_t(std::min<int>(sample.Panning, 256) / 4 | (sample.PanningActive ? 0x80 : 0));
  h.Length = sample.Length;
  h.LoopStart = sample.LoopStart;
  h.LoopEnd = sample.LoopEnd;
  // A sample without a frequency is written with 8363 Hz, the usual rate of middle C, since 0
  // would give it no pitch.
  h.C5Speed = sample.BaseFrequency ? sample.BaseFrequency : 8363;
  h.SustainStart = sample.SustainLoopStart;
  h.SustainEnd = sample.SustainLoopEnd;
  h.VibratoSpeed = sample.VibratoSpeed;
  h.VibratoDepth = sample.VibratoDepth;
  h.VibratoRate = sample.VibratoRate;
  h.VibratoType = VibratoXMToIT[sample.VibratoWaveform & 7];
  return h;
}

// HasData is set without a condition, so this is meant for samples whose data does get written.
// The compressed bit follows the argument because the sample itself does not know how it will be
// stored.
uint8_t TITSampleHeader::DataFlags(const TEngineSample& sample, bool compressed) {
  return uint8_t(HasData | (sample.Bits == 16 ? Bit16 : 0) | (sample.Channels == 2 ? Stereo : 0) |
                 (compressed ? Compressed : 0) | (sample.Loop ? Loop : 0) | (sample.SustainLoop ? SustainLoop : 0) |
                 (sample.PingPongLoop ? PingPongLoop : 0) | (sample.PingPongSustainLoop ? PingPongSustainLoop : 0));
}

// Rules out version numbers from 0x1000 up, where other programs put their own mark, and the pairs
// 0x202/0x200 and 0x214/0x200. So 0x214/0x214 passes and 0x5130 does not.
bool TITCreator::MadeByImpulseTracker() const {
  return !(CreatedWith >= 0x1000 || ((CreatedWith == 0x202 || CreatedWith == 0x214) && CompatibleWith == 0x200));
}

// Needs an exact version pair and an empty Reserved field; a value in Reserved means that another
// program signed the file.
bool TITCreator::ModPlugMixLevels() const {
  return Reserved == 0 && ((CreatedWith == 0x217 && CompatibleWith == 0x200) || (CreatedWith == 0x214 && CompatibleWith == 0x202));
}

// The wider family test: OpenMPT's 0x5xxx numbers, the 0x888 mark in either field, and the old
// pairs that count only with Reserved empty.
bool TITCreator::ModPlug() const {
  return (CreatedWith & 0xF000) == 0x5000 || CompatibleWith == 0x888 || CreatedWith == 0x888 || ModPlugMixLevels() ||
         (Reserved == 0 && CreatedWith == 0x214 && CompatibleWith == 0x200);
}

// Each program has its own version limit, and the limit depends on linearSlides. OpenMPT's 0x5124
// is false with linear slides and true without them, where the limit is 0x5130.
bool TITCreator::PlayedAtScreamTrackerPeriods(bool linearSlides) const {
  // 0x1FFF is the largest number the 12 bits can hold, so from there on Schism Tracker's version
  // stands in Reserved. The limit 4201 lies above 0xFFF and can be reached only that way.
  const uint32_t schismVersion = CreatedWith == 0x1FFF ? Reserved : CreatedWith & 0x0FFFu;
  return ModPlugMixLevels() || CreatedWith == 0x888 || CompatibleWith == 0x888 ||
         ((CreatedWith & 0xF000) == 0x5000 && CreatedWith < (linearSlides ? 0x5124 : 0x5130)) ||
         ((CreatedWith & 0xF000) == 0x1000 && schismVersion < (linearSlides ? 0x7CCu : 4201u));
}

bool TITCreator::OriginalImpulseTrackerFilter() const {
  // ModPlug's family is settled first, because its pair 0x888/0x888 or a CompatibleWith of 0x888
  // would otherwise be judged by the tests below; of the family only 0x5120 to 0x5FFF qualifies.
  if (ModPlug()) return (CreatedWith & 0xF000) == 0x5000 && (CreatedWith & 0xFFF) >= 0x120;
  return (CreatedWith >= 0x214 && CreatedWith <= 0x216 && CompatibleWith >= 0x214 && CompatibleWith <= 0x216) ||
         (CreatedWith & 0xF000) == 0x1000;
}

// The mix scaled by 128 / divisor, the divisor found by half the count of channels the patterns
// use (measured against libopenmpt, which plays these files so).
constexpr std::array<uint16_t, 16> ModPlugMixDivisors = {192, 192, 192, 224, 256, 272, 288, 304,
                                                         320, 328, 336, 344, 352, 360, 368, 376};

double ModPlugMixLevel(int32_t usedChannels) {
  // Up to 3 steps share the first divisor: 5 channels give index 2 and 128 / 192, about 0.67; 8
  // give index 4 and 0.5. From 30 channels on the last entry holds, and a negative count is taken
  // as 0.
  const size_t index = std::min<size_t>(size_t(std::max(usedChannels, 0)) / 2, ModPlugMixDivisors.size() - 1);
  return 128.0 / double(ModPlugMixDivisors[index]);
}

// Chooses the version numbers for a saved song: those it was read with, if a reader going by them
// would accept its data and arrive at its present playing rules, else the program's own.
TITCreator WrittenCreator(const TEngineTrack& song) {
  bool filterEnvelope = false, stereo = false;
  for (int32_t i = 1; i <= std::clamp(song.InstrumentCount, 0, 255); ++i)
    if (song.Instruments[size_t(i)] && song.Instruments[size_t(i)]->PitchEnvelopeAsFilter) filterEnvelope = true;
  for (int32_t i = 1; i <= std::clamp(song.SampleCount, 0, 255); ++i)
    if (song.Samples[size_t(i)] && song.Samples[size_t(i)]->Channels == 2) stereo = true;
  // 0x6000 matches none of the other programs' tests, so such a file is read with the default
  // rules and without ModPlug's mix level.
  const TITCreator own{0x6000, uint16_t(filterEnvelope ? 0x217 : 0x214), 0};
  const TITCreator read{song.ITCreatedWith, song.ITCompatibleWith, song.ITCreatorTag};
  // The reader takes compressed samples from 2.14 on, stereo ones and the MIDI macros from files
  // for 2.14 (stereo ones from ModPlug Tracker's whatever they write for).
  const bool holdsData = read.CreatedWith >= 0x214 &&
                         (!stereo || read.CompatibleWith >= 0x214 || read.ModPlug()) &&
                         (!song.EmbeddedMIDIConfiguration || read.CompatibleWith >= 0x214);
  if (song.TrackType != ettIT || !holdsData) return own;
  const TEnginePlayBehaviourSet defaults = GetPlayBehaviourDefault(ettIT);
  // Works out what a reader would set for these version numbers and compares it with the song. If
  // the rules were changed after loading, the old numbers would bring the former ones back, so the
  // program's own are used.
  const bool sameRules =
      song.PlayBehaviour.GetITNoteFrequencies() ==
          (defaults.GetITNoteFrequencies() && !read.PlayedAtScreamTrackerPeriods(song.LinearSlides)) &&
      song.PlayBehaviour.GetMPTVibratoQuarterOffset() ==
          (defaults.GetMPTVibratoQuarterOffset() && !read.MadeByImpulseTracker());
  return sameRules ? read : own;
}

// Gives the mix factor that a reader will apply to the song once saved; it is 1.0 unless the
// chosen version numbers call for ModPlug's levels.
double WrittenMixLevel(TEngineTrack& song) {
  if (!WrittenCreator(song).ModPlugMixLevels() || song.DoNeedWriteModularData(true)) return 1.0;
  // The reader counts the channels up to the last one the packed patterns name; the writer packs
  // every cell that holds something, in the channels the song has.
  int32_t used = 0;
  // The highest used channel over all patterns counts, even of patterns that no order plays.
  for (int32_t p = 0; p < std::clamp(song.PatternCount, 0, TrackSongPatterns); ++p) {
    const TEnginePattern* pattern = song.Patterns[size_t(p)].get();
    if (pattern == nullptr) continue;
    // Runs from the last channel down and stops at those already counted: once channel index 5 is
    // found, used is 6 and later patterns are searched from index 6 up only. The first hit also
    // ends this loop, as the next index lies below used.
    for (int32_t c = std::min({song.TrackChannelsCount, pattern->Channels, 64}) - 1; c >= used; --c)
      for (int32_t r = 0; r < pattern->Rows; ++r)
        if (!IsEmptyPatternNote(pattern->HoleNote(r, c))) {
          used = c + 1;
          break;
        }
  }
  return ModPlugMixLevel(used);
}

}  // namespace ITRecords
