/*
 * Finds and claims sample slots in a song and gives writers an integer view of a sample,
 * converting a copy only where the format calls for it.
 */
#include "Engine/Playback/EngineInstrumentFiles.h"

#include <algorithm>

#include "Engine/Samples/EngineEnvelope.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"

namespace EngineInstrumentFiles {

int32_t FindFreeSampleSlot(const TEngineTrack& track, int32_t first, int32_t last) {
  for (int32_t s = std::max(first, 1); s <= std::min(last, MaxSampleNumber); ++s) {
    const TEngineSample* sample = track.Samples[size_t(s)].get();
    if (sample == nullptr || sample->IstLeer()) return s;
  }
  return 0;
}

TEngineSample& TakeSampleSlot(TEngineTrack& track, int32_t slot) {
  // The slot number is used unchecked, so a 0 from FindFreeSampleSlot must be caught before this
  // call.
  auto& entry = track.Samples[size_t(slot)];
  if (!entry) entry = std::make_unique<TEngineSample>(slot);
  entry->Clear();
  return *entry;
}

const TEngineSample& StorableSample(const TEngineSample& sample, std::unique_ptr<TEngineSample>& holder) {
  if ((sample.Bits == 8 || sample.Bits == 16) && !sample.FloatingPoint) return sample;
  // The copy belongs to holder, so the returned reference is good only while holder keeps it.
  holder = std::make_unique<TEngineSample>(sample.Index);
  holder->Assign(&sample);
  // A format the converter does not know (no data) keeps its fields and writes no data.
  holder->ConvertFormat(16, holder->Channels, false);
  return *holder;
}

}  // namespace EngineInstrumentFiles
