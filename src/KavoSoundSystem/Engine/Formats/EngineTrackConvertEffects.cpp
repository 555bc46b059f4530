// The effects whose parameters two module types read apart, written as the new type reads them
// before each cell goes through the type's converters: what a parameter of 00 recalls, the fine
// slides held inside a volume slide's parameter and which half of a filled one counts, and the
// ticks of a tremor.
//
// The song's player reads a cell by the song's play behaviour, the new type's player by the set
// the type change gives the song. A parameter of 00 recalls a memory: in Scream Tracker 3 one per
// channel, the last parameter of any command; in the others the command's own (Impulse Tracker's
// D, K and L share one, as do Fast Tracker 2's A, 5 and 6, and E, F and G in Impulse Tracker's
// own mode); a MOD has none, its 00 does nothing. Every recalled parameter is written out, so
// that no cell depends on what the new type's memory holds.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "Engine/Formats/EngineTrackPatternWalk.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"

namespace {

int32_t High(int32_t p) { return (p >> 4) & 15; }
int32_t Low(int32_t p) { return p & 15; }

// How a player reads a volume slide's parameter (D, K and L; A, 5 and 6).
struct TSlideReading {
  bool FineInParameter;  // S3M, IT: xF slides up by x once a row, Fx down, 0F and F0 by 15
  bool UpperWins;        // MOD, XM: a set upper half slides up, the lower one is not read
  bool FilledIsNothing;  // IT: both halves set (neither F) slide nowhere; else the lower one wins
};

TSlideReading SlideReading(const TEnginePlayBehaviourSet& behaviour) {
  return {behaviour.GetS3MFineVolumeSlideInParameter(), behaviour.GetMODVolumeSlideNibbleWins(),
          behaviour.GetITSlideDownNeedsEmptyUpper()};
}

// A volume slide as it is heard: by Step every tick after the first, or once on the row's first.
enum class TSlide : uint8_t { None, Up, Down, FineUp, FineDown };
struct TVolumeSlide {
  TSlide Kind;
  int32_t Step;
};

TVolumeSlide ReadSlide(int32_t p, const TSlideReading& reading) {
  const int32_t up = High(p), down = Low(p);
  if (reading.FineInParameter) {
    if (down == 15) return up != 0 ? TVolumeSlide{TSlide::FineUp, up} : TVolumeSlide{TSlide::FineDown, 15};
    if (up == 15) return down != 0 ? TVolumeSlide{TSlide::FineDown, down} : TVolumeSlide{TSlide::FineUp, 15};
  }
  if (reading.UpperWins) return up != 0 ? TVolumeSlide{TSlide::Up, up} : TVolumeSlide{TSlide::Down, down};
  if (down != 0) return reading.FilledIsNothing && up != 0 ? TVolumeSlide{TSlide::None, 0} : TVolumeSlide{TSlide::Down, down};
  return up != 0 ? TVolumeSlide{TSlide::Up, up} : TVolumeSlide{TSlide::None, 0};
}

// A volume slide in a type that reads its parameter so: the parameter (0: none), or, where the
// parameter holds no fine slide, the fine slide as the extended command (EAx, EBx; Fine set).
// Held false where the type cannot play it so: a slide by 15 every tick where 0F and F0 are fine
// slides, written by 14.
struct TWrittenSlide {
  int32_t Parameter = 0;
  bool Fine = false;
  bool Held = true;
};

TWrittenSlide WriteSlide(TVolumeSlide slide, const TSlideReading& reading) {
  const int32_t n = slide.Step;
  switch (slide.Kind) {
    case TSlide::Up:
      if (reading.FineInParameter && n == 15) return {0xE0, false, false};
      return {n << 4};
    case TSlide::Down:
      if (reading.FineInParameter && n == 15) return {0x0E, false, false};
      return {n};
    case TSlide::FineUp: return reading.FineInParameter ? TWrittenSlide{n << 4 | 15} : TWrittenSlide{0xA0 | n, true};
    case TSlide::FineDown:
      if (!reading.FineInParameter) return {0xB0 | n, true};
      return {n == 15 ? 0x0F : 0xF0 | n};
    case TSlide::None: break;
  }
  return {};
}

// How a player reads a panning slide's parameter: Impulse Tracker's P0x slides right by x every
// tick (of 64 steps across), Px0 left, PFx and PxF the same once a row; Fast Tracker 2's Px0 slides
// right by x (of 256 steps), P0x left, its set upper half winning.
struct TPanningSlideReading {
  bool FineInParameter;  // S3M, IT
  bool FilledIsNothing;  // IT: both halves set (neither F) slide nowhere
  bool FastTracker2;     // XM: by steps of 1, right in the upper half
};

TPanningSlideReading PanningSlideReading(const TEnginePlayBehaviourSet& behaviour) {
  return {behaviour.GetS3MFinePanSlideInParameter(), behaviour.GetITSlideDownNeedsEmptyUpper(),
          behaviour.GetFT2PanSlide()};
}

// A panning slide as it is heard: by Delta (of 256 across, right when positive) every tick after
// the first, or once on the row's first tick (Fine).
struct TPanningSlide {
  int32_t Delta;
  bool Fine;
};

TPanningSlide ReadPanningSlide(int32_t p, const TPanningSlideReading& reading) {
  const int32_t left = High(p), right = Low(p);
  if (reading.FineInParameter) {
    if (right == 15 && left != 0) return {-4 * left, true};
    if (left == 15 && right != 0) return {4 * right, true};
    if (right != 0) return {reading.FilledIsNothing && left != 0 ? 0 : 4 * right, false};
    return {-4 * left, false};
  }
  if (reading.FastTracker2) return p < 16 ? TPanningSlide{-right, false} : TPanningSlide{left, false};
  return {right != 0 ? -4 * right : 4 * left, false};
}

// The parameter that slides so in a type that reads it so (0: none); Held false where the type
// slides otherwise (no fine panning slide, steps it cannot make).
TWrittenSlide WritePanningSlide(TPanningSlide slide, const TPanningSlideReading& reading) {
  if (slide.Delta == 0) return {};
  const int32_t size = std::abs(slide.Delta);
  if (reading.FastTracker2 || !reading.FineInParameter) {
    const int32_t steps = reading.FastTracker2 ? size : (size + 2) / 4;
    const int32_t n = std::clamp(steps, 1, 15);
    const bool held = !slide.Fine && steps == n && (reading.FastTracker2 || size % 4 == 0);
    if (slide.Fine) return {0, false, false};
    const bool right = slide.Delta > 0;
    return {reading.FastTracker2 == right ? n << 4 : n, false, held};
  }
  const int32_t n = std::clamp((size + 2) / 4, 1, slide.Fine ? 14 : 15);
  const bool held = size % 4 == 0 && n * 4 == size;
  if (slide.Fine) return {slide.Delta > 0 ? 0xF0 | n : n << 4 | 15, false, held};
  return {slide.Delta > 0 ? n : n << 4, false, held};
}

// What a channel's commands recall, as the song's player keeps it.
struct TRecall {
  uint8_t VolumeSlide = 0, Portamento = 0, TonePortamento = 0, FinePortamento = 0, FineVolume = 0;
  uint8_t Tremor = 0, Arpeggio = 0, Retrig = 0, TremoloSpeed = 0, TremoloDepth = 0, PanningSlide = 0;
};

// The rules of the song's player and of the new type's that the cells are read by.
struct TReadings {
  TSlideReading From, To;
  bool SharedMemory;          // Scream Tracker 3: 00 recalls the channel's last parameter
  bool NoMemory;              // MOD: 00 does nothing
  bool PortamentoShared;      // G shares E's and F's memory
  bool FineCommandMemory;     // E1x, E2x, EAx and EBx recall with 0
  bool FinePortamentoShared;  // E1x, E2x, X1x and X2x share one memory
  bool FineVolumeHalves;      // EA0 recalls EAx's step, EB0 EBx's
  bool RetrigHalves;          // Rxy recalls each half on its own
  bool TremorTickFrom, TremorTickTo;  // Ixy plays x + 1 ticks on and y + 1 off (else x and y)
  bool VolumeColumnTo;        // the new type's cells hold a fine volume slide in the volume column
  TPanningSlideReading PanningFrom, PanningTo;
};

bool TremorAddsTick(const TEnginePlayBehaviourSet& behaviour, bool oldEffects) {
  return !(behaviour.GetITTremorParameterAdjust() && !oldEffects);
}

// A tremor's parameter as the new type plays its ticks on and off (each 1..16 ticks); false where
// a count does not fit.
bool WriteTremor(int32_t& p, const TReadings& readings) {
  if (p == 0 || readings.TremorTickFrom == readings.TremorTickTo) return true;
  const auto ticks = [&](int32_t half) { return readings.TremorTickFrom ? half + 1 : std::max(half, 1); };
  const auto half = [&](int32_t count, bool& held) {
    const int32_t h = readings.TremorTickTo ? count - 1 : count;
    held = held && h <= 15;
    return std::min(h, 15);
  };
  bool held = true;
  p = half(ticks(High(p)), held) << 4 | half(ticks(Low(p)), held);
  return held;
}

// One cell read by the song's player and written as the new type reads it; counts what cannot be.
void KeepCellReading(TEnginePatternNote& cell, TRecall& recall, const TReadings& r, int32_t& unkept) {
  const int32_t own = cell.EffectParameter & 0xFF;
  int32_t p = own;
  // The parameter a 00 recalls (0: none, the command does nothing).
  const auto recalled = [&](uint8_t& memory) {
    if (r.SharedMemory) return p != 0 ? p : int32_t(memory);
    if (p != 0) memory = uint8_t(p);
    return r.NoMemory ? p : int32_t(memory);
  };
  const auto set = [&](int32_t effect, int32_t parameter) {
    cell.Effect = uint16_t(effect);
    cell.EffectParameter = uint16_t(parameter);
  };
  switch (cell.Effect) {
    case eeVolumeSlide:
    case eeVibratoVolumeSlide:
    case eeTonePortamentoVolumeSlide: {
      p = recalled(recall.VolumeSlide);
      const TVolumeSlide read = ReadSlide(p, r.From);
      // The vibrato or tone portamento beside a slide goes on by its own memory.
      const int32_t alone = cell.Effect == eeVolumeSlide ? eeNone
                            : cell.Effect == eeVibratoVolumeSlide ? eeVibrato
                                                                  : eeTonePortamento;
      // A fine slide beside a volume of the volume column steps once, right after it: the cell's
      // volume is the one it reaches, and the effect column is free (for the panning of an XM).
      const bool fine = read.Kind == TSlide::FineUp || read.Kind == TSlide::FineDown;
      if (fine && cell.VolumeCommand == evcVolume) {
        cell.Volume = uint8_t(std::clamp(cell.Volume + (read.Kind == TSlide::FineUp ? read.Step : -read.Step), 0, 64));
        set(alone, 0);
        break;
      }
      const TWrittenSlide slide = WriteSlide(read, r.To);
      unkept += !slide.Held;
      if (cell.Effect == eeVolumeSlide) {
        if (slide.Parameter == 0) set(eeNone, 0);
        else set(slide.Fine ? eeExtendedMOD : eeVolumeSlide, slide.Parameter);
        break;
      }
      // A fine slide beside a vibrato or tone portamento moves to the volume column where the new
      // type has one free.
      if (slide.Parameter == 0) {
        set(alone, 0);
      } else if (!slide.Fine) {
        cell.EffectParameter = uint16_t(slide.Parameter);
      } else {
        set(alone, 0);
        if (r.VolumeColumnTo && cell.VolumeCommand == evcNone) {
          cell.VolumeCommand = High(slide.Parameter) == 0xA ? evcFineVolumeSlideUp : evcFineVolumeSlideDown;
          cell.Volume = uint8_t(Low(slide.Parameter));
        } else {
          ++unkept;
        }
      }
      break;
    }
    case eePortamentoUp:
    case eePortamentoDown:
      p = recalled(recall.Portamento);
      if (r.PortamentoShared) recall.TonePortamento = recall.Portamento;
      if (p == 0) set(eeNone, 0);
      else cell.EffectParameter = uint16_t(p);
      break;
    case eeTonePortamento:
      if (r.PortamentoShared) {
        p = recalled(recall.Portamento);
        recall.TonePortamento = recall.Portamento;
      } else if (p != 0) {
        recall.TonePortamento = uint8_t(p);
      } else {
        p = recall.TonePortamento;
      }
      cell.EffectParameter = uint16_t(p);
      break;
    case eeExtendedMOD:
    case eeFinePortamento: {
      // E1x, E2x (X1x, X2x: the extra fine ones), EAx and EBx.
      const int32_t x = High(p);
      int32_t y = Low(p);
      const bool portamento = x == 1 || x == 2, volume = cell.Effect == eeExtendedMOD && (x == 0xA || x == 0xB);
      if (!portamento && !volume) break;
      if (y == 0 && !r.FineCommandMemory && cell.Effect == eeExtendedMOD) {
        set(eeNone, 0);
        break;
      }
      if (portamento && r.FinePortamentoShared) {
        if (y != 0) recall.FinePortamento = uint8_t(y);
        else y = recall.FinePortamento;
      } else if (volume && r.FineVolumeHalves) {
        const int32_t shift = x == 0xA ? 4 : 0;
        if (y != 0) recall.FineVolume = uint8_t((recall.FineVolume & ~(15 << shift)) | y << shift);
        else y = (recall.FineVolume >> shift) & 15;
      } else if (volume) {
        if (y != 0) recall.FineVolume = uint8_t(y);
        else y = recall.FineVolume;
      }
      if (y == 0) set(eeNone, 0);
      else cell.EffectParameter = uint16_t(x << 4 | y);
      break;
    }
    case eePanningSlide: {
      // Its own memory in every type (Scream Tracker 3's shared one leaves it out).
      if (p != 0) recall.PanningSlide = uint8_t(p);
      else if (!r.NoMemory) p = recall.PanningSlide;
      const TWrittenSlide slide = WritePanningSlide(ReadPanningSlide(p, r.PanningFrom), r.PanningTo);
      unkept += !slide.Held;
      if (slide.Parameter == 0) set(eeNone, 0);
      else cell.EffectParameter = uint16_t(slide.Parameter);
      break;
    }
    case eeTremor:
      p = recalled(recall.Tremor);
      unkept += !WriteTremor(p, r);
      cell.EffectParameter = uint16_t(p);
      break;
    case eeArpeggio:
      p = recalled(recall.Arpeggio);
      if (p == 0) set(eeNone, 0);
      else cell.EffectParameter = uint16_t(p);
      break;
    case eeRetrig:
      if (r.RetrigHalves && !r.SharedMemory) {
        if (High(p) == 0) p |= recall.Retrig & 0xF0;
        if (Low(p) == 0) p |= recall.Retrig & 0x0F;
        recall.Retrig = uint8_t(p);
      } else {
        p = recalled(recall.Retrig);
      }
      cell.EffectParameter = uint16_t(p);
      break;
    case eeTremolo:
      if (!r.SharedMemory || p != 0) {
        if (High(p) != 0) recall.TremoloSpeed = uint8_t(High(p));
        if (Low(p) != 0) recall.TremoloDepth = uint8_t(Low(p));
      }
      cell.EffectParameter = uint16_t(recall.TremoloSpeed << 4 | recall.TremoloDepth);
      break;
    default: break;
  }
  // Scream Tracker 3's one memory: every command's parameter but 00 fills it.
  if (r.SharedMemory && own != 0) {
    recall.VolumeSlide = recall.Portamento = recall.Tremor = recall.Arpeggio = recall.Retrig = uint8_t(own);
    recall.TremoloSpeed = uint8_t(High(own));
    recall.TremoloDepth = uint8_t(Low(own));
  }
}

// Every cell of the song's patterns read by the song's player and written as the new type reads
// it: the patterns of the order list in its order, each channel's memory carried from one to the
// next, then the others. `write` false: the cells are left, only counted. Returns the commands the
// new type cannot play as the song does.
int32_t KeepEffectReadingsOf(const TEngineTrack& song, TEngineTrackType type, bool write) {
  if (type == song.TrackType || type == ettQXT || song.VolumeSlideIsPlainNumber || song.SlideStepsFromPreviousRow)
    return 0;
  const TEnginePlayBehaviourSet& from = song.PlayBehaviour;
  const TEnginePlayBehaviourSet to = song.PlayBehaviourAfterTypeChange(song.TrackType, type);
  const bool oldEffectsTo = (type == ettIT) && song.OldEffects;
  const TReadings readings{SlideReading(from),
                           SlideReading(to),
                           from.GetST3VolumeSlideMemoryFromRow(),
                           from.GetMODNoEffectMemory(),
                           from.GetITPortaMemoryShare() && !song.CompatibleMode,
                           from.GetFT2FineCommandMemory(),
                           from.GetFT2FinePortaSharedMemory(),
                           from.GetFT2FineVolumeNibbleMemory(),
                           from.GetFT2RetrigParameterHalves(),
                           TremorAddsTick(from, song.OldEffects),
                           TremorAddsTick(to, oldEffectsTo),
                           type == ettXM || type == ettMT2 || type == ettIT,
                           PanningSlideReading(from),
                           PanningSlideReading(to)};
  int32_t unkept = 0;
  std::vector<TRecall> recalls;
  ForEachPatternListedFirst(song, true, [&](int32_t, TEnginePattern& pattern, bool listed) {
    if (!listed) std::fill(recalls.begin(), recalls.end(), TRecall{});
    recalls.resize(std::max(recalls.size(), size_t(std::max(pattern.Channels, 0))));
    for (int32_t r = 0; r < pattern.Rows; ++r)
      for (int32_t c = 0; c < pattern.Channels; ++c) {
        TEnginePatternNote cell = pattern.HoleNote(r, c);
        KeepCellReading(cell, recalls[size_t(c)], readings, unkept);
        if (write) pattern.SetzeNote(r, c, cell);
      }
  });
  return unkept;
}

}  // namespace

void TEngineTrack::KeepEffectReadings(TEngineTrackType newType) {
  ConversionLoss.UnkeptCommands += KeepEffectReadingsOf(*this, newType, true);
}

int32_t TEngineTrack::CommandsUnkeptIn(TEngineTrackType type) const { return KeepEffectReadingsOf(*this, type, false); }
