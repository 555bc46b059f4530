// ProTracker MOD and its relatives: the 31-sample form with every channel-count tag, and the
// tagless 15-sample form. All header values are big-endian.

#include <algorithm>
#include <array>
#include <cstring>

#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Samples/EngineSampleFile.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Playback/EngineTrackPlayTables.h"
#include "KavoUtils/KavoStream.h"
#include "Engine/Formats/MODRecords.h"

namespace {

constexpr int32_t MODHeaderSize = int32_t(MODRecords::TMODFileHeader::Size);
constexpr int32_t MOD15HeaderSize = int32_t(MODRecords::TMODFileHeader::FifteenSize);

// Base frequency of a sample by its MOD finetune nibble (0..7 up, 8..15 = -8..-1).
constexpr std::array<uint32_t, 16> ModAmigaTab{8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757,
                                               7895, 7941, 7985, 8046, 8107, 8169, 8232, 8280};

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The tracker of a MOD variant that this reader does not take, by its tag; null for any other tag.
const char* MODUnreadVariant(const uint8_t* t) {
  if (std::memcmp(t, "FEST", 4) == 0) return "His Master's Noise";
  if (std::memcmp(t, "CD61", 4) == 0) return "Octalyser";
  if (std::memcmp(t, "FA0", 3) == 0 && IsDigit(t[3])) return "Digital Tracker";
  return nullptr;
}

// The note of a MOD period: the first table entry not above the (clamped) period.
uint8_t MODPeriodToNote(int32_t period) {
  period = std::clamp(period, 54, 1814);
  for (size_t i = 0; i < ProTrackerPeriodTabelle.size(); ++i)
    if (ProTrackerPeriodTabelle[i] <= period) return uint8_t(37 + i);
  return uint8_t(37 + ProTrackerPeriodTabelle.size() - 1);
}

// A cell's command as ProTracker reads it, for the trackers that read their own way: Ultimate
// Soundtracker's 1xy is the arpeggio, its 2xy bends the pitch up by y (winning over x) or down by x
// on every tick but the row's; the later Soundtrackers ignore the row of a pattern break.
void MODSoundtrackerCommand(MODRecords::TMODSoundtracker tracker, uint8_t& command, uint8_t& parameter) {
  using MODRecords::TMODSoundtracker;
  if (tracker == TMODSoundtracker::Ultimate) {
    if (command == 1) {
      command = 0;
    } else if (command == 2) {
      const uint8_t up = parameter & 15, down = parameter >> 4;
      command = up != 0 ? 1 : 2;
      parameter = up != 0 ? up : down;
    }
  } else if (tracker == TMODSoundtracker::Later && command == 0xD) {
    parameter = 0;
  }
  // The Soundtrackers had no panning command; an 8xx in their files is not one.
  if (tracker != TMODSoundtracker::None && command == 8) command = parameter = 0;
}

// What the tracker of a 15-sample file makes of its header: where the loops start, and whether the
// byte after the song length is a tempo or a restart position.
void MODReadSoundtrackerHeader(TEngineTrack& song, const MODRecords::TMODFileHeader& record,
                               MODRecords::TMODSoundtracker tracker) {
  using MODRecords::TMODSoundtracker;
  song.MODSoundtracker = uint8_t(tracker);
  for (int32_t s = 1; s <= int32_t(record.Samples.size()); ++s) {
    const MODRecords::TMODSampleHeader& h = record.Samples[size_t(s - 1)];
    if (song.Samples[size_t(s)] && MODRecords::FifteenSampleLoopStartInBytes(h, tracker))
      song.Samples[size_t(s)]->LoopStart = h.LoopStartWords;
  }
  // The byte after the song length: Ultimate Soundtracker's tempo; the later trackers store 120 there
  // or a restart position.
  song.RestartPosition = tracker == TMODSoundtracker::Later && record.Restart < record.SongLength ? record.Restart : 0;
  // A MOD's tick is reckoned from a whole tempo: the nearest one.
  const int32_t tempo = tracker == TMODSoundtracker::Ultimate ? MODRecords::UltimateSoundtrackerTempo(record.Restart) : 0;
  if (tempo != 0) {
    song.MaximalBPM = std::max(song.MaximalBPM, tempo);
    song.InitialBPM = song.BPM = tempo;
  }
}

// The sample as a player that starts it at its loop start hears it: the loop alone.
void MODDropBytesBeforeLoop(TEngineSample& sample) {
  if (sample.LoopStart == 0 || sample.Bits != 8 || sample.Channels != 1 || !sample.Data()) return;
  const uint32_t kept = sample.LoopEnd - sample.LoopStart;
  std::memmove(sample.Data(), sample.Data() + sample.LoopStart, kept);
  sample.Length = kept;
  sample.LoopStart = 0;
  sample.LoopEnd = kept;
  sample.Vergroessern(kept);
}

}  // namespace

bool TEngineTrack::LadeMOD(TKavoStream& stream) {
  using EngineFunctions::TrimPadded;
  using EngineFunctions::TrimRight;
  using EngineSampleFile::HeaderText;

  Clear();
  SetTrackChannels(0);
  Name.clear();
  std::array<uint8_t, MODHeaderSize> header{};
  stream.Seek(0);
  if (stream.Read(header.data(), MODHeaderSize) != MODHeaderSize) return false;
  const uint8_t* tag = &header[MODRecords::TMODFileHeader::TagOffset];
  if (tag[0] == 'P' && tag[1] == 'P') return false;
  if (const char* variant = MODUnreadVariant(tag)) {
    Clear();
    return RefuseVersion("MOD", "\"" + std::string(reinterpret_cast<const char*>(tag), 4) + "\" (" + variant + ")");
  }

  int32_t channels = MODRecords::MatchMODTag({tag, 4}).Channels;
  const bool fifteen = channels == 0;
  const bool mkExclamation = std::memcmp(tag, "M!K!", 4) == 0;
  const bool flt8 = MODRecords::IsFLT8({tag, 4});
  int32_t sampleCount = 31;
  int32_t headerSize = MODHeaderSize;
  if (fifteen) {
    sampleCount = 15;
    channels = 4;
    headerSize = MOD15HeaderSize;
    header.fill(0);
    stream.Seek(0);
    if (stream.Read(header.data(), MOD15HeaderSize) != MOD15HeaderSize) return false;
  }
  AmigaLimits = fifteen;
  MODRecords::TMODFileHeader record = MODRecords::TMODFileHeader::Decode(header, sampleCount);
  const int32_t orderPatterns = MODRecords::OrderPatternCount(record.Orders, flt8);
  if (flt8)
    for (uint8_t& entry : record.Orders) entry = MODRecords::FLT8Order(entry);

  Name = TrimRight(TrimPadded(HeaderText(record.Title)));
  TrackLength = record.SongLength;
  LastOrderIndex = TrackLength;
  RestartPosition = record.Restart;
  PatternOrder.KopierenVonByte(record.Orders.data(), 128);
  Stereo = OldEffects = CompatibleMode = true;

  int64_t totalSampleBytes = 0;
  for (int32_t s = 1; s <= sampleCount; ++s) {
    const MODRecords::TMODSampleHeader& h = record.Samples[size_t(s - 1)];
    if (!Samples[size_t(s)]) Samples[size_t(s)] = std::make_unique<TEngineSample>(s);
    TEngineSample& sample = *Samples[size_t(s)];
    sample.Clear();
    sample.Name = TrimRight(TrimPadded(HeaderText(h.Name)));
    sample.Length = uint32_t(h.LengthWords) * 2;
    sample.BaseFrequency = ModAmigaTab[h.FineTune & 15];
    sample.FineTune = MOD2XMFinetune(h.FineTune & 15);
    sample.Transpose = 0;
    sample.Volume = uint16_t(std::min(h.Volume * 4, 256));
    sample.LoopStart = uint32_t(h.LoopStartWords) * 2;
    sample.LoopEnd = uint32_t(h.LoopLengthWords) * 2;  // the loop length until the data is read
    sample.GlobalVolume = 64;
    sample.Panning = 128;
    totalSampleBytes += sample.Length;
  }
  SampleCount = sampleCount;

  const int64_t fileSize = stream.Size();

  int64_t patterns = 0;
  MODRecords::TMODSoundtracker tracker = MODRecords::TMODSoundtracker::None;
  if (fifteen) {
    patterns = MODRecords::FifteenSamplePatternCount(record, stream, fileSize);
    if (patterns >= 0) {
      tracker = MODRecords::IdentifySoundtracker(record, stream, patterns);
      MODReadSoundtrackerHeader(*this, record, tracker);
    }
  } else {
    const MODRecords::TTaggedLayout layout =
        MODRecords::TaggedLayout(stream, fileSize, channels, orderPatterns, totalSampleBytes, mkExclamation);
    if (!layout.Readable()) {
      // The tag names the format: what does not fit is damage, said as such.
      Clear();
      if (layout.Patterns < 0)
        return RefuseDamaged("MOD", "cut short: its " + ByteCountText(fileSize) + " cannot hold the " +
                                        ByteCountText(totalSampleBytes) + " of sample data its header names");
      if (layout.MissingPatternBytes > 0)
        return RefuseDamaged("MOD", "cut short: " + ByteCountText(layout.MissingPatternBytes) + " of pattern data" +
                                        (totalSampleBytes > 0 ? " and all its sample data missing" : " missing"));
      return RefuseDamaged("MOD", "its size does not match its header: " + ByteCountText(layout.Trailing) +
                                      " more than its " + std::to_string(layout.Patterns) +
                                      (layout.Patterns == 1 ? " pattern and " : " patterns and ") +
                                      ByteCountText(totalSampleBytes) + " of sample data take");
    }
    channels = layout.Channels;
    patterns = layout.Patterns;
  }
  if (patterns < 0) {
    Clear();
    return false;
  }
  const int64_t missingSampleBytes =
      std::max<int64_t>(headerSize + patterns * channels * 256 + totalSampleBytes - fileSize, 0);
  SetTrackChannels(channels);

  if (TrackLength <= 127)
    for (int32_t i = TrackLength; i <= 127; ++i)
      if (PatternOrder.HolePatternOrderWert(uint16_t(i)) < 128) PatternOrder.SetzePatternOrderWert(uint16_t(i), PatternOrderEnd);

  for (int32_t c = 0; c + 3 < channels; c += 4) {
    ChannelSettings[size_t(c)].Panning = 0;
    ChannelSettings[size_t(c + 1)].Panning = 256;
    ChannelSettings[size_t(c + 2)].Panning = 256;
    ChannelSettings[size_t(c + 3)].Panning = 0;
  }

  stream.Seek(headerSize);
  std::vector<uint8_t> cells(size_t(channels) * 256);
  for (int32_t p = 0; p < patterns; ++p) {
    TEnginePattern& pattern = *Patterns[size_t(p)];
    pattern.Clear();
    pattern.Vergroessern(64, channels);
    std::fill(cells.begin(), cells.end(), 0);
    stream.Read(cells.data(), int32_t(cells.size()));
    for (int32_t r = 0; r < 64; ++r) {
      for (int32_t c = 0; c < channels; ++c) {
        // FLT8: the first half of the pattern holds channels 0..3 of every row, the second 4..7.
        const int32_t at = flt8 ? (c / 4) * 256 + r * 4 + c % 4 : r * channels + c;
        const uint8_t* b = &cells[size_t(at * 4)];
        TEnginePatternNote cell{};
        cell.Panning = NoCellPanning;
        cell.Filter = NoCellFilter;
        cell.Instrument = uint8_t((b[0] & 0xF0) + (b[2] >> 4));
        const int32_t period = (b[0] & 0x0F) * 256 + b[1];
        if (period != 0) cell.Note = MODPeriodToNote(period);
        uint8_t command = b[2] & 0x0F, parameter = b[3];
        MODSoundtrackerCommand(tracker, command, parameter);
        cell.Effect = command;
        cell.EffectParameter = parameter;
        KonvertiereMODEffekt(cell, false);
        pattern.SetzeNote(r, c, cell);
      }
    }
  }
  PatternCount = int32_t(patterns);

  for (int32_t s = 1; s <= sampleCount; ++s) {
    if (!Samples[size_t(s)] || Samples[size_t(s)]->Length <= 1) continue;
    TEngineSample& sample = *Samples[size_t(s)];
    uint32_t loopLength = sample.LoopEnd;
    if (sample.LoopStart > sample.Length) {
      sample.LoopStart = 0;
      loopLength = 0;
    }
    if (uint64_t(sample.LoopStart) + loopLength > sample.Length)
      loopLength = std::max<uint32_t>(sample.Length - sample.LoopStart, 2);
    const int64_t at = stream.Position();
    uint8_t tag[5] = {};
    if (stream.Read(tag, 5) == 5 && std::memcmp(tag, "ADPCM", 5) == 0) {
      sample.LeseSample8BitADPCM4(stream, sample.Length, true, false);
    } else {
      stream.Seek(at);
      sample.LesePCMSample8Bit(stream, sample.Length, true, false);
    }
    sample.Loop = loopLength > 2;
    if (sample.Loop) {
      sample.Length = std::min(sample.Length, sample.LoopStart + loopLength);
    } else {
      sample.LoopStart = 0;
      loopLength = 0;
    }
    sample.LoopEnd = std::min(sample.LoopStart + loopLength, sample.Length);
    sample.Vergroessern(sample.Length);
    if (sample.Loop && tracker != MODRecords::TMODSoundtracker::None &&
        MODRecords::FifteenSampleLoopStartInBytes(record.Samples[size_t(s - 1)], tracker))
      MODDropBytesBeforeLoop(sample);
  }

  // A download cut short within its sample data: the patterns and the samples before are whole, the
  // missing bytes play as silence (the sample buffers are sized from the headers, zero-filled).
  if (missingSampleBytes > 0)
    AddLoadNotice("MOD file cut short: " + ByteCountText(missingSampleBytes) + " of sample data missing, played as silence");

  FreeEmptyInstrumentsAndSamples();
  StereoSeparation = 64;
  MixingVolume = MODRecords::MODMixingVolume(channels);
  MinimalPeriod = 56;
  MaximalPeriod = 13696;
  TrackType = ettMOD;
  EffectLetterSet = eelsMODXM;
  return true;
}
