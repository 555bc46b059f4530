// Ken Silverman's music (KSM): timed note events on sixteen tracks, the instruments in the bank
// "insts.dat" beside the song. The format's own voice allocation runs over the note list on its
// 240 Hz tick; the note-ons and note-offs it hands to channels become the cells of 20 tracks.

#include <algorithm>
#include <array>

#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"
#include "KavoUtils/KavoUtils.h"

namespace {

// Converts a list of timed notes into pattern cells by first simulating which channel plays each
// note. TestKSM must run before CollectKSM, as it assigns the melodic channels to tracks;
// CollectKSM then fills the event list with absolute ticks. LadeKSM shifts these to start at zero,
// picks a row length that fits the song, builds one instrument per song track and merges the
// events into the cells. The bank is read before the song is set up, so a missing one is refused
// early.
constexpr int64_t KSMMinimumSize = 83;
constexpr int32_t KSMTracks = 16;
constexpr int32_t KSMMaxTicks = 144000;  // ten minutes
constexpr size_t KSMBankRecord = 33;
// Instrument 255 is read from byte 8435 up to 8446, still inside these 8448 bytes.
constexpr size_t KSMBankSize = 256 * KSMBankRecord;
constexpr int32_t KSMSongTracks = 20;
constexpr int32_t KSMFirstDrumTrack = 15;
// LadeKSM adds two rows to this, so a song has at most 61440.
constexpr int32_t KSMMaxRows = 61438;

struct TKSMEvent {
  int32_t Tick = 0;
  int32_t Track = 0;  // 0..8 melodic channels, 15..19 drums
  int32_t Note = 0;   // enNoteOff: key off
  int32_t Volume = -1;
};

using AdlibRecords::TKSMHeader;

struct TKSMSong {
  TAdlibReader File;
  TKSMHeader Header;
  size_t NoteCount = 0;
  bool Rhythm = false;
  int32_t MelodicChannels = 0;
  // The track owning each melodic channel; only the first ChannelsHandedOut entries mean anything.
  std::array<int32_t, 9> ChannelTrack{};
  int32_t ChannelsHandedOut = 0;
  std::vector<TKSMEvent> Events;
  int32_t FirstTick = 0;  // the first note's time: the song starts there, as the format's player starts its clock
  int32_t LastTick = 0;

  explicit TKSMSong(std::span<const uint8_t> file) : File(file) {}
  // A note word holds the note in bits 0-5, the kind in 6-7, the track in 8-11 and the time above:
  // 0x000F0298 is note 24, kind 0x80, track 2, tick 240. An index past the end reads as 0.
  uint32_t NoteAt(size_t index) const { return index < NoteCount ? File.U32At(TKSMHeader::NotesAt + 4 * index) : 0; }
  uint8_t Quantisation(int32_t track) const { return Header.Quantisation[size_t(track)]; }
  uint8_t Volume(int32_t track) const { return Header.Volume[size_t(track)]; }
};

bool TestKSM(TKSMSong& song) {
  if (!TKSMHeader::Test(song.File, int64_t(song.File.Size()))) return false;
  song.Header = TKSMHeader::Decode(song.File);
  song.NoteCount = song.Header.NoteCount;
  song.Rhythm = song.Header.Channels[TKSMHeader::RhythmTrack] != 0;
  song.MelodicChannels = song.Rhythm ? 6 : 9;
  // Channels go out in track order until none are left: in rhythm mode, with track 0 asking for 3
  // and track 1 for 4, track 1 gets only 3.
  for (int32_t t = 0; t < KSMTracks; ++t)
    for (int32_t k = 0; k < song.Header.Channels[size_t(t)] && song.ChannelsHandedOut < song.MelodicChannels; ++k)
      song.ChannelTrack[size_t(song.ChannelsHandedOut++)] = t;
  return true;
}

// The format's player over the note list once, collecting what it hands to channels.
void CollectKSM(TKSMSong& song) {
  std::array<int32_t, 9> channelNote{}, channelKeyOn{};
  const auto time = [](uint32_t note) { return int32_t(note >> 12); };
  // One tick early, because the loop advances the clock before comparing; the first note then
  // falls exactly on FirstTick.
  int32_t tick = time(song.NoteAt(0)) - 1;
  song.FirstTick = tick + 1;
  int32_t stop = tick;
  size_t index = 0;
  bool ended = false;
  const auto event = [&](int32_t track, int32_t note, int32_t volume) {
    song.Events.push_back({tick, track, note, volume});
  };
  for (int32_t ticks = 0; ticks < KSMMaxTicks && !ended; ++ticks) {
    ++tick;
    song.LastTick = std::max(song.LastTick, tick);
    // Notes due at the same tick, or whose rounded time has already passed, are all handled before
    // the clock moves on.
    while (tick >= stop && !ended) {
      const uint32_t n = song.NoteAt(index);
      const int32_t note = int32_t(n & 63), kind = int32_t(n & 0xC0), track = int32_t((n >> 8) & 15);
      if (kind == 0) {
        // A note whose channel has since been taken by another finds no match here, so its release
        // cannot cut off the newer note.
        for (int32_t c = 0; c < song.ChannelsHandedOut; ++c)
          if (song.ChannelTrack[size_t(c)] == track && channelNote[size_t(c)] == note) {
            event(c, enNoteOff, -1);
            // A key-on time of 0 makes the released channel look oldest, so it is normally chosen
            // before a sounding one.
            channelNote[size_t(c)] = channelKeyOn[size_t(c)] = 0;
            break;
          }
      } else {
        // Kind 0x80 is a quieter note and 0xC0 a louder one; volume 62 with 0xC0 would be 66 and
        // is held at 63.
        const int32_t volume =
            std::clamp(song.Volume(track) + (kind == 0x80 ? -4 : kind == 0xC0 ? 4 : 0), 0, 63);
        if (track <= 10) {
          // The channel of the track whose key-on lies furthest back; a tie goes to the later one.
          int32_t chosen = -1;
          for (int32_t c = 0; c < song.ChannelsHandedOut; ++c)
            if (song.ChannelTrack[size_t(c)] == track &&
                (chosen < 0 || channelKeyOn[size_t(c)] <= channelKeyOn[size_t(chosen)]))
              chosen = c;
          // A track that was given no channel loses its notes.
          if (chosen >= 0) {
            event(chosen, note + 23, volume);
            channelNote[size_t(chosen)] = note;
            channelKeyOn[size_t(chosen)] = stop;
          }
        } else if (song.Rhythm) {
          const int32_t drum = track - 11;
          // Bass drum, snare drum and hi-hat sound two octaves lower than tom-tom and cymbal.
          const bool low = drum == 0 || drum == 1 || drum == 4;
          event(KSMFirstDrumTrack + drum, low ? note - 1 : note + 23, volume);
        }
      }
      if (++index >= song.NoteCount) {
        index = 0;
        ended = true;
      }
      const uint32_t next = song.NoteAt(index);
      if (index == 0) tick = time(next) - 1;
      // Times are rounded to the grid of the note's own track: quantisation 16 gives 15 ticks, so
      // time 100 becomes (100 + 7) / 15 * 15 = 105. The inner limit turns quantisation 0 into 1,
      // and the outer one keeps values above 240 from giving a zero divisor.
      const int32_t q = std::max(240 / std::max<int32_t>(song.Quantisation(int32_t((next >> 8) & 15)), 1), 1);
      stop = ((time(next) + q / 2) / q) * q;
    }
  }
}

}  // namespace

bool TEngineTrack::LadeKSM(TKavoStream& stream) {
  const auto file = ReadAdlibFile(stream, KSMMinimumSize - 1, TKSMHeader::Test);
  if (!file) return false;
  TKSMSong song(*file);
  if (!TestKSM(song)) return false;
  const std::string bankName = KavoUtils::ExtractFilePath(LoadFileName) + "insts.dat";
  std::string problem;
  const auto bankFile = ReadAdlibCompanion(bankName, "", 0, AdlibMaxFileSize, &problem);
  if (!bankFile) return RefuseCompanion("KSM", bankName, problem);
  // A bank shorter than 256 records leaves the rest zero, so any instrument up to 255 can be read.
  std::vector<uint8_t> bank(KSMBankSize, 0);
  std::copy_n(bankFile->begin(), std::min(bankFile->size(), KSMBankSize), bank.begin());
  CollectKSM(song);
  // Ticks from the song's start on.
  for (TKSMEvent& e : song.Events) e.Tick -= song.FirstTick;
  song.LastTick -= song.FirstTick;
  if (song.Events.empty() || song.LastTick < 1) return false;

  // Doubling the ticks per row trades timing precision for length: 100000 ticks need step 2, which
  // gives 50000 rows.
  int32_t step = 1;
  while (song.LastTick / step > KSMMaxRows) step *= 2;
  // Rows per beat shrink as the step grows, so the speed holds: step 1 with 64 rows and step 2
  // with 32 both come to 225 BPM.
  const int32_t rowsPerBeat = std::max(64 / step, 1);
  // 240 ticks per second.
  const int64_t tempo = int64_t(943718400) / (int64_t(rowsPerBeat) * step);
  BeginAdlibSong(*this, step, int32_t(std::min<int64_t>(tempo / 65536, 65535)), int32_t(tempo % 65536));
  InitialTempoRowsPerBeat = TempoRowsPerBeat = rowsPerBeat;
  NotePitchTable = 4;
  VolumeModel = 1;
  FMLevelScaling = false;
  RhythmMode = InitialRhythmMode = song.Rhythm;
  RhythmKeysThroughRegister = true;
  StartInstrumentFromTrack = true;
  StartInstrumentIsLaidOut = true;
  StartInstrumentIsFirst = false;
  SetAdlibTracks(*this, KSMSongTracks);

  for (int32_t i = 0; i < KSMSongTracks; ++i) {
    // Drum tracks 15 to 19 map back to file tracks 11 to 15; tracks without a channel take track
    // 0's instrument as filler.
    const int32_t track = i < song.ChannelsHandedOut ? song.ChannelTrack[size_t(i)]
                          : i >= KSMFirstDrumTrack   ? i - 4
                                                     : 0;
    const size_t at = KSMBankRecord * song.Header.Instrument[size_t(track)] + 20;
    std::array<uint8_t, 11> r{};
    std::copy_n(bank.begin() + std::ptrdiff_t(at), r.size(), r.begin());
    TEngineInstrument& slot = NewAdlibInstrument(*this, i + 1);
    // The bank stores the carrier's five bytes first and the modulator's next, while the registers
    // alternate, modulator first.
    slot.OPL3Data.Registers = {r[5], r[0], r[6], r[1], r[7], r[2], r[8], r[3], r[9], r[4], r[10], 0};
    // Snare drum and cymbal sound through the carrier slot; their modulator bytes carry it too.
    if (i + 1 == 17 || i + 1 == 19)
      for (size_t k = 0; k < 5; ++k) slot.OPL3Data.Registers[2 * k] = r[k];
    slot.OPL3Volume = song.Volume(track);
  }
  InstrumentCount = KSMSongTracks;
  SampleCount = 0;

  const int32_t rows = song.LastTick / step + 2;
  const int32_t patterns = std::clamp((rows + AdlibPatternRows - 1) / AdlibPatternRows, 1, TrackSongPatterns);
  LayOutAdlibPatterns(*this, patterns, KSMSongTracks);
  PatternCount = patterns;

  for (const TKSMEvent& e : song.Events) {
    const int32_t row = std::max(e.Tick, 0) / step;
    const int32_t pattern = row / AdlibPatternRows;
    // Events beyond the last possible pattern are dropped.
    if (pattern >= patterns || e.Track < 0 || e.Track >= KSMSongTracks || !Patterns[size_t(pattern)]) continue;
    TEnginePattern& target = *Patterns[size_t(pattern)];
    // Several events can share a cell, above all when a row spans more than one tick, so the
    // existing cell is read and added to.
    TEnginePatternNote cell = target.HoleNote(row % AdlibPatternRows, e.Track);
    if (e.Note == enNoteOff) {
      // A note struck and released within one row keeps its note and takes the release as an
      // effect; a plain note-off would erase it.
      if (cell.Note >= 1 && cell.Note <= 120) {
        cell.Effect = eeOPL3ReleaseKey;
        cell.EffectParameter = 0;
      } else {
        cell.Note = enNoteOff;
      }
    } else {
      // Together with the 23 added earlier, file note 24 becomes 47 and then 60.
      cell.Note = uint8_t(std::clamp(e.Note + 13, 1, 120));
      // A release left by an earlier note in this row would otherwise silence the new one.
      if (cell.Effect == eeOPL3ReleaseKey) cell.Effect = cell.EffectParameter = 0;
      if (e.Volume >= 0) {
        cell.VolumeCommand = evcVolume;
        cell.Volume = uint8_t(e.Volume);
      }
    }
    target.SetzeNote(row % AdlibPatternRows, e.Track, cell);
  }

  FinishAdlibSong(*this);
  return true;
}
