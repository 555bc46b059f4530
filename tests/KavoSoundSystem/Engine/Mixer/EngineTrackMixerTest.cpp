// The song's mixer: buffers and settings, the tick interleave, voice rendering and its loop
// arithmetic, resampling quality per kind, voice limit and solo, click removal, the down-mix,
// display snapshots and scope rings, and the FM output.

#include "Engine/Mixer/EngineTrackMixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "Engine/Mixer/EngineBufferUtils.h"
#include "Engine/Playback/EngineChannel.h"
#include "Engine/Mixer/EngineInterpolation.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Mixer/EngineResampling.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackMixerTestUnit {

namespace {

constexpr int64_t F = int64_t{1} << 32;

// A 32-bit float sample of the given values (interleaved when stereo), optionally looped.
std::unique_ptr<TEngineSample> FloatSample(const std::vector<float>& values, int channels = 1, int32_t loopStart = -1,
                                           int32_t loopEnd = -1, bool pingPong = false, bool backwards = false) {
  auto sample = std::make_unique<TEngineSample>(1);
  sample->Bits = 32;
  sample->FloatingPoint = true;
  sample->Channels = static_cast<uint8_t>(channels);
  sample->Length = static_cast<uint32_t>(values.size() / static_cast<size_t>(channels));
  sample->Vergroessern(static_cast<uint32_t>(values.size() * 4));
  std::memcpy(sample->Data(), values.data(), values.size() * 4);
  if (loopStart >= 0) {
    sample->Loop = true;
    sample->LoopStart = static_cast<uint32_t>(loopStart);
    sample->LoopEnd = static_cast<uint32_t>(loopEnd);
    sample->PingPongLoop = pingPong;
    sample->BackwardLoop = backwards;
  }
  sample->Berichtigen(true);
  return sample;
}

// A voice playing the sample from frame 0 at a step and a constant volume.
void Sound(TEngineChannel& voice, TEngineSample& sample, int64_t step, float volume) {
  voice.MixSample = &sample;
  voice.Sample = &sample;
  voice.VolumeSample = &sample;
  voice.SamplePosition = 0;
  voice.SampleStep = step;
  voice.LoopActive = sample.Loop;
  voice.LoopPingPong = sample.PingPongLoop;
  voice.LoopBackwards = sample.BackwardLoop;
  voice.LoopStart = static_cast<int32_t>(sample.LoopStart);
  voice.LoopEnd = static_cast<int32_t>(sample.LoopEnd);
  voice.SampleLength = static_cast<int32_t>(sample.Loop ? sample.LoopEnd : sample.Length);
  voice.CurrentVolumeLeft = voice.CurrentVolumeRight = volume;
  voice.TargetVolumeLeft = voice.TargetVolumeRight = volume;
  voice.FinalVolume = volume;
}

// The FM driver's flag, whatever the song calls it.
template <class S>
void SetChipDriven(S& song, bool on) {
  if constexpr (requires { song.OPL3Active; })
    song.OPL3Active = on;
  else if constexpr (requires { song.OPL3ChipPlayed; })
    song.OPL3ChipPlayed = on;
}

// A windowed-sinc table with only some levels filled, published in the shared holder for one
// test: unless the table was built whole before, it is taken out again, since a later test of the
// same process would read its empty levels.
class TPartialSincTable {
public:
  TPartialSincTable(int32_t Index, const std::vector<int32_t>& Levels)
      : Index(Index), WasBuilt(EngineResampling::FastSINC().IsReady(Index)) {
    EngineResampling::FastSINC().CalculateLevelsForTest(Index, Levels);
  }
  ~TPartialSincTable() {
    if (!WasBuilt) EngineResampling::FastSINC().Remove(Index);
  }
  TPartialSincTable(const TPartialSincTable&) = delete;
  TPartialSincTable& operator=(const TPartialSincTable&) = delete;

private:
  int32_t Index;
  bool WasBuilt;
};

struct MixerFixture : ::testing::Test {
  MixerFixture() : Song(std::make_unique<TEngineTrack>()) {
    Mixer = std::make_unique<TEngineTrackMixer>(Song.get());
    Song->MixerChannelsUsed = 0;
  }
  // Puts the voices into the song's voice list, in this order.
  void Voices(std::initializer_list<TEngineChannel*> voices) {
    Song->MixerChannels.assign(voices.begin(), voices.end());
    Song->MixerChannelsUsed = static_cast<int32_t>(voices.size());
  }
  // Renders the voice list into two fresh buffers of n frames.
  void Render(int32_t n) {
    Left.assign(static_cast<size_t>(n), 0.0f);
    Right.assign(static_cast<size_t>(n), 0.0f);
    TChannelBuffers buffers{};
    buffers[0] = Left.data();
    buffers[1] = Right.data();
    Mixer->MixChannels(&buffers, nullptr, n);
  }
  std::unique_ptr<TEngineTrack> Song;
  std::unique_ptr<TEngineTrackMixer> Mixer;
  std::vector<float> Left, Right;
};

// --- Object and buffers ------------------------------------------------------------------------

TEST(EngineTrackMixer, BufferSizesFollowFramesChannelsAndBits) {
  TEngineTrack song;
  TEngineTrackMixer mixer(&song);
  EXPECT_EQ(mixer.HoleBufferSamplesGroesse(), 8192);
  EXPECT_EQ(mixer.HoleAusgabeBufferGroesse(), 32768);
  struct Row {
    uint32_t frames;
    uint8_t channels, bits;
    bool floating;
    int32_t bytes;
  };
  const Row rows[] = {{826, 1, 8, false, 826},  {826, 2, 24, false, 4956}, {826, 2, 16, false, 3304},
                      {826, 1, 32, true, 3304}, {100, 2, 12, false, 400},   {100, 5, 8, false, 200}};
  for (const Row& row : rows) {
    mixer.Channels = row.channels;
    mixer.Bits = row.bits;
    mixer.FloatingPoint = row.floating;
    mixer.SetBufferSize(row.frames);
    EXPECT_EQ(mixer.HoleAusgabeBufferGroesse(), row.bytes) << row.frames << " " << int(row.channels) << " " << int(row.bits);
  }
  // An unsupported width or channel count is replaced by one the down-mix writes.
  EXPECT_EQ(mixer.Channels, 2);
  EXPECT_EQ(mixer.Bits, 8);
}

TEST(EngineTrackMixer, ResetMIDICountsGenerations) {
  TEngineTrack song;
  TEngineTrackMixer mixer(&song);
  EXPECT_EQ(mixer.MIDIResetCount, 1);
  std::vector<uint8_t> out(static_cast<size_t>(mixer.HoleAusgabeBufferGroesse()));
  int32_t count = 100;
  mixer.ReadSamples(out.data(), count, nullptr);
  EXPECT_EQ(mixer.RenderedSamples, 100);
  mixer.ResetMIDI();
  mixer.ResetMIDI();
  EXPECT_EQ(mixer.MIDIResetCount, 3);
  EXPECT_EQ(mixer.RenderedSamples, 0);
  EXPECT_FALSE(mixer.RenderedSinceMIDIReset);
}

TEST(EngineTrackMixer, RequestsBeyondTheBufferAreClamped) {
  TEngineTrack song;
  TEngineTrackMixer mixer(&song);
  mixer.SetBufferSize(256);
  int32_t count = 100000;
  EXPECT_TRUE(mixer.ReadBufferSamplesEx(count, nullptr));
  EXPECT_EQ(count, 256);
  mixer.ReadBuffer(100000, nullptr);
  EXPECT_EQ(mixer.RenderedSamples, 512);
}

TEST(EngineTrackMixer, SuspendedMixerRendersSilenceAndLeavesEverything) {
  TEngineTrack song;
  TEngineTrackMixer mixer(&song);
  mixer.SetBufferSize(512);
  mixer.ReadBuffer(512, nullptr);
  const int64_t rendered = mixer.RenderedSamples;
  const int64_t tickLeft = mixer.TickSamplesLeft;
  const uint32_t scope = mixer.ScopePosition;
  mixer.Buffers[0][3] = 1.0f;
  mixer.Suspended = true;
  TEngineTrackInfo info;
  mixer.ReadBuffer(512, &info);
  EXPECT_EQ(mixer.RenderedSamples, rendered);
  EXPECT_EQ(mixer.TickSamplesLeft, tickLeft);
  EXPECT_EQ(mixer.ScopePosition, scope);
  EXPECT_EQ(mixer.Buffers[0][3], 0.0f);
  EXPECT_EQ(info.SubTrackInfo, nullptr);
  EXPECT_FALSE(info.Playing);
}

// --- Tick interleave -------------------------------------------------------------------------------

// Tick lengths of 882.5 frames: 44125 Hz with four rows per beat at tempo 125 and six ticks.
void HalfFrameTicks(TEngineTrack& song) {
  song.PlayBehaviour.SetTempoFromRowsPerBeat(true);
  song.InitialTempoRowsPerBeat = 4;
  song.InitialSpeed = 6;
  song.InitialBPM = 125;
  song.Playing = true;
  song.PlayInit();
}

TEST(EngineTrackMixer, TickLengthsCarryTheFractionWithoutDrift) {
  TEngineTrack song;
  TEngineTrackMixer mixer(&song);
  mixer.SampleRate = 44100;
  song.SetMixFrequenz(44100);
  song.PlayInit();
  for (int i = 0; i < 10; ++i) {
    mixer.VerarbeiteTick();
    EXPECT_EQ(mixer.TickSamples, 882);
  }

  HalfFrameTicks(song);
  song.SetMixFrequenz(44125);
  mixer.TickFraction = 0;
  // One hour of ticks: every pair takes 1,765 frames and the sum never drifts from n x 882.5.
  const int64_t ticks = int64_t{3600} * 44125 * 2 / 1765;
  int64_t total = 0;
  int64_t previous = 0;
  for (int64_t t = 1; t <= ticks; ++t) {
    mixer.VerarbeiteTick();
    ASSERT_EQ(song.WaitSamples, 882);
    ASSERT_EQ(song.WaitSamplesFraction, int64_t{1} << 31);
    ASSERT_TRUE(mixer.TickSamples == 882 || mixer.TickSamples == 883);
    if (t > 1) {
      ASSERT_NE(mixer.TickSamples, previous);
    }
    previous = mixer.TickSamples;
    total += mixer.TickSamples;
    ASSERT_EQ(total, t * 1765 / 2);
  }
  EXPECT_EQ(total, int64_t{3600} * 44125);
}

TEST(EngineTrackMixer, TicksStartAtTheirFramesAcrossBuffers) {
  TEngineTrack song;
  TEngineTrackMixer mixer(&song);
  mixer.SampleRate = 44125;
  HalfFrameTicks(song);
  mixer.SetBufferSize(826);
  TEngineTrackInfo info;
  std::vector<int64_t> tickFrames;
  int32_t pool = 0;
  for (int b = 0; b < 40; ++b) {
    mixer.ReadBuffer(826, &info);
    std::vector<PEngineSubTrackInfo> blocks;
    for (PEngineSubTrackInfo block = info.SubTrackInfo; block != nullptr; block = block->NextInBuffer) blocks.push_back(block);
    // The buffer start, every tick starting inside, the last frame.
    ASSERT_GE(blocks.size(), 2u);
    ASSERT_LE(blocks.size(), 3u);
    EXPECT_EQ(blocks.front()->BufferPosition, 0);
    EXPECT_EQ(blocks.back()->BufferPosition, 825);
    for (size_t i = 1; i + 1 < blocks.size(); ++i) tickFrames.push_back(blocks[i]->RenderedSamples);
    if (b == 5) pool = mixer.SubTrackInfoBlocks();
  }
  // The same record passed back every time recycles its blocks.
  EXPECT_EQ(mixer.SubTrackInfoBlocks(), pool);
  EXPECT_LE(pool, 4);
  ASSERT_GE(tickFrames.size(), 30u);
  EXPECT_EQ(tickFrames[0], 0);
  for (size_t i = 1; i < tickFrames.size(); ++i)
    EXPECT_EQ(tickFrames[i], static_cast<int64_t>(i) * 1765 / 2) << i;
}

TEST(EngineTrackMixer, ParameterChangeSplitsThePieceAtItsFrame) {
  TEngineTrack song;
  TEngineTrackMixer mixer(&song);
  TEngineModularPluginOperator op(&song);
  op.DelayCompensation = 100;
  song.QueuePluginParameterChangeEvent(&op, 3, 0.25f);
  ASSERT_EQ(song.DeltaToNextPluginParameterChangeEvent(), 100);
  mixer.TickSamplesLeft = 882;
  TChannelBuffers cursors = mixer.Buffers;
  EXPECT_EQ(mixer.MixenFuellen(0, mixer.TickSamplesLeft, 882, cursors), 100);
  EXPECT_EQ(cursors[0], mixer.Buffers[0] + 100);
  EXPECT_EQ(song.DeltaToNextPluginParameterChangeEvent(), 0);
  // Due now: taken before the next piece, which runs to the end of the tick.
  EXPECT_EQ(mixer.MixenFuellen(100, mixer.TickSamplesLeft, 882, cursors), 782);
  EXPECT_EQ(song.PluginParameterChangeEventQueue, nullptr);
  EXPECT_EQ(mixer.TickSamplesLeft, 0);
}

// --- Loop arithmetic -------------------------------------------------------------------------------

TEST(EngineTrackMixer, HoleSampleLaengeAtLoopEdges) {
  enum Kind { None, Forward, PingPong, PingPongOnTheEnd, Backward };
  struct Row {
    const char* name;
    Kind kind;
    int64_t position, step;  // 32.32
    int32_t want;
    int32_t result;
    int64_t positionAfter, stepAfter;
    bool backwardsAfter;
  };
  const int64_t half = F / 2;
  const Row rows[] = {
      {"forward loop block ends at the loop end", Forward, 190 * F, F, 1000, 10, 190 * F, F, false},
      {"forward loop wraps to its start", Forward, 200 * F, F, 1000, 100, 100 * F, F, false},
      {"forward loop keeps the fraction", Forward, 200 * F + half, F, 1000, 100, 100 * F + half, F, false},
      {"a last partial frame is one frame", Forward, 199 * F + half, F, 1000, 1, 199 * F + half, F, false},
      // Wrapped to just below the end, and turned forwards: the next block wraps to the start.
      {"forward loop played backwards wraps to the end", Forward, 99 * F + half, -F, 1000, 1, 199 * F + half, F,
       false},
      {"ping-pong turns at the last frame", PingPong, 200 * F, F, 1000, 99, 199 * F, -F, true},
      {"ping-pong turns at the loop start", PingPong, 99 * F + half, -F, 1000, 100, 100 * F + half, F, false},
      // A sample whose tracker turned on the loop end: the last frame sounds a frame longer.
      {"ping-pong turns on the end", PingPongOnTheEnd, 200 * F + half, F, 1000, 100, 199 * F + half, -F, true},
      {"ping-pong turning on the end plays from just below it", PingPongOnTheEnd, 200 * F, F, 1000, 100, 200 * F - 1,
       -F, true},
      {"ping-pong turning on the end turns at the start as before", PingPongOnTheEnd, 99 * F + half, -F, 1000, 100,
       100 * F + half, F, false},
      {"backward loop plays backwards inside", Backward, 150 * F, F, 1000, 50, 150 * F, -F, false},
      {"backward loop wraps to its end", Backward, 99 * F + half, -F, 1000, 100, 199 * F + half, -F, false},
      {"past a backward loop's end it is mirrored in", Backward, 250 * F, F, 1000, 50, 150 * F - 1, -F, false},
      {"no loop: the end ends the voice", None, 300 * F, F, 1000, 0, 300 * F, F, false},
      {"no loop backwards below 0 ends the voice", None, -half, -F, 1000, 0, 300 * F, -F, false},
      {"a whole negative position starts at 0", None, -2 * F, F, 10, 10, 0, F, false},
      {"a negative fraction ends the voice", None, -half, F, 10, 0, -half, F, false},
      {"step 64 reads at most 16384 source frames", None, 0, 64 * F, 1000, 252, 0, 64 * F, false},
      {"nothing wanted", Forward, 150 * F, F, 0, 0, 150 * F, F, false},
      {"no step", Forward, 150 * F, 0, 10, 0, 150 * F, 0, false},
  };
  std::vector<float> values(300, 0.25f);
  auto plain = FloatSample(values);
  auto long_ = FloatSample(std::vector<float>(100000, 0.25f));
  for (const Row& row : rows) {
    TEngineTrack song;
    TEngineTrackMixer mixer(&song);
    TEngineChannel voice(0, 0, false);
    TEngineSample& sample = row.step == 64 * F ? *long_ : *plain;
    Sound(voice, sample, row.step, 1.0f);
    sample.PingPongHoldsEnd = row.kind == PingPongOnTheEnd;
    if (row.kind != None) {
      voice.LoopActive = true;
      voice.LoopStart = 100;
      voice.LoopEnd = 200;
      voice.SampleLength = 200;
      voice.LoopPingPong = row.kind == PingPong || row.kind == PingPongOnTheEnd;
      voice.LoopBackwards = row.kind == Backward;
    }
    voice.SamplePosition = row.position;
    EXPECT_EQ(mixer.HoleSampleLaenge(voice, row.want), row.result) << row.name;
    if (row.want > 0 && row.step != 0) {
      EXPECT_EQ(voice.SamplePosition, row.positionAfter) << row.name;
      EXPECT_EQ(voice.SampleStep, row.stepAfter) << row.name;
      EXPECT_EQ(voice.PlayingBackwards, row.backwardsAfter) << row.name;
    }
  }

}

TEST_F(MixerFixture, ForwardLoopRendersAcrossItsSeam) {
  // Frame i holds i: the output shows where the voice read.
  std::vector<float> values(300);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i) / 1024.0f;
  auto sample = FloatSample(values, 1, 100, 200);
  TEngineChannel voice(0, 0, false);
  Sound(voice, *sample, F, 1.0f);
  voice.SamplePosition = 190 * F;
  Voices({&voice});
  Render(30);
  for (int i = 0; i < 30; ++i) {
    const int frame = i < 10 ? 190 + i : 100 + (i - 10);
    EXPECT_NEAR(Left[static_cast<size_t>(i)], frame / 1024.0f, 1e-6) << i;
  }
  EXPECT_TRUE(voice.LoopEntered);
}

// A ping-pong loop through every kind of resampler plays what the same loop unrolled by hand into
// a forward loop plays: one round up to the last frame, that frame once more (twice more where the
// sample's tracker turned on the loop end) and back down to the frame after the first, a round of
// 2 L - 1 frames (2 L). The centred kinds (linear, cubic) give the same values; the kinds that lag
// half a frame (nearest, the windowed-sinc tables) read one frame further on their way back, so
// there the two may part by one frame's change of the wave. A turn one frame off would drift a
// frame further every round. Around a turn half a frame before the end (Impulse Tracker's) the
// interpolation reads the frame before the last behind the end, as that tracker's players do: the
// output frames whose kernels reach across it are left out there.
TEST_F(MixerFixture, PingPongLoopPlaysAsItsRoundUnrolled) {
  constexpr int32_t S = 16, E = 80, L = E - S;
  const auto wave = [](int32_t i) {
    return static_cast<float>(0.5 * std::sin(2.0 * M_PI * i / 150.0 + 0.3) + 0.2 * std::sin(2.0 * M_PI * i / 47.0));
  };
  std::vector<float> frames(E + 16);
  for (int32_t i = 0; i < int32_t(frames.size()); ++i) frames[size_t(i)] = wave(i);
  float largestStep = 0.0f;
  for (int32_t i = S; i + 1 < E; ++i) largestStep = std::max(largestStep, std::fabs(wave(i + 1) - wave(i)));

  const TPartialSincTable sinc8(0, {0}), sinc16(1, {0});
  using enum TEngineInterpolation;
  struct Kind {
    const char* name;
    TEngineInterpolation mode;
    bool centred;
  };
  const Kind kinds[] = {{"nearest", Nearest, false}, {"linear", Linear, true}, {"cubic", Cubic, true},
                        {"sinc 8", Sinc8, false}, {"sinc 16", Sinc16, false}};
  for (const bool holdsEnd : {false, true}) {
    const int32_t round = holdsEnd ? 2 * L : 2 * L - 1;
    std::vector<float> unrolled(frames.begin(), frames.begin() + S);
    for (int32_t rounds = 0; rounds < 2; ++rounds)
      for (int32_t j = 0; j < round; ++j)
        unrolled.push_back(frames[size_t(j < L ? S + j : E - 1 - std::max(0, j - L - (holdsEnd ? 1 : 0)))]);
    auto pingPong = FloatSample(frames, 1, S, E, true);
    pingPong->PingPongHoldsEnd = holdsEnd;
    pingPong->Berichtigen(true);
    auto forward = FloatSample(unrolled, 1, S, S + round);
    for (const Kind& kind : kinds) {
      for (const double step : {0.37, 0.7}) {
        SCOPED_TRACE(::testing::Message() << kind.name << ", step " << step << ", round " << round);
        Mixer->Interpolation = kind.mode;
        TEngineChannel a(0, 0, false), b(0, 0, false);
        Sound(a, *pingPong, static_cast<int64_t>(step * F), 1.0f);
        Sound(b, *forward, static_cast<int64_t>(step * F), 1.0f);
        // Eight rounds.
        const int32_t n = static_cast<int32_t>(8 * round / step);
        Voices({&a});
        Render(n);
        const std::vector<float> ours = Left;
        Voices({&b});
        Render(n);
        float worst = 0.0f;
        size_t at = 0;
        size_t compared = 0;
        for (size_t i = 0; i < size_t(n); ++i) {
          const double inRound = std::fmod(double(i) * step - S, double(round));
          if (!holdsEnd && inRound >= 0.0 && std::fabs(inRound - (L - 0.5)) < 9.0) continue;
          ++compared;
          if (std::fabs(ours[i] - Left[i]) > worst) worst = std::fabs(ours[i] - Left[i]), at = i;
        }
        EXPECT_GT(compared, size_t(n) * 8 / 10);
        EXPECT_LT(worst, kind.centred ? 1e-5f : 1.2f * largestStep) << "at output frame " << at;
      }
    }
  }
}

// --- Resampling quality ----------------------------------------------------------------------------

// Fits a + b sin(wt) + c cos(wt) at the expected angular frequency; returns the fitted amplitude
// and the RMS of what the fit leaves.
void FitSine(const std::vector<float>& y, size_t from, double w, double& amplitude, double& residual) {
  double s[3][3] = {}, r[3] = {};
  for (size_t t = from; t < y.size(); ++t) {
    const double basis[3] = {1.0, std::sin(w * t), std::cos(w * t)};
    for (int i = 0; i < 3; ++i) {
      r[i] += basis[i] * y[t];
      for (int j = 0; j < 3; ++j) s[i][j] += basis[i] * basis[j];
    }
  }
  // Gaussian elimination of the 3 x 3 normal equations.
  for (int i = 0; i < 3; ++i)
    for (int k = i + 1; k < 3; ++k) {
      const double f = s[k][i] / s[i][i];
      for (int j = 0; j < 3; ++j) s[k][j] -= f * s[i][j];
      r[k] -= f * r[i];
    }
  double c[3];
  for (int i = 2; i >= 0; --i) {
    double v = r[i];
    for (int j = i + 1; j < 3; ++j) v -= s[i][j] * c[j];
    c[i] = v / s[i][i];
  }
  amplitude = std::hypot(c[1], c[2]);
  double sum = 0.0;
  for (size_t t = from; t < y.size(); ++t) {
    const double e = y[t] - (c[0] + c[1] * std::sin(w * t) + c[2] * std::cos(w * t));
    sum += e * e;
  }
  residual = std::sqrt(sum / static_cast<double>(y.size() - from));
}

TEST_F(MixerFixture, SineKeepsItsFrequencyWithBoundedDistortionPerKind) {
  // 44 periods of 100 frames, looped whole, so the loop is seamless.
  std::vector<float> values(4400);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(std::sin(2.0 * M_PI * i / 100.0));
  auto sample = FloatSample(values, 1, 0, 4400);
  // Levels a step of 1.37 and 2.0 use in the 8-tap table.
  const TPartialSincTable table(0, {0, 5, 12});
  using enum TEngineInterpolation;
  struct Row {
    const char* name;
    TEngineInterpolation mode;
    double bound;  // residual RMS relative to the amplitude
    double gain;   // how far the amplitude may fall below 1 (the kernel's pass-band droop)
  };
  const Row rows[] = {{"nearest", Nearest, 0.06, 0.02},     {"linear", Linear, 2e-3, 0.02},
                      {"cubic", Cubic, 1e-4, 0.02},         {"polyphase", Polyphase, 2e-3, 0.02},
                      {"sinc8", Sinc8, 2e-3, 0.05},         {"per-frame sinc 16", Sinc, 2e-3, 0.02}};
  const double steps[] = {0.5, 0.75, 1.0, 1.37, 2.0};
  Mixer->ResamplingPoints = 16;
  for (const Row& row : rows) {
    Mixer->Interpolation = row.mode;
    for (double step : steps) {
      TEngineChannel voice(0, 0, false);
      Sound(voice, *sample, static_cast<int64_t>(step * F), 1.0f);
      voice.SamplePosition = 3 * F + F / 3;
      Voices({&voice});
      Render(4096);
      double amplitude = 0.0, residual = 0.0;
      FitSine(Left, 16, 2.0 * M_PI * step / 100.0, amplitude, residual);
      EXPECT_NEAR(amplitude, 1.0, row.gain) << row.name << " step " << step;
      EXPECT_LT(residual / amplitude, row.bound) << row.name << " step " << step;
      EXPECT_EQ(Left, Right) << row.name;
    }
  }
}

TEST_F(MixerFixture, InterpolationChoiceOfAVoice) {
  auto sample = FloatSample(std::vector<float>(1000, 0.5f));
  const TPartialSincTable table(0, {0});
  TEngineChannel voice(0, 0, false);
  Sound(voice, *sample, F + F / 7, 1.0f);
  using enum TEngineInterpolation;
  struct Row {
    const char* name;
    TEngineTrackType type;
    uint8_t sampleMethod;
    TEngineInterpolation global;
    int64_t step, position;
    TEngineInterpolation kind;
  };
  const Row rows[] = {
      {"native song, sample says nearest", ettQXT, 1, Cubic, F + F / 7, 0, Nearest},
      {"native song, sample says polyphase", ettQXT, 4, Linear, F + F / 7, 0, Polyphase},
      {"native song, sample says default", ettQXT, 0, Linear, F + F / 7, 0, Linear},
      {"IT song ignores the sample's choice", ettIT, 1, Cubic, F + F / 7, 0, Cubic},
      {"own rate on a whole frame: nearest", ettIT, 0, Cubic, F, 5 * F, Nearest},
      {"own rate backwards: nearest", ettIT, 0, Polyphase, -F, 5 * F, Nearest},
      {"own rate between frames keeps the kind", ettIT, 0, Linear, F, 5 * F + F / 2, Linear},
      {"own rate keeps the half-frame-late sinc kernel", ettIT, 0, Sinc8, F, 5 * F, Sinc8},
  };
  for (const Row& row : rows) {
    Song->TrackType = row.type;
    sample->ResamplingMethod = row.sampleMethod;
    Mixer->Interpolation = row.global;
    voice.SampleStep = row.step;
    voice.SamplePosition = row.position;
    EXPECT_EQ(Mixer->InterpolationOfVoice(voice), row.kind) << row.name;
  }
}

// A native song's sample may ask for the 1024-tap sinc (a 1 GiB table) on the file's word: the
// voice that plays it has the songs' largest table requested instead, never the 1 GiB one, unless
// the user's own global method is that large.
TEST_F(MixerFixture, ASampleAskingForTheLargestSincTableHasOnlyTheSongsLimitBuilt) {
  using namespace EngineResampling;
  constexpr uint8_t SampleSinc1024 = 12;
  const int32_t largest = FastSINCIndexOfSampleMethod(SampleSinc1024);
  ASSERT_EQ(FastSINCSizes[size_t(largest)].Taps, 1024);
  ASSERT_LT(FastSINCLargestForSongs, largest);
  // No test leaves the 1024-tap table built or queued (the one that builds levels of it removes
  // it again), so this holds whatever ran before in the process; were it not so, the checks
  // below could not tell who asked.
  ASSERT_FALSE(FastSINC().IsRequested(largest)) << "a test that ran before left the 1024-tap table built or queued";
  auto sample = FloatSample(std::vector<float>(1000, 0.5f));
  TEngineChannel voice(0, 0, false);
  Sound(voice, *sample, F + F / 7, 1.0f);
  Song->TrackType = ettQXT;
  sample->ResamplingMethod = SampleSinc1024;
  Mixer->Interpolation = TEngineInterpolation::Cubic;  // the user's choice
  const TEngineInterpolation kind = Mixer->InterpolationOfVoice(voice);
  EXPECT_FALSE(FastSINC().IsRequested(largest));
  EXPECT_TRUE(FastSINC().IsRequested(FastSINCLargestForSongs));
  // Until then a smaller built table or the cubic kind stands in; never the 1024-tap kind.
  EXPECT_NE(kind, TEngineInterpolation::Sinc1024);
  // An export asks for the tables of the song's samples ahead: the same bound.
  Song->Samples[1] = std::move(sample);
  Mixer->WaitForResamplingTables(false);
  EXPECT_FALSE(FastSINC().IsRequested(largest));
}

TEST_F(MixerFixture, VoiceLimitKeepsTheLoudestAndAdvancesTheRest) {
  auto sample = FloatSample(std::vector<float>(4000, 1.0f));
  std::vector<std::unique_ptr<TEngineChannel>> voices;
  const float volumes[] = {0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f};
  for (int i = 0; i < 6; ++i) {
    voices.push_back(std::make_unique<TEngineChannel>(i, 0, false));
    voices.back()->ChannelIndex = i;
    Sound(*voices.back(), *sample, F, volumes[i]);
  }
  Voices({voices[0].get(), voices[1].get(), voices[2].get(), voices[3].get(), voices[4].get(), voices[5].get()});
  Mixer->MaxChannelsToMix = 4;
  Render(64);
  for (float v : Left) EXPECT_NEAR(v, 1.8f, 1e-5);
  for (const auto& voice : voices) EXPECT_EQ(voice->SamplePosition, 64 * F);
  EXPECT_EQ(Mixer->VoicesRendered, 6);
}

TEST_F(MixerFixture, SoloChannelHearsTheChannelAndItsBackgroundVoices) {
  auto sample = FloatSample(std::vector<float>(4000, 1.0f));
  std::vector<std::unique_ptr<TEngineChannel>> voices;
  for (int i = 0; i < 5; ++i) {
    voices.push_back(std::make_unique<TEngineChannel>(i, 0, false));
    voices.back()->ChannelIndex = i;
    Sound(*voices.back(), *sample, F, 0.01f * static_cast<float>(1 << i));
  }
  TEngineChannel child(-1, 2, true);
  child.ChannelIndex = -1;
  child.ParentVoice = voices[3].get();
  Sound(child, *sample, F, 0.25f);
  Voices({voices[0].get(), voices[1].get(), voices[2].get(), voices[3].get(), voices[4].get(), &child});
  Mixer->SoloChannel = 3;
  Render(32);
  for (float v : Left) EXPECT_NEAR(v, 0.08f + 0.25f, 1e-5);
  Mixer->SoloChannel = -1;
  Mixer->SoloSample = 1;
  Song->Samples[1] = FloatSample(std::vector<float>(4000, 1.0f));
  Sound(*voices[4], *Song->Samples[1], F, 0.5f);
  Render(32);
  for (float v : Left) EXPECT_NEAR(v, 0.5f, 1e-5);
}

// Filtered voices are held back and filtered side by side; the mix must still be what rendering
// each voice alone, in the job order, gives: to the bit, and with the same state left in the
// voices. The set has voices of every filter kind, loop seams, a ramp that ends within the piece,
// a voice that ends (click removal), one that fades out, a muted one, one whose ramp runs without
// end (it cannot be held back) and more filtered voices than run side by side.
TEST_F(MixerFixture, FilteredVoicesSideBySideMixAsEachAlone) {
  const std::vector<float> noise = [] {
    std::vector<float> v(3000);
    uint32_t x = 12345;
    for (float& f : v) {
      x = x * 1664525u + 1013904223u;
      f = static_cast<float>(static_cast<int32_t>(x >> 8) - (1 << 23)) / float(1 << 23);
    }
    return v;
  }();
  auto looped = FloatSample(std::vector<float>(noise.begin(), noise.begin() + 90), 1, 20, 90);
  auto stereo = FloatSample(noise, 2);
  auto shortOne = FloatSample(std::vector<float>(noise.begin(), noise.begin() + 70));
  auto longOne = FloatSample(noise);
  auto makeVoices = [&] {
    std::vector<std::unique_ptr<TEngineChannel>> v;
    auto add = [&](TEngineSample& sample, int64_t step, float volume, int32_t filterType) -> TEngineChannel& {
      v.push_back(std::make_unique<TEngineChannel>(static_cast<int32_t>(v.size()), 0, false));
      TEngineChannel& c = *v.back();
      c.ChannelIndex = static_cast<int32_t>(v.size()) - 1;
      Sound(c, sample, step, volume);
      if (filterType >= 0) {
        const float k = 0.01f * static_cast<float>(v.size());
        c.FilterActive = true;
        c.FilterType = filterType;
        c.FilterA0 = 0.3f + k;
        c.FilterA1 = 1.2f - k;
        c.FilterA2 = -0.5f + k;
        c.FilterA3 = 0.1f;
        c.FilterB1 = 0.4f;
        c.FilterB2 = -0.2f - k;
        c.RetroHistoryLeft1 = k;
        c.BiquadInRight1 = -k;
      }
      return c;
    };
    TEngineChannel& ramped = add(*looped, F + F / 3, 0.4f, 0);
    ramped.RampingActive = true;
    ramped.RampFramesLeft = 50;
    ramped.TargetVolumeLeft = 0.9f;
    ramped.RampStepLeft = 0.01f;
    ramped.RampStepRight = -0.002f;
    add(*stereo, F, 0.5f, -1);
    add(*shortOne, F, 0.7f, 1);
    add(*stereo, F + F / 2, 0.6f, 16);
    TEngineChannel& fading = add(*longOne, F - F / 5, 0.3f, 0);
    fading.RampingActive = true;
    fading.RampFramesLeft = 40;
    fading.TargetVolumeLeft = fading.TargetVolumeRight = 0.0f;
    fading.RampStepLeft = fading.RampStepRight = -0.3f / 40.0f;
    fading.FadeOutActive = true;
    fading.FadeOutVolume = 0;
    TEngineChannel& endless = add(*longOne, F, 0.2f, 0);
    endless.RampingActive = true;
    endless.RampStepLeft = 0.001f;
    add(*looped, F / 2, 0.8f, 0).Muted = true;
    for (int i = 0; i < 5; ++i) add(*longOne, F + F * i / 7, 0.1f * static_cast<float>(i + 1), i % 2);
    add(*stereo, F, 1.0f, -1);
    return v;
  };
  auto order = [](std::vector<std::unique_ptr<TEngineChannel>>& v) {
    std::vector<TEngineChannel*> list;
    for (auto& c : v) list.push_back(c.get());
    return list;
  };
  const int32_t n = 128;
  std::vector<std::unique_ptr<TEngineChannel>> held = makeVoices();
  const std::vector<TEngineChannel*> heldList = order(held);
  Song->MixerChannels = heldList;
  Song->MixerChannelsUsed = static_cast<int32_t>(heldList.size());
  std::vector<float> left[2], right[2];
  for (int piece = 0; piece < 2; ++piece) {  // the second piece carries the histories on
    Mixer->VoicesRendered = 0;
    Render(n);
    left[piece] = Left;
    right[piece] = Right;
  }

  std::vector<std::unique_ptr<TEngineChannel>> alone = makeVoices();
  TEngineTrackMixer reference(Song.get());
  TEngineClickRemoval click(Song.get());
  for (int piece = 0; piece < 2; ++piece) {
    std::vector<float> l(static_cast<size_t>(n), 0.0f), r(static_cast<size_t>(n), 0.0f);
    TChannelBuffers buffers{};
    buffers[0] = l.data();
    buffers[1] = r.data();
    click.ProcessBuffer(l.data(), r.data(), n);
    reference.VoicesRendered = 0;
    for (auto& c : alone) reference.VerarbeiteKanal(*reference.Instance, &click, *c, n, &buffers);
    EXPECT_EQ(std::memcmp(l.data(), left[piece].data(), l.size() * 4), 0) << piece;
    EXPECT_EQ(std::memcmp(r.data(), right[piece].data(), r.size() * 4), 0) << piece;
  }
  for (size_t k = 0; k < held.size(); ++k) {
    const TEngineChannel& a = *held[k];
    const TEngineChannel& b = *alone[k];
    EXPECT_EQ(a.SamplePosition, b.SamplePosition) << k;
    EXPECT_EQ(a.MixSample, b.MixSample) << k;
    EXPECT_EQ(a.CurrentVolumeLeft, b.CurrentVolumeLeft) << k;
    EXPECT_EQ(a.CurrentVolumeRight, b.CurrentVolumeRight) << k;
    EXPECT_EQ(a.RampFramesLeft, b.RampFramesLeft) << k;
    EXPECT_EQ(a.LastOutputLeft, b.LastOutputLeft) << k;
    EXPECT_EQ(a.LastOutputRight, b.LastOutputRight) << k;
    EXPECT_EQ(std::memcmp(&a.RetroHistoryLeft1, &b.RetroHistoryLeft1, 4 * sizeof(float)), 0) << k;
    EXPECT_EQ(std::memcmp(&a.BiquadOutLeft1, &b.BiquadOutLeft1, 8 * sizeof(float)), 0) << k;
  }
  // The set did what it is for: the short voice ended, the faded one stopped, the ramp ended.
  EXPECT_EQ(held[2]->MixSample, nullptr);
  EXPECT_EQ(held[4]->MixSample, nullptr);
  EXPECT_EQ(held[0]->RampFramesLeft, 0);
  EXPECT_EQ(held[0]->CurrentVolumeLeft, 0.9f);
  EXPECT_NE(held[5]->CurrentVolumeLeft, 0.2f);
}

// --- Click removal -----------------------------------------------------------------------------

TEST_F(MixerFixture, EndingVoiceHandsItsLastOutputToTheClickRemoval) {
  auto half = FloatSample(std::vector<float>(10, 0.5f));
  auto quarter = FloatSample(std::vector<float>(10, 0.25f));
  TEngineChannel a(0, 0, false), b(1, 0, false), silent(2, 0, false);
  Sound(a, *half, F, 1.0f);
  Sound(b, *quarter, F, 1.0f);
  Sound(silent, *half, F, 0.0f);
  Voices({&a, &b, &silent});
  Render(20);
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(Left[static_cast<size_t>(i)], 0.75f, 1e-6);
  // Two tails decay as one sum, 0.992 per frame at 44,100 Hz; the silent voice adds nothing.
  double expected = 0.75;
  for (int i = 10; i < 20; ++i) {
    expected *= 0.992;
    EXPECT_NEAR(Left[static_cast<size_t>(i)], expected, 1e-5) << i;
    EXPECT_NEAR(Right[static_cast<size_t>(i)], expected, 1e-5) << i;
  }
  EXPECT_EQ(a.MixSample, nullptr);
  EXPECT_EQ(a.SampleLength, 0);
  // What is left continues in the next piece.
  Voices({});
  Render(5);
  for (int i = 0; i < 5; ++i) {
    expected *= 0.992;
    EXPECT_NEAR(Left[static_cast<size_t>(i)], expected, 1e-5) << i;
  }
}

TEST(EngineClickRemoval, TailsDecayAndAddUp) {
  TEngineTrack song;
  song.SetMixFrequenz(44100);
  TEngineClickRemoval removal(&song);
  TEngineChannel voice(0, 0, false);
  voice.LastOutputLeft = 0.5f;
  voice.LastOutputRight = 0.5f;
  std::vector<float> left(4, 0.0f), right(4, 0.0f);
  removal.ProcessChannel(voice, left.data(), right.data(), 4);
  const float expected[] = {0.496f, 0.492032f, 0.488096f, 0.484191f};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(left[static_cast<size_t>(i)], expected[i], 1e-6);
  EXPECT_EQ(voice.LastOutputLeft, 0.0f);
  EXPECT_NEAR(removal.PendingLeft, 0.484191f, 1e-6);
  // A voice with nothing left adds nothing.
  std::vector<float> zero(4, 0.0f);
  removal.ProcessChannel(voice, zero.data(), zero.data(), 4);
  for (float v : zero) EXPECT_EQ(v, 0.0f);
  removal.ProcessBuffer(left.data(), right.data(), 1);
  EXPECT_NEAR(removal.PendingLeft, 0.484191f * 0.992f, 1e-6);
  removal.Clear();
  EXPECT_EQ(removal.PendingLeft, 0.0f);
}

// A tail decays by one multiply-add in double per frame (v x factor + 1e-24, stored as a Single)
// until it falls below 2^-44, where it ends: nothing more is added and nothing stays pending. Tails
// from loud to nearly over, of either sign, one side silent, at the rates that give the factors
// farthest from 0.992, carried over pieces of several lengths: every frame as the formula gives it.
TEST(EngineClickRemoval, TailsStepByTheFormulaAndEndBelowTheThreshold) {
  struct TCase {
    int32_t Rate;
    float Left, Right;
  };
  const TCase cases[] = {
      {44100, 0.5f, -0.5f},       {44100, 0.75f, 0.0f},     {44100, -3.0e-3f, 2.0e-7f}, {44100, 7.0e-8f, -5.0e-8f},
      {44100, 1.0e-13f, 0.25f},   {8000, 0.9f, -0.01f},     {48000, 0.3f, 0.3f},        {384000, -0.6f, 1.0e-5f},
  };
  constexpr double K = double(1e-24f);
  constexpr float End = 0x1p-44f;
  for (const TCase& c : cases) {
    TEngineTrack song;
    song.SetMixFrequenz(c.Rate);
    const double factor = song.ClickRemovalFactor;
    TEngineClickRemoval removal(&song);
    TEngineChannel voice(0, 0, false);
    voice.LastOutputLeft = c.Left;
    voice.LastOutputRight = c.Right;
    // The formula, frame by frame; a side at 0 is over.
    float l = c.Left, r = c.Right;
    auto step = [&](float v) {
      if (v == 0.0f) return 0.0f;
      const float next = float(double(v) * factor + K);
      return std::fabs(next) < End ? 0.0f : next;
    };
    // Music on even frames, silence on odd ones, where every tail value shows whole.
    const std::vector<float> mix = [] {
      std::vector<float> m(3000);
      for (size_t i = 0; i < m.size(); i += 2) m[i] = float(std::sin(double(i) * 0.01)) * 0.3f;
      return m;
    }();
    int64_t frames = 0;
    bool first = true;
    // Pieces of 3000 frames until the tail is over (a 0.9 tail at 384 kHz takes about 60,000).
    for (int piece = 0; piece < 100 && (first || removal.PendingLeft != 0.0f || removal.PendingRight != 0.0f); ++piece) {
      const int32_t n = 100 + 2900 * (piece % 2);
      std::vector<float> left(mix.begin(), mix.begin() + n), right = left;
      if (first)
        removal.ProcessChannel(voice, left.data(), right.data(), n);
      else
        removal.ProcessBuffer(left.data(), right.data(), n);
      first = false;
      for (int32_t i = 0; i < n; ++i, ++frames) {
        l = step(l);
        r = step(r);
        const float el = l == 0.0f ? mix[size_t(i)] : float(double(mix[size_t(i)]) + double(l));
        const float er = r == 0.0f ? mix[size_t(i)] : float(double(mix[size_t(i)]) + double(r));
        ASSERT_EQ(std::bit_cast<uint32_t>(left[size_t(i)]), std::bit_cast<uint32_t>(el))
            << c.Rate << " " << c.Left << ": frame " << frames;
        ASSERT_EQ(std::bit_cast<uint32_t>(right[size_t(i)]), std::bit_cast<uint32_t>(er))
            << c.Rate << " " << c.Right << ": frame " << frames;
      }
      EXPECT_EQ(removal.PendingLeft, l);
      EXPECT_EQ(removal.PendingRight, r);
    }
    // Over: nothing pending, and a further piece is left as it was.
    EXPECT_EQ(l, 0.0f) << c.Rate << " " << c.Left;
    EXPECT_EQ(r, 0.0f) << c.Rate << " " << c.Right;
    std::vector<float> after(mix.begin(), mix.begin() + 500);
    removal.ProcessBuffer(after.data(), after.data(), 500);
    EXPECT_TRUE(std::equal(after.begin(), after.end(), mix.begin())) << c.Rate << " " << c.Left;
  }
}

TEST(EngineBufferUtils, CleanFloatBufferKeepsOnlyNormalNumbers) {
  float values[] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 1e-40f, 1.0e-30f,
                    -2.5f, 0.0f};
  EngineBufferUtils::CleanFloatBuffer(values, 6);
  EXPECT_EQ(values[0], 0.0f);
  EXPECT_EQ(values[1], 0.0f);
  EXPECT_EQ(values[2], 0.0f);
  EXPECT_EQ(values[3], 1.0e-30f);
  EXPECT_EQ(values[4], -2.5f);
  std::vector<float> a = {1, 2, 3}, b(3, 0.0f);
  TChannelBuffers from{}, to{};
  from[0] = a.data();
  to[0] = b.data();
  EngineBufferUtils::CopyPluginBuffer(&from, &to, 3, 1);
  EXPECT_EQ(a, b);
  EngineBufferUtils::ClearFloatBuffer(b.data(), 2);
  EXPECT_EQ(b, (std::vector<float>{0, 0, 3}));
}

// --- Down-mix ----------------------------------------------------------------------------------

TEST(EngineTrackMixer, DownMixFormats) {
  struct Row {
    const char* name;
    uint8_t channels, bits;
    bool isSigned, floating, clipping, flip;
    float left, right;
    std::vector<uint8_t> bytes;
  };
  const Row rows[] = {
      {"16-bit clipped high", 2, 16, true, false, true, false, 1.5f, -1.5f, {0xFF, 0x7F, 0x01, 0x80}},
      {"16-bit flipped", 2, 16, true, false, true, true, 0.5f, -0.5f, {0x00, 0xC0, 0x00, 0x40}},
      {"float mono", 1, 32, true, true, true, false, 1.0f, 0.0f, {0x00, 0x00, 0x00, 0x3F}},
      {"float unclipped", 2, 32, true, true, false, false, 1.5f, 0.0f, {0x00, 0x00, 0xC0, 0x3F, 0, 0, 0, 0}},
      {"float clipped", 2, 32, true, true, true, false, 1.5f, 0.0f, {0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0}},
      {"24-bit mono", 1, 24, true, false, true, false, 0.5f, 0.5f, {0x00, 0x00, 0x40}},
      {"24-bit stereo", 2, 24, true, false, true, false, 0.5f, 0.5f, {0x00, 0x00, 0x40, 0x00, 0x00, 0x40}},
      {"24-bit offset binary", 1, 24, false, false, true, false, 0.5f, 0.5f, {0x00, 0x00, 0xC0}},
      {"8-bit offset binary silence", 1, 8, false, false, true, false, 0.0f, 0.0f, {0x80}},
      {"8-bit signed", 2, 8, true, false, true, false, -1.0f, 1.0f, {0x81, 0x7F}},
      // The 32-bit full scale is the largest Single below 2^31 (the ditherer scales in single precision).
      {"32-bit signed", 2, 32, true, false, true, false, 1.5f, -1.0f, {0x80, 0xFF, 0xFF, 0x7F, 0x80, 0x00, 0x00, 0x80}},
      {"32-bit offset binary", 1, 32, false, false, true, false, 0.0f, 0.0f, {0x00, 0x00, 0x00, 0x80}},
  };
  for (const Row& row : rows) {
    TEngineTrack song;
    TEngineTrackMixer mixer(&song);
    mixer.Channels = row.channels;
    mixer.Bits = row.bits;
    mixer.Signed = row.isSigned;
    mixer.FloatingPoint = row.floating;
    mixer.Clipping = row.clipping;
    mixer.FlipStereo = row.flip;
    mixer.SetBufferSize(16);
    mixer.Buffers[0][0] = row.left;
    mixer.Buffers[1][0] = row.right;
    std::vector<uint8_t> out(16, 0xEE);
    mixer.DownMix(out.data(), 1);
    out.resize(row.bytes.size());
    EXPECT_EQ(out, row.bytes) << row.name;
  }
}

// --- Snapshots and scope -------------------------------------------------------------------------

TEST(EngineTrackMixer, SnapshotsWaitForTheGraphLatency) {
  TEngineTrack song;
  TEngineTrackMixer mixer(&song);
  mixer.SetBufferSize(826);
  song.ModularManager->Restructure();
  song.ModularManager->MixerLatency = 1000;
  TEngineTrackInfo first, second;
  mixer.ReadBuffer(826, &first);
  for (PEngineSubTrackInfo block = first.SubTrackInfo; block != nullptr; block = block->NextInBuffer)
    EXPECT_GT(block->RenderedSamples, -1);
  EXPECT_EQ(first.SubTrackInfo, nullptr);
  mixer.ReadBuffer(826, &second);
  ASSERT_NE(second.SubTrackInfo, nullptr);
  EXPECT_EQ(second.SubTrackInfo->RenderedSamples, 0);
  EXPECT_EQ(second.SubTrackInfo->BufferPosition, 174);
}

TEST_F(MixerFixture, ChannelRecordsOfASnapshot) {
  auto sample = FloatSample(std::vector<float>(4000, 1.0f));
  TEngineChannel& voice = *Song->TrackChannels[0];
  Sound(voice, *sample, F, 0.75f);
  Voices({&voice});
  Mixer->CollectChannelInfos = true;
  struct Row {
    const char* name;
    int64_t position, step;
    bool scan;
    float volume;
    int32_t recordPosition;
    uint8_t vu;
    bool outputLevels;
  };
  const Row rows[] = {
      {"position 12.75 shows 12", 12 * F + 3 * F / 4, F, false, 0.75f, 12 + 16, 0, false},
      {"backwards at -0.5 shows 0", -F / 2 + 16 * F, -F, false, 0.75f, 0, 0, false},
      {"scanned peaks", 0, F, true, 0.75f, 16, 96, true},
      {"a peak beyond full scale saturates", 0, F, true, 3.0f, 16, 255, true},
  };
  for (const Row& row : rows) {
    Sound(voice, *sample, row.step, row.volume);
    voice.SamplePosition = row.position;
    Mixer->ScanChannelPeaks = row.scan;
    Render(16);
    TEngineSubTrackInfo block;
    Mixer->BuildSubTrackInfo(0, block);
    const TEngineSubTrackInfoChannel& record = block.TrackChannels[0];
    EXPECT_EQ(record.Position, row.recordPosition) << row.name;
    EXPECT_EQ(record.VUMeter, row.vu) << row.name;
    EXPECT_EQ(block.OutputLevels, row.outputLevels) << row.name;
    EXPECT_TRUE(record.Flags & esticfACTIVE) << row.name;
  }
}

TEST(EngineTrackMixer, ScopeKeepsTheLastFramesOfABuffer) {
  TEngineTrack song;
  TEngineTrackMixer mixer(&song);
  mixer.SetBufferSize(5000);
  for (int i = 0; i < 5000; ++i) {
    mixer.Buffers[0][i] = static_cast<float>(i);
    mixer.Buffers[1][i] = static_cast<float>(-i);
  }
  mixer.ScopeTap(5000);
  EXPECT_EQ(mixer.ScopePosition, 2048u);
  for (int j = 0; j < 2048; ++j) {
    EXPECT_EQ(mixer.ScopeLeft[static_cast<size_t>(j)], static_cast<float>(5000 - 2048 + j));
    EXPECT_EQ(mixer.ScopeRight[static_cast<size_t>(j)], static_cast<float>(-(5000 - 2048 + j)));
  }
}

// --- Global volume --------------------------------------------------------------------------------

TEST_F(MixerFixture, GlobalVolumeRampEndsAtItsTarget) {
  auto sample = FloatSample(std::vector<float>(20000, 1.0f));
  TEngineChannel voice(0, 0, false);
  Mixer->SetBufferSize(4096);
  Mixer->MasterGain = 128.0f / static_cast<float>(Song->MixingVolume);
  Mixer->ReadBuffer(1, nullptr);  // the first tick; the voice list is filled after it
  Sound(voice, *sample, F, 1.0f);
  Voices({&voice});
  Song->GlobalVolumeRampCurrent = 1.0f;
  Song->GlobalVolumeRampTarget = 0.5f;
  Song->GlobalVolumeRampStep = -0.5f / 400.0f;
  Mixer->ReadBuffer(500, nullptr);
  EXPECT_NEAR(Mixer->Buffers[0][0], 1.0f - 0.5f / 400.0f, 1e-4);
  EXPECT_NEAR(Mixer->Buffers[0][399], 0.5f, 1e-3);
  EXPECT_EQ(Song->GlobalVolumeRampCurrent, 0.5f);
  EXPECT_EQ(Song->GlobalVolumeRampStep, 0.0f);
}

TEST_F(MixerFixture, GlobalVolumeWaitsForTheGraphLatency) {
  auto sample = FloatSample(std::vector<float>(20000, 1.0f));
  TEngineChannel voice(0, 0, false);
  Mixer->SetBufferSize(2048);
  Mixer->MasterGain = 128.0f / static_cast<float>(Song->MixingVolume);
  Mixer->ReadBuffer(1, nullptr);
  Sound(voice, *sample, F, 1.0f);
  Voices({&voice});
  Song->ModularManager->Restructure();
  Song->ModularManager->MixerLatency = 512;
  // The rest of the first tick (881 frames); the next tick empties the voice list.
  Mixer->ReadBuffer(881, nullptr);
  for (int i = 0; i < 512; ++i) ASSERT_EQ(Mixer->Buffers[0][i], 0.0f) << i;
  for (int i = 512; i < 881; ++i) ASSERT_NEAR(Mixer->Buffers[0][i], 1.0f, 1e-5) << i;
}

TEST(EngineTrackMixer, OfflineSongEndStopsTheBufferAtItsFrame) {
  TEngineTrack song;
  TEngineTrackMixer mixer(&song);
  mixer.SetBufferSize(16384);
  song.OfflineRendering = true;
  song.RepeatCount = 0;
  song.PlayInit();
  mixer.ReadBuffer(1, nullptr);
  // A tick in progress ends at frame 300 of the next buffer; the song has ended by then.
  const int64_t before = mixer.RenderedSamples;
  mixer.TickSamplesLeft = 300;
  song.SongEnded = true;
  song.RowTick = song.Speed - 1;
  mixer.ReadBuffer(16384, nullptr);
  EXPECT_TRUE(mixer.SongEndReached);
  EXPECT_EQ(mixer.SongEndSample, 300);
  EXPECT_EQ(mixer.RenderedSamples, before + 300);
}

// --- FM output ----------------------------------------------------------------------------------

TEST(EngineTrackMixer, ChipSamplesScaleIntoTheMix) {
  TEngineTrack song;
  TEngineTrackMixer mixer(&song);
  SetChipDriven(song, true);
  mixer.OPL3Buffer = {32767, -32768, 0, 16384};
  mixer.OPL3Samples = 2;
  std::vector<float> left(2, 0.0f), right(2, 0.0f);
  TChannelBuffers buffers{};
  buffers[0] = left.data();
  buffers[1] = right.data();
  mixer.MixOPL3(2, &buffers);
  EXPECT_NEAR(left[0], 1.506, 1e-3);
  EXPECT_FLOAT_EQ(left[0], 32767.0f * 4.5962632e-05f);
  EXPECT_FLOAT_EQ(right[0], -32768.0f * 4.5962632e-05f);
  EXPECT_FLOAT_EQ(right[1], 16384.0f * 4.5962632e-05f);
}

// Key-on of a plain two-operator tone on chip voice c (0..8).
void ChipTone(TCrestOPL3& chip, int c, uint8_t fnumLow) {
  static const int first[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
  for (int op : {first[c], first[c] + 3}) {
    chip.WriteRegister(static_cast<uint16_t>(0x20 + op), 0x01);
    chip.WriteRegister(static_cast<uint16_t>(0x40 + op), 0x00);
    chip.WriteRegister(static_cast<uint16_t>(0x60 + op), 0xF0);
    chip.WriteRegister(static_cast<uint16_t>(0x80 + op), 0x00);
  }
  chip.WriteRegister(static_cast<uint16_t>(0xC0 + c), 0x31);
  chip.WriteRegister(static_cast<uint16_t>(0xA0 + c), fnumLow);
  chip.WriteRegister(static_cast<uint16_t>(0xB0 + c), 0x31);
}

TEST(EngineTrackMixer, RoutedChipVoiceIsTakenOutOfTheChipOutput) {
  TEngineTrack song;
  TEngineTrackMixer mixer(&song);
  SetChipDriven(song, true);
  ChipTone(*song.OPL3, 0, 0x44);
  ChipTone(*song.OPL3, 3, 0x98);
  auto* op = new TEngineModularChannelOperator(&song);
  op->ChannelType = 2;
  op->ChannelNumber = 3;
  song.ModularManager->Add(op);
  mixer.GenerateOPL3(256);
  ASSERT_TRUE(mixer.OPL3VoiceOperators);
  std::vector<float> left(256, 0.0f), right(256, 0.0f), voiceLeft(256, 0.0f), voiceRight(256, 0.0f);
  TChannelBuffers rest{}, voice{};
  rest[0] = left.data();
  rest[1] = right.data();
  voice[0] = voiceLeft.data();
  voice[1] = voiceRight.data();
  mixer.MixOPL3(256, &rest);
  mixer.MixOPL3Voice(3, &voice, 256);
  const int16_t* zero = song.OPL3->GetChannelCaptureBuffer(0);
  ASSERT_NE(zero, nullptr);
  double heard = 0.0;
  for (size_t i = 0; i < 256; ++i) {
    // What remains is chip voice 0 alone; voice 3 is heard only through its operator.
    EXPECT_NEAR(left[i], zero[i * 2] * 4.5962632e-05f, 2e-4) << i;
    heard += std::fabs(voiceLeft[i]);
  }
  EXPECT_GT(heard, 1.0);

  // Without the operator the whole chip output is mixed and capture goes off.
  song.ModularManager->RemoveClass(op);
  mixer.GenerateOPL3(256);
  EXPECT_FALSE(mixer.OPL3VoiceOperators);
  EXPECT_EQ(song.OPL3->GetChannelCaptureBuffer(0), nullptr);
}

// A clock with one sub-tick due at frame 100 of the tick.
class TFakeClock : public TEngineOPL3SubTickClock {
public:
  void Start(int64_t) override {}
  int64_t Delta() override { return Processed ? std::numeric_limits<int64_t>::max() : 100 - Position; }
  void ProcessSubTick() override {
    Processed = true;
    Events.push_back(-1);
  }
  void Seek(int64_t Frames) override {
    Position += Frames;
    Events.push_back(Frames);
  }
  int64_t Position = 0;
  bool Processed = false;
  std::vector<int64_t> Events;
};

TEST(EngineTrackMixer, ChipGenerationSplitsAtAMacroSubTick) {
  TEngineTrack song;
  TEngineTrackMixer mixer(&song);
  SetChipDriven(song, true);
  TFakeClock clock;
  mixer.SubTickClock = &clock;
  mixer.GenerateOPL3(256);
  EXPECT_EQ(clock.Events, (std::vector<int64_t>{100, -1, 156}));
  EXPECT_EQ(mixer.OPL3Samples, 256);
}

}  // namespace

// The float copy a voice reads, through a held sustain loop, its key-off and the normal loop
// behind it: the frames the copy holds around the position must be the frames the voice plays.
TEST(EngineTrackMixer, VoiceReadsTheCopyOfTheLoopItPlays) {
  TEngineSample sample(1);
  sample.Bits = 16;
  sample.Channels = 1;
  sample.Vergroessern(2000);
  sample.Length = 1000;
  auto* words = reinterpret_cast<int16_t*>(sample.Data());
  for (int32_t i = 0; i < 1000; ++i) words[i] = int16_t(i * 30);  // a ramp: every frame differs
  sample.SustainLoop = true;
  sample.SustainLoopStart = 100;
  sample.SustainLoopEnd = 200;
  sample.Loop = true;
  sample.LoopStart = 600;
  sample.LoopEnd = 800;
  sample.Berichtigen(true);
  ASSERT_TRUE(sample.LoopFloatData.Exists() && sample.SustainFloatData.Exists() &&
              sample.SustainLoopFloatData.Exists());

  TEngineChannel voice(0, 0, false);
  voice.Sample = &sample;
  voice.SampleLength = 200;
  voice.SustainLoopActive = true;
  voice.SamplePosition = 150 * (int64_t{1} << 32);
  EXPECT_EQ(SelectMixData(voice, sample), sample.SustainFloatData.Values());
  voice.LoopEntered = true;  // wrapped in the sustain loop
  EXPECT_EQ(SelectMixData(voice, sample), sample.SustainLoopFloatData.Values());

  voice.DoKeyOff(false);
  ASSERT_TRUE(voice.SustainReleased);
  const float* released = SelectMixData(voice, sample);
  EXPECT_EQ(released, sample.FloatData.Values());
  // Past the sustain loop's end the released voice plays the sample's own frames.
  for (int32_t frame = 200; frame < 264; ++frame)
    EXPECT_FLOAT_EQ(released[frame], float(frame * 30) / 32768.0f) << frame;

  voice.LoopEntered = true;  // wrapped into the normal loop
  EXPECT_EQ(SelectMixData(voice, sample), sample.LoopFloatData.Values());
}

}  // namespace engineTrackMixerTestUnit
