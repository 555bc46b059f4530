// The device's threads together: the feeder renders under the audio lock, the null output pulls
// from the ring, the MIDI clock thread reads the sounding snapshot without the audio lock, and
// the test thread (as the GUI) copies the snapshot under the lock and asks for MIDI resets.

#include <gtest/gtest.h>

#include "Engine/Devices/EngineMIDIOutput.h"
#include "Engine/Devices/EngineSoundOutput.h"
#include "FakeSoundMixer.h"
#include "Platform/PcmBackendNull.h"

// Own scope: the test executables compile their files in batches.
namespace engineSoundSoundOutputConcurrencyTestUnit {

TEST(EngineSoundOutputConcurrency, SnapshotsAndMIDIClockFollowThePlayedPosition) {
  Platform::TClockFake clock;
  TFakeSoundMixer mixer;
  TEngineSoundOutput sound(&mixer, std::make_unique<Platform::TPcmBackendNull>(clock), clock);
  auto thread = TEngineThread::Create<TEngineMIDIOutputThread>(&mixer, &sound, clock);
  sound.MIDIOutputThread = thread.get();
  ASSERT_TRUE(sound.Start());
  thread->Resume();
  // The steps run in a function of their own: a failed check returns from it, and the threads
  // below are still stopped rather than left asleep on a clock nobody moves.
  const auto steps = [&] {
    for (int step = 1; step <= 300; ++step) {
      clock.Advance(10);
      clock.WaitForIdle(3);  // feeder, null output and MIDI clock all wait for the clock again
      const int64_t expected = (int64_t{step} * 10 * 44100 / 1000) / 826 * 826;
      ASSERT_EQ(sound.GetSamplePosition(), expected) << step;
      TEngineSubTrackInfo info;
      sound.Lock();
      const bool have = sound.GetSubTrackInfo(info);
      sound.Unlock();
      // The fake numbers each chunk's snapshot by the chunk; chunk k covers frames 826k..826(k+1),
      // a shared boundary belonging to the earlier chunk.
      ASSERT_TRUE(have) << step;
      EXPECT_EQ(info.Row, static_cast<uint8_t>(expected == 0 ? 0 : expected / 826 - 1)) << step;
      if (step % 50 == 0) sound.ResetMIDI();
    }
  };
  steps();
  EXPECT_GT(mixer.Flushes, 0);
  thread->TerminateAndInterrupt();
  sound.MIDIOutputThread = nullptr;
  sound.Stop();
}

// The feeder rests while nothing sounds and is woken by the GUI's unlock while the null output
// pulls periods: what was played is silence and the rendered stream, in order, whole.
TEST(EngineSoundOutputConcurrency, RestingAndWakingKeepTheStreamWhole) {
  Platform::TClockFake clock;
  TFakeSoundMixer mixer;
  auto output = std::make_unique<Platform::TPcmBackendNullRecording>(clock);
  Platform::TPcmBackendNullRecording* recording = output.get();
  TEngineSoundOutput sound(&mixer, std::move(output), clock);
  ASSERT_TRUE(sound.Start());
  for (int step = 1; step <= 300; ++step) {
    if (step % 40 == 0) {
      sound.Lock();
      mixer.Quiet.store(!mixer.Quiet.load());
      sound.Unlock();
    }
    clock.Advance(10);
    clock.WaitForIdle(2);
  }
  sound.Stop();
  const std::vector<uint8_t> played = recording->Recorded();
  int64_t streamBytes = 0, silentBytes = 0;
  for (uint8_t b : played) {
    if (b == 0) {
      ++silentBytes;
      continue;
    }
    ASSERT_EQ(b, TFakeSoundMixer::StreamByte(streamBytes)) << streamBytes;
    ++streamBytes;
  }
  EXPECT_GT(silentBytes, 0);
  EXPECT_GT(streamBytes, 3 * 3304);
}

}  // namespace engineSoundSoundOutputConcurrencyTestUnit
