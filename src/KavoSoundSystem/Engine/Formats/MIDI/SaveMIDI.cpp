// TEngineTrack::SpeichereMIDI: the song as a Standard MIDI File of format 1. The song is walked
// silently, tick by tick, and what playback would do becomes MIDI messages: one track per track
// channel and per drum channel, and a last track for the MIDI controller automations.

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "Engine/Plugins/EngineAutomation.h"
#include "Engine/Playback/EngineChannel.h"
#include "Engine/Playback/EngineEffects.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EngineMIDIMacro.h"
#include "Engine/Playback/EngineMIDIControllerAutomation.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Formats/MIDI/EngineMIDIFile.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Playback/EngineTrackWalk.h"

namespace {

// Stands for an effect number that cellOf puts into cells built from drum patterns. The delay
// parsing in SpeichereMIDI then takes the whole EffectParameter as the tick, where the S3M and MOD
// commands use only its low nibble.
constexpr int32_t DrumNoteDelayEffect = 0xFFFF;

// The global macros the export runs (indexes of TMIDIConfig::Global).
constexpr size_t MacroNoteOn = 3, MacroNoteOff = 4, MacroBank = 7, MacroProgram = 8;

bool MacroEmpty(const TMIDIString& text) { return text[0] == '\0'; }

// What the letters of a macro stand for at the moment it runs.
struct TMacroValues {
  int32_t Channel = 0;  // the "c" digit
  // When false, RunMacro drops every message of a macro that names the channel, except
  // system-exclusive ones.
  bool ChannelKnown = true;
  int32_t Key = 0, Velocity = 0, LastVelocity = 0, BankHigh = 0, BankLow = 0, Parameter = 0;
};

// The event writer of one track chunk. Time moves on for all tracks together, while the delta
// time, the running status and the table of held keys belong to each track alone. The macro
// pointers refer to the song's configuration and own nothing.
struct TExportTrack {
  TKavoStream Data;
  uint32_t Time = 0;
  // The Time of the last event. The next event's delta is counted from here, so Time may not fall
  // below it when an event is written.
  uint32_t LastWrittenTime = 0;
  // 0 means that no status can be reused, so the next event writes its own.
  uint8_t RunningStatus = 0;
  // 255 until an instrument has been sent. The export tests for <= 15 before it writes a channel
  // message.
  uint8_t MIDIChannel = 255;
  int32_t LastInstrument = 255;
  // The pattern's note number, which is one above the MIDI key; 0 means no note yet. Values above
  // 120 are stored too, though they strike nothing.
  int32_t LastNote = 0;
  int32_t LastVelocity = 0;
  // Taken from the instrument of the note before, so that instrument decides whether its notes end
  // when the next one starts.
  bool ReleasePrevious = true;
  // One entry per MIDI key; 0 means the key is not held, which is why NoteOn never stores less
  // than 1.
  std::array<uint8_t, 128> HeldVelocity{};
  // The channel each key was struck on. An instrument change can move the track to another
  // channel, and the Note Off must still reach the old one.
  std::array<uint8_t, 128> HeldChannel;
  // Shared by the volume column's slides and the effect's slides: a zero parameter in either one
  // repeats the last step of both.
  int32_t PortamentoStep = 0;
  // The low nibble is the interval in ticks, the high nibble the volume change.
  int32_t RetriggerStep = 0;
  int32_t RetriggerCounter = 0;
  // The song's Note On and Note Off macros, when it has them, replace the plain messages.
  const TMIDIString* NoteOnMacro = nullptr;
  const TMIDIString* NoteOffMacro = nullptr;
  bool InstrumentKnown = false;  // the track's last instrument exists
  TExportTrack() { HeldChannel.fill(255); }

  // Writes a variable-length quantity: seven bits per byte, highest group first, with the top bit
  // set on all bytes but the last. 200 splits into 72 and 1 and is written as 81 48 (hex). Zero
  // still gives one byte, and five groups are enough for 32 bits.
  void WriteLen(uint32_t value) {
    uint8_t groups[5];
    int n = 0;
    do {
      groups[n++] = uint8_t(value & 0x7F);
      value >>= 7;
    } while (value != 0);
    while (n-- > 0) Data.WriteByte(uint8_t(groups[n] | (n > 0 ? 0x80 : 0)));
  }
  // Starts an event with its delta time and, if needed, its status byte. The caller must write the
  // data bytes right after it, and nothing else may go in between.
  void WriteCommand(uint8_t status) {
    WriteLen(Time - LastWrittenTime);
    LastWrittenTime = Time;
    // A channel status equal to the last one is left out. System and meta events are written in
    // full and clear the running status, so the next channel message states its own again.
    if (status != RunningStatus || status >= 0xF0) Data.WriteByte(status);
    RunningStatus = status >= 0xF0 ? 0 : status;
  }
  // The bytes go out unmasked, so callers must keep them within 0..127; a set top bit would be
  // read as a new status.
  void Message(uint8_t status, std::initializer_list<uint8_t> data) {
    WriteCommand(status);
    for (uint8_t b : data) Data.WriteByte(b);
  }
  void Meta(uint8_t type, const std::string& text) {
    WriteCommand(0xFF);
    Data.WriteByte(type);
    WriteLen(uint32_t(text.size()));
    Data.Write(text.data(), int32_t(text.size()));
  }
  TMacroValues NoteMacroValues(int32_t channel, int32_t key, int32_t velocity) const;
  void NoteOff(int32_t key);
  // Can be called at any time, since NoteOff ignores keys that are not held.
  void ReleaseAll() {
    for (int32_t key = 0; key < 128; ++key) NoteOff(key);
  }
  void NoteOn(int32_t key, int32_t velocity);
};

// What was last sent on one MIDI channel. Tracks that play on the same channel share this entry,
// so a value already set by one is not sent again by another.
struct TMIDIChannelState {
  // 255 lies outside the program range, so the first instrument on the channel sends its program.
  int32_t Program = 255;
  int32_t Bank = -1;
  int32_t PitchBend = 8192;
  // Two semitones and no cents is the usual range of a receiver, so an instrument asking for just
  // that sends no range messages.
  int32_t Semitones = 2;
  int32_t Cents = 0;
};

// Writes a macro's messages to the track: a system-exclusive one as such, any other through the
// running status. Messages of a macro that names the channel are left out while the track's
// instrument is unknown.
void RunMacro(TExportTrack& track, const TMIDIString& text, const TMacroValues& values) {
  // Gives the parser the value of a macro letter, limited to seven bits; -1 marks a letter without
  // a value here.
  auto letter = [&](char ch) -> int32_t {
    switch (ch) {
      case 'n': return std::clamp(values.Key, 0, 127);
      case 'v': return std::clamp(values.Velocity, 0, 127);
      case 'u': return std::clamp(values.LastVelocity, 0, 127);
      case 'x':
      case 'y': return 0;
      case 'a': return values.BankHigh & 0x7F;
      case 'b': return values.BankLow & 0x7F;
      case 'p':
      case 'z': return values.Parameter & 0x7F;
      default: return -1;
    }
  };
  // The messages are collected first because usesChannel is settled only once the whole macro has
  // been parsed.
  std::vector<TMIDIMacroBytes> messages;
  bool usesChannel = false;
  // With an unknown channel the parser still gets a valid digit, 15. The messages built with it
  // are dropped below.
  ParseMIDIMacro(text, values.ChannelKnown ? values.Channel & 15 : 15, letter,
                 [&](const TMIDIMacroBytes& bytes) { messages.push_back(bytes); }, usesChannel);
  for (const TMIDIMacroBytes& bytes : messages) {
    if (bytes.Count == 0) continue;
    if (bytes.Data[0] == 0xF0) {
      track.WriteCommand(0xF0);
      // In a MIDI file the F0 is followed by the length of the remaining bytes, so the F0 itself
      // is not counted.
      track.WriteLen(uint32_t(bytes.Count - 1));
      for (size_t i = 1; i < bytes.Count; ++i) track.Data.WriteByte(bytes.Data[i]);
    } else if (!(usesChannel && !values.ChannelKnown)) {
      track.WriteCommand(bytes.Data[0]);
      for (size_t i = 1; i < bytes.Count; ++i) track.Data.WriteByte(bytes.Data[i]);
    }
  }
}

// The channel is a parameter because a Note Off needs the one its key was struck on, which may
// differ from the track's present MIDIChannel.
TMacroValues TExportTrack::NoteMacroValues(int32_t channel, int32_t key, int32_t velocity) const {
  TMacroValues values;
  values.Channel = channel;
  values.ChannelKnown = InstrumentKnown;
  values.Key = key;
  values.Velocity = velocity;
  values.LastVelocity = velocity;
  return values;
}

void TExportTrack::NoteOff(int32_t key) {
  if (HeldVelocity[size_t(key)] == 0) return;
  const uint8_t channel = HeldChannel[size_t(key)] & 15;
  if (NoteOffMacro != nullptr && !MacroEmpty(*NoteOffMacro))
    RunMacro(*this, *NoteOffMacro, NoteMacroValues(channel, key, HeldVelocity[size_t(key)]));
  else
    Message(uint8_t(0x80 | channel), {uint8_t(key), HeldVelocity[size_t(key)]});
  // Cleared even if the macro wrote nothing, so the key counts as released either way.
  HeldVelocity[size_t(key)] = 0;
  HeldChannel[size_t(key)] = 255;
}

void TExportTrack::NoteOn(int32_t key, int32_t velocity) {
  // A velocity of 0 is stored as 1 so that the key still counts as held and gets released later.
  // The message or macro below receives the unchanged velocity.
  HeldVelocity[size_t(key)] = uint8_t(std::max(velocity, 1));
  HeldChannel[size_t(key)] = MIDIChannel;
  if (NoteOnMacro != nullptr && !MacroEmpty(*NoteOnMacro))
    RunMacro(*this, *NoteOnMacro, NoteMacroValues(MIDIChannel & 15, key, velocity));
  else
    Message(uint8_t(0x90 | (MIDIChannel & 15)), {uint8_t(key), uint8_t(velocity)});
}

// Writes the lowest given number of bytes, highest first: 6 in four bytes becomes 00 00 00 06.
void WriteBigEndian(TKavoStream& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.WriteByte(uint8_t(value >> (8 * i)));
}

using TMIDIChannelStates = std::array<TMIDIChannelState, 16>;

// The values of a macro other than Note On and Note Off on the track.
TMacroValues MIDITrackMacroValues(const TExportTrack& track, const TMIDIChannelStates& channels, int32_t parameter) {
  TMacroValues values;
  values.Channel = track.MIDIChannel & 15;
  values.ChannelKnown = track.InstrumentKnown;
  // LastNote is one above the key. Before the first note it is 0, and the clamp turns the
  // resulting -1 into key 0.
  values.Key = std::clamp(track.LastNote - 1, 0, 127);
  values.Velocity = values.LastVelocity = track.LastVelocity;
  // Until a bank has been sent on the channel, both bank letters stay 0.
  if (track.MIDIChannel <= 15 && channels[track.MIDIChannel].Bank >= 0) {
    values.BankHigh = (channels[track.MIDIChannel].Bank >> 7) & 0x7F;
    values.BankLow = channels[track.MIDIChannel].Bank & 0x7F;
  }
  values.Parameter = parameter & 0x7F;
  return values;
}

// A tempo event (FF 51 03) with its value, three bytes big-endian.
void WriteMIDITempo(TExportTrack& track, uint32_t tempo) {
  // The value is in microseconds per quarter note: 120 BPM is 500000, written as 07 A1 20 (hex).
  track.WriteCommand(0xFF);
  track.Data.WriteByte(0x51);
  track.Data.WriteByte(3);
  WriteBigEndian(track.Data, tempo, 3);
}

// An instrument's MIDI channel, bank, program and pitch-bend range, each sent when it changes;
// the song's Bank and Program macros, when it has them, replace the plain messages.
void SendMIDIInstrument(TExportTrack& track, TMIDIChannelStates& channels, const TEngineInstrument& instrument,
                        int32_t t, const TMIDIConfig& config) {
  // Channel 0 spreads the tracks over the sixteen channels by their index, so track 17 gets
  // channel 1 (counted from 0). Other values count from 1. The caller has checked
  // MIDIExportWritesNotesOf, which keeps the number at 16 or below and the index inside the array.
  track.MIDIChannel = uint8_t(instrument.MIDIChannel == 0 ? t % 16 : instrument.MIDIChannel - 1);
  TMIDIChannelState& channel = channels[track.MIDIChannel];
  const uint8_t n = track.MIDIChannel;
  const int32_t bank = instrument.MIDIBank;
  // Bit 15 set means the instrument leaves the high bank part alone, bit 14 the same for the low
  // part. Bank 130 has neither bit set and splits into high 1 and low 2.
  const bool high = (bank & 0x8000) == 0, low = (bank & 0x4000) == 0;
  const int32_t highPart = (bank >> 7) & 0x7F, lowPart = bank & 0x7F;
  // -1 differs from any real part, so the first bank on a channel is always seen as a change.
  const int32_t oldHigh = channel.Bank < 0 ? -1 : (channel.Bank >> 7) & 0x7F;
  const int32_t oldLow = channel.Bank < 0 ? -1 : channel.Bank & 0x7F;
  const bool bankChanges = (high && highPart != oldHigh) || (low && lowPart != oldLow);
  if (bankChanges && !MacroEmpty(config.Global[MacroBank])) {
    // Stored before the macro runs, because MIDITrackMacroValues reads the bank from this state. A
    // part the instrument leaves alone keeps its old value, or 0 if none was sent.
    channel.Bank = (high ? highPart : std::max(oldHigh, 0)) << 7 | (low ? lowPart : std::max(oldLow, 0));
    RunMacro(track, config.Global[MacroBank], MIDITrackMacroValues(track, channels, 0));
  } else {
    if (high && highPart != oldHigh) track.Message(uint8_t(0xB0 | n), {0, uint8_t(highPart)});
    if (low && lowPart != oldLow) track.Message(uint8_t(0xB0 | n), {32, uint8_t(lowPart)});
    if (high || low)
      channel.Bank = (high ? highPart : std::max(oldHigh, 0)) << 7 | (low ? lowPart : std::max(oldLow, 0));
  }
  // The program comes after the bank because receivers apply a bank select with the next program
  // change.
  if (instrument.MIDIProgram != channel.Program) {
    channel.Program = instrument.MIDIProgram;
    // The Program macro's "p" is the program.
    if (!MacroEmpty(config.Global[MacroProgram]))
      RunMacro(track, config.Global[MacroProgram], MIDITrackMacroValues(track, channels, channel.Program));
    else
      track.Message(uint8_t(0xC0 | n), {uint8_t(channel.Program)});
  }
  const int32_t semitones = instrument.PitchRangeSemitones, cents = instrument.PitchRangeCents;
  // A value of 128 or more leaves that part of the range as it is. If either part changes, both
  // are sent.
  if ((semitones < 128 && semitones != channel.Semitones) || (cents < 128 && cents != channel.Cents)) {
    if (semitones < 128) channel.Semitones = semitones;
    if (cents < 128) channel.Cents = cents;
    // Controllers 100 and 101 at 0 select the pitch-bend range as the registered parameter. The
    // data entry controllers 6 and 38 then set its semitones and cents, so the selection must come
    // first.
    track.Message(uint8_t(0xB0 | n), {100, 0});
    track.Message(uint8_t(0xB0 | n), {101, 0});
    track.Message(uint8_t(0xB0 | n), {6, uint8_t(channel.Semitones)});
    track.Message(uint8_t(0xB0 | n), {38, uint8_t(channel.Cents)});
  }
}

// The velocity after a retrigger's volume change (the high nibble of its parameter).
int32_t MIDIRetriggerVelocity(int32_t v, int32_t change) {
  // Works on the 0..127 scale and does not limit the result: 100 with change 14 gives 150, which
  // the caller clamps to 127. Changes 0 and 8 leave the velocity as it is.
  switch (change) {
    case 1: v -= 2; break;
    case 2: v -= 4; break;
    case 3: v -= 8; break;
    case 4: v -= 16; break;
    case 5: v -= 32; break;
    case 6: v = v * 10 / 16; break;
    case 7: v = v * 8 / 16; break;
    case 9: v += 2; break;
    case 10: v += 4; break;
    case 11: v += 8; break;
    case 12: v += 16; break;
    case 13: v += 32; break;
    case 14: v = v * 24 / 16; break;
    case 15: v = v * 32 / 16; break;
    default: break;
  }
  return v;
}

// A retrigger (the S3M/IT command or the MOD one) on one tick: every held key struck again at the
// velocity the command's volume change gives.
void RetriggerMIDINotes(TExportTrack& track, int32_t effect, int32_t p8) {
  // A zero parameter repeats the remembered interval and volume change.
  if (effect == eeRetrig && p8 != 0) track.RetriggerStep = p8;
  // The MOD form has only an interval. Masking clears the high nibble, so its strikes keep their
  // velocity.
  if (effect == eeExtendedMOD) track.RetriggerStep = p8 & 15;
  // At least 1, since the interval is used as a divisor.
  const int32_t interval = std::max(1, track.RetriggerStep & 15);
  // A new note sets the counter to 0, so the tick of the note itself is not struck twice. With
  // interval 3 the next strike comes when the counter reaches 3.
  if (track.RetriggerCounter != 0 && track.RetriggerCounter % interval == 0) {
    const int32_t v = std::clamp(MIDIRetriggerVelocity(track.LastVelocity, track.RetriggerStep >> 4), 0, 127);
    if (track.LastInstrument != 255 && track.MIDIChannel <= 15) {
      // The change builds up from strike to strike: 127 with change 1 gives 125, then 123.
      track.LastVelocity = v;
      for (int32_t key = 0; key < 128; ++key) {
        if (track.HeldVelocity[size_t(key)] == 0) continue;
        // The old note is ended first, since NoteOn overwrites the key's held entry.
        track.NoteOff(key);
        track.NoteOn(key, v);
      }
    }
  }
  track.RetriggerCounter = (track.RetriggerCounter + 1) & 15;
}

// The tracks closed (every held key released, the end-of-track event) and the file written: the
// header chunk, then one chunk per track.
bool WriteMIDIFile(TKavoStream& stream, std::vector<std::unique_ptr<TExportTrack>>& tracks, int32_t ppqn) {
  for (auto& track : tracks) {
    track->ReleaseAll();
    // The closing event has delta 0: it falls together with the last event written, such as the
    // releases just made.
    track->WriteLen(0);
    track->Data.WriteByte(0xFF);
    track->Data.WriteByte(0x2F);
    track->Data.WriteByte(0);
  }
  const int32_t signature = int32_t(TMIDIFileHeader::Signature.size());
  bool ok = stream.Write(TMIDIFileHeader::Signature.data(), signature) == signature;
  // The header holds six bytes: the format (1), the number of tracks and the MIDI ticks per
  // quarter note.
  WriteBigEndian(stream, 6, 4);
  WriteBigEndian(stream, 1, 2);
  WriteBigEndian(stream, uint32_t(tracks.size()), 2);
  WriteBigEndian(stream, uint32_t(ppqn) & 0xFFFF, 2);
  for (auto& track : tracks) {
    ok = ok && stream.Write("MTrk", 4) == 4;
    // The length is known only now that the closing event is in, which is why events are gathered
    // in Data before the file is written.
    WriteBigEndian(stream, uint32_t(track->Data.Size()), 4);
    track->Data.Seek(0);
    ok = ok && stream.Append(track->Data) == track->Data.Size();
  }
  // A short write (a full disk) is a failed export.
  return ok && stream.Size() == stream.Position();
}

}  // namespace

// Clears the stream, writes the events for time 0, walks the song one tick per turn of the loop,
// then closes and writes the tracks. It returns false when the file could not be written in full;
// a walk that was cut short is reported through WalkCut instead.
bool TEngineTrack::SpeichereMIDI(TKavoStream& stream, int32_t ppqn) {
  stream.Clear();
  const int32_t trackChannels = std::clamp(TrackChannelsCount, 0, MaxTrackChannels);
  const int32_t drumChannels = std::clamp(DrumChannelsCount, 0, MaxDrumChannels);
  // Order of the tracks: track channels, drum channels, then the automations. There is always at
  // least one, so tracks[0] can take the song's texts and tempo even in a song without channels.
  const int32_t count = trackChannels + drumChannels + 1;
  std::vector<std::unique_ptr<TExportTrack>> tracks;
  for (int32_t t = 0; t < count; ++t) {
    tracks.push_back(std::make_unique<TExportTrack>());
    if (TrackType == ettIT) tracks.back()->RetriggerStep = 1;
    tracks.back()->NoteOnMacro = &MIDIConfig.Global[MacroNoteOn];
    tracks.back()->NoteOffMacro = &MIDIConfig.Global[MacroNoteOff];
  }
  TMIDIChannelStates channels{};
  // The last value sent for each automation; -1 makes its first value count as a change.
  std::vector<int32_t> automationSent(size_t(MIDIControllerAutomations ? MIDIControllerAutomations->Count() : 0), -1);

  const bool rowsPerBeat = (TrackType == ettMT2 || TrackType == ettQXT) && InitialTempoRowsPerBeat > 0 &&
                           InitialSpeed > 0;
  // Gives microseconds per quarter note. In the rows-per-beat case the BPM carries a 16-bit
  // fraction, so the 60000000 is scaled by 65536 too; 125 BPM gives 480000 either way. The other
  // case ignores the fraction.
  auto tempoValue = [&](int32_t bpm, int32_t fraction, bool rpb) -> uint32_t {
    int64_t value;
    if (rpb)
      value = 3932160000000LL / std::max<int64_t>(int64_t(bpm) * 65536 + fraction, 1);
    else
      value = 60000000LL / std::max(bpm, 1);
    // The field holds three bytes: very slow tempos are written at the slowest it can say.
    return uint32_t(std::min<int64_t>(value, 0xFFFFFF));
  };

  // Header events.
  {
    TExportTrack& first = *tracks[0];
    if (!Name.empty()) first.Meta(0x01, Name);
    if (!Message.empty()) first.Meta(0x02, Message);
  }
  for (int32_t t = 0; t < count; ++t) {
    std::string name;
    if (t < trackChannels && size_t(t) < ChannelSettings.size()) name = ChannelSettings[size_t(t)].Name;
    else if (t >= trackChannels && t < count - 1 && size_t(t - trackChannels) < DrumChannelSettings.size())
      name = DrumChannelSettings[size_t(t - trackChannels)].Name;
    else if (t == count - 1)
      name = "Automations";
    if (!name.empty()) tracks[size_t(t)]->Meta(0x03, name);
  }
  {
    int32_t bpm = InitialBPM, fraction = InitialBPMFraction;
    ClampBPM(bpm, fraction);
    const uint32_t tempo = tempoValue(bpm, fraction, rowsPerBeat);
    WriteMIDITempo(*tracks[0], tempo);
  }

  TEngineSongWalk walk(*this, count);
  walk.SpeedLimitOverride = PlayBehaviour.GetITGlobalVolumeRange() ? 256 : 128;
  // The part of a MIDI tick left over from earlier song ticks, in units of 1/2^32.
  uint64_t accumulator = 0;

  // The cell of a track at the walk's present row. A drum entry is turned into an ordinary pattern
  // cell, so the loop below treats both kinds alike.
  auto cellOf = [&](int32_t t) -> TEnginePatternNote {
    if (t < trackChannels) {
      if (walk.Pattern >= TrackSongPatterns || !Patterns[size_t(walk.Pattern)]) return EmptyPatternNote;
      return Patterns[size_t(walk.Pattern)]->HoleNote(walk.Row, t);
    }
    const int32_t d = t - trackChannels;
    const int32_t drumPattern = walk.Order < 256 ? SecondPatternOrder.HolePatternOrderWert(uint16_t(walk.Order)) : 255;
    TEnginePatternNote cell = EmptyPatternNote;
    if (drumPattern > 240 || size_t(d) >= DrumPatterns.size() || !DrumPatterns[size_t(d)]) return cell;
    const uint32_t drum = (*DrumPatterns[size_t(d)])[size_t(drumPattern)][size_t(walk.Row & 255)];
    // One entry packs four bytes: 0x40FF0225 is note 37, delay 2, panning 255 and volume 64.
    const uint8_t note = drum & 0xFF, delay = (drum >> 8) & 0xFF, panning = (drum >> 16) & 0xFF, volume = drum >> 24;
    if (note >= 1 && note <= 120) {
      cell.Note = note;
      cell.Instrument = size_t(d) < DrumInstruments.size() ? uint8_t(DrumInstruments[size_t(d)]) : 0;
    }
    // A volume above 64 means none is given, and velocityOf then uses full volume.
    if (volume <= 64) cell.VolumeCommand = evcVolume, cell.Volume = volume;
    cell.Panning = panning;
    if (delay != 0) cell.Effect = DrumNoteDelayEffect, cell.EffectParameter = delay;
    return cell;
  };
  auto disabled = [&](int32_t t) {
    if (t < trackChannels) return size_t(t) < ChannelSettings.size() && ChannelSettings[size_t(t)].Disable;
    const size_t d = size_t(t - trackChannels);
    return d < DrumChannelSettings.size() && DrumChannelSettings[d].Disable;
  };
  // Unlike a disabled channel, a muted one is still walked for its tempo and loop effects; only
  // its notes and messages are held back.
  auto muted = [&](int32_t t) {
    if (t < trackChannels) return size_t(t) < ChannelSettings.size() && ChannelSettings[size_t(t)].Mute;
    const size_t d = size_t(t - trackChannels);
    return d < DrumChannelSettings.size() && DrumChannelSettings[d].Mute;
  };
  auto notePitch = [&](TExportTrack& track, int32_t delta) {
    if (track.MIDIChannel > 15) return;
    TMIDIChannelState& channel = channels[track.MIDIChannel];
    // The bend is a 14-bit value with 8192 as its centre. At either end a slide stops and sends
    // nothing more.
    const int32_t bend = std::clamp(channel.PitchBend + delta, 0, 16383);
    if (bend == channel.PitchBend) return;
    channel.PitchBend = bend;
    track.Message(uint8_t(0xE0 | track.MIDIChannel), {uint8_t(bend & 0x7F), uint8_t(bend >> 7)});
  };
  // Gives 0..64. The volume column comes before the volume effect, and a cell with neither plays
  // at 64.
  auto velocityOf = [](const TEnginePatternNote& cell) {
    int32_t v = 64;
    if (cell.VolumeCommand == evcVolume)
      v = cell.Volume;
    else if (cell.Effect == eeVolume)
      v = cell.EffectParameter & 0xFF;
    return std::min(v, 64);
  };

  while (walk.NaechsterTick() && !walk.Ended) {
    // Kept to find out after the row's effects whether this tick changed the tempo.
    const int32_t bpmBefore = walk.BPM, fractionBefore = walk.BPMFraction;
    walk.BeginRow();
    const bool playable = walk.Pattern < TrackSongPatterns && Patterns[size_t(walk.Pattern)];
    // The timing pass covers all track channels before the loop below handles any note. In S3M
    // songs a muted channel takes no part in it.
    if (playable && walk.FirstTickOfRow)
      for (int32_t t = 0; t < trackChannels; ++t) {
        if (disabled(t) || (TrackType == ettS3M && muted(t))) continue;
        walk.ProcessCell(t, cellOf(t), TEngineSongWalk::egTiming);
      }
    const uint32_t tickStart = tracks[0]->Time;
    for (int32_t t = 0; playable && t < count - 1; ++t) {
      if (disabled(t)) continue;
      TExportTrack& track = *tracks[size_t(t)];
      const TEnginePatternNote cell = cellOf(t);
      if (!SkipIt(cell.Note, cell.Instrument, false)) {
        walk.ProcessCell(t, cell, TEngineSongWalk::egTempoAndLoop);
        // The tick on which the row's note starts.
        int32_t delay = 0;
        const int32_t p8 = cell.EffectParameter & 0xFF;
        if ((cell.Effect == eeExtendedS3M || cell.Effect == eeExtendedMOD) && (p8 & 0xF0) == 0xD0) {
          delay = p8 & 15;
          // No tick reaches 0xFFFF, so in S3M a delay of 0 keeps the note from playing. IT plays
          // it on tick 1 instead.
          if (delay == 0 && TrackType == ettS3M) delay = 0xFFFF;
          if (delay == 0 && TrackType == ettIT) delay = 1;
        } else if (cell.Effect == DrumNoteDelayEffect) {
          delay = cell.EffectParameter;
        } else if (cell.Effect == eeSetOffsetAndDelay) {
          delay = p8;
        }
        // Ticks counted on the row itself (the play behaviour's tick counting 1) strike a row's
        // note once under a pattern delay, as the song plays.
        bool trigger;
        if (TrackType == ettXM)
          trigger = walk.TickCounter == delay;
        else if (delay == 0 && PlayBehaviour.TickCounting == 1)
          trigger = walk.FirstTickOfRow;
        else
          trigger = walk.TickWithinRepetition == delay;
        if (trigger && !muted(t)) {
          // An instrument number without a note switches the instrument as well. The setup
          // messages go out here, ahead of the Note On below.
          if (cell.Instrument != 0 && cell.Instrument != track.LastInstrument) {
            track.LastInstrument = cell.Instrument;
            const TEngineInstrument* instrument = Instruments[cell.Instrument].get();
            track.InstrumentKnown = instrument != nullptr;
            if (instrument && MIDIExportWritesNotesOf(*instrument))
              SendMIDIInstrument(track, channels, *instrument, t, MIDIConfig);
          }
          if (cell.Note != 0 && t < 16 + trackChannels && track.MIDIChannel <= 15) {
            track.LastNote = cell.Note;
            // ReleasePrevious still holds the choice of the previous note's instrument; it is
            // renewed only a few lines down. Notes above 120 are not keys, and they release
            // everything whatever that choice was.
            if (track.ReleasePrevious || cell.Note > 120) track.ReleaseAll();
            const int32_t number = cell.Instrument != 0 ? cell.Instrument : track.LastInstrument;
            const TEngineInstrument* instrument =
                number >= 1 && number < TrackSlotCount ? Instruments[size_t(number)].get() : nullptr;
            if (instrument) track.ReleasePrevious = instrument->NewNoteAction != 1;
            if (cell.Note <= 120) {
              track.RetriggerCounter = 0;
              TMIDIChannelState& channel = channels[track.MIDIChannel];
              // Slides bend the whole channel, so the bend returns to the centre before the new
              // note sounds. The bytes 00 40 (hex) are 8192, low seven bits first.
              if (channel.PitchBend != 8192) {
                channel.PitchBend = 8192;
                track.Message(uint8_t(0xE0 | track.MIDIChannel), {0x00, 0x40});
              }
              // Scales 0..64 to 0..127, rounding down: 64 gives 127 and 32 gives 63.
              const int32_t velocity = velocityOf(cell) * 127 / 64;
              track.LastVelocity = velocity;
              track.NoteOn(cell.Note - 1, velocity);
            }
          }
          if (walk.FirstTickOfRow && track.MIDIChannel <= 15 && cell.Panning < 128 && cell.Filter < 128)
            track.Message(uint8_t(0xB0 | track.MIDIChannel), {cell.Panning, cell.Filter});
          // The high byte is the controller and the low byte its value: 0x0740 sets controller 7
          // to 64.
          if (cell.Effect == eeSendMIDICC && track.MIDIChannel <= 15)
            track.Message(uint8_t(0xB0 | track.MIDIChannel),
                          {uint8_t((cell.EffectParameter >> 8) & 0x7F), uint8_t(cell.EffectParameter & 0x7F)});
          // A volume without a note changes the sounding one: polyphonic aftertouch carries the
          // new level, and 0 releases the held keys. The level is stored as LastVelocity, so a
          // later retrigger starts from it.
          if (cell.Note == 0 && track.LastNote >= 1 && track.LastNote <= 128 && track.MIDIChannel <= 15 &&
              (cell.VolumeCommand == evcVolume || cell.Effect == eeVolume)) {
            const int32_t v = velocityOf(cell);
            if (v == 0) {
              track.ReleaseAll();
            } else {
              track.LastVelocity = v * 127 / 64;
              track.Message(uint8_t(0xA0 | track.MIDIChannel), {uint8_t(track.LastNote - 1), uint8_t(track.LastVelocity)});
            }
          }
        }
        // Effect 26 on the row's first tick, 27 on every tick: a fixed macro for 0x80..0xFF, the
        // first parametered macro below. The smooth macro's value starts at its target, so it
        // sends the parameter on every tick.
        if (((cell.Effect == eeMIDIMacro && walk.FirstTickOfRow) || cell.Effect == eeMIDIMacroSmooth) && !muted(t)) {
          const TMIDIString& macro = p8 >= 0x80 ? MIDIConfig.Zxx[size_t(p8 - 0x80)] : MIDIConfig.SFx[0];
          if (!MacroEmpty(macro)) RunMacro(track, macro, MIDITrackMacroValues(track, channels, p8));
        }
        // Every tick: slides, note cut and retrigger.
        if (cell.VolumeCommand == evcPortamentoDown || cell.VolumeCommand == evcPortamentoUp) {
          // The step is in pitch-bend units and is applied on every tick: 16 over six ticks moves
          // a centred bend from 8192 to 8288.
          if (cell.Volume != 0) track.PortamentoStep = cell.Volume;
          notePitch(track, cell.VolumeCommand == evcPortamentoUp ? track.PortamentoStep : -track.PortamentoStep);
        }
        if (cell.Effect == eePortamentoDown || cell.Effect == eePortamentoUp) {
          if (p8 != 0) track.PortamentoStep = p8;
          notePitch(track, cell.Effect == eePortamentoUp ? track.PortamentoStep : -track.PortamentoStep);
        }
        // Note cut: the low nibble names the tick on which the held keys are released.
        if ((cell.Effect == eeExtendedMOD || cell.Effect == eeExtendedS3M) && (p8 & 0xF0) == 0xC0 &&
            (p8 & 15) == walk.TickCounter)
          track.ReleaseAll();
        const bool retrigger = cell.Effect == eeRetrig || (cell.Effect == eeExtendedMOD && (p8 & 0xF0) == 0x90);
        if (retrigger) RetriggerMIDINotes(track, cell.Effect, p8);
      }
    }
    walk.FinishRow();

    // Automations, on their own track.
    TExportTrack& automationTrack = *tracks.back();
    for (size_t a = 0; a < automationSent.size() && playable; ++a) {
      const TEngineMIDIControllerAutomation* automation = MIDIControllerAutomations->GetItem(int32_t(a));
      // The envelopes are indexed by pattern; one with no envelope for this pattern leaves the
      // controller at its last value.
      if (!automation || size_t(walk.Pattern) >= automation->Envelopes.size()) continue;
      const float value = GetAutomationEnvelopeValue(&automation->Envelopes[size_t(walk.Pattern)], walk.Row,
                                                     walk.TickCounter, walk.TicksOfRow, true);
      const int32_t v = EngineFunctions::SoftTrunc(value);
      // A negative value sends nothing, and neither does an unchanged one, which keeps a steady
      // envelope from filling the track.
      if (v < 0 || v == automationSent[a]) continue;
      automationSent[a] = v;
      // Halves the value to fit seven bits, rounding up: 1 gives 1, 254 gives 127, and 255 would
      // give 128 and is clamped.
      automationTrack.Message(uint8_t(0xB0 | (automation->MIDIChannel & 15)),
                              {uint8_t(automation->Controller & 0x7F), uint8_t(std::clamp((v + 1) / 2, 0, 127))});
    }

    if (walk.BPM != bpmBefore || walk.BPMFraction != fractionBefore) {
      TExportTrack& first = *tracks[0];
      const uint32_t now = first.Time;
      first.Time = tickStart;
      WriteMIDITempo(first, tempoValue(walk.BPM, walk.BPMFraction, walk.RowsPerBeatTempo()));
      first.Time = now;
    }

    // The tick's length in MIDI ticks, 32.32.
    uint64_t n = uint64_t(uint32_t(ppqn)), m = 24;
    // Normally a quarter note has 24 song ticks, so 480 per quarter gives 20 MIDI ticks each. With
    // rows per beat it has ticks per row times rows per beat; Speed and 24 stand on both sides and
    // cancel out.
    if (walk.RowsPerBeatTempo()) {
      n = uint64_t(uint32_t(walk.Speed * ppqn * 24));
      m = uint64_t(uint32_t(walk.TicksPerRowForTempo * walk.RowsPerBeat * walk.Speed * 24));
      // Without a usable row length the normal 24 is used, which also avoids dividing by zero.
      if (m == 0) n = uint64_t(uint32_t(ppqn)), m = 24;
    }
    const uint64_t q = (n << 32) / m;
    uint64_t advance = q >> 32;
    // The fraction is carried over rather than rounded away, so long songs do not drift. At 100
    // per quarter a tick is 4 and about 1/6, and roughly one tick in six becomes 5 long.
    accumulator += q & 0xFFFFFFFFu;
    advance += accumulator >> 32;
    accumulator &= 0xFFFFFFFFu;
    // Silent and disabled tracks advance too, so one time line holds for all and the final
    // releases fall at the song's end.
    for (auto& track : tracks) track->Time += uint32_t(advance);
  }
  WalkCut = walk.Cut ? walk.CutText() : std::string();

  return WriteMIDIFile(stream, tracks, ppqn);
}

// Channel 0 (chosen by track) and 1..16 pass. The export and MIDIExportReach both ask here, so the
// report follows the rule the export uses.
bool MIDIExportWritesNotesOf(const TEngineInstrument& Instrument) {
  return Instrument.MIDIChannel <= 16 && Instrument.MIDIProgram <= 127;
}

// Sorts the instruments named beside a note in the patterns into those the export writes and those
// it leaves out. Patterns count whether or not the song's order plays them; drum patterns are not
// looked at.
TMIDIExportReach MIDIExportReach(const TEngineTrack& Song) {
  std::vector<bool> played(size_t(TrackSlotCount), false);
  for (int32_t p = 0; p < TrackSongPatterns; ++p) {
    const TEnginePattern* pattern = Song.Patterns[size_t(p)].get();
    if (pattern == nullptr) continue;
    for (int32_t row = 0; row < pattern->Rows; ++row)
      for (int32_t channel = 0; channel < pattern->Channels; ++channel) {
        const TEnginePatternNote cell = pattern->HoleNote(row, channel);
        // A note without an instrument number marks nothing, since the instrument it would
        // continue is not known from the cell.
        if (cell.Note >= 1 && cell.Note <= 120 && cell.Instrument != 0) played[size_t(cell.Instrument)] = true;
      }
  }
  TMIDIExportReach reach;
  // Starts at 1 because 0 in a cell means no instrument. Both lists come out in ascending order,
  // and a number whose slot is empty counts as left out.
  for (int32_t number = 1; number < TrackSlotCount; ++number) {
    if (!played[size_t(number)]) continue;
    const TEngineInstrument* instrument = Song.Instruments[size_t(number)].get();
    (instrument != nullptr && MIDIExportWritesNotesOf(*instrument) ? reach.Written : reach.LeftOut).push_back(number);
  }
  return reach;
}
