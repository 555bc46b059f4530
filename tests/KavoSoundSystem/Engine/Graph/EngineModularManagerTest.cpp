#include "Engine/Graph/EngineModularManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Playback/EngineChannel.h"
#include "Engine/EngineConstants.h"
#include "Engine/Plugins/EngineMIDIEvent.h"
#include "Engine/Devices/EngineMIDIOutput.h"
#include "Platform/MidiTransportMemory.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EnginePluginScanner.h"
#include "Engine/Plugins/EnginePluginVST2.h"
#include "Engine/Plugins/EngineQXP.h"
#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"
#include "TestVST2Plugins.h"
#include "EngineModularTestGraph.h"

// Own scope: the test executables compile their files in batches.
namespace engineModularManagerTestUnit {

namespace {

TEST_F(ModularGraph, FreshGraphIsFinalOutMasterAndWire) {
  TEngineModularManager graph;
  ASSERT_EQ(graph.Count(), 3);
  EXPECT_EQ(graph.GetItem(0), graph.FinalOut);
  EXPECT_EQ(graph.GetItem(1), graph.Master);
  auto* node = dynamic_cast<TEngineModularConnectionOperator*>(graph.GetItem(2));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetInConnectionOperator(), graph.Master);
  EXPECT_EQ(node->GetOutConnectionOperator(), graph.FinalOut);
  ASSERT_EQ(graph.Master->Outputs.Count(), 1);
  EXPECT_EQ(graph.Master->Outputs.GetItem(0)->Operator, graph.FinalOut);
  EXPECT_EQ(graph.Master->Outputs.GetItem(0)->Node, node);
  ASSERT_EQ(graph.FinalOut->Inputs.Count(), 1);
  EXPECT_EQ(graph.FinalOut->Inputs.GetItem(0)->Operator, graph.Master);
  EXPECT_FLOAT_EQ(graph.FinalOut->X, -120.0f);
  EXPECT_FLOAT_EQ(graph.FinalOut->Y, -16.0f);
  EXPECT_FLOAT_EQ(graph.Master->X, 24.0f);

  // The master's channel mix reaches the output unchanged.
  graph.MixChannels = [&](PChannelBuffers target, TEngineClickRemoval*, int32_t samples) {
    for (int32_t i = 0; i < samples; ++i) (*target)[1][i] += 0.25f * static_cast<float>(i);
  };
  EXPECT_TRUE(graph.Process(16));
  for (int32_t i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(graph.FinalOut->Buffers.Channel(1)[i], 0.25f * i);
}

TEST_F(ModularGraph, TwoSourcesIntoOneInputSumFirstCopied) {
  // The caller resets the pass, so stale audio in the target shows whether the first input copies.
  TEngineModularManager graph(nullptr, true);
  graph.SetBufferSize(32, 2);
  InstallVoiceHook(graph, false);
  Cut(graph, graph.Master, graph.FinalOut);
  auto* a = AddVoice(graph, 2);
  auto* b = AddVoice(graph, 4);
  ASSERT_TRUE(a->AddConnection(graph.FinalOut));
  ASSERT_TRUE(b->AddConnection(graph.FinalOut));
  graph.ResetTick();
  for (int32_t c = 0; c < 2; ++c) std::fill_n(graph.FinalOut->Buffers.Channel(c), 32, 99.0f);
  for (int32_t c = 0; c < 2; ++c) {
    std::fill_n(a->Buffers.Channel(c), 32, 0.0f);
    std::fill_n(b->Buffers.Channel(c), 32, 0.0f);
  }
  EXPECT_TRUE(graph.Process(32));
  for (int32_t i = 0; i < 32; ++i) EXPECT_FLOAT_EQ(graph.FinalOut->Buffers.Channel(0)[i], 3.0f + 5.0f);
  // A second pull in the same pass does nothing.
  EXPECT_FALSE(graph.FinalOut->Process(32));
}

TEST_F(ModularGraph, ActiveModesTable) {
  struct Row {
    int32_t Mode;
    float Output;  // at the final output, from voice 0 (value 1) through the amplifier
    int32_t VoiceCalls;  // the source still works once per pass
    int32_t MIDIAtFinalOut;  // the amplifier's MIDI passed on
    int32_t MIDILeftInAmplifier;
  };
  const Row rows[] = {
      {1, 0.5f, 1, 1, 0},  // on: audio with gain, MIDI passed on
      {2, 0.0f, 1, 0, 0},  // muted: pulls and works, output silent, MIDI dropped
      {0, 0.0f, 1, 0, 1},  // off: no pull (the pass still runs the source), MIDI waits
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Mode);
    TEngineModularManager graph;
    graph.SetBufferSize(8, 2);
    ClearVoiceCalls();
    InstallVoiceHook(graph, false);
    Cut(graph, graph.Master, graph.FinalOut);
    auto* voice = AddVoice(graph, 0);
    auto* amp = new TEngineModularAmpiferOperator(nullptr);
    amp->Gain = 0.5f;
    graph.Add(amp);
    ASSERT_TRUE(voice->AddConnection(amp));
    ASSERT_TRUE(amp->AddConnection(graph.FinalOut));
    amp->ActiveMode = row.Mode;
    amp->MIDIManager.Events.AddEvent(3, 0x90, 60, 100);
    graph.Process(8);
    EXPECT_FLOAT_EQ(graph.FinalOut->Buffers.Channel(0)[7], row.Output);
    EXPECT_EQ(VoiceCalls[0].load(), row.VoiceCalls);
    EXPECT_EQ(graph.FinalOut->MIDIManager.Events.Count(), row.MIDIAtFinalOut);
    EXPECT_EQ(amp->MIDIManager.Events.Count(), row.MIDILeftInAmplifier);
  }
}

// An operator that reaches no output still works once per pass; an unloaded plug-in passes its
// input through.
TEST_F(ModularGraph, UnreachedOperatorsAndUnloadedPlugins) {
  TEngineModularManager graph;
  graph.SetBufferSize(8, 2);
  ClearVoiceCalls();
  InstallVoiceHook(graph, false);
  AddVoice(graph, 3);  // connected to nothing
  auto* voice = AddVoice(graph, 1);
  auto* empty = new TEngineModularEffectOperator(nullptr);
  graph.Add(empty);
  voice->AddConnection(empty);
  empty->AddConnection(graph.Master);
  for (int pass = 0; pass < 3; ++pass) graph.Process(8);
  EXPECT_EQ(VoiceCalls[3].load(), 3);
  EXPECT_EQ(VoiceCalls[1].load(), 3);
  EXPECT_FLOAT_EQ(graph.FinalOut->Buffers.Channel(1)[5], 2.0f) << "voice 1 through the empty slot";
}

TEST_F(ModularGraph, AmplifierGains) {
  const std::pair<float, float> rows[] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {0.5f, 0.5f}, {-2.0f, -2.0f}};
  for (const auto& [gain, expected] : rows) {
    TEngineModularManager graph;
    graph.SetBufferSize(4, 1);
    InstallVoiceHook(graph, false);
    Cut(graph, graph.Master, graph.FinalOut);
    auto* voice = AddVoice(graph, 0);
    auto* amp = new TEngineModularAmpiferOperator(nullptr);
    amp->Gain = gain;
    graph.Add(amp);
    voice->AddConnection(amp);
    amp->AddConnection(graph.FinalOut);
    graph.Process(4);
    EXPECT_FLOAT_EQ(graph.FinalOut->Buffers.Channel(0)[3], expected) << gain;
  }
}

TEST_F(ModularGraph, ConnectionRules) {
  TEngineModularManager graph;
  auto* a = new TEngineModularAmpiferOperator(nullptr);
  auto* b = new TEngineModularAmpiferOperator(nullptr);
  auto* c = new TEngineModularAmpiferOperator(nullptr);
  graph.Add(a);
  graph.Add(b);
  graph.Add(c);
  auto* channel = AddVoice(graph, 0);
  EXPECT_TRUE(a->AddConnection(b));
  EXPECT_FALSE(b->IsConnectionPossible(a)) << "a link already exists";
  EXPECT_TRUE(b->AddConnection(c));
  EXPECT_FALSE(c->IsConnectionPossible(a)) << "cycle";
  EXPECT_FALSE(a->IsConnectionPossible(a));
  EXPECT_FALSE(graph.FinalOut->IsConnectionPossible(a)) << "the final output feeds nothing";
  EXPECT_FALSE(a->IsConnectionPossible(channel)) << "channels are sources only";
  EXPECT_FALSE(a->IsConnectionPossible(nullptr));
  EXPECT_TRUE(c->IsConnectionPossible(graph.FinalOut));

  // Removing a's wire node to b cuts exactly that link; removing b removes its wire nodes.
  const int32_t before = graph.Count();
  Cut(graph, a, b);
  EXPECT_EQ(graph.Count(), before - 1);
  EXPECT_EQ(a->Outputs.IndexOfOperator(b), -1);
  EXPECT_EQ(b->Inputs.IndexOfOperator(a), -1);
  EXPECT_EQ(graph.RemoveClass(b), 4);
  EXPECT_EQ(graph.Count(), before - 3);
  EXPECT_EQ(c->Inputs.Count(), 0);
}

TEST_F(ModularGraph, PluginNumbersAreLowestFree) {
  TEngineModularManager graph;
  std::vector<TEngineModularPluginOperator*> ops;
  for (int i = 0; i < 3; ++i) {
    ops.push_back(new TEngineModularInternalEffectOperator(nullptr));
    graph.Add(ops.back());
  }
  EXPECT_EQ(ops[0]->PluginNumber, 0);
  EXPECT_EQ(ops[1]->PluginNumber, 1);
  EXPECT_EQ(ops[2]->PluginNumber, 2);
  EXPECT_EQ(ops[2]->Plugin->PluginNumber, 2);
  graph.RemoveClass(ops[1]);
  auto* next = new TEngineModularMIDIOutDeviceOperator(nullptr);
  graph.Add(next);
  EXPECT_EQ(next->PluginNumber, 1);
  EXPECT_EQ(graph.FindPluginOperator(1), next);
  EXPECT_EQ(graph.FindPluginNumber(ops[2]->Plugin.get()), 2);
}

TEST_F(ModularGraph, InsertAndCapacity) {
  TEngineModularManagerOperatorList list(nullptr);
  std::vector<TEngineModularOperator*> ops;
  for (int i = 0; i < 4; ++i) ops.push_back(new TEngineModularOperator(nullptr));
  list.Add(ops[0]);
  list.Add(ops[1]);
  list.Add(ops[2]);
  list.Insert(1, ops[3]);
  EXPECT_EQ(list.GetItem(1), ops[3]);
  EXPECT_EQ(list.GetItem(2), ops[1]);
  EXPECT_EQ(list.Capacity(), 1024);

  TEngineModularOperatorConnectionList connections(true);
  for (int i = 0; i < 1023; ++i) connections.AddConnection(nullptr, nullptr);
  EXPECT_EQ(connections.Capacity(), 1024);
  connections.AddConnection(nullptr, nullptr);
  EXPECT_EQ(connections.Capacity(), 2048);
  connections.Clear();
  EXPECT_EQ(connections.Capacity(), 1024);
}

TEST_F(ModularGraph, DelayRingsRoundToPowersOfTwo) {
  TEngineModularOperator op(nullptr);
  op.SetOutputDelayBufferSize(1000, 2);
  EXPECT_EQ(op.OutputDelay.Size, 1024);
  EXPECT_EQ(op.OutputDelay.Mask, 1023);
  op.SetOutputDelayBufferSize(0, 2);
  EXPECT_EQ(op.OutputDelay.Mask, 0);
  op.SetBufferSize(8, 2);
  op.Buffers.Channel(0)[3] = 7.0f;
  op.SetBufferSize(8, 2);
  EXPECT_FLOAT_EQ(op.Buffers.Channel(0)[3], 7.0f) << "same size keeps the contents";
  op.SetBufferSize(16, 2);
  EXPECT_FLOAT_EQ(op.Buffers.Channel(0)[3], 0.0f);
}

// Channel C feeds plug-in P (latency 100 in a slot of 512-frame blocks: 612), P feeds the master
// M, channel D feeds M, M feeds F.
TEST_F(ModularGraph, LatencyWorkedExample) {
  EngineConstants::DoPDC = true;
  TEngineModularManager graph;
  graph.SetBufferSize(64, 2);
  auto* c = AddVoice(graph, 0);
  auto* p = AddDelayPlugin(graph);
  auto* d = AddVoice(graph, 1);
  TEngineModularOperator* m = graph.Master;
  TEngineModularOperator* f = graph.FinalOut;
  ASSERT_TRUE(c->AddConnection(p));
  ASSERT_TRUE(p->AddConnection(m));
  ASSERT_TRUE(d->AddConnection(m));
  graph.Restructure();
  struct Row {
    TEngineModularOperator* Op;
    int64_t Input, Output;
  };
  const int64_t l = DelaySlotLatency;
  const Row rows[] = {{c, 0, 0}, {p, 0, l}, {m, l, l}, {d, l, l}, {f, l, l}};
  for (const Row& row : rows) {
    EXPECT_EQ(row.Op->InputLatency, row.Input);
    EXPECT_EQ(row.Op->OutputLatency, row.Output);
  }
  EXPECT_EQ(graph.MaxLatency, l);
  EXPECT_EQ(graph.MixerLatency, l);
  EXPECT_EQ(d->OutputDelay.Size, 1024) << "D's audio waits 612 samples in its output ring";
  EXPECT_EQ(c->OutputDelay.Size, 0) << "C is not delayed and holds no ring";
  EXPECT_EQ(f->InputDelay.Size, 0);

  // The impulse of both voices at sample 10 arrives together at 622.
  InstallVoiceHook(graph, true);
  const std::vector<float> out = Render(graph, 11, 64);
  for (size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], i == 10 + l ? 3.0f : 0.0f) << i;
}

// Compensation off: the block the host collects in front of an external plug-in is still made up
// on the other paths, the plug-in's own latency is not. Without an external plug-in nothing is
// delayed and the output is the plain sum.
TEST_F(ModularGraph, LatencyOffCompensatesOnlyTheHostsBlockDelay) {
  TEngineModularManager graph;
  const auto [c, p, d] = AddLatentAndDryPaths(graph);
  const std::vector<float> out = Render(graph, 11, 64);
  EXPECT_EQ(graph.MaxLatency, ExternalPluginBlockFrames);
  EXPECT_EQ(graph.MixerLatency, ExternalPluginBlockFrames);
  EXPECT_EQ(c->OutputDelay.Size, 0);
  EXPECT_EQ(p->Latency, ExternalPluginBlockFrames);
  EXPECT_EQ(d->OutputDelay.Size, 1024) << "a ring longer than the 512 samples D's audio waits";
  for (size_t i = 0; i < out.size(); ++i) {
    // The dry voice waits for the block, the plug-in's voice comes its own 100 samples later.
    const float expected = i == 10 + ExternalPluginBlockFrames ? 2.0f : i == 10 + DelaySlotLatency ? 1.0f : 0.0f;
    EXPECT_FLOAT_EQ(out[i], expected) << i;
  }

  TEngineModularManager plain;
  plain.SetBufferSize(64, 1);
  auto* e = AddVoice(plain, 0);
  auto* f = AddVoice(plain, 1);
  e->AddConnection(plain.Master);
  f->AddConnection(plain.Master);
  InstallVoiceHook(plain, true);
  const std::vector<float> sum = Render(plain, 11, 64);
  EXPECT_EQ(plain.MaxLatency, 0);
  EXPECT_EQ(plain.MixerLatency, 0);
  for (size_t i = 0; i < sum.size(); ++i) EXPECT_FLOAT_EQ(sum[i], i == 10 ? 3.0f : 0.0f) << i;
}

// A render to a file makes up the plug-in's own latency whatever live playback does, as a bounce
// does; the graph restructures when the render starts or ends, or the setting changes, between
// two passes of the same graph. The impulse of the dry voice and the plug-in's voice then meet.
TEST_F(ModularGraph, ARenderToAFileAlwaysMakesUpThePluginsLatency) {
  TEngineModularManager graph;
  AddLatentAndDryPaths(graph);
  const struct {
    bool Live, Offline;
    int64_t Made;  // the delay made up on the dry path
  } rows[] = {{false, false, ExternalPluginBlockFrames}, {false, true, DelaySlotLatency},
              {true, false, DelaySlotLatency},           {false, false, ExternalPluginBlockFrames},
              {true, true, DelaySlotLatency}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "live " << row.Live << ", offline " << row.Offline);
    // Settled as the row before left it; only the switches change before the passes.
    graph.Reset();
    graph.Restructure();
    EngineConstants::DoPDC = row.Live;
    graph.Offline = row.Offline;
    const std::vector<float> out = Render(graph, 14, 64);
    EXPECT_EQ(graph.MixerLatency, row.Made);
    for (size_t i = 0; i < out.size(); ++i) {
      const float expected = row.Made == DelaySlotLatency ? (i == 10 + DelaySlotLatency ? 3.0f : 0.0f)
                                                          : (i == 10 + ExternalPluginBlockFrames ? 2.0f
                                                             : i == 10 + DelaySlotLatency        ? 1.0f
                                                                                                 : 0.0f);
      EXPECT_FLOAT_EQ(out[i], expected) << i;
    }
  }
}

// A source that feeds the latent plug-in and, directly, the master: the direct path waits in the
// master's input ring for 612 samples while blocks of 64 pass.
TEST_F(ModularGraph, ImpulseThroughLatentPluginAlignsWithDryPath) {
  EngineConstants::DoPDC = true;
  TEngineModularManager graph;
  graph.SetBufferSize(64, 2);
  auto* c = AddVoice(graph, 0);
  auto* p = AddDelayPlugin(graph);
  ASSERT_TRUE(c->AddConnection(p));
  ASSERT_TRUE(p->AddConnection(graph.Master));
  ASSERT_TRUE(c->AddConnection(graph.Master));
  InstallVoiceHook(graph, true);
  const std::vector<float> out = Render(graph, 12, 64);
  EXPECT_EQ(graph.Master->InputLatency - c->OutputLatency, DelaySlotLatency);
  for (size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], i == 10 + DelaySlotLatency ? 2.0f : 0.0f) << i;
}

TEST_F(ModularGraph, ManualLatency) {
  EngineConstants::DoPDC = true;
  const std::pair<int64_t, int64_t> rows[] = {{int64_t{1000} << 32, 44100}, {-5, 0}, {int64_t{10} << 32, 441}};
  for (const auto& [manual, expected] : rows) {
    TEngineModularManager graph;
    graph.Master->HasManualLatency = true;
    graph.Master->ManualLatency = manual;
    graph.Restructure();
    EXPECT_EQ(graph.Master->Latency, expected);
  }
  // Latencies beyond what is compensated (here 60 s) leave the graph uncompensated, without rings.
  TEngineModularManager graph;
  graph.Master->HasManualLatency = true;
  graph.Master->ManualLatency = int64_t{60000} << 32;
  auto* voice = AddVoice(graph, 0);
  voice->AddConnection(graph.FinalOut);
  graph.Restructure();
  EXPECT_EQ(graph.MaxLatency, 0);
  EXPECT_EQ(graph.Master->Latency, 0);
  EXPECT_EQ(voice->OutputDelay.Size, 0);
}

// --- Stream ---------------------------------------------------------------------------------------

std::vector<uint8_t> GraphStreamBytes(TKavoStream& s) { return std::vector<uint8_t>(s.Data(), s.Data() + s.Size()); }

// The scanner's list: these plug-in files, each with its identity.
void ListPlugins(const std::vector<std::pair<std::string, std::string>>& Files) {
  InitPluginScanner();
  PluginScanner->Items.resize(Files.size());
  PluginScanner->Count = static_cast<int32_t>(Files.size());
  for (size_t i = 0; i < Files.size(); ++i) {
    PluginScanner->Items[i].Path = Files[i].first;
    PluginScanner->Items[i].Ident = Files[i].second;
  }
}

std::vector<uint8_t> SaveBytes(TEngineModularManager& graph) {
  TKavoStream s;
  graph.Save(s);
  return GraphStreamBytes(s);
}

bool LoadGraphBytes(TEngineModularManager& graph, const std::vector<uint8_t>& bytes) {
  TKavoStream s;
  if (!bytes.empty()) s.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  return graph.Load(s);
}

// Little-endian record writer for crafted streams.
struct Record {
  std::vector<uint8_t> Data;
  Record& U8(uint8_t v) {
    Data.push_back(v);
    return *this;
  }
  Record& I32(int32_t v) {
    for (int i = 0; i < 4; ++i) Data.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return *this;
  }
  Record& F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return I32(static_cast<int32_t>(bits));
  }
  // Kind, box, mode, inputs, outputs.
  static Record Op(uint8_t kind, std::vector<int32_t> in, std::vector<int32_t> out) {
    Record r;
    r.U8(kind).F32(0).F32(0).F32(96).F32(32).I32(1).I32(static_cast<int32_t>(in.size())).I32(
        static_cast<int32_t>(out.size()));
    for (int32_t v : in) r.I32(v);
    for (int32_t v : out) r.I32(v);
    return r;
  }
};

std::vector<uint8_t> Stream(const std::vector<Record>& records) {
  std::vector<uint8_t> out;
  for (const Record& r : records) {
    Record size;
    size.I32(static_cast<int32_t>(r.Data.size()));
    out.insert(out.end(), size.Data.begin(), size.Data.end());
    out.insert(out.end(), r.Data.begin(), r.Data.end());
  }
  return out;
}

TEST_F(ModularGraph, DefaultGraphStream) {
  TEngineModularManager graph;
  const std::vector<uint8_t> saved = SaveBytes(graph);
  Record finalOut;
  finalOut.U8(2).F32(-120).F32(-16).F32(96).F32(32).I32(1).I32(1).I32(0).I32(1);
  Record master;
  master.U8(3).F32(24).F32(-16).F32(96).F32(32).I32(1).I32(0).I32(1).I32(0);
  Record wire;
  wire.U8(1).F32(0).F32(0).F32(96).F32(32).I32(1).I32(1).I32(1).I32(1).I32(0);
  EXPECT_EQ(saved, Stream({finalOut, master, wire}));

  TEngineModularManager copy;
  ASSERT_TRUE(LoadGraphBytes(copy, saved));
  EXPECT_EQ(SaveBytes(copy), saved);
  auto* node = dynamic_cast<TEngineModularConnectionOperator*>(copy.GetItem(2));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(copy.Master->Outputs.GetItem(0)->Node, node);
  EXPECT_EQ(copy.FinalOut->Inputs.GetItem(0)->Node, node);
}

TEST_F(ModularGraph, InternalPluginGraphRoundTripsByteForByte) {
  ASSERT_NE(InternalQXPList, nullptr);
  ASSERT_GT(InternalQXPList->Count(), 0);
  auto* unit = static_cast<TEngineQXPListItem*>(InternalQXPList->GetItem(0));
  TEngineModularManager graph;
  auto* op = new TEngineModularInternalEffectOperator(nullptr);
  ASSERT_TRUE(op->Plugin->InitInternal(unit->CreateInstance));
  graph.Add(op);
  op->PluginNumber = 7;  // as the plug-in settings dialog may set it
  op->ShowNumber = true;
  auto* amp = new TEngineModularAmpiferOperator(nullptr);
  amp->Gain = 0.75f;
  amp->ActiveMode = 2;
  graph.Add(amp);
  Cut(graph, graph.Master, graph.FinalOut);
  graph.Master->AddConnection(op);
  op->AddConnection(amp);
  amp->AddConnection(graph.FinalOut);

  const std::vector<uint8_t> saved = SaveBytes(graph);
  TEngineModularManager copy;
  ASSERT_TRUE(LoadGraphBytes(copy, saved));
  EXPECT_EQ(SaveBytes(copy), saved);
  auto* loaded = dynamic_cast<TEngineModularInternalEffectOperator*>(copy.FindPluginOperator(7));
  ASSERT_NE(loaded, nullptr) << "the stored plug-in number is kept";
  EXPECT_TRUE(loaded->Plugin->Active);
  EXPECT_EQ(loaded->Identity.Code, unit->Code);
}

TEST_F(ModularGraph, UnopenablePluginKeepsItsConfiguration) {
  TEngineModularManager graph;
  auto* op = new TEngineModularEffectOperator(nullptr);
  op->Identity.FileName = "Missing.vst3";
  const uint8_t blob[] = {3, 3, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0, 0, 0x80, 0x3F, 1};
  TKavoStream config;
  config.Write(blob, sizeof blob);
  config.Seek(0);
  op->Plugin->LoadConfig(&config);
  graph.Add(op);
  const std::vector<uint8_t> saved = SaveBytes(graph);
  TEngineModularManager copy;
  ASSERT_TRUE(LoadGraphBytes(copy, saved));
  EXPECT_TRUE(DelayProbe.OpenedPaths.empty());
  auto* loaded = dynamic_cast<TEngineModularEffectOperator*>(copy.GetItem(3));
  ASSERT_NE(loaded, nullptr);
  EXPECT_FALSE(loaded->Plugin->Active);
  EXPECT_EQ(SaveBytes(copy), saved);
  TKavoStream again;
  loaded->Plugin->SaveConfig(&again);
  EXPECT_EQ(GraphStreamBytes(again), std::vector<uint8_t>(blob, blob + sizeof blob));
}

// Plug-in paths from a song: nothing outside the scanner's folders is opened; a file the scanner
// found is opened from where the scanner found it.
TEST_F(ModularGraph, SongNamesPluginScannerChoosesFile) {
  const std::string names[] = {"/tmp/evil.vst3", "../../evil.vst3", "evil.vst3"};
  for (const std::string& name : names) {
    TEngineModularManager graph;
    auto* op = new TEngineModularEffectOperator(nullptr);
    op->Identity.FileName = name;
    graph.Add(op);
    const std::vector<uint8_t> saved = SaveBytes(graph);
    TEngineModularManager copy;
    ASSERT_TRUE(LoadGraphBytes(copy, saved));
    EXPECT_TRUE(DelayProbe.OpenedPaths.empty()) << name;
  }
  InitPluginScanner();
  PluginScanner->Items.resize(1);
  PluginScanner->Count = 1;
  PluginScanner->Items[0].Path = "/usr/lib/vst3/evil.vst3";
  PluginScanner->Items[0].Root = "/usr/lib";
  PluginScanner->Items[0].Format = 1;
  TEngineModularManager graph;
  auto* op = new TEngineModularEffectOperator(nullptr);
  op->Identity.FileName = "evil.vst3";
  graph.Add(op);
  TEngineModularManager copy;
  ASSERT_TRUE(LoadGraphBytes(copy, SaveBytes(graph)));
  ASSERT_EQ(DelayProbe.OpenedPaths.size(), 1u);
  EXPECT_EQ(DelayProbe.OpenedPaths[0], "/usr/lib/vst3/evil.vst3");
  EXPECT_EQ(dynamic_cast<TEngineModularPluginOperator*>(copy.GetItem(3))->Identity.SubPath, "vst3/evil.vst3");
}

// EMPI ahead of the graph: the loader opens the plug-in by its stored identity; a later MPID block
// leaves the opened plug-in alone.
TEST_F(ModularGraph, StoredIdentityOpensPluginOnce) {
  ListPlugins({{"/usr/lib/vst3/First.vst3", "other"}, {"/usr/lib/vst3/Delay.vst3", "delay-7"}});
  TEngineModularManager graph;
  auto* op = new TEngineModularEffectOperator(nullptr);
  op->Identity.Format = 2;
  op->Identity.Ident = "delay-7";
  op->Identity.FileName = "Renamed.vst3";
  graph.Add(op);
  TKavoStream empi, modu, mpid;
  graph.SaveEMPI(empi);
  graph.Save(modu);
  graph.SaveMPID(mpid);

  TEngineModularManager copy;
  copy.ClearPendingPluginIdentities();
  copy.LoadEMPI(empi, false);
  ASSERT_TRUE(copy.Load(modu));
  ASSERT_EQ(DelayProbe.OpenedPaths, std::vector<std::string>{"/usr/lib/vst3/Delay.vst3"});
  copy.LoadMPID(mpid);
  EXPECT_EQ(DelayProbe.OpenedPaths.size(), 1u) << "not opened again";
  auto* loaded = dynamic_cast<TEngineModularPluginOperator*>(copy.GetItem(3));
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->Plugin->Active);
  EXPECT_EQ(loaded->Identity.Ident, "delay-7");
  EXPECT_EQ(loaded->Identity.FileName, "Delay.vst3");

  // Applied after the graph (an older file order), the identity re-opens the same class.
  TEngineModularManager late;
  ASSERT_TRUE(late.Load(modu));
  EXPECT_EQ(DelayProbe.OpenedPaths.size(), 1u) << "the file name alone is not in the scanner's list";
  late.LoadEMPI(empi, true);
  EXPECT_EQ(DelayProbe.OpenedPaths.size(), 2u);
  EXPECT_TRUE(dynamic_cast<TEngineModularPluginOperator*>(late.GetItem(3))->Plugin->Active);
}

// A plug-in that crashed the program is held off while its song loads from the recovery file
// ("Load, plugin off"); the song saved then keeps it off: loaded again, as the native format loads
// a graph (EMPI, the stream, then MPID), it is neither opened nor looked up, says why, keeps
// its settings and passes its sound through. Switched on (the modular editor's Active mode On) it
// opens with them, and the song saved then opens it as any other. A record without the mark (every
// file written before) loads as it always did.
TEST_F(ModularGraph, APluginKeptOffSinceItCrashedStaysOffInTheSongUntilSwitchedOn) {
  ListPlugins({{"/usr/lib/vst3/Delay.vst3", "delay-7"}});
  const uint8_t blob[] = {3, 0, 0, 0, 0, 0, 0, 0x40, 0x3F, 1};  // a dry share of 0.75, on
  const auto streams = [](TEngineModularManager& Graph) {
    std::vector<std::vector<uint8_t>> bytes;
    TKavoStream graph, mpid, empi;
    Graph.Save(graph);
    Graph.SaveMPID(mpid);
    Graph.SaveEMPI(empi);
    for (TKavoStream* s : {&graph, &mpid, &empi}) bytes.push_back(GraphStreamBytes(*s));
    return bytes;
  };
  const auto load = [](TEngineModularManager& Graph, const std::vector<std::vector<uint8_t>>& Bytes) {
    TKavoStream graph, mpid, empi;
    graph.Write(Bytes[0].data(), static_cast<int32_t>(Bytes[0].size()));
    mpid.Write(Bytes[1].data(), static_cast<int32_t>(Bytes[1].size()));
    empi.Write(Bytes[2].data(), static_cast<int32_t>(Bytes[2].size()));
    Graph.ClearPendingPluginIdentities();
    Graph.LoadEMPI(empi, false);
    const bool loaded = Graph.Load(graph);
    Graph.LoadMPID(mpid);
    return loaded;
  };
  const auto plugin = [](TEngineModularManager& Graph) { return dynamic_cast<TEngineModularPluginOperator*>(Graph.GetItem(3)); };

  TEngineModularManager song;
  auto* op = new TEngineModularEffectOperator(nullptr);
  ASSERT_TRUE(op->Plugin->InitByIdent("/usr/lib/vst3/Delay.vst3", "delay-7"));
  TKavoStream config;
  config.Write(blob, sizeof blob);
  config.Seek(0);
  op->Plugin->LoadConfig(&config);
  song.Add(op);
  op->RememberPluginIdentity();
  const std::vector<std::vector<uint8_t>> saved = streams(song);
  const size_t opened = DelayProbe.OpenedPaths.size();

  // The recovered song, its plug-in held off.
  HoldPluginOff("/usr/lib/vst3/Delay.vst3", "delay-7");
  TEngineModularManager recovered;
  ASSERT_TRUE(load(recovered, saved));
  ReleaseHeldPlugins();
  ASSERT_NE(plugin(recovered), nullptr);
  EXPECT_FALSE(plugin(recovered)->Plugin->Active);
  EXPECT_EQ(plugin(recovered)->Plugin->OpenFailure, PluginHeldOffReason);
  const std::vector<std::vector<uint8_t>> keptOff = streams(recovered);
  ASSERT_EQ(keptOff[0].size(), saved[0].size() + 1) << "one byte more: the mark";
  EXPECT_EQ(keptOff[0].back(), 1);

  // Loaded again: kept off, said so, its settings kept, its sound passed through.
  TEngineModularManager reopened;
  ASSERT_TRUE(load(reopened, keptOff));
  EXPECT_EQ(DelayProbe.OpenedPaths.size(), opened) << "not opened";
  TEngineModularPluginOperator* kept = plugin(reopened);
  ASSERT_NE(kept, nullptr);
  EXPECT_FALSE(kept->Plugin->Active);
  EXPECT_TRUE(kept->Plugin->HeldOff);
  const auto missing = reopened.MissingPlugins();
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].Report(), "Plugin \"Delay\" not loaded: " + std::string(PluginKeptOffReason));
  TKavoStream keptConfig, songConfig;
  kept->Plugin->SaveConfig(&keptConfig);
  op->Plugin->SaveConfig(&songConfig);
  EXPECT_EQ(GraphStreamBytes(keptConfig), GraphStreamBytes(songConfig));
  EXPECT_EQ(streams(reopened), keptOff);

  // Switched on: opened with its settings; saved so, it opens as any plug-in.
  ASSERT_TRUE(reopened.SwitchOnKeptPlugin(*kept));
  EXPECT_EQ(DelayProbe.OpenedPaths.size(), opened + 1);
  EXPECT_TRUE(kept->Plugin->Active);
  EXPECT_FALSE(kept->Plugin->HeldOff);
  EXPECT_TRUE(reopened.MissingPlugins().empty());
  const std::vector<std::vector<uint8_t>> switchedOn = streams(reopened);
  EXPECT_EQ(switchedOn[0], saved[0]);
  TEngineModularManager later;
  ASSERT_TRUE(load(later, switchedOn));
  EXPECT_TRUE(plugin(later)->Plugin->Active);
}

TEST_F(ModularGraph, DamagedStreams) {
  struct Row {
    const char* Name;
    std::vector<uint8_t> Bytes;
    bool Accepted;
    int32_t Count;
  };
  Record huge;
  huge.U8(7).F32(0).F32(0).F32(96).F32(32).I32(1).I32(0x7FFFFFFF).I32(0x7FFFFFFF).I32(0);
  std::vector<uint8_t> truncated = Stream({Record::Op(2, {1}, {}), Record::Op(3, {}, {0})});
  truncated.resize(truncated.size() - 3);
  std::vector<uint8_t> lyingSize = Stream({Record::Op(2, {}, {}), Record::Op(3, {}, {})});
  lyingSize[0] = 0xFF;
  lyingSize[3] = 0x7F;
  const Row rows[] = {
      {"empty", {}, false, 3},
      {"no final out", Stream({Record::Op(3, {}, {})}), false, 3},
      {"no master", Stream({Record::Op(2, {}, {})}), false, 3},
      {"huge counts", Stream({Record::Op(2, {}, {}), Record::Op(3, {}, {}), huge}), true, 3},
      {"index 99", Stream({Record::Op(2, {1, 99}, {}), Record::Op(3, {}, {0})}), true, 2},
      {"truncated: the last fields read as missing", truncated, true, 2},
      {"record size beyond the stream", lyingSize, false, 3},
      {"unknown kind", Stream({Record::Op(2, {}, {}), Record::Op(77, {}, {}), Record::Op(3, {}, {})}), true, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TEngineModularManager graph;
    EXPECT_EQ(LoadGraphBytes(graph, row.Bytes), row.Accepted);
    EXPECT_EQ(graph.Count(), row.Count);
    ASSERT_NE(graph.FinalOut, nullptr);
    if (!row.Accepted) EXPECT_EQ(graph.IndexOf(graph.FinalOut), 0) << "the default graph stands";
    graph.SetBufferSize(16, 2);
    graph.Process(16);
    EXPECT_FALSE(graph.FinalOut->Pending);
  }
}

TEST_F(ModularGraph, CyclicStreamIsBrokenOpen) {
  EngineConstants::DoPDC = true;
  // final out <- amp 2 <-> amp 3 (each names the other both ways), amp 3 <- master, master -> amp 3.
  const std::vector<uint8_t> bytes =
      Stream({Record::Op(2, {2}, {}), Record::Op(3, {}, {3}), Record::Op(7, {3}, {0, 3}), Record::Op(7, {1, 2}, {2}),
              Record::Op(7, {4}, {4})});
  TEngineModularManager graph;
  ASSERT_TRUE(LoadGraphBytes(graph, bytes));
  auto* a = graph.GetItem(2);
  auto* b = graph.GetItem(3);
  auto* self = graph.GetItem(4);
  EXPECT_FALSE(IsOperatorOutOperator(a, b) && IsOperatorOutOperator(b, a)) << "one direction is dropped";
  EXPECT_EQ(self->Inputs.Count(), 0);
  EXPECT_EQ(self->Outputs.Count(), 0);
  for (int32_t i = 0; i < graph.Count(); ++i) {
    TEngineModularOperator* op = graph.GetItem(i);
    for (int32_t k = 0; k < op->Outputs.Count(); ++k)
      EXPECT_NE(op->Outputs.GetItem(k)->Operator->Inputs.IndexOfOperator(op), -1) << "links are mirrored";
  }
  graph.MixChannels = [](PChannelBuffers target, TEngineClickRemoval*, int32_t samples) {
    for (int32_t i = 0; i < samples; ++i) (*target)[0][i] += 1.0f;
  };
  graph.SetBufferSize(16, 2);
  EXPECT_TRUE(graph.Process(16));
  graph.Master->HasManualLatency = true;
  graph.Master->ManualLatency = int64_t{5} << 32;
  graph.Dirty = true;
  EXPECT_TRUE(graph.Process(16));
}

// Damaged copies of a real graph stream (one with an internal plug-in, an amplifier and a channel
// operator) load without harm and play with latency compensation on.
TEST_F(ModularGraph, CorruptedCopiesOfAStreamLoadAndPlay) {
  auto* unit = static_cast<TEngineQXPListItem*>(InternalQXPList->GetItem(0));
  TEngineModularManager graph;
  auto* op = new TEngineModularInternalEffectOperator(nullptr);
  op->Plugin->InitInternal(unit->CreateInstance);
  graph.Add(op);
  auto* voice = AddVoice(graph, 1);
  auto* amp = new TEngineModularAmpiferOperator(nullptr);
  graph.Add(amp);
  voice->AddConnection(op);
  op->AddConnection(amp);
  amp->AddConnection(graph.Master);
  const std::vector<uint8_t> saved = SaveBytes(graph);
  EngineConstants::DoPDC = true;
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bytes = saved;
    const int flips = 1 + static_cast<int>(next() % 8);
    for (int k = 0; k < flips; ++k) bytes[next() % bytes.size()] = static_cast<uint8_t>(next());
    if (round % 7 == 0) bytes.resize(next() % bytes.size());
    TEngineModularManager copy;
    copy.SetBufferSize(32, 2);
    LoadGraphBytes(copy, bytes);
    copy.Master->HasManualLatency = round % 2 == 0;
    copy.Master->ManualLatency = int64_t{3} << 32;
    copy.Dirty = true;
    copy.Process(32);
    copy.Process(32);
    ASSERT_NE(copy.FinalOut, nullptr);
    EXPECT_GE(copy.IndexOf(copy.FinalOut), 0);
    EXPECT_GE(copy.IndexOf(copy.Master), 0);
  }
}

TEST_F(ModularGraph, Blocks) {
  TEngineModularManager graph;
  graph.Master->HasManualLatency = true;
  graph.Master->ManualLatency = 12345;
  TKavoStream mpdc;
  graph.SaveMPDC(mpdc);
  EXPECT_EQ(mpdc.Size(), 8 + 3 * 9);

  TEngineModularManager copy;
  copy.LoadMPDC(mpdc);
  EXPECT_TRUE(copy.Master->HasManualLatency);
  EXPECT_EQ(copy.Master->ManualLatency, 12345);

  // A count that differs from the graph's changes nothing but marks it for a restructure.
  copy.Add(new TEngineModularAmpiferOperator(nullptr));
  copy.Master->ManualLatency = 1;
  copy.Restructure();
  copy.LoadMPDC(mpdc);
  EXPECT_EQ(copy.Master->ManualLatency, 1);
  EXPECT_TRUE(copy.Dirty);

  // EMPI entries longer than their fields are skipped to their end.
  TKavoStream empi;
  empi.WriteDWord(1);
  empi.WriteDWord(2);
  TKavoStream entry;
  entry.WriteByte(3);
  entry.WriteDataString("ident-a");
  entry.WriteDataString("Name");
  entry.WriteDataString("Vendor");
  entry.WriteDataString("1.2");
  entry.WriteDWord(4);
  entry.WriteDWord(0x51585031);
  entry.WriteDataString("a.clap");
  entry.WriteDataString("sub/a.clap");
  entry.WriteDWord(0xDEADBEEF);  // a field of a later version
  for (int i = 0; i < 2; ++i) {
    empi.WriteDWord(static_cast<uint32_t>(entry.Size()));
    empi.Append(entry);
  }
  copy.LoadEMPI(empi, false);
  ASSERT_EQ(copy.PendingIdentityCount, 2);
  const TEngineModularPluginIdentity& id = copy.PendingIdentities[1];
  EXPECT_EQ(id.Format, 3);
  EXPECT_EQ(id.Ident, "ident-a");
  EXPECT_EQ(id.Vendor, "Vendor");
  EXPECT_EQ(id.ClassIndex, 4);
  EXPECT_EQ(id.Code, 0x51585031u);
  EXPECT_EQ(id.SubPath, "sub/a.clap");

  // An entry running past the end, or a negative count, ends the block.
  TKavoStream bad;
  bad.WriteDWord(1);
  bad.WriteDWord(5);
  bad.WriteDWord(1000);
  bad.WriteByte(0);
  copy.LoadEMPI(bad, false);
  EXPECT_EQ(copy.PendingIdentityCount, 0);

  // The stored identities and MPID block survive a save and load of the graph.
  TEngineModularManager withPlugin;
  auto* op = new TEngineModularEffectOperator(nullptr);
  op->Identity = id;
  withPlugin.Add(op);
  TKavoStream saved;
  withPlugin.SaveEMPI(saved);
  TEngineModularManager reread;
  reread.LoadEMPI(saved, false);
  ASSERT_EQ(reread.PendingIdentityCount, 4);
  EXPECT_EQ(reread.PendingIdentities[3].Ident, "ident-a");
  EXPECT_EQ(reread.PendingIdentities[3].FileName, "a.clap");
  TKavoStream mpid;
  withPlugin.SaveMPID(mpid);
  mpid.Seek(8);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(mpid.ReadString(), "");
  EXPECT_EQ(mpid.ReadString(), "ident-a");
}

TEST_F(ModularGraph, ChannelOperatorsTakeChannelsFromMaster) {
  TEngineModularManager graph;
  TEngineChannel channel(0, 5, false);
  TEngineChannel background(1, 5, false);
  background.ParentVoice = &channel;
  TEngineChannel* fake = &channel;
  EXPECT_FALSE(graph.HasChannelOperator(fake));
  EXPECT_FALSE(graph.HasOPL3VoiceOperator(3));
  auto* op = new TEngineModularChannelOperator(nullptr);
  op->Channel = fake;
  op->ChannelNumber = 5;
  op->ChannelType = 0;
  graph.Add(op);
  AddVoice(graph, 3);
  EXPECT_TRUE(graph.HasChannelOperator(fake));
  EXPECT_TRUE(graph.HasChannelOperator(&background)) << "a background voice goes with its parent";
  EXPECT_EQ(graph.FindChannelOperator(fake), op);
  EXPECT_TRUE(graph.HasOPL3VoiceOperator(3));
  EXPECT_EQ(op->ChannelIndex, 5) << "the song's name for the number";
  graph.RemoveClass(op);
  EXPECT_FALSE(graph.HasChannelOperator(fake));
}

TEST_F(ModularGraph, MIDIOutDevice) {
  EngineMIDIOutput::MIDIOutputDevices = {"Synth A"};
  EngineMIDIOutput::CountOfMIDIOutputDevices = 1;
  struct Row {
    uint32_t Device;
    const char* Name;
    bool Open;
  };
  const Row rows[] = {{0, "MIDI out device: Synth A", true},
                      {0xFFFFFFFFu, "MIDI out device: MIDI mapper", false},
                      {5, "MIDI out nr. 5", false}};
  for (const Row& row : rows) {
    TEngineModularManager graph;
    graph.SetBufferSize(64, 2);
    auto* device = new TEngineModularMIDIOutDeviceOperator(nullptr);
    auto transport = std::make_unique<Platform::TMidiTransportMemory>();
    transport->SetDestinations({Platform::TMidiEndpointInfo{0, "Synth A"}});
    Platform::TMidiTransportMemory* wire = transport.get();
    device->Output = std::make_unique<TEngineMIDIOutput>(std::move(transport));
    device->DeviceNumber = row.Device;
    graph.Add(device);
    device->Open();
    EXPECT_EQ(device->Plugin->Name, row.Name);
    EXPECT_EQ(device->OutputOpen(), row.Open);

    // Audio passes through; a note at sample 441 of a block at song sample 0 is due at 10 ms.
    graph.MixChannels = [](PChannelBuffers target, TEngineClickRemoval*, int32_t samples) {
      for (int32_t i = 0; i < samples; ++i) (*target)[0][i] += 0.5f;
    };
    graph.Master->AddConnection(device);
    device->AddConnection(graph.FinalOut);
    graph.SetBufferSize(512, 2);
    device->MIDIManager.Events.AddEvent(441, 0x90, 60, 100);
    graph.Process(512);
    EXPECT_FLOAT_EQ(graph.FinalOut->Buffers.Channel(0)[100], 1.0f);  // master directly and through the device
    graph.AppendMIDIOut();
    EXPECT_FALSE(graph.ProcessMIDIOut(9));
    EXPECT_EQ(graph.ProcessMIDIOut(10), row.Open) << "sent when due, dropped when the output is closed";
    if (row.Open) {
      ASSERT_FALSE(wire->Sent().empty());
      EXPECT_EQ(wire->Sent().back(), (std::vector<uint8_t>{0x90, 60, 100}));
    }
    EXPECT_EQ(device->SendQueue.Count(), 0);
  }
  EngineMIDIOutput::MIDIOutputDevices.clear();
  EngineMIDIOutput::CountOfMIDIOutputDevices = 0;
}

TEST_F(ModularGraph, LatencyReportedLaterMarksGraphDirty) {
  TEngineModularManager graph;
  auto* p = AddDelayPlugin(graph);
  graph.Restructure();
  EXPECT_FALSE(graph.Dirty);
  graph.MainThreadIdle();
  EXPECT_FALSE(graph.Dirty) << "an unchanged latency changes nothing";
  DelayProbe.Latency = 220;  // the plug-in reports its real latency once it has run
  graph.MainThreadIdle();
  EXPECT_TRUE(graph.Dirty);
  EngineConstants::DoPDC = true;
  graph.Restructure();
  EXPECT_EQ(p->Latency, 220 + ExternalPluginBlockFrames);
}

}  // namespace

// An export makes each plug-in again from the settings it has (RemakeExternalPlugins): the chunk
// test plug-in comes back with the level set after it was opened; one whose file went away since
// stays closed and keeps those settings, which a save writes and a later open takes.
TEST(ModularGraphRemake, PluginsAreMadeAgainWithTheirSettingsAndKeepThemWhereTheyDoNotOpen) {
  RegisterVST2PluginHost();
  kavotest::TempDir folder;
  const std::filesystem::path file = folder / "KavoChunk.so";
  std::filesystem::copy_file(kavotest::TestVST2Plugin("Chunk"), file);
  TEngineModularManager graph;
  auto* effect = new TEngineModularEffectOperator(nullptr);
  graph.Add(effect);
  TEnginePlugin& slot = *effect->Plugin;
  ASSERT_TRUE(slot.Init(file.string())) << slot.OpenFailure;
  slot.SetParameter(0, 0.25f);
  graph.RemakeExternalPlugins();
  ASSERT_TRUE(slot.Active);
  EXPECT_FLOAT_EQ(slot.GetParameter(0), 0.25f);
  slot.SetParameter(0, 0.75f);
  std::filesystem::remove(file);
  graph.RemakeExternalPlugins();
  EXPECT_FALSE(slot.Active) << "its file is gone";
  TKavoStream kept;
  slot.SaveConfig(&kept);
  std::filesystem::copy_file(kavotest::TestVST2Plugin("Chunk"), file);
  TEnginePlugin later;
  ASSERT_TRUE(later.Init(file.string()));
  kept.Seek(0);
  later.LoadConfig(&kept);
  EXPECT_FLOAT_EQ(later.GetParameter(0), 0.75f);
  RegisterExternalPluginHost(ExternalFormatVST2, nullptr);
}

}  // namespace engineModularManagerTestUnit
