#pragma once
// TEngineTrackMixerResampler: the base of the resampler stages. A call renders Count frames of
// the voice in Base.Channel into (*Base.Buffers)[0] and [1] from index 0:
// - the voice's MixData addresses frame 0 of 32-bit float frames (mono one value per frame,
//   stereo left and right interleaved) with guard frames on both sides, so no bounds are tested;
// - SamplePosition and SampleStep (32.32, signed) are read once; output frame i is the value at
//   the current position (mono: the same value into both buffers; stereo: left into [0], right
//   into [1]), then the step is added;
// - after the last frame the advanced position is written back to SamplePosition.
// The base class renders nothing.

#include <cstdint>

#include "EngineTrackMixerRoutine.h"

class TEngineTrackMixerResampler : public TEngineTrackMixerRoutine {
public:
  // How a table-driven windowed-sinc kind blends its table: 0 not at all, 1 between neighbouring
  // phases, 2 also between cut-off levels. The mixer stores its setting here before every call.
  int32_t LUTMode = 0;

  virtual void ResampleMono(uint32_t Count) { (void)Count; }
  virtual void ResampleStereo(uint32_t Count) { (void)Count; }
  // The processor-extension entry points: the plain operations.
  virtual void ResampleSSEMono(uint32_t Count) { ResampleMono(Count); }
  virtual void ResampleSSEStereo(uint32_t Count) { ResampleStereo(Count); }
};

namespace EngineTrackMixerResamplerDetail {

// The 32.32 position split into its whole frame (arithmetic shift) and its unsigned fraction.
inline int64_t FrameOf(int64_t Position) { return Position >> 32; }
// Whether the wide vector loops may run: asked of the processor once.
inline bool ProcessorHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
inline uint32_t FractionOf(int64_t Position) { return static_cast<uint32_t>(Position); }
// Position + Step with two's complement wrap-around, as the position register does.
inline int64_t Advance(int64_t Position, int64_t Step) {
  return static_cast<int64_t>(static_cast<uint64_t>(Position) + static_cast<uint64_t>(Step));
}
// The magnitude of a step; the most negative step keeps its size instead of overflowing.
inline uint64_t Magnitude(int64_t Step) {
  return Step < 0 ? uint64_t{0} - static_cast<uint64_t>(Step) : static_cast<uint64_t>(Step);
}

}  // namespace EngineTrackMixerResamplerDetail
