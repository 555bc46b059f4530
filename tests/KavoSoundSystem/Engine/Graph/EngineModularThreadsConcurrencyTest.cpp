// Worker threads of the routing graph: the restructure's spreading of inputs over the calling
// thread and the workers, and passes with workers against the same graph on one thread. Built and
// run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "Engine/EngineConstants.h"
#include "Engine/Graph/EngineModularManager.h"
#include "EngineModularTestGraph.h"

// Own scope: the test executables compile their files in batches.
namespace engineModularThreadsConcurrencyTestUnit {

namespace {

// The core count is read when a graph is created; every test puts it back to the system's 1.
class ModularThreads : public ModularGraph {
protected:
  void TearDown() override {
    EngineConstants::CPUCORES = 1;
    ModularGraph::TearDown();
  }

  // A source chain: the voice (made once per voice number), then Length - 1 amplifiers of Gain;
  // the last operator of the chain.
  TEngineModularOperator* Chain(TEngineModularManager& graph, int32_t voice, int32_t length, float gain = 1.0f) {
    TEngineModularOperator*& source = Voices[voice];
    if (source == nullptr) source = AddVoice(graph, voice);
    TEngineModularOperator* last = source;
    for (int32_t i = 1; i < length; ++i) {
      auto* amp = new TEngineModularAmpiferOperator(nullptr);
      amp->Gain = gain;
      graph.Add(amp);
      EXPECT_TRUE(last->AddConnection(amp));
      last = amp;
    }
    return last;
  }

  // 0 for Op's local group, k for the group of its k-th worker, -1 when in none.
  static int32_t GroupOf(const TEngineModularOperator* Op, const TEngineModularOperator* Input) {
    if (std::count(Op->LocalGroup.begin(), Op->LocalGroup.end(), Input) == 1) return 0;
    for (size_t k = 0; k < Op->Workers.size(); ++k) {
      const auto& group = Op->Workers[k]->Group;
      if (std::count(group.begin(), group.end(), Input) == 1) return static_cast<int32_t>(k + 1);
    }
    return -1;
  }

  std::map<int32_t, TEngineModularOperator*> Voices;
};

// Inputs of the final output as chains (voice, length): the upstream count of a chain is its
// length, plus one more operator for each further chain on the same voice. Groups: 0 the calling
// thread, k the k-th worker of the final output.
TEST_F(ModularThreads, InputsSpreadByUpstreamCountAndSharedOperators) {
  struct Row {
    const char* Name;
    int32_t Cores;
    std::vector<std::pair<int32_t, int32_t>> Inputs;
    std::vector<int32_t> Groups;
    size_t Workers;
  };
  const Row rows[] = {
      {"one core: everything on the calling thread", 1, {{0, 5}, {1, 3}, {2, 3}, {3, 1}}, {0, 0, 0, 0}, 0},
      {"two workers, counts 5 3 3 1: round robin", 3, {{0, 5}, {1, 3}, {2, 3}, {3, 1}}, {0, 1, 2, 0}, 2},
      {"the same in another input order", 3, {{3, 1}, {1, 3}, {0, 5}, {2, 3}}, {0, 1, 0, 2}, 2},
      {"one worker, two inputs", 2, {{0, 2}, {1, 2}}, {0, 1}, 1},
      {"a worker per input beyond the first only", 8, {{0, 2}, {1, 2}}, {0, 1}, 1},
      {"two inputs sharing a voice stay together", 3, {{0, 2}, {0, 2}, {1, 2}}, {0, 0, 1}, 1},
      {"an input above another stays with it", 3, {{0, 1}, {0, 2}, {1, 3}}, {1, 1, 0}, 1},
      {"sharing lands in a worker's group", 3, {{0, 4}, {1, 2}, {1, 2}, {2, 1}}, {0, 1, 1, 2}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    EngineConstants::CPUCORES = row.Cores;
    Voices.clear();
    TEngineModularManager graph;
    EXPECT_EQ(graph.ProcessThreads.size(), static_cast<size_t>(row.Cores - 1));
    EXPECT_EQ(graph.FinalOut->Lock != nullptr, row.Cores > 1) << "locks only with workers";
    Cut(graph, graph.Master, graph.FinalOut);
    std::vector<TEngineModularOperator*> inputs;
    for (const auto& [voice, length] : row.Inputs) {
      inputs.push_back(Chain(graph, voice, length));
      ASSERT_TRUE(inputs.back()->AddConnection(graph.FinalOut));
    }
    graph.Restructure();
    EXPECT_EQ(graph.FinalOut->Workers.size(), row.Workers);
    for (size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(GroupOf(graph.FinalOut, inputs[i]), row.Groups[i]) << i;
    if (row.Cores == 1)
      for (TEngineModularOperator* input : inputs) EXPECT_FALSE(input->Visited) << "only the final output is visited";
  }
}

// Voice n renders (n + 1) × ((position mod 8) - 3) / 4: every value, product with the gains and sum
// of this graph is exact in float, so the output does not depend on the order in which a thread's
// mix is added and any difference is a routing, delay or once-per-pass fault.
void InstallExactVoices(TEngineModularManager& graph, const int32_t& position, std::atomic<int32_t>& offThread,
                        std::thread::id caller) {
  graph.MixOPL3Voice = [&graph, &position, &offThread, caller](int32_t voice, PChannelBuffers target, int32_t n) {
    if (std::this_thread::get_id() != caller) offThread.fetch_add(1);
    for (int32_t c = 0; c < graph.Channels; ++c)
      for (int32_t i = 0; i < n; ++i)
        (*target)[c][i] += static_cast<float>(voice + 1) * static_cast<float>((position + i) % 8 - 3) / 4.0f;
  };
  graph.MixChannels = [&position](PChannelBuffers target, TEngineClickRemoval*, int32_t n) {
    for (int32_t i = 0; i < n; ++i) (*target)[1][i] += static_cast<float>((position + i) % 5);
  };
}

TEST_F(ModularThreads, PassesWithWorkersEqualTheOneThreadPass) {
  const int32_t block = 64;
  // Long enough for the plug-in's voice (612 frames late) to come through.
  const int32_t passes = 16;
  for (const bool pdc : {false, true}) {
    std::vector<std::vector<float>> reference;
    std::vector<int32_t> referenceMIDI;
    for (const int32_t cores : {1, 2, 3, 4, 8}) {
      SCOPED_TRACE(testing::Message() << "pdc " << pdc << ", cores " << cores);
      EngineConstants::DoPDC = pdc;
      EngineConstants::CPUCORES = cores;
      Voices.clear();
      TEngineModularManager graph;
      graph.SetBufferSize(block, 2);
      // Final output inputs: the master, a chain of 5, a voice through the latent plug-in beside
      // the same voice directly (with compensation it waits in an input ring), a chain of 2, an
      // amplifier with three voices of its own, and two amplifiers sharing a voice.
      ASSERT_TRUE(Chain(graph, 0, 5, 0.5f)->AddConnection(graph.FinalOut));
      auto* plugin = AddDelayPlugin(graph);
      TEngineModularOperator* dry = Chain(graph, 1, 1);
      ASSERT_TRUE(dry->AddConnection(plugin));
      ASSERT_TRUE(plugin->AddConnection(graph.FinalOut));
      ASSERT_TRUE(dry->AddConnection(graph.FinalOut));
      ASSERT_TRUE(Chain(graph, 2, 2, -2.0f)->AddConnection(graph.FinalOut));
      auto* mixer = new TEngineModularAmpiferOperator(nullptr);
      mixer->Gain = 0.25f;
      graph.Add(mixer);
      for (int32_t voice : {3, 4, 5}) ASSERT_TRUE(Chain(graph, voice, 1)->AddConnection(mixer));
      ASSERT_TRUE(mixer->AddConnection(graph.FinalOut));
      ASSERT_TRUE(Chain(graph, 6, 2, 0.5f)->AddConnection(graph.FinalOut));
      ASSERT_TRUE(Chain(graph, 6, 2)->AddConnection(graph.FinalOut));
      int32_t position = 0;
      std::atomic<int32_t> offThread{0};
      InstallExactVoices(graph, position, offThread, std::this_thread::get_id());

      std::vector<std::vector<float>> out;
      std::vector<int32_t> midi;
      for (int32_t p = 0; p < passes; ++p) {
        position = p * block;
        for (const auto& [voice, op] : Voices) op->MIDIManager.Events.AddEvent(p, 0x90, 60 + voice, 100);
        graph.Process(block);
        for (int32_t c = 0; c < 2; ++c)
          out.emplace_back(graph.FinalOut->Buffers.Channel(c), graph.FinalOut->Buffers.Channel(c) + block);
        midi.push_back(graph.FinalOut->MIDIManager.Events.Count());
        graph.FinalOut->MIDIManager.Events.Clear();  // as the mixer does after each buffer
      }
      if (cores == 1) {
        reference = out;
        referenceMIDI = midi;
        EXPECT_EQ(offThread.load(), 0);
        continue;
      }
      EXPECT_GT(offThread.load(), 0) << "some voices were rendered on workers";
      EXPECT_EQ(midi, referenceMIDI);
      ASSERT_EQ(out.size(), reference.size());
      for (size_t k = 0; k < out.size(); ++k)
        EXPECT_EQ(std::memcmp(out[k].data(), reference[k].data(), sizeof(float) * block), 0) << "pass/channel " << k;
      if (pdc)
        EXPECT_EQ(graph.FinalOut->InputLatency - dry->OutputLatency, DelaySlotLatency) << "the dry voice is delayed";
      EXPECT_EQ(GroupOf(graph.FinalOut, dry), GroupOf(graph.FinalOut, plugin)) << "they share the voice";
      if (cores == 3) EXPECT_GT(GroupOf(graph.FinalOut, dry), 0) << "the delayed input goes through a worker's ring";
      if (cores == 8) EXPECT_FALSE(mixer->Workers.empty()) << "workers left over go to deeper operators";
    }
  }
}

}  // namespace

}  // namespace engineModularThreadsConcurrencyTestUnit
