// The FM driver's own pattern commands: effect numbers 216..265 and volume-column commands
// 216..235, each in a first or a second slot (number + 72). The row start unpacks the second
// slot and the "keep the running command" form, the parameter memory gives a value of 0 the
// remembered one, and the dispatcher carries out the commands that act on the row tick: operator
// levels and parameters, chip depths, tables, fine tune, the one-shot switch commands and the
// direct word set, and hands the pitch commands to the pitch routines.

#include <algorithm>

#include "Engine/Playback/EngineTrack.h"

namespace {

bool RealNote(int32_t note) { return note >= 1 && note <= 120; }

// The volume-column small command values (command 232) and the small command and argument each
// selects; the ordinary volume-column pass carries out only those marked.
struct TSmallCommandOfValue {
  int32_t Value;
  int32_t Command;
  int32_t Argument;
  // OPL3RowOrders ignores this mark and carries out any entry it finds; only OPL3VolumeCommand
  // checks it.
  bool OrdinaryPass;
};
// Values 5..15 and those above 27 have no entry, so the lookup returns null and the command does
// nothing.
constexpr TSmallCommandOfValue VolumeSmallCommands[] = {
    {0, eeOPL3MacroReleaseLoop, 0, false},
    {1, eeOPL3MacroReleaseLoop, 1, false},
    {2, eeOPL3PortamentoForcesKey, 0, false},
    {3, eeOPL3PortamentoForcesKey, 1, false},
    {4, eeOPL3RestartEnvelopes, 0, true},
    {16, eeOPL3ReleaseSound, 0, true},
    {17, eeOPL3ResetVolume, 0, true},
    {18, eeOPL3VolumeLock, 1, true},
    {19, eeOPL3VolumeLock, 0, true},
    {20, eeOPL3PeakLock, 1, false},
    {21, eeOPL3PeakLock, 0, false},
    {22, eeOPL3VolumeSlideOperators, 2, false},
    {23, eeOPL3VolumeSlideOperators, 1, false},
    {24, eeOPL3VolumeSlideOperators, 0, false},
    {25, eeOPL3PanningLock, 1, false},
    {26, eeOPL3PanningLock, 0, false},
    {27, eeOPL3VibratoOff, 0, true},
};

const TSmallCommandOfValue* VolumeSmallCommand(int32_t value) {
  for (const TSmallCommandOfValue& entry : VolumeSmallCommands)
    if (entry.Value == value) return &entry;
  return nullptr;
}

// The ranges lean on the effect numbering: a number placed between their ends becomes a small
// command without any change here.
bool IsSmallCommand(int32_t effect) {
  return (effect >= eeOPL3VolumeLock && effect <= eeOPL3RestartEnvelopes) ||
         (effect >= eeOPL3MacroReleaseLoop && effect <= eeOPL3PeakLock) || effect == eeOPL3Strike ||
         effect == eeOPL3ReleaseKey;
}

}  // namespace

// The engine's command and its FM counterpart share a family, so a value of 0 in one can take up
// the value remembered from the other. Plain volume and frequency slides have no family and
// therefore never inherit a value in this way.
int32_t OPL3EffectFamily(int32_t effect) {
  switch (effect) {
    case eeTonePortamento:
    case eeOPL3TonePortamento:
      return 1;
    case eeVibrato:
    case eeFineVibrato:
    case eeOPL3Vibrato:
      return 2;
    case eeTremolo:
    case eeOPL3Tremolo:
      return 3;
    case eeVibratoVolumeSlide:
    case eeOPL3VibratoVolumeSlide:
      return 4;
    case eeTonePortamentoVolumeSlide:
    case eeOPL3TonePortamentoVolumeSlide:
      return 5;
    case eeRetrig:
    case eeOPL3Retrig:
    case eeOPL3MultiRetrig:
      return 6;
    default:
      return -1;
  }
}

// Tells the running commands, which may be remembered or kept on the next row, from those that act
// once.
bool OPL3EffectStays(int32_t effect, int32_t value) {
  if (effect == eeVolumeSlide || (effect >= eeTonePortamento && effect <= eeTonePortamentoVolumeSlide) ||
      effect == eeRetrig || effect == eeTremolo || effect == eeFineVibrato || effect == eeOPL3FrequencySlide ||
      (effect >= eeOPL3Tremolo && effect <= eeOPL3FrequencySlideVolumeSlide))
    return true;
  // For the extended commands only the subcommands 0xC and 0xD, note cut and note delay, count as
  // running.
  if (effect == eeExtendedS3M || effect == eeExtendedMOD) return (value & 0xFF) >= 0xC0 && (value & 0xFF) <= 0xDF;
  return false;
}

bool OPL3VolCmdStays(int32_t command) {
  return (command >= evcOPL3TonePortamento && command <= evcOPL3FineVolumeDown) ||
         (command >= evcOPL3FrequencySlide && command <= evcOPL3WideSlideFineDown) || command == evcOPL3Arpeggio ||
         command == evcOPL3Vibrato;
}

// True when the effect is a running command and the volume column's is not.
bool TEngineTrack::OPL3ColumnFirstOnRow(const TEngineChannel* channel, int32_t effect, int32_t value) const {
  return channel != nullptr && OPL3EffectStays(effect, value) && !OPL3VolCmdStays(channel->CurrentVolumeCommand);
}

// Rewrites the row's cells to first-slot numbers and records in the FM state which slot each came
// from. It has to run before OPL3TakeEffectValue, which reads those slot marks, and it also clears
// RowOrdersDone for the new row.
void TEngineTrack::OPL3SplitRowCommands(TEngineChannel& channel) {
  TEngineChannelOPL3& fm = channel.FM;
  fm.SecondSlotEffect = 0;
  fm.SecondSlotVolCmd = 0;
  fm.ExtraFine = 0;
  fm.RowOrdersDone = false;
  int32_t effect = channel.CurrentEffectCell;
  if (effect >= eeFirstOPL3Second && effect <= eeLastOPL3Second) {
    effect -= eeOPL3SecondSlotOffset;
    fm.SecondSlotEffect = 1;
  }
  // Tested after the second-slot offset is gone, so the extra-fine forms are recognised in both
  // slots. They become the ordinary command plus a flag that makes it act on every fourth tick
  // only.
  if (effect >= eeOPL3ExtraFineTremolo && effect <= eeOPL3ExtraFineArpeggio) {
    effect = effect == eeOPL3ExtraFineTremolo ? eeOPL3Tremolo
             : effect == eeOPL3ExtraFineVibrato ? eeOPL3Vibrato
                                                : eeOPL3Arpeggio;
    fm.ExtraFine = 1;
  } else if (effect == eeOPL3Extended) {
    effect = eeExtendedS3M;
  }
  const int32_t command = channel.CurrentVolumeCommand;
  if (command >= evcFirstOPL3Second && command <= evcLastOPL3Second) {
    channel.CurrentVolumeCommand = static_cast<uint16_t>(command - eeOPL3SecondSlotOffset);
    fm.SecondSlotVolCmd = 1;
  }
  // Any other cell, an empty one included, replaces the kept command. The keep-running form leaves
  // it untouched, so several such rows in succession go on with the same command, but an empty row
  // between them ends it.
  if (effect != eeOPL3KeepRunning) {
    fm.KeptEffect = static_cast<uint16_t>(effect);
    fm.KeptParameter = channel.CurrentParameterCell;
    fm.KeptSecondSlot = fm.SecondSlotEffect;
    fm.KeptExtraFine = fm.ExtraFine;
  } else if (OPL3EffectStays(fm.KeptEffect, fm.KeptParameter)) {
    // The parameter, slot and extra-fine mark come back together with the effect, so the row is
    // handled as if the command had been written out again.
    effect = fm.KeptEffect;
    channel.CurrentParameterCell = fm.KeptParameter;
    fm.SecondSlotEffect = fm.KeptSecondSlot;
    fm.ExtraFine = fm.KeptExtraFine;
  } else {
    // The kept command was not a running one, so nothing is repeated and the row counts as having
    // no effect.
    effect = 0;
    channel.CurrentParameterCell = 0;
  }
  channel.CurrentEffectCell = static_cast<uint16_t>(effect);
}

// Settles what the row's effect and value really are and updates the state carried from row to
// row. It returns the value to use and may change the effect and the channel's volume command. The
// numbered steps depend on their order: the old memory is read before this row's command is stored
// for the next.
int32_t TEngineTrack::OPL3TakeEffectValue(TEngineChannel& channel, int32_t& effect, int32_t& value) {
  TEngineChannelOPL3& fm = channel.FM;
  const int32_t a = fm.SecondSlotEffect;
  // The slot the row's command state belongs to: the effect's own when there is an effect,
  // otherwise the volume command's. In contrast, a is always the effect column's slot and e the
  // volume column's.
  const int32_t b = effect != 0 ? a : fm.SecondSlotVolCmd;
  const int32_t e = fm.SecondSlotVolCmd;
  const bool realNote = RealNote(channel.CurrentNoteCell);
  // 1. Last row's running commands become the remembered ones.
  for (size_t i = 0; i < 2; ++i) {
    // A pending entry of {0, 0} leaves the memory alone, so memory outlasts empty rows. Only
    // Effect is cleared below; a Value left over from the last command would go into the memory
    // with effect 0 on the next row and end it, unless step 13 zeroes it.
    if (fm.PendingMemory[i].Effect != 0 || fm.PendingMemory[i].Value != 0) fm.EffectMemory[i] = fm.PendingMemory[i];
    fm.PendingMemory[i].Effect = 0;
  }
  // 2..4. The memory of the effect's slot; tone portamentos without a target are dropped.
  const int32_t d = fm.EffectMemory[static_cast<size_t>(a)].Effect;
  const int32_t c = fm.EffectMemory[static_cast<size_t>(a)].Value;
  // A real note supplies a target. Without one, the portamento may go on only if the slot's memory
  // shows that it was already running.
  if (effect == eeOPL3TonePortamento && !realNote && d != eeOPL3TonePortamento) {
    effect = 0;
    value = 0;
  }
  bool keptVolumePortamento = false;
  if (channel.CurrentVolumeCommand == evcOPL3TonePortamento && !realNote) {
    // The volume column's portamento is checked against the memory of its own slot, which may
    // differ from the effect's.
    if (fm.EffectMemory[static_cast<size_t>(e)].Effect == eeOPL3TonePortamento) {
      keptVolumePortamento = true;
    } else {
      channel.CurrentVolumeCommand = evcNone;
      channel.CurrentVolumeCell = 0;
    }
  }
  const int32_t command = channel.CurrentVolumeCommand;
  // 5. The engine's own vibrato, tremolo and retrigger end unless the row continues them.
  if (effect != eeVibrato && effect != eeVibratoVolumeSlide && effect != eeFineVibrato) channel.VibratoPosition = 0;
  if (effect != eeTremolo) channel.TremoloPosition = 0;
  if (effect != eeRetrig) channel.RetrigCounter = 0;
  // 6. OPL3 vibrato state.
  const bool vibratoEffect = effect == eeOPL3Vibrato || effect == eeOPL3VibratoVolumeSlide;
  if (!vibratoEffect && command != evcOPL3Vibrato) {
    // Neither column asks for the FM vibrato, so it ends here and a later one starts from phase 0.
    fm.VibratoSpeed = fm.VibratoDepth = fm.VibratoPhase = 0;
  } else {
    const int32_t slot = vibratoEffect ? a : e;
    // Both slots share one vibrato state, so a change of slot starts afresh while the same slot
    // continues its phase across rows.
    if (slot != fm.VibratoSlot) {
      fm.VibratoSpeed = fm.VibratoDepth = fm.VibratoPhase = 0;
      fm.VibratoSlot = slot;
    }
  }
  // 7. Tremolo state.
  if (effect != eeOPL3Tremolo || b != fm.TremoloSlot) {
    // Cleared when the tremolo ends and also when it moves to the other slot, so a phase survives
    // only from row to row in one slot.
    fm.TremoloSpeed = fm.TremoloDepth = fm.TremoloPhase = 0;
    if (effect == eeOPL3Tremolo) fm.TremoloSlot = b;
  }
  // 8. Retrigger counter.
  if (effect != eeOPL3Retrig && effect != eeOPL3MultiRetrig) {
    fm.RetrigCounter = 0;
  } else if ((d != eeOPL3Retrig && d != eeOPL3MultiRetrig) || b != fm.RetrigSlot) {
    // A retrigger that starts here, or moves to the other slot, begins its count at 1. One that
    // continues from the remembered row keeps its count, so its spacing can run across row
    // borders.
    fm.RetrigCounter = 1;
    fm.RetrigSlot = b;
  }
  // 9. Tremor.
  if (effect == eeOPL3Tremor && (d != eeOPL3Tremor || b != fm.TremorSlot)) {
    // Only a tremor that begins or changes slot is set up here. The flag asks for the volume to be
    // saved anew, and a continuing tremor keeps its count.
    fm.TremorCounter = 0;
    fm.TremorSlot = b;
    fm.TremorSaveVolume = true;
  }
  // 10. Arpeggio.
  const bool arpeggioRow = effect == eeOPL3Arpeggio || command == evcOPL3Arpeggio;
  if (arpeggioRow) {
    // A real note restarts the pattern for either column, but a fresh start without a note
    // restarts it only for the effect column.
    if (realNote || (effect == eeOPL3Arpeggio && d != eeOPL3Arpeggio)) fm.ArpeggioStep = 0;
  } else if (fm.ArpeggioValue != 0 && fm.ArpeggioStep != 1) {
    // Step 1 marks an arpeggio that has come to rest. Because the condition above tests for it,
    // the note's own pitch is put back only once, on the first row without the arpeggio.
    fm.ArpeggioStep = 1;
    if (OPL3AdlibTuned(channel) && channel.OPL3Note > 0) SetOPL3NoteWord(channel, channel.Note);
  }
  fm.ArpeggioRow = arpeggioRow;
  // 11. A value of 0 takes the remembered value of the same family.
  if (value == 0 && OPL3EffectFamily(effect) >= 0 && OPL3EffectFamily(effect) == OPL3EffectFamily(d)) value = c;
  // 12. Still 0: the effect's memory is cleared.
  if (value == 0) {
    // Reached only when the family memory had nothing to offer either, so a 0 here really stops
    // the movement.
    switch (effect) {
      case eeVolumeSlide:
      case eeVibratoVolumeSlide:
      case eeTonePortamentoVolumeSlide:
        channel.VolumeSlideMemory = 0;
        break;
      case eePortamentoUp:
      case eePortamentoDown:
        channel.PortamentoMemory = 0;
        break;
      case eeTonePortamento:
      case eeOPL3TonePortamento:
        channel.TonePortamentoSpeed = 0;
        break;
      case eeVibrato:
      case eeFineVibrato:
        channel.VibratoSpeed = 0;
        channel.VibratoDepth = 0;
        break;
      case eeRetrig:
        channel.RetrigMemory = 0;
        break;
      case eeTremolo:
        channel.TremoloSpeed = 0;
        channel.TremoloDepth = 0;
        break;
      case eeOPL3Tremolo:
        fm.TremoloSpeed = fm.TremoloDepth = 0;
        break;
      case eeOPL3Vibrato:
        fm.VibratoSpeed = fm.VibratoDepth = 0;
        break;
      default:
        break;
    }
  }
  // 13. This row's running command is remembered for the next row.
  if (OPL3EffectStays(effect, value)) fm.PendingMemory[static_cast<size_t>(b)] = {effect, value};
  // With no effect, and no plain volume either, the pending entry drops its leftover value;
  // together with effect 0 it then leaves the memory untouched on the next row.
  if (effect == 0 && command != evcVolume) fm.PendingMemory[static_cast<size_t>(a)].Value = 0;
  // The other slot is treated the same way when the row has nothing in it: no volume command at
  // all, or one in the slot already in use. What that slot remembers therefore survives.
  if (b == 1) {
    if (command == 0 || e == 1) fm.PendingMemory[0].Value = 0;
  } else if (command == 0 || e == 0) {
    fm.PendingMemory[1].Value = 0;
  }
  if (keptVolumePortamento) {
    // A volume-column portamento that goes on without a new note is stored last, over whatever
    // step 13 put in that slot, and its cell is returned in place of the effect's value.
    fm.PendingMemory[static_cast<size_t>(e)] = {eeOPL3TonePortamento, channel.CurrentVolumeCell};
    return channel.CurrentVolumeCell;
  }
  return value;
}

// Lets go of the key but writes the same F-number and block again, so the release fades at the
// note's pitch. With F-number 0x244 and block 4 the 0xB0 byte is 2 | 16 = 0x12, without the key
// bit 0x20.
void TEngineTrack::ReleaseOPL3Key(TEngineChannel& channel) {
  const int32_t voice = OPL3VoiceOfChannel(&channel);
  if (!OPL3 || voice < 0) return;
  TEngineOPL3ChannelInfo& info = OPL3ChannelInfos[static_cast<size_t>(voice)];
  info.KeyOn = 0;
  const uint16_t bank = OPL3Bank(voice);
  OPL3->WriteRegister(static_cast<uint16_t>(0xA0 + bank + voice % 9), static_cast<uint8_t>(info.FNumber & 0xFF));
  OPL3->WriteRegister(static_cast<uint16_t>(0xB0 + bank + voice % 9),
                      static_cast<uint8_t>(((info.FNumber >> 8) & 3) | (info.Block << 2)));
  channel.KeyReleased = true;
}

// With keyOn false, a key that is not held stays off and only the pitch is written; with keyOn
// true the note is struck in any case.
void TEngineTrack::RestartOPL3Envelopes(TEngineChannel& channel, bool keyOn) {
  const int32_t voice = OPL3VoiceOfChannel(&channel);
  if (!OPL3 || voice < 0) return;
  TEngineOPL3ChannelInfo& info = OPL3ChannelInfos[static_cast<size_t>(voice)];
  if (keyOn) info.KeyOn = 1;
  const int32_t word = channel.FM.Word;
  info.FNumber = static_cast<uint16_t>(word & 0x3FF);
  info.Block = static_cast<uint8_t>((word >> 10) & 7);
  const uint16_t bank = OPL3Bank(voice);
  const uint16_t b0 = static_cast<uint16_t>(0xB0 + bank + voice % 9);
  // The chip starts an envelope only when the key bit goes from 0 to 1, so the key is dropped
  // first. The low pitch byte follows while the key is off, and the last write sets the rest of
  // the pitch together with the key.
  OPL3->WriteRegister(b0, 0);
  OPL3->WriteRegister(static_cast<uint16_t>(0xA0 + bank + voice % 9), static_cast<uint8_t>(word & 0xFF));
  // The word's upper five bits already have the register's layout: 0x1244 gives 0x12, block 4 and
  // the top F-number bits 2, and a held key makes it 0x32.
  OPL3->WriteRegister(b0, static_cast<uint8_t>((info.KeyOn != 0 ? 0x20 : 0) | ((word >> 8) & 0x1F)));
}

// Puts volume and modulator level back to what the instrument says. The instrument passed in comes
// first, then the playing one, then the requested one; without any of them, or without a chip or
// voice, nothing changes.
void TEngineTrack::ResetOPL3Volume(TEngineChannel& channel, const TEngineInstrument* instrument) {
  if (instrument == nullptr) instrument = channel.Instrument;
  if (instrument == nullptr) instrument = channel.RequestedInstrument;
  const int32_t voice = OPL3VoiceOfChannel(&channel);
  if (instrument == nullptr || !OPL3 || voice < 0) return;
  TEngineOPL3ChannelInfo& info = OPL3ChannelInfos[static_cast<size_t>(voice)];
  const uint8_t modulator = instrument->OPL3Data.Registers[2];
  const bool drum = OPL3DrumOfTrack(&channel) >= 0 || info.Drum >= 0;
  if (!(FMLevelScaling && !InstrumentBringsVolume)) {
    // A drum's loudness is in its level byte, where 0 is loudest: 0x8A has level 10, so the volume
    // becomes (63 − 10) × 4 = 212. Other voices use the instrument's 0..64 volume times 4.
    channel.Volume = drum ? (63 - (modulator & 63)) * 4 : instrument->OPL3Volume * 4;
  } else {
    channel.Volume = 252;
  }
  // Drops what volume slides have added to the modulator, which would otherwise go on shifting the
  // restored level.
  info.ModulatorOffset = 0;
  // Bit 0 of the feedback byte makes both operators heard. Otherwise the first only modulates the
  // second, and its level shapes the tone and not the loudness.
  const bool additive = (info.Data.Registers[10] & 1) != 0;
  // With level scaling an operator that is heard itself starts from level 0 and keeps only its
  // key-scale bits; a pure modulator keeps the instrument's level.
  info.Data.Registers[2] = FMLevelScaling && (additive || drum) ? static_cast<uint8_t>(modulator & 0xC0) : modulator;
  if (!additive && !drum)
    OPL3->WriteRegister(static_cast<uint16_t>(OPL3Bank(voice) + OPL3OpTable[static_cast<size_t>(voice)] + 0x40),
                        info.Data.Registers[2]);
}

// Cuts the sound at once instead of letting it fade, and leaves the records saying that no
// instrument is on the voice.
void TEngineTrack::ReleaseOPL3Sound(TEngineChannel& channel) {
  const int32_t voice = OPL3VoiceOfChannel(&channel);
  if (!OPL3 || voice < 0) return;
  TCrestOPL3& chip = *OPL3;
  TEngineOPL3ChannelInfo& info = OPL3ChannelInfos[static_cast<size_t>(voice)];
  const uint16_t bank = OPL3Bank(voice);
  const uint16_t o = static_cast<uint16_t>(bank + OPL3OpTable[static_cast<size_t>(voice)]);
  auto& bytes = info.Data.Registers;
  if (info.Drum < 0) {
    // The key may belong to another voice than the one being silenced, so the key registers are
    // addressed through this voice while levels and envelopes are written to the channel's own.
    const int32_t keyed = OPL3KeyedVoice(voice);
    chip.WriteRegister(static_cast<uint16_t>(o + 0x40), 63);
    chip.WriteRegister(static_cast<uint16_t>(o + 0x43), 63);
    const uint16_t keyedB0 = static_cast<uint16_t>(0xB0 + OPL3Bank(keyed) + keyed % 9);
    chip.WriteRegister(keyedB0, 0);
    for (uint16_t r : {0x60, 0x63, 0x80, 0x83}) chip.WriteRegister(static_cast<uint16_t>(o + r), 0xFF);
    // The record deliberately differs from the chip here: the envelope bytes are 0 while the
    // registers got 0xFF. Code that compares against the record must not take it for the chip's
    // contents.
    bytes[4] = bytes[5] = bytes[6] = bytes[7] = 0;
    bytes[2] = bytes[3] = 63;
    info.Volume = 0;
    channel.Volume = 0;
    channel.FM.VolumeSettledThisRow = true;
    TEngineOPL3ChannelInfo& keyedInfo = OPL3ChannelInfos[static_cast<size_t>(keyed)];
    keyedInfo.KeyOn = 0;
    chip.WriteRegister(static_cast<uint16_t>(0xA0 + OPL3Bank(keyed) + keyed % 9),
                       static_cast<uint8_t>(keyedInfo.FNumber & 0xFF));
    // The key-off above also wiped the block and upper pitch bits, so they are written back from
    // the record, still without the key.
    chip.WriteRegister(keyedB0, static_cast<uint8_t>(((keyedInfo.FNumber >> 8) & 3) | (keyedInfo.Block << 2)));
  } else {
    // Only this drum's own operator is silenced, because voices 7 and 8 each carry a second drum
    // on the other one.
    const uint16_t slot = static_cast<uint16_t>(o + OPL3RhythmOperatorTable[static_cast<size_t>(info.Drum)]);
    chip.WriteRegister(static_cast<uint16_t>(slot + 0x40), 63);
    // Drum voices are 6..8, all in the first bank, so no bank offset is added.
    chip.WriteRegister(static_cast<uint16_t>(0xB0 + voice), 0);
    info.KeyOn = 0;
    chip.WriteRegister(static_cast<uint16_t>(slot + 0x60), 0xFF);
    chip.WriteRegister(static_cast<uint16_t>(slot + 0x80), 0xFF);
    bytes[4] = bytes[6] = 0;
    OPL3RhythmInfos[static_cast<size_t>(info.Drum)].Instrument = 0;
  }
  channel.KeyReleased = true;
  info.Instrument = 0;
  channel.FM.SoundReleased = true;
}

// Carries out one switch or one-shot command for both columns. Callers have to make sure it runs
// once per row; nothing in here checks the tick.
int32_t TEngineTrack::ProcessOPL3SmallCommand(TEngineChannel& channel, int32_t effect, int32_t value) {
  const bool on = value != 0;
  switch (effect) {
    case eeOPL3VolumeLock:
      channel.OPL3VolumeLock = on;
      break;
    case eeOPL3VibratoOff:
      channel.FM.VibratoOffset = 0;
      channel.FM.VibratoPhase = 0;
      // Returns the output to the note's own pitch word, since clearing the offset alone would
      // leave the last bent word standing.
      channel.FM.OutputWord = channel.FM.Word;
      channel.FM.VibratoTablePosition = -1;
      channel.FM.VibratoTableCounter = 1;
      break;
    case eeOPL3ReleaseSound:
      ReleaseOPL3Sound(channel);
      break;
    case eeOPL3ResetVolume:
      ResetOPL3Volume(channel, nullptr);
      break;
    case eeOPL3RestartEnvelopes:
      // Restarts the envelopes only if the key is already held; eeOPL3Strike below passes true and
      // strikes the voice regardless.
      RestartOPL3Envelopes(channel, false);
      break;
    case eeOPL3MacroReleaseLoop:
      channel.OPL3MacroReleaseLoop = on;
      break;
    case eeOPL3PortamentoForcesKey:
      channel.OPL3PortamentoForcesKey = on;
      break;
    case eeOPL3VolumeSlideOperators:
      channel.OPL3VolumeSlideOperators = static_cast<uint32_t>(value & 3);
      break;
    case eeOPL3PanningLock:
      channel.OPL3PanningLock = on;
      break;
    case eeOPL3PeakLock:
      channel.OPL3PeakLock = on;
      break;
    case eeOPL3Strike:
      RestartOPL3Envelopes(channel, true);
      break;
    case eeOPL3ReleaseKey:
      ReleaseOPL3Key(channel);
      break;
    default:
      break;
  }
  return 0;
}

// True on the first tick of a row that has both a real note and a release of the sound, in either
// column; 16 is the volume column's value for that release.
bool TEngineTrack::OPL3RowHasOrder(const TEngineChannel& channel) const {
  return FirstTick && EffectTiming != 0 && RealNote(channel.CurrentNoteCell) &&
         (channel.CurrentEffectCell == eeOPL3ReleaseSound ||
          (channel.CurrentVolumeCommand == evcOPL3SmallCommand && channel.CurrentVolumeCell == 16));
}

// Carries out the small commands of both columns ahead of the ordinary pass, effect column first.
// It includes the volume values that the ordinary pass leaves out. The flag set at the end keeps
// OPL3EffectCommand and OPL3VolumeCommand from doing them a second time.
void TEngineTrack::OPL3RowOrders(TEngineChannel& channel) {
  const int32_t effect = channel.CurrentEffectCell;
  if (IsSmallCommand(effect)) ProcessOPL3SmallCommand(channel, effect, channel.CurrentParameterCell & 0xFF);
  if (channel.CurrentVolumeCommand == evcOPL3SmallCommand)
    if (const TSmallCommandOfValue* entry = VolumeSmallCommand(channel.CurrentVolumeCell))
      ProcessOPL3SmallCommand(channel, entry->Command, entry->Argument);
  channel.FM.RowOrdersDone = true;
}

// Returns whether the number is an FM command, even when this tick has nothing to do for it.
// Commands guarded by row act once on the first tick, the others on every call. v is the command's
// value, while parameter also carries flag bits above the low byte.
bool TEngineTrack::OPL3EffectCommand(TEngineChannel& channel, int32_t effect, int32_t v, int32_t parameter) {
  if (effect < eeFirstOPL3 || effect > eeLastOPL3) return false;
  const bool row = FirstTick;
  switch (effect) {
    case eeOPL3ModulatorLevel:
      if (row) SetOPL3ModulatorLevel(channel, v);
      return true;
    case eeOPL3CarrierLevel:
      if (row) SetOPL3CarrierLevel(channel, v);
      return true;
    case eeOPL3Operator:
      if (row) {
        int32_t selector = (parameter >> 8) & 0xFF;
        // Bit 0x20 sets both operators with one value, a nibble each. Selector 0x23 with 0xA5 sets
        // selector 0x13 to 10, then falls through to set selector 0x03 to 5.
        if ((selector & 0x20) != 0) {
          SetOPL3OperatorParameter(channel, (selector & ~0x20) | 0x10, (v >> 4) & 15);
          selector &= ~0x30;
          v &= 15;
        }
        SetOPL3OperatorParameter(channel, selector, v);
      }
      return true;
    case eeOPL3Depth:
      if (row) SetOPL3Depth(v);
      return true;
    case eeOPL3MacroTable:
      if (row) {
        TEngineChannelOPL3& fm = channel.FM;
        // Flag 0x200 swaps the table but keeps the place in it; flag 0x100 chooses the vibrato
        // table instead of the arpeggio table.
        const bool keep = (parameter & 0x200) != 0;
        if ((parameter & 0x100) != 0) {
          // The extra bit keeps a choice of table 0 apart from no override at all.
          fm.VibratoTableOverride = v | 0x100;
          if (!keep) {
            fm.VibratoTablePosition = -1;
            fm.VibratoTableCounter = 1;
            fm.VibratoTableDelay = -1;
          }
        } else {
          fm.ArpeggioTableOverride = v | 0x100;
          if (!keep) {
            fm.ArpeggioTablePosition = 0;
            fm.ArpeggioTableCounter = 1;
          }
        }
      }
      return true;
    case eeOPL3FineTune:
      if (row) ShiftOPL3FineTune(channel, (parameter & 0x100) != 0 ? -(parameter & 0xFF) : (parameter & 0xFF));
      return true;
    case eeOPL3MacroSpeedup:
      // A value of 0 counts as 1, so the speedup is never 0.
      if (row) MacroSpeedup = v == 0 ? 1 : v;
      return true;
    case eeOPL3FrequencySlide:
      // The slide is noted as running on past its row only when the song uses that option and the
      // slide is not a fine one (0x200). eeOPL3EndRunning switches it off.
      if (RunningCommandsRunOn && (parameter & 0x200) == 0) {
        channel.FM.RunningSlideParameter = parameter;
        channel.FM.RunningSlideOn = true;
      }
      OPL3FrequencySlide(channel, parameter, true, false, -1);
      return true;
    case eeOPL3Vibrato:
      channel.FM.VibratoSpeed = v / 16;
      channel.FM.VibratoDepth = v & 15;
      channel.FM.VibratoOn = true;
      if (channel.FM.ExtraFine == 0 || EveryFourthTick) ProcessOPL3Vibrato(channel);
      return true;
    case eeOPL3TonePortamento:
      OPL3TonePortamento(channel, v, false);
      return true;
    case eeOPL3Arpeggio:
      channel.FM.ArpeggioCommand = eeOPL3Arpeggio;
      // A value of 0 keeps the last arpeggio value, and on the first tick it also sets the step to
      // 1.
      if (v != 0) channel.FM.ArpeggioValue = v;
      if (row && v == 0) channel.FM.ArpeggioStep = 1;
      if (OPL3ArpeggioWritesWord(channel) && (channel.FM.ExtraFine == 0 || EveryFourthTick))
        ProcessOPL3Arpeggio(channel);
      return true;
    case eeOPL3WideSlide:
      // The 13-bit amount is passed separately because it doesn't fit in the low byte. Every wide
      // slide here is a fine one (0x200), with 0x100 added for downwards, and happens on the first
      // tick only.
      if (row) OPL3FrequencySlide(channel, (parameter & 0x2000) != 0 ? 0x300 : 0x200, false, false, parameter & 0x1FFF);
      return true;
    case eeOPL3VolumeSlide:
      OPL3VolumeSlide(channel, v, (parameter & 0x100) != 0);
      return true;
    case eeOPL3TonePortamentoVolumeSlide:
      OPL3VolumeSlide(channel, v, (parameter & 0x100) != 0);
      // The command's value is spent on the volume slide, so the portamento gets none of its own.
      OPL3TonePortamento(channel, 0, false);
      return true;
    case eeOPL3VibratoVolumeSlide:
      OPL3VolumeSlide(channel, v, (parameter & 0x100) != 0);
      // The vibrato goes on with the speed and depth already stored, as the value belongs to the
      // volume slide.
      channel.FM.VibratoOn = true;
      ProcessOPL3Vibrato(channel);
      return true;
    case eeOPL3Retrig:
      OPL3RetrigNote(channel, v, false);
      return true;
    case eeOPL3MultiRetrig:
      // With a high nibble of 0 the command is accepted but retriggers nothing.
      if (v / 16 != 0) OPL3RetrigNote(channel, v, true);
      return true;
    case eeOPL3Tremor:
      OPL3Tremor(channel, v);
      return true;
    case eeOPL3FrequencySlideVolumeSlide:
      // The amount is that of the last frequency slide, with direction and fineness taken from
      // this parameter. Bit 0x200 is thereby used up, so the fine volume slide is marked by 0x400.
      OPL3FrequencySlide(channel, (channel.FM.LastSlideAmount & 0xFF) | (parameter & 0x300), false, false, -1);
      OPL3VolumeSlide(channel, v, (parameter & 0x400) != 0);
      return true;
    case eeOPL3Tremolo:
      channel.FM.TremoloSpeed = v / 16;
      channel.FM.TremoloDepth = v & 15;
      // Only the settings are stored here, unlike the vibrato, which is also moved on at once.
      channel.FM.TremoloOn = true;
      return true;
    case eeOPL3VibratoTremoloShape:
      if (row) SetOPL3VibTremTable(v);
      return true;
    case eeOPL3FadeIn:
      if (row) FadeInRows = v;
      return true;
    case eeOPL3SixVoiceMode:
      if (row) {
        SixVoiceMode = v != 0;
        // The six-voice switch shares bit 0x20 of this register with rhythm mode, so the chip has
        // to be told right away.
        if (OPL3) OPL3->WriteRegister(0xBD, OPL3RhythmRegister());
      }
      return true;
    case eeOPL3NoMacroRestart:
    // By now OPL3SplitRowCommands has replaced this command with the kept one or with none, so
    // nothing is left to do.
    case eeOPL3KeepRunning:
      return true;
    case eeOPL3Riff:
      if (row && PlayBehaviour.GetChipRiffs()) OPL3ChannelRiffStart(channel, parameter & 0xFF, (parameter & 0x100) != 0);
      return true;
    case eeOPL3SetWord:
      if (row) SetOPL3Word(channel, parameter);
      return true;
    case eeOPL3EndRunning:
      if (row) {
        channel.FM.RunningSlideOn = false;
        channel.FM.RunningArpeggioOn = false;
      }
      return true;
    default:
      if (IsSmallCommand(effect)) {
        // Skipped when OPL3RowOrders has already handled this row, so an envelope restart or
        // strike doesn't happen twice.
        if (row && !channel.FM.RowOrdersDone) ProcessOPL3SmallCommand(channel, effect, v);
        return true;
      }
      return false;
  }
}

bool TEngineTrack::OPL3VolumeCommand(TEngineChannel& channel, int32_t command, int32_t w) {
  if (command < evcFirstOPL3 || command > evcLastOPL3) return false;
  const bool row = FirstTick;
  switch (command) {
    case evcOPL3ModulatorLevel:
      // The column gives a loudness while the level register counts attenuation, so the value is
      // turned round: 48 becomes level 15.
      if (row) SetOPL3ModulatorLevel(channel, 63 - (w & 63));
      return true;
    case evcOPL3CarrierLevel:
      if (row) SetOPL3CarrierLevel(channel, 63 - (w & 63));
      return true;
    case evcOPL3OperatorADSR:
      if (row) {
        const int32_t high = w / 16;
        // High nibbles 0..3 choose selectors 3..6 of one operator, and 4..7 the same four of the
        // other, 16 higher: w = 0x5A sets selector 20 to 10.
        SetOPL3OperatorParameter(channel, high < 4 ? 3 + high : 19 + (high & 3), w & 15);
      }
      return true;
    case evcOPL3OperatorWaveform:
      if (row) {
        // Each nibble's top bit means "leave this operator alone". 0x2C sets selector 23 to
        // waveform 2 and skips selector 7.
        if ((w & 0x80) == 0) SetOPL3OperatorParameter(channel, 23, (w >> 4) & 7);
        if ((w & 0x08) == 0) SetOPL3OperatorParameter(channel, 7, w & 7);
      }
      return true;
    case evcOPL3VolumeSlideUp:
    case evcOPL3FineVolumeUp:
      // The slide routine takes the upward amount in the high nibble and the downward one in the
      // low nibble, so 5 is passed as 0x50 here.
      OPL3VolumeSlide(channel, (w & 15) * 16, command == evcOPL3FineVolumeUp);
      return true;
    case evcOPL3VolumeSlideDown:
    case evcOPL3FineVolumeDown:
      OPL3VolumeSlide(channel, w & 15, command == evcOPL3FineVolumeDown);
      return true;
    case evcOPL3FineTune:
      // Bit 4 is the sign: 0x13 shifts the tune by −3.
      if (row) ShiftOPL3FineTune(channel, (w & 16) != 0 ? -(w & 15) : (w & 15));
      return true;
    case evcOPL3TonePortamento:
      OPL3TonePortamento(channel, w, false);
      return true;
    case evcOPL3FrequencySlide:
      // The top two bits move up to the direction and fine flags at 0x100 and 0x200, leaving six
      // for the amount: 0xC5 becomes 0x305, a fine slide down by 5.
      OPL3FrequencySlide(channel, (w & 63) | ((w >> 6) << 8), true, false, -1);
      return true;
    case evcOPL3WideSlideUp:
    case evcOPL3WideSlideDown:
    case evcOPL3WideSlideFineUp:
    case evcOPL3WideSlideFineDown:
      OPL3FrequencySlide(channel,
                         w + ((command == evcOPL3WideSlideDown || command == evcOPL3WideSlideFineDown) ? 0x100 : 0) +
                             ((command == evcOPL3WideSlideFineUp || command == evcOPL3WideSlideFineDown) ? 0x200 : 0),
                         true, false, -1);
      return true;
    case evcOPL3Arpeggio:
      channel.FM.ArpeggioCommand = eeOPL3Arpeggio;
      // A value of 0 is stored as well here, whereas the effect column's arpeggio would keep the
      // earlier value.
      channel.FM.ArpeggioValue = w;
      if (OPL3ArpeggioWritesWord(channel)) ProcessOPL3Arpeggio(channel);
      return true;
    case evcOPL3Vibrato:
      channel.FM.VibratoSpeed = w >> 4;
      channel.FM.VibratoDepth = w & 15;
      channel.FM.VibratoOn = true;
      ProcessOPL3Vibrato(channel);
      return true;
    case evcOPL3SmallCommand:
      // Looks the value up only if OPL3RowOrders has not run on this row, and then obeys just the
      // entries marked for the ordinary pass.
      if (row && !channel.FM.RowOrdersDone)
        if (const TSmallCommandOfValue* entry = VolumeSmallCommand(w))
          if (entry->OrdinaryPass) ProcessOPL3SmallCommand(channel, entry->Command, entry->Argument);
      return true;
    case evcOPL3OperatorRegister:
      if (row) {
        int32_t argument = 0;
        const int32_t selector = OPL3OperatorSelector(w, argument);
        // A negative selector means that the value names no operator parameter, and nothing is
        // written.
        if (selector >= 0) SetOPL3OperatorParameter(channel, selector, argument);
      }
      return true;
    default:
      return false;
  }
}

// Leaves the panning alone when the row's cell sets one. A locked channel returns to its track's
// panning from the song's settings, and only an unlocked one takes its side from the instrument.
void TEngineTrack::ResetOPL3PanningFromInstrument(TEngineChannel& channel, const TEngineInstrument* instrument) {
  if (channel.CurrentPanningCell != NoCellPanning) return;
  if (channel.OPL3PanningLock) {
    const int32_t track = channel.ChannelIndex;
    if (channel.ChannelKind == 0 && track >= 0 && track < static_cast<int32_t>(ChannelSettings.size()))
      channel.Panning = static_cast<int32_t>(ChannelSettings[static_cast<size_t>(track)].Panning);
    return;
  }
  if (instrument == nullptr) return;
  // The three positions match the ranges of OPL3OutputBits: 0 is left, 255 right and 128 both. An
  // instrument with both outputs closed is centred as well.
  if (instrument->OPL3LeftOutput && !instrument->OPL3RightOutput)
    channel.Panning = 0;
  else if (instrument->OPL3RightOutput && !instrument->OPL3LeftOutput)
    channel.Panning = 255;
  else
    channel.Panning = 128;
}
