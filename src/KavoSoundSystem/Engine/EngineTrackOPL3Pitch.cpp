// The OPL3 pitch commands that walk a track's block/F-number word in the chip's own F-number
// steps: the arpeggio, the table vibrato, the tone portamento with its optional window, and the
// frequency slides. The song's PitchSlideModel decides how a step carries into the block.

#include <algorithm>

#include "EngineTrack.h"

namespace {

constexpr int32_t HighestWord = 7854;  // block 7, F-number 686

}  // namespace

bool TEngineTrack::OPL3ArpeggioWritesWord(const TEngineChannel& channel) const {
  return channel.FM.ArpeggioCommand == 233 && OPL3AdlibTuned(channel) &&
         (channel.OPL3Note > 0 || ArpeggioWithoutNote);
}

// Returns the note for the current step and then moves on, so each call uses up one step of the
// three. Note 60 with value 0x47 gives 60, 64, 67 and then 60 again.
int32_t TEngineTrack::OPL3ArpeggioNote(TEngineChannel& channel) {
  TEngineChannelOPL3& fm = channel.FM;
  const int32_t step = fm.ArpeggioStep;
  fm.ArpeggioStep = (step + 1) % 3;
  int32_t base = channel.Note;
  if (base == 0 && ArpeggioWithoutNote) base = 12;
  if (step == 1) return base + fm.ArpeggioValue / 16;
  if (step == 2) return base + (fm.ArpeggioValue & 15);
  return base;
}

void TEngineTrack::ProcessOPL3Arpeggio(TEngineChannel& channel) { SetOPL3NoteWord(channel, OPL3ArpeggioNote(channel)); }

// Swings OutputWord around Word and leaves Word itself alone, so slides keep working from the
// unswung pitch. The offset is updated even when no note sounds.
void TEngineTrack::ProcessOPL3Vibrato(TEngineChannel& channel) {
  TEngineChannelOPL3& fm = channel.FM;
  if (!fm.VibratoOn || !OPL3AdlibTuned(channel)) return;
  const int32_t size = std::max(OPL3VibTremLength, 1);
  fm.VibratoPhase = (fm.VibratoPhase + OPL3VibTremStep * fm.VibratoSpeed) & 255;
  // The low phase bits pick the table entry, and the bit just above them picks the sign. With size
  // 32, phases 0..31 lower the pitch and 32..63 raise it. A table value of 255 at depth 8 gives
  // 2040 >> 7 = 15 steps.
  const int32_t d = (OPL3VibTremTable[static_cast<size_t>((size - 1) & fm.VibratoPhase)] * fm.VibratoDepth) >> 7;
  fm.VibratoOffset = (fm.VibratoPhase & size) != 0 ? d : -d;
  if (channel.OPL3Note <= 0 || fm.Word == 0) return;
  int32_t w = fm.Word;
  OPL3AdlibShift(w, fm.VibratoOffset, PitchSlideModel, false);
  if (fm.VibratoOffset < 0)
    w = std::max(w, OPL3NotePitchTables[0][0]);
  else
    w = std::min(w, HighestWord);
  fm.OutputWord = w & 0x1FFF;
  fm.VibratoTablePosition = -1;
  fm.VibratoTableCounter = 1;
  MirrorOPL3PairFrequency(channel, true, w & 0x1FFF);
}

// Keeps the F-number between the first and last note of the tuning table by moving into the next
// block. One block up doubles the pitch, so the F-number drops by about half of hi: with hi 686,
// block 3 and F-number 700 become block 4 and 357. At blocks 7 and 0 there is nowhere to carry,
// and the word stays.
void TEngineTrack::OPL3ToneSlideWindow(int32_t& word) const {
  const int32_t table = NotePitchTable >= 0 && NotePitchTable <= 5 ? NotePitchTable : 0;
  const int32_t lo = OPL3NotePitchTables[static_cast<size_t>(table)][0];
  const int32_t hi = OPL3NotePitchTables[static_cast<size_t>(table)][11];
  int32_t f = word & 1023;
  int32_t b = (word >> 10) & 7;
  if (f > hi && b < 7) {
    ++b;
    f = f + hi / 2 - hi;
  } else if (f < lo && b > 0) {
    --b;
    f += lo;
  }
  word = ((b << 10) & 0x1FFF) | f;
}

// Fixes the direction that OPL3TonePortamento follows when TonePortamentoHoldsDirection is set;
// there, direction 0 means no movement. A missing target counts as word 0, so any sounding word
// then slides down.
void TEngineTrack::OPL3SetPortamentoDirection(TEngineChannel& channel) {
  TEngineChannelOPL3& fm = channel.FM;
  const int32_t target = fm.TonePortamentoTarget > 0 ? OPL3AdlibNoteWord(&channel, fm.TonePortamentoTarget) : 0;
  fm.TonePortamentoDirection = target < fm.Word ? -1 : (target > fm.Word ? 1 : 0);
}

// Channels without a usable chip word go to the general TonePortamento. A speed of 0 continues
// with the remembered one.
void TEngineTrack::OPL3TonePortamento(TEngineChannel& channel, int32_t speed, bool deferred) {
  TEngineChannelOPL3& fm = channel.FM;
  if (!OPL3AdlibTuned(channel) || channel.OPL3Note <= 0 || fm.Word == 0) {
    TonePortamento(channel, speed);
    return;
  }
  if (speed != 0) fm.TonePortamentoSpeed = speed;
  fm.TonePortamentoRunning = true;
  // The row tick only parks the speed; the step itself is taken by a later call with deferred set,
  // which also passes the row-tick check below.
  if (SlideStepsFromPreviousRow && FirstTick && !deferred) {
    fm.DeferredTonePortamento = speed;
    fm.DeferredTonePortamentoOn = true;
    return;
  }
  if (fm.TonePortamentoTarget <= 0 && !VolumeSlideOnRowTick) return;
  if (fm.TonePortamentoSpeed == 0) return;
  // The row tick of a song whose effects wait for the second tick.
  if (FirstTick && EffectTiming == 0 && !deferred && !VolumeSlideOnRowTick) return;
  const int32_t target = fm.TonePortamentoTarget > 0 ? OPL3AdlibNoteWord(&channel, fm.TonePortamentoTarget) : 0;
  if (ToneSlideArrivesAtOnce) {
    if (fm.Word == target) return;
    fm.VibratoOffset = 0;
    fm.Word = target & 0x1FFF;
  } else {
    int32_t w = fm.Word;
    if (TonePortamentoHoldsDirection) {
      if (fm.TonePortamentoDirection == 0) return;
      fm.VibratoOffset = 0;
      OPL3AdlibShift(w, fm.TonePortamentoDirection * fm.TonePortamentoSpeed, PitchSlideModel,
                     fm.TonePortamentoDirection < 0);
      // The held direction is kept even if the target now lies behind the word, and then the word
      // jumps to the target at once. Otherwise this catches the overshoot: 500 plus 16 towards 510
      // ends at 510.
      if ((fm.TonePortamentoDirection > 0 && w >= target) || (fm.TonePortamentoDirection < 0 && w <= target))
        w = target;
    } else if (w < target) {
      OPL3AdlibShift(w, fm.TonePortamentoSpeed, PitchSlideModel, false);
      w = std::min(w, target);
    } else if (w > target) {
      OPL3AdlibShift(w, -fm.TonePortamentoSpeed, PitchSlideModel, true);
      w = std::max(w, target);
    } else {
      return;
    }
    if (ToneSlideHasOwnWindow) OPL3ToneSlideWindow(w);
    fm.Word = w & 0x1FFF;
  }
  fm.OutputWord = fm.Word;
  fm.VibratoTablePosition = -1;
  fm.VibratoTableCounter = 1;
  MirrorOPL3PairFrequency(channel, false, -1);
}

// The low byte of parameter is the amount, bit 8 means down and bit 9 means fine: 0x310 is a fine
// slide down by 16. An amount of 0 or more replaces the low byte.
void TEngineTrack::OPL3FrequencySlide(TEngineChannel& channel, int32_t parameter, bool remember, bool deferred,
                                      int32_t amount) {
  TEngineChannelOPL3& fm = channel.FM;
  const int32_t a = amount < 0 ? (parameter & 0xFF) : amount;
  const bool down = (parameter & 0x100) != 0;
  const bool fine = (parameter & 0x200) != 0;
  if (remember && FirstTick && EffectTiming != 0) fm.LastSlideAmount = parameter & 0xFF;
  if (SlideStepsFromPreviousRow && FirstTick && !deferred && !fine) {
    fm.DeferredSlide = parameter;
    fm.DeferredSlideOn = true;
    return;
  }
  // Fine slides step once, on the row tick; the others can be told to leave that tick out.
  if (fine && !FirstTick) return;
  if (!fine && FirstTick && PitchSlideSkipsRowTick) return;
  fm.VibratoOffset = 0;
  if (OPL3AdlibTuned(channel) && fm.Word != 0) {
    int32_t w = fm.Word;
    OPL3AdlibShift(w, down ? -a : a, PitchSlideModel, false);
    // Model 4 keeps the result of OPL3AdlibShift as it is, with neither limits nor the 13-bit
    // mask.
    if (PitchSlideModel != 4) {
      w = down ? std::max(w, OPL3AdlibSlideFloor()) : std::min(w, HighestWord);
      w &= 0x1FFF;
    }
    fm.Word = w;
    fm.OutputWord = w;
    fm.VibratoTablePosition = -1;
    fm.VibratoTableCounter = 1;
  } else {
    // With no chip word to move, the slide gathers in a shift held within one F-number range
    // either way.
    channel.OPL3FineTuneShift = std::clamp(channel.OPL3FineTuneShift + (down ? -a : a), -1023, 1023);
  }
  MirrorOPL3PairFrequency(channel, true, -1);
}
