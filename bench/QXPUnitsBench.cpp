// Processing cost of the built-in QXP units, called through their records as the plug-in slot
// calls them: one second of stereo audio at 48 kHz in blocks of 512 samples per iteration, so the
// time of one iteration is the unit's share of one core while it runs in real time
// ("core_share" counter, 1 = a whole core). The last benchmark runs all fourteen units on every
// block, as a routing graph holding each of them would.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Plugins/QXP/QXPAmplifer.h"
#include "Engine/Plugins/QXP/QXPBassBooster.h"
#include "Engine/Plugins/QXP/QXPBitCrusher.h"
#include "Engine/Plugins/QXP/QXPClipper.h"
#include "Engine/Plugins/QXP/QXPCompressor.h"
#include "Engine/Plugins/QXP/QXPDecimator.h"
#include "Engine/Plugins/QXP/QXPDelay.h"
#include "Engine/Plugins/QXP/QXPDistortion.h"
#include "Engine/Plugins/QXP/QXPParamEQ.h"
#include "Engine/Plugins/QXP/QXPPhaseInvert.h"
#include "Engine/Plugins/QXP/QXPPitchShifter.h"
#include "Engine/Plugins/QXP/QXPReverb.h"
#include "Engine/Plugins/QXP/QXPStereoDelay.h"
#include "Engine/Plugins/QXP/QXPTB303.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 512;

struct TUnitEntry {
  const char* Name;
  TQXPCreateInstance Create;
};

const TUnitEntry Units[] = {
    {"PitchShifter", QXPPitchShifter::QXPCreateInstance}, {"PhaseInvert", QXPPhaseInvert::QXPCreateInstance},
    {"Distortion", QXPDistortion::QXPCreateInstance},     {"Decimator", QXPDecimator::QXPCreateInstance},
    {"Compressor", QXPCompressor::QXPCreateInstance},     {"Clipper", QXPClipper::QXPCreateInstance},
    {"BitCrusher", QXPBitCrusher::QXPCreateInstance},     {"Delay", QXPDelay::QXPCreateInstance},
    {"StereoDelay", QXPStereoDelay::QXPCreateInstance},   {"Reverb", QXPReverb::QXPCreateInstance},
    {"BassBooster", QXPBassBooster::QXPCreateInstance},   {"TB303", QXPTB303::QXPCreateInstance},
    {"ParamEQ", QXPParamEQ::QXPCreateInstance},           {"Amplifer", QXPAmplifer::QXPCreateInstance},
};

// A configured unit at its defaults; the equalizer switched on, the TB303 playing a note.
PQXPPlugin Open(const TUnitEntry& e) {
  PQXPPlugin p = e.Create();
  p->InitInstance(p);
  p->SetSampleRate(p, kRate);
  p->SetBufferSettings(p, kBlock, 2);
  p->SetBPM(p, 125, 0);
  if (e.Create == QXPParamEQ::QXPCreateInstance) p->SetParameter(p, 0, 1.0f);
  if (e.Create == QXPTB303::QXPCreateInstance) {
    TQXPMIDIEvent on{0, {0x90, 45, 100, 0}, nullptr, 0};
    p->MIDISend(p, &on);
  }
  return p;
}

struct TSignal {
  std::vector<float> Left, Right, OutLeft, OutRight;
  float* In[2];
  float* Out[2];
  TSignal() : Left(kBlock), Right(kBlock), OutLeft(kBlock), OutRight(kBlock) {
    for (int32_t i = 0; i < kBlock; ++i) {
      Left[i] = static_cast<float>(0.5 * std::sin(i * 0.05));
      Right[i] = static_cast<float>(0.4 * std::sin(i * 0.031 + 1.0));
    }
    In[0] = Left.data();
    In[1] = Right.data();
    Out[0] = OutLeft.data();
    Out[1] = OutRight.data();
  }
};

void RunSeconds(benchmark::State& state, const std::vector<PQXPPlugin>& plugins) {
  TSignal s;
  for (auto _ : state) {
    for (int32_t done = 0; done < kRate; done += kBlock) {
      for (PQXPPlugin p : plugins) p->Process(p, s.In, s.Out, kBlock, 2);
      benchmark::DoNotOptimize(s.OutLeft.data());
    }
  }
  // Seconds of processing per second of audio.
  state.counters["core_share"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Unit(benchmark::State& state) {
  const TUnitEntry& e = Units[state.range(0)];
  state.SetLabel(e.Name);
  std::vector<PQXPPlugin> plugins = {Open(e)};
  RunSeconds(state, plugins);
  for (PQXPPlugin p : plugins) p->DestroyInstance(p);
}
BENCHMARK(BM_Unit)->DenseRange(0, 13)->Unit(benchmark::kMillisecond);

void BM_AllFourteen(benchmark::State& state) {
  std::vector<PQXPPlugin> plugins;
  for (const TUnitEntry& e : Units) plugins.push_back(Open(e));
  RunSeconds(state, plugins);
  for (PQXPPlugin p : plugins) p->DestroyInstance(p);
}
BENCHMARK(BM_AllFourteen)->Unit(benchmark::kMillisecond);

}  // namespace


