#include "Engine/Plugins/EnginePlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/Plugins/EngineMIDIEvent.h"
#include "Engine/Plugins/EnginePluginCLAP.h"
#include "Engine/Plugins/EnginePluginVST2.h"
#include "Engine/Plugins/EnginePluginVST3.h"
#include "FakePluginExternal.h"
#include "FakeQXPUnit.h"
#include "Engine/Plugins/QXP/QXPAmplifer.h"
#include "TestCLAPPlugins.h"
#include "TestVST2Plugins.h"
#include "TestVST3Plugins.h"

// Own scope: the test executables compile their files in batches.
namespace enginePluginTestUnit {

namespace {

using FakeQXPUnit::Probe;

// Two channels of n samples in and out, with the buffer sets the slot takes.
struct TBlock {
  explicit TBlock(std::vector<float> Left, std::vector<float> Right)
      : InL(std::move(Left)), InR(std::move(Right)), OutL(InL.size(), -9.0f), OutR(InR.size(), -9.0f) {
    In.fill(nullptr);
    Out.fill(nullptr);
    In[0] = InL.data();
    In[1] = InR.data();
    Out[0] = OutL.data();
    Out[1] = OutR.data();
  }
  int32_t Samples() const { return static_cast<int32_t>(InL.size()); }
  std::vector<float> InL, InR, OutL, OutR;
  TChannelBuffers In, Out;
};

std::vector<uint8_t> PluginStreamBytes(TKavoStream& s) { return std::vector<uint8_t>(s.Data(), s.Data() + s.Size()); }

std::vector<uint8_t> FloatBytes(float v) {
  std::vector<uint8_t> b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}

class EnginePluginTest : public ::testing::Test {
protected:
  void SetUp() override {
    Probe = {};
    TFakePluginExternal::Probe = {};
    InitQXP();
  }
  void TearDown() override {
    RegisterExternalPluginHost(ExternalFormatVST3, nullptr);
    DoneQXP();
  }
  static void InstallFakeVST3Host() {
    RegisterExternalPluginHost(ExternalFormatVST3, [] { return std::make_unique<TFakePluginExternal>(); });
  }
};

TEST_F(EnginePluginTest, InactiveSlotCopiesInputsToOutputs) {
  TEnginePlugin slot;
  TBlock block({0.1f, 0.2f}, {-0.3f, 0.4f});
  EXPECT_FALSE(slot.Process(&block.In, &block.Out, 2, 44100, 1, 125, 0, 2));
  EXPECT_EQ(block.OutL, block.InL);
  EXPECT_EQ(block.OutR, block.InR);
}

TEST_F(EnginePluginTest, OpeningTheGainUnit) {
  TEnginePlugin slot;
  ASSERT_TRUE(slot.InitInternal(FindQXP(QXPAmplifer::Code)));
  EXPECT_TRUE(slot.Active);
  EXPECT_EQ(slot.Kind, eptQXP);
  EXPECT_EQ(slot.Name, "Amplifer");
  EXPECT_EQ(slot.FileName, "");
  EXPECT_EQ(slot.Code, static_cast<int32_t>(0x4C504D41u));
  EXPECT_FALSE(slot.IsInstrument);
  ASSERT_EQ(slot.ParameterCount, 1);
  ASSERT_EQ(slot.Parameters.size(), 1u);
  EXPECT_EQ(slot.Parameters[0].Name, "Gain");
  EXPECT_EQ(slot.Parameters[0].UnitName, "db");
  EXPECT_EQ(slot.Parameters[0].Min, 0);
  EXPECT_EQ(slot.Parameters[0].Max, 100);
  EXPECT_EQ(slot.GetParameterDisplay(0), "0.0");
  // The initial state is kept: tag 1, size 4, gain 0.5, dry 0, off.
  std::vector<uint8_t> expected = {1, 4, 0, 0, 0};
  for (uint8_t b : FloatBytes(0.5f)) expected.push_back(b);
  for (uint8_t b : FloatBytes(0.0f)) expected.push_back(b);
  expected.push_back(0);
  EXPECT_EQ(PluginStreamBytes(slot.StoredConfig), expected);
  EXPECT_FALSE(slot.InitInternal(nullptr));
}

TEST_F(EnginePluginTest, ParametersAndZxx) {
  TEnginePlugin slot;
  EXPECT_EQ(slot.GetParameter(0), 0.0f);  // nothing open
  EXPECT_EQ(slot.GetParameterDisplay(0), "");
  ASSERT_TRUE(slot.InitInternal(QXPAmplifer::QXPCreateInstance));
  const struct {
    float Value;
    uint8_t Zxx;
    const char* Display;
  } rows[] = {{0.5f, 64, "0.0"}, {1.0f, 127, "6.0"}, {0.0f, 0, "-Inf."}, {0.25f, 32, "-6.0"}};
  for (const auto& row : rows) {
    slot.SetParameter(0, row.Value);
    EXPECT_EQ(slot.GetParameter(0), row.Value);
    EXPECT_EQ(slot.GetZxxParameter(0), row.Zxx) << row.Value;
    EXPECT_EQ(slot.GetParameterDisplay(0), row.Display);
  }
  slot.SetZxxParameter(0, 127);
  EXPECT_EQ(slot.GetParameter(0), 1.0f);
  slot.SetParameter(0, 40.0f);  // the unit keeps its gain in 0..1
  EXPECT_EQ(slot.GetParameter(0), 1.0f);
  EXPECT_EQ(slot.GetZxxParameter(0), 127);
}

TEST_F(EnginePluginTest, ProcessWithDryMix) {
  // Gain parameter 1.0 doubles the input. Rows: dry switch, amount, expected output factor,
  // amount stored back.
  const struct {
    bool DryOn;
    float Dry;
    double Factor;
    float Stored;
  } rows[] = {
      {false, 0.25f, 2.0, 0.25f},  // off: the processed output alone
      {true, 0.25f, 0.75 * 2.0 + 0.25, 0.25f},
      {true, 1.5f, 1.0, 1.0f},     // clamped: the output equals the input
      {true, -2.0f, 2.0, 0.0f},
      {true, 0.0f, 2.0, 0.0f},
  };
  for (const auto& row : rows) {
    TEnginePlugin slot;
    ASSERT_TRUE(slot.InitInternal(QXPAmplifer::QXPCreateInstance));
    slot.SetParameter(0, 1.0f);
    slot.DryOn = row.DryOn;
    slot.DryAmount = row.Dry;
    TBlock block({0.1f, -0.5f, 0.3f}, {0.7f, 0.0f, -1.0f});
    EXPECT_FALSE(slot.Process(&block.In, &block.Out, block.Samples(), 48000, 1, 125, 0, 2));
    for (int i = 0; i < block.Samples(); ++i) {
      const double dry = row.DryOn ? row.Stored : 0.0;
      const float wetL = block.InL[i] * 2.0f, wetR = block.InR[i] * 2.0f;
      EXPECT_EQ(block.OutL[i], static_cast<float>(wetL * (1.0 - dry) + block.InL[i] * dry)) << row.Dry;
      EXPECT_EQ(block.OutR[i], static_cast<float>(wetR * (1.0 - dry) + block.InR[i] * dry)) << row.Dry;
      EXPECT_NEAR(block.OutL[i], block.InL[i] * row.Factor, 1e-6);
    }
    EXPECT_EQ(slot.DryAmount, row.Stored);
  }
}

TEST_F(EnginePluginTest, UnitThatRunsOnlyWithInputIsSkippedWithoutInput) {
  Probe.Flags = QXPFlagEffect | QXPFlagProcessOnlyWithInput;
  TEnginePlugin slot;
  ASSERT_TRUE(slot.InitInternal(FakeQXPUnit::Create));
  slot.DryOn = true;
  slot.DryAmount = 0.5f;
  TBlock block({1.0f, 2.0f}, {3.0f, 4.0f});
  slot.Process(&block.In, &block.Out, 2, 44100, 0, 125, 0, 2);
  EXPECT_EQ(Probe.Processes, 0);
  EXPECT_EQ(block.OutL, (std::vector<float>{-9.0f, -9.0f}));  // left as they were
  slot.Process(&block.In, &block.Out, 2, 44100, 1, 125, 0, 2);
  EXPECT_EQ(Probe.Processes, 1);
  EXPECT_EQ(block.OutL, (std::vector<float>{2.0f, 4.0f}));  // 3x processed, half dry
}

TEST_F(EnginePluginTest, ConfigurationReachesTheUnitOnlyOnChange) {
  Probe.Latency = 12;
  TEnginePlugin slot;
  ASSERT_TRUE(slot.InitInternal(FakeQXPUnit::Create));
  EXPECT_EQ(slot.Latency, 0);  // the built-in route does not read the latency at open
  slot.Reset(44100, 256, 125, 0, 2);
  EXPECT_EQ(Probe.Resets, 1);
  EXPECT_EQ(slot.Latency, 12);
  EXPECT_TRUE(slot.LatencyChanged);
  TBlock block(std::vector<float>(256, 0.5f), std::vector<float>(256, 0.5f));
  slot.Process(&block.In, &block.Out, 256, 44100, 1, 125, 0, 2);
  slot.Process(&block.In, &block.Out, 128, 44100, 1, 125, 0, 2);
  EXPECT_EQ(Probe.SampleRates, (std::vector<int32_t>{44100}));
  EXPECT_EQ(Probe.Tempos, (std::vector<std::pair<int32_t, int32_t>>{{125, 0}}));
  slot.Process(&block.In, &block.Out, 256, 48000, 1, 140, 32768, 2);
  EXPECT_EQ(Probe.SampleRates, (std::vector<int32_t>{44100, 48000}));
  EXPECT_EQ(Probe.Tempos, (std::vector<std::pair<int32_t, int32_t>>{{125, 0}, {140, 32768}}));
  EXPECT_EQ(Probe.BufferSettings, (std::vector<std::pair<int32_t, int32_t>>{{256, 2}}));
  // A block longer than the unit was set up for first enlarges its setup.
  TBlock big(std::vector<float>(512, 0.5f), std::vector<float>(512, 0.5f));
  slot.Process(&big.In, &big.Out, 512, 48000, 1, 140, 32768, 2);
  EXPECT_EQ(Probe.BufferSettings.back(), (std::pair<int32_t, int32_t>{512, 2}));
}

TEST_F(EnginePluginTest, QueuedMIDIIsDeliveredSortedAndFreed) {
  Probe.Flags = QXPFlagInstrument | QXPFlagAcceptsMIDI;
  TEnginePlugin slot;
  ASSERT_TRUE(slot.InitInternal(FakeQXPUnit::Create));
  EXPECT_TRUE(slot.IsInstrument);
  slot.MIDIManager.Events.AddEvent(30, 0x90, 60, 100);
  slot.MIDIManager.Events.AddEvent(10, 0x90, 64, 100);
  slot.MIDIManager.Events.AddEvent(20, 0x80, 60, 0);
  TBlock block({0.0f}, {0.0f});
  slot.Process(&block.In, &block.Out, 1, 44100, 0, 125, 0, 2);
  ASSERT_EQ(Probe.Events.size(), 3u);
  EXPECT_EQ(Probe.Events[0].Time, 10);
  EXPECT_EQ(Probe.Events[1].Time, 20);
  EXPECT_EQ(Probe.Events[2].Time, 30);
  EXPECT_EQ(slot.MIDIManager.Events.Count(), 0);
  EXPECT_EQ(slot.MIDIEventCount, 3);
  // A reset ends the notes the manager knows of at the next block.
  slot.MIDIManager.Channels[2].NoteOn[61] = true;
  slot.Reset(44100, 64, 125, 0, 2);
  slot.Process(&block.In, &block.Out, 1, 44100, 0, 125, 0, 2);
  ASSERT_EQ(Probe.Events.size(), 4u);
  EXPECT_EQ(Probe.Events[3].Data[0], 0x82);
  EXPECT_EQ(Probe.Events[3].Data[1], 61);
  EXPECT_FALSE(slot.MIDIManager.Channels[2].NoteOn[61]);
}

TEST_F(EnginePluginTest, RegisteredInstrumentPlaysQueuedNotes) {
  TEnginePlugin slot;
  ASSERT_TRUE(slot.InitInternal(FindQXP(QXPCode("T303"))));
  EXPECT_TRUE(slot.IsInstrument);
  EXPECT_EQ(slot.Name, "TB303");
  slot.Reset(44100, 512, 125, 0, 2);
  TBlock silent(std::vector<float>(512, 0.0f), std::vector<float>(512, 0.0f));
  slot.Process(&silent.In, &silent.Out, 512, 44100, 0, 125, 0, 2);
  const auto energy = [](const std::vector<float>& v) {
    double e = 0;
    for (float x : v) e += static_cast<double>(x) * x;
    return e;
  };
  EXPECT_EQ(energy(silent.OutL), 0.0);
  slot.MIDIManager.Events.AddEvent(0, 0x90, 45, 100);
  TBlock played(std::vector<float>(512, 0.0f), std::vector<float>(512, 0.0f));
  slot.Process(&played.In, &played.Out, 512, 44100, 0, 125, 0, 2);
  EXPECT_GT(energy(played.OutL), 0.0);
  EXPECT_EQ(slot.MIDIEventCount, 1);
}

TEST_F(EnginePluginTest, MIDISendOnInactiveSlotStillCounts) {
  TEnginePlugin slot;
  TEngineMIDIEvent event;
  slot.MIDISend(event);
  slot.MIDISend(event);
  EXPECT_EQ(slot.MIDIEventCount, 2);
}

TEST_F(EnginePluginTest, ConfigurationBlobRoundTripsByteForByte) {
  TEnginePlugin a;
  ASSERT_TRUE(a.InitInternal(QXPAmplifer::QXPCreateInstance));
  a.SetParameter(0, 0.8f);
  a.DryAmount = 0.3f;
  a.DryOn = true;
  TKavoStream blob;
  a.SaveConfig(&blob);
  std::vector<uint8_t> expected = {1, 4, 0, 0, 0};
  for (uint8_t b : FloatBytes(0.8f)) expected.push_back(b);
  for (uint8_t b : FloatBytes(0.3f)) expected.push_back(b);
  expected.push_back(1);
  EXPECT_EQ(PluginStreamBytes(blob), expected);

  TEnginePlugin b;
  ASSERT_TRUE(b.InitInternal(QXPAmplifer::QXPCreateInstance));
  blob.Seek(0);
  b.LoadConfig(&blob);
  EXPECT_EQ(b.GetParameter(0), 0.8f);
  EXPECT_EQ(b.DryAmount, 0.3f);
  EXPECT_TRUE(b.DryOn);
  TKavoStream again;
  b.SaveConfig(&again);
  EXPECT_EQ(PluginStreamBytes(again), expected);
  EXPECT_EQ(PluginStreamBytes(b.KeptConfig), expected);
  // ResetConfig goes back to the state right after opening.
  b.ResetConfig();
  EXPECT_EQ(b.GetParameter(0), 0.5f);
  EXPECT_FALSE(b.DryOn);
}

TEST_F(EnginePluginTest, FailedOpenKeepsTheBlobItWasGiven) {
  TEnginePlugin slot;
  EXPECT_FALSE(slot.Init("/nonexistent/plugins/Effect.dll"));
  EXPECT_FALSE(slot.Active);
  EXPECT_EQ(slot.Name, "/nonexistent/plugins/Effect.dll");
  EXPECT_EQ(slot.FileName, "/nonexistent/plugins/Effect.dll");
  const std::vector<uint8_t> foreign = {3, 2, 0, 0, 0, 0xAB, 0xCD, 0, 0, 0x80, 0x3F, 1};
  TKavoStream blob;
  blob.Write(foreign.data(), static_cast<int32_t>(foreign.size()));
  blob.Seek(0);
  slot.LoadConfig(&blob);
  TKavoStream saved;
  slot.SaveConfig(&saved);
  EXPECT_EQ(PluginStreamBytes(saved), foreign);
  // An empty slot never given a blob writes nothing.
  TEnginePlugin empty;
  TKavoStream none;
  empty.SaveConfig(&none);
  EXPECT_EQ(none.Size(), 0);
}

TEST_F(EnginePluginTest, ShortOrMismatchedBlobs) {
  // Rows: the blob bytes, and the dry fields after loading into a gain slot whose dry fields
  // were 0.75 / on.
  const struct {
    std::vector<uint8_t> Blob;
    float Dry;
    bool On;
  } rows[] = {
      {{1, 4, 0, 0, 0, 0, 0, 0, 0x3F}, 0.75f, true},                       // ends after the payload
      {{1, 4, 0, 0, 0, 0, 0, 0, 0x3F, 0, 0, 0x80, 0x3E}, 0.25f, true},     // no DryOn byte
      {{3, 0, 0, 0x80, 0x3E, 0}, 0.25f, false},                            // tag of another kind
      {{1, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0}, 0.75f, true},                    // huge size, few bytes
      {{}, 0.75f, true},
  };
  for (const auto& row : rows) {
    TEnginePlugin slot;
    ASSERT_TRUE(slot.InitInternal(QXPAmplifer::QXPCreateInstance));
    slot.DryAmount = 0.75f;
    slot.DryOn = true;
    TKavoStream blob;
    if (!row.Blob.empty()) blob.Write(row.Blob.data(), static_cast<int32_t>(row.Blob.size()));
    blob.Seek(0);
    slot.LoadConfig(&blob);
    EXPECT_EQ(slot.DryAmount, row.Dry) << row.Blob.size();
    EXPECT_EQ(slot.DryOn, row.On) << row.Blob.size();
  }
}

TEST_F(EnginePluginTest, ExternalPathWithoutAHostFails) {
  for (const char* file : {"/plugins/Synth.vst3", "/plugins/Synth.clap", "/plugins/Old.vst", "/plugins/x.so"}) {
    TEnginePlugin slot;
    EXPECT_FALSE(slot.Init(file)) << file;
    EXPECT_EQ(slot.Name, file);
    EXPECT_EQ(slot.External, nullptr);
  }
}

// Some plug-ins (ZamVerb) process only blocks of exactly the size they were set up for: the slot
// hands its plug-in nothing else, whatever blocks it is given, and delays the output by one such
// block. A MIDI event stays at its frame of the signal; a block the plug-in does not write passes
// through with the same delay.
TEST_F(EnginePluginTest, ExternalPluginGetsOnlyTheBlockSizeItWasSetUpFor) {
  InstallFakeVST3Host();
  TEnginePlugin slot;
  ASSERT_TRUE(slot.InitByIdent("/plugins/Effect.vst3", ""));
  EXPECT_EQ(slot.Latency, ExternalPluginBlockFrames);
  constexpr int32_t block = ExternalPluginBlockFrames;
  std::vector<float> in, out;
  int32_t at = 0;
  const auto feed = [&](int32_t Frames) {
    std::vector<float> left(static_cast<size_t>(Frames)), right(static_cast<size_t>(Frames));
    for (int32_t i = 0; i < Frames; ++i) left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] = float(at + i + 1);
    TBlock b(left, right);
    b.Out[0] = b.In[0];  // one buffer as input and output, as the graph may hand it
    slot.Process(&b.In, &b.Out, Frames, 44100, 1, 125, 0, 2);
    in.insert(in.end(), left.begin(), left.end());
    out.insert(out.end(), b.InL.begin(), b.InL.end());
    at += Frames;
  };
  slot.MIDIManager.Events.AddEvent(50, 0x90, 60, 100);
  feed(100);  // the event at frame 50 of the first fixed block
  for (int32_t frames : {882, 1, 3000})  feed(frames);
  slot.MIDIManager.Events.AddEvent(600, 0x80, 60, 0);
  feed(625);  // frame 3983 + 600 = 4583, frame 487 of the ninth fixed block; 4608 frames in all
  TFakePluginExternal::Probe.Writes = false;
  feed(1500);
  EXPECT_EQ(TFakePluginExternal::Probe.BlockSizes, std::vector<int32_t>(at / block, block));
  EXPECT_EQ(TFakePluginExternal::Probe.ReceivedTimes, (std::vector<int32_t>{50, 487}));
  ASSERT_EQ(out.size(), in.size());
  for (size_t i = 0; i < out.size(); ++i) {
    const float expected = i < size_t(block) ? 0.0f : in[i - block] * (i < 4608u + block ? 5.0f : 1.0f);
    ASSERT_EQ(out[i], expected) << "frame " << i;
  }
  slot.Reset(44100, 64, 125, 0, 2);  // a reset empties the blocks
  TFakePluginExternal::Probe.BlockSizes.clear();
  feed(block);
  EXPECT_EQ(out.back(), 0.0f);
  EXPECT_EQ(TFakePluginExternal::Probe.BlockSizes, std::vector<int32_t>{block});
}

TEST_F(EnginePluginTest, ExternalPlugin) {
  InstallFakeVST3Host();
  TEnginePlugin slot;
  ASSERT_TRUE(slot.InitByIdent("/plugins/dir.v1/Synth.vst3", "class-2"));
  EXPECT_EQ(TFakePluginExternal::Probe.OpenedIdent, "class-2");
  EXPECT_EQ(slot.Kind, eptExternal);
  EXPECT_EQ(slot.Name, "Fake External");
  EXPECT_EQ(slot.ExternalFormat(), 2);
  EXPECT_EQ(slot.ExternalIdent(), "class-2");
  EXPECT_EQ(slot.ExternalVendor(), "Tests");
  ASSERT_EQ(slot.ParameterCount, 2);
  EXPECT_EQ(slot.Parameters[0].Max, 1000);
  EXPECT_EQ(slot.Parameters[1].Name.size(), 255u);
  EXPECT_EQ(slot.GetParameterDisplay(0), "0.250");
  EXPECT_EQ(slot.GetZxxParameter(0), 0);  // internal plug-ins only

  // External plug-ins get no dry mix (the fixed blocks are checked below).
  slot.DryOn = true;
  slot.DryAmount = 0.25f;
  TBlock block(std::vector<float>(ExternalPluginBlockFrames, 0.1f), std::vector<float>(ExternalPluginBlockFrames, 0.3f));
  EXPECT_TRUE(slot.Process(&block.In, &block.Out, block.Samples(), 44100, 1, 125, 0, 2));
  EXPECT_TRUE(slot.Process(&block.In, &block.Out, block.Samples(), 44100, 1, 125, 0, 2));
  EXPECT_EQ(block.OutL, std::vector<float>(ExternalPluginBlockFrames, 0.1f * 5.0f));

  // An empty state saves tag 3, size 0 and the five dry bytes.
  TKavoStream blob;
  slot.SaveConfig(&blob);
  std::vector<uint8_t> expected = {3, 0, 0, 0, 0};
  for (uint8_t b : FloatBytes(0.25f)) expected.push_back(b);
  expected.push_back(1);
  EXPECT_EQ(PluginStreamBytes(blob), expected);

  // A state payload is bounded by the bytes present.
  const std::vector<uint8_t> damaged = {3, 0xFF, 0xFF, 0xFF, 0x7F, 7, 8, 9};
  TKavoStream in;
  in.Write(damaged.data(), static_cast<int32_t>(damaged.size()));
  in.Seek(0);
  slot.LoadConfig(&in);
  EXPECT_EQ(TFakePluginExternal::Probe.LoadedState, (std::vector<uint8_t>{7, 8, 9}));

  // Failure marks are reported once.
  static_cast<TFakePluginExternal*>(slot.External.get())->MarkFailed("crashed in process");
  EXPECT_TRUE(slot.ExternalFailed());
  EXPECT_EQ(slot.ExternalFailedReason(), "crashed in process");
  EXPECT_FALSE(slot.ExternalFailedShown());
  slot.SetExternalFailedShown();
  EXPECT_TRUE(slot.ExternalFailedShown());

  // The main loop's report comes once.
  slot.Name = "  Fake External ";
  auto* wrapper = static_cast<TFakePluginExternal*>(slot.External.get());
  wrapper->SetFailedShown(false);
  wrapper->MarkWarning("no editor window on this system");
  EXPECT_EQ(slot.TakeExternalReports(),
            (std::vector<std::string>{"Plugin \"Fake External\" switched off: crashed in process",
                                      "no editor window on this system"}));
  EXPECT_TRUE(slot.TakeExternalReports().empty());

  TFakePluginExternal::Probe.Latency = 64;
  slot.MainThreadIdle();
  EXPECT_EQ(slot.Latency, 64 + ExternalPluginBlockFrames);
  slot.Clear();
  EXPECT_EQ(TFakePluginExternal::Probe.Closes, 1);
  EXPECT_FALSE(slot.ExternalFailed());
}

TEST_F(EnginePluginTest, ExternalOpenThatRaisesFails) {
  InstallFakeVST3Host();
  TFakePluginExternal::Probe.ThrowOnOpen = true;
  TEnginePlugin slot;
  EXPECT_FALSE(slot.Init("/plugins/Broken.vst3"));
  EXPECT_EQ(slot.External, nullptr);
  EXPECT_EQ(slot.Name, "/plugins/Broken.vst3");
}

}  // namespace

// A plug-in whose main input has one channel, on a stereo slot, hears the mono sum of both sides,
// (L + R) / 2, and its one output sounds on both: a tone panned hard right comes out on each side
// at half its amplitude (6 dB down), a centred tone at its own level. Each standard's mono
// pass-through test plug-in (the VST 3 one with a side-chain input too, which hears silence, not
// the right side); the level is measured after the host's block delay.
TEST(EnginePluginMono, AOneInputPluginHearsBothSidesAndSoundsOnBoth) {
  RegisterVST2PluginHost();
  RegisterVST3PluginHost();
  RegisterCLAPPluginHost();
  kavotest::TVST3ProbeHolder monoProbe("Mono");
  ASSERT_NE(monoProbe.Probe, nullptr);
  constexpr int32_t block = ExternalPluginBlockFrames, blocks = 8;
  const auto tone = [](int32_t Frame) { return 0.5f * static_cast<float>(std::sin(2.0 * M_PI * Frame / 50.0)); };
  // dB of each output side against the tone, from the second block on.
  const auto levels = [&](TEnginePlugin& Slot, float LeftShare, float RightShare) {
    double tone2 = 0, left2 = 0, right2 = 0;
    for (int32_t b = 0; b < blocks; ++b) {
      std::vector<float> left(block), right(block);
      for (int32_t i = 0; i < block; ++i) {
        left[size_t(i)] = LeftShare * tone(b * block + i);
        right[size_t(i)] = RightShare * tone(b * block + i);
      }
      TBlock io(left, right);
      EXPECT_TRUE(Slot.Process(&io.In, &io.Out, block, 44100, 1, 125, 0, 2));
      if (b == 0) continue;
      for (int32_t i = 0; i < block; ++i) {
        tone2 += double(tone(i)) * tone(i);
        left2 += double(io.OutL[size_t(i)]) * io.OutL[size_t(i)];
        right2 += double(io.OutR[size_t(i)]) * io.OutR[size_t(i)];
      }
    }
    return std::pair(10 * std::log10(left2 / tone2 + 1e-30), 10 * std::log10(right2 / tone2 + 1e-30));
  };
  for (const std::string& plugin : {kavotest::TestVST2Plugin("Mono"), kavotest::TestVST3Bundle("Mono"),
                                    kavotest::TestCLAPPlugin("Mono")}) {
    SCOPED_TRACE(plugin);
    TEnginePlugin slot;
    ASSERT_TRUE(slot.Init(plugin)) << slot.OpenFailure;
    const auto [hardRightL, hardRightR] = levels(slot, 0.0f, 1.0f);
    EXPECT_NEAR(hardRightL, -6.02, 0.05);
    EXPECT_NEAR(hardRightR, -6.02, 0.05);
    const auto [hardLeftL, hardLeftR] = levels(slot, 1.0f, 0.0f);
    EXPECT_NEAR(hardLeftL, -6.02, 0.05);
    EXPECT_NEAR(hardLeftR, -6.02, 0.05);
    const auto [centreL, centreR] = levels(slot, 1.0f, 1.0f);
    EXPECT_NEAR(centreL, 0.0, 0.05);
    EXPECT_NEAR(centreR, 0.0, 0.05);
    std::printf("%s: hard right %.2f / %.2f dB, centre %.2f / %.2f dB (left / right)\n", plugin.c_str(), hardRightL,
                hardRightR, centreL, centreR);
  }
  EXPECT_EQ(monoProbe->SideInputPeak, 0.0f);
  for (int32_t format : {ExternalFormatVST2, ExternalFormatVST3, ExternalFormatCLAP})
    RegisterExternalPluginHost(format, nullptr);
}

}  // namespace enginePluginTestUnit
