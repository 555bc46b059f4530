#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackPlayBehaviourTestUnit {

namespace {

std::vector<int> FlagsOf(const TEnginePlayBehaviourSet& set) {
  std::vector<int> flags;
  for (int bit = 0; bit < PlayBehaviourFlagCount; ++bit)
    if (set.GetValue(static_cast<uint32_t>(bit))) flags.push_back(bit);
  return flags;
}

// The flags whose own value a move from one type to the other carries over: the song's set is
// all-on once and all-off once, and the flags where the two results differ are the carried ones.
std::vector<int> CarriedFlags(TEngineTrackType from, TEngineTrackType to) {
  TEngineTrack song;
  TEnginePlayBehaviourSet allOn;
  allOn.Invert();
  song.PlayBehaviour = allOn;
  song.ChangePlayBehaviourType(from, to);
  TEnginePlayBehaviourSet withOn = song.PlayBehaviour;
  song.PlayBehaviour = TEnginePlayBehaviourSet{};
  song.ChangePlayBehaviourType(from, to);
  withOn.ExclusiveOr(song.PlayBehaviour);
  return FlagsOf(withOn);
}

}  // namespace

TEST(EngineTrackPlayBehaviour, TypeChangeCarriesOnlyKeptFlagsOfBothTypes) {
  struct Case {
    TEngineTrackType From, To;
    std::vector<int> Carried;
  };
  const Case cases[] = {
      {ettIT, ettXM,
       {pbfTempoClamp, pbfPerChannelGlobalVolSlide, pbfPanOverride, pbfITFT2DontResetNoteOffOnPorta,
        pbfEnvelopePositionPostIncrement, pbfITNewNoteActions, pbfPanningIsEightBit, pbfTempoSplitAtThirtyTwo,
        pbfReverseFromLoopEnd, pbfEnvelopeOffHolds}},
      {ettMOD, ettS3M, {pbfTempoClamp, pbfITPatternLoopTargetReset}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CarriedFlags(c.From, c.To), c.Carried) << int(c.From) << " -> " << int(c.To);
}

// An IT song converted to the native type or a mini-music song keeps Impulse Tracker's new-note
// action, note panning and note frequency rules (as its user set them), converted to XM it takes
// the XM default without them. A new native song plays its notes from Scream Tracker's periods.
TEST(EngineTrackPlayBehaviour, ConvertedITSongsKeepTheNewNoteActionRules) {
  for (const bool on : {true, false}) {
    for (const TEngineTrackType to : {ettQXT, ettZMM, ettXM}) {
      TEngineTrack song;
      song.PlayBehaviour = GetPlayBehaviourDefault(ettIT);
      EXPECT_TRUE(song.PlayBehaviour.GetITPortaInstrumentNewNoteAction());
      EXPECT_TRUE(song.PlayBehaviour.GetITNoteTakesInstrumentPanning());
      EXPECT_TRUE(song.PlayBehaviour.GetITNoteFrequencies());
      song.PlayBehaviour.SetITNNAReset(on);
      song.PlayBehaviour.SetITPortaInstrumentNewNoteAction(on);
      song.PlayBehaviour.SetITNoteTakesInstrumentPanning(on);
      song.PlayBehaviour.SetITNoteFrequencies(on);
      song.ChangePlayBehaviourType(ettIT, to);
      const bool kept = on && to != ettXM;
      EXPECT_EQ(song.PlayBehaviour.GetITNNAReset(), kept) << int(to);
      EXPECT_EQ(song.PlayBehaviour.GetITPortaInstrumentNewNoteAction(), kept) << int(to);
      EXPECT_EQ(song.PlayBehaviour.GetITNoteTakesInstrumentPanning(), kept) << int(to);
      EXPECT_EQ(song.PlayBehaviour.GetITNoteFrequencies(), kept) << int(to);
    }
  }
  EXPECT_FALSE(GetPlayBehaviourDefault(ettQXT).GetITNoteFrequencies());
  EXPECT_FALSE(GetPlayBehaviourDefault(ettS3M).GetITNoteFrequencies());
}

// The samples carry the song's ping-pong turn (FT2PingPongTurn) and their unrolled copies follow
// it: an XM song turns on the loop end, the same song moved to IT half a frame before it, and
// moved on to the native type it keeps the turn it had; the set changed by hand moves them too.
TEST(EngineTrackPlayBehaviour, SamplesFollowThePingPongTurn) {
  TEngineTrack song;
  song.New(ettXM);
  song.Samples[1] = std::make_unique<TEngineSample>(1);
  TEngineSample& sample = *song.Samples[1];
  sample.Bits = 8;
  sample.Channels = 1;
  sample.Vergroessern(64);
  for (uint32_t i = 0; i < 64; ++i) sample.Data()[i] = uint8_t(i * 2);
  sample.Length = 64;
  sample.Loop = sample.PingPongLoop = true;
  sample.LoopStart = 16;
  sample.LoopEnd = 48;
  sample.Berichtigen(true);
  // Behind the end: the last frame held (turning on the end) or the frame before it.
  const auto afterEnd = [&] { return sample.FloatData.Values()[48]; };
  const float last = sample.FloatData.Values()[47], beforeLast = sample.FloatData.Values()[46];
  EXPECT_EQ(afterEnd(), beforeLast);

  song.SetPlayBehaviourFromFormat();
  EXPECT_TRUE(song.PlayBehaviour.GetFT2PingPongTurn());
  EXPECT_TRUE(sample.PingPongHoldsEnd);
  EXPECT_EQ(afterEnd(), last);
  song.ChangeType(ettIT);
  EXPECT_FALSE(sample.PingPongHoldsEnd);
  EXPECT_EQ(afterEnd(), beforeLast);
  song.PlayBehaviour.SetFT2PingPongTurn(true);
  song.ApplyPingPongTurn();
  EXPECT_TRUE(sample.PingPongHoldsEnd);
  EXPECT_EQ(afterEnd(), last);

  song.New(ettXM);
  song.Samples[1] = std::make_unique<TEngineSample>(1);
  song.SetPlayBehaviourFromFormat();
  song.ChangeType(ettQXT);
  EXPECT_TRUE(song.PlayBehaviour.GetFT2PingPongTurn());
}

// The native type holds every rule of the others, and the player reads the set as it stands: a
// song moved to it keeps its whole set, flags and fields, so that its native file plays as the
// song did. An XM took Impulse Tracker's rules from the native default (the pattern loop's target,
// the shared portamento memory, the envelopes) and "ZALZA - Tekilla groove.xm" played otherwise.
TEST(EngineTrackPlayBehaviour, MovedToTheNativeTypeASongKeepsItsWholeSet) {
  for (const TEngineTrackType from : {ettMOD, ettS3M, ettXM, ettIT}) {
    TEngineTrack song;
    song.PlayBehaviour = GetPlayBehaviourDefault(from);
    song.PlayBehaviour.SetTempoFromRowsPerBeat(false);  // a flag never carried to another type
    const TEnginePlayBehaviourSet before = song.PlayBehaviour;
    song.ChangePlayBehaviourType(from, ettQXT);
    EXPECT_EQ(song.PlayBehaviour, before) << int(from);
  }
}

TEST(EngineTrackPlayBehaviour, UserValueOfAKeptFlagSurvivesTheTypeChange) {
  TEngineTrack song;
  song.PlayBehaviour = GetPlayBehaviourDefault(ettIT);
  song.PlayBehaviour.SetTempoClamp(false);       // carried, although XM's default has it on
  song.PlayBehaviour.SetITSetActiveMacro(false);  // never carried
  song.PlayBehaviour.SetITPanbrello(false);       // XM does not support it
  const TEnginePlayBehaviourSet before = song.PlayBehaviour;
  song.ChangePlayBehaviourType(ettIT, ettXM);

  TEnginePlayBehaviourSet expected = GetPlayBehaviourDefault(ettXM);
  for (int bit : {pbfTempoClamp, pbfPerChannelGlobalVolSlide, pbfPanOverride, pbfITFT2DontResetNoteOffOnPorta,
                  pbfEnvelopePositionPostIncrement, pbfITNewNoteActions, pbfPanningIsEightBit,
                  pbfTempoSplitAtThirtyTwo})
    expected.SetValue(bit, before.GetValue(bit));
  EXPECT_FALSE(song.PlayBehaviour.GetTempoClamp());
  EXPECT_TRUE(GetPlayBehaviourDefault(ettXM).GetTempoClamp());
  EXPECT_EQ(song.PlayBehaviour, expected);
  EXPECT_EQ(song.PlayBehaviour.PitchScale, 1);
  EXPECT_EQ(song.PlayBehaviour.QxxCounting, 2);
}

TEST(EngineTrackPlayBehaviour, SameTypeLeavesAnEditedSet) {
  TEngineTrack song;
  song.PlayBehaviour.SetValue(700, true);
  song.PlayBehaviour.PitchScale = 2;
  const TEnginePlayBehaviourSet edited = song.PlayBehaviour;
  song.ChangePlayBehaviourType(ettIT, ettIT);
  EXPECT_EQ(song.PlayBehaviour, edited);
}

TEST(EngineTrackPlayBehaviour, ClearedSongMovedToOtherTypes) {
  struct Case {
    TEngineTrackType To;
    std::vector<int> On, Off;  // differences from the new type's default
  };
  const Case cases[] = {
      {ettIT, {}, {pbfTempoClamp}},
      {ettXM, {pbfPanOverride}, {pbfTempoClamp}},
      {ettMT2, {pbfPanOverride}, {pbfPatternLoopWaitsForOtherChannels}},
  };
  for (const Case& c : cases) {
    TEngineTrack song;  // the native default with the type ettNone
    ASSERT_EQ(song.TrackType, ettNone);
    ASSERT_EQ(song.PlayBehaviour, GetPlayBehaviourDefault(ettQXT));
    song.ChangePlayBehaviourType(ettNone, c.To);
    TEnginePlayBehaviourSet expected = GetPlayBehaviourDefault(c.To);
    for (int bit : c.On) expected.SetValue(bit, true);
    for (int bit : c.Off) expected.SetValue(bit, false);
    EXPECT_EQ(song.PlayBehaviour, expected) << int(c.To);
  }
}

TEST(EngineTrackPlayBehaviour, FromFormatUsesTheLoadersNotes) {
  struct Case {
    TEngineTrackType Type;
    bool S3MAfter301, MadeByImpulseTracker;
    bool AdlibPorta, QuarterOffset;
  };
  const Case cases[] = {
      {ettS3M, true, false, true, false},   // tracker version 0x1320
      {ettS3M, false, false, false, false},  // 0x1300
      {ettIT, false, true, false, false},    // created with 0x0214, compatible with 0x0214
      {ettIT, false, false, false, true},    // a newer tracker keeps the IT default
  };
  for (const Case& c : cases) {
    TEngineTrack song;
    song.TrackType = c.Type;
    song.S3MAfterVersion301 = c.S3MAfter301;
    song.ITMadeByImpulseTracker = c.MadeByImpulseTracker;
    song.PlayBehaviour.SetValue(900, true);
    song.SetPlayBehaviourFromFormat();
    EXPECT_EQ(song.PlayBehaviour.GetST3TonePortaWithAdlibNote(), c.AdlibPorta);
    EXPECT_EQ(song.PlayBehaviour.GetMPTVibratoQuarterOffset(), c.QuarterOffset);
    EXPECT_FALSE(song.PlayBehaviour.GetValue(900));
    EXPECT_EQ(song.PlayBehaviour.RoundOfThree, GetPlayBehaviourDefault(c.Type).RoundOfThree);
  }
  // ST3TonePortaWithAdlibNote follows the note whatever the type.
  TEngineTrack song;
  song.TrackType = ettXM;
  song.S3MAfterVersion301 = true;
  song.SetPlayBehaviourFromFormat();
  EXPECT_TRUE(song.PlayBehaviour.GetST3TonePortaWithAdlibNote());
}

TEST(EngineTrackPlayBehaviour, KindsFromFormatKeepTheStoredFlags) {
  TEngineTrack song;
  song.TrackType = ettXM;
  TEnginePlayBehaviourSet stored;
  stored.SetValue(5, true);
  stored.SetValue(1000, true);
  stored.PitchScale = 2;
  song.PlayBehaviour = stored;
  song.SetPlayBehaviourKindsFromFormat();
  EXPECT_EQ(song.PlayBehaviour.Flags, stored.Flags);
  TEnginePlayBehaviourSet expected = stored;
  const TEnginePlayBehaviourSet xm = GetPlayBehaviourDefault(ettXM);
  for (int field = 0; field < PlayBehaviourFieldCount; ++field)
    SetPlayBehaviourFieldValue(expected, field, GetPlayBehaviourFieldValue(xm, field));
  EXPECT_EQ(song.PlayBehaviour, expected);
  EXPECT_EQ(song.PlayBehaviour.PitchScale, 1);
}

}  // namespace engineTrackPlayBehaviourTestUnit
