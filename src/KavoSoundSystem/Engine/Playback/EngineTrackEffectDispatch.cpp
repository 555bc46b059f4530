// The effect-column dispatcher, the volume-column commands, the extended command families (E, S
// and S9), the retrigger, the note cut and the gapper.

#include <algorithm>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Playback/EngineTrackPlayTables.h"

namespace {

// Runs on the ticks of a row and turns its commands into changes of one channel. EffectCommands
// takes the effect column and VolumeEffectCommands the volume column; both offer the command to
// the OPL3 handlers first and stop when those take it. Commands with a sub-command in the upper
// nibble go on to ErweiterteMODEffekte or ErweiterteS3MEffekte, and the second hands its group 9
// to ErweiterteKanalEffekte. Memories and counters for later rows stay in the channel, while
// switches such as QuadSurroundMode belong to the whole track. FirstTick, TickCounter and the
// PlayBehaviour flags decide when and how a command acts, so they must be up to date before a
// call.
int32_t HighNibble(int32_t p) { return (p >> 4) & 15; }
int32_t LowNibble(int32_t p) { return p & 15; }

// Values of PlayBehaviour.QxxCounting that RetrigNote tests. With another value the counting is
// chosen by the remaining retrigger flags.
constexpr int32_t QxxImpulseTracker = 1;
constexpr int32_t QxxFastTracker2 = 2;
constexpr int32_t SC0CutsAfterRow = 1;
constexpr int32_t SC0NeverCuts = 2;
// All 32 fraction bits set. Sample positions are 32.32 fixed point, with the frame in the upper
// half, so adding this to a frame gives the last position still inside it.
constexpr int64_t LargestFraction = (int64_t{1} << 32) - 1;

// Play backwards. A voice still on its first frame starts from the sample's last frame; a looped
// one stays where it is, unless `fromLoopEnd` (the play-backwards command of IT and XM files, which
// OpenMPT brought in) starts it at the end of the loop it plays in.
void ReversePlayback(TEngineChannel& channel, bool invertLoop, bool fromLoopEnd = false) {
  // A position below 1 << 32 lies in frame 0. With a length of 100 the voice moves to frame 99
  // with a full fraction, so the whole last frame is still ahead of it. The length test keeps
  // length minus one from being used on an empty sample.
  if (channel.SamplePosition >= 0 && channel.SamplePosition < (int64_t{1} << 32) && channel.SampleLength != 0 &&
      (!channel.LoopActive || fromLoopEnd))
    channel.SamplePosition = (int64_t{channel.SampleLength - 1} << 32) + LargestFraction;
  channel.PlayingBackwards = true;
  // PlayingBackwards is set but LoopBackwards is toggled: a second call with `invertLoop` on a
  // plain loop turns the loop's direction back while the voice stays in reverse. A ping-pong loop
  // is left alone.
  if (invertLoop && channel.LoopActive && !channel.LoopPingPong) channel.LoopBackwards = !channel.LoopBackwards;
}

// The filter commands that set a cut-off or resonance from the row's word, with or without glide
// speeds (the value in its high byte, the glide in its low byte).
void FilterValueCommand(TEngineTrack& song, TEngineChannel& channel, int32_t effect, int32_t w) {
  switch (effect) {
    case eeSetFilterCutoffResonance:
      // Scales a byte to 0..127 in whole numbers before the conversion, so the remainder is lost:
      // 0x80 gives 128 * 127 / 255 = 63, and 0xFF gives 127.
      channel.TargetCutoff = static_cast<float>((w >> 8) * 127 / 255);
      channel.TargetResonance = static_cast<float>((w & 255) * 127 / 255);
      // The third and fourth arguments follow the targets set just above, cut-off and resonance;
      // the commands below that set only one of them pass false for the other.
      song.SetzeCutoffKanalFilter(channel, !channel.FilterActive, true, true, false);
      break;
    case eeSetFilterCutoffWithGlide:
      channel.TargetCutoff = static_cast<float>((w >> 8) * 127 / 255);
      channel.CutoffGlideTicks = static_cast<uint8_t>(w & 255);
      song.SetzeCutoffKanalFilter(channel, !channel.FilterActive, true, false, false);
      break;
    case eeSetFilterResonanceWithGlide:
      channel.TargetResonance = static_cast<float>((w >> 8) * 127 / 255);
      channel.ResonanceGlideTicks = static_cast<uint8_t>(w & 255);
      song.SetzeCutoffKanalFilter(channel, !channel.FilterActive, false, true, false);
      break;
    case eeSetFilterCutoffResonanceGlides: {
      const int32_t h = w >> 8;
      // Both targets share the high byte, one nibble each. The lower nibble is moved up so that
      // both use the same scale, which ends at 240 * 127 / 255 = 119 rather than 127.
      channel.TargetCutoff = static_cast<float>((h & 0xF0) * 127 / 255);
      channel.TargetResonance = static_cast<float>(((h & 15) * 16) * 127 / 255);
      // Each glide has a nibble here, so 15 is the largest, where the commands with a single glide
      // hold up to 255.
      channel.CutoffGlideTicks = static_cast<uint8_t>((w & 0xF0) >> 4);
      channel.ResonanceGlideTicks = static_cast<uint8_t>(w & 15);
      song.SetzeCutoffKanalFilter(channel, !channel.FilterActive, true, true, false);
      break;
    }
    default:
      break;
  }
}

}  // namespace

// Takes the panning from the channel and not from the row, which lets RetrigNote apply it again
// after it has restarted the note.
void TEngineTrack::ApplyPanningColumn(TEngineChannel& channel) {
  const int32_t panning = channel.CurrentPanningCell;
  if (panning != NoCellPanning) {
    // Bit 7 turns surround on and leaves Panning as it was. Otherwise the seven bits are doubled
    // to the engine's scale: 64 becomes 128, 127 becomes 254.
    if ((panning & 0x80) != 0) {
      channel.Surround = true;
    } else {
      channel.Surround = false;
      channel.Panning = (panning & 127) * 2;
    }
    channel.NoteStartRamp = true;
  }
}

void TEngineTrack::EffectCommands(TEngineChannel& channel, const TEngineRowContext& row) {
  int32_t p = row.ParameterLow;
  const int32_t w = row.ParameterWord;
  // In files without effect memory a zero means no slide at all. It stops just the slide calls:
  // the vibrato or tone slide in a combined command still runs.
  const bool skipSlide = p == 0 && PlayBehaviour.GetMODNoEffectMemory();
  // A command the OPL3 handler has taken must not reach the sample code below, or it would act
  // twice.
  if (OPL3EffectCommand(channel, row.Effect, p, w)) return;
  switch (row.Effect) {
    case eeVolumeSlide:
      if (!skipSlide) VolumeSlide(channel, p, false);
      break;
    case eePortamentoDown:
      if (!skipSlide) PortamentoDown(channel, p, false);
      break;
    case eePortamentoUp:
      if (!skipSlide) PortamentoUp(channel, p, false);
      break;
    case eeTonePortamento:
      TonePortamento(channel, p);
      break;
    case eeVibrato:
      if (VibratoWalksTheWord && OPL3AdlibTuned(channel))
        OPL3ClassicVibrato(channel, p, false);
      else
        Vibrato(channel, p);
      break;
    case eeTremor:
      // This case only arms the tremor: it stores the parameter and prepares the counter on the
      // first tick, and leaves the volume alone.
      if (!FirstTick) break;
      channel.CurrentEffect = eeTremor;
      if (PlayBehaviour.GetITTremorParameterAdjust()) {
        // Takes one from each nibble that isn't zero: 0x32 becomes 0x21 and 0x30 becomes 0x20.
        // 0x11 comes out as zero, so the parameter kept from before stays in force.
        if (p != 0 && !OldEffects) {
          if (HighNibble(p) != 0) p -= 0x10;
          if (LowNibble(p) != 0) p -= 1;
        }
        // Bit 7 marks the count as running. Setting it with OR keeps the position already reached,
        // so a tremor continued on the next row doesn't start again.
        channel.TremorCounter |= 0x80;
      } else if (PlayBehaviour.IxxCounting == IxxFastTracker2 && (channel.TremorCounter & 0x80) == 0) {
        // Fast Tracker 2 counts its round from the first tremor after a note or an instrument
        // number (which stops the count): a fresh round, whose first tick sounds.
        channel.TremorCounter = 0x80 | 32;
      }
      if (p != 0) channel.TremorParameter = static_cast<uint8_t>(p);
      break;
    case eeArpeggio:
      // Without the S3M flag an arpeggio needs the first tick and a voice with both a period and a
      // note. With it, the command arms on whichever tick it is called.
      if (!PlayBehaviour.GetS3MArpeggioArmsWithoutNote() && !(FirstTick && channel.Period != 0 && channel.Note != 0))
        break;
      // When a zero is allowed to arm, the arpeggio uses what CurrentEffectParameter already
      // holds, since a zero isn't stored.
      if (p == 0 && !PlayBehaviour.GetS3MArpeggioZeroArms()) break;
      channel.CurrentEffect = eeArpeggio;
      if (p != 0) channel.CurrentEffectParameter = static_cast<uint8_t>(p);
      break;
    case eeVibratoVolumeSlide:
      if (!skipSlide) VolumeSlide(channel, p, false);
      // The parameter belongs to the volume slide, so the vibrato gets a zero instead of a speed
      // and depth of its own.
      Vibrato(channel, 0);
      break;
    case eeTonePortamentoVolumeSlide:
      if (!skipSlide) VolumeSlide(channel, p, false);
      // A song whose tone slide holds its direction (Reality AdLib Tracker's) goes on sliding the
      // FM voice's word towards the last tone slide's target, as its own player does. A volume
      // slide of one plain number is the slide's speed too (kept for the tone slides after it);
      // without one the slide keeps its last speed.
      if (TonePortamentoHoldsDirection && channel.IsOPL3Voice)
        OPL3TonePortamento(channel, VolumeSlideIsPlainNumber ? p : 0, false);
      else
        TonePortamento(channel, 0);
      break;
    case eeChannelVolume:
      // A value above 64 is ignored here, whereas eeVolume limits it to 64.
      if (FirstTick && p <= 64) {
        channel.ChannelVolume = static_cast<float>(p);
        channel.NoteStartRamp = true;
      }
      break;
    case eeChannelVolumeSlide:
      KanalVolSlide(channel, p);
      break;
    case eeSampleOffset:
    case eeSetOffsetAndDelay: {
      // Leaves before the memory is written, so an offset beside a tone portamento isn't
      // remembered either.
      if (row.TonePortamento && PlayBehaviour.GetFT2OffsetIgnoredOnPorta()) break;
      // The plain offset acts on the first tick. The combined command waits for the tick its note
      // is delayed to, because the position must be set on the new note.
      if (row.Effect == eeSampleOffset ? !FirstTick : TickCounter != row.NoteDelayTick) break;
      // The plain command uses the whole word as its offset, the combined one only the high byte.
      int32_t offset = row.Effect == eeSampleOffset ? w : (w >> 8);
      if (offset != 0)
        channel.SampleOffsetMemory = static_cast<uint16_t>(offset);
      else
        offset = channel.SampleOffsetMemory;
      // The offset counts in steps of 256 frames, and SampleOffsetHigh, set by the S3M sub-command
      // A, adds 65536 each. Offset 0x10 with a high part of 1 gives 65536 + 4096 = 69632 frames.
      const int64_t frames = int64_t{channel.SampleOffsetHigh} * 65536 + int64_t{offset} * 256;
      const int64_t length = channel.SampleLength;
      if (row.Note >= 1 && row.Note <= 120) {
        int64_t position = frames;
        // An offset past the end follows the first rule that applies. For a length of 1000 and an
        // offset of 4, which is 1024 frames, the Impulse Tracker rule starts at 0, or at 1000 with
        // OldEffects; the last rule starts at the loop start, or at 998 with OldEffects.
        if (frames >= length) {
          if (PlayBehaviour.GetFT2ST3OffsetOutOfRange()) {
            channel.NoteStartRamp = true;
            channel.Volume = 0;
            // Besides the volume the period is cleared, so later commands that test for a period
            // see a channel without a pitch.
            channel.Period = channel.PeriodFraction = 0;
            position = channel.SamplePosition >> 32;
          } else if (PlayBehaviour.GetMT2OffsetPastEndKeeps()) {
            position = channel.SamplePosition >> 32;
          } else if (PlayBehaviour.GetITOffset()) {
            position = OldEffects ? length : 0;
          } else {
            position = (OldEffects && length > 4) ? length - 2 : channel.LoopStart;
          }
        }
        channel.SamplePosition = position << 32;
        // A jump to before the loop leaves it: the plain frames play up to the loop again.
        if (position < channel.LoopStart) channel.LoopEntered = false;
      } else if (PlayBehaviour.GetApplyOffsetWithoutNote() && frames < length) {
        // Without a note the offset moves the playing voice only when it lies inside the sample.
        // One past the end is ignored and doesn't go through the rules for notes.
        channel.SamplePosition = frames << 32;
      }
      break;
    }
    case eePanningSlide:
      PanningSlide(channel, p, true);
      break;
    case eeRetrig: {
      int32_t value = p;
      // Fast Tracker 2 remembers the two nibbles separately: with 0x93 in memory, a parameter of
      // 0x05 becomes 0x95. Bit 8 tells RetrigNote that the value was merged this way.
      if (PlayBehaviour.GetFT2RetrigParameterHalves()) {
        if (HighNibble(value) == 0) value |= channel.RetrigMemory & 0xF0;
        if (LowNibble(value) == 0) value |= channel.RetrigMemory & 0x0F;
        value |= 0x100;
      }
      channel.CurrentEffect = eeRetrig;
      // Stores the merged value, not the cell's. The recall of the whole byte matters to the other
      // formats, since a merged value is zero only when the memory is zero too.
      if ((value & 0xFF) != 0)
        channel.RetrigMemory = static_cast<uint8_t>(value & 0xFF);
      else
        value = (value & 0x100) | channel.RetrigMemory;
      RetrigNote(channel, value);
      break;
    }
    case eeTremolo:
      Tremolo(channel, p);
      break;
    case eeExtendedS3M:
      // CurrentEffectParameter is shared: an arpeggio with a parameter also writes it, so a zero
      // here may recall that value.
      if (p == 0) p = channel.CurrentEffectParameter;
      ErweiterteS3MEffekte(channel, p);
      break;
    case eeFineVibrato:
      FineVibrato(channel, p);
      break;
    case eeGlobalVolume: {
      if (PlayBehaviour.GetFT2GlobalVolumeOnLaterTick()) {
        // The later ticks apply the value in this mode. At speed 1 there are none, so the first
        // tick has to do it.
        if (FirstTick && Speed > 1) break;
      } else if (!FirstTick) {
        break;  // set once, on the row's first tick: a global volume slide beside it goes on from there
      }
      // Under this volume model the command sets FMGlobalVolume, limited to 63, and GlobalVolume
      // stays untouched.
      if (VolumeModel == 1) {
        FMGlobalVolume = std::min(p, 63);
        break;
      }
      // Brings both ranges to 0..128, then doubles to 0..256. Without the Impulse Tracker range 64
      // gives 128 and so 256, while 65 gives 130 and is ignored, leaving the old volume.
      const int32_t value = PlayBehaviour.GetITGlobalVolumeRange() ? p : p * 2;
      if (value <= 128) GlobalVolume = value * 2;
      break;
    }
    case eeGlobalVolumeSlide:
      GlobalVolSlide(channel, p);
      break;
    case eePanning:
      if (!FirstTick) break;
      if (!QuadSurroundMode) channel.Surround = false;
      channel.NotePanning = -1;
      // Eight-bit panning is used as it stands. Otherwise 0..128 is doubled, so 64 is the centre
      // at 128, and 164 selects surround with the panning centred; other values leave the panning
      // alone.
      if (PlayBehaviour.GetPanningIsEightBit()) {
        channel.Panning = p;
      } else if (p <= 128) {
        channel.Panning = p * 2;
      } else if (p == 164) {
        channel.Surround = true;
        channel.Panning = 128;
      }
      channel.NoteStartRamp = true;
      if (PlayBehaviour.GetITPanningClearsSwing()) channel.PanningSwing = 0;
      break;
    case eePanbrello:
      Panbrello(channel, p);
      break;
    case eeKeyOff: {
      const bool envelope = channel.Instrument != nullptr && channel.Instrument->VolumeEnvelope.Active;
      if (PlayBehaviour.GetFT2KeyOff()) {
        // The parameter is the tick of the key-off, so a value that no tick of the row reaches
        // does nothing.
        if (TickCounter != p) break;
        if (!envelope) {
          // Without a volume envelope the key-off silences the voice at once. The exception is
          // parameter 0 on a row that has an instrument number or a volume command: there the
          // voice fades.
          if (p != 0 || (row.Instrument == 0 && row.VolumeCommand == evcNone)) {
            channel.NoteStartRamp = true;
            channel.Volume = 0;
          } else {
            channel.FadeOutActive = true;
          }
        }
        channel.DoKeyOff(PlayBehaviour.GetFT2KeyOffFadesOut());
      } else if (FirstTick) {
        channel.DoKeyOff(PlayBehaviour.GetFT2KeyOffFadesOut());
        // Only this path needs the extra call, as the Fast Tracker 2 path has already dealt with
        // the voice that has no envelope.
        CutKeyOffWithoutFadeOut(channel);
      }
      break;
    }
    case eeSetEnvelopePosition:
      if (!FirstTick) break;
      channel.VolumeEnvelopePosition = p;
      // A bit mask with one bit for each envelope position: 1 stands for the volume alone, 0x1F
      // for all five set below.
      channel.EnvelopePositionsSet = 1;
      if (!PlayBehaviour.GetFT2SetEnvPositionVolumeOnly()) {
        channel.PanningEnvelopePosition = p;
        channel.PitchEnvelopePosition = p;
        channel.FilterEnvelopePosition = p;
        channel.ResonanceEnvelopePosition = p;
        channel.EnvelopePositionsSet = 0x1F;
      }
      break;
    case eeSetFilterMode:
      if (!FirstTick) break;
      // 0xF0 to 0xF3 are switches, of which the last two change NoteResetsFilter for the whole
      // track. Values from 0xF4 on do nothing, and those below 0xF0 are a filter type.
      if ((p & 0xF0) == 0xF0) {
        switch (LowNibble(p)) {
          case 0: channel.FilterActive = false; break;
          case 1: channel.FilterActive = true; break;
          case 2: NoteResetsFilter = false; break;
          case 3: NoteResetsFilter = true; break;
          default: break;
        }
      } else {
        channel.FilterType = p;
        SetzeCutoffKanalFilter(channel, !channel.FilterActive, false, false, false);
      }
      break;
    case eeSelectPlugin:
      if (FirstTick) channel.PluginNumber = static_cast<uint8_t>(p);
      break;
    case eeFinePortamento:
      switch (HighNibble(p)) {
        case 1: ExtraFinePortamentoUp(channel, LowNibble(p)); break;
        case 2: ExtraFinePortamentoDown(channel, LowNibble(p)); break;
        case 5: case 6: case 7: case 9: case 10: ErweiterteS3MEffekte(channel, p); break;
        default: break;
      }
      break;
    case eeExtendedMOD:
      ErweiterteMODEffekte(channel, p);
      break;
    case eeVolume:
      if (FirstTick) {
        // The cell's 0..64 becomes 0..256, the range the retrigger clamps to as well.
        channel.Volume = std::min(p, 64) * 4;
        channel.NoteStartRamp = true;
      }
      break;
    case eeExtendedReverse:
      if (FirstTick) ReversePlayback(channel, true);
      break;
    case eeGapper:
      GapperNote(channel, p);
      break;
    case eeSetPanningPolarity:
      if (FirstTick) {
        channel.Surround = false;
        channel.PanningPolarity = static_cast<uint8_t>(w & 0xFF);
        channel.NoteStartRamp = true;
      }
      break;
    case eeSetFilterCutoffResonance:
    case eeSetFilterCutoffWithGlide:
    case eeSetFilterResonanceWithGlide:
    case eeSetFilterCutoffResonanceGlides:
      if (FirstTick) FilterValueCommand(*this, channel, row.Effect, w);
      break;
    case eeMIDIMacro:
    case eeMIDIMacroSmooth:
      // The plain macro acts on the row's first tick, the smooth one on every tick.
      if (row.Effect == eeMIDIMacroSmooth || FirstTick) {
        // Below 128 the parameter is a value for the channel's active macro. From 128 on it
        // selects a fixed macro, so 130 runs Zxx[2] with a value of 0.
        if (p < 128)
          VerarbeiteMIDIMacro(channel, MIDIConfig.SFx[channel.ActiveMIDIMacro & 15u], static_cast<uint8_t>(p),
                              row.Effect == eeMIDIMacroSmooth);
        else
          VerarbeiteMIDIMacro(channel, MIDIConfig.Zxx[static_cast<size_t>(p - 128)], 0, row.Effect == eeMIDIMacroSmooth);
      }
      break;
    case eeJumpPoint:
      if (FirstTick && channel.Sample != nullptr && channel.Sample->Length != 0) {
        const auto& points = channel.Sample->JumpPoints;
        // A number beyond the list, a negative entry or a point at or after the sample's end
        // leaves the position as it is.
        if (p < static_cast<int32_t>(points.size()) && points[p] >= 0 &&
            static_cast<uint32_t>(points[p]) < channel.Sample->Length)
          channel.SamplePosition = int64_t{points[p]} << 32;
      }
      break;
    case eeNoteSlideUp:
      NoteSlide(channel, p, 1);
      break;
    case eeNoteSlideDown:
      NoteSlide(channel, p, -1);
      break;
    default:
      break;
  }
}

void TEngineTrack::VolumeEffectCommands(TEngineChannel& channel, const TEngineRowContext& row) {
  const int32_t command = row.VolumeCommand;
  int32_t v = row.VolumeValue;
  // Lower command numbers, plain volume among them, aren't handled by this method.
  if (command < evcVolumeSlideUp) return;
  // With EffectTiming 0 the column waits until the delayed note's tick, so that it doesn't change
  // the voice still playing before it.
  if (EffectTiming == 0 && TickCounter < row.NoteDelayTick) return;
  if (OPL3VolumeCommand(channel, command, v)) return;
  // In Fast Tracker 2 a zero in this column means no action for the commands that test this flag.
  // In the other formats it goes on to the slide or to a memory.
  const bool zeroRule = PlayBehaviour.GetFT2VolColMemory() && v == 0;
  const bool volColMemory = PlayBehaviour.GetFT2VolColMemory();
  switch (command) {
    case evcVolumeSlideUp:
    case evcVolumeSlideDown:
      if (zeroRule) break;
      // Here the column keeps its own memory, apart from the effect column's slide. A zero with
      // nothing remembered ends the command, so VolumeSlide isn't called with a zero that it could
      // take as a recall.
      if (!PlayBehaviour.GetFT2VolColSlideIsVolumeSlide()) {
        if (v != 0)
          channel.VolumeColumnSlideMemory = static_cast<uint8_t>(v);
        else
          v = channel.VolumeColumnSlideMemory;
        if (v == 0) break;
      }
      // Rebuilds an effect-column parameter, with up in the upper nibble and down in the lower: 3
      // up is passed as 0x30, 3 down as 0x03.
      VolumeSlide(channel, command == evcVolumeSlideUp ? v * 16 : (v & 15), false);
      break;
    // Impulse Tracker's volume column slides finely once per row, not again on each repetition
    // of a row delay (SEx), as the effect column does.
    case evcFineVolumeSlideUp:
      if (PlayBehaviour.GetITVolColOwnMemory() && !FirstTick) break;
      if (!zeroRule) FineVolumeUp(channel, v, PlayBehaviour.GetITVolColOwnMemory());
      break;
    case evcFineVolumeSlideDown:
      if (PlayBehaviour.GetITVolColOwnMemory() && !FirstTick) break;
      if (!zeroRule) FineVolumeDown(channel, v, PlayBehaviour.GetITVolColOwnMemory());
      break;
    case evcVibratoSpeed:
      if (zeroRule) break;
      // In this mode the command just stores a speed and doesn't run the vibrato on this tick.
      if (PlayBehaviour.GetFT2VolColVibrato()) {
        channel.VibratoSpeed = static_cast<uint8_t>((v >> 4) & 15);
        break;
      }
      Vibrato(channel, v);
      break;
    case evcSetVibrato:
      Vibrato(channel, v);
      break;
    case evcPanningSlideLeft:
      // Left goes in the low nibble, right below goes in the high one. With Fast Tracker 2's
      // column memory rule a left slide of zero puts the voice fully left, except while
      // FirstTickOfRepeat is set; a right slide of zero does nothing.
      if (!volColMemory || v != 0)
        PanningSlide(channel, v & 15, !volColMemory);
      else if (!FirstTickOfRepeat)
        channel.Panning = 0;
      break;
    case evcPanningSlideRight:
      if (!volColMemory || v != 0) PanningSlide(channel, v * 16, !volColMemory);
      break;
    case evcTonePortamento:
      TonePortamento(channel, v);
      break;
    case evcPortamentoUp:
      // One step of the volume column is four of the effect column, so 9 slides by 36.
      if (!zeroRule) PortamentoUp(channel, v * 4, PlayBehaviour.GetITVolColFinePortamento());
      break;
    case evcPortamentoDown:
      if (!zeroRule) PortamentoDown(channel, v * 4, PlayBehaviour.GetITVolColFinePortamento());
      break;
    case evcOPL3NoteCut:
      NoteCut(channel, v & 15);
      break;
    default:
      break;
  }
}

void TEngineTrack::ErweiterteMODEffekte(TEngineChannel& channel, int32_t p) {
  const int32_t x = LowNibble(p);
  // Lets a zero through to the four fine slides of this method, so that they can recall their last
  // value. Without it a zero is no command.
  const bool fineMemory = PlayBehaviour.GetFT2FineCommandMemory();
  switch (HighNibble(p)) {
    case 0x1:
      if (x != 0 || fineMemory) FinePortamentoUp(channel, x);
      break;
    case 0x2:
      if (x != 0 || fineMemory) FinePortamentoDown(channel, x);
      break;
    case 0x3:
      channel.GlissandoOn = x != 0;
      break;
    case 0x4:
      channel.VibratoWaveform = static_cast<uint8_t>(x & 7);
      break;
    case 0x5:
      if (!FirstTick) break;
      channel.BaseFrequency = S3MFineTuneTabelle[x];
      channel.FineTune = PlayBehaviour.GetFT2SetFinetuneScale() ? 2 * x : MOD2XMFinetune(x);
      // A voice with a pitch is retuned at once from its note and the new fine tune. The fraction
      // belonged to the old period and has to go with it; a period of zero is left at zero.
      if (channel.Period != 0) {
        channel.Period = NoteZuPeriode(channel.Note, channel.FineTune, channel.BaseFrequency);
        channel.PeriodFraction = 0;
      }
      break;
    case 0x7:
      channel.TremoloWaveform = static_cast<uint8_t>(x & 7);
      break;
    case 0x8:
      if (!FirstTick) break;
      // Spreads 0..15 over 0..256, where adding 8 rounds the division by 15: 8 gives 2056 / 15 =
      // 137 and 15 gives 3848 / 15 = 256.
      channel.Panning = (256 * x + 8) / 15;
      channel.NoteStartRamp = true;
      if (PlayBehaviour.GetITPanningClearsSwing()) channel.Surround = false;
      break;
    case 0x9:
      RetrigNote(channel, x);
      break;
    case 0xA:
      if (x != 0 || fineMemory) FineVolumeUp(channel, x, false);
      break;
    case 0xB:
      if (x != 0 || fineMemory) FineVolumeDown(channel, x, false);
      break;
    case 0xC:
      NoteCut(channel, x);
      break;
    case 0xF:
      // One sub-command with two meanings: in MOD mode it reverses the sample and its loop,
      // otherwise it selects the macro that a MIDI macro command below 128 will run.
      if (PlayBehaviour.GetMODInvertLoop()) {
        if (FirstTick) ReversePlayback(channel, true);
      } else {
        channel.ActiveMIDIMacro = static_cast<uint8_t>(x);
      }
      break;
    default:
      break;
  }
}

void TEngineTrack::ErweiterteS3MEffekte(TEngineChannel& channel, int32_t p) {
  const int32_t x = LowNibble(p);
  // Impulse Tracker ignores a waveform number above 3 and keeps the current one. The other formats
  // take the low three bits, so 9 becomes 1.
  const bool keepOverThree = PlayBehaviour.GetITWaveformOverThreeKeeps();
  switch (HighNibble(p)) {
    case 0x1:
      channel.GlissandoOn = x != 0;
      break;
    case 0x2:
      if (!FirstTick) break;
      channel.BaseFrequency = S3MFineTuneTabelle[x];
      channel.FineTune = MOD2XMFinetune(x);
      if (channel.Period == 0) {
        channel.Period = NoteZuPeriode(channel.Note, channel.FineTune, channel.BaseFrequency);
        channel.PeriodFraction = 0;
      }
      break;
    case 0x3:
      if (!keepOverThree)
        channel.VibratoWaveform = static_cast<uint8_t>(x & 7);
      else if (x <= 3)
        channel.VibratoWaveform = static_cast<uint8_t>(x);
      break;
    case 0x4:
      if (!keepOverThree)
        channel.TremoloWaveform = static_cast<uint8_t>(x & 7);
      else if (x <= 3)
        channel.TremoloWaveform = static_cast<uint8_t>(x);
      break;
    case 0x5:
      if (!keepOverThree) {
        channel.PanbrelloWaveform = static_cast<uint8_t>(x & 7);
      } else if (x <= 3) {
        channel.PanbrelloWaveform = static_cast<uint8_t>(x);
        // Of the three waveform commands only this one also restarts its wave, and only in Impulse
        // Tracker mode.
        channel.PanbrelloPosition = 0;
      }
      break;
    case 0x7:
      if (!FirstTick) break;
      if (x <= 2) {
        // The values 0 to 2 act on the background voices this channel has left behind, found by
        // ParentVoice, and not on the channel itself. Empty slots are skipped.
        for (auto& voice : NNAChannels) {
          if (!voice || voice->ParentVoice != &channel) continue;
          // 0 silences the voice by a fade that is already at zero, 1 releases the key, and 2
          // starts the fade from the volume it has.
          if (x == 0) {
            voice->FadeOutActive = true;
            voice->FadeOutVolume = 0;
          } else if (x == 1) {
            voice->DoKeyOff(PlayBehaviour.GetFT2KeyOffFadesOut());
          } else {
            voice->FadeOutActive = true;
          }
        }
      } else if (x <= 6) {
        // 3 to 6 become the actions 0 to 3, kept in the channel.
        channel.NewNoteAction = static_cast<uint8_t>(x - 3);
      } else {
        // From 7 on odd values switch an envelope off and even ones on. 15 has no even partner, so
        // the resonance envelope can only be switched off here.
        const bool on = (x % 2) == 0;
        switch (x) {
          case 7: case 8: channel.VolumeEnvelopeOn = on; break;
          case 9: case 10: channel.PanningEnvelopeOn = on; break;
          case 11: case 12: channel.PitchEnvelopeOn = on; break;
          case 13: case 14: channel.FilterEnvelopeOn = on; break;
          case 15: channel.ResonanceEnvelopeOn = false; break;
          default: break;
        }
      }
      break;
    case 0x8:
      if (!FirstTick) break;
      channel.Panning = (256 * x + 8) / 15;
      channel.NoteStartRamp = true;
      if (PlayBehaviour.GetITPanningClearsSwing()) {
        channel.Surround = false;
        channel.PanningSwing = 0;
      }
      break;
    case 0x9:
      ErweiterteKanalEffekte(channel, x);
      break;
    case 0xA:
      if (!FirstTick) break;
      // Kept for later offset commands. Unless the Impulse Tracker flag forbids it, a row with a
      // note also jumps at once: 2 moves to frame 131072 if the sample is that long, and the
      // fraction is kept.
      channel.SampleOffsetHigh = static_cast<uint8_t>(x);
      if (!PlayBehaviour.GetITHighOffsetNoRetrig() && channel.CurrentNoteCell >= 1 && channel.CurrentNoteCell <= 120 &&
          int64_t{65536} * x < channel.SampleLength)
        channel.SamplePosition = (int64_t{65536} * x << 32) | (channel.SamplePosition & LargestFraction);
      break;
    case 0xC:
      NoteCut(channel, x);
      break;
    case 0xF:
      if (PlayBehaviour.GetITSetActiveMacro()) channel.ActiveMIDIMacro = static_cast<uint8_t>(x);
      break;
    default:
      break;
  }
}

void TEngineTrack::ErweiterteKanalEffekte(TEngineChannel& channel, int32_t x) {
  if (!FirstTick) return;
  switch (x) {
    case 0: channel.Surround = false; break;
    case 1:
      channel.Surround = true;
      channel.Panning = 128;
      break;
    case 8:
      // The two reverb flags are written as a pair, so neither command leaves both of them on.
      channel.ReverbOn = false;
      channel.ReverbOff = true;
      break;
    case 9:
      channel.ReverbOn = true;
      channel.ReverbOff = false;
      break;
    // 10 to 13 set members of the track, so they reach beyond the channel that carries the
    // command.
    case 10: QuadSurroundMode = false; break;
    case 11: QuadSurroundMode = true; break;
    case 12: GlobalFilterMode = false; break;
    case 13: GlobalFilterMode = true; break;
    case 14: channel.PlayingBackwards = false; break;
    // Unlike the invert-loop commands this leaves LoopBackwards as it is.
    case 15: ReversePlayback(channel, false, PlayBehaviour.GetReverseFromLoopEnd()); break;
    default: break;
  }
}

// First decides by one of four counting rules whether this tick fires, then changes the volume and
// starts the note again. The low nibble is the interval, the next one the volume change, and bit 8
// marks a merged Fast Tracker 2 value. RetrigCounter carries the count from tick to tick and
// across rows.
void TEngineTrack::RetrigNote(TEngineChannel& channel, int32_t p) {
  const int32_t x = p & 15;
  const bool merged = (p & 0x100) != 0;
  const bool cellNote = channel.CurrentNoteCell >= 1 && channel.CurrentNoteCell <= 120;
  int32_t count = channel.RetrigCounter;
  bool fire = false;
  const int32_t counting = PlayBehaviour.QxxCounting;
  if (counting == QxxImpulseTracker) {
    // Counts down: with interval 3 a row with a note loads 3, and the third tick after it reaches
    // zero, fires and reloads. A counter already at zero fires at once, and testing it before the
    // decrement keeps it from wrapping round.
    if (FirstTick && channel.CurrentNoteCell != 0) {
      channel.RetrigCounter = static_cast<uint8_t>(x);
    } else {
      fire = channel.RetrigCounter == 0 || --channel.RetrigCounter == 0;
      if (fire) channel.RetrigCounter = static_cast<uint8_t>(x);
    }
  } else if (counting == QxxFastTracker2 && merged) {
    if (FirstTick) {
      // Counts up. From a counter of 0 and interval 3, a row with a note sees counts 1, 2 and 3 on
      // its first three ticks and fires on tick 2, then on tick 5. The first tick of a row with a
      // note never fires, as that note is only starting.
      if (channel.CurrentNoteCell == 0 && channel.LastInstrumentNumber != 0) count = 1;
      if (cellNote) ++count;
    }
    if (count < x || (count >= x && FirstTick && cellNote)) {
      fire = false;
    } else {
      fire = true;
      count = 0;
    }
  } else if (PlayBehaviour.GetS3MRetrigCounting()) {
    // An interval of zero counts as 1, which also avoids a division by zero. A count of zero
    // doesn't fire.
    const int32_t interval = x == 0 ? 1 : x;
    fire = count != 0 && count % interval == 0;
    ++count;
  } else {
    // A plain retrigger never fires on a row's first tick. Later it fires when the tick divides by
    // the interval or the count has reached it, so interval 3 gives ticks 3 and 6. The count can
    // carry over from the row before, unless GetFT2Retrigger clears it.
    int32_t y = x;
    if (merged && channel.CurrentVolumeCommand == evcVolume && HighNibble(channel.CurrentParameterCell) != 0) ++y;
    if (FirstTick && !merged) {
      if (PlayBehaviour.GetFT2Retrigger()) count = 0;
    } else {
      if (y == 0) y = 1;
      if (!merged && Speed != 0 && TickCounter % y == 0) fire = true;
      ++count;
    }
    if (count >= y && (!FirstTick || (merged && channel.CurrentNoteCell == 0))) fire = true;
  }
  if (PlayBehaviour.GetITShortSampleRetrig() && channel.SampleLength == 0) return;
  if (fire) {
    const int32_t z = (p >> 4) & 15;
    if (z != 0 && !(PlayBehaviour.GetFT2RetrigVolumeColumnWins() && channel.CurrentVolumeCommand == evcVolume)) {
      // The first table scales in sixteenths, so an entry of 8 halves the volume. Where it holds
      // zero, the second table's step is added, times four to match the 0..256 scale.
      int32_t v = RetrigTabelle1[z] != 0 ? channel.Volume * RetrigTabelle1[z] / 16
                                          : channel.Volume + 4 * RetrigTabelle2[z];
      channel.Volume = std::clamp(v, 0, 256);
      channel.NoteStartRamp = true;
    }
    // Saved before the restart overwrites them, for the Impulse Tracker rule below.
    const int32_t period = channel.Period, fraction = channel.PeriodFraction;
    if (channel.NoteOfCell >= 1 && channel.NoteOfCell <= 120 && channel.SampleLength != 0)
      UeberpruefeNNA(channel, 0, channel.NoteOfCell, true);
    bool resetSwings = false;
    if (PlayBehaviour.GetFT2Retrigger() && !merged) {
      if (channel.LastInstrumentNumber != 0 && channel.LastInstrumentNumber < 512)
        NeuesInstrument(channel, channel.LastInstrumentNumber, false, false, true);
      resetSwings = true;
    }
    // The panning and filter columns follow the new note, so that they have the last word over
    // what starting it sets.
    NewNote(channel, channel.NoteOfCell, PlayBehaviour.GetITRetrigKeepsVoice(), resetSwings);
    ApplyPanningColumn(channel);
    ApplyFilterColumn(channel);
    // On a row without a note the voice keeps the pitch it had slid to. A saved period of zero was
    // no pitch and isn't put back.
    if (PlayBehaviour.GetITRetrigKeepsPeriod() && channel.CurrentNoteCell == 0 && period != 0) {
      channel.Period = period;
      channel.PeriodFraction = fraction;
    }
    // Under S3M counting with interval 3, the first fire comes at count 3. If the count is kept it
    // runs on through 4 and 5 and fires again three ticks later; cleared, it passes 0, 1 and 2
    // first and takes four.
    if (!PlayBehaviour.GetS3MRetrigCounterKeeps()) count = 0;
    if (PlayBehaviour.GetITRetrigger()) channel.SamplePosition = 0;
  }
  // Impulse Tracker's countdown is already stored. The merged Fast Tracker 2 count moves on by one
  // for the tick just done, so after a fire it is stored as 1.
  if (counting != QxxImpulseTracker)
    channel.RetrigCounter = static_cast<uint8_t>(count + ((counting == QxxFastTracker2 && merged) ? 1 : 0));
}

void TEngineTrack::NoteCut(TEngineChannel& channel, int32_t x) {
  // A cut at zero acts on tick 0, unless the format moves it to tick 1 or to -1, which the tick
  // test below is meant never to match.
  if (x == 0) {
    if (PlayBehaviour.SC0NoteCut == SC0CutsAfterRow)
      x = 1;
    else if (PlayBehaviour.SC0NoteCut == SC0NeverCuts)
      x = -1;
  }
  if (TickCounter != x) return;
  // An FM voice without a sample has its key released, so it can ring out, unless the song asks
  // for a real cut.
  if (channel.IsOPL3Voice && channel.SampleLength == 0 && !OPL3NoteCut) {
    ReleaseOPL3Key(channel);
    return;
  }
  channel.Volume = 0;
  channel.NoteStartRamp = true;
  // Otherwise only the volume goes to zero and the voice isn't stopped, so a later volume command
  // can bring it back.
  if (PlayBehaviour.GetITSCxStopsSample()) {
    channel.DoKeyOff(PlayBehaviour.GetFT2KeyOffFadesOut());
    channel.DoNoteCut(true);
  }
}

void TEngineTrack::GapperNote(TEngineChannel& channel, int32_t p) {
  if (p != 0)
    channel.GapperMemory = static_cast<uint8_t>(p);
  else
    p = channel.GapperMemory;
  // The upper nibble is the tick at which the sound stops and the lower one the length of the gap:
  // 0x32 stops at tick 3 and resumes at tick 5. With a lower nibble of zero nothing here resumes
  // it, and a parameter below 16 never stops it.
  const int32_t h = p >> 4;
  const int32_t l = p & 15;
  if (p > 15 && TickCounter == h) channel.SampleFinished = true;
  if (l != 0 && TickCounter == h + l) channel.SampleFinished = false;
}
