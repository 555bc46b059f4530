#pragma once
// The routing-graph test fixture shared by the graph's tests: FM-voice sources through the voice
// hook, a latent external plug-in that delays its input, and helpers to build, cut and render a
// graph. The voice hook may run on the graph's worker threads, so its counters are atomic.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "Engine/EngineConstants.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EnginePluginScanner.h"
#include "Engine/Plugins/EngineQXP.h"

// Not in an anonymous namespace: the files that include this share one test executable, and
// GoogleTest requires every test of the suite ModularGraph to use one and the same fixture class.

// An external plug-in that delays its input by a fixed latency and reports that latency.
struct TDelayProbe {
  int32_t Latency = 100;
  std::vector<std::string> OpenedPaths;
};
inline TDelayProbe DelayProbe;
// The latency of the delay plug-in's slot: its own 100 samples and the fixed block the slot
// collects before the plug-in sees it.
inline constexpr int64_t DelaySlotLatency = 100 + ExternalPluginBlockFrames;

class TDelayPluginExternal : public TEnginePluginExternal {
public:
  bool Open(const std::string& P) override { return OpenByIdent(P, std::string()); }
  bool OpenByIdent(const std::string& P, const std::string& I) override {
    DelayProbe.OpenedPaths.push_back(P);
    Path = P;
    Name = "Delay";
    Vendor = "Tests";
    Ident = I.empty() ? "delay-1" : I;
    Format = 2;
    Opened = true;
    Lines.assign(16, std::vector<float>(static_cast<size_t>(DelayProbe.Latency), 0.0f));
    return true;
  }
  void Close() override { Opened = false; }
  int32_t ParameterCount() override { return 0; }
  TEnginePluginExternalParameter ParameterInfo(int32_t) override { return {}; }
  float GetParameter(int32_t) override { return 0.0f; }
  void SetParameter(int32_t, float) override {}
  bool Process(PChannelBuffers In, PChannelBuffers Out, int32_t N, int32_t, int32_t, int32_t, int32_t,
               int32_t Channels) override {
    for (int32_t c = 0; c < Channels; ++c) {
      std::vector<float>& line = Lines[static_cast<size_t>(c)];
      for (int32_t i = 0; i < N; ++i) {
        const float input = (*In)[c][i];
        if (line.empty()) {
          (*Out)[c][i] = input;
          continue;
        }
        (*Out)[c][i] = line[Position[c]];
        line[Position[c]] = input;
        Position[c] = (Position[c] + 1) % line.size();
      }
    }
    return true;
  }
  int32_t LatencySamples() override { return DelayProbe.Latency; }

  std::vector<std::vector<float>> Lines;
  size_t Position[16] = {};
};

class ModularGraph : public ::testing::Test {
protected:
  void SetUp() override {
    InitQXP();
    RegisterExternalPluginHost(ExternalFormatVST3, [] { return std::make_unique<TDelayPluginExternal>(); });
    DelayProbe = TDelayProbe{};
    EngineConstants::DoPDC = false;
    DonePluginScanner();
  }
  void TearDown() override {
    RegisterExternalPluginHost(ExternalFormatVST3, nullptr);
    EngineConstants::DoPDC = false;
    DonePluginScanner();
  }

  // FM voice n renders the constant n + 1, or an impulse of that height at song sample 10.
  void InstallVoiceHook(TEngineModularManager& graph, bool impulse) {
    graph.MixOPL3Voice = [this, &graph, impulse](int32_t voice, PChannelBuffers target, int32_t samples) {
      ++VoiceCalls[voice];
      for (int32_t c = 0; c < graph.Channels; ++c)
        for (int32_t i = 0; i < samples; ++i) {
          const bool hit = !impulse || SongPosition + i == 10;
          (*target)[c][i] += hit ? static_cast<float>(voice + 1) : 0.0f;
        }
    };
  }

  static TEngineModularChannelOperator* AddVoice(TEngineModularManager& graph, int32_t voice) {
    auto* op = new TEngineModularChannelOperator(nullptr);
    op->ChannelNumber = voice;
    op->ChannelType = 2;
    graph.Add(op);
    return op;
  }

  static TEngineModularEffectOperator* AddDelayPlugin(TEngineModularManager& graph) {
    auto* op = new TEngineModularEffectOperator(nullptr);
    EXPECT_TRUE(op->Plugin->InitByIdent("/nowhere/Delay.vst3", ""));
    graph.Add(op);
    return op;
  }

  // FM voice 0 through the latent plug-in and voice 1 straight into the master, in blocks of 64
  // samples of one channel, each voice an impulse at song sample 10.
  struct TLatentAndDryPaths {
    TEngineModularChannelOperator* Latent;
    TEngineModularEffectOperator* Plugin;
    TEngineModularChannelOperator* Dry;
  };
  TLatentAndDryPaths AddLatentAndDryPaths(TEngineModularManager& graph) {
    graph.SetBufferSize(64, 1);
    const TLatentAndDryPaths paths{AddVoice(graph, 0), AddDelayPlugin(graph), AddVoice(graph, 1)};
    paths.Latent->AddConnection(paths.Plugin);
    paths.Plugin->AddConnection(graph.Master);
    paths.Dry->AddConnection(graph.Master);
    InstallVoiceHook(graph, true);
    return paths;
  }

  static void Cut(TEngineModularManager& graph, TEngineModularOperator* a, TEngineModularOperator* b) {
    for (int32_t i = 0; i < graph.Count(); ++i) {
      auto* node = dynamic_cast<TEngineModularConnectionOperator*>(graph.GetItem(i));
      if (node && node->GetInConnectionOperator() == a && node->GetOutConnectionOperator() == b) {
        graph.RemoveClass(node);
        return;
      }
    }
  }

  // Channel 0 of the final output over Passes passes of Block samples.
  std::vector<float> Render(TEngineModularManager& graph, int32_t passes, int32_t block) {
    std::vector<float> out;
    for (int32_t p = 0; p < passes; ++p) {
      SongPosition = p * block;
      graph.Process(block);
      const float* data = graph.FinalOut->Buffers.Channel(0);
      out.insert(out.end(), data, data + block);
    }
    return out;
  }

  void ClearVoiceCalls() {
    for (auto& calls : VoiceCalls) calls = 0;
  }

  std::array<std::atomic<int32_t>, 18> VoiceCalls{};  // per FM voice 0..17
  int32_t SongPosition = 0;
};
