/*
 * Checks how a song turns tempo into tick lengths and row tick counts, how it ramps global volume
 * over a tick, and how it schedules delayed plugin parameter changes. The timing tests write the
 * song's fields directly, call one calculation and compare exact results, with fractions held as
 * fixed-point integers. The queue tests attach plugin operators with a chosen delay, queue
 * changes, and then pop, seek or reset. Queue and free list are two linked lists of the same
 * nodes, so their lengths show where each node went.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Plugins/QXP/QXPAmplifer.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackTimingTestUnit {

namespace {

// Rows fill this positionally, so the field order must match the case tables. Fraction counts
// 1/65536 of a BPM: BPM 120 with 32768 means 120.5.
struct TTempo {
  int32_t Rate;
  bool RowsPerBeatFlag;
  int32_t RowsPerBeat, Speed, TempoTicks, BPM, Fraction;
  bool Playing;
  bool ChipTimer = false;  // ticks of a chip song's timer
};

void SetTempo(TEngineTrack& song, const TTempo& t) {
  song.MixFrequency = t.Rate;
  song.PlayBehaviour.SetTempoFromRowsPerBeat(t.RowsPerBeatFlag);
  song.TempoRowsPerBeat = t.RowsPerBeat;
  song.Speed = t.Speed;
  song.TempoTicks = t.TempoTicks;
  song.BPM = t.BPM;
  song.BPMFraction = t.Fraction;
  song.Playing = t.Playing;
  song.PlayBehaviour.SetChipTimerTicks(t.ChipTimer);
}

// Attaches a fresh operator to the song's manager, as the tests never delete it themselves. The
// check is EXPECT rather than ASSERT because a fatal gtest assertion needs a function returning
// void.
TEngineModularPluginOperator& DelayedOperator(TEngineTrack& song, int64_t delay) {
  auto* op = new TEngineModularPluginOperator(&song);
  EXPECT_GE(song.ModularManager->Add(op), 0);
  op->DelayCompensation = delay;
  return *op;
}

struct TChange {
  TEngineModularPluginOperator* Operator;
  int32_t Index;
  float Value;
};

// Drains the queue in delivery order. Popping does not wait for an event's offset to run out, so
// changes still in the future come out too.
std::vector<TChange> PopAll(TEngineTrack& song) {
  std::vector<TChange> changes;
  TChange change{};
  while (song.PopPluginParameterChangeEvent(change.Operator, change.Index, change.Value)) changes.push_back(change);
  return changes;
}

// Counts up to the terminating null; an empty list gives 0.
int CountNodes(PEngineTrackPluginParameterChangeEvent node) {
  int count = 0;
  for (; node != nullptr; node = node->Next) ++count;
  return count;
}

}  // namespace

TEST(EngineTrackTiming, TickLength) {
  struct Case {
    const char* Name;
    TTempo Tempo;
    // Fraction is in units of 1/2^32 sample, added to the whole samples.
    int64_t WaitSamples, Fraction;
  };
  // Classic length is rate × 2.5 / BPM: 44100 × 2.5 / 125 = 882. Rows per beat gives rate × 60 /
  // (BPM × rows × TempoTicks): 48000 × 60 / (120 × 4 × 4) = 1500. With Speed 6 and TempoTicks 3
  // the result is 2000, which shows that TempoTicks is the divisor. When not playing, or when the
  // flag, rows or speed is zero, the classic formula applies and gives 1000. A result below one
  // sample becomes exactly 1 with no fraction, so a tick always advances.
  const Case cases[] = {
      {"classic 125", {44100, false, 0, 6, 6, 125, 0, true}, 882, 0},
      {"classic 126", {44100, false, 0, 6, 6, 126, 0, true}, 875, 0},
      {"classic ignores the fraction", {44100, false, 0, 6, 6, 125, 40000, true}, 882, 0},
      {"rows per beat, whole tempo", {48000, true, 4, 4, 4, 120, 0, true}, 1500, 0},
      // D = 126,353,408; Q = floor(A × 2^48 / D).
      {"rows per beat, tempo 120.5", {48000, true, 4, 4, 4, 120, 32768, true}, 1493, 3332609478},
      {"rows per beat while not playing", {48000, true, 4, 4, 4, 120, 32768, false}, 1000, 0},
      {"rows per beat with the flag off", {48000, false, 4, 4, 4, 120, 0, true}, 1000, 0},
      {"rows per beat switched off", {48000, true, 0, 4, 4, 120, 0, true}, 1000, 0},
      {"rows per beat without speed", {48000, true, 4, 0, 4, 120, 0, true}, 1000, 0},
      {"ticks per row apart from speed", {48000, true, 4, 6, 3, 120, 0, true}, 2000, 0},
      {"shorter than a sample", {100, true, 4, 4, 4, 65535, 0, true}, 1, 0},
      {"classic shorter than a sample", {1, false, 0, 6, 6, 255, 0, true}, 1, 0},
      {"a stored tempo of 0 counts as 1", {44100, false, 0, 6, 6, 0, 0, true}, 110250, 0},
      // A chip song's timer ticks keep their fraction of a sample (91 BPM: 36.4 Hz, 302.88
      // samples at 11025 Hz, which whole samples would play 0.3 % fast), and the tempo's fraction.
      {"chip timer 91", {11025, false, 0, 6, 6, 91, 0, true, true}, 302, 3799394146},
      {"chip timer 125.5", {44100, false, 0, 6, 6, 125, 32768, true, true}, 878, 2087593665},
      {"chip timer, a stored tempo of 0 counts as 1", {44100, false, 0, 6, 6, 0, 0, true, true}, 110250, 0},
  };
  for (const Case& c : cases) {
    // A new song per case keeps one row's tempo mode from leaking into the next.
    TEngineTrack song;
    SetTempo(song, c.Tempo);
    song.UpdateWaitSamples();
    EXPECT_EQ(song.WaitSamples, c.WaitSamples) << c.Name;
    EXPECT_EQ(song.WaitSamplesFraction, c.Fraction) << c.Name;
  }
}

TEST(EngineTrackTiming, TickDurationInSeconds) {
  struct Case {
    const char* Name;
    TTempo Tempo;
    int64_t Duration;  // 32.32 seconds
  };
  // At 125 BPM a classic tick lasts 2.5 / 125 = 0.02 s; times 2^32 that is 85899345.92, and the
  // remainder is cut off.
  const Case cases[] = {
      {"classic 125", {44100, false, 0, 6, 6, 125, 0, true}, 85899345},
      // 60 / (120 × 4 × 4) s = 1/32 s, also when not playing.
      {"rows per beat", {48000, true, 4, 4, 4, 120, 0, false}, int64_t{1} << 27},
      {"chip timer 91", {11025, false, 0, 6, 6, 91, 0, true, true}, 117993607},
  };
  for (const Case& c : cases) {
    TEngineTrack song;
    SetTempo(song, c.Tempo);
    // Needs no earlier UpdateWaitSamples call; the duration comes from the tempo fields.
    EXPECT_EQ(song.TickDuration(), c.Duration) << c.Name;
  }
}

TEST(EngineTrackTiming, ClampBPM) {
  struct Case {
    const char* Name;
    int32_t MaxBPM, MaxFraction;
    int32_t Tempo, Fraction;
    int32_t ExpectedTempo, ExpectedFraction;
  };
  // Tempo and fraction are limited as a pair: 250 + 7/65536 exceeds 200.5, so both parts take the
  // maximum's values. The lower bound is 1 with fraction 0.
  const Case cases[] = {
      {"inside", 255, 0, 140, 100, 140, 100},
      {"above the maximum", 200, 0x8000, 250, 7, 200, 0x8000},
      {"exactly the maximum", 200, 0x8000, 200, 0x8000, 200, 0x8000},
      {"exactly the minimum", 255, 0, 1, 0, 1, 0},
      {"zero", 255, 0, 0, 0, 1, 0},
      {"only 16 bits take part: 65,536 wraps to 0", 65535, 0, 65536, 0, 1, 0},
      {"negative fraction keeps its low 16 bits", 255, 0, 100, -1, 100, 0xFFFF},
  };
  for (const Case& c : cases) {
    TEngineTrack song;
    song.MaximalBPM = c.MaxBPM;
    song.MaximalBPMFraction = c.MaxFraction;
    // ClampBPM changes its arguments in place, so it gets copies of the constant case.
    int32_t tempo = c.Tempo, fraction = c.Fraction;
    song.ClampBPM(tempo, fraction);
    EXPECT_EQ(tempo, c.ExpectedTempo) << c.Name;
    EXPECT_EQ(fraction, c.ExpectedFraction) << c.Name;
  }
}

TEST(EngineTrackTiming, TicksOnTheCurrentRow) {
  struct Case {
    int32_t Delay, Speed, Fine, Ticks;
  };
  // Ticks are max(delay, 1) × (speed + fine delay). For {3, 6, 1} that is 3 × (6 + 1) = 21, so the
  // fine delay is repeated with every pass of the row; delays 0 and 1 both play it once.
  const Case cases[] = {{0, 6, 0, 6}, {1, 6, 0, 6}, {3, 6, 1, 21}, {2, 1, 0, 2}};
  for (const Case& c : cases) {
    TEngineTrack song;
    song.PatternDelay = c.Delay;
    song.Speed = c.Speed;
    song.FinePatternDelay = c.Fine;
    EXPECT_EQ(song.CountOfTicksOnCurrentRow(), c.Ticks);
  }
}

TEST(EngineTrackTiming, GlobalVolumeRampAcrossATick) {
  TEngineTrack song;
  song.WaitSamples = 882;
  song.WaitSamplesFraction = 0;
  song.GlobalVolumeRampJump = false;
  song.GlobalVolumeRampCurrent = 1.0f;
  // 256 is full volume, so 128 gives a target of 0.5.
  song.GlobalVolume = 128;
  song.UpdateGlobalVolumeRamp();
  EXPECT_FLOAT_EQ(song.GlobalVolumeRampTarget, 0.5f);
  EXPECT_FLOAT_EQ(song.GlobalVolumeRampStep, static_cast<float>(-0.5 / 882.0));
  // The update sets target and step but leaves the current value alone, which is why the next call
  // again covers the distance from 1.0 to 0.5.
  EXPECT_FLOAT_EQ(song.GlobalVolumeRampCurrent, 1.0f);

  song.WaitSamplesFraction = int64_t{1} << 31;  // 882.5 samples
  song.UpdateGlobalVolumeRamp();
  EXPECT_FLOAT_EQ(song.GlobalVolumeRampStep, static_cast<float>(-0.5 / 882.5));

  // After play start the ramp jumps to the target instead of ramping in from a stale value.
  song.GlobalVolumeRampJump = true;
  song.UpdateGlobalVolumeRamp();
  EXPECT_FLOAT_EQ(song.GlobalVolumeRampCurrent, 0.5f);
  EXPECT_EQ(song.GlobalVolumeRampStep, 0.0f);
  // The jump flag is used up by one update, so later ticks ramp normally.
  EXPECT_FALSE(song.GlobalVolumeRampJump);
}

TEST(EngineTrackTiming, QueueKeepsOffsetOrderAndFirstInFirstOutAtEqualOffsets) {
  TEngineTrack song;
  TEngineModularPluginOperator& late = DelayedOperator(song, 300);
  TEngineModularPluginOperator& early = DelayedOperator(song, 100);
  // The index doubles as a tag recording the order of queueing, so the popped sequence can be
  // checked against it.
  song.QueuePluginParameterChangeEvent(&late, 1, 0.1f);
  song.QueuePluginParameterChangeEvent(&early, 2, 0.2f);
  song.QueuePluginParameterChangeEvent(&late, 3, 0.3f);
  song.QueuePluginParameterChangeEvent(&early, 4, 0.4f);
  song.QueuePluginParameterChangeEvent(&late, 5, 0.5f);
  EXPECT_EQ(song.DeltaToNextPluginParameterChangeEvent(), 100);

  const std::vector<TChange> changes = PopAll(song);
  // Must be fatal, since the lines below index up to element 4.
  ASSERT_EQ(changes.size(), 5u);
  const int order[] = {2, 4, 1, 3, 5};
  for (size_t i = 0; i < changes.size(); ++i) EXPECT_EQ(changes[i].Index, order[i]) << i;
  EXPECT_EQ(changes[0].Operator, &early);
  EXPECT_FLOAT_EQ(changes[4].Value, 0.5f);
  // An empty queue reports the largest int64, so a caller taking the minimum of several distances
  // is not cut short by it.
  EXPECT_EQ(song.DeltaToNextPluginParameterChangeEvent(), std::numeric_limits<int64_t>::max());
  // Recognisable values reveal whether a failed pop writes to its output arguments.
  TChange untouched{&late, 77, 7.0f};
  EXPECT_FALSE(song.PopPluginParameterChangeEvent(untouched.Operator, untouched.Index, untouched.Value));
  EXPECT_EQ(untouched.Index, 77);
}

TEST(EngineTrackTiming, SeekingRunsOffsetsOutAndBelowZero) {
  TEngineTrack song;
  TEngineModularPluginOperator& op = DelayedOperator(song, 64);
  song.QueuePluginParameterChangeEvent(&op, 0, 1.0f);
  song.SeekPluginParameterChangeEventQueue(40);
  EXPECT_EQ(song.DeltaToNextPluginParameterChangeEvent(), 24);
  song.SeekPluginParameterChangeEventQueue(100);
  // 24 - 100 = -76: seeking past an event keeps it queued and lets its offset go negative.
  EXPECT_EQ(song.DeltaToNextPluginParameterChangeEvent(), -76);
  // A later change still sorts behind one that is overdue.
  song.QueuePluginParameterChangeEvent(&op, 1, 0.0f);
  // The new change has offset 64 against -76, so index 0 still comes first.
  EXPECT_EQ(PopAll(song).front().Index, 0);
}

TEST(EngineTrackTiming, NodesAreRecycledThroughTheFreeList) {
  TEngineTrack song;
  TEngineModularPluginOperator& op = DelayedOperator(song, 10);
  for (int i = 0; i < 3; ++i) song.QueuePluginParameterChangeEvent(&op, i, 0.0f);
  song.ResetPluginParameterChangeEventQueue();
  EXPECT_EQ(song.PluginParameterChangeEventQueue, nullptr);
  EXPECT_EQ(CountNodes(song.PluginParameterChangeEventFreeList), 3);

  // Remembering the head shows that the next change reuses this very node instead of allocating
  // one.
  const PEngineTrackPluginParameterChangeEvent spare = song.PluginParameterChangeEventFreeList;
  song.QueuePluginParameterChangeEvent(&op, 9, 0.0f);
  EXPECT_EQ(song.PluginParameterChangeEventQueue, spare);
  EXPECT_EQ(CountNodes(song.PluginParameterChangeEventFreeList), 2);
  PopAll(song);
  EXPECT_EQ(CountNodes(song.PluginParameterChangeEventFreeList), 3);

  // Play start empties the queue into the free list as well.
  song.QueuePluginParameterChangeEvent(&op, 1, 0.0f);
  song.PlayInit();
  EXPECT_EQ(song.PluginParameterChangeEventQueue, nullptr);
  // Queueing took one of the three spares and play start gave it back, so the total is unchanged.
  EXPECT_EQ(CountNodes(song.PluginParameterChangeEventFreeList), 3);
}

TEST(EngineTrackTiming, ChangeWithoutDelayCompensationTakesEffectAtOnce) {
  TEngineTrack song;
  TEngineModularPluginOperator& op = DelayedOperator(song, 0);
  // A real plugin is needed here because the change is written straight to it, and the test reads
  // the parameter back.
  ASSERT_TRUE(op.Plugin->InitInternal(QXPAmplifer::QXPCreateInstance));
  song.QueuePluginParameterChangeEvent(&op, 0, 0.75f);
  EXPECT_FLOAT_EQ(op.Plugin->GetParameter(0), 0.75f);
  EXPECT_EQ(song.PluginParameterChangeEventQueue, nullptr);
  // No node was ever created: with zero delay the change bypasses the queue entirely.
  EXPECT_EQ(song.PluginParameterChangeEventFreeList, nullptr);
  // A null operator is ignored and leaves nothing queued.
  song.QueuePluginParameterChangeEvent(nullptr, 0, 0.5f);
  EXPECT_EQ(song.PluginParameterChangeEventQueue, nullptr);
}

}  // namespace engineTrackTimingTestUnit
