// PALLADIX Sound System (PLX): nine channel streams of variable-length events, each followed by
// a delay in ticks, with instruments named by the file offsets of 12-byte register records. The
// importer runs the streams tick by tick, records each event with its tick and lays the events
// into rows. Every track starts on an instrument "chip reset" that silences its voice.

#include <algorithm>
#include <array>
#include <vector>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Formats/AdLib/EngineOPL3TrackerImport.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"
#include "Engine/FM/EngineTrackOPL3.h"

namespace {

constexpr int64_t PLXMinimumSize = 26;
constexpr int32_t PLXTracks = 9;
constexpr int32_t PLXMaxTicks = 61440;
constexpr size_t PLXMaxInstruments = 250;
constexpr size_t PLXRecordSize = 12;
// The record byte of each OPL3Data byte 0..10.
constexpr std::array<size_t, 11> PLXRecordByteOf{2, 7, 3, 8, 4, 9, 5, 10, 6, 11, 1};
// 1193182 Hz × 60 / 4 rows per beat: the tempo of one tick per timer period, times speed × divisor.
constexpr int64_t PLXTimerTempo = 17897730;

struct TPLXEvent {
  int32_t Tick = 0, Channel = 0, Note = 0, Instrument = 0, Loudness = -1, Effect = 0, Parameter = 0;
};

struct TPLXSong {
  TAdlibReader File;
  int32_t Speed = 1, Divisor = 1;
  std::vector<size_t> Records;  // offsets of the instrument records, in the order first met
  std::vector<TPLXEvent> Events;
  int32_t LastTick = 0;

  explicit TPLXSong(std::span<const uint8_t> file) : File(file), Header(AdlibRecords::TPLXHeader::Decode(File)) {}
  AdlibRecords::TPLXHeader Header;
  // A word that does not lie wholly inside the file reads as 0.
  uint16_t WordAt(size_t position) const { return position + 2 <= File.Size() ? File.U16At(position) : 0; }
  size_t Channel(int32_t c) const { return Header.ChannelAt[size_t(c)]; }
  // The instrument number of the record at offset: 2 and up in the order met, 0 for none.
  int32_t InstrumentAt(size_t offset) {
    if (offset == 0 || offset + PLXRecordSize > File.Size()) return 0;
    const auto known = std::find(Records.begin(), Records.end(), offset);
    if (known != Records.end()) return int32_t(known - Records.begin()) + 2;
    if (Records.size() >= PLXMaxInstruments) return 0;
    Records.push_back(offset);
    return int32_t(Records.size()) + 1;
  }
};

// One event of a channel at pos (flag byte and fields); false when the song ends there.
bool ReadPLXEvent(TPLXSong& song, size_t& pos, TPLXEvent e, int64_t& waitUntil, int32_t step) {
  const TAdlibReader& f = song.File;
  const uint8_t flags = f.At(pos++);
  if (flags == 0) {
    e.Effect = eeOPL3ReleaseKey;
    song.Events.push_back(e);
    return false;
  }
  if (flags & 0x01) {
    e.Instrument = song.InstrumentAt(song.WordAt(pos));
    pos += 2;
    if (e.Instrument != 0) e.Loudness = 63 - (f.At(song.Records[size_t(e.Instrument - 2)] + 8) & 63);
  }
  if (flags & 0x02) e.Loudness = 63 - (f.At(pos++) & 63);
  if (flags & 0x38) {
    int32_t n = -1;
    if ((flags & 0x08) && pos < f.Size()) n = std::min(f.At(pos) >> 1, 95);
    if (flags & 0x08) ++pos;
    int32_t word = -1;
    if (flags & 0x10) {
      word = song.WordAt(pos);
      pos += 2;
    }
    if (word >= 0) {
      e.Effect = eeOPL3SetWord;
      e.Parameter = (word & 0x1FFF) + ((flags & 0x20) ? 0x2000 : 0);
    } else if (n < 0) {
      e.Effect = eeOPL3Strike;
    } else if (flags & 0x20) {
      e.Note = n + 13;
    } else {
      e.Effect = eeOPL3SetWord;
      e.Parameter = OPL3NotePitchTables[0][size_t(n % 12)] + (n / 12) * 1024;
    }
  } else if (flags & 0x04) {
    e.Effect = eeOPL3ReleaseKey;
  }
  if (flags & 0x40) {
    song.Divisor = std::max<int32_t>(song.WordAt(pos), 1);
    pos += 2;
    if (e.Effect == 0) {
      // The BPM command carries the whole range; ticks per row count as in the song's start tempo.
      e.Effect = eeBPM;
      e.Parameter = int32_t(std::clamp<int64_t>(PLXTimerTempo / (int64_t(song.Speed) * song.Divisor * step), 1, 65535));
    }
  }
  if (e.Note != 0 || e.Instrument != 0 || e.Loudness >= 0 || e.Effect != 0) song.Events.push_back(e);
  if (pos >= f.Size()) return false;
  waitUntil += f.At(pos++);
  return true;
}

// The channels' streams, tick by tick; step: ticks per row the tempo commands count with.
void WalkPLX(TPLXSong& song, int32_t step) {
  std::array<size_t, PLXTracks> position{};
  std::array<int64_t, PLXTracks> waitUntil{};
  for (int32_t c = 0; c < PLXTracks; ++c) position[size_t(c)] = song.Channel(c);
  bool ended = false;
  for (int32_t t = 0; t < PLXMaxTicks && !ended; ++t) {
    for (int32_t c = 0; c < PLXTracks; ++c) {
      if (song.Channel(c) == 0 || waitUntil[size_t(c)] > t) continue;
      if (position[size_t(c)] >= song.File.Size()) {
        ended = true;
        continue;
      }
      TPLXEvent e;
      e.Tick = t;
      e.Channel = c;
      if (!ReadPLXEvent(song, position[size_t(c)], e, waitUntil[size_t(c)], step)) ended = true;
    }
    song.LastTick = t;
  }
}

}  // namespace

bool TEngineTrack::LadePLX(TKavoStream& stream) {
  const auto bytes = ReadAdlibFile(stream, PLXMinimumSize - 1, AdlibRecords::TPLXHeader::Test);
  if (!bytes) return false;
  const TAdlibReader file(*bytes);
  TPLXSong song(*bytes);
  const int32_t speed = std::max<int32_t>(song.Header.Speed, 1), divisor = std::max<int32_t>(song.Header.Divisor, 1);
  song.Speed = speed;
  song.Divisor = divisor;
  // A first walk finds the song's length and so the ticks per row the tempo commands need.
  WalkPLX(song, 1);
  const int32_t step = AdlibTicksPerRow(song.LastTick);
  if (step != 1) {
    song.Events.clear();
    song.Records.clear();
    song.Divisor = divisor;
    WalkPLX(song, step);
  }
  if (song.Events.empty() || song.LastTick < 1) return false;

  BeginAdlibTrackerSong(*this, PLXTracks);
  MaximalBPMFraction = 65535;
  SetAdlibTiming(*this, step, int64_t(4691782533120) / (int64_t(speed) * divisor * 4 * step), 4);
  NotePitchTable = 0;
  VolumeModel = 1;
  StartInstrumentFromTrack = true;
  StartInstrumentIsFirst = true;
  StartInstrumentIsLaidOut = true;
  NoteLaysOutInstrument = false;

  TEngineInstrument& reset = NewAdlibInstrument(*this, 1);
  reset.Name = "chip reset";
  reset.OPL3Data.Registers = {0, 0, 0x3F, 0x3F, 0xEE, 0xEE, 0xEE, 0xEE, 0, 0, 0, 0};
  for (size_t i = 0; i < song.Records.size(); ++i) {
    TEngineInstrument& slot = NewAdlibInstrument(*this, int32_t(i + 2));
    for (size_t k = 0; k < PLXRecordByteOf.size(); ++k)
      slot.OPL3Data.Registers[k] = file.At(song.Records[i] + PLXRecordByteOf[k]);
  }
  for (size_t i = 1; i <= song.Records.size() + 1; ++i)
    Instruments[i]->OPL3Volume = uint8_t(63 - (Instruments[i]->OPL3Data.Registers[3] & 63));
  InstrumentCount = int32_t(song.Records.size()) + 1;
  SampleCount = 0;

  const int32_t patterns = AdlibPatternsForRows(song.LastTick / step + 2);
  LayOutAdlibPatterns(*this, patterns, PLXTracks);
  PatternCount = patterns;
  for (const TPLXEvent& e : song.Events)
    ChangeAdlibTickCell(*this, e.Tick, step, e.Channel, [&](TEnginePatternNote& cell) {
      if (e.Instrument != 0) cell.Instrument = uint8_t(e.Instrument);
      if (e.Loudness >= 0) {
        cell.VolumeCommand = evcOPL3CarrierLevel;
        cell.Volume = uint8_t(e.Loudness);
      }
      if (e.Note != 0) cell.Note = uint8_t(e.Note);
      if (e.Effect != 0) {
        cell.Effect = uint16_t(e.Effect);
        cell.EffectParameter = uint16_t(e.Parameter);
      }
    });
  FinishAdlibSong(*this);
  return true;
}
