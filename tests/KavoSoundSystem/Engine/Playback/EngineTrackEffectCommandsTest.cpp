// Effect commands on prepared voices: one row is played tick by tick on one channel, and the
// channel's values after each tick are compared with the values the effect rules give.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "EngineSample.h"
#include "EngineTrack.h"
#include "EngineTrackPlayTables.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackEffectCommandsTestUnit {

namespace {

struct TSong {
  TEngineTrack Song;
  TEngineChannel* Channel;
  TSong() {
    Song.SetTrackChannels(1);
    Channel = Song.TrackChannels[0].get();
    // No format quirk unless a case switches one on.
    Song.PlayBehaviour.Clear();
  }
  // Tick t of a row of `speed` ticks: the flags the tick logic gives under "Off the whole song".
  void Tick(int32_t t, int32_t speed) {
    Song.Speed = speed;
    Song.TickCounter = Song.RowTick = t;
    Song.FirstTick = Song.FirstTickOfRepeat = t == 0;
    Song.SlideOnRepeatTick = t == 0 && Song.EffectTiming == 0;
  }
  // Plays one row of the effect and returns `read` after every tick.
  std::vector<int32_t> Row(int32_t effect, int32_t parameter, int32_t speed, const std::function<int32_t()>& read,
                           int32_t note = 0) {
    TEngineTrack::TEngineRowContext row;
    row.Effect = effect;
    row.ParameterLow = parameter & 0xFF;
    row.ParameterWord = parameter;
    row.Note = note;
    Channel->CurrentNoteCell = static_cast<uint8_t>(note);
    std::vector<int32_t> values;
    for (int32_t t = 0; t < speed; ++t) {
      Tick(t, speed);
      Song.EffectCommands(*Channel, row);
      values.push_back(read());
    }
    return values;
  }
};

using TSetup = std::function<void(TEngineTrack&, TEngineChannel&)>;

struct TSlideCase {
  const char* Name;
  TSetup Setup;
  int32_t Effect, Parameter;
  std::vector<int32_t> Expected;  // after ticks 0, 1, 2
};

void RunTable(const std::vector<TSlideCase>& cases, const std::function<int32_t(TSong&)>& read) {
  for (const TSlideCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSong s;
    c.Setup(s.Song, *s.Channel);
    EXPECT_EQ(s.Row(c.Effect, c.Parameter, 3, [&] { return read(s); }), c.Expected);
  }
}

TSetup Volume(int32_t v, const TSetup& more = nullptr) {
  return [=](TEngineTrack& song, TEngineChannel& ch) {
    ch.Volume = v;
    if (more) more(song, ch);
  };
}

TSetup Period(int32_t p, const TSetup& more = nullptr) {
  return [=](TEngineTrack& song, TEngineChannel& ch) {
    ch.Period = p;
    if (more) more(song, ch);
  };
}

}  // namespace

TEST(EngineTrackEffects, VolumeSlides) {
  RunTable(
      {
          {"0x37 slides down by 7 after the first tick", Volume(200), eeVolumeSlide, 0x37, {200, 172, 144}},
          {"0x37 with both halves filled does nothing under the empty-upper rule",
           Volume(200, [](TEngineTrack& s, TEngineChannel&) { s.PlayBehaviour.SetITSlideDownNeedsEmptyUpper(true); }),
           eeVolumeSlide, 0x37, {200, 200, 200}},
          {"0x30 slides up", Volume(100), eeVolumeSlide, 0x30, {100, 112, 124}},
          {"held at 256", Volume(250), eeVolumeSlide, 0xF0, {250, 256, 256}},
          {"0x0F with fine slides in the parameter drops by 15 on every tick",
           Volume(200, [](TEngineTrack& s, TEngineChannel&) { s.PlayBehaviour.SetS3MFineVolumeSlideInParameter(true); }),
           eeVolumeSlide, 0x0F, {140, 80, 20}},
          {"0x3F is a fine slide up by 3 on the first tick",
           Volume(100, [](TEngineTrack& s, TEngineChannel&) { s.PlayBehaviour.SetS3MFineVolumeSlideInParameter(true); }),
           eeVolumeSlide, 0x3F, {112, 112, 112}},
          {"parameter 0 takes the memory",
           Volume(100, [](TEngineTrack&, TEngineChannel& ch) { ch.VolumeSlideMemory = 0x20; }), eeVolumeSlide, 0,
           {100, 108, 116}},
          {"parameter 0 does nothing without effect memory",
           Volume(100, [](TEngineTrack& s, TEngineChannel& ch) {
             ch.VolumeSlideMemory = 0x20;
             s.PlayBehaviour.SetMODNoEffectMemory(true);
           }),
           eeVolumeSlide, 0, {100, 100, 100}},
          {"retrigger-free volume set", Volume(0), eeVolume, 0x50, {256, 256, 256}},
      },
      [](TSong& s) { return s.Channel->Volume; });
}

TEST(EngineTrackEffects, PitchSlidesAndPortamento) {
  auto linear = [](TEngineTrack& s, TEngineChannel&) { s.LinearSlides = true; };
  RunTable(
      {
          {"portamento down adds four units per tick", Period(1000), eePortamentoDown, 0x10, {1000, 1064, 1128}},
          {"portamento up takes the memory", Period(1000, [](TEngineTrack&, TEngineChannel& ch) { ch.PortamentoMemory = 2; }),
           eePortamentoUp, 0, {1000, 992, 984}},
          {"linear slide of 1 on a low period moves by one unit", Period(100, linear), eePortamentoDown, 1,
           {100, 101, 102}},
          {"fine slide in the parameter: F3 once by 12",
           Period(1000, [](TEngineTrack& s, TEngineChannel&) { s.PlayBehaviour.SetS3MFinePortaInParameter(true); }),
           eePortamentoDown, 0xF3, {1012, 1012, 1012}},
          {"extra fine slide in the parameter: E3 once by 3",
           Period(1000, [](TEngineTrack& s, TEngineChannel&) { s.PlayBehaviour.SetS3MFinePortaInParameter(true); }),
           eePortamentoDown, 0xE3, {1003, 1003, 1003}},
          {"F0 does nothing",
           Period(1000, [](TEngineTrack& s, TEngineChannel&) { s.PlayBehaviour.SetS3MFinePortaInParameter(true); }),
           eePortamentoDown, 0xF0, {1000, 1000, 1000}},
          {"fine slide down stops at 65535", Period(65530), eeExtendedMOD, 0x2F, {65535, 65535, 65535}},
          {"tone portamento stops at the target",
           Period(1000, [](TEngineTrack&, TEngineChannel& ch) { ch.PortamentoTargetPeriod = 1030; }), eeTonePortamento, 4,
           {1000, 1016, 1030}},
          {"tone portamento 0 shares the pitch slide memory",
           Period(1000, [](TEngineTrack& s, TEngineChannel& ch) {
             s.PlayBehaviour.SetITPortaMemoryShare(true);
             ch.PortamentoMemory = 2;
             ch.PortamentoTargetPeriod = 900;
           }),
           eeTonePortamento, 0, {1000, 992, 984}},
      },
      [](TSong& s) { return s.Channel->Period; });
}

TEST(EngineTrackEffects, TonePortamentoTargetReachedIsForgotten) {
  TSong s;
  s.Song.PlayBehaviour.SetITPortaTargetReached(true);
  s.Channel->Period = 1000;
  s.Channel->PortamentoTargetPeriod = 1010;
  s.Row(eeTonePortamento, 4, 3, [&] { return s.Channel->Period; });
  EXPECT_EQ(s.Channel->Period, 1010);
  EXPECT_EQ(s.Channel->PortamentoTargetPeriod, 0);
  s.Row(eeTonePortamento, 4, 3, [&] { return s.Channel->Period; });
  EXPECT_EQ(s.Channel->Period, 1010);
}

TEST(EngineTrackEffects, VolumeSlideMemoryFromTheRowFeedsThePortamento) {
  TSong s;
  s.Song.PlayBehaviour.SetST3VolumeSlideMemoryFromRow(true);
  s.Channel->Period = 1000;
  s.Channel->Volume = 100;
  auto row = [&](uint16_t effect, uint16_t parameter) {
    s.Channel->CurrentEffectCell = effect;
    s.Channel->CurrentParameterCell = parameter;
    for (int t = 0; t < 3; ++t) {
      s.Tick(t, 3);
      s.Song.ProcessChannelRow(s.Channel);
    }
  };
  row(eeVolumeSlide, 0x05);
  EXPECT_EQ(s.Channel->Volume, 100 - 2 * 20);
  row(eePortamentoDown, 0);
  EXPECT_EQ(s.Channel->Period, 1000 + 2 * 20);
}

TEST(EngineTrackEffects, RetriggerCountsAndVolume) {
  TSong s;
  s.Song.Samples[1] = std::make_unique<TEngineSample>(1);
  s.Song.Samples[1]->Length = 1000;
  s.Channel->Sample = s.Channel->VolumeSample = s.Song.Samples[1].get();
  s.Channel->Volume = 100;
  s.Channel->NoteOfCell = 49;
  s.Channel->SampleLength = 1000;
  // A strike restarts the sample: the position the voice had reached goes back to 0.
  std::vector<int32_t> strikes;
  TEngineTrack::TEngineRowContext row;
  row.Effect = eeRetrig;
  row.ParameterLow = row.ParameterWord = 0x94;
  for (int t = 0; t < 6; ++t) {
    s.Tick(t, 6);
    s.Channel->SamplePosition = int64_t{500} << 32;
    s.Song.EffectCommands(*s.Channel, row);
    if (s.Channel->SamplePosition == 0) strikes.push_back(t);
  }
  EXPECT_EQ(strikes, std::vector<int32_t>{4});
  EXPECT_EQ(s.Channel->Note, 49);
  EXPECT_EQ(s.Channel->Volume, 104);

  struct TVolumeCase {
    int32_t Nibble, Before, After;
  };
  for (const TVolumeCase& c : std::vector<TVolumeCase>{{6, 256, 160}, {9, 252, 256}, {5, 40, 0}, {15, 100, 200}}) {
    TSong v;
    v.Channel->Volume = c.Before;
    v.Channel->SampleLength = 1000;
    v.Song.PlayBehaviour.SetS3MRetrigCounting(true);
    v.Channel->RetrigCounter = 1;
    v.Tick(1, 6);
    v.Song.RetrigNote(*v.Channel, (c.Nibble << 4) | 1);
    EXPECT_EQ(v.Channel->Volume, c.After) << c.Nibble;
  }
}

TEST(EngineTrackEffects, NoteCutAndGapper) {
  struct TCutCase {
    uint8_t Field;
    int32_t Parameter;
    int32_t CutTick;  // −1 never
  };
  for (const TCutCase& c : std::vector<TCutCase>{{0, 0xC0, 0}, {1, 0xC0, 1}, {2, 0xC0, -1}, {0, 0xC3, 3}}) {
    TSong s;
    s.Song.PlayBehaviour.SC0NoteCut = c.Field;
    s.Channel->Volume = 200;
    const std::vector<int32_t> volumes = s.Row(eeExtendedS3M, c.Parameter, 6, [&] { return s.Channel->Volume; });
    for (int t = 0; t < 6; ++t)
      EXPECT_EQ(volumes[t], (c.CutTick >= 0 && t >= c.CutTick) ? 0 : 200) << int(c.Field) << " " << c.Parameter << " " << t;
  }
  TSong g;
  const std::vector<int32_t> silent = g.Row(eeGapper, 0x23, 6, [&] { return g.Channel->SampleFinished ? 1 : 0; });
  EXPECT_EQ(silent, (std::vector<int32_t>{0, 0, 1, 1, 1, 0}));
}

TEST(EngineTrackEffects, TremorParameter) {
  for (bool adjust : {false, true}) {
    TSong s;
    s.Song.PlayBehaviour.SetITTremorParameterAdjust(adjust);
    s.Row(eeTremor, 0x32, 2, [] { return 0; });
    EXPECT_EQ(s.Channel->TremorParameter, adjust ? 0x21 : 0x32);
    EXPECT_EQ((s.Channel->TremorCounter & 0x80) != 0, adjust);
    EXPECT_EQ(s.Channel->CurrentEffect, eeTremor);
  }
}

// Fast Tracker 2's tremor counts its round from the first Txy after a note (counter 32, "fresh"):
// the fresh tick sounds, then x + 1 ticks on and y + 1 off, through the rows that carry Txy. Its
// counter never ran before, so the tremor of an XM did nothing.
TEST(EngineTrackEffects, TremorFastTracker2Way) {
  struct TCase {
    const char* Name;
    int32_t Parameter;
    std::vector<int32_t> Sounding;  // two rows of 3 ticks
  };
  const std::vector<TCase> cases = {
      {"T01: 1 on, 2 off", 0x01, {1, 1, 0, 0, 0, 1}},
      {"T10: 2 on, 1 off (the first tick of a row does not count)", 0x10, {1, 1, 1, 1, 0, 1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSong s;
    s.Song.PlayBehaviour.IxxCounting = IxxFastTracker2;
    s.Channel->TremorCounter = 32;  // as a note leaves it in a Fast Tracker 2 song
    std::vector<int32_t> sounding;
    for (int row = 0; row < 2; ++row) {
      const std::vector<int32_t> ticks = s.Row(eeTremor, c.Parameter, 3, [&] {
        int32_t volume = 64;
        s.Song.ProcessVolumeTremor(volume, *s.Channel);
        return volume != 0 ? 1 : 0;
      });
      sounding.insert(sounding.end(), ticks.begin(), ticks.end());
    }
    EXPECT_EQ(sounding, c.Sounding);
  }
}

// A fine volume slide in the volume column runs once on every repetition of a row delay, but in
// Impulse Tracker only once for the row (0 + 9 there; three times here otherwise).
TEST(EngineTrackEffects, VolumeColumnFineSlideWithARowDelay) {
  for (bool impulseTracker : {false, true}) {
    SCOPED_TRACE(impulseTracker ? "Impulse Tracker" : "the others");
    TSong s;
    s.Song.PlayBehaviour.SetITVolColOwnMemory(impulseTracker);
    s.Channel->Volume = 0;
    TEngineTrack::TEngineRowContext row;
    row.VolumeCommand = evcFineVolumeSlideUp;
    row.VolumeValue = 9;
    for (int32_t t = 0; t < 6; ++t) {  // speed 2, the row played three times
      s.Song.TickCounter = t;
      s.Song.RowTick = t % 2;
      s.Song.FirstTick = t == 0;
      s.Song.FirstTickOfRepeat = t % 2 == 0;
      s.Song.VolumeEffectCommands(*s.Channel, row);
    }
    EXPECT_EQ(s.Channel->Volume, impulseTracker ? 36 : 108);
  }
}

TEST(EngineTrackEffects, SpeedAndTempo) {
  struct TSpeedCase {
    bool HighBitIgnored, ITRange;
    int32_t Value, Speed;
  };
  for (const TSpeedCase& c : std::vector<TSpeedCase>{
           {false, false, 0, 6}, {true, false, 0x86, 6}, {false, false, 0x86, 6}, {false, true, 0x86, 0x86}, {false, false, 3, 3}}) {
    TSong s;
    s.Song.PlayBehaviour.SetST3SpeedHighBitIgnored(c.HighBitIgnored);
    s.Song.PlayBehaviour.SetITGlobalVolumeRange(c.ITRange);
    s.Song.Speed = 6;
    s.Song.FirstTick = true;
    s.Song.SetzeSpeed(c.Value);
    EXPECT_EQ(s.Song.Speed, c.Speed) << c.Value;
  }
  for (bool clamp : {true, false}) {
    TSong s;
    s.Song.PlayBehaviour.SetTempoClamp(clamp);
    s.Song.BPM = 34;
    std::vector<int32_t> tempi;
    for (int t = 0; t < 4; ++t) {
      s.Tick(t, 4);
      s.Song.SetzeBPM(0x05, true);
      tempi.push_back(s.Song.BPM);
    }
    EXPECT_EQ(tempi, clamp ? (std::vector<int32_t>{34, 32, 32, 32}) : (std::vector<int32_t>{34, 29, 24, 19}));
  }
}

// A global volume command sets the volume on the row's first tick only, so that a slide on
// another channel goes on from it on the later ticks (it reset the volume on every tick); Fast
// Tracker 2 sets it from the second tick on.
TEST(EngineTrackEffects, GlobalVolumeIsSetOnce) {
  for (bool fastTracker : {false, true}) {
    SCOPED_TRACE(fastTracker ? "Fast Tracker 2" : "the others");
    TSong s;
    s.Song.PlayBehaviour.SetITGlobalVolumeRange(true);
    s.Song.PlayBehaviour.SetFT2GlobalVolumeOnLaterTick(fastTracker);
    s.Song.GlobalVolume = 10;
    // After every tick another channel's slide takes 16 off.
    const std::vector<int32_t> volumes = s.Row(eeGlobalVolume, 0x40, 4, [&] {
      const int32_t v = s.Song.GlobalVolume;
      s.Song.GlobalVolume -= 16;
      return v;
    });
    EXPECT_EQ(volumes, fastTracker ? (std::vector<int32_t>{10, 128, 128, 128}) : (std::vector<int32_t>{128, 112, 96, 80}));
  }
}

TEST(EngineTrackEffects, GlobalVolumeAndPanning) {
  TSong s;
  s.Song.GlobalVolume = 100;
  s.Row(eeGlobalVolume, 0x41, 1, [] { return 0; });
  EXPECT_EQ(s.Song.GlobalVolume, 100);
  s.Song.PlayBehaviour.SetITGlobalVolumeRange(true);
  s.Row(eeGlobalVolume, 0x41, 1, [] { return 0; });
  EXPECT_EQ(s.Song.GlobalVolume, 130);

  s.Row(eePanning, 0xA4, 1, [] { return 0; });
  EXPECT_TRUE(s.Channel->Surround);
  EXPECT_EQ(s.Channel->Panning, 128);
  s.Channel->Panning = 40;
  s.Row(eePanning, 0x90, 1, [] { return 0; });
  EXPECT_FALSE(s.Channel->Surround);
  EXPECT_EQ(s.Channel->Panning, 40);

  EXPECT_EQ(s.Row(eeExtendedMOD, 0x8F, 1, [&] { return s.Channel->Panning; }), std::vector<int32_t>{256});
  EXPECT_EQ(s.Row(eeExtendedMOD, 0x88, 1, [&] { return s.Channel->Panning; }), std::vector<int32_t>{137});

  TSong g;
  g.Song.GlobalVolume = 100;
  EXPECT_EQ(g.Row(eeGlobalVolumeSlide, 0x2F, 3, [&] { return g.Song.GlobalVolume; }), (std::vector<int32_t>{108, 108, 108}));
  EXPECT_EQ(g.Row(eeGlobalVolumeSlide, 0x20, 3, [&] { return g.Song.GlobalVolume; }), (std::vector<int32_t>{108, 116, 124}));
}

// Slides that would leave the note or period range stay inside it.
TEST(EngineTrackEffects, SlidesStayInRange) {
  // Note slides of 15 semitones a tick from near either end stop at note 1 or 120, with the period
  // of that note.
  struct TNoteSlide {
    int32_t Effect, From, To;
  };
  for (const TNoteSlide& c : {TNoteSlide{eeNoteSlideDown, 2, 1}, TNoteSlide{eeNoteSlideUp, 119, 120}}) {
    TSong s;
    s.Song.PlayBehaviour.PitchScale = 0;
    s.Channel->SlideNote = c.From;
    s.Channel->Period = s.Song.NoteZuPeriode(c.From, 0, 8363);
    s.Channel->BaseFrequency = 8363;
    s.Row(c.Effect, 0x1F, 6, [] { return 0; });
    EXPECT_EQ(s.Channel->SlideNote, c.To) << c.From;
    EXPECT_EQ(s.Channel->Period, s.Song.NoteZuPeriode(c.To, 0, 8363)) << c.From;
  }

  for (bool linear : {false, true}) {
    TSong p;
    p.Song.LinearSlides = linear;
    p.Channel->Period = 1000;
    for (int row = 0; row < 4000; ++row) p.Row(eePortamentoDown, 0xFF, 6, [] { return 0; });
    EXPECT_EQ(p.Channel->Period, PeriodCeiling) << linear;
    for (int row = 0; row < 4000; ++row) p.Row(eePortamentoUp, 0xFF, 6, [] { return 0; });
    EXPECT_EQ(p.Channel->Period, 1) << linear;
  }
}

TEST(EngineTrackEffects, VolumeColumnCommands) {
  struct TCase {
    const char* Name;
    bool VolColMemory;
    int32_t Command, Value, Delay;
    uint8_t Memory;
    std::vector<int32_t> Volumes, Pannings;
  };
  const std::vector<TCase> cases = {
      {"9 with 0 under the volume-column memory rule puts the panning left after the first tick", true, 9, 0, 0, 0,
       {100, 100, 100}, {128, 0, 0}},
      {"10 with 0 under that rule does nothing", true, 10, 0, 0, 0, {100, 100, 100}, {128, 128, 128}},
      {"3 with 0 repeats the shared slide memory", false, 3, 0, 0, 2, {100, 108, 116}, {128, 128, 128}},
      {"4 slides down", false, 4, 3, 0, 0, {100, 88, 76}, {128, 128, 128}},
      {"a delayed note holds the column back until its tick", false, 4, 3, 2, 0, {100, 100, 88}, {128, 128, 128}},
      {"5 is a fine slide up on the first tick", false, 5, 3, 0, 0, {112, 112, 112}, {128, 128, 128}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSong s;
    s.Song.PlayBehaviour.SetFT2VolColMemory(c.VolColMemory);
    s.Channel->Volume = 100;
    s.Channel->Panning = 128;
    s.Channel->VolumeColumnSlideMemory = c.Memory;
    TEngineTrack::TEngineRowContext row;
    row.VolumeCommand = c.Command;
    row.VolumeValue = c.Value;
    row.NoteDelayTick = c.Delay;
    std::vector<int32_t> volumes, pannings;
    for (int t = 0; t < 3; ++t) {
      s.Tick(t, 3);
      s.Song.VolumeEffectCommands(*s.Channel, row);
      volumes.push_back(s.Channel->Volume);
      pannings.push_back(s.Channel->Panning);
    }
    EXPECT_EQ(volumes, c.Volumes);
    EXPECT_EQ(pannings, c.Pannings);
  }
}

}  // namespace engineTrackEffectCommandsTestUnit
