// MIDI output: message framing through the in-memory transport, the destination list, and the
// clock thread's release of queued events, stepped with a fake clock.

#include "Engine/Devices/EngineMIDIOutput.h"

#include <gtest/gtest.h>

#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Devices/EngineSound.h"
#include "FakeSoundMixer.h"
#include "Platform/MidiTransportMemory.h"

// Own scope: the test executables compile their files in batches.
namespace engineMIDIOutputTestUnit {

namespace {

struct TOutputFixture {
  TOutputFixture() {
    auto transport = std::make_unique<Platform::TMidiTransportMemory>();
    Memory = transport.get();
    Memory->SetDestinations({{1, "Synth"}, {2, ""}});
    RefreshMIDIOutputDeviceList(*Memory);
    Output = std::make_unique<TEngineMIDIOutput>(std::move(transport));
  }
  Platform::TMidiTransportMemory* Memory;
  std::unique_ptr<TEngineMIDIOutput> Output;
};

}  // namespace

TEST(EngineMIDIOutput, DestinationListNamesUnnamedOnes) {
  TOutputFixture f;
  ASSERT_EQ(EngineMIDIOutput::CountOfMIDIOutputDevices, 2u);
  EXPECT_EQ(EngineMIDIOutput::MIDIOutputDevices[0], "Synth");
  EXPECT_EQ(EngineMIDIOutput::MIDIOutputDevices[1], "MIDI output 1");
  DoneMIDIOutputDevices();
  EXPECT_EQ(EngineMIDIOutput::CountOfMIDIOutputDevices, 0u);
  // With no destination listed the device number cannot change.
  f.Output->SetDeviceID(1);
  EXPECT_EQ(f.Output->DeviceID, 0u);
  InitMIDIOutputDevices(*f.Memory);
  EXPECT_EQ(EngineMIDIOutput::CountOfMIDIOutputDevices, 2u);
}

// The graph's MIDI-out device operators take their transport from the maker the program sets;
// without one they get the null form, with no destinations, and open nothing.
TEST(EngineMIDIOutput, DeviceOperatorsTakeTheirTransportFromTheMaker) {
  Platform::TMidiTransportMemory* made = nullptr;
  EngineMIDIOutput::SetMIDITransportMaker([&made] {
    auto transport = std::make_unique<Platform::TMidiTransportMemory>();
    transport->SetDestinations({{1, "Synth"}});
    made = transport.get();
    return transport;
  });
  {
    TEngineModularManager graph;
    auto* device = new TEngineModularMIDIOutDeviceOperator(nullptr);
    graph.Add(device);
    ASSERT_NE(made, nullptr);
    RefreshMIDIOutputDeviceList(*made);
    device->DeviceNumber = 0;
    device->Open();
    ASSERT_TRUE(device->OutputOpen());
    const uint8_t data[] = {0x43, 0x10};
    device->Output->PutLong(data, 2);
    EXPECT_EQ(made->Sent(), (std::vector<std::vector<uint8_t>>{{0xF0, 0x43, 0x10, 0xF7}}));
  }
  EngineMIDIOutput::SetMIDITransportMaker(nullptr);
  {
    TEngineModularManager graph;
    auto* device = new TEngineModularMIDIOutDeviceOperator(nullptr);
    graph.Add(device);
    device->DeviceNumber = 0;
    device->Open();
    EXPECT_FALSE(device->OutputOpen());
  }
  DoneMIDIOutputDevices();
}

TEST(EngineMIDIOutput, PutShortSendsTheStatusLength) {
  struct Row {
    uint8_t status;
    std::vector<uint8_t> sent;
  };
  const Row rows[] = {
      {0xC5, {0xC5, 0x11}},       {0xD0, {0xD0, 0x11}},  {0xF8, {0xF8}},
      {0xF2, {0xF2, 0x11, 0x22}}, {0x90, {0x90, 0x11, 0x22}},
  };
  for (const Row& row : rows) {
    TOutputFixture f;
    ASSERT_TRUE(f.Output->Open());
    f.Output->PutShort(row.status, 0x11, 0x22);
    ASSERT_EQ(f.Memory->Sent().size(), 1u) << int(row.status);
    EXPECT_EQ(f.Memory->Sent()[0], row.sent) << int(row.status);
  }
  TOutputFixture f;
  ASSERT_TRUE(f.Output->Open());
  f.Output->PutShort(0, 1, 2);  // status 0 sends nothing
  EXPECT_TRUE(f.Memory->Sent().empty());
}

TEST(EngineMIDIOutput, PutLongFramesSystemExclusive) {
  struct Row {
    std::vector<uint8_t> data;
    std::vector<uint8_t> sent;
  };
  const Row rows[] = {
      {{0x7E, 0x7F}, {0xF0, 0x7E, 0x7F, 0xF7}},
      {{0xF0, 0x7E, 0x7F, 0xF7}, {0xF0, 0x7E, 0x7F, 0xF7}},
      {{0xF0, 0x01}, {0xF0, 0x01, 0xF7}},
      {{0x01, 0xF7}, {0xF0, 0x01, 0xF7}},
  };
  for (const Row& row : rows) {
    TOutputFixture f;
    ASSERT_TRUE(f.Output->Open());
    f.Output->PutLong(row.data.data(), static_cast<uint16_t>(row.data.size()));
    ASSERT_EQ(f.Memory->Sent().size(), 1u);
    EXPECT_EQ(f.Memory->Sent()[0], row.sent);
  }
  // An event with system-exclusive data goes the long way.
  TOutputFixture f;
  ASSERT_TRUE(f.Output->Open());
  TEngineMIDIEvent event;
  event.Status = 0xF0;
  event.SysExData = {0x43, 0x10};
  f.Output->PutMIDIEvent(event);
  ASSERT_EQ(f.Memory->Sent().size(), 1u);
  EXPECT_EQ(f.Memory->Sent()[0], (std::vector<uint8_t>{0xF0, 0x43, 0x10, 0xF7}));
}

TEST(EngineMIDIOutput, ClosedPortSendsNothingAndDeviceChangesOnlyWhileClosed) {
  TOutputFixture f;
  f.Output->PutShort(0x90, 1, 2);
  EXPECT_TRUE(f.Memory->Sent().empty());
  f.Output->SetDeviceID(1);
  EXPECT_EQ(f.Output->DeviceID, 1u);
  f.Output->SetDeviceID(2);  // beyond the list
  EXPECT_EQ(f.Output->DeviceID, 1u);
  ASSERT_TRUE(f.Output->Open());
  EXPECT_EQ(f.Memory->OpenDestination(), 1);
  f.Output->SetDeviceID(0);  // open: no change
  EXPECT_EQ(f.Output->DeviceID, 1u);
  EXPECT_TRUE(f.Output->Close());
  EXPECT_FALSE(f.Output->Close());
  EXPECT_EQ(f.Output->State, mosClosed);
  f.Output->SetDeviceID(TEngineMIDIOutput::NoDevice);
  EXPECT_FALSE(f.Output->Open());
}

namespace {

// A device whose sounding snapshot the test sets.
class TScriptedSound final : public TEngineSound {
public:
  using TEngineSound::TEngineSound;
  bool GetSubTrackMIDIState(int64_t& Rendered, uint32_t& Generation) override {
    std::lock_guard<std::mutex> guard(Lock_);
    if (!Has) return false;
    Rendered = 0;
    Generation = HeardGeneration;
    return true;
  }
  uint32_t GetPlayedMIDITime() override {
    std::lock_guard<std::mutex> guard(Lock_);
    return PlayedMS;
  }
  void Hear(uint32_t Generation, uint32_t MS) {
    std::lock_guard<std::mutex> guard(Lock_);
    Has = true;
    HeardGeneration = Generation;
    PlayedMS = MS;
  }

private:
  std::mutex Lock_;
  bool Has = false;
  uint32_t HeardGeneration = 0;
  uint32_t PlayedMS = 0;
};

// Moves the clock and waits until the thread has made its pass and sleeps again.
void Step(Platform::TClockFake& clock, uint64_t ms) {
  clock.Advance(ms);
  clock.WaitForIdle(1);
}

}  // namespace

TEST(EngineMIDIOutputThread, WithoutSoundReleasesByElapsedTimeAfterTheMixerRendered) {
  Platform::TClockFake clock;
  TFakeSoundMixer mixer;
  TEngineSound sound(&mixer);
  auto thread = TEngineThread::Create<TEngineMIDIOutputThread>(&mixer, &sound, clock);
  sound.MIDIOutputThread = thread.get();
  mixer.QueueEvent(0);
  thread->Resume();
  clock.WaitForIdle(1);
  EXPECT_EQ(mixer.ReleasedEvents(), (std::vector<int64_t>{0}));

  sound.ResetMIDI();
  const uint32_t generation = mixer.MIDIResetCount();
  Step(clock, 10);  // the reset pass
  EXPECT_EQ(mixer.Flushes, 1);
  EXPECT_EQ(mixer.DeviceResets, 1);
  EXPECT_EQ(mixer.MIDIResetCount(), generation + 1);
  mixer.QueueEvent(5);
  mixer.QueueEvent(30);
  Step(clock, 10);  // nothing rendered since the reset: still waiting
  EXPECT_EQ(mixer.ReleasedEvents().size(), 1u);
  mixer.Rendered.store(true);
  Step(clock, 10);  // sync: the clock restarts here (time 30)
  Step(clock, 10);  // MIDI time 10
  EXPECT_EQ(mixer.ReleasedEvents(), (std::vector<int64_t>{0, 5}));
  Step(clock, 20);  // MIDI time 30
  EXPECT_EQ(mixer.ReleasedEvents(), (std::vector<int64_t>{0, 5, 30}));
  EXPECT_EQ(mixer.LastProcessTime, 30);

  sound.ResetMIDITimer();
  Step(clock, 10);
  EXPECT_EQ(mixer.DeviceResets, 1);  // the timer reset leaves the devices alone
  EXPECT_EQ(mixer.Flushes, 2);
  thread->TerminateAndInterrupt();
}

TEST(EngineMIDIOutputThread, WaitsUntilThePostResetSoundIsHeard) {
  Platform::TClockFake clock;
  TFakeSoundMixer mixer;
  TScriptedSound sound(&mixer);
  sound.SampleRate = 44100;
  auto thread = TEngineThread::Create<TEngineMIDIOutputThread>(&mixer, &sound, clock);
  thread->Resume();
  clock.WaitForIdle(1);
  thread->ResetMIDI();
  Step(clock, 10);
  const uint32_t generation = mixer.MIDIResetCount();
  mixer.QueueEvent(25);
  mixer.QueueEvent(40);
  mixer.Rendered.store(true);
  sound.Hear(generation - 1, 500);  // still the sound from before the reset
  Step(clock, 10);
  Step(clock, 10);
  EXPECT_TRUE(mixer.ReleasedEvents().empty());
  sound.Hear(generation, 20);  // the listener has heard 20 ms of the new sound
  Step(clock, 10);             // sync
  Step(clock, 10);             // heard: 20 + 10 ms
  EXPECT_EQ(mixer.ReleasedEvents(), (std::vector<int64_t>{25}));
  EXPECT_EQ(mixer.LastProcessTime, 30);
  Step(clock, 10);
  EXPECT_EQ(mixer.ReleasedEvents(), (std::vector<int64_t>{25, 40}));
  thread->TerminateAndInterrupt();
}

TEST(EngineMIDIOutputThread, AGatedThreadIsFreedWithoutRunning) {
  Platform::TClockFake clock;
  TFakeSoundMixer mixer;
  auto thread = TEngineThread::Create<TEngineMIDIOutputThread>(&mixer, nullptr, clock);
  EXPECT_TRUE(thread->ResetRequested);
  thread->TerminateAndInterrupt();
  thread.reset();
  EXPECT_EQ(mixer.Flushes, 0);
}

}  // namespace engineMIDIOutputTestUnit
