// Note start: NeuesInstrument applies a cell's instrument to a voice (which sample it plays, start
// volume and panning, envelopes and their positions, filter bytes, loop state), NewNote its note
// (note fade, cut and off; transposition; the period; the sample start; fade-out, tremor, swings
// and the filter start). The play-behaviour flags choose how each emulated tracker did it.

#include <algorithm>
#include <climits>
#include <cstdint>

#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"

namespace {

// Prepares a voice for a row's instrument and note. NeuesInstrument picks the sample and loads
// volume, panning, envelopes and loop into the channel; NewNote then reads that instrument and
// sample back, looks the note up in the instrument's map, sets the period and starts the sample
// from its beginning. Both treat a tone portamento as a change to a sounding voice and leave much
// of its state alone. NewNote works with the voice's current instrument, so a row that has both
// must apply the instrument first.
constexpr int32_t DefaultBaseFrequency = 8363;
// Bit 7 marks an instrument's filter byte as set and the low seven bits hold the value: 192 means
// set to 64, while 64 means not set.
constexpr int32_t FilterByteSet = 128;

// Saturates, since a plain cast would turn a length of 3000000000 into a negative number.
int32_t Frames(uint32_t value) { return static_cast<int32_t>(std::min<uint32_t>(value, INT32_MAX)); }

void ClearSustainFlags(TEngineChannel& channel) {
  channel.SustainLoopActive = channel.SustainLoopPingPong = channel.SustainLoopBackwards = false;
}

void ClearAutoVibrato(TEngineChannel& channel) {
  channel.AutoVibratoSweep = channel.AutoVibratoDepth = channel.AutoVibratoPosition = 0;
}

void ClearSwings(TEngineChannel& channel) {
  channel.VolumeSwing = channel.PanningSwing = channel.PitchSwing = channel.CutoffSwing = channel.ResonanceSwing = 0;
}

// While the sustain loop is on it is the loop the voice plays.
void TakeSustainLoop(TEngineChannel& channel, const TEngineSample& sample) {
  // Otherwise the loop fields stay as they are, so a caller writes the sample's ordinary loop
  // first and lets this overwrite it.
  if (!channel.SustainLoopActive) return;
  channel.LoopStart = Frames(sample.SustainLoopStart);
  channel.LoopEnd = Frames(sample.SustainLoopEnd);
  channel.LoopActive = true;
  channel.LoopPingPong = channel.SustainLoopPingPong;
  channel.LoopBackwards = channel.SustainLoopBackwards;
}

// The instrument's glide and gain bytes that are set (bit 7).
void TakeFilterGlidesAndGain(TEngineChannel& channel, const TEngineInstrument& instrument) {
  if ((instrument.CutoffGlide & FilterByteSet) != 0)
    channel.CutoffGlideTicks = static_cast<uint8_t>(instrument.CutoffGlide & 127);
  if ((instrument.ResonanceGlide & FilterByteSet) != 0)
    channel.ResonanceGlideTicks = static_cast<uint8_t>(instrument.ResonanceGlide & 127);
  // The seven bits are centred on 64, giving -64..63: a byte of 192 is gain 0 and 202 is gain 10.
  if ((instrument.FilterGain & FilterByteSet) != 0) channel.FilterGain = (instrument.FilterGain & 127) - 64;
}

// All the instrument's filter bytes that are set: cut-off, resonance, both glides, gain.
void TakeFilterBytes(TEngineChannel& channel, const TEngineInstrument& instrument) {
  if ((instrument.FilterCutoff & FilterByteSet) != 0) channel.TargetCutoff = instrument.FilterCutoff & 127;
  if ((instrument.FilterResonance & FilterByteSet) != 0) channel.TargetResonance = instrument.FilterResonance & 127;
  TakeFilterGlidesAndGain(channel, instrument);
}

// A random variation drawn from an envelope's swing (0 none).
int32_t DrawSwing(uint8_t swing) {
  if (swing == 0) return 0;
  // The random part runs from -127 to 128 and the swing scales it as a percentage, cut towards
  // zero: swing 50 gives -63..64.
  return ((EngineFunctions::Rand16() & 255) - 127) * swing / 100;
}

}  // namespace

// With the pan override a new panning also ends surround, except in quad surround mode, where the
// flag stays.
void TEngineTrack::TakePanning(TEngineChannel& channel, int32_t panning) {
  channel.Panning = panning;
  if (PlayBehaviour.GetPanOverride() && !QuadSurroundMode) channel.Surround = false;
}

void TEngineTrack::TakeNotePanning(TEngineChannel& channel) {
  // The sample comes second, so its panning wins where both have one.
  if (channel.Instrument != nullptr && channel.Instrument->PanningActive) TakePanning(channel, channel.Instrument->Panning);
  if (channel.Sample != nullptr && channel.Sample->PanningActive) TakePanning(channel, channel.Sample->Panning);
}

// Works in a fixed order: choose the sample, detect a change of instrument, set volume and
// panning, reset envelopes, then load the sample into the voice. The later steps test the voice's
// old state, so moving an assignment up changes their outcome. The result is true on each path,
// including those that leave the voice as it was, and so does not tell whether something was
// applied.
bool TEngineTrack::NeuesInstrument(TEngineChannel& channel, int32_t instrumentNumber, bool isPortamento,
                                   bool applyVolume, bool resetEnvelopes) {
  if (instrumentNumber < 0 || instrumentNumber >= 512) return true;
  const size_t slot = static_cast<size_t>(instrumentNumber);
  TEngineInstrument* instrument = nullptr;
  if (PlayBehaviour.GetInstrumentsAreCarried() && InstrumentMode &&
      (SoloInstrument <= 0 || SoloInstrument == instrumentNumber))
    instrument = Instruments[slot].get();
  // Without instruments the number names the sample directly; the note map below replaces this
  // choice when an instrument is used.
  TEngineSample* sample = Samples[slot].get();
  const int32_t cellNote = channel.NoteOfCell;
  if (cellNote == 0 && PlayBehaviour.GetITInstrWithoutNote()) return true;
  // A value above 64 means that no default was chosen; the volume step below then uses 0 for a
  // voice without sample.
  int32_t defaultVolume = 255;
  // Kept because channel.Instrument is overwritten before the volume and new-note action steps
  // compare against it.
  const TEngineInstrument* old = channel.Instrument;
  // Set before the early returns below, so the MIDI code sees the row's instrument even when the
  // voice does not take it.
  channel.RequestedInstrument = instrument;

  // Which sample.
  if (channel.NoInstrumentMode) {
    instrument = nullptr;
  } else if (instrument != nullptr && cellNote >= 1 && cellNote <= 128) {
    const uint8_t n = static_cast<uint8_t>(cellNote);
    // A portamento within the same instrument stays on the sounding sample, even if the new note
    // maps to another one.
    if (isPortamento && instrument == channel.Instrument && channel.Sample != nullptr &&
        channel.Sample->Length > 0 && PlayBehaviour.GetITPortaKeepsNoteMapSample()) {
      sample = channel.Sample;
    } else {
      const int32_t mapped = instrument->NoteMapper.HoleSample(n);
      if (mapped == 0 && PlayBehaviour.GetITEmptyNoteMapSlot() && instrument->MIDIChannel == 0 &&
          !instrument->OPL3Instrument) {
        channel.Instrument = nullptr;
        return true;
      }
      // A map entry that holds a cut or a higher special note starts nothing: the voice keeps its
      // instrument and sample, and NewNote deals with the note itself.
      if (instrument->NoteMapper.HoleNote(n) >= enNoteCut) return true;
      ClearSustainFlags(channel);
      if (mapped >= 1 && mapped <= 511) {
        sample = Samples[static_cast<size_t>(mapped)].get();
      } else {
        sample = nullptr;
        const bool playsPlugin = instrument->Plugin >= 0 && ModularManager &&
                                 ModularManager->FindPlugin(instrument->Plugin) != nullptr &&
                                 PlayBehaviour.GetInstrumentPlaysPlugin();
        // A MIDI or plug-in instrument sounds without a sample, so it gets full volume here
        // instead of the 0 of an empty one.
        if (instrument->MIDIChannel != 0 || playsPlugin) defaultVolume = 64;
      }
    }
  } else if (InstrumentMode && PlayBehaviour.GetInstrumentEmptyIsSilent()) {
    if (cellNote >= enNoteCut) return true;
    if (PlayBehaviour.GetITEmptyNoteMapSlot() && (instrument == nullptr || instrument->MIDIChannel != 0)) {
      channel.Instrument = nullptr;
      channel.PendingInstrumentWord = 0;
      return true;
    }
    sample = nullptr;
  }
  if (PlayBehaviour.GetInstrumentHasNoSample()) sample = nullptr;

  // Has to be compared before channel.Instrument is replaced below.
  bool changed = instrument != channel.Instrument;
  // The portamento stays in the instrument but its note maps to another sample. The new sample's
  // volume is still applied below, and then the method returns with the old sample playing on.
  const bool sampleSwap = isPortamento && !changed && PlayBehaviour.GetFT2PortaSampleChange() &&
                          instrument != nullptr && channel.Sample != nullptr && channel.Sample != sample;
  if (channel.SampleStep == 0 && PlayBehaviour.GetITEnvelopePickupAfterCut()) changed = true;
  // The portamento ignores the new instrument: the old instrument and sample are put back, so the
  // volume and envelope steps below work with those.
  if (changed && isPortamento && PlayBehaviour.GetFT2PortaIgnoreInstr()) {
    instrument = channel.Instrument;
    sample = channel.Sample;
    changed = false;
  } else {
    channel.Instrument = instrument;
  }

  // Looked up afresh, because instrument may have been dropped by solo or sample mode or swapped
  // back by the portamento rule.
  const TEngineInstrument* chipInstrument = InstrumentMode ? Instruments[slot].get() : nullptr;
  if (applyVolume && chipInstrument != nullptr && chipInstrument->OPL3Instrument &&
      (sample == nullptr || sample->Length == 0)) {
    // An FM instrument brings its own loudness unless the song or the track holds the old one.
    const bool same = old != nullptr && old->InstrumentNumber == instrumentNumber;
    // The old volume stays if the song says so, if the same instrument returns at near full volume
    // or on a locked track whose sound was not released, or if this row has already settled it.
    const bool keep = InstrumentKeepsVolume || (NoteResetsVolume && channel.Volume >= 252 && same) ||
                      (OPL3VolumeLockedTrack(&channel) && !channel.FM.SoundReleased && same) ||
                      channel.FM.VolumeSettledThisRow;
    if (!keep) {
      const bool drumTrack = OPL3DrumOfTrack(&channel) > 0;
      const auto& bytes = chipInstrument->OPL3Data.Registers;
      // The low six bits of byte 2 count downwards from 63: 16 gives (63 - 16) × 4 = 188.
      // Otherwise the voice starts at 252, the top of that scale.
      if (FMLevelScaling && !InstrumentBringsVolume) {
        channel.Volume = drumTrack && (bytes[10] & 1) == 0 ? (63 - (bytes[2] & 63)) * 4 : 252;
      } else {
        // On the melodic side the instrument's own volume is capped at 64, so it reaches 256 at
        // most.
        channel.Volume = drumTrack ? (63 - (bytes[2] & 63)) * 4 : std::min<int32_t>(chipInstrument->OPL3Volume, 64) * 4;
        channel.FM.VolumePeak = false;
      }
    }
    channel.FM.SoundReleased = false;
  } else if (applyVolume) {
    if (sample != nullptr)
      channel.Volume = sample->Volume;
    else
      channel.Volume = defaultVolume <= 64 ? defaultVolume : 0;
  }
  // Leaves after the volume but before panning, envelopes and sample data, so the sounding sample
  // is not disturbed.
  if (sampleSwap) return true;
  channel.PendingInstrumentWord = 0;
  // Where every struck note takes its instrument's new-note action, a tone portamento to another
  // instrument may take it too: the portamento's instrument then decides what becomes of the sound
  // when the next note comes.
  const bool portaToAnother = isPortamento && instrument != old && PlayBehaviour.GetITPortaInstrumentNewNoteAction();
  // An instrument with neither MIDI channel nor sample does not change the action. With
  // GetITNNAReset the action is normally taken later, in NewNote.
  if (instrument != nullptr && (instrument->MIDIChannel != 0 || sample != nullptr) &&
      (!PlayBehaviour.GetITNNAReset() || portaToAnother))
    channel.NewNoteAction = instrument->NewNoteAction;

  // Volume factors and panning.
  auto takePanning = [&](int32_t panning) { TakePanning(channel, panning); };
  if (sample != nullptr) {
    // Both volumes multiply into one factor: sample 32 of 64 and instrument 64 of 128 give 0.5 ×
    // 0.5 = 0.25.
    float share = static_cast<float>(sample->GlobalVolume) / 64.0f;
    if (instrument != nullptr) share = share * static_cast<float>(instrument->GlobalVolume) / 128.0f;
    channel.SampleInstrumentVolume = share;
    if (instrument != nullptr && instrument->PanningActive) takePanning(instrument->Panning);
    // The instrument's panning has been applied by now, so NotePanningOver remembers the track's
    // panning including it; -1 says that the note has none of its own.
    if (PlayBehaviour.GetSamplePanningForTheNoteOnly()) {
      // The sample's panning sounds for this note (and the notes after it without instrument);
      // the track keeps its own, which a sample without panning plays at again.
      channel.NotePanning = sample->PanningActive ? int32_t(sample->Panning) : -1;
      channel.NotePanningOver = channel.Panning;
    } else if (sample->PanningActive || PlayBehaviour.GetFT2SamplePanningAlways()) {
      takePanning(sample->Panning);
    }
  } else if (instrument != nullptr && (instrument->MIDIChannel != 0 || instrument->OPL3Instrument)) {
    channel.SampleInstrumentVolume = static_cast<float>(instrument->GlobalVolume) / 128.0f;
  }

  if (resetEnvelopes) {
    const bool cellInstrument = channel.LastInstrumentNumber != 0;
    // These describe the old note; the flags are cleared further down, after the reset rules have
    // used them.
    const bool fading = channel.FadeOutActive;
    const bool released = channel.KeyReleased;
    const bool partial = PlayBehaviour.GetITEnvelopePartialReset();
    bool restart;
    bool force;
    // Two rule sets decide whether envelopes restart and whether that restart is forced on ones
    // that would carry on. Under the first, a silent voice restarts, and so does a row with an
    // instrument number in certain modes; under the second, everything restarts except a
    // partial-reset portamento on a voice that still sounds and has not faded out.
    if (PlayBehaviour.GetITEnvelopeReset()) {
      restart = channel.SampleLength == 0 || (cellInstrument && isPortamento && CompatibleMode) ||
                (cellInstrument && !isPortamento && OldEffects && (fading || released));
      force = changed || released;
    } else {
      restart = !isPortamento || !partial || CompatibleMode || channel.SampleLength == 0 ||
                (fading && channel.FadeOutVolume == 0);
      force = !partial || changed || instrument == nullptr || fading || released;
    }
    if (restart) {
      channel.NoteStartRamp = true;
      if (instrument != nullptr) {
        channel.ResetEnvelopes(force, instrument);
        // UeberpruefeNNA sets LastNNAChannel when it moves a sound of the same instrument to the
        // pool, so it has to run before this; without such a voice the envelope starts at 0.
        if (PlayBehaviour.GetITCompatGxxCarryPortaWithIns() && isPortamento && CompatibleMode) {
          // Volume, panning and pitch envelopes that carry continue where the old note was.
          for (int kind = 0; kind < 3; ++kind)
            if (instrument->Envelope(kind).Carry)
              channel.EnvelopePosition(kind) = LastNNAChannel ? LastNNAChannel->EnvelopePosition(kind) : 0;
        }
      }
      if (!partial) ClearAutoVibrato(channel);
    } else if (instrument != nullptr && !instrument->VolumeEnvelope.Active) {
      if (partial) {
        channel.VolumeEnvelopePosition = 0;
        channel.VolumeEnvelopeLFO.Depth = 0;
        channel.VolumeEnvelopeLFO.Phase = 0;
      } else {
        channel.ResetEnvelopes(true, instrument);
      }
    }
  }

  // Nothing here can sound: no sample, and no MIDI or chip instrument to do without one. Dropping
  // the instrument keeps later steps from treating the voice as playable.
  if (sample == nullptr &&
      (instrument == nullptr || (instrument->MIDIChannel == 0 && !instrument->OPL3Instrument))) {
    channel.Instrument = nullptr;
    channel.SampleInstrumentVolume = 0.0f;
    return true;
  }

  if (isPortamento && sample == channel.Sample) {
    // Returns before the fade-out and key-off flags are cleared, so a released or fading note
    // stays so while it glides.
    if (PlayBehaviour.GetITPortaKeepsSampleState() && channel.SampleLength != 0) return true;
    channel.FadeOutActive = channel.KeyReleased = false;
    channel.GetSampleFlags(sample, false);
  } else {
    // A different sample or a plain note: the switches go off first, so that a voice without
    // instrument ends up with no envelope running.
    channel.FadeOutActive = channel.KeyReleased = false;
    channel.VolumeEnvelopeOn = channel.PanningEnvelopeOn = channel.PitchEnvelopeOn = false;
    channel.FilterEnvelopeOn = channel.ResonanceEnvelopeOn = false;
    channel.FilterEnvelopeFactor = 256.0f;
    channel.ResonanceEnvelopeValue = 0.0f;
    channel.GetSampleFlags(sample, sample != channel.Sample || changed);
    if (instrument != nullptr) {
      channel.VolumeEnvelopeOn = instrument->VolumeEnvelope.Active;
      channel.PanningEnvelopeOn = instrument->PanningEnvelope.Active;
      if (PlayBehaviour.GetInstrumentPitchEnvelope()) {
        channel.PitchEnvelopeOn = instrument->PitchEnvelope.Active;
        if (PlayBehaviour.GetInstrumentFilterEnvelope())
          channel.FilterEnvelopeOn = instrument->FilterCutoffEnvelope.Active;
        if (PlayBehaviour.GetInstrumentResonanceEnvelope()) {
          channel.ResonanceEnvelopeOn = instrument->FilterResonanceEnvelope.Active;
          // Values of 128 and above leave the channel's filter type alone; a new type recalculates
          // the filter at once with its history reset.
          if (instrument->FilterType < 128 && instrument->FilterType != channel.FilterType) {
            channel.FilterType = instrument->FilterType;
            SetzeCutoffKanalFilter(channel, true, false, false, false);
          }
        }
      }
      // An envelope that drives the filter finds it opened when the target was 0. This comes
      // before the filter bytes are taken, so a cut-off set in the instrument still wins.
      const bool envelopeFilters = (instrument->PitchEnvelope.Active && instrument->PitchEnvelopeAsFilter) ||
                                   instrument->FilterCutoffEnvelope.Active;
      if (envelopeFilters && NoteResetsFilter && !PlayBehaviour.GetITNullFilterKeepsCutoff() &&
          channel.TargetCutoff == 0.0f)
        channel.TargetCutoff = 127.0f;
      TakeFilterBytes(channel, *instrument);
    }
    ClearSwings(channel);
  }

  // Reached by MIDI and chip instruments alone, since the test above has returned for the rest; a
  // length of 0 tells the other code that no sample plays.
  if (sample == nullptr) {
    channel.Sample = channel.VolumeSample = nullptr;
    channel.SampleLength = 0;
    return true;
  }
  channel.Sample = channel.VolumeSample = sample;
  channel.SampleLength = Frames(sample->Length);
  channel.LoopStart = Frames(sample->LoopStart);
  channel.LoopEnd = Frames(sample->LoopEnd);
  channel.SampleFinished = false;
  channel.BaseFrequency = sample->BaseFrequency;
  channel.Transpose = sample->Transpose;
  channel.FineTune = sample->FineTune;
  if (PlayBehaviour.GetITAutoVibratoReset()) ClearAutoVibrato(channel);
  if (!PlayBehaviour.GetFT2PortaTargetNoReset()) channel.PortamentoTargetPeriod = 0;
  // Follows the ordinary loop because it overwrites it, and precedes the trim below, which needs
  // the end of the loop in force.
  TakeSustainLoop(channel, *sample);
  // Frames behind the loop end are never reached: a length of 10000 with a loop end of 4000
  // becomes 4000.
  if (channel.LoopActive && channel.LoopEnd < channel.SampleLength) channel.SampleLength = channel.LoopEnd;

  // The position holds whole frames in its upper 32 bits and the fraction below. An instrument
  // without a note keeps the old position, which may lie past a shorter sample's end; if neither
  // rule is on, it stays there.
  if ((channel.SamplePosition >> 32) > channel.SampleLength) {
    if (PlayBehaviour.GetMODPositionPastEndToLoop())
      channel.SamplePosition = static_cast<int64_t>(channel.LoopStart) << 32;
    else if (PlayBehaviour.GetITPositionPastEndToStart())
      channel.SamplePosition = 0;
  }
  return true;
}

// Handles note numbers above 120 as fade, cut or key-off and returns; the rest become a period. A
// tone portamento mostly just moves the target, while a struck note also rewinds the sample, LFOs
// and fade-out and sets up the filter. Both flags may change what a call does halfway, since
// isPortamento is cleared where no glide is possible.
void TEngineTrack::NewNote(TEngineChannel& channel, int32_t note, bool isPortamento, bool resetSwings) {
  if (note < 1) return;
  if (!ArpeggioRunsOn) channel.ArpeggioCounter = 0;
  channel.FM.ArpeggioOffset = 0;
  channel.FM.ArpeggioOffsetActive = false;
  if (!isPortamento) {
    channel.OPL3FineTuneShift = 0;
    channel.FM.VibratoOffset = 0;
  }

  TEngineSample* sample = channel.Sample;
  TEngineInstrument* instrument = channel.Instrument;
  // Stored before the note map translates the note, since the duplicate check can compare the note
  // as the pattern gave it.
  channel.LastNoteCell = static_cast<uint8_t>(std::min<int32_t>(note, UINT8_MAX));
  if (note <= 120) channel.LastPlayedNote = static_cast<uint8_t>(note);

  if (instrument != nullptr && note <= 120) {
    const uint8_t n = static_cast<uint8_t>(note);
    const int32_t mapped = instrument->NoteMapper.HoleSample(n);
    // A map entry outside 1..511 keeps the channel's current sample, unless the empty-slot rule
    // ends the note here.
    if (mapped >= 1 && mapped <= 511)
      sample = Samples[static_cast<size_t>(mapped)].get();
    else if (PlayBehaviour.GetITEmptyNoteMapSlotStopsNote() && instrument->MIDIChannel == 0)
      return;
    // The map may return a special note, which is why the test for notes above 120 comes after
    // this.
    if (PlayBehaviour.GetITNoteMapTranslates()) note = instrument->NoteMapper.HoleNote(n);
    // Soloing another instrument turns the note into a note-off, so the voice is released instead
    // of restarted.
    if (SoloInstrument > 0 && SoloInstrument != instrument->InstrumentNumber) {
      note = enNoteOff;
      instrument = nullptr;
      sample = nullptr;
    }
    ClearSustainFlags(channel);
  }

  if (note > 120) {
    if (note < enNoteCut) {
      if (PlayBehaviour.GetITInvalidNoteFades()) {
        if (InstrumentMode) channel.FadeOutActive = true;
      } else {
        channel.DoKeyOff(PlayBehaviour.GetFT2KeyOffFadesOut());
      }
    } else if (note == enNoteCut) {
      channel.DoKeyOff(PlayBehaviour.GetFT2KeyOffFadesOut());
      channel.DoNoteCut(true);
      // A chip voice without a sample keeps its fade-out volume at full scale unless the song asks
      // for real chip cuts.
      if (channel.IsOPL3Voice && channel.Sample == nullptr && !OPL3NoteCut) {
        channel.FadeOutVolume = 65536;
      } else {
        channel.FadeOutVolume = 0;
        // Keeping the volume after a cut applies to sample mode alone; in instrument mode it is
        // zeroed regardless.
        if (InstrumentMode || !PlayBehaviour.GetITNoteCutKeepsVolume()) channel.Volume = 0;
      }
    } else {
      channel.DoKeyOff(PlayBehaviour.GetFT2KeyOffFadesOut());
      CutKeyOffWithoutFadeOut(channel);
    }
    if (PlayBehaviour.GetITClearOldNoteAfterCut()) {
      channel.Note = 0;
      channel.LastNoteCell = 0;
      channel.NoteOfCell = 0;
      channel.SlideNote = 0;
    }
    return;
  }

  if (!isPortamento && sample != nullptr) {
    if (PlayBehaviour.GetFT2SampleTransposeFromSample()) {
      // An instrument number that named no sample left the channel without instrument: Fast
      // Tracker 2 plays the note as an empty sample's, untransposed, and so a later tone
      // portamento's target too.
      channel.Transpose = InstrumentMode && instrument == nullptr ? 0 : sample->Transpose;
      channel.FineTune = sample->FineTune;
    } else if (PlayBehaviour.GetITMultiSampleBehaviour()) {
      channel.BaseFrequency = sample->BaseFrequency;
    }
  }
  // Nothing is sounding to glide from. Under the first rule the cleared period makes setPeriods
  // take the new note's period at once; under the second the row continues as a plain note.
  if (isPortamento && channel.SampleStep == 0) {
    if (PlayBehaviour.GetFT2PortaNoNote())
      channel.Period = channel.PeriodFraction = 0;
    else if (PlayBehaviour.GetITPortaNoNote())
      isPortamento = false;
  }
  // Transposing here moves the stored note as well: 60 with a transpose of 12 becomes 72, and the
  // result stays within 12..131.
  if (PlayBehaviour.GetMODNoteIsTransposed())
    note = std::clamp(note + channel.Transpose, 12, 131);
  else
    note = std::clamp(note, 1, 132);
  channel.Note = static_cast<uint8_t>(note);
  channel.SlideNote = note;
  // A track on the chip keeps its pitch as a block/F-number word; a tone portamento aims at the
  // note's word instead of taking it.
  if (channel.IsOPL3Voice || (instrument != nullptr && instrument->OPL3Instrument)) {
    channel.FM.TonePortamentoTarget = note;
    if (!isPortamento) {
      channel.OPL3Note = note;
      channel.FM.Word = channel.FM.OutputWord = OPL3AdlibNoteWord(&channel, note) & 0x1FFF;
      MirrorOPL3PairFrequency(channel, false, -1);
    }
  }
  // Tested again because transposition can lift the note above 120.
  if (note <= 120) StartOPL3FineNote(channel, note, isPortamento);
  if (!isPortamento || PlayBehaviour.GetS3MClearsPendingInstrument()) channel.PendingInstrumentWord = 0;

  const bool vibratoQuarter = PlayBehaviour.GetMPTVibratoQuarterOffset() && !OldEffects;
  // Waveform numbers from 4 up keep their position across notes; the others restart at 0, or at 16
  // with the quarter offset.
  auto restartVibrato = [&] {
    if (channel.VibratoWaveform < 4) channel.VibratoPosition = vibratoQuarter ? 16 : 0;
  };
  auto resetTremor = [&] {
    if (PlayBehaviour.GetITRetrigTremorNoReset()) return;
    if (PlayBehaviour.GetFT2TremorStartValue()) {
      channel.TremorCounter = 32;
    } else {
      channel.RetrigCounter = 0;
      channel.TremorCounter = 0;
    }
  };
  // A portamento leaves a non-zero period alone and sets the target, towards which the voice then
  // glides. A plain note sets both, though one rule lets it keep the old target.
  auto setPeriods = [&](int32_t period) {
    if (!(isPortamento && channel.Period != 0)) {
      channel.Period = period;
      channel.PeriodFraction = 0;
    }
    if (!(isPortamento && channel.NotePeriod != 0)) channel.NotePeriod = period;
    if (isPortamento || !PlayBehaviour.GetFT2PortaTargetNoReset()) channel.PortamentoTargetPeriod = period;
  };
  const bool cellInstrument = channel.LastInstrumentNumber != 0;

  // Without a sample the period comes from the instrument's own base frequency if it has one, or
  // else from the channel's, with 8363 replacing zero. Fine-tune counts as 0.
  if (sample == nullptr) {
    const int32_t cellNumber = channel.LastInstrumentNumber;
    if (cellNumber >= 1 && cellNumber <= 511 && static_cast<size_t>(cellNumber) < Instruments.size()) {
      const TEngineInstrument* cellInstrument = Instruments[static_cast<size_t>(cellNumber)].get();
      if (cellInstrument != nullptr && cellInstrument->SampleLessBaseFrequency > 0)
        channel.BaseFrequency = cellInstrument->SampleLessBaseFrequency;
    }
    if (channel.BaseFrequency == 0) channel.BaseFrequency = DefaultBaseFrequency;
    const int32_t period = NoteZuPeriode(note, 0, channel.BaseFrequency);
    if (period == 0) return;
    setPeriods(period);
    if (isPortamento) return;
    restartVibrato();
    if (channel.TremoloWaveform < 4) channel.TremoloPosition = 0;
    resetTremor();
    // The output step marks the track as a chip voice only after its first note starts.
    if (channel.IsOPL3Voice || (instrument != nullptr && instrument->OPL3Instrument)) {
      channel.FadeOutActive = false;
      channel.FadeOutVolume = 65536;
    }
    return;
  }

  const int32_t period = NoteZuPeriode(note, channel.FineTune, channel.BaseFrequency);
  if (period != 0) {
    setPeriods(period);
    // A portamento also loads the sample when the voice is empty, unless the rule forbids it, as
    // there is no sound it could continue.
    if (!isPortamento || (channel.SampleLength == 0 && !PlayBehaviour.GetST3PortaSampleChange())) {
      channel.Sample = channel.VolumeSample = sample;
      channel.FineTune = sample->FineTune;
      // Starts from the whole sample, and the flags read next decide which loop narrows it, the
      // sustain loop first.
      channel.SampleLength = channel.LoopEnd = Frames(sample->Length);
      channel.LoopStart = 0;
      channel.SampleFinished = false;
      channel.GetSampleFlags(sample, true);
      if (channel.SustainLoopActive) {
        TakeSustainLoop(channel, *sample);
      } else if (channel.LoopActive) {
        channel.LoopStart = Frames(sample->LoopStart);
        channel.LoopEnd = Frames(sample->LoopEnd);
      }
      if (channel.LoopEnd < channel.SampleLength) channel.SampleLength = channel.LoopEnd;
      channel.SamplePosition = 0;
      restartVibrato();
      if (!PlayBehaviour.GetITLFOPositionHold() && channel.TremoloWaveform < 4) channel.TremoloPosition = 0;
      if ((channel.SamplePosition >> 32) >= channel.SampleLength)
        channel.SamplePosition = (static_cast<int64_t>(channel.LoopStart) << 32) + (channel.SamplePosition & 0xFFFFFFFF);
    }
  } else {
    // Without a usable period there is nothing to glide to, so the remaining steps treat the row
    // as a struck note.
    isPortamento = false;
  }

  // A voice that has faded to nothing needs its fade-out restored even under a rule that lets
  // portamento keep it, or the note would stay silent.
  const bool fadedOut = channel.FadeOutActive && channel.FadeOutVolume == 0;
  const bool keepsFadeout = PlayBehaviour.GetITPortaKeepsFadeout();
  if (!isPortamento || !keepsFadeout || fadedOut || (CompatibleMode && cellInstrument)) {
    if (keepsFadeout && fadedOut) {
      channel.ResetEnvelopes(true, nullptr);
      if (!PlayBehaviour.GetITLFOPositionHold()) ClearAutoVibrato(channel);
      channel.FadeOutActive = false;
      channel.FadeOutVolume = 65536;
    }
    // A note may need an instrument number to end the fade-out, so a bare note can go on fading
    // from where it was.
    if ((!isPortamento || !CompatibleMode || cellInstrument) &&
        (!PlayBehaviour.GetFT2FadeoutNeedsInstrument() || cellInstrument)) {
      channel.FadeOutActive = false;
      channel.FadeOutVolume = 65536;
    }
  }
  if (!(PlayBehaviour.GetITFT2DontResetNoteOffOnPorta() && isPortamento && (!cellInstrument || !CompatibleMode)))
    channel.KeyReleased = false;
  if (isPortamento) return;

  channel.VUMeterMono = 1.0f;
  channel.NoteStartRamp = true;
  // Cleared before the filter decision below, which tests this flag and may leave the filter off.
  if (NoteResetsFilter || GlobalFilterMode) channel.FilterActive = false;
  resetTremor();
  if (resetSwings) {
    ClearSwings(channel);
    if (instrument != nullptr) {
      // The counterpart of the assignment in NeuesInstrument: the action is taken when the note is
      // struck, for UeberpruefeNNA to use when the next one arrives.
      if (PlayBehaviour.GetITNNAReset()) channel.NewNoteAction = instrument->NewNoteAction;
      channel.ResetEnvelopes(false, instrument);
      if (PlayBehaviour.GetITSwingBehaviour()) {
        channel.VolumeSwing = DrawSwing(instrument->VolumeEnvelope.Swing);
        channel.PanningSwing = DrawSwing(instrument->PanningEnvelope.Swing);
      }
      if (PlayBehaviour.GetInstrumentPitchAndFilterSwing()) {
        channel.PitchSwing = DrawSwing(instrument->PitchEnvelope.Swing);
        channel.CutoffSwing = DrawSwing(instrument->FilterCutoffEnvelope.Swing);
        channel.ResonanceSwing = DrawSwing(instrument->FilterResonanceEnvelope.Swing);
      }
    }
    ClearAutoVibrato(channel);
    if (PlayBehaviour.GetITVibratoResetWithoutSample()) channel.VibratoPosition = 0;
  }
  // The volume ramp begins from silence, so the new sample does not jump in at the old note's
  // level.
  channel.CurrentVolumeLeft = channel.CurrentVolumeRight = 0.0f;

  bool start = NoteResetsFilter && !GlobalFilterMode;
  bool cutoffChanged = false;
  bool resonanceChanged = false;
  if (instrument != nullptr) {
    if ((instrument->FilterCutoff & FilterByteSet) != 0) {
      channel.TargetCutoff = instrument->FilterCutoff & 127;
      start = cutoffChanged = true;
    }
    if ((instrument->FilterResonance & FilterByteSet) != 0) {
      channel.TargetResonance = instrument->FilterResonance & 127;
      resonanceChanged = true;
      if (channel.FilterActive || NoteResetsFilter) start = true;
    }
    TakeFilterGlidesAndGain(channel, *instrument);
  } else {
    // Without an instrument the old variations are removed even when the caller did not ask for
    // new swings.
    ClearSwings(channel);
  }
  // Cut-off 127 without resonance for types 0 and 16, or cut-off 0 without it for types 1 and 17,
  // needs no filter. Since FilterActive was cleared above, skipping the call leaves it off.
  if (start && NoteResetsFilter) {
    const int32_t type = channel.FilterType;
    if (type == 0 || type == 16)
      start = channel.TargetCutoff < 127.0f || channel.TargetResonance != 0.0f;
    else if (type == 1 || type == 17)
      start = channel.TargetCutoff > 0.0f || channel.TargetResonance != 0.0f;
  }
  if (start) SetzeCutoffKanalFilter(channel, true, cutoffChanged, resonanceChanged, false);
}
