// Impulse Tracker IT modules: the 192-byte header, order list and offset tables, edit history,
// MIDI macros, instruments (old and new layout), sample headers with their data (plain, IT
// compressed or 4-bit ADPCM) and the packed patterns.

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Samples/EngineSampleFile.h"
#include "Engine/EngineLoadBudget.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/ITRecords.h"
#include "KavoUtils/KavoStream.h"

using namespace EngineSampleFile;
using namespace ITRecords;

namespace {

constexpr std::array<uint8_t, 10> ITTonePortamentoValues = {0, 1, 4, 8, 16, 32, 64, 96, 128, 255};

void VolumeColumnFromIT(uint8_t byte, uint16_t& command, uint8_t& value) {
  command = 0;
  value = 0;
  if (byte <= 64) { command = 1; value = byte; }
  else if (byte <= 74) { command = 5; value = uint8_t(byte - 65); }
  else if (byte <= 84) { command = 6; value = uint8_t(byte - 75); }
  else if (byte <= 94) { command = 3; value = uint8_t(byte - 85); }
  else if (byte <= 104) { command = 4; value = uint8_t(byte - 95); }
  else if (byte <= 114) { command = 13; value = uint8_t(byte - 105); }
  else if (byte <= 124) { command = 12; value = uint8_t(byte - 115); }
  else if (byte >= 128 && byte <= 192) { command = 2; value = uint8_t(byte - 128); }
  else if (byte >= 193 && byte <= 202) { command = 11; value = ITTonePortamentoValues[size_t(byte - 193)]; }
  else if (byte >= 203 && byte <= 212) { command = 8; value = uint8_t(byte - 203); }
}

std::string ITText(const std::string& text) {
  return EngineFunctions::TrimRight(EngineFunctions::TrimMaybeNull(text));
}

// What the header says that the later steps of the reader need, and what they count.
struct TITLoad {
  TKavoStream& Stream;
  int64_t Size = 0;
  uint16_t Cwt = 0, Cmwt = 0;
  bool ModPlug = false, OwnFile = false;
  int64_t MissingSampleBytes = 0;
  int32_t CutCompressedSamples = 0;
  int32_t MissingPatterns = 0;
  int32_t UsedChannels = 0;
};

// Past the signature and the counts, what cannot be read is damage, said as such.
bool CutShort(TEngineTrack& song, const std::string& part) {
  return song.RefuseDamaged("IT", "cut short within " + part);
}

// An instrument of the layout before Impulse Tracker 2.0: one volume envelope, whose node list ends
// at the first node tick of 254 or 255.
void ITOldInstrumentToEngine(const TITOldInstrumentHeader& old, TEngineInstrument& instrument) {
  instrument.FadeOut = old.FadeOut * 64;
  instrument.GlobalVolume = 128;
  for (size_t k = 0; k < size_t(KeyboardKeys); ++k) {
    instrument.NoteMapper.Samples[k] = old.KeyboardSamples[k];
    const uint8_t note = old.KeyboardNotes[k];
    if (note < 128) instrument.NoteMapper.Notes[k] = uint8_t(note + 1);
    else if (note >= enNoteCut) instrument.NoteMapper.Notes[k] = note;  // IT's cut and off are the song's
  }
  TEngineEnvelope& envelope = instrument.VolumeEnvelope;
  envelope.Active = (old.EnvelopeFlags & 1) != 0;
  envelope.Loop = (old.EnvelopeFlags & 2) != 0;
  envelope.SustainLoop = (old.EnvelopeFlags & 4) != 0;
  envelope.LoopStart = old.LoopStart;
  envelope.LoopEnd = old.LoopEnd;
  envelope.SustainStart = old.SustainStart;
  envelope.SustainEnd = old.SustainEnd;
  // The node list ends at the first node whose tick is 254 or 255: the files of these versions
  // fill the unused nodes with 255.
  envelope.PointCount = 0;
  for (size_t n = 0; n < size_t(EnvelopeNodes); ++n) {
    if (old.NodeTicks[n] >= 254) {
      envelope.PointCount = uint16_t(n);
      break;
    }
    envelope.Positions[n] = old.NodeTicks[n];
    envelope.Values[n] = old.NodeValues[n];
  }
  instrument.NewNoteAction = old.NewNoteAction;
  instrument.DuplicateCheckType = old.DuplicateNoteCheck;
  instrument.Panning = 128;
  CheckEnvelopeLoops(instrument.VolumeEnvelope);
  CheckEnvelopeLoops(instrument.PanningEnvelope);
  CheckEnvelopeLoops(instrument.PitchEnvelope);
}

// The instruments at their offsets, in the new or the old layout by the tracker's version.
bool ReadITInstruments(TEngineTrack& song, const TITLoad& load, const std::vector<uint32_t>& offsets) {
  for (int32_t i = 1; i <= int32_t(offsets.size()); ++i) {
    const uint32_t offset = offsets[size_t(i - 1)];
    if (offset == 0) continue;
    std::array<uint8_t, TITInstrumentHeader::Size> b{};
    if (!SeekWithin(load.Stream, offset) || !ReadKavoRecord(load.Stream, b))
      return CutShort(song, "instrument " + std::to_string(i) + "'s header (at " + std::to_string(offset) + ")");
    if (!TITInstrumentHeader::Test(b))
      return song.RefuseDamaged("IT", "instrument " + std::to_string(i) + "'s header (at " + std::to_string(offset) +
                                          ") does not start with \"IMPI\"");
    if (!song.Instruments[size_t(i)]) song.Instruments[size_t(i)] = std::make_unique<TEngineInstrument>(i);
    TEngineInstrument& instrument = *song.Instruments[size_t(i)];
    instrument.Clear();
    const TITInstrumentHeader header = TITInstrumentHeader::Decode(b);
    instrument.Name = ITText(header.Name);
    instrument.FileName = ITText(header.FileName);
    if (load.Cwt >= 0x200) {
      if (!(header.MIDIProgram & 128) && header.MIDIChannel >= 1 && header.MIDIChannel <= 16)
        song.ModplugChunks = true;
      header.ToEngine(instrument);
    } else {
      ITOldInstrumentToEngine(TITOldInstrumentHeader::Decode(b), instrument);
    }
  }
  return true;
}

// The sample headers at their offsets and the data each points to (plain, IT compressed or 4-bit
// ADPCM); what a file cut short lacks is counted.
bool ReadITSamples(TEngineTrack& song, TITLoad& load, const std::vector<uint32_t>& offsets) {
  for (int32_t i = 1; i <= int32_t(offsets.size()); ++i) {
    const uint32_t offset = offsets[size_t(i - 1)];
    if (offset == 0) continue;
    std::array<uint8_t, TITSampleHeader::Size> record{};
    if (!SeekWithin(load.Stream, offset) || !ReadKavoRecord(load.Stream, record))
      return CutShort(song, "sample " + std::to_string(i) + "'s header (at " + std::to_string(offset) + ")");
    if (!TITSampleHeader::Test(record))
      return song.RefuseDamaged("IT", "sample " + std::to_string(i) + "'s header (at " + std::to_string(offset) +
                                          ") does not start with \"IMPS\"");
    const TITSampleHeader s = TITSampleHeader::Decode(record);
    if (!song.InstrumentMode) {
      if (!song.Instruments[size_t(i)]) song.Instruments[size_t(i)] = std::make_unique<TEngineInstrument>(i);
      song.Instruments[size_t(i)]->SampleClear();
    }
    if (!song.Samples[size_t(i)]) song.Samples[size_t(i)] = std::make_unique<TEngineSample>(i);
    TEngineSample& sample = *song.Samples[size_t(i)];
    sample.Clear();
    sample.Name = ITText(s.Name);
    sample.FileName = ITText(s.FileName);
    const uint32_t length = s.Length;
    const uint8_t sf = s.Flags, convert = s.Conversion;
    sample.Length = 0;
    s.ToEngine(sample);
    sample.BaseFrequency = s.C5Speed ? s.C5Speed : 8363;
    const uint32_t dataOffset = s.DataOffset;
    if ((sf & TITSampleHeader::HasData) && !(sf & TITSampleHeader::Compressed) && dataOffset != 0 &&
        length <= 0x7FFFFFFFu) {
      const int64_t stored = int64_t(length) * ((sf & TITSampleHeader::Bit16) ? 2 : 1) *
                             ((sf & TITSampleHeader::Stereo) && (load.Cmwt >= 0x214 || load.ModPlug) ? 2 : 1);
      const int64_t held = convert == TITSampleHeader::ADPCM ? 16 + (stored + 1) / 2 : stored;
      load.MissingSampleBytes += TEngineTrack::BytesPastEnd(dataOffset, held, load.Size);
    } else if ((sf & TITSampleHeader::HasData) && (sf & TITSampleHeader::Compressed) && load.Cwt >= 0x214 &&
               dataOffset != 0 && length >= 1 && length <= 0x7FFFFFFFu && int64_t(dataOffset) >= load.Size) {
      ++load.CutCompressedSamples;
    }
    if (dataOffset != 0 && int64_t(dataOffset) < load.Size && length >= 1 && length <= 0x7FFFFFFFu &&
        ((sf & TITSampleHeader::HasData) || load.ModPlug) && SeekWithin(load.Stream, dataOffset)) {
      const bool stereo = (sf & TITSampleHeader::Stereo) && (load.Cmwt >= 0x214 || load.ModPlug);
      const bool bit16 = (sf & TITSampleHeader::Bit16) != 0;
      const bool compressed = (sf & TITSampleHeader::Compressed) && load.Cwt >= 0x214;
      const bool it215 = load.Cmwt >= 0x215 && (convert & TITSampleHeader::Delta215);
      const bool isSigned = (convert & TITSampleHeader::Signed) != 0;
      // Byte counts above what a 32-bit size holds, or beyond the file, are cut to the file.
      const uint64_t bytes = uint64_t(length) * (bit16 ? 2 : 1) * (stereo ? 2 : 1);
      const uint32_t n = uint32_t(std::min<uint64_t>(bytes, uint64_t(load.Size)));
      const uint32_t frames = uint32_t(n / ((bit16 ? 2 : 1) * (stereo ? 2 : 1)));
      sample.Length = compressed ? length : frames;
      if (compressed) sample.Length = uint32_t(std::min<uint64_t>(length, uint64_t(load.Size) * 8));
      sample.Channels = stereo ? 2 : 1;
      sample.Bits = bit16 ? 16 : 8;
      if (compressed) {
        const uint64_t packedBytes = uint64_t(sample.Length) * (bit16 ? 2 : 1) * (stereo ? 2 : 1);
        if (sample.LeseITSamplePacked(load.Stream, uint32_t(packedBytes), it215, stereo, bit16))
          ++load.CutCompressedSamples;
      } else if (bit16) {
        sample.LesePCMSample16Bit(load.Stream, n, isSigned, stereo);
      } else if (convert == TITSampleHeader::ADPCM) {
        sample.Channels = 1;
        sample.LeseSample8BitADPCM4(load.Stream, sample.Length, isSigned, false);
      } else {
        sample.LesePCMSample8Bit(load.Stream, n, isSigned, stereo);
      }
    }
    if (sample.IstLeer()) {
      song.Samples[size_t(i)].reset();
    } else {
      sample.FrequenzZuTranspose();
    }
  }
  return true;
}

// One packed pattern: per row, channel bytes with a mask of what follows, each channel remembering
// its last mask and values; the highest channel the data names is kept in usedChannels.
void UnpackITPattern(const TEngineTrack& song, const std::vector<uint8_t>& packed, int32_t rows, int32_t trackChannels,
                     TEnginePattern& pattern, int32_t& usedChannels) {
  pattern.Vergroessern(rows, trackChannels);
  TEnginePatternNote empty{};
  empty.Panning = NoCellPanning;
  empty.Filter = NoCellFilter;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < trackChannels; ++c) pattern.SetzeNote(r, c, empty);
  std::array<uint8_t, 64> masks{};
  std::array<TEnginePatternNote, 64> previous{};
  size_t at = 0;
  int32_t row = 0;
  while (row < rows && at < packed.size()) {
    const uint8_t channelByte = packed[at++];
    if (channelByte == 0) {
      ++row;
      continue;
    }
    const int32_t c = (channelByte - 1) & 63;
    usedChannels = std::max(usedChannels, c + 1);
    if (channelByte & 128) {
      if (at >= packed.size()) break;
      masks[size_t(c)] = packed[at++];
    }
    const uint8_t mask = masks[size_t(c)];
    TEnginePatternNote cell = empty;
    TEnginePatternNote& last = previous[size_t(c)];
    auto next = [&]() -> uint8_t { return at < packed.size() ? packed[at++] : 0; };
    if (mask & 1) {
      uint8_t note = next();
      if (note < 128) note = uint8_t(note + 1);
      cell.Note = last.Note = note;
    }
    if (mask & 2) cell.Instrument = last.Instrument = next();
    if (mask & 4) {
      VolumeColumnFromIT(next(), cell.VolumeCommand, cell.Volume);
      last.VolumeCommand = cell.VolumeCommand;
      last.Volume = cell.Volume;
    }
    if (mask & 8) {
      const uint8_t command = next(), parameter = next();
      if (command != 0) {
        cell.Effect = command;
        cell.EffectParameter = parameter;
        song.KonvertiereS3MEffekt(cell, true);
        last.Effect = cell.Effect;
        last.EffectParameter = cell.EffectParameter;
      }
    }
    if (mask & 16) cell.Note = last.Note;
    if (mask & 32) cell.Instrument = last.Instrument;
    if (mask & 64) {
      cell.VolumeCommand = last.VolumeCommand;
      cell.Volume = last.Volume;
    }
    if (mask & 128) {
      cell.Effect = last.Effect;
      cell.EffectParameter = last.EffectParameter;
    }
    if (c < trackChannels) pattern.SetzeNote(row, c, cell);
  }
}

// The patterns at their offsets; one past the file's end, or whose data runs into the next, stays
// empty and is counted when the file is cut short.
void ReadITPatterns(TEngineTrack& song, TITLoad& load, const std::vector<uint32_t>& offsets) {
  const int32_t trackChannels = song.TrackChannelsCount;
  std::vector<uint8_t> packed;
  for (int32_t p = 0; p < int32_t(offsets.size()) && p < TrackSongPatterns; ++p) {
    TEnginePattern& pattern = *song.Patterns[size_t(p)];
    pattern.Clear();
    const uint32_t offset = offsets[size_t(p)];
    auto leaveEmpty = [&]() { pattern.Vergroessern(song.EditorSong ? 64 : 0, trackChannels); };
    std::array<uint8_t, 8> ph;
    if (offset == 0 || !SeekWithin(load.Stream, offset) || !ReadKavoRecord(load.Stream, ph)) {
      if (offset != 0) ++load.MissingPatterns;
      leaveEmpty();
      continue;
    }
    TKavoRecordReader patternHeader(ph);
    const uint16_t packedLength = patternHeader.U16(), rows = patternHeader.U16();
    const int64_t dataStart = int64_t(offset) + 8;
    const uint32_t nextOffset = p + 1 < int32_t(offsets.size()) ? offsets[size_t(p + 1)] : 0;
    const bool overlap = nextOffset != 0 && int64_t(nextOffset) < load.Size &&
                         int64_t(nextOffset) > int64_t(offset) && int64_t(nextOffset) < dataStart + packedLength;
    if (!((rows >= 1 || load.OwnFile) && rows <= 256) || dataStart + packedLength > load.Size || overlap) {
      if (dataStart + packedLength > load.Size) ++load.MissingPatterns;
      leaveEmpty();
      continue;
    }
    packed.assign(packedLength, 0);
    if (packedLength && load.Stream.Read(packed.data(), packedLength) != packedLength) {
      leaveEmpty();
      continue;
    }
    UnpackITPattern(song, packed, rows, trackChannels, pattern, load.UsedChannels);
  }
}

// A file cut short says once what it lacks: the patterns past its end, the sample bytes, the
// compressed samples it ends within.
void AddITCutShortNotice(TEngineTrack& song, const TITLoad& load) {
  std::string missingSamples;
  if (load.MissingSampleBytes > 0)
    missingSamples = TEngineTrack::ByteCountText(load.MissingSampleBytes) + " of sample data";
  if (load.CutCompressedSamples > 0)
    missingSamples += (missingSamples.empty() ? "" : " and ") + std::string("part of ") +
                      std::to_string(load.CutCompressedSamples) + " compressed sample" +
                      (load.CutCompressedSamples == 1 ? "" : "s");
  if (!missingSamples.empty()) missingSamples += " missing";
  if (load.MissingPatterns > 0)
    song.AddLoadNotice("IT file cut short: " + std::to_string(load.MissingPatterns) +
                       (load.MissingPatterns == 1 ? " pattern" : " patterns") + " past its end left empty" +
                       (missingSamples.empty() ? "" : ", " + missingSamples));
  else if (!missingSamples.empty())
    song.AddLoadNotice("IT file cut short: " + missingSamples + ", played as silence");
}

}  // namespace

bool TEngineTrack::LadeIT(TKavoStream& stream) {
  const int64_t size = stream.Size();
  std::array<uint8_t, TITFileHeader::Size> record{};
  stream.Seek(0);
  if (size < 256 || !ReadKavoRecord(stream, record)) {
    // Signed, but shorter than the header and the smallest file: cut short.
    stream.Seek(0);
    std::array<uint8_t, 4> tag{};
    if (stream.Read(tag.data(), 4) == 4 && TITFileHeader::Test(tag))
      return RefuseDamaged("IT", "cut short within its header (" + ByteCountText(size) + ")");
    return false;
  }
  if (!TITFileHeader::Test(record)) return false;
  const TITFileHeader h = TITFileHeader::Decode(record);
  const uint16_t ordNum = h.OrderCount, insNum = h.InstrumentCount, smpNum = h.SampleCount, patNum = h.PatternCount;
  if (insNum > 256 || smpNum > 256 || patNum > 240 || ordNum > 257)
    return RefuseDamaged("IT", "its header names " + std::to_string(ordNum) + " orders, " + std::to_string(insNum) +
                                   " instruments, " + std::to_string(smpNum) + " samples and " + std::to_string(patNum) +
                                   " patterns (at most 257, 256, 256 and 240)");
  const uint16_t cwt = h.CreatedWith, cmwt = h.CompatibleWith, flags = h.Flags, special = h.Special;
  const uint32_t reserved = h.Reserved;

  if (h.HighlightMinor) HighlightBeat = h.HighlightMinor;
  if (h.HighlightMajor) HighlightMeasure = h.HighlightMajor;
  const TITCreator creator{cwt, cmwt, reserved};
  ITCreatedWith = cwt;
  ITCompatibleWith = cmwt;
  ITCreatorTag = reserved;
  ITMadeByImpulseTracker = creator.MadeByImpulseTracker();
  const bool modPlugMixLevels = creator.ModPlugMixLevels();
  const bool modPlug = creator.ModPlug();
  ITPlayedAtScreamTrackerPeriods = creator.PlayedAtScreamTrackerPeriods((flags & ITFlagLinearSlides) != 0);
  InstrumentCount = insNum;
  SampleCount = smpNum;
  PatternCount = patNum;
  Stereo = (flags & ITFlagStereo) != 0;
  NullVolumeOptimization = (flags & ITFlagVolumeZeroMix) != 0;
  InstrumentMode = (flags & ITFlagInstruments) != 0;
  LinearSlides = (flags & ITFlagLinearSlides) != 0;
  OldEffects = (flags & ITFlagOldEffects) != 0;
  CompatibleMode = (flags & ITFlagCompatibleGxx) != 0;
  EmbeddedMIDIConfiguration = (flags & ITFlagEmbeddedMIDI) != 0;
  ExtendedFilterRange = (flags & ITFlagExtendedFilterRange) != 0;
  NullFilterOptimization = (flags & ITFlagNoFilterOptimization) == 0;
  OriginalImpulseTrackerFilter = creator.OriginalImpulseTrackerFilter();

  std::string name = h.SongName;
  std::replace(name.begin(), name.end(), '\0', ' ');
  Name = EngineFunctions::Trim(name);
  if (h.GlobalVolume) GlobalVolume = InitialGlobalVolume = std::min(h.GlobalVolume * 2, 256);
  MinimalBPM = 1;
  MaximalBPM = 255;
  MinimalBPMFraction = MaximalBPMFraction = 0;
  if (h.InitialSpeed) InitialSpeed = Speed = h.InitialSpeed;
  if (h.InitialTempo) InitialBPM = BPM = h.InitialTempo;
  InitialBPMFraction = BPMFraction = 0;
  InitialTempoRowsPerBeat = TempoRowsPerBeat = 0;
  MixingVolume = h.MixVolume;
  // Impulse Tracker sets the filter afresh at every note and leaves it out when the cut-off is at
  // its top and there is no resonance.
  InitialNoteResetsFilter = true;

  SetTrackChannels(64);
  int32_t channels = 0;
  for (int32_t c = 0; c < 64; ++c) {
    const uint8_t pan = h.ChannelPanning[size_t(c)];
    if (pan == 255) continue;
    TEngineChannelSettings& settings = ChannelSettings[size_t(c)];
    settings.Volume = h.ChannelVolume[size_t(c)];
    settings.Panning = 128;
    settings.Mute = (pan & 128) != 0;
    const uint8_t p = pan & 127;
    if (p <= 64) settings.Panning = p * 4u;
    settings.Surround = p == 100;
    // The count reaches the last used channel, so a disabled channel between used ones does not
    // push the trailing channels (and their pattern data) out of the song.
    channels = c + 1;
  }
  SetTrackChannels(std::max(channels, 1));

  const uint16_t messageLength = h.MessageLength;
  const uint32_t messageOffset = h.MessageOffset;
  const bool hasMessage = (special & ITSpecialMessage) && messageLength != 0 && int64_t(messageOffset) + messageLength < size;
  if (hasMessage) {
    const int64_t back = stream.Position();
    if (!SeekWithin(stream, messageOffset)) return CutShort(*this, "its song message");
    std::string text(messageLength, '\0');
    if (stream.Read(text.data(), messageLength) != messageLength) return CutShort(*this, "its song message");
    Message += text;
    stream.Seek(back);
  }

  TrackLength = ordNum > 0 ? ordNum - 1 : 0;
  LastOrderIndex = TrackLength;
  std::vector<uint8_t> orders(ordNum);
  if (ordNum && stream.Read(orders.data(), ordNum) != ordNum) return CutShort(*this, "its order list");
  PatternOrder.Clear();
  PatternOrder.KopierenVonByte(orders.data(), uint16_t(TrackLength));
  auto readOffsets = [&](int32_t count, std::vector<uint32_t>& out) {
    std::vector<uint8_t> raw(size_t(count) * 4);
    if (!ReadKavoRecord(stream, raw)) return false;
    TKavoRecordReader in(raw);
    out.resize(size_t(count));
    for (uint32_t& offset : out) offset = in.U32();
    return true;
  };
  std::vector<uint32_t> insOffsets, smpOffsets, patOffsets;
  if (!readOffsets(insNum, insOffsets) || !readOffsets(smpNum, smpOffsets) || !readOffsets(patNum, patOffsets))
    return CutShort(*this, "its tables of instrument, sample and pattern offsets");

  int64_t lowest = hasMessage ? int64_t(messageOffset) : size;
  for (const auto* table : {&insOffsets, &smpOffsets, &patOffsets})
    for (uint32_t o : *table)
      if (o) lowest = std::min<int64_t>(lowest, o);

  ITHistory.Clear();
  if (special & ITSpecialHistory) {
    std::array<uint8_t, 2> count;
    if (!ReadKavoRecord(stream, count)) return CutShort(*this, "its edit history");
    const int64_t bytes = int64_t(TKavoRecordReader(count).U16()) * 8;
    if (stream.Position() + bytes <= lowest && stream.Position() + bytes < size)
      ITHistory.AppendFrom(stream, int32_t(bytes));
  }
  if ((special & ITSpecialMIDIConfig) && cmwt >= 0x214) {
    std::vector<uint8_t> block(MIDIConfigSize);
    if (!ReadKavoRecord(stream, block)) return CutShort(*this, "its MIDI configuration");
    TKavoRecordReader in(block);
    auto readMacros = [&in](auto& macros) {
      for (TMIDIString& macro : macros) {
        const std::string text = in.FixedText(macro.size());
        std::copy(text.begin(), text.end(), macro.begin());
      }
    };
    readMacros(MIDIConfig.Global);
    readMacros(MIDIConfig.SFx);
    readMacros(MIDIConfig.Zxx);
  }
  const int64_t extensionPosition = stream.Position();
  bool ownFile = (cwt & 0xF000) == 0x6000;
  if (extensionPosition + 9 <= size) {
    uint8_t tag[4];
    stream.Read(tag, 4);
    ownFile = ownFile || std::memcmp(tag, "MODU", 4) == 0;
    stream.Seek(extensionPosition);
  }

  TITLoad load{stream, size, cwt, cmwt, modPlug, ownFile};
  if (!ReadITInstruments(*this, load, insOffsets)) return false;

  // A file cut short loads with what it holds and says so once: the sample bytes it lacks, the
  // compressed samples whose data it ends within (their packed size is known only from their
  // blocks), the patterns that lie past its end.
  if (!ReadITSamples(*this, load, smpOffsets)) return false;
  for (int32_t i = 1; i <= insNum; ++i)
    if (Instruments[size_t(i)] && Instruments[size_t(i)]->IstLeer(*this)) Instruments[size_t(i)].reset();

  ReadITPatterns(*this, load, patOffsets);
  stream.Seek(extensionPosition);
  try {
    ReadExtendedData(stream, false);
  } catch (const EEngineLoadBudgetExceeded&) {
    throw;  // the song as a whole is too large: the load is refused
  } catch (...) {
    // A damaged block does not undo the IT data already read.
  }
  stream.Seek(size);
  AddITCutShortNotice(*this, load);
  // A file holding this program's modular graph is a later tracker's to libopenmpt, which mixes it
  // at its own level (WrittenMixLevel).
  if (modPlugMixLevels && !ownFile) TrackerMixLevel = ModPlugMixLevel(load.UsedChannels);
  MinimalPeriod = 8;
  MaximalPeriod = 61440;
  TrackType = ettIT;
  EffectLetterSet = eelsS3MIT;
  return true;
}
