/*
 * Tests the VST3 wrapper against a small test bundle that holds a gain effect and a synth. A probe
 * records what the plug-in itself saw, such as its setups, process calls, events and live objects,
 * and the tests compare that with what the wrapper reports. Some tests drive the wrapper directly
 * with channel blocks, others go through an engine slot or a whole module graph and register the
 * VST3 host first. Sizes asked for during processing take effect only in the next main-thread idle
 * pass, and parameter changes reach the processor with the next processed block.
 */
#include "Engine/Plugins/EnginePluginVST3.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Engine/Plugins/EngineCLAPHost.h"
#include "Engine/Plugins/EngineMIDIEvent.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EnginePluginScanner.h"
#include "KavoUtils/KavoStream.h"
#include "PluginBlocks.h"
#include "TestSupport.h"
#include "TestVST3Plugins.h"

// Own scope: the test executables compile their files in batches.
namespace EnginePluginVST3TestUnit {

using kavotest::TestVST3Bundle;

TEST(EnginePluginVST3, OpensTheClassTheIdentNames) {
  kavotest::TVST3ProbeHolder probe;
  struct TCase {
    std::string Ident;
    std::string Opened;
    int32_t ClassIndex;
    bool Instrument;
  };
  // The ident is asked for in lower case but reported in the constant's own spelling, so the
  // lookup ignores case and Ident comes from the class that was opened, not from the request.
  std::string lower = kavotest::TestVST3SynthIdent;
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  for (const TCase& test : {TCase{"", kavotest::TestVST3GainIdent, 0, false},
                            TCase{lower, kavotest::TestVST3SynthIdent, 1, true},
                            TCase{"{00000000-0000-0000-0000-000000000000}", kavotest::TestVST3GainIdent, 0, false}}) {
    SCOPED_TRACE(test.Ident);
    TEnginePluginVST3 plugin;
    ASSERT_TRUE(plugin.OpenByIdent(TestVST3Bundle("Kavo"), test.Ident));
    // The refused call must also leave the opened class untouched; the identity checks below would
    // show a change.
    EXPECT_FALSE(plugin.Open(TestVST3Bundle("Kavo")));  // already open
    EXPECT_EQ(plugin.Ident, test.Opened);
    EXPECT_EQ(plugin.ClassIndex, test.ClassIndex);
    EXPECT_EQ(plugin.Format, ExternalFormatVST3);
    EXPECT_EQ(plugin.Path, TestVST3Bundle("Kavo"));
    EXPECT_EQ(plugin.IsInstrument, test.Instrument);
    EXPECT_EQ(plugin.CanReceiveMIDI(), test.Instrument);
    EXPECT_EQ(plugin.Vendor, "Kavo Test Works");
    EXPECT_EQ(plugin.Version, "1.2.3");
    // Set up for the slot's block size at the start-up rate.
    EXPECT_EQ(probe->SetupMaxSamples, ExternalPluginBlockFrames);
    EXPECT_DOUBLE_EQ(probe->SetupRate, EngineCLAPHost::CLAPPluginInitializationSampleRate);
  }
  // Each plug-in of the loop is destroyed at the end of its pass while the probe lives on, so a
  // count above zero here means the wrapper kept a reference to one of the plug-in's objects.
  EXPECT_EQ(probe->LiveObjects, 0);
  TEnginePluginVST3 missing;
  EXPECT_FALSE(missing.Open(TestVST3Bundle("NoFactory")));
  EXPECT_FALSE(missing.Open(TestVST3Bundle("Nowhere")));
}

// The path comes back unchanged, trailing slash included, until the bundle folder really holds a
// library at the expected place.
TEST(EnginePluginVST3, BundleFoldersResolveToTheirLibrary) {
  kavotest::TempDir folder;
  const std::filesystem::path bundle = folder / "Synth.vst3";
  EXPECT_EQ(VST3LibraryOfBundle(bundle.string()), bundle.string());  // not a folder
  std::filesystem::create_directories(bundle / "Contents/x86_64-linux");
  EXPECT_EQ(VST3LibraryOfBundle(bundle.string() + "/"), bundle.string() + "/");  // no library inside
  // One byte of text is enough: the lookup goes by the file's place and name and does not load it.
  std::ofstream(bundle / "Contents/x86_64-linux/Synth.so") << "x";
  // The trailing slash must not be doubled, so both spellings of the bundle give the same library
  // path.
  EXPECT_EQ(VST3LibraryOfBundle(bundle.string() + "/"), bundle.string() + "/Contents/x86_64-linux/Synth.so");
  EXPECT_EQ(VST3LibraryOfBundle(bundle.string()), bundle.string() + "/Contents/x86_64-linux/Synth.so");
}

TEST(EnginePluginVST3, ParametersAreLimitedAndHeardByTheProcessor) {
  kavotest::TVST3ProbeHolder probe;
  TEnginePluginVST3 plugin;
  ASSERT_TRUE(plugin.Open(TestVST3Bundle("Kavo")));
  ASSERT_EQ(plugin.ParameterCount(), 2);
  EXPECT_EQ(plugin.ParameterInfo(0).Name, "Gain");
  EXPECT_EQ(plugin.ParameterInfo(0).UnitName, "dB");
  EXPECT_EQ(plugin.ParameterInfo(2).Name, "");
  plugin.SetParameter(0, 1.5f);
  EXPECT_FLOAT_EQ(plugin.GetParameter(0), 1.0f);
  // The index equal to the count is the first one out of range and reads as 0.
  EXPECT_EQ(plugin.GetParameter(plugin.ParameterCount()), 0.0f);
  EXPECT_EQ(plugin.GetParameterDisplay(0), "100 %");
  kavotest::TChannelBlock in(2, 256), out(2, 256, 0.0f);
  ASSERT_TRUE(plugin.Process(&in.Pointers, &out.Pointers, 256, EngineCLAPHost::CLAPPluginInitializationSampleRate, 2,
                             125, 0, 2));
  // GetParameter above shows the limited value at once; the processor has it only after a block,
  // which is why this check follows Process.
  EXPECT_DOUBLE_EQ(probe->ProcessorGain, 1.0);
  // The left input is 0.25 and full gain doubles it, which gives 0.5.
  EXPECT_FLOAT_EQ(out.Data[0][kavotest::TestVST3GainLatency], 0.5f);  // the first frame, as late as reported
  EXPECT_EQ(probe->Violations, 0);
}

TEST(EnginePluginVST3, ALongFirstBlockIsProcessedInPiecesAndTheNextPassReconfigures) {
  kavotest::TVST3ProbeHolder probe;
  TEnginePluginVST3 plugin;
  ASSERT_TRUE(plugin.Open(TestVST3Bundle("Kavo")));
  const int32_t rate = EngineCLAPHost::CLAPPluginInitializationSampleRate;
  kavotest::TChannelBlock in(2, 8192), out(2, 8192, 0.0f);
  ASSERT_TRUE(plugin.Process(&in.Pointers, &out.Pointers, 8192, rate, 2, 125, 0, 2));
  EXPECT_EQ(probe->ProcessCalls, 8192 / ExternalPluginBlockFrames);  // in pieces of the size set up
  EXPECT_EQ(probe->Violations, 0);
  EXPECT_FLOAT_EQ(out.Data[1][8191], 0.5f);  // the second piece reached the end of the block
  // Process only notes the size it would have liked; the setup itself changes in MainThreadIdle.
  EXPECT_EQ(plugin.WantedBlockSize(), 8192);
  plugin.MainThreadIdle();
  EXPECT_EQ(probe->SetupMaxSamples, 8192);
  EXPECT_EQ(plugin.Host().BlockSize, 8192);
}

TEST(EnginePluginVST3, NotesReachTheInstrumentAndStateComesBack) {
  kavotest::TVST3ProbeHolder probe;
  TEnginePluginVST3 plugin;
  ASSERT_TRUE(plugin.OpenByIdent(TestVST3Bundle("Kavo"), kavotest::TestVST3SynthIdent));
  // The message waits in the wrapper until the next block: note 69 at velocity 127, three frames
  // into that block. The probe must see the same offset.
  plugin.MIDISend(kavotest::TMIDIMessage(0x90, 69, 127, 3));
  kavotest::TChannelBlock out(2, 128, 0.0f);
  ASSERT_TRUE(plugin.Process(nullptr, &out.Pointers, 128, EngineCLAPHost::CLAPPluginInitializationSampleRate, 0, 125,
                             0, 2));
  EXPECT_EQ(probe->LastEventCount, 1);
  EXPECT_EQ(probe->EventPitches[0], 69);
  EXPECT_EQ(probe->EventOffsets[0], 3);

  // A damaged state leaves the plug-in as it was and the song loading.
  TKavoStream damaged;
  damaged.SetString("VST3");
  plugin.LoadState(damaged);
  // A failed plug-in would no longer be processed, so a bad state may only leave a warning.
  EXPECT_FALSE(plugin.Failed());
  EXPECT_FALSE(plugin.Warning().empty());
}

TEST(EnginePluginVST3, APluginThatThrowsWhileProcessingIsMarkedFailed) {
  kavotest::TVST3ProbeHolder probe;
  TEnginePluginVST3 plugin;
  ASSERT_TRUE(plugin.Open(TestVST3Bundle("Kavo")));
  kavotest::TChannelBlock in(2, 64), out(2, 64, 0.0f);
  const int32_t rate = EngineCLAPHost::CLAPPluginInitializationSampleRate;
  // The 13 in place of the usual 125 is what makes the test plug-in throw.
  EXPECT_FALSE(plugin.Process(&in.Pointers, &out.Pointers, 64, rate, 2, 13, 0, 2));
  EXPECT_TRUE(plugin.Failed());
  EXPECT_EQ(plugin.FailedReason(), "threw something back while it was working on the signal");
  // Taken after the throw, so the comparison below holds whether or not the throwing call was
  // counted. The second call passes the ordinary 125, so only the failed mark can stop it.
  const int32_t calls = probe->ProcessCalls;
  EXPECT_FALSE(plugin.Process(&in.Pointers, &out.Pointers, 64, rate, 2, 125, 0, 2));
  EXPECT_EQ(probe->ProcessCalls, calls);  // no longer processed
  EXPECT_TRUE(plugin.Opened);
}

TEST(EnginePluginVST3, TheSlotSeesTheLatencyAndKeepsTheState) {
  kavotest::TVST3ProbeHolder probe;
  RegisterVST3PluginHost();
  TEnginePlugin slot;
  ASSERT_TRUE(slot.InitByIdent(TestVST3Bundle("Kavo"), kavotest::TestVST3GainIdent));
  EXPECT_EQ(slot.ExternalFormat(), ExternalFormatVST3);
  EXPECT_EQ(slot.ExternalIdent(), kavotest::TestVST3GainIdent);
  // The plug-in's own 16 frames plus one block, because the slot hands on the output a block late.
  EXPECT_EQ(slot.Latency, 16 + ExternalPluginBlockFrames);
  slot.SetParameter(0, 0.625f);
  // The plug-in takes the value with the first block it processes.
  kavotest::TChannelBlock in(2, ExternalPluginBlockFrames), out(2, ExternalPluginBlockFrames, 0.0f);
  slot.Process(&in.Pointers, &out.Pointers, ExternalPluginBlockFrames, EngineCLAPHost::CLAPPluginInitializationSampleRate, 1, 125, 0, 2);
  TKavoStream blob;
  slot.SaveConfig(&blob);
  TEnginePlugin again;
  ASSERT_TRUE(again.InitByIdent(TestVST3Bundle("Kavo"), slot.ExternalIdent()));
  // A fresh instance starts at 0.5, so the 0.625 further down can only come from the loaded state.
  EXPECT_FLOAT_EQ(again.GetParameter(0), 0.5f);
  // Saving leaves the stream at its end; without the rewind LoadConfig would find nothing to read.
  blob.Seek(0);
  again.LoadConfig(&blob);
  EXPECT_FLOAT_EQ(again.GetParameter(0), 0.625f);
  TKavoStream second;
  again.SaveConfig(&second);
  EXPECT_EQ(second.GetString(), blob.GetString());
  // The registration outlives the test, so it is taken back here for the tests that follow.
  RegisterExternalPluginHost(ExternalFormatVST3, nullptr);
}

// Two classes of one bundle in a song's graph are stored with their identity and state, and come
// back as the same classes after the bundle moved to another plug-in folder.
TEST(EnginePluginVST3, ASongsPluginsOfOneBundleComeBackAsThemselves) {
  kavotest::TVST3ProbeHolder probe;
  RegisterVST3PluginHost();
  kavotest::TempDir first, second;
  std::filesystem::create_directories(first / "kavo");
  std::filesystem::copy(TestVST3Bundle("Kavo"), first / "kavo" / "Kavo.vst3", std::filesystem::copy_options::recursive);
  InitPluginScanner();
  PluginScanner->Scan("", first.Path().string(), "");
  // The bundle counts once although it holds two classes.
  ASSERT_EQ(PluginScanner->Count, 1);

  TEngineModularManager graph;
  const char* ids[] = {kavotest::TestVST3SynthIdent, kavotest::TestVST3GainIdent};
  for (const char* id : ids) {
    auto* op = new TEngineModularEffectOperator(nullptr);
    ASSERT_TRUE(op->Plugin->InitByIdent((first / "kavo" / "Kavo.vst3").string(), id));
    graph.Add(op);
  }
  // The added operators land at items 3 and 4, so item 4 is the gain effect.
  auto* effect = dynamic_cast<TEngineModularPluginOperator*>(graph.GetItem(4));
  ASSERT_NE(effect, nullptr);
  effect->Plugin->SetParameter(0, 0.8125f);
  kavotest::TChannelBlock in(2, ExternalPluginBlockFrames), out(2, ExternalPluginBlockFrames, 0.0f);
  effect->Plugin->Process(&in.Pointers, &out.Pointers, ExternalPluginBlockFrames, EngineCLAPHost::CLAPPluginInitializationSampleRate, 1, 125,
                          0, 2);
  kavotest::TPluginGraphStreams song(graph);

  // The path the plug-ins were opened from is gone after this, so loading depends on the second
  // scan.
  std::filesystem::rename(first / "kavo", second / "kavo");
  PluginScanner->Scan("", second.Path().string(), "");
  TEngineModularManager copy;
  ASSERT_TRUE(song.LoadInto(copy));
  for (int i = 0; i < 2; ++i) {
    auto* op = dynamic_cast<TEngineModularPluginOperator*>(copy.GetItem(3 + i));
    ASSERT_NE(op, nullptr) << ids[i];
    ASSERT_TRUE(op->Plugin->Active) << ids[i];
    EXPECT_EQ(op->Plugin->ExternalIdent(), ids[i]);
    // The synth was added first but is class 1 of the bundle, and the gain effect is class 0,
    // hence the reversed index.
    EXPECT_EQ(op->Plugin->ExternalClassIndex(), 1 - i);
  }
  EXPECT_FLOAT_EQ(dynamic_cast<TEngineModularPluginOperator*>(copy.GetItem(4))->Plugin->GetParameter(0), 0.8125f);
  DonePluginScanner();
  RegisterExternalPluginHost(ExternalFormatVST3, nullptr);
}

// A render to a file sets the plug-in up in the offline process mode, and its blocks say so; real
// time again after.
TEST(EnginePluginVST3, ARenderIsOfflineForThePlugin) {
  kavotest::TVST3ProbeHolder probe;
  TEnginePluginVST3 plugin;
  ASSERT_TRUE(plugin.Open(TestVST3Bundle("Kavo")));
  const int32_t rate = EngineCLAPHost::CLAPPluginInitializationSampleRate;
  kavotest::TChannelBlock in(2, ExternalPluginBlockFrames), out(2, ExternalPluginBlockFrames, 0.0f);
  EXPECT_EQ(probe->SetupMode, VST3::kRealtime);
  for (const bool offline : {true, false}) {
    SCOPED_TRACE(offline ? "offline" : "real time");
    const int32_t mode = offline ? VST3::kOffline : VST3::kRealtime;
    plugin.SetOfflineRendering(offline);
    // Unlike a new block size, the mode is already set up when the call returns, with no idle pass
    // between.
    EXPECT_EQ(probe->SetupMode, mode);
    ASSERT_TRUE(plugin.Process(&in.Pointers, &out.Pointers, ExternalPluginBlockFrames, rate, 2, 125, 0, 2));
    EXPECT_EQ(probe->ProcessMode, mode);
    EXPECT_EQ(probe->Violations, 0);
  }
}

}  // namespace EnginePluginVST3TestUnit
