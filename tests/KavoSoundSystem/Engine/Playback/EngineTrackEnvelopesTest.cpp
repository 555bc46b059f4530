// Envelopes of a playing voice: positions through loops, sustain loops and the end in the Impulse
// Tracker and the other trackers' ways, the XM/IT read offset, the LFO, fade-out and pitch-pan
// separation; and envelopes with point indexes from a hostile file.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EngineTrack.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackEnvelopesTestUnit {

namespace {

struct TVoice {
  TEngineTrack Song;
  TEngineInstrument Instrument{1};
  TEngineChannel* Channel;
  explicit TVoice(TEngineTrackType type = ettMOD) {
    Song.SetTrackChannels(1);
    Song.TrackType = type;
    Song.PlayBehaviour.Clear();
    Channel = Song.TrackChannels[0].get();
    Channel->Instrument = &Instrument;
  }
};

// Points at ticks 0, 4, 8, 12 with values 64, 48, 32, 0.
void FourPoints(TEngineEnvelope& envelope) {
  envelope.PointCount = 4;
  const uint16_t ticks[] = {0, 4, 8, 12};
  const uint8_t values[] = {64, 48, 32, 0};
  for (int i = 0; i < 4; ++i) {
    envelope.Positions[i] = ticks[i];
    envelope.Values[i] = values[i];
  }
  envelope.Active = true;
}

struct TPositionCase {
  const char* Name;
  bool ITWay, LoopEndTick, Escape, PostIncrement;
  bool Loop, Sustain;
  uint16_t LoopStart, LoopEnd, SustainStart, SustainEnd;
  int KeyOffAfter;  // ticks before the key-off; −1 never
  std::vector<int32_t> Expected;
};

TEST(EngineTrackEnvelopes, PositionsThroughLoopsSustainAndEnd) {
  const std::vector<TPositionCase> cases = {
      {"end holds at the last point", false, false, false, false, false, false, 0, 0, 0, 0, -1,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 12, 12}},
      {"IT end holds too", true, false, false, false, false, false, 0, 0, 0, 0, -1,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 12, 12}},
      {"loop 1..2 passes its end tick", false, false, false, false, true, false, 1, 2, 0, 0, -1,
       {1, 2, 3, 4, 5, 6, 7, 8, 4, 5, 6, 7, 8, 4}},
      {"loop end tick is the jump point", false, true, false, false, true, false, 1, 2, 0, 0, -1,
       {1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6}},
      {"IT loop 1..2", true, false, false, false, true, false, 1, 2, 0, 0, -1,
       {1, 2, 3, 4, 5, 6, 7, 8, 4, 5, 6, 7, 8, 4}},
      {"sustain at point 1 until the key-off", false, false, false, false, false, true, 0, 0, 1, 1, 6,
       {1, 2, 3, 4, 4, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"IT sustain at point 1 until the key-off", true, false, false, false, false, true, 0, 0, 1, 1, 6,
       {1, 2, 3, 4, 4, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"loop ending on the sustain point keeps looping after key-off", false, false, false, false, true, true, 0, 1,
       1, 1, 6, {1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4}},
      {"escape: the loop ends with the key-off", false, false, true, false, true, true, 0, 1, 1, 1, 6,
       {1, 2, 3, 4, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"post-increment stores one ahead", false, false, false, true, false, false, 0, 0, 0, 0, -1,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 13}},
      // Fast Tracker 2 and Impulse Tracker read the envelope before they step it: on the tick of
      // the key-off it still sounds the sustain point.
      {"post-increment: the sustain holds on the tick of the key-off", false, false, false, true, false, true, 0, 0,
       1, 1, 6, {1, 2, 3, 4, 5, 5, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"IT post-increment: the sustain holds on the tick of the key-off", true, false, false, true, false, true, 0, 0,
       1, 1, 6, {1, 2, 3, 4, 5, 5, 5, 6, 7, 8, 9, 10, 11, 12}},
  };
  for (const TPositionCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVoice v;
    TEngineEnvelope& e = v.Instrument.PanningEnvelope;
    FourPoints(e);
    e.Loop = c.Loop;
    e.SustainLoop = c.Sustain;
    e.LoopStart = c.LoopStart;
    e.LoopEnd = c.LoopEnd;
    e.SustainStart = c.SustainStart;
    e.SustainEnd = c.SustainEnd;
    v.Song.PlayBehaviour.SetITEnvelopePositionHandling(c.ITWay);
    v.Song.PlayBehaviour.SetFT2EnvelopeLoopEndTick(c.LoopEndTick);
    v.Song.PlayBehaviour.SetFT2EnvelopeEscape(c.Escape);
    v.Song.PlayBehaviour.SetEnvelopePositionPostIncrement(c.PostIncrement);
    v.Channel->PanningEnvelopeOn = true;
    std::vector<int32_t> positions;
    for (int t = 0; t < static_cast<int>(c.Expected.size()); ++t) {
      if (t == c.KeyOffAfter) v.Channel->KeyReleased = v.Channel->KeyReleasedThisTick = true;
      v.Song.AddEnvelopePositions(false, *v.Channel);
      EXPECT_FALSE(v.Channel->KeyReleasedThisTick);
      positions.push_back(v.Channel->PanningEnvelopePosition);
    }
    EXPECT_EQ(positions, c.Expected);
  }
}

// The Fast Tracker 2 way (post-increment, the loop jumping back on its end tick): a position set
// by Lxx onto the loop end or just past the sustain point plays on, one set onto the sustain point
// holds there, as the envelope does when it runs onto them itself.
TEST(EngineTrackEnvelopes, PositionSetByAnEffectPassesTheLoopEndAndSustain) {
  struct TCase {
    const char* Name;
    bool Loop, Sustain;  // loop over points 0..1 (ticks 0..4); sustain at point 1 (tick 4)
    int32_t SetTo;
    std::vector<int32_t> Expected;
  };
  const std::vector<TCase> cases = {
      {"onto the loop end", true, false, 4, {5, 6, 7, 8, 9, 10, 11, 12, 13, 13}},
      {"past the sustain point", false, true, 5, {6, 7, 8, 9, 10, 11}},
      {"onto the sustain point", false, true, 4, {5, 5, 5, 5}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVoice v(ettXM);
    TEngineEnvelope& e = v.Instrument.VolumeEnvelope;
    FourPoints(e);
    e.Loop = c.Loop;
    e.LoopStart = 0;
    e.LoopEnd = 1;
    e.SustainLoop = c.Sustain;
    e.SustainStart = e.SustainEnd = 1;
    v.Song.PlayBehaviour.SetFT2EnvelopeLoopEndTick(true);
    v.Song.PlayBehaviour.SetEnvelopePositionPostIncrement(true);
    v.Channel->VolumeEnvelopeOn = true;
    v.Channel->VolumeEnvelopePosition = c.SetTo;
    v.Channel->EnvelopePositionsSet = 1;
    std::vector<int32_t> positions;
    for (size_t t = 0; t < c.Expected.size(); ++t) {
      v.Song.AddEnvelopePositions(false, *v.Channel);
      positions.push_back(v.Channel->VolumeEnvelopePosition);
      EXPECT_EQ(v.Channel->EnvelopePositionsSet, 0);
    }
    EXPECT_EQ(positions, c.Expected);
  }
}

TEST(EngineTrackEnvelopes, EndOfTheVolumeEnvelope) {
  struct TCase {
    const char* Name;
    uint8_t LastValue;
    bool Background, EndFade, KeyReleased;
    bool Fading;
    int32_t FadeOutVolume;
  };
  const std::vector<TCase> cases = {
      {"0 on a background voice with end fade: silenced", 0, true, true, false, true, 0},
      {"0 on a track channel with end fade: silenced too", 0, false, true, false, true, 0},
      {"0 without end fade, key held: nothing", 0, false, false, false, false, 65536},
      {"above 0 with end fade: fade starts", 10, true, true, false, true, 65536},
      {"above 0 after the key-off: fade starts", 10, false, false, true, true, 65536},
      {"above 0, key held, no end fade: nothing", 10, false, false, false, false, 65536},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVoice v;
    TEngineEnvelope& e = v.Instrument.VolumeEnvelope;
    FourPoints(e);
    e.Values[3] = c.LastValue;
    v.Song.PlayBehaviour.SetITEnvelopeEndFade(c.EndFade);
    v.Channel->VolumeEnvelopeOn = true;
    v.Channel->VolumeEnvelopePosition = 12;
    v.Channel->KeyReleased = c.KeyReleased;
    v.Channel->FadeOutVolume = 65536;
    v.Channel->FinalVolume = 0.5f;
    v.Song.AddEnvelopePositions(c.Background, *v.Channel);
    EXPECT_EQ(v.Channel->FadeOutActive, c.Fading);
    EXPECT_EQ(v.Channel->FadeOutVolume, c.FadeOutVolume);
    EXPECT_EQ(v.Channel->FinalVolume, c.FadeOutVolume == 0 ? 0.0f : 0.5f);
  }
}

// Loop and sustain indexes far past the points, and point counts of 0 or above 256, as a damaged
// file may give them: positions stay on the envelope's own ticks and nothing reads past the points.
TEST(EngineTrackEnvelopes, PointIndexesFromAHostileFile) {
  struct TCase {
    const char* Name;
    bool ITWay;
    uint16_t PointCount;
    uint16_t LoopEnd, SustainEnd;
    bool Loop, Sustain;
    std::vector<int32_t> Expected;
  };
  const std::vector<TCase> cases = {
      {"loop end beyond the points", false, 4, 300, 0, true, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 1}},
      {"IT loop end beyond the points", true, 4, 300, 0, true, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 1}},
      {"sustain end 65535", false, 4, 0, 65535, false, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 1}},
      {"IT sustain end 65535", true, 4, 0, 65535, false, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 1}},
      {"no points: the position stays", false, 0, 5, 5, true, true, {0, 0, 0}},
      {"IT no points", true, 0, 5, 5, true, true, {0, 0, 0}},
      {"65535 points are the 256 that exist", false, 65535, 0, 0, false, false, {0, 0, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVoice v(ettXM);
    TEngineEnvelope& e = v.Instrument.VolumeEnvelope;
    FourPoints(e);
    e.PointCount = c.PointCount;
    e.LoopStart = 0;
    e.SustainStart = 0;
    e.LoopEnd = c.LoopEnd;
    e.SustainEnd = c.SustainEnd;
    e.Loop = c.Loop;
    e.SustainLoop = c.Sustain;
    v.Song.PlayBehaviour.SetITEnvelopePositionHandling(c.ITWay);
    v.Channel->VolumeEnvelopeOn = true;
    std::vector<int32_t> positions;
    for (size_t t = 0; t < c.Expected.size(); ++t) {
      v.Song.AddEnvelopePositions(false, *v.Channel);
      positions.push_back(v.Channel->VolumeEnvelopePosition);
      int32_t volume = 16384;
      v.Song.ProcessVolumePanEnvelopes(volume, *v.Channel);
      EXPECT_GE(volume, 0);
      EXPECT_LE(volume, 16384);
    }
    EXPECT_EQ(positions, c.Expected);
  }
}

// The volume envelope's value scales the tick volume; a song that puts the position away after its
// step (XM and IT, and a native song made from one) reads one tick behind the stored position and
// skips the envelope while that is below 0. The song's set decides, not its module type.
TEST(EngineTrackEnvelopes, VolumeValueAndReadOffset) {
  struct TCase {
    const char* Name;
    TEngineTrackType Type;
    bool PostIncrement;
    int32_t Position;
    int32_t Volume;  // from 16384
  };
  const std::vector<TCase> cases = {
      {"at 0: value 64", ettMOD, false, 0, 16384},
      {"at 2: value 56", ettMOD, false, 2, 16384 * 224 / 256},
      {"at 4: value 48", ettQXT, false, 4, 16384 * 192 / 256},
      {"post-increment at 0: skipped", ettXM, true, 0, 16384},
      {"post-increment at 3 reads 2", ettXM, true, 3, 16384 * 224 / 256},
      {"post-increment at 5 reads 4", ettQXT, true, 5, 16384 * 192 / 256},
      {"past the end reads the last point 0", ettIT, true, 40, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVoice v(c.Type);
    v.Song.PlayBehaviour.SetEnvelopePositionPostIncrement(c.PostIncrement);
    FourPoints(v.Instrument.VolumeEnvelope);
    v.Channel->VolumeEnvelopeOn = true;
    v.Channel->VolumeEnvelopePosition = c.Position;
    v.Channel->FadeOutVolume = 65536;
    int32_t volume = 16384;
    v.Song.ProcessVolumePanEnvelopes(volume, *v.Channel);
    EXPECT_EQ(volume, c.Volume);
  }
}

// An envelope the track has switched off (S77 and its kin) while the instrument has it on: Impulse
// Tracker and Fast Tracker 2 hold its value (EnvelopeOffHolds), the others leave the voice alone.
TEST(EngineTrackEnvelopes, SwitchedOffEnvelopeHoldsItsValue) {
  for (const bool holds : {false, true}) {
    SCOPED_TRACE(holds);
    TVoice v(ettQXT);
    v.Song.PlayBehaviour.SetEnvelopeOffHolds(holds);
    FourPoints(v.Instrument.VolumeEnvelope);
    v.Channel->VolumeEnvelopeOn = false;
    v.Channel->VolumeEnvelopePosition = 2;
    v.Channel->FadeOutVolume = 65536;
    int32_t volume = 16384;
    v.Song.ProcessVolumePanEnvelopes(volume, *v.Channel);
    EXPECT_EQ(volume, holds ? 16384 * 224 / 256 : 16384);
  }
}

// The envelope LFO: depth 0 is no LFO; rate 0 gives full depth at once, rate r adds r per tick;
// the random wave advances its phase by speed + 1.
TEST(EngineTrackEnvelopes, LFODepthRateAndPhase) {
  TVoice v;
  TEngineEnvelope& e = v.Instrument.VolumeEnvelope;
  TEngineChannelLFOData lfo;
  v.Song.ProcessEnvelopeLFO(*v.Channel, &e, lfo);
  EXPECT_EQ(lfo.Value, 256);
  EXPECT_EQ(lfo.Phase, 0);

  e.LFODepth = 2;
  e.LFOSpeed = 64;
  e.LFOWaveform = 1;  // square: −64 for phases 0..127, 64 for 128..255
  lfo = {};
  v.Song.ProcessEnvelopeLFO(*v.Channel, &e, lfo);
  EXPECT_EQ(lfo.Depth, 512);
  EXPECT_EQ(lfo.Value, 512 * -64 / 2048);
  v.Song.ProcessEnvelopeLFO(*v.Channel, &e, lfo);
  EXPECT_EQ(lfo.Value, 512 * 64 / 2048);

  e.LFORate = 1;
  lfo = {};
  for (int t = 0; t < 511; ++t) v.Song.ProcessEnvelopeLFO(*v.Channel, &e, lfo);
  EXPECT_EQ(lfo.Depth, 511);
  v.Song.ProcessEnvelopeLFO(*v.Channel, &e, lfo);
  v.Song.ProcessEnvelopeLFO(*v.Channel, &e, lfo);
  EXPECT_EQ(lfo.Depth, 512);

  e.LFOWaveform = 4;
  e.LFOSpeed = 3;
  lfo = {};
  v.Song.ProcessEnvelopeLFO(*v.Channel, &e, lfo);
  v.Song.ProcessEnvelopeLFO(*v.Channel, &e, lfo);
  EXPECT_EQ(lfo.Phase, 8);

  // The middle shifts the value; the result stays within −256..256.
  e.LFOWaveform = 1;
  e.LFORate = 0;
  e.LFODepth = 255;
  e.LFOMiddle = 100;
  lfo = {};
  lfo.Phase = 200;
  v.Song.ProcessEnvelopeLFO(*v.Channel, &e, lfo);
  EXPECT_EQ(lfo.Value, 256);
}

// Envelopes without points that carry an LFO still modulate: the volume around 128, the panning
// around the voice's panning, the resonance gives the LFO value itself.
TEST(EngineTrackEnvelopes, LFOWithoutPoints) {
  TVoice v;
  for (int kind = 0; kind < 5; ++kind) {
    TEngineEnvelope& e = v.Instrument.Envelope(kind);
    e.PointCount = 0;
    e.LFODepth = 4;
    e.LFOWaveform = 1;
    e.LFOSpeed = 128;  // phase 128 at the first step: +64
  }
  v.Channel->FadeOutVolume = 65536;
  v.Channel->Panning = 64;
  int32_t volume = 16384;
  v.Song.ProcessVolumePanEnvelopes(volume, *v.Channel);
  // L = 1024 × 64 / 2048 = 32: volume 128 + 32 × 128 / 256 = 144; panning 64 + 64 × 32 / 256 = 72.
  EXPECT_EQ(volume, 144 * 16384 / 256);
  EXPECT_EQ(v.Channel->FinalPanning, 72);
  EXPECT_EQ(v.Channel->VolumeEnvelopeValue, 144);
}

TEST(EngineTrackEnvelopes, FadeOut) {
  struct TCase {
    const char* Name;
    bool Active;
    int32_t Speed, Before, After, Volume;
  };
  const std::vector<TCase> cases = {
      {"speed 0 holds even while fading", true, 0, 40000, 40000, 16384},
      {"fading by twice the speed", true, 1000, 65536, 63536, 63536 * 16384 >> 16},
      {"never below 0", true, 30000, 1000, 0, 0},
      {"not fading: unchanged", false, 1000, 65536, 65536, 16384},
      {"a faded voice is silent", false, 1000, 0, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVoice v;
    v.Instrument.FadeOut = c.Speed;
    v.Channel->FadeOutActive = c.Active;
    v.Channel->FadeOutVolume = c.Before;
    int32_t volume = 16384;
    v.Song.ProcessFadeOutVolume(v.Instrument, volume, *v.Channel);
    EXPECT_EQ(v.Channel->FadeOutVolume, c.After);
    EXPECT_EQ(volume, c.Volume);
  }
  // Without an instrument a fading voice is cut at once.
  TVoice v;
  v.Channel->Instrument = nullptr;
  v.Channel->FadeOutActive = true;
  v.Channel->FadeOutVolume = 65536;
  int32_t volume = 16384;
  v.Song.ProcessVolumePanEnvelopes(volume, *v.Channel);
  EXPECT_EQ(volume, 0);
  EXPECT_EQ(v.Channel->FadeOutVolume, 0);
  EXPECT_EQ(v.Channel->VolumeEnvelopeValue, 255);
}

TEST(EngineTrackEnvelopes, PanningEnvelopeAndPitchPanSeparation) {
  struct TCase {
    const char* Name;
    int32_t Panning;
    uint8_t Value;  // the envelope's flat level
    int8_t Separation;
    uint8_t Note;
    int32_t Final;
  };
  const std::vector<TCase> cases = {
      {"centre level keeps the panning", 100, 32, 0, 61, 100},
      {"level 64 doubles a left panning", 100, 64, 0, 61, 200},
      {"level 0 on a right panning", 200, 0, 0, 61, 144},
      {"level 48 halfway towards the right edge", 192, 48, 0, 61, 224},
      {"separation 16 two notes above the centre", 128, 32, 16, 63, 128 + (63 - 60 - 1) * 16 / 8},
      {"separation leaves panning 0 alone", 0, 32, 16, 100, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVoice v;
    TEngineEnvelope& e = v.Instrument.PanningEnvelope;
    e.PointCount = 2;
    e.Positions[0] = 0;
    e.Positions[1] = 10;
    e.Values[0] = e.Values[1] = c.Value;
    e.Separation = c.Separation;
    e.Center = 60;
    v.Song.PlayBehaviour.SetITPanPitchSeparation(true);
    v.Channel->PanningEnvelopeOn = true;
    v.Channel->Panning = c.Panning;
    v.Channel->Note = c.Note;
    v.Channel->FadeOutVolume = 65536;
    int32_t volume = 16384;
    v.Song.ProcessVolumePanEnvelopes(volume, *v.Channel);
    EXPECT_EQ(v.Channel->FinalPanning, c.Final);
  }
}

// The pitch envelope scales the tick period by the linear slide tables: 32 is the middle, each
// step of the value is 8/192 of an octave.
TEST(EngineTrackEnvelopes, PitchEnvelopeScalesThePeriod) {
  struct TCase {
    uint8_t Value;
    int32_t Period;  // from 6848
  };
  const std::vector<TCase> cases = {{32, 6848}, {56, 6848 / 2}, {8, 6848 * 2}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Value);
    TVoice v;
    TEngineEnvelope& e = v.Instrument.PitchEnvelope;
    e.PointCount = 1;
    e.Positions[0] = 0;
    e.Values[0] = c.Value;
    v.Channel->PitchEnvelopeOn = true;
    int32_t period = 6848;
    bool filterUpdated = false;
    v.Song.ProcessPitchEnvelope(filterUpdated, period, *v.Channel);
    EXPECT_NEAR(period, c.Period, 2);
    EXPECT_FALSE(filterUpdated);
  }
}

}  // namespace

}  // namespace engineTrackEnvelopesTestUnit
