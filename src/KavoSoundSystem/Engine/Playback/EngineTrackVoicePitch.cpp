// The per-tick pitch of a voice: the stored period plus this tick's glissando, arpeggio, Amiga
// limits, pitch envelope, pitch automation, vibrato, auto-vibrato, pitch swing and pitch-pan
// separation, held in the song's period range and turned into the 32.32 step at which the mixer
// walks through the sample.

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Playback/EngineTrackPlayTables.h"

namespace {

constexpr int64_t PositionFactor = int64_t{1} << 32;
constexpr int64_t LargestStep = 255 * PositionFactor;
// A period this far above the song's range silences a sample voice even without the behaviour
// flag that stops low notes.
constexpr int64_t UnplayablePeriod = 1048576;

int32_t Hold(int64_t period) { return static_cast<int32_t>(std::clamp<int64_t>(period, INT32_MIN, INT32_MAX)); }

// The period change of a linear-slide amount a (quarter steps of 1/192 octave, fine table for the
// remainder) against period p: the down tables for a negative wave value, the up tables otherwise.
int64_t LinearChange(int64_t value, int64_t p) {
  const int64_t a = value < 0 ? -value : value;
  const auto& coarse = value < 0 ? LinearSlideDownTabelle() : LinearSlideUpTabelle();
  const auto& fine = value < 0 ? FineLinearSlideDownTabelle : FineLinearSlideUpTabelle;
  int64_t change = int64_t{coarse[static_cast<size_t>((a >> 2) & 255)]} * p / 65536 - p;
  if ((a & 3) != 0) change += int64_t{fine[static_cast<size_t>(a & 3)]} * p / 65536 - p;
  return change;
}

}  // namespace

// In songs that slide in pitch the tick's period keeps its fraction through the steps that scale
// it (by numerator / denominator); every other song takes the step's own result in whole units.
void TEngineTrack::ScaleTickPeriod(int32_t& period, TEngineChannel& channel, int64_t numerator, int64_t denominator,
                                   int32_t whole) {
  if (!SlidesInPitch(channel) || denominator == 0)
    period = whole;
  else
    channel.SetTickFinePeriod(period, channel.TickFinePeriod(period) * numerator / denominator);
}

// A vibrato's value in 1/768 octave, up when positive, laid on the pitch the tick's period sounds at.
void TEngineTrack::MoveTickPeriodInPitch(int32_t& period, TEngineChannel& channel, int64_t value) {
  channel.SetTickFinePeriod(period, MovedInPitch(channel.TickFinePeriod(period), static_cast<long double>(value) / 64,
                                                 channel.BaseFrequency));
}

void TEngineTrack::ProcessPeriodPart(bool& filterUpdated, TEngineChannel& channel) {
  int32_t period = 0;
  ProcessMinimalPeriodClipping(period, channel);
  GetPeriodData(period, channel);
  ProcessPeriodGlissandoPortamento(period, channel);
  ProcessPeriodArpeggio(period, channel);
  ProcessPeriodOPL3Arpeggio(period, channel);
  ClippingPeriodToAmigaLimits(period, channel);
  ProcessPitchEnvelope(filterUpdated, period, channel);
  ProcessPitchAutomation(period, channel);
  ProcessPeriodVibrato(period, channel);
  ProcessAutoVibrato(period, channel);
  ProcessPeriodSwing(period, channel);
  ProcessPeriodPitchSeparation(period, channel);
  CheckPeriodValueRange(period, channel);
  const uint32_t frequency = CalculatePeriodFrequency(period, channel);
  CheckPeriodValueRangeAfterCalculation(period, channel);
  CalculateMixFrequency(frequency, channel);
}

void TEngineTrack::ProcessMinimalPeriodClipping(int32_t&, TEngineChannel& channel) {
  // Scream Tracker 3 keeps sliding the period below the top of its range, which holds the pitch
  // there (CheckPeriodValueRange), until the period ends: kept at the top, the note stopped there,
  // rows before both peers. Its Amiga limits hold the pitch for good, as the peers do.
  if (channel.Period >= MinimalPeriod || (PlayBehaviour.GetST3LimitPeriod() && !AmigaLimits)) return;
  channel.Period = MinimalPeriod;
  channel.PeriodFraction = 0;
}

void TEngineTrack::GetPeriodData(int32_t& period, TEngineChannel& channel) {
  period = channel.Period;
  channel.TickPeriodFraction = channel.PeriodFraction;
}

void TEngineTrack::ProcessPeriodGlissandoPortamento(int32_t& period, TEngineChannel& channel) {
  if (!channel.GlissandoOn || !channel.TonePortamentoActive) return;
  period = NoteZuPeriode(PeriodeZuNote(period), channel.FineTune, channel.BaseFrequency);
  channel.TickPeriodFraction = 0;
}

void TEngineTrack::ProcessPeriodArpeggio(int32_t& period, TEngineChannel& channel) {
  if (PitchSlideSkipsRowTick && FirstTick) return;
  // FM tracks played in words take the arpeggio as a semitone offset on their word; songs with
  // running commands keep an arpeggio going past its row, and songs whose slides step from the
  // previous row play the previous row's arpeggio on the row tick.
  TEngineChannelOPL3& fm = channel.FM;
  const bool wasOffset = fm.ArpeggioOffset != 0;
  if (!SlideStepsFromPreviousRow) {
    fm.ArpeggioOffset = 0;
    fm.ArpeggioOffsetActive = false;
  }
  bool active = channel.CurrentEffect == eeArpeggio;
  int32_t running = channel.CurrentEffectParameter;
  int32_t base = channel.Note;
  if (RunningCommandsRunOn) {
    if (active) {
      fm.RunningArpeggioNote = channel.Note;
    } else if (fm.RunningArpeggioOn && !fm.RunningSlideOn && channel.CurrentEffect != eeOPL3FrequencySlide) {
      running = fm.RunningArpeggioParameter;
      base = fm.RunningArpeggioNote;
      active = true;
    }
  }
  if (SlideStepsFromPreviousRow && FirstTick) {
    running = fm.PreviousRowArpeggioParameter;
    active = fm.PreviousRowArpeggio;
    fm.PreviousRowArpeggio = channel.CurrentEffect == eeArpeggio && channel.CurrentEffectParameter != 0;
    fm.PreviousRowArpeggioParameter = channel.CurrentEffectParameter;
  }
  if (!active) {
    fm.ArpeggioOffsetActive = false;
  } else {
    ArpeggioStep(period, channel, running, base);
  }
  if (RunningCommandsRunOn && !active && wasOffset && fm.ArpeggioOffset == 0) fm.SilentFrequencyUpdate = true;
}

void TEngineTrack::ArpeggioStep(int32_t& period, TEngineChannel& channel, int32_t running, int32_t base) {
  const int32_t parameter = channel.CurrentEffectParameter;
  const int32_t x = (parameter >> 4) & 15;
  const int32_t y = parameter & 15;
  const int32_t note = channel.Note;
  auto periodOf = [&](int32_t n) { return NoteZuPeriode(n, channel.FineTune, channel.BaseFrequency); };

  switch (PlayBehaviour.RoundOfThree) {
    case 1: {  // Fast Tracker 2
      int32_t n = note;
      if (!FirstTickOfRepeat) {
        const int32_t k = FastTracker2Arpeggio[static_cast<size_t>(std::clamp(TickCounter, 0, 47))];
        if (k == 1)
          n += x;
        else if (k != 0)
          n += y;
        if (k != 0 && n > 109) n = 109;
      }
      period = periodOf(n);
      channel.TickPeriodFraction = 0;
      break;
    }
    case 2: {  // Scream Tracker 3
      const int32_t step = RowTick % 3;
      period = periodOf(note + (step == 1 ? x : step == 2 ? y : 0));
      channel.TickPeriodFraction = 0;
      break;
    }
    case 3: {  // Impulse Tracker
      int32_t step = 0;
      if (ArpeggioCountsOnSong) {
        step = RoundOfThreeCounter;
      } else if (ArpeggioRunsOn) {
        if (SlideStepsFromPreviousRow) {
          step = channel.ArpeggioCounter >= 2 ? 0 : channel.ArpeggioCounter + 1;
          channel.ArpeggioCounter = step;
        } else {
          step = channel.ArpeggioCounter;
          channel.ArpeggioCounter = (step + 1) % 3;
        }
        if (FirstTick && SlideStepsFromPreviousRow && channel.CurrentNoteCell >= 1 && channel.CurrentNoteCell <= 120 &&
            channel.CurrentEffectCell != eeTonePortamento && channel.CurrentEffectCell != eeOPL3TonePortamento)
          step = 0;
      } else {
        step = RowTick % 3;
      }
      const int32_t c = base + (step == 1 ? (running >> 4) & 15 : step == 2 ? running & 15 : 0);
      const bool words = channel.IsOPL3Voice && OPL3AdlibTuned(channel);
      if (SlideStepsFromPreviousRow && words) {
        channel.FM.ArpeggioOffset = c - note;
        channel.FM.ArpeggioOffsetActive = true;
        if (channel.OPL3Note > 0) SetOPL3NoteWord(channel, channel.OPL3Note + channel.FM.ArpeggioOffset);
      } else if (c != note) {
        if (words)
          channel.FM.ArpeggioOffset = c - note;
        else if (const int32_t from = periodOf(note); from > 0)
          // The arpeggio's interval taken as a ratio, so that it stays an interval of the pitch that
          // slides have moved (a difference of the note's periods took a slid period far past it).
          ScaleTickPeriod(period, channel, periodOf(c), from, Hold(int64_t{period} * periodOf(c) / from));
      }
      break;
    }
    default: {  // Amiga
      const int32_t step = TickCounter % 3;
      period = periodOf(note + (step == 1 ? x : step == 2 ? y : 0));
      channel.TickPeriodFraction = 0;
      break;
    }
  }
}

void TEngineTrack::ClippingPeriodToAmigaLimits(int32_t& period, TEngineChannel& channel) {
  if (!AmigaLimits || (period >= 452 && period <= 3424)) return;
  period = std::clamp(period, 452, 3424);
  channel.TickPeriodFraction = 0;
}

void TEngineTrack::ProcessPitchAutomation(int32_t& period, TEngineChannel& channel) {
  if (channel.PitchAutomation < 0) return;
  const int32_t a = (channel.PitchAutomation - 128) * 2;
  const uint32_t factor = a >= 0 ? LinearSlideDownTabelle()[static_cast<size_t>(std::min(a, 255))]
                                 : LinearSlideUpTabelle()[static_cast<size_t>(std::min(-a, 255))];
  ScaleTickPeriod(period, channel, factor, 65536, Hold(int64_t{factor} * period / 65536));
}

void TEngineTrack::ProcessPeriodVibrato(int32_t& period, TEngineChannel& channel) {
  if (!channel.VibratoActive) return;
  if (PlayBehaviour.GetSlidesInFrequency()) {
    // Composer 669's vibrato: on every other tick of the row (the second, the fourth, ...) the note
    // sounds 669 Hz of the sample's rate higher for each unit of its depth, whatever the note.
    if ((TickCounter & 1) == 0 || period <= 0) return;
    const uint32_t base = channel.BaseFrequency == 0 ? 8363u : channel.BaseFrequency;
    const long double scale = static_cast<long double>(base) * 438272 / 256;  // frequency x period
    const long double frequency = scale / period + 669.0L * (channel.VibratoDepth / 4);
    period = Hold(std::max<int64_t>(std::llround(scale / frequency), 1));
    channel.TickPeriodFraction = 0;
    return;
  }
  const int32_t waveform = channel.VibratoWaveform & 3;
  if (PlayBehaviour.GetITVibratoTremoloPanbrello()) {
    // The position moves on before the wave is read, as both peers play it: read first, the
    // vibrato ran a tick behind theirs.
    if (!(FirstTick && OldEffects)) channel.VibratoPosition = (channel.VibratoPosition + 4 * channel.VibratoSpeed) & 255;
    const int32_t pos = channel.VibratoPosition & 255;
    int32_t w = 0;
    switch (waveform) {
      case 0: w = ITSineTable[static_cast<size_t>(pos)]; break;
      case 1: w = ITRampDownTable[static_cast<size_t>(pos)]; break;
      case 2: w = ITSquareTable[static_cast<size_t>(pos)]; break;
      default: w = WaveRandom(); break;
    }
    int32_t shift = 6;
    if (OldEffects) {
      w = -w;
      shift = 5;
    }
    // Scaled as a size with its sign put back, so that the swing is as deep down as up (a right
    // shift of a negative product went a step further down than the peers).
    const int64_t product = int64_t{w} * channel.VibratoDepth;
    int64_t v = product < 0 ? -((-product) >> shift) : product >> shift;
    if (SlidesInPitch(channel)) {
      MoveTickPeriodInPitch(period, channel, v);
    } else {
      if (LinearSlides) v = LinearChange(v, period);
      period = Hold(int64_t{period} - v);
    }
  } else {
    const size_t pos = static_cast<size_t>(channel.VibratoPosition & 63);
    int32_t w = 0;
    switch (waveform) {
      case 0: w = ModSinusTabelle[pos]; break;
      case 1:
        w = ModRampDownTabelle[pos];
        if (PlayBehaviour.GetFT2VibratoRampInverted()) w = -w;
        break;
      case 2: w = ModSquareTabelle[pos]; break;
      default: w = ModRandomTabelle[pos]; break;
    }
    period = Hold(int64_t{period} + channel.VibratoDepth * w / 64);
    if (!FirstTick) channel.VibratoPosition = (channel.VibratoPosition + channel.VibratoSpeed) & 63;
  }
}

void TEngineTrack::ProcessAutoVibrato(int32_t& period, TEngineChannel& channel) {
  const TEngineSample* sample = channel.Sample;
  if (sample == nullptr || sample->VibratoDepth == 0) return;
  const int32_t depth = sample->VibratoDepth;
  const int32_t sweep = sample->VibratoRate;
  const int32_t speed = sample->VibratoSpeed;
  const int32_t type = sample->VibratoWaveform;
  const int32_t full = depth * 256;

  if (PlayBehaviour.GetITAutoVibratoSweep()) {
    channel.AutoVibratoDepth = std::min(channel.AutoVibratoDepth + sweep, full);
    const int32_t d = (channel.AutoVibratoDepth >> 8) & 255;
    const size_t pos = static_cast<size_t>(channel.AutoVibratoPosition & 255);
    int32_t w = 0;
    switch (type) {
      case 1: w = ITSquareTable[pos]; break;
      case 2: w = -ITRampDownTable[pos]; break;
      case 3: w = ITRampDownTable[pos]; break;
      case 4: w = WaveRandom(); break;
      default: w = ITSineTable[pos]; break;
    }
    // Only the low eight bits of the position are ever read.
    channel.AutoVibratoPosition = (channel.AutoVibratoPosition + speed) & 255;
    const int64_t v = (int64_t{d} * w) >> 6;
    if (SlidesInPitch(channel))
      MoveTickPeriodInPitch(period, channel, v);
    else
      period = Hold(int64_t{period} - LinearChange(v, period));
    return;
  }

  int64_t c = full;
  if (sweep != 0) {
    if (channel.AutoVibratoSweep < sweep && !channel.KeyReleased) ++channel.AutoVibratoSweep;
    c = int64_t{channel.AutoVibratoSweep} * full / sweep;
    // Past the sweep the depth stays full: the counter needs to grow no further.
    if (channel.AutoVibratoSweep <= sweep) ++channel.AutoVibratoSweep;
  }
  c = std::min<int64_t>(c, full);
  channel.AutoVibratoDepth = static_cast<int32_t>(c);
  const int32_t d = static_cast<int32_t>(c >> 8);
  const int32_t pos = channel.AutoVibratoPosition & 255;
  int32_t w = 0;
  switch (type) {
    case 1: w = (pos & 128) != 0 ? 64 : -64; break;
    case 2: w = (128 - ((pos + 128) & 255)) / 2; break;
    case 3: w = (128 - ((384 - pos) & 255)) / 2; break;
    case 4:
      w = ModRandomTabelle[static_cast<size_t>(pos & 63)];
      channel.AutoVibratoPosition = (pos + 1) & 255;
      break;
    default: w = Sinus256Tabelle[static_cast<size_t>(pos)]; break;
  }
  channel.AutoVibratoPosition = (channel.AutoVibratoPosition + speed) & 255;
  period = Hold(int64_t{period} + ((int64_t{d} * w) >> 6));
}

void TEngineTrack::ProcessPeriodSwing(int32_t& period, TEngineChannel& channel) {
  ScaleTickPeriod(period, channel, 128 + channel.PitchSwing, 128,
                  Hold(int64_t{period} + int64_t{channel.PitchSwing} * period / 128));
}

void TEngineTrack::ProcessPeriodPitchSeparation(int32_t& period, TEngineChannel& channel) {
  const TEngineInstrument* instrument = channel.Instrument;
  if (instrument == nullptr || !PlayBehaviour.GetInstrumentPitchSeparation()) return;
  const int32_t separation = instrument->PitchEnvelope.Separation;
  const int32_t centre = static_cast<int8_t>(instrument->PitchEnvelope.Center);
  if (separation == 0 || period == 0 || channel.Note == 0) return;
  const int32_t f = std::clamp((channel.Note - centre - 1) * separation / 8, -256, 256);
  ScaleTickPeriod(period, channel, 256 + f, 256, Hold(int64_t{period} + int64_t{period} * f / 256));
}

void TEngineTrack::CheckPeriodValueRange(int32_t& period, TEngineChannel& channel) {
  if (period <= MinimalPeriod) {
    if (period <= 0 && PlayBehaviour.GetST3LimitPeriod()) StopAtPeriodEnd(channel);
    period = MinimalPeriod;
  } else if (period > MaximalPeriod) {
    if ((PlayBehaviour.GetITLowPeriodStopsNote() || period >= UnplayablePeriod) && !channel.IsOPL3Voice) {
      channel.FadeOutVolume = 0;
      channel.FadeOutActive = true;
      channel.FinalVolume = 0.0f;
    }
    period = MaximalPeriod;
  } else {
    return;
  }
  channel.TickPeriodFraction = 0;
}

uint32_t TEngineTrack::CalculatePeriodFrequency(int32_t& period, TEngineChannel& channel) {
  if (channel.IsOPL3Voice)
    channel.OPL3FrequencyMilliHertz =
        PeriodToOPL3MilliHertz(period, static_cast<int32_t>(channel.BaseFrequency), channel.TickPeriodFraction);
  return PeriodeZuFrequenz(period, channel.BaseFrequency, channel.TickPeriodFraction);
}

void TEngineTrack::CalculateMixFrequency(uint32_t frequency, TEngineChannel& channel) {
  channel.MixFrequency = static_cast<int32_t>(std::min<uint32_t>(frequency, INT32_MAX));
  if (channel.IsOPL3Voice) {
    ProcessOPL3Frequency(channel);
    ProcessOPL3Volume(channel);
  }
  if (MixFrequency <= 0) {
    channel.SampleStep = MixFrequency == 0 ? -1 : 0;
    return;
  }
  // The frequency is a full 32-bit value: the product and the factor need more than 64 bits.
  unsigned __int128 step = (static_cast<unsigned __int128>(frequency) << 32) / static_cast<uint32_t>(MixFrequency);
  if (PitchFactor != 128) step = (step * PitchFactor) >> 7;
  channel.SampleStep = step > static_cast<unsigned __int128>(LargestStep) ? LargestStep : static_cast<int64_t>(step);
}

void TEngineTrack::CheckForCorrectMixFrequencySpeed(TEngineChannel& channel) {
  if (channel.SampleStep == 0) return;
  const int64_t frames = std::llabs(channel.SampleStep / PositionFactor) + 1;
  if (frames >= int64_t{channel.LoopEnd} - channel.LoopStart) channel.LoopActive = false;
}
