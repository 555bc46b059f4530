// The per-tick passes (automations, song-wide pattern commands, plug-in effect codes, per-channel
// effect commands), the test that takes a channel out of a row, and the row work of one channel:
// note delay, note start, the set columns, then the volume and effect columns.

#include <algorithm>

#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EnginePluginEffect.h"
#include "Engine/Playback/EnginePolyphonic.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Playback/EngineTrackPassChannels.h"

namespace {

constexpr double ByteToUnit = 0.00392156862745098;  // 1/255
constexpr int32_t DrumNoteDelayEffect = 65535;

bool Excluded(const TEngineTrack& song, const TEngineChannel& channel) {
  if (channel.Disabled) return true;
  if (channel.Muted && song.PlayBehaviour.GetST3NoMutedChannels()) return true;
  return song.SkipIt(channel.CurrentNoteCell, channel.LastInstrumentNumber, channel.NoInstrumentMode);
}

void Feed(const TEngineTrack& song, int32_t& target, const TEngineAutomationEnvelope& envelope) {
  const float value =
      GetAutomationEnvelopeValue(&envelope, song.CurrentRow, song.TickCounter, song.CountOfTicksOnCurrentRow(), true);
  const int32_t v = EngineFunctions::SoftTrunc(value);
  if (v >= 0) target = v;
}

void FeedChannel(const TEngineTrack& song, TEngineChannel& channel, const TEngineAutomation& automation) {
  Feed(song, channel.VolumeOverride, automation.Envelopes[eakVolume]);
  Feed(song, channel.PanningOverride, automation.Envelopes[eakPanning]);
  Feed(song, channel.PitchAutomation, automation.Envelopes[eakPitch]);
  Feed(song, channel.CutoffOverride, automation.Envelopes[eakCutOff]);
  Feed(song, channel.ResonanceOverride, automation.Envelopes[eakResonance]);
}

// The tick of the row's note (note delay, the offset-and-delay command, a drum's own delay); false
// when the row's note falls out of it and the row is dropped, as some trackers do with a delay
// beyond the row.
bool TakeRowNoteDelay(TEngineTrack& song, TEngineChannel& channel, TEngineTrack::TEngineRowContext& row,
                      bool mutedOut) {
  const int32_t effect = row.Effect;
  int32_t delay = 0;
  if (!mutedOut) {
    if ((effect == eeExtendedS3M || effect == eeExtendedMOD) && (row.ParameterLow & 0xF0) == 0xD0) {
      delay = row.ParameterLow & 15;
      if (delay > 0 && song.PlayBehaviour.GetITOutOfRangeDelay() && delay >= song.CountOfTicksOnCurrentRow()) {
        const int32_t instrument = row.Instrument;
        if (instrument != 0) {
          if ((song.InstrumentCount >= 1 && song.InstrumentMode) || instrument >= 512) {
            if (instrument < 512) channel.Instrument = song.Instruments[instrument].get();
          } else {
            channel.Sample = song.Samples[instrument].get();
          }
        }
        return false;
      }
      if (delay > 0 && song.PlayBehaviour.GetFT2OutOfRangeDelay() && delay >= song.Speed) return false;
      if (delay == 0) {
        if (song.PlayBehaviour.SD0NoteDelay == 2)
          delay = 0xFFFF;
        else if (song.PlayBehaviour.SD0NoteDelay == 1)
          delay = 1;
      }
    } else if (effect == eeSetOffsetAndDelay || effect == DrumNoteDelayEffect) {
      delay = row.ParameterLow;
    }
  }
  row.NoteDelayTick = delay;
  return true;
}

// The row's note and instrument on the tick they fire: each tracker's rules for transposed notes
// out of range, note-offs, an instrument number without a note, and the new-note actions; then
// the instrument and the note themselves. Gives the note as it was struck (0 for none).
int32_t StrikeRowNote(TEngineTrack& song, TEngineChannel& channel, TEngineTrack::TEngineRowContext& row) {
  const int32_t effect = row.Effect;
  int32_t note = row.Note;
  // Instrument numbers from 512 on name nothing; they are cut before any table or later note
  // can read them.
  int32_t instrument = row.Instrument < TrackSlotCount - 1 ? row.Instrument : 0;
  if (instrument != 0) channel.PendingInstrumentWord = static_cast<uint16_t>(instrument);
  const bool instrumentValid = instrument >= 1;

  if (song.PlayBehaviour.GetFT2Transpose()) {
    if (note >= 1 && note <= 119) {
      int32_t transpose = channel.Transpose;
      if (instrumentValid && !row.TonePortamento) {
        const TEngineSample* sample = nullptr;
        if (song.InstrumentMode) {
          if (instrument <= song.InstrumentCount && song.Instruments[instrument]) {
            const int32_t s = song.Instruments[instrument]->NoteMapper.HoleSample(static_cast<uint8_t>(note));
            if (s >= 1 && s < TrackSlotCount && s <= song.SampleCount) sample = song.Samples[s].get();
          }
        } else if (instrument <= song.SampleCount) {
          sample = song.Samples[instrument].get();
        }
        if (sample != nullptr) transpose = sample->Transpose;
      }
      if (transpose + note < 12 || transpose + note > 131) note = 0;
    }
    if (effect == eeKeyOff && row.ParameterLow == 0 && song.PlayBehaviour.GetFT2KeyOff()) {
      note = 0;
      instrument = 0;
    }
  }

  bool instrumentWithoutNote = note == 0 && instrument != 0;
  bool reloadSample = song.PlayBehaviour.GetFT2ReloadSampleSettings() && instrument != 0;
  bool keepInstrument = song.PlayBehaviour.GetITKeepInstrumentOnNoteOff();
  const bool volumeEnvelopeActive = channel.Instrument != nullptr && channel.Instrument->VolumeEnvelope.Active;

  if (song.PlayBehaviour.GetFT2NoteOffHandling()) {
    const bool noteOff = note == enNoteOff;
    if (noteOff && !(instrument != 0 || row.VolumeCommand == evcVolume ||
                     (effect == eeVolume && song.PlayBehaviour.GetFT2NoteOffRetrigs()) || volumeEnvelopeActive)) {
      // Fast Tracker 2 silences the note at once and still releases it: its fade-out runs, so a
      // later volume command brings back a note that fades.
      channel.NoteStartRamp = true;
      channel.Volume = 0;
      channel.DoKeyOff(song.PlayBehaviour.GetFT2KeyOffFadesOut());
      note = 0;
      instrument = 0;
      instrumentWithoutNote = false;
    } else if (song.PlayBehaviour.GetFT2NoteOffRetrigs() && !song.FirstTick) {
      instrumentWithoutNote = true;
      row.TonePortamento = false;
      if (note == 0) {
        note = channel.Note - channel.Transpose;
      } else if (note >= enNoteCut) {
        note = 0;
        reloadSample = true;
        keepInstrument = false;
      } else {
        reloadSample = false;
        keepInstrument = true;
      }
    }
  }

  // Fast Tracker 2 takes the sample's default volume back only with an instrument number: a
  // delayed note or a delayed empty cell strikes the note again at the volume it had.
  if ((instrumentWithoutNote && instrument != 0 && song.PlayBehaviour.GetFT2NoteOffRetrigs()) || reloadSample) {
    const TEngineSample* sample = nullptr;
    if (song.InstrumentMode)
      sample = channel.Sample;
    else if (instrument >= 1 && instrument < TrackSlotCount && instrument <= song.SampleCount)
      sample = song.Samples[instrument].get();
    if (sample != nullptr) {
      channel.Volume = sample->Volume;
      if (reloadSample) channel.SamplePanningActive = sample->PanningActive;
      // Laying the sample out again (the sounding instrument's number, or a delayed note-off)
      // puts its panning back too; another instrument brings its own with its note.
      const bool sameInstrument = instrument == 0 || (song.InstrumentMode && instrument < TrackSlotCount &&
                                                      song.Instruments[instrument].get() == channel.Instrument);
      if (reloadSample && sameInstrument && song.PlayBehaviour.GetFT2SamplePanningAlways())
        channel.Panning = sample->Panning;
      if (song.PlayBehaviour.GetFT2ReloadClearsTremor()) channel.TremorCounter &= 0x7F;
    }
  }

  // ProTracker (and the Amiga trackers before it) and Scream Tracker 3 take a sample number
  // without a note as that sample's volume for the sounding note; the new sample itself waits
  // for the next note. An empty MOD slot has volume 0; Scream Tracker passes over a number
  // that names no sample.
  if (instrumentWithoutNote && !song.InstrumentMode && (song.TrackType == ettMOD || song.TrackType == ettS3M)) {
    const TEngineSample* sample = instrument <= song.SampleCount ? song.Samples[instrument].get() : nullptr;
    if (sample != nullptr || song.TrackType == ettMOD) {
      channel.Volume = sample != nullptr ? sample->Volume : 0;
      channel.NoteStartRamp = true;
    }
  }

  if (instrumentWithoutNote) {
    if (song.PlayBehaviour.GetITInstrumentChangeKeepsNote() && instrument < 512) {
      const bool other = song.InstrumentMode ? song.Instruments[instrument].get() != channel.Instrument
                                        : song.Samples[instrument].get() != channel.VolumeSample;
      if (other) note = channel.Note;
    }
    // Impulse Tracker with linked Gxx memory: an instrument number beside a tone portamento is a
    // portamento to the last note with that instrument, which takes the key-off back and starts
    // the envelopes again (a sound that has ended starts afresh).
    if (song.CompatibleMode && row.TonePortamento && song.PlayBehaviour.GetITPortaNoNote() && note == 0 &&
        channel.LastPlayedNote >= 1 && channel.LastPlayedNote <= 120)
      note = channel.LastPlayedNote;
    if (song.InstrumentMode && song.PlayBehaviour.GetFT2InstrumentFastRamp()) {
      channel.NoteStartRamp = true;
      channel.VolumeEnvelopePosition = 0;
      channel.PanningEnvelopePosition = 0;
      channel.PitchEnvelopePosition = 0;
      channel.AutoVibratoSweep = 0;
      channel.AutoVibratoDepth = 0;
      channel.AutoVibratoPosition = 0;
      channel.FadeOutActive = false;
      channel.FadeOutVolume = 65536;
    }
    if (!keepInstrument) instrument = 0;
  }

  if (instrument >= 512) instrument = 0;
  // A note-off, a note cut, and with Impulse Tracker's rules a fade (the notes between), take
  // no instrument: the sounding note goes on with its own.
  if (note >= enNoteFade || (note > enLastNote && song.PlayBehaviour.GetITInvalidNoteFades())) instrument = 0;
  if (note >= 1 && note <= 128) {
    channel.NoteOfCell = static_cast<uint8_t>(note);
    if (!row.TonePortamento) song.UeberpruefeNNA(channel, instrument, note, false);
  }
  if (note != 0) {
    if (channel.PendingPanning >= 0) {
      channel.Panning = channel.PendingPanning;
      channel.PendingPanning = -1;
    }
    if (channel.PendingCutoff >= 0) {
      channel.TargetCutoff = static_cast<float>(channel.PendingCutoff);
      channel.PendingCutoff = -1;
    }
    if (channel.PendingResonance >= 0) {
      channel.TargetResonance = static_cast<float>(channel.PendingResonance);
      channel.PendingResonance = -1;
    }
  }
  if (instrument != 0) {
    const TEngineSample* before = channel.Sample;
    song.NeuesInstrument(channel, instrument, row.TonePortamento, true, true);
    channel.PendingInstrumentWord = 0;
    if (note >= 1 && note <= 120 && channel.Sample != before) {
      if (song.PlayBehaviour.GetITPortamentoSwapResetsPos())
        channel.SamplePosition = 0;
      else if (song.PlayBehaviour.GetS3MPortaSwapDropsSlide())
        row.TonePortamento = false;
    }
  }
  song.OPL3RiffRestoreRowVolume(channel);
  if (note != 0) {
    const bool keepsEnvelopes = song.PlayBehaviour.GetFT2NoteKeepsEnvelopes();
    if (instrument == 0 && channel.PendingInstrumentWord != 0 && note <= 120) {
      song.NeuesInstrument(channel, channel.PendingInstrumentWord, row.TonePortamento, false, !keepsEnvelopes);
      channel.PendingInstrumentWord = 0;
    }
    song.NewNote(channel, note, row.TonePortamento, !keepsEnvelopes);
    // Impulse Tracker: a note struck without instrument number leaves a panning command behind.
    if (instrument == 0 && note <= 120 && !row.TonePortamento &&
        song.PlayBehaviour.GetITNoteTakesInstrumentPanning())
      song.TakeNotePanning(channel);
    if (row.TonePortamento && keepsEnvelopes && instrument != 0) {
      channel.NoteStartRamp = true;
      channel.ResetEnvelopes(true, nullptr);
      channel.AutoVibratoSweep = 0;
      channel.AutoVibratoDepth = 0;
      channel.AutoVibratoPosition = 0;
    }
  }
  return note;
}

// The volume column's set volume and set panning on the note's tick, and the chip instrument's
// loudness put back by a note when the song asks for it.
void RowVolumeColumn(TEngineTrack& song, TEngineChannel& channel, const TEngineTrack::TEngineRowContext& row,
                     int32_t note) {
  if (row.VolumeCommand == evcVolume) {
    song.TakeOPL3LevelsFromInstrument(channel);
    channel.Volume = std::min(row.VolumeValue, 64) * 4;
    channel.NoteStartRamp = true;
    song.SetOPL3ModulatorFromVolume(channel, std::min(row.VolumeValue, 64));
  } else if (row.VolumeCommand == evcPanning) {
    channel.Surround = false;
    channel.NotePanning = -1;
    channel.Panning = std::min(row.VolumeValue, 64) * 4;
    channel.NoteStartRamp = true;
    if (song.PlayBehaviour.GetITPanningClearsSwing()) channel.PanningSwing = 0;
  }
  // A note on a chip track puts the instrument's loudness back when the song asks for it.
  if (song.NoteResetsVolume && row.VolumeCommand == evcNone && note >= 1 && note <= 120 && channel.IsOPL3Voice &&
      channel.RequestedInstrument != nullptr && channel.Volume < 252) {
    const int32_t level = std::min<int32_t>(channel.RequestedInstrument->OPL3Volume, 64);
    channel.Volume = level * 4;
    channel.FM.VolumePeak = false;
    channel.NoteStartRamp = true;
    song.SetOPL3ModulatorFromVolume(channel, level);
  }
}

// The filter commands that act once on the note's tick: glide speeds, gains, and a value with the
// other's glide speed.
void RowFilterCommand(TEngineTrack& song, TEngineChannel& channel, int32_t effect, int32_t p) {
  switch (effect) {
    case eeSetFilterCutoffGlide:
      channel.CutoffGlideTicks = static_cast<uint8_t>(p & 255);
      if (channel.FilterActive) song.SetzeCutoffKanalFilter(channel, false, false, false, false);
      break;
    case eeSetFilterResonanceGlide:
      channel.ResonanceGlideTicks = static_cast<uint8_t>(p & 255);
      if (channel.FilterActive) song.SetzeCutoffKanalFilter(channel, false, false, false, false);
      break;
    case eeSetFilterGlides:
      channel.CutoffGlideTicks = static_cast<uint8_t>(p >> 8);
      channel.ResonanceGlideTicks = static_cast<uint8_t>(p & 255);
      if (channel.FilterActive) song.SetzeCutoffKanalFilter(channel, false, false, false, false);
      break;
    case eeSetFilterCutoffResonanceGlide:
      channel.TargetCutoff = static_cast<float>((p >> 8) * 127 / 255);
      channel.ResonanceGlideTicks = static_cast<uint8_t>(p & 255);
      song.SetzeCutoffKanalFilter(channel, !channel.FilterActive, true, false, false);
      break;
    case eeSetFilterResonanceCutoffGlide:
      channel.TargetResonance = static_cast<float>((p >> 8) * 127 / 255);
      channel.CutoffGlideTicks = static_cast<uint8_t>(p & 255);
      song.SetzeCutoffKanalFilter(channel, !channel.FilterActive, false, true, false);
      break;
    case eeSetFilterGainPositive:
      channel.FilterGain = p;
      song.SetzeCutoffKanalFilter(channel, !channel.FilterActive, false, false, false);
      break;
    case eeSetFilterGainNegative:
      channel.FilterGain = -p;
      song.SetzeCutoffKanalFilter(channel, !channel.FilterActive, false, false, false);
      break;
    default:
      break;
  }
}

}  // namespace

bool TEngineTrack::SkipIt(int32_t note, int32_t instrument, bool noInstrument) const {
  if (!PlayBehaviour.GetITInvalidNoteSkipsChannel() || !InvalidNoteSkipsChannelOption) return false;
  if (instrument < 1 || instrument > 511 || !InstrumentMode || noInstrument) return false;
  const TEngineInstrument* slot = Instruments[instrument].get();
  if (slot == nullptr) return true;
  if (slot->MIDIChannel != 0) return false;
  const uint8_t noteByte = static_cast<uint8_t>(std::clamp<int32_t>(note, 0, UINT8_MAX));
  if (slot->NoteMapper.HoleNote(noteByte) >= enNoteCut) return false;
  const int32_t sample = slot->NoteMapper.HoleSample(noteByte);
  const bool sampleMissing = sample < 1 || sample > 511 || Samples[sample] == nullptr;
  if (!sampleMissing) return false;
  return !(ModularManager && ModularManager->FindPlugin(slot->Plugin) != nullptr);
}

void TEngineTrack::ProcessAutomations() {
  if (CurrentPattern < 0 || CurrentPattern >= TrackSongPatterns) return;
  const TEnginePattern* pattern = Patterns[CurrentPattern].get();
  if (pattern == nullptr || pattern->Cells() == nullptr || CurrentRow < 0 || CurrentRow >= pattern->Rows) return;
  Feed(*this, GlobalVolume, pattern->MasterVolumeAutomation);
  auto excluded = [&](const TEngineChannel& channel) {
    return channel.Disabled || (channel.Muted && PlayBehaviour.GetST3NoMutedChannels());
  };
  for (int32_t i = 0; i < TrackChannelCount; ++i) {
    TEngineChannel* channel = TrackChannels[i].get();
    if (channel == nullptr || excluded(*channel) || static_cast<size_t>(i) >= pattern->ChannelAutomations.size())
      continue;
    FeedChannel(*this, *channel, pattern->ChannelAutomations[i]);
    if (channel->VolumeOverride >= 0 && !AutomationSeparateVolume) {
      channel->ChannelVolume = static_cast<float>((channel->VolumeOverride * 64) / 255);
      channel->VolumeOverride = -1;
    }
  }
  if (CurrentDrumPattern >= 0 && CurrentDrumPattern <= 240) {
    for (int32_t i = 0; i < DrumChannelCount; ++i) {
      TEngineChannel* channel = DrumChannels[i].get();
      if (channel == nullptr || excluded(*channel) || static_cast<size_t>(i) >= DrumPatternAutomations.size() ||
          !DrumPatternAutomations[i])
        continue;
      FeedChannel(*this, *channel, (*DrumPatternAutomations[i])[CurrentDrumPattern]);
      if (channel->VolumeOverride >= 0 && !AutomationSeparateVolume) {
        channel->ChannelVolume = static_cast<float>(channel->VolumeOverride * 0.25098039215686274);
        channel->VolumeOverride = -1;
      }
    }
  }
}

void TEngineTrack::ProcessPatternEffects() {
  ForEachPassChannel(*this, [&](TEngineChannel& channel) {
    if (Excluded(*this, channel)) return;
    int32_t p16 = channel.CurrentParameterCell;
    int32_t p8 = p16 & 0xFF;
    const int32_t effect = channel.CurrentEffectCell;
    const int32_t v = channel.CurrentVolumeCell;
    if (PlayBehaviour.GetS3MExtendedCommandMemory() && (effect == eeExtendedS3M || effect == eeExtendedMOD)) {
      if (p8 != 0)
        channel.ExtendedCommandMemory = static_cast<uint8_t>(p8);
      else
        p8 = channel.ExtendedCommandMemory;
    }
    switch (effect) {
      case eeSpeed:
        if (PlayBehaviour.GetST2Tempo())
          SetzeST2Tempo(p16);
        else
          SetzeSpeed(p8);
        break;
      case eePatternJump:
        if (!FirstTick) break;
        LoopRowCarry = 0;
        if (PlayBehaviour.GetST2PositionJumpAtPatternEnd()) {
          PendingJumpOrder = p8;
          break;
        }
        JumpOrder = p8;
        if (PlayBehaviour.GetFT2PositionJumpClearsBreak() && BreakRow >= 0) BreakRow = 0;
        break;
      case eePatternBreak:
        if (!FirstTick) break;
        if (PlayBehaviour.GetST3PatternBreakLimit() && p8 >= 64) break;
        LoopRowCarry = 0;
        BreakRow = p8;
        break;
      case eeExtendedS3M:
        if ((p8 & 0xF0) == 0x60) {
          if (FirstTick) FinePatternDelay += p8 & 15;
        } else if ((p8 & 0xF0) == 0xB0) {
          EfxPatternLoop(channel, p8 & 15);
        } else if ((p8 & 0xF0) == 0xE0) {
          EfxPatternDelay(channel, p8 & 15);
        }
        break;
      case eeTempo:
        if (PlayBehaviour.GetS3MTempoMemory()) {
          if (p16 != 0)
            channel.TempoMemory = static_cast<uint32_t>(p16);
          else
            p16 = static_cast<int32_t>(channel.TempoMemory & 0xFFFF);
        }
        SetzeBPM(PlayBehaviour.GetTempoClamp() ? (p16 & 0xFF) : p16, true);
        break;
      case eeFinePortamento:
        if (FirstTick && (p8 & 0xF0) == 0x60) FinePatternDelay += p8 & 15;
        break;
      case eeExtendedMOD:
        if ((p8 & 0xF0) == 0x60)
          EfxPatternLoop(channel, p8 & 15);
        else if ((p8 & 0xF0) == 0xE0)
          EfxPatternDelay(channel, p8 & 15);
        break;
      case eeSpeedTempo:
        if (PlayBehaviour.GetTempoClamp()) p16 &= 0xFF;
        if (p16 <= (PlayBehaviour.GetTempoSplitAtThirtyTwo() ? 32 : 31))
          SetzeSpeed(p16);
        else
          SetzeBPM(p16, false);
        break;
      case eeSetBPMRowsTicks:
        if (!FirstTick) break;
        if (((p16 >> 4) & 15) != 0) TempoRowsPerBeat = (p16 >> 4) & 15;
        if ((p16 & 15) != 0) TempoTicks = Speed = p16 & 15;
        if ((p16 >> 8) != 0) {
          BPM = p16 >> 8;
          ClampBPM(BPM, BPMFraction);
        }
        break;
      case eeSetRowsPerBeat:
        if (FirstTick) TempoRowsPerBeat = p8;
        break;
      case eeSetTicksPerRow:
        if (FirstTick && p8 != 0) TempoTicks = Speed = p8;
        break;
      // The whole word is the value (as the song walk reads it): a BPM of 512 or a fraction of one
      // half (0x8000) has a low byte of 0 and is no recall of the memory. A BPM given whole is
      // whole; a fraction after it on the row (a later track's 61) gives its part.
      case eeBPM:
        if (!FirstTick) break;
        if (p16 != 0)
          channel.BPMMemory = static_cast<uint32_t>(p16);
        else
          p16 = static_cast<int32_t>(channel.BPMMemory & 0xFFFF);
        if (p16 != 0) {
          BPMFraction = 0;
          SetzeBPM(p16, false);
        }
        break;
      case eeFractionalBPM:
        if (!FirstTick) break;
        if (p16 != 0)
          channel.BPMFractionMemory = static_cast<uint32_t>(p16);
        else
          p16 = static_cast<int32_t>(channel.BPMFractionMemory & 0xFFFF);
        if (p16 != 0) BPMFraction = p16;
        break;
      default:
        break;
    }
    switch (channel.CurrentVolumeCommand) {
      case evcSpeed:
        SetzeSpeed(v);
        break;
      case evcTempo:
        SetzeBPM(v, true);
        break;
      case evcGlobalVolume:
        if (VolumeModel == 1)
          FMGlobalVolume = std::min(v, 63);
        else if (v <= 128)
          GlobalVolume = v * 2;
        break;
      case evcPatternBreak:
        if (FirstTick) {
          LoopRowCarry = 0;
          BreakRow = v;
        }
        break;
      case evcPatternJump:
        if (FirstTick) {
          LoopRowCarry = 0;
          JumpOrder = v;
        }
        break;
      default:
        break;
    }
  });
}

void TEngineTrack::ProcessPluginEffects() {
  if (!PluginEffects) return;
  ForEachPassChannel(*this, [&](TEngineChannel& channel) {
    if (Excluded(*this, channel)) return;
    const int32_t code = channel.CurrentEffectCell;
    if (code == 0 || code >= PluginEffectCodes) return;
    const double value = (channel.CurrentParameterCell & 0xFF) * ByteToUnit;
    for (int32_t i = 0; i < PluginEffects->Count(code); ++i) {
      TEnginePluginEffect* entry = PluginEffects->GetItem(code, i);
      if (entry == nullptr || entry->Operator == nullptr) continue;
      double sent = value;
      if (entry->Slide) {
        if (FirstTick) {
          entry->SlideStart = entry->Plugin ? entry->Plugin->GetParameter(entry->ParameterIndex) : 0.0f;
          entry->SlideStep = static_cast<float>((value - entry->SlideStart) / CountOfTicksOnCurrentRow());
        }
        sent = static_cast<double>(entry->SlideStart) + static_cast<double>(entry->SlideStep) * (TickCounter + 1);
      }
      QueuePluginParameterChangeEvent(entry->Operator, entry->ParameterIndex, static_cast<float>(sent));
    }
  });
}

void TEngineTrack::ProcessChannelEffects() {
  if (FirstTick && FadeInRows > 0) --FadeInRows;
  if (FirstTick) {
    for (auto& channel : TrackChannels)
      if (channel && channel->CurrentNoteCell != 0) channel->OPL3FineTuneShift = 0;
    for (auto& channel : DrumChannels)
      if (channel && channel->CurrentNoteCell != 0) channel->OPL3FineTuneShift = 0;
  }
  // The FM commands that the previous row left for this row tick, then the running commands.
  auto forTracksAndDrums = [&](auto&& work) {
    for (auto& channel : TrackChannels)
      if (channel) work(*channel);
    for (auto& channel : DrumChannels)
      if (channel) work(*channel);
  };
  if (FirstTick && SlideStepsFromPreviousRow)
    forTracksAndDrums([&](TEngineChannel& channel) { ProcessOPL3DeferredCommands(channel); });
  if (RunningCommandsRunOn) forTracksAndDrums([&](TEngineChannel& channel) { ProcessOPL3RunningCommands(channel); });
  ProcessOPL3RiffTick();
  OPL3RiffRowStart();
  ForEachPassChannel(*this, [&](TEngineChannel& channel) {
    ProcessChannelRow(&channel);
    ProcessOPL3Out(channel, false, false, false, false);
    ProcessOPL3RiffWaitingCommands(channel);
  });
  KeyOPL3WaitingVoices();
  ProcessOPL3MacroTick();
  ProcessOPL3PanningWithoutSound();
}

void TEngineTrack::ProcessChannelRow(TEngineChannel* channelPointer) {
  if (channelPointer == nullptr || channelPointer->Disabled) return;
  TEngineChannel& channel = *channelPointer;
  TEngineRowContext row;
  row.Note = channel.CurrentNoteCell;
  row.Instrument = channel.LastInstrumentNumber;
  row.VolumeCommand = channel.CurrentVolumeCommand;
  row.VolumeValue = channel.CurrentVolumeCell;
  row.Effect = channel.CurrentEffectCell;
  row.ParameterWord = channel.CurrentParameterCell;
  row.ParameterLow = row.ParameterWord & 0xFF;
  if (EffectTiming != 0 && FirstTick) {
    // The FM parameter memory gives the row its effect and value before anything reads them.
    OPL3TakeEffectValue(channel, row.Effect, row.ParameterLow);
    channel.CurrentEffectCell = static_cast<uint16_t>(row.Effect);
    channel.CurrentParameterCell = static_cast<uint16_t>((channel.CurrentParameterCell & 0xFF00) | (row.ParameterLow & 0xFF));
    row.ParameterWord = channel.CurrentParameterCell;
    row.VolumeCommand = channel.CurrentVolumeCommand;
    row.VolumeValue = channel.CurrentVolumeCell;
  }

  if (SkipIt(row.Note, row.Instrument, channel.NoInstrumentMode)) {
    channel.CurrentEffect = 0;
    channel.CurrentNoteCell = 0;
    channel.LastInstrumentNumber = 0;
    channel.CurrentVolumeCommand = evcNone;
    channel.CurrentVolumeCell = 0;
    channel.CurrentPanningCell = NoCellPanning;
    channel.CurrentFilterCell = NoCellFilter;
    channel.CurrentEffectCell = 0;
    channel.CurrentParameterCell = 0;
    return;
  }
  const int32_t effect = row.Effect;
  row.TonePortamento = effect == eeTonePortamento || effect == eeTonePortamentoVolumeSlide ||
                       effect == eeOPL3TonePortamento || effect == eeOPL3TonePortamentoVolumeSlide ||
                       row.VolumeCommand == evcTonePortamento || row.VolumeCommand == evcOPL3TonePortamento;
  // A glide armed for the next note makes it a tone portamento towards that note.
  if (row.Note >= 1 && row.Note <= 120 && OPL3FineGlideArmed(channel)) row.TonePortamento = true;
  channel.NoteStartRamp = false;

  if (PlayBehaviour.GetS3MExtendedCommandMemory() && (effect == eeExtendedS3M || effect == eeExtendedMOD)) {
    if (row.ParameterLow != 0)
      channel.ExtendedCommandMemory = static_cast<uint8_t>(row.ParameterLow);
    else
      row.ParameterLow = channel.ExtendedCommandMemory;
  }

  const bool mutedOut = PlayBehaviour.GetST3NoMutedChannels() && channel.Muted;
  if (!TakeRowNoteDelay(*this, channel, row, mutedOut)) return;
  const int32_t delay = row.NoteDelayTick;

  bool fires;
  if (PlayBehaviour.TickCounting == 2)
    fires = TickCounter == delay;
  else
    fires = RowTick == delay && (PlayBehaviour.TickCounting != 1 || delay > 0 || FirstTick);

  if (fires) {
    VerarbeiteMIDIOut(channel, true);
    const int32_t note = StrikeRowNote(*this, channel, row);
    RowVolumeColumn(*this, channel, row, note);
    if (!mutedOut) {
      RowFilterCommand(*this, channel, effect, row.ParameterWord);
      ApplyPanningColumn(channel);
      ApplyFilterColumn(channel);
    }
    ProcessOPL3RowOutput(channel);
  }

  // The tremor's loudness: a row without tremor brings the saved one back; a new tremor saves it.
  TEngineChannelOPL3& fm = channel.FM;
  if (FirstTick && EffectTiming != 0 && row.Effect != eeOPL3Tremor && fm.TremorVolumeSaved) {
    fm.TremorVolumeSaved = false;
    RestoreOPL3TremorVolume(channel);
  }
  if (fm.TremorSaveVolume) {
    fm.TremorSaveVolume = false;
    SaveOPL3TremorVolume(channel);
  }
  if (FirstTick && TonePortamentoHoldsDirection && channel.IsOPL3Voice &&
      (row.Effect == eeOPL3TonePortamento || row.Effect == eeOPL3TonePortamentoVolumeSlide ||
       row.VolumeCommand == evcOPL3TonePortamento))
    OPL3SetPortamentoDirection(channel);
  ProcessOPL3FineRowCommand(channel);
  ProcessOPL3KeyOffCount(channel);
  ProcessOPL3FineGlide(channel);
  ProcessOPL3InstrumentTremolo(channel);
  if (!mutedOut) {
    // The riff effects go before the columns when the row's effect runs on every tick.
    const bool riffFirst = OPL3EffectStays(row.Effect, row.ParameterLow);
    if (riffFirst) ProcessOPL3RiffEffectsOfChannel(channel);
    if (PlayBehaviour.GetITEffectBeforeVolumeColumn()) {
      EffectCommands(channel, row);
      VolumeEffectCommands(channel, row);
    } else {
      VolumeEffectCommands(channel, row);
      EffectCommands(channel, row);
    }
    if (!riffFirst) ProcessOPL3RiffEffectsOfChannel(channel);
    const int32_t p = row.ParameterLow;
    if (PlayBehaviour.GetST3VolumeSlideMemoryFromRow() && p != 0) {
      channel.VolumeSlideMemory = static_cast<uint8_t>(p);
      channel.PortamentoMemory = static_cast<uint8_t>(p);
      channel.TremorParameter = static_cast<uint8_t>(p);
      channel.CurrentEffectParameter = static_cast<uint8_t>(p);
      channel.RetrigMemory = static_cast<uint8_t>(p);
      channel.TremoloDepth = static_cast<uint8_t>((p & 15) * 4);
      channel.TremoloSpeed = static_cast<uint8_t>(p >> 4);
    }
  }
  VerarbeiteMIDIOut(channel, false);
  if (FirstTick && FadeInRows > 0) ApplyOPL3FadeIn(channel);
}
