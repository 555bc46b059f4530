// Effect commands on prepared voices: one row is played tick by tick on one channel, and the
// channel's values after each tick are compared with the values the effect rules give.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Playback/EngineTrackPlayTables.h"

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

// A setup that gives the channel's field `member` the value, then runs `more`.
template <typename T, typename V>
TSetup Setting(T TEngineChannel::*member, V value, const TSetup& more) {
  return [=](TEngineTrack& song, TEngineChannel& ch) {
    ch.*member = static_cast<T>(value);
    if (more) more(song, ch);
  };
}

TSetup Volume(int32_t v, const TSetup& more = nullptr) { return Setting(&TEngineChannel::Volume, v, more); }
TSetup Period(int32_t p, const TSetup& more = nullptr) { return Setting(&TEngineChannel::Period, p, more); }
TSetup Panning(int32_t p, const TSetup& more = nullptr) { return Setting(&TEngineChannel::Panning, p, more); }
TSetup ChannelVolume(int32_t v, const TSetup& more = nullptr) {
  return Setting(&TEngineChannel::ChannelVolume, v, more);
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
      {"6 is a fine slide down on the first tick", false, 6, 3, 0, 0, {88, 88, 88}, {128, 128, 128}},
      {"9 slides left by 4 x the value a tick", false, 9, 2, 0, 0, {100, 100, 100}, {128, 120, 112}},
      {"10 slides right by 4 x the value a tick", false, 10, 2, 0, 0, {100, 100, 100}, {128, 136, 144}},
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

namespace {

TSetup With(const TSetup& first, const TSetup& second) {
  return [=](TEngineTrack& song, TEngineChannel& ch) {
    first(song, ch);
    second(song, ch);
  };
}

const TSetup Linear = [](TEngineTrack& s, TEngineChannel&) { s.LinearSlides = true; };
const TSetup S3MFine = [](TEngineTrack& s, TEngineChannel&) {
  s.PlayBehaviour.SetS3MFinePortaInParameter(true);
  s.PlayBehaviour.SetS3MFineVolumeSlideInParameter(true);
  s.PlayBehaviour.SetS3MFinePanSlideInParameter(true);
};

}  // namespace

// Every pitch slide in both directions, one row of three ticks, the values from the trackers' rules.
// Period slides (MOD, S3M, XM with Amiga periods; 4 units here to one of the Amiga's): 1xx/Fxx up
// and 2xx/Exx down by 4 x xx a tick after the first; E1x/E2x (and S3M's FFx/EFx) by 4 x x once;
// X1x/X2x (and S3M's FEx/EEx) by x once. Linear slides (IT, XM): xx/64 of a semitone a tick
// (F10: a semitone, 10000 -> 10000 x 2^(-1/12) = 9439), the fine form x/16 of a semitone once,
// the extra fine one x/64. A smaller period is a higher note.
TEST(EngineTrackEffects, PitchSlidesInBothDirections) {
  RunTable(
      {
          {"1xx up", Period(1000), eePortamentoUp, 0x10, {1000, 936, 872}},
          {"2xx down", Period(1000), eePortamentoDown, 0x10, {1000, 1064, 1128}},
          {"E13 fine up", Period(1000), eeExtendedMOD, 0x13, {988, 988, 988}},
          {"E23 fine down", Period(1000), eeExtendedMOD, 0x23, {1012, 1012, 1012}},
          {"X13 extra fine up", Period(1000), eeFinePortamento, 0x13, {997, 997, 997}},
          {"X23 extra fine down", Period(1000), eeFinePortamento, 0x23, {1003, 1003, 1003}},
          {"S3M FF3 fine up", Period(1000, S3MFine), eePortamentoUp, 0xF3, {988, 988, 988}},
          {"S3M EF3 fine down", Period(1000, S3MFine), eePortamentoDown, 0xF3, {1012, 1012, 1012}},
          {"S3M FE3 extra fine up", Period(1000, S3MFine), eePortamentoUp, 0xE3, {997, 997, 997}},
          {"S3M EE3 extra fine down", Period(1000, S3MFine), eePortamentoDown, 0xE3, {1003, 1003, 1003}},
          {"linear F10 up a semitone a tick", Period(10000, Linear), eePortamentoUp, 0x10, {10000, 9439, 8909}},
          {"linear E10 down a semitone a tick", Period(10000, Linear), eePortamentoDown, 0x10, {10000, 10594, 11224}},
          {"linear FF4 fine up", Period(10000, With(Linear, S3MFine)), eePortamentoUp, 0xF4, {9857, 9857, 9857}},
          {"linear EF4 fine down", Period(10000, With(Linear, S3MFine)), eePortamentoDown, 0xF4, {10145, 10145, 10145}},
          {"linear FE8 extra fine up", Period(10000, With(Linear, S3MFine)), eePortamentoUp, 0xE8, {9928, 9928, 9928}},
          {"linear EE8 extra fine down", Period(10000, With(Linear, S3MFine)), eePortamentoDown, 0xE8,
           {10072, 10072, 10072}},
          {"tone portamento up to a higher note",
           Period(1000, [](TEngineTrack&, TEngineChannel& ch) { ch.PortamentoTargetPeriod = 970; }), eeTonePortamento, 4,
           {1000, 984, 970}},
      },
      [](TSong& s) { return s.Channel->Period; });
  // The volume column's portamentos: 4 x the value a tick after the first, up and down.
  for (const auto& [command, expected] :
       {std::pair{evcPortamentoUp, std::vector<int32_t>{1000, 952, 904}},
        std::pair{evcPortamentoDown, std::vector<int32_t>{1000, 1048, 1096}}}) {
    TSong s;
    s.Channel->Period = 1000;
    TEngineTrack::TEngineRowContext row;
    row.VolumeCommand = command;
    row.VolumeValue = 3;
    std::vector<int32_t> periods;
    for (int32_t t = 0; t < 3; ++t) {
      s.Tick(t, 3);
      s.Song.VolumeEffectCommands(*s.Channel, row);
      periods.push_back(s.Channel->Period);
    }
    EXPECT_EQ(periods, expected) << command;
  }
}

// Every volume, channel volume, global volume and panning slide in both directions and its fine
// form, one row of three ticks (volumes here 4 x the trackers' 0..64, the panning 0..256).
TEST(EngineTrackEffects, VolumeAndPanningSlidesInBothDirections) {
  // Axy: up by x, down by y a tick after the first; EAx/EBx (S3M DxF/DFx) once by x.
  RunTable(
      {
          {"A20 up", Volume(100), eeVolumeSlide, 0x20, {100, 108, 116}},
          {"A02 down", Volume(100), eeVolumeSlide, 0x02, {100, 92, 84}},
          {"EA3 fine up", Volume(100), eeExtendedMOD, 0xA3, {112, 112, 112}},
          {"EB3 fine down", Volume(100), eeExtendedMOD, 0xB3, {88, 88, 88}},
          {"S3M D3F fine up", Volume(100, S3MFine), eeVolumeSlide, 0x3F, {112, 112, 112}},
          {"S3M DF3 fine down", Volume(100, S3MFine), eeVolumeSlide, 0xF3, {88, 88, 88}},
          {"held at 0", Volume(10), eeVolumeSlide, 0x0F, {10, 0, 0}},
      },
      [](TSong& s) { return s.Channel->Volume; });
  // IT Nxy: the channel volume (0..64) up by x, down by y a tick after the first; NxF and NFy once;
  // it stays within 0..64.
  RunTable(
      {
          {"N40 up", ChannelVolume(32), eeChannelVolumeSlide, 0x40, {32, 36, 40}},
          {"N04 down", ChannelVolume(32), eeChannelVolumeSlide, 0x04, {32, 28, 24}},
          {"N2F fine up", ChannelVolume(32), eeChannelVolumeSlide, 0x2F, {34, 34, 34}},
          {"NF2 fine down", ChannelVolume(32), eeChannelVolumeSlide, 0xF2, {30, 30, 30}},
          {"N40 stops at 64", ChannelVolume(62), eeChannelVolumeSlide, 0x40, {62, 64, 64}},
          {"N8F stops at 64", ChannelVolume(60), eeChannelVolumeSlide, 0x8F, {64, 64, 64}},
          {"N04 stops at 0", ChannelVolume(2), eeChannelVolumeSlide, 0x04, {2, 0, 0}},
      },
      [](TSong& s) { return static_cast<int32_t>(s.Channel->ChannelVolume); });
  // Global volume slides (IT Wxy, XM Hxy; 0..128 in IT, 2 here to one): up by x, down by y a tick after
  // the first, WxF and WFy once.
  RunTable(
      {
          {"W20 up", [](TEngineTrack& s, TEngineChannel&) { s.GlobalVolume = 100; }, eeGlobalVolumeSlide, 0x20,
           {100, 108, 116}},
          {"W02 down", [](TEngineTrack& s, TEngineChannel&) { s.GlobalVolume = 100; }, eeGlobalVolumeSlide, 0x02,
           {100, 92, 84}},
          {"WF2 fine down", [](TEngineTrack& s, TEngineChannel&) { s.GlobalVolume = 100; }, eeGlobalVolumeSlide, 0xF2,
           {92, 92, 92}},
      },
      [](TSong& s) { return s.Song.GlobalVolume; });
  // Panning slides. IT Pxy: P0x right by x, Px0 left by x a tick after the first, PFx right and PxF
  // left once (4 here to one of IT's 0..64). XM Pxy: x right, y left, by that many of 0..255 a tick;
  // without Fast Tracker 2's scale, 4 x that.
  const TSetup ft2 = [](TEngineTrack& s, TEngineChannel&) { s.PlayBehaviour.SetFT2PanSlide(true); };
  RunTable(
      {
          {"IT P04 right", Panning(128, S3MFine), eePanningSlide, 0x04, {128, 144, 160}},
          {"IT P40 left", Panning(128, S3MFine), eePanningSlide, 0x40, {128, 112, 96}},
          {"IT PF4 fine right", Panning(128, S3MFine), eePanningSlide, 0xF4, {144, 144, 144}},
          {"IT P4F fine left", Panning(128, S3MFine), eePanningSlide, 0x4F, {112, 112, 112}},
          {"IT P08 stops at the right edge", Panning(240, S3MFine), eePanningSlide, 0x08, {240, 256, 256}},
          {"IT P80 stops at the left edge", Panning(20, S3MFine), eePanningSlide, 0x80, {20, 0, 0}},
          {"XM P40 right", Panning(128, ft2), eePanningSlide, 0x40, {128, 132, 136}},
          {"XM P04 left", Panning(128, ft2), eePanningSlide, 0x04, {128, 124, 120}},
          {"P40 right without FT2's scale", Panning(128), eePanningSlide, 0x40, {128, 144, 160}},
          {"P04 left without FT2's scale", Panning(128), eePanningSlide, 0x04, {128, 112, 96}},
      },
      [](TSong& s) { return s.Channel->Panning; });
}

// The decoding of the oscillating commands into their speed and depth, heard in the period, volume
// or panning they give over a row of 70 ticks: 4xy/Hxy (vibrato), Uxy (fine vibrato) and 7xy/Rxy
// (tremolo) move their position x steps of a 64-step cycle a tick, so the cycle takes 64 / x
// ticks; Yxy (panbrello) x steps of 256, 256 / x ticks. ProTracker's vibrato reaches 255 x y / 128
// Amiga periods (4 here to one), the fine vibrato a quarter of that; its tremolo 255 x y / 64 of
// the volume 0..64 (4 here to one); the panbrello y x 127 / 16 of 0..256 (4 of IT's 0..64 to one).
TEST(EngineTrackEffects, OscillatorsDecodeSpeedAndDepth) {
  struct TCase {
    const char* Name;
    int32_t Effect, Parameter;
    double Depth;  // the largest swing from the centre value
    int32_t Cycle;  // ticks from one top to the next
  };
  const TCase cases[] = {
      {"vibrato 448", eeVibrato, 0x48, 4 * 255 * 8 / 128.0, 16},
      {"vibrato 82F", eeVibrato, 0x8F, 4 * 255 * 15 / 128.0, 8},
      {"fine vibrato U48", eeFineVibrato, 0x48, 255 * 8 / 128.0, 16},
      {"tremolo 744", eeTremolo, 0x44, 4 * 255 * 4 / 64.0, 16},
      {"tremolo 728", eeTremolo, 0x28, 4 * 255 * 8 / 64.0, 32},
      {"panbrello Y88", eePanbrello, 0x88, 8 * 127 / 16.0, 32},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSong s;
    s.Song.PlayBehaviour.SetTremoloFullDepth(true);
    TEngineTrack::TEngineRowContext row;
    row.Effect = c.Effect;
    row.ParameterLow = row.ParameterWord = c.Parameter;
    std::vector<int32_t> values;
    for (int32_t tick = 0; tick < 70; ++tick) {
      s.Tick(tick, 70);
      s.Song.EffectCommands(*s.Channel, row);
      int32_t value = 0;
      if (c.Effect == eeTremolo) {
        value = 128;
        s.Song.ProcessVolumeTremolo(value, *s.Channel);
        value -= 128;
      } else if (c.Effect == eePanbrello) {
        s.Channel->FinalPanning = 128;
        s.Song.ProcessPanbrello(*s.Channel);
        value = s.Channel->FinalPanning - 128;
      } else {
        value = 1000;
        s.Song.ProcessPeriodVibrato(value, *s.Channel);
        value -= 1000;
      }
      values.push_back(value);
    }
    const auto top = std::max_element(values.begin(), values.end());
    EXPECT_NEAR(*top, c.Depth, c.Depth / 16 + 1);
    EXPECT_NEAR(-*std::min_element(values.begin(), values.end()), c.Depth, c.Depth / 16 + 1);
    const auto next = std::find(top + 1, values.end(), *top);
    ASSERT_NE(next, values.end());
    EXPECT_EQ(next - top, c.Cycle);
  }
}

}  // namespace engineTrackEffectCommandsTestUnit
