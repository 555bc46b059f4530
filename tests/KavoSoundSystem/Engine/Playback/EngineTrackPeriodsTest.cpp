// Note/period/frequency conversion for every pitch scale, note and finetune, against the
// conversion rules written out once more here with plain integer arithmetic.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "Engine/Playback/EngineTrack.h"
#include "Engine/Playback/EngineTrackPlayTables.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackPeriodsTestUnit {

namespace {

// The rules, computed independently: 64-bit arithmetic, C++ division truncating like div.
int64_t ExpectedPeriod(int scale, bool linear, int note, int finetune, uint32_t c) {
  // Notes run from 1 to 240. Note 0 and anything above 240 have no period and give 0, which the
  // search in PeriodeZuNote answers with note 0 in turn.
  if (note == 0 || note > 240) return 0;
  const int index = note - 1, octave = index / 12, semitone = index % 12;
  int64_t period = 0;
  if (scale == 1) {
    // Notes 1 to 13 all become n = 0 and share one period.
    const int n = (note < 13 ? 13 : note) - 13;
    if (linear) {
      // A semitone is 64 units and finetune counts half a unit, so note 61 gives 8512 - 64 * 61 =
      // 4608. From note 133 on the difference reaches 0 or less and is held at 1, because period 0
      // stands for no note.
      period = 8512 - 64 * int64_t(n + 13) - finetune / 2;
      if (period < 1) period = 1;
    } else {
      // Finetune -128 on the first semitone asks for index -1 and finetune 127 on the last one for
      // 104, so the index is held within 0..103.
      auto at = [](int i) { return int64_t(XMPeriodeTabelle[i < 0 ? 0 : (i > 103 ? 103 : i)]); };
      const int base = (n % 12) * 8 + 8;
      const int64_t a = at(base + finetune / 16);
      // The neighbour lies on the side finetune points to, and the remainder f weighs it in
      // sixteenths. Note 61 at finetune 0 takes entry 8 alone: 856 * 16 * 2 / 2^4 = 1712.
      const int64_t b = at(base + finetune / 16 + (finetune < 0 ? -1 : 1));
      const int64_t f = std::abs(finetune) % 16;
      period = ((a * (16 - f) + b * f) * 2) / (int64_t(1) << (n / 12));
    }
  } else if (scale == 2) {
    // Division truncates toward zero, so finetunes -15 to 15 all count as untuned. Negative steps
    // -8..-1 select rows 8..15.
    int m = finetune / 16;
    m = m < -8 ? -8 : (m > 7 ? 7 : m);
    if (m < 0) m += 16;
    // Untuned notes 37 to 108 come straight from the ProTracker table, times 4. Other notes and
    // tunings are derived by halving a tuned row once per octave.
    if (m == 0 && index >= 36 && index <= 107)
      period = 4 * int64_t(ProTrackerPeriodTabelle[index - 36]);
    else
      period = (32 * int64_t(ProTrackerTunedPeriods[m][semitone])) / (int64_t(1) << octave);
  } else if (linear) {
    period = (32 * int64_t(FreqS3MTabelle[semitone])) / (int64_t(1) << octave);
  } else {
    // Base frequency 0 counts as 8363 here. With 0x80000000 the shift leaves no bits in 32 from
    // note 13 on, so the divisor becomes 0 and the period takes the ceiling instead of dividing.
    const uint64_t cc = c == 0 ? 8363 : c;
    const uint32_t divisor = uint32_t(cc << octave);  // shifted in 32 bits
    period = divisor == 0 ? PeriodCeiling : int64_t(uint64_t(FreqS3MTabelle[semitone]) * 32 * 8363 / divisor);
  }
  return period > PeriodCeiling ? PeriodCeiling : period;
}

// Every call returns the same static track, so a later call also changes the rules behind
// references taken earlier. Only the scale, the slide kind and the Amiga clock are set here; a
// test that switches on Impulse Tracker's note frequencies must switch them off again.
TEngineTrack& Song(int scale, bool linear) {
  static TEngineTrack song;
  song.PlayBehaviour.PitchScale = static_cast<uint8_t>(scale);
  song.LinearSlides = linear;
  song.PlayBehaviour.SetAmigaFrequencyClock(false);
  return song;
}

}  // namespace

// Notes 0 and 241 lie just outside the valid range. With nearly two million combinations, the
// first mismatch is reported with its inputs and ends the test.
TEST(EngineTrackPeriods, NoteZuPeriodeForEveryScaleNoteAndFinetune) {
  for (int scale = 0; scale <= 2; ++scale)
    for (bool linear : {false, true}) {
      TEngineTrack& song = Song(scale, linear);
      for (uint32_t c : {0u, 8363u, 22050u, 1u, 0x80000000u})
        for (int note = 0; note <= 241; ++note)
          for (int finetune = -128; finetune <= 127; ++finetune) {
            const int64_t want = ExpectedPeriod(scale, linear, note, finetune, c);
            const int32_t got = song.NoteZuPeriode(note, finetune, c);
            if (got != want) {
              ADD_FAILURE() << "scale " << scale << " linear " << linear << " c " << c << " note " << note
                            << " finetune " << finetune << ": " << got << " != " << want;
              return;
            }
          }
    }
}

TEST(EngineTrackPeriods, WorkedExamples) {
  EXPECT_EQ(Song(1, true).NoteZuPeriode(61, 0, 0), 4608);
  EXPECT_EQ(Song(1, true).PeriodeZuFrequenz(4608, 0, 0), 8363u);
  // Half of finetune -1 truncates to 0 and leaves the period alone, while half of -3 is -1 and
  // lengthens it to 4609.
  EXPECT_EQ(Song(1, true).NoteZuPeriode(61, -1, 0), 4608);
  EXPECT_EQ(Song(1, true).NoteZuPeriode(61, -3, 0), 4609);
  EXPECT_EQ(Song(0, false).NoteZuPeriode(61, 0, 8363), 1712);
  EXPECT_EQ(Song(0, false).PeriodeZuFrequenz(1712, 8363, 0), 8363u);
  EXPECT_EQ(Song(2, false).NoteZuPeriode(37, 0, 0), 6848);
  EXPECT_EQ(Song(2, false).PeriodeZuNote(6848), 37);
  // On this scale the search ends at note 108, so a very short period still answers 108.
  EXPECT_EQ(Song(2, false).PeriodeZuNote(111), 108);
  TEngineTrack& amiga = Song(0, false);
  amiga.PlayBehaviour.SetAmigaFrequencyClock(true);
  amiga.TrackRegion = etrPAL;
  EXPECT_EQ(amiga.PeriodeZuFrequenz(428, 0, 0), 33148u);
  amiga.TrackRegion = etrNTSC;
  // The NTSC clock divides to 33453 Hz, against 33148 Hz for the same period under PAL.
  EXPECT_EQ(amiga.PeriodeZuFrequenz(428, 0, 0), 143181810u / 4280);
  amiga.PlayBehaviour.SetAmigaFrequencyClock(false);
}

TEST(EngineTrackPeriods, PeriodeZuFrequenzForEveryScale) {
  for (int scale = 0; scale <= 2; ++scale)
    for (bool linear : {false, true}) {
      TEngineTrack& song = Song(scale, linear);
      for (int64_t period : {int64_t{0}, int64_t{1}, int64_t{113}, int64_t{428}, int64_t{1712}, int64_t{4608},
                             int64_t{7680}, int64_t{65535}, int64_t{PeriodCeiling}})
        for (int fraction : {0, 1, 128, 255})
          for (uint32_t c : {0u, 8363u, 44100u, 0xFFFFFFFFu}) {
            uint64_t want;
            if (period == 0) {
              want = 0;
            } else if (scale == 1) {
              // An octave is 768 units, so period 3840 gives 16726 Hz. Neither formula of this
              // scale uses the fraction or the base frequency.
              want = linear ? uint64_t(std::nearbyint(8363.0 * std::pow(2.0, (4608.0 - double(period)) / 768.0)))
                            : 14317456u / uint64_t(period);
            } else {
              // The fraction counts 1/256 of a period. The constant 438272 is 1712 * 256, so a
              // linear period of 1712 sounds exactly at the base frequency.
              const uint64_t d = uint64_t(period) * 256 + uint64_t(fraction);
              want = linear ? uint64_t(c == 0 ? 8363 : c) * 438272u / d : 3665268736u / d;
            }
            // Base frequency 0xFFFFFFFF with a period below 1712 exceeds 32 bits, and the result
            // is expected to saturate rather than wrap.
            if (want > 0xFFFFFFFFu) want = 0xFFFFFFFFu;
            EXPECT_EQ(song.PeriodeZuFrequenz(static_cast<int32_t>(period), c, fraction), want)
                << scale << linear << " " << period << " " << fraction << " " << c;
          }
    }
}

// With Impulse Tracker's note frequencies (Scream Tracker's pitch scale), a note's period sounds at
// the base frequency times 2^((note - 61) / 12), in whole hertz (worked by hand: G-5 of 8363 Hz is
// 12530.35 Hz, where 14317456 / 1140 gave 12559; B-9 is 252595.87 Hz), with either slide kind and
// at any base frequency whose notes the periods keep apart; a period between two notes sounds
// between them, and past the last note the frequency follows the period's ratio to it.
TEST(EngineTrackPeriods, ImpulseTrackerFrequencies) {
  struct TRow {
    int32_t Note;
    uint32_t C;
    // Fractions of a hertz are cut off, not rounded: 252595.87 is expected as 252595.
    uint32_t Hertz;
  };
  for (bool linear : {true, false}) {
    TEngineTrack& song = Song(0, linear);
    song.PlayBehaviour.SetITNoteFrequencies(true);
    for (const TRow& row : {TRow{61, 8363, 8363}, TRow{73, 8363, 16726}, TRow{68, 8363, 12530}, TRow{1, 8363, 261},
                            TRow{120, 8363, 252595}, TRow{61, 0, 8363}, TRow{49, 22050, 11025}, TRow{62, 10000, 10594}})
      EXPECT_EQ(song.PeriodeZuFrequenz(song.NoteZuPeriode(row.Note, 0, row.C), row.C, 0), row.Hertz)
          << linear << " note " << row.Note << " at " << row.C;
    const int32_t g = song.NoteZuPeriode(68, 0, 8363), fSharp = song.NoteZuPeriode(67, 0, 8363);
    uint32_t previous = song.PeriodeZuFrequenz(fSharp, 8363, 0);
    // A shorter period is a higher pitch, so walking from F sharp down to G must raise the
    // frequency at every single step, without plateaus or jumps back.
    for (int32_t period = fSharp - 1; period >= g; --period) {
      const uint32_t hertz = song.PeriodeZuFrequenz(period, 8363, 0);
      EXPECT_GT(hertz, previous) << linear << " period " << period;
      previous = hertz;
    }
    song.PlayBehaviour.SetITNoteFrequencies(false);
  }
  TEngineTrack& song = Song(0, true);
  song.PlayBehaviour.SetITNoteFrequencies(true);
  // Half of the last note's period doubles its exact frequency before the cut to whole hertz;
  // doubling the already cut 252595 would give 505190.
  EXPECT_EQ(song.PeriodeZuFrequenz(song.NoteZuPeriode(120, 0, 8363) / 2, 8363, 0), 505191u);  // B-10, 505191.74 Hz
  song.PlayBehaviour.SetITNoteFrequencies(false);
}

TEST(EngineTrackPeriods, PeriodeZuNoteFindsTheNoteBack) {
  for (int scale = 0; scale <= 2; ++scale) {
    TEngineTrack& song = Song(scale, scale == 1);
    EXPECT_EQ(song.PeriodeZuNote(0), 0);
    for (int note = 1; note <= 119; ++note) {
      // Scale 2 is searched only over the notes of the ProTracker table, so notes outside 37..108
      // cannot be found back.
      if (scale == 2 && (note < 37 || note > 108)) continue;
      if (scale == 1 && note <= 13) continue;  // notes 1..13 share one period: the search answers 1
      EXPECT_EQ(song.PeriodeZuNote(song.NoteZuPeriode(note, 0, 0)), note) << scale << " " << note;
    }
    // A period shorter than that of the highest note searched answers that highest note.
    EXPECT_EQ(song.PeriodeZuNote(1), scale == 2 ? 108 : 120);
  }
}

TEST(EngineTrackPeriods, SlideTablesAreTheExponentials) {
  for (int i = 0; i < 256; ++i) {
    // Entries are 16.16 fixed-point factors with 192 steps to the octave, rounded down: step 192
    // up is 131072, twice 65536, and step 192 down is 32768.
    EXPECT_EQ(LinearSlideUpTabelle()[i], static_cast<uint32_t>(std::floor(65536.0L * std::pow(2.0L, i / 192.0L)))) << i;
    EXPECT_EQ(LinearSlideDownTabelle()[i], static_cast<uint32_t>(std::floor(65536.0L * std::pow(2.0L, -i / 192.0L))))
        << i;
  }
  EXPECT_EQ(LinearSlideUpTabelle()[1], 65773u);
  EXPECT_EQ(LinearSlideUpTabelle()[255], 164545u);
  EXPECT_EQ(LinearSlideDownTabelle()[255], 26102u);
  EXPECT_EQ(XMPeriodeTabelle[8], 856);
  EXPECT_EQ(XMPeriodeTabelle[96], 453);
  // This is the last entry, where the interpolation for the highest finetunes stops.
  EXPECT_EQ(XMPeriodeTabelle[103], 431);
}

}  // namespace engineTrackPeriodsTestUnit
