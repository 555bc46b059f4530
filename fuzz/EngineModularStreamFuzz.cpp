// The routing graph's stream and blocks on arbitrary bytes: the graph loads (or falls back to the
// default graph), passes audio with latency compensation on and off, and saves again.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "Engine/EngineConstants.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EngineQXP.h"
#include "KavoUtils/KavoStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  InitQXP();
  TKavoStream input;
  if (Size > 0) input.Write(Data, static_cast<int32_t>(std::min<size_t>(Size, 1 << 20)));
  TEngineModularManager graph;
  graph.SetBufferSize(64, 2);
  graph.LoadEMPI(input, false);
  graph.Load(input);
  graph.LoadMPDC(input);
  graph.LoadMPID(input);
  graph.MixChannels = [](PChannelBuffers target, TEngineClickRemoval*, int32_t samples) {
    for (int32_t i = 0; i < samples; ++i) (*target)[0][i] += 1.0f;
  };
  for (bool pdc : {false, true}) {
    EngineConstants::DoPDC = pdc;
    graph.Dirty = true;
    for (int pass = 0; pass < 3; ++pass) graph.Process(64);
  }
  EngineConstants::DoPDC = false;
  TKavoStream saved;
  graph.Save(saved);
  TEngineModularManager copy;
  copy.Load(saved);
  return 0;
}
