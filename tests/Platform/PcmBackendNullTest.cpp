// The null output: pulls whole periods as the clock says they are played, and the recording form
// keeps every byte the callback produced.

#include "Platform/PcmBackendNull.h"

#include <gtest/gtest.h>

#include <atomic>

// Own scope: the test executables compile their files in batches.
namespace pcmBackendNullTestUnit {

// 8 kHz, mono, 8 bits: a period of 80 frames and bytes, 10 ms.
Platform::TPcmFormat TenMillisecondPeriods() {
  Platform::TPcmFormat format;
  format.SampleRate = 8000;
  format.Channels = 1;
  format.Bits = 8;
  format.SignedOutput = false;
  format.PeriodFrames = 80;
  return format;
}

TEST(PcmBackendNull, PullsPeriodsAtTheClockRateAndRecordsThem) {
  Platform::TClockFake clock;
  Platform::TPcmBackendNullRecording sink(clock);
  ASSERT_TRUE(sink.Open("null", TenMillisecondPeriods()));
  uint8_t next = 0;
  ASSERT_TRUE(sink.Start([&](uint8_t* buffer, uint32_t frames, uint32_t bytes) {
    ASSERT_EQ(frames, 80u);
    ASSERT_EQ(bytes, 80u);
    for (uint32_t i = 0; i < bytes; ++i) buffer[i] = next++;
  }));
  struct Step {
    uint64_t advance;
    uint64_t wantFrames;
  };
  // The sink sleeps until the next period is due and hands out the whole periods due.
  const Step steps[] = {{0, 0}, {4, 0}, {6, 80}, {95, 800}, {1000, 8800}};
  for (const Step& step : steps) {
    clock.Advance(step.advance);
    clock.WaitForIdle(1);
    EXPECT_EQ(sink.FramesPulled(), step.wantFrames) << step.advance;
  }
  // A millisecond at a time for 100 ms: it woke once a period, ten times.
  const uint64_t sleeps = clock.Sleeps();
  for (int i = 0; i < 100; ++i) {
    clock.Advance(1);
    clock.WaitForIdle(1);
  }
  EXPECT_EQ(clock.Sleeps() - sleeps, 10u);
  EXPECT_EQ(sink.FramesPulled(), 9600u);
  sink.Stop();
  const std::vector<uint8_t> recorded = sink.Recorded();
  ASSERT_EQ(recorded.size(), 9600u);
  for (size_t i = 0; i < recorded.size(); ++i) ASSERT_EQ(recorded[i], static_cast<uint8_t>(i)) << i;
}

// The clock as a busy machine sees it: the first sleep begins 10 ms after the thread read the time
// it worked its wake-up out from.
class TClockLateFirstSleep final : public Platform::TClock {
public:
  explicit TClockLateFirstSleep(Platform::TClockFake& Clock) : Fake(Clock) {}
  uint64_t Milliseconds() override { return Fake.Milliseconds(); }
  void Sleep(uint32_t Milliseconds) override {
    HoldUp();
    Fake.Sleep(Milliseconds);
  }
  void Interrupt() override { Fake.Interrupt(); }
  uint64_t Interrupts() override { return Fake.Interrupts(); }
  void SleepUnlessInterrupted(uint32_t Milliseconds, uint64_t Since) override {
    HoldUp();
    Fake.SleepUnlessInterrupted(Milliseconds, Since);
  }
  void SleepUntil(uint64_t At) override {
    HoldUp();
    Fake.SleepUntil(At);
  }

private:
  void HoldUp() {
    if (!HeldUp.exchange(true)) Fake.Advance(10);
  }
  Platform::TClockFake& Fake;
  std::atomic<bool> HeldUp{false};
};

// A period falls due at 10 ms while the sink is held up on its way to sleep until then: it hands
// the period out at once, and no later for the delay.
TEST(PcmBackendNull, AHoldUpBeforeTheSleepDelaysNoPeriod) {
  Platform::TClockFake fake;
  TClockLateFirstSleep clock(fake);
  Platform::TPcmBackendNull sink(clock);
  ASSERT_TRUE(sink.Open("null", TenMillisecondPeriods()));
  ASSERT_TRUE(sink.Start([](uint8_t*, uint32_t, uint32_t) {}));
  for (uint64_t want : {80u, 160u, 240u}) {
    fake.WaitForIdle(1);
    EXPECT_EQ(sink.FramesPulled(), want) << fake.Milliseconds();
    fake.Advance(10);
  }
  sink.Stop();
}

TEST(PcmBackendNull, RefusesAnEmptyFormat) {
  Platform::TPcmBackendNull sink;
  Platform::TPcmFormat format;
  format.Channels = 0;
  EXPECT_FALSE(sink.Open("null", format));
  EXPECT_FALSE(sink.Start([](uint8_t*, uint32_t, uint32_t) {}));
}

}  // namespace pcmBackendNullTestUnit
