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
//
// ResampleMonoInto and ResampleStereoInto render the same values but hand each, as it is made, to
// the amplifier and the mixing stage that a TEngineVoiceMix names (EngineTrackMixerOutputs.h): the
// stretch goes into the mix in one pass, with the bits of the staged path. A kind (or a kernel of
// a kind) without that path answers false and renders nothing; the voice is then rendered staged.

#include <cstdint>

#include "Engine/EngineKernelWidth.h"
#include "Engine/Playback/EngineChannel.h"
#include "Engine/Mixer/EngineTrackMixerOutputs.h"
#include "Engine/Mixer/EngineTrackMixerRoutine.h"

class TEngineTrackMixerResampler : public TEngineTrackMixerRoutine {
public:
  // How a table-driven windowed-sinc kind blends its table: 0 not at all, 1 between neighbouring
  // phases, 2 also between cut-off levels. The mixer stores its setting here before every call.
  int32_t LUTMode = 0;

  virtual void ResampleMono(uint32_t Count) { (void)Count; }
  virtual void ResampleStereo(uint32_t Count) { (void)Count; }
  virtual bool ResampleMonoInto(uint32_t Count, TEngineVoiceMix& Mix) {
    (void)Count;
    (void)Mix;
    return false;
  }
  virtual bool ResampleStereoInto(uint32_t Count, TEngineVoiceMix& Mix) {
    (void)Count;
    (void)Mix;
    return false;
  }
  // The processor-extension entry points: the plain operations.
  virtual void ResampleSSEMono(uint32_t Count) { ResampleMono(Count); }
  virtual void ResampleSSEStereo(uint32_t Count) { ResampleStereo(Count); }
};

namespace EngineTrackMixerResamplerDetail {

// The 32.32 position split into its whole frame (arithmetic shift) and its unsigned fraction.
inline int64_t FrameOf(int64_t Position) { return Position >> 32; }
inline uint32_t FractionOf(int64_t Position) { return static_cast<uint32_t>(Position); }
// Position + Step with two's complement wrap-around, as the position register does.
inline int64_t Advance(int64_t Position, int64_t Step) {
  return static_cast<int64_t>(static_cast<uint64_t>(Position) + static_cast<uint64_t>(Step));
}
// The magnitude of a step; the most negative step keeps its size instead of overflowing.
inline uint64_t Magnitude(int64_t Step) {
  return Step < 0 ? uint64_t{0} - static_cast<uint64_t>(Step) : static_cast<uint64_t>(Step);
}

// The left and right value of one stereo output frame.
struct TStereoValue {
  float Left;
  float Right;
};

// One call's walk: the voice's frames and its position and step.
struct TResampleWalk {
  const float* Data;
  int64_t Position;
  int64_t Step;
};

// Renders no frame ahead of the plain loop: the kinds without a vector path.
struct TNoBlocks {
  template <class TOutput>
  uint32_t operator()(TResampleWalk&, uint32_t, TOutput&) const {
    return 0;
  }
};

// The scratch buffers of a stage as an output.
inline EngineTrackMixerOutputs::TStoreOutput StoreOutput(const TEngineTrackMixerRoutineBase& Base) {
  return {(*Base.Buffers)[0], (*Base.Buffers)[1]};
}

// The frame loop every kind shares. Blocks(walk, Count, Out) may first render whole blocks on a
// wide path, advancing walk.Position past them, and returns the index of the first frame it left;
// Kernel(frame, position) then gives each remaining output frame, frame pointing at the value
// (mono) or the left value (stereo) of the frame at or below position. A mono kernel returns one
// value for both sides, a stereo kernel a TStereoValue; each goes to Out (EngineTrackMixerOutputs.h).
// The advanced position goes back to the voice.
template <int Channels, class TOutput, class TKernel, class TBlocks = TNoBlocks>
inline void ResampleFrames(TEngineChannel& Voice, uint32_t Count, TOutput& Out, TKernel Kernel, TBlocks Blocks = {}) {
  static_assert(Channels == 1 || Channels == 2);
  TResampleWalk walk{Voice.MixData, Voice.SamplePosition, Voice.SampleStep};
  uint32_t i = Blocks(walk, Count, Out);
  const float* const data = walk.Data;
  const int64_t step = walk.Step;
  int64_t position = walk.Position;
  for (; i < Count; ++i) {
    const float* frame = data + FrameOf(position) * Channels;
    if constexpr (Channels == 1) {
      Out.Mono(i, Kernel(frame, position));
    } else {
      const TStereoValue v = Kernel(frame, position);
      Out.Stereo(i, v.Left, v.Right);
    }
    position = Advance(position, step);
  }
  Voice.SamplePosition = position;
}

}  // namespace EngineTrackMixerResamplerDetail

// The four entry points of a kind whose kernel is its member template Render<Channels>(Count, Out):
// the staged ones into the stage's scratch buffers, the one-pass ones through Mix.
#define KAVO_RESAMPLER_ENTRY_POINTS(Kind)                                   \
  void Kind::ResampleMono(uint32_t Count) {                                 \
    auto out = EngineTrackMixerResamplerDetail::StoreOutput(Base);          \
    Render<1>(Count, out);                                                  \
  }                                                                         \
  void Kind::ResampleStereo(uint32_t Count) {                               \
    auto out = EngineTrackMixerResamplerDetail::StoreOutput(Base);          \
    Render<2>(Count, out);                                                  \
  }                                                                         \
  bool Kind::ResampleMonoInto(uint32_t Count, TEngineVoiceMix& Mix) {       \
    MixThrough(Mix, [&](auto& out) { Render<1>(Count, out); });             \
    return true;                                                            \
  }                                                                         \
  bool Kind::ResampleStereoInto(uint32_t Count, TEngineVoiceMix& Mix) {     \
    MixThrough(Mix, [&](auto& out) { Render<2>(Count, out); });             \
    return true;                                                            \
  }
