// The OPL3 pitch commands that walk a track's block/F-number word in the chip's own F-number
// steps: the arpeggio, the table vibrato, the walking vibrato, the tone portamento with its
// optional window, and the frequency slides, with the running and deferred forms of the slides.
// The song's PitchSlideModel decides how a step carries into the block. Every tick the word, or
// the engine's frequency of a track played in periods, becomes the voice's block and F-number.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>

#include "Engine/Playback/EngineTrack.h"

namespace {

constexpr int32_t HighestPitchWord = 7854;  // block 7, F-number 686

}  // namespace

bool TEngineTrack::OPL3ArpeggioWritesWord(const TEngineChannel& channel) const {
  return channel.FM.ArpeggioCommand == eeOPL3Arpeggio && OPL3AdlibTuned(channel) &&
         (channel.OPL3Note > 0 || ArpeggioWithoutNote);
}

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

void TEngineTrack::ProcessOPL3Vibrato(TEngineChannel& channel) {
  TEngineChannelOPL3& fm = channel.FM;
  if (!fm.VibratoOn || !OPL3AdlibTuned(channel)) return;
  const int32_t size = std::max(OPL3VibTremLength, 1);
  fm.VibratoPhase = (fm.VibratoPhase + OPL3VibTremStep * fm.VibratoSpeed) & 255;
  const int32_t d = (OPL3VibTremTable[static_cast<size_t>((size - 1) & fm.VibratoPhase)] * fm.VibratoDepth) >> 7;
  fm.VibratoOffset = (fm.VibratoPhase & size) != 0 ? d : -d;
  if (channel.OPL3Note <= 0 || fm.Word == 0) return;
  int32_t w = fm.Word;
  OPL3AdlibShift(w, fm.VibratoOffset, PitchSlideModel, false);
  if (fm.VibratoOffset < 0)
    w = std::max(w, OPL3NotePitchTables[0][0]);
  else
    w = std::min(w, HighestPitchWord);
  fm.OutputWord = w & 0x1FFF;
  fm.VibratoTablePosition = -1;
  fm.VibratoTableCounter = 1;
  MirrorOPL3PairFrequency(channel, true, w & 0x1FFF);
}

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

void TEngineTrack::OPL3SetPortamentoDirection(TEngineChannel& channel) {
  TEngineChannelOPL3& fm = channel.FM;
  const int32_t target = fm.TonePortamentoTarget > 0 ? OPL3AdlibNoteWord(&channel, fm.TonePortamentoTarget) : 0;
  fm.TonePortamentoDirection = target < fm.Word ? -1 : (target > fm.Word ? 1 : 0);
}

void TEngineTrack::OPL3TonePortamento(TEngineChannel& channel, int32_t speed, bool deferred) {
  TEngineChannelOPL3& fm = channel.FM;
  if (!OPL3AdlibTuned(channel) || channel.OPL3Note <= 0 || fm.Word == 0) {
    TonePortamento(channel, speed);
    return;
  }
  if (speed != 0) fm.TonePortamentoSpeed = speed;
  fm.TonePortamentoRunning = true;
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
  if (fine && !FirstTick) return;
  if (!fine && FirstTick && PitchSlideSkipsRowTick) return;
  fm.VibratoOffset = 0;
  if (OPL3AdlibTuned(channel) && fm.Word != 0) {
    int32_t w = fm.Word;
    OPL3AdlibShift(w, down ? -a : a, PitchSlideModel, false);
    if (PitchSlideModel != 4) {
      w = down ? std::max(w, OPL3AdlibSlideFloor()) : std::min(w, HighestPitchWord);
      w &= 0x1FFF;
    }
    fm.Word = w;
    fm.OutputWord = w;
    fm.VibratoTablePosition = -1;
    fm.VibratoTableCounter = 1;
  } else {
    channel.OPL3FineTuneShift = std::clamp(channel.OPL3FineTuneShift + (down ? -a : a), -1023, 1023);
  }
  MirrorOPL3PairFrequency(channel, true, -1);
}

namespace {

// The walking vibrato's shape: a triangle of 32 steps.
constexpr std::array<int32_t, 32> OPL3ClassicVibratoTable{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                                          12, 13, 14, 15, 16, 16, 15, 14, 13, 12, 11,
                                                          10, 9,  8,  7,  6,  5,  4,  3,  2,  1};
// The AdLib F-numbers of C..B: the first row of the note pitch tables.
constexpr const std::array<int32_t, 12>& OPL3AdlibFNumbers = OPL3NotePitchTables[0];

// The chip's frequency in mHz of block b and F-number F is F × 49716000 / 2^(20 − b); this is the
// inverse, rounded. Frequencies stay below 2^23 here, so the shift cannot overflow.
int32_t OPL3FNumberOf(int64_t milliHertz, int32_t block) {
  return static_cast<int32_t>(((milliHertz << (20 - block)) + 24858000) / 49716000);
}

// The block and F-number of a frequency in mHz: the lowest block that holds it.
void OPL3BlockAndFNumber(int64_t milliHertz, int32_t& block, int32_t& fNumber) {
  if (milliHertz >= 6208432) {
    block = 7;
    fNumber = 1023;
    return;
  }
  block = 0;
  while (block < 7 && milliHertz > (6208431 >> (7 - block))) ++block;
  fNumber = OPL3FNumberOf(milliHertz, block);
}

}  // namespace

void TEngineTrack::OPL3ClassicVibrato(TEngineChannel& channel, int32_t value, bool deferred) {
  TEngineChannelOPL3& fm = channel.FM;
  if (value != 0) {
    fm.ClassicVibratoSpeed = value / 16;
    fm.ClassicVibratoDepth = value & 15;
  }
  if (SlideStepsFromPreviousRow && FirstTick && !deferred) {
    fm.DeferredVibrato = value;
    fm.DeferredVibratoOn = true;
    return;
  }
  if (fm.ClassicVibratoSpeed == 0 || fm.ClassicVibratoDepth == 0 || fm.Word == 0) return;
  const int32_t d = 16 - std::min(fm.ClassicVibratoDepth, 14);
  // Songs whose slides step from the previous row keep the position in the arpeggio step.
  int32_t position = (SlideStepsFromPreviousRow ? fm.ArpeggioStep : fm.ClassicVibratoPosition) & 63;
  int32_t w = fm.Word;
  for (int32_t i = 0; i < fm.ClassicVibratoSpeed; ++i) {
    position = (position + 1) & 63;
    if (position >= 16 && position <= 47)
      OPL3AdlibShift(w, -(OPL3ClassicVibratoTable[static_cast<size_t>(position - 16)] / d), PitchSlideModel, true);
    else if (position < 16)
      OPL3AdlibShift(w, OPL3ClassicVibratoTable[static_cast<size_t>(position + 16)] / d, PitchSlideModel, false);
    else
      OPL3AdlibShift(w, OPL3ClassicVibratoTable[static_cast<size_t>(position - 48)] / d, PitchSlideModel, false);
  }
  if (SlideStepsFromPreviousRow)
    fm.ArpeggioStep = position;
  else
    fm.ClassicVibratoPosition = position;
  fm.Word = fm.OutputWord = w & 0x1FFF;
  fm.VibratoTablePosition = -1;
  fm.VibratoTableCounter = 1;
  MirrorOPL3PairFrequency(channel, true, -1);
}

void TEngineTrack::ProcessPeriodOPL3Arpeggio(int32_t& period, TEngineChannel& channel) {
  if (channel.FM.ArpeggioCommand != eeOPL3Arpeggio || !channel.IsOPL3Voice || OPL3AdlibTuned(channel)) return;
  const int32_t note = OPL3ArpeggioNote(channel);
  if (note == channel.Note) return;
  const int64_t moved = int64_t{period} + NoteZuPeriode(note, channel.FineTune, channel.BaseFrequency) -
                        NoteZuPeriode(channel.Note, channel.FineTune, channel.BaseFrequency);
  period = static_cast<int32_t>(std::clamp<int64_t>(moved, 1, INT32_MAX));
}

void TEngineTrack::ProcessOPL3RunningCommands(TEngineChannel& channel) {
  TEngineChannelOPL3& fm = channel.FM;
  const int32_t effect = channel.CurrentEffectCell;
  if (FirstTick) {
    if (fm.PreviousEffect == eeArpeggio) {
      fm.ArpeggioOffset = 0;
      fm.ArpeggioOffsetActive = false;
    }
    if (effect == eePatternJump || effect == eeTonePortamento || effect == eeOPL3TonePortamento ||
        effect == eeOPL3EndRunning) {
      fm.RunningSlideOn = false;
      fm.RunningArpeggioOn = false;
    } else if (effect == eeArpeggio) {
      fm.RunningSlideOn = false;
      fm.RunningArpeggioParameter = channel.CurrentParameterCell & 0xFF;
      fm.RunningArpeggioOn = true;
    }
    fm.PreviousEffect = effect;
  }
  if (fm.RunningSlideOn && effect != eeOPL3FrequencySlide)
    OPL3FrequencySlide(channel, fm.RunningSlideParameter, false, false, -1);
}

void TEngineTrack::ProcessOPL3DeferredCommands(TEngineChannel& channel) {
  TEngineChannelOPL3& fm = channel.FM;
  if (fm.DeferredSlideOn) {
    fm.DeferredSlideOn = false;
    OPL3FrequencySlide(channel, fm.DeferredSlide, false, true, -1);
  }
  if (fm.DeferredVolumeSlideOn) {
    fm.DeferredVolumeSlideOn = false;
    VolumeSlide(channel, fm.DeferredVolumeSlide, true);
  }
  if (fm.DeferredVibratoOn) {
    fm.DeferredVibratoOn = false;
    OPL3ClassicVibrato(channel, fm.DeferredVibrato, true);
  }
  if (fm.DeferredTonePortamentoOn) {
    fm.DeferredTonePortamentoOn = false;
    OPL3TonePortamento(channel, fm.DeferredTonePortamento, true);
  }
}

void TEngineTrack::ProcessOPL3Frequency(TEngineChannel& channel) {
  // 1. The voice; a four-operator pair is pitched on its first voice.
  if (!OPL3 || !PlayBehaviour.GetChipIsPlayed()) return;
  const int32_t own = OPL3VoiceOfChannel(&channel);
  if (own < 0) return;
  const int32_t voice = OPL3KeyedVoice(own);
  TEngineOPL3ChannelInfo& info = OPL3ChannelInfos[static_cast<size_t>(voice)];
  TEngineChannelOPL3& fm = channel.FM;
  const bool adlib = OPL3AdlibTuned(channel);
  // 2. Nothing to pitch.
  if (info.KeyOn == 0 && !PitchReachesReleasedVoice) return;
  if (fm.Word == 0 && channel.OPL3Note == 0 && adlib) return;
  if (channel.MixFrequency <= 0) return;
  // 3. The frequency in mHz, with the macro's fixed note or semitone offset. Everything from
  // 6208432 mHz up is the chip's top, so the value is held below 2^40 before it is scaled.
  constexpr int64_t Ceiling = int64_t{1} << 40;
  int64_t f = channel.OPL3FrequencyMilliHertz > 0 ? channel.OPL3FrequencyMilliHertz
                                                  : int64_t{channel.MixFrequency} * 261625 / 8363;
  f = std::min(f, Ceiling);
  if (fm.ArpeggioFixedNote > 0) {
    const int32_t g = std::min(fm.ArpeggioFixedNote - 1, 96);
    f = int64_t{OPL3SemitoneFactorTable[static_cast<size_t>(g % 12)]} * 261625 >> 16;
    f = g / 12 < 4 ? f >> (4 - g / 12) : f << (g / 12 - 4);
  }
  if (fm.ArpeggioSemitones > 0) {
    const int32_t g = std::min(fm.ArpeggioSemitones, 96);
    f = std::min((f * OPL3SemitoneFactorTable[static_cast<size_t>(g % 12)] >> 16) << (g / 12), Ceiling);
  }
  // 4. Block and F-number.
  int32_t n = 0;
  int32_t fNumber = 0;
  OPL3BlockAndFNumber(f, n, fNumber);
  // 5. A track played in words keeps the F-number in the AdLib window and follows its word.
  if (adlib && f < 6208432) {
    while (fNumber > 686 && n < 7) fNumber = OPL3FNumberOf(f, ++n);
    while (fNumber < 342 && n > 0) fNumber = OPL3FNumberOf(f, --n);
  }
  if (adlib) {
    int64_t w = 0;
    if (channel.OPL3Note >= 1) {
      const int32_t period = std::clamp(NoteZuPeriode(channel.OPL3Note, channel.FineTune, channel.BaseFrequency),
                                        MinimalPeriod, MaximalPeriod);
      w = PeriodToOPL3MilliHertz(period, static_cast<int32_t>(channel.BaseFrequency), 0);
    }
    if (w > 0 && w <= 6208431 && fm.Word != 0) {
      // The word's F-number scaled by how far the engine's pitch is from the note's.
      const int64_t wordF = fm.Word & 1023;
      const int32_t wordBlock = (fm.Word >> 10) & 7;
      auto scaled = [&](int32_t block) {
        const int32_t k = block - wordBlock;
        if (k >= 0) {
          const int64_t d = w << k;
          return static_cast<int32_t>(std::min<int64_t>((f * wordF + d / 2) / d, INT32_MAX));
        }
        return static_cast<int32_t>(std::min<int64_t>(((f * wordF << -k) + w / 2) / w, INT32_MAX));
      };
      n = wordBlock;
      fNumber = scaled(n);
      if (f != w) {
        while (fNumber > 686 && n < 7) fNumber = scaled(++n);
        while (fNumber < 342 && n > 0) fNumber = scaled(--n);
      }
    } else {
      // The exact F-number of a semitone becomes the AdLib one; between semitones it is scaled.
      size_t i = 0;
      for (size_t j = OPL3ExactFNumbers.size(); j-- > 0;)
        if (OPL3ExactFNumbers[j] <= fNumber) {
          i = j;
          break;
        }
      if (i < 11 && fNumber + 1 >= OPL3ExactFNumbers[i + 1]) ++i;
      if (std::abs(fNumber - OPL3ExactFNumbers[i]) <= 1)
        fNumber = OPL3AdlibFNumbers[i];
      else
        fNumber = (fNumber * OPL3AdlibFNumbers[i] + OPL3ExactFNumbers[i] / 2) / OPL3ExactFNumbers[i];
    }
    fNumber = std::clamp(fNumber, 0, 1023);
  }
  // 6. Offsets: vibrato and fine tune, and the engine's running arpeggio.
  int32_t l = std::clamp(fm.VibratoTableOffset + fm.MacroFineOffset + fm.VibratoOffset, -16383, 16383);
  int32_t o = channel.OPL3FineTuneShift;
  if (!adlib)
    if (const TEngineInstrument* instrument = OPL3InstrumentOfChannel(&channel)) o += instrument->OPL3FineTune;
  const bool arpeggio = (fm.ArpeggioOffsetActive || (fm.ArpeggioOffset != 0 && !SlideStepsFromPreviousRow)) &&
                        channel.OPL3Note > 0;
  // 7. The offsets on the F-number.
  if (adlib) {
    if (arpeggio) {
      const int32_t u = OPL3AdlibNoteWord(&channel, channel.OPL3Note + fm.ArpeggioOffset);
      fNumber = u & 1023;
      n = (u >> 10) & 7;
    }
    bool offset = l != 0;
    bool up = l > 0;
    if (l == 0 && fm.VibratoOn && channel.OPL3Note > 0) {
      offset = true;
      up = (fm.VibratoPhase & 32) != 0;
    }
    if (offset) {
      fNumber += l;
      if (up) {
        if (PitchSlideModel == 1) {
          while (fNumber > 685 && n < 7) {
            fNumber /= 2;
            ++n;
          }
          fNumber = std::min(fNumber, 686);
        } else if (PitchSlideModel == 2) {
          while (fNumber > 686 && n < 7) {
            fNumber -= 344;
            ++n;
          }
          fNumber = std::min(fNumber, 686);
        } else {
          while (fNumber > 685 && n < 7) {
            fNumber -= 344;
            ++n;
          }
          fNumber = std::min(fNumber, 1023);
        }
      } else if (PitchSlideModel == 1) {
        while (fNumber <= 342 && n > 0) {
          fNumber *= 2;
          --n;
        }
        fNumber = std::max(fNumber, 342);
      } else if (PitchSlideModel == 2) {
        while (fNumber < 342 && n > 0) {
          fNumber += 344;
          --n;
        }
        fNumber = std::max(fNumber, 342);
      } else {
        while (fNumber <= 342 && n > 0) {
          fNumber += 344;
          --n;
        }
        fNumber = std::max(fNumber, OPL3AdlibSlideFloor());
      }
    }
  } else if (l != 0) {
    // The offset is in F-number steps of the AdLib window: doubled for each octave above it.
    int32_t copy = fNumber;
    while (copy > 686 && l > -16384 && l < 16384) {
      copy /= 2;
      l *= 2;
    }
    fNumber = std::max(std::min(fNumber + l, 1023), std::max(1, 342 >> n));
  }
  if (o != 0) fNumber = std::clamp(fNumber + o, 0, 1023);
  fNumber = std::clamp(fNumber, 0, 1023);
  n = std::clamp(n, 0, 7);
  // 8. A muted frequency writes word 0.
  if (fm.Muted) fNumber = n = 0;
  const int32_t word = fNumber | (n << 10);
  const int32_t lastWritten = channel.OPL3CurrentWord;
  channel.OPL3CurrentWord = word;
  const bool forced = fm.ForceFrequencyWrite;
  fm.ForceFrequencyWrite = false;
  // 9. A silent update only moves the shadow.
  if (fm.SilentFrequencyUpdate) {
    fm.SilentFrequencyUpdate = false;
    info.FNumber = static_cast<uint16_t>(fNumber);
    info.Block = static_cast<uint8_t>(n);
    return;
  }
  // 10. The registers, when the word changed and the voice is this track's or the word moved.
  if (fNumber == info.FNumber && n == info.Block) return;
  const TEngineChannel* master = channel.ParentVoice != nullptr ? channel.ParentVoice : &channel;
  const int32_t track = master->ChannelIndex;
  if (!(info.Track < 0 || info.Track == track || word != lastWritten || forced)) return;
  info.Track = track;
  info.FNumber = static_cast<uint16_t>(fNumber);
  info.Block = static_cast<uint8_t>(n);
  int32_t registerF = fNumber;
  if (PitchSlideModel == 2)
    if (const TEngineInstrument* instrument = channel.Instrument)
      if (instrument->OPL3AdlibTuning && instrument->OPL3FineTune != 0)
        registerF = std::clamp(fNumber + instrument->OPL3FineTune, 0, 1023);
  // A song whose player pitches a channel's voices together writes the word once every voice is
  // pitched (WriteOPL3WaitingWords): written in each track's turn, the other track's writes between
  // them moved the two voices of one note apart in phase, and a rising dual voice faded out.
  if (PlayBehaviour.GetChipKeysAtTickEnd()) {
    const auto waiting = OPL3WaitingWords.begin() + OPL3WaitingWordCount;
    auto at = std::find_if(OPL3WaitingWords.begin(), waiting, [&](const TOPL3WaitingWord& w) { return w.Voice == voice; });
    if (at == waiting) {
      if (OPL3WaitingWordCount >= static_cast<int32_t>(OPL3WaitingWords.size())) return;
      ++OPL3WaitingWordCount;
    }
    *at = {static_cast<uint8_t>(voice), static_cast<uint16_t>(registerF)};
    return;
  }
  const uint16_t bank = OPL3Bank(voice);
  OPL3->WriteRegister(static_cast<uint16_t>(0xA0 + bank + voice % 9), static_cast<uint8_t>(registerF & 0xFF));
  OPL3->WriteRegister(static_cast<uint16_t>(0xB0 + bank + voice % 9),
                      static_cast<uint8_t>(n * 4 + (registerF >> 8) + (info.KeyOn != 0 ? 0x20 : 0)));
}

void TEngineTrack::WriteOPL3WaitingWords() {
  if (OPL3WaitingWordCount == 0 || !OPL3) return;
  const auto words = std::span(OPL3WaitingWords).first(static_cast<size_t>(OPL3WaitingWordCount));
  for (const TOPL3WaitingWord& w : words)
    OPL3->WriteRegister(static_cast<uint16_t>(0xA0 + OPL3Bank(w.Voice) + w.Voice % 9), static_cast<uint8_t>(w.FNumber & 0xFF));
  for (const TOPL3WaitingWord& w : words) {
    const TEngineOPL3ChannelInfo& info = OPL3ChannelInfos[w.Voice];
    OPL3->WriteRegister(static_cast<uint16_t>(0xB0 + OPL3Bank(w.Voice) + w.Voice % 9),
                        static_cast<uint8_t>(info.Block * 4 + (w.FNumber >> 8) + (info.KeyOn != 0 ? 0x20 : 0)));
  }
  OPL3WaitingWordCount = 0;
}
