// Scream Tracker 3 S3M modules: header, order list, parapointer tables, the default-panning
// table, "SCRS" sample headers, packed patterns and the sample data.

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Samples/EngineSampleFile.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "Engine/Formats/S3MRecords.h"

using namespace EngineSampleFile;
using namespace S3MRecords;

namespace {

// The most bytes a packed pattern can take: per row its end byte, and per channel a flags byte, note
// and instrument, volume, effect and parameter.
constexpr size_t MostPackedS3MPatternBytes = 64 * (1 + 32 * 6);

// An AdLib instrument record ("SCRI"): type 2 melodic, 3..7 the drums bass drum, snare, tom tom,
// cymbal and hi-hat; its 12 register bytes are the operator pair in the song's own order. A name
// beginning with "GM" or "GP" also names a MIDI program and, after "%", a MIDI bank.
void ReadS3MAdlibInstrument(TEngineTrack& song, TEngineInstrument& instrument, TEngineSample& sample,
                            const TS3MSampleHeader& h) {
  song.InstrumentMode = true;
  song.InstrumentCount = song.SampleCount;
  instrument.Name = sample.Name;
  instrument.FileName = sample.FileName;
  instrument.OPL3Instrument = true;
  for (size_t b = 0; b < 12; ++b) instrument.OPL3Data.Registers[b] = h.AdlibRegisters[b];
  const bool melody = h.Type == TS3MSampleHeader::TypeAdlibMelody;
  instrument.OPL3VoiceMode = melody ? 0 : 2;
  instrument.OPL3RhythmDrum = melody ? 0 : uint8_t(h.Type - TS3MSampleHeader::TypeAdlibBassDrum);
  instrument.OPL3Volume = std::min<uint8_t>(h.Volume, 64);
  if (sample.Name.size() >= 2 && sample.Name[0] == 'G' && (sample.Name[1] == 'M' || sample.Name[1] == 'P')) {
    instrument.MIDIChannel = 0;
    int32_t program = 0;
    int32_t bank = 0;
    bool inBank = false;
    for (size_t c = 2; c < sample.Name.size() && sample.Name[c] != ':'; ++c) {
      const char ch = sample.Name[c];
      if (ch == '%') {
        inBank = true;
      } else if (ch >= '0' && ch <= '9') {
        int32_t& target = inBank ? bank : program;
        target = std::min(target * 10 + (ch - '0'), 0xFFFF);
      }
    }
    instrument.MIDIProgram = uint8_t(std::min(program, 255));
    instrument.MIDIBank = uint16_t(std::min(bank, 0x3FFF));
  }
  uint32_t frequency = h.C2Speed & 0xFFFF;
  if (frequency == 0) frequency = 8363;
  sample.BaseFrequency = std::max<uint32_t>(frequency, 1024);
  sample.FrequenzZuTranspose();
  instrument.OPL3TuningValues[10] = int32_t(sample.BaseFrequency);  // the OPL tuning rate
}

}  // namespace

bool TEngineTrack::LadeS3M(TKavoStream& stream) {
  using EngineFunctions::TrimPadded;
  using EngineFunctions::TrimRight;

  Clear();
  std::array<uint8_t, TS3MFileHeader::Size> record{};
  stream.Seek(0);
  if (!ReadKavoRecord(stream, record)) {
    // Signed, but shorter than the header: cut short.
    stream.Seek(0);
    const int32_t got = std::max(stream.Read(record.data(), int32_t(record.size())), 0);
    if (!TS3MFileHeader::Test(std::span<const uint8_t>(record.data(), size_t(got))) || FormatSignedAtStart(stream) != nullptr)
      return false;
    return RefuseDamaged("S3M", "cut short within its header (" + ByteCountText(got) + " of its " +
                                    ByteCountText(int64_t(TS3MFileHeader::Size)) + ")");
  }
  const TS3MFileHeader header = TS3MFileHeader::Decode(record);
  const int32_t orderCount = header.OrderCount;
  const int32_t fileInstruments = header.InstrumentCount;
  const int32_t filePatterns = header.PatternCount;
  if (!TS3MFileHeader::Test(record)) return false;
  // The signature names the format: what follows is damage, said as such, unless the file starts
  // with another format's signature (that format's reader says what is wrong with it).
  const bool signedAsS3M = FormatSignedAtStart(stream) == nullptr;
  const auto refuseSigned = [&](const std::string& damage) {
    Clear();
    return signedAsS3M ? RefuseDamaged("S3M", damage) : false;
  };
  if (header.FileType != TS3MFileHeader::S3MType)
    return refuseSigned("its header gives the file type " + std::to_string(header.FileType) + ", not " +
                        std::to_string(TS3MFileHeader::S3MType) + " (a module)");
  if (orderCount > 256 || fileInstruments > 256 || filePatterns >= 241)
    return refuseSigned("its header names " + std::to_string(orderCount) + " orders, " +
                                    std::to_string(fileInstruments) + " instruments and " + std::to_string(filePatterns) +
                                    " patterns (at most 256, 256 and 240)");

  const uint16_t flags = header.Flags;
  const uint16_t version = header.CreatedWith;
  const bool signedSamples = header.SampleFormat == 1;

  TrackLength = std::max(orderCount, 1);
  LastOrderIndex = orderCount;
  InstrumentCount = 0;
  SampleCount = fileInstruments;
  PatternCount = filePatterns;
  Name = TrimRight(TrimPadded(HeaderText(header.SongName)));
  RestartPosition = 0;
  SetLoadTempo((header.InitialSpeed == 0 || header.InitialSpeed == 255) ? 6 : header.InitialSpeed,
               header.InitialTempo <= 32 ? 125 : header.InitialTempo, 0);
  InitialGlobalVolume = std::min<int32_t>(header.GlobalVolume, 64) * 4;
  if (InitialGlobalVolume == 0 && version < TS3MFileHeader::TrackerST3_20) InitialGlobalVolume = 256;
  GlobalVolume = InitialGlobalVolume;

  SetTrackChannels(32);
  int32_t channels = 4;
  bool anyEnabled = false;
  for (int32_t c = 0; c < 32; ++c) {
    TEngineChannelSettings& settings = ChannelSettings[size_t(c)];
    const uint8_t byte = header.ChannelSettings[size_t(c)];
    settings.Panning = 128;
    settings.Volume = 64;
    settings.Mute = settings.Disable = true;
    if ((byte & TS3MFileHeader::ChannelOff) == 0) {
      settings.Mute = settings.Disable = false;
      channels = c + 1;
      anyEnabled = true;
    }
    const uint8_t kind = byte & ~TS3MFileHeader::ChannelOff;
    if (kind <= TS3MFileHeader::ChannelLeftLast) settings.Panning = S3MLeftChannelPanning;
    else if (kind <= TS3MFileHeader::ChannelRightLast) settings.Panning = S3MRightChannelPanning;
    else if (kind <= TS3MFileHeader::ChannelAdlibLast)  // AdLib channels A1..: chip voice 0..
      settings.OPL3Voice = uint8_t(kind - TS3MFileHeader::ChannelAdlibFirst + 1);
  }
  if (!anyEnabled) channels = 4;
  SetTrackChannels(channels);

  OldEffects = true;
  Stereo = (header.MasterVolume & 0x80) != 0;
  NullVolumeOptimization = (flags & S3MFlagVolumeZeroOptimization) != 0;
  AmigaLimits = (flags & S3MFlagAmigaLimits) != 0;
  FastVolumeSlides = version < TS3MFileHeader::TrackerST3_20 || (flags & S3MFlagFastVolumeSlides) != 0;

  std::vector<uint8_t> orders(size_t(TrackLength), 255);
  if (stream.Read(orders.data(), TrackLength) != TrackLength) return refuseSigned("cut short within its order list");
  PatternOrder.Clear();
  PatternOrder.KopierenVonByte(orders.data(), uint16_t(TrackLength));
  if (orderCount & 1) {
    uint8_t pad = 0;
    const int64_t at = stream.Position();
    if (stream.Read(&pad, 1) != 1 || pad != 255) stream.Seek(at);
  }

  std::vector<uint8_t> pointers(size_t(fileInstruments + filePatterns) * 2);
  if (!pointers.empty() && stream.Read(pointers.data(), int32_t(pointers.size())) != int32_t(pointers.size()))
    return refuseSigned("cut short within its table of instrument and pattern positions");
  const TKavoRecordReader pointerTable(pointers);
  auto instrumentPointer = [&](int32_t i) { return int64_t(pointerTable.U16At(size_t(i - 1) * 2)) * 16; };
  auto patternPointer = [&](int32_t p) { return int64_t(pointerTable.U16At(size_t(fileInstruments + p) * 2)) * 16; };

  if (header.DefaultPanning == S3MPanningTablePresent) {
    std::array<uint8_t, 32> pan;
    if (!ReadKavoRecord(stream, pan)) return refuseSigned("cut short within its panning table");
    for (int32_t c = 0; c < std::min(channels, 32); ++c)
      if (pan[size_t(c)] & S3MPanningEntrySet) ChannelSettings[size_t(c)].Panning = S3MStepPanning(pan[size_t(c)]);
  }

  bool savedForGUS = false;
  std::vector<int64_t> dataOffset(size_t(fileInstruments) + 1, 0);
  std::vector<bool> adpcm(size_t(fileInstruments) + 1, false);
  for (int32_t i = 1; i <= fileInstruments; ++i) {
    const int64_t at = instrumentPointer(i);
    if (at == 0) continue;
    std::array<uint8_t, TS3MSampleHeader::Size> sampleBytes;
    stream.Seek(at);
    if (!ReadKavoRecord(stream, sampleBytes))
      return refuseSigned("the header of instrument " + std::to_string(i) + " of " + std::to_string(fileInstruments) + " (at " +
                    std::to_string(at) + ") runs past the end of the file (" + ByteCountText(stream.Size()) + ")");
    if (!TS3MSampleHeader::IsSample(sampleBytes) && !TS3MSampleHeader::IsAdlib(sampleBytes)) continue;
    const TS3MSampleHeader h = TS3MSampleHeader::Decode(sampleBytes);
    if (!Samples[size_t(i)]) Samples[size_t(i)] = std::make_unique<TEngineSample>(i);
    if (!Instruments[size_t(i)]) Instruments[size_t(i)] = std::make_unique<TEngineInstrument>(i);
    TEngineSample& sample = *Samples[size_t(i)];
    TEngineInstrument& instrument = *Instruments[size_t(i)];
    instrument.Clear();
    sample.Clear();
    sample.Name = TrimRight(TrimPadded(HeaderText(h.Name)));
    sample.FileName = TrimRight(TrimPadded(HeaderText(h.FileName)));
    if (h.Type >= TS3MSampleHeader::TypeAdlibMelody && h.Type <= TS3MSampleHeader::TypeAdlibLast) {
      ReadS3MAdlibInstrument(*this, instrument, sample, h);
      continue;
    }
    if (h.Type != TS3MSampleHeader::TypeSample) continue;  // other types: the names only
    if ((version >> 12) == 1 && h.GUSAddress > 1) savedForGUS = true;
    sample.Length = h.Length;
    if (sample.Length != 0) {
      instrument.SampleClear();
      instrument.Name = sample.Name;
      instrument.FileName = sample.FileName;
    }
    sample.LoopStart = h.LoopStart;
    sample.LoopEnd = h.LoopEnd;
    sample.Volume = uint16_t(h.Volume * 4);
    sample.GlobalVolume = 64;
    sample.Loop = (h.Flags & TS3MSampleHeader::FlagLoop) != 0;
    sample.Bits = (h.Flags & TS3MSampleHeader::FlagBit16) ? 16 : 8;
    sample.Channels = (h.Flags & TS3MSampleHeader::FlagStereo) ? 2 : 1;
    adpcm[size_t(i)] =
        h.Pack == TS3MSampleHeader::PackADPCM && (h.Flags & (TS3MSampleHeader::FlagStereo | TS3MSampleHeader::FlagBit16)) == 0;
    uint32_t frequency = h.C2Speed;
    if (frequency == 0) frequency = 8363;
    sample.BaseFrequency = std::max<uint32_t>(frequency, 1024);
    sample.Panning = 128;
    dataOffset[size_t(i)] = h.DataOffset();
    sample.FrequenzZuTranspose();
  }

  // The mix level as Scream Tracker sets it. The master volume is the Sound Blaster's mix, 16 at
  // the least (0: not set, the default 48), and a mono mix plays at 8/11 of the stereo one's level
  // (taken at the stereo one's, a mono song came out 2.8 dB louder and clipped). A Gravis
  // UltraSound mixes in hardware at one level, which the master volume does not change: a song
  // that Scream Tracker saved with one (its sample headers hold the card's memory addresses) plays
  // at the default level, mono or stereo.
  const int32_t masterVolume = header.MasterVolume & 0x7F;
  MixingVolume = savedForGUS || masterVolume == 0 ? 48 : std::max(masterVolume, 16);
  if (!Stereo && !savedForGUS) TrackerMixLevel = S3MMonoMixLevel;

  const int32_t patterns = std::min(filePatterns, TrackSongPatterns);
  std::vector<uint8_t> packed;
  for (int32_t p = 0; p < patterns; ++p) {
    stream.Seek(patternPointer(p));
    TEnginePattern& pattern = *Patterns[size_t(p)];
    pattern.Clear();
    pattern.Vergroessern(64, channels);
    std::array<uint8_t, 2> lengthBytes;
    if (!ReadKavoRecord(stream, lengthBytes))
      return refuseSigned("pattern " + std::to_string(p) + " of " + std::to_string(patterns) + " (at " +
                    std::to_string(patternPointer(p)) + ") lies past the end of the file (" + ByteCountText(stream.Size()) + ")");
    // The packed length word is not trusted: files whose word is too small exist, and Scream
    // Tracker reads the rows until the 64th has ended (with the word taken at its value, a pattern
    // lost its last rows, their notes and their speed changes). The rows are read from as many
    // bytes as 64 rows of 32 channels can take, fewer at the end of the file.
    packed.assign(MostPackedS3MPatternBytes, 0);
    const int32_t got = std::max(stream.Read(packed.data(), int32_t(packed.size())), 0);
    packed.resize(size_t(got));
    size_t at = 0;
    for (int32_t r = 0; r < 64 && at < packed.size();) {
      const uint8_t what = packed[at++];
      if (what == 0) {
        ++r;
        continue;
      }
      const size_t need = ((what & 0x20) ? 2 : 0) + ((what & 0x40) ? 1 : 0) + ((what & 0x80) ? 2 : 0);
      if (at + need > packed.size()) break;
      const uint8_t* b = &packed[at];
      at += need;
      const int32_t c = what & 31;
      if (c >= channels) continue;
      // A channel named again in a row takes only the fields its new entry carries, as libopenmpt
      // and xmp read it: a last row read past the packed data (a padding byte, the next pattern's
      // length word, then that pattern's first cells) can name a channel twice, and a speed
      // command of its first entry holds when the second brings only a note.
      TEnginePatternNote cell = pattern.HoleNote(r, c);
      if (what & 0x20) {
        const uint8_t note = *b++;
        if (note == S3MNoteCut) cell.Note = enNoteCut;
        else if (note == S3MNoNote) cell.Note = enNoNote;
        else if (note >= 240) cell.Note = note;
        else cell.Note = uint8_t((note >> 4) * 12 + (note & 15) + 13);
        cell.Instrument = *b++;
      }
      if (what & 0x40) {
        const uint8_t v = *b++;
        if ((v & 0x80) && v <= 192) {
          cell.VolumeCommand = evcPanning;
          cell.Volume = uint8_t(v - 128);
        } else {
          cell.VolumeCommand = evcVolume;
          cell.Volume = v;
        }
      }
      if (what & 0x80) {
        cell.Effect = *b++;
        cell.EffectParameter = *b++;
        KonvertiereS3MEffekt(cell, false);
        if (cell.Effect == 19 && cell.EffectParameter >= 0xA0 && cell.EffectParameter <= 0xAF && version < TS3MFileHeader::TrackerST3_20)
          cell.EffectParameter = uint16_t(0x80 | ((cell.EffectParameter & 15) ^ 8));
      }
      pattern.SetzeNote(r, c, cell);
    }
  }

  // A file cut short within its sample data loads with what it holds (the missing bytes play as
  // silence) and says so.
  int64_t missingSampleBytes = 0;
  for (int32_t i = 1; i <= fileInstruments; ++i) {
    if (dataOffset[size_t(i)] == 0 || !Samples[size_t(i)]) continue;
    TEngineSample& sample = *Samples[size_t(i)];
    stream.Seek(dataOffset[size_t(i)]);
    const bool stereo = sample.Channels == 2;
    const uint64_t frames = uint64_t(sample.Length) * sample.Channels;
    const int64_t stored = adpcm[size_t(i)] ? 16 + (int64_t(sample.Length) + 1) / 2
                                            : int64_t(std::min<uint64_t>(frames * (sample.Bits == 16 ? 2 : 1), 0xFFFFFFFFu));
    missingSampleBytes += BytesPastEnd(dataOffset[size_t(i)], stored, stream.Size());
    if (adpcm[size_t(i)]) {
      // The deltas build signed values whatever the file says of its PCM samples: taken as
      // unsigned, every value of such a file would be shifted by half the range.
      sample.LeseSample8BitADPCM4(stream, sample.Length, true, false);
    } else if (sample.Bits == 16) {
      sample.LesePCMSample16Bit(stream, uint32_t(std::min<uint64_t>(frames * 2, 0xFFFFFFFFu)), signedSamples, stereo);
    } else {
      sample.LesePCMSample8Bit(stream, uint32_t(std::min<uint64_t>(frames, 0xFFFFFFFFu)), signedSamples, stereo);
    }
  }

  if (missingSampleBytes > 0)
    AddLoadNotice("S3M file cut short: " + ByteCountText(missingSampleBytes) + " of sample data missing, played as silence");
  FreeEmptyInstrumentsAndSamples();
  MaximalPeriod = 32767;
  MinimalPeriod = InstrumentMode ? 8 : 64;
  TrackType = ettS3M;
  EffectLetterSet = eelsS3MIT;
  return true;
}
