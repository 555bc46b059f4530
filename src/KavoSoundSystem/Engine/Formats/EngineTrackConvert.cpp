// The song-level part of a module-type change: the song flags, the per-type tempo, period and
// notation settings, the play behaviour and the secondary state that follows the type. Converting
// the song's content (sample formats, instruments, pattern lengths and every cell) joins these
// steps with the effect converters.

#include "Engine/Playback/EngineTrack.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Engine/EngineFunctions.h"
#include "Engine/Formats/ITRecords.h"
#include "Engine/Formats/MODRecords.h"
#include "Engine/Formats/EngineTrackPatternWalk.h"
#include "Engine/Formats/S3MRecords.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Playback/EngineST2Tempo.h"
#include "Engine/Playback/EngineTrackPlayTables.h"
#include "Engine/Samples/EngineSample.h"

namespace {

constexpr int32_t KeepNativeLetterSet = -1;

struct TTypeSettings {
  int32_t MinimalPeriod;
  int32_t MaximalPeriod;
  int32_t EffectLetterSet;  // a TEngineEffectLetterSet; KeepNativeLetterSet: kept when native, else eelsQXT
  int32_t MaximalBPM;       // 0: tempo limits unchanged
};

// The settings written when the song becomes a type, for ettMOD..ettZMM.
constexpr TTypeSettings TypeSettings[] = {
    /* ettMOD */ {56, 13696, eelsMODXM, 255},
    /* ettS3M */ {64, 32767, eelsS3MIT, 255},
    /* ettXM */ {27, 54784, eelsMODXM, 255},
    /* ettIT */ {8, 61440, eelsS3MIT, 255},
    /* ettMT2 */ {27, 54784, eelsQXT, 1000},
    /* ettQXT */ {8, 61440, KeepNativeLetterSet, 0},
    /* ettZMM */ {8, 61440, eelsS3MIT, 0},
};

bool IsOneOf(TEngineTrackType type, std::initializer_list<TEngineTrackType> types) {
  for (TEngineTrackType t : types)
    if (t == type) return true;
  return false;
}

// The note that plays a sample at its base frequency in S3M, XM and IT: a MOD's C-2.
constexpr int32_t MiddleNote = 61;

// The rate a MOD plays its C-2 at for each finetune, -8..7 (an index 0..15), in PAL: the Amiga's
// period clock (the player's, in its periods of a quarter of ProTracker's) over the finetune's
// ProTracker period.
constexpr double AmigaPALClock = 14187578.4;
double MODPlayedRate(size_t n) { return AmigaPALClock / ProTrackerTunedPeriods[(n + 8) & 15][0]; }

// The MOD finetune (0..15 for -8..7) that plays a base frequency nearest to it.
size_t MODFinetuneOf(uint32_t baseFrequency) {
  size_t best = 8;
  for (size_t n = 0; n < 16; ++n)
    if (std::fabs(std::log(MODPlayedRate(n) / baseFrequency)) < std::fabs(std::log(MODPlayedRate(best) / baseFrequency)))
      best = n;
  return best;
}

// --- A MOD's rates ----------------------------------------------------------------------------
// A MOD tunes a sample by its finetune alone, C-2 at 7,821 to 8,715 Hz: a sample recorded at
// another rate plays at its pitch only moved by octaves (its notes) or resampled (its data).

// The notes ProTracker itself plays: C-1..B-3, its periods 856..113 (a sample's notes moved by
// octaves stay among them, so that every player plays them).
constexpr int32_t ProTrackerLowestNote = 49, ProTrackerHighestNote = 84;
// The longest sample a MOD holds, in bytes of 8 bits.
constexpr double MODLongestSample = 131070;
// Half a finetune step (an eighth of a semitone), in octaves: within it a finetune holds a rate.
constexpr double HalfFinetuneStep = 1.0 / 192;
// The taps of the windowed sinc that resamples a sample for a MOD.
constexpr int32_t MODResamplingTaps = 64;

bool TonePortamento(const TEnginePatternNote& cell) {
  return cell.Effect == eeTonePortamento || cell.Effect == eeTonePortamentoVolumeSlide ||
         cell.VolumeCommand == evcTonePortamento;
}

// Looks a cell's note up in its instrument's note map, as a type whose cells name samples holds
// it: the sample the note plays and the note it plays at. Only real notes are looked up: the map
// has nothing for empty, fade, cut and off, and such a cell keeps its note and instrument instead
// of losing both.
void FoldInstrument(const TEngineTrack& song, TEnginePatternNote& cell) {
  if (cell.Instrument == 0 || !song.Instruments[cell.Instrument] || cell.Note < 1 || cell.Note > 120) return;
  const TEngineInstrument& instrument = *song.Instruments[cell.Instrument];
  const uint8_t note = cell.Note;
  cell.Note = instrument.NoteMapper.HoleNote(note);
  cell.Instrument = static_cast<uint8_t>(instrument.NoteMapper.HoleSample(note));
}

// Visits every cell of the patterns with the sample its note plays and the note it plays (0: no
// note, or none that sounds) and the sample the channel plays once the cell's note has started,
// which its effects act on. A note without an instrument plays the channel's last one; a tone
// portamento's note is the target of the sample playing. The patterns of the order list come
// first, in its order, each channel's instrument carried from one to the next; then the others.
// foldsInstruments: each cell as FoldInstrument leaves it, its instrument naming a sample.
template <typename Visit>
void ForEachSampleCell(const TEngineTrack& song, bool foldsInstruments, Visit visit) {
  std::vector<uint8_t> last;
  std::vector<int32_t> playing;
  ForEachPatternListedFirst(song, true, [&](int32_t p, const TEnginePattern& pattern, bool listed) {
    if (!listed) {
      std::fill(last.begin(), last.end(), 0);
      std::fill(playing.begin(), playing.end(), 0);
    }
    last.resize(std::max<size_t>(last.size(), size_t(std::max(pattern.Channels, 0))), 0);
    playing.resize(last.size(), 0);
    for (int32_t r = 0; r < pattern.Rows; ++r)
      for (int32_t c = 0; c < pattern.Channels; ++c) {
        TEnginePatternNote cell = pattern.HoleNote(r, c);
        if (foldsInstruments) FoldInstrument(song, cell);
        if (cell.Instrument != 0) last[size_t(c)] = cell.Instrument;
        int32_t sample = 0, note = 0;
        if (cell.Note >= 1 && cell.Note <= enLastNote && last[size_t(c)] != 0) {
          sample = last[size_t(c)], note = cell.Note;
          if (sample <= 0 || size_t(sample) >= song.Samples.size() || !song.Samples[size_t(sample)]) sample = 0;
          if (TonePortamento(cell) && playing[size_t(c)] != 0) sample = playing[size_t(c)];
          else if (sample != 0) playing[size_t(c)] = sample;
          if (sample == 0) note = 0;
        }
        visit(p, r, c, cell, sample, note, playing[size_t(c)]);
      }
  });
}

// A parameter of a period effect for a sample resampled by `ratio`: its periods grow by 1 / ratio,
// so each step of a slide or vibrato does as much only so many times larger.
int32_t ScaledPeriodStep(int32_t value, double ratio, int32_t largest) {
  return value == 0 ? 0 : std::clamp(int32_t(std::lround(value / ratio)), 1, largest);
}

// The effects of a cell on a sample resampled by `ratio`: slides, tone portamento and vibrato
// depth act on periods and grow with them; a sample offset counts frames, which shrink.
void ScaleForResampling(TEnginePatternNote& cell, double ratio) {
  const int32_t p = cell.EffectParameter & 0xFF, x = p >> 4, y = p & 15;
  switch (cell.Effect) {
    case eePortamentoUp:
    case eePortamentoDown:
    case eeTonePortamento: cell.EffectParameter = uint16_t(ScaledPeriodStep(p, ratio, 255)); break;
    case eeVibrato: cell.EffectParameter = uint16_t(x << 4 | ScaledPeriodStep(y, ratio, 15)); break;
    case eeExtendedMOD:
      if (x == 1 || x == 2) cell.EffectParameter = uint16_t(x << 4 | ScaledPeriodStep(y, ratio, 15));
      break;
    case eeSampleOffset:
      if (p != 0) cell.EffectParameter = uint16_t(std::clamp(int32_t(std::lround(p * ratio)), 1, 255));
      break;
    default: break;
  }
}

// Whether a sample of `length` frames resampled by `ratio` keeps what a MOD holds of it: it fits
// (a longer one is cut when written), or it shrinks.
bool HeldLength(uint32_t length, double ratio) { return ratio <= 1.0 || std::lround(length * ratio) <= MODLongestSample; }

// Whether the sample loops over a range a MOD writes (in words).
bool MODLoops(const TEngineSample& sample) { return sample.Loop && sample.LoopEnd > sample.LoopStart; }

// The sample's values (8-bit mono, as a MOD holds them) resampled by `ratio`, its loop with them: the
// loop starts on a word and lasts the whole words the ratio gives it (its length sets the pitch).
void ResampleForMOD(TEngineSample& sample, double ratio) {
  uint32_t length = std::max<uint32_t>(1, uint32_t(std::lround(sample.Length * ratio)));
  auto scaled = [&](uint32_t at) { return std::min(length, uint32_t(std::lround(at * ratio))); };
  if (MODLoops(sample)) {
    const uint32_t loop = uint32_t(std::lround((sample.LoopEnd - sample.LoopStart) * ratio));
    sample.LoopStart = uint32_t(std::lround(sample.LoopStart * ratio / 2)) * 2;
    sample.LoopEnd = sample.LoopStart + loop;
    length = std::max(length, sample.LoopEnd);
  } else {
    sample.LoopStart = scaled(sample.LoopStart);
    sample.LoopEnd = std::max(sample.LoopStart, scaled(sample.LoopEnd));
  }
  sample.SustainLoopStart = scaled(sample.SustainLoopStart);
  sample.SustainLoopEnd = std::max(sample.SustainLoopStart, scaled(sample.SustainLoopEnd));
  std::vector<float> values(sample.Length);
  for (uint32_t i = 0; i < sample.Length && i < sample.DataSize; ++i) values[i] = float(int8_t(sample.Data()[i]));
  const std::vector<float> resampled = EngineFunctions::ResampleFrames(values, ratio, length, MODResamplingTaps);
  sample.Vergroessern(length);
  for (uint32_t i = 0; i < length; ++i) sample.Data()[i] = uint8_t(int8_t(std::clamp(std::lround(resampled[i]), -128L, 127L)));
  sample.Length = length;
  sample.Berichtigen(true);
}
// The notes a MOD's period table holds, C-0 to B-5 (ProTracker's own three octaves in the middle).
constexpr int32_t MODLowestNote = 37, MODHighestNote = MODLowestNote + int32_t(ProTrackerPeriodTabelle.size()) - 1;

// How a target type folds the special notes. RuleM: keep the note when the cell has room for an
// effect or a volume command that does the same, else write End.
enum class TFold : uint8_t { Keep, RuleM, To };
struct TNoteFolding {
  TFold Fade;  // the fades, and the unused notes 121..127 among them
  TFold Cut;
  TFold Off;
  uint8_t FadeTo, CutTo, OffTo, RuleMEnd;
};

constexpr TNoteFolding NoteFolding(TEngineTrackType type) {
  switch (type) {
    case ettMOD: return {TFold::RuleM, TFold::RuleM, TFold::RuleM, 0, 0, 0, enNoteCut};
    case ettS3M: return {TFold::To, TFold::To, TFold::To, enNoteCut, enNoteCut, enNoteCut, 0};
    case ettXM:
    case ettMT2: return {TFold::To, TFold::RuleM, TFold::To, enNoteOff, 0, enNoteOff, enNoteOff};
    case ettZMM: return {TFold::Keep, TFold::To, TFold::To, 0, enNoteOff, enNoteOff, 0};
    default: return {TFold::To, TFold::To, TFold::To, enNoteFade, enNoteCut, enNoteOff, 0};  // IT, native
  }
}

void FoldNote(TEnginePatternNote& cell, TFold fold, uint8_t to, uint8_t ruleMEnd) {
  if (fold == TFold::To) {
    cell.Note = to;
  } else if (fold == TFold::RuleM) {
    if (cell.Effect == 0) {
      cell.Effect = eeExtendedMOD;
      cell.EffectParameter = 0xC0;
    } else if (cell.VolumeCommand == evcNone) {
      cell.VolumeCommand = evcVolume;
      cell.Volume = 0;
    } else {
      cell.Note = ruleMEnd;
    }
  }
}

// The special-note folding; fades only when foldFades.
void FoldSpecialNote(TEnginePatternNote& cell, TEngineTrackType type, bool foldFades) {
  const TNoteFolding f = NoteFolding(type);
  if (cell.Note == enNoteOff) FoldNote(cell, f.Off, f.OffTo, f.RuleMEnd);
  else if (cell.Note == enNoteCut) FoldNote(cell, f.Cut, f.CutTo, f.RuleMEnd);
  else if (IsNoteFade(cell.Note) && foldFades) FoldNote(cell, f.Fade, f.FadeTo, f.RuleMEnd);
}

int32_t ClampInt(int64_t v, int32_t lo, int32_t hi) { return static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v); }

// --- Keeping the song's length -------------------------------------------------------------------
// A row lasts speed x 2.5 / tempo seconds in every one of these types; what a target cannot hold
// as the song has it is written so that each row keeps its length where there is room for it.

// The largest speed MOD and XM hold: their Fxx is a tempo from 32 on (where the engine reads F20
// as speed 32 in an XM, the lowest tempo written there is 33).
constexpr int32_t MODLargestSpeed = 31;
constexpr int32_t XMLowestTempo = 33;
constexpr int32_t LargestSpeed = 255;
constexpr int32_t LowestTempo = 32, HighestTempo = TEngineTrack::HighestHeldTempo;
constexpr int32_t S3MLowestHeaderTempo = 33;
// The speed and tempo a MOD starts with: the format stores neither.
constexpr int32_t MODSpeed = 6, MODTempo = 125;

// A speed and tempo as the song plays them (the tempo with its fraction: a Scream Tracker 2 tick
// may last seconds) and as a target holds them (a whole tempo).
struct TPlayedFlow {
  int32_t Speed;
  double Tempo;
};
struct TRowFlow {
  int32_t Speed, Tempo;
  bool operator==(const TRowFlow&) const = default;
};

// The speed and tempo a cell sets as the song plays it (0: none). A Scream Tracker 2 speed sets
// the tempo of its tick too (to the nearest whole one); tempo slides are left out.
TPlayedFlow FlowOf(const TEnginePatternNote& cell, bool st2Tempo, int32_t largestFSpeed) {
  const int32_t p = cell.EffectParameter & 0xFF;
  switch (cell.Effect) {
    case eeSpeed: {
      const int32_t tempo = st2Tempo ? EngineST2Tempo::TempoOfParameter(cell.EffectParameter) : -1;
      if (tempo < 0) return {p, 0};
      return {EngineST2Tempo::Speed(uint8_t(tempo)), EngineST2Tempo::Tempo16(uint8_t(tempo)) / 65536.0};
    }
    case eeTempo: return {0, double(p >= LowestTempo ? p : 0)};
    case eeSpeedTempo: return p <= largestFSpeed ? TPlayedFlow{p, 0} : TPlayedFlow{0, double(p)};
    case eeBPM: return {0, double(cell.EffectParameter >= LowestTempo && cell.EffectParameter <= 255 ? p : 0)};
    default: return {0, 0};
  }
}

// Whether a cell's effect slot is free in the target: a MOD's holds the volume column's volume
// too, and the note cut of a fade, cut or note-off.
bool FreeEffectSlot(const TEnginePatternNote& cell, TEngineTrackType type) {
  return cell.Effect == eeNone &&
         (type != ettMOD || (cell.VolumeCommand != evcVolume && cell.Note <= enLastNote));
}

// Whether a cell's effect acts on the song's flow: speed, tempo, a jump or break, a pattern loop
// or delay.
bool FlowEffect(const TEnginePatternNote& cell) {
  const int32_t x = (cell.EffectParameter >> 4) & 15;
  switch (cell.Effect) {
    case eeSpeed:
    case eeTempo:
    case eeSpeedTempo:
    case eeBPM:
    case eePatternJump:
    case eePatternBreak: return true;
    case eeExtendedMOD: return x == 6 || x == 0xE;
    case eeExtendedS3M: return x == 0xB || x == 0xE;
    default: return false;
  }
}

// Puts the effect into the first free effect slot of the row, in a channel the target's file holds
// (32 in a MOD or an S3M) and plays (an S3M stores a muted channel as unused and plays none of its
// commands); false when there is none.
bool PutEffect(const TEngineTrack& song, TEnginePattern& pattern, int32_t row, TEngineTrackType type,
               TEngineEffect effect, int32_t parameter) {
  if (row < 0 || row >= pattern.Rows) return false;
  const int32_t written = type == ettMOD || type == ettS3M ? 32 : 64;
  const int32_t channels =
      std::min({song.TrackChannelsCount, pattern.Channels, int32_t(song.ChannelSettings.size()), written});
  for (int32_t c = 0; c < channels; ++c) {
    TEnginePatternNote cell = pattern.HoleNote(row, c);
    const TEngineChannelSettings& settings = song.ChannelSettings[size_t(c)];
    if (!FreeEffectSlot(cell, type) || (type == ettS3M && (settings.Mute || settings.Disable))) continue;
    cell.Effect = effect;
    cell.EffectParameter = static_cast<uint16_t>(parameter);
    pattern.SetzeNote(row, c, cell);
    return true;
  }
  return false;
}

// The patterns in the order the order list plays them, each once (jumps are not followed).
template <typename Visit>
void ForEachPatternInOrder(TEngineTrack& song, Visit visit) {
  ForEachPatternListedFirst(song, false, [&](int32_t, TEnginePattern& pattern, bool) { visit(pattern); });
}

// Every row as long in the target as in the song: a speed above the target's largest (31 in MOD
// and XM) becomes that with the tempo that keeps the row's length, a Scream Tracker 2 speed gets
// the tempo of its tick beside it, and a MOD, which starts at speed 6 and tempo 125, gets the
// song's own on its first row. Walks the patterns in the order list's order, tracking the speed
// and tempo the song plays and those the target will, and writes a speed or tempo where they
// part (into the row's own speed or tempo command, else a free effect slot).
void KeepRowLengths(TEngineTrack& song, TEngineTrackType type, TPlayedFlow start, TEngineTrack::TConversionLoss& loss) {
  // A song of the type keeps its own commands (a MOD's speed and tempo stand in its cells already,
  // and Ultimate Soundtracker's form holds its own tempo).
  if (!IsOneOf(type, {ettMOD, ettS3M, ettXM, ettIT}) || song.TrackType == type) return;
  const bool speedTempo = type == ettMOD || type == ettXM;
  const bool st2Tempo = song.PlayBehaviour.GetST2Tempo();
  const int32_t largest = speedTempo ? MODLargestSpeed : LargestSpeed;
  const int32_t lowestTempo = type == ettXM ? XMLowestTempo : LowestTempo;
  // The song's F: a speed up to 32 where the engine plays it so, else up to 31.
  const int32_t largestFSpeed = song.PlayBehaviour.GetTempoSplitAtThirtyTwo() ? 32 : 31;
  // A row of so many ticks at a tempo in what the target holds: a speed up to `largest` and a whole
  // tempo from `lowestTempo` to 255 (an Ultimate Soundtracker MOD may go faster, a Scream Tracker 2
  // tick may last seconds). The speed nearest the song's own whose whole tempo keeps the row's
  // length within 1 % (the song's own where it can), else the one that comes nearest.
  auto held = [&](TPlayedFlow flow) -> TRowFlow {
    const int32_t speed = std::max(flow.Speed, 1);
    auto error = [&](int32_t s, int64_t& tempo) {
      const double exact = flow.Tempo * s / speed;
      tempo = std::llround(exact);
      if (tempo < lowestTempo || tempo > HighestTempo || exact <= 0) return 1.0;
      return std::fabs(double(tempo) / exact - 1);
    };
    TRowFlow best{std::min(speed, largest), ClampInt(std::llround(flow.Tempo), lowestTempo, HighestTempo)};
    double bestError = 1.0;
    int64_t tempo = 0;
    for (int32_t distance = 0; distance < LargestSpeed; ++distance)
      for (const int32_t s : {speed - distance, speed + distance}) {
        if (s < 1 || s > largest) continue;
        const double e = error(s, tempo);
        if (e < 0.01) return {s, int32_t(tempo)};
        if (e < bestError) bestError = e, best = {s, int32_t(tempo)};
      }
    return best;
  };
  TPlayedFlow played = start;
  // Counts what the speed and tempo the song plays from here become: written otherwise with rows
  // as long, or rows no speed and tempo of the target make as long (a row of 255 ticks at tempo 32
  // lasts 20 s; MOD and XM hold rows of 2.3 s at most).
  auto count = [&](const TRowFlow& wanted, bool speedSet, bool tempoSet) {
    const double ticks = std::max(played.Speed, 1) * double(wanted.Tempo), heldTicks = double(wanted.Speed) * played.Tempo;
    if (played.Tempo > 0 && std::fabs(heldTicks / ticks - 1) >= 0.01) {
      ++loss.UnheldRowLengths;
      return;
    }
    if (speedSet && played.Speed > largest) ++loss.FastSpeeds;
    if (tempoSet && played.Tempo > HighestTempo) ++loss.FastTempos;
    if (tempoSet && played.Tempo < lowestTempo) ++loss.SlowTempos;
  };
  TRowFlow written{MODSpeed, MODTempo};
  count(held(played), true, true);
  if (type != ettMOD) {
    written = held(played);
    // An S3M's header holds a tempo from 33 on: a slower one follows on the first row.
    if (type == ettS3M) written.Tempo = std::max(written.Tempo, S3MLowestHeaderTempo);
    song.InitialSpeed = written.Speed;
    song.InitialBPM = written.Tempo;
  }
  ForEachPatternInOrder(song, [&](TEnginePattern& pattern) {
    for (int32_t r = 0; r < pattern.Rows; ++r) {
      int32_t speedChannel = -1, tempoChannel = -1;
      bool tempoSet = false;
      for (int32_t c = 0; c < pattern.Channels; ++c) {
        const TEnginePatternNote cell = pattern.HoleNote(r, c);
        const TPlayedFlow flow = FlowOf(cell, st2Tempo, largestFSpeed);
        if (flow.Speed > 0) played.Speed = flow.Speed, speedChannel = c;
        // A Scream Tracker 2 speed sets the tempo too, and stays the row's speed command.
        if (flow.Tempo > 0) played.Tempo = flow.Tempo, tempoSet = true, tempoChannel = cell.Effect == eeSpeed ? tempoChannel : c;
      }
      const TRowFlow wanted = held(played);
      const bool fast = wanted.Speed != played.Speed;
      if (wanted == written && !fast) continue;
      if (speedChannel >= 0 || tempoSet) count(wanted, speedChannel >= 0, tempoSet);
      auto write = [&](int32_t channel, TEngineEffect effect, int32_t value) {
        if (channel < 0) return PutEffect(song, pattern, r, type, effect, value);
        TEnginePatternNote cell = pattern.HoleNote(r, channel);
        cell.Effect = effect;
        cell.EffectParameter = static_cast<uint16_t>(value);
        pattern.SetzeNote(r, channel, cell);
        return true;
      };
      bool kept = true;
      // A speed command of the row is written again only where it says something else.
      if (wanted.Speed != written.Speed || (speedChannel >= 0 && fast)) {
        if (write(speedChannel, speedTempo ? eeSpeedTempo : eeSpeed, wanted.Speed)) written.Speed = wanted.Speed;
        else kept = false;
      }
      if (wanted.Tempo != written.Tempo || (tempoChannel >= 0 && fast)) {
        if (write(tempoChannel, speedTempo ? eeSpeedTempo : eeTempo, wanted.Tempo)) written.Tempo = wanted.Tempo;
        else kept = false;
      }
      if (!kept) ++loss.UnkeptRowLengths;
    }
  });
}

// A flow command the target would lose moves to a free effect slot of its row: one in a channel
// the target's file does not hold or play (beyond the 32 of a MOD or an S3M, or muted in an S3M,
// which stores a muted channel as unused), and one beside a volume in a MOD, whose cell holds one
// command (the volume column's volume, or the volume 0 a note-off becomes, would take its place).
// Where no slot is free, a channel's command is lost and a MOD cell's volume goes. Run before the
// cells take the target's effects (which would turn a volume into the command) and after (when a
// note-off has become a volume 0).
void KeepFlowCommands(TEngineTrack& song, TEngineTrackType type, TEngineTrack::TConversionLoss& loss) {
  if (type != ettMOD && type != ettS3M) return;
  for (const auto& pattern : song.Patterns) {
    if (!pattern) continue;
    for (int32_t c = 0; c < pattern->Channels; ++c) {
      const bool settings = size_t(c) < song.ChannelSettings.size();
      const bool unplayed = c >= 32 || c >= song.TrackChannelsCount ||
                            (type == ettS3M && settings && (song.ChannelSettings[size_t(c)].Mute || song.ChannelSettings[size_t(c)].Disable));
      for (int32_t r = 0; r < pattern->Rows; ++r) {
        TEnginePatternNote cell = pattern->HoleNote(r, c);
        const bool beside = type == ettMOD && cell.VolumeCommand == evcVolume;
        if (!FlowEffect(cell) || !(unplayed || beside)) continue;
        if (PutEffect(song, *pattern, r, type, TEngineEffect(cell.Effect), cell.EffectParameter)) {
          cell.Effect = eeNone;
          cell.EffectParameter = 0;
        } else if (unplayed) {
          ++loss.LostFlowCommands;
          continue;
        } else {
          cell.VolumeCommand = evcNone;
          cell.Volume = 0;
          ++loss.DroppedVolumes;
        }
        pattern->SetzeNote(r, c, cell);
      }
    }
  }
}

// MOD and XM have no order marker to skip: the markers go, and each jump, and the restart position,
// follow the entries they named.
void DropSkipMarkers(TEngineTrack& song, TEngineTrackType type) {
  if (type != ettMOD && type != ettXM) return;
  std::array<int32_t, 256> moved{};
  int32_t kept = 0;
  for (int32_t i = 0; i < 256; ++i) {
    moved[size_t(i)] = kept;
    const uint16_t entry = song.PatternOrder.Entries[i];
    if (entry != PatternOrderSkip) song.PatternOrder.Entries[kept++] = entry;
  }
  if (kept == 256) return;
  for (int32_t i = kept; i < 256; ++i) song.PatternOrder.Entries[i] = PatternOrderEnd;
  for (const auto& pattern : song.Patterns) {
    if (!pattern) continue;
    for (int32_t r = 0; r < pattern->Rows; ++r)
      for (int32_t c = 0; c < pattern->Channels; ++c) {
        TEnginePatternNote cell = pattern->HoleNote(r, c);
        if (cell.Effect != eePatternJump || cell.EffectParameter >= 256) continue;
        cell.EffectParameter = uint16_t(moved[cell.EffectParameter]);
        pattern->SetzeNote(r, c, cell);
      }
  }
  if (song.RestartPosition >= 0 && song.RestartPosition < 256) song.RestartPosition = moved[size_t(song.RestartPosition)];
}

// A pattern loop's start and end (the loop's count not 0), in MOD and in S3M terms.
bool LoopCommand(const TEnginePatternNote& cell, bool end) {
  const int32_t x = (cell.EffectParameter >> 4) & 15, y = cell.EffectParameter & 15;
  return (y != 0) == end && ((cell.Effect == eeExtendedMOD && x == 6) || (cell.Effect == eeExtendedS3M && x == 0xB));
}

// The pattern loops of the order list's patterns longer than 64 rows that a split into 64-row
// patterns cuts apart (their start and end in different pieces): a loop does not reach across
// patterns.
int32_t LoopsToSplit(const TEngineTrack& song) {
  TEnginePatternOrderVerwendung used{};
  song.PatternOrder.HoleVerwendete(used);
  int32_t loops = 0;
  for (int32_t p = 0; p < TrackSongPatterns; ++p) {
    const TEnginePattern* pattern = song.Patterns[size_t(p)].get();
    if (pattern == nullptr || !used[p] || pattern->Rows <= 64) continue;
    for (int32_t c = 0; c < pattern->Channels; ++c) {
      int32_t start = 0;
      for (int32_t r = 0; r < pattern->Rows; ++r) {
        const TEnginePatternNote cell = pattern->HoleNote(r, c);
        if (LoopCommand(cell, false)) start = r;
        if (LoopCommand(cell, true) && start / 64 != r / 64) ++loops;
      }
    }
  }
  return loops;
}

// The pattern loops, and the rows of a jump beside a break, of the order list's patterns that the
// trackers of the two types play by different rules: Fast Tracker 2 goes on after a loop ending on
// a pattern's last row at the loop's start row in the next pattern; loops in several channels of
// one pattern share one count in Scream Tracker 3 and have one each elsewhere (whose loops follow
// rules of their own besides); of a jump or break beside a loop's end, or of a jump beside a break,
// one or the other wins; of row delays in several channels of a row the trackers count others; an
// S3M's or IT's S00 repeats a loop or delay where a MOD's or XM's E00 does not.
int32_t FlowRuledApart(const TEngineTrack& song, TEngineTrackType type) {
  const TEngineTrackType from = song.TrackType;
  if (from == type) return 0;
  const bool fastTracker = (from == ettXM || from == ettMT2) != (type == ettXM || type == ettMT2);
  // Scream Tracker 3 keeps one loop for the whole song, where the others keep one a channel.
  const bool screamTracker = (from == ettS3M) != (type == ettS3M);
  // An S3M's or IT's S00 repeats the channel's last S command (a pattern loop or row delay among
  // them); a MOD's or XM's E00 is no such thing.
  const bool sMemory = IsOneOf(from, {ettS3M, ettIT}) && IsOneOf(type, {ettMOD, ettXM, ettMT2});
  std::vector<uint16_t> lastS;
  TEnginePatternOrderVerwendung used{};
  song.PatternOrder.HoleVerwendete(used);
  int32_t count = 0;
  for (int32_t p = 0; p < TrackSongPatterns; ++p) {
    const TEnginePattern* pattern = song.Patterns[size_t(p)].get();
    if (pattern == nullptr || !used[p]) continue;
    std::vector<bool> loopChannels(size_t(std::max(pattern->Channels, 0)), false);
    if (lastS.size() < loopChannels.size()) lastS.resize(loopChannels.size(), 0);
    int32_t ends = 0;
    bool apart = false;
    for (int32_t r = 0; r < pattern->Rows; ++r) {
      int32_t loopEnds = 0, leaves = 0, delays = 0;
      for (int32_t c = 0; c < pattern->Channels; ++c) {
        const TEnginePatternNote cell = pattern->HoleNote(r, c);
        if (LoopCommand(cell, true)) ++loopEnds, loopChannels[size_t(c)] = true;
        if (cell.Effect == eePatternBreak || cell.Effect == eePatternJump) ++leaves;
        const int32_t x = (cell.EffectParameter >> 4) & 15;
        if ((cell.Effect == eeExtendedS3M || cell.Effect == eeExtendedMOD) && x == 0xE && (cell.EffectParameter & 15) != 0)
          ++delays;
        if (sMemory && cell.Effect == eeExtendedS3M) {
          const int32_t repeated = (lastS[size_t(c)] >> 4) & 15;
          if (cell.EffectParameter == 0 && (repeated == 0xB || repeated == 0xE)) ++count;
          if (cell.EffectParameter != 0) lastS[size_t(c)] = cell.EffectParameter;
        }
      }
      ends += loopEnds;
      if (loopEnds > 0 && (leaves > 0 || (fastTracker && r == pattern->Rows - 1))) apart = true;
      if (loopEnds == 0 && leaves > 1) ++count;
      if (delays > 1) ++count;
    }
    if (std::count(loopChannels.begin(), loopChannels.end(), true) > (screamTracker ? 0 : 1)) apart = true;
    if (apart) count += ends;
  }
  return count;
}

// Whether a row leaves its pattern (a pattern break or a jump), and whether it ends a pattern loop,
// in the target's effects.
bool RowLeavesPattern(const TEnginePattern& pattern, int32_t row) {
  for (int32_t c = 0; c < pattern.Channels; ++c) {
    const uint16_t effect = pattern.HoleNote(row, c).Effect;
    if (effect == eePatternBreak || effect == eePatternJump) return true;
  }
  return false;
}
bool RowEndsLoop(const TEnginePattern& pattern, int32_t row) {
  for (int32_t c = 0; c < pattern.Channels; ++c)
    if (LoopCommand(pattern.HoleNote(row, c), true)) return true;
  return false;
}

// Each pattern of fewer rows than the target's 64, resized to 64, ends where it ended: a pattern
// break on its last row (in a free effect slot), as the format's own trackers write a short
// pattern; on the row after it when that row has none, or ends a pattern loop (a break beside it
// would cut the loop short).
void EndShortPatterns(TEngineTrack& song, TEngineTrackType type, const std::vector<std::pair<int32_t, int32_t>>& ends,
                      TEngineTrack::TConversionLoss& loss) {
  for (const auto& [number, rows] : ends) {
    TEnginePattern* pattern = song.Patterns[size_t(number)].get();
    if (pattern == nullptr || rows <= 0 || rows >= pattern->Rows || RowLeavesPattern(*pattern, rows - 1)) continue;
    if (!RowEndsLoop(*pattern, rows - 1) && PutEffect(song, *pattern, rows - 1, type, eePatternBreak, 0)) continue;
    // The rows it plays more: one, or, with no room on the row after either, all the rows it was padded with.
    loss.AddedRows += PutEffect(song, *pattern, rows, type, eePatternBreak, 0) ? 1 : pattern->Rows - rows;
  }
}

// --- Keeping the tuning -------------------------------------------------------------------------

// An XM tunes a sample by a relative note and a finetune of 128ths of a semitone, a MOD by a
// finetune of eighths around its C-2, which it plays at the Amiga's clock: the whole semitones go
// into the notes that play the sample, the rest into the MOD finetune that plays nearest to it. A
// moved note beyond the notes a MOD holds goes by octaves into them, and is counted. The notes are
// those ForEachSampleCell finds (a tone portamento's target moves with the sample playing). Runs on
// the MOD's cells, which name samples.
void KeepTuningInMOD(TEngineTrack& song, TEngineTrack::TConversionLoss& loss) {
  std::vector<int32_t> moves(song.Samples.size(), 0);
  for (size_t i = 0; i < song.Samples.size(); ++i) {
    TEngineSample* sample = song.Samples[i].get();
    if (sample == nullptr) continue;
    const double semitones = sample->Transpose + sample->FineTune / 128.0;
    moves[i] = int32_t(std::lround(semitones));
    const double rest = 8363.0 * std::pow(2.0, (semitones - moves[i]) / 12);
    sample->FineTune = (int32_t(MODFinetuneOf(uint32_t(std::lround(rest)))) - 8) * 16;
    sample->Transpose = 0;
    sample->TransposeZuFrequenz();
  }
  ForEachSampleCell(song, false, [&](int32_t p, int32_t r, int32_t c, TEnginePatternNote cell, int32_t sample, int32_t,
                                      int32_t) {
    if (sample == 0 || moves[size_t(sample)] == 0) return;
    int32_t note = cell.Note + moves[size_t(sample)];
    if (note < MODLowestNote || note > MODHighestNote) ++loss.NotesBeyondRange;
    while (note < MODLowestNote) note += 12;
    while (note > MODHighestNote) note -= 12;
    cell.Note = uint8_t(note);
    song.Patterns[size_t(p)]->SetzeNote(r, c, cell);
  });
}

// --- Keeping the stereo and the level ------------------------------------------------------------
// S3M and IT hold a panning for each channel, and an XM a panning for each sample and in its cells;
// none holds the song's stereo separation, and an XM mixes at one level.

// The mixing level a loaded XM plays at: its mixing volume, with no tracker's level beside it.
constexpr int32_t XMMixingVolume = 48;

// A panning drawn toward the middle by the song's stereo separation.
int32_t Separated(const TEngineTrack& song, int32_t panning, int32_t middle) {
  return middle + (panning - middle) * song.StereoSeparation / 128;
}

// The stereo separation goes into the channels' panning, which S3M and IT hold.
void KeepChannelPanning(TEngineTrack& song) {
  for (int32_t c = 0; c < std::min<int32_t>(song.TrackChannelsCount, int32_t(song.ChannelSettings.size())); ++c) {
    TEngineChannelSettings& settings = song.ChannelSettings[size_t(c)];
    settings.Panning = uint32_t(Separated(song, int32_t(std::min<uint32_t>(settings.Panning, 256)), 128));
  }
  song.StereoSeparation = 128;
}

// An XM starts each note at its sample's panning, and holds no channel panning: every note of the
// song that starts where its sample would not put it (at the side of its channel, or of a panning
// command before it) gets a panning command in its cell, and each sample the side where most of
// its notes start. The channels are followed in the order list's order, with their panning as the
// song plays it: the channel's, a panning command's, or an IT instrument's or sample's own. Runs on
// the XM's cells.
void KeepStereoInXM(TEngineTrack& song, TEngineTrack::TConversionLoss& loss) {
  const int32_t channels = std::min<int32_t>(song.TrackChannelsCount, int32_t(song.ChannelSettings.size()));
  if (channels <= 0) return;
  // The number of the sample a cell's instrument plays, by the channel's last note; 0: none.
  auto sampleOf = [&](const TEnginePatternNote& cell, uint8_t note) -> size_t {
    size_t number = cell.Instrument;
    if (number != 0 && song.InstrumentMode) {
      const TEngineInstrument* instrument = song.Instruments[number].get();
      number = instrument == nullptr || note < 1 || note > NoteMapperNotes ? 0 : instrument->NoteMapper.HoleSample(note);
    }
    return number < size_t(TrackSlotCount) && song.Samples[number] ? number : 0;
  };
  // Walks the song's notes: visit(cell, sample number, the panning its note starts at, whether its
  // cell sets one); a cell that visit changes is written back. The first walk draws the cells'
  // panning commands toward the middle by the song's stereo separation. A sample puts its notes at
  // its own panning where the song's did (an IT's), not where the XM's will.
  bool separate = true;
  std::vector<bool> samplePans(static_cast<size_t>(TrackSlotCount), false);
  for (size_t number = 1; number < samplePans.size(); ++number)
    samplePans[number] = song.Samples[number] && song.Samples[number]->PanningActive;
  auto walk = [&](auto visit) {
    std::vector<int32_t> panning(static_cast<size_t>(channels)), notes(static_cast<size_t>(channels), 0);
    for (int32_t c = 0; c < channels; ++c) panning[size_t(c)] = song.PlayedChannelPanning(c);
    ForEachPatternInOrder(song, [&](TEnginePattern& pattern) {
      for (int32_t r = 0; r < pattern.Rows; ++r)
        for (int32_t c = 0; c < std::min(channels, pattern.Channels); ++c) {
          TEnginePatternNote cell = pattern.HoleNote(r, c);
          int32_t& pan = panning[size_t(c)];
          if (cell.Note >= 1 && cell.Note <= enLastNote) notes[size_t(c)] = cell.Note;
          const size_t sample = sampleOf(cell, uint8_t(notes[size_t(c)]));
          if (sample != 0 && song.InstrumentMode && song.Instruments[cell.Instrument]->PanningActive)
            pan = song.Instruments[cell.Instrument]->Panning;
          if (sample != 0 && samplePans[sample]) pan = song.Samples[sample]->Panning;
          bool set = false;
          if ((cell.Effect == eeExtendedS3M || cell.Effect == eeExtendedMOD) && (cell.EffectParameter & 0xF0) == 0x80) {
            // Fast Tracker 2 reads no coarse panning (its E8x does nothing): S8x goes in as 8xx.
            cell.Effect = eePanning;
            cell.EffectParameter = uint16_t(std::min<uint32_t>(S3MRecords::S3MStepPanning(cell.EffectParameter & 15), 255));
          }
          if (cell.VolumeCommand == evcPanning) {
            if (separate) cell.Volume = uint8_t(Separated(song, std::min<int32_t>(cell.Volume, 64), 32));
            pan = cell.Volume * 4, set = true;
          }
          if (cell.Effect == eePanning) {
            if (separate) cell.EffectParameter = uint16_t(Separated(song, cell.EffectParameter & 0xFF, 128));
            pan = cell.EffectParameter & 0xFF, set = true;
          }
          if (visit(cell, sample, pan, set)) pattern.SetzeNote(r, c, cell);
        }
    });
  };
  // The sides where each sample's notes start, and the one most start at.
  std::vector<std::vector<int32_t>> sides(static_cast<size_t>(TrackSlotCount));
  walk([&](TEnginePatternNote&, size_t sample, int32_t pan, bool set) {
    if (sample != 0 && !set) sides[sample].push_back(std::clamp(pan, 0, 255));
    return set;
  });
  separate = false;
  for (size_t number = 1; number < sides.size(); ++number) {
    std::vector<int32_t>& at = sides[number];
    if (at.empty()) continue;
    std::sort(at.begin(), at.end());
    int32_t best = at.front(), bestCount = 0;
    for (size_t i = 0; i < at.size();) {
      size_t j = i;
      while (j < at.size() && at[j] == at[i]) ++j;
      if (int32_t(j - i) > bestCount) best = at[i], bestCount = int32_t(j - i);
      i = j;
    }
    song.Samples[number]->Panning = uint16_t(best);
    song.Samples[number]->PanningActive = true;
  }
  // A note whose sample puts it elsewhere gets a panning command: 8xx where the effect slot is
  // free (256 steps), else the volume column's (16).
  walk([&](TEnginePatternNote& cell, size_t sample, int32_t pan, bool set) {
    if (sample == 0 || set || std::clamp(pan, 0, 255) == song.Samples[sample]->Panning) return set;
    if (cell.Effect == eeNone) {
      cell.Effect = eePanning;
      cell.EffectParameter = uint16_t(std::clamp(pan, 0, 255));
    } else if (cell.VolumeCommand == evcNone) {
      cell.VolumeCommand = evcPanning;
      cell.Volume = uint8_t(std::clamp((pan + 2) / 4, 0, 64));
    } else {
      ++loss.UnpannedNotes;
      return false;
    }
    return true;
  });
  song.StereoSeparation = 128;
}

// A copy of sample `source` in the first free slot; its slot, or -1 where every slot is taken.
int32_t CopySample(TEngineTrack& song, int32_t source) {
  for (int32_t slot = 1; slot < MaxSampleNumber; ++slot)
    if (!song.Samples[size_t(slot)]) {
      song.Samples[size_t(slot)] = std::make_unique<TEngineSample>(slot);
      song.Samples[size_t(slot)]->Assign(song.Samples[size_t(source)].get());
      return slot;
    }
  return -1;
}

// An XM holds one volume for each of an instrument's samples, and no instrument global volume; an
// IT's instruments that play one sample each keep their own. Each volume of a sample's instruments
// but the loudest gets a copy of the sample, which those instruments then play, so that each copy
// takes its own share of the level (HeldGlobalVolumeShare).
void KeepInstrumentVolumesInXM(TEngineTrack& song) {
  if (!song.InstrumentMode) return;
  for (int32_t number = 1; number < TrackSlotCount; ++number) {
    if (!song.Samples[size_t(number)] || song.Samples[size_t(number)]->Length == 0) continue;
    const auto plays = [&](const TEngineInstrument& instrument) {
      return std::find(instrument.NoteMapper.Samples.begin(), instrument.NoteMapper.Samples.end(), number) !=
             instrument.NoteMapper.Samples.end();
    };
    std::vector<int32_t> volumes;
    for (const auto& instrument : song.Instruments)
      if (instrument && plays(*instrument)) volumes.push_back(std::min(int32_t(instrument->GlobalVolume), 128));
    std::sort(volumes.begin(), volumes.end());
    volumes.erase(std::unique(volumes.begin(), volumes.end()), volumes.end());
    if (!volumes.empty()) volumes.pop_back();  // the loudest keeps the sample
    for (const int32_t volume : volumes) {
      const int32_t copy = CopySample(song, number);
      if (copy < 0) return;
      for (const auto& instrument : song.Instruments)
        if (instrument && std::min(int32_t(instrument->GlobalVolume), 128) == volume && plays(*instrument))
          for (uint16_t& sample : instrument->NoteMapper.Samples)
            if (sample == number) sample = uint16_t(copy);
    }
  }
}

// The largest of a sample's values, full scale 1.
float SamplePeak(const TEngineSample& sample) {
  float peak = 0;
  for (const float v : sample.GetEffectMemory()) peak = std::max(peak, std::fabs(v));
  return peak;
}

// The largest value a sample of the target's holds, full scale 1: a MOD's are 8-bit, the others
// are written 16-bit where their level changes.
double LargestValue(TEngineTrackType type) { return type == ettMOD ? 127.0 / 128.0 : 32767.0 / 32768.0; }

// An IT's sample and instrument global volumes, which MOD, S3M and XM do not hold, as a share of
// full: the sample's, times that of the instruments that play it where the song plays instruments
// (the loudest where they differ).
double HeldGlobalVolumeShare(const TEngineTrack& song, int32_t number, bool instruments) {
  const TEngineSample& sample = *song.Samples[size_t(number)];
  int32_t instrumentVolume = -1;
  for (const auto& instrument : song.Instruments) {
    if (!instrument || !instruments) continue;
    for (const uint16_t played : instrument->NoteMapper.Samples)
      if (played == number) {
        instrumentVolume = std::max(instrumentVolume, int32_t(instrument->GlobalVolume));
        break;
      }
  }
  const double share = std::min<int32_t>(sample.GlobalVolume, 64) / 64.0;
  return instrumentVolume < 0 ? share : share * std::min(instrumentVolume, 128) / 128.0;
}

// The level a file of the type mixes every song at: an XM at one, a MOD by its count of channels
// (as the MOD writer writes them); 0 for a type that holds the song's own (an S3M's master volume).
int32_t OwnMixingLevel(TEngineTrackType type, int32_t channels) {
  if (type == ettXM) return XMMixingVolume;
  if (type == ettMOD) return MODRecords::MODMixingVolume(std::clamp(channels, 1, 32));
  return 0;
}

// The gain that takes a sample of a song to the target's level: the song's level where the target
// mixes at its own, the global volume it starts at where the target holds none (a MOD), and the
// sample's share of its global volumes.
double SampleGain(const TEngineTrack& song, int32_t number, TEngineTrackType type, bool instruments, int32_t channels) {
  const int32_t own = OwnMixingLevel(type, channels);
  const double level = own > 0 ? song.MixingVolume * song.TrackerMixLevel / own : 1.0;
  const double start = type == ettMOD ? std::clamp(song.InitialGlobalVolume, 0, 256) / 256.0 : 1.0;
  return level * start * HeldGlobalVolumeShare(song, number, instruments);
}

// MOD, S3M and XM hold no sample or instrument global volume, a MOD no global volume, and a MOD and
// an XM mix at a level of their own: the song's level (where the target has its own, with the
// global volume the song starts at in a MOD) and each sample's share go into the samples' values,
// 16-bit in an S3M and an XM, as far as they stay within full scale; what is left is counted.
// `instruments`: whether the song played instruments.
void KeepLevelInSamples(TEngineTrack& song, TEngineTrackType type, bool instruments, TEngineTrack::TConversionLoss& loss) {
  for (size_t i = 0; i < song.Samples.size(); ++i) {
    auto& sample = song.Samples[i];
    if (!sample) continue;
    const double gain = SampleGain(song, int32_t(i), type, instruments, song.TrackChannelsCount);
    const double quieter = song.LevelShortfall(int32_t(i), type, instruments, song.TrackChannelsCount);
    sample->GlobalVolume = 64;
    const bool apart = gain > 0 && std::fabs(std::log10(gain)) >= 0.0025;  // 0.05 dB or more
    if (!apart || sample->Length == 0 || (sample->Bits != 8 && sample->Bits != 16) || sample->FloatingPoint) continue;
    if (sample->Bits == 8 && type != ettMOD) sample->ConvertFormat(16, sample->Channels, false);
    std::vector<float> values = sample->GetEffectMemory();
    const double held = gain / std::pow(10.0, quieter / 20);
    for (float& v : values) v = float(v * held);
    sample->FreeEffectMemory(std::move(values));
    if (quieter >= 1.0) {
      ++loss.QuieterSamples;
      loss.QuieterDecibels = std::max(loss.QuieterDecibels, quieter);
    }
  }
  for (auto& instrument : song.Instruments)
    if (instrument) instrument->GlobalVolume = 128;
  if (const int32_t own = OwnMixingLevel(type, song.TrackChannelsCount); own > 0) {
    song.MixingVolume = own;
    song.TrackerMixLevel = 1.0;
  }
  if (type == ettMOD) song.GlobalVolume = song.InitialGlobalVolume = 256;
}

// A global volume command counts in 0..128 where the song plays by Impulse Tracker's range and in
// 0..64 elsewhere (an XM's Gxx), and a global volume slide's steps are as large: a song moved from
// one to the other keeps its commands' loudness, each slide's step rounded to a whole one (a fine
// slide's step stays below 15, which would make it a slide of another kind).
int32_t ScaledSlideStep(int32_t step, bool toITRange, int32_t largest) {
  if (step == 0) return 0;
  return std::min(toITRange ? step * 2 : (step + 1) / 2, largest);
}
void KeepGlobalVolumeCommand(TEnginePatternNote& cell, bool toITRange) {
  const int32_t p = cell.EffectParameter & 0xFF;
  if (cell.Effect == eeGlobalVolume) {
    cell.EffectParameter = uint16_t(toITRange ? std::min(p * 2, 128) : (std::min(p, 128) + 1) / 2);
  } else if (cell.Effect == eeGlobalVolumeSlide && p != 0) {
    const int32_t up = p >> 4, down = p & 15;
    if (down == 15 && up != 0 && up != 15)  // fine slide up
      cell.EffectParameter = uint16_t(ScaledSlideStep(up, toITRange, 14) << 4 | 15);
    else if (up == 15 && down != 0 && down != 15)  // fine slide down
      cell.EffectParameter = uint16_t(0xF0 | ScaledSlideStep(down, toITRange, 14));
    else
      cell.EffectParameter = uint16_t(ScaledSlideStep(up, toITRange, 15) << 4 | ScaledSlideStep(down, toITRange, 15));
  }
}

// An XM starts at full global volume: a song that starts lower sets its own on its first row (Gxx,
// 0..64), where a free effect slot takes it.
void KeepInitialGlobalVolumeInXM(TEngineTrack& song) {
  if (song.InitialGlobalVolume >= 256) return;
  const int32_t first = song.PatternOrder.HolePatternOrderWert(0);
  if (first >= 0 && first < TrackSongPatterns && song.Patterns[size_t(first)]) {
    TEnginePattern& pattern = *song.Patterns[size_t(first)];
    bool set = false;
    for (int32_t c = 0; c < pattern.Channels && pattern.Rows > 0; ++c)
      set = set || pattern.HoleNote(0, c).Effect == eeGlobalVolume;
    if (!set) PutEffect(song, pattern, 0, ettXM, eeGlobalVolume, (song.InitialGlobalVolume + 2) / 4);
  }
  song.GlobalVolume = song.InitialGlobalVolume = 256;
}

// S3M, IT and the native form hold the song's mixing volume, but a tracker's own mix level beside
// it (ModPlug Tracker's, quieter the more channels a song uses) only where the reader finds it by
// the file's tag, which these writers put there only for an IT that keeps its own tag: the level
// the reader will find stays beside the mixing volume, the rest goes into it. A mono S3M is read at
// Scream Tracker's mono level again, which stays beside it.
void KeepLevelInMixingVolume(TEngineTrack& song, TEngineTrackType type) {
  if (!IsOneOf(type, {ettS3M, ettIT, ettQXT})) return;
  const double reread = type == ettS3M && !song.Stereo ? S3MRecords::S3MMonoMixLevel
                        : type == ettIT                 ? ITRecords::WrittenMixLevel(song)
                                                        : 1.0;
  if (song.TrackerMixLevel == reread) return;
  // An S3M's master volume holds 16..127, an IT's mix volume 0..128.
  const int32_t least = type == ettS3M ? 16 : 1, most = type == ettS3M ? 127 : type == ettIT ? 128 : 0xFFFF;
  song.MixingVolume =
      std::clamp(int32_t(std::lround(song.MixingVolume * song.TrackerMixLevel / reread)), least, most);
  song.TrackerMixLevel = reread;
}

// The channels Fast Tracker 2 holds.
constexpr int32_t XMFastTracker2Channels = 32;

// The channels of the song's patterns up to the last that holds a cell.
int32_t LastUsedChannel(const TEngineTrack& song) {
  int32_t used = 0;
  for (const auto& pattern : song.Patterns) {
    if (!pattern) continue;
    for (int32_t c = pattern->Channels - 1; c >= used; --c)
      for (int32_t r = 0; r < pattern->Rows; ++r)
        if (!IsEmptyPatternNote(pattern->HoleNote(r, c))) {
          used = c + 1;
          break;
        }
  }
  return used;
}

// Those in the even count Fast Tracker 2 takes (two at least).
int32_t UsedChannels(const TEngineTrack& song) { return std::max(2, (LastUsedChannel(song) + 1) / 2 * 2); }

// The channels a MOD of the song holds: those its patterns use, four at least (the tags of the
// 31-sample form name "M.K." for 4, "5CHN" .. "9CHN", "10CH" .. "32CH"). Each more channel lowers the
// level a MOD mixes at, which the samples' values make up only up to full scale. A song without a
// cell (a new one) keeps the channels it has to be edited in.
int32_t MODChannels(const TEngineTrack& song) {
  const int32_t used = LastUsedChannel(song);
  return used == 0 ? std::clamp(song.TrackChannelsCount, 1, 32) : std::clamp(used, 4, 32);
}

// "3 speeds", "1 row": a count and its noun.
// IT-style instruments become Fast Tracker 2's: what it has no place for goes, and the note map's
// transpositions move into sample copies (counted where no slot is left for a copy).
void MoveInstrumentsToXM(TEngineTrack& song, TEngineTrack::TConversionLoss& loss) {
  struct TCopy {
    int32_t Source, Transposition, Copy;
  };
  std::vector<TCopy> copies;
  for (int32_t i = 0; i < TrackSlotCount - 1; ++i) {
    TEngineInstrument* instrument = song.Instruments[i].get();
    if (instrument == nullptr) continue;
    instrument->PitchEnvelope.Clear();
    instrument->FilterCutoffEnvelope.Clear();
    instrument->FilterResonanceEnvelope.Clear();
    instrument->PanningActive = false;
    for (int kind = 0; kind < 5; ++kind) {
      TEngineEnvelope& envelope = instrument->Envelope(kind);
      envelope.Carry = false;
      envelope.Swing = 0;
      envelope.Center = 60;
      envelope.Separation = 0;
    }
    instrument->FilterCutoff &= 0x7F;
    instrument->FilterResonance &= 0x7F;
    TEngineNoteMapper& map = instrument->NoteMapper;
    for (int32_t k = 1; k <= NoteMapperNotes; ++k) {
      const int32_t m = map.Notes[k - 1];
      const int32_t s = map.Samples[k - 1];
      if (m != k && s != 0 && s < TrackSlotCount && song.Samples[s]) {
        const int32_t d = m - k;
        int32_t copy = -1;
        for (const TCopy& c : copies)
          if (c.Source == s && c.Transposition == d) copy = c.Copy;
        if (copy < 0 && (copy = CopySample(song, s)) >= 0) {
          song.Samples[copy]->FrequenzZuTranspose();
          song.Samples[copy]->Transpose += d;
          song.Samples[copy]->TransposeZuFrequenz();
          copies.push_back({s, d, copy});
        }
        if (copy >= 0) map.Samples[k - 1] = static_cast<uint16_t>(copy);
        else ++loss.LostTranspositions;
      }
      map.Notes[k - 1] = static_cast<uint8_t>(k);
    }
  }
}

// A sample-based song gets one instrument per sample (XM plays through them).
void GiveEachSampleAnInstrument(TEngineTrack& song, TEngineTrackType newType) {
  song.InstrumentMode = newType == ettXM;
  for (int32_t j = 0; j < TrackSlotCount - 1; ++j) {
    TEngineSample* sample = song.Samples[j].get();
    if (sample == nullptr) continue;
    if (!song.Instruments[j]) song.Instruments[j] = std::make_unique<TEngineInstrument>(j);
    TEngineInstrument& instrument = *song.Instruments[j];
    instrument.Clear();
    if (sample->Length > 0) instrument.SampleClear();
    instrument.Name = sample->Name;
    instrument.FileName = sample->FileName;
    instrument.FadeOut = 65535;
    instrument.NewNoteAction = 0;
    instrument.DuplicateCheckType = 0;
    instrument.DuplicateNoteAction = 0;
  }
  song.InstrumentCount = song.SampleCount;
}

std::string Counted(int32_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

using TLoss = TEngineTrack::TConversionLoss;

// Each count of what a conversion could not keep, as its clause says it: the count's noun in the
// singular and the plural, then the rest ("%.1f" takes QuieterDecibels).
struct TLossClause {
  int32_t TLoss::*Count;
  const char* One;
  const char* Many;
  const char* Said;
};
constexpr TLossClause LossClauses[] = {
    {&TLoss::LostRows, "pattern row", "pattern rows", " found no place"},
    {&TLoss::LostOrderEntries, "order entry", "order entries", " fell off the order list"},
    {&TLoss::LostTranspositions, "note of an instrument", "notes of instruments", " lost their transposition"},
    {&TLoss::RetunedSamples, "sample plays", "samples play", " out of tune, at the nearest finetune a MOD holds"},
    {&TLoss::FastSpeeds, "speed", "speeds", " above 31 written lower, with a tempo that keeps the rows as long"},
    {&TLoss::FastTempos, "tempo", "tempos", " above 255 written lower, with fewer ticks a row as long"},
    {&TLoss::SlowTempos, "tempo", "tempos", " below the lowest written higher, with more ticks a row as long"},
    {&TLoss::UnheldRowLengths, "speed or tempo", "speeds or tempos",
     " beyond what the new format holds even with other ticks a row: their rows play at another length"},
    {&TLoss::UnkeptRowLengths, "row", "rows",
     " without a free effect slot for their speed or tempo: the song plays at another length"},
    {&TLoss::AddedRows, "row", "rows",
     " added to patterns of fewer than 64, without a free effect slot for the break on their last row"},
    {&TLoss::FlowRuledApart, "pattern loop or jump", "pattern loops and jumps",
     " that the two formats' trackers play by different rules (a loop on a pattern's last row or in several "
     "channels, a jump beside a break, row delays in several channels, an S00 repeating a loop or delay): the "
     "song may play at another length"},
    {&TLoss::SplitLoops, "pattern loop", "pattern loops",
     " cut apart by the split into patterns of 64 rows: they loop back to another row"},
    {&TLoss::LostFlowCommands, "speed, tempo or jump", "speeds, tempos or jumps",
     " of a channel the new format does not play, without a free effect slot in another"},
    {&TLoss::DroppedVolumes, "volume or note-off", "volumes or note-offs",
     " dropped for the speed, tempo or jump beside it, a MOD cell holding one command"},
    {&TLoss::UnpannedNotes, "note starts", "notes start",
     " at its sample's side, their cells without room for the panning the song plays them at"},
    {&TLoss::NotesBeyondRange, "note", "notes",
     " of samples tuned by a relative note moved beyond a MOD's six octaves: they play octaves from where they were"},
    {&TLoss::QuieterSamples, "sample plays", "samples play",
     " up to %.1f dB quieter: the new format mixes at a level of its own, and their values reach full scale before "
     "the song's"},
    {&TLoss::UnkeptCommands, "command", "commands",
     " the new format reads otherwise and cannot hold as the song plays them (a volume slide by 15 every tick, a fine "
     "volume slide beside a vibrato or tone portamento, a tremor of more than 15 ticks)"},
};

}  // namespace

bool TEngineTrack::TConversionLoss::Any() const {
  return std::any_of(std::begin(LossClauses), std::end(LossClauses),
                     [this](const TLossClause& clause) { return this->*clause.Count != 0; });
}

std::string TEngineTrack::TConversionLoss::Text() const {
  std::string text;
  for (const TLossClause& clause : LossClauses) {
    const int32_t count = this->*clause.Count;
    if (count == 0) continue;
    char said[400];
    std::snprintf(said, sizeof said, clause.Said, QuieterDecibels);
    text += (text.empty() ? "" : "; ") + Counted(count, clause.One, clause.Many) + said;
  }
  return text;
}

bool TEngineTrack::MODTunesByBaseFrequency(TEngineTrackType type) {
  return IsOneOf(type, {ettS3M, ettIT, ettMT2, ettQXT, ettZMM, ettSTM, ett669});
}

double TEngineTrack::MODRetuning(uint32_t baseFrequency) {
  if (baseFrequency == 0) return 0;
  return 12 * std::log2(MODPlayedRate(MODFinetuneOf(baseFrequency)) / baseFrequency);
}

std::vector<TEngineTrack::TMODRate> TEngineTrack::MODRates(bool foldsInstruments) const {
  std::vector<TMODRate> rates(Samples.size());
  std::vector<int32_t> lowest(Samples.size(), INT32_MAX), highest(Samples.size(), INT32_MIN);
  ForEachSampleCell(*this, foldsInstruments,
                    [&](int32_t, int32_t, int32_t, const TEnginePatternNote&, int32_t sample, int32_t note, int32_t) {
                      if (sample == 0) return;
                      lowest[size_t(sample)] = std::min(lowest[size_t(sample)], note);
                      highest[size_t(sample)] = std::max(highest[size_t(sample)], note);
                    });
  const double slowest = MODPlayedRate(0), fastest = MODPlayedRate(15);
  for (size_t i = 0; i < Samples.size(); ++i) {
    const TEngineSample* sample = Samples[i].get();
    if (sample == nullptr || sample->Length == 0 || sample->BaseFrequency == 0) continue;
    const double rate = sample->BaseFrequency;
    if (std::log2(rate / fastest) <= HalfFinetuneStep && std::log2(slowest / rate) <= HalfFinetuneStep) continue;
    // Each octave the notes may move by: the rate left, onto the slowest finetune that reaches it
    // (nothing lost), else the fastest (the sample shortened, its highest highs lost).
    TMODRate best;
    best.Kept = false;
    for (int32_t octaves = -10; octaves <= 10; ++octaves) {
      const bool fits = octaves == 0 || lowest[i] > highest[i] ||
                        (lowest[i] + 12 * octaves >= ProTrackerLowestNote && highest[i] + 12 * octaves <= ProTrackerHighestNote);
      if (!fits) continue;
      const double left = rate / std::exp2(octaves);
      size_t n = 0;
      while (n < 15 && MODPlayedRate(n) < left) ++n;
      const double ratio = MODPlayedRate(n) / left;
      if (!HeldLength(sample->Length, ratio)) continue;
      if (!best.Kept || std::fabs(std::log(ratio)) < std::fabs(std::log(best.Ratio)) - 1e-9)
        best = {octaves, ratio, int32_t(n) - 8, true};
    }
    if (!best.Kept) best.FineTune = int32_t(MODFinetuneOf(sample->BaseFrequency)) - 8;
    // A loop's length sets the pitch: it becomes whole words (what a MOD writes), the finetune the
    // one that plays those words nearest the sample's pitch.
    if (best.Kept && MODLoops(*sample)) {
      const double loop = sample->LoopEnd - sample->LoopStart, wanted = rate / std::exp2(best.Octaves);
      const int64_t words = std::llround(loop * best.Ratio / 2);
      double nearest = INFINITY;
      for (int64_t w = std::max<int64_t>(1, words - 2); w <= words + 2; ++w)
        for (size_t n = 0; n < 16; ++n) {
          const double ratio = 2.0 * double(w) / loop, off = std::fabs(std::log(MODPlayedRate(n) / (wanted * ratio)));
          if (off < nearest && HeldLength(sample->Length, ratio))
            nearest = off, best.Ratio = ratio, best.FineTune = int32_t(n) - 8;
        }
    }
    rates[i] = best;
  }
  return rates;
}

int32_t TEngineTrack::PlayedChannelPanning(int32_t channel) const {
  const TEngineChannelSettings& settings = ChannelSettings[size_t(channel)];
  if (!Stereo || settings.Surround) return 128;
  return Separated(*this, int32_t(std::min<uint32_t>(settings.Panning, 256)), 128);
}

int32_t TEngineTrack::FlowRuledApartIn(TEngineTrackType type) const { return FlowRuledApart(*this, type); }

int32_t TEngineTrack::ChannelsIn(TEngineTrackType type) const {
  return type == ettMOD ? MODChannels(*this) : TrackChannelsCount;
}

int32_t TEngineTrack::LoopsSplitIn(TEngineTrackType type) const {
  return type == ettMOD || type == ettS3M ? LoopsToSplit(*this) : 0;
}

double TEngineTrack::LevelShortfall(int32_t number, TEngineTrackType type, bool instruments, int32_t channels) const {
  const TEngineSample* sample = Samples[size_t(number)].get();
  if (sample == nullptr) return 0.0;
  const double peak = SamplePeak(*sample) * SampleGain(*this, number, type, instruments, channels);
  return peak > LargestValue(type) ? 20 * std::log10(peak / LargestValue(type)) : 0.0;
}

TEngineTrack::TConversionLoss TEngineTrack::ConvertToType(TEngineTrackType newType) {
  TConversionLoss loss;
  SaveKeepsFileName = newType == TrackType;
  if (newType >= ettMOD && newType <= ettZMM) loss = ChangeType(newType);
  UpdateType();
  return loss;
}

void TEngineTrack::ForEachCell(const std::function<void(TEnginePatternNote&)>& visit) {
  for (int32_t p = 0; p < TrackSongPatterns; ++p) {
    TEnginePattern* pattern = Patterns[p].get();
    if (pattern == nullptr || pattern->Rows <= 0 || pattern->Channels <= 0) continue;
    for (int32_t r = 0; r < pattern->Rows; ++r)
      for (int32_t c = 0; c < pattern->Channels; ++c) {
        TEnginePatternNote cell = pattern->HoleNote(r, c);
        visit(cell);
        pattern->SetzeNote(r, c, cell);
      }
  }
}

void TEngineTrack::ConvertCellEffects(TEnginePatternNote& cell, TEngineTrackType type) {
  switch (type) {
    case ettMOD:
    case ettXM:
    case ettMT2: {
      const bool volumeColumn = type != ettMOD;
      KonvertiereMODEffektFuersSpeichern(cell, volumeColumn);
      KonvertiereMODEffekt(cell, volumeColumn);
      break;
    }
    case ettS3M:
    case ettIT:
    case ettZMM: {
      const bool itStyle = type != ettS3M;
      KonvertiereS3MEffektFuersSpeichern(cell, itStyle);
      KonvertiereS3MEffekt(cell, itStyle);
      break;
    }
    default:
      break;
  }
}

void TEngineTrack::ConvertNote(TEnginePatternNote& cell) {
  ConvertCellEffects(cell, TrackType);
  FoldSpecialNote(cell, TrackType, false);
}

void TEngineTrack::ConvertPattern(TEnginePattern& pattern) {
  for (int32_t r = 0; r < pattern.Rows; ++r)
    for (int32_t c = 0; c < pattern.Channels; ++c) {
      TEnginePatternNote cell = pattern.HoleNote(r, c);
      ConvertNote(cell);
      pattern.SetzeNote(r, c, cell);
    }
}

void TEngineTrack::ConvertRowsPerBeatTempo(TEngineTrackType newType) {
  const int64_t r = InitialTempoRowsPerBeat;
  const int64_t s = InitialSpeed;
  if (r == 0 || s == 0 || newType == ettMT2 || newType == ettQXT) return;
  const bool wideSpeed = newType == ettXM || newType == ettIT;
  const int32_t speedLimit = wideSpeed ? 32 : 31;
  int32_t b = static_cast<int32_t>(ClampInt(static_cast<int64_t>(InitialBPM) * s * r / 24, INT32_MIN, INT32_MAX));
  int32_t fraction = InitialBPMFraction;
  ClampBPM(b, fraction);
  if (fraction >= 32768) ++b;
  fraction = 0;
  ClampBPM(b, fraction);
  if ((b < 1 || b > 255) && 24 % r == 0) {
    const int64_t s0 = s;
    InitialSpeed = static_cast<int32_t>(24 / r);
    ForEachCell([&](TEnginePatternNote& cell) {
      const int64_t p = cell.EffectParameter;
      auto speedOf = [&]() -> int32_t {
        const int32_t v = static_cast<uint16_t>(InitialSpeed * s0 * 24 / (p * r));
        return v == 0 ? 1 : v;
      };
      if (cell.Effect == eeSpeed && p != 0) {
        cell.EffectParameter = static_cast<uint16_t>(speedOf());
      } else if (cell.Effect == eeSpeedTempo && p != 0 && p <= speedLimit) {
        int32_t v = speedOf(), f = 0;
        ClampBPM(v, f);
        if (v == 0) v = 1;
        if (v > speedLimit) v = speedLimit;
        cell.EffectParameter = static_cast<uint16_t>(v);
      } else if (cell.Effect == eeBPM && newType != ettZMM) {
        int32_t v = ClampInt(p, 1, 255), f = 0;
        ClampBPM(v, f);
        cell.Effect = eeTempo;
        cell.EffectParameter = static_cast<uint16_t>(v);
      }
    });
  } else {
    InitialBPM = ClampInt(b, 1, 255);
    InitialBPMFraction = 0;
    ForEachCell([&](TEnginePatternNote& cell) {
      const int64_t scaled = s * cell.EffectParameter * r / 24;
      int32_t f = 0;
      if (cell.Effect == eeTempo) {
        int32_t v = ClampInt(scaled, 1, 255);
        ClampBPM(v, f);
        cell.EffectParameter = static_cast<uint16_t>(v);
      } else if (cell.Effect == eeSpeedTempo && cell.EffectParameter > speedLimit) {
        int32_t v = ClampInt(scaled, INT32_MIN, INT32_MAX);
        ClampBPM(v, f);
        v = std::max(v, speedLimit + 1);
        v = std::min(v, 255);
        cell.EffectParameter = static_cast<uint16_t>(v);
      } else if (cell.Effect == eeBPM && newType != ettZMM) {
        int32_t v = ClampInt(scaled, 1, 255);
        ClampBPM(v, f);
        cell.Effect = eeTempo;
        cell.EffectParameter = static_cast<uint16_t>(v);
      }
    });
  }
  InitialTempoRowsPerBeat = 0;
}

TEngineTrack::TConversionLoss TEngineTrack::ChangeType(TEngineTrackType newType) {
  ConversionLoss = TConversionLoss();
  if (newType < ettMOD || newType > ettZMM) return ConversionLoss;
  // The rules every step below follows, decided before anything changes.
  const TConversionPlan plan = PlanConversion(newType);
  const TEngineTrackType oldType = TrackType;
  const bool hadInstruments = InstrumentMode;  // 1

  // 2, 6: sample formats the target can hold.
  for (size_t i = 1; i < Samples.size(); ++i) {
    TEngineSample* sample = Samples[i].get();
    if (sample == nullptr || plan.SampleFormats[i] == TConversionPlan::TSampleFormat::Kept) continue;
    SampleReset(sample);
    if (plan.SampleFormats[i] == TConversionPlan::TSampleFormat::EightBitMono) sample->ConvertFormat(8, 1, false);
    else sample->ConvertFormat(16, std::min<int32_t>(std::max<int32_t>(sample->Channels, 1), 2), false);
  }

  // 3: two-operator FM voices for S3M.
  if (newType == ettS3M)
    for (int32_t i = 0; i < TrackSlotCount - 1; ++i) {
      TEngineInstrument* instrument = Instruments[i].get();
      if (instrument == nullptr) continue;
      instrument->OPL3Data2 = TEngineInstrumentOPL3Data();
      if (instrument->OPL3VoiceMode == 1) instrument->OPL3VoiceMode = 0;
      instrument->OPL3LeftOutput = true;
      instrument->OPL3RightOutput = true;
      if (instrument->OPL3VoiceNumber > 8) instrument->OPL3VoiceNumber = 0;
      instrument->OPL3Data.Registers[8] &= 3;
      instrument->OPL3Data.Registers[9] &= 3;
    }

  ConvertRowsPerBeatTempo(newType);  // 4
  // The speed and tempo the song starts with, the tempo to the nearest whole one.
  const TPlayedFlow start{InitialSpeed, InitialBPM + InitialBPMFraction / 65536.0};
  if (newType != ettMT2 && newType != ettQXT) InitialBPMFraction = 0;  // 5

  if (plan.DropsGraph) ModularManager->FreeAndClear();  // 7

  ConversionLoss.FlowRuledApart += plan.FlowRuledApart;
  // 8: 64-row patterns. Rows that find no place are counted, never dropped unseen. A pattern of
  // fewer rows keeps its end (a pattern break, placed below once the cells are the target's).
  std::vector<std::pair<int32_t, int32_t>> shortPatterns;
  if (plan.SplitsPatterns) {
    ConversionLoss.SplitLoops += plan.SplitLoops;
    for (int32_t position = 0; position <= 255; ++position) SplitPattern(position, 64, &shortPatterns);
    // Patterns of the order list had their rows beyond 64 moved (what found no place is counted
    // by SplitPattern); the rows of patterns outside it are cut here.
    TEnginePatternOrderVerwendung used{};
    PatternOrder.HoleVerwendete(used);
    for (int32_t p = 0; p < TrackSongPatterns; ++p) {
      TEnginePattern* pattern = Patterns[p].get();
      if (pattern == nullptr || pattern->Rows <= 0 || pattern->Channels <= 0) continue;
      for (int32_t r = 64; r < pattern->Rows && !used[p]; ++r)
        for (int32_t c = 0; c < pattern->Channels; ++c)
          if (!IsEmptyPatternNote(pattern->HoleNote(r, c))) {
            ++ConversionLoss.LostRows;
            break;
          }
      if (used[p] && pattern->Rows < 64) shortPatterns.emplace_back(p, pattern->Rows);
      pattern->Vergroessern(64, TrackChannelsCount);
    }
  }
  DropSkipMarkers(*this, newType);
  KeepRowLengths(*this, newType, start, ConversionLoss);
  KeepFlowCommands(*this, newType, ConversionLoss);  // beside the volume column's volumes

  KeepEffectReadings(newType);
  // 9: every cell through the target's converters, then the special notes.
  ForEachCell([&](TEnginePatternNote& cell) {
    ConvertCellEffects(cell, newType);
    if (cell.Effect == eeTempo && newType != ettMT2 && newType != ettQXT) {
      int32_t v = cell.EffectParameter, f = 0;
      ClampBPM(v, f);
      cell.EffectParameter = static_cast<uint16_t>(v);
    }
    FoldSpecialNote(cell, newType, true);
  });
  KeepFlowCommands(*this, newType, ConversionLoss);  // beside the volume 0 of a note-off
  EndShortPatterns(*this, newType, shortPatterns, ConversionLoss);

  // 10, 11
  for (int32_t i = 0; i < TrackSlotCount - 1; ++i) {
    if ((newType == ettS3M || newType == ettIT) && Samples[i] && Samples[i]->VibratoWaveform == 2)
      Samples[i]->VibratoWaveform = 3;
    if (newType != ettQXT && Instruments[i])
      for (int kind = 0; kind < 5; ++kind) Instruments[i]->Envelope(kind).Interpolation = EnvelopeKindLinear;
  }

  // 12: song flags.
  if (newType == ettMOD) InstrumentMode = false;
  if (plan.DropsLinearSlides) LinearSlides = false;
  if (IsOneOf(newType, {ettXM, ettIT, ettQXT})) AmigaLimits = false;
  if (!IsOneOf(newType, {ettIT, ettQXT})) {
    OldEffects = false;
    CompatibleMode = false;
    OriginalImpulseTrackerFilter = false;
  }
  if (!IsOneOf(newType, {ettXM, ettIT, ettMT2, ettQXT})) ExtendedFilterRange = false;
  if (newType == ettMOD || newType == ettXM) CompatibleMode = true;
  if (!IsOneOf(newType, {ettS3M, ettQXT})) FastVolumeSlides = false;
  if (newType == ettMOD) {
    InitialSpeed = 6;
    InitialBPM = 125;
    InitialBPMFraction = 0;
  }
  KeepLevelInMixingVolume(*this, newType);
  if (oldType == newType) return ConversionLoss;  // 13
  SaveKeepsFileName = false;  // 14

  // 15: instruments folded into the cells for the sample-only formats.
  if (plan.FoldsInstruments) ForEachCell([this](TEnginePatternNote& cell) { FoldInstrument(*this, cell); });

  // 16: finetunes and base frequencies.
  // A sample beyond them plays at its pitch: its notes moved by octaves and its values resampled
  // (the cells name samples since step 15); where no plan holds it, it takes the nearest finetune
  // (what a MOD file can store) and the retuning is reported.
  if (!plan.MODRates.empty()) {
    const std::vector<TMODRate>& rates = plan.MODRates;
    ForEachSampleCell(*this, false, [&](int32_t p, int32_t r, int32_t c, TEnginePatternNote cell, int32_t sample,
                                        int32_t, int32_t playing) {
      const TEnginePatternNote before = cell;
      if (sample != 0 && rates[size_t(sample)].Octaves != 0) cell.Note = uint8_t(cell.Note + 12 * rates[size_t(sample)].Octaves);
      if (playing != 0 && rates[size_t(playing)].Ratio != 1.0) ScaleForResampling(cell, rates[size_t(playing)].Ratio);
      if (!(cell == before)) Patterns[size_t(p)]->SetzeNote(r, c, cell);
    });
    for (int32_t i = 0; i < TrackSlotCount - 1; ++i) {
      TEngineSample* sample = Samples[i].get();
      if (sample == nullptr) continue;
      const TMODRate& rate = rates[size_t(i)];
      int32_t fineTune = int32_t(MODFinetuneOf(sample->BaseFrequency)) - 8;
      if (rate.Kept && rate.Changed()) {
        SampleReset(sample);
        if (rate.Ratio != 1.0) ResampleForMOD(*sample, rate.Ratio);
        fineTune = rate.FineTune;
      }
      sample->FineTune = fineTune * 16;
      sample->Transpose = 0;
      sample->TransposeZuFrequenz();
    }
    ConversionLoss.RetunedSamples += plan.RetunedSamples;
  }
  // An XM's samples are tuned by relative note and finetune, not by a base frequency (the types
  // above, MT2 among them, are moved onto the MOD's finetunes by their rates).
  if (oldType == ettXM && newType == ettMOD) KeepTuningInMOD(*this, ConversionLoss);
  if (IsOneOf(oldType, {ettS3M, ettIT, ettMT2, ettQXT, ettZMM, ettSTM, ett669}) && newType == ettXM)
    for (int32_t i = 0; i < TrackSlotCount - 1; ++i)
      if (Samples[i]) {
        Samples[i]->FrequenzZuTranspose();
        Samples[i]->TransposeZuFrequenz();
      }

  // A song played at the Amiga's clock (a MOD plays its C-2 at 8,287 Hz in PAL, not at the 8,363 Hz
  // of its finetune's base frequency) keeps its pitch in a type that plays the middle C at the
  // sample's base frequency: the rate each sample's middle C plays at, taken while the song plays
  // by its own type's rules, becomes the base frequency where the new type's rules leave the clock.
  std::vector<uint32_t> amigaRates(Samples.size(), 0);
  if (plan.LeavesAmigaClock)
    for (size_t i = 0; i < Samples.size(); ++i)
      if (const TEngineSample* sample = Samples[i].get(); sample != nullptr && sample->Length > 0)
        amigaRates[i] = PeriodeZuFrequenz(NoteZuPeriode(MiddleNote, sample->FineTune, sample->BaseFrequency),
                                          sample->BaseFrequency, 0);

  // 17, 18: sample panning.
  for (int32_t i = 0; i < TrackSlotCount - 1; ++i) {
    TEngineSample* sample = Samples[i].get();
    if (sample == nullptr) continue;
    if ((oldType == ettXM || oldType == ettMT2) && (newType == ettIT || newType == ettQXT)) sample->PanningActive = true;
    if ((oldType == ettIT || oldType == ettQXT) && (newType == ettXM || newType == ettMT2) && !sample->PanningActive)
      sample->Panning = 128;
  }

  if (newType == ettMOD) SetTrackChannels(MODChannels(*this));
  if (newType == ettMOD || newType == ettS3M) KeepLevelInSamples(*this, newType, hadInstruments, ConversionLoss);

  // A song of more channels than Fast Tracker 2 holds (an IT's 64) keeps those it uses.
  if (newType == ettXM && TrackChannelsCount > XMFastTracker2Channels)
    SetTrackChannels(std::min(TrackChannelsCount, UsedChannels(*this)));

  // The stereo and the level the song plays at, where the target holds them.
  if (newType == ettS3M || newType == ettIT) KeepChannelPanning(*this);
  // An S3M holds a channel's panning in 16 steps: each channel goes to the step its file will hold
  // (a channel left at 64 or 192 would be written as its side, which players put elsewhere).
  if (newType == ettS3M)
    for (TEngineChannelSettings& settings : ChannelSettings)
      settings.Panning = S3MRecords::S3MStepPanning(S3MRecords::S3MPanningStep(std::min<uint32_t>(settings.Panning, 256)));
  if (newType == ettXM) {
    if (IsOneOf(oldType, {ettIT, ettQXT, ettZMM})) KeepInstrumentVolumesInXM(*this);
    KeepStereoInXM(*this, ConversionLoss);
    KeepLevelInSamples(*this, newType, hadInstruments, ConversionLoss);
  }

  // 19: IT-style instruments to XM; note-map transpositions move into sample copies.
  if (IsOneOf(oldType, {ettIT, ettQXT, ettZMM}) && newType == ettXM) MoveInstrumentsToXM(*this, ConversionLoss);

  // Fast Tracker 2 holds a loudness envelope at its last point until the key-off and fades the note
  // out from the key-off on; Impulse Tracker fades a note out where such an envelope ends, and from
  // the key-off only under an envelope with a loop. A loop on the last point holds the envelope
  // there, as Fast Tracker 2 does, and starts the fade-out at the key-off.
  if ((oldType == ettXM || oldType == ettMT2) && newType == ettIT)
    for (const auto& instrument : Instruments) {
      if (!instrument) continue;
      TEngineEnvelope& envelope = instrument->VolumeEnvelope;
      if (!envelope.Active || envelope.Loop || envelope.UsablePoints() == 0) continue;
      envelope.Loop = true;
      envelope.LoopStart = envelope.LoopEnd = uint16_t(envelope.UsablePoints() - 1);
    }

  // 20: sample-based songs get one instrument per sample.
  if (!hadInstruments && (oldType == ettMOD || oldType == ettS3M || (oldType >= ettMTM && oldType <= ettAMF0)) &&
      IsOneOf(newType, {ettXM, ettIT, ettMT2, ettQXT, ettZMM}))
    GiveEachSampleAnInstrument(*this, newType);

  // 21: per-type settings.
  const TTypeSettings& settings = TypeSettings[newType - ettMOD];
  MinimalPeriod = settings.MinimalPeriod;
  MaximalPeriod = settings.MaximalPeriod;
  if (settings.EffectLetterSet != KeepNativeLetterSet)
    EffectLetterSet = TEngineEffectLetterSet(settings.EffectLetterSet);
  else if (EffectLetterSet != eelsQXTCompact && EffectLetterSet != eelsQXT)
    EffectLetterSet = eelsQXT;
  if (settings.MaximalBPM != 0) {
    MinimalBPM = 1;
    MaximalBPM = settings.MaximalBPM;
    MinimalBPMFraction = 0;
    MaximalBPMFraction = 0;
  }
  if (newType == ettS3M)
    for (auto& instrument : Instruments)
      if (instrument) instrument->FadeOut = 0;

  // 22
  const bool itGlobalVolumeRange = PlayBehaviour.GetITGlobalVolumeRange();
  ChangePlayBehaviourType(oldType, newType);
  if (const bool toITRange = PlayBehaviour.GetITGlobalVolumeRange(); toITRange != itGlobalVolumeRange)
    ForEachCell([toITRange](TEnginePatternNote& cell) { KeepGlobalVolumeCommand(cell, toITRange); });
  // After the commands' range is the target's: the first row's Gxx is written in it.
  if (newType == ettXM) KeepInitialGlobalVolumeInXM(*this);
  for (size_t i = 0; i < Samples.size(); ++i)
    if (amigaRates[i] != 0) {
      Samples[i]->BaseFrequency = amigaRates[i];
      Samples[i]->FrequenzZuTranspose();
    }
  // Without Scream Tracker 2's tempo a speed command is the speed alone: its fine tempo goes.
  if (plan.LeavesST2Tempo)
    ForEachCell([](TEnginePatternNote& cell) {
      if (cell.Effect == eeSpeed) cell.EffectParameter &= 0xFF;
    });
  TrackType = newType;
  UpdateType();
  return ConversionLoss;
}

void TEngineTrack::UpdateType() {
  if (TrackType != ettQXT) {
    ResetOptions(TTrackOptionGroup::Song);
    ClearFMInstrumentData();
    for (auto& instrument : Instruments) {
      if (!instrument) continue;
      instrument->OPL3MacroSteps = TEngineInstrumentOPL3MacroStepArray();
      instrument->OPL3MacroLength = 0;
      instrument->OPL3MacroLoopBegin = 0;
      instrument->OPL3MacroLoopLength = 0;
      instrument->OPL3MacroKeyOffStep = 0;
      instrument->OPL3ArpeggioTable = 0;
      instrument->OPL3VibratoTable = 0;
    }
    PanningLaw = 0;
  }
  for (const TEngineChannelArray* channels : {&TrackChannels, &NNAChannels, &DrumChannels, &UserChannels})
    for (const auto& channel : *channels) channel->TrackType = TrackType;
}
