// Per-tick voice work: the volume and panning pipeline into final volume and target gains, the
// ramps, tremor, surround and polarity, the voice list; then scripted rows played through the tick
// engine and dumped per tick (volume envelope with sustain and fade-out in an XM song, a new-note
// action leaving a background voice that ends after its ramp).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "VoiceDump.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackVoicesTestUnit {

namespace {

struct TVoiceSong {
  TEngineTrack Song;
  TEngineChannel* Channel;
  TVoiceSong() {
    Song.SetTrackChannels(1);
    Song.PlayBehaviour.Clear();
    Song.Stereo = true;
    Channel = Song.TrackChannels[0].get();
    Channel->Volume = 256;
    Channel->Panning = 128;
    Channel->ChannelVolume = 64.0f;
    Channel->SampleInstrumentVolume = 1.0f;
    Channel->FadeOutVolume = 65536;
  }
  // The volume and panning half of a tick.
  void VolumeTick() {
    bool filterUpdated = false;
    int32_t tickVolume = 0;
    Song.ResetInfoData(filterUpdated, tickVolume, *Channel);
    Song.ProcessVolumePart(tickVolume, *Channel);
  }
};

TEST(EngineTrackVoices, FinalVolumeAndGains) {
  struct TCase {
    const char* Name;
    int32_t Volume, Panning, VolumeOverride, PanningOverride;
    uint8_t Separation, Law;
    bool Stereo;
    float Final, Left, Right;
  };
  const float half = 0.5f;
  const float power = 0.70710677f * static_cast<float>(std::sin(std::acos(-1.0) / 4));
  const std::vector<TCase> cases = {
      {"full volume in the centre", 256, 128, -1, -1, 128, 0, true, 1.0f, half, half},
      {"equal power in the centre", 256, 128, -1, -1, 128, 1, true, 1.0f, power, power},
      {"hard left", 256, 0, -1, -1, 128, 0, true, 1.0f, 1.0f, 0.0f},
      {"separation 0 centres every voice", 256, 0, -1, -1, 0, 0, true, 1.0f, half, half},
      {"law 2 left of the centre: left at half, right lowered", 256, 64, -1, -1, 128, 2, true, 1.0f, half, 0.25f},
      {"mono", 128, 0, -1, -1, 128, 0, false, 0.5f, 0.25f, 0.25f},
      {"volume override 255 leaves the volume", 128, 128, 255, -1, 128, 0, true, 0.5f, 0.25f, 0.25f},
      {"volume override 0 silences", 256, 128, 0, -1, 128, 0, true, 0.0f, 0.0f, 0.0f},
      {"panning override 128 leaves the panning", 256, 0, -1, 128, 128, 0, true, 1.0f, 1.0f, 0.0f},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVoiceSong s;
    s.Song.Stereo = c.Stereo;
    s.Song.StereoSeparation = c.Separation;
    s.Song.PanningLaw = c.Law;
    s.Channel->Volume = c.Volume;
    s.Channel->Panning = c.Panning;
    s.Channel->VolumeOverride = c.VolumeOverride;
    s.Channel->PanningOverride = c.PanningOverride;
    s.VolumeTick();
    EXPECT_FLOAT_EQ(s.Channel->FinalVolume, c.Final);
    s.Song.CalculatePanning(*s.Channel);
    EXPECT_NEAR(s.Channel->TargetVolumeLeft, c.Left, 1e-6);
    EXPECT_NEAR(s.Channel->TargetVolumeRight, c.Right, 1e-6);
  }
}

// The three panning laws from hard left over the quarters to hard right, at full volume and full
// separation (the note's panning 0..256, the gains of the left and right side). Linear (0): the
// left side gets the left share g = 1 - panning / 256, the right 1 - g. Equal power (1): sin and
// cos of g x 90 degrees, scaled by 0.70710677 so that the centre gives 0.5 a side as the linear
// law does, and the power of the two sides together is the same everywhere. Law 2: the nearer side
// stays at 0.5 and the farther one falls linearly.
TEST(EngineTrackVoices, PanningLawsAcrossTheField) {
  struct TCase {
    uint8_t Law;
    int32_t Panning;
    float Left, Right;
  };
  const TCase cases[] = {
      {0, 0, 1.0f, 0.0f},           {0, 64, 0.75f, 0.25f},         {0, 128, 0.5f, 0.5f},
      {0, 192, 0.25f, 0.75f},       {0, 256, 0.0f, 1.0f},          {1, 0, 0.70710677f, 0.0f},
      {1, 64, 0.6532815f, 0.2705981f}, {1, 128, 0.5f, 0.5f},       {1, 192, 0.2705981f, 0.6532815f},
      {1, 256, 0.0f, 0.70710677f},  {2, 0, 0.5f, 0.0f},            {2, 64, 0.5f, 0.25f},
      {2, 128, 0.5f, 0.5f},         {2, 192, 0.25f, 0.5f},         {2, 256, 0.0f, 0.5f},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "law " << int(c.Law) << ", panning " << c.Panning);
    TVoiceSong s;
    s.Song.PanningLaw = c.Law;
    s.Channel->Panning = c.Panning;
    s.VolumeTick();
    s.Song.CalculatePanning(*s.Channel);
    EXPECT_NEAR(s.Channel->TargetVolumeLeft, c.Left, 1e-6);
    EXPECT_NEAR(s.Channel->TargetVolumeRight, c.Right, 1e-6);
  }
  // Equal power holds the sum of the sides' power at 0.5 at every step of the field.
  for (int32_t panning = 0; panning <= 256; panning += 8) {
    TVoiceSong s;
    s.Song.PanningLaw = 1;
    s.Channel->Panning = panning;
    s.VolumeTick();
    s.Song.CalculatePanning(*s.Channel);
    const double left = s.Channel->TargetVolumeLeft, right = s.Channel->TargetVolumeRight;
    EXPECT_NEAR(left * left + right * right, 0.5, 1e-6) << panning;
    EXPECT_EQ(left >= right, panning <= 128) << panning;
  }
}

// The volume factors: sample and instrument share, channel volume, fade-out.
TEST(EngineTrackVoices, VolumeFactors) {
  TVoiceSong s;
  TEngineInstrument instrument(1);
  s.Channel->Instrument = &instrument;
  instrument.FadeOut = 1;
  s.Channel->Volume = 128;
  s.Channel->ChannelVolume = 32.0f;
  s.Channel->SampleInstrumentVolume = 0.5f;
  s.Channel->FadeOutActive = true;
  s.Channel->FadeOutVolume = 32770;  // 32768 after this tick's fade step
  s.VolumeTick();
  EXPECT_FLOAT_EQ(s.Channel->FinalVolume, 0.5f * 0.5f * 0.5f * 0.5f);
  // A tick volume of 0 stays 0 whatever the panning or an LFO does.
  instrument.VolumeEnvelope.PointCount = 0;
  instrument.VolumeEnvelope.LFODepth = 10;
  s.Channel->Volume = 0;
  s.VolumeTick();
  EXPECT_EQ(s.Channel->FinalVolume, 0.0f);
}

// Tremor 0x21 in the plain way: on for 3 ticks, off for 2.
TEST(EngineTrackVoices, TremorPlainWay) {
  TVoiceSong s;
  s.Channel->CurrentEffect = 9;
  s.Channel->TremorParameter = 0x21;
  std::vector<int> on;
  for (int t = 0; t < 10; ++t) {
    s.VolumeTick();
    on.push_back(s.Channel->FinalVolume > 0.0f);
  }
  EXPECT_EQ(on, (std::vector<int>{1, 1, 1, 0, 0, 1, 1, 1, 0, 0}));
}

TEST(EngineTrackVoices, Ramps) {
  struct TCase {
    const char* Name;
    float Current, Target;
    bool NoteStart;
    int32_t Frames;  // 0: no ramp, the gain jumps
  };
  const std::vector<TCase> cases = {
      {"equal gains: no ramp", 0.5f, 0.5f, false, 0},
      {"a note start ramps over the ramp length", 0.0f, 0.5f, true, 64},
      {"from silence: the ramp length", 0.0f, 0.5f, false, 64},
      {"between audible levels: the tick length", 0.25f, 0.5f, false, 882},
      {"between audible levels with a note start: the ramp length", 0.25f, 0.5f, true, 64},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVoiceSong s;
    s.Song.VolumeRampLength = 64;
    s.Song.WaitSamples = 882;
    s.Channel->CurrentVolumeLeft = s.Channel->CurrentVolumeRight = c.Current;
    s.Channel->TargetVolumeLeft = s.Channel->TargetVolumeRight = c.Target;
    s.Channel->NoteStartRamp = c.NoteStart;
    s.Channel->FinalVolume = 1.0f;
    s.Song.CheckForRamping(*s.Channel);
    s.Song.CalculateRampingValues(*s.Channel);
    EXPECT_EQ(s.Channel->RampingActive, c.Frames != 0);
    if (c.Frames == 0) {
      EXPECT_EQ(s.Channel->CurrentVolumeLeft, c.Target);
      continue;
    }
    EXPECT_EQ(s.Channel->RampFramesLeft, c.Frames);
    EXPECT_FLOAT_EQ(s.Channel->RampStepLeft, (c.Target - c.Current) / c.Frames);
    EXPECT_EQ(s.Channel->CurrentVolumeLeft, c.Current);
  }
  // The tick-length ramp is at most 2048 frames.
  TVoiceSong s;
  s.Song.VolumeRampLength = 64;
  s.Song.WaitSamples = 100000;
  s.Channel->CurrentVolumeLeft = 0.25f;
  s.Channel->TargetVolumeLeft = 0.5f;
  s.Channel->FinalVolume = 1.0f;
  s.Song.CheckForRamping(*s.Channel);
  s.Song.CalculateRampingValues(*s.Channel);
  EXPECT_EQ(s.Channel->RampFramesLeft, 2048);
}

// Surround inverts the left output; the polarity bits invert each side on top.
TEST(EngineTrackVoices, SurroundAndPolarity) {
  struct TCase {
    bool Surround;
    uint8_t Polarity;
    float Left, Right;
  };
  for (const TCase& c : std::vector<TCase>{{false, 0, 0.5f, 0.5f},
                                          {true, 0, -0.5f, 0.5f},
                                          {false, 2, 0.5f, -0.5f},
                                          {true, 1, 0.5f, 0.5f},
                                          {true, 3, 0.5f, -0.5f}}) {
    SCOPED_TRACE(static_cast<int>(c.Polarity) + (c.Surround ? 10 : 0));
    TVoiceSong s;
    TEngineSample sample(1);
    s.Channel->VolumeSample = &sample;
    s.Channel->SampleLength = 100;
    s.Channel->SampleStep = int64_t{1} << 32;
    s.Channel->FinalVolume = 1.0f;
    s.Channel->FinalPanning = 128;
    s.Channel->Surround = c.Surround;
    s.Channel->PanningPolarity = c.Polarity;
    s.Song.UpdateVolumeData(*s.Channel);
    EXPECT_EQ(s.Channel->MixSample, &sample);
    EXPECT_FLOAT_EQ(s.Channel->TargetVolumeLeft, c.Left);
    EXPECT_FLOAT_EQ(s.Channel->TargetVolumeRight, c.Right);
  }
}

TEST(EngineTrackVoices, VoiceListLimit) {
  TVoiceSong s;
  s.Song.SetTrackChannels(3);
  s.Song.SetMaxMixerChannels(2);
  s.Song.MixerChannels.clear();
  s.Song.MixerChannelsUsed = 0;
  EXPECT_TRUE(s.Song.AddChannelToMixerArray(*s.Song.TrackChannels[0]));
  EXPECT_TRUE(s.Song.AddChannelToMixerArray(*s.Song.TrackChannels[1]));
  EXPECT_FALSE(s.Song.AddChannelToMixerArray(*s.Song.TrackChannels[2]));
  EXPECT_EQ(s.Song.MixerChannelsUsed, 2);
  EXPECT_EQ(s.Song.PeakChannelCount, 2);
  EXPECT_EQ(s.Song.MixerChannels.size(), 2u);
}

// --- Scripted rows through the tick engine ---

TEnginePatternNote NoteCell(uint8_t note, uint8_t instrument) {
  TEnginePatternNote cell = EmptyPatternNote;
  cell.Note = note;
  cell.Instrument = instrument;
  return cell;
}

// A one-channel song of one 16-row pattern at speed 3, instrument 1 on sample 1 (looped, 1000
// frames); the caller sets the type, behaviour and cells.
std::unique_ptr<TEngineTrack> ScriptedSong(TEngineTrackType type, const std::vector<std::pair<int, TEnginePatternNote>>& rows) {
  auto song = std::make_unique<TEngineTrack>();
  song->TrackType = type;
  song->SetPlayBehaviourFromFormat();
  song->SetTrackChannels(1);
  song->SetMaxMixerChannels(8);
  song->SetMaxNNAChannels(4);
  song->Stereo = true;
  song->InstrumentMode = true;
  song->Patterns[0] = std::make_unique<TEnginePattern>(0, nullptr);
  song->Patterns[0]->Vergroessern(16, 1);
  for (const auto& [row, cell] : rows) song->Patterns[0]->SetzeNote(row, 0, cell);
  song->PatternOrder.SetzePatternOrderWert(0, 0);
  song->Samples[1] = std::make_unique<TEngineSample>(1);
  TEngineSample& sample = *song->Samples[1];
  sample.Length = 1000;
  sample.Loop = true;
  sample.LoopStart = 0;
  sample.LoopEnd = 1000;
  song->Instruments[1] = std::make_unique<TEngineInstrument>(1);
  song->Instruments[1]->NoteMapper.Samples.fill(1);
  song->InstrumentCount = 1;
  song->SampleCount = 1;
  song->AktualisiereTrackLaenge();
  song->InitialSpeed = 3;
  return song;
}

void Start(TEngineTrack& song) {
  song.PlayInit();
  song.CurrentOrder = song.NextOrder = 0;
  song.TrackChannels[0]->ChannelVolume = 64.0f;
}

// XM: the volume envelope (64 at tick 0, 32 at tick 4, sustain on point 1) is read one tick behind
// its position; after the key-off the envelope goes on to 0 at tick 8 and the fade-out runs.
TEST(EngineTrackVoices, ScriptedXMEnvelopeSustainAndFade) {
  TEnginePatternNote off = EmptyPatternNote;
  off.Note = 255;
  auto song = ScriptedSong(ettXM, {{0, NoteCell(49, 1)}, {3, off}});
  TEngineInstrument& instrument = *song->Instruments[1];
  TEngineEnvelope& e = instrument.VolumeEnvelope;
  e.PointCount = 3;
  e.Positions[0] = 0;
  e.Values[0] = 64;
  e.Positions[1] = 4;
  e.Values[1] = 32;
  e.Positions[2] = 8;
  e.Values[2] = 0;
  e.Active = true;
  e.SustainLoop = true;
  e.SustainStart = e.SustainEnd = 1;
  instrument.FadeOut = 4096;
  Start(*song);
  const TEngineChannel& voice = *song->TrackChannels[0];
  const std::vector<TVoiceDump> dumps = DumpTicks(*song, voice, 15);
  std::vector<float> volumes;
  std::vector<int32_t> fades;
  for (const TVoiceDump& d : dumps) {
    SCOPED_TRACE(::testing::PrintToString(d));
    volumes.push_back(d.FinalVolume);
    fades.push_back(d.FadeOutVolume);
    EXPECT_EQ(d.Period, song->NoteZuPeriode(49, 0, 8363));
    EXPECT_NE(d.Step, 0);
    EXPECT_TRUE(d.Mixed);
  }
  // XM advances the positions before reading them (stored one ahead) and reads one tick behind:
  // ticks 0..4 read envelope ticks 0..4 (64 down to 32), the sustain then holds 32. The key-off
  // on tick 9 (row 3) releases the sustain, but as Fast Tracker 2 reads the envelope before it
  // steps it, that tick still sounds the sustain point; from tick 10 the envelope goes on towards
  // 0 at envelope tick 8. The fade-out takes 2 x 4096 per tick from the key-off tick on.
  const float s = 1.0f / 256.0f;
  const std::vector<float> expected = {256 * s, 224 * s, 192 * s, 160 * s, 128 * s,
                                       128 * s, 128 * s, 128 * s, 128 * s,
                                       128 * s * 57344 / 65536, 96 * s * 49152 / 65536,
                                       64 * s * 40960 / 65536, 32 * s * 32768 / 65536, 0.0f, 0.0f};
  ASSERT_EQ(volumes.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(volumes[i], expected[i], 1e-6) << i;
  EXPECT_EQ(fades[8], 65536);
  EXPECT_EQ(fades[9], 65536 - 8192);
  EXPECT_EQ(fades[14], 65536 - 6 * 8192);
  // The note's tick ramps over the short ramp length; every later change between audible levels
  // ramps over the tick (the note-start mark lasts one tick); steady ticks have no ramp.
  const int64_t tickRamp = std::max<int64_t>(song->VolumeRampLength, std::min<int64_t>(song->WaitSamples, 2048));
  EXPECT_NE(tickRamp, song->VolumeRampLength);
  EXPECT_EQ(dumps[0].RampFrames, song->VolumeRampLength);
  EXPECT_EQ(dumps[1].RampFrames, tickRamp);
  EXPECT_EQ(dumps[3].RampFrames, tickRamp);
  EXPECT_EQ(dumps[7].RampFrames, 0);
}

// IT: a second note with the action "cut" moves the old sound to a background voice that fades
// to 0 at once, ramps down within its tick and then leaves the voice list; with "continue" it
// keeps sounding next to the new note.
TEST(EngineTrackVoices, ScriptedITNewNoteActions) {
  for (uint8_t action : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(static_cast<int>(action));
    auto song = ScriptedSong(ettIT, {{0, NoteCell(49, 1)}, {1, NoteCell(52, 1)}});
    song->Instruments[1]->NewNoteAction = action;
    Start(*song);
    const TEngineChannel& background = *song->NNAChannels[0];
    const std::vector<TVoiceDump> dumps = DumpTicks(*song, background, 9);
    for (int t = 0; t < 3; ++t) EXPECT_FALSE(dumps[t].Mixed) << t;
    EXPECT_EQ(background.ParentVoice, song->TrackChannels[0].get());
    EXPECT_EQ(background.Note, 49);
    if (action == 0) {
      EXPECT_TRUE(dumps[3].Mixed);
      EXPECT_EQ(dumps[3].FinalVolume, 0.0f);
      EXPECT_EQ(dumps[3].FadeOutVolume, 0);
      EXPECT_EQ(dumps[3].TargetLeft, 0.0f);
      EXPECT_LT(dumps[3].RampStepLeft, 0.0f);
      EXPECT_FALSE(dumps[5].Mixed);
      EXPECT_EQ(background.SampleLength, 0);
    } else {
      for (int t = 3; t < 9; ++t) {
        EXPECT_TRUE(dumps[t].Mixed) << t;
        EXPECT_GT(dumps[t].FinalVolume, 0.0f) << t;
        EXPECT_EQ(dumps[t].Period, song->NoteZuPeriode(49, 0, 8363)) << t;
      }
      EXPECT_EQ(song->TrackChannels[0]->Note, 52);
    }
  }
}

}  // namespace

}  // namespace engineTrackVoicesTestUnit
