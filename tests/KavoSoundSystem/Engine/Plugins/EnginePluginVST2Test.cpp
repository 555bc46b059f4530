#include "Engine/Plugins/EnginePluginVST2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "Engine/Plugins/EngineMIDIEvent.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EnginePluginScanner.h"
#include "KavoUtils/KavoStream.h"
#include "PluginBlocks.h"
#include "TestSupport.h"
#include "TestVST2Plugins.h"

// Own scope: the test executables compile their files in batches.
namespace EnginePluginVST2TestUnit {

using kavotest::TestVST2Plugin;

using TBlock = kavotest::TChannelBlock;

float Peak(const std::vector<float>& Samples) {
  float peak = 0.0f;
  for (float s : Samples) peak = std::max(peak, std::fabs(s));
  return peak;
}

TEST(EnginePluginVST2, OpensWithItsIdentity) {
  TEnginePluginVST2 plugin;
  ASSERT_TRUE(plugin.Open(TestVST2Plugin("Gain")));
  EXPECT_TRUE(plugin.Opened);
  EXPECT_FALSE(plugin.Open(TestVST2Plugin("Gain")));  // already open
  EXPECT_EQ(plugin.Ident, "Kv2T");
  EXPECT_EQ(plugin.Format, 1);
  EXPECT_EQ(plugin.Name, "KavoGain");
  EXPECT_EQ(plugin.Vendor, "Kavo Test");
  EXPECT_EQ(plugin.Version, "1234");
  EXPECT_FALSE(plugin.IsInstrument);
  EXPECT_EQ(plugin.ParameterCount(), 2);
  EXPECT_EQ(plugin.ParameterInfo(0).Name, "Gain");
  EXPECT_EQ(plugin.ParameterInfo(0).UnitName, "dB");
  EXPECT_EQ(plugin.ParameterInfo(2).Name, "");
  plugin.SetParameter(0, 3.0f);  // clamped
  EXPECT_FLOAT_EQ(plugin.GetParameter(0), 1.0f);
  EXPECT_EQ(plugin.GetParameterDisplay(0), "1.00 dB");
  EXPECT_EQ(plugin.GetParameterDisplay(1), "0.00");
  EXPECT_FLOAT_EQ(plugin.GetParameter(5), 0.0f);
  plugin.Close();
  EXPECT_FALSE(plugin.Opened);
  EXPECT_EQ(plugin.ParameterCount(), 0);
}

TEST(EnginePluginVST2, OpeningAnotherIdentWarns) {
  TEnginePluginVST2 plugin;
  ASSERT_TRUE(plugin.OpenByIdent(TestVST2Plugin("Gain"), "Abcd"));
  EXPECT_EQ(plugin.Warning(), "This song asks for the plugin Abcd, the file holds Kv2T");
  TEnginePluginVST2 same;
  ASSERT_TRUE(same.OpenByIdent(TestVST2Plugin("Gain"), "Kv2T"));
  EXPECT_EQ(same.Warning(), "");
}

// A render to a file tells the plug-in through its slot that its process level is offline, and
// real time again after.
TEST(EnginePluginVST2, ARenderIsOfflineForThePlugin) {
  RegisterVST2PluginHost();
  TEnginePlugin slot;
  ASSERT_TRUE(slot.Init(TestVST2Plugin("Passthrough")));
  auto& plugin = dynamic_cast<TEnginePluginVST2&>(*slot.External);
  constexpr int32_t AskProcessLevel = 0x4B49;
  EXPECT_EQ(plugin.Host().VSTDispatch(AskProcessLevel), 2);
  slot.SetOfflineRendering(true);
  EXPECT_EQ(plugin.Host().VSTDispatch(AskProcessLevel), 4);
  slot.SetOfflineRendering(false);
  EXPECT_EQ(plugin.Host().VSTDispatch(AskProcessLevel), 2);
  RegisterExternalPluginHost(ExternalFormatVST2, nullptr);
}

TEST(EnginePluginVST2, ProcessesTheSlotsChannels) {
  TEnginePluginVST2 gain;
  ASSERT_TRUE(gain.Open(TestVST2Plugin("Gain")));
  gain.SetParameter(0, 0.75f);  // x 1.5
  TBlock in(2, 256), out(2, 256, 0.0f);
  ASSERT_TRUE(gain.Process(&in.Pointers, &out.Pointers, 256, gain.Host().SampleRate, 1, 125, 0, 2));
  EXPECT_FLOAT_EQ(out.Data[0][10], 0.375f);
  EXPECT_FLOAT_EQ(out.Data[1][255], 0.75f);
}

TEST(EnginePluginVST2, OutputThatIsNotANumberOrAbsurdBecomesSilenceReportedOnce) {
  TEnginePluginVST2 nan;
  ASSERT_TRUE(nan.Open(TestVST2Plugin("NaN")));
  // Blocks 1 and 2 give NaN and 1e30 on the plug-in's one output: both become silence in every
  // channel of the slot; block 3 passes the input's left channel, spread to both.
  for (int block = 0; block < 3; ++block) {
    SCOPED_TRACE(block);
    TBlock in(2, 64), out(2, 64, 9.0f);
    ASSERT_TRUE(nan.Process(&in.Pointers, &out.Pointers, 64, nan.Host().SampleRate, 1, 125, 0, 2));
    const float expected = block < 2 ? 0.0f : 0.25f;
    for (int c = 0; c < 2; ++c)
      for (float sample : out.Data[static_cast<size_t>(c)]) ASSERT_EQ(sample, expected);
  }
  EXPECT_FALSE(nan.Failed());
  EXPECT_TRUE(nan.AbsurdOutput());
  EXPECT_EQ(nan.Warning(), "");
}

// The slot names the plug-in whose output was silenced, once, even after another warning of it.
TEST(EnginePluginVST2, TheSlotReportsSilencedOutputOnceByName) {
  RegisterVST2PluginHost();
  TEnginePlugin slot;
  ASSERT_TRUE(slot.Init(TestVST2Plugin("NaN")));
  slot.External->MarkWarning("an earlier warning");
  constexpr int32_t frames = ExternalPluginBlockFrames;
  TBlock in(2, frames), out(2, frames, 0.0f);
  slot.Process(&in.Pointers, &out.Pointers, frames, 44100, 1, 125, 0, 2);
  EXPECT_EQ(slot.TakeExternalReports(),
            (std::vector<std::string>{"Plugin \"KavoNaN\" gave output that is not a number or far beyond full scale; "
                                      "it was replaced by silence",
                                      "an earlier warning"}));
  slot.Process(&in.Pointers, &out.Pointers, frames, 44100, 1, 125, 0, 2);
  EXPECT_TRUE(slot.TakeExternalReports().empty());
  RegisterExternalPluginHost(ExternalFormatVST2, nullptr);
}

TEST(EnginePluginVST2, MonoOutputFeedsEveryChannelAndAccumulatorsStartFromSilence) {
  TEnginePluginVST2 mono;
  ASSERT_TRUE(mono.Open(TestVST2Plugin("MonoAdd")));
  TBlock in(2, 128), out(2, 128, 9.0f);  // the outputs hold garbage before the call
  ASSERT_TRUE(mono.Process(&in.Pointers, &out.Pointers, 128, mono.Host().SampleRate, 1, 125, 0, 2));
  // (0.25 + 0.5) / 2 in both channels: the garbage was cleared first.
  EXPECT_FLOAT_EQ(out.Data[0][0], 0.375f);
  EXPECT_FLOAT_EQ(out.Data[1][127], 0.375f);
}

TEST(EnginePluginVST2, ExtraOutputsGoToTheScratchBuffer) {
  TEnginePluginVST2 quad;
  ASSERT_TRUE(quad.Open(TestVST2Plugin("Quad")));
  TBlock in(2, 64), out(2, 64, 0.0f);
  ASSERT_TRUE(quad.Process(&in.Pointers, &out.Pointers, 64, quad.Host().SampleRate, 1, 125, 0, 2));
  EXPECT_FLOAT_EQ(out.Data[0][0], 0.1f);
  EXPECT_FLOAT_EQ(out.Data[1][63], 0.2f);
  // A mono slot: the instrument's two outputs, the second into the scratch buffer.
  TEnginePluginVST2 synth;
  ASSERT_TRUE(synth.Open(TestVST2Plugin("Instrument")));
  TBlock one(1, 64, 0.0f);
  EXPECT_TRUE(synth.Process(nullptr, &one.Pointers, 64, synth.Host().SampleRate, 0, 125, 0, 1));
  // An effect in a slot that passes no inputs reads the silent buffer.
  TEnginePluginVST2 gain;
  ASSERT_TRUE(gain.Open(TestVST2Plugin("Gain")));
  TBlock stereo(2, 64, 1.0f);
  EXPECT_TRUE(gain.Process(nullptr, &stereo.Pointers, 64, gain.Host().SampleRate, 0, 125, 0, 2));
  EXPECT_EQ(Peak(stereo.Data[0]), 0.0f);
}

TEST(EnginePluginVST2, InstrumentSoundsWhileANoteIsHeld) {
  TEnginePluginVST2 synth;
  ASSERT_TRUE(synth.Open(TestVST2Plugin("Instrument")));
  EXPECT_TRUE(synth.IsInstrument);
  EXPECT_TRUE(synth.CanReceiveMIDI());
  const int32_t rate = synth.Host().SampleRate;
  TBlock out(2, 512, 0.0f);
  ASSERT_TRUE(synth.Process(nullptr, &out.Pointers, 512, rate, 0, 125, 0, 2));
  EXPECT_EQ(Peak(out.Data[0]), 0.0f);
  TEngineMIDIEvent on;
  on.Status = 0x90;
  on.Data1 = 69;
  on.Data2 = 127;
  synth.MIDISend(on);
  ASSERT_TRUE(synth.Process(nullptr, &out.Pointers, 512, rate, 0, 125, 0, 2));
  EXPECT_NEAR(Peak(out.Data[0]), 0.5f, 0.01f);
  EXPECT_EQ(out.Data[0], out.Data[1]);
  TEngineMIDIEvent off;
  off.Assign(on);
  off.Status = 0x80;
  synth.MIDISend(off);
  ASSERT_TRUE(synth.Process(nullptr, &out.Pointers, 512, rate, 0, 125, 0, 2));
  EXPECT_EQ(Peak(out.Data[0]), 0.0f);
}

TEST(EnginePluginVST2, LatencyIsReportedAfterIdle) {
  TEnginePluginVST2 plugin;
  ASSERT_TRUE(plugin.Open(TestVST2Plugin("Latency")));
  EXPECT_EQ(plugin.LatencySamples(), 0);
  TBlock in(2, 64), out(2, 64, 0.0f);
  ASSERT_TRUE(plugin.Process(&in.Pointers, &out.Pointers, 64, plugin.Host().SampleRate, 1, 125, 0, 2));
  plugin.MainThreadIdle();
  EXPECT_EQ(plugin.LatencySamples(), 64);
}

TEST(EnginePluginVST2, RateAndBlockChangesWaitForTheMainThread) {
  TEnginePluginVST2 gain;
  ASSERT_TRUE(gain.Open(TestVST2Plugin("Gain")));
  EXPECT_EQ(gain.Host().BlockSize, ExternalPluginBlockFrames);
  constexpr int32_t Long = 10000;
  TBlock in(2, Long), out(2, Long, 0.0f);
  // Longer than the plug-in was set up for: it gets pieces it can take (it aborts otherwise).
  ASSERT_TRUE(gain.Process(&in.Pointers, &out.Pointers, Long, 48000, 1, 125, 0, 2));
  EXPECT_FLOAT_EQ(out.Data[0][Long - 1], 0.25f);
  EXPECT_EQ(gain.Host().SampleRate, 44100);
  EXPECT_EQ(gain.WantedSampleRate(), 48000);
  EXPECT_EQ(gain.WantedBlockSize(), Long);
  gain.MainThreadIdle();
  EXPECT_EQ(gain.Host().SampleRate, 48000);
  EXPECT_EQ(gain.Host().BlockSize, Long);
  EXPECT_EQ(gain.Host().VSTDispatch(0x4B45), Long);
}

TEST(EnginePluginVST2, APluginThatThrowsIsSwitchedOffAndThePassThroughGoesOn) {
  RegisterVST2PluginHost();
  TEnginePlugin slot;
  ASSERT_TRUE(slot.InitByIdent(TestVST2Plugin("Gain"), "Kv2T"));
  slot.SetParameter(1, 1.0f);  // the trap
  constexpr int32_t frames = ExternalPluginBlockFrames;
  TBlock in(2, frames), out(2, frames, 0.0f);
  EXPECT_FALSE(slot.Process(&in.Pointers, &out.Pointers, frames, 44100, 1, 125, 0, 2));
  EXPECT_TRUE(slot.ExternalFailed());
  EXPECT_EQ(slot.ExternalFailedReason(), "threw something back while it was working on the signal");
  const std::vector<std::string> reports = slot.TakeExternalReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "Plugin \"KavoGain\" switched off: threw something back while it was working on the signal");
  // The input passes through, one block late as the plug-in's output would have come.
  for (int pass = 0; pass < 2; ++pass) {
    out.Data[1].assign(frames, 0.0f);
    EXPECT_FALSE(slot.Process(&in.Pointers, &out.Pointers, frames, 44100, 1, 125, 0, 2));
    EXPECT_FLOAT_EQ(out.Data[1][5], 0.5f);
  }
}

// EditBuffer loads a program's stored values when its program is selected, as amsynth does: the
// program that is current already is not selected again over the restored settings.
TEST(EnginePluginVST2, TheSlotStoresAndRestoresTheState) {
  RegisterVST2PluginHost();
  for (const char* kind : {"Gain", "Chunk", "EditBuffer"}) {
    TEnginePlugin slot;
    ASSERT_TRUE(slot.InitByIdent(TestVST2Plugin(kind), "")) << kind;
    EXPECT_EQ(slot.ExternalFormat(), 1);
    slot.SetParameter(0, 0.625f);
    TKavoStream blob;
    slot.SaveConfig(&blob);
    TEnginePlugin again;
    ASSERT_TRUE(again.InitByIdent(TestVST2Plugin(kind), slot.ExternalIdent()));
    EXPECT_FLOAT_EQ(again.GetParameter(0), 0.5f) << kind;
    blob.Seek(0);
    again.LoadConfig(&blob);
    EXPECT_FLOAT_EQ(again.GetParameter(0), 0.625f) << kind;
    EXPECT_EQ(again.ExternalWarning(), "") << kind;
  }
}

// A song's plug-ins (one with a chunk, one with values) are stored with their identity and state;
// after the plug-in folder moved and was scanned again, loading finds them at the new place by
// their path below the plug-in folder and restores the state.
TEST(EnginePluginVST2, ASongsPluginsAreFoundAgainAfterTheirFolderMoved) {
  RegisterVST2PluginHost();
  kavotest::TempDir first, second;
  std::filesystem::create_directories(first / "kavo");
  for (const char* kind : {"Chunk", "Gain"})
    std::filesystem::copy_file(TestVST2Plugin(kind), first / "kavo" / (std::string(kind) + ".so"));
  InitPluginScanner();
  PluginScanner->Scan(first.Path().string(), "", "");
  ASSERT_EQ(PluginScanner->Count, 2);

  TEngineModularManager graph;
  const float values[] = {0.3125f, 0.875f};
  const char* kinds[] = {"Chunk", "Gain"};
  for (int i = 0; i < 2; ++i) {
    auto* op = new TEngineModularEffectOperator(nullptr);
    ASSERT_TRUE(op->Plugin->InitByIdent((first / "kavo" / (std::string(kinds[i]) + ".so")).string(), ""));
    op->Plugin->SetParameter(0, values[i]);
    graph.Add(op);
  }
  kavotest::TPluginGraphStreams song(graph);

  std::filesystem::rename(first / "kavo", second / "kavo");
  PluginScanner->Scan(second.Path().string(), "", "");
  TEngineModularManager copy;
  ASSERT_TRUE(song.LoadInto(copy));
  for (int i = 0; i < 2; ++i) {
    auto* op = dynamic_cast<TEngineModularPluginOperator*>(copy.GetItem(3 + i));
    ASSERT_NE(op, nullptr) << kinds[i];
    ASSERT_TRUE(op->Plugin->Active) << kinds[i];
    EXPECT_EQ(op->Plugin->FileName, (second / "kavo" / (std::string(kinds[i]) + ".so")).string());
    EXPECT_FLOAT_EQ(op->Plugin->GetParameter(0), values[i]) << kinds[i];
  }
  DonePluginScanner();
}

}  // namespace EnginePluginVST2TestUnit
