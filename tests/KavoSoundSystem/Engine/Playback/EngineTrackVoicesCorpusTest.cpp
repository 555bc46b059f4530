// Every corpus module that loads, the broken files included, played for 800 ticks through the tick
// engine: each voice the tick puts into the voice list stays within what the mixer can take (a
// sample step within its cap, gains within -1..1, a ramp of at most 2048 frames, a length within
// its sample), and envelope positions stay on the envelopes' tick range, whatever the files'
// envelope points, loops and volumes are. Runs under the sanitizers, which catch any read past an
// envelope's points.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"
#include "VoiceDump.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackVoicesCorpusTestUnit {

namespace {

constexpr int64_t StepCap = int64_t{255} << 32;
constexpr int TicksPerFile = 800;

void CheckVoice(const TEngineChannel& voice, const std::string& name, int tick) {
  SCOPED_TRACE(name + " tick " + std::to_string(tick));
  EXPECT_LE(std::llabs(voice.SampleStep), StepCap);
  EXPECT_TRUE(std::isfinite(voice.FinalVolume));
  EXPECT_GE(voice.FinalVolume, 0.0f);
  for (float gain : {voice.TargetVolumeLeft, voice.TargetVolumeRight}) {
    EXPECT_GE(gain, -1.0f);
    EXPECT_LE(gain, 1.0f);
  }
  EXPECT_GE(voice.RampFramesLeft, 0);
  EXPECT_LE(voice.RampFramesLeft, 2048);
  ASSERT_NE(voice.MixSample, nullptr);
  EXPECT_GE(voice.SampleLength, 1);
  EXPECT_LE(static_cast<uint32_t>(voice.SampleLength), voice.MixSample->Length);
  for (int32_t position : {voice.VolumeEnvelopePosition, voice.PanningEnvelopePosition, voice.PitchEnvelopePosition,
                           voice.FilterEnvelopePosition, voice.ResonanceEnvelopePosition}) {
    EXPECT_GE(position, 0);
    EXPECT_LE(position, 65536);
  }
}

TEST(EngineTrackVoicesCorpus, VoicesStayWithinTheMixersRanges) {
  KAVO_REQUIRE_CORPUS();
  int32_t played = 0;
  int64_t checked = 0;
  for (const char* folder : {"tracker", "tracker-songs", "broken"}) {
    for (const auto& path : kavotest::CorpusFiles(folder)) {
      const std::string name = path.filename().string();
      const auto bytes = kavotest::ReadFileBytes(path);
      TKavoStream stream;
      stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
      TEngineTrack song;
      if (!song.Load(stream)) continue;
      song.SetMixFrequenz(44100);
      song.Stereo = true;
      song.PlayInit();
      song.VoiceLimit = song.MaxMixerChannels;
      ++played;
      for (int tick = 0; tick < TicksPerFile && !song.SongEnded; ++tick) {
        song.VerarbeiteTick();
        ASSERT_LE(song.MixerChannelsUsed, song.MaxMixerChannels) << name;
        for (int32_t i = 0; i < song.MixerChannelsUsed && i < static_cast<int32_t>(song.MixerChannels.size()); ++i)
          if (song.MixerChannels[i] != nullptr) {
            CheckVoice(*song.MixerChannels[i], name, tick);
            ++checked;
          }
        SettleRamps(song);
        if (HasFatalFailure()) return;
      }
    }
  }
  EXPECT_GT(played, 100);
  EXPECT_GT(checked, 100000);  // voices really sounded
  std::printf("%d files played, %lld voice ticks checked\n", played, static_cast<long long>(checked));
}

}  // namespace

}  // namespace engineTrackVoicesCorpusTestUnit
