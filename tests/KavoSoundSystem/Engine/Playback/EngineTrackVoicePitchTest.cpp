// The per-tick pitch of a voice: the period pipeline and the sample step, each against a value
// computed here from the pitch rules (slide factors, waveforms, the Scream Tracker frequency).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Playback/EngineTrackPlayTables.h"
#include "OneVoiceSong.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackVoicePitchTestUnit {

namespace {

constexpr int64_t One = int64_t{1} << 32;

struct TPitchSong : TOneVoiceSong {
  TPitchSong() {
    Song.LinearSlides = false;
    Song.AmigaLimits = false;
    Voice->BaseFrequency = 8363;
  }
  int32_t Period() {
    bool filterUpdated = false;
    Song.ProcessPeriodPart(filterUpdated, *Voice);
    return Voice->MixFrequency;
  }
};

// floor(65536 x 2^(i/192)), the linear slide factor.
int64_t SlideFactor(int32_t i) { return static_cast<int64_t>(std::floor(65536.0 * std::exp2(i / 192.0))); }
// The Scream Tracker scale's frequency of a period.
int64_t ScreamTrackerHertz(int64_t period) { return 3665268736LL / (period * 256); }
int64_t Step(int64_t hertz, int64_t rate) { return static_cast<int64_t>((static_cast<unsigned __int128>(hertz) << 32) / rate); }

}  // namespace

TEST(EngineTrackVoicePitch, PitchAutomationSlidesTheTickPeriod) {
  struct Row {
    int32_t Automation;
    int64_t Expected;  // for period 1000
  };
  const Row rows[] = {
      {-1, 1000},
      {128, 1000},                                 // the middle leaves the period
      {255, SlideFactor(-254) * 1000 / 65536},     // down table index 254: higher pitch
      {0, SlideFactor(255) * 1000 / 65536},        // up table index 255
      {130, SlideFactor(-4) * 1000 / 65536},
  };
  for (const Row& row : rows) {
    TPitchSong s;
    s.Voice->PitchAutomation = row.Automation;
    int32_t period = 1000;
    s.Song.ProcessPitchAutomation(period, *s.Voice);
    EXPECT_EQ(period, row.Expected) << row.Automation;
  }
}

TEST(EngineTrackVoicePitch, SampleStepAndItsCap) {
  struct Row {
    uint32_t Hertz;
    uint8_t PitchFactor;
    int64_t Step;
  };
  const Row rows[] = {
      {44100, 128, One},                       // exactly one frame per output frame
      {22050, 128, One / 2},
      {8363, 128, Step(8363, 44100)},
      {44100, 64, One / 2},                    // a pitch factor of 64 halves the step
      {44100, 255, (One * 255) >> 7},          // 255 nearly doubles it
      {255 * 44100, 128, 255 * One},
      {255 * 44100 + 1, 128, 255 * One},       // above the cap
      {4000000000u, 128, 255 * One},           // frequencies past 2^31 neither wrap nor turn negative
      {4000000000u, 1, 255 * One},
      {0, 128, 0},
  };
  for (const Row& row : rows) {
    TPitchSong s;
    s.Song.PitchFactor = row.PitchFactor;
    s.Song.CalculateMixFrequency(row.Hertz, *s.Voice);
    EXPECT_EQ(s.Voice->SampleStep, row.Step) << row.Hertz << " " << int(row.PitchFactor);
    EXPECT_LE(s.Voice->SampleStep, 255 * One);
    EXPECT_GE(s.Voice->SampleStep, 0);
  }
}

TEST(EngineTrackVoicePitch, PipelineMatchesTheScreamTrackerFrequency) {
  for (int32_t period : {1712, 907, 428, 100, 17}) {
    TPitchSong s;
    s.Voice->Period = period;
    s.Period();
    const int64_t hertz = ScreamTrackerHertz(period);
    EXPECT_EQ(s.Voice->MixFrequency, hertz) << period;
    EXPECT_EQ(s.Voice->SampleStep, Step(hertz, 44100)) << period;
  }
  // A stored period below the song's minimum is raised and kept.
  TPitchSong s;
  s.Voice->Period = 3;
  s.Period();
  EXPECT_EQ(s.Voice->Period, s.Song.MinimalPeriod);
}

TEST(EngineTrackVoicePitch, PeriodRange) {
  struct Row {
    const char* Name;
    int32_t Period;
    bool ST3Limit, ITLow, FM;
    int32_t Result;
    bool Stopped, Silenced;
  };
  const Row rows[] = {
      // Scream Tracker 3 holds a period at or past the top of its range there; one that has run out
      // (0 or below) stops the note.
      {"at the minimum is held", 16, true, false, false, 16, false, false},
      {"past the minimum is held", 1, true, false, false, 16, false, false},
      {"run out stops", 0, true, false, false, 16, true, false},
      {"run out, FM voice", -5, true, false, true, 16, false, false},
      {"below without the flag", 10, false, false, false, 16, false, false},
      {"run out without the flag", -5, false, true, false, 16, false, false},
      {"inside", 5000, true, true, false, 5000, false, false},
      {"above with the flag", 40000, false, true, false, 32767, false, true},
      {"above without the flag", 40000, false, false, false, 32767, false, false},
      {"far above without the flag", 1048576, false, false, false, 32767, false, true},
      {"far above, FM voice", 1048576, false, true, true, 32767, false, false},
  };
  for (const Row& row : rows) {
    TPitchSong s;
    s.Song.PlayBehaviour.SetST3LimitPeriod(row.ST3Limit);
    s.Song.PlayBehaviour.SetITLowPeriodStopsNote(row.ITLow);
    s.Voice->IsOPL3Voice = row.FM;
    s.Voice->SampleLength = 500;
    s.Voice->FadeOutVolume = 65536;
    s.Voice->FinalVolume = 1.0f;
    int32_t period = row.Period;
    s.Song.CheckPeriodValueRange(period, *s.Voice);
    EXPECT_EQ(period, row.Result) << row.Name;
    EXPECT_EQ(s.Voice->SampleLength == 0, row.Stopped) << row.Name;
    EXPECT_EQ(s.Voice->FadeOutVolume == 0 && s.Voice->FadeOutActive, row.Silenced) << row.Name;
  }
}

TEST(EngineTrackVoicePitch, ShortLoopsPlayThrough) {
  struct Row {
    int64_t Step;
    int32_t LoopStart, LoopEnd;
    bool Kept;
  };
  const Row rows[] = {{One * 5 / 2, 10, 13, false}, {One * 5 / 2, 10, 14, true}, {-One * 5 / 2, 10, 13, false},
                      {0, 10, 10, true}, {One / 2, 0, 1, false}};
  for (const Row& row : rows) {
    TPitchSong s;
    s.Voice->SampleStep = row.Step;
    s.Voice->LoopStart = row.LoopStart;
    s.Voice->LoopEnd = row.LoopEnd;
    s.Voice->LoopActive = true;
    s.Song.CheckForCorrectMixFrequencySpeed(*s.Voice);
    EXPECT_EQ(s.Voice->LoopActive, row.Kept) << row.Step << " " << row.LoopEnd;
  }
}

// The arpeggio's notes by round of three. Impulse Tracker's arpeggio is an interval of the pitch
// the voice has now: after a slide an octave up from note 40 its notes are 52, 55 and 59, in both
// slide modes. Moved by the difference of note 40's periods, the slid period went far past them
// (Schism Tracker's test of an arpeggio beside a pitch slide played it up to an octave and a half
// too high).
TEST(EngineTrackVoicePitch, ArpeggioByRoundOfThree) {
  struct Row {
    uint8_t Mode;
    int32_t Note;
    std::vector<int32_t> Notes;  // the note whose period plays on ticks 0..5
    int32_t SlidTo = 0;          // the note whose period the voice has, when a slide moved it
    bool Linear = false;
  };
  const Row rows[] = {
      {0, 40, {40, 43, 47, 40, 43, 47}},     // Amiga: by tick
      {2, 40, {40, 43, 47, 40, 43, 47}},     // Scream Tracker 3: by row tick
      {1, 40, {40, 43, 47, 40, 43, 47}},     // Fast Tracker 2: by its step table
      {1, 108, {108, 109, 109, 108, 109, 109}},  // ... an added interval is capped at note 109
      {3, 40, {40, 43, 47, 40, 43, 47}},     // Impulse Tracker: the period moves by the interval
      {3, 40, {52, 55, 59, 52, 55, 59}, 52},        // ... of the slid pitch
      {3, 40, {52, 55, 59, 52, 55, 59}, 52, true},  // ... with linear slides too
  };
  for (const Row& row : rows) {
    TPitchSong s;
    s.Song.LinearSlides = row.Linear;
    s.Song.PlayBehaviour.RoundOfThree = row.Mode;
    s.Voice->Note = static_cast<uint8_t>(row.Note);
    s.Voice->CurrentEffect = 10;
    s.Voice->CurrentEffectParameter = 0x37;
    std::vector<int32_t> notes;
    for (int32_t t = 0; t < 6; ++t) {
      s.Song.TickCounter = s.Song.RowTick = t;
      s.Song.FirstTick = t == 0;
      s.Song.FirstTickOfRepeat = false;
      int32_t period = s.Song.NoteZuPeriode(row.SlidTo != 0 ? row.SlidTo : row.Note, 0, 8363);
      s.Song.ProcessPeriodArpeggio(period, *s.Voice);
      notes.push_back(s.Song.PeriodeZuNote(period));
    }
    EXPECT_EQ(notes, row.Notes) << int(row.Mode) << " " << row.Note << " slid to " << row.SlidTo
                                << (row.Linear ? ", linear" : "");
  }
}

TEST(EngineTrackVoicePitch, VibratoAgainstTheWaveforms) {
  // Classic: P + depth x wave / 64, the position moving by the speed except on a row's first tick.
  TPitchSong s;
  s.Voice->VibratoActive = true;
  s.Voice->VibratoDepth = 8;
  s.Voice->VibratoSpeed = 5;
  std::vector<int32_t> periods, expected;
  int32_t pos = 0;
  for (int32_t t = 0; t < 4; ++t) {
    s.Song.FirstTick = t == 0;
    int32_t period = 1000;
    s.Song.ProcessPeriodVibrato(period, *s.Voice);
    periods.push_back(period);
    expected.push_back(1000 + 8 * ModSinusTabelle[static_cast<size_t>(pos)] / 64);
    if (t != 0) pos = (pos + 5) & 63;
  }
  EXPECT_EQ(periods, expected);

  // Impulse Tracker with linear slides: (wave x depth) >> 6 quarter steps of the slide tables, the
  // position moving on before the wave is read (on the first tick too, without old effects).
  TPitchSong it;
  it.Song.PlayBehaviour.SetITVibratoTremoloPanbrello(true);
  it.Song.LinearSlides = true;
  it.Voice->VibratoActive = true;
  it.Voice->VibratoDepth = 40;
  it.Voice->VibratoSpeed = 8;
  it.Voice->VibratoPosition = 32;  // moved on by 32 to the sine's top: 64
  int32_t period = 2000;
  it.Song.FirstTick = true;
  it.Song.ProcessPeriodVibrato(period, *it.Voice);
  const int64_t v = 64 * 40 >> 6;  // 40 quarter steps: 10 whole steps of 1/192 octave
  EXPECT_EQ(period, 2000 - (SlideFactor(v >> 2) * 2000 / 65536 - 2000));
  EXPECT_EQ(it.Voice->VibratoPosition, 64);
  // With old effects the wave is inverted, the shift is 5 and the first tick does not move on.
  it.Song.OldEffects = true;
  it.Voice->VibratoPosition = 64;
  period = 2000;
  it.Song.ProcessPeriodVibrato(period, *it.Voice);
  const int64_t w = -((64 * 40) >> 5);  // -80 quarter steps: the down table at 20
  EXPECT_EQ(period, 2000 - (SlideFactor(w / 4) * 2000 / 65536 - 2000));
  EXPECT_EQ(it.Voice->VibratoPosition, 64);
  // The swing is as deep down as up: a wave of -45 at depth 16 is 11 quarter steps down, as 45 is
  // 11 up (a right shift of -720 gave 12).
  it.Song.OldEffects = false;
  it.Song.LinearSlides = false;
  it.Voice->VibratoDepth = 16;
  for (const int32_t at : {32, 256 - 32}) {
    it.Voice->VibratoPosition = at - 32;
    period = 2000;
    it.Song.ProcessPeriodVibrato(period, *it.Voice);
    EXPECT_EQ(period, 2000 - (at < 128 ? 11 : -11)) << "sine at " << at;
  }
}

TEST(EngineTrackVoicePitch, AutoVibratoSweepReachesFullDepth) {
  TEngineSample sample(1);
  sample.VibratoDepth = 16;
  sample.VibratoRate = 20;  // sweep
  sample.VibratoSpeed = 0;
  sample.VibratoWaveform = 1;  // square: -64 in the first half
  TPitchSong s;
  s.Voice->Sample = &sample;
  std::vector<int32_t> depths;
  for (int32_t t = 0; t < 12; ++t) {
    int32_t period = 1000;
    s.Song.ProcessAutoVibrato(period, *s.Voice);
    depths.push_back(s.Voice->AutoVibratoDepth);
    EXPECT_EQ(period, 1000 + ((s.Voice->AutoVibratoDepth >> 8) * -64 >> 6)) << t;
  }
  // The counter moves twice a tick while the key is held: full depth after half the sweep.
  EXPECT_EQ(depths[0], 1 * 16 * 256 / 20);
  EXPECT_EQ(depths[1], 3 * 16 * 256 / 20);
  EXPECT_EQ(depths[9], 19 * 16 * 256 / 20);
  EXPECT_EQ(depths[10], 16 * 256);
  EXPECT_EQ(depths[11], 16 * 256);
}

}  // namespace engineTrackVoicePitchTestUnit
