// FastTracker 2 XM modules: header, packed patterns, instruments with their 40-byte sample
// headers and the delta-coded sample data (8/16-bit, stereo as two planar halves, 4-bit ADPCM).
// Version 0x0104 files keep each instrument's sample data right after its headers; older files
// keep all instruments first, then the patterns, then all sample data.

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Samples/EngineSampleFile.h"
#include "Engine/EngineLoadBudget.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "Engine/Formats/XMRecords.h"

using namespace EngineSampleFile;
using namespace XMRecords;

namespace {

// The sample header size field, then the instrument body.
constexpr int32_t XMExtendedHeaderSize = 4 + int32_t(TXMInstrumentBody::Size);
constexpr int32_t XMMaxSampleNumber = 256;
constexpr uint32_t XMMaxSampleBytes = 16000000;

TEnginePatternNote EmptyCell() {
  TEnginePatternNote cell{};
  cell.Panning = NoCellPanning;
  cell.Filter = NoCellFilter;
  return cell;
}

// The envelope with FastTracker 2's own checks: the first point at tick 0, loop points beyond
// the 12 points switch their loop off.
void ReadXMEnvelope(TEngineEnvelope& envelope, const TXMEnvelope& record) {
  record.ToEngine(envelope);
  envelope.Positions[0] = 0;
  if (record.Sustain > 11) envelope.SustainLoop = false;
  if (envelope.LoopEnd < envelope.LoopStart || envelope.LoopEnd > 11) envelope.Loop = false;
}


// The header's song settings, its order list and its channel count, into the song.
void ApplyXMHeader(TEngineTrack& song, const TXMFileHeader& header, uint16_t songLength) {
  const uint16_t flags = header.Flags;
  song.Name = EngineFunctions::TrimRight(EngineFunctions::TrimPadded(HeaderText(header.SongName)));
  song.TrackLength = songLength;
  song.LastOrderIndex = songLength;
  song.RestartPosition = header.RestartPosition;
  song.SetTrackChannels(std::max<int32_t>(header.Channels, 1));
  song.PatternCount = header.PatternCount;
  song.InstrumentCount = header.InstrumentCount;
  song.Stereo = song.InstrumentMode = song.CompatibleMode = true;
  song.LinearSlides = (flags & XMFlagLinearSlides) != 0;
  song.ExtendedFilterRange = (flags & XMFlagExtendedFilterRange) != 0;
  song.NullFilterOptimization = (flags & XMFlagNoFilterOptimization) == 0;
  // FastTracker 2 songs use 32..255 BPM; narrower limits would change their tempo.
  song.SetLoadTempo(header.Speed < 1 ? 6 : std::min<int32_t>(header.Speed, 31),
                    std::clamp<int32_t>(header.Tempo, 32, 255), 0);
  song.GlobalVolume = song.InitialGlobalVolume = 256;
  song.MixingVolume = 48;
  for (auto& settings : song.ChannelSettings) settings.Panning = 128;
  song.PatternOrder.Clear();
  song.PatternOrder.KopierenVonByte(header.Orders.data(), songLength);
}

// One pattern's packed cells into the pattern. Cells stop where the packed data ends; missing cells
// stay empty.
void UnpackXMPattern(const TEngineTrack& song, const std::vector<uint8_t>& packed, int32_t rows, int32_t channels,
                     bool nitroTracker, TEnginePattern& pattern) {
  size_t at = 0;
  auto next = [&]() -> uint8_t { return at < packed.size() ? packed[at++] : 0; };
  for (int32_t r = 0; r < rows && at < packed.size(); ++r) {
    for (int32_t c = 0; c < channels && at < packed.size(); ++c) {
      TEnginePatternNote cell = EmptyCell();
      uint8_t note = 0, instrument = 0, volume = 0, effect = 0, parameter = 0;
      const uint8_t first = next();
      if (first & 0x80) {
        if (first & 1) note = next();
        if (first & 2) instrument = next();
        if (first & 4) volume = next();
        if (first & 8) effect = next();
        if (first & 16) parameter = next();
      } else {
        note = first;
        instrument = next();
        volume = next();
        effect = next();
        parameter = next();
      }
      // The key-off is one whether the cell is packed or full, as Fast Tracker 2 plays it.
      if (note == KeyOffNote) note = enNoteOff;
      else if (note >= 1 && note <= 96) note = uint8_t(note + 12);
      cell.Note = note;
      cell.Effect = effect;
      cell.EffectParameter = parameter;
      if (effect != 0 || parameter != 0) song.KonvertiereMODEffekt(cell, true);
      if (instrument == 255) instrument = 0;
      if (nitroTracker && (note == 0 || note > 120)) instrument = 0;
      cell.Instrument = instrument;
      VolumeColumnFromXM(volume, cell.VolumeCommand, cell.Volume);
      pattern.SetzeNote(r, c, cell);
    }
  }
}

// The steps of reading an XM file after its header, with what they share: the header's counts,
// and what they note about a file cut short or samples cut to the longest this program loads.
struct TXMReader {
  TEngineTrack& Song;
  TKavoStream& Stream;
  uint16_t Version = 0;
  bool NitroTracker = false;
  int32_t Channels = 0, PatternCount = 0, InstrumentCount = 0;

  // Where a file cut short ends (the first part it ends within), and the sample bytes it lacks: the
  // song loads with what is there, and says so once.
  std::string EndsWithin{};
  int64_t MissingSampleBytes = 0;
  std::array<bool, XMMaxSampleNumber + 1> ADPCM{};
  // Each sample's data length as the file stores it (in bytes, before any cut): the data of a cut
  // sample is stepped over to its end, so that what follows it is read where it is.
  std::array<uint32_t, XMMaxSampleNumber + 1> FileBytes{};
  // The first sample longer than the song keeps, its length, and how many are.
  int32_t FirstCut = 0, CutCount = 0;
  uint32_t FirstCutBytes = 0;
  std::vector<std::vector<int32_t>> InstrumentSamples{};
  int32_t SampleNumber = 0;
  int32_t InstrumentRead = 0;  // the instrument being read: a refusal names it

  bool OldLayout() const { return Version <= 0x0103; }
  void NoteEndsWithin(const std::string& part) {
    if (EndsWithin.empty()) EndsWithin = part;
  }
  std::string InstrumentPart(int32_t i) const {
    return "instrument " + std::to_string(i) + " of " + std::to_string(InstrumentCount);
  }

  void ReadXMSampleData(int32_t number, uint32_t byteLength);
  bool ReadXMPatterns();
  bool ReadXMSampleHeaders(int32_t count, const TXMInstrumentBody& ext, std::vector<std::pair<int32_t, uint32_t>>& own);
  bool ReadXMInstruments();
  bool ReadXMSamples();
  void AddXMLoadNotices();
};

void TXMReader::ReadXMSampleData(int32_t number, uint32_t byteLength) {
  if (number < 1 || number > XMMaxSampleNumber || !Song.Samples[size_t(number)]) return;
  TEngineSample& sample = *Song.Samples[size_t(number)];
  const bool stereo = sample.Channels == 2;
  const auto storedBytes = [&](uint32_t bytes) {
    return ADPCM[size_t(number)] ? 16 + (int64_t(bytes) + 1) / 2 : int64_t(bytes);
  };
  const int64_t stored = storedBytes(byteLength);
  const int64_t missing = std::max<int64_t>(stored - std::max<int64_t>(Stream.Size() - Stream.Position(), 0), 0);
  if (missing > 0) NoteEndsWithin("the data of sample " + std::to_string(number));
  MissingSampleBytes += missing;
  const int64_t start = Stream.Position();
  const uint32_t whole = std::max(FileBytes[size_t(number)], byteLength);
  // A stereo sample keeps its channels one after the other: a cut one keeps the start of each.
  TKavoStream halves;
  TKavoStream* source = &Stream;
  if (whole > byteLength && stereo) {
    const int32_t keep = int32_t(byteLength / 2);
    halves.AppendFrom(Stream, keep);
    if (SeekWithin(Stream, start + whole / 2)) halves.AppendFrom(Stream, keep);
    halves.Seek(0);
    source = &halves;
  }
  if (ADPCM[size_t(number)]) {
    sample.LeseSample8BitADPCM4(*source, byteLength, true, false);
  } else if (sample.Bits == 16) {
    sample.LesePCMDeltaSample16Bit(*source, byteLength, stereo);
    sample.Length /= 2;
    sample.LoopStart /= 2;
    sample.LoopEnd /= 2;
  } else {
    sample.LesePCMDeltaSample8Bit(*source, byteLength, stereo);
  }
  if (whole > byteLength && !SeekWithin(Stream, start + storedBytes(whole))) Stream.Seek(Stream.Size());
  if (stereo) {
    sample.Length /= 2;
    sample.LoopStart /= 2;
    sample.LoopEnd /= 2;
  }
}

bool TXMReader::ReadXMPatterns() {
  const int32_t cellChannels = std::max(Channels, 1);
  std::vector<uint8_t> packed;
  for (int32_t p = 0; p < PatternCount; ++p) {
    std::array<uint8_t, 9> ph{};
    // A short header keeps what it has; the rest of it reads as 0.
    const int32_t headerSize = int32_t(TXMPatternHeader::Size(Version));
    if (Stream.Read(ph.data(), headerSize) != headerSize)
      NoteEndsWithin("pattern " + std::to_string(p) + " of " + std::to_string(PatternCount));
    const TXMPatternHeader patternHeader = TXMPatternHeader::Decode(ph, Version);
    const int32_t rows = patternHeader.Rows;
    const uint16_t packedSize = patternHeader.PackedSize;
    packed.assign(packedSize, 0);
    const int32_t got = packedSize ? std::max(Stream.Read(packed.data(), packedSize), 0) : 0;
    if (got < packedSize) NoteEndsWithin("pattern " + std::to_string(p) + " of " + std::to_string(PatternCount));
    packed.resize(size_t(got));
    if (p >= TrackSongPatterns) continue;
    if (!Song.Patterns[size_t(p)]) continue;
    TEnginePattern& pattern = *Song.Patterns[size_t(p)];
    pattern.Clear();
    if (rows == 0 || rows > 256) {
      pattern.Vergroessern(Song.EditorSong ? 64 : 0, cellChannels);
      continue;
    }
    pattern.Vergroessern(rows, cellChannels);
    UnpackXMPattern(Song, packed, rows, Channels, NitroTracker, pattern);
  }
  return true;
}

// One instrument's sample headers, each into the next sample slot; `own` lists the slots filled
// with their lengths in bytes.
bool TXMReader::ReadXMSampleHeaders(int32_t count, const TXMInstrumentBody& ext,
                                    std::vector<std::pair<int32_t, uint32_t>>& own) {
  for (int32_t s = 0; s < count; ++s) {
    std::array<uint8_t, TXMSampleHeader::Size> sampleBytes;
    if (!ReadKavoRecord(Stream, sampleBytes)) return false;
    if (SampleNumber > XMMaxSampleNumber) break;
    const TXMSampleHeader h = TXMSampleHeader::Decode(sampleBytes);
    const uint32_t byteLength = h.Length;
    uint32_t length = std::min(byteLength, XMMaxSampleBytes);
    if (length < byteLength && CutCount++ == 0) {
      FirstCut = SampleNumber;
      FirstCutBytes = byteLength;
    }
    const uint32_t loopStart = h.LoopStart;
    uint32_t loopEnd = uint32_t(std::min<uint64_t>(uint64_t(loopStart) + h.LoopLength, 0xFFFFFFFFu));
    uint8_t type = h.Type;
    if (loopEnd >= length) loopEnd = length;
    if (loopStart >= length || loopStart >= loopEnd) type &= uint8_t(~3);
    if (!Song.Samples[size_t(SampleNumber)])
      Song.Samples[size_t(SampleNumber)] = std::make_unique<TEngineSample>(SampleNumber);
    TEngineSample& sample = *Song.Samples[size_t(SampleNumber)];
    sample.Clear();
    sample.PanningActive = true;
    sample.GlobalVolume = 64;
    sample.Name = EngineFunctions::TrimRight(EngineFunctions::TrimPadded(HeaderText(h.Name)));
    sample.Length = length;
    sample.LoopStart = loopStart;
    sample.LoopEnd = loopEnd;
    sample.Volume = h.Volume > 63 ? 256 : uint16_t(h.Volume * 4);
    sample.FineTune = h.FineTune;
    sample.Transpose = h.RelativeNote;
    sample.Panning = h.Panning;
    sample.VibratoWaveform = ext.VibratoType;
    // The record's rate is the vibrato speed; the song keeps the sweep as the sample's rate.
    sample.VibratoSpeed = ext.VibratoRate;
    sample.VibratoDepth = ext.VibratoDepth;
    sample.VibratoRate = ext.VibratoSweep;
    ADPCM[size_t(SampleNumber)] = h.Reserved == TXMSampleHeader::ADPCMMark && (type & 0x30) == 0;
    sample.Loop = (type & 3) != 0;
    sample.PingPongLoop = (type & 2) != 0;
    sample.Bits = (type & 0x10) ? 16 : 8;
    sample.Channels = (type & 0x20) ? 2 : 1;
    sample.TransposeZuFrequenz();
    FileBytes[size_t(SampleNumber)] = byteLength;
    own.emplace_back(SampleNumber, length);
    ++SampleNumber;
  }
  return true;
}

bool TXMReader::ReadXMInstruments() {
  for (int32_t i = 1; i <= InstrumentCount; ++i) {
    InstrumentRead = i;
    const int64_t start = Stream.Position();
    std::array<uint8_t, TXMInstrumentHead::Size> headBytes;
    // Files cut off after their last complete instrument (a header count larger than what
    // follows) keep the instruments they hold instead of losing the whole song.
    if (!ReadKavoRecord(Stream, headBytes)) {
      NoteEndsWithin(InstrumentPart(i));
      break;
    }
    const TXMInstrumentHead head = TXMInstrumentHead::Decode(headBytes);
    const uint32_t headerSize = head.HeaderSize;
    if (!Song.Instruments[size_t(i)]) Song.Instruments[size_t(i)] = std::make_unique<TEngineInstrument>(i);
    TEngineInstrument& instrument = *Song.Instruments[size_t(i)];
    instrument.Clear();
    instrument.FileName.clear();
    instrument.Name = EngineFunctions::TrimRight(EngineFunctions::TrimPadded(HeaderText(head.Name)));
    instrument.NewNoteAction = 0;
    instrument.DuplicateCheckType = 0;
    instrument.DuplicateNoteAction = 0;
    instrument.FilterCutoff = 0;
    instrument.FilterResonance = 0;
    instrument.Panning = 255;
    instrument.PanningEnvelope.Center = 60;
    const uint16_t count = head.SampleCount;
    if (count == 0) {
      if (!SeekWithin(Stream, start + int64_t(headerSize))) NoteEndsWithin(InstrumentPart(i));
      if (instrument.Name.empty()) Song.Instruments[size_t(i)].reset();
      continue;
    }
    std::array<uint8_t, XMExtendedHeaderSize> extBytes;
    if (!ReadKavoRecord(Stream, extBytes)) return false;
    TKavoRecordReader extReader(extBytes);
    extReader.Skip(4);  // the sample header size: always 40
    const TXMInstrumentBody ext = TXMInstrumentBody::Decode(extReader);
    std::array<uint8_t, TXMInstrumentMIDI::Size> midiBytes{};
    int64_t remaining = int64_t(headerSize) - int64_t(TXMInstrumentHead::Size + XMExtendedHeaderSize);
    if (remaining > 0) {
      const int32_t part = int32_t(std::min<int64_t>(remaining, int64_t(midiBytes.size())));
      if (!ReadKavoRecord(Stream, std::span(midiBytes).first(size_t(part)))) return false;
      remaining -= part;
    }
    if (remaining > 0 && !SeekWithin(Stream, Stream.Position() + remaining)) return false;
    const TXMInstrumentMIDI midi = TXMInstrumentMIDI::Decode(midiBytes);
    instrument.FadeOut = ext.FadeOut;
    if (midi.Enabled == 1) {
      instrument.MIDIChannel = uint8_t(midi.Channel + 1);
      instrument.MIDIProgram = uint8_t(midi.Program);
      instrument.PitchRangeSemitones = uint8_t(midi.PitchWheelRange);
      instrument.PitchRangeCents = 0;
      Song.ModplugChunks = true;
    }
    if (SampleNumber == 0) SampleNumber = 1;
    for (int k = 0; k < 96; ++k) {
      instrument.NoteMapper.Notes[size_t(k + 12)] = uint8_t(k + 13);
      instrument.NoteMapper.Samples[size_t(k + 12)] = uint16_t(SampleNumber + ext.Keymap[size_t(k)]);
    }
    ReadXMEnvelope(instrument.VolumeEnvelope, ext.Volume);
    ReadXMEnvelope(instrument.PanningEnvelope, ext.Panning);

    std::vector<std::pair<int32_t, uint32_t>> own;  // sample number, byte length
    if (!ReadXMSampleHeaders(count, ext, own)) return false;
    if (!OldLayout()) {
      for (const auto& [number, bytes] : own) ReadXMSampleData(number, bytes);
    } else {
      InstrumentSamples[size_t(i)].clear();
      for (const auto& [number, bytes] : own) InstrumentSamples[size_t(i)].push_back(number);
    }
  }
  Song.SampleCount = SampleNumber;
  return true;
}

// Files of the old layout keep all sample data after the patterns, instrument by instrument.
bool TXMReader::ReadXMSamples() {
  if (!OldLayout()) return true;
  for (int32_t i = 1; i <= InstrumentCount; ++i) {
    for (int32_t number : InstrumentSamples[size_t(i)]) {
      if (number > XMMaxSampleNumber) break;
      if (!Song.Samples[size_t(number)]) continue;
      // The header's length was kept in bytes until the data is read.
      ReadXMSampleData(number, Song.Samples[size_t(number)]->Length);
    }
  }
  return true;
}

void TXMReader::AddXMLoadNotices() {
  if (CutCount > 0) {
    Song.LoadCut = true;
    Song.AddLoadNotice("XM sample " + std::to_string(FirstCut) + " cut to " +
                       TEngineTrack::ByteCountText(XMMaxSampleBytes) + " of its " +
                       TEngineTrack::ByteCountText(FirstCutBytes) + " (the longest sample this program loads)" +
                       (CutCount > 1 ? "; " + std::to_string(CutCount) + " samples are cut so" : ""));
  }
  if (!EndsWithin.empty())
    Song.AddLoadNotice("XM file cut short: the file ends within " + EndsWithin +
                       (MissingSampleBytes > 0 ? "; " + TEngineTrack::ByteCountText(MissingSampleBytes) +
                                                     " of sample data missing, played as silence"
                                               : "; what follows is missing"));
}

// Fast Tracker 2 keeps the header of a sample without data: a note its instrument maps onto it
// sounds nothing but takes the header's default volume and panning. Such a sample stays; every
// other empty slot is freed.
void FreeEmptyXMSlots(TEngineTrack& song) {
  std::array<bool, 256> mapped{};
  for (size_t i = 1; i <= 255; ++i) {
    if (!song.Instruments[i]) continue;
    if (song.Instruments[i]->IstLeer(song)) {
      song.Instruments[i].reset();
      continue;
    }
    for (const uint16_t number : song.Instruments[i]->NoteMapper.Samples)
      if (number >= 1 && number <= 255) mapped[number] = true;
  }
  for (size_t i = 1; i <= 255; ++i)
    if (song.Samples[i] && !mapped[i] && song.Samples[i]->IstLeer()) song.Samples[i].reset();
}

}  // namespace

bool TEngineTrack::LadeXM(TKavoStream& stream) {
  Clear();
  std::array<uint8_t, TXMFileHeader::Size> record{};
  stream.Seek(0);
  if (!ReadKavoRecord(stream, record)) {
    Clear();
    // Signed, but shorter than the header: cut short.
    std::array<uint8_t, 17> tag{};
    stream.Seek(0);
    if (stream.Read(tag.data(), int32_t(tag.size())) == int32_t(tag.size()) && TXMFileHeader::Test(tag))
      return RefuseDamaged("XM", "cut short within its header (" + ByteCountText(stream.Size()) + " of its " +
                                     ByteCountText(int64_t(TXMFileHeader::Size)) + ")");
    return false;
  }
  const TXMFileHeader header = TXMFileHeader::Decode(record);
  if (!TXMFileHeader::Test(record)) {
    Clear();
    return false;
  }
  if (header.Channels > 256 || header.InstrumentCount > 256) {
    Clear();
    return RefuseDamaged("XM", "its header names " + std::to_string(header.Channels) + " channels and " +
                                   std::to_string(header.InstrumentCount) + " instruments (at most 256 of each)");
  }
  ApplyXMHeader(*this, header, std::min<uint16_t>(header.SongLength, 256));

  if (!SeekWithin(stream, 60 + int64_t(header.HeaderSize))) stream.Seek(stream.Size());

  TXMReader reader{*this, stream};
  reader.Version = header.Version;
  reader.NitroTracker = header.TrackerName.starts_with(std::string_view("NitroTracker\0", 13));
  reader.Channels = header.Channels;
  reader.PatternCount = header.PatternCount;
  reader.InstrumentCount = header.InstrumentCount;
  reader.InstrumentSamples.resize(size_t(reader.InstrumentCount) + 1);

  bool ok;
  if (reader.OldLayout()) {
    ok = reader.ReadXMInstruments() && reader.ReadXMPatterns() && reader.ReadXMSamples();
  } else {
    ok = reader.ReadXMPatterns() && reader.ReadXMInstruments();
  }
  if (!ok) {
    Clear();
    return RefuseDamaged("XM", "cut short within " + reader.InstrumentPart(reader.InstrumentRead) +
                                   " (its header or its sample headers)");
  }
  reader.AddXMLoadNotices();
  try {
    ReadExtendedData(stream, true);
  } catch (const EEngineLoadBudgetExceeded&) {
    throw;  // the song as a whole is too large: the load is refused
  } catch (...) {
    // A damaged block does not undo the XM data already read.
  }
  FreeEmptyXMSlots(*this);
  MinimalPeriod = 27;
  MaximalPeriod = 54784;
  TrackType = ettXM;
  EffectLetterSet = eelsMODXM;
  return true;
}
