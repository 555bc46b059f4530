// The tick and row engine driven through VerarbeiteTick on songs built in memory: one trace entry
// (order, row, tick, speed, tempo) per tick, compared against the positions the navigation rules
// give by hand.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Engine/Playback/EnginePattern.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EngineTrack.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackPlayTestUnit {

namespace {

struct TTraceEntry {
  int32_t Order, Row, Tick, Speed, Tempo;
  bool operator==(const TTraceEntry&) const = default;
};

struct TPosition {
  int32_t Order, Row;
  bool operator==(const TPosition&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TPosition& p) { return out << "(" << p.Order << "," << p.Row << ")"; }
std::ostream& operator<<(std::ostream& out, const TTraceEntry& e) {
  return out << "(" << e.Order << "," << e.Row << "," << e.Tick << "," << e.Speed << "," << e.Tempo << ")";
}

struct TCellAt {
  int32_t Pattern, Row, Channel;
  TEnginePatternNote Cell;
};

TEnginePatternNote Effect(uint16_t effect, uint16_t parameter) {
  TEnginePatternNote cell = EmptyPatternNote;
  cell.Effect = effect;
  cell.EffectParameter = parameter;
  return cell;
}

TEnginePatternNote VolumeCommand(uint16_t command, uint8_t value) {
  TEnginePatternNote cell = EmptyPatternNote;
  cell.VolumeCommand = command;
  cell.Volume = value;
  return cell;
}

// A song of `patterns` patterns of `rows` rows and four channels, orders as given, speed 2.
std::unique_ptr<TEngineTrack> BuildSong(int32_t patterns, int32_t rows, const std::vector<uint16_t>& orders,
                                        const std::vector<TCellAt>& cells) {
  auto song = std::make_unique<TEngineTrack>();
  song->SetTrackChannels(4);
  for (int32_t p = 0; p < patterns; ++p) {
    song->Patterns[p] = std::make_unique<TEnginePattern>(p, nullptr);
    song->Patterns[p]->Vergroessern(rows, 4);
  }
  for (size_t i = 0; i < orders.size(); ++i)
    song->PatternOrder.SetzePatternOrderWert(static_cast<uint16_t>(i), orders[i]);
  for (const TCellAt& at : cells) song->Patterns[at.Pattern]->SetzeNote(at.Row, at.Channel, at.Cell);
  song->AktualisiereTrackLaenge();
  song->InitialSpeed = 2;
  song->PlayInit();
  song->CurrentOrder = song->NextOrder = 0;
  return song;
}

std::vector<TTraceEntry> RunTicks(TEngineTrack& song, int ticks) {
  std::vector<TTraceEntry> trace;
  for (int i = 0; i < ticks; ++i) {
    song.VerarbeiteTick();
    trace.push_back({song.CurrentOrder, song.CurrentRow, song.TickCounter, song.Speed, song.BPM});
  }
  return trace;
}

// The positions at which rows began, read from a trace.
std::vector<TPosition> RowStarts(const std::vector<TTraceEntry>& trace) {
  std::vector<TPosition> starts;
  for (const TTraceEntry& e : trace)
    if (e.Tick == 0) starts.push_back({e.Order, e.Row});
  return starts;
}

struct TNavigationCase {
  const char* Name;
  std::vector<uint16_t> Orders;
  std::vector<TCellAt> Cells;
  int32_t RepeatCount;
  int32_t RestartPosition;
  bool FT2PositionJumpClearsBreak;
  bool FT2LoopE60Restart;
  int Rows;  // row starts to compare
  std::vector<TPosition> Expected;
};

}  // namespace

TEST(EngineTrackPlay, NavigationTable) {
  const std::vector<TNavigationCase> cases = {
      {"break and jump on one row go to the break row of the jump order",
       {0, 1, 0, 1},
       {{0, 1, 0, Effect(eePatternBreak, 5)}, {0, 1, 1, Effect(eePatternJump, 3)}},
       -1, 0, false, false, 5,
       {{0, 0}, {0, 1}, {3, 5}, {3, 6}, {3, 7}}},
      {"a jump clearing the break of an earlier channel starts at row 0",
       {0, 1, 0, 1},
       {{0, 1, 0, Effect(eePatternBreak, 5)}, {0, 1, 1, Effect(eePatternJump, 3)}},
       -1, 0, true, false, 4,
       {{0, 0}, {0, 1}, {3, 0}, {3, 1}}},
      {"a break alone goes to the next order",
       {0, 1, 0},
       {{0, 2, 0, Effect(eePatternBreak, 4)}},
       -1, 0, false, false, 5,
       {{0, 0}, {0, 1}, {0, 2}, {1, 4}, {1, 5}}},
      {"a jump alone starts at row 0",
       {0, 1, 0},
       {{0, 0, 3, Effect(eePatternJump, 2)}},
       -1, 0, false, false, 3,
       {{0, 0}, {2, 0}, {2, 1}}},
      {"a jump to the current order and row is ignored",
       {0, 1},
       {{0, 0, 0, Effect(eePatternJump, 0)}},
       -1, 0, false, false, 3,
       {{0, 0}, {0, 1}, {0, 2}}},
      {"a jump to the own order from a later row repeats the stretch",
       {0, 1},
       {{0, 2, 0, Effect(eePatternJump, 0)}},
       -1, 0, false, false, 7,
       {{0, 0}, {0, 1}, {0, 2}, {0, 0}, {0, 1}, {0, 2}, {0, 0}}},
      {"skip markers are passed and the end marker restarts at the restart position",
       {0, 254, 1, 255},
       {},
       -1, 0, false, false, 34,
       {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {2, 0}, {2, 1}, {2, 2}, {2, 3},
        {2, 4}, {2, 5}, {2, 6}, {2, 7}, {0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7},
        {2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6}, {2, 7}, {0, 0}, {0, 1}}},
      {"a restart position other than 0 is where the song goes on",
       {0, 1, 255},
       {},
       -1, 1, false, false, 26,
       {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4},
        {1, 5}, {1, 6}, {1, 7}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 0}, {1, 1}}},
      {"a pattern loop plays its rows three times",
       {0, 1},
       {{0, 1, 0, Effect(eeExtendedS3M, 0xB0)}, {0, 3, 0, Effect(eeExtendedS3M, 0xB2)}},
       -1, 0, false, false, 10,
       {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 1}, {0, 2}, {0, 3}, {0, 1}, {0, 2}, {0, 3}}},
      {"after a finished loop the next pattern starts at the loop row with the E60 restart",
       {0, 1},
       {{0, 1, 0, Effect(eeExtendedMOD, 0x60)}, {0, 2, 0, Effect(eeExtendedMOD, 0x61)}},
       -1, 0, false, true, 11,
       {{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {1, 1}}},
  };
  for (const TNavigationCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto song = BuildSong(2, 8, c.Orders, c.Cells);
    song->PlayBehaviour.SetFT2PositionJumpClearsBreak(c.FT2PositionJumpClearsBreak);
    song->PlayBehaviour.SetFT2LoopE60Restart(c.FT2LoopE60Restart);
    song->RepeatsLeft = song->RepeatCount = c.RepeatCount;
    song->RestartPosition = c.RestartPosition;
    std::vector<TPosition> starts = RowStarts(RunTicks(*song, c.Rows * 2));
    EXPECT_EQ(starts, c.Expected);
  }
}

TEST(EngineTrackPlay, EndMarkerWithoutRepeatsEndsTheSong) {
  auto song = BuildSong(2, 2, {0, 254, 1, 255}, {});
  song->RepeatsLeft = 0;
  const std::vector<TTraceEntry> trace = RunTicks(*song, 12);
  EXPECT_EQ(RowStarts(trace), (std::vector<TPosition>{{0, 0}, {0, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 0}}));
  EXPECT_TRUE(song->SongEnded);
}

// The start order is entered without a change of order, yet a jump back to it comes round: the
// song ends on re-entering order 0, not after playing its pattern once more.
TEST(EngineTrackPlay, JumpBackToTheStartOrderEndsTheSong) {
  auto song = BuildSong(2, 2, {0, 1}, {{1, 1, 0, Effect(eePatternJump, 0)}});
  song->RepeatCount = 0;
  song->RepeatsLeft = 0;
  const std::vector<TTraceEntry> trace = RunTicks(*song, 2 * 4 + 1);
  EXPECT_EQ(RowStarts(trace), (std::vector<TPosition>{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 0}}));
  EXPECT_TRUE(song->SongEnded);
}

// A jump back within the order that comes round to it loops for ever: the song ends where it
// starts again, as on a jump back to an order played before, not after as many rounds as the
// pattern has rows (a song whose last pattern jumped to itself played it 64 times), from the effect
// or the volume column. A jump back within the order whose rows then leave it for an earlier order
// ends the song there instead (the order list's own loop).
TEST(EngineTrackPlay, SelfJumpEndsTheSongOnItsFirstRound) {
  TEnginePatternNote volumeJump = EmptyPatternNote;
  volumeJump.VolumeCommand = evcPatternJump;
  volumeJump.Volume = 0;
  for (const TEnginePatternNote& jump : {Effect(eePatternJump, 0), volumeJump}) {
    auto song = BuildSong(1, 4, {0}, {{0, 1, 0, jump}});
    song->RepeatCount = 0;
    song->RepeatsLeft = 0;
    const std::vector<TTraceEntry> trace = RunTicks(*song, 2 * 2 + 1);
    EXPECT_EQ(RowStarts(trace), (std::vector<TPosition>{{0, 0}, {0, 1}, {0, 0}}));
    EXPECT_TRUE(song->SongEnded);
  }
  // Order 0 breaks into row 3 of order 1, which jumps back to its row 1; row 2 jumps to order 0.
  auto leaving = BuildSong(2, 4, {0, 1},
                           {{0, 1, 0, Effect(eePatternBreak, 3)}, {1, 3, 0, Effect(eePatternJump, 1)},
                            {1, 3, 1, Effect(eePatternBreak, 1)}, {1, 2, 0, Effect(eePatternJump, 0)}});
  leaving->RepeatCount = 0;
  leaving->RepeatsLeft = 0;
  std::vector<TTraceEntry> trace = RunTicks(*leaving, 2 * 3 + 1);
  EXPECT_FALSE(leaving->SongEnded);
  const std::vector<TTraceEntry> rest = RunTicks(*leaving, 2 * 2);
  trace.insert(trace.end(), rest.begin(), rest.end());
  EXPECT_EQ(RowStarts(trace), (std::vector<TPosition>{{0, 0}, {0, 1}, {1, 3}, {1, 1}, {1, 2}, {0, 0}}));
  EXPECT_TRUE(leaving->SongEnded);
}

// Pattern delay SE2 at speed 4: one row of 12 ticks under every tick counting; the trace holds
// (row, TickCounter, RowTick, first tick of a repeat).
TEST(EngineTrackPlay, PatternDelayUnderEachTickCounting) {
  struct TTick {
    int32_t Row, Tick, RowTick;
    bool RepeatStart;
    bool operator==(const TTick&) const = default;
  };
  auto expected = [](bool ft2) {
    std::vector<TTick> ticks;
    for (int t = 0; t < 12; ++t) ticks.push_back({0, t, ft2 ? t : t % 4, ft2 ? t == 0 : t % 4 == 0});
    ticks.push_back({1, 0, 0, true});
    return ticks;
  };
  for (int counting : {0, 1, 2}) {
    SCOPED_TRACE(counting);
    auto song = BuildSong(1, 8, {0}, {{0, 0, 2, Effect(eeExtendedS3M, 0xE2)}});
    song->InitialSpeed = 4;
    song->PlayInit();
    song->CurrentOrder = song->NextOrder = 0;
    song->PlayBehaviour.TickCounting = static_cast<uint8_t>(counting);
    std::vector<TTick> ticks;
    for (int i = 0; i < 13; ++i) {
      song->VerarbeiteTick();
      ticks.push_back({song->CurrentRow, song->TickCounter, song->RowTick, song->FirstTickOfRepeat});
    }
    const std::vector<TTick> want = expected(counting == 2);
    ASSERT_EQ(ticks.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(ticks[i].Row, want[i].Row) << i;
      EXPECT_EQ(ticks[i].RowTick, want[i].RowTick) << i;
      EXPECT_EQ(ticks[i].RepeatStart, want[i].RepeatStart) << i;
      if (counting != 1) EXPECT_EQ(ticks[i].Tick, want[i].Tick) << i;
    }
  }
}

TEST(EngineTrackPlay, SpeedAndTempoCommandsShowInTheTrace) {
  auto song = BuildSong(1, 4, {0}, {{0, 1, 0, Effect(eeSpeed, 3)}, {0, 2, 1, Effect(eeTempo, 0x05)}});
  song->BPM = song->InitialBPM = 34;
  song->PlayInit();
  song->CurrentOrder = song->NextOrder = 0;
  song->PlayBehaviour.SetTempoClamp(true);
  song->MinimalBPM = 32;
  const std::vector<TTraceEntry> trace = RunTicks(*song, 7);
  const std::vector<TTraceEntry> expected = {
      {0, 0, 0, 2, 34}, {0, 0, 1, 2, 34}, {0, 1, 0, 3, 34}, {0, 1, 1, 3, 34},
      {0, 1, 2, 3, 34}, {0, 2, 0, 3, 34}, {0, 2, 1, 3, 32}};
  EXPECT_EQ(trace, expected);
}

TEST(EngineTrackPlay, QueuedOrderIsPlayedOnceAndEmptied) {
  auto song = BuildSong(2, 2, {0, 1, 0, 1}, {});
  song->QueuedOrder = 3;
  const std::vector<TPosition> starts = RowStarts(RunTicks(*song, 8));
  EXPECT_EQ(starts, (std::vector<TPosition>{{0, 0}, {0, 1}, {3, 0}, {3, 1}}));
  EXPECT_EQ(song->QueuedOrder, -1);
}

TEST(EngineTrackPlay, NoteDelayStartsTheNoteOnItsTick) {
  auto song = BuildSong(1, 4, {0}, {});
  TEnginePatternNote cell = Effect(eeExtendedS3M, 0xD3);
  cell.Note = 49;
  song->Patterns[0]->SetzeNote(0, 0, cell);
  song->InitialSpeed = 6;
  song->PlayInit();
  song->CurrentOrder = song->NextOrder = 0;
  // The note reaches the voice on tick 3 and not before.
  std::vector<int32_t> noteTicks;
  for (int i = 0; i < 6; ++i) {
    song->VerarbeiteTick();
    noteTicks.push_back(song->TrackChannels[0]->Note);
  }
  EXPECT_EQ(noteTicks, (std::vector<int32_t>{0, 0, 0, 49, 49, 49}));
}

// Hostile cells: instrument numbers far beyond the slots, with transposition on, must not reach
// any table.
TEST(EngineTrackPlay, InstrumentNumbersBeyondTheSlotsAreIgnored) {
  auto song = BuildSong(1, 4, {0}, {});
  song->PlayBehaviour.SetFT2Transpose(true);
  song->PlayBehaviour.SetFT2ReloadSampleSettings(true);
  song->PlayBehaviour.SetITInstrumentChangeKeepsNote(true);
  // An applied instrument would set the requested instrument and the start volume.
  TEngineInstrument marker(1);
  for (uint16_t instrument : {uint16_t{512}, uint16_t{513}, uint16_t{65535}}) {
    TEngineChannel& channel = *song->TrackChannels[0];
    for (uint8_t note : {uint8_t{0}, uint8_t{60}}) {
      channel.CurrentNoteCell = note;
      channel.LastInstrumentNumber = instrument;
      channel.RequestedInstrument = &marker;
      channel.Volume = 100;
      song->FirstTick = true;
      song->RowTick = song->TickCounter = 0;
      song->ProcessChannelRow(&channel);
      EXPECT_EQ(channel.RequestedInstrument, &marker) << instrument;
      EXPECT_EQ(channel.Volume, 100) << instrument;
    }
  }
}

TEST(EngineTrackPlay, SongWideCommandsOfThePatternEffectPass) {
  struct TCase {
    const char* Name;
    uint16_t Effect, Parameter;
    bool SplitAtThirtyTwo, BreakLimit;
    int32_t Speed, Tempo, RowsPerBeat, BreakRow;
  };
  const std::vector<TCase> cases = {
      {"36 with 32 is a speed when split at 32", eeSpeedTempo, 32, true, false, 32, 125, 0, -1},
      {"36 with 32 is a tempo otherwise", eeSpeedTempo, 32, false, false, 6, 32, 0, -1},
      {"38 sets rows per beat, ticks and tempo", eeSetBPMRowsTicks, 0x7846, false, false, 6, 120, 4, -1},
      {"38 with 3 changes only the ticks", eeSetBPMRowsTicks, 0x0003, false, false, 3, 125, 0, -1},
      {"a break beyond 63 is dropped under the limit", eePatternBreak, 70, false, true, 6, 125, 0, -1},
      {"a break beyond 63 is kept without it", eePatternBreak, 70, false, false, 6, 125, 0, 70},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TEngineTrack song;
    song.SetTrackChannels(1);
    song.PlayBehaviour.Clear();
    song.PlayBehaviour.SetTempoSplitAtThirtyTwo(c.SplitAtThirtyTwo);
    song.PlayBehaviour.SetST3PatternBreakLimit(c.BreakLimit);
    song.Speed = 6;
    song.BPM = 125;
    song.MaximalBPM = 255;
    song.TempoRowsPerBeat = 0;
    song.FirstTick = true;
    song.BreakRow = -1;
    song.TrackChannels[0]->CurrentEffectCell = c.Effect;
    song.TrackChannels[0]->CurrentParameterCell = c.Parameter;
    song.ProcessPatternEffects();
    EXPECT_EQ(song.Speed, c.Speed);
    EXPECT_EQ(song.BPM, c.Tempo);
    EXPECT_EQ(song.TempoRowsPerBeat, c.RowsPerBeat);
    EXPECT_EQ(song.BreakRow, c.BreakRow);
  }
}

// Fast Tracker 2 modules slow down with F1F beside F20: speed 31 and tempo 32 (an XM's F20 is a
// tempo), where a split at 32 would read both as speeds and leave the tempo alone.
TEST(EngineTrackPlay, XMSpeedAndTempoPartAtThirtyOne) {
  TEngineTrack song;
  song.SetTrackChannels(2);
  song.TrackType = ettXM;
  song.SetPlayBehaviourFromFormat();
  song.Speed = 6;
  song.BPM = 125;
  song.MaximalBPM = 255;
  song.FirstTick = true;
  song.TrackChannels[0]->CurrentEffectCell = eeSpeedTempo;
  song.TrackChannels[0]->CurrentParameterCell = 0x1F;
  song.TrackChannels[1]->CurrentEffectCell = eeSpeedTempo;
  song.TrackChannels[1]->CurrentParameterCell = 0x20;
  song.ProcessPatternEffects();
  EXPECT_EQ(song.Speed, 31);
  EXPECT_EQ(song.BPM, 32);
}

// Whether a jump back lets the song go on: a pattern of 8 rows at order 1 of orders 0, 1, 1.
TEST(EngineTrackPlay, BackwardJumpCheck) {
  struct TCase {
    const char* Name;
    int32_t Order, Row, TargetOrder, TargetRow;
    std::vector<TCellAt> Cells;
    bool Expected;
  };
  const std::vector<TCase> cases = {
      {"to an earlier order", 1, 4, 0, 0, {}, false},
      {"to a later order", 1, 4, 2, 0, {}, true},
      {"back over the row that jumps", 1, 4, 1, 0, {}, false},
      {"back over a break that leaves the pattern", 1, 4, 1, 0, {{0, 2, 0, Effect(eePatternBreak, 0)}}, true},
      {"back over a jump further on", 1, 4, 1, 0, {{0, 2, 1, Effect(eePatternJump, 2)}}, true},
      {"back over a jump to an earlier order", 1, 4, 1, 0, {{0, 2, 1, Effect(eePatternJump, 0)}}, false},
      {"a target row outside the pattern", 1, 4, 1, 9, {}, false},
      {"back over a break in the volume column", 1, 4, 1, 0, {{0, 2, 0, VolumeCommand(evcPatternBreak, 0)}}, true},
      {"back over a volume-column jump to an earlier order", 1, 4, 1, 0,
       {{0, 2, 1, VolumeCommand(evcPatternJump, 0)}}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto song = BuildSong(1, 8, {0, 0, 0}, c.Cells);
    EXPECT_EQ(song->IstEinGueltigerRueckwartsSprung(c.Order, c.Row, c.TargetOrder, c.TargetRow), c.Expected);
  }
}

TEST(EngineTrackPlay, OutOfRangeNoteDelays) {
  for (int mode = 0; mode < 2; ++mode) {
    auto song = BuildSong(1, 4, {0}, {});
    song->PlayBehaviour.Clear();
    if (mode == 0)
      song->PlayBehaviour.SetITOutOfRangeDelay(true);
    else
      song->PlayBehaviour.SetFT2OutOfRangeDelay(true);
    TEnginePatternNote cell = Effect(eeExtendedS3M, 0xD7);
    cell.Note = 49;
    cell.Instrument = 1;
    cell.VolumeCommand = evcVolume;
    cell.Volume = 10;
    song->Patterns[0]->SetzeNote(0, 0, cell);
    song->Instruments[1] = std::make_unique<TEngineInstrument>(1);
    song->InstrumentMode = true;
    song->InstrumentCount = 1;
    song->TrackChannels[0]->Volume = 100;
    RunTicks(*song, 6);
    EXPECT_EQ(song->TrackChannels[0]->Note, 0) << mode;
    EXPECT_EQ(song->TrackChannels[0]->Volume, 100) << mode;
    if (mode == 0) EXPECT_EQ(song->TrackChannels[0]->Instrument, song->Instruments[1].get());
  }
}

// A volume lane becomes the channel volume when the song keeps no separate automation volume:
// 64 × value div 255 on a track channel, 64/255 × value unrounded on a drum channel.
TEST(EngineTrackPlay, AutomationVolumeLanes) {
  struct TCase {
    uint8_t Value;
    float Track, Drum;
  };
  for (const TCase& c : std::vector<TCase>{{255, 64.0f, 64.0f}, {128, 32.0f, static_cast<float>(128 * 0.25098039215686274)}}) {
    auto song = BuildSong(1, 4, {0}, {});
    song->SetMaxDrumChannels(1);
    song->AutomationSeparateVolume = false;
    ASSERT_GE(song->Patterns[0]->ChannelAutomations.size(), 1u);
    AddAutomationEnvelopeNode(&song->Patterns[0]->ChannelAutomations.Edit(0).Envelopes[eakVolume], 0, c.Value,
                              AutomationKindDefault);
    ASSERT_EQ(song->DrumPatternAutomations.size(), 1u);
    ASSERT_TRUE(song->DrumPatternAutomations[0]);
    AddAutomationEnvelopeNode(&(*song->DrumPatternAutomations[0])[0].Envelopes[eakVolume], 0, c.Value,
                              AutomationKindDefault);
    song->CurrentPattern = 0;
    song->CurrentDrumPattern = 0;
    song->CurrentRow = 0;
    song->TickCounter = 0;
    song->ProcessAutomations();
    EXPECT_EQ(song->TrackChannels[0]->ChannelVolume, c.Track) << int(c.Value);
    EXPECT_EQ(song->TrackChannels[0]->VolumeOverride, -1);
    EXPECT_EQ(song->DrumChannels[0]->ChannelVolume, c.Drum) << int(c.Value);
  }
}

}  // namespace engineTrackPlayTestUnit
