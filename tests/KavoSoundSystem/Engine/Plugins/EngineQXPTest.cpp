#include "Engine/Plugins/EngineQXP.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Engine/Plugins/EngineMIDIEvent.h"
#include "FakeQXPUnit.h"
#include "KavoUtils/KavoStream.h"
#include "Engine/Plugins/QXP/QXPAmplifer.h"

// Own scope: the test executables compile their files in batches.
namespace engineQXPTestUnit {

namespace {

using FakeQXPUnit::Probe;

class EngineQXPTest : public ::testing::Test {
protected:
  void SetUp() override {
    Probe = {};
    InitQXP();
  }
  void TearDown() override { DoneQXP(); }
};

std::vector<uint8_t> QXPStreamBytes(TKavoStream& s) { return std::vector<uint8_t>(s.Data(), s.Data() + s.Size()); }

TEST_F(EngineQXPTest, RegistryListsTheBuiltInUnitsOnce) {
  // Registration order: the position is the index the editors pass.
  const struct {
    const char* Name;
    const char* Code;
    bool Instrument;
  } rows[] = {
      {"PitchShifter", "PISH", false},   {"PhaseInvert", "PHIN", false}, {"Distortion", "DIST", false},
      {"Decimator", "DECI", false},      {"Compressor/Limiter", "COMP", false},
      {"Clipper", "CLIP", false},        {"BitCrusher", "BICR", false},  {"Delay", "DELA", false},
      {"Stereo Delay", "STDE", false},   {"Reverb", "REVE", false},      {"Bass Booster", "BABO", false},
      {"TB303", "T303", true},           {"Parametric equalizer", "PAEQ", false},
      {"Amplifer", "AMPL", false},
  };
  ASSERT_NE(InternalQXPList, nullptr);
  InitQXP();  // a second call adds nothing
  ASSERT_EQ(InternalQXPList->Count(), 14);
  for (int32_t i = 0; i < 14; ++i) {
    const auto* item = static_cast<TEngineQXPListItem*>(InternalQXPList->GetItem(i));
    const auto& row = rows[i];
    const uint32_t code = static_cast<uint32_t>(row.Code[0]) | static_cast<uint32_t>(row.Code[1]) << 8 |
                          static_cast<uint32_t>(row.Code[2]) << 16 | static_cast<uint32_t>(row.Code[3]) << 24;
    EXPECT_EQ(item->PluginName, row.Name) << i;
    EXPECT_EQ(item->Code, code) << i;
    EXPECT_EQ(item->VendorName, "Kavo") << i;
    EXPECT_EQ(item->Version, 256) << i;
    EXPECT_EQ(item->IsInstrument, row.Instrument) << i;
    EXPECT_EQ(item->IsEffect, !row.Instrument) << i;
    EXPECT_EQ(FindQXP(code), item->CreateInstance) << i;
  }
  EXPECT_EQ(FindQXP(0x4C504D41u), &QXPAmplifer::QXPCreateInstance);
  EXPECT_EQ(FindQXP(QXPCode("NONE")), nullptr);
}

TEST(EngineQXPRegistryTest, DoneWithoutInitDoesNothing) {
  ASSERT_FALSE(QXPInitialized);
  DoneQXP();
  EXPECT_FALSE(QXPInitialized);
  EXPECT_EQ(FindQXP(0x4C504D41u), nullptr);
}

TEST_F(EngineQXPTest, OpenAndCloseABuiltInUnit) {
  TEngineQXP host;
  EXPECT_EQ(QXPList->Find(&host), 0);
  host.CreateInstance = FakeQXPUnit::Create;
  Probe.Flags = QXPFlagEffect | QXPFlagWantsIdle | QXPFlagAcceptsMIDI;
  host.Open();
  ASSERT_TRUE(host.Active);
  EXPECT_TRUE(host.IsEffect);
  EXPECT_TRUE(host.WantsIdle);
  EXPECT_TRUE(host.AcceptsMIDI);
  EXPECT_FALSE(host.ProcessOnlyWithInput);
  EXPECT_EQ(host.Plugin->Reserved2, 0u);
  EXPECT_EQ(host.Plugin->MIDISendToHost, &MIDISendToHost);
  host.Idle();
  EXPECT_EQ(Probe.Idles, 1);
  host.Open();  // reopening closes the first instance
  EXPECT_EQ(Probe.Destroys, 1);
  host.Close();
  EXPECT_EQ(Probe.Destroys, 2);
  EXPECT_FALSE(host.Active);
  EXPECT_EQ(host.Plugin, nullptr);
  EXPECT_FALSE(host.WantsIdle);
  host.Close();  // closed: only the flags
  EXPECT_EQ(Probe.Destroys, 2);
}

TEST_F(EngineQXPTest, FailedInitDestroysTheInstanceAndForgetsIt) {
  Probe.InitResult = 0;
  TEngineQXP host;
  host.CreateInstance = FakeQXPUnit::Create;
  host.Open();
  EXPECT_FALSE(host.Active);
  EXPECT_EQ(host.Plugin, nullptr);
  EXPECT_EQ(Probe.Creates, 1);
  EXPECT_EQ(Probe.Destroys, 1);
  host.Idle();  // nothing left to call
  EXPECT_EQ(Probe.Idles, 0);
}

TEST_F(EngineQXPTest, OpenFailures) {
  // No create function, a create function that returns nothing, a missing library, and a
  // library without "QXPCreateInstance": the wrapper stays closed and holds no library.
  const struct {
    const char* FileName;
    TQXPCreateInstance Create;
  } rows[] = {
      {"", nullptr},
      {"", FakeQXPUnit::CreateNothing},
      {"/nonexistent/folder/plugin.so", nullptr},
      {"libm.so.6", nullptr},
  };
  for (const auto& row : rows) {
    TEngineQXP host;
    host.FileName = row.FileName;
    host.CreateInstance = row.Create;
    host.Open();
    EXPECT_FALSE(host.Active) << row.FileName;
    EXPECT_EQ(host.LibraryHandle, 0u) << row.FileName;
    EXPECT_EQ(host.Plugin, nullptr) << row.FileName;
  }
}

TEST_F(EngineQXPTest, MIDIReachesOnlyUnitsThatAcceptIt) {
  TEngineMIDIEvent event;
  event.Time = 17;
  event.Status = 0xF0;
  event.Data1 = 1;
  event.Data2 = 2;
  event.SysExData = {0xF0, 0x7E, 0xF7};
  for (const bool accepts : {false, true}) {
    Probe = {};
    Probe.Flags = QXPFlagInstrument | (accepts ? QXPFlagAcceptsMIDI : 0);
    TEngineQXP host;
    host.CreateInstance = FakeQXPUnit::Create;
    host.Open();
    host.MIDISend(event);
    if (!accepts) {
      EXPECT_TRUE(Probe.Events.empty());
      continue;
    }
    ASSERT_EQ(Probe.Events.size(), 1u);
    EXPECT_EQ(Probe.Events[0].Time, 17);
    EXPECT_EQ(Probe.Events[0].Data[0], 0xF0);
    EXPECT_EQ(Probe.Events[0].Data[2], 2);
    EXPECT_EQ(Probe.Events[0].SysEx, event.SysExData);
  }
}

TEST_F(EngineQXPTest, MIDISentBackReachesTheOwner) {
  TEngineQXP other;  // a second wrapper: the receiver must pick the right one
  other.CreateInstance = FakeQXPUnit::Create;
  other.Open();
  TEngineQXP host;
  std::vector<std::unique_ptr<TEngineMIDIEvent>> received;
  host.OnMIDIOut = [&](std::unique_ptr<TEngineMIDIEvent> e) { received.push_back(std::move(e)); };
  host.CreateInstance = FakeQXPUnit::Create;
  host.Open();
  uint8_t payload[] = {0xF0, 0x01, 0xF7};
  TQXPMIDIEvent event{};
  event.Time = 5;
  event.Data[0] = 0x90;
  event.Data[1] = 60;
  event.Data[2] = 100;
  event.Data[3] = 9;
  event.SysExData = payload;
  event.SysExLength = 3;
  host.Plugin->MIDISendToHost(host.Plugin, &event);
  host.Plugin->MIDISendToHost(host.Plugin, nullptr);  // nothing
  ASSERT_EQ(received.size(), 1u);
  payload[1] = 0x55;  // the event holds a copy
  EXPECT_EQ(received[0]->Time, 5);
  EXPECT_EQ(received[0]->Status, 0x90);
  EXPECT_EQ(received[0]->Data1, 60);
  EXPECT_EQ(received[0]->Data2, 100);
  EXPECT_EQ(received[0]->Data3, 9);
  EXPECT_EQ(received[0]->SysExData, (std::vector<uint8_t>{0xF0, 0x01, 0xF7}));
  // The other wrapper has no receiver: its unit's MIDI goes nowhere.
  other.Plugin->MIDISendToHost(other.Plugin, &event);
  EXPECT_EQ(received.size(), 1u);
}

TEST_F(EngineQXPTest, StateBlobRoundTrip) {
  TEngineQXP a;
  a.CreateInstance = QXPAmplifer::QXPCreateInstance;
  a.Open();
  a.Plugin->SetParameter(a.Plugin, 0, 0.8f);
  TKavoStream blob;
  a.SaveConfig(&blob);
  std::vector<uint8_t> expected = {4, 0, 0, 0, 0, 0, 0, 0};
  const float gain = 0.8f;
  std::memcpy(expected.data() + 4, &gain, 4);
  EXPECT_EQ(QXPStreamBytes(blob), expected);

  TEngineQXP b;
  b.CreateInstance = QXPAmplifer::QXPCreateInstance;
  b.Open();
  blob.Seek(0);
  b.LoadConfig(&blob);
  float value = 0;
  b.Plugin->GetParameter(b.Plugin, 0, &value);
  EXPECT_EQ(value, 0.8f);
}

TEST_F(EngineQXPTest, EmptyStateWritesFourZeroBytes) {
  Probe.StateSize = 0;
  TEngineQXP host;
  host.CreateInstance = FakeQXPUnit::Create;
  host.Open();
  TKavoStream blob;
  host.SaveConfig(&blob);
  EXPECT_EQ(QXPStreamBytes(blob), (std::vector<uint8_t>{0, 0, 0, 0}));
  blob.Seek(0);
  host.LoadConfig(&blob);
  EXPECT_TRUE(Probe.LastWrite.empty());
}

TEST_F(EngineQXPTest, LoadedSizeIsBoundedByTheBytesAndTheState) {
  // State of 8 bytes. Each row: the declared size N, the bytes that follow, what the unit gets,
  // and where the stream ends up (the declared bytes that are present are always passed over).
  const struct {
    int32_t Declared;
    int32_t Present;
    int32_t Handed;
    int32_t EndPosition;
  } rows[] = {
      {8, 8, 8, 12},            // the normal case
      {6, 8, 6, 10},            // fewer bytes: only those are overwritten
      {8, 3, 3, 7},             // the stream ends early: the bytes read, with their count
      {9, 9, 0, 13},            // more than the state holds: skipped
      {0x7FFFFFFF, 5, 0, 9},    // a huge size from a damaged song: nothing allocated, skipped
      {-4, 5, 0, 4},            // negative: no data
  };
  for (const auto& row : rows) {
    Probe = {};
    TEngineQXP host;
    host.CreateInstance = FakeQXPUnit::Create;
    host.Open();
    TKavoStream blob;
    blob.WriteLongInt(row.Declared);
    for (int32_t i = 0; i < row.Present; ++i) blob.WriteByte(static_cast<uint8_t>(0xA0 + i));
    blob.Seek(0);
    host.LoadConfig(&blob);
    EXPECT_EQ(static_cast<int32_t>(Probe.LastWrite.size()), row.Handed) << row.Declared;
    EXPECT_EQ(blob.Position(), row.EndPosition) << row.Declared;
  }
}

}  // namespace

}  // namespace engineQXPTestUnit
