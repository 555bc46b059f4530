// The platform output device: corrected settings and buffer sizes, the render callback's copy
// out of the ring, playing through ALSA's "file" PCM plug-in (no sound card needed), the fall-back
// to the null output that keeps real time, and shutting down while the renderer never finishes.

#include "Engine/Devices/EngineSoundOutput.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "FakeSoundMixer.h"
#include "ForwardingPcmBackend.h"
#include "Platform/PcmBackendAlsa.h"
#include "Platform/PcmBackendNull.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineSoundSoundOutputTestUnit {

namespace {

struct TFormatRow {
  int32_t rate, channels, bits;
  bool isFloat;
  int32_t ms, count;
  // expected
  int32_t wantRate, wantBits, wantMS, wantCount, wantChunk, wantChunkBytes, wantRing;
  bool wantSigned;
};

}  // namespace

TEST(EngineSoundOutput, ReInitCorrectsTheSettingsAndSizesTheRing) {
  const TFormatRow rows[] = {
      // The defaults: 826 frames a chunk, 3304 bytes, a ring of five chunks.
      {44100, 2, 16, false, 75, 4, 44100, 16, 75, 4, 826, 3304, 16520, true},
      // Below the limits: 44100 Hz, 16 bits, 10 ms, 2 buffers.
      {7999, 2, 12, false, 5, 1, 44100, 16, 10, 2, 220, 880, 2640, true},
      // 10 ms at 8000 Hz over 4 buffers is 20 frames: raised to 32.
      {8000, 2, 16, false, 10, 4, 8000, 16, 10, 4, 32, 128, 640, true},
      // 8-bit output is unsigned.
      {44100, 1, 8, false, 75, 4, 44100, 8, 75, 4, 826, 826, 4130, false},
      // A float request at 64 bits is 32-bit float: the mixer's buffer holds what it writes.
      {44100, 2, 64, true, 75, 4, 44100, 32, 75, 4, 826, 6608, 33040, true},
  };
  for (const TFormatRow& row : rows) {
    Platform::TClockFake clock;
    TFakeSoundMixer mixer;
    TEngineSoundOutput sound(&mixer, std::make_unique<Platform::TPcmBackendNull>(clock), clock);
    sound.WantedSampleRate = row.rate;
    sound.WantedChannels = row.channels;
    sound.WantedBits = row.bits;
    sound.WantedFloatOutput = row.isFloat;
    sound.WantedBufferMS = row.ms;
    sound.WantedBufferCount = row.count;
    ASSERT_TRUE(sound.ReInit()) << row.rate;
    EXPECT_EQ(sound.WantedSampleRate, row.wantRate) << row.rate;
    EXPECT_EQ(sound.WantedBits, row.wantBits) << row.rate;
    EXPECT_EQ(sound.WantedBufferMS, row.wantMS) << row.rate;
    EXPECT_EQ(sound.WantedBufferCount, row.wantCount) << row.rate;
    EXPECT_EQ(sound.ChunkSamples, row.wantChunk) << row.rate;
    EXPECT_EQ(sound.ChunkBytes, row.wantChunkBytes) << row.rate;
    EXPECT_EQ(sound.BufferInfoManager.Capacity(), (row.wantCount + 2) * 2) << row.rate;
    EXPECT_EQ(mixer.Bits_, row.wantBits) << row.rate;
    EXPECT_EQ(mixer.Signed_, row.wantSigned) << row.rate;
    EXPECT_EQ(mixer.HoleAusgabeBufferGroesse(), row.wantChunkBytes) << row.rate;
    EXPECT_GE(static_cast<int32_t>(sound.MixBuffer.size()), mixer.HoleAusgabeBufferGroesse()) << row.rate;
    // The feeder fills the ring and then waits for room on the clock.
    clock.WaitForIdle(1);
    EXPECT_EQ(sound.RingUsed(), row.wantRing) << row.rate;
    sound.Stop();
  }
}

TEST(EngineSoundOutput, RenderCopiesFromTheRingAndCountsSilenceAsPlayed) {
  Platform::TClockFake clock;
  TFakeSoundMixer mixer;
  TEngineSoundOutput sound(&mixer, std::make_unique<Platform::TPcmBackendNull>(clock), clock);
  ASSERT_TRUE(sound.ReInit());
  clock.WaitForIdle(1);  // ring full: 16520 bytes
  // More frames than the buffer holds: only the buffer is filled and counted.
  std::vector<uint8_t> buffer(2000, 0xEE);
  sound.Render(1000, buffer.data(), 2000);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(buffer[i], TFakeSoundMixer::StreamByte(i)) << i;
  EXPECT_EQ(sound.GetSamplePosition(), 500);
  // Drain the rest, then ask again: the shortfall is silence and still counts as played.
  std::vector<uint8_t> rest(16520 - 2000 + 400, 0xEE);
  sound.Render(static_cast<uint32_t>(rest.size() / 4), rest.data(), static_cast<uint32_t>(rest.size()));
  for (size_t i = 0; i < 16520 - 2000; ++i) ASSERT_EQ(rest[i], TFakeSoundMixer::StreamByte(2000 + i)) << i;
  for (size_t i = 16520 - 2000; i < rest.size(); ++i) ASSERT_EQ(rest[i], 0) << i;
  EXPECT_EQ(sound.GetSamplePosition(), static_cast<int64_t>(500 + rest.size() / 4));
  sound.Stop();
}

TEST(EngineSoundOutput, PositionQueriesFollowThePlayedChunk) {
  Platform::TClockFake clock;
  TFakeSoundMixer mixer;
  TEngineSoundOutput sound(&mixer, std::make_unique<Platform::TPcmBackendNull>(clock), clock);
  ASSERT_TRUE(sound.ReInit());
  clock.WaitForIdle(1);
  // Play 1000 frames: the sounding chunk is the second (frames 826..1651), 174 frames into it.
  std::vector<uint8_t> buffer(4000);
  sound.Render(1000, buffer.data(), 4000);
  sound.Lock();
  TEngineSubTrackInfo info;
  ASSERT_TRUE(sound.GetSubTrackInfo(info));
  sound.Unlock();
  EXPECT_EQ(info.Row, 1);  // the fake numbers its snapshots by chunk
  EXPECT_EQ(sound.GetTickSamples(), 174u);
  EXPECT_EQ(sound.GetPlayedMIDISamples(), 1000u);
  EXPECT_EQ(sound.GetPlayedMIDITime(), 1000u * 1000u / 44100u);
  sound.Stop();
}

TEST(EngineSoundOutput, DeviceIndexBeyondTheTableOpensTheDefault) {
  Platform::TClockFake clock;
  TFakeSoundMixer mixer;
  TEngineSoundOutput sound(&mixer, std::make_unique<Platform::TPcmBackendNull>(clock), clock);
  sound.FallbackToNull = false;
  sound.WantedDeviceIndex = 5;
  ASSERT_TRUE(sound.Start());
  EXPECT_FALSE(sound.UsingNullOutput());
  EXPECT_EQ(sound.DeviceName, "No sound device (null output)");
  sound.Stop();
}

TEST(EngineSoundOutput, WithoutASoundCardPlaysIntoTheNullOutputInRealTime) {
  Platform::TClockFake clock;
  TFakeSoundMixer mixer;
  // An ALSA configuration whose only device is a card that is not there.
  auto alsa = std::make_unique<Platform::TPcmBackendAlsa>("pcm.absent { type hw card 31 device 0 }\n");
  TEngineSoundOutput sound(&mixer, std::move(alsa), clock);
  ASSERT_TRUE(sound.Start());
  EXPECT_TRUE(sound.UsingNullOutput());
  EXPECT_EQ(sound.APIName, "Null");
  // Periods of 826 frames are handed out as the clock says they have been played.
  struct Step {
    uint64_t advanceMS;
    int64_t wantPosition;
  };
  const Step steps[] = {{1000, 53 * 826}, {1000, 106 * 826}, {10, 107 * 826}};
  for (const Step& step : steps) {
    clock.Advance(step.advanceMS);
    clock.WaitForIdle(2);  // the feeder and the null output both wait for the clock again
    EXPECT_EQ(sound.GetSamplePosition(), step.wantPosition);
  }
  EXPECT_GT(mixer.Chunks.load(), 5);  // the song kept being rendered
  sound.Stop();
}

// While nothing sounds the feeder renders nothing and the callback plays silence; a change under
// the audio lock wakes it at once, and the stream goes on where it stopped, the first chunk's
// record starting at the played frame where its first byte is heard, however much silence came
// before it.
TEST(EngineSoundOutput, RestsWhileNothingSoundsAndStartsAgainInStep) {
  struct TRow {
    int32_t silentFrames;  // played after the ring ran out
    uint32_t heardFrames;  // of the new chunk, before the queries
  };
  const TRow rows[] = {{0, 100}, {1, 825}, {2000, 1}, {44100, 500}};
  for (const TRow& row : rows) {
    Platform::TClockFake clock;
    TFakeSoundMixer mixer;
    TEngineSoundOutput sound(&mixer, std::make_unique<Platform::TPcmBackendNull>(clock), clock);
    ASSERT_TRUE(sound.ReInit());
    clock.WaitForIdle(1);  // ring full: chunks 0 to 4
    ASSERT_EQ(mixer.Chunks.load(), 5);
    mixer.Quiet.store(true);
    const int32_t ringFrames = 5 * 826;
    std::vector<uint8_t> played(static_cast<size_t>(ringFrames + row.silentFrames) * 4);
    sound.Render(static_cast<uint32_t>(played.size() / 4), played.data(), static_cast<uint32_t>(played.size()));
    // The feeder sees room, finds nothing sounding and rests; after each rest it looks again.
    for (int i = 0; i < 3; ++i) {
      clock.Advance(TEngineSoundOutput::RestMS);
      clock.WaitForIdle(1);
      EXPECT_TRUE(sound.Resting()) << row.silentFrames;
    }
    EXPECT_EQ(mixer.Chunks.load(), 5) << row.silentFrames;
    for (size_t i = static_cast<size_t>(ringFrames) * 4; i < played.size(); ++i) ASSERT_EQ(played[i], 0) << i;
    const int64_t resumeAt = ringFrames + row.silentFrames;
    EXPECT_EQ(sound.GetSamplePosition(), resumeAt) << row.silentFrames;

    // Something sounds again, changed under the lock as the program does: the clock stands still,
    // the unlock alone wakes the feeder, which fills the ring (chunks 5 to 9) and then waits for room.
    const uint64_t sleeps = clock.Sleeps();
    sound.Lock();
    mixer.Quiet.store(false);
    sound.Unlock();
    clock.WaitForSleeps(sleeps + 1);
    EXPECT_FALSE(sound.Resting()) << row.silentFrames;
    EXPECT_EQ(mixer.Chunks.load(), 10) << row.silentFrames;
    std::vector<uint8_t> heard(size_t{row.heardFrames} * 4);
    sound.Render(row.heardFrames, heard.data(), static_cast<uint32_t>(heard.size()));
    // The stream goes on without a gap: byte for byte where chunk 4 ended.
    for (size_t i = 0; i < heard.size(); ++i)
      ASSERT_EQ(heard[i], TFakeSoundMixer::StreamByte(int64_t{ringFrames} * 4 + static_cast<int64_t>(i))) << i;
    EXPECT_EQ(sound.GetSamplePosition(), resumeAt + row.heardFrames) << row.silentFrames;
    sound.Lock();
    TEngineSubTrackInfo info;
    ASSERT_TRUE(sound.GetSubTrackInfo(info));
    sound.Unlock();
    EXPECT_EQ(info.Row, 5) << row.silentFrames;  // the chunk heard is chunk 5
    EXPECT_EQ(sound.GetTickSamples(), row.heardFrames) << row.silentFrames;
    EXPECT_EQ(sound.GetPlayedMIDISamples(), 5u * 826u + row.heardFrames) << row.silentFrames;
    EXPECT_EQ(sound.RenderedFrames, resumeAt + 5 * 826) << row.silentFrames;
    sound.Stop();
  }
}

TEST(EngineSoundOutput, StopReturnsWhileTheRendererNeverReportsReady) {
  Platform::TClockFake clock;
  TFakeSoundMixer mixer;
  mixer.NeverReady = true;
  TEngineSoundOutput sound(&mixer, std::make_unique<Platform::TPcmBackendNull>(clock), clock);
  ASSERT_TRUE(sound.Start());
  EXPECT_TRUE(sound.FeederRunning());
  EXPECT_TRUE(sound.Stop());
  EXPECT_FALSE(sound.FeederRunning());
  EXPECT_FALSE(sound.Initialized);
}

namespace {

// Passes the device's callback through to the real backend and keeps a copy of every byte the
// callback produced. Once MinNonSilent non-zero bytes have gone through, the next period waits
// for Stop.
class TTeeBackend final : public kavotest::TForwardingPcmBackend {
public:
  TTeeBackend(std::unique_ptr<Platform::TPcmBackend> Inner, size_t MinNonSilent)
      : TForwardingPcmBackend(std::move(Inner)), MinNonSilent(MinNonSilent) {}
  bool Start(Platform::TPcmRenderCallback Render) override {
    return Inner->Start([this, Render](uint8_t* Buffer, uint32_t Frames, uint32_t Bytes) {
      {
        std::unique_lock<std::mutex> guard(Lock);
        Changed.wait(guard, [&] { return Released || NonSilent < MinNonSilent; });
      }
      Render(Buffer, Frames, Bytes);
      std::lock_guard<std::mutex> guard(Lock);
      Recorded.insert(Recorded.end(), Buffer, Buffer + Bytes);
      for (uint32_t i = 0; i < Bytes; ++i) NonSilent += Buffer[i] != 0 ? 1 : 0;
      Changed.notify_all();
    });
  }
  void Stop() override {
    {
      std::lock_guard<std::mutex> guard(Lock);
      Released = true;
      Changed.notify_all();
    }
    Inner->Stop();
  }

  void WaitForEnough() {
    std::unique_lock<std::mutex> guard(Lock);
    Changed.wait(guard, [&] { return NonSilent >= MinNonSilent; });
  }

  const size_t MinNonSilent;
  std::mutex Lock;
  std::condition_variable Changed;
  bool Released = false;
  size_t NonSilent = 0;
  std::vector<uint8_t> Recorded;
};

}  // namespace

TEST(EngineSoundOutput, PlaysThroughAlsaIntoAFileByteForByte) {
  kavotest::TempDir dir;
  const std::string file = (dir / "out.raw").string();
  const std::string config = "pcm.kavofile {\n type file\n slave.pcm { type null }\n file \"" + file +
                             "\"\n format \"raw\"\n}\n";
  TFakeSoundMixer mixer;
  auto tee = std::make_unique<TTeeBackend>(std::make_unique<Platform::TPcmBackendAlsa>(config), 8 * 3304);
  TTeeBackend* teeView = tee.get();
  TEngineSoundOutput sound(&mixer, std::move(tee));
  sound.FallbackToNull = false;
  ASSERT_TRUE(sound.Start()) << teeView->LastError();
  EXPECT_EQ(sound.APIName, "ALSA");
  EXPECT_EQ(sound.DeviceName, "kavofile");
  teeView->WaitForEnough();
  sound.Stop();

  const std::vector<uint8_t> written = kavotest::ReadFileBytes(file);
  std::vector<uint8_t> rendered;
  {
    std::lock_guard<std::mutex> guard(teeView->Lock);
    rendered = teeView->Recorded;
  }
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.size(), rendered.size());
  EXPECT_TRUE(written == rendered) << "the file differs from what the callback produced";
  // Apart from underrun silence, the stream is the renderer's numbered bytes in order.
  int64_t j = 0;
  for (uint8_t byte : rendered) {
    if (byte == 0) continue;
    ASSERT_EQ(byte, TFakeSoundMixer::StreamByte(j)) << j;
    ++j;
  }
  EXPECT_GE(j, 8 * 3304);
}

}  // namespace engineSoundSoundOutputTestUnit
