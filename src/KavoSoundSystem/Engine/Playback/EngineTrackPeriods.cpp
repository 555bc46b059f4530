// Periods and frequencies: pitch is carried as a period whose unit follows the song's pitch scale
// (Scream Tracker, Fast Tracker 2 or Amiga); these routines turn notes into periods, periods back
// into notes and periods into playback frequencies.

#include <algorithm>
#include <cmath>
#include <limits>

#include "Engine/EngineFunctions.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Playback/EngineTrackPlayTables.h"

namespace {

enum : uint8_t { PitchScaleScreamTracker = 0, PitchScaleFastTracker2 = 1, PitchScaleAmiga = 2 };

std::array<uint32_t, 256> BuildSlideTable(int sign) {
  std::array<uint32_t, 256> table{};
  for (int i = 0; i < 256; ++i)
    table[i] = static_cast<uint32_t>(std::floor(65536.0L * std::exp2(static_cast<long double>(sign * i) / 192.0L)));
  return table;
}

int32_t HoldPeriod(int64_t period) { return static_cast<int32_t>(std::clamp<int64_t>(period, 0, PeriodCeiling)); }

}  // namespace

const std::array<uint32_t, 256>& LinearSlideUpTabelle() {
  static const std::array<uint32_t, 256> table = BuildSlideTable(1);
  return table;
}

const std::array<uint32_t, 256>& LinearSlideDownTabelle() {
  static const std::array<uint32_t, 256> table = BuildSlideTable(-1);
  return table;
}

int32_t TEngineTrack::NoteZuPeriode(int32_t note, int32_t finetune, uint32_t baseFrequency) const {
  if (note <= 0 || note > 240) return 0;
  const int32_t index = note - 1;
  const int32_t octave = index / 12;
  const int32_t semitone = index % 12;
  switch (PlayBehaviour.PitchScale) {
    case PitchScaleFastTracker2: {
      const int32_t n = std::max(note, 13) - 13;
      if (LinearSlides) return HoldPeriod(std::max<int64_t>(int64_t{120 - n} * 64 - finetune / 2, 1));
      const int32_t fine = finetune / 16;
      const int32_t i = std::clamp((n % 12) * 8 + fine + 8, 0, 103);
      const int32_t j = std::clamp((n % 12) * 8 + (finetune < 0 ? fine - 1 : fine + 1) + 8, 0, 103);
      const int64_t a = XMPeriodeTabelle[i];
      const int64_t b = XMPeriodeTabelle[j];
      const int64_t f = (finetune < 0 ? -int64_t{finetune} : int64_t{finetune}) & 15;
      return HoldPeriod(((a * (16 - f) + b * f) * 2) >> (n / 12));
    }
    case PitchScaleAmiga: {
      const int32_t m = EngineFunctions::XM2MODFinetune(finetune);
      if (m == 0 && index >= 36 && index <= 107) return HoldPeriod(int64_t{ProTrackerPeriodTabelle[index - 36]} * 4);
      const int32_t row = std::clamp(m, 0, 15);
      return HoldPeriod((int64_t{ProTrackerTunedPeriods[row][semitone]} * 32) >> octave);
    }
    default: {
      if (LinearSlides) return HoldPeriod((int64_t{FreqS3MTabelle[semitone]} * 32) >> octave);
      const uint32_t c = baseFrequency == 0 ? 8363u : baseFrequency;
      const uint32_t divisor = octave < 32 ? c << octave : 0u;  // the shift is done in 32 bits
      if (divisor == 0) return PeriodCeiling;
      return HoldPeriod(static_cast<int64_t>((uint64_t{FreqS3MTabelle[semitone]} * 32 * 8363) / divisor));
    }
  }
}

int32_t TEngineTrack::PeriodeZuNote(int32_t period) const {
  if (period <= 0) return 0;
  if (PlayBehaviour.PitchScale == PitchScaleAmiga) {
    const int32_t p = period / 4;
    for (int32_t i = 0; i < static_cast<int32_t>(ProTrackerPeriodTabelle.size()); ++i) {
      const int32_t entry = ProTrackerPeriodTabelle[i];
      if (entry > p) continue;
      const int32_t before = i == 0 ? 65535 : ProTrackerPeriodTabelle[i - 1];
      return (before - p) < (p - entry) ? i + 36 : i + 37;
    }
    return 108;
  }
  for (int32_t note = 1; note <= 119; ++note) {
    const int32_t candidate = NoteZuPeriode(note, 0, 0);
    if (candidate > 0 && candidate <= period) return note;
  }
  return 120;
}

uint32_t TEngineTrack::PeriodeZuFrequenz(int32_t period, uint32_t baseFrequency, int32_t fraction) const {
  if (period <= 0) return 0;
  static constexpr uint64_t Largest = std::numeric_limits<uint32_t>::max();
  auto saturate = [](uint64_t value) { return static_cast<uint32_t>(std::min(value, Largest)); };
  if (PlayBehaviour.GetAmigaFrequencyClock()) {
    const uint64_t divisor = uint64_t(period) * 10;
    if (TrackRegion == etrPAL) return saturate(141875784ull / divisor);
    if (TrackRegion == etrNTSC) return saturate(143181810ull / divisor);
    return 0;
  }
  if (PlayBehaviour.PitchScale == PitchScaleFastTracker2) {
    if (LinearSlides) {
      const double frequency = std::nearbyint(8363.0 * std::exp2((4608.0 - period) / 768.0));
      return frequency >= static_cast<double>(Largest) ? static_cast<uint32_t>(Largest)
                                                       : static_cast<uint32_t>(frequency);
    }
    return saturate(14317456ull / uint64_t(period));
  }
  if (PlayBehaviour.GetITNoteFrequencies()) return ImpulseTrackerFrequency(period, baseFrequency, fraction);
  const uint64_t d = uint64_t(period) * 256 + static_cast<uint64_t>(std::clamp(fraction, 0, 255));
  if (LinearSlides) {
    const uint64_t c = baseFrequency == 0 ? 8363u : baseFrequency;
    return saturate(c * 438272u / d);
  }
  return saturate(3665268736ull / d);
}

// Impulse Tracker plays a note at the base frequency times 2^((note - 61) / 12), in whole hertz
// (libopenmpt truncates it), where Scream Tracker's rounded periods put a note up to 4 cents off
// it. The period keeps its Scream Tracker unit, in which every slide, vibrato and limit works: the
// notes' periods are the fixed points of the mapping (each sounds at its frequency), and a period
// between two of them sounds at the note number it reaches on a logarithmic line between them, so
// slides stay smooth. Beyond the first or the last note the frequency follows the period's ratio
// to that note's (the top octave's periods are rounded too coarsely to carry a line further).
uint32_t TEngineTrack::ImpulseTrackerFrequency(int32_t period, uint32_t baseFrequency, int32_t fraction) const {
  constexpr int32_t MiddleC = 60;  // the index of note 61, which sounds at the base frequency
  const uint32_t c = baseFrequency == 0 ? 8363u : baseFrequency;
  const TImpulseTrackerPitch pitch = ImpulseTrackerPitch(int64_t{period} * 256 + std::clamp(fraction, 0, 255), c);
  long double frequency = 0;
  if (pitch.Semitones == 0) {
    // A note's own period: the octave as an exact power of two, so that a C of a base frequency
    // divisible by it is a whole number of hertz.
    const int32_t octave = (pitch.Index / 12) - MiddleC / 12;
    frequency =
        std::ldexp(static_cast<long double>(c) * std::exp2(static_cast<long double>(pitch.Index % 12) / 12), octave);
  } else {
    frequency = static_cast<long double>(c) * std::exp2((pitch.Index + pitch.Semitones - MiddleC) / 12);
  }
  constexpr long double Largest = std::numeric_limits<uint32_t>::max();
  return frequency >= Largest ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(frequency);
}

TEngineTrack::TImpulseTrackerPitch TEngineTrack::ImpulseTrackerPitch(int64_t finePeriod, uint32_t baseFrequency) const {
  const long double p = static_cast<long double>(finePeriod) / 256;
  auto periodOf = [&](int32_t index) {
    return static_cast<long double>(NoteZuPeriode(index + 1, 0, baseFrequency));
  };
  // The highest note index whose period is at least p (the periods fall as the notes rise), kept
  // where a pair of notes follows it.
  int32_t low = 0, high = ImpulseTrackerNotes - 1;
  while (low < high) {
    const int32_t middle = (low + high + 1) / 2;
    if (periodOf(middle) >= p) low = middle;
    else high = middle - 1;
  }
  const int32_t index = std::min(low, ImpulseTrackerNotes - 2);
  const long double above = periodOf(index), below = periodOf(index + 1);
  if (p == above || p <= 0) return {index, 0};
  // Two notes of one period (a high base frequency without linear slides rounds them together)
  // leave the period's own ratio too.
  const bool between = p < above && p > below && below > 0;
  const long double semitones = between ? std::log(above / p) / std::log(above / below)
                                : p > below ? 12 * std::log2(above / p)
                                            : 1 + 12 * std::log2(below / p);
  return {index, semitones};
}

int64_t TEngineTrack::ImpulseTrackerFinePeriod(long double pitch, uint32_t baseFrequency) const {
  auto periodOf = [&](int32_t index) {
    return static_cast<long double>(NoteZuPeriode(index + 1, 0, baseFrequency));
  };
  long double p = 0;
  if (pitch < 0) {
    p = periodOf(0) * std::exp2(-pitch / 12);
  } else if (pitch > ImpulseTrackerNotes - 1) {
    p = periodOf(ImpulseTrackerNotes - 1) * std::exp2(-(pitch - (ImpulseTrackerNotes - 1)) / 12);
  } else {
    const int32_t index = std::min(static_cast<int32_t>(pitch), ImpulseTrackerNotes - 2);
    const long double above = periodOf(index), below = periodOf(index + 1);
    p = above > 0 && below > 0 ? above * std::pow(below / above, pitch - index) : above;
  }
  constexpr long double Largest = static_cast<long double>(PeriodCeiling) * 256;
  return static_cast<int64_t>(std::llround(std::clamp(p * 256, 1.0L, Largest)));
}

bool TEngineTrack::SlidesInPitch(const TEngineChannel& channel) const {
  return LinearSlides && PlayBehaviour.PitchScale != PitchScaleFastTracker2 && PlayBehaviour.GetITNoteFrequencies() &&
         !PlayBehaviour.GetAmigaFrequencyClock() && !channel.IsOPL3Voice;
}

int64_t TEngineTrack::MovedInPitch(int64_t finePeriod, long double semitones, uint32_t baseFrequency) const {
  const uint32_t c = baseFrequency == 0 ? 8363u : baseFrequency;
  const TImpulseTrackerPitch pitch = ImpulseTrackerPitch(finePeriod, c);
  return ImpulseTrackerFinePeriod(pitch.Index + pitch.Semitones + semitones, c);
}
