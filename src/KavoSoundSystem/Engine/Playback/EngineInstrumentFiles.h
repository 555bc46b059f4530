#pragma once
// Pieces shared by the instrument file readers and writers (XI, ITI, QXI) and the sound bank
// extraction: finding and taking free sample slots of a song, and the 8/16-bit view of a sample
// that the tracker formats can store.

#include <cstdint>
#include <memory>

class TEngineSample;
class TEngineTrack;

namespace EngineInstrumentFiles {

// The first slot from `first` (at least 1) up to `last` (at most 512) that holds no sample or an
// empty one (IstLeer); 0 when there is none.
int32_t FindFreeSampleSlot(const TEngineTrack& track, int32_t first, int32_t last);

// The sample in `slot`, created when the slot is vacant, then cleared.
TEngineSample& TakeSampleSlot(TEngineTrack& track, int32_t slot);

// The sample as the 8- and 16-bit tracker formats store it: the sample itself when its data is
// 8- or 16-bit integers, otherwise a copy converted to 16 bits, held in `holder`.
const TEngineSample& StorableSample(const TEngineSample& sample, std::unique_ptr<TEngineSample>& holder);

}  // namespace EngineInstrumentFiles
