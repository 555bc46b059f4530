// Standard MIDI files (formats 0, 1 and 2, also wrapped as RIFF "RMID") imported into a native
// song: the tracks are read into one time-sorted event list, a row grid is chosen, the events are
// laid out as cells (one sounding note per track channel), tempo effects and, in the normal mode,
// MIDI controller automations.

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Plugins/EngineAutomation.h"
#include "Engine/Playback/EngineChannel.h"
#include "Engine/Playback/EngineEffects.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineInstrumentBank.h"
#include "Engine/Playback/EngineMIDIControllerAutomation.h"
#include "Engine/Formats/MIDI/EngineMIDIFile.h"
#include "Engine/Samples/EngineGMProgramNames.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/EngineUtils.h"
#include "Engine/Samples/EngineGMBank.h"
#include "KavoUtils/KavoRecordReader.h"
#include "KavoUtils/KavoUtils.h"
#include "Engine/Samples/RIFFRecords.h"

namespace {

// Counted from 0, this is the channel that MIDI numbers 10; the instruments' MIDIChannel field
// counts from 1 and holds 10 for it.
constexpr int32_t DrumChannel = 9;
constexpr int32_t Keys = 120;

// One event of the merged list. Bytes is a copy because the track buffer that the reader points
// into lives only as long as that track is being read.
struct TRawEvent {
  int32_t Time = 0;
  uint8_t Status = 0;
  uint8_t Data[4] = {0, 0, 0, 0};
  std::string Bytes;
  int32_t Track = 0;
};

// What one MIDI channel has been told so far. NoteMap leads from a key to the track channel
// sounding it, -1 for none, and is the only way a note-off finds its note. Bend runs from 0 to
// 16384 with 8192 as the centre; PreviousBend is its value at the last flushed row.
struct TChannelState {
  std::array<int32_t, 128> NoteMap;
  int32_t Program = 0;
  int32_t LastTrackChannel = -1;
  int32_t PreviousBend = 8192;
  int32_t Bend = 8192;
  int32_t BendSemitones = 2;
  int32_t BendCents = 0;
  int32_t RPN = 0;
  int32_t DataEntry = 0;
  int32_t Bank = 0;
  int32_t PortamentoTime = 0;
  int32_t Volume = 100;
  int32_t Balance = 64;
  int32_t Pan = 64;
  int32_t Expression = 127;
  bool Sustain = false, Portamento = false, Sostenuto = false, Soft = false, Legato = false, Hold2 = false;
  bool Omni = false;
  bool Poly = true;
  int32_t Modulation = 0;
  TChannelState() { NoteMap.fill(-1); }
};

// What one track channel is playing. MIDIChannel and SourceTrack outlast the note, which reserves
// the channel for later notes of the same origin. The Written fields hold the controller values
// last put into cells; -1 matches no controller value, so the first flush after a note writes
// them.
struct TTrackChannelState {
  bool Active = false;
  bool Sustained = false;
  bool SostenutoHeld = false;
  bool PortamentoNote = false;
  int32_t PortamentoRow = 0;
  int32_t MIDIChannel = -1;
  int32_t SourceTrack = -1;
  int32_t Bend = 8192;
  int32_t VolumeWritten = -1, ExpressionWritten = -1, BalanceWritten = -1, PanWritten = -1;
  int32_t StartTick = 0;
  int32_t Key = -1;
};

// Holds the state of one import. The four public methods must run in the order of their
// declaration: events are read and sorted, the grid is derived from them, they are normalised, and
// then laid out as cells using that grid.
class TMIDIImport {
public:
  TMIDIImport(TEngineTrack& song, TEngineInstrumentBank* bank) : Song(song), Bank(bank) {}

  bool ReadMIDIStream(TKavoStream& stream);
  void CalculateConstantValues();
  void ConvertEvents();
  void ConvertEventsToPatterns();

  int32_t Division = 0;
  std::vector<std::string> TrackNames;
  // Full convert asked a bank for an instrument and there was none to ask.
  bool BankMissing = false;

private:
  // Event position on the grid.
  int64_t TickPosition(int32_t time) const {
    const int64_t t = std::max<int64_t>(0, int64_t(time) - StartTime);
    // Gives ticks of the song, Speed of them to a row. With Division 96, RowsPerBeat 4 and Speed
    // 6, an event 48 file ticks after StartTime lands on 6 * 48 * 4 / 96 = 12, the first tick of
    // row 2. Events before StartTime fall on 0. Division must be positive, which ReadMIDIStream
    // ensures.
    return (int64_t(Speed) * t * RowsPerBeat * 24) / (24 * int64_t(Division));
  }
  TEnginePatternNote GetRow(int32_t row, int32_t channel);
  bool PutRow(int32_t row, int32_t channel, const TEnginePatternNote& cell);
  TEnginePattern* PreparePattern(int32_t row);

  void DoNoteOff(int32_t midiChannel, int32_t key, bool force, bool cut);
  void DoAllNotesOff(bool cut);
  void DoResetControllers();
  void FlushReleases();
  void FlushRow();
  int32_t FindFreeChannel();
  int32_t FindInstrument(int32_t program, int32_t bank, int32_t key);
  void NoteOn(int32_t n, int32_t key, int32_t velocity);
  void Controller(int32_t n, int32_t x, int32_t y);
  void Pressure(int32_t c, int32_t pressure);
  bool PlaceSlide(int32_t channel, int32_t step, bool fullConvert);
  void TempoPass();
  void AutomationPass();
  void SortEventsByTime();

  TEngineTrack& Song;
  TEngineInstrumentBank* Bank;
  std::vector<TRawEvent> Events;  // sorted by time, equal times in reading order
  int32_t StartTime = 0;
  int64_t RowsPerBeat = 1;
  int32_t RowsPerPattern = 64;
  int32_t Speed = 24;
  bool FullConvert = false;

  std::array<TChannelState, 16> Channels;
  std::array<TTrackChannelState, MaxTrackChannels> TrackChannels;
  int32_t HighestChannel = 0;
  // CollectRow and CollectP follow the last event handled and name the row that FlushRow writes
  // next. CollectP - FlushedP is the distance in ticks since the previous flush, over which a
  // pitch slide is spread.
  int32_t CollectRow = 0;
  int64_t CollectP = 0;
  int32_t FlushedRow = -1;
  int64_t FlushedP = -1;
  // The current event.
  int32_t EventChannel = 0, EventTrack = 0, EventRow = 0, EventTick = 0;
};

bool TMIDIImport::ReadMIDIStream(TKavoStream& stream) {
  stream.Seek(0);
  TMIDIFileHeader header;
  if (!ReadMIDIFileHeader(stream, header)) return false;
  Division = header.Division;
  // A file without a time base cannot be laid out on rows.
  if (Division <= 0) return false;
  // One slot per stated track, so that an event's track number can index it later even if the file
  // ends early.
  TrackNames.assign(header.TrackCount, std::string());
  for (int32_t t = 0; t < header.TrackCount; ++t) {
    std::string tag;
    uint32_t length = 0;
    // A file that breaks off here keeps the events of the tracks already read; the import still
    // succeeds.
    if (!ReadMIDIChunkHeader(stream, tag, length)) break;
    if (tag != "MTrk") {
      if (!SkipMIDIChunk(stream, length)) break;
      continue;
    }
    const std::vector<uint8_t> track = ReadMIDIChunkBody(stream, length);
    TMIDITrackReader reader(track);
    int64_t time = 0;
    while (!reader.AtEnd()) {
      const TMIDITrackEvent e = reader.Next();
      // Delta times can add up past 32 bits in a damaged file. Saturating keeps the times in
      // ascending order, which the sort and the row walk count on.
      time = std::min<int64_t>(time + e.Delta, INT32_MAX);
      TRawEvent event;
      event.Time = int32_t(time);
      event.Status = e.Status;
      std::copy(std::begin(e.Data), std::end(e.Data), event.Data);
      if (e.Length > 0) event.Bytes.assign(reinterpret_cast<const char*>(e.Bytes), e.Length);
      event.Track = t;
      const bool end = e.Status == 0xFF && e.Data[0] == MIDIMetaEndOfTrack;
      // The end-of-track event is stored too: its time can be the latest of the list and so
      // decides where the song ends.
      Events.push_back(std::move(event));
      if (end) break;
    }
  }
  SortEventsByTime();
  return true;
}

void TMIDIImport::SortEventsByTime() {
  // The tracks lie one after another in file order, each in time order already; one stable sort
  // gives the order of merging them one by one (equal times: the earlier track first, then reading
  // order) in N log N instead of the tracks' count times N.
  std::stable_sort(Events.begin(), Events.end(),
                   [](const TRawEvent& a, const TRawEvent& b) { return a.Time < b.Time; });
}

// Chooses StartTime, RowsPerBeat, RowsPerPattern and Speed from the sorted events. It runs before
// ConvertEvents, so note-ons of velocity 0, which mean note-off, still carry status 0x90 here and
// the start search has to pass over them itself.
void TMIDIImport::CalculateConstantValues() {
  StartTime = 0;
  for (const TRawEvent& e : Events)
    if ((e.Status & 0xF0) == 0x90 && e.Data[1] > 0) {
      // Leading silence is dropped in whole beats so that the first note keeps its place within
      // the beat: with Division 96 and a first note at 250, 250 % 96 is 58 and the song starts at
      // 192.
      StartTime = std::max(0, e.Time - e.Time % Division);
      break;
    }
  if (Song.MIDIRowsPerBeat >= 1) {
    RowsPerBeat = Song.MIDIRowsPerBeat;
  } else {
    // -1 means that no grid has been tried. Only fewer misses replace a choice, so on a tie the
    // coarser grid stays, and after a grid with 0 misses nothing replaces it.
    int64_t best = -1;
    // The candidates all divide 24, so rows per beat times speed is 24 ticks per beat for each and
    // the grids can be compared fairly.
    for (int64_t r : {1, 2, 3, 4, 6, 8, 12, 24}) {
      const int64_t speed = std::max<int64_t>(1, 24 / r);
      int64_t misses = 0;
      for (const TRawEvent& e : Events) {
        const uint8_t kind = e.Status & 0xF0;
        if (!(kind == 0x90 || (Song.MIDIExactScan && kind == 0x80))) continue;
        // The same position formula as TickPosition, with the candidate's values in place of the
        // members that are not chosen yet.
        const int64_t n = speed * std::max<int64_t>(0, int64_t(e.Time) - StartTime) * r * 24;
        const int64_t d = 24 * int64_t(Division);
        // A miss is a note that does not fall on the first tick of a row. With Division 96, a note
        // 24 file ticks after the start lands on tick 6: a miss at speeds 24, 12 and 8, a hit at
        // speed 6, so 4 rows per beat wins. The exact scan also counts notes that fall between two
        // ticks.
        if ((Song.MIDIExactScan && n % d != 0) || (n / d) % speed != 0) ++misses;
      }
      if (best < 0 || (best > 0 && misses < best)) {
        best = misses;
        RowsPerBeat = r;
      }
    }
  }
  RowsPerBeat = std::max<int64_t>(RowsPerBeat, 1);
  Song.TempoRowsPerBeat = int32_t(RowsPerBeat);
  Song.HighlightBeat = uint8_t(RowsPerBeat);
  Song.HighlightMeasure = uint8_t(RowsPerBeat * std::clamp<int64_t>(uint8_t(Division / RowsPerBeat), 2, 4));
  // A size set by the user is kept within 1 to 256 rows. Otherwise a pattern spans 16 beats where
  // that fits the limits: 4 rows per beat give 64 rows.
  if (Song.MIDIPatternSize >= 1)
    RowsPerPattern = std::clamp(Song.MIDIPatternSize, 1, 256);
  else
    RowsPerPattern = int32_t(std::clamp<int64_t>(RowsPerBeat * 16, 16, 256));
  // More than 24 rows per beat would divide to 0, and TickPosition results are divided by Speed,
  // hence the lower bound of 1.
  Speed = int32_t(std::max<int64_t>(1, 24 / RowsPerBeat));
  Song.InitialSpeed = Speed;
}

// Normalises the events in place and takes texts and the starting tempo from the meta events.
// TrackNames must be complete before the notes are laid out, because NoteOn copies them to the
// channel settings.
void TMIDIImport::ConvertEvents() {
  for (TRawEvent& e : Events) {
    // After this a note-on with velocity 0 takes the same path as a note-off, keeping pedals in
    // force, instead of starting a silent note.
    if ((e.Status & 0xF0) == 0x90 && e.Data[1] == 0) e.Status = uint8_t(0x80 | (e.Status & 15));
    if (e.Status != 0xFF) continue;
    const uint8_t type = e.Data[0];
    if (!e.Bytes.empty() && type >= 1 && type <= 5) {
      std::string text = e.Bytes;
      // Some files store the text with a closing zero byte, which would otherwise end up inside
      // names and messages.
      if (!text.empty() && text.back() == 0) text.pop_back();
      if (type == 1 || type == 3 || type == 5) {
        if (!Song.Message.empty()) Song.Message += "\r\r---\r\r";
        Song.Message += text;
      }
      if (type == 3) {
        // The first track name in time order names the song, while within a track a later name
        // replaces an earlier one.
        if (Song.Name.empty()) Song.Name = text;
        if (e.Track >= 0 && size_t(e.Track) < TrackNames.size()) TrackNames[size_t(e.Track)] = text;
      }
      if (type == 2) Song.RightsNotice = text;
    }
    // Only a tempo at time 0 becomes the starting tempo, the last one if there are several. Later
    // changes are written as effects by TempoPass.
    if (type == MIDIMetaTempo && e.Time == 0) {
      int64_t micro = int64_t(e.Data[1]) << 16 | int64_t(e.Data[2]) << 8 | e.Data[3];
      if (micro == 0) micro = 500000;
      // The constant is 60000000 * 65536, so the quotient is beats per minute with 16 fraction
      // bits: 500000 microseconds per quarter note give 7864320, which is 120 * 65536. A stated 0
      // was replaced above, as it would divide by zero.
      const int64_t bpm16 = 3932160000000LL / micro;
      Song.BPM = int32_t(std::clamp<int64_t>(bpm16 >> 16, 1, 65535));
      Song.BPMFraction = int32_t(bpm16 & 0xFFFF);
    }
  }
}

// Gives the pattern holding a row, or null when the row is negative or lies past the song's last
// pattern. GetRow and PutRow both go through here, so even reading a cell creates patterns.
TEnginePattern* TMIDIImport::PreparePattern(int32_t row) {
  if (RowsPerPattern < 1 || RowsPerPattern > 256 || row < 0) return nullptr;
  const int32_t number = row / RowsPerPattern;
  // Pattern 240 is the scratch pattern, never part of the song.
  if (number >= TrackSongPatterns) return nullptr;
  // Every pattern up to the wanted one is made, not just that one, so a long rest leaves no hole
  // in the order list, where position p plays pattern p.
  for (int32_t p = 0; p <= number; ++p) {
    auto& pattern = Song.Patterns[size_t(p)];
    if (!pattern) pattern = std::make_unique<TEnginePattern>(p, Song.PluginAutomations.get());
    // Patterns hold only the channels the notes have reached so far (PutRow widens them), not
    // every channel the song may have: a sparse file spread over many rows stays small.
    if (pattern->Rows == 0) {
      pattern->Clear();
      pattern->Vergroessern(RowsPerPattern, HighestChannel + 1);
    }
    Song.PatternOrder.SetzePatternOrderWert(uint16_t(p), uint16_t(p));
  }
  return Song.Patterns[size_t(number)].get();
}

// A row that cannot exist reads as an empty cell, so callers need no check of their own.
TEnginePatternNote TMIDIImport::GetRow(int32_t row, int32_t channel) {
  TEnginePattern* pattern = PreparePattern(row);
  return pattern ? pattern->HoleNote(row % RowsPerPattern, channel) : EmptyPatternNote;
}

// False means that the row lies past the last song pattern. The callers do not look at the result,
// so events beyond that point are dropped while the rest of the import goes on.
bool TMIDIImport::PutRow(int32_t row, int32_t channel, const TEnginePatternNote& cell) {
  TEnginePattern* pattern = PreparePattern(row);
  if (!pattern) return false;
  // Widened by half its channels or more at a time, not channel by channel: a file of 256 voices
  // on 256-row patterns reallocated and filled its pattern once per voice, 400 MB for 1 KB. The
  // import's last pass gives every pattern the song's channel count.
  if (channel >= pattern->Channels && channel < Song.TrackChannelsCount)
    pattern->Vergroessern(pattern->Rows, std::min(std::max(std::max(channel, HighestChannel) + 1,
                                                           pattern->Channels + pattern->Channels / 2),
                                                  Song.TrackChannelsCount));
  pattern->SetzeNote(row % RowsPerPattern, channel, cell);
  return true;
}

// Ends the note of a key, or only marks it when a pedal holds it. With force the pedals are
// ignored; cut writes a note cut in place of a note-off.
void TMIDIImport::DoNoteOff(int32_t n, int32_t key, bool force, bool cut) {
  if (n < 0 || n > 15 || key < 0 || key > 127) return;
  const int32_t c = Channels[size_t(n)].NoteMap[size_t(key)];
  if (c < 0) return;
  TTrackChannelState& track = TrackChannels[size_t(c)];
  // The note stays active and mapped while the pedal is down; FlushReleases ends it once the pedal
  // is up.
  if (Channels[size_t(n)].Sustain && !force) {
    track.Sustained = true;
    return;
  }
  if (!force && track.SostenutoHeld && Channels[size_t(n)].Sostenuto) return;
  // From here the key no longer leads to the track channel, so a second note-off for it does
  // nothing. The channel keeps its MIDIChannel and SourceTrack.
  Channels[size_t(n)].NoteMap[size_t(key)] = -1;
  track.Active = false;
  int32_t row = EventRow;
  TEnginePatternNote cell = GetRow(row, c);
  // A cell has room for one note entry. If a note starts on this row, the release moves to the
  // next row, as writing it here would erase the note.
  if (cell.Note >= 1 && cell.Note <= 120) cell = GetRow(++row, c);
  cell.Note = cut ? enNoteCut : enNoteOff;
  // A set-volume command goes away with the note entry that is replaced, while slides, panning and
  // other volume commands stay.
  if (cell.VolumeCommand == evcVolume) {
    cell.VolumeCommand = evcNone;
    cell.Volume = 0;
  }
  PutRow(row, c, cell);
}

// Works on EventChannel rather than on a parameter, so that member must name the wanted MIDI
// channel before the call.
void TMIDIImport::DoAllNotesOff(bool cut) {
  for (int32_t key = 0; key < Keys; ++key) DoNoteOff(EventChannel, key, true, cut);
}

// Resets all sixteen channels at once. Program, bank and NoteMap are kept, so notes still sounding
// can be found and ended afterwards. ConvertEventsToPatterns also calls it before its first event.
void TMIDIImport::DoResetControllers() {
  for (TChannelState& c : Channels) {
    c.Volume = 100, c.Pan = 64, c.Expression = 127, c.Bend = c.PreviousBend = 8192;
    c.BendSemitones = 2, c.BendCents = 0, c.RPN = 0, c.DataEntry = 0, c.PortamentoTime = 0, c.Modulation = 0;
    c.Sustain = c.Portamento = c.Sostenuto = c.Soft = c.Legato = c.Hold2 = false;
  }
}

// Ends the notes that a pedal was holding once that pedal is up. The releases are written at
// EventRow, which during a flush is already the new event's row and not the flushed one.
void TMIDIImport::FlushReleases() {
  for (TTrackChannelState& track : TrackChannels) {
    if (!track.Active || track.MIDIChannel < 0) continue;
    const TChannelState& channel = Channels[size_t(track.MIDIChannel)];
    if ((track.Sustained && !channel.Sustain) || (track.SostenutoHeld && !channel.Sostenuto)) {
      track.Sustained = track.SostenutoHeld = false;
      // Forced, since the other pedal may still be down and would otherwise hold the note back
      // again.
      DoNoteOff(track.MIDIChannel, track.Key, true, false);
    }
  }
}

// Picks the track channel for a new note of the current event, or -1 when nothing fits. Staying
// with channels already used by the same MIDI channel and source track keeps each part in its own
// columns.
int32_t TMIDIImport::FindFreeChannel() {
  const int32_t n = EventChannel, t = EventTrack, r = EventRow;
  auto cellFree = [&](int32_t c) {
    const uint8_t note = GetRow(r, c).Note;
    // Values from 121 up are note-off, cut or fade entries. A new note may replace them, since it
    // ends the old sound itself.
    return note == 0 || note >= 121;
  };
  auto age = [&](int32_t c) { return EventTick - TrackChannels[size_t(c)].StartTick; };
  const TChannelState& channel = Channels[size_t(n)];
  for (int32_t c = 0; c < MaxTrackChannels; ++c) {
    const TTrackChannelState& s = TrackChannels[size_t(c)];
    // An active channel is accepted in mono or legato mode, so a new note can take over the
    // channel of the one before it, which the tone portamento written for legato notes needs.
    if ((s.MIDIChannel == -1 || s.MIDIChannel == n) && (s.SourceTrack == -1 || s.SourceTrack == t) &&
        (!s.Active || !channel.Poly || channel.Legato) && cellFree(c))
      return c;
  }
  auto oldest = [&](bool sameTrack, bool needFree) {
    int32_t best = -1, bestAge = 0;
    for (int32_t c = 0; c < MaxTrackChannels; ++c) {
      const TTrackChannelState& s = TrackChannels[size_t(c)];
      if (needFree) {
        if (!(s.MIDIChannel == -1 || s.MIDIChannel == n)) continue;
        if (sameTrack && !(s.SourceTrack == -1 || s.SourceTrack == t)) continue;
        if (!cellFree(c)) continue;
      }
      if (age(c) > bestAge) best = c, bestAge = age(c);
    }
    return best;
  };
  // Each fallback loosens the demands: the same MIDI channel and source track with a free cell,
  // then any source track, then any channel whatever its cell holds. If none yields a channel,
  // NoteOn drops the note.
  int32_t c = oldest(true, true);
  if (c < 0) c = oldest(false, true);
  if (c < 0) c = oldest(false, false);
  return c;
}

// Finds the instrument slot for a program, or sets up a new one. Slots run from 1 to 255; 0 means
// that no instrument could be given, and NoteOn then writes the note with instrument 0.
int32_t TMIDIImport::FindInstrument(int32_t program, int32_t bank, int32_t key) {
  if (program > 127) return 0;
  const int32_t n = EventChannel;
  auto matches = [&](const TEngineInstrument& i) {
    if (i.MIDIProgram != program || i.MIDIBank != (bank & 0x3FFF)) return false;
    // The normal mode keeps one instrument per program, bank and MIDI channel. Full convert shares
    // melodic instruments between channels but needs a separate one for each drum key.
    if (!FullConvert) return i.MIDIChannel == n + 1;
    if (n == DrumChannel) return i.MIDIDrumKey == key && i.MIDIChannel == 10;
    return i.MIDIChannel != 10;
  };
  for (int32_t s = 1; s <= 255; ++s)
    if (Song.Instruments[size_t(s)] && matches(*Song.Instruments[size_t(s)])) return s;
  int32_t slot = 0;
  // A slot counts as free also when it holds an instrument that is empty, so unused ones are taken
  // over before the song runs out of slots.
  for (int32_t s = 1; s <= 255 && slot == 0; ++s)
    if (!Song.Instruments[size_t(s)] || Song.Instruments[size_t(s)]->IstLeer(Song)) slot = s;
  if (slot == 0) return 0;
  auto& instrument = Song.Instruments[size_t(slot)];
  if (!instrument) instrument = std::make_unique<TEngineInstrument>(slot);
  instrument->Clear();
  std::string name = FullConvert ? "" : "(" + EngineFunctions::Hex2C(uint8_t(n)) + ") ";
  name += n == DrumChannel ? "Drums" : GMProgramNames[program];
  instrument->Name = name;
  if (FullConvert) {
    // Set only when all three possible banks are absent. A bank that merely lacks the program does
    // not set it; LadeMIDI turns the flag into a notice.
    BankMissing = BankMissing || (Bank == nullptr && !Song.InstrumentBank && !EngineUtils::GlobalInstrumentBank);
    // The bank handed to the import, such as one embedded in the file, comes before the song's
    // own, and the global bank is last. The first one that delivers the instrument ends the
    // search.
    for (TEngineInstrumentBank* candidate :
         {Bank, Song.InstrumentBank.get(), EngineUtils::GlobalInstrumentBank.get()}) {
      if (candidate == nullptr) continue;
      const bool drum = n == DrumChannel;
      uint32_t index = 0;
      const uint32_t p = drum ? 255 : uint32_t(program), k = drum ? uint32_t(key) : 255;
      // The exact bank number is tried first, then 0xFFFF, which no 14-bit MIDI bank number can
      // equal. Drums are looked up by key with 255 as program, melodic instruments by program with
      // 255 as key.
      if (!candidate->FindInstrument(drum, uint32_t(bank), p, k, &index) &&
          !candidate->FindInstrument(drum, 0xFFFF, p, k, &index))
        continue;
      const uint32_t region = drum ? candidate->GetRegionFromKey(index, uint32_t(key)) : 0;
      if (candidate->ExtractInstrument(&Song, uint32_t(slot), index, region, false)) break;
    }
    // The code below dereferences the slot, so it is filled again if the extraction left it
    // without an instrument.
    if (!Song.Instruments[size_t(slot)]) Song.Instruments[size_t(slot)] = std::make_unique<TEngineInstrument>(slot);
  }
  TEngineInstrument& result = *Song.Instruments[size_t(slot)];
  if (result.Name.empty()) result.Name = name;
  // These four fields are what matches compares, so they are set after the extraction, whatever
  // the bank wrote there. Without them the next note of the same program would take up another
  // slot.
  result.MIDIProgram = uint8_t(program);
  result.MIDIBank = uint16_t(bank & 0x3FFF);
  result.MIDIDrumKey = n == DrumChannel ? uint8_t(key) : 255;
  result.MIDIChannel = uint8_t(n + 1);
  result.Plugin = FullConvert ? -1 : 0;
  return slot;
}

// Starts a note in the current row and updates both directions of the mapping, NoteMap from key to
// track channel and Key with MIDIChannel back again. FlushReleases relies on the two agreeing.
void TMIDIImport::NoteOn(int32_t n, int32_t key, int32_t v) {
  // NoteMap has one place per key, so a note still sounding on this key is ended first, even under
  // a pedal. Its note-off in this row counts as a free cell and may be replaced by the new note.
  DoNoteOff(n, key, true, false);
  const int32_t c = FindFreeChannel();
  if (c < 0) return;
  TChannelState& channel = Channels[size_t(n)];
  HighestChannel = std::max(HighestChannel, c);
  // Another key of this MIDI channel may still point to the track channel being taken over;
  // without this its later note-off would stop the new note.
  for (int32_t k = 0; k < 128; ++k)
    if (k != key && channel.NoteMap[size_t(k)] == c) channel.NoteMap[size_t(k)] = -1;
  channel.NoteMap[size_t(key)] = c;
  channel.LastTrackChannel = c;
  TTrackChannelState& track = TrackChannels[size_t(c)];
  track.Active = true;
  track.Key = key;
  track.StartTick = EventTick;
  track.Bend = channel.Bend;
  track.Sustained = track.SostenutoHeld = track.PortamentoNote = false;
  track.MIDIChannel = n;
  // The first note decides the source track for the rest of the import, and the track's name then
  // labels the channel.
  if (track.SourceTrack < 0) {
    track.SourceTrack = EventTrack;
    if (size_t(EventTrack) < TrackNames.size() && !TrackNames[size_t(EventTrack)].empty() &&
        size_t(c) < Song.ChannelSettings.size())
      Song.ChannelSettings[size_t(c)].Name = TrackNames[size_t(EventTrack)];
  }
  TEnginePatternNote cell = GetRow(EventRow, c);
  int32_t note = key + 1;
  // In the normal mode a drum key stays unshifted, because on the drum channel the key selects the
  // sound and not a pitch.
  if (n != DrumChannel || FullConvert) {
    const int64_t range = int64_t(channel.BendSemitones) * 128 + channel.BendCents;
    note += int32_t((range * (channel.Bend - 8192)) / (1 << 21));
  }
  // A bend can shift the note beyond the note range, into the fade, cut and off codes.
  cell.Note = uint8_t(std::clamp(note, 1, 120));
  cell.Instrument = uint8_t(FindInstrument(channel.Program, channel.Bank, key));
  cell.VolumeCommand = evcVolume;
  int32_t volume;
  if (!FullConvert) {
    // Velocities map to volumes up to 64: 127 gives 64, and the soft pedal halves that to 32.
    volume = channel.Soft ? ((v + 1) / 2 + 1) / 2 : (v + 1) / 2;
  } else {
    volume = channel.Soft ? EngineFunctions::MIDIToLinearVolume((v + 1) / 2) / 1024
                          : (EngineFunctions::MIDIToLinearVolume(v) + 32) / 1024;
  }
  // A velocity above 0 keeps at least volume 1, so rounding cannot silence a quiet note.
  cell.Volume = uint8_t(v == 0 ? 0 : std::clamp(volume, 1, 64));
  // An event off the row's first tick becomes a note delay, with tick 3 giving 0xD3. There is only
  // one effect column, so the delay goes before legato and portamento.
  if (EventTick != 0) {
    cell.Effect = eeExtendedS3M;
    cell.EffectParameter = uint16_t(0xD0 | EventTick);
  } else if (FullConvert && channel.Legato) {
    cell.Effect = eeTonePortamento;
    cell.EffectParameter = 255;
  } else if (FullConvert && channel.Portamento) {
    cell.Effect = eeTonePortamento;
    cell.EffectParameter = uint16_t(channel.PortamentoTime);
    // Remembered so that FlushRow can carry the portamento on in later rows; PortamentoRow marks
    // the one row that keeps the time as its parameter.
    track.PortamentoNote = true;
    track.PortamentoRow = EventRow;
  }
  PutRow(EventRow, c, cell);
}

// Writes key or channel pressure as a volume, in the current row or, if that cell is taken, in the
// next. With both taken the value is dropped.
void TMIDIImport::Pressure(int32_t c, int32_t pressure) {
  auto usable = [](const TEnginePatternNote& cell) {
    // A set-volume beside a note is the note's velocity and must stay; one without a note is
    // earlier pressure and may be replaced.
    return cell.VolumeCommand == evcNone || (cell.Note == 0 && cell.VolumeCommand == evcVolume);
  };
  for (int32_t row : {EventRow, EventRow + 1}) {
    TEnginePatternNote cell = GetRow(row, c);
    if (!usable(cell)) continue;
    cell.VolumeCommand = evcVolume;
    // 127 becomes 64; pressure 0 becomes 1 and not 0, so the held note is not muted.
    cell.Volume = uint8_t(std::max(1, (pressure + 1) / 2));
    PutRow(row, c, cell);
    return;
  }
}

// Updates the state of one MIDI channel. Most values only take effect later, when a note starts or
// FlushRow writes the row; the all-notes-off group writes cells at once.
void TMIDIImport::Controller(int32_t n, int32_t x, int32_t y) {
  TChannelState& c = Channels[size_t(n)];
  switch (x) {
    // Bank select comes in two halves of seven bits, each replacing only its own part: 1 from
    // controller 0 and 2 from controller 32 make bank 1 * 128 + 2 = 130.
    case 0: c.Bank = (c.Bank & 0x7F) | y << 7; break;
    case 32: c.Bank = (c.Bank & 0x3F80) | y; break;
    case 6:
    case 38:
      c.DataEntry = x == 6 ? (c.DataEntry & 0x7F) | y << 7 : (c.DataEntry & 0x3F80) | y;
      // Registered parameter 0 is the pitch bend range. A high half of 2 and a low half of 0 give
      // 256, which splits into 2 semitones and 0 cents.
      if (c.RPN == 0) c.BendSemitones = c.DataEntry / 128, c.BendCents = c.DataEntry % 128;
      break;
    case 100: c.RPN = (c.RPN & 0x3F80) | y; break;
    case 101: c.RPN = (c.RPN & 0x7F) | y << 7; break;
    default: break;
  }
  if (x == 120) DoAllNotesOff(true);
  if (x == 121) DoResetControllers();
  if (x == 123) DoAllNotesOff(false);
  // In the MIDI standard the mode messages 124 to 127 also act as all notes off, so the notes are
  // ended before the mode changes.
  if (x == 124 || x == 125) DoAllNotesOff(false), c.Omni = x == 125;
  if (x == 126 || x == 127) DoAllNotesOff(false), c.Poly = x == 127;
  // The normal mode stops here, and AutomationPass records its controllers as automations instead.
  // Pedals thus stay off in that mode and note-offs take effect at once.
  if (!FullConvert || x == 0) return;
  // Pedals and switches count as on from value 64.
  const bool on = (y & 0x40) != 0;
  switch (x) {
    case 1: c.Modulation = (c.Modulation & 0x7F) | y << 7; break;
    case 33: c.Modulation = (c.Modulation & 0x3F80) | y; break;
    case 5: c.PortamentoTime = (c.PortamentoTime & 0x7F) | y << 7; break;
    case 37: c.PortamentoTime = (c.PortamentoTime & 0x3F80) | y; break;
    case 7: c.Volume = y; break;
    case 8: c.Balance = y; break;
    case 10: c.Pan = y; break;
    case 11: c.Expression = y; break;
    case 64: c.Sustain = on; break;
    case 65: c.Portamento = on; break;
    case 67: c.Soft = on; break;
    case 68: c.Legato = on; break;
    case 69: c.Hold2 = on; break;
    case 66:
      // Sostenuto holds only the notes sounding at the moment the pedal goes down, so they are
      // marked on that change and not again while it stays down.
      if (on && !c.Sostenuto)
        for (TTrackChannelState& t : TrackChannels)
          if (t.Active && t.MIDIChannel == n) t.SostenutoHeld = true;
      c.Sostenuto = on;
      break;
    default: break;
  }
}

// Puts a slide step into the cell of the flushed row: the effect column first, then the volume
// column. The full-convert form writes a quarter of the step into the volume column.
bool TMIDIImport::PlaceSlide(int32_t channel, int32_t s, bool fullConvert) {
  TEnginePatternNote cell = GetRow(FlushedRow, channel);
  const bool rise = s > 0;
  const uint16_t effect = rise ? eePortamentoUp : eePortamentoDown;
  const uint16_t column = rise ? evcPortamentoUp : evcPortamentoDown;
  const int32_t magnitude = rise ? s : -s;
  if (cell.Effect == 0) {
    cell.Effect = effect;
    cell.EffectParameter = uint16_t(magnitude);
  } else if (cell.Effect == effect) {
    // A slide in the same direction is already there, so the steps add up instead of one replacing
    // the other.
    cell.EffectParameter = uint16_t(cell.EffectParameter + magnitude);
  } else {
    const int32_t volume = fullConvert ? magnitude / 4 : magnitude;
    if (cell.VolumeCommand == evcNone) {
      if (volume != 0) {
        cell.VolumeCommand = column;
        cell.Volume = uint8_t(volume);
      }
    } else if (cell.VolumeCommand == column) {
      cell.Volume = uint8_t(cell.Volume + volume);
    } else {
      // Both columns hold other commands. The normal mode then tries another sounding key's
      // channel, while full convert leaves the track's Bend unchanged and tries again at the next
      // flush.
      return false;
    }
  }
  PutRow(FlushedRow, channel, cell);
  return true;
}

// Writes the controller state gathered during CollectRow into that row's cells. The order decides
// who gets the columns: pitch slides first, then volume, panning and portamento, and vibrato last,
// each taking only a column that is free or already holds its own command.
void TMIDIImport::FlushRow() {
  FlushedRow = CollectRow;
  const int64_t distance = CollectP - FlushedP;
  if (!FullConvert) {
    for (int32_t n = 0; n < 16; ++n) {
      TChannelState& channel = Channels[size_t(n)];
      const int32_t delta = channel.Bend - channel.PreviousBend;
      // Several flushes can fall on the same position, and a distance of 0 would divide by zero.
      if (delta == 0 || distance == 0) continue;
      // The bend since the last flush is spread over the ticks in between, 100 over 6 ticks giving
      // 16. The next two lines keep a small change from rounding away to 0.
      int32_t s = int32_t(delta / distance);
      if (delta > 0) s = std::max(s, 1);
      if (delta < 0) s = std::min(s, -1);
      for (int32_t key = 0; key < Keys; ++key) {
        const int32_t c = channel.NoteMap[size_t(key)];
        if (c < 0) continue;
        // One slide per MIDI channel is enough in this mode, so the search ends with the first
        // track channel that takes it.
        if (PlaceSlide(c, s, false)) break;
      }
    }
  } else {
    for (int32_t c = 0; c < MaxTrackChannels; ++c) {
      TTrackChannelState& track = TrackChannels[size_t(c)];
      if (track.MIDIChannel < 0) continue;
      const TChannelState& channel = Channels[size_t(track.MIDIChannel)];
      const int64_t delta = channel.Bend - track.Bend;
      if (delta == 0) continue;
      // A slide does not act on the first tick of a row, so one tick fewer is available. At speed
      // 1 no tick would be left at all, so 1 is used there.
      int64_t n = distance - 1;
      if (n < 1 && Song.InitialSpeed == 1) n = 1;
      if (n <= 0) continue;
      const int64_t range = int64_t(channel.BendSemitones) * 128 + channel.BendCents;
      // The step per tick for a rising bend, with half a step added for rounding: a range of 256
      // (2 semitones), a delta of 8192 and 5 ticks give (2097152 + 163840) / 327680 = 6. The
      // result is capped at 128.
      const int64_t s = delta > 0 ? std::clamp<int64_t>((range * delta + n * 32768) / (n * 65536), 0, 128)
                                  : -std::clamp<int64_t>((range * -delta - n * 32768) / (n * 65536), 0, 128);
      // A difference too small for a step leaves track.Bend as it was, so it adds to the next one
      // instead of getting lost.
      if (s == 0) continue;
      if (PlaceSlide(c, int32_t(s), true)) track.Bend = channel.Bend;
    }
    for (int32_t c = 0; c < MaxTrackChannels; ++c) {
      TTrackChannelState& track = TrackChannels[size_t(c)];
      if (track.MIDIChannel < 0 || track.MIDIChannel > 15) continue;
      const TChannelState& channel = Channels[size_t(track.MIDIChannel)];
      TEnginePatternNote cell = GetRow(FlushedRow, c);
      bool changed = false;
      // Written only on a change. If another effect holds the column, the Written values stay
      // behind and the volume is tried again at the next flush.
      if ((channel.Volume != track.VolumeWritten || channel.Expression != track.ExpressionWritten) &&
          (cell.Effect == 0 || cell.Effect == eeChannelVolume)) {
        const int64_t v = int64_t(EngineFunctions::MIDIToLinearVolume(channel.Expression)) *
                          EngineFunctions::MIDIToLinearVolume(channel.Volume) / (int64_t(1) << 26);
        cell.Effect = eeChannelVolume;
        cell.EffectParameter = uint16_t(std::clamp<int64_t>(v, 0, 64));
        track.VolumeWritten = channel.Volume, track.ExpressionWritten = channel.Expression;
        changed = true;
      }
      if (channel.Balance != track.BalanceWritten || channel.Pan != track.PanWritten) {
        // Balance scales the distance of the pan from its centre, and the result runs from 0 to
        // 255. Both at 64 give (0 + 64) * 2 = 128; pan 127 with balance 64 gives 254.
        const int32_t p = std::clamp(((channel.Balance * (channel.Pan - 64)) / 64 + 64) * 2, 0, 255);
        bool placed = true;
        if (cell.Effect == 0 || cell.Effect == eePanning) {
          cell.Effect = eePanning;
          cell.EffectParameter = uint16_t(p);
        } else if (cell.VolumeCommand == evcNone || cell.VolumeCommand == evcPanning) {
          cell.VolumeCommand = evcPanning;
          // The volume column's panning is four times coarser: 128 becomes 32.
          cell.Volume = uint8_t(p / 4);
        } else {
          placed = false;
        }
        if (placed) track.BalanceWritten = channel.Balance, track.PanWritten = channel.Pan, changed = true;
      }
      if (track.PortamentoNote && channel.Portamento && (cell.Effect == 0 || cell.Effect == eeTonePortamento)) {
        cell.Effect = eeTonePortamento;
        // After the row where the note began, the parameter is 0, which carries on with the speed
        // given there.
        if (FlushedRow != track.PortamentoRow) cell.EffectParameter = 0;
        changed = true;
      }
      if (changed) PutRow(FlushedRow, c, cell);
    }
  }
  for (TChannelState& channel : Channels) channel.PreviousBend = channel.Bend;
  // Pedal releases come after the slides and controllers, which still belong to the held notes,
  // and before the vibrato, which ended notes no longer get.
  FlushReleases();
  if (FullConvert) {
    for (int32_t n = 0; n < 16; ++n) {
      const TChannelState& channel = Channels[size_t(n)];
      if (channel.Modulation == 0) continue;
      // Scales the 14-bit modulation to a depth of 0 to 15: 8192 gives 7 and 16383 gives 15.
      const int32_t depth = channel.Modulation * 15 / 16383;
      for (int32_t key = 0; key < Keys; ++key) {
        const int32_t c = channel.NoteMap[size_t(key)];
        if (c < 0) continue;
        TEnginePatternNote cell = GetRow(FlushedRow, c);
        if (cell.Effect == 0 || cell.Effect == eeVibrato) {
          cell.Effect = eeVibrato;
          cell.EffectParameter = uint16_t(depth);
        } else if (cell.VolumeCommand == evcNone || cell.VolumeCommand == evcSetVibrato) {
          cell.VolumeCommand = evcSetVibrato;
          cell.Volume = uint8_t(depth);
        } else {
          continue;
        }
        PutRow(FlushedRow, c, cell);
      }
    }
  }
  FlushedP = CollectP;
}

// Walks the sorted events once, keeping the state of both channel sides, and flushes each row when
// the first event of another row arrives. Tempo and automation passes follow once the notes are in
// place.
void TMIDIImport::ConvertEventsToPatterns() {
  FullConvert = Song.MIDIFullModConvert;
  DoResetControllers();
  for (const TRawEvent& e : Events) {
    const int64_t p = TickPosition(e.Time);
    // The cap leaves room for the row + 1 used elsewhere; PreparePattern refuses such rows anyway,
    // so nothing is written there.
    EventRow = int32_t(std::min<int64_t>(p / Speed, INT32_MAX / 2));
    EventTick = int32_t(p % Speed);
    EventChannel = e.Status & 15;
    EventTrack = e.Track;
    // The finished row must be written before the new event changes any channel state, or its
    // cells would show values that belong to the new row.
    if (EventRow != CollectRow) {
      FlushRow();
      FlushReleases();
    }
    CollectRow = EventRow;
    CollectP = p;
    const int32_t n = EventChannel;
    const int32_t d1 = e.Data[0] & 0x7F, d2 = e.Data[1] & 0x7F;
    // Meta and system events, and data bytes without a status, select 0 and change no channel, yet
    // they have already moved the current row.
    switch (e.Status < 0x80 || e.Status >= 0xF0 ? 0 : e.Status >> 4) {
      case 0x8: DoNoteOff(n, d1, false, false); break;
      case 0x9: NoteOn(n, d1, d2); break;
      case 0xA:
        // Key pressure reaches only a key that is mapped and still sounding, and only in the
        // normal mode; full convert ignores it.
        if (!FullConvert && Channels[size_t(n)].NoteMap[size_t(d1)] >= 0 &&
            TrackChannels[size_t(Channels[size_t(n)].NoteMap[size_t(d1)])].Active)
          Pressure(Channels[size_t(n)].NoteMap[size_t(d1)], d2);
        break;
      case 0xB: Controller(n, d1, d2); break;
      case 0xC: Channels[size_t(n)].Program = d1; break;
      case 0xD:
        if (!FullConvert)
          for (int32_t key = 0; key < Keys; ++key) {
            const int32_t c = Channels[size_t(n)].NoteMap[size_t(key)];
            if (c >= 0 && TrackChannels[size_t(c)].Active) Pressure(c, d1);
          }
        break;
      // Two halves of seven bits: 0 and 64 give 64 * 128 = 8192, the centre. The clamp covers a
      // second byte above 127 from a damaged file.
      case 0xE: Channels[size_t(n)].Bend = std::clamp((e.Data[0] & 0x7F) + e.Data[1] * 128, 0, 16384); break;
      default: break;
    }
    FlushReleases();
  }
  // No later event triggers a flush for the last row, so it is written here.
  if (!Events.empty()) {
    const int64_t p = TickPosition(Events.back().Time);
    CollectRow = int32_t(std::min<int64_t>(p / Speed, INT32_MAX / 2));
    CollectP = p;
    EventRow = CollectRow;
    FlushReleases();
    FlushRow();
    EventRow = CollectRow + 1;
    EventChannel = Events.back().Status & 15;
    DoAllNotesOff(true);
  }
  // Until now the song had the maximum channel count so that notes could go anywhere; it is cut
  // down to those used.
  Song.SetTrackChannels(HighestChannel + 1);
  // SetTrackChannels resizes nothing when the count stays; the patterns may still be narrower.
  for (int32_t p = 0; p < TrackSongPatterns; ++p) {
    TEnginePattern* pattern = Song.Patterns[size_t(p)].get();
    if (pattern && pattern->Rows > 0 && pattern->Channels != Song.TrackChannelsCount)
      pattern->Vergroessern(pattern->Rows, Song.TrackChannelsCount);
  }
  // Runs after the notes so that tempo effects take only effect columns the notes left free, and
  // after the channel count is final, since the search covers exactly those channels.
  TempoPass();
  if (!FullConvert) AutomationPass();
}

void TMIDIImport::TempoPass() {
  for (const TRawEvent& e : Events) {
    if (e.Status != 0xFF || e.Data[0] != MIDIMetaTempo) continue;
    int64_t micro = int64_t(e.Data[1]) << 16 | int64_t(e.Data[2]) << 8 | e.Data[3];
    if (micro == 0) micro = 500000;
    const int64_t bpm16 = 3932160000000LL / micro;
    // The whole and the fractional part go into separate effects: 640000 microseconds per quarter
    // note are 93.75 BPM, so 93 and a fraction of 49152.
    const int32_t bpm = int32_t(bpm16 >> 16), fraction = int32_t(bpm16 & 0xFFFF);
    const int32_t row = int32_t(std::min<int64_t>(TickPosition(e.Time) / Speed, INT32_MAX / 2));
    const int32_t channels = Song.TrackChannelsCount;
    for (int32_t c = 0; c < channels; ++c) {
      TEnginePatternNote cell = GetRow(row, c);
      // An earlier tempo effect in the row may be replaced, so of several changes in one row the
      // last counts. If other effects fill every channel, the change is not written.
      if (cell.Effect != 0 && cell.Effect != eeTempo && cell.Effect != eeBPM && cell.Effect != eeFractionalBPM) continue;
      // Other values go to eeBPM, whose 16-bit parameter can hold up to 65535.
      if (bpm >= 33 && bpm <= 255) {
        cell.Effect = eeTempo;
        cell.EffectParameter = uint16_t(bpm);
      } else {
        cell.Effect = eeBPM;
        cell.EffectParameter = uint16_t(std::min(bpm, 65535));
      }
      PutRow(row, c, cell);
      break;
    }
    // The fraction needs a second effect column and so usually another channel. It is written even
    // when 0, so that the fraction of an earlier tempo does not remain in force.
    for (int32_t c = 0; c < channels; ++c) {
      TEnginePatternNote cell = GetRow(row, c);
      if (cell.Effect != 0 && cell.Effect != eeFractionalBPM) continue;
      cell.Effect = eeFractionalBPM;
      cell.EffectParameter = uint16_t(fraction);
      PutRow(row, c, cell);
      break;
    }
  }
}

// Turns each controller event into a node of an automation envelope. There is one automation per
// pair of MIDI channel and controller, created at its first event, with one envelope per pattern.
void TMIDIImport::AutomationPass() {
  TEngineMIDIControllerAutomations& automations = *Song.MIDIControllerAutomations;
  for (const TRawEvent& e : Events) {
    if ((e.Status & 0xF0) != 0xB0) continue;
    const int32_t n = e.Status & 15, x = e.Data[0] & 0x7F, y = e.Data[1] & 0x7F;
    TEngineMIDIControllerAutomation* automation = nullptr;
    for (int32_t i = 0; i < automations.Count() && !automation; ++i) {
      TEngineMIDIControllerAutomation* a = automations.GetItem(i);
      if (a && a->MIDIChannel == n && a->Controller == x) automation = a;
    }
    if (!automation) {
      automation = automations.NewClass();
      // The name counts channels from 1 for the reader, while the MIDIChannel field below counts
      // from 0.
      automation->Name = "Controller " + KavoUtils::IntToStr(x) + " at channel " + KavoUtils::IntToStr(n + 1);
      automation->MIDIChannel = n;
      automation->Controller = uint8_t(x);
      automation->PluginNumber = 0;
    }
    const int64_t row = TickPosition(e.Time) / Speed;
    if (RowsPerPattern < 1 || RowsPerPattern > 256) continue;
    const int64_t pattern = row / RowsPerPattern;
    if (pattern < 0 || pattern > 240 || size_t(pattern) >= automation->Envelopes.size()) continue;
    TEngineAutomationEnvelope& envelope = automation->Envelopes[size_t(pattern)];
    envelope.DefaultKind = 0;
    // A pattern has at most 256 rows, so the row within it fits into a byte.
    const uint8_t position = uint8_t(row % RowsPerPattern);
    // An earlier node at the same row is removed first, so the last value sent within a row is the
    // one that stays.
    DeleteAutomationEnvelopeNode(&envelope, position);
    // Stretches 0 to 127 over 0 to 255: 64 gives 128 and 127 gives 255.
    AddAutomationEnvelopeNode(&envelope, position, uint8_t(y * 255 / 127), 128);
  }
}

}  // namespace

bool TEngineTrack::LadeMIDI(TKavoStream& stream) { return LadeMIDI(stream, nullptr); }

// Replaces the song by the MIDI file. The bank may be null and is only used during the call, so
// the caller keeps ownership.
bool TEngineTrack::LadeMIDI(TKavoStream& stream, TEngineInstrumentBank* bank) {
  stream.Seek(0);
  std::array<uint8_t, TMIDIFileHeader::Signature.size()> tag{};
  // The tag is checked before Clear, so a stream of another format leaves the current song
  // untouched. A failure after that point leaves it cleared.
  if (stream.Read(tag.data(), int32_t(tag.size())) != int32_t(tag.size()) || !TMIDIFileHeader::Test(tag)) return false;
  Clear();
  TMIDIImport import(*this, bank);
  if (!import.ReadMIDIStream(stream)) return false;

  Stereo = true;
  InstrumentMode = true;
  LinearSlides = true;
  MinimalBPM = 1;
  MaximalBPM = 65535;
  MinimalBPMFraction = MaximalBPMFraction = 0;
  // ConvertEvents appends to the message, so it has to start out empty.
  Message.clear();
  // PutRow widens patterns only up to the song's channel count, so the maximum must be set before
  // notes are placed. ConvertEventsToPatterns lowers it again at its end.
  SetTrackChannels(MaxTrackChannels);
  // -1 marks that no tempo was found at time 0. If ConvertEvents leaves it, the MIDI default of
  // 120 BPM applies below.
  BPM = -1;
  import.CalculateConstantValues();
  import.ConvertEvents();
  import.ConvertEventsToPatterns();
  if (BPM < 0) BPM = 120, BPMFraction = 0;
  InitialBPM = BPM;
  InitialBPMFraction = BPMFraction;
  InitialTempoRowsPerBeat = TempoRowsPerBeat;
  ModplugChunks = !MIDIFullModConvert;
  // InitialSpeed comes from CalculateConstantValues, so this has to follow the conversion.
  Speed = InitialSpeed;
  MinimalPeriod = 8;
  MaximalPeriod = 61440;
  TrackType = ettQXT;
  SetLoadFileNameToQXT();
  EffectLetterSet = eelsQXTCompact;
  AktualisiereTrackLaenge();
  if (!MIDIFullModConvert) LoadNotice = PluginZeroNotice;
  else if (import.BankMissing) LoadNotice = NoBankNotice;
  if (!LoadNotice.empty()) EngineUtils::AddLog(LoadNotice);
  return true;
}

// Unpacks a MIDI file wrapped in RIFF. The same stream may also carry an instrument bank, which is
// opened first and handed to the import; it lives until the import returns.
bool TEngineTrack::LadeRIFFMIDI(TKavoStream& stream) {
  std::unique_ptr<TEngineInstrumentBank> bank = std::make_unique<TEngineInstrumentBank>();
  stream.Seek(0);
  if (TEngineInstrumentBank::IsBank(stream)) {
    stream.Seek(0);
    // A bank that fails to open is dropped and the song still loads; FindInstrument then turns to
    // the song's or the global bank.
    if (!bank->Open(stream)) bank.reset();
  } else {
    bank.reset();
  }
  std::array<uint8_t, RIFFRecords::TRIFFFormHeader::Size> h;
  if (!ReadKavoRecordAt(stream, 0, h)) return false;
  const RIFFRecords::TRIFFFormHeader head = RIFFRecords::TRIFFFormHeader::Decode(h);
  if (!head.Chunk.Is("RIFF") || head.Form != RIFFRecords::TRIFFFormHeader::MIDIForm) return false;
  const int64_t riffSize = head.Chunk.DataSize;
  int64_t position = int64_t(RIFFRecords::TRIFFFormHeader::Size);
  // The walk ends at whichever comes first, the end of the stream or the size stated in the RIFF
  // header.
  while (position < stream.Size() && position < riffSize) {
    std::array<uint8_t, RIFFRecords::TRIFFChunkHeader::Size> c;
    if (!ReadKavoRecordAt(stream, position, c)) return false;
    const RIFFRecords::TRIFFChunkHeader chunk = RIFFRecords::TRIFFChunkHeader::Decode(c);
    const int64_t length = chunk.DataSize;
    const int64_t start = position + 8;
    if (chunk.Is("data")) {
      TKavoStream data;
      // The MIDI data is copied into a stream of its own because the import seeks to position 0.
      // The count is cut to what the file holds, so a truncated data chunk still loads its
      // beginning.
      data.AppendFrom(stream, int32_t(std::min<int64_t>(length, stream.Size() - start)));
      data.SetGrowOnSeek(false);
      return LadeMIDI(data, bank.get());
    }
    // Chunk ends in 64 bits, moving forward inside the file: a wrapping length cannot loop.
    const int64_t end = start + length;
    if (end <= position || end > stream.Size()) return false;
    position = end;
  }
  // All chunks were passed without a data chunk, so there is nothing to import and the song was
  // not changed.
  return false;
}
