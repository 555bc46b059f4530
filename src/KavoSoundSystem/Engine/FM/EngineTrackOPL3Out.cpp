// Where a song track reaches the FM chip: on the tick that applies a row the output step decides
// whether the track's instrument is laid out on its voice, keys the old note off, sets the new
// block/F-number word and keys the voice on, keys rhythm drums and sets up four-operator pairs;
// on other ticks it only carries out a pending key-off. Also the small pitch helpers the output
// step and the effect commands share.

#include <algorithm>
#include <array>

#include "Engine/FM/CrestOPL3.h"
#include "Engine/FM/EngineTrackOPL3.h"
#include "Engine/Playback/EngineTrack.h"

namespace {

bool IsRealNote(int32_t note) { return note >= 1 && note <= 120; }

// One call of the output step (TEngineTrack::ProcessOPL3Out): the track, what its row gives, the
// instrument in use and its voices, shared by the step's parts. Each part writes one group of
// registers: the levels and the layout of an instrument kept playing, a bare note's pitch, the
// layout, levels and key of a new strike, a key let go. The call that applies the row (RowTick)
// strikes, lays out and keys; the call at the end of every tick only carries out a pending
// key-off.
struct TOPL3Output {
  TEngineTrack& Song;
  TCrestOPL3& Chip;
  TEngineChannel& Channel;
  TEngineChannelOPL3& FM;
  bool RowTick, KeepLayout, KeepVolume;
  int32_t RowInstrument;
  bool HasRowInstrument;
  // The instrument in use (step 3) and whether it is only the track's remembered one, which is
  // not laid out (fallback).
  TEngineInstrument* In = nullptr;
  bool Fallback = false;
  // The track's voice, the voice holding the levels and the data, the voice taking word and key,
  // and the track's drum (-1 none).
  int32_t V = -1, G = -1, L = -1, TrackDrum = -1;
  // The note used (enNoteOff for a muted track), what the row brings, and whether an instrument was laid out.
  int32_t N = 0;
  bool InstrumentOnly = false, Porta = false, WasOff = false, FromRow = false, LaidOut = false;
  int32_t RowVolume = 0;

  TOPL3Output(TEngineTrack& song, TEngineChannel& channel, bool rowNote, bool keepLayout, bool keepVolume)
      : Song(song), Chip(*song.OPL3), Channel(channel), FM(channel.FM), RowTick(rowNote), KeepLayout(keepLayout),
        KeepVolume(keepVolume), RowInstrument(channel.LastInstrumentNumber),
        HasRowInstrument(RowInstrument >= 1 && RowInstrument <= 512) {}

  // Register helpers of the voices.
  TEngineOPL3ChannelInfo& Info(int32_t voice) { return Song.OPL3ChannelInfos[static_cast<size_t>(voice)]; }
  static uint16_t Reg(int32_t voice, uint16_t base) {
    return static_cast<uint16_t>(base + OPL3Bank(voice) + voice % 9);
  }
  static uint16_t Op(int32_t voice, uint16_t base) {
    return static_cast<uint16_t>(base + OPL3Bank(voice) + OPL3OpTable[static_cast<size_t>(voice)]);
  }
  const std::array<uint8_t, 12>& Bytes() const { return In->OPL3Data.Registers; }
  int32_t NoteFNumber(int32_t note) const {
    const int32_t table = Song.NotePitchTable >= 0 && Song.NotePitchTable <= 5 ? Song.NotePitchTable : 0;
    return OPL3NotePitchTables[static_cast<size_t>(table)][static_cast<size_t>(note % 12)];
  }
  static uint8_t ScaledVolume(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 64)); }
  void SetNoteOff(int32_t voice) {
    Chip.WriteRegister(Reg(voice, 0xB0), 0);
    if (Song.NoteOffClearsFNumber) Chip.WriteRegister(Reg(voice, 0xA0), 0);
    Info(voice).KeyOn = 0;
  }
  void SetFreq(int32_t voice) {
    const TEngineOPL3ChannelInfo& info = Info(voice);
    Chip.WriteRegister(Reg(voice, 0xA0), static_cast<uint8_t>(info.FNumber & 0xFF));
    Chip.WriteRegister(Reg(voice, 0xB0), static_cast<uint8_t>(info.Block * 4 + ((info.FNumber >> 8) & 3) +
                                                              (info.KeyOn != 0 ? 0x20 : 0)));
  }
  // The block and F-number of the note, with the fine tune of an AdLib-table instrument.
  void SetNote(TEngineOPL3ChannelInfo& info, int32_t played) const {
    const int32_t note = std::max(played - 1, 12);
    info.Note = static_cast<uint8_t>(note);
    info.FNumber = static_cast<uint16_t>(NoteFNumber(note));
    info.Block = static_cast<uint8_t>(note / 12 - 1);
    if (In->OPL3AdlibTuning && In->OPL3FineTune != 0) {
      const int32_t w = ((((info.Block << 10) & 0x1FFF) | info.FNumber) + In->OPL3FineTune) & 0x1FFF;
      info.FNumber = static_cast<uint16_t>(w & 0x3FF);
      info.Block = static_cast<uint8_t>(w >> 10);
    }
  }
  void SetData(int32_t voice, const TEngineInstrumentOPL3Data& data, uint8_t bits, bool follows, bool keepLevels,
               bool carrierLater = false);
  void SetRhythmData(int32_t drum, const TEngineInstrumentOPL3Data& data, uint8_t bits, bool follows);
  void SetFourOperators(int32_t firstVoice, bool on);
  void SetRhythmKeyOn(int32_t drum);
  void KeyThroughRhythmRegister(uint8_t bit);

  // The parts of the step, in its order.
  bool TakeInstrument();
  void TakeRow();
  void KeyOffPending();
  void LetGo();
  void KeepPlaying();
  void KeepPlayingLevels();
  void KeepPlayingLayout();
  void StrikeReleasedVoice();
  void MovePitch();
  void Strike();
  bool StrikeLayout(int32_t d);
  void StrikeLevels(bool layout);
  void StrikeKey(int32_t drum);
  void RestartMacro(bool runMacro);
};

void TOPL3Output::SetData(int32_t voice, const TEngineInstrumentOPL3Data& data, uint8_t bits, bool follows,
                          bool keepLevels, bool carrierLater) {
  TEngineOPL3ChannelInfo& info = Info(voice);
  const auto& bytes = data.Registers;
  const uint8_t level2 = info.Data.Registers[2];
  const uint8_t level3 = info.Data.Registers[3];
  info.Data = data;
  if (keepLevels) {
    info.Data.Registers[2] = level2;
    info.Data.Registers[3] = level3;
  }
  info.ModulatorBase = bytes[2];
  info.CarrierBase = bytes[3];
  info.ModulatorFollows = follows;
  // The levels go last: a voice still sounding its last note takes the new levels (which the
  // note's loudness changes at once) for as short a time as the write buffer allows; the
  // carrier's waits for the loudness when that follows.
  static constexpr uint16_t Registers[8] = {0x20, 0x23, 0x60, 0x63, 0x80, 0x83, 0xE0, 0xE3};
  static constexpr size_t Indices[8] = {0, 1, 4, 5, 6, 7, 8, 9};
  for (size_t i = 0; i < 8; ++i) Chip.WriteRegister(Op(voice, Registers[i]), bytes[Indices[i]]);
  info.OutputBits = bits;
  Chip.WriteRegister(Reg(voice, 0xC0), static_cast<uint8_t>(bits | (bytes[10] & 15)));
  if (!keepLevels) {
    Chip.WriteRegister(Op(voice, 0x40), bytes[2]);
    if (!carrierLater) Chip.WriteRegister(Op(voice, 0x43), bytes[3]);
  }
}

void TOPL3Output::SetRhythmData(int32_t drum, const TEngineInstrumentOPL3Data& data, uint8_t bits, bool follows) {
  TEngineOPL3RhythmInfo& rhythm = Song.OPL3RhythmInfos[static_cast<size_t>(drum)];
  const auto& bytes = data.Registers;
  rhythm.Data = data;
  rhythm.LevelByte = bytes[2];
  const int32_t voice = OPL3RhythmChannelTable[static_cast<size_t>(drum)];
  TEngineOPL3ChannelInfo& info = Info(voice);
  info.Data = data;
  info.ModulatorBase = bytes[2];
  info.CarrierBase = bytes[3];
  info.ModulatorFollows = follows;
  const uint16_t slot = static_cast<uint16_t>(Op(voice, 0) + OPL3RhythmOperatorTable[static_cast<size_t>(drum)]);
  static constexpr uint16_t Registers[5] = {0x20, 0x40, 0x60, 0x80, 0xE0};
  for (size_t i = 0; i < 5; ++i) Chip.WriteRegister(static_cast<uint16_t>(slot + Registers[i]), bytes[i * 2]);
  rhythm.OutputBits = bits;
  info.OutputBits = bits;
  Chip.WriteRegister(Reg(voice, 0xC0), static_cast<uint8_t>((bytes[10] & 15) | bits));
}

void TOPL3Output::SetFourOperators(int32_t firstVoice, bool on) {
  const int32_t bit = OPL3FourOpBit(firstVoice);
  const uint8_t mask = static_cast<uint8_t>(on ? (Song.OPL3FourOpMask | bit) : (Song.OPL3FourOpMask & ~bit));
  if (mask == Song.OPL3FourOpMask) return;
  Song.OPL3FourOpMask = mask;
  Chip.WriteRegister(0x104, mask);
}

void TOPL3Output::SetRhythmKeyOn(int32_t drum) {
  const int32_t voice = OPL3RhythmChannelTable[static_cast<size_t>(drum)];
  TEngineOPL3ChannelInfo& info = Info(voice);
  info.KeyOn = 1;
  const uint8_t high = static_cast<uint8_t>(info.Block * 4 + ((info.FNumber >> 8) & 3));
  Chip.WriteRegister(Reg(voice, 0xB0), high);
  Chip.WriteRegister(Reg(voice, 0xA0), static_cast<uint8_t>(info.FNumber & 0xFF));
  Chip.WriteRegister(Reg(voice, 0xB0), static_cast<uint8_t>(high + 0x20));
}

void TOPL3Output::KeyThroughRhythmRegister(uint8_t bit) {
  Song.OPL3DrumKeys = static_cast<uint8_t>(Song.OPL3DrumKeys & ~bit);
  Chip.WriteRegister(0xBD, Song.OPL3RhythmRegister());
  Song.OPL3DrumKeys = static_cast<uint8_t>(Song.OPL3DrumKeys | bit);
  Chip.WriteRegister(0xBD, Song.OPL3RhythmRegister());
}

// Steps 3 and 4: the instrument in use (the row's becomes the track's) and its voices; false
// without an instrument or a voice.
bool TOPL3Output::TakeInstrument() {
  if (HasRowInstrument && RowInstrument < TrackSlotCount && Song.Instruments[static_cast<size_t>(RowInstrument)]) {
    Channel.Instrument = Song.Instruments[static_cast<size_t>(RowInstrument)].get();
    Channel.OPL3DefaultInstrument = Channel.Instrument;
  }
  In = Channel.Instrument;
  if (In == nullptr) In = Channel.RequestedInstrument;
  if (In == nullptr) {
    In = Channel.OPL3DefaultInstrument;
    Fallback = In != nullptr && !Song.StartInstrumentIsLaidOut && !Song.StartInstrumentIsFirst;
  }
  V = In != nullptr ? Song.OPL3VoiceOfChannel(&Channel) : -1;
  if (In == nullptr || V < 0) return false;
  Song.OPL3ChipPlayed = true;
  Channel.IsOPL3Voice = true;
  FM.InstrumentVolumeFactor = static_cast<float>(In->GlobalVolume) / 128.0f;
  G = V;
  L = Song.OPL3KeyedVoice(V);
  TrackDrum = Song.OPL3DrumOfTrack(&Channel);
  return true;
}

// Steps 5 to 7: the note, the volume the row brings and a tone portamento on the row.
void TOPL3Output::TakeRow() {
  const int32_t rowNote = Channel.CurrentNoteCell;
  WasOff = Channel.KeyReleased;
  if (Channel.Muted || Channel.Disabled) {
    N = enNoteOff;
  } else {
    N = rowNote;
    if (RowTick && rowNote != 0) {
      WasOff = Channel.KeyReleased;
      Channel.KeyReleased = rowNote > 120;
    }
    if (RowTick && rowNote == 0 && HasRowInstrument) {
      InstrumentOnly = true;
      if (IsRealNote(Channel.LastPlayedNote)) N = Channel.LastPlayedNote;
    }
  }
  const auto& bytes = Bytes();
  if (Channel.CurrentVolumeCommand == evcVolume) {
    RowVolume = std::min<int32_t>(Channel.CurrentVolumeCell, 64);
    FromRow = true;
  } else if (Channel.CurrentEffect == eeVolume) {
    RowVolume = std::min<int32_t>(Channel.CurrentParameterCell & 0xFF, 64);
    FromRow = true;
  } else if (!Song.FMLevelScaling) {
    RowVolume = TrackDrum > 0 ? 63 - (bytes[2] & 63) : In->OPL3Volume;
  } else {
    RowVolume = TrackDrum > 0 && (bytes[10] & 1) == 0 ? 63 - (bytes[2] & 63) : 63;
  }
  Porta = Song.OPL3RowPortamento(Channel);
  if (Porta && Channel.OPL3PortamentoForcesKey && IsRealNote(N)) Porta = false;
}

// Step 8, between rows: a pending key-off.
void TOPL3Output::KeyOffPending() {
  if (FM.KeyOff && FM.KeyOffCount < 1 && Info(L).KeyOn != 0 && IsRealNote(Channel.LastPlayedNote)) {
    SetNoteOff(L);
    SetFreq(L);
    Info(G).Drum = -1;
  }
}

// Step 9: a note-off, cut or fade lets the key go (a fade keeps it for the release).
void TOPL3Output::LetGo() {
  const bool fades = Song.InstrumentMode && Song.PlayBehaviour.GetChipNoteOffFades() && In->FadeOut != 0 &&
                     !Channel.Muted && IsNoteFade(N);
  if (!fades) SetNoteOff(L);
  if (N == enNoteCut && Song.OPL3NoteCut) {
    Info(G).Volume = 0;
    Song.SetOPL3Volume(G, -2, 0);
  }
  if (!Song.NoteOffClearsWord) SetFreq(L);
}

// Step 10: no new strike (a tone portamento, or an instrument without a note).
void TOPL3Output::KeepPlaying() {
  if (Song.InstrumentStopsNote && InstrumentOnly && !Porta && HasRowInstrument && Info(L).Drum < 0) {
    Info(L).KeyOn = 0;
    Chip.WriteRegister(Reg(L, 0xB0), 0);
  }
  KeepPlayingLevels();
  KeepPlayingLayout();
  TEngineOPL3ChannelInfo& gi = Info(G);
  if (N != 0) {
    const int32_t note = std::max(N - 1, 12);
    gi.NextFNumber = static_cast<uint16_t>(NoteFNumber(note));
    gi.NextBlock = static_cast<uint8_t>(note / 12 - 1);
  }
  StrikeReleasedVoice();
  if (Song.EffectTiming != 0 && !InstrumentOnly && IsRealNote(N) && !WasOff) FM.LastStruckNote = N;
  if (InstrumentOnly && !Porta && Song.PlayBehaviour.GetChipNoteKeysOnlyWithInstrument()) FM.KeyWaitsForNote = true;
}

// The levels of the laid-out instrument named again on the row, under the level volume model.
void TOPL3Output::KeepPlayingLevels() {
  const auto& bytes = Bytes();
  TEngineOPL3ChannelInfo& gi = Info(G);
  if (Song.VolumeModel != 1 || !HasRowInstrument || gi.Instrument != In->InstrumentNumber || gi.Drum >= 0 ||
      Song.OPL3VolumeLockedTrack(&Channel))
    return;
  if (!Song.FMLevelScaling || (bytes[10] & 1) == 0) {
    gi.Data.Registers[2] = bytes[2];
    Chip.WriteRegister(Op(G, 0x40), gi.Data.Registers[2]);
  } else {
    gi.Data.Registers[2] = static_cast<uint8_t>(bytes[2] & 0xC0);
    gi.ModulatorBase = bytes[2];
    gi.ModulatorFollows = OPL3ModulatorFollows(*In);
  }
  if (!Song.InstrumentKeepsVolume)
    gi.Volume = static_cast<uint8_t>(
        std::min<int32_t>(Song.FMLevelScaling && !Song.InstrumentBringsVolume ? 63 : In->OPL3Volume, 64));
  gi.ModulatorOffset = 0;
  Song.SetOPL3Volume(G, -2, FM.TremoloLevelOffset);
}

// Another instrument than the one laid out is laid out without a strike.
void TOPL3Output::KeepPlayingLayout() {
  TEngineInstrument& in = *In;
  const auto& bytes = Bytes();
  const int32_t d = TrackDrum;
  TEngineOPL3ChannelInfo& gi = Info(G);
  const int32_t laidOutThere = d < 0 ? gi.Instrument : Song.OPL3RhythmInfos[static_cast<size_t>(d)].Instrument;
  const bool layout = laidOutThere != in.InstrumentNumber && !Fallback && (d >= 0 || !OPL3NoKeyOn(in));
  if (layout && in.OPL3VoiceMode != 2) {
    gi.Instrument = in.InstrumentNumber;
    gi.LaidOut = true;
    gi.ModulatorOffset = 0;
    LaidOut = true;
    if (!FM.SoundReleased) Channel.OPL3MacroReleaseLoop = false;
    if (in.OPL3AdlibTuning) Song.ResetOPL3PanningFromInstrument(Channel, &in);
    const int32_t first = OPL3FourOpFirstChannel(G);
    if (d < 0 && OPL3PairBit(in) && first >= 0) SetFourOperators(first, true);
    const uint8_t bits = Song.OPL3OutputBits(&Channel, &in);
    const bool follows = OPL3ModulatorFollows(in);
    if (d < 0) {
      if (in.OPL3VoiceMode == 1) {
        if (first >= 0) {
          SetData(first, in.OPL3Data, bits, follows, false);
          SetData(first + 3, in.OPL3Data2, bits, follows, false);
        } else {
          SetData(G, in.OPL3Data, bits, follows, false);
        }
      } else if (!Song.NoteLaysOutInstrument) {
        SetData(G, in.OPL3Data, bits, follows, false);
      } else if (!Song.FMLevelsFromInstrument) {
        gi.Data.Registers[2] = bytes[2];
        gi.Data.Registers[3] = bytes[3];
        gi.ModulatorBase = bytes[2];
        gi.CarrierBase = bytes[3];
        gi.ModulatorFollows = follows;
      }
    } else {
      gi.Drum = static_cast<int8_t>(d);
      Song.OPL3RhythmInfos[static_cast<size_t>(d)].Instrument = in.InstrumentNumber;
      if (d == 0)
        SetData(G, in.OPL3Data, bits, follows, false);
      else
        SetRhythmData(d, in.OPL3Data, bits, follows);
    }
  }
  if (layout && Song.VolumeModel == 1 && Song.FMLevelScaling && in.OPL3VoiceMode != 1 && (bytes[10] & 1) != 0 &&
      gi.Drum < 0) {
    gi.Data.Registers[2] = static_cast<uint8_t>(bytes[2] & 0xC0);
    gi.ModulatorBase = bytes[2];
    gi.ModulatorFollows = OPL3ModulatorFollows(in);
  }
}

// A tone portamento to a voice let go strikes it again at its sounding word.
void TOPL3Output::StrikeReleasedVoice() {
  TEngineOPL3ChannelInfo& li = Info(L);
  if (!Porta || InstrumentOnly || Channel.OPL3Note <= 0 || (Song.EffectTiming != 0 && !WasOff) ||
      Song.ToneSlideOnlyAims || Song.ToneSlideNeverStrikes || li.KeyOn != 0 || li.Drum >= 0)
    return;
  FM.MacroFineOffset = 0;
  if (Song.EffectTiming != 0 && In->OPL3AdlibTuning && IsRealNote(FM.LastStruckNote)) {
    Channel.OPL3Note = FM.LastStruckNote;
    const int32_t period = Song.NoteZuPeriode(Channel.OPL3Note, Channel.FineTune, Channel.BaseFrequency);
    Channel.Period = Channel.NotePeriod = period;
    Channel.PeriodFraction = 0;
  }
  if (In->OPL3AdlibTuning && Channel.OPL3Note > 0) {
    FM.Word = FM.OutputWord = Song.OPL3AdlibNoteWord(&Channel, Channel.OPL3Note);
    Song.MirrorOPL3PairFrequency(Channel, false, -1);
  }
  li.KeyOn = 1;
  const uint8_t high = static_cast<uint8_t>(li.Block * 4 + ((li.FNumber >> 8) & 3));
  Chip.WriteRegister(Reg(L, 0xB0), high);
  Chip.WriteRegister(Reg(L, 0xB0), static_cast<uint8_t>(high | 0x20));
}

// A note without instrument number only moves the pitch: a sounding voice glides on to it
// unstruck, a voice let go stays silent.
void TOPL3Output::MovePitch() {
  if (!KeepVolume && FromRow) Info(G).Volume = ScaledVolume(RowVolume);
  if (In->OPL3VoiceMode == 1 && OPL3FourOpFirstChannel(G) >= 0) G = OPL3FourOpFirstChannel(G);
  L = Song.OPL3KeyedVoice(G);
  TEngineOPL3ChannelInfo& li = Info(L);
  SetNote(li, N);
  SetFreq(L);
  Channel.OPL3CurrentWord = -1;
  Channel.KeyReleased = li.KeyOn == 0;
  FM.LastStruckNote = N;
}

// Step 11: a new strike. The old note is let go, the instrument laid out where it is not, the
// levels set and the voice keyed.
void TOPL3Output::Strike() {
  const int32_t track = Channel.ChannelIndex;
  if (Channel.ChannelKind == 0 && track > 0 && track < static_cast<int32_t>(Song.TrackChannels.size()) &&
      OPL3FourOpTrack(track, Song.OPL3FourOpMask))
    Song.TrackChannels[static_cast<size_t>(track - 1)]->KeyReleased = false;
  if (!KeepVolume && (FromRow || (!Song.InstrumentKeepsVolume &&
                                  (HasRowInstrument || (Song.StartInstrumentIsLaidOut &&
                                                        Info(G).Instrument != In->InstrumentNumber)))))
    Info(G).Volume = ScaledVolume(RowVolume);
  SetNoteOff(L);
  int32_t d = TrackDrum;
  if (d < 0 && In->OPL3VoiceMode == 2) d = In->OPL3RhythmDrum <= 4 ? In->OPL3RhythmDrum : -1;
  const bool layout = StrikeLayout(d);
  StrikeLevels(layout);
  TEngineOPL3ChannelInfo& gi = Info(G);
  if (!Fallback && !KeepLayout) {
    gi.Instrument = In->InstrumentNumber;
    gi.LaidOut = true;
    if (HasRowInstrument || layout) gi.ModulatorOffset = 0;
    if (d >= 0) Song.OPL3RhythmInfos[static_cast<size_t>(d)].Instrument = In->InstrumentNumber;
  }
  LaidOut = layout;
  StrikeKey(d);
}

// The layout of a new strike on drum d (-1 a melodic voice): a four-operator instrument on its
// pair, a two-operator one (with its pair bit) on its voice, a drum on its operators; answers
// whether the instrument is laid out anew.
bool TOPL3Output::StrikeLayout(int32_t d) {
  TEngineInstrument& in = *In;
  const bool layout = !(Info(G).Instrument == in.InstrumentNumber || Fallback || KeepLayout || OPL3NoKeyOn(in));
  if (layout && in.OPL3AdlibTuning) Song.ResetOPL3PanningFromInstrument(Channel, &in);
  const uint8_t bits = Song.OPL3OutputBits(&Channel, &in);
  const bool follows = OPL3ModulatorFollows(in);
  if (d < 0 && in.OPL3VoiceMode == 1) {
    Info(G).Drum = -1;
    const int32_t f = OPL3FourOpFirstChannel(G);
    if (f >= 0) {
      if (Song.FourOpOneVolume && f != V) Info(f).Volume = Info(G).Volume;
      G = f;
      Info(f).Drum = -1;
      SetFourOperators(f, true);
      if (layout) {
        SetData(f, in.OPL3Data, bits, follows, false);
        SetData(f + 3, in.OPL3Data2, bits, follows, false);
      }
    } else if (layout) {
      SetData(G, in.OPL3Data, bits, follows, false);
    }
  } else if (d < 0) {
    Info(G).Drum = -1;
    const int32_t f = OPL3FourOpFirstChannel(G);
    if (f >= 0) {
      if (OPL3PairBit(in))
        SetFourOperators(f, true);
      else if ((Song.FourOpMask & OPL3FourOpBit(f)) == 0)
        SetFourOperators(f, false);
    }
    if (layout && !HasRowInstrument && Song.NoteLaysOutInstrument)
      SetData(G, in.OPL3Data, bits, follows, true);
    else if (layout)
      SetData(G, in.OPL3Data, bits, follows, false, !Fallback && HasRowInstrument);
    else if (Song.NoteLaysOutInstrument && !Fallback && !KeepLayout)
      SetData(G, in.OPL3Data, bits, follows, true);
  } else {
    Info(G).Drum = static_cast<int8_t>(d);
    if (!Fallback && Song.OPL3RhythmInfos[static_cast<size_t>(d)].Instrument != in.InstrumentNumber) {
      if (d == 0)
        SetData(G, in.OPL3Data, bits, follows, false);
      else
        SetRhythmData(d, in.OPL3Data, bits, follows);
    }
  }
  return layout;
}

// The levels of a new strike before its key: the instrument's own on a voice kept laid out, and
// the row's volume on the modulator of an additive voice.
void TOPL3Output::StrikeLevels(bool layout) {
  const auto& bytes = Bytes();
  TEngineOPL3ChannelInfo& gi = Info(G);
  if (!layout && !KeepVolume && gi.Drum < 0 && HasRowInstrument && !Song.OPL3VolumeLockedTrack(&Channel)) {
    gi.Data.Registers[2] = bytes[2];
    gi.Data.Registers[3] = bytes[3];
    Chip.WriteRegister(Op(G, 0x40), bytes[2]);
  }
  // An additive voice's modulator sounds beside the carrier: here the volume reaches its level
  // too, unless the song keeps the modulator's own level (a register recording, whose notes carry
  // the carrier's level alone).
  if (Song.VolumeModel == 1 && !KeepVolume && (gi.Data.Registers[10] & 1) != 0 && gi.Drum < 0 &&
      !Song.PlayBehaviour.GetChipAdditiveModulatorKeepsLevel()) {
    if (FromRow)
      gi.Data.Registers[2] = static_cast<uint8_t>((gi.Data.Registers[2] & 0xC0) | (63 - ScaledVolume(RowVolume)));
    else if (Song.FMLevelScaling)
      gi.Data.Registers[2] = static_cast<uint8_t>(gi.Data.Registers[2] & 0xC0);
  }
}

// The word and key of a new strike on drum d (-1 a melodic voice), with the levels of a row
// naming the instrument.
void TOPL3Output::StrikeKey(int32_t d) {
  TEngineInstrument& in = *In;
  TEngineOPL3ChannelInfo& gi = Info(G);
  // A two-operator voice's levels reach the chip before the key: after it, the note would start
  // at the levels laid out or left by the last note for the writes in between (a click on a quiet
  // note of an instrument laid out loud, as every recorded instrument is). A drum's and a
  // four-operator pair's loudness are settled once they are keyed.
  const bool levelsBeforeKey = !Fallback && HasRowInstrument && gi.Drum < 0 && in.OPL3VoiceMode != 1;
  if (levelsBeforeKey) Song.SetOPL3Volume(G, -2, 0);
  L = Song.OPL3KeyedVoice(G);
  const TEngineChannel* master = Channel.ParentVoice != nullptr ? Channel.ParentVoice : &Channel;
  Info(L).Track = master->ChannelIndex;
  Channel.OPL3CurrentWord = -1;
  TEngineOPL3ChannelInfo& li = Info(L);
  SetNote(li, N);
  li.KeyOn = 1;
  FM.KeyWaitsForNote = false;
  if (OPL3NoKeyOn(in)) li.KeyOn = 0;
  // A pair that two tracks lay out (each its half) waits for the other track's operators: keyed
  // before they reach the chip, those operators start from the attack rate they had, and one left
  // at 0 never rises (the second half of a first note stays silent). A song whose player keys its
  // voices after a tick's other writes keys every voice so: the two voices of an instrument played
  // on two tracks start one write apart, where the other track's writes between their keys put
  // them out of phase (two sines cancelled each other more the higher the note).
  const int32_t pairFirst = OPL3FourOpFirstChannel(L);
  const bool pairWaits = OPL3PairBit(in) && pairFirst == L && (Song.OPL3FourOpMask & OPL3FourOpBit(L)) != 0;
  if (li.KeyOn != 0 && (pairWaits || Song.PlayBehaviour.GetChipKeysAtTickEnd())) {
    li.KeyOn = 0;
    SetFreq(L);
    li.KeyOn = 1;
    const auto waiting = Song.OPL3WaitingKeys.begin() + Song.OPL3WaitingKeyCount;
    if (std::find(Song.OPL3WaitingKeys.begin(), waiting, L) == waiting)
      Song.OPL3WaitingKeys[static_cast<size_t>(Song.OPL3WaitingKeyCount++)] = static_cast<uint8_t>(L);
  } else {
    SetFreq(L);
  }
  if (Song.SixVoiceMode && L >= 6 && L <= 8) {
    li.KeyOn = 0;
    SetFreq(L);
    KeyThroughRhythmRegister(L == 6 ? 0x10 : (L == 7 ? 0x01 : 0x02));
  }
  if (Song.RhythmKeysThroughRegister && d >= 0 && d <= 4) {
    li.KeyOn = 0;
    SetFreq(L);
    KeyThroughRhythmRegister(OPL3RhythmBitTable[static_cast<size_t>(d)]);
  }
  if (!Fallback && HasRowInstrument && !levelsBeforeKey) Song.SetOPL3Volume(G, -2, 0);
  if (gi.Drum >= 0 && gi.Drum <= 4 && OPL3RhythmChannelTable[static_cast<size_t>(gi.Drum)] != L)
    SetRhythmKeyOn(gi.Drum);
  FM.LastStruckNote = N;
}

// Steps 13 and 14: the macros restart on a row tick, and run with RunMacro.
void TOPL3Output::RestartMacro(bool runMacro) {
  if (RowTick) {
    if (LaidOut) {
      FM.MacroRestart = true;
    } else {
      FM.MacroRestart =
          !(N == 0 || N > 120 || Porta || InstrumentOnly ||
            (Channel.CurrentEffectCell == eeOPL3MacroTable && (Channel.CurrentParameterCell & 0x200) != 0) ||
            Song.OPL3RowNoRestart(Channel) || (Channel.OPL3PortamentoForcesKey && Song.OPL3RowPortamento(Channel)));
    }
    if (FM.MacroRestart) Song.ResetOPL3Macro(Channel);
  }
  if (runMacro) {
    Song.ProcessOPL3Macro(Channel, FM.MacroRestart);
    FM.MacroRestart = false;
  }
}

}  // namespace

bool TEngineTrack::OPL3RowPortamento(const TEngineChannel& channel) const {
  const int32_t effect = channel.CurrentEffectCell;
  const int32_t command = channel.CurrentVolumeCommand;
  return effect == eeTonePortamento || effect == eeTonePortamentoVolumeSlide || effect == eeOPL3TonePortamento ||
         effect == eeOPL3TonePortamentoVolumeSlide || command == evcTonePortamento || command == evcOPL3TonePortamento;
}

bool TEngineTrack::OPL3RowNoRestart(const TEngineChannel& channel) const {
  return (channel.CurrentEffectCell == eeOPL3NoMacroRestart && channel.FM.SecondSlotEffect == 0) ||
         (channel.CurrentVolumeCommand == evcOPL3SmallCommand && channel.FM.SecondSlotVolCmd == 0 &&
          channel.CurrentVolumeCell == 31);
}

bool TEngineTrack::OPL3AdlibTuned(const TEngineChannel& channel) const {
  if (channel.Instrument != nullptr) return channel.Instrument->OPL3AdlibTuning;
  if ((StartInstrumentFromTrack || StartInstrumentIsLaidOut || StartInstrumentIsFirst) &&
      channel.OPL3DefaultInstrument != nullptr)
    return channel.OPL3DefaultInstrument->OPL3AdlibTuning;
  return EffectTiming != 0;
}

int32_t TEngineTrack::OPL3FourOpPairTrack(int32_t track) const {
  if (track < 0 || track >= static_cast<int32_t>(ChannelSettings.size())) return -1;
  const int32_t voice = ChannelSettings[static_cast<size_t>(track)].OPL3Voice - 1;
  const int32_t first = OPL3FourOpFirstChannel(voice);
  if (first < 0 || (OPL3FourOpMask & OPL3FourOpBit(first)) == 0) return -1;
  const int32_t other = voice == first ? first + 3 : first;
  for (size_t t = 0; t < ChannelSettings.size() && t < TrackChannels.size(); ++t)
    if (ChannelSettings[t].OPL3Voice == other + 1) return static_cast<int32_t>(t);
  return -1;
}

void TEngineTrack::MirrorOPL3PairFrequency(TEngineChannel& channel, bool force, int32_t word) {
  if (OPL3FourOpMask == 0) return;
  if (word < 0) word = channel.FM.Word;
  if (word == 0) return;
  const int32_t track = channel.ChannelIndex;
  if (channel.ChannelKind != 0 || track < 0 || track >= static_cast<int32_t>(TrackChannels.size()) ||
      TrackChannels[static_cast<size_t>(track)].get() != &channel)
    return;
  const int32_t pair = OPL3FourOpPairTrack(track);
  if (pair < 0 || pair >= static_cast<int32_t>(TrackChannels.size())) return;
  if (pair != track + 1 && !force) return;
  if (FourOpSecondVoicePitched && pair == track + 1) return;
  TrackChannels[static_cast<size_t>(pair)]->FM.Word = word;
}

void TEngineTrack::ShiftOPL3FineTune(TEngineChannel& channel, int32_t delta) {
  if (OPL3AdlibTuned(channel) && channel.FM.Word != 0) {
    if (OPL3RowPortamento(channel)) return;
    channel.FM.Word = std::clamp(channel.FM.Word + delta, 0, 8191);
    channel.FM.OutputWord = channel.FM.Word;
    MirrorOPL3PairFrequency(channel, false, -1);
    return;
  }
  channel.OPL3FineTuneShift = std::clamp(channel.OPL3FineTuneShift + delta, -1023, 1023);
}

int32_t TEngineTrack::OPL3KeyedVoice(int32_t voice) const {
  const int32_t first = OPL3FourOpFirstChannel(voice);
  if (first >= 0 && first != voice && (OPL3FourOpMask & OPL3FourOpBit(first)) != 0 && !FourOpSecondVoicePitched)
    return first;
  return voice;
}

void TEngineTrack::SetOPL3Word(TEngineChannel& channel, int32_t parameter) {
  const int32_t voice = OPL3VoiceOfChannel(&channel);
  if (!OPL3 || voice < 0) return;
  const int32_t l = OPL3KeyedVoice(voice);
  channel.FM.Word = parameter & 0x1FFF;
  if (channel.FM.Word == 0) channel.OPL3Note = 0;
  channel.FM.OutputWord = channel.FM.Word;
  channel.FM.VibratoTablePosition = -1;
  channel.FM.VibratoTableCounter = 1;
  channel.FM.MacroFineOffset = 0;
  channel.FM.VibratoOffset = 0;
  channel.OPL3CurrentWord = -1;
  MirrorOPL3PairFrequency(channel, true, -1);
  TEngineOPL3ChannelInfo& info = OPL3ChannelInfos[static_cast<size_t>(l)];
  info.FNumber = static_cast<uint16_t>(parameter & 0x3FF);
  info.Block = static_cast<uint8_t>((parameter >> 10) & 7);
  info.KeyOn = (parameter & 0x2000) != 0 ? 1 : 0;
  if (info.KeyOn != 0) channel.KeyReleased = false;
  const uint16_t bank = OPL3Bank(l);
  OPL3->WriteRegister(static_cast<uint16_t>(0xA0 + bank + l % 9), static_cast<uint8_t>(info.FNumber & 0xFF));
  OPL3->WriteRegister(static_cast<uint16_t>(0xB0 + bank + l % 9),
                      static_cast<uint8_t>(((info.FNumber >> 8) & 3) | (info.Block << 2) | (info.KeyOn ? 0x20 : 0)));
}

void TEngineTrack::SetOPL3NoteWord(TEngineChannel& channel, int32_t note) {
  channel.FM.VibratoOffset = 0;
  const int32_t word = OPL3AdlibNoteWord(&channel, note) & 0x1FFF;
  channel.FM.Word = word;
  channel.FM.OutputWord = word;
  channel.FM.MacroFineOffset = 0;
  channel.FM.VibratoTablePosition = -1;
  channel.FM.VibratoTableCounter = 1;
  MirrorOPL3PairFrequency(channel, false, -1);
}

void TEngineTrack::ProcessOPL3Out(TEngineChannel& channel, bool rowNote, bool runMacro, bool keepLayout,
                                  bool keepVolume) {
  if (!OPL3 || !PlayBehaviour.GetChipIsPlayed()) return;
  TOPL3Output out(*this, channel, rowNote, keepLayout, keepVolume);
  // FM voices play only in instrument mode.
  if (InstrumentMode && out.TakeInstrument()) {
    out.TakeRow();
    if (!out.RowTick) {
      out.KeyOffPending();
    } else if (out.N == 0 && !out.InstrumentOnly) {
      // Nothing to strike.
    } else if (out.N > 120) {
      out.LetGo();
    } else if (out.Porta || out.InstrumentOnly) {
      out.KeepPlaying();
    } else if (PlayBehaviour.GetChipNoteKeysOnlyWithInstrument() && !out.HasRowInstrument &&
               !channel.FM.KeyWaitsForNote && out.TrackDrum < 0 && out.In->OPL3VoiceMode != 2) {
      out.MovePitch();
    } else {
      out.Strike();
    }
  }
  out.RestartMacro(runMacro);
}

void TEngineTrack::KeyOPL3WaitingVoices() {
  if (OPL3WaitingKeyCount == 0 || !OPL3) return;
  for (int32_t k = 0; k < OPL3WaitingKeyCount; ++k) {
    const int32_t voice = OPL3WaitingKeys[static_cast<size_t>(k)];
    const TEngineOPL3ChannelInfo& info = OPL3ChannelInfos[static_cast<size_t>(voice)];
    if (info.KeyOn == 0) continue;  // let go again before the tick's end
    OPL3->WriteRegister(static_cast<uint16_t>(0xB0 + OPL3Bank(voice) + voice % 9),
                        static_cast<uint8_t>(info.Block * 4 + ((info.FNumber >> 8) & 3) + 0x20));
  }
  OPL3WaitingKeyCount = 0;
}

void TEngineTrack::ProcessOPL3RowOutput(TEngineChannel& channel) {
  if (channel.IsOPL3Voice && !channel.FM.RowOrdersDone && OPL3RowHasOrder(channel)) {
    // A row with an order: the sounding note is let go first, the row's small commands act, and
    // only then is the note struck, keeping the layout and the loudness they left.
    const uint8_t note = channel.CurrentNoteCell;
    channel.CurrentNoteCell = 0;
    ProcessOPL3Out(channel, true, false, false, false);
    channel.CurrentNoteCell = note;
    OPL3RowOrders(channel);
    ProcessOPL3Out(channel, true, false, true, true);
    return;
  }
  ProcessOPL3Out(channel, true, false, false, false);
}
