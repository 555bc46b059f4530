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
#include "FakePluginWindows.h"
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
  // Frame 10, as late as the plug-in reports.
  EXPECT_FLOAT_EQ(out.Data[0][kavotest::TestCLAPEffectLatency + 10], 0.375f);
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
  // The mono sum of the two inputs, (0.25 + 0.5) / 2, x 1.0 in both channels, from the frame its
  // latency makes the first.
  for (int c = 0; c < 2; ++c)
    for (size_t f = 0; f < out.Data[static_cast<size_t>(c)].size(); ++f)
      ASSERT_FLOAT_EQ(out.Data[static_cast<size_t>(c)][f], f < size_t(kavotest::TestCLAPEffectLatency) ? 0.0f : 0.375f) << c;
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
  EXPECT_EQ(slot.Latency, kavotest::TestCLAPEffectLatency + ExternalPluginBlockFrames);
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

// A song of one effect operator that holds the CLAP effect of a copy of the test library Kind,
// in a plug-in folder the scanner lists; saved and loaded again as a song file.
class TCLAPEffectSong {
public:
  explicit TCLAPEffectSong(const std::string& Kind) {
    std::filesystem::create_directories(Dir / "plugins");
    Plugin = Dir / "plugins" / (Kind + ".clap");
    std::filesystem::copy_file(TestCLAPPlugin(Kind), Plugin);
    InitPluginScanner();
    PluginScanner->Scan("", "", (Dir / "plugins").string());
    Song.New(ettQXT);
    Effect = new TEngineModularEffectOperator(&Song);
    Song.ModularManager->Add(Effect);
    Opened = Effect->Plugin->InitByIdent(Plugin.string(), kavotest::TestCLAPEffectID);
  }
  ~TCLAPEffectSong() { DonePluginScanner(); }
  TCLAPEffectSong(const TCLAPEffectSong&) = delete;
  TCLAPEffectSong& operator=(const TCLAPEffectSong&) = delete;

  TKavoCLAPProbe* Probe() const {
    return TestCLAPProbe(static_cast<TEnginePluginCLAP*>(Effect->Plugin->External.get())->Host().Instance());
  }
  // The song saved and loaded again: the loaded song's plug-in operator, null when it failed.
  TEngineModularPluginOperator* SaveAndLoad() {
    const std::filesystem::path file = Dir / "song.qxt";
    if (!SaveFileReplacing(file.string(), [&](TKavoStream& s) { return Song.SpeichereOldQXT(s); })) return nullptr;
    if (!Loaded.LoadFromFile(file.string())) return nullptr;
    for (int32_t i = 0; i < Loaded.ModularManager->Count(); ++i)
      if (auto* effect = dynamic_cast<TEngineModularPluginOperator*>(Loaded.ModularManager->GetItem(i))) return effect;
    return nullptr;
  }
  // The gain the slot's plug-in applies: a constant input through two blocks (past the host's).
  static float GainHeard(TEnginePlugin& Slot) {
    TCLAPBlock in(2, ExternalPluginBlockFrames, 0.5f), out(2, ExternalPluginBlockFrames, 0.0f);
    for (int32_t block = 0; block < 2; ++block)
      Slot.Process(&in.Pointers, &out.Pointers, ExternalPluginBlockFrames, EngineCLAPHost::CLAPPluginInitializationSampleRate,
                   1, 125, 0, 2);
    EXPECT_FLOAT_EQ(out.Data[0][100] * in.Data[1][100], out.Data[1][100] * in.Data[0][100]) << "both sides alike";
    return out.Data[0][100] / in.Data[0][100];
  }

  kavotest::TempDir Dir;
  std::filesystem::path Plugin;
  TEngineTrack Song, Loaded;
  TEngineModularEffectOperator* Effect = nullptr;
  bool Opened = false;
};

// A plug-in without the state extension keeps its parameter values in the song: a value set on
// the parameter page reads back at once, before the plug-in has processed a block, is saved with
// the song, and comes back when the song loads again; the plug-in then works with it.
TEST(EnginePluginCLAP, APluginWithoutStateGetsItsValuesBackFromTheSong) {
  RegisterCLAPPluginHost();
  {
    TCLAPEffectSong song("NoState");
    ASSERT_TRUE(song.Opened);
    EXPECT_FLOAT_EQ(song.Effect->Plugin->GetParameter(0), 0.5f);  // a gain of 1 in 0..2
    song.Effect->Plugin->SetParameter(0, 0.25f);
    EXPECT_FLOAT_EQ(song.Effect->Plugin->GetParameter(0), 0.25f);
    TEngineModularPluginOperator* effect = song.SaveAndLoad();
    ASSERT_NE(effect, nullptr);
    ASSERT_TRUE(effect->Plugin->Active);
    EXPECT_EQ(effect->Plugin->FileName, song.Plugin.string());
    EXPECT_FLOAT_EQ(effect->Plugin->GetParameter(0), 0.25f);
    EXPECT_FLOAT_EQ(TCLAPEffectSong::GainHeard(*effect->Plugin), 0.5f);
    EXPECT_FLOAT_EQ(effect->Plugin->GetParameter(0), 0.25f);
  }
  RegisterExternalPluginHost(ExternalFormatCLAP, nullptr);
}

// A knob turned in the plug-in's own editor while nothing plays (no block comes, as when the
// device rests). An editor that asks for a flush (the CLAP standard's way) has its change taken in
// by the flush the slot runs on the plug-in's process thread, no block needed; one that asks
// nothing and hands its change over only with a block (as DPF's plug-ins do, Debian's ZamVerb
// among them) by the blocks of silence the slot gives a plug-in whose editor is open. Either way the parameter page reads
// the new value after the main loop's idle, the slot counts a change of the song, and a save,
// with or without an idle before it, keeps the value: the song loaded again reads it and the
// plug-in works with it. With and without the state extension.
TEST(EnginePluginCLAP, AValueSetInThePluginsOwnEditorWhileNothingPlaysIsSavedWithTheSong) {
  RegisterCLAPPluginHost();
  const kavotest::TFakePluginWindows windows;
  const struct {
    const char* Kind;
    bool AsksForFlush;  // else the editor's change waits for a block
    bool Idle;          // the main loop idles before the save
  } cases[] = {{"Kavo", true, true},     {"Kavo", true, false},     {"NoState", true, true},
               {"NoState", true, false}, {"Kavo", false, true},     {"Kavo", false, false},
               {"NoState", false, true}, {"NoState", false, false}};
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.Kind) + (test.AsksForFlush ? ", asks for a flush" : ", waits for a block") +
                 (test.Idle ? ", an idle before the save" : ", saved at once"));
    TCLAPEffectSong song(test.Kind);
    ASSERT_TRUE(song.Opened);
    TKavoCLAPProbe* probe = song.Probe();
    ASSERT_NE(probe, nullptr);
    if (!test.AsksForFlush) {
      ASSERT_TRUE(song.Effect->Plugin->OpenExternalEditor());
    }
    probe->EditorAsksForFlush = test.AsksForFlush;
    probe->EditorSetGain(probe, 1.5);  // 0.75 of 0..2
    if (test.Idle) {
      EXPECT_TRUE(song.Song.ModularManager->MainThreadIdle()) << "a change of the song";
      EXPECT_FLOAT_EQ(song.Effect->Plugin->GetParameter(0), 0.75f) << "the parameter page's figure";
      EXPECT_EQ(song.Effect->Plugin->GetParameterDisplay(0), "1.50 x");
      EXPECT_EQ(probe->Flushes, test.AsksForFlush ? 1 : 0);
    }
    TEngineModularPluginOperator* effect = song.SaveAndLoad();
    if (test.AsksForFlush) {
      EXPECT_EQ(probe->ProcessCalls, 0) << "nothing played";
    } else {
      EXPECT_GT(probe->ProcessCalls, 0) << "blocks of silence";
    }
    EXPECT_FLOAT_EQ(song.Effect->Plugin->GetParameter(0), 0.75f);
    if (!test.Idle) {
      EXPECT_GT(song.Effect->Plugin->TakeOwnChanges(), 0u);
    }
    ASSERT_NE(effect, nullptr);
    ASSERT_TRUE(effect->Plugin->Active);
    EXPECT_FLOAT_EQ(effect->Plugin->GetParameter(0), 0.75f);
    EXPECT_FLOAT_EQ(TCLAPEffectSong::GainHeard(*effect->Plugin), 1.5f);
    EXPECT_FLOAT_EQ(effect->Plugin->GetParameter(0), 0.75f);
  }
  RegisterExternalPluginHost(ExternalFormatCLAP, nullptr);
}

// A bar moved on the parameter page while nothing plays: the value waits in the host's queue for
// the plug-in's audio side, which takes it in with the flush the main loop's idle has run, so
// that the page's figure (the plug-in's own text), the plug-in itself (what its editor shows) and
// the save agree; the page shows the new figure at once, before the plug-in has it. The value the
// host set is no change the plug-in made.
TEST(EnginePluginCLAP, AValueSetOnTheParameterPageWhileNothingPlaysReachesThePluginAndTheSave) {
  RegisterCLAPPluginHost();
  for (const char* kind : {"Kavo", "NoState"}) {
    SCOPED_TRACE(kind);
    TCLAPEffectSong song(kind);
    ASSERT_TRUE(song.Opened);
    TKavoCLAPProbe* probe = song.Probe();
    ASSERT_NE(probe, nullptr);
    TEnginePlugin& slot = *song.Effect->Plugin;
    slot.SetParameter(0, 0.25f);  // a gain of 0.5
    EXPECT_EQ(slot.GetParameterDisplay(0), "0.50 x") << "at once";
    EXPECT_FALSE(song.Song.ModularManager->MainThreadIdle()) << "the host's change, not the plug-in's";
    EXPECT_EQ(probe->ParamEvents, 1);
    EXPECT_EQ(probe->LastParamValue, 0.5);
    EXPECT_EQ(probe->ProcessCalls, 0) << "nothing played";
    auto& host = static_cast<TEnginePluginCLAP*>(slot.External.get())->Host();
    EXPECT_EQ(host.GetParameter(10), 0.5) << "the plug-in's own value";
    EXPECT_EQ(slot.GetParameterDisplay(0), "0.50 x");
    TEngineModularPluginOperator* effect = song.SaveAndLoad();
    ASSERT_NE(effect, nullptr);
    ASSERT_TRUE(effect->Plugin->Active);
    EXPECT_FLOAT_EQ(effect->Plugin->GetParameter(0), 0.25f);
    EXPECT_FLOAT_EQ(TCLAPEffectSong::GainHeard(*effect->Plugin), 0.5f);
  }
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

// A render to a file sets the effect's render mode offline through the render extension, and back
// to real time after.
TEST(EnginePluginCLAP, ARenderIsOfflineForThePlugin) {
  TEnginePluginCLAP plugin;
  ASSERT_TRUE(plugin.Open(TestCLAPPlugin("Kavo")));
  const TKavoCLAPProbe* probe = TestCLAPProbe(plugin.Host().Instance());
  EXPECT_EQ(probe->RenderMode, CLAPRenderRealtime);
  plugin.SetOfflineRendering(true);
  EXPECT_EQ(probe->RenderMode, CLAPRenderOffline);
  plugin.SetOfflineRendering(false);
  EXPECT_EQ(probe->RenderMode, CLAPRenderRealtime);
}

}  // namespace EnginePluginCLAPTestUnit
