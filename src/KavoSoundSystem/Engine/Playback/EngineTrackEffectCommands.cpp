// The effect column and the volume column of one channel on one tick, and the pitch, volume,
// panning, extended, retrigger, note-cut and gapper routines they use. Each routine decides for
// itself on which ticks of the row it acts.

#include <algorithm>
#include <cmath>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Playback/EngineTrackPlayTables.h"

namespace {

int32_t High(int32_t p) { return (p >> 4) & 15; }
int32_t Low(int32_t p) { return p & 15; }

// (factor × period + 32768) div 65536 in 64 bits, held to the period range.
int32_t Scale(uint32_t factor, int32_t period) {
  const int64_t value = (int64_t{factor} * period + 32768) / 65536;
  return static_cast<int32_t>(std::clamp<int64_t>(value, 0, PeriodCeiling));
}

// A linear slide in pitch by semitones (up when positive): a step that rounds away to nothing
// still moves the period by 1/256 of a unit.
int64_t SlidInPitch(const TEngineTrack& song, const TEngineChannel& channel, long double semitones) {
  const int64_t fine = channel.FinePeriod();
  const int64_t moved = song.MovedInPitch(fine, semitones, channel.BaseFrequency);
  if (moved != fine) return moved;
  return semitones > 0 ? fine - 1 : fine + 1;
}

// A slide in pitch moves the frequency by the 16.16 factors of Impulse Tracker's tables, as both
// peers do: n steps of 1/192 octave (up when positive) by 2^(n / 192) rounded to the nearest unit
// (taken exactly, a slide through four octaves drifted 5 cents from theirs), n steps of 1/768
// octave by the fine tables' own entries. The factors as semitones:
long double SemitonesOfFactor(long double factor) { return 12 * std::log2(factor / 65536); }
long double LinearSlideSemitones(int32_t n) {
  return SemitonesOfFactor(std::round(65536 * std::exp2(static_cast<long double>(n) / 192)));
}
long double FineLinearSlideSemitones(int32_t n) {
  return SemitonesOfFactor(n >= 0 ? FineLinearSlideUpTabelle[size_t(std::min(n, 15))]
                                  : FineLinearSlideDownTabelle[size_t(std::min(-n, 15))]);
}

void TakeMemory(int32_t& p, uint8_t& memory) {
  if (p != 0)
    memory = static_cast<uint8_t>(p);
  else
    p = memory;
}

}  // namespace

// --- Pitch ---------------------------------------------------------------------------------------

void TEngineTrack::StopAtPeriodEnd(TEngineChannel& channel) const {
  if (channel.IsOPL3Voice) return;
  if (PlayBehaviour.GetITLowPeriodStopsNote()) {
    channel.FadeOutActive = true;
    channel.FadeOutVolume = 0;
  }
  if (PlayBehaviour.GetST3LimitPeriod()) {
    channel.SampleLength = 0;
    channel.SampleFinished = false;
  }
}

void TEngineTrack::VerarbeiteFrequenzSlide(TEngineChannel& channel, int32_t delta) {
  if (channel.Period == 0) return;
  if (PlayBehaviour.GetSlidesInFrequency()) {
    // Composer 669's slide: 80 Hz of the sample's rate a tick for each unit of the command's
    // value (delta is 4 units of period a unit, negative upward), whatever the note, held within
    // the song's range of periods.
    const uint32_t base = channel.BaseFrequency == 0 ? 8363u : channel.BaseFrequency;
    const long double scale = static_cast<long double>(base) * 438272;  // frequency x fine period
    const long double frequency = scale / static_cast<long double>(channel.FinePeriod()) - 20.0L * delta;
    const int64_t lowest = std::max<int64_t>(MinimalPeriod, 1) * 256;
    const int64_t highest = (MaximalPeriod > MinimalPeriod ? int64_t{MaximalPeriod} : int64_t{PeriodCeiling}) * 256;
    const long double fine = frequency > 0 ? scale / frequency : static_cast<long double>(highest);
    channel.SetFinePeriod(std::clamp<int64_t>(std::llround(std::min(fine, static_cast<long double>(highest))), lowest, highest));
    return;
  }
  const bool linear = LinearSlides && PlayBehaviour.PitchScale != 1;
  // A slide up past the top of the range (under the song's MinimalPeriod) stops an Impulse
  // Tracker note, as both peers stop it (a linear slide by its frequency, an Amiga slide when its
  // period runs out): each tick's pitch pass would hold the period there, and the note would sound
  // on at the range's highest pitch, aliased, where they are silent.
  const int64_t top = delta < 0 && PlayBehaviour.GetITLowPeriodStopsNote() ? MinimalPeriod : 1;
  int64_t period = channel.Period;
  if (linear && SlidesInPitch(channel)) {
    const int64_t steps = delta < 0 ? std::min<int64_t>(-int64_t{delta} / 4, 255) : (delta >= 1024 ? 255 : delta / 4);
    const int64_t fine = SlidInPitch(*this, channel, LinearSlideSemitones(int32_t(delta < 0 ? steps : -steps)));
    if (fine >= 256 && fine >= top * 256) {
      channel.SetFinePeriod(fine);
      return;
    }
    period = fine / 256;  // under one unit or past the top: held and stopped below, as a slide of whole units is
  } else if (!linear) {
    period += delta;
  } else if (delta < 0) {
    const int64_t index = std::min<int64_t>(-int64_t{delta} / 4, 255);
    period = Scale(LinearSlideDownTabelle()[index], channel.Period);
    if (period == channel.Period) --period;
  } else {
    const int64_t index = delta >= 1024 ? 255 : delta / 4;
    period = Scale(LinearSlideUpTabelle()[index], channel.Period);
    if (period == channel.Period) ++period;
  }
  if (period <= 0 || period < top) {
    period = std::max<int64_t>(period, 1);
    StopAtPeriodEnd(channel);
  }
  channel.Period = static_cast<int32_t>(std::min<int64_t>(period, PeriodCeiling));
  channel.PeriodFraction = 0;
}

namespace {

// The shared frame of portamento up and down: parameter memory (or the row's parameter on later
// ticks), the S3M fine forms folded into the parameter, then the slide of 4 x p period units.
void PortamentoSlide(TEngineTrack& song, TEngineChannel& channel, int32_t p, bool fromVolumeColumn, bool up) {
  if (song.FirstTick || !song.PlayBehaviour.GetITPortaParameterOnRowOnly()) {
    TakeMemory(p, channel.PortamentoMemory);
    channel.PortamentoRowParameter = static_cast<uint8_t>(p);
  } else {
    p = channel.PortamentoRowParameter;
  }
  if (!fromVolumeColumn && song.PlayBehaviour.GetS3MFinePortaInParameter() && High(p) >= 0xE) {
    if (Low(p) == 0) return;
    if (High(p) == 0xF)
      up ? song.FinePortamentoUp(channel, Low(p)) : song.FinePortamentoDown(channel, Low(p));
    else
      up ? song.ExtraFinePortamentoUp(channel, Low(p)) : song.ExtraFinePortamentoDown(channel, Low(p));
    return;
  }
  // Composer 669 slides on every tick of the row, its first too.
  if (song.Speed != 1 && song.SlideOnRepeatTick && !song.PlayBehaviour.GetSlidesInFrequency()) return;
  song.VerarbeiteFrequenzSlide(channel, up ? -4 * p : 4 * p);
}

}  // namespace

void TEngineTrack::PortamentoUp(TEngineChannel& channel, int32_t p, bool fromVolumeColumn) {
  PortamentoSlide(*this, channel, p, fromVolumeColumn, true);
}

void TEngineTrack::PortamentoDown(TEngineChannel& channel, int32_t p, bool fromVolumeColumn) {
  PortamentoSlide(*this, channel, p, fromVolumeColumn, false);
}

namespace {

// The shared frame of the four fine slides: memory, tick and zero tests, then the step; in songs
// that slide in pitch, x steps of the slide's tables (Semitones, up when positive), held within
// 1..65535.
// A slide up holds the period at 1 at least (a step to 0 or below stops a Scream Tracker 3 note),
// a slide down at 65535 at most.
template <typename Step>
void FineSlide(const TEngineTrack& song, TEngineChannel& channel, int32_t x, long double (*semitones)(int32_t), bool up,
               Step step) {
  if (song.PlayBehaviour.GetFT2FinePortaSharedMemory()) TakeMemory(x, channel.FinePortamentoMemory);
  if (!song.FirstTickOfRepeat || channel.Period == 0 || x == 0) return;
  const bool linear = song.LinearSlides && song.PlayBehaviour.PitchScale != 1;
  if (linear && song.SlidesInPitch(channel)) {
    channel.SetFinePeriod(
        std::clamp<int64_t>(SlidInPitch(song, channel, semitones(up ? (x & 15) : -(x & 15))), 256, int64_t{65535} * 256));
    return;
  }
  const int32_t result = step(linear, x & 15, channel.Period);
  if (up && result < 1 && song.PlayBehaviour.GetST3LimitPeriod()) song.StopAtPeriodEnd(channel);
  channel.Period = up ? std::max(result, 1) : std::min(result, 65535);
  channel.PeriodFraction = 0;
}

}  // namespace

void TEngineTrack::FinePortamentoUp(TEngineChannel& channel, int32_t x) {
  FineSlide(*this, channel, x, LinearSlideSemitones, true, [](bool linear, int32_t v, int32_t period) {
    int32_t result = linear ? Scale(LinearSlideDownTabelle()[v], period) : period - 4 * v;
    if (linear && result == period) --result;
    return result;
  });
}

void TEngineTrack::FinePortamentoDown(TEngineChannel& channel, int32_t x) {
  FineSlide(*this, channel, x, LinearSlideSemitones, false, [](bool linear, int32_t v, int32_t period) {
    int32_t result = linear ? Scale(LinearSlideUpTabelle()[v], period) : period + 4 * v;
    if (linear && result == period) ++result;
    return result;
  });
}

void TEngineTrack::ExtraFinePortamentoUp(TEngineChannel& channel, int32_t x) {
  FineSlide(*this, channel, x, FineLinearSlideSemitones, true, [](bool linear, int32_t v, int32_t period) {
    int32_t result = linear ? Scale(FineLinearSlideDownTabelle[v], period) : period - v;
    if (linear && result == period) --result;
    return result;
  });
}

void TEngineTrack::ExtraFinePortamentoDown(TEngineChannel& channel, int32_t x) {
  FineSlide(*this, channel, x, FineLinearSlideSemitones, false, [](bool linear, int32_t v, int32_t period) {
    int32_t result = linear ? Scale(FineLinearSlideUpTabelle[v], period) : period + v;
    if (linear && result == period) ++result;
    return result;
  });
}

void TEngineTrack::TonePortamento(TEngineChannel& channel, int32_t p) {
  if (PlayBehaviour.GetST3TonePortaWithAdlibNote() && channel.IsOPL3Voice && channel.CurrentNoteCell >= 1 &&
      channel.CurrentNoteCell <= 120) {
    if (p != 0) channel.TonePortamentoSpeed = static_cast<uint32_t>(4 * p);
    channel.TonePortamentoActive = true;
    return;
  }
  if (PlayBehaviour.GetITPortaMemoryShare() && !CompatibleMode) {
    if (!FirstTick && PlayBehaviour.GetITPortaParameterOnRowOnly()) {
      p = channel.TonePortamentoRowParameter;
    } else {
      TakeMemory(p, channel.PortamentoMemory);
      channel.TonePortamentoRowParameter = static_cast<uint8_t>(p);
    }
  }
  if (p != 0) channel.TonePortamentoSpeed = static_cast<uint32_t>(4 * p);
  channel.TonePortamentoActive = true;
  const int32_t target = channel.PortamentoTargetPeriod;
  const int64_t speed = channel.TonePortamentoSpeed;
  if (channel.Period != 0 && target != 0 && speed != 0 && !SlideOnRepeatTick) {
    const bool linear = LinearSlides && PlayBehaviour.PitchScale != 1;
    const int64_t index = std::min<int64_t>(speed / 4, 255);
    const int64_t fine = channel.FinePeriod(), fineTarget = int64_t{target} * 256;
    if (linear && SlidesInPitch(channel)) {
      // Towards the target's note, whose period has no fraction.
      if (fine < fineTarget)
        channel.SetFinePeriod(std::min(SlidInPitch(*this, channel, LinearSlideSemitones(-int32_t(index))), fineTarget));
      else if (fine > fineTarget)
        channel.SetFinePeriod(std::max(SlidInPitch(*this, channel, LinearSlideSemitones(int32_t(index))), fineTarget));
    } else if (channel.Period < target) {
      int64_t step = linear ? std::max<int64_t>(Scale(LinearSlideUpTabelle()[index], channel.Period) - channel.Period, 1)
                            : speed;
      channel.Period = static_cast<int32_t>(std::min<int64_t>(channel.Period + step, target));
    } else if (channel.Period > target) {
      int64_t step = linear
                         ? std::min<int64_t>(Scale(LinearSlideDownTabelle()[index], channel.Period) - channel.Period, -1)
                         : -speed;
      channel.Period = static_cast<int32_t>(std::max<int64_t>(channel.Period + step, target));
    }
  }
  if (!SlidesInPitch(channel)) channel.PeriodFraction = 0;
  if (PlayBehaviour.GetITPortaTargetReached() && channel.Period == channel.PortamentoTargetPeriod &&
      channel.PeriodFraction == 0)
    channel.PortamentoTargetPeriod = 0;
}

void TEngineTrack::Vibrato(TEngineChannel& channel, int32_t p) {
  if (Low(p) != 0) channel.VibratoDepth = static_cast<uint8_t>(Low(p) * 4);
  if (High(p) != 0) channel.VibratoSpeed = static_cast<uint8_t>(High(p));
  channel.VibratoActive = true;
}

void TEngineTrack::FineVibrato(TEngineChannel& channel, int32_t p) {
  if (Low(p) != 0) channel.VibratoDepth = static_cast<uint8_t>(Low(p));
  if (High(p) != 0) channel.VibratoSpeed = static_cast<uint8_t>(High(p));
  channel.VibratoActive = true;
}

void TEngineTrack::NoteSlide(TEngineChannel& channel, int32_t p, int32_t direction) {
  if (FirstTickOfRepeat) {
    if (High(p) != 0) channel.NoteSlideInterval = High(p);
    if (Low(p) != 0) channel.NoteSlideStep = Low(p);
    channel.NoteSlideCounter = channel.NoteSlideInterval;
    return;
  }
  if (channel.NoteSlideCounter <= 0) return;
  if (--channel.NoteSlideCounter != 0) return;
  channel.NoteSlideCounter = channel.NoteSlideInterval;
  // The slide stays inside the note range, so no note outside 1..120 reaches the period tables.
  const int32_t from = std::clamp(channel.SlideNote, 1, 120);
  const int32_t to = std::clamp(from + direction * channel.NoteSlideStep, 1, 120);
  const int64_t period = int64_t{channel.Period} + NoteZuPeriode(to, channel.FineTune, channel.BaseFrequency) -
                         NoteZuPeriode(from, channel.FineTune, channel.BaseFrequency);
  channel.Period = static_cast<int32_t>(std::clamp<int64_t>(period, 1, PeriodCeiling));
  channel.SlideNote = to;
}

// --- Volume and panning --------------------------------------------------------------------------

void TEngineTrack::VolumeSlide(TEngineChannel& channel, int32_t p, bool deferred) {
  TakeOPL3LevelsFromInstrument(channel);
  if (SlideStepsFromPreviousRow) {
    if (p == 0) return;
    channel.VolumeSlideMemory = static_cast<uint8_t>(p);
  } else {
    TakeMemory(p, channel.VolumeSlideMemory);
  }
  // FM songs whose slides step every fourth tick start a row's slide on the next row tick.
  if (VolumeSlideEveryFourthTick && SlideStepsFromPreviousRow && FirstTick && !deferred && (p & 15) != 15 &&
      (p & 0xF0) != 0xF0) {
    channel.FM.DeferredVolumeSlide = p;
    channel.FM.DeferredVolumeSlideOn = true;
    return;
  }
  if (PlayBehaviour.GetMODVolumeSlideNibbleWins()) p = (p & 0xF0) != 0 ? (p & 0xF0) : (p & 15);
  int32_t v = channel.Volume;
  const int32_t up = High(p);
  const int32_t down = Low(p);
  const bool fineTickFree = !(FastVolumeSlides || SlideStepsFromPreviousRow);
  if (PlayBehaviour.GetS3MFineVolumeSlideInParameter() && !VolumeSlideIsPlainNumber) {
    if (down == 15) {
      if (up != 0) {
        FineVolumeUp(channel, up, false);
        return;
      }
      if (FirstTickOfRepeat && fineTickFree) {
        SlideOPL3ModulatorLevel(channel, 15, false, 0);
        v -= 60;
      }
    } else if (up == 15) {
      if (down != 0) {
        FineVolumeDown(channel, down, false);
        return;
      }
      if (FirstTickOfRepeat && fineTickFree) {
        SlideOPL3ModulatorLevel(channel, -15, false, 0);
        v += 60;
      }
    }
  }
  int32_t g = 0;
  if ((FastVolumeSlides || !SlideOnRepeatTick || deferred || VolumeSlideOnRowTick) && OPL3VolumeSlideStepsThisTick()) {
    bool blocked = false;
    if (VolumeSlideIsPlainNumber) {
      g = p <= 50 ? -p : p - 50;
    } else if (SlideStepsFromPreviousRow ? up == 0 : down != 0) {
      if (!SlideStepsFromPreviousRow && PlayBehaviour.GetITSlideDownNeedsEmptyUpper() && up != 0)
        blocked = true;  // both halves filled: nothing
      else
        g = -down;
    } else {
      g = up;
    }
    v += 4 * g;
    if (!blocked) SlideOPL3ModulatorLevel(channel, -g, false, 0);
    if (PlayBehaviour.GetMODFastVolumeRamping()) channel.NoteStartRamp = true;
  }
  v = std::clamp(v, 0, OPL3LoudnessCeiling());
  if (VolumeReachesModulator && g != 0) SlideOPL3LevelOffset(channel, g);
  if (SlideStepsFromPreviousRow && (v != channel.Volume || g != 0)) {
    const int32_t voice = OPL3VoiceOfChannel(&channel);
    if (OPL3 && voice >= 0) {
      OPL3ChannelInfos[static_cast<size_t>(voice)].Volume = static_cast<uint8_t>(std::clamp(v / 4, 0, 64));
      SetOPL3Volume(voice, -2, 0);
    }
  }
  channel.Volume = v;
}

namespace {

uint8_t& FineVolumeMemory(TEngineChannel& channel, bool ownMemory) {
  return ownMemory ? channel.VolumeColumnSlideMemory : channel.FineVolumeSlideMemory;
}

}  // namespace

void TEngineTrack::FineVolumeUp(TEngineChannel& channel, int32_t x, bool ownMemory) {
  if (PlayBehaviour.GetFT2FineVolumeNibbleMemory()) {
    if (x != 0)
      channel.FineVolumeSlideMemory = static_cast<uint8_t>((channel.FineVolumeSlideMemory & 0x0F) | ((x & 15) << 4));
    else
      x = channel.FineVolumeSlideMemory >> 4;
  } else {
    TakeMemory(x, FineVolumeMemory(channel, ownMemory));
  }
  if (!FirstTickOfRepeat) return;
  int32_t v = channel.Volume;
  if (VolumeModel == 3 && v > 252) v = 252;
  v += 4 * x;
  if (VolumeModel == 3) {
    v = std::clamp(v, 8, 252);
    channel.FM.VolumePeak = true;
  }
  channel.Volume = std::clamp(v, 0, OPL3LoudnessCeiling());
  SlideOPL3ModulatorLevel(channel, -x, false, 0);
  if (PlayBehaviour.GetMODFastVolumeRamping()) channel.NoteStartRamp = true;
}

void TEngineTrack::FineVolumeDown(TEngineChannel& channel, int32_t x, bool ownMemory) {
  if (PlayBehaviour.GetFT2FineVolumeNibbleMemory()) {
    if (x != 0)
      channel.FineVolumeSlideMemory = static_cast<uint8_t>((channel.FineVolumeSlideMemory & 0xF0) | (x & 15));
    else
      x = channel.FineVolumeSlideMemory & 15;
  } else {
    TakeMemory(x, FineVolumeMemory(channel, ownMemory));
  }
  if (!FirstTickOfRepeat) return;
  int32_t v = channel.Volume;
  if (VolumeModel == 3 && v > 252) v = 252;
  v -= 4 * x;
  if (VolumeModel == 3) {
    v = std::max(v, 8);
    channel.FM.VolumePeak = true;
  }
  channel.Volume = std::clamp(v, 0, 256);
  SlideOPL3ModulatorLevel(channel, x, false, 0);
  if (PlayBehaviour.GetMODFastVolumeRamping()) channel.NoteStartRamp = true;
}

void TEngineTrack::KanalVolSlide(TEngineChannel& channel, int32_t p) {
  TakeMemory(p, channel.ChannelVolumeSlideMemory);
  int32_t delta;
  if (Low(p) == 15 && High(p) != 0)
    delta = FirstTickOfRepeat ? High(p) : 0;
  else if (High(p) == 15 && Low(p) != 0)
    delta = FirstTickOfRepeat ? -Low(p) : 0;
  else if (SlideOnRepeatTick)
    delta = 0;
  else
    delta = Low(p) != 0 ? -Low(p) : High(p);
  if (delta != 0) channel.ChannelVolume = std::clamp(channel.ChannelVolume + static_cast<float>(delta), 0.0f, 64.0f);
}

void TEngineTrack::GlobalVolSlide(TEngineChannel& channel, int32_t p) {
  if (PlayBehaviour.GetPerChannelGlobalVolSlide()) {
    TakeMemory(p, channel.ChannelGlobalVolumeSlideMemory);
  } else if (p != 0) {
    GlobalVolumeSlideMemory = p;
  } else {
    p = GlobalVolumeSlideMemory;
  }
  if (PlayBehaviour.GetFT2SlideUpperNibbleWins()) p = High(p) != 0 ? (p & 0xF0) : (p & 15);
  const bool fineUp = Low(p) == 15 && High(p) != 0;
  const bool fineDown = High(p) == 15 && Low(p) != 0;
  int32_t delta;
  if (VolumeModel == 1) {
    if (fineUp)
      delta = FirstTick ? High(p) : 0;
    else if (fineDown)
      delta = FirstTick ? -Low(p) : 0;
    else
      delta = High(p) != 0 ? High(p) : -Low(p);
    FMGlobalVolume = std::clamp(FMGlobalVolume + delta, 0, 63);
    return;
  }
  if (fineUp)
    delta = FirstTick ? High(p) : 0;
  else if (fineDown)
    delta = FirstTick ? -Low(p) : 0;
  else if (FirstTick)
    delta = 0;
  else if (High(p) != 0)
    delta = (PlayBehaviour.GetITGlobalVolSlideStrict() && Low(p) != 0) ? 0 : High(p);
  else
    delta = -Low(p);
  GlobalVolume = std::clamp(GlobalVolume + delta * (PlayBehaviour.GetITGlobalVolumeRange() ? 2 : 4), 0, 256);
}

void TEngineTrack::PanningSlide(TEngineChannel& channel, int32_t p, bool useMemory) {
  if (useMemory) TakeMemory(p, channel.PanningSlideMemory);
  if (PlayBehaviour.GetFT2SlideUpperNibbleWins()) p = p < 16 ? (p & 15) : (p & 0xF0);
  int32_t delta;
  if (PlayBehaviour.GetS3MFinePanSlideInParameter()) {
    if (Low(p) == 15 && High(p) != 0)
      delta = FirstTickOfRepeat ? -4 * High(p) : 0;
    else if (High(p) == 15 && Low(p) != 0)
      delta = FirstTickOfRepeat ? 4 * Low(p) : 0;
    else if (SlideOnRepeatTick)
      delta = 0;
    else if (Low(p) != 0)
      delta = (PlayBehaviour.GetITSlideDownNeedsEmptyUpper() && p > 15) ? 0 : 4 * Low(p);
    else
      delta = -4 * High(p);
  } else {
    if (SlideOnRepeatTick) {
      delta = 0;
    } else {
      delta = Low(p) != 0 ? -4 * Low(p) : 4 * High(p);
      if (PlayBehaviour.GetFT2PanSlide()) delta /= 4;
    }
  }
  if (delta != 0) channel.Panning = std::clamp(channel.Panning + delta, 0, 256);
}

void TEngineTrack::Tremolo(TEngineChannel& channel, int32_t p) {
  if (Low(p) != 0) channel.TremoloDepth = static_cast<uint8_t>(Low(p) * 4);
  if (High(p) != 0) channel.TremoloSpeed = static_cast<uint8_t>(High(p));
  channel.TremoloActive = true;
}

void TEngineTrack::Panbrello(TEngineChannel& channel, int32_t p) {
  if (Low(p) != 0) channel.PanbrelloDepth = static_cast<uint8_t>(Low(p));
  if (High(p) != 0) channel.PanbrelloSpeed = static_cast<uint8_t>(High(p));
  channel.PanbrelloActive = true;
}
