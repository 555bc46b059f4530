// Where a song track reaches the FM chip: on the tick that applies a row the output step decides
// whether the track's instrument is laid out on its voice, keys the old note off, sets the new
// block/F-number word and keys the voice on, keys rhythm drums and sets up four-operator pairs;
// on other ticks it only carries out a pending key-off. Also the small pitch helpers the output
// step and the effect commands share.

#include <algorithm>

#include "Engine/Playback/EngineTrack.h"

namespace {

bool IsRealNote(int32_t note) { return note >= 1 && note <= 120; }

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
  TCrestOPL3& chip = *OPL3;
  TEngineChannelOPL3& fm = channel.FM;
  const bool rowTick = rowNote;
  const int32_t rowNoteValue = channel.CurrentNoteCell;
  const int32_t rowInstrument = channel.LastInstrumentNumber;
  const bool hasRowInstrument = rowInstrument >= 1 && rowInstrument <= 512;
  int32_t n = 0;
  bool instrumentOnly = false;
  bool porta = false;
  bool laidOut = false;

  // Nested routines of the output step.
  // The call that applies the row (rowNote) strikes, lays out and keys; the call at the end of
  // every tick only carries out a pending key-off.
  auto infoOf = [&](int32_t voice) -> TEngineOPL3ChannelInfo& { return OPL3ChannelInfos[static_cast<size_t>(voice)]; };
  auto reg = [&](int32_t voice, uint16_t base) {
    return static_cast<uint16_t>(base + OPL3Bank(voice) + voice % 9);
  };
  auto op = [&](int32_t voice, uint16_t base) {
    return static_cast<uint16_t>(base + OPL3Bank(voice) + OPL3OpTable[static_cast<size_t>(voice)]);
  };
  auto noteFNumber = [&](int32_t note) {
    const int32_t table = NotePitchTable >= 0 && NotePitchTable <= 5 ? NotePitchTable : 0;
    return OPL3NotePitchTables[static_cast<size_t>(table)][static_cast<size_t>(note % 12)];
  };
  auto setNoteOff = [&](int32_t voice) {
    chip.WriteRegister(reg(voice, 0xB0), 0);
    if (NoteOffClearsFNumber) chip.WriteRegister(reg(voice, 0xA0), 0);
    infoOf(voice).KeyOn = 0;
  };
  auto setFreq = [&](int32_t voice) {
    const TEngineOPL3ChannelInfo& info = infoOf(voice);
    chip.WriteRegister(reg(voice, 0xA0), static_cast<uint8_t>(info.FNumber & 0xFF));
    chip.WriteRegister(reg(voice, 0xB0), static_cast<uint8_t>(info.Block * 4 + ((info.FNumber >> 8) & 3) +
                                                              (info.KeyOn != 0 ? 0x20 : 0)));
  };
  auto setData = [&](int32_t voice, const TEngineInstrumentOPL3Data& data, uint8_t bits, bool follows,
                     bool keepLevels, bool carrierLater = false) {
    TEngineOPL3ChannelInfo& info = infoOf(voice);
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
    static constexpr size_t Bytes[8] = {0, 1, 4, 5, 6, 7, 8, 9};
    for (size_t i = 0; i < 8; ++i) chip.WriteRegister(op(voice, Registers[i]), bytes[Bytes[i]]);
    info.OutputBits = bits;
    chip.WriteRegister(reg(voice, 0xC0), static_cast<uint8_t>(bits | (bytes[10] & 15)));
    if (!keepLevels) {
      chip.WriteRegister(op(voice, 0x40), bytes[2]);
      if (!carrierLater) chip.WriteRegister(op(voice, 0x43), bytes[3]);
    }
  };
  auto setRhythmData = [&](int32_t drum, const TEngineInstrumentOPL3Data& data, uint8_t bits, bool follows) {
    TEngineOPL3RhythmInfo& rhythm = OPL3RhythmInfos[static_cast<size_t>(drum)];
    const auto& bytes = data.Registers;
    rhythm.Data = data;
    rhythm.LevelByte = bytes[2];
    const int32_t voice = OPL3RhythmChannelTable[static_cast<size_t>(drum)];
    TEngineOPL3ChannelInfo& info = infoOf(voice);
    info.Data = data;
    info.ModulatorBase = bytes[2];
    info.CarrierBase = bytes[3];
    info.ModulatorFollows = follows;
    const uint16_t slot = static_cast<uint16_t>(op(voice, 0) + OPL3RhythmOperatorTable[static_cast<size_t>(drum)]);
    static constexpr uint16_t Registers[5] = {0x20, 0x40, 0x60, 0x80, 0xE0};
    for (size_t i = 0; i < 5; ++i) chip.WriteRegister(static_cast<uint16_t>(slot + Registers[i]), bytes[i * 2]);
    rhythm.OutputBits = bits;
    info.OutputBits = bits;
    chip.WriteRegister(reg(voice, 0xC0), static_cast<uint8_t>((bytes[10] & 15) | bits));
  };
  auto setFourOperators = [&](int32_t firstVoice, bool on) {
    const int32_t bit = OPL3FourOpBit(firstVoice);
    const uint8_t mask = static_cast<uint8_t>(on ? (OPL3FourOpMask | bit) : (OPL3FourOpMask & ~bit));
    if (mask == OPL3FourOpMask) return;
    OPL3FourOpMask = mask;
    chip.WriteRegister(0x104, mask);
  };
  auto setRhythmKeyOn = [&](int32_t drum) {
    const int32_t voice = OPL3RhythmChannelTable[static_cast<size_t>(drum)];
    TEngineOPL3ChannelInfo& info = infoOf(voice);
    info.KeyOn = 1;
    const uint8_t high = static_cast<uint8_t>(info.Block * 4 + ((info.FNumber >> 8) & 3));
    chip.WriteRegister(reg(voice, 0xB0), high);
    chip.WriteRegister(reg(voice, 0xA0), static_cast<uint8_t>(info.FNumber & 0xFF));
    chip.WriteRegister(reg(voice, 0xB0), static_cast<uint8_t>(high + 0x20));
  };
  auto keyThroughRhythmRegister = [&](uint8_t bit) {
    OPL3DrumKeys = static_cast<uint8_t>(OPL3DrumKeys & ~bit);
    chip.WriteRegister(0xBD, OPL3RhythmRegister());
    OPL3DrumKeys = static_cast<uint8_t>(OPL3DrumKeys | bit);
    chip.WriteRegister(0xBD, OPL3RhythmRegister());
  };
  auto scaledVolume = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 64)); };

  // Step 2: FM voices play only in instrument mode.
  if (InstrumentMode) {
    // Step 3: the instrument in use.
    if (hasRowInstrument && rowInstrument < TrackSlotCount && Instruments[static_cast<size_t>(rowInstrument)]) {
      channel.Instrument = Instruments[static_cast<size_t>(rowInstrument)].get();
      channel.OPL3DefaultInstrument = channel.Instrument;
    }
    bool fallback = false;
    TEngineInstrument* instrument = channel.Instrument;
    if (instrument == nullptr) instrument = channel.RequestedInstrument;
    if (instrument == nullptr) {
      instrument = channel.OPL3DefaultInstrument;
      fallback = instrument != nullptr && !StartInstrumentIsLaidOut && !StartInstrumentIsFirst;
    }
    const int32_t v = instrument != nullptr ? OPL3VoiceOfChannel(&channel) : -1;
    if (instrument != nullptr && v >= 0) {
      TEngineInstrument& in = *instrument;
      const auto& inBytes = in.OPL3Data.Registers;
      // SetNote: the block and F-number of the note, with the fine tune of an AdLib-table instrument.
      auto setNote = [&](TEngineOPL3ChannelInfo& info, int32_t played) {
        const int32_t note = std::max(played - 1, 12);
        info.Note = static_cast<uint8_t>(note);
        info.FNumber = static_cast<uint16_t>(noteFNumber(note));
        info.Block = static_cast<uint8_t>(note / 12 - 1);
        if (in.OPL3AdlibTuning && in.OPL3FineTune != 0) {
          const int32_t w = ((((info.Block << 10) & 0x1FFF) | info.FNumber) + in.OPL3FineTune) & 0x1FFF;
          info.FNumber = static_cast<uint16_t>(w & 0x3FF);
          info.Block = static_cast<uint8_t>(w >> 10);
        }
      };
      // Step 4: the voices.
      OPL3ChipPlayed = true;
      channel.IsOPL3Voice = true;
      fm.InstrumentVolumeFactor = static_cast<float>(in.GlobalVolume) / 128.0f;
      int32_t g = v;
      int32_t l = OPL3KeyedVoice(v);
      const int32_t trackDrum = OPL3DrumOfTrack(&channel);
      // Step 5: the note.
      bool wasOff = channel.KeyReleased;
      if (channel.Muted || channel.Disabled) {
        n = enNoteOff;
      } else {
        n = rowNoteValue;
        if (rowTick && rowNoteValue != 0) {
          wasOff = channel.KeyReleased;
          channel.KeyReleased = rowNoteValue > 120;
        }
        if (rowTick && rowNoteValue == 0 && hasRowInstrument) {
          instrumentOnly = true;
          if (IsRealNote(channel.LastPlayedNote)) n = channel.LastPlayedNote;
        }
      }
      // Step 6: the volume the row brings.
      bool fromRow = false;
      int32_t rowVolume;
      if (channel.CurrentVolumeCommand == evcVolume) {
        rowVolume = std::min<int32_t>(channel.CurrentVolumeCell, 64);
        fromRow = true;
      } else if (channel.CurrentEffect == eeVolume) {
        rowVolume = std::min<int32_t>(channel.CurrentParameterCell & 0xFF, 64);
        fromRow = true;
      } else if (!FMLevelScaling) {
        rowVolume = trackDrum > 0 ? 63 - (inBytes[2] & 63) : in.OPL3Volume;
      } else {
        rowVolume = trackDrum > 0 && (inBytes[10] & 1) == 0 ? 63 - (inBytes[2] & 63) : 63;
      }
      // Step 7: a tone portamento on the row.
      porta = OPL3RowPortamento(channel);
      if (porta && channel.OPL3PortamentoForcesKey && IsRealNote(n)) porta = false;

      if (!rowTick) {
        // Step 8: a pending key-off.
        if (fm.KeyOff && fm.KeyOffCount < 1 && infoOf(l).KeyOn != 0 && IsRealNote(channel.LastPlayedNote)) {
          setNoteOff(l);
          setFreq(l);
          infoOf(g).Drum = -1;
        }
      } else if (n == 0 && !instrumentOnly) {
        // Step 9: nothing to strike.
      } else if (n > 120) {
        const bool fades = InstrumentMode && PlayBehaviour.GetChipNoteOffFades() && in.FadeOut != 0 &&
                           !channel.Muted && IsNoteFade(n);
        if (!fades) setNoteOff(l);
        if (n == enNoteCut && OPL3NoteCut) {
          infoOf(g).Volume = 0;
          SetOPL3Volume(g, -2, 0);
        }
        if (!NoteOffClearsWord) setFreq(l);
      } else if (porta || instrumentOnly) {
        // Step 10: no new strike.
        const int32_t d = trackDrum;
        if (InstrumentStopsNote && instrumentOnly && !porta && hasRowInstrument && infoOf(l).Drum < 0) {
          infoOf(l).KeyOn = 0;
          chip.WriteRegister(reg(l, 0xB0), 0);
        }
        TEngineOPL3ChannelInfo& gi = infoOf(g);
        if (VolumeModel == 1 && hasRowInstrument && gi.Instrument == in.InstrumentNumber && gi.Drum < 0 &&
            !OPL3VolumeLockedTrack(&channel)) {
          if (!FMLevelScaling || (inBytes[10] & 1) == 0) {
            gi.Data.Registers[2] = inBytes[2];
            chip.WriteRegister(op(g, 0x40), gi.Data.Registers[2]);
          } else {
            gi.Data.Registers[2] = static_cast<uint8_t>(inBytes[2] & 0xC0);
            gi.ModulatorBase = inBytes[2];
            gi.ModulatorFollows = OPL3ModulatorFollows(in);
          }
          if (!InstrumentKeepsVolume)
            gi.Volume = static_cast<uint8_t>(
                std::min<int32_t>(FMLevelScaling && !InstrumentBringsVolume ? 63 : in.OPL3Volume, 64));
          gi.ModulatorOffset = 0;
          SetOPL3Volume(g, -2, fm.TremoloLevelOffset);
        }
        const bool layout = d < 0 ? (gi.Instrument != in.InstrumentNumber && !fallback && !OPL3NoKeyOn(in))
                                  : (OPL3RhythmInfos[static_cast<size_t>(d)].Instrument != in.InstrumentNumber &&
                                     !fallback);
        if (layout && in.OPL3VoiceMode != 2) {
          gi.Instrument = in.InstrumentNumber;
          gi.LaidOut = true;
          gi.ModulatorOffset = 0;
          laidOut = true;
          if (!fm.SoundReleased) channel.OPL3MacroReleaseLoop = false;
          if (in.OPL3AdlibTuning) ResetOPL3PanningFromInstrument(channel, &in);
          const int32_t first = OPL3FourOpFirstChannel(g);
          if (d < 0 && OPL3PairBit(in) && first >= 0) setFourOperators(first, true);
          const uint8_t bits = OPL3OutputBits(&channel, &in);
          if (d < 0) {
            if (in.OPL3VoiceMode == 1) {
              if (first >= 0) {
                setData(first, in.OPL3Data, bits, OPL3ModulatorFollows(in), false);
                setData(first + 3, in.OPL3Data2, bits, OPL3ModulatorFollows(in), false);
              } else {
                setData(g, in.OPL3Data, bits, OPL3ModulatorFollows(in), false);
              }
            } else if (!NoteLaysOutInstrument) {
              setData(g, in.OPL3Data, bits, OPL3ModulatorFollows(in), false);
            } else if (!FMLevelsFromInstrument) {
              gi.Data.Registers[2] = inBytes[2];
              gi.Data.Registers[3] = inBytes[3];
              gi.ModulatorBase = inBytes[2];
              gi.CarrierBase = inBytes[3];
              gi.ModulatorFollows = OPL3ModulatorFollows(in);
            }
          } else {
            gi.Drum = static_cast<int8_t>(d);
            OPL3RhythmInfos[static_cast<size_t>(d)].Instrument = in.InstrumentNumber;
            if (d == 0)
              setData(g, in.OPL3Data, bits, OPL3ModulatorFollows(in), false);
            else
              setRhythmData(d, in.OPL3Data, bits, OPL3ModulatorFollows(in));
          }
        }
        if (layout && VolumeModel == 1 && FMLevelScaling && in.OPL3VoiceMode != 1 && (inBytes[10] & 1) != 0 &&
            gi.Drum < 0) {
          gi.Data.Registers[2] = static_cast<uint8_t>(inBytes[2] & 0xC0);
          gi.ModulatorBase = inBytes[2];
          gi.ModulatorFollows = OPL3ModulatorFollows(in);
        }
        if (n != 0) {
          const int32_t note = std::max(n - 1, 12);
          gi.NextFNumber = static_cast<uint16_t>(noteFNumber(note));
          gi.NextBlock = static_cast<uint8_t>(note / 12 - 1);
        }
        TEngineOPL3ChannelInfo& li = infoOf(l);
        if (porta && !instrumentOnly && channel.OPL3Note > 0 && (EffectTiming == 0 || wasOff) && !ToneSlideOnlyAims &&
            !ToneSlideNeverStrikes && li.KeyOn == 0 && li.Drum < 0) {
          fm.MacroFineOffset = 0;
          if (EffectTiming != 0 && in.OPL3AdlibTuning && IsRealNote(fm.LastStruckNote)) {
            channel.OPL3Note = fm.LastStruckNote;
            const int32_t period = NoteZuPeriode(channel.OPL3Note, channel.FineTune, channel.BaseFrequency);
            channel.Period = channel.NotePeriod = period;
            channel.PeriodFraction = 0;
          }
          if (in.OPL3AdlibTuning && channel.OPL3Note > 0) {
            fm.Word = fm.OutputWord = OPL3AdlibNoteWord(&channel, channel.OPL3Note);
            MirrorOPL3PairFrequency(channel, false, -1);
          }
          li.KeyOn = 1;
          const uint8_t high = static_cast<uint8_t>(li.Block * 4 + ((li.FNumber >> 8) & 3));
          chip.WriteRegister(reg(l, 0xB0), high);
          chip.WriteRegister(reg(l, 0xB0), static_cast<uint8_t>(high | 0x20));
        }
        if (EffectTiming != 0 && !instrumentOnly && IsRealNote(n) && !wasOff) fm.LastStruckNote = n;
        if (instrumentOnly && !porta && PlayBehaviour.GetChipNoteKeysOnlyWithInstrument()) fm.KeyWaitsForNote = true;
      } else if (PlayBehaviour.GetChipNoteKeysOnlyWithInstrument() && !hasRowInstrument && !fm.KeyWaitsForNote &&
                 trackDrum < 0 && in.OPL3VoiceMode != 2) {
        // A note without instrument number only moves the pitch: a sounding voice glides on to it
        // unstruck, a voice let go stays silent.
        if (!keepVolume && fromRow) infoOf(g).Volume = scaledVolume(rowVolume);
        if (in.OPL3VoiceMode == 1 && OPL3FourOpFirstChannel(g) >= 0) g = OPL3FourOpFirstChannel(g);
        l = OPL3KeyedVoice(g);
        TEngineOPL3ChannelInfo& li = infoOf(l);
        setNote(li, n);
        setFreq(l);
        channel.OPL3CurrentWord = -1;
        channel.KeyReleased = li.KeyOn == 0;
        fm.LastStruckNote = n;
      } else {
        // Step 11: a new strike.
        const int32_t track = channel.ChannelIndex;
        if (channel.ChannelKind == 0 && track > 0 && track < static_cast<int32_t>(TrackChannels.size()) &&
            OPL3FourOpTrack(track, OPL3FourOpMask))
          TrackChannels[static_cast<size_t>(track - 1)]->KeyReleased = false;
        if (!keepVolume && (fromRow || (!InstrumentKeepsVolume &&
                                        (hasRowInstrument || (StartInstrumentIsLaidOut &&
                                                              infoOf(g).Instrument != in.InstrumentNumber)))))
          infoOf(g).Volume = scaledVolume(rowVolume);
        setNoteOff(l);
        const bool layout =
            !(infoOf(g).Instrument == in.InstrumentNumber || fallback || keepLayout || OPL3NoKeyOn(in));
        if (layout && in.OPL3AdlibTuning) ResetOPL3PanningFromInstrument(channel, &in);
        int32_t d = trackDrum;
        if (d < 0 && in.OPL3VoiceMode == 2) d = in.OPL3RhythmDrum <= 4 ? in.OPL3RhythmDrum : -1;
        const uint8_t bits = OPL3OutputBits(&channel, &in);
        const bool follows = OPL3ModulatorFollows(in);
        if (d < 0 && in.OPL3VoiceMode == 1) {
          infoOf(g).Drum = -1;
          const int32_t f = OPL3FourOpFirstChannel(g);
          if (f >= 0) {
            if (FourOpOneVolume && f != v) infoOf(f).Volume = infoOf(g).Volume;
            g = f;
            infoOf(f).Drum = -1;
            setFourOperators(f, true);
            if (layout) {
              setData(f, in.OPL3Data, bits, follows, false);
              setData(f + 3, in.OPL3Data2, bits, follows, false);
            }
          } else if (layout) {
            setData(g, in.OPL3Data, bits, follows, false);
          }
        } else if (d < 0) {
          infoOf(g).Drum = -1;
          const int32_t f = OPL3FourOpFirstChannel(g);
          if (f >= 0) {
            if (OPL3PairBit(in))
              setFourOperators(f, true);
            else if ((FourOpMask & OPL3FourOpBit(f)) == 0)
              setFourOperators(f, false);
          }
          if (layout && !hasRowInstrument && NoteLaysOutInstrument)
            setData(g, in.OPL3Data, bits, follows, true);
          else if (layout)
            setData(g, in.OPL3Data, bits, follows, false, !fallback && hasRowInstrument);
          else if (NoteLaysOutInstrument && !fallback && !keepLayout)
            setData(g, in.OPL3Data, bits, follows, true);
        } else {
          infoOf(g).Drum = static_cast<int8_t>(d);
          if (!fallback && OPL3RhythmInfos[static_cast<size_t>(d)].Instrument != in.InstrumentNumber) {
            if (d == 0)
              setData(g, in.OPL3Data, bits, follows, false);
            else
              setRhythmData(d, in.OPL3Data, bits, follows);
          }
        }
        TEngineOPL3ChannelInfo& gi = infoOf(g);
        if (!layout && !keepVolume && gi.Drum < 0 && hasRowInstrument && !OPL3VolumeLockedTrack(&channel)) {
          gi.Data.Registers[2] = inBytes[2];
          gi.Data.Registers[3] = inBytes[3];
          chip.WriteRegister(op(g, 0x40), inBytes[2]);
        }
        // An additive voice's modulator sounds beside the carrier: here the volume reaches its
        // level too, unless the song keeps the modulator's own level (a register recording,
        // whose notes carry the carrier's level alone).
        if (VolumeModel == 1 && !keepVolume && (gi.Data.Registers[10] & 1) != 0 && gi.Drum < 0 &&
            !PlayBehaviour.GetChipAdditiveModulatorKeepsLevel()) {
          if (fromRow)
            gi.Data.Registers[2] = static_cast<uint8_t>((gi.Data.Registers[2] & 0xC0) | (63 - scaledVolume(rowVolume)));
          else if (FMLevelScaling)
            gi.Data.Registers[2] = static_cast<uint8_t>(gi.Data.Registers[2] & 0xC0);
        }
        if (!fallback && !keepLayout) {
          gi.Instrument = in.InstrumentNumber;
          gi.LaidOut = true;
          if (hasRowInstrument || layout) gi.ModulatorOffset = 0;
          if (d >= 0) OPL3RhythmInfos[static_cast<size_t>(d)].Instrument = in.InstrumentNumber;
        }
        laidOut = layout;
        // A two-operator voice's levels reach the chip before the key: after it, the note would
        // start at the levels laid out or left by the last note for the writes in between (a click
        // on a quiet note of an instrument laid out loud, as every recorded instrument is). A drum's
        // and a four-operator pair's loudness are settled once they are keyed.
        const bool levelsBeforeKey = !fallback && hasRowInstrument && gi.Drum < 0 && in.OPL3VoiceMode != 1;
        if (levelsBeforeKey) SetOPL3Volume(g, -2, 0);
        l = OPL3KeyedVoice(g);
        const TEngineChannel* master = channel.ParentVoice != nullptr ? channel.ParentVoice : &channel;
        infoOf(l).Track = master->ChannelIndex;
        channel.OPL3CurrentWord = -1;
        TEngineOPL3ChannelInfo& li = infoOf(l);
        setNote(li, n);
        li.KeyOn = 1;
        fm.KeyWaitsForNote = false;
        if (OPL3NoKeyOn(in)) li.KeyOn = 0;
        // A pair that two tracks lay out (each its half) waits for the other track's operators: keyed
        // before they reach the chip, those operators start from the attack rate they had, and one
        // left at 0 never rises (the second half of a first note stays silent).
        const int32_t pairFirst = OPL3FourOpFirstChannel(l);
        if (li.KeyOn != 0 && OPL3PairBit(in) && pairFirst == l && (OPL3FourOpMask & OPL3FourOpBit(l)) != 0) {
          li.KeyOn = 0;
          setFreq(l);
          li.KeyOn = 1;
          OPL3WaitingPairKeys |= 1u << l;
        } else {
          setFreq(l);
        }
        if (SixVoiceMode && l >= 6 && l <= 8) {
          li.KeyOn = 0;
          setFreq(l);
          keyThroughRhythmRegister(l == 6 ? 0x10 : (l == 7 ? 0x01 : 0x02));
        }
        if (RhythmKeysThroughRegister && d >= 0 && d <= 4) {
          li.KeyOn = 0;
          setFreq(l);
          keyThroughRhythmRegister(OPL3RhythmBitTable[static_cast<size_t>(d)]);
        }
        if (!fallback && hasRowInstrument && !levelsBeforeKey) SetOPL3Volume(g, -2, 0);
        if (gi.Drum >= 0 && gi.Drum <= 4 && OPL3RhythmChannelTable[static_cast<size_t>(gi.Drum)] != l)
          setRhythmKeyOn(gi.Drum);
        fm.LastStruckNote = n;
      }
    }
  }

  // Step 13: the macros restart on a row tick.
  if (rowTick) {
    if (laidOut) {
      fm.MacroRestart = true;
    } else {
      fm.MacroRestart =
          !(n == 0 || n > 120 || porta || instrumentOnly ||
            (channel.CurrentEffectCell == eeOPL3MacroTable && (channel.CurrentParameterCell & 0x200) != 0) ||
            OPL3RowNoRestart(channel) || (channel.OPL3PortamentoForcesKey && OPL3RowPortamento(channel)));
    }
    if (fm.MacroRestart) ResetOPL3Macro(channel);
  }
  if (runMacro) {
    ProcessOPL3Macro(channel, fm.MacroRestart);
    fm.MacroRestart = false;
  }
}

void TEngineTrack::KeyOPL3WaitingPairs() {
  if (OPL3WaitingPairKeys == 0 || !OPL3) return;
  for (int32_t voice = 0; voice < static_cast<int32_t>(OPL3ChannelInfos.size()); ++voice) {
    if ((OPL3WaitingPairKeys & (1u << voice)) == 0) continue;
    const TEngineOPL3ChannelInfo& info = OPL3ChannelInfos[static_cast<size_t>(voice)];
    if (info.KeyOn == 0) continue;  // let go again before the tick's end
    OPL3->WriteRegister(static_cast<uint16_t>(0xB0 + OPL3Bank(voice) + voice % 9),
                        static_cast<uint8_t>(info.Block * 4 + ((info.FNumber >> 8) & 3) + 0x20));
  }
  OPL3WaitingPairKeys = 0;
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
