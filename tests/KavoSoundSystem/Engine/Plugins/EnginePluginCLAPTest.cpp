#include "Engine/Plugins/EnginePluginCLAP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "Engine/Plugins/EngineMIDIEvent.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EnginePluginScanner.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoSaveFile.h"
#include "KavoUtils/KavoStream.h"
#include "PluginBlocks.h"
#include "Tarn.h"
#include "TestCLAPPlugins.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace EnginePluginCLAPTestUnit {

using kavotest::TestCLAPPlugin;
using kavotest::TestCLAPProbe;

using TCLAPBlock = kavotest::TChannelBlock;
using CLAPNote = kavotest::TMIDIMessage;

TEST(EnginePluginCLAP, OpensThePluginTheIdentNames) {
  struct TCase {
    std::string Ident;
    std::string ID;
    int32_t ClassIndex;
    bool Instrument;
  };
  for (const TCase& test : {TCase{"", kavotest::TestCLAPEffectID, 0, false},
                            TCase{kavotest::TestCLAPSynthID, kavotest::TestCLAPSynthID, 1, true},
                            TCase{kavotest::TestCLAPMIDISynthID, kavotest::TestCLAPMIDISynthID, 2, true},
                            TCase{"org.kavo.test.none", kavotest::TestCLAPEffectID, 0, false}}) {
    SCOPED_TRACE(test.Ident);
    TEnginePluginCLAP plugin;
    ASSERT_TRUE(plugin.OpenByIdent(TestCLAPPlugin("Kavo"), test.Ident));
    EXPECT_FALSE(plugin.Open(TestCLAPPlugin("Kavo")));  // already open
    EXPECT_EQ(plugin.Ident, test.ID);
    EXPECT_EQ(plugin.ClassIndex, test.ClassIndex);
    EXPECT_EQ(plugin.Format, ExternalFormatCLAP);
    EXPECT_EQ(plugin.Path, TestCLAPPlugin("Kavo"));
    EXPECT_EQ(plugin.IsInstrument, test.Instrument);
    EXPECT_EQ(plugin.CanReceiveMIDI(), test.Instrument);
    // Opened activated, at the start-up rate and the slot's block size.
    const TKavoCLAPProbe* probe = TestCLAPProbe(plugin.Host().Instance());
    EXPECT_EQ(probe->ActivatedMaxFrames, static_cast<uint32_t>(ExternalPluginBlockFrames));
    EXPECT_DOUBLE_EQ(probe->ActivatedRate, EngineCLAPHost::CLAPPluginInitializationSampleRate);
    EXPECT_EQ(probe->StartProcessingCalls, 1);
  }
  TEnginePluginCLAP plugin;
  ASSERT_TRUE(plugin.Open(TestCLAPPlugin("Kavo")));
  EXPECT_EQ(plugin.Name, "Kavo Effect");
  EXPECT_EQ(plugin.Vendor, "Kavo Test");
  EXPECT_EQ(plugin.Version, "1.2.3");
  plugin.Close();
  EXPECT_FALSE(plugin.Opened);
  EXPECT_EQ(plugin.ParameterCount(), 0);
  EXPECT_EQ(TEngineCLAPHost::LoadedLibraryCount(), 0);
  for (const char* hostile : {"NullEntry", "WrongVersion", "BadDescriptors", "NoEntry", "Incomplete"}) {
    TEnginePluginCLAP refused;
    EXPECT_FALSE(refused.Open(TestCLAPPlugin(hostile))) << hostile;
    EXPECT_FALSE(refused.Opened);
  }
}

TEST(EnginePluginCLAP, ParametersAreNormalisedToTheirRange) {
  TEnginePluginCLAP plugin;
  ASSERT_TRUE(plugin.Open(TestCLAPPlugin("Kavo")));
  ASSERT_EQ(plugin.ParameterCount(), 2);
  EXPECT_EQ(plugin.ParameterInfo(0).Name, "Gain");
  EXPECT_EQ(plugin.ParameterInfo(0).UnitName, "Main");
  EXPECT_EQ(plugin.ParameterInfo(2).Name, "");
  EXPECT_FLOAT_EQ(plugin.GetParameter(0), 0.5f);  // 1.0 of 0..2
  // A range of one value reads as the value itself.
  EXPECT_FLOAT_EQ(plugin.GetParameter(1), 0.5f);
  EXPECT_EQ(plugin.GetParameterDisplay(0), "1.00 x");
  EXPECT_EQ(plugin.GetParameterDisplay(1), "0.500");  // no text from the plug-in
  EXPECT_FLOAT_EQ(plugin.GetParameter(-1), 0.0f);
  EXPECT_EQ(plugin.GetParameterDisplay(5), "");
  plugin.SetParameter(0, 0.75f);
  // Reads back at once, though the plug-in takes it only with the next block.
  EXPECT_FLOAT_EQ(plugin.GetParameter(0), 0.75f);
  EXPECT_FLOAT_EQ(static_cast<float>(plugin.Host().GetParameter(10)), 1.0f);
  TCLAPBlock in(2, 64), out(2, 64, 0.0f);
  ASSERT_TRUE(plugin.Process(&in.Pointers, &out.Pointers, 64, EngineCLAPHost::CLAPPluginInitializationSampleRate, 1,
                             125, 0, 2));
  EXPECT_FLOAT_EQ(plugin.GetParameter(0), 0.75f);
  EXPECT_FLOAT_EQ(out.Data[0][10], 0.375f);
  EXPECT_FLOAT_EQ(out.Data[1][63], 0.75f);
  plugin.SetParameter(0, 3.0f);  // clamped
  plugin.Process(&in.Pointers, &out.Pointers, 64, EngineCLAPHost::CLAPPluginInitializationSampleRate, 1, 125, 0, 2);
  EXPECT_FLOAT_EQ(plugin.GetParameter(0), 1.0f);
  EXPECT_DOUBLE_EQ(TestCLAPProbe(plugin.Host().Instance())->LastTempo, 125.0);
}

TEST(EnginePluginCLAP, AMonoOutputIsSpreadToEveryChannel) {
  TEnginePluginCLAP plugin;
  ASSERT_TRUE(plugin.Open(TestCLAPPlugin("Mono")));
  EXPECT_EQ(plugin.Host().CountAudioOutChannels, 1);
  TCLAPBlock in(2, 64), out(2, 64, 9.0f);  // the right output holds garbage before the call
  ASSERT_TRUE(plugin.Process(&in.Pointers, &out.Pointers, 64, EngineCLAPHost::CLAPPluginInitializationSampleRate, 1,
                             125, 0, 2));
  // The mono sum of the two inputs, (0.25 + 0.5) / 2, x 1.0 in both channels.
  for (int c = 0; c < 2; ++c)
    for (float sample : out.Data[static_cast<size_t>(c)]) ASSERT_FLOAT_EQ(sample, 0.375f) << c;
}

TEST(EnginePluginCLAP, ANoteThroughEitherDialectSounds) {
  for (const char* id : {kavotest::TestCLAPSynthID, kavotest::TestCLAPMIDISynthID}) {
    SCOPED_TRACE(id);
    TEnginePluginCLAP synth;
    ASSERT_TRUE(synth.OpenByIdent(TestCLAPPlugin("Kavo"), id));
    const int32_t rate = EngineCLAPHost::CLAPPluginInitializationSampleRate;
    TCLAPBlock quiet(2, 256, 0.0f);
    ASSERT_TRUE(synth.Process(nullptr, &quiet.Pointers, 256, rate, 0, 125, 0, 2));
    EXPECT_EQ(quiet.Peak(0), 0.0f);
    synth.MIDISend(CLAPNote(0x90, 69, 127, 10));
    TCLAPBlock loud(2, 256, 0.0f);
    ASSERT_TRUE(synth.Process(nullptr, &loud.Pointers, 256, rate, 0, 125, 0, 2));
    EXPECT_GT(loud.Peak(0), 0.9f);
    EXPECT_GT(loud.Peak(1), 0.9f);
    EXPECT_EQ(*std::max_element(loud.Data[0].begin(), loud.Data[0].begin() + 10), 0.0f);  // before its frame
    synth.MIDISend(CLAPNote(0x80, 69, 0, 0));
    TCLAPBlock off(2, 256, 0.0f);
    synth.Process(nullptr, &off.Pointers, 256, rate, 0, 125, 0, 2);
    EXPECT_EQ(off.Peak(0), 0.0f);
  }
}

TEST(EnginePluginCLAP, LongerBlockIsSplitUntilTheNextIdleActivatesForIt) {
  TEnginePluginCLAP plugin;
  ASSERT_TRUE(plugin.Open(TestCLAPPlugin("Kavo")));
  const TKavoCLAPProbe* probe = TestCLAPProbe(plugin.Host().Instance());
  constexpr int32_t Long = 5000;
  TCLAPBlock in(2, Long), out(2, Long, 0.0f);
  ASSERT_TRUE(plugin.Process(&in.Pointers, &out.Pointers, Long, 48000, 1, 125, 0, 2));
  constexpr int32_t pieces = (Long + ExternalPluginBlockFrames - 1) / ExternalPluginBlockFrames;
  EXPECT_EQ(probe->ProcessCalls, pieces);
  EXPECT_EQ(probe->LargestFrames, static_cast<uint32_t>(ExternalPluginBlockFrames));
  EXPECT_FLOAT_EQ(out.Data[0][Long - 1], 0.25f);
  EXPECT_EQ(plugin.WantedBlockSize(), Long);
  EXPECT_EQ(plugin.WantedSampleRate(), 48000);
  EXPECT_EQ(probe->Activations, 1);  // the audio side never reconfigures
  plugin.MainThreadIdle();
  EXPECT_EQ(probe->Activations, 2);
  EXPECT_EQ(probe->ActivatedMaxFrames, static_cast<uint32_t>(Long));
  EXPECT_DOUBLE_EQ(probe->ActivatedRate, 48000.0);
  plugin.Process(&in.Pointers, &out.Pointers, Long, 48000, 1, 125, 0, 2);
  EXPECT_EQ(probe->ProcessCalls, pieces + 1);
  // Smaller blocks never shrink the activation.
  plugin.SetSampleRateAndBlockSize(48000, 512);
  plugin.Process(&in.Pointers, &out.Pointers, 512, 48000, 1, 125, 0, 2);
  plugin.MainThreadIdle();
  EXPECT_EQ(plugin.WantedBlockSize(), Long);
  EXPECT_EQ(probe->Activations, 2);
}

TEST(EnginePluginCLAP, APluginThatThrowsIsMarkedFailedWithTheReason) {
  const int32_t rate = EngineCLAPHost::CLAPPluginInitializationSampleRate;
  TEnginePluginCLAP working;
  ASSERT_TRUE(working.Open(TestCLAPPlugin("Kavo")));
  working.Host().SetParameter(10, -1.0);
  TCLAPBlock in(2, 64), out(2, 64, 0.0f);
  EXPECT_FALSE(working.Process(&in.Pointers, &out.Pointers, 64, rate, 1, 125, 0, 2));
  EXPECT_EQ(working.FailedReason(), "threw something back while it was working on the signal");
  EXPECT_FALSE(working.Process(&in.Pointers, &out.Pointers, 64, rate, 1, 125, 0, 2));
  EXPECT_EQ(TestCLAPProbe(working.Host().Instance())->ProcessCalls, 1);  // not asked again

  TEnginePluginCLAP idle;
  ASSERT_TRUE(idle.Open(TestCLAPPlugin("Kavo")));
  uint64_t now = 1;
  idle.Host().Tick = [&now] { return now; };
  TKavoStream state;
  state.SetString("gain=-1");
  idle.LoadState(state);
  idle.MainThreadIdle();
  now = 20;
  idle.MainThreadIdle();  // the timer throws
  EXPECT_EQ(idle.FailedReason(), "threw something back beside the signal");
  idle.Close();
  EXPECT_FALSE(idle.Opened);
}

TEST(EnginePluginCLAP, TheSlotSeesTheLatencyAndKeepsTheState) {
  RegisterCLAPPluginHost();
  TEnginePlugin slot;
  ASSERT_TRUE(slot.InitByIdent(TestCLAPPlugin("Kavo"), kavotest::TestCLAPEffectID));
  EXPECT_EQ(slot.ExternalFormat(), ExternalFormatCLAP);
  EXPECT_EQ(slot.ExternalIdent(), kavotest::TestCLAPEffectID);
  EXPECT_EQ(slot.Latency, 32 + ExternalPluginBlockFrames);
  auto* plugin = static_cast<TEnginePluginCLAP*>(slot.External.get());
  TKavoCLAPProbe* probe = TestCLAPProbe(plugin->Host().Instance());
  probe->ReportLatency(probe, 100);
  slot.MainThreadIdle();
  EXPECT_EQ(slot.Latency, 100 + ExternalPluginBlockFrames);

  slot.SetParameter(0, 0.625f);
  // The plug-in takes the value with the first block it processes.
  TCLAPBlock in(2, ExternalPluginBlockFrames), out(2, ExternalPluginBlockFrames, 0.0f);
  slot.Process(&in.Pointers, &out.Pointers, ExternalPluginBlockFrames, EngineCLAPHost::CLAPPluginInitializationSampleRate, 1, 125, 0, 2);
  TKavoStream blob;
  slot.SaveConfig(&blob);
  TEnginePlugin again;
  ASSERT_TRUE(again.InitByIdent(TestCLAPPlugin("Kavo"), slot.ExternalIdent()));
  EXPECT_FLOAT_EQ(again.GetParameter(0), 0.5f);
  blob.Seek(0);
  again.LoadConfig(&blob);
  EXPECT_FLOAT_EQ(again.GetParameter(0), 0.625f);
  TKavoStream second;
  again.SaveConfig(&second);
  EXPECT_EQ(second.GetString(), blob.GetString());
  RegisterExternalPluginHost(ExternalFormatCLAP, nullptr);
}

// Two plug-ins of one CLAP file in a song's graph are stored with their identity and state, and
// come back as the same plug-ins of the file after it moved to another plug-in folder.
TEST(EnginePluginCLAP, ASongsPluginsOfOneFileComeBackAsThemselves) {
  RegisterCLAPPluginHost();
  kavotest::TempDir first, second;
  std::filesystem::create_directories(first / "kavo");
  std::filesystem::copy_file(TestCLAPPlugin("Kavo"), first / "kavo" / "Kavo.clap");
  InitPluginScanner();
  PluginScanner->Scan("", "", first.Path().string());
  ASSERT_EQ(PluginScanner->Count, 1);

  TEngineModularManager graph;
  const char* ids[] = {kavotest::TestCLAPSynthID, kavotest::TestCLAPEffectID};
  for (const char* id : ids) {
    auto* op = new TEngineModularEffectOperator(nullptr);
    ASSERT_TRUE(op->Plugin->InitByIdent((first / "kavo" / "Kavo.clap").string(), id));
    graph.Add(op);
  }
  auto* effect = dynamic_cast<TEngineModularPluginOperator*>(graph.GetItem(4));
  ASSERT_NE(effect, nullptr);
  effect->Plugin->SetParameter(0, 0.8125f);
  TCLAPBlock in(2, ExternalPluginBlockFrames), out(2, ExternalPluginBlockFrames, 0.0f);
  effect->Plugin->Process(&in.Pointers, &out.Pointers, ExternalPluginBlockFrames, EngineCLAPHost::CLAPPluginInitializationSampleRate, 1, 125,
                          0, 2);
  kavotest::TPluginGraphStreams song(graph);

  std::filesystem::rename(first / "kavo", second / "kavo");
  PluginScanner->Scan("", "", second.Path().string());
  TEngineModularManager copy;
  ASSERT_TRUE(song.LoadInto(copy));
  for (int i = 0; i < 2; ++i) {
    auto* op = dynamic_cast<TEngineModularPluginOperator*>(copy.GetItem(3 + i));
    ASSERT_NE(op, nullptr) << ids[i];
    ASSERT_TRUE(op->Plugin->Active) << ids[i];
    EXPECT_EQ(op->Plugin->FileName, (second / "kavo" / "Kavo.clap").string());
    EXPECT_EQ(op->Plugin->ExternalIdent(), ids[i]);
    EXPECT_EQ(op->Plugin->ExternalClassIndex(), 1 - i);
  }
  EXPECT_FLOAT_EQ(dynamic_cast<TEngineModularPluginOperator*>(copy.GetItem(4))->Plugin->GetParameter(0), 0.8125f);
  DonePluginScanner();
  RegisterExternalPluginHost(ExternalFormatCLAP, nullptr);
}

// A plug-in without the state extension keeps its parameter values in the song: a value set on
// the parameter page reads back at once, before the plug-in has processed a block, is saved with
// the song, and comes back when the song loads again; the plug-in then works with it.
TEST(EnginePluginCLAP, APluginWithoutStateGetsItsValuesBackFromTheSong) {
  RegisterCLAPPluginHost();
  kavotest::TempDir dir;
  std::filesystem::create_directories(dir / "plugins");
  const std::filesystem::path plugin = dir / "plugins" / "NoState.clap";
  std::filesystem::copy_file(TestCLAPPlugin("NoState"), plugin);
  InitPluginScanner();
  PluginScanner->Scan("", "", (dir / "plugins").string());
  const std::filesystem::path file = dir / "song.qxt";
  {
    TEngineTrack song;
    song.New(ettQXT);
    auto* effect = new TEngineModularEffectOperator(&song);
    song.ModularManager->Add(effect);
    ASSERT_TRUE(effect->Plugin->InitByIdent(plugin.string(), kavotest::TestCLAPEffectID));
    EXPECT_FLOAT_EQ(effect->Plugin->GetParameter(0), 0.5f);  // a gain of 1 in 0..2
    effect->Plugin->SetParameter(0, 0.25f);
    EXPECT_FLOAT_EQ(effect->Plugin->GetParameter(0), 0.25f);
    ASSERT_TRUE(SaveFileReplacing(file.string(), [&](TKavoStream& s) { return song.SpeichereOldQXT(s); }));
  }
  TEngineTrack loaded;
  ASSERT_TRUE(loaded.LoadFromFile(file.string())) << loaded.LoadFailure;
  TEngineModularPluginOperator* effect = nullptr;
  for (int32_t i = 0; i < loaded.ModularManager->Count() && effect == nullptr; ++i)
    effect = dynamic_cast<TEngineModularPluginOperator*>(loaded.ModularManager->GetItem(i));
  ASSERT_NE(effect, nullptr);
  ASSERT_TRUE(effect->Plugin->Active);
  EXPECT_EQ(effect->Plugin->FileName, plugin.string());
  EXPECT_FLOAT_EQ(effect->Plugin->GetParameter(0), 0.25f);
  // Half the gain: the input at half its level, after the host's block.
  TCLAPBlock in(2, ExternalPluginBlockFrames, 0.5f), out(2, ExternalPluginBlockFrames, 0.0f);
  for (int32_t block = 0; block < 2; ++block)
    effect->Plugin->Process(&in.Pointers, &out.Pointers, ExternalPluginBlockFrames,
                            EngineCLAPHost::CLAPPluginInitializationSampleRate, 1, 125, 0, 2);
  EXPECT_FLOAT_EQ(out.Data[0][100], 0.5f * in.Data[0][100]);
  EXPECT_FLOAT_EQ(out.Data[1][100], 0.5f * in.Data[1][100]);
  EXPECT_FLOAT_EQ(effect->Plugin->GetParameter(0), 0.25f);
  DonePluginScanner();
  RegisterExternalPluginHost(ExternalFormatCLAP, nullptr);
}

TEST(EnginePluginCLAP, IdentificationChildListsEveryPluginOfTheFile) {
  kavotest::TempDir dir;
  const std::string result = (dir / "result.json").string();
  ASSERT_EQ(PluginScanChildMain({"kavotracker", "--scanplugin", TestCLAPPlugin("Kavo"), result}), 0);
  const std::vector<uint8_t> bytes = kavotest::ReadFileBytes(result);
  const std::unique_ptr<TTarnItem> root = TTarn::Parse(std::string(bytes.begin(), bytes.end()), 0);
  ASSERT_TRUE(root && root->ItemType() == TTarnItemType::Object_);
  const auto* plugins = static_cast<const TTarnItemArray*>(static_cast<TTarnItemObject*>(root.get())->GetProperty("plugins"));
  ASSERT_TRUE(plugins && plugins->ItemType() == TTarnItemType::Array_);
  ASSERT_EQ(plugins->Count(), 3);
  const char* ids[] = {kavotest::TestCLAPEffectID, kavotest::TestCLAPSynthID, kavotest::TestCLAPMIDISynthID};
  const int64_t kinds[] = {1, 2, 2};  // " Instrument " counts, trimmed and in any case
  for (int32_t i = 0; i < 3; ++i) {
    const auto* entry = static_cast<const TTarnItemObject*>(plugins->GetValue(i));
    EXPECT_EQ(TTarn::GetString(entry->GetProperty("ident"), ""), ids[i]);
    EXPECT_EQ(TTarn::GetInt64(entry->GetProperty("kind"), 0), kinds[i]);
    EXPECT_EQ(TTarn::GetInt64(entry->GetProperty("classindex"), -1), i);
  }
  EXPECT_EQ(TTarn::GetString(static_cast<const TTarnItemObject*>(plugins->GetValue(0))->GetProperty("vendor"), ""),
            "Kavo Test");
  // A hostile file yields an empty list.
  ASSERT_EQ(PluginScanChildMain({"kavotracker", "--scanplugin", TestCLAPPlugin("WrongVersion"), result}), 0);
  const std::vector<uint8_t> empty = kavotest::ReadFileBytes(result);
  EXPECT_EQ(std::string(empty.begin(), empty.end()).find("ident"), std::string::npos);
}

}  // namespace EnginePluginCLAPTestUnit
