// MKJamz (MKJ): no patterns; each channel walks its own column of one shared array of codes
// (notes, octave, speed and delay commands), one step per timer tick at 100 Hz. The importer runs
// that walk, records the note starts and key releases with their ticks and lays them into rows.

#include <algorithm>
#include <array>
#include <vector>

#include "Engine/Formats/AdLib/EngineOPL3TrackerImport.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"

namespace {

constexpr int64_t MKJMinimumSize = 12;
constexpr int32_t MKJMaxChannels = 9;
constexpr int32_t MKJMaxTicks = 60000;
// Codes the whole walk may take. A song reads a few per channel and tick; a damaged array can make
// every tick run through the whole array, which the tick limit alone bounds only to ~10^10 codes.
constexpr int64_t MKJMaxCodes = int64_t(1) << 25;
constexpr int32_t MKJEnd = 251;
// The codes that take the channel's next value: a waveform, the speed, the octave, a wait.
constexpr int32_t MKJWaveform = 252, MKJSpeed = 253, MKJOctave = 254, MKJWait = 255;
// The note codes in semitone order from C.
constexpr std::array<int32_t, 12> MKJNoteCodes{17, 68, 18, 69, 70, 20, 71, 21, 65, 15, 66, 67};

struct TMKJEvent {
  int32_t Tick, Channel, Note;
};

struct TMKJSong {
  TAdlibReader File;
  int32_t Channels = 0;
  int32_t Notes = 0;
  size_t SongAt = 0;
  std::vector<TMKJEvent> Events;
  int32_t LastTick = 0;

  explicit TMKJSong(std::span<const uint8_t> file) : File(file) {}
  int32_t WordAt(size_t position) const { return int16_t(File.U16At(position)); }
  // The song array's value, the end of the song outside it.
  int32_t Song(int64_t index) const {
    if (index < 0 || index >= int64_t(Channels + 1) * Notes) return MKJEnd;
    return WordAt(SongAt + 2 * size_t(index));
  }
  // The channel records follow the header, then the note count and a word a channel for its use.
  static size_t ChannelAt(int32_t c) { return AdlibRecords::TMKJHeader::Size + 16 * size_t(c); }
  bool InUse(int32_t c) const { return WordAt(ChannelAt(Channels) + 2 + 2 * size_t(c)) != 0; }
};

bool TestMKJ(TMKJSong& song) {
  using AdlibRecords::TMKJHeader;
  const TAdlibReader& f = song.File;
  if (!TMKJHeader::TestSong(f, int64_t(f.Size()))) return false;
  const auto header = TMKJHeader::Decode(f);
  // The version compared as a double: a version of exactly 1.12 in single precision lies above it.
  if (double(header.Version) > 1.12) return false;
  const int32_t c = header.Channels;
  const int32_t m = song.WordAt(TMKJHeader::NotesAt(size_t(c)));
  // Each channel's column must hold more than its first three codes.
  if (3 * c + m - 1 > (c + 1) * m) return false;
  song.Channels = c;
  song.Notes = m;
  song.SongAt = TMKJHeader::NotesAt(size_t(c)) + 2 + 2 * size_t(c);
  return true;
}

// The format's player over the song, once.
void WalkMKJ(TMKJSong& song) {
  const int32_t channels = song.Channels;
  std::array<int64_t, MKJMaxChannels> position{};
  std::array<int32_t, MKJMaxChannels> wait{}, speed{}, octave{};
  for (int32_t c = 0; c < channels; ++c) position[size_t(c)] = c, octave[size_t(c)] = 4;
  const int64_t maxCodes = int64_t(channels + 1) * song.Notes + 16;
  int64_t allCodes = 0;
  bool ended = false;
  for (int32_t t = 0; t < MKJMaxTicks && !ended; ++t) {
    for (int32_t c = 0; c < channels && !ended; ++c) {
      if (!song.InUse(c)) continue;
      int64_t& pos = position[size_t(c)];
      int32_t& w = wait[size_t(c)];
      if (w > 0) {
        --w;
        continue;
      }
      song.Events.push_back({t, c, enNoteOff});
      bool written = false;
      int64_t codes = 0;
      do {
        if (++codes > maxCodes || ++allCodes > MKJMaxCodes) {
          ended = true;
          break;
        }
        const int32_t v = song.Song(pos);
        // Past the first line of the array, every code but a rest waits for the channel's speed.
        if (pos - c > channels && v != 0 && v < 250) w = speed[size_t(c)];
        const auto code = std::find(MKJNoteCodes.begin(), MKJNoteCodes.end(), v);
        if (code != MKJNoteCodes.end()) {
          const int32_t note =
              std::clamp(octave[size_t(c)] * 12 + int32_t(code - MKJNoteCodes.begin()) + 13, 1, 120);
          if (written) {
            song.Events.back().Note = note;
          } else {
            song.Events.push_back({t, c, note});
            written = true;
          }
        } else if (v >= MKJWaveform && v <= MKJWait) {
          pos += channels;
          const int32_t next = song.Song(pos);
          if (v == MKJWaveform) ended = next - 300 < 0 || next - 300 > 255;  // which the player leaves
          if (v == MKJSpeed) speed[size_t(c)] = next, ended = next < 0;
          if (v == MKJOctave) octave[size_t(c)] = next, ended = next < 0 || next > 7;
          if (v == MKJWait) w = next, ended = next < 0;
        } else if (v == MKJEnd) {
          ended = true;
        }
        if (ended) break;
        pos = pos - c < song.Notes ? pos + channels : c;
      } while (w == 0);
    }
    song.LastTick = t;
  }
}

}  // namespace

bool TEngineTrack::LadeMKJ(TKavoStream& stream) {
  const auto bytes = ReadAdlibFile(stream, MKJMinimumSize - 1, AdlibStartsWith<AdlibRecords::TMKJHeader::Signature>);
  if (!bytes) return false;
  TMKJSong song(*bytes);
  if (!TestMKJ(song)) return false;
  WalkMKJ(song);
  if (song.Events.empty() || song.LastTick < 1) return false;

  const int32_t channels = song.Channels;
  BeginAdlibTrackerSong(*this, channels);
  MaximalBPMFraction = 65535;
  const int32_t step = AdlibTicksPerRow(song.LastTick);
  // 100 ticks per second.
  SetAdlibTiming(*this, step, int64_t(6000) * 65536 / (4 * step), 4);
  NotePitchTable = 2;
  VolumeModel = 1;
  StartInstrumentFromTrack = true;
  StartInstrumentIsLaidOut = true;
  StartInstrumentIsFirst = false;
  NoteLaysOutInstrument = false;
  NoteOffClearsWord = true;

  for (int32_t c = 0; c < channels; ++c) {
    const auto w = [&](size_t k) { return uint8_t(song.WordAt(TMKJSong::ChannelAt(c) + 2 * k)); };
    TEngineInstrument& slot = NewAdlibInstrument(*this, c + 1);
    slot.OPL3Data.Registers = {w(4), w(0), w(5), w(1), w(6), w(2), w(7), w(3), 0, 0, 0, 0};
    slot.OPL3Volume = uint8_t(63 - (w(1) & 63));
  }
  InstrumentCount = channels;
  SampleCount = 0;

  const int32_t patterns = AdlibPatternsForRows(song.LastTick / step + 2);
  LayOutAdlibPatterns(*this, patterns, channels);
  PatternCount = patterns;
  for (const TMKJEvent& e : song.Events)
    ChangeAdlibTickCell(*this, e.Tick, step, e.Channel, [&](TEnginePatternNote& cell) { cell.Note = uint8_t(e.Note); });
  // The player stops on the tick the walk ended.
  EndAdlibSongAtRow(*this, song.LastTick / step, channels);
  FinishAdlibSong(*this);
  return true;
}
